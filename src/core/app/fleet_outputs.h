// What the fleet's collectors get from Perdurix: the Windows event log (each event of the
// History page, and the program's own start and end) and the metrics file. The controller hands
// on the watch thread's news, on the UI thread; the sinks queue, so that neither the UI thread
// nor the watch thread waits for a disk or the log.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/entry_condition.h"
#include "core/engine/watch_events.h"
#include "core/fleet/event_log.h"
#include "core/fleet/metrics.h"
#include "core/ports.h"

namespace perdurix {

// The metrics file of a folder; none when it cannot be set up there.
using TMetricsFileMaker = std::function<std::unique_ptr<IMetricsFile>(const std::string& folder)>;

class TFleetOutputs {
  public:
    // `log`: none, nothing is written to the event log. `clock` limits the log's rate.
    TFleetOutputs(IEventLog* log, IClock& clock, TMetricsFileMaker metricsFiles = {});

    // "Write to the Event Log": while off, nothing goes to the log.
    void SetWriteEventLog(bool on) { FWriteEventLog = on; }
    bool WritesEventLog() const { return FWriteEventLog && FWriter; }

    void ProgramStarted(const std::string& version,
                        const std::string& dataFolder,
                        size_t entries,
                        std::chrono::seconds period);
    // Started again by the guardian after an unexpected end with this exit code.
    void StartedAfterCrash(uint32_t exitCode);
    // Once, whoever tells it first.
    void ProgramEnded();

    // The watch list as it stands, for the facts of the log and the metrics' entries.
    void SetEntries(const std::vector<TMetricsEntry>& entries);
    void Tell(const TWatchEvent& event);
    // As IWatchListener tells them; news of one entry between cycles (an at-once check)
    // rewrites the metrics file.
    void ConditionsChanged(const std::vector<TEntryCondition>& conditions, bool everyEntry);
    // A cycle ended (a periodic one, "Check Now" or an at-once check): the notes of events left
    // out are written, and the metrics file is rewritten.
    void CycleEnded();

    // The folder of perdurix.prom; empty: no metrics file.
    void SetMetricsFolder(const std::string& folder);
    const std::string& MetricsFolder() const { return FMetricsFolder; }

  private:
    bool IsService(TEntryId entry) const;
    void PublishMetrics();

    IClock& FClock;
    std::unique_ptr<TEventLogWriter> FWriter;
    bool FWriteEventLog = true;
    bool FEndTold = false;
    std::vector<TMetricsEntry> FEntries;

    TMetricsFileMaker FMetricsFiles;
    std::string FMetricsFolder;
    std::unique_ptr<IMetricsFile> FMetricsFile;
    TMetricsAccumulator FMetrics;
};

}  // namespace perdurix
