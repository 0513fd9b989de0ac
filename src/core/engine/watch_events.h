// What the watch thread did, as it tells it: the History page lists these, and the tray's
// notifications sum them up.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/shared/entries.h"

namespace perdurix {

enum class TWatchEventKind {
    ProgramStarted,         // Detail: the start text
    StartFailed,            // Detail: the system's reason
    StartFileMissing,       // Detail: the start file; told once until it is found again
    ServiceStartRequested,  // Detail: the command's parameters
    ProgramEnded,           // ExitCode, when the system told it
    HungRestarted,          // a program whose window hung was ended and started again
    HungNotEnded,           // a hung program did not end in time; no second copy was started
    WaitingBeforeStart,     // Wait: how long until the next start
    WatchingPaused,         // Detail: until when, as the status text says it
    WatchingResumed,
    CycleFailed,       // Detail: the error
    RuleRestarted,     // a health rule failed: the program was closed and is started again; Detail: the
                       // History's line
    StoppedOnPurpose,  // ExitCode: one of its `stopped=` codes, so it is not started again
};

struct TWatchEvent {
    // Wall-clock time: it is shown to the user in local time.
    std::chrono::system_clock::time_point Time;
    TWatchEventKind Kind = TWatchEventKind::ProgramStarted;
    // The entry it concerns; 0 and empty for events of the whole watch (pause, cycle errors).
    TEntryId Entry = 0;
    std::string EntryName;
    std::string Detail;
    std::optional<uint32_t> ExitCode;
    std::chrono::milliseconds Wait{0};
    // A start of a program that had been running (it ended or hung) rather than a first start.
    bool Again = false;
};

}  // namespace perdurix
