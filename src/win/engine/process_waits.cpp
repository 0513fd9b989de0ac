#include "win/engine/process_waits.h"

#include <optional>
#include <vector>

namespace perdurix::win {

TWinProcessWaits::~TWinProcessWaits() {
    std::vector<uint32_t> watched;
    {
        const std::lock_guard lock(FMutex);
        for (const auto& [processId, wait] : FWaits) {
            watched.push_back(processId);
        }
    }
    for (uint32_t processId : watched) {
        Unwatch(processId);
    }
}

void TWinProcessWaits::SetOnEnded(std::function<void(uint32_t, std::optional<uint32_t>)> onEnded) {
    const std::lock_guard lock(FMutex);
    FOnEnded = std::move(onEnded);
}

bool TWinProcessWaits::Watch(uint32_t processId) {
    {
        const std::lock_guard lock(FMutex);
        if (FWaits.count(processId) > 0) {
            return true;
        }
    }
    // The exit code is asked for once the process has ended; a process that may be waited on
    // but not asked gives none.
    TKernelHandle process(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    if (!process) {
        process.Reset(::OpenProcess(SYNCHRONIZE, FALSE, processId));
    }
    if (!process) {
        return false;
    }
    auto wait = std::make_unique<TWait>(TWait{this, processId, std::move(process), {}});
    // The callback only hands the news on, so it may run on the pool's wait thread itself.
    HANDLE registration = nullptr;
    if (!::RegisterWaitForSingleObject(&registration, wait->Process.Get(), Ended, wait.get(), INFINITE,
                                       WT_EXECUTEONLYONCE | WT_EXECUTEINWAITTHREAD)) {
        return false;
    }
    wait->Registration.Reset(registration);
    {
        const std::lock_guard lock(FMutex);
        if (FWaits.try_emplace(processId, std::move(wait)).second) {
            return true;
        }
    }
    // Watched from elsewhere meanwhile: that wait stands, and this one goes, outside the lock.
    return true;
}

void CALLBACK TWinProcessWaits::Ended(PVOID context, BOOLEAN) {
    const auto& wait = *static_cast<const TWait*>(context);
    std::function<void(uint32_t, std::optional<uint32_t>)> onEnded;
    {
        const std::lock_guard lock(wait.Owner->FMutex);
        onEnded = wait.Owner->FOnEnded;
    }
    // The handle stays open until Unwatch, which waits for this callback to end.
    std::optional<uint32_t> exitCode;
    DWORD code = 0;
    if (::GetExitCodeProcess(wait.Process.Get(), &code) && code != STILL_ACTIVE) {
        exitCode = code;
    }
    if (onEnded) {
        onEnded(wait.ProcessId, exitCode);
    }
}

// Never called from the callback itself: the wait for running callbacks would never end.
void TWinProcessWaits::Unwatch(uint32_t processId) {
    std::unique_ptr<TWait> wait;
    {
        const std::lock_guard lock(FMutex);
        const auto found = FWaits.find(processId);
        if (found == FWaits.end()) {
            return;
        }
        wait = std::move(found->second);
        FWaits.erase(found);
    }
    // `wait` goes here, outside the lock: its registration first, then the process handle.
}

}  // namespace perdurix::win
