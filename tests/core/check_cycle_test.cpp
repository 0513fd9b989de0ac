// One check cycle through the controller: what it starts, what it says, and the watchdog's
// commands on the selected entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/app/watchdog.h"
#include "engine_fixtures.h"

namespace perdurix {
namespace {

using namespace engine_tests;

TEST_F(CheckCycleTest, EachRowIsCheckedAndWhatIsMissingStarted) {
    struct Case {
        const char* what;
        Row row;
        std::vector<std::string> requests;
        std::string status;  // a failing row's message, else the check's summary
    };
    const std::vector<Case> cases = {
        {"running, full path ends with the name", {"notepad.exe", "C:\\Tools\\app.exe", ""}, {}, "1 running"},
        {"suffix test", {"pad.exe", "C:\\Tools\\app.exe", ""}, {}, "1 running"},
        {"ASCII folding", {"NOTEPAD.EXE", "C:\\Tools\\app.exe", ""}, {}, "1 running"},
        {"a name with the path matches the full path",
         {"Windows\\notepad.exe", "C:\\Tools\\app.exe", ""},
         {},
         "1 running"},
        {"missing program",
         {"app.exe", "C:\\Tools\\app.exe", ""},
         {"C:\\Tools\\app.exe||C:\\Tools|normal"},
         "1 running"},
        {"start text and directory trimmed, name is not",
         {" app.exe", "  \"C:\\Program Files\\Tool\\tool.exe\" /min \t", " D:\\Work "},
         {"C:\\Program Files\\Tool\\tool.exe| /min|D:\\Work|normal"},
         "1 running"},
        {"a name that is a path matches no process whose path is unreadable",
         {"C:\\Windows\\System", "C:\\Tools\\app.exe", ""},
         {"C:\\Tools\\app.exe||C:\\Tools|normal"},
         "1 running"},
        {"missing start file",
         {"app.exe", "C:\\Tools\\gone.exe", ""},
         {},
         "File not found: C:\\Tools\\gone.exe"},
        {"a quote never closed", {"app.exe", "\"C:\\Tools\\app.exe", ""}, {}, "File not found: "},
        {"empty start", {"app.exe", "", ""}, {}, "File not found: "},
        {"a marker in lower case is a path", {"Spooler", "[service]", ""}, {}, "File not found: [service]"},
        {"running service", {"Spooler", "[SERVICE]", ""}, {}, "1 running"},
        {"service suffix test", {"pooler", " [SERVICE] ", ""}, {}, "1 running"},
        {"stopped service",
         {"PlugPlay", "[SERVICE]", ""},
         {"<net>|start \"PlugPlay\"|-|normal"},
         "1 service stopped"},
        {"a quote in a service name never reaches net", {"x\" /y", "[SERVICE]", ""}, {}, "Error: x\" /y"},
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetRows({c.row});
        EXPECT_EQ(Cycle(), c.requests);
        EXPECT_EQ(testing::SummaryOf(rig.View.Status), c.status);
    }
}

// A start text that names a program without a folder ("calc", "notepad.exe") is started when
// the shell would find it by itself; only such bare names are looked up, and one the shell does
// not find either is still missing.
TEST_F(CheckCycleTest, ABareNameTheShellFindsIsStartedAndOnlyBareNamesAreLookedUp) {
    rig.Starter.ShellFinds = {"calc", "notepad.exe", "C:\\Tools\\gone.exe", "Tools/gone.exe", "C:gone.exe"};
    struct Case {
        const char* what;
        Row row;
        std::vector<std::string> requests;
        std::string status;
        std::vector<std::string> lookedUp;
    };
    const std::vector<Case> cases = {
        {"a bare name the shell finds", {"calc.exe", "calc", ""}, {"calc|||normal"}, "1 running", {"calc"}},
        {"with its extension",
         {"write.exe", "notepad.exe", ""},
         {"notepad.exe|||normal"},
         "1 running",
         {"notepad.exe"}},
        {"quoted, with parameters",
         {"write.exe", "\"notepad.exe\" notes.txt", "D:\\Work"},
         {"notepad.exe| notes.txt|D:\\Work|normal"},
         "1 running",
         {"notepad.exe"}},
        {"a made-up name",
         {"made_up.exe", "made_up.exe", ""},
         {},
         "File not found: made_up.exe",
         {"made_up.exe"}},
        {"a path is never searched for",
         {"gone.exe", "C:\\Tools\\gone.exe", ""},
         {},
         "File not found: C:\\Tools\\gone.exe",
         {}},
        {"nor a path with slashes",
         {"gone.exe", "Tools/gone.exe", ""},
         {},
         "File not found: Tools/gone.exe",
         {}},
        {"nor one on a drive", {"gone.exe", "C:gone.exe", ""}, {}, "File not found: C:gone.exe", {}},
        {"an existing file needs no search",
         {"app.exe", "C:\\Tools\\app.exe", ""},
         {"C:\\Tools\\app.exe||C:\\Tools|normal"},
         "1 running",
         {}},
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = rig.Starter.NamesLookedUp().size();
        SetRows({c.row});
        EXPECT_EQ(Cycle(), c.requests);
        EXPECT_EQ(testing::SummaryOf(rig.View.Status), c.status);
        const std::vector<std::string> all = rig.Starter.NamesLookedUp();
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()),
                  c.lookedUp);
    }
}

