// The judgement of one entry's health rules at one look: from what was measured, and the
// failures counted at the looks before, whether to restart the program now and why, with the
// texts for the State column and the History page. Pure: the caller measures, keeps the counts
// and restarts.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/health/health_ports.h"
#include "core/health/rules.h"

namespace perdurix {

enum class THealthReason { Memory, Heartbeat, Port, Address, Schedule };

// Looks failed in a row, per rule that counts them. A look that passes a rule sets its count
// back to 0; a look that could not measure a rule leaves its count as it was.
struct THealthCounts {
    uint32_t Memory = 0;
    uint32_t Heartbeat = 0;
    uint32_t Port = 0;
    uint32_t Address = 0;
    bool operator==(const THealthCounts&) const = default;
};

// What was measured of the entry's running program at one look. Only the rules the entry has
// are read.
struct THealthLook {
    // The process's commit charge (private bytes); none when the snapshot did not tell it.
    std::optional<uint64_t> CommitBytes;
    // The heartbeat file's age; none when there is no such file.
    std::optional<std::chrono::seconds> HeartbeatAge;
    // The ports this machine listens on; null when the table could not be read this time.
    const TPortSet* ListeningPorts = nullptr;
    // The address's latest answer; none while no answer has come since the program's start.
    std::optional<TAddressAnswer> Address;
    // Whether Address came since the last look: only a new answer counts (or clears) a
    // failure, an older one only keeps its text in the State.
    bool AddressIsNew = true;
    // The local time now, from local midnight.
    std::chrono::seconds TimeOfDay{0};
    // How long the process has been running.
    std::chrono::seconds Running{0};
    // How long since Perdurix last started the program; none when it has not in this run.
    std::optional<std::chrono::seconds> SinceLastStart;
};

struct THealthVerdict {
    // To keep for the next look (all 0 after a restart, and during the grace).
    THealthCounts Counts;
    // Set: restart the program now, for this reason.
    std::optional<THealthReason> Restart;
    // The State column's text: the failing rule ("Memory 1,620 MB > 1,500 MB (2 of 3)", "No
    // heartbeat for 95 s", "Port 8080 closed", "Address answered 503"), else the next timed
    // restart within a day ("Restart at 04:00"), else empty (nothing to say beyond running).
    std::string State;
    // With Restart, the History's line: "Restarted: memory 1,620 MB > 1,500 MB", "Restarted:
    // daily at 04:00" ...; else empty.
    std::string History;
};

// The judgement. During the grace (the shorter of Running and SinceLastStart under the rules'
// grace) no rule counts. A memory, heartbeat, port or address rule acts when its count reaches
// the rules' failures; the first of them in that order gives the reason, and their counts all
// start over. The daily restart comes at the first look at or after its time of a program that
// was started before that time today (so once a day, and not at all on a day it was started
// after the time); the `every=` restart at the first look once the process has run that many
// hours. A rule that acts comes before a timed restart.
THealthVerdict JudgeHealth(const TRules& rules, const THealthLook& look, const THealthCounts& counts);

}  // namespace perdurix
