// How an entry stood when the watch thread last looked at it: the grid's "State" column shows
// it, and the tray icon's tip sums it up. It is for display only and never stored.
#pragma once

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

#include "core/shared/entries.h"

namespace perdurix {

enum class TConditionKind {
    Running,             // a process of its name runs
    Started,             // started at Time
    StartFailed,         // the start was tried and failed
    Waiting,             // ended right after its start: waits until WaitEnd before the next one
    FileNotFound,        // its start file is missing, so it was not started
    NotResponding,       // its window hangs; with "Restart Unresponsive Applications" it is ended
    ServiceRunning,      // a service entry whose service runs
    ServiceStopped,      // a service entry whose service was stopped; its start was asked for
    EndedPaused,         // it ended while watching was paused, so it was not started again
    SeparatorInName,     // its name holds a list separator: a list line read with the wrong one
    RulesNotUnderstood,  // its rules field holds a word that could not be read (Text); no rule is used
    RuleState,           // it runs, and its health rules have something to say (Text)
    StoppedOnPurpose,    // it ended with an exit code of its `stopped=` rule (Text), so it is not started
};

struct TEntryCondition {
    TEntryId Entry = 0;
    TConditionKind Kind = TConditionKind::Running;
    std::chrono::system_clock::time_point Time;  // Started: when
    std::chrono::milliseconds Wait{0};           // Waiting: how long, from Time
    // Waiting: when the next start comes, by the wait or by the next cycle, whichever is first.
    // The grid says what is left of it each time it draws, so the seconds count down.
    std::optional<std::chrono::steady_clock::time_point> WaitEnd = std::nullopt;
    // RulesNotUnderstood: the word; RuleState: the State's text; StoppedOnPurpose: the exit code.
    std::string Text{};
};

// The condition as it stands at `now`: a wait says what is left of it, never less than nothing.
inline TEntryCondition ConditionAt(const TEntryCondition& condition,
                                   std::chrono::steady_clock::time_point now) {
    TEntryCondition at = condition;
    if (condition.Kind == TConditionKind::Waiting && condition.WaitEnd) {
        at.Wait = std::max(std::chrono::duration_cast<std::chrono::milliseconds>(*condition.WaitEnd - now),
                           std::chrono::milliseconds(0));
    }
    return at;
}

}  // namespace perdurix
