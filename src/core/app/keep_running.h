// "Keep Perdurix Running" as the main window's logic sees it: when a guardian is to run, what it
// is told when the program ends on purpose, and what a Perdurix that the guardian started again
// says of it. The guardian itself, and the link that keeps it running, are the system's part
// (guardian.h, and win/app/guardian.h behind IGuardianLink).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/app/guardian.h"
#include "core/app/history.h"

namespace perdurix {

// The link to the guardian, as the controller drives it. Nothing here throws: a guardian that
// cannot be started is tried again by the link itself, and a guardian nobody listens to is told
// nothing.
class IGuardianLink {
  public:
    virtual ~IGuardianLink() = default;
    // Starts guarding; `guardian` (from the restart command) is watched instead of a new one
    // when it still runs.
    virtual void Start(std::optional<uint32_t> guardian) = 0;
    // The option turned off: the guardian ends, and none is started again.
    virtual void Stop() = 0;
    // The program ends on purpose: the guardian ends and starts nothing. Also when no link runs
    // (a guardian that started this instance hears it).
    virtual void TellDeliberateEnd(TDeliberateEnd reason) = 0;
};

// "Perdurix was started again after it ended unexpectedly", with " (exit code N)" when the
// guardian could tell how it ended, N written as the History writes exit codes.
std::string RestartedNotice(const TRestartFacts& facts);
// The History's row of that start: "Perdurix" in the column "Entry", and the same words.
THistoryRow RestartedHistoryRow(const TRestartFacts& facts, const std::string& time);

// The controller's part of the option: it hands the option's state to the link, and each
// deliberate end once. Without a link (the core's tests, a build without a guardian) it keeps
// the same account and tells nobody.
class TKeepRunning {
  public:
    explicit TKeepRunning(IGuardianLink* link) : FLink(link) {}

    // How this instance was started, before the start-up reads the settings: nothing for a
    // start of the user's, the guardian's facts for one it started again.
    void SetRestartFacts(std::optional<TRestartFacts> facts) { FRestart = facts; }
    const std::optional<TRestartFacts>& RestartFacts() const { return FRestart; }

    // Start-up, once the option has been read. On: the guardian that started this instance is
    // watched, or one is started. Off: a guardian that started this instance is told that the
    // option is off, so that it ends instead of watching an instance that wants none.
    void AtStart(bool on);
    // The menu item was clicked: on starts a guardian, off ends it.
    void Turned(bool on);
    // The program ends on purpose; only the first reason is told (Reset to Defaults ends with
    // EndApplication too, which is no Exit of the user's).
    void EndOnPurpose(TDeliberateEnd reason);

    // The balloon about the restart, once, when it is due: taken by the first look.
    std::optional<std::string> TakeRestartBalloon();

  private:
    IGuardianLink* FLink;
    std::optional<TRestartFacts> FRestart;
    bool FOn = false;
    bool FEnded = false;
    bool FBalloonTaken = false;
};

}  // namespace perdurix
