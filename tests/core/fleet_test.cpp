#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/fleet/event_log.h"
#include "core/fleet/metrics.h"

namespace perdurix {
namespace {

using namespace std::chrono_literals;
using TStrings = std::vector<std::string>;

TWatchEvent Event(TWatchEventKind kind, TEntryId entry, std::string name, std::string detail = {}) {
    TWatchEvent event;
    event.Kind = kind;
    event.Entry = entry;
    event.EntryName = std::move(name);
    event.Detail = std::move(detail);
    return event;
}

// --- The event log's records ----------------------------------------------------------------

struct TRecordCase {
    const char* What;
    TWatchEvent Event;
    TEventFacts Facts;
    TEventRecord Expected;
};

TEventFacts Pid(uint32_t id) {
    TEventFacts facts;
    facts.ProcessId = id;
    return facts;
}
TEventFacts RanFor(std::chrono::milliseconds span) {
    TEventFacts facts;
    facts.RanFor = span;
    return facts;
}
TEventFacts Service() {
    TEventFacts facts;
    facts.IsService = true;
    return facts;
}

TWatchEvent Again(TWatchEvent event) {
    event.Again = true;
    return event;
}
TWatchEvent WithExit(TWatchEvent event, uint32_t code) {
    event.ExitCode = code;
    return event;
}
TWatchEvent WithWait(TWatchEvent event, std::chrono::milliseconds wait) {
    event.Wait = wait;
    return event;
}

TEST(EventLogRecords, EachKindOfNewsHasItsIdTypeAndStrings) {
    using K = TWatchEventKind;
    using T = TEventType;
    const TRecordCase cases[] = {
        {"first start",
         Event(K::ProgramStarted, 1, "app.exe", "C:\\app.exe /x"),
         Pid(4242),
         {110, T::Information, {"app.exe", "C:\\app.exe /x", "4242"}}},
        {"start again, process not told",
         Again(Event(K::ProgramStarted, 1, "app.exe", "C:\\app.exe")),
         {},
         {112, T::Information, {"app.exe", "C:\\app.exe", "not known"}}},
        {"ended with a status code",
         WithExit(Event(K::ProgramEnded, 1, "app.exe"), 0xC0000005),
         RanFor(7400ms),
         {111, T::Warning, {"app.exe", "0xC0000005", "7"}}},
        {"ended, nothing known",
         Event(K::ProgramEnded, 1, "app.exe"),
         {},
         {111, T::Warning, {"app.exe", "not known", "not known"}}},
        {"wait",
         WithWait(Event(K::WaitingBeforeStart, 1, "app.exe"), 8000ms),
         {},
         {113, T::Warning, {"app.exe", "8"}}},
        {"program start failed",
         Event(K::StartFailed, 1, "app.exe", "Access is denied"),
         {},
         {114, T::Error, {"app.exe", "Access is denied"}}},
        {"service start failed",
         Event(K::StartFailed, 2, "Spooler", "The system cannot find the file specified"),
         Service(),
         {132, T::Error, {"Spooler", "The system cannot find the file specified"}}},
        {"start file missing",
         Event(K::StartFileMissing, 1, "app.exe", "C:\\gone.exe"),
         {},
         {115, T::Error, {"app.exe", "C:\\gone.exe"}}},
        {"hung program ended", Event(K::HungRestarted, 1, "app.exe"), {}, {120, T::Warning, {"app.exe"}}},
        {"hung program did not end",
         Event(K::HungNotEnded, 1, "app.exe"),
         {},
         {123, T::Warning, {"app.exe"}}},
        {"service found stopped",
         Event(K::ServiceStartRequested, 2, "Spooler", "net start Spooler"),
         Service(),
         {131, T::Warning, {"Spooler", "net start Spooler"}}},
        {"paused",
         Event(K::WatchingPaused, 0, "", "until 14:15"),
         {},
         {140, T::Information, {"Perdurix", "until 14:15"}}},
        {"resumed", Event(K::WatchingResumed, 0, ""), {}, {141, T::Information, {"Perdurix"}}},
        {"cycle failed",
         Event(K::CycleFailed, 0, "", "out of memory"),
         {},
         {150, T::Error, {"Perdurix", "out of memory"}}},
    };
    for (const TRecordCase& c : cases) {
        SCOPED_TRACE(c.What);
        const auto record = EventRecordOf(c.Event, c.Facts);
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(*record, c.Expected);
    }
}

TEST(EventLogRecords, TheProgramsOwnEventsGoUnderPerdurix) {
    EXPECT_EQ(ProgramStartedRecord("3.4.0.0", "C:\\Tools\\Perdurix", 6, 60s),
              (TEventRecord{
                  100, TEventType::Information, {"Perdurix", "3.4.0.0", "C:\\Tools\\Perdurix", "6", "60"}}));
    EXPECT_EQ(ProgramEndedRecord(), (TEventRecord{101, TEventType::Information, {"Perdurix"}}));
    EXPECT_EQ(StartedAfterCrashRecord(3), (TEventRecord{102, TEventType::Warning, {"Perdurix", "3"}}));
    EXPECT_EQ(ServiceStartedRecord("Spooler"), (TEventRecord{130, TEventType::Information, {"Spooler"}}));
}

// --- The rate limiter -----------------------------------------------------------------------

TEventRecord Record(uint32_t id, std::string name) {
    return {id, TEventType::Warning, {std::move(name)}};
}

// Each step: an event of an entry at a time (seconds from the start), or a flush, and the IDs
// written for it in order.
struct TLimitStep {
    int At;
    TEntryId Entry;  // 0 with Flush: a flush
    bool Flush;
    std::vector<uint32_t> Written;
};

TEST(EventRateLimiter, PassesOneEventPerEntryInTenSecondsAndCountsTheRest) {
    const TLimitStep steps[] = {
        {0, 1, false, {111}},        // opens entry 1's window
        {0, 2, false, {111}},        // another entry has its own
        {3, 1, false, {}},           // left out
        {9, 1, false, {}},           // left out, 9.999 s is still inside
        {9, 2, false, {}},           // left out
        {10, 1, false, {160, 111}},  // window over: the note, then the event
        {15, 0, true, {160}},        // entry 2's window over with one left out, no event since
        {15, 0, true, {}},           // told once
        {19, 1, false, {}},          // entry 1's second window still runs
        {40, 0, true, {160}},        // and its note comes by the flush
        {41, 1, false, {111}},       // a new window; no note, nothing was left out
    };
    TEventRateLimiter limiter;
    const auto start = TEventRateLimiter::TTime{} + 1000h;
    for (const TLimitStep& step : steps) {
        SCOPED_TRACE("at " + std::to_string(step.At) + " s, entry " + std::to_string(step.Entry));
        const auto now = start + std::chrono::seconds(step.At) + (step.At == 9 ? 999ms : 0ms);
        const auto written =
            step.Flush ? limiter.Flush(now) : limiter.Pass(step.Entry, Record(111, "app"), now);
        std::vector<uint32_t> ids;
        for (const TEventRecord& record : written) {
            ids.push_back(record.Id);
        }
        EXPECT_EQ(ids, step.Written);
    }
}

TEST(EventRateLimiter, TheNoteSaysWhoseEventsAndHowManyWereLeftOut) {
    TEventRateLimiter limiter;
    const auto start = TEventRateLimiter::TTime{};
    (void)limiter.Pass(7, Record(112, "crashy.exe"), start);
    for (int i = 1; i <= 4; ++i) {
        EXPECT_TRUE(limiter.Pass(7, Record(i % 2 ? 111 : 112, "crashy.exe"), start + std::chrono::seconds(i))
                        .empty());
    }
    const auto written = limiter.Pass(7, Record(113, "crashy.exe"), start + 12s);
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0], (TEventRecord{160, TEventType::Warning, {"crashy.exe", "4", "10"}}));
    EXPECT_EQ(written[1].Id, 113u);
}

