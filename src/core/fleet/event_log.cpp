#include "core/fleet/event_log.h"

#include <cstdio>
#include <utility>

namespace perdurix {

namespace {

constexpr char kNotKnown[] = "not known";

// Small codes as the program gave them; the system's status codes (0xC0000005) in hexadecimal,
// as they are known.
std::string ExitCodeText(uint32_t code) {
    if (code < 0x10000) {
        return std::to_string(code);
    }
    char text[16] = {};
    std::snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(code));
    return text;
}

std::string WholeSeconds(std::chrono::milliseconds span) {
    return std::to_string(
        std::chrono::duration_cast<std::chrono::seconds>(span + std::chrono::milliseconds(500)).count());
}

using TStringsOf = std::vector<std::string> (*)(const TWatchEvent&, const TEventFacts&);

std::vector<std::string> NoMore(const TWatchEvent&, const TEventFacts&) {
    return {};
}
std::vector<std::string> DetailOnly(const TWatchEvent& event, const TEventFacts&) {
    return {event.Detail};
}
std::vector<std::string> StartAndProcess(const TWatchEvent& event, const TEventFacts& facts) {
    return {event.Detail, facts.ProcessId ? std::to_string(*facts.ProcessId) : kNotKnown};
}
std::vector<std::string> ExitAndRunTime(const TWatchEvent& event, const TEventFacts& facts) {
    return {event.ExitCode ? ExitCodeText(*event.ExitCode) : kNotKnown,
            facts.RanFor ? WholeSeconds(*facts.RanFor) : kNotKnown};
}
std::vector<std::string> WaitSeconds(const TWatchEvent& event, const TEventFacts&) {
    return {WholeSeconds(event.Wait)};
}

// Which events of a kind a row takes; the first row of its kind that matches wins.
enum class TMatch { Any, FirstStart, StartAgain, Program, Service };

bool Matches(TMatch match, const TWatchEvent& event, const TEventFacts& facts) {
    switch (match) {
        case TMatch::Any:
            return true;
        case TMatch::FirstStart:
            return !event.Again;
        case TMatch::StartAgain:
            return event.Again;
        case TMatch::Program:
            return !facts.IsService;
        case TMatch::Service:
            return facts.IsService;
    }
    return false;
}

struct TEventRow {
    TWatchEventKind Kind;
    TMatch Match;
    uint32_t Id;
    TEventType Type;
    TStringsOf More;  // the insertion strings after the entry's name
};

// One row per kind of news (and variant of it). A new kind of the watch thread is one row here
// and one message in event_messages.mc.
constexpr TEventRow kEventRows[] = {
    {TWatchEventKind::ProgramStarted, TMatch::FirstStart, event_id::kEntryStarted, TEventType::Information,
     StartAndProcess},
    {TWatchEventKind::ProgramStarted, TMatch::StartAgain, event_id::kEntryStartedAgain,
     TEventType::Information, StartAndProcess},
    {TWatchEventKind::ProgramEnded, TMatch::Any, event_id::kEntryEnded, TEventType::Warning, ExitAndRunTime},
    {TWatchEventKind::WaitingBeforeStart, TMatch::Any, event_id::kWaitingBeforeStart, TEventType::Warning,
     WaitSeconds},
    {TWatchEventKind::StartFailed, TMatch::Program, event_id::kStartFailed, TEventType::Error, DetailOnly},
    {TWatchEventKind::StartFailed, TMatch::Service, event_id::kServiceStartFailed, TEventType::Error,
     DetailOnly},
    {TWatchEventKind::StartFileMissing, TMatch::Any, event_id::kStartFileMissing, TEventType::Error,
     DetailOnly},
    {TWatchEventKind::HungRestarted, TMatch::Any, event_id::kHungEnded, TEventType::Warning, NoMore},
    {TWatchEventKind::HungNotEnded, TMatch::Any, event_id::kHungNotEnded, TEventType::Warning, NoMore},
    {TWatchEventKind::RuleRestarted, TMatch::Any, event_id::kHealthRestart, TEventType::Warning, DetailOnly},
    {TWatchEventKind::StoppedOnPurpose, TMatch::Any, event_id::kEndedOnPurpose, TEventType::Information,
     ExitAndRunTime},
    {TWatchEventKind::ServiceStartRequested, TMatch::Any, event_id::kServiceStopped, TEventType::Warning,
     DetailOnly},
    {TWatchEventKind::WatchingPaused, TMatch::Any, event_id::kWatchingPaused, TEventType::Information,
     DetailOnly},
    {TWatchEventKind::WatchingResumed, TMatch::Any, event_id::kWatchingResumed, TEventType::Information,
     NoMore},
    {TWatchEventKind::CycleFailed, TMatch::Any, event_id::kCycleFailed, TEventType::Error, DetailOnly},
};

// The name an event goes under: the entry's, or the program's for news of the whole watch.
std::string NameOf(const TWatchEvent& event) {
    return event.Entry == 0 && event.EntryName.empty() ? kEventLogProgramName : event.EntryName;
}

}  // namespace

