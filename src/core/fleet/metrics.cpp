#include "core/fleet/metrics.h"

#include <set>
#include <utility>

namespace perdurix {

namespace {

struct TStateRow {
    TConditionKind Kind;
    std::string_view Label;
};

// Every state an entry can be in, in the order of the series. A new state is one row.
constexpr TStateRow kStateRows[] = {
    {TConditionKind::Running, "running"},
    {TConditionKind::Started, "started"},
    {TConditionKind::StartFailed, "start_failed"},
    {TConditionKind::Waiting, "waiting"},
    {TConditionKind::FileNotFound, "file_not_found"},
    {TConditionKind::NotResponding, "not_responding"},
    {TConditionKind::ServiceRunning, "service_running"},
    {TConditionKind::ServiceStopped, "service_stopped"},
    {TConditionKind::EndedPaused, "ended_paused"},
    {TConditionKind::SeparatorInName, "separator_in_name"},
};

struct TReasonRow {
    TRestartReason Reason;
    std::string_view Label;
};

// Every reason of a restart, in the order of the series. A new reason is one row.
constexpr TReasonRow kReasonRows[] = {
    {TRestartReason::Ended, "ended"},       {TRestartReason::Hung, "hung"},
    {TRestartReason::Memory, "memory"},     {TRestartReason::Heartbeat, "heartbeat"},
    {TRestartReason::Port, "port"},         {TRestartReason::Address, "address"},
    {TRestartReason::Schedule, "schedule"},
};

// The watch thread's news that says why a program went, for the restart that follows.
struct TGoneRow {
    TWatchEventKind Kind;
    TRestartReason Reason;
    bool Overrides;  // a reason told after the end says more than the end itself
};

constexpr TGoneRow kGoneRows[] = {
    {TWatchEventKind::ProgramEnded, TRestartReason::Ended, false},
    {TWatchEventKind::HungRestarted, TRestartReason::Hung, true},
};

class TFamilyWriter {
  public:
    explicit TFamilyWriter(std::string& text) : FText(text) {}

    void Family(std::string_view name, std::string_view type, std::string_view help) {
        FText.append("# HELP ").append(name).append(" ").append(help).append("\n");
        FText.append("# TYPE ").append(name).append(" ").append(type).append("\n");
    }

    void Sample(std::string_view name,
                const std::vector<std::pair<std::string_view, std::string_view>>& labels,
                const std::string& value) {
        FText.append(name);
        if (!labels.empty()) {
            FText.append("{");
            bool first = true;
            for (const auto& [label, labelValue] : labels) {
                FText.append(first ? "" : ",")
                    .append(label)
                    .append("=\"")
                    .append(EscapeLabelValue(labelValue));
                FText.append("\"");
                first = false;
            }
            FText.append("}");
        }
        FText.append(" ").append(value).append("\n");
    }

