// The options as the watch thread works with them, and what one check cycle gathers as it
// walks the entries.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/engine/launcher.h"
#include "core/engine/restart_policy.h"
#include "core/shared/entries.h"
#include "core/sysinfo/process_list.h"

namespace perdurix {

// TWatchEntry, one watch entry as the check cycle reads it, is in core/shared/entries.h.

struct TWatchOptions {
    bool AutoCheck = true;
    bool RestartAtOnce = true;
    bool RestartUnresponsive = true;
    TStartDirectoryMode StartDirectory = TStartDirectoryMode::UseExecutableDirectory;
    // The check period: with "Auto Check" on, the watch thread starts the next cycle this long
    // and a second after the last one ended (the second the caption shows the full period), or
    // after the period was changed. No wait lasts beyond it.
    std::chrono::seconds Period{60};

    // Waits on watched processes are held only while both options are on.
    bool WatchesExits() const { return AutoCheck && RestartAtOnce; }
    bool operator==(const TWatchOptions&) const = default;
};

struct TCycleResult {
    int Entries = 0;     // rows that named an entry
    std::string Status;  // the message that remains: the last failing row's, or "Empty list!"
    // When the watch thread starts the next cycle by itself; none with "Auto Check" off.
    std::optional<std::chrono::steady_clock::time_point> NextCycle;
};

// A window of an entry's process that the cycle found hung, and a hold on that process from the
// first look on, so that its ID cannot pass to another process before the restart is done.
struct THungWindow {
    TEntryId Entry = 0;
    int32_t Window = 0;
    uint32_t ProcessId = 0;
    std::shared_ptr<IProcessHold> Process;
};

// An entry whose health rule acted at this cycle's look: its processes, each held from then on,
// and the History's line of the restart.
struct THealthRestart {
    TEntryId Entry = 0;
    std::string History;
    std::vector<THungWindow> Processes;  // Window unused
};

// One cycle's own state, from its first entry to its end.
struct TCycleState {
    TCycleResult Result;
    std::set<std::string> StartedNames;  // by folded name: counts as running from now on
    std::set<TEntryId> Checked;
    // The processes and services of each entry found running (or started): the waits after
    // the cycle are on these.
    std::map<TEntryId, std::vector<uint32_t>> SeenProcesses;
    std::map<TEntryId, std::vector<std::string>> SeenServices;
    std::vector<THungWindow> Hung;
    std::optional<TClock::time_point> FirstHungLook;
    std::vector<THealthRestart> HealthRestarts;
};

}  // namespace perdurix
