#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/app/history.h"
#include "core/app/restart_tally.h"
#include "core/app/tray_news.h"
#include "core/watchlist/editing.h"
#include "fakes.h"

namespace perdurix {
namespace {

using namespace std::chrono_literals;

TWatchEvent Event(TWatchEventKind kind,
                  TEntryId entry,
                  std::string name,
                  std::string detail = {},
                  bool again = false) {
    TWatchEvent event;
    event.Kind = kind;
    event.Entry = entry;
    event.EntryName = std::move(name);
    event.Detail = std::move(detail);
    event.Again = again;
    return event;
}

TWatchEvent StartedAgain(TEntryId entry, std::string name) {
    return Event(TWatchEventKind::ProgramStarted, entry, std::move(name), "C:\\x.exe", true);
}

// --- The History page -----------------------------------------------------------------------

// A week of a crash loop keeps the newest 1,000 rows, newest first.
TEST(History, KeepsTheNewestThousandRowsNewestFirst) {
    THistory history;
    for (int i = 0; i < 1005; ++i) {
        history.Add({std::to_string(i), "e", "x"});
    }
    ASSERT_EQ(history.Size(), THistory::kCapacity);
    EXPECT_EQ(history.Row(0).Time, "1004");
    EXPECT_EQ(history.Row(THistory::kCapacity - 1).Time, "5");
    history.Clear();
    EXPECT_EQ(history.Size(), 0u);
    history.Add({"a", "b", "c"});
    EXPECT_EQ(history.Row(0), (THistoryRow{"a", "b", "c"}));
}

TEST(History, RowsSayWhatHappenedOnOneLine) {
    TWatchEvent ended = Event(TWatchEventKind::ProgramEnded, 1, "keeper.exe");
    TWatchEvent crashed = ended;
    crashed.ExitCode = 0xC0000005u;
    TWatchEvent three = ended;
    three.ExitCode = 3;
    TWatchEvent waiting = Event(TWatchEventKind::WaitingBeforeStart, 1, "keeper.exe");
    waiting.Wait = 7500ms;
    struct Case {
        TWatchEvent event;
        std::string text;
    };
    const Case cases[] = {
        {Event(TWatchEventKind::ProgramStarted, 1, "a.exe", "\"C:\\a b\\a.exe\" /x"),
         "Started: \"C:\\a b\\a.exe\" /x"},
        {StartedAgain(1, "a.exe"), "Started again: C:\\x.exe"},
        // The system's reason ends in a line break and may hold one.
        {Event(TWatchEventKind::StartFailed, 1, "a.exe", "The system cannot find\r\nthe file.\r\n"),
         "Start failed: The system cannot find the file."},
        {ended, "Ended"},
        {three, "Ended (exit code 3)"},
        {crashed, "Ended (exit code 0xC0000005)"},
        {waiting, "Waiting 8 s before the next start"},
        {Event(TWatchEventKind::StartFileMissing, 1, "a.exe", "C:\\gone\\a.exe"),
         "File not found: C:\\gone\\a.exe"},
        {Event(TWatchEventKind::CycleFailed, 0, "", "out of memory"),
         "Check cycle ended on an error: out of memory"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EventText(c.event), c.text);
    }
    testing::FakeEnvironment environment;
    TWatchEvent dated = three;
    dated.Time = std::chrono::sys_days{std::chrono::year{2024} / 3 / 9} + 14h + 3min + 22s;
    EXPECT_EQ(HistoryRowOf(dated, environment),
              (THistoryRow{"2024-03-09 14:03:22", "keeper.exe", "Ended (exit code 3)"}));
}

TEST(History, CopyGivesTheSelectedRowsAndExportEveryRowAsTheListExportDoes) {
    THistory history;
    history.Add({"2024-03-09 14:00:00", "café.exe", "Started: \"C:\\Prog; x\\café.exe\" /a"});
    history.Add({"2024-03-09 14:00:05", "café.exe", "Ended (exit code 1)"});
    EXPECT_EQ(history.CopyText({1, 7, 0}),
              "2024-03-09 14:00:00\tcafé.exe\tStarted: \"C:\\Prog; x\\café.exe\" /a\r\n"
              "2024-03-09 14:00:05\tcafé.exe\tEnded (exit code 1)\r\n");
    EXPECT_EQ(history.ExportText(";"),
              "\xEF\xBB\xBF"
              "2024-03-09 14:00:05;café.exe;Ended (exit code 1)\r\n"
              "2024-03-09 14:00:00;café.exe;\"Started: \"\"C:\\Prog; x\\café.exe\"\" /a\"\r\n");
    // The same cells in the list's export come out the same.
    TEntryList entries;
    entries.Append({"2024-03-09 14:00:00", "café.exe", "Started: \"C:\\Prog; x\\café.exe\" /a"});
    const std::string list = ExportText(entries, ";");
    EXPECT_NE(history.ExportText(";").find(list.substr(3)), std::string::npos) << list;
    EXPECT_EQ(THistory().ExportText(","), "\xEF\xBB\xBF");
}

// The exported file names its columns on its first line, above the rows as ExportText writes
// them; with no rows it is that line alone. Its proposed name carries the day.
TEST(History, TheExportFileNamesItsColumnsAboveTheRows) {
    THistory history;
    history.Add({"2024-03-09 14:00:00", "a.exe", "Started: C:\\a.exe"});
    history.Add({"2024-03-09 14:00:05", "a.exe", "Ended (exit code 1)"});
    EXPECT_EQ(history.ExportFileText(";"),
              "\xEF\xBB\xBF"
              "Time;Entry;Event\r\n"
              "2024-03-09 14:00:05;a.exe;Ended (exit code 1)\r\n"
              "2024-03-09 14:00:00;a.exe;Started: C:\\a.exe\r\n");
    EXPECT_EQ(history.ExportFileText(",").substr(3, 18), "Time,Entry,Event\r\n");
    EXPECT_EQ(THistory().ExportFileText(","), "\xEF\xBB\xBFTime,Entry,Event\r\n");
    EXPECT_EQ(HistoryExportFileName("Perdurix", "2026-12-31"), "Perdurix history 2026-12-31.csv");
}

// The history's cells come from process names and the system's texts, which another program
// may choose: a formula among them goes out as text, by the list export's own rule.
TEST(History, ExportWritesACellASpreadsheetWouldRunAsText) {
    THistory history;
    history.Add({"2024-03-09 14:00:00", "=HYPERLINK(\"http://x.example\")", "Started: @calc"});
    history.Add({"2024-03-09 14:00:05", "-5", "Start failed: +cmd|' /C calc'!A0"});
    EXPECT_EQ(history.ExportText(","),
              "\xEF\xBB\xBF"
              "2024-03-09 14:00:05,\"'-5\",Start failed: +cmd|' /C calc'!A0\r\n"
              "2024-03-09 14:00:00,\"'=HYPERLINK(\"\"http://x.example\"\")\",Started: @calc\r\n");
    THistory leading;
    leading.Add({"2024-03-09 14:00:00", "@x", "=1"});
    EXPECT_EQ(leading.ExportText(";"),
              "\xEF\xBB\xBF"
              "2024-03-09 14:00:00;\"'@x\";\"'=1\"\r\n");
}

// --- The "State" column and the tray's tip --------------------------------------------------

TEST(EntryStates, TextsAndTheTipsSummary) {
    testing::FakeEnvironment environment;
    TEntryCondition started{1, TConditionKind::Started,
                            std::chrono::sys_days{std::chrono::year{2024} / 3 / 9} + 14h + 3min + 22s, 0ms};
    EXPECT_EQ(ConditionText(started, environment), "Started 14:03:22");
    EXPECT_EQ(ConditionText({1, TConditionKind::Waiting, {}, 7200ms}, environment), "Waiting 8 s");
    EXPECT_EQ(ConditionText({1, TConditionKind::ServiceStopped, {}, 0ms}, environment), "Service stopped");

    EXPECT_EQ(ConditionText({1, TConditionKind::EndedPaused, {}, 0ms}, environment), "Ended (paused)");
    EXPECT_EQ(ConditionText({1, TConditionKind::SeparatorInName, {}, 0ms}, environment),
              "Name holds a list separator");

    using K = TConditionKind;
    EXPECT_EQ(ConditionSummary({K::Running, K::Started, K::ServiceRunning, K::Waiting, K::Running}),
              "4 running, 1 waiting");
    EXPECT_EQ(ConditionSummary({K::EndedPaused, K::SeparatorInName, K::Running}), "1 running, 2 not running");
    EXPECT_EQ(ConditionSummary({K::FileNotFound, K::StartFailed, K::ServiceStopped, K::NotResponding}),
              "1 not responding, 3 not running");
    EXPECT_EQ(ConditionSummary({}), "");
}

// A wait says what is left of it when it is drawn, down to nothing; other states stay as told.
TEST(EntryStates, AWaitCountsDownToItsEnd) {
    testing::FakeEnvironment environment;
    const auto now = std::chrono::steady_clock::now();
    const TEntryCondition waiting{1, TConditionKind::Waiting, {}, 7200ms, now + 7200ms};
    struct Case {
        std::chrono::milliseconds later;
        std::string text;
    };
    const std::vector<Case> cases = {{0ms, "Waiting 8 s"},    {200ms, "Waiting 7 s"},
                                     {3000ms, "Waiting 5 s"}, {7000ms, "Waiting 1 s"},
                                     {7200ms, "Waiting 0 s"}, {60000ms, "Waiting 0 s"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.later.count());
        EXPECT_EQ(ConditionText(ConditionAt(waiting, now + c.later), environment), c.text);
    }
    // A wait told without its end says its length; a state that is no wait is left alone.
    EXPECT_EQ(ConditionText(ConditionAt({1, TConditionKind::Waiting, {}, 7200ms}, now + 5s), environment),
              "Waiting 8 s");
    const TEntryCondition running{1, TConditionKind::Running, {}, 7200ms, now};
    EXPECT_EQ(ConditionAt(running, now + 5s).Wait, 7200ms);
}

// --- Balloons -------------------------------------------------------------------------------

TEST(TrayBalloons, OnlyStartsAgainAndFailuresAreTold) {
    TTrayBalloons balloons;
    const auto now = TTrayBalloons::TClock::now();
    balloons.Add(Event(TWatchEventKind::ProgramStarted, 1, "first.exe", "C:\\first.exe", false));
    balloons.Add(Event(TWatchEventKind::ProgramEnded, 1, "first.exe"));
    balloons.Add(Event(TWatchEventKind::WaitingBeforeStart, 1, "first.exe"));
    balloons.Add(Event(TWatchEventKind::ServiceStartRequested, 2, "Spooler"));
    EXPECT_FALSE(balloons.DueAt());
    EXPECT_FALSE(balloons.Take(now));
}

// A start file that went missing is told beside the starts again and the failures.
TEST(TrayBalloons, AMissingStartFileIsToldOnALineOfItsOwn) {
    TTrayBalloons balloons;
    balloons.Add(Event(TWatchEventKind::StartFileMissing, 3, "gone.exe", "C:\\gone.exe"));
    EXPECT_EQ(balloons.Take(TTrayBalloons::TClock::now()), "gone.exe was not started: file not found");
    EXPECT_EQ(BalloonText({StartedAgain(1, "keeper.exe"),
                           Event(TWatchEventKind::StartFileMissing, 3, "gone.exe", "C:\\gone.exe"),
                           Event(TWatchEventKind::StartFailed, 4, "x.exe", "Access is denied."),
                           Event(TWatchEventKind::StartFileMissing, 5, "lost.exe", "C:\\lost.exe")}),
              "keeper.exe was started again\nx.exe could not be started: Access is denied.\n"
              "2 programs were not started: file not found");
}

// A crash loop of many programs gives one balloon every 30 s, each summing up what came since.
TEST(TrayBalloons, AtMostOnePer30SecondsSummingUpWhatCameMeanwhile) {
    TTrayBalloons balloons;
    const auto start = TTrayBalloons::TClock::now();
    balloons.Add(StartedAgain(1, "keeper.exe"));
    EXPECT_EQ(balloons.Take(start), "keeper.exe was started again");
    EXPECT_FALSE(balloons.DueAt());

    balloons.Add(StartedAgain(1, "keeper.exe"));
    balloons.Add(StartedAgain(2, "other.exe"));
    EXPECT_EQ(balloons.DueAt(), start + 30s);
    EXPECT_FALSE(balloons.Take(start + 29s));
    balloons.Add(StartedAgain(3, "third.exe"));
    balloons.Add(
        Event(TWatchEventKind::StartFailed, 4, "gone.exe", "The system cannot find the file specified.\r\n"));
    EXPECT_EQ(balloons.Take(start + 30s),
              "3 programs started again\ngone.exe could not be started: The system cannot find the file "
              "specified.");

    // One program many times is named, with the count.
    for (int i = 0; i < 3; ++i) {
        balloons.Add(StartedAgain(1, "keeper.exe"));
    }
    EXPECT_FALSE(balloons.Take(start + 45s));
    EXPECT_EQ(balloons.Take(start + 61s), "keeper.exe was started again (3 times)");

    // Back from the tray, what waited is dropped.
    balloons.Add(Event(TWatchEventKind::StartFailed, 4, "gone.exe", "x"));
    balloons.Add(Event(TWatchEventKind::StartFailed, 5, "lost.exe", "y"));
    EXPECT_EQ(BalloonText({Event(TWatchEventKind::StartFailed, 4, "gone.exe", "x"),
                           Event(TWatchEventKind::StartFailed, 5, "lost.exe", "y")}),
              "2 programs could not be started");
    balloons.Drop();
    EXPECT_FALSE(balloons.Take(start + 120s));
}

// The warning icon for what needs the user's eye, the information icon for a program that was
// simply started again once.
TEST(TrayBalloons, WarnOfFailuresHangsAndProgramsThatKeepEnding) {
    struct Case {
        const char* name;
        std::vector<TWatchEvent> events;
        bool warns;
    };
    TWatchEvent hung = Event(TWatchEventKind::HungRestarted, 1, "keeper.exe");
    const Case cases[] = {
        {"one start again", {StartedAgain(1, "keeper.exe")}, false},
        {"two programs once each", {StartedAgain(1, "keeper.exe"), StartedAgain(2, "other.exe")}, false},
        {"one program twice", {StartedAgain(1, "keeper.exe"), StartedAgain(1, "keeper.exe")}, true},
        {"a failed start", {Event(TWatchEventKind::StartFailed, 4, "x.exe", "Access is denied.")}, true},
        {"a missing start file",
         {Event(TWatchEventKind::StartFileMissing, 3, "gone.exe", "C:\\gone.exe")},
         true},
        {"a start again after a hang", {hung, StartedAgain(1, "keeper.exe")}, true},
        {"a start again and a failure",
         {StartedAgain(1, "keeper.exe"), Event(TWatchEventKind::StartFailed, 4, "x.exe", "x")},
         true},
        {"nothing worth a balloon", {hung}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTrayBalloons balloons;
        for (const TWatchEvent& event : c.events) {
            balloons.Add(event);
        }
        EXPECT_EQ(balloons.Warns(), c.warns);
        balloons.Take(TTrayBalloons::TClock::now());
        EXPECT_FALSE(balloons.Warns()) << "what was told is forgotten";
    }
    // The hang told in one balloon does not make the next one a warning.
    TTrayBalloons balloons;
    const auto start = TTrayBalloons::TClock::now();
    balloons.Add(hung);
    balloons.Add(StartedAgain(1, "keeper.exe"));
    EXPECT_TRUE(balloons.Take(start));
    balloons.Add(StartedAgain(1, "keeper.exe"));
    EXPECT_FALSE(balloons.Warns());
}

TEST(TrayTip, APauseIsSaidBeforeTheStates) {
    EXPECT_EQ(TrayTipLine(std::string("14:18"), "4 running"), "Paused until 14:18, 4 running");
    EXPECT_EQ(TrayTipLine(std::string("14:18"), ""), "Paused until 14:18");
    EXPECT_EQ(TrayTipLine(std::nullopt, "4 running, 1 waiting"), "4 running, 1 waiting");
    EXPECT_EQ(TrayTipLine(std::nullopt, ""), "");
}

}  // namespace
}  // namespace perdurix

namespace perdurix {
namespace {

// The health rules' states and news, as the State column, the tray's tip and the History say them.
TEST(HealthTexts, StatesAndHistoryLines) {
    testing::FakeEnvironment environment;
    auto state = [&](TConditionKind kind, std::string text) {
        TEntryCondition condition{1, kind, {}, 0ms};
        condition.Text = std::move(text);
        return ConditionText(condition, environment);
    };
    EXPECT_EQ(state(TConditionKind::RulesNotUnderstood, "colour=blue"), "Rules not understood: colour=blue");
    EXPECT_EQ(state(TConditionKind::RuleState, "Port 8080 closed"), "Port 8080 closed");
    EXPECT_EQ(state(TConditionKind::StoppedOnPurpose, "42"), "Stopped on purpose (exit code 42)");

    using K = TConditionKind;
    EXPECT_EQ(ConditionSummary({K::RuleState, K::RulesNotUnderstood, K::StoppedOnPurpose}),
              "2 running, 1 not running");

    TWatchEvent restarted;
    restarted.Kind = TWatchEventKind::RuleRestarted;
    restarted.Detail = "Restarted: daily at 04:00";
    EXPECT_EQ(EventText(restarted), "Restarted: daily at 04:00");
    TWatchEvent stopped;
    stopped.Kind = TWatchEventKind::StoppedOnPurpose;
    stopped.ExitCode = 42;
    EXPECT_EQ(EventText(stopped), "Not started again: stopped on purpose, exit code 42");
}

}  // namespace
}  // namespace perdurix

namespace perdurix {
namespace {

// The "Restarts" column counts the starts of the local day only; its tip tells the last exit
// code and since when the program runs, and nothing of a program that has not run.
TEST(RestartTally, CountsTheStartsSinceMidnightAndTipsTheLastExit) {
    testing::FakeEnvironment environment;
    const auto day = std::chrono::sys_days{std::chrono::year{2024} / 3 / 9};
    auto event = [](TWatchEventKind kind, std::chrono::system_clock::time_point time,
                    std::optional<uint32_t> code = std::nullopt) {
        TWatchEvent e;
        e.Kind = kind;
        e.Entry = 1;
        e.Time = time;
        e.ExitCode = code;
        return e;
    };
    TRestartTally tally;
    EXPECT_EQ(tally.CountText(1, day + 12h, environment), "0");
    EXPECT_EQ(tally.TipText(1, environment), "");
    tally.Add(event(TWatchEventKind::ProgramStarted, day - 1h));  // yesterday
    tally.Add(event(TWatchEventKind::ProgramEnded, day + 1h, 42u));
    tally.Add(event(TWatchEventKind::ProgramStarted, day + 1h));
    tally.Add(event(TWatchEventKind::ProgramEnded, day + 2h, 0xC0000005u));
    tally.Add(event(TWatchEventKind::ProgramStarted, day + 2h + 3min + 22s));
    EXPECT_EQ(tally.CountText(1, day + 12h, environment), "2");
    EXPECT_EQ(tally.CountText(2, day + 12h, environment), "0");
    EXPECT_EQ(tally.CountText(1, day + 25h, environment), "0");  // a new day starts over
    EXPECT_EQ(tally.TipText(1, environment),
              "Last exit code 0xC0000005; running since " +
                  environment.FormatLocalTime(day + 2h + 3min + 22s, TTimeFormat::DateAndTime));
    tally.Add(event(TWatchEventKind::ProgramEnded, day + 3h, 7u));
    EXPECT_EQ(tally.TipText(1, environment), "Last exit code 7");
}

}  // namespace
}  // namespace perdurix
