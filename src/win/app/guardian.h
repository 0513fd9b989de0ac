// "Keep Perdurix Running" on Windows: the guardian's own mode ("/guard <process id> <data
// folder>", run from the top of wWinMain before any window or COM), and the Perdurix side of it,
// TGuardianLink, which starts the guardian, watches it, and tells it of a deliberate end.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/app/guardian.h"
#include "core/app/keep_running.h"
#include "win/platform/handle.h"

namespace perdurix::win {

// The guardian: waits, without waking, on the guarded process and on its deliberate-end event
// (DeliberateEndEventName). On the event it ends (0). When the process ends first, it starts
// `executable` ("/auto /restarted <exit code> /guardian <its own id>", from the program's
// folder) after TGuardianBackoff's wait, and guards the new process the same way, for as long
// as it takes. Ends with 1 when the guarded process cannot be opened (it has ended already: this
// guardian cannot know how).
int RunGuardian(const TGuardCommand& command, const std::string& executable);

// For a start that ends before it has a link (it found the data folder taken): sets this
// process's deliberate-end event, when a guardian made one, so that the guardian that started
// it ends instead of starting it again. Nothing happens when no guardian listens.
void TellGuardianDeliberateEnd(const std::string& dataFolderKey, TDeliberateEnd reason);

// Owned by the main window while "Keep Perdurix Running" is on. Start spawns the guardian with
// this process's id, or, in an instance the guardian started, watches that guardian instead;
// a guardian that ends while the link runs is started again at once, then at most once in
// kGuardianRestartSpacing (the wait of the thread pool calls it; nothing here needs the UI
// thread). Every deliberate end calls TellDeliberateEnd before the program ends; Stop is the
// option turned off. Destroying the link stops its watching and tells the guardian nothing.
class TGuardianLink {
  public:
    TGuardianLink(std::string executable, std::string dataFolderKey);
    ~TGuardianLink();
    TGuardianLink(const TGuardianLink&) = delete;
    TGuardianLink& operator=(const TGuardianLink&) = delete;

    // Starts guarding (nothing when it guards already). `guardian` is the id the restart
    // command named (TRestartFacts::GuardianId): that process is watched when it still runs,
    // otherwise a new guardian is spawned. False when no guardian could be started; the link
    // then tries again every kGuardianRestartSpacing.
    bool Start(std::optional<uint32_t> guardian = std::nullopt);

    // The program ends on purpose: the guardian ends and starts nothing, and the link starts no
    // guardian from now on. Returns at once, for every reason (the end of the session too).
    void TellDeliberateEnd(TDeliberateEnd reason);

    // "Keep Perdurix Running" turned off: TellDeliberateEnd(OptionOff), then a wait of at most
    // a second for the guardian's end, so that a Start right after finds it gone.
    void Stop();

    // WM_ENDSESSION with wParam TRUE: the session ends, and Perdurix with it, on purpose.
    void OnEndSession() { TellDeliberateEnd(TDeliberateEnd::SessionEnd); }

    bool Guarding() const;
    // The guardian watched now; none while none runs.
    std::optional<uint32_t> GuardianProcessId() const;

  private:
    static void CALLBACK GuardianEnded(PTP_CALLBACK_INSTANCE instance,
                                       PVOID context,
                                       PTP_WAIT wait,
                                       TP_WAIT_RESULT result);
    static void CALLBACK RestartDue(PTP_CALLBACK_INSTANCE instance, PVOID context, PTP_TIMER timer);

    // Under FMutex: a new guardian, watched; or, when none starts, a try again later.
    void SpawnLocked();
    void ScheduleLocked(std::chrono::milliseconds delay);
    void Release();

    const std::string FExecutable;
    const std::string FFolderKey;
    TKernelHandle FEvent;  // this process's deliberate-end event, held while the link lives

    mutable std::mutex FMutex;
    bool FActive = false;
    TKernelHandle FGuardian;
    uint32_t FGuardianId = 0;
    std::optional<std::chrono::steady_clock::time_point> FLastRestart;
    // Released first (in Release, outside FMutex), as they call into what is above.
    TThreadpoolTimer FTimer;
    TThreadpoolWait FWait;
};

// The controller's IGuardianLink: a TGuardianLink made at the first Start, once the data folder
// is known (SetDataFolderKey, when the start-up claims it). Before that, and after the option
// was turned off, a deliberate end goes to the guardian that started this instance, if any.
class TGuardianPort : public IGuardianLink {
  public:
    explicit TGuardianPort(std::string executable) : FExecutable(std::move(executable)) {}
    void SetDataFolderKey(std::string key) { FFolderKey = std::move(key); }

    void Start(std::optional<uint32_t> guardian) override;
    void Stop() override;
    void TellDeliberateEnd(TDeliberateEnd reason) override;

    // For the tests: the link, while one was made.
    const TGuardianLink* Link() const { return FLink.get(); }

  private:
    const std::string FExecutable;
    std::string FFolderKey;
    std::unique_ptr<TGuardianLink> FLink;
};

}  // namespace perdurix::win
