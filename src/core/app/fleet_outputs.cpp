#include "core/app/fleet_outputs.h"

#include <algorithm>
#include <utility>

namespace perdurix {

TFleetOutputs::TFleetOutputs(IEventLog* log, IClock& clock, TMetricsFileMaker metricsFiles)
    : FClock(clock), FMetricsFiles(std::move(metricsFiles)) {
    if (log != nullptr) {
        FWriter = std::make_unique<TEventLogWriter>(*log);
    }
}

void TFleetOutputs::ProgramStarted(const std::string& version,
                                   const std::string& dataFolder,
                                   size_t entries,
                                   std::chrono::seconds period) {
    if (WritesEventLog()) {
        FWriter->TellProgram(ProgramStartedRecord(version, dataFolder, entries, period));
    }
}

void TFleetOutputs::StartedAfterCrash(uint32_t exitCode) {
    if (WritesEventLog()) {
        FWriter->TellProgram(StartedAfterCrashRecord(exitCode));
    }
}

// The window asks the watch thread to stop when it goes, and the program waits for it after its
// message loop: the end is told at the first of them.
void TFleetOutputs::ProgramEnded() {
    if (std::exchange(FEndTold, true)) {
        return;
    }
    if (WritesEventLog()) {
        FWriter->Flush(FClock.Now());
        FWriter->TellProgram(ProgramEndedRecord());
    }
}

void TFleetOutputs::SetEntries(const std::vector<TMetricsEntry>& entries) {
    FEntries = entries;
    FMetrics.SetEntries(entries);
}

bool TFleetOutputs::IsService(TEntryId entry) const {
    const auto found = std::find_if(FEntries.begin(), FEntries.end(),
                                    [entry](const TMetricsEntry& e) { return e.Id == entry; });
    return found != FEntries.end() && found->IsService;
}

void TFleetOutputs::Tell(const TWatchEvent& event) {
    FMetrics.Add(event);
    if (WritesEventLog()) {
        TEventFacts facts;
        facts.IsService = IsService(event.Entry);
        FWriter->Tell(event, facts, FClock.Now());
    }
}

void TFleetOutputs::ConditionsChanged(const std::vector<TEntryCondition>& conditions, bool everyEntry) {
    FMetrics.SetConditions(conditions, everyEntry);
    // Between cycles, the news of one entry is an at-once check: the file follows it, not only
    // the cycle's end.
    if (!everyEntry) {
        PublishMetrics();
    }
}

void TFleetOutputs::CycleEnded() {
    if (WritesEventLog()) {
        FWriter->Flush(FClock.Now());
    }
    FMetrics.CycleEnded(FClock.WallNow());
    PublishMetrics();
}

void TFleetOutputs::SetMetricsFolder(const std::string& folder) {
    if (folder == FMetricsFolder) {
        return;
    }
    FMetricsFolder = folder;
    FMetricsFile.reset();
    if (!folder.empty() && FMetricsFiles) {
        FMetricsFile = FMetricsFiles(folder);
    }
}

void TFleetOutputs::PublishMetrics() {
    if (FMetricsFile) {
        FMetricsFile->Publish(MetricsText(FMetrics.Snapshot()));
    }
}

}  // namespace perdurix