// An entry "HÉLPER.EXE" is the running "hélper.exe", as the file system sees it, in the process
// test and in the window test of the same look; the suffix and whole-name rules are as ever.
TEST_F(CheckCycleTest, NamesCompareAsWindowsComparesFileNames) {
    rig.Processes.Run(500, "h\xC3\xA9lper.exe", "C:\\Apps\\h\xC3\xA9lper.exe");
    rig.Processes.Run(501, "k\xC4\xB1y\xC4\xB1.exe", "C:\\Apps\\k\xC4\xB1y\xC4\xB1.exe");
    rig.Windows.TopLevel = {{31, 500, "Helper"}, {32, 501, "Kiyi"}};
    struct Case {
        std::string name;
        bool running;
    };
    const std::vector<Case> cases = {
        {"H\xC3\x89LPER.EXE", true},       {"\xC3\x89LPER.EXE", true},  // the suffix test
        {"apps\\H\xC3\x89LPER.EXE", true}, {"HELPER.EXE", false},
        {"K\xC4\xB1Y\xC4\xB1.EXE", true},  {"KIYI.EXE", false},  // the dotless i has no capital
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetRows({{c.name, "C:\\Tools\\app.exe", ""}});
        EXPECT_EQ(Cycle().empty(), c.running);
    }
    TSystemLook look(rig.Processes, rig.Services, rig.Windows);
    EXPECT_EQ(look.WindowsOf("H\xC3\x89LPER.EXE"), std::vector<int32_t>{31});
    EXPECT_EQ(look.WindowsOf("\xC3\x89LPER.EXE"), std::vector<int32_t>{});
    EXPECT_EQ(look.WindowsOf("K\xC4\xB1Y\xC4\xB1.EXE"), std::vector<int32_t>{32});
    EXPECT_EQ(look.WindowsOf("KIYI.EXE"), std::vector<int32_t>{});
}

TEST_F(CheckCycleTest, EmptyNamesAreNotEntries) {
    Start();
    for (const std::vector<Row>& rows :
         {std::vector<Row>{}, std::vector<Row>{{"", "C:\\Tools\\gone.exe", "x"}}}) {
        SetRows(rows);
        rig.View.Period = "30";
        rig.Controller.OnPeriodChanged("30");
        EXPECT_TRUE(Cycle().empty());
        EXPECT_EQ(rig.View.Status, kEmptyListHint);
        EXPECT_EQ(rig.Controller.Countdown(), 31);
        EXPECT_TRUE(rig.View.CountdownRunning);
    }
}

