// What the grid's "State" column and the tray icon say of the watch: the text of an entry's
// state, the tip's one-line summary, and the balloons, at most one per 30 s, each summing up
// what happened since the last one.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/entry_condition.h"
#include "core/engine/watch_events.h"
#include "core/ports.h"

namespace perdurix {

// "Running", "Started 14:03:22", "Waiting 8 s", "File not found", "Not responding",
// "Service running", "Service stopped", "Start failed", "Ended (paused)", "Name holds a list
// separator". A wait is said as the condition's Wait: ConditionAt gives what is left of it.
std::string ConditionText(const TEntryCondition& condition, IEnvironment& environment);

// "4 running, 1 waiting": how many entries stand how, the parts with none left out; empty when
// no entry has been looked at.
std::string ConditionSummary(const std::vector<TConditionKind>& conditions);

// The tip's line under the program's name: while watching is paused it says so first, as that
// is why nothing is started ("Paused until 14:18, 4 running"); otherwise the summary alone.
std::string TrayTipLine(const std::optional<std::string>& pausedUntil, const std::string& summary);

// The status bar's words for the last check between cycles: "Checked 14:03:22: 4 running,
// 1 waiting, 1 start failed". Finer than the tip's summary, since the window has the room to say
// why an entry is not running: running (a program running or just started, a running service),
// waiting, not responding, start failed, file not found, service stopped; the parts with none
// left out. Empty when no entry has been looked at.
std::string CheckedStatus(const std::string& checkedAt, const std::vector<TConditionKind>& conditions);

// The balloons of the tray icon. The user hears of what needs their eye: a program that ended
// or hung and was started again, a start that failed, and a start file that went missing. Told one by one, a
// program in a crash loop would cover the screen in balloons; so at most one shows per kGap, and it sums up
// everything since the one before.
class TTrayBalloons {
  public:
    using TClock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kGap{30};

    // Whether the tray tells of the event at all.
    static bool IsWorthTelling(const TWatchEvent& event);
    // Keeps the event for the next balloon, when it is worth telling.
    void Add(const TWatchEvent& event);
    // The text of the balloon due at `now`: events wait and the last balloon is kGap old.
    // The events it tells are then forgotten.
    std::optional<std::string> Take(TClock::time_point now);
    // Whether the balloon due next needs the user's eye (the warning icon) rather than only
    // telling them (the information icon): a start failed or its file went missing, a hung
    // program was ended, or one program had to be started again more than once.
    bool Warns() const;
    // When the waiting events may be told; nothing when none wait.
    std::optional<TClock::time_point> DueAt() const;
    // Forgets the waiting events (the window is back: its History page shows them).
    void Drop() {
        FWaiting.clear();
        FHungEnded = false;
    }

  private:
    std::vector<TWatchEvent> FWaiting;
    bool FHungEnded = false;  // since the last balloon; the start again that follows is told
    std::optional<TClock::time_point> FLastShown;
};

// The balloon's text for these events, one line for the starts again, one for the failures
// and one for the missing start files: "keeper.exe was started again", "3 programs started
// again", "x.exe could not be started: ...", "x.exe was not started: file not found".
std::string BalloonText(const std::vector<TWatchEvent>& events);

}  // namespace perdurix