class TRecordingLog : public IEventLog {
  public:
    void Report(uint32_t id, TEventType type, const std::vector<std::string>& strings) override {
        Records.push_back({id, type, strings});
    }
    std::vector<TEventRecord> Records;
};

// A crash loop: a start and an end every second for a minute writes a handful of events, and
// the program's own start and end always go through.
TEST(EventLogWriter, ACrashLoopCannotFloodTheLog) {
    TRecordingLog log;
    TEventLogWriter writer(log);
    const auto start = TEventRateLimiter::TTime{};
    writer.TellProgram(ProgramStartedRecord("3.4.0.0", "C:\\P", 1, 10s));
    for (int second = 0; second < 60; ++second) {
        TWatchEvent started = Event(TWatchEventKind::ProgramStarted, 1, "crashy.exe", "crashy.exe");
        started.Again = second > 0;
        writer.Tell(started, {}, start + std::chrono::seconds(second));
        writer.Tell(WithExit(Event(TWatchEventKind::ProgramEnded, 1, "crashy.exe"), 1), {},
                    start + std::chrono::seconds(second) + 500ms);
        writer.Flush(start + std::chrono::seconds(second));
    }
    writer.Flush(start + 70s);
    writer.TellProgram(ProgramEndedRecord());
    // Program start, then per window of 10 s one event and one note, then the program's end.
    ASSERT_EQ(log.Records.size(), 1u + 6 * 2 + 1);
    EXPECT_EQ(log.Records.front().Id, 100u);
    EXPECT_EQ(log.Records.back().Id, 101u);
    EXPECT_EQ(log.Records[1].Id, 110u);
    EXPECT_EQ(log.Records[2], (TEventRecord{160, TEventType::Warning, {"crashy.exe", "19", "10"}}));
    EXPECT_EQ(log.Records[3].Id, 112u);
}

