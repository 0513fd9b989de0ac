#include "win/platform/processes.h"

#include <tlhelp32.h>
#include <winternl.h>

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <memory>
#include <utility>
#include <vector>

#include "win/platform/handle.h"
#include "win/platform/strings.h"
#include "win/platform/system_error.h"

namespace perdurix::win {

namespace {

// Toolhelp names and paths are at most MAX_PATH units and need not end in NUL when full.
std::string FixedText(const wchar_t* text) {
    return Narrow(std::wstring_view(text, ::wcsnlen(text, MAX_PATH)));
}

}  // namespace

namespace {

constexpr NTSTATUS kInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004L);

using NtQuerySystemInformationFunction = NTSTATUS(NTAPI*)(SYSTEM_INFORMATION_CLASS, PVOID, ULONG, PULONG);

// The system's process list in one call, names and IDs included: several times cheaper than a
// toolhelp snapshot, which is built on it. Nothing when the call is unavailable or fails.
bool ReadSystemProcessList(std::vector<unsigned char>& buffer) {
    static const auto query = reinterpret_cast<NtQuerySystemInformationFunction>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (query == nullptr) {
        return false;
    }
    // The size the last list needed, so that on a busy machine a snapshot takes one call rather
    // than a failed one first (which costs nearly as much as the real one).
    static std::atomic<ULONG> lastNeeded{256 * 1024};
    ULONG needed = lastNeeded.load(std::memory_order_relaxed);
    // Processes may start between the two calls: a few attempts with some room to spare.
    for (int attempt = 0; attempt < 5; ++attempt) {
        buffer.resize(needed + needed / 4);
        const NTSTATUS status =
            query(SystemProcessInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
        if (status >= 0) {
            lastNeeded.store(std::max(needed, lastNeeded.load(std::memory_order_relaxed)),
                             std::memory_order_relaxed);
            return true;
        }
        if (status != kInfoLengthMismatch) {
            return false;
        }
    }
    return false;
}

bool EnumerateWithToolhelp(const std::function<void(uint32_t, const std::string&)>& visit) {
    const TFileHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) {
        return false;
    }
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Process32FirstW(snapshot.Get(), &entry); more;
         more = ::Process32NextW(snapshot.Get(), &entry)) {
        visit(entry.th32ProcessID, FixedText(entry.szExeFile));
    }
    return true;
}

}  // namespace

void TWinProcessSystem::EnumerateProcesses(const std::function<void(uint32_t, const std::string&)>& visit) {
    EnumerateProcessesWithMemory(
        [&visit](uint32_t id, const std::string& name, std::optional<uint64_t>) { visit(id, name); });
}

void TWinProcessSystem::EnumerateProcessesWithMemory(
    const std::function<void(uint32_t, const std::string&, std::optional<uint64_t>)>& visit) {
    std::vector<unsigned char> buffer;
    if (!ReadSystemProcessList(buffer)) {
        EnumerateWithToolhelp(
            [&visit](uint32_t id, const std::string& name) { visit(id, name, std::nullopt); });
        return;
    }
    for (size_t offset = 0;;) {
        const auto* process = reinterpret_cast<const SYSTEM_PROCESS_INFORMATION*>(buffer.data() + offset);
        const auto id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(process->UniqueProcessId));
        std::string name;
        if (process->ImageName.Buffer != nullptr) {
            name = Narrow(
                std::wstring_view(process->ImageName.Buffer, process->ImageName.Length / sizeof(wchar_t)));
        } else if (id == 0) {
            name = "[System Process]";  // as toolhelp names the idle process
        }
        visit(id, name, static_cast<uint64_t>(process->VirtualMemoryCounters.PagefileUsage));
        if (process->NextEntryOffset == 0) {
            break;
        }
        offset += process->NextEntryOffset;
    }
}

std::string GetProcessModulePath(DWORD id) {
    // A module snapshot of ID 0 would describe this process, not the system idle process.
    if (id == 0) {
        return {};
    }
    const TFileHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, id));
    if (!snapshot || snapshot.Get() == nullptr) {
        return {};
    }
    MODULEENTRY32W module{};
    module.dwSize = sizeof(module);
    if (!::Module32FirstW(snapshot.Get(), &module)) {
        return {};
    }
    return FixedText(module.szExePath);
}

std::string ProcessImagePath(DWORD id) {
    if (id == 0) {
        return {};
    }
    const TKernelHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
    if (process) {
        wchar_t path[MAX_PATH * 4];
        DWORD size = static_cast<DWORD>(std::size(path));
        if (::QueryFullProcessImageNameW(process.Get(), 0, path, &size) && size > 0) {
            return Narrow(std::wstring_view(path, size));
        }
    }
    return GetProcessModulePath(id);
}

TAccount ProcessOwner(DWORD id) {
    TAccount account;
    const TKernelHandle process(::OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, id));
    if (!process) {
        return account;
    }
    HANDLE tokenHandle = nullptr;
    if (!::OpenProcessToken(process.Get(), TOKEN_QUERY, &tokenHandle)) {
        return account;
    }
    const TKernelHandle token(tokenHandle);
    DWORD size = 0;
    ::GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &size);  // fails, and gives the size
    auto buffer = std::make_unique<unsigned char[]>(size == 0 ? 1 : size);
    if (!::GetTokenInformation(token.Get(), TokenUser, buffer.get(), size, &size)) {
        RaiseSystemError();
    }
    const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.get());
    wchar_t name[256] = {};
    wchar_t domain[256] = {};
    DWORD nameSize = 256;
    DWORD domainSize = 256;
    SID_NAME_USE use{};
    if (::LookupAccountSidW(nullptr, user->User.Sid, name, &nameSize, domain, &domainSize, &use)) {
        account.User = Narrow(std::wstring_view(name, ::wcsnlen(name, 256)));
        account.Domain = Narrow(std::wstring_view(domain, ::wcsnlen(domain, 256)));
    }
    return account;
}

namespace {

// The handle is what keeps the ID: the system gives a process's ID to no other process while any
// handle to it is open. Waiting needs no more than the right to synchronise, which a process of
// higher rights grants too.
class TWinProcessHold : public IProcessHold {
  public:
    explicit TWinProcessHold(TKernelHandle process) : FProcess(std::move(process)) {}
    bool Runs() override { return ::WaitForSingleObject(FProcess.Get(), 0) == WAIT_TIMEOUT; }

  private:
    TKernelHandle FProcess;
};

}  // namespace

std::unique_ptr<IProcessHold> TWinProcessSystem::Hold(uint32_t id) {
    TKernelHandle process(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
    if (!process) {
        return nullptr;
    }
    return std::make_unique<TWinProcessHold>(std::move(process));
}

}  // namespace perdurix::win
