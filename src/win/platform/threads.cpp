#include "win/platform/threads.h"

#include <objbase.h>

#include <memory>

#include "win/platform/handle.h"
#include "win/platform/strings.h"

namespace perdurix::win {

namespace {

using TSetThreadDescription = HRESULT(WINAPI*)(HANDLE thread, PCWSTR description);
using TGetThreadDescription = HRESULT(WINAPI*)(HANDLE thread, PWSTR* description);

// Windows 10 1607 and later have both; kernel32 is always loaded, so its handle needs no release.
template <typename F>
F KernelFunction(const char* name) {
    HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    return kernel != nullptr ? reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(kernel, name)))
                             : nullptr;
}

}  // namespace

void NameThisThread(const wchar_t* name) noexcept {
    static const auto setDescription = KernelFunction<TSetThreadDescription>("SetThreadDescription");
    if (setDescription != nullptr) {
        (void)setDescription(::GetCurrentThread(), name);
    }
}

std::optional<std::wstring> ThisThreadName() {
    static const auto getDescription = KernelFunction<TGetThreadDescription>("GetThreadDescription");
    if (getDescription == nullptr) {
        return std::nullopt;
    }
    PWSTR description = nullptr;
    if (FAILED(getDescription(::GetCurrentThread(), &description)) || description == nullptr) {
        return std::nullopt;
    }
    const TLocalMemory<wchar_t> owned(description);
    return std::wstring(description);
}

TComApartment::TComApartment()
    : FInitialized(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}

TComApartment::~TComApartment() {
    if (FInitialized) {
        ::CoUninitialize();
    }
}

void TWinThreadHost::Run(const std::string& name, const std::function<void()>& body) {
    NameThisThread(Widen(name).c_str());
    const TComApartment apartment;
    body();
}

namespace {

struct TPoolJob {
    std::function<void()> Job;
    const wchar_t* Name;
};

void CALLBACK RunPoolJob(PTP_CALLBACK_INSTANCE instance, PVOID context) {
    const std::unique_ptr<TPoolJob> job(static_cast<TPoolJob*>(context));
    (void)::CallbackMayRunLong(instance);
    NameThisThread(job->Name);
    {
        // The apartment ends before the thread goes back to the pool, which owes the next
        // callback a thread as it found it.
        const TComApartment apartment;
        try {
            job->Job();
        } catch (...) {
            // An exception must not leave a pool callback: it would end the program.
        }
    }
    NameThisThread(L"");
}

}  // namespace

bool SubmitToThreadPool(std::function<void()> job, const wchar_t* name) {
    auto pending = std::make_unique<TPoolJob>(TPoolJob{std::move(job), name});
    if (!::TrySubmitThreadpoolCallback(RunPoolJob, pending.get(), nullptr)) {
        return false;
    }
    (void)pending.release();  // RunPoolJob's now
    return true;
}

}  // namespace perdurix::win