// --- The metrics file -----------------------------------------------------------------------

TEST(Metrics, LabelValuesAreEscapedAsTheFormatWants) {
    const struct {
        const char* Value;
        const char* Escaped;
    } cases[] = {
        {"notepad.exe", "notepad.exe"},
        {"C:\\Tools\\a.exe", "C:\\\\Tools\\\\a.exe"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"two\nlines", "two\\nlines"},
        {"\\\"\n", "\\\\\\\"\\n"},
        {"Grüße, 東京", "Grüße, 東京"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EscapeLabelValue(c.Value), c.Escaped) << c.Value;
    }
}

TEST(Metrics, ASnapshotGivesTheWholeFile) {
    TMetricsSnapshot snapshot;
    snapshot.LastCycle = std::chrono::system_clock::time_point{} + 1700000000s + 400ms;
    snapshot.OwnRestarts = 2;
    TEntryMetrics program{.Name = "my \"app\".exe",
                          .IsService = false,
                          .State = TConditionKind::StartFailed,
                          .Starts = 5,
                          .StartFailures = 1,
                          .Restarts = {{TRestartReason::Ended, 3}, {TRestartReason::Hung, 1}},
                          .LastExitCode = 0xC0000005};
    TEntryMetrics service;
    service.Name = "Spooler";
    service.IsService = true;
    service.State = TConditionKind::ServiceRunning;
    snapshot.Entries = {program, service};

    std::string expected =
        "# HELP perdurix_up 1 while Perdurix runs.\n"
        "# TYPE perdurix_up gauge\n"
        "perdurix_up 1\n"
        "# HELP perdurix_last_cycle_timestamp_seconds When the last check cycle ended, in Unix seconds; 0 "
        "before "
        "the first.\n"
        "# TYPE perdurix_last_cycle_timestamp_seconds gauge\n"
        "perdurix_last_cycle_timestamp_seconds 1700000000\n"
        "# HELP perdurix_paused 1 while watching is paused.\n"
        "# TYPE perdurix_paused gauge\n"
        "perdurix_paused 0\n"
        "# HELP perdurix_entries How many entries the watch list holds.\n"
        "# TYPE perdurix_entries gauge\n"
        "perdurix_entries 2\n"
        "# HELP perdurix_restarts_total How often Perdurix was started again after it ended unexpectedly.\n"
        "# TYPE perdurix_restarts_total counter\n"
        "perdurix_restarts_total 2\n"
        "# HELP perdurix_entry_state How the entry stands: 1 for its current state, 0 for the others.\n"
        "# TYPE perdurix_entry_state gauge\n";
    const char* states[] = {"running",        "started",          "start_failed",    "waiting",
                            "file_not_found", "not_responding",   "service_running", "service_stopped",
                            "ended_paused",   "separator_in_name"};
    for (const char* state : states) {
        expected +=
            std::string("perdurix_entry_state{entry=\"my \\\"app\\\".exe\",kind=\"program\",state=\"") +
            state + "\"} " + (std::string(state) == "start_failed" ? "1" : "0") + "\n";
    }
    for (const char* state : states) {
        expected += std::string("perdurix_entry_state{entry=\"Spooler\",kind=\"service\",state=\"") + state +
                    "\"} " + (std::string(state) == "service_running" ? "1" : "0") + "\n";
    }
    expected +=
        "# HELP perdurix_entry_starts_total Every start Perdurix made of the entry, restarts included.\n"
        "# TYPE perdurix_entry_starts_total counter\n"
        "perdurix_entry_starts_total{entry=\"my \\\"app\\\".exe\",kind=\"program\"} 5\n"
        "perdurix_entry_starts_total{entry=\"Spooler\",kind=\"service\"} 0\n"
        "# HELP perdurix_entry_start_failures_total Starts of the entry that failed.\n"
        "# TYPE perdurix_entry_start_failures_total counter\n"
        "perdurix_entry_start_failures_total{entry=\"my \\\"app\\\".exe\",kind=\"program\"} 1\n"
        "perdurix_entry_start_failures_total{entry=\"Spooler\",kind=\"service\"} 0\n"
        "# HELP perdurix_entry_restarts_total Starts of the entry after it had run, by what made it go.\n"
        "# TYPE perdurix_entry_restarts_total counter\n";
    const char* reasons[] = {"ended", "hung", "memory", "heartbeat", "port", "address", "schedule"};
    for (const char* reason : reasons) {
        const std::string r = reason;
        expected += "perdurix_entry_restarts_total{entry=\"my \\\"app\\\".exe\",kind=\"program\",reason=\"" +
                    r + "\"} " +
                    (r == "ended"  ? "3"
                     : r == "hung" ? "1"
                                   : "0") +
                    "\n";
    }
    for (const char* reason : reasons) {
        expected +=
            std::string("perdurix_entry_restarts_total{entry=\"Spooler\",kind=\"service\",reason=\"") +
            reason + "\"} 0\n";
    }
    expected +=
        "# HELP perdurix_entry_last_exit_code The exit code of the entry's program that ended last.\n"
        "# TYPE perdurix_entry_last_exit_code gauge\n"
        "perdurix_entry_last_exit_code{entry=\"my \\\"app\\\".exe\",kind=\"program\"} 3221225477\n";
    EXPECT_EQ(MetricsText(snapshot), expected);
}