TEST_F(CheckCycleTest, OnlyTheLastFailingRowsMessageRemainsAndEveryRowIsChecked) {
    Start();
    SetRows({
        {"a.exe", "C:\\gone\\a.exe", ""},
        {"b.exe", "C:\\gone\\b.exe", ""},
        {"app.exe", "C:\\Tools\\app.exe", ""},
        {"c.exe", "C:\\Tools\\app.exe", ""},
    });
    EXPECT_EQ(Cycle().size(), 2u);
    EXPECT_EQ(rig.View.Status, "File not found: C:\\gone\\b.exe");
}

// A line read with the wrong separator gives one name that holds the separators: it is said so,
// and nothing is started for it (its start file, empty, would be the only cause named).
TEST_F(CheckCycleTest, ANameThatHoldsAListSeparatorIsNotStartedAndSaysWhy) {
    Start();
    SetRows({{"app.exe;C:\\Tools\\app.exe;", "", ""},
             {"app.exe,C:\\Tools\\app.exe", "", ""},
             {"Spool;er", "[SERVICE]", ""},
             {"tool.exe", "C:\\Program Files\\Tool\\tool.exe", ""}});
    EXPECT_EQ(
        Cycle(),
        (std::vector<std::string>{"C:\\Program Files\\Tool\\tool.exe||C:\\Program Files\\Tool|normal"}));
    for (size_t item = 0; item < 3; ++item) {
        EXPECT_EQ(rig.StateAt(item), "Name holds a list separator") << item;
    }
    EXPECT_EQ(testing::SummaryOf(rig.View.Status), "1 running, 3 with a list separator in the name");
    EXPECT_EQ(told::HistoryOf(rig.Controller),
              std::vector<std::string>{"tool.exe: Started: C:\\Program Files\\Tool\\tool.exe"});
}

// A missing start file is news once: told when it is first found missing, and again only after
// it was found meanwhile; its state says it at every look.
TEST_F(CheckCycleTest, AMissingStartFileIsToldOnceAndAgainAfterItCameBack) {
    Start();
    SetRows({{"x.exe", "C:\\Tools\\x.exe", ""}});
    Cycle();
    Cycle();
    EXPECT_EQ(told::HistoryOf(rig.Controller),
              std::vector<std::string>{"x.exe: File not found: C:\\Tools\\x.exe"});
    EXPECT_EQ(rig.StateAt(0), "File not found");
    rig.Files.Files["C:\\Tools\\x.exe"] = "";
    EXPECT_EQ(Cycle().size(), 1u);
    rig.Files.Files.erase("C:\\Tools\\x.exe");
    Cycle();
    Cycle();
    EXPECT_EQ(told::HistoryOf(rig.Controller),
              (std::vector<std::string>{"x.exe: File not found: C:\\Tools\\x.exe",
                                        "x.exe: Started: C:\\Tools\\x.exe",
                                        "x.exe: File not found: C:\\Tools\\x.exe"}));
    EXPECT_EQ(rig.View.Status, "File not found: C:\\Tools\\x.exe");
}

// One look per cycle, shared by its entries, however long the list: one process snapshot, one
// service list, one window enumeration, and paths and titles only where a result needs them.
TEST_F(CheckCycleTest, OneLookAtTheSystemPerCycle) {
    Start();
    rig.Processes.Run(301, "notepad.exe", "C:\\Windows\\notepad.exe");
    rig.Windows.TopLevel = {{7, 300, "Notepad"}, {8, 4, "System window"}, {9, 4, "Another"}};
    std::vector<Row> rows;
    for (int i = 0; i < 300; ++i) {
        rows.push_back({"notepad.exe", "C:\\Tools\\app.exe", ""});
        rows.push_back({"Spooler", "[SERVICE]", ""});
    }
    SetRows(rows);
    EXPECT_TRUE(Cycle().empty());
    EXPECT_EQ(rig.Processes.Enumerations, 1);
    EXPECT_EQ(rig.Services.Calls, 1);
    EXPECT_EQ(rig.Windows.TopLevelEnumerations, 1);
    EXPECT_EQ(rig.Processes.PathQueries, 0);
    EXPECT_EQ(rig.Windows.TitlesRead, 1);  // notepad's window only

    rows.push_back({"Windows\\notepad.exe", "C:\\Tools\\app.exe", ""});
    SetRows(rows);
    EXPECT_TRUE(Cycle().empty());
    EXPECT_EQ(rig.Processes.Enumerations, 2);
    EXPECT_EQ(rig.Processes.PathQueries, 3);  // once per process, for the name with a path
}