std::optional<TEventRecord> EventRecordOf(const TWatchEvent& event, const TEventFacts& facts) {
    for (const TEventRow& row : kEventRows) {
        if (row.Kind != event.Kind || !Matches(row.Match, event, facts)) {
            continue;
        }
        TEventRecord record{row.Id, row.Type, {NameOf(event)}};
        for (std::string& more : row.More(event, facts)) {
            record.Strings.push_back(std::move(more));
        }
        return record;
    }
    return std::nullopt;
}

TEventRecord ProgramStartedRecord(const std::string& version,
                                  const std::string& dataFolder,
                                  size_t entries,
                                  std::chrono::seconds period) {
    return {
        event_id::kProgramStarted,
        TEventType::Information,
        {kEventLogProgramName, version, dataFolder, std::to_string(entries), std::to_string(period.count())}};
}

TEventRecord ProgramEndedRecord() {
    return {event_id::kProgramEnded, TEventType::Information, {kEventLogProgramName}};
}

TEventRecord StartedAfterCrashRecord(uint32_t exitCode) {
    return {
        event_id::kStartedAfterCrash, TEventType::Warning, {kEventLogProgramName, ExitCodeText(exitCode)}};
}

TEventRecord ServiceStartedRecord(const std::string& entryName) {
    return {event_id::kServiceStarted, TEventType::Information, {entryName}};
}

std::vector<TEventRecord> TEventRateLimiter::Pass(TEntryId entry, TEventRecord record, TTime now) {
    std::vector<TEventRecord> pass;
    const auto open = FWindows.find(entry);
    if (open != FWindows.end() && now - open->second.Opened < FWindow) {
        ++open->second.LeftOut;
        return pass;
    }
    if (open != FWindows.end() && open->second.LeftOut > 0) {
        pass.push_back(LeftOutRecord(open->second));
    }
    std::string name = record.Strings.empty() ? std::string() : record.Strings.front();
    FWindows[entry] = TWindow{now, std::move(name), 0};
    pass.push_back(std::move(record));
    return pass;
}

std::vector<TEventRecord> TEventRateLimiter::Flush(TTime now) {
    std::vector<TEventRecord> notes;
    for (auto window = FWindows.begin(); window != FWindows.end();) {
        if (now - window->second.Opened < FWindow) {
            ++window;
            continue;
        }
        if (window->second.LeftOut > 0) {
            notes.push_back(LeftOutRecord(window->second));
        }
        // A window over and told of is forgotten: the next event of the entry opens a new one.
        window = FWindows.erase(window);
    }
    return notes;
}

TEventRecord TEventRateLimiter::LeftOutRecord(const TWindow& window) const {
    return {event_id::kEventsLeftOut,
            TEventType::Warning,
            {window.Name, std::to_string(window.LeftOut),
             std::to_string(std::chrono::duration_cast<std::chrono::seconds>(FWindow).count())}};
}

void TEventLogWriter::Tell(const TWatchEvent& event, const TEventFacts& facts, TEventRateLimiter::TTime now) {
    if (auto record = EventRecordOf(event, facts)) {
        for (const TEventRecord& pass : FLimiter.Pass(event.Entry, std::move(*record), now)) {
            Write(pass);
        }
    }
}

void TEventLogWriter::TellProgram(const TEventRecord& record) {
    Write(record);
}

void TEventLogWriter::TellServiceStarted(TEntryId entry,
                                         const std::string& entryName,
                                         TEventRateLimiter::TTime now) {
    for (const TEventRecord& pass : FLimiter.Pass(entry, ServiceStartedRecord(entryName), now)) {
        Write(pass);
    }
}

void TEventLogWriter::Flush(TEventRateLimiter::TTime now) {
    for (const TEventRecord& note : FLimiter.Flush(now)) {
        Write(note);
    }
}

void TEventLogWriter::Write(const TEventRecord& record) {
    FLog.Report(record.Id, record.Type, record.Strings);
}

}  // namespace perdurix
