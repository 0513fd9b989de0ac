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
    wait->Wait.Reset(::CreateThreadpoolWait(Ended, wait.get(), nullptr));
    if (!wait->Wait) {
        return false;
    }
    {
        const std::lock_guard lock(FMutex);
        // Armed under the lock, once it is in the map: an Unwatch that takes it from there finds
        // it armed, and a wait that lost the race below never calls.
        if (const auto [found, added] = FWaits.try_emplace(processId, std::move(wait)); added) {
            ::SetThreadpoolWait(found->second->Wait.Get(), found->second->Process.Get(), nullptr);
            return true;
        }
    }
    // Watched from elsewhere meanwhile: that wait stands, and this one, never armed, goes.
    return true;
}

// The callback only hands the news on, so it never holds a pool thread for long.
void CALLBACK TWinProcessWaits::Ended(PTP_CALLBACK_INSTANCE, PVOID context, PTP_WAIT, TP_WAIT_RESULT) {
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
    // `wait` goes here, outside the lock: its wait object first, then the process handle.
}

}  // namespace perdurix::win