TEST_F(CheckCycleTest, TwoRowsOfOneMissingNameStartItOnce) {
    Start();
    SetRows({{"app.exe", "C:\\Tools\\app.exe", ""}, {"APP.EXE", "C:\\Tools\\app.exe", "D:\\Other"}});
    EXPECT_EQ(Cycle(), (std::vector<std::string>{"C:\\Tools\\app.exe||C:\\Tools|normal"}));
    // A start that failed does not count: the next row of that name is tried with its own text.
    rig.Processes.Processes.erase(
        std::remove_if(rig.Processes.Processes.begin(), rig.Processes.Processes.end(),
                       [](const auto& p) { return p.Name == "app.exe"; }),
        rig.Processes.Processes.end());
    rig.Starter.FailsWith = "Access is denied.";
    EXPECT_EQ(Cycle().size(), 2u);
    EXPECT_EQ(rig.View.Status, "Error: C:\\Tools\\app.exe (Access is denied.)");
}

TEST_F(CheckCycleTest, ServiceListUnavailableCountsEveryServiceAsStopped) {
    Start();
    rig.Services.Reachable = false;
    SetRows({{"Spooler", "[SERVICE]", ""}, {"RpcSs", "[SERVICE]", ""}});
    EXPECT_EQ(Cycle(), (std::vector<std::string>{"<net>|start \"Spooler\"|-|normal",
                                                 "<net>|start \"RpcSs\"|-|normal"}));
}

TEST_F(CheckCycleTest, AFailedStartIsReportedAndTheCycleGoesOn) {
    Start();
    SetRows({{"app.exe", " C:\\Tools\\app.exe ", ""},
             {"x.exe", "C:\\gone\\x.exe", ""},
             {"notepad.exe", "C:\\Tools\\app.exe", ""}});
    rig.Starter.Throws = true;
    Cycle();
    EXPECT_EQ(rig.View.Status, "File not found: C:\\gone\\x.exe");
    SetRows({{"x.exe", "C:\\gone\\x.exe", ""}, {"app.exe", " C:\\Tools\\app.exe ", ""}});
    Cycle();
    EXPECT_EQ(rig.View.Status, "Error: C:\\Tools\\app.exe");
    // A start the shell refuses says why, and opens no box.
    rig.Starter.Throws = false;
    rig.Starter.FailsWith = "The system cannot find the file specified.";
    EXPECT_EQ(Cycle().size(), 1u);
    EXPECT_EQ(rig.View.Status, "Error: C:\\Tools\\app.exe (The system cannot find the file specified.)");
    EXPECT_TRUE(rig.Prompts.Messages.empty());
}

TEST_F(CheckCycleTest, FrameCursorCountdownAndStatus) {
    Start();
    rig.View.Cursor.clear();  // the start-up's own cycle
    SetRows({{"notepad.exe", "C:\\Tools\\app.exe", ""}, {"x.exe", "C:\\gone\\x.exe", ""}});
    rig.View.Period = "20";
    rig.Controller.OnPeriodChanged("20");
    rig.View.Status = "old";
    rig.View.Caption = "Check Now (3 seconds)";
    const int ended = rig.Controller.CyclesEnded();
    rig.Controller.OnCheckNow();
    // The click pauses the countdown at once; the rest follows what the watch thread tells.
    EXPECT_FALSE(rig.View.CountdownRunning);
    EXPECT_EQ(rig.View.Caption, "Check Now");
    rig.Ui.RunUntil([&] { return rig.Controller.CycleRunning() || rig.Controller.CyclesEnded() > ended; });
    rig.WaitForCycles(ended + 1);
    EXPECT_EQ(rig.View.Cursor, (std::vector<bool>{true, false}));
    EXPECT_EQ(rig.View.Status, "File not found: C:\\gone\\x.exe");
    EXPECT_EQ(rig.Controller.Countdown(), 21);
    EXPECT_TRUE(rig.View.CountdownRunning);
    EXPECT_FALSE(rig.Controller.CycleRunning());
}

