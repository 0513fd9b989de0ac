// The metrics file that Prometheus' textfile collectors (node_exporter, windows_exporter) read:
// how Perdurix and each entry stand, and what it started, in the text exposition format.
// docs/metrics.md lists the series.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/entry_condition.h"
#include "core/engine/watch_events.h"
#include "core/shared/entries.h"

namespace perdurix {

// Why a program was started again. A new reason is one row of the table in metrics.cpp.
enum class TRestartReason { Ended, Hung, Memory, Heartbeat, Port, Address, Schedule };

struct TEntryMetrics {
    std::string Name;
    bool IsService = false;
    // None before the watch thread first looked at it: no state series is 1.
    std::optional<TConditionKind> State;
    uint64_t Starts = 0;  // every start Perdurix made, restarts included
    uint64_t StartFailures = 0;
    std::map<TRestartReason, uint64_t> Restarts;
    std::optional<uint32_t> LastExitCode;

    bool operator==(const TEntryMetrics&) const = default;
};

struct TMetricsSnapshot {
    bool Up = true;
    // None before the first check cycle ended: written as 0.
    std::optional<std::chrono::system_clock::time_point> LastCycle;
    bool Paused = false;
    uint64_t OwnRestarts = 0;  // how often Perdurix itself was started again after it ended
    std::vector<TEntryMetrics> Entries;
};

// The snake-case names the series use: "start_failed", "ended", ...
std::string_view StateLabel(TConditionKind kind);
std::string_view RestartReasonLabel(TRestartReason reason);
// A label value as the format wants it: backslash, double quote and line feed escaped.
std::string EscapeLabelValue(std::string_view value);
// The whole file: UTF-8 without BOM, "\n" line ends, a final line end, no timestamps.
std::string MetricsText(const TMetricsSnapshot& snapshot);

// The file name the collectors look for in the folder they are given.
inline constexpr char kMetricsFileName[] = "perdurix.prom";

// Where the metrics text goes: the file perdurix.prom in a folder. Publish never blocks its
// caller and never throws; when several texts wait, only the newest is written, and a write
// that fails is told to the diagnostics channel.
class IMetricsFile {
  public:
    virtual ~IMetricsFile() = default;
    virtual void Publish(std::string text) = 0;
};

// One entry of the watch list, as the accumulator needs it.
struct TMetricsEntry {
    TEntryId Id = 0;
    std::string Name;
    bool IsService = false;
};

// Keeps the counters of the metrics from the watch thread's news, so that whoever hears it only
// hands it on and asks for a snapshot when the file is due. Not thread-safe: one thread feeds it.
class TMetricsAccumulator {
  public:
    // The watch list as it now stands, in its order: counters of entries still in it are kept,
    // those of removed entries go.
    void SetEntries(const std::vector<TMetricsEntry>& entries);
    void Add(const TWatchEvent& event);
    // As IWatchListener::ConditionsChanged tells them; with `everyEntry`, an entry left out is
    // no longer known.
    void SetConditions(const std::vector<TEntryCondition>& conditions, bool everyEntry);
    void CycleEnded(std::chrono::system_clock::time_point when);
    void SetOwnRestarts(uint64_t count);

    TMetricsSnapshot Snapshot() const;

  private:
    struct TCounters {
        TEntryMetrics Metrics;
        // What made it go, for the restart that follows; none while it runs.
        std::optional<TRestartReason> Gone;
        bool HasRun = false;  // a service's start after it ran is a restart
    };

    std::vector<TEntryId> FOrder;
    std::map<TEntryId, TCounters> FEntries;
    std::optional<std::chrono::system_clock::time_point> FLastCycle;
    bool FPaused = false;
    uint64_t FOwnRestarts = 0;
};

}  // namespace perdurix