TEST(Metrics, BeforeAnythingHappenedTheFileSaysZeroAndEndsWithALineEnd) {
    TMetricsSnapshot snapshot;
    snapshot.Paused = true;
    const std::string text = MetricsText(snapshot);
    EXPECT_NE(text.find("\nperdurix_last_cycle_timestamp_seconds 0\n"), std::string::npos);
    EXPECT_NE(text.find("\nperdurix_paused 1\n"), std::string::npos);
    EXPECT_NE(text.find("\nperdurix_entries 0\n"), std::string::npos);
    EXPECT_EQ(text.find("perdurix_entry_state{"), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_NE(text.rfind("# TYPE perdurix_entry_last_exit_code gauge\n"), std::string::npos);
}

// --- The accumulator ------------------------------------------------------------------------

TEntryCondition Condition(TEntryId entry, TConditionKind kind) {
    TEntryCondition condition;
    condition.Entry = entry;
    condition.Kind = kind;
    return condition;
}

TEST(MetricsAccumulator, CountsStartsFailuresAndRestartsByReason) {
    using K = TWatchEventKind;
    TMetricsAccumulator metrics;
    metrics.SetEntries({{1, "app.exe", false}, {2, "Spooler", true}});

    metrics.Add(Event(K::ProgramStarted, 1, "app.exe"));             // first start
    metrics.Add(WithExit(Event(K::ProgramEnded, 1, "app.exe"), 3));  // ends
    metrics.Add(Again(Event(K::ProgramStarted, 1, "app.exe")));      // restart: ended
    metrics.Add(Event(K::HungRestarted, 1, "app.exe"));              // hung, then its end is seen
    metrics.Add(WithExit(Event(K::ProgramEnded, 1, "app.exe"), 1));
    metrics.Add(Again(Event(K::ProgramStarted, 1, "app.exe")));  // restart: hung
    metrics.Add(Event(K::StartFailed, 1, "app.exe", "denied"));
    metrics.Add(Again(Event(K::ProgramStarted, 1, "app.exe")));  // restart after a failure: ended

    metrics.Add(Event(K::ServiceStartRequested, 2, "Spooler"));  // found stopped at first look
    metrics.SetConditions({Condition(2, TConditionKind::ServiceRunning)}, false);
    metrics.Add(Event(K::ServiceStartRequested, 2, "Spooler"));  // stopped after it ran
    metrics.Add(Event(K::StartFileMissing, 99, "gone.exe"));     // not in the list: ignored

    const TMetricsSnapshot snapshot = metrics.Snapshot();
    ASSERT_EQ(snapshot.Entries.size(), 2u);
    const TEntryMetrics& app = snapshot.Entries[0];
    EXPECT_EQ(app.Name, "app.exe");
    EXPECT_EQ(app.Starts, 4u);
    EXPECT_EQ(app.StartFailures, 1u);
    EXPECT_EQ(app.Restarts,
              (std::map<TRestartReason, uint64_t>{{TRestartReason::Ended, 2}, {TRestartReason::Hung, 1}}));
    EXPECT_EQ(app.LastExitCode, 1u);
    const TEntryMetrics& spooler = snapshot.Entries[1];
    EXPECT_TRUE(spooler.IsService);
    EXPECT_EQ(spooler.Starts, 2u);
    EXPECT_EQ(spooler.Restarts, (std::map<TRestartReason, uint64_t>{{TRestartReason::Ended, 1}}));
    EXPECT_EQ(spooler.State, TConditionKind::ServiceRunning);
}

TEST(MetricsAccumulator, FollowsTheListTheStatesThePauseAndTheCycle) {
    using K = TWatchEventKind;
    TMetricsAccumulator metrics;
    metrics.SetEntries({{1, "a.exe", false}, {2, "b.exe", false}});
    metrics.Add(Event(K::ProgramStarted, 1, "a.exe"));
    metrics.Add(Event(K::ProgramStarted, 2, "b.exe"));
    metrics.SetConditions({Condition(1, TConditionKind::Running), Condition(2, TConditionKind::Waiting)},
                          true);
    // Between cycles one entry is told: the other keeps its state.
    metrics.SetConditions({Condition(2, TConditionKind::Started)}, false);
    EXPECT_EQ(metrics.Snapshot().Entries[0].State, TConditionKind::Running);
    EXPECT_EQ(metrics.Snapshot().Entries[1].State, TConditionKind::Started);
    // A cycle's whole list that leaves one out: it is no longer known.
    metrics.SetConditions({Condition(2, TConditionKind::Running)}, true);
    EXPECT_FALSE(metrics.Snapshot().Entries[0].State.has_value());

    // Entry 2 renamed and moved first, entry 1 removed, entry 3 added: counters follow the id.
    metrics.SetEntries({{2, "b2.exe", false}, {3, "c.exe", true}});
    TMetricsSnapshot snapshot = metrics.Snapshot();
    ASSERT_EQ(snapshot.Entries.size(), 2u);
    EXPECT_EQ(snapshot.Entries[0].Name, "b2.exe");
    EXPECT_EQ(snapshot.Entries[0].Starts, 1u);
    EXPECT_EQ(snapshot.Entries[1].Name, "c.exe");
    EXPECT_EQ(snapshot.Entries[1].Starts, 0u);

    metrics.Add(Event(K::WatchingPaused, 0, "", "until 10:15"));
    EXPECT_TRUE(metrics.Snapshot().Paused);
    metrics.Add(Event(K::WatchingResumed, 0, ""));
    EXPECT_FALSE(metrics.Snapshot().Paused);
    const auto when = std::chrono::system_clock::time_point{} + 1800000000s;
    metrics.CycleEnded(when);
    metrics.SetOwnRestarts(4);
    snapshot = metrics.Snapshot();
    EXPECT_EQ(snapshot.LastCycle, when);
    EXPECT_EQ(snapshot.OwnRestarts, 4u);
}

}  // namespace
}  // namespace perdurix