TEST_F(CheckCycleTest, WithAutoCheckOffTheTimerStaysStoppedAndTheCountdownUnchanged) {
    Start("OFF");
    SetRows({{"app.exe", "C:\\Tools\\app.exe", ""}});
    const int64_t before = rig.Controller.Countdown();
    rig.View.Period = "20";
    EXPECT_EQ(Cycle().size(), 1u);
    EXPECT_FALSE(rig.View.CountdownRunning);
    EXPECT_EQ(rig.Controller.Countdown(), before);
}

// A cycle held up on the watch thread, for what happens meanwhile on the UI thread.
TEST_F(CheckCycleTest, RequestsDuringACycleMakeOneFollowUpOnTheLatestList) {
    Start();
    SetRows({{"app.exe", "C:\\Tools\\app.exe", ""}});
    HeldCycle held(rig.Starter);
    const int ended = rig.Controller.CyclesEnded();
    rig.Controller.OnCheckNow();
    held.WaitUntilHeld();
    // The window answers while the cycle is held: edits and clicks go through at once.
    SetRows({{"b.exe", "C:\\Program Files\\Tool\\tool.exe", ""}});
    rig.Controller.OnCheckNow();
    rig.Controller.OnCheckNow();
    rig.Controller.OnCheckNow();
    held.Release();
    rig.WaitForCycles(ended + 2);
    EXPECT_EQ(
        rig.Starter.Requests(),
        (std::vector<std::string>{"C:\\Tools\\app.exe||C:\\Tools|normal",
                                  "C:\\Program Files\\Tool\\tool.exe||C:\\Program Files\\Tool|normal"}));
    EXPECT_EQ(rig.Processes.Enumerations, 2);
    rig.Ui.RunUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(rig.Controller.CyclesEnded(), ended + 2);  // and no third
}

TEST_F(CheckCycleTest, ExitStopsACycleBetweenEntries) {
    Start();
    SetRows({{"a.exe", "C:\\Tools\\app.exe", ""}, {"b.exe", "C:\\Tools\\app.exe", ""}});
    HeldCycle held(rig.Starter);
    rig.Controller.OnCheckNow();
    held.WaitUntilHeld();
    // Exit is asked while the first entry's start is under way: the thread has not ended yet.
    EXPECT_FALSE(rig.Controller.StopWatching(std::chrono::milliseconds(0)));
    held.Release();
    EXPECT_TRUE(rig.Controller.StopWatching(std::chrono::seconds(20)));
    EXPECT_EQ(rig.Starter.Requests().size(), 1u);  // b.exe was not checked
}

TEST_F(CheckCycleTest, AnErrorEndsTheCycleButTheWatchGoesOn) {
    Start();
    SetRows({{"notepad.exe", "C:\\Tools\\app.exe", ""}, {"app.exe", "C:\\Tools\\app.exe", ""}});
    rig.Processes.SnapshotFails = true;
    rig.View.Period = "15";
    rig.Controller.OnPeriodChanged("15");
    Cycle();
    EXPECT_TRUE(rig.Starter.Requests().empty());  // the second row was not checked
    EXPECT_EQ(rig.View.Status.rfind("Error: ", 0), 0u) << rig.View.Status;
    EXPECT_EQ(rig.View.Cursor.back(), false);
    EXPECT_EQ(rig.Controller.Countdown(), 16);
    EXPECT_TRUE(rig.View.CountdownRunning);
    EXPECT_TRUE(rig.Prompts.Messages.empty());
    rig.Processes.SnapshotFails = false;
    EXPECT_EQ(Cycle().size(), 1u);
}

