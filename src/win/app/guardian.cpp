#include "win/app/guardian.h"

#include "core/app/identity.h"
#include "core/app/single_instance.h"
#include "core/ports.h"
#include "win/platform/strings.h"

namespace perdurix::win {

namespace {

// The guardian is told to go before the programs of the session: at log-off it ends first and
// so never sees Perdurix end.
constexpr DWORD kShutdownFirst = 0x3FF;

// The exit code is asked for once the process has ended; a process that may be waited on but
// not asked gives none.
TKernelHandle OpenToWaitOn(uint32_t processId) {
    TKernelHandle process(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    if (!process) {
        process.Reset(::OpenProcess(SYNCHRONIZE, FALSE, processId));
    }
    return process;
}

// Manual reset: once told, it stays told, for a guardian that looks only later.
TKernelHandle OpenOrCreateEndEvent(const std::string& folderKey, uint32_t processId) {
    return TKernelHandle(
        ::CreateEventW(nullptr, TRUE, FALSE, Widen(DeliberateEndEventName(folderKey, processId)).c_str()));
}

std::optional<uint32_t> ExitCodeOf(HANDLE process) {
    DWORD code = 0;
    if (::GetExitCodeProcess(process, &code) && code != STILL_ACTIVE) {
        return code;
    }
    return std::nullopt;
}

// From the process's start to its end; 0 when the system cannot tell (a quick end, to be safe).
std::chrono::milliseconds RunTimeOf(HANDLE process) {
    FILETIME created{}, ended{}, kernel{}, user{};
    if (!::GetProcessTimes(process, &created, &ended, &kernel, &user)) {
        return std::chrono::milliseconds(0);
    }
    const auto ticks = [](const FILETIME& time) {
        return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    const uint64_t start = ticks(created);
    const uint64_t end = ticks(ended);
    return std::chrono::milliseconds(end > start ? (end - start) / 10000 : 0);
}

struct TStarted {
    TKernelHandle Process;
    uint32_t Id = 0;
    TKernelHandle Event;
};

std::wstring FolderOf(const std::string& executable) {
    return Widen(DirectoryOf(executable));
}

// Started suspended, so that its deliberate-end event exists before it runs: an instance that
// finds its folder taken and ends at once has somewhere to say so.
std::optional<TStarted> StartPerdurix(const std::string& executable,
                                      const std::string& folderKey,
                                      const TRestartFacts& facts) {
    std::wstring commandLine = Widen(RestartCommandLine(executable, facts));
    const std::wstring folder = FolderOf(executable);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(Widen(executable).c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                          CREATE_SUSPENDED, nullptr, folder.empty() ? nullptr : folder.c_str(), &startup,
                          &info)) {
        return std::nullopt;
    }
    TStarted started{TKernelHandle(info.hProcess), info.dwProcessId, {}};
    const TKernelHandle thread(info.hThread);
    started.Event = OpenOrCreateEndEvent(folderKey, started.Id);
    ::ResumeThread(thread.Get());
    return started;
}

}  // namespace

int RunGuardian(const TGuardCommand& command, const std::string& executable) {
    ::SetProcessShutdownParameters(kShutdownFirst, SHUTDOWN_NORETRY);
    const std::string folderKey = DataFolderKey(command.DataFolder);
    TKernelHandle guarded = OpenToWaitOn(command.ProcessId);
    if (!guarded) {
        Diagnose("Guardian: Perdurix (process " + std::to_string(command.ProcessId) + ") cannot be watched");
        return 1;
    }
    uint32_t guardedId = command.ProcessId;
    TKernelHandle endEvent = OpenOrCreateEndEvent(folderKey, guardedId);
    TGuardianBackoff backoff;
    for (;;) {
        // The event comes first: told and ended both, the end was deliberate. Without an event
        // (the system made none), the process alone is watched.
        const HANDLE waits[] = {endEvent ? endEvent.Get() : guarded.Get(), guarded.Get()};
        const DWORD result = ::WaitForMultipleObjects(endEvent ? 2 : 1, waits, FALSE, INFINITE);
        if (result == WAIT_OBJECT_0 && endEvent) {
            return 0;
        }
        if (result == WAIT_FAILED) {
            Diagnose("Guardian: the wait failed (code " + std::to_string(::GetLastError()) + ")");
            return 1;
        }
        const std::optional<uint32_t> exitCode = ExitCodeOf(guarded.Get());
        std::chrono::milliseconds wait = backoff.Ended(RunTimeOf(guarded.Get()));
        Diagnose("Guardian: Perdurix (process " + std::to_string(guardedId) + ") ended unexpectedly" +
                 (exitCode ? " with exit code " + std::to_string(*exitCode) : std::string()) +
                 "; started again in " + std::to_string(wait.count()) + " ms");
        for (;;) {
            ::Sleep(static_cast<DWORD>(wait.count()));
            std::optional<TStarted> started =
                StartPerdurix(executable, folderKey, TRestartFacts{exitCode, ::GetCurrentProcessId()});
            if (started) {
                guarded = std::move(started->Process);
                guardedId = started->Id;
                endEvent = std::move(started->Event);
                break;
            }
            wait = backoff.Ended(std::chrono::milliseconds(0));
            Diagnose("Guardian: Perdurix could not be started (code " + std::to_string(::GetLastError()) +
                     "); tried again in " + std::to_string(wait.count()) + " ms");
        }
    }
}

void TellGuardianDeliberateEnd(const std::string& dataFolderKey, TDeliberateEnd reason) {
    const TKernelHandle event(
        ::OpenEventW(EVENT_MODIFY_STATE, FALSE,
                     Widen(DeliberateEndEventName(dataFolderKey, ::GetCurrentProcessId())).c_str()));
    if (event) {
        ::SetEvent(event.Get());
        Diagnose(std::string("Told the guardian: a deliberate end (") + DeliberateEndText(reason) + ")");
    }
}

TGuardianLink::TGuardianLink(std::string executable, std::string dataFolderKey)
    : FExecutable(std::move(executable)), FFolderKey(std::move(dataFolderKey)) {}

TGuardianLink::~TGuardianLink() {
    {
        const std::lock_guard lock(FMutex);
        FActive = false;
    }
    Release();
}

bool TGuardianLink::Start(std::optional<uint32_t> guardian) {
    // Whatever a Stop before may have set is for the guardian that has ended since.
    if (!FEvent) {
        FEvent = OpenOrCreateEndEvent(FFolderKey, ::GetCurrentProcessId());
    }
    if (!FEvent) {
        Diagnose("Guardian: no deliberate-end event (code " + std::to_string(::GetLastError()) + ")");
        return false;
    }
    const std::lock_guard lock(FMutex);
    if (FActive) {
        return true;
    }
    ::ResetEvent(FEvent.Get());
    FWait.Reset(::CreateThreadpoolWait(GuardianEnded, this, nullptr));
    FTimer.Reset(::CreateThreadpoolTimer(RestartDue, this, nullptr));
    if (!FWait || !FTimer) {
        FWait.Reset();
        FTimer.Reset();
        return false;
    }
    FActive = true;
    FLastRestart.reset();
    if (guardian) {
        FGuardian = OpenToWaitOn(*guardian);
        if (FGuardian) {
            FGuardianId = *guardian;
            ::SetThreadpoolWait(FWait.Get(), FGuardian.Get(), nullptr);
            return true;
        }
    }
    SpawnLocked();
    return static_cast<bool>(FGuardian);
}

void TGuardianLink::TellDeliberateEnd(TDeliberateEnd reason) {
    {
        const std::lock_guard lock(FMutex);
        FActive = false;
    }
    // After FActive: a guardian that a callback spawns meanwhile finds the event set.
    if (FEvent) {
        ::SetEvent(FEvent.Get());
        Diagnose(std::string("Told the guardian: a deliberate end (") + DeliberateEndText(reason) + ")");
    }
}

void TGuardianLink::Stop() {
    TellDeliberateEnd(TDeliberateEnd::OptionOff);
    Release();
    const std::lock_guard lock(FMutex);
    if (FGuardian) {
        ::WaitForSingleObject(FGuardian.Get(), 1000);
    }
    FGuardian.Reset();
    FGuardianId = 0;
}

bool TGuardianLink::Guarding() const {
    const std::lock_guard lock(FMutex);
    return FActive;
}

std::optional<uint32_t> TGuardianLink::GuardianProcessId() const {
    const std::lock_guard lock(FMutex);
    if (!FGuardian || ::WaitForSingleObject(FGuardian.Get(), 0) == WAIT_OBJECT_0) {
        return std::nullopt;
    }
    return FGuardianId;
}

// The pool objects go outside FMutex, which their callbacks take; each waits for its own
// running callback.
void TGuardianLink::Release() {
    TThreadpoolWait wait;
    TThreadpoolTimer timer;
    {
        const std::lock_guard lock(FMutex);
        wait = std::move(FWait);
        timer = std::move(FTimer);
    }
}

void TGuardianLink::SpawnLocked() {
    std::wstring commandLine = Widen(GuardCommandLine(FExecutable, ::GetCurrentProcessId(), FFolderKey));
    const std::wstring folder = FolderOf(FExecutable);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    FGuardian.Reset();
    FGuardianId = 0;
    if (!::CreateProcessW(Widen(FExecutable).c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          folder.empty() ? nullptr : folder.c_str(), &startup, &info)) {
        Diagnose("Guardian: could not be started (code " + std::to_string(::GetLastError()) +
                 "); tried again in " + std::to_string(kGuardianRestartSpacing.count()) + " s");
        ScheduleLocked(kGuardianRestartSpacing);
        return;
    }
    FGuardian.Reset(info.hProcess);
    FGuardianId = info.dwProcessId;
    const TKernelHandle thread(info.hThread);
    ::SetThreadpoolWait(FWait.Get(), FGuardian.Get(), nullptr);
}

void TGuardianLink::ScheduleLocked(std::chrono::milliseconds delay) {
    // A negative due time is relative, in units of 100 ns.
    const int64_t due = -static_cast<int64_t>(delay.count()) * 10000;
    FILETIME dueTime{static_cast<DWORD>(static_cast<uint64_t>(due) & 0xFFFFFFFFu),
                     static_cast<DWORD>(static_cast<uint64_t>(due) >> 32)};
    ::SetThreadpoolTimer(FTimer.Get(), &dueTime, 0, 0);
}

void CALLBACK TGuardianLink::GuardianEnded(PTP_CALLBACK_INSTANCE, PVOID context, PTP_WAIT, TP_WAIT_RESULT) {
    auto& link = *static_cast<TGuardianLink*>(context);
    const std::lock_guard lock(link.FMutex);
    if (!link.FActive) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    const std::optional<std::chrono::milliseconds> since =
        link.FLastRestart
            ? std::optional(std::chrono::duration_cast<std::chrono::milliseconds>(now - *link.FLastRestart))
            : std::nullopt;
    const std::chrono::milliseconds delay = GuardianRestartDelay(since);
    Diagnose("Guardian: process " + std::to_string(link.FGuardianId) + " ended; started again in " +
             std::to_string(delay.count()) + " ms");
    if (delay.count() == 0) {
        link.FLastRestart = now;
        link.SpawnLocked();
    } else {
        link.ScheduleLocked(delay);
    }
}

void CALLBACK TGuardianLink::RestartDue(PTP_CALLBACK_INSTANCE, PVOID context, PTP_TIMER) {
    auto& link = *static_cast<TGuardianLink*>(context);
    const std::lock_guard lock(link.FMutex);
    if (!link.FActive) {
        return;
    }
    link.FLastRestart = std::chrono::steady_clock::now();
    link.SpawnLocked();
}

void TGuardianPort::Start(std::optional<uint32_t> guardian) {
    if (!FLink) {
        FLink = std::make_unique<TGuardianLink>(FExecutable, FFolderKey);
    }
    // A guardian that could not be started is tried again by the link itself.
    (void)FLink->Start(guardian);
}

void TGuardianPort::Stop() {
    if (FLink) {
        FLink->Stop();
    } else {
        TellGuardianDeliberateEnd(FFolderKey, TDeliberateEnd::OptionOff);
    }
}

void TGuardianPort::TellDeliberateEnd(TDeliberateEnd reason) {
    if (FLink) {
        FLink->TellDeliberateEnd(reason);
    } else {
        TellGuardianDeliberateEnd(FFolderKey, reason);
    }
}

}  // namespace perdurix::win
