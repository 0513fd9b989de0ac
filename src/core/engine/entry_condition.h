// How an entry stood when the watch thread last looked at it: the grid's "State" column shows
// it, and the tray icon's tip sums it up. It is for display only and never stored.
#pragma once

#include <chrono>

#include "core/shared/entries.h"

namespace perdurix {

enum class TConditionKind {
    Running,         // a process of its name runs
    Started,         // started at Time
    StartFailed,     // the start was tried and failed
    Waiting,         // ended right after its start: waits Wait before the next one
    FileNotFound,    // its start file is missing, so it was not started
    NotResponding,   // its window hangs, and it was not started again
    ServiceRunning,  // a service entry whose service runs
    ServiceStopped,  // a service entry whose service was stopped; its start was asked for
};

struct TEntryCondition {
    TEntryId Entry = 0;
    TConditionKind Kind = TConditionKind::Running;
    std::chrono::system_clock::time_point Time;  // Started: when
    std::chrono::milliseconds Wait{0};           // Waiting: how long
};

}  // namespace perdurix