// --- Check Responsiveness and End Task ------------------------------------------------------

TEST_F(CheckCycleTest, CheckResponsivenessTellsWhatTheEntrysWindowDoes) {
    Start();
    rig.Windows.Windows = {{"Notepad", "C:\\Windows\\notepad.exe", 7}};
    SetRows({{"notepad.exe", "C:\\Tools\\app.exe", ""}, {"pad.exe", "C:\\Tools\\app.exe", ""}});
    struct Case {
        int selected;
        std::set<int32_t> hung;
        std::set<int32_t> destroyed;
        std::string text, caption;
    };
    const std::vector<Case> cases = {
        {1, {}, {}, "Application is responding.", "INFORMATION"},
        {1, {7}, {}, "Application is not responding!", "WARNING"},
        {1, {}, {7}, "Application is not running!", "WARNING"},
        {2, {}, {}, "Application is not running!", "WARNING"},  // whole-name comparison
        {0, {}, {}, "Application is not running!", "WARNING"},  // the header
        {-1, {}, {}, "Application is not running!", "WARNING"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " " + std::to_string(c.selected));
        rig.Select(c.selected - 1);  // the list view's item shows row item + 1
        rig.Windows.Hung = c.hung;
        rig.Windows.Destroyed = c.destroyed;
        rig.View.Cursor.clear();
        rig.Prompts.Messages.clear();
        rig.Controller.OnCheckResponsiveness();
        ASSERT_EQ(rig.Prompts.Messages.size(), 1u);
        EXPECT_EQ(rig.Prompts.Messages[0].Text, c.text);
        EXPECT_EQ(rig.Prompts.Messages[0].Caption, c.caption);
        // The busy cursor only while the windows are enumerated, never while the box is open.
        EXPECT_EQ(rig.View.Cursor, (std::vector<bool>{true, false}));
    }
}

// End Task ends every process of the selected entry's image name, through the system's own
// taskkill. A name that taskkill would take for a pattern, or that would add arguments of its
// own, ends nothing: it beeps, as a command with nothing to act on does, and the status text
// says why.
TEST_F(CheckCycleTest, EndTaskEndsTheSelectedImageOrBeeps) {
    Start();
    SetRows({{"notepad.exe", "", ""},
             {"", "C:\\Tools\\app.exe", ""},
             {"a\" /PID 4 \"", "", ""},
             {"*", "", ""},
             {"note*", "", ""},
             {"n?tepad.exe", "", ""}});
    struct Case {
        int selected;
        std::vector<std::string> requests;
        int beeps;
        std::string status;
    };
    const std::vector<Case> cases = {
        {1, {"none|<taskkill>|/F /IM \"notepad.exe\"|-|hidden"}, 0, ""},
        {2, {}, 1, ""},
        {3, {}, 1, TaskkillRefusal("a\" /PID 4 \"")},
        {4, {}, 1, TaskkillRefusal("*")},
        {5, {}, 1, TaskkillRefusal("note*")},
        {6, {}, 1, TaskkillRefusal("n?tepad.exe")},
        {-1, {}, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selected);
        rig.Shell.Requests.clear();
        rig.Prompts.Beeps = 0;
        rig.View.Status = "";
        rig.Select(c.selected - 1);  // the list view's item shows row item + 1
        rig.Controller.OnEndTask();
        EXPECT_EQ(rig.Shell.Requests, c.requests);
        EXPECT_EQ(rig.Prompts.Beeps, c.beeps);
        EXPECT_EQ(rig.View.Status, c.status);
        EXPECT_TRUE(rig.Prompts.Messages.empty());
    }
}

}  // namespace
}  // namespace perdurix