  private:
    std::string& FText;
};

std::string_view KindLabel(const TEntryMetrics& entry) {
    return entry.IsService ? "service" : "program";
}

std::string Number(uint64_t value) {
    return std::to_string(value);
}

}  // namespace

std::string_view StateLabel(TConditionKind kind) {
    for (const TStateRow& row : kStateRows) {
        if (row.Kind == kind) {
            return row.Label;
        }
    }
    return "unknown";
}

std::string_view RestartReasonLabel(TRestartReason reason) {
    for (const TReasonRow& row : kReasonRows) {
        if (row.Reason == reason) {
            return row.Label;
        }
    }
    return "unknown";
}

std::string EscapeLabelValue(std::string_view value) {
    std::string escaped;
    escaped.reserve(value.size());
    for (char c : value) {
        switch (c) {
            case '\\':
                escaped += "\\\\";
                break;
            case '"':
                escaped += "\\\"";
                break;
            case '\n':
                escaped += "\\n";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

std::string MetricsText(const TMetricsSnapshot& snapshot) {
    std::string text;
    TFamilyWriter out(text);
    out.Family("perdurix_up", "gauge", "1 while Perdurix runs.");
    out.Sample("perdurix_up", {}, snapshot.Up ? "1" : "0");
    out.Family("perdurix_last_cycle_timestamp_seconds", "gauge",
               "When the last check cycle ended, in Unix seconds; 0 before the first.");
    const auto cycle =
        snapshot.LastCycle
            ? std::chrono::duration_cast<std::chrono::seconds>(snapshot.LastCycle->time_since_epoch()).count()
            : 0;
    out.Sample("perdurix_last_cycle_timestamp_seconds", {}, std::to_string(cycle));
    out.Family("perdurix_paused", "gauge", "1 while watching is paused.");
    out.Sample("perdurix_paused", {}, snapshot.Paused ? "1" : "0");
    out.Family("perdurix_entries", "gauge", "How many entries the watch list holds.");
    out.Sample("perdurix_entries", {}, Number(snapshot.Entries.size()));
    out.Family("perdurix_restarts_total", "counter",
               "How often Perdurix was started again after it ended unexpectedly.");
    out.Sample("perdurix_restarts_total", {}, Number(snapshot.OwnRestarts));

    out.Family("perdurix_entry_state", "gauge",
               "How the entry stands: 1 for its current state, 0 for the others.");
    for (const TEntryMetrics& entry : snapshot.Entries) {
        for (const TStateRow& row : kStateRows) {
            out.Sample("perdurix_entry_state",
                       {{"entry", entry.Name}, {"kind", KindLabel(entry)}, {"state", row.Label}},
                       entry.State == row.Kind ? "1" : "0");
        }
    }
    out.Family("perdurix_entry_starts_total", "counter",
               "Every start Perdurix made of the entry, restarts included.");
    for (const TEntryMetrics& entry : snapshot.Entries) {
        out.Sample("perdurix_entry_starts_total", {{"entry", entry.Name}, {"kind", KindLabel(entry)}},
                   Number(entry.Starts));
    }
    out.Family("perdurix_entry_start_failures_total", "counter", "Starts of the entry that failed.");
    for (const TEntryMetrics& entry : snapshot.Entries) {
        out.Sample("perdurix_entry_start_failures_total", {{"entry", entry.Name}, {"kind", KindLabel(entry)}},
                   Number(entry.StartFailures));
    }
    out.Family("perdurix_entry_restarts_total", "counter",
               "Starts of the entry after it had run, by what made it go.");
    for (const TEntryMetrics& entry : snapshot.Entries) {
        for (const TReasonRow& row : kReasonRows) {
            const auto count = entry.Restarts.find(row.Reason);
            out.Sample("perdurix_entry_restarts_total",
                       {{"entry", entry.Name}, {"kind", KindLabel(entry)}, {"reason", row.Label}},
                       Number(count == entry.Restarts.end() ? 0 : count->second));
        }
    }
    out.Family("perdurix_entry_last_exit_code", "gauge",
               "The exit code of the entry's program that ended last.");
    for (const TEntryMetrics& entry : snapshot.Entries) {
        if (entry.LastExitCode) {
            out.Sample("perdurix_entry_last_exit_code", {{"entry", entry.Name}, {"kind", KindLabel(entry)}},
                       Number(*entry.LastExitCode));
        }
    }
    return text;
}

void TMetricsAccumulator::SetEntries(const std::vector<TMetricsEntry>& entries) {
    std::map<TEntryId, TCounters> kept;
    FOrder.clear();
    for (const TMetricsEntry& entry : entries) {
        TCounters counters;
        if (auto known = FEntries.find(entry.Id); known != FEntries.end()) {
            counters = std::move(known->second);
        }
        counters.Metrics.Name = entry.Name;
        counters.Metrics.IsService = entry.IsService;
        if (kept.emplace(entry.Id, std::move(counters)).second) {
            FOrder.push_back(entry.Id);
        }
    }
    FEntries = std::move(kept);
}

void TMetricsAccumulator::Add(const TWatchEvent& event) {
    if (event.Kind == TWatchEventKind::WatchingPaused || event.Kind == TWatchEventKind::WatchingResumed) {
        FPaused = event.Kind == TWatchEventKind::WatchingPaused;
        return;
    }
    const auto known = FEntries.find(event.Entry);
    if (known == FEntries.end()) {
        return;  // news of an entry no longer in the list, or of the whole watch
    }
    TCounters& counters = known->second;
    TEntryMetrics& metrics = counters.Metrics;
    for (const TGoneRow& row : kGoneRows) {
        if (row.Kind == event.Kind && (row.Overrides || !counters.Gone)) {
            counters.Gone = row.Reason;
        }
    }
    switch (event.Kind) {
        case TWatchEventKind::ProgramStarted:
        case TWatchEventKind::ServiceStartRequested: {
            const bool again = event.Kind == TWatchEventKind::ProgramStarted ? event.Again : counters.HasRun;
            ++metrics.Starts;
            if (again) {
                ++metrics.Restarts[counters.Gone.value_or(TRestartReason::Ended)];
            }
            counters.Gone.reset();
            counters.HasRun = true;
            break;
        }
        case TWatchEventKind::StartFailed:
            ++metrics.StartFailures;
            break;
        case TWatchEventKind::ProgramEnded:
            if (event.ExitCode) {
                metrics.LastExitCode = event.ExitCode;
            }
            break;
        default:
            break;
    }
}

void TMetricsAccumulator::SetConditions(const std::vector<TEntryCondition>& conditions, bool everyEntry) {
    std::set<TEntryId> told;
    for (const TEntryCondition& condition : conditions) {
        const auto known = FEntries.find(condition.Entry);
        if (known == FEntries.end()) {
            continue;
        }
        known->second.Metrics.State = condition.Kind;
        if (condition.Kind == TConditionKind::Running || condition.Kind == TConditionKind::ServiceRunning) {
            known->second.HasRun = true;
        }
        told.insert(condition.Entry);
    }
    if (everyEntry) {
        for (auto& [id, counters] : FEntries) {
            if (!told.contains(id)) {
                counters.Metrics.State.reset();
            }
        }
    }
}

void TMetricsAccumulator::CycleEnded(std::chrono::system_clock::time_point when) {
    FLastCycle = when;
}

void TMetricsAccumulator::SetOwnRestarts(uint64_t count) {
    FOwnRestarts = count;
}

TMetricsSnapshot TMetricsAccumulator::Snapshot() const {
    TMetricsSnapshot snapshot;
    snapshot.LastCycle = FLastCycle;
    snapshot.Paused = FPaused;
    snapshot.OwnRestarts = FOwnRestarts;
    for (TEntryId id : FOrder) {
        snapshot.Entries.push_back(FEntries.at(id).Metrics);
    }
    return snapshot;
}

}  // namespace perdurix
