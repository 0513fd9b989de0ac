// The grid's "Restarts" column: how many times Perdurix started each entry's program since local
// midnight, and in its tooltip the last exit code and since when the program runs. Kept from
// the watch thread's news, for display only: never saved nor exported.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/watch_events.h"
#include "core/ports.h"

namespace perdurix {

class TRestartTally {
  public:
    void Add(const TWatchEvent& event);
    // The count of the entry's starts on the local day of `now`: "0" when none.
    std::string CountText(TEntryId entry,
                          std::chrono::system_clock::time_point now,
                          IEnvironment& environment) const;
    // "Last exit code 42; running since 14:03:22" (what is known of it); empty when nothing is.
    std::string TipText(TEntryId entry, IEnvironment& environment) const;

  private:
    struct TTally {
        std::vector<std::chrono::system_clock::time_point> Starts;
        std::optional<uint32_t> LastExitCode;
        std::optional<std::chrono::system_clock::time_point> RunningSince;
    };
    std::map<TEntryId, TTally> FEntries;
};

}  // namespace perdurix
