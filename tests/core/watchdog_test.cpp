#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/engine/launcher.h"
#include "core/engine/restart_policy.h"
#include "core/engine/system_look.h"
#include "core/app/watchdog.h"
#include "core/engine/window_match.h"
#include "fakes.h"

namespace perdurix {
namespace {

using testing::ControllerRig;
using Row = TWatchGrid::Row;

// --- Launcher -------------------------------------------------------------------------------

TEST(Launcher, SplitsTheStartTextAndChoosesTheDirectory) {
    using Mode = TStartDirectoryMode;
    struct Case {
        std::string startfile, startdir;
        Mode mode;
        std::string file, parameters;
        std::optional<std::string> directory;
    };
    const std::vector<Case> cases = {
        {"C:\\Tools\\app.exe", "", Mode::UseExecutableDirectory, "C:\\Tools\\app.exe", "", "C:\\Tools"},
        {"C:\\Tools\\app.exe", "", Mode::RunWithoutStartDirectory, "C:\\Tools\\app.exe", "", std::nullopt},
        {"C:\\app.exe", "", Mode::UseExecutableDirectory, "C:\\app.exe", "", "C:\\"},
        {"C:app.exe", "", Mode::UseExecutableDirectory, "C:app.exe", "", "C:"},
        {"app.exe", "", Mode::UseExecutableDirectory, "app.exe", "", ""},
        {"C:/Tools/app.exe", "", Mode::UseExecutableDirectory, "C:/Tools/app.exe", "", "C:"},
        {"\"C:\\Program Files\\App\\app.exe\" -silent", "", Mode::UseExecutableDirectory,
         "C:\\Program Files\\App\\app.exe", " -silent", "C:\\Program Files\\App"},
        {"\"C:\\App\\app.exe\" -name \"x y\"", "", Mode::UseExecutableDirectory, "C:\\App\\app.exe",
         " -name \"x y\"", "C:\\App"},
        {"\"C:\\App\\app.exe\"", "", Mode::UseExecutableDirectory, "C:\\App\\app.exe", "", "C:\\App"},
        {"\"C:\\App\\app.exe -x", "", Mode::UseExecutableDirectory, "", "C:\\App\\app.exe -x", ""},
        {"C:\\App\\app.exe -x", "", Mode::RunWithoutStartDirectory, "C:\\App\\app.exe -x", "", std::nullopt},
        {"C:\\Tools\\app.exe", "D:\\Work", Mode::RunWithoutStartDirectory, "C:\\Tools\\app.exe", "",
         "D:\\Work"},
        {"C:\\Tools\\app.exe", "D:\\Work", Mode::UseExecutableDirectory, "C:\\Tools\\app.exe", "",
         "D:\\Work"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.startfile + " | " + c.startdir);
        const TLaunch launch = PlanLaunch(c.startfile, c.startdir, c.mode);
        EXPECT_EQ(launch.File, c.file);
        EXPECT_EQ(launch.Parameters, c.parameters);
        EXPECT_EQ(launch.Directory, c.directory);
        EXPECT_EQ(StartPath(c.startfile), c.file);
    }
}

// The parameters begin after the quote that closes the path, so quoted arguments survive.
TEST(Launcher, KeepsQuotedArgumentsAfterAQuotedPath) {
    struct Case {
        std::string startfile, parameters;
    };
    const std::vector<Case> cases = {
        {"\"C:\\App\\app.exe\" -name \"x y\"", " -name \"x y\""},
        {"\"C:\\App\\app.exe\" \"a b\" \"c\"", " \"a b\" \"c\""},
        {"\"C:\\App\\app.exe\" -x \"open", " -x \"open"},
        {"\"C:\\App\\app.exe\"\"x\"", "\"x\""},
        {"\"C:\\App\\app.exe\" -x \"\"", " -x \"\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.startfile);
        const TLaunch launch = PlanLaunch(c.startfile, "", TStartDirectoryMode::UseExecutableDirectory);
        EXPECT_EQ(launch.File, "C:\\App\\app.exe");
        EXPECT_EQ(launch.Parameters, c.parameters);
        EXPECT_EQ(launch.Directory, "C:\\App");
    }
}

// A start text whose only double quotes are those around the path (or one that opens a quote
// and never closes it, or none at all) splits as it always has.
TEST(Launcher, SplitsTextsWithoutQuotedArgumentsAsBefore) {
    struct Case {
        std::string startfile, file, parameters, directory;
    };
    const std::vector<Case> cases = {
        {"\"C:\\Program Files\\App\\app.exe\"", "C:\\Program Files\\App\\app.exe", "",
         "C:\\Program Files\\App"},
        {"\"C:\\App\\app.exe\" -silent", "C:\\App\\app.exe", " -silent", "C:\\App"},
        {"\"C:\\App\\app.exe\"   -a  -b ", "C:\\App\\app.exe", "   -a  -b ", "C:\\App"},
        {"\"C:\\App\\app.exe\"-x", "C:\\App\\app.exe", "-x", "C:\\App"},
        {"\"C:\\App\\app.exe\" C:\\Data\\in.txt /o:D:\\", "C:\\App\\app.exe", " C:\\Data\\in.txt /o:D:\\",
         "C:\\App"},
        {"\"C:\\Käse\\app.exe\" --title Käse", "C:\\Käse\\app.exe", " --title Käse", "C:\\Käse"},
        {"\"app.exe\" /s", "app.exe", " /s", ""},
        {"\"C:app.exe\" /s", "C:app.exe", " /s", "C:"},
        {"\"\"", "", "", ""},
        {"\"\" -x", "", " -x", ""},
        {"\"", "", "", ""},
        {"\"C:\\App\\app.exe -x", "", "C:\\App\\app.exe -x", ""},
        {"C:\\App\\app.exe -x", "C:\\App\\app.exe -x", "", "C:\\App"},
        {"C:\\App\\app.exe", "C:\\App\\app.exe", "", "C:\\App"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.startfile);
        const TLaunch launch = PlanLaunch(c.startfile, "", TStartDirectoryMode::UseExecutableDirectory);
        EXPECT_EQ(launch.File, c.file);
        EXPECT_EQ(launch.Parameters, c.parameters);
        EXPECT_EQ(launch.Directory, c.directory);
        EXPECT_EQ(StartPath(c.startfile), c.file);
    }
}

TEST(Launcher, QuotedNameRefusesANameThatWouldEndItsQuotes) {
    EXPECT_EQ(QuotedName("Spooler"), "\"Spooler\"");
    EXPECT_EQ(QuotedName("my app.exe"), "\"my app.exe\"");
    EXPECT_EQ(QuotedName("x\" /y \""), std::nullopt);
}

// taskkill /IM takes "*" and "?" for wildcards and a double quote ends the quoted name: such a
// name is never handed to it, and the reason names the name and the character.
TEST(Launcher, TaskkillParametersRefuseQuotesAndWildcards) {
    struct Case {
        std::string name;
        std::optional<std::string> parameters;
        std::string because;  // part of the refusal
    };
    const std::vector<Case> cases = {
        {"notepad.exe", "/F /IM \"notepad.exe\"", ""},   {"my app.exe", "/F /IM \"my app.exe\"", ""},
        {"*", std::nullopt, "\"*\" or \"?\""},           {"note*", std::nullopt, "\"*\" or \"?\""},
        {"n?tepad.exe", std::nullopt, "\"*\" or \"?\""}, {"a\" /PID 4 \"", std::nullopt, "double quote"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TaskkillParameters(c.name), c.parameters);
        if (!c.parameters) {
            const std::string refusal = TaskkillRefusal(c.name);
            EXPECT_TRUE(refusal.starts_with("Nothing ended: ")) << refusal;
            EXPECT_TRUE(refusal.ends_with(": " + c.name)) << refusal;
            EXPECT_NE(refusal.find(c.because), std::string::npos) << refusal;
        }
    }
}

// --- Window match ---------------------------------------------------------------------------

TEST(WindowMatch, WholeFileNameWithAsciiFolding) {
    const std::vector<TRunningWindow> windows = {
        {"Untitled - Notepad", "C:\\Windows\\notepad.exe", 11},
        {"Tool", "D:tool.exe", 12},
        {"Bare", "bare.exe", 13},
        {"No file", "", 14},
    };
    struct Case {
        std::string name;
        int32_t handle;  // 0: no match
    };
    const std::vector<Case> cases = {
        {"notepad.exe", 11}, {"NOTEPAD.EXE", 11}, {"pad.exe", 0}, {"C:\\Windows\\notepad.exe", 0},
        {"tool.exe", 12},    {"bare.exe", 13},    {"", 0},        {"missing.exe", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TRunningWindow* match = MatchWindow(windows, c.name);
        EXPECT_EQ(match == nullptr ? 0 : match->FHandle, c.handle);
    }
}

// The whole-name rule stays; only the letters compare as Windows compares file names.
TEST(WindowMatch, LettersCompareAsWindowsComparesFileNames) {
    const std::vector<TRunningWindow> windows = {
        {"Helper", "C:\\Apps\\h\xC3\xA9lper.exe", 21},
        {"Kiyi", "C:\\Apps\\k\xC4\xB1y\xC4\xB1.exe", 22},
    };
    struct Case {
        std::string name;
        int32_t handle;  // 0: no match
    };
    const std::vector<Case> cases = {
        {"H\xC3\x89LPER.EXE", 21}, {"h\xC3\xA9lper.exe", 21},      {"\xC3\x89LPER.EXE", 0},
        {"HELPER.EXE", 0},         {"k\xC4\xB1y\xC4\xB1.EXE", 22}, {"KIYI.EXE", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TRunningWindow* match = MatchWindow(windows, c.name);
        EXPECT_EQ(match == nullptr ? 0 : match->FHandle, c.handle);
    }
}

// --- The check cycle ------------------------------------------------------------------------

// The hung-program restart's second look and its wait for the ended process, short enough for
// a test.
TRestartTimings QuickHungLooks() {
    TRestartTimings timings;
    timings.HungSecondLook = std::chrono::milliseconds(200);
    timings.HungEndWait = std::chrono::milliseconds(600);
    return timings;
}

namespace told {

// The History page's rows, newest first, as "entry: event".
std::vector<std::string> HistoryOf(const TMainController& controller) {
    std::vector<std::string> rows;
    for (size_t i = 0; i < controller.History().Size(); ++i) {
        rows.push_back(controller.History().Row(i).Entry + ": " + controller.History().Row(i).Event);
    }
    return rows;
}

}  // namespace told

class CheckCycleTest : public ::testing::Test {
  protected:
    ControllerRig rig{QuickHungLooks()};

    CheckCycleTest() {
        rig.Files.Files["C:\\Tools\\app.exe"] = "";
        rig.Files.Files["C:\\Program Files\\Tool\\tool.exe"] = "";
        rig.Processes.Run(4, "System");
        rig.Processes.Run(300, "notepad.exe", "C:\\Windows\\notepad.exe");
        rig.Services.Running = {"RpcSs", "Spooler"};
    }

    void Start(const std::string& autoCheck = "ON") {
        rig.Store("AutoCheck", autoCheck);
        rig.Start();
        rig.EndStartCycle();
    }
    void SetRows(const std::vector<Row>& rows) {
        TWatchGrid& grid = rig.Controller.WatchList().Grid;
        grid.SetRowCount(static_cast<int>(rows.size()) + 2);
        for (size_t r = 0; r < rows.size(); ++r) {
            for (int c = 0; c < TWatchGrid::ColCount; ++c) {
                grid.SetCell(c, static_cast<int>(r) + 1, rows[r][static_cast<size_t>(c)]);
            }
        }
    }
    std::vector<std::string> Cycle() {
        rig.Starter.ClearRequests();
        rig.CheckNow();
        return rig.Starter.Requests();
    }
};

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
    for (int row = 1; row <= 3; ++row) {
        EXPECT_EQ(rig.Controller.StateText(row), "Name holds a list separator") << row;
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
    EXPECT_EQ(rig.Controller.StateText(1), "File not found");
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
class HeldCycle {
  public:
    explicit HeldCycle(testing::FakeStarter& starter) {
        starter.OnStart = [this] {
            std::unique_lock lock(FMutex);
            FHeld = true;
            FChanged.notify_all();
            FChanged.wait(lock, [this] { return FReleased; });
        };
    }
    void WaitUntilHeld() {
        std::unique_lock lock(FMutex);
        ASSERT_TRUE(FChanged.wait_for(lock, std::chrono::seconds(20), [this] { return FHeld; }));
    }
    void Release() {
        const std::lock_guard lock(FMutex);
        FReleased = true;
        FChanged.notify_all();
    }

  private:
    std::mutex FMutex;
    std::condition_variable FChanged;
    bool FHeld = false;
    bool FReleased = false;
};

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

// --- Hung-program restart -------------------------------------------------------------------

TEST(HungTimings, TheSecondLookComesAtLeastFiveSecondsAfterTheFirst) {
    EXPECT_GE(TRestartTimings{}.HungSecondLook, std::chrono::seconds(5));
    EXPECT_EQ(TRestartTimings{}.HungEndWait, std::chrono::seconds(10));
}

class HungRestartTest : public CheckCycleTest {
  protected:
    HungRestartTest() {
        Start();
        rig.Starter.Processes = &rig.Processes;  // taskkill ends what it is asked to
        rig.Starter.Journal = &journal;
    }
    std::vector<std::string> HungCycle() {
        journal.clear();
        Cycle();
        return journal;
    }
    std::vector<std::string> journal;
};

TEST_F(HungRestartTest, OnlyTheHungProcessIsEndedAndItsProgramStartedAgain) {
    rig.Processes.Run(500, "other.exe", "C:\\Other\\other.exe");
    rig.Windows.TopLevel = {
        {5, 500, "Notepad"},  // the same title in another program
        {6, 300, "  "},       // a blank title is no window of the entry's
        {7, 300, "Notepad"},
    };
    SetRows({{"NOTEPAD.EXE", "C:\\Tools\\app.exe -x", "D:\\Work"}});
    rig.Files.Files["C:\\Tools\\app.exe -x"] = "";

    rig.Windows.Hung = {5, 6};  // only others hang: nothing happens
    EXPECT_TRUE(HungCycle().empty());

    rig.Windows.Hung = {7};
    EXPECT_EQ(HungCycle(), (std::vector<std::string>{"<taskkill>|/F /PID 300|-|hidden",
                                                     "C:\\Tools\\app.exe -x||D:\\Work|normal"}));
    EXPECT_EQ(testing::SummaryOf(rig.View.Status), "1 running");

    rig.Processes.Run(300, "notepad.exe", "C:\\Windows\\notepad.exe");
    rig.Windows.Destroyed = {7};  // closed since the enumeration
    EXPECT_TRUE(HungCycle().empty());
}

// A healthy instance of the same program keeps running (and its unsaved work): only the process
// whose window hangs is ended, by its ID, whatever its name.
TEST_F(HungRestartTest, AHealthyInstanceOfTheSameNameIsLeftRunning) {
    for (const std::string name : {"notepad.exe", "note*"}) {
        SCOPED_TRACE(name);
        rig.Processes.Processes.clear();
        rig.Processes.Run(300, name, "C:\\Windows\\" + name);
        rig.Processes.Run(301, name, "C:\\Windows\\" + name);
        rig.Starter.NextId = 5000;
        rig.Windows.TopLevel = {{7, 300, "Notepad"}, {8, 301, "Notepad"}};
        rig.Windows.Hung = {8};
        SetRows({{name, "C:\\Tools\\app.exe", ""}});
        EXPECT_EQ(HungCycle(), (std::vector<std::string>{"<taskkill>|/F /PID 301|-|hidden",
                                                         "C:\\Tools\\app.exe||C:\\Tools|normal"}));
        std::vector<uint32_t> running;
        for (const auto& process : rig.Processes.Processes) {
            running.push_back(process.ID);
        }
        EXPECT_EQ(running, (std::vector<uint32_t>{300, 5000}));
    }
    // "Check Responsiveness" finds the hung window among the instances' too.
    SetRows({{"notepad.exe", "C:\\Tools\\app.exe", ""}});
    rig.Windows.Windows = {{"Notepad", "C:\\Windows\\notepad.exe", 7},
                           {"Notepad", "C:\\Windows\\notepad.exe", 8}};
    rig.View.Selected = 1;
    rig.Controller.OnCheckResponsiveness();
    ASSERT_EQ(rig.Prompts.Messages.size(), 1u);
    EXPECT_EQ(rig.Prompts.Messages[0].Text, "Application is not responding!");
}

// A window counts as hung only when it is still hung at a second look, at least the set time
// after the first; one that answers again meanwhile is left alone.
TEST_F(HungRestartTest, TheWindowIsLookedAtAgainBeforeItsProcessIsEnded) {
    rig.Windows.TopLevel = {{7, 300, "Notepad"}};
    SetRows({{"notepad.exe", "C:\\Tools\\app.exe", ""}});
    for (const bool answersAgain : {true, false}) {
        SCOPED_TRACE(answersAgain);
        rig.Windows.Hung = {7};
        std::vector<TClock::time_point> asked;
        rig.Windows.OnAsked = [&](int32_t window) {
            asked.push_back(rig.Clock.Now());
            if (answersAgain && window == 7) {
                rig.Windows.Hung.clear();
            }
        };
        const std::vector<std::string> requests = HungCycle();
        rig.Windows.OnAsked = nullptr;
        ASSERT_EQ(asked.size(), 2u);
        EXPECT_GE(asked[1] - asked[0], QuickHungLooks().HungSecondLook);
        EXPECT_EQ(requests.size(), answersAgain ? 0u : 2u);
        rig.Processes.Processes = {{300, "notepad.exe", "C:\\Windows\\notepad.exe", {}}};
    }
}

// The new start waits until the ended process is gone; one that does not end in time is left as
// it is, and no second copy is started beside it.
TEST_F(HungRestartTest, TheNewStartWaitsUntilTheHungProcessHasEnded) {
    rig.Windows.TopLevel = {{7, 300, "Notepad"}};
    rig.Windows.Hung = {7};
    SetRows({{"notepad.exe", "C:\\Tools\\app.exe", ""}, {"NOTEPAD.EXE", "C:\\Tools\\app.exe", ""}});
    bool startedBesideIt = false;
    rig.Starter.OnStart = [&] {
        startedBesideIt =
            startedBesideIt || std::any_of(rig.Processes.Processes.begin(), rig.Processes.Processes.end(),
                                           [](const auto& p) { return p.ID == 300; });
    };
    // Two rows of the program: it is ended once and started once.
    EXPECT_EQ(HungCycle(), (std::vector<std::string>{"<taskkill>|/F /PID 300|-|hidden",
                                                     "C:\\Tools\\app.exe||C:\\Tools|normal"}));
    EXPECT_FALSE(startedBesideIt);

    rig.Processes.Processes = {{300, "notepad.exe", "C:\\Windows\\notepad.exe", {}}};
    rig.Starter.TaskkillEndsNothing = true;
    const auto before = rig.Clock.Now();
    EXPECT_EQ(HungCycle(), (std::vector<std::string>{"<taskkill>|/F /PID 300|-|hidden"}));
    EXPECT_GE(rig.Clock.Now() - before, QuickHungLooks().HungSecondLook + QuickHungLooks().HungEndWait);
    EXPECT_EQ(rig.View.Status,
              "The hung notepad.exe (process 300) did not end within 1 s; no second copy was started");
}

// The hung process is held from the first look on, and only that process is ended: not one that
// took its ID (and so its window's place in the look) after it ended between the two looks, nor
// anything once it has ended by itself. The wait for its end asks the hold, so a newcomer under
// its ID right after taskkill does not hold the new start back.
TEST_F(HungRestartTest, OnlyTheProcessHeldSinceTheFirstLookIsEnded) {
    auto endProcess300 = [&] {
        std::erase_if(rig.Processes.Processes, [](const auto& p) { return p.ID == 300; });
    };
    auto newcomerAs300 = [&] {
        endProcess300();
        rig.Processes.Run(300, "notepad.exe", "C:\\Windows\\notepad.exe");
    };
    struct Case {
        const char* what;
        std::function<void()> betweenTheLooks;
        std::function<void()> afterTaskkill;
        std::vector<std::string> journal;
        std::vector<std::string> nextCycle;
    };
    const std::string taskkill = "<taskkill>|/F /PID 300|-|hidden";
    const std::string start = "C:\\Tools\\app.exe||C:\\Tools|normal";
    const std::vector<Case> cases = {
        {"ended, and its ID taken by another process", newcomerAs300, nullptr, {}, {}},
        {"ended by itself", endProcess300, nullptr, {}, {start}},
        {"its ID taken right after taskkill", nullptr, newcomerAs300, {taskkill, start}, {}},
    };
    rig.Windows.TopLevel = {{7, 300, "Notepad"}};
    SetRows({{"notepad.exe", "C:\\Tools\\app.exe", ""}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rig.Processes.Processes = {{300, "notepad.exe", "C:\\Windows\\notepad.exe", {}}};
        rig.Windows.Hung = {7};
        rig.Processes.OnHeld = [&](uint32_t) {
            if (c.betweenTheLooks) {
                c.betweenTheLooks();
            }
        };
        bool killed = false;
        rig.Starter.OnStart = [&] {
            if (!std::exchange(killed, true) && c.afterTaskkill) {
                c.afterTaskkill();
            }
        };
        EXPECT_EQ(HungCycle(), c.journal);
        EXPECT_EQ(testing::SummaryOf(rig.View.Status), "1 running");
        rig.Processes.OnHeld = nullptr;
        rig.Starter.OnStart = nullptr;
        rig.Windows.Hung.clear();
        EXPECT_EQ(HungCycle(), c.nextCycle);
    }
}

// Without the option a hung window is looked at all the same, and its state says so; nothing is
// ended, and the cycle does not wait for a second look.
TEST_F(HungRestartTest, OnlyTriedWithTheOptionOnAndForProcessEntries) {
    rig.Controller.OnOptionChosen(TMenuOption::RestartUnresponsiveApplications);
    EXPECT_EQ(rig.Profile.Values[ControllerRig::SettingsPath()]["RestartUnresponsiveApplications"], "OFF");
    rig.Processes.Run(301, "spoolsv.exe", "C:\\spoolsv.exe");
    rig.Processes.Run(302, "calc.exe", "C:\\calc.exe");
    rig.Windows.TopLevel = {{7, 300, "Notepad"}, {8, 301, "Spooler"}, {9, 302, "Calculator"}};
    rig.Windows.Hung = {7, 8};
    SetRows({{"notepad.exe", "C:\\Tools\\app.exe", ""}, {"calc.exe", "C:\\Tools\\app.exe", ""}});
    const auto before = rig.Clock.Now();
    EXPECT_TRUE(HungCycle().empty());
    EXPECT_LT(rig.Clock.Now() - before, QuickHungLooks().HungSecondLook) << "waited for a second look";
    EXPECT_EQ(rig.Windows.TopLevelEnumerations, 1);
    EXPECT_EQ(rig.Controller.StateText(1), "Not responding");
    EXPECT_EQ(rig.Controller.StateText(2), "Running");
    EXPECT_EQ(rig.Processes.Processes.size(), 4u) << "a process was ended";
    EXPECT_TRUE(told::HistoryOf(rig.Controller).empty());
    // It answers again: so says its state.
    rig.Windows.Hung.clear();
    EXPECT_TRUE(HungCycle().empty());
    EXPECT_EQ(rig.Controller.StateText(1), "Running");

    rig.Controller.OnOptionChosen(TMenuOption::RestartUnresponsiveApplications);
    rig.Windows.Hung = {7, 8};
    SetRows({{"spoolsv.exe", "[SERVICE]", ""}, {"pad.exe", "C:\\Tools\\app.exe", ""}});
    rig.Services.Running = {"spoolsv.exe"};
    EXPECT_TRUE(HungCycle().empty());  // a service never; pad.exe runs (suffix) but has no window of its own
    EXPECT_EQ(rig.Windows.TopLevelEnumerations, 3);
    EXPECT_EQ(rig.Controller.StateText(1), "Service running");
    EXPECT_EQ(rig.Controller.StateText(2), "Running");
}

// --- Told at once when a program ends -------------------------------------------------------

class AtOnceTest : public CheckCycleTest {
  protected:
    void StartWatching(const std::vector<Row>& rows) {
        Start();
        rig.Starter.Processes = &rig.Processes;
        SetRows(rows);
        Cycle();
    }
    void Kill(uint32_t id) {
        auto& processes = rig.Processes.Processes;
        processes.erase(
            std::remove_if(processes.begin(), processes.end(), [&](const auto& p) { return p.ID == id; }),
            processes.end());
        rig.Waits.End(id);
    }
    // Runs the window's share of the news until the watch thread has asked for `count` starts.
    bool WaitForStarts(size_t count) {
        return rig.Ui.RunUntil([&] { return rig.Starter.Requests().size() >= count; });
    }
};

TEST_F(AtOnceTest, AWatchedProgramThatEndsIsStartedAgainWithoutACycle) {
    StartWatching({{"notepad.exe", "C:\\Tools\\app.exe", ""}});
    EXPECT_EQ(rig.Waits.Watched(), (std::set<uint32_t>{300}));
    const int cycles = rig.Controller.CyclesEnded();
    rig.Starter.ClearRequests();
    Kill(300);
    ASSERT_TRUE(WaitForStarts(1));
    EXPECT_EQ(rig.Starter.Requests(), (std::vector<std::string>{"C:\\Tools\\app.exe||C:\\Tools|normal"}));
    EXPECT_EQ(rig.Controller.CyclesEnded(), cycles);
    // The new process is watched in its place.
    ASSERT_TRUE(rig.Ui.RunUntil([&] { return rig.Waits.Watched() == std::set<uint32_t>{5000}; }));
}

TEST_F(AtOnceTest, WhileAnotherMatchingProcessRunsNothingIsStarted) {
    rig.Processes.Run(301, "notepad.exe", "C:\\Windows\\notepad.exe");
    StartWatching({{"notepad.exe", "C:\\Tools\\app.exe", ""}, {"pad.exe", "C:\\Tools\\app.exe", ""}});
    EXPECT_EQ(rig.Waits.Watched(), (std::set<uint32_t>{300, 301}));
    rig.Starter.ClearRequests();
    Kill(300);
    ASSERT_TRUE(rig.Ui.RunUntil([&] { return rig.Waits.Watched() == std::set<uint32_t>{301}; }));
    Kill(301);
    ASSERT_TRUE(WaitForStarts(2));  // each entry starts its program once
    EXPECT_EQ(rig.Starter.Requests(), (std::vector<std::string>{"C:\\Tools\\app.exe||C:\\Tools|normal",
                                                                "C:\\Tools\\app.exe||C:\\Tools|normal"}));
}

TEST_F(AtOnceTest, NoWaitsWithoutAutoCheckOrWithTheOptionOff) {
    struct Case {
        std::string autoCheck, atOnce;
    };
    for (const Case& c : {Case{"OFF", "ON"}, Case{"ON", "OFF"}}) {
        SCOPED_TRACE(c.autoCheck + c.atOnce);
        ControllerRig other;
        other.Files.Files["C:\\Tools\\app.exe"] = "";
        other.Processes.Run(300, "notepad.exe", "C:\\Windows\\notepad.exe");
        other.Store("AutoCheck", c.autoCheck);
        other.Store("RestartAtOnce", c.atOnce);
        other.Start();
        other.Controller.WatchList().Grid.SetRowCount(3);
        other.Controller.WatchList().Grid.SetCell(0, 1, "notepad.exe");
        other.Controller.WatchList().Grid.SetCell(1, 1, "C:\\Tools\\app.exe");
        other.CheckNow();
        EXPECT_TRUE(other.Waits.Watched().empty());
    }
    // Turned off while watching, the waits go.
    StartWatching({{"notepad.exe", "C:\\Tools\\app.exe", ""}});
    EXPECT_FALSE(rig.Waits.Watched().empty());
    rig.Controller.OnOptionChosen(TMenuOption::RestartAtOnce);
    EXPECT_EQ(rig.Profile.Values[ControllerRig::SettingsPath()]["RestartAtOnce"], "OFF");
    EXPECT_TRUE(rig.Ui.RunUntil([&] { return rig.Waits.Watched().empty(); }));
}

TEST_F(AtOnceTest, ADeletedEntryIsNotStartedAgain) {
    StartWatching({{"notepad.exe", "C:\\Tools\\app.exe", ""}, {"x.exe", "C:\\gone\\x.exe", ""}});
    rig.Controller.WatchList().Grid.DeleteGridRow(1);
    EXPECT_TRUE(rig.Ui.RunUntil([&] { return rig.Waits.Watched().empty(); }));
    rig.Starter.ClearRequests();
    Kill(300);
    rig.Ui.RunUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_TRUE(rig.Starter.Requests().empty());
}

TEST_F(AtOnceTest, AProgramThatEndsRightAfterItsStartWaitsBeforeTheNextStart) {
    StartWatching({{"quick.exe", "C:\\Tools\\quick.exe", ""}});
    rig.Files.Files["C:\\Tools\\quick.exe"] = "";
    rig.Starter.ClearRequests();
    Cycle();  // started now
    ASSERT_EQ(rig.Starter.Requests().size(), 1u);
    const uint32_t first = 5000;
    // The first quick exit is started again at once: one ending proves nothing.
    Kill(first);
    ASSERT_TRUE(WaitForStarts(2));
    EXPECT_EQ(rig.View.Status.find("Waiting"), std::string::npos) << rig.View.Status;
    Kill(first + 1);
    ASSERT_TRUE(
        rig.Ui.RunUntil([&] { return rig.View.Status == "Waiting 1 s before starting quick.exe again"; }));
    EXPECT_EQ(rig.Starter.Requests().size(), 2u);
    ASSERT_TRUE(WaitForStarts(3));  // after the wait
    ASSERT_TRUE(rig.Ui.RunUntil([&] { return testing::SummaryOf(rig.View.Status) == "1 running"; }))
        << rig.View.Status;
    // The next quick exit waits twice as long; the periodic cycle does not wait at all.
    Kill(first + 2);
    ASSERT_TRUE(
        rig.Ui.RunUntil([&] { return rig.View.Status == "Waiting 2 s before starting quick.exe again"; }));
    EXPECT_EQ(Cycle().size(), 1u);
    EXPECT_EQ(testing::SummaryOf(rig.View.Status), "1 running");
}

TEST_F(AtOnceTest, AStartedProgramThatIsGoneBeforeItsWaitCountsAsEnded) {
    StartWatching({{"quick.exe", "C:\\Tools\\quick.exe", ""}});
    rig.Files.Files["C:\\Tools\\quick.exe"] = "";
    rig.Waits.MakeGone(5000);
    rig.Waits.MakeGone(5001);  // and so is the copy started at once after it
    rig.Starter.ClearRequests();
    rig.Starter.Processes = nullptr;  // it never shows in a snapshot
    Cycle();
    EXPECT_TRUE(
        rig.Ui.RunUntil([&] { return rig.View.Status == "Waiting 1 s before starting quick.exe again"; }));
}

// --- Told at once when a service stops ------------------------------------------------------

class ServiceAtOnceTest : public AtOnceTest {
  protected:
    void StopService(const std::string& name) {
        std::erase(rig.Services.Running, name);
        rig.ServiceWaits.Stop(name);
    }
};

TEST_F(ServiceAtOnceTest, AWatchedServiceThatStopsIsStartedAgainWithoutACycle) {
    rig.ServiceWaits.Unknown = {"RpcSs"};  // the system cannot tell of this one
    StartWatching({{"pooler", "[SERVICE]", ""}, {"RpcSs", "[SERVICE]", ""}});
    EXPECT_EQ(rig.ServiceWaits.Watched(), std::set<std::string>{"Spooler"});  // by its name as listed
    const int cycles = rig.Controller.CyclesEnded();
    rig.Starter.ClearRequests();
    StopService("Spooler");
    ASSERT_TRUE(WaitForStarts(1));
    EXPECT_EQ(rig.Starter.Requests(), std::vector<std::string>{"<net>|start \"pooler\"|-|normal"});
    EXPECT_EQ(rig.Controller.CyclesEnded(), cycles);
    EXPECT_TRUE(rig.ServiceWaits.Watched().empty()) << "told once: the next cycle waits on it again";

    // One that the system cannot tell of is left to the periodic cycle, as before.
    rig.Starter.ClearRequests();
    StopService("RpcSs");
    rig.Ui.RunUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(rig.Starter.Requests().empty());
    EXPECT_EQ(Cycle(), (std::vector<std::string>{"<net>|start \"pooler\"|-|normal",
                                                 "<net>|start \"RpcSs\"|-|normal"}));
}

// A service that stops right after Perdurix started it waits before the next start, as a
// program does; while paused, nothing is started at all.
TEST_F(ServiceAtOnceTest, AServiceThatStopsRightAfterItsStartWaitsAndNothingStartsWhilePaused) {
    StartWatching({{"Spooler", "[SERVICE]", ""}});
    StopService("Spooler");
    ASSERT_TRUE(WaitForStarts(1));
    rig.Services.Running.push_back("Spooler");  // started by that net start
    Cycle();
    ASSERT_EQ(rig.ServiceWaits.Watched(), std::set<std::string>{"Spooler"});
    // Its first quick stop is started again at once, the second waits.
    StopService("Spooler");
    ASSERT_TRUE(WaitForStarts(1));
    rig.Services.Running.push_back("Spooler");
    Cycle();
    ASSERT_EQ(rig.ServiceWaits.Watched(), std::set<std::string>{"Spooler"});
    rig.Starter.ClearRequests();
    StopService("Spooler");
    ASSERT_TRUE(
        rig.Ui.RunUntil([&] { return rig.View.Status == "Waiting 1 s before starting Spooler again"; }));
    EXPECT_TRUE(rig.Starter.Requests().empty());
    ASSERT_TRUE(WaitForStarts(1));  // after the wait

    rig.Services.Running.push_back("Spooler");
    Cycle();
    rig.Starter.ClearRequests();
    rig.Controller.OnOptionChosen(TMenuOption::PauseWatching);
    StopService("Spooler");
    rig.Ui.RunUntil([] { return false; }, std::chrono::milliseconds(1500));
    EXPECT_TRUE(rig.Starter.Requests().empty());
}

TEST_F(ServiceAtOnceTest, NoServiceWaitsWithoutRestartAtOnce) {
    rig.Store("RestartAtOnce", "OFF");
    StartWatching({{"Spooler", "[SERVICE]", ""}});
    EXPECT_TRUE(rig.ServiceWaits.Watched().empty());
}

// The look at once after an end finds the start file gone: told once, the next cycle is no news.
TEST_F(AtOnceTest, AStartFileThatWentMissingIsToldOnceAtTheLookAfterAnEnd) {
    StartWatching({{"notepad.exe", "C:\\Tools\\app.exe", ""}});
    rig.Files.Files.erase("C:\\Tools\\app.exe");
    Kill(300);
    ASSERT_TRUE(rig.Ui.RunUntil([&] { return rig.Controller.StateText(1) == "File not found"; }));
    Cycle();
    EXPECT_EQ(
        told::HistoryOf(rig.Controller),
        (std::vector<std::string>{"notepad.exe: File not found: C:\\Tools\\app.exe", "notepad.exe: Ended"}));
    EXPECT_TRUE(rig.Starter.Requests().empty());
}

// `net start` returns before the service runs: the service is looked at again at once and a
// while later, and its state follows. The program beside it is started again meanwhile: the
// look to come holds nothing up.
TEST(ServiceLooks, AStartedServiceIsLookedAtAgainAndItsStateFollows) {
    for (const bool upAtOnce : {true, false}) {
        SCOPED_TRACE(upAtOnce);
        TRestartTimings timings;
        timings.ServiceLookAgain = std::chrono::milliseconds(1500);
        ControllerRig rig(timings);
        rig.Files.Files["C:\\Tools\\app.exe"] = "";
        rig.Processes.Run(300, "notepad.exe", "C:\\Windows\\notepad.exe");
        rig.Starter.Processes = &rig.Processes;
        if (upAtOnce) {
            rig.Starter.OnStart = [&] {
                if (std::find(rig.Services.Running.begin(), rig.Services.Running.end(), "PlugPlay") ==
                    rig.Services.Running.end()) {
                    rig.Services.Running.push_back("PlugPlay");
                }
            };
        }
        rig.Start();
        rig.EndStartCycle();
        rig.Controller.WatchList().Grid.SetRowCount(4);
        rig.Controller.WatchList().Grid.SetCell(0, 1, "PlugPlay");
        rig.Controller.WatchList().Grid.SetCell(1, 1, "[SERVICE]");
        rig.Controller.WatchList().Grid.SetCell(0, 2, "notepad.exe");
        rig.Controller.WatchList().Grid.SetCell(1, 2, "C:\\Tools\\app.exe");
        rig.CheckNow();
        ASSERT_EQ(rig.Starter.Requests(), std::vector<std::string>{"<net>|start \"PlugPlay\"|-|normal"});
        if (upAtOnce) {
            EXPECT_TRUE(rig.Ui.RunUntil([&] { return rig.Controller.StateText(1) == "Service running"; },
                                        std::chrono::milliseconds(1000)))
                << rig.Controller.StateText(1);
        } else {
            EXPECT_EQ(rig.Controller.StateText(1), "Service stopped");
            std::erase_if(rig.Processes.Processes, [](const auto& p) { return p.ID == 300; });
            rig.Waits.End(300);
            EXPECT_TRUE(rig.Ui.RunUntil([&] { return rig.Starter.Requests().size() == 2; },
                                        std::chrono::milliseconds(1000)))
                << "the program waited for the service's look";
            EXPECT_EQ(rig.Controller.StateText(1), "Service stopped");
            rig.Services.Running.push_back("PlugPlay");
            EXPECT_TRUE(rig.Ui.RunUntil([&] { return rig.Controller.StateText(1) == "Service running"; }));
        }
        // Running now, it is waited on: its next stop is heard.
        EXPECT_TRUE(
            rig.Ui.RunUntil([&] { return rig.ServiceWaits.Watched() == std::set<std::string>{"PlugPlay"}; }));
    }
}

// --- A pause for maintenance ----------------------------------------------------------------

class PauseTest : public AtOnceTest {
  protected:
    // The status text that a pause asked for now shows: the clock may pass a second meanwhile.
    std::vector<std::string> PauseTexts(std::chrono::milliseconds length) {
        const auto now = rig.Clock.WallNow();
        return {
            "Watching paused until " + rig.Environment.FormatLocalTime(now + length, TTimeFormat::TimeOfDay),
            "Watching paused until " + rig.Environment.FormatLocalTime(now + length + std::chrono::seconds(1),
                                                                       TTimeFormat::TimeOfDay)};
    }
    bool StatusIsOneOf(const std::vector<std::string>& texts) {
        return std::find(texts.begin(), texts.end(), rig.View.Status) != texts.end();
    }
    void Pause() { rig.Controller.OnOptionChosen(TMenuOption::PauseWatching); }
    // Runs the window's share of the news for a while in which nothing is to happen.
    void Idle() {
        rig.Ui.RunUntil([] { return false; }, std::chrono::milliseconds(300));
    }
};

TEST_F(PauseTest, NothingIsStartedWhilePausedAndTheItemTurnsItBackOn) {
    StartWatching({{"notepad.exe", "C:\\Tools\\app.exe", ""}, {"PlugPlay", "[SERVICE]", ""}});
    rig.Starter.ClearRequests();
    const size_t writes = rig.Profile.WriteLog.size();
    const auto texts = PauseTexts(std::chrono::minutes(15));
    Pause();
    EXPECT_TRUE(rig.Controller.IsChecked(TMenuOption::PauseWatching));
    EXPECT_TRUE(rig.View.Checked[TMenuOption::PauseWatching]);
    ASSERT_TRUE(rig.Ui.RunUntil([&] { return StatusIsOneOf(texts); })) << rig.View.Status;

    // Neither a program that ends nor a cycle starts anything; the cycle says until when.
    Kill(300);
    Idle();
    EXPECT_EQ(rig.Starter.Requests(), std::vector<std::string>{});
    EXPECT_EQ(Cycle(), std::vector<std::string>{});
    EXPECT_TRUE(StatusIsOneOf(texts)) << rig.View.Status;
    EXPECT_EQ(rig.Controller.Countdown(), 61);  // the countdown goes on as ever
    EXPECT_EQ(rig.Profile.WriteLog.size(), writes) << "the pause is not stored";

    // Clicked again: watching resumes at once, with a cycle that starts what went missing.
    Pause();
    EXPECT_FALSE(rig.Controller.IsChecked(TMenuOption::PauseWatching));
    EXPECT_FALSE(rig.View.Checked[TMenuOption::PauseWatching]);
    ASSERT_TRUE(WaitForStarts(2));
    EXPECT_EQ(rig.Starter.Requests(), (std::vector<std::string>{"C:\\Tools\\app.exe||C:\\Tools|normal",
                                                                "<net>|start \"PlugPlay\"|-|normal"}));
    ASSERT_TRUE(rig.Ui.RunUntil([&] {
        return testing::SummaryOf(rig.View.Status) == "1 running, 1 service stopped";
    })) << rig.View.Status;
}

TEST_F(PauseTest, WatchingResumesByItselfWhenThePauseIsOver) {
    using std::chrono::milliseconds;
    for (const char* autoCheck : {"ON", "OFF"}) {
        SCOPED_TRACE(autoCheck);
        TRestartTimings timings;
        timings.Pause = milliseconds(400);
        ControllerRig other(timings);
        other.Files.Files["C:\\Tools\\app.exe"] = "";
        other.Store("AutoCheck", autoCheck);
        other.Start();
        other.EndStartCycle();
        const int cycles = other.Controller.CyclesEnded();
        other.Controller.WatchList().Grid.SetRowCount(3);
        other.Controller.WatchList().Grid.SetCell(0, 1, "app.exe");
        other.Controller.WatchList().Grid.SetCell(1, 1, "C:\\Tools\\app.exe");
        other.Controller.OnOptionChosen(TMenuOption::PauseWatching);
        EXPECT_TRUE(other.Controller.IsChecked(TMenuOption::PauseWatching));
        ASSERT_TRUE(
            other.Ui.RunUntil([&] { return !other.Controller.IsChecked(TMenuOption::PauseWatching); }));
        EXPECT_FALSE(other.View.Checked[TMenuOption::PauseWatching]);
        ASSERT_TRUE(other.Ui.RunUntil([&] { return other.View.Status.find("paused") == std::string::npos; }))
            << other.View.Status;
        if (std::string(autoCheck) == "ON") {
            // A cycle at the end of the pause starts what is missing. Its start comes on the
            // watch thread before the window hears that the cycle ended: wait for both.
            ASSERT_TRUE(other.Ui.RunUntil([&] { return other.Controller.CyclesEnded() >= cycles + 1; }));
            EXPECT_EQ(other.Starter.Requests().size(), 1u);
            EXPECT_EQ(other.Controller.CyclesEnded(), cycles + 1);
        } else {
            // Without "Auto Check" the user's own "Check Now" does.
            other.Ui.RunUntil([] { return false; }, milliseconds(200));
            EXPECT_TRUE(other.Starter.Requests().empty());
        }
    }
}

// A pause asked for while a cycle runs stops it at its next entry; when watching resumes, a
// cycle starts what the pause held back.
TEST_F(PauseTest, APauseStopsARunningCycleAtItsNextEntry) {
    Start();
    SetRows({{"a.exe", "C:\\Tools\\app.exe", ""}, {"b.exe", "C:\\Tools\\app.exe", ""}});
    HeldCycle held(rig.Starter);
    rig.Controller.OnCheckNow();
    held.WaitUntilHeld();
    Pause();
    held.Release();
    rig.WaitForCycles(1);
    Idle();
    EXPECT_EQ(rig.Starter.Requests().size(), 1u) << "b.exe was started while paused";
    Pause();
    ASSERT_TRUE(WaitForStarts(3));
    rig.WaitForCycles(2);
}

// A wait before a new start that was under way when the pause began starts nothing.
TEST_F(PauseTest, APauseDropsTheWaitBeforeANewStart) {
    StartWatching({{"quick.exe", "C:\\Tools\\quick.exe", ""}});
    rig.Files.Files["C:\\Tools\\quick.exe"] = "";
    Cycle();  // started now
    Kill(5000);
    ASSERT_TRUE(WaitForStarts(2));  // at once
    rig.Starter.ClearRequests();
    Kill(5001);
    ASSERT_TRUE(
        rig.Ui.RunUntil([&] { return rig.View.Status == "Waiting 1 s before starting quick.exe again"; }));
    Pause();
    rig.Ui.RunUntil([] { return false; }, std::chrono::milliseconds(1500));
    EXPECT_TRUE(rig.Starter.Requests().empty());
    EXPECT_EQ(rig.View.Status.rfind("Watching paused until ", 0), 0u) << rig.View.Status;
}

// What ends during the pause is not started, and its state says so rather than "Running".
TEST_F(PauseTest, WhatEndsWhilePausedSaysSoInItsState) {
    StartWatching({{"notepad.exe", "C:\\Tools\\app.exe", ""}, {"Spooler", "[SERVICE]", ""}});
    EXPECT_EQ(rig.Controller.StateText(1), "Running");
    EXPECT_EQ(rig.Controller.StateText(2), "Service running");
    rig.Starter.ClearRequests();
    Pause();
    ASSERT_TRUE(rig.Ui.RunUntil([&] { return rig.View.Status.rfind("Watching paused until ", 0) == 0; }));
    Kill(300);
    ASSERT_TRUE(rig.Ui.RunUntil([&] { return rig.Controller.StateText(1) == "Ended (paused)"; }))
        << rig.Controller.StateText(1);
    std::erase(rig.Services.Running, "Spooler");
    rig.ServiceWaits.Stop("Spooler");
    ASSERT_TRUE(rig.Ui.RunUntil([&] { return rig.Controller.StateText(2) == "Service stopped"; }))
        << rig.Controller.StateText(2);
    EXPECT_EQ(told::HistoryOf(rig.Controller)[0], "notepad.exe: Ended");
    Idle();
    EXPECT_TRUE(rig.Starter.Requests().empty());
    EXPECT_EQ(rig.View.TrayHint, "");  // not in the tray: the tip is not touched
    // Watching resumes: the cycle starts both, and the states follow.
    Pause();
    ASSERT_TRUE(WaitForStarts(2));
    ASSERT_TRUE(rig.Ui.RunUntil([&] { return rig.Controller.StateText(1).rfind("Started ", 0) == 0; }))
        << rig.Controller.StateText(1);
}

// --- The watch thread's news, told to its listener --------------------------------------------

// What the watch thread told, for the test's thread.
class RecordingListener : public IWatchListener {
  public:
    // With a clock, WaitFor lets its time pass while the watch thread has nothing to do.
    explicit RecordingListener(testing::ManualClock* clock = nullptr) : FClock(clock) {}
    void CycleStarted() override {}
    void CycleEnded(const TCycleResult& result) override {
        const std::lock_guard lock(FMutex);
        FCycles.push_back(result);
        FChanged.notify_all();
    }
    void StatusChanged(const std::string& text) override {
        const std::lock_guard lock(FMutex);
        FStatus = text;
        FChanged.notify_all();
    }
    void EventHappened(const TWatchEvent& event) override {
        const std::lock_guard lock(FMutex);
        FEvents.push_back(event);
        FChanged.notify_all();
    }
    void PauseEnded(TClock::time_point until) override {
        const std::lock_guard lock(FMutex);
        FPausesEnded.push_back(until);
        FChanged.notify_all();
    }
    // Waits (a generous bound against a hang) until `done` holds of what was told.
    bool WaitFor(const std::function<bool()>& done) {
        if (FClock != nullptr) {
            return FClock->RunUntil(
                [&] {
                    const std::lock_guard lock(FMutex);
                    return done();
                },
                [] { return false; }, std::chrono::minutes(30));
        }
        std::unique_lock lock(FMutex);
        return FChanged.wait_for(lock, std::chrono::seconds(20), done);
    }
    std::vector<TWatchEvent> Events() {
        const std::lock_guard lock(FMutex);
        return FEvents;
    }
    size_t Cycles() {
        const std::lock_guard lock(FMutex);
        return FCycles.size();
    }
    // Call only inside WaitFor's condition, or after it.
    const std::vector<TWatchEvent>& EventsSoFar() const { return FEvents; }
    const std::string& StatusSoFar() const { return FStatus; }
    const std::vector<TCycleResult>& CyclesSoFar() const { return FCycles; }
    const std::vector<TClock::time_point>& PausesEndedSoFar() const { return FPausesEnded; }

  private:
    testing::ManualClock* FClock;
    std::mutex FMutex;
    std::condition_variable FChanged;
    std::vector<TCycleResult> FCycles;
    std::string FStatus;
    std::vector<TWatchEvent> FEvents;
    std::vector<TClock::time_point> FPausesEnded;
};

// The watch thread on the stand-ins, without a window.
struct EngineRig {
    testing::FakeFiles Files;
    testing::FakeProcessSystem Processes;
    testing::FakeServices Services;
    testing::FakeWindows Windows;
    testing::FakeStarter Starter;
    testing::FakeWaits Waits;
    testing::ManualClock Clock;
    RecordingListener Listener{&Clock};
    TWatchEngine Engine;

    explicit EngineRig(TRestartTimings timings = {})
        : Engine(TEngineSystem{Files, Processes, Services, Windows, Starter, Waits, nullptr, nullptr, &Clock},
                 Listener,
                 timings) {
        Engine.Start();
    }
    // One cycle over these entries, and its result.
    TCycleResult Cycle(const std::vector<TWatchEntry>& entries, TWatchOptions options = {}) {
        const size_t before = Listener.Cycles();
        Engine.RequestCycle(entries, options);
        TCycleResult result;
        EXPECT_TRUE(Listener.WaitFor([&] {
            if (Listener.CyclesSoFar().size() <= before) {
                return false;
            }
            result = Listener.CyclesSoFar().back();
            return true;
        }));
        return result;
    }
};

std::vector<TWatchEventKind> KindsOf(const std::vector<TWatchEvent>& events) {
    std::vector<TWatchEventKind> kinds;
    for (const TWatchEvent& event : events) {
        kinds.push_back(event.Kind);
    }
    return kinds;
}

// The system prepares the watch thread: every start runs inside the host's Run, on the thread
// that Run was called on, and Run returns once the thread is asked to end.
TEST(WatchThread, RunsWholeInsideTheThreadHostItIsGiven) {
    struct TRecordingHost : IThreadHost {
        std::mutex Mutex;
        std::vector<std::string> Names;
        std::thread::id Thread;
        bool Inside = false;
        bool Returned = false;
        void Run(const std::string& threadName, const std::function<void()>& body) override {
            {
                const std::lock_guard lock(Mutex);
                Names.push_back(threadName);
                Thread = std::this_thread::get_id();
                Inside = true;
            }
            body();
            const std::lock_guard lock(Mutex);
            Inside = false;
            Returned = true;
        }
    } host;
    testing::FakeFiles files;
    testing::FakeProcessSystem processes;
    testing::FakeServices services;
    testing::FakeWindows windows;
    testing::FakeStarter starter;
    testing::FakeWaits waits;
    testing::ManualClock clock;
    RecordingListener listener{&clock};
    bool startInside = false;
    starter.OnStart = [&] {
        const std::lock_guard lock(host.Mutex);
        startInside = host.Inside && host.Thread == std::this_thread::get_id();
    };
    files.Files["C:\\Tools\\app.exe"] = "";
    {
        TWatchEngine engine(
            TEngineSystem{files, processes, services, windows, starter, waits, nullptr, &host, &clock},
            listener);
        engine.Start();
        engine.RequestCycle({{1, "app.exe", "C:\\Tools\\app.exe", ""}}, {});
        ASSERT_TRUE(listener.WaitFor([&] { return listener.CyclesSoFar().size() == 1; }));
        EXPECT_TRUE(engine.Stop(std::chrono::seconds(5)));
    }
    const std::lock_guard lock(host.Mutex);
    EXPECT_EQ(host.Names, std::vector<std::string>{kWatchThreadName});
    EXPECT_TRUE(startInside) << "the start ran outside the host";
    EXPECT_TRUE(host.Returned);
    EXPECT_EQ(starter.Requests().size(), 1u);
}

TEST(WatchEvents, APauseAndItsEndAreToldWithTheTimeItLasts) {
    EngineRig rig;
    rig.Files.Files["C:\\Tools\\app.exe"] = "";
    const std::vector<TWatchEntry> entries = {{1, "app.exe", "C:\\Tools\\app.exe", ""}};
    rig.Engine.Update(entries, {});
    const auto until = rig.Clock.Now() + std::chrono::minutes(15);
    rig.Engine.Pause(until, "12:34:56");
    ASSERT_TRUE(
        rig.Listener.WaitFor([&] { return rig.Listener.StatusSoFar() == "Watching paused until 12:34:56"; }));
    const std::vector<TWatchEvent> paused = rig.Listener.Events();
    ASSERT_EQ(KindsOf(paused), std::vector<TWatchEventKind>{TWatchEventKind::WatchingPaused});
    EXPECT_EQ(paused[0].Detail, "12:34:56");
    EXPECT_EQ(paused[0].Entry, 0u);
    EXPECT_EQ(rig.Cycle(entries).Status, "Watching paused until 12:34:56");
    EXPECT_TRUE(rig.Starter.Requests().empty());

    rig.Engine.Resume();
    ASSERT_TRUE(rig.Listener.WaitFor([&] { return rig.Listener.CyclesSoFar().size() == 2; }));
    // The cycle that watching resumes with starts what went missing.
    EXPECT_EQ(KindsOf(rig.Listener.Events()),
              (std::vector<TWatchEventKind>{TWatchEventKind::WatchingPaused, TWatchEventKind::WatchingResumed,
                                            TWatchEventKind::ProgramStarted}));
    ASSERT_TRUE(rig.Listener.WaitFor([&] { return rig.Listener.PausesEndedSoFar().size() == 1; }));
    EXPECT_TRUE(rig.Listener.WaitFor([&] { return rig.Listener.PausesEndedSoFar().front() == until; }));
    EXPECT_EQ(rig.Starter.Requests(), std::vector<std::string>{"C:\\Tools\\app.exe||C:\\Tools|normal"});
}

// The restart of a hung program, and one whose process would not end, each leave their event.
TEST(WatchEvents, AHungProgramsRestartAndAProcessThatWouldNotEndAreTold) {
    EngineRig rig(QuickHungLooks());
    rig.Files.Files["C:\\Tools\\app.exe"] = "";
    rig.Starter.Processes = &rig.Processes;
    rig.Processes.Run(300, "notepad.exe", "C:\\Windows\\notepad.exe");
    rig.Windows.TopLevel = {{7, 300, "Notepad"}};
    rig.Windows.Hung = {7};
    const std::vector<TWatchEntry> entries = {{4, "notepad.exe", "C:\\Tools\\app.exe", ""}};
    auto only = [&](TWatchEventKind kind) {
        std::vector<TWatchEvent> found;
        for (const TWatchEvent& event : rig.Listener.Events()) {
            if (event.Kind == kind) {
                found.push_back(event);
            }
        }
        return found;
    };
    EXPECT_EQ(rig.Cycle(entries).Status, "");
    const std::vector<TWatchEvent> restarted = only(TWatchEventKind::HungRestarted);
    ASSERT_EQ(restarted.size(), 1u);
    EXPECT_EQ(restarted[0].Entry, 4u);
    EXPECT_EQ(restarted[0].EntryName, "notepad.exe");
    // The start that follows is told as a start again of its own.
    const std::vector<TWatchEvent> started = only(TWatchEventKind::ProgramStarted);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].Detail, "C:\\Tools\\app.exe");
    EXPECT_TRUE(started[0].Again);
    EXPECT_TRUE(only(TWatchEventKind::HungNotEnded).empty());

    rig.Processes.Run(300, "notepad.exe", "C:\\Windows\\notepad.exe");
    rig.Starter.TaskkillEndsNothing = true;
    EXPECT_EQ(rig.Cycle(entries).Status,
              "The hung notepad.exe (process 300) did not end within 1 s; no second copy was started");
    const std::vector<TWatchEvent> notEnded = only(TWatchEventKind::HungNotEnded);
    ASSERT_EQ(notEnded.size(), 1u);
    EXPECT_EQ(notEnded[0].Entry, 4u);
    EXPECT_EQ(notEnded[0].EntryName, "notepad.exe");
    EXPECT_EQ(notEnded[0].Detail, "process 300 did not end within 1 s");
    EXPECT_EQ(only(TWatchEventKind::HungRestarted).size(), 1u);
}

// The engine's waits stop doubling where they would pass the check period it was given.
TEST(WatchEvents, TheWaitsStopDoublingAtThePeriod) {
    TRestartTimings timings;
    timings.FirstWait = std::chrono::milliseconds(300);
    EngineRig rig(timings);
    rig.Files.Files["C:\\Tools\\quick.exe"] = "";
    rig.Starter.Processes = &rig.Processes;
    TWatchOptions options;
    options.Period = std::chrono::seconds(1);
    rig.Cycle({{1, "quick.exe", "C:\\Tools\\quick.exe", ""}}, options);
    std::vector<std::chrono::milliseconds> waits;
    for (uint32_t id = 5000; id < 5005; ++id) {
        ASSERT_TRUE(rig.Listener.WaitFor([&] { return rig.Starter.Requests().size() >= id - 4999; }));
        std::erase_if(rig.Processes.Processes, [&](const auto& p) { return p.ID == id; });
        rig.Waits.End(id);
    }
    ASSERT_TRUE(rig.Listener.WaitFor([&] {
        waits.clear();
        for (const TWatchEvent& event : rig.Listener.EventsSoFar()) {
            if (event.Kind == TWatchEventKind::WaitingBeforeStart) {
                waits.push_back(event.Wait);
            }
        }
        return waits.size() >= 4;
    }));
    using std::chrono::milliseconds;
    EXPECT_EQ(waits, (std::vector<milliseconds>{milliseconds(300), milliseconds(600), milliseconds(600),
                                                milliseconds(600)}));
}

// A pause that begins between the two looks at a hung window ends nothing.
TEST(WatchEvents, APauseBetweenTheTwoLooksEndsNothing) {
    EngineRig rig(QuickHungLooks());
    rig.Files.Files["C:\\Tools\\app.exe"] = "";
    rig.Processes.Run(300, "notepad.exe", "C:\\Windows\\notepad.exe");
    rig.Windows.TopLevel = {{7, 300, "Notepad"}};
    rig.Windows.Hung = {7};
    rig.Windows.OnAsked = [&](int32_t) {
        rig.Engine.Pause(rig.Clock.Now() + std::chrono::minutes(15), "later");
    };
    rig.Cycle({{4, "notepad.exe", "C:\\Tools\\app.exe", ""}});
    EXPECT_TRUE(rig.Starter.Requests().empty());
}

// --- The restart policy ---------------------------------------------------------------------

// Each case is one program's life: how long each copy ran before it ended, and the wait before
// the next start. The first start again is at once; from the second quick exit in a row on the
// waits double; a run of 10 s or more starts the count over.
TEST(RestartPolicy, OnlyTheSecondAndLaterQuickExitsInARowWait) {
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    struct Step {
        milliseconds ranFor, wait;
    };
    struct Case {
        const char* what;
        milliseconds period;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"ran 2 s, again and again",
         seconds(60),
         {{seconds(2), seconds(0)},
          {seconds(2), seconds(1)},
          {seconds(2), seconds(2)},
          {seconds(0), seconds(4)},
          {seconds(2), seconds(8)}}},
        {"ran 9 s: still quick",
         seconds(60),
         {{seconds(9), seconds(0)}, {milliseconds(9999), seconds(1)}, {seconds(9), seconds(2)}}},
        {"ran 10 s: the count starts over",
         seconds(60),
         {{seconds(2), seconds(0)},
          {seconds(2), seconds(1)},
          {seconds(2), seconds(2)},
          {seconds(10), seconds(0)},
          {seconds(2), seconds(0)},
          {seconds(2), seconds(1)}}},
        {"ran 60 s",
         seconds(60),
         {{seconds(60), seconds(0)},
          {seconds(60), seconds(0)},
          {seconds(1), seconds(0)},
          {seconds(1), seconds(1)}}},
        {"the doubling stops before a wait passes the period",
         seconds(10),
         {{seconds(0), seconds(0)},
          {seconds(0), seconds(1)},
          {seconds(0), seconds(2)},
          {seconds(0), seconds(4)},
          {seconds(0), seconds(8)},
          {seconds(0), seconds(8)},
          {seconds(0), seconds(8)}}},
        {"a period of exactly a doubled wait is reached",
         seconds(4),
         {{seconds(0), seconds(0)},
          {seconds(0), seconds(1)},
          {seconds(0), seconds(2)},
          {seconds(0), seconds(4)},
          {seconds(0), seconds(4)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TRestartPolicy policy;
        auto now = TClock::now();
        EXPECT_EQ(policy.WaitBeforeRestart(now, c.period), milliseconds(0)) << "never started by us";
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            policy.Started(now);
            now += c.steps[i].ranFor;
            EXPECT_EQ(policy.WaitBeforeRestart(now, c.period), c.steps[i].wait);
            now += c.steps[i].wait;
        }
    }
    // A first wait longer than the period is kept: the periodic cycle cuts it short anyway.
    TRestartTimings longFirst;
    longFirst.FirstWait = seconds(20);
    TRestartPolicy policy(longFirst);
    const auto t0 = TClock::now();
    policy.Started(t0);
    EXPECT_EQ(policy.WaitBeforeRestart(t0 + seconds(1), seconds(10)), seconds(0));
    policy.Started(t0 + seconds(1));
    EXPECT_EQ(policy.WaitBeforeRestart(t0 + seconds(2), seconds(10)), seconds(20));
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
        rig.View.Selected = c.selected;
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
        rig.View.Selected = c.selected;
        rig.Controller.OnEndTask();
        EXPECT_EQ(rig.Shell.Requests, c.requests);
        EXPECT_EQ(rig.Prompts.Beeps, c.beeps);
        EXPECT_EQ(rig.View.Status, c.status);
        EXPECT_TRUE(rig.Prompts.Messages.empty());
    }
}

// --- What the watch thread tells: the History page, the "State" column, the tray ------------

TEST_F(AtOnceTest, AKilledProgramIsEndedAndStartedAgainInTheHistoryAndRunningInItsState) {
    StartWatching({{"notepad.exe", "C:\\Tools\\app.exe", ""}, {"x.exe", "C:\\gone\\x.exe", ""}});
    EXPECT_EQ(rig.Controller.StateText(1), "Running");
    EXPECT_EQ(rig.Controller.StateText(2), "File not found");
    EXPECT_EQ(rig.Controller.StateText(3), "");  // the empty last row
    EXPECT_EQ(told::HistoryOf(rig.Controller),
              std::vector<std::string>{"x.exe: File not found: C:\\gone\\x.exe"})
        << "a running program is no event";
    rig.Controller.OnClearHistory();

    rig.Starter.ClearRequests();
    auto& processes = rig.Processes.Processes;
    processes.erase(
        std::remove_if(processes.begin(), processes.end(), [](const auto& p) { return p.ID == 300; }),
        processes.end());
    rig.Waits.End(300, 3);
    // The state comes after the events of the same look.
    ASSERT_TRUE(rig.Ui.RunUntil(
        [&] { return rig.Controller.History().Size() >= 2 && rig.Controller.StateText(1) != "Running"; }));
    EXPECT_EQ(told::HistoryOf(rig.Controller),
              (std::vector<std::string>{"notepad.exe: Started again: C:\\Tools\\app.exe",
                                        "notepad.exe: Ended (exit code 3)"}));
    EXPECT_EQ(rig.Controller.StateText(1).rfind("Started ", 0), 0u) << rig.Controller.StateText(1);
    EXPECT_EQ(rig.Controller.StateText(2), "File not found");
    // The next look finds it running.
    rig.Processes.Run(400, "notepad.exe", "C:\\Tools\\app.exe");
    Cycle();
    EXPECT_EQ(rig.Controller.StateText(1), "Running");
}

// The look at once after an end finds a program by its bare name as the cycle does.
TEST_F(AtOnceTest, AProgramStartedByItsBareNameIsStartedAgainAtOnce) {
    rig.Starter.ShellFinds = {"notepad.exe"};
    StartWatching({{"notepad.exe", "notepad.exe", ""}});
    EXPECT_EQ(rig.Controller.StateText(1), "Running");
    rig.Starter.ClearRequests();
    Kill(300);
    ASSERT_TRUE(WaitForStarts(1)) << rig.Controller.StateText(1);
    EXPECT_EQ(rig.Starter.Requests(), std::vector<std::string>{"notepad.exe|||normal"});
}

TEST_F(CheckCycleTest, StartsFailuresAndServicesAreToldWithTheirStates) {
    Start();
    rig.Services.Running = {"RpcSs"};
    SetRows(
        {{"app.exe", "C:\\Tools\\app.exe", ""}, {"Spooler", "[SERVICE]", ""}, {"RpcSs", "[SERVICE]", ""}});
    rig.Starter.FailsWith = "Access is denied.";
    Cycle();
    EXPECT_EQ(told::HistoryOf(rig.Controller),
              (std::vector<std::string>{"Spooler: Start failed: Access is denied.",
                                        "app.exe: Start failed: Access is denied."}));
    EXPECT_EQ(rig.Controller.StateText(1), "Start failed");
    EXPECT_EQ(rig.Controller.StateText(2), "Service stopped");
    EXPECT_EQ(rig.Controller.StateText(3), "Service running");

    rig.Starter.FailsWith.clear();
    rig.Controller.OnClearHistory();
    Cycle();
    // Never seen running before: a first start, not a start again.
    EXPECT_EQ(told::HistoryOf(rig.Controller),
              (std::vector<std::string>{"Spooler: Service start requested: net start \"Spooler\"",
                                        "app.exe: Started: C:\\Tools\\app.exe"}));
    EXPECT_EQ(rig.Controller.StateText(1).rfind("Started ", 0), 0u) << rig.Controller.StateText(1);

    // A deleted entry leaves its state behind with its row.
    rig.Controller.WatchList().Grid.DeleteGridRow(1);
    EXPECT_EQ(rig.Controller.StateText(1), "Service stopped");
}

// Told in the order it happens: ended because it did not respond, then started again. One that
// does not end is told so, and keeps its state.
TEST_F(HungRestartTest, AHungProgramIsToldEndedAndStartedAgain) {
    rig.Windows.TopLevel = {{7, 300, "Notepad"}};
    rig.Windows.Hung = {7};
    SetRows({{"notepad.exe", "C:\\Tools\\app.exe", ""}});
    HungCycle();
    EXPECT_EQ(told::HistoryOf(rig.Controller),
              (std::vector<std::string>{"notepad.exe: Started again: C:\\Tools\\app.exe",
                                        "notepad.exe: Not responding: ended, to be started again"}));
    EXPECT_EQ(rig.Controller.StateText(1).rfind("Started ", 0), 0u) << rig.Controller.StateText(1);

    rig.Controller.OnClearHistory();
    rig.Starter.Processes = nullptr;  // taskkill ends nothing now
    rig.Processes.Run(301, "notepad.exe", "C:\\Windows\\notepad.exe");
    rig.Windows.TopLevel = {{8, 301, "Notepad"}};
    rig.Windows.Hung = {8};
    HungCycle();
    EXPECT_EQ(told::HistoryOf(rig.Controller),
              (std::vector<std::string>{"notepad.exe: Not responding, and did not end: not started again"}));
    EXPECT_EQ(rig.Controller.StateText(1), "Not responding");
}

TEST_F(AtOnceTest, AWaitBeforeTheNextStartIsToldWithItsLength) {
    StartWatching({{"quick.exe", "C:\\Tools\\quick.exe", ""}});
    rig.Files.Files["C:\\Tools\\quick.exe"] = "";
    Cycle();  // started now
    Kill(5000);
    ASSERT_TRUE(WaitForStarts(2));  // the first quick exit: at once
    Kill(5001);
    ASSERT_TRUE(rig.Ui.RunUntil([&] { return rig.Controller.StateText(1) == "Waiting 1 s"; }));
    EXPECT_EQ(told::HistoryOf(rig.Controller)[0], "quick.exe: Waiting 1 s before the next start");
}

// The state's seconds count down while it is shown, with no news from the watch thread; the
// countdown's tick redraws the column while something waits, and only then.
TEST(WaitCountdown, AWaitsSecondsCountDownWhileShown) {
    TRestartTimings timings;
    timings.FirstWait = std::chrono::milliseconds(1500);
    ControllerRig rig(timings);
    rig.Files.Files["C:\\Tools\\quick.exe"] = "";
    rig.Starter.Processes = &rig.Processes;
    rig.Start();
    rig.Controller.WatchList().Grid.SetRowCount(3);
    rig.Controller.WatchList().Grid.SetCell(0, 1, "quick.exe");
    rig.Controller.WatchList().Grid.SetCell(1, 1, "C:\\Tools\\quick.exe");
    rig.CheckNow();
    for (uint32_t id : {5000u, 5001u}) {
        ASSERT_TRUE(rig.Ui.RunUntil([&] { return rig.Waits.Watched().count(id) > 0; }));
        std::erase_if(rig.Processes.Processes, [&](const auto& p) { return p.ID == id; });
        rig.Waits.End(id);
    }
    ASSERT_TRUE(rig.Ui.RunUntil([&] { return rig.Controller.StateText(1) == "Waiting 2 s"; }))
        << rig.Controller.StateText(1);
    const int told = rig.View.StateChanges;
    rig.Controller.OnCountdownTick();
    EXPECT_EQ(rig.View.StateChanges, told + 1) << "the tick did not redraw the waiting state";
    rig.Clock.Advance(std::chrono::milliseconds(600));
    rig.Ui.RunPending();
    EXPECT_EQ(rig.Controller.StateText(1), "Waiting 1 s");
    EXPECT_EQ(rig.View.StateChanges, told + 1) << "the seconds came as news, not from the clock";
    ASSERT_TRUE(rig.Ui.RunUntil([&] { return rig.Controller.StateText(1).rfind("Started ", 0) == 0; }));
    const int started = rig.View.StateChanges;
    rig.Controller.OnCountdownTick();
    EXPECT_EQ(rig.View.StateChanges, started) << "redrawn with nothing waiting";
}

// The next cycle, a period and a second after the last one ended, starts the program if it
// comes before the wait's end: the state counts down to it. The History and the status bar say
// the wait itself.
TEST(WaitCountdown, AWaitCountsDownToTheNextCycleWhenThatComesFirst) {
    TRestartTimings timings;
    timings.FirstWait = std::chrono::seconds(20);
    ControllerRig rig(timings);
    rig.Files.Files["C:\\Tools\\quick.exe"] = "";
    rig.Starter.Processes = &rig.Processes;
    rig.Store("Period", "10");
    rig.Start();
    rig.Controller.WatchList().Grid.SetRowCount(3);
    rig.Controller.WatchList().Grid.SetCell(0, 1, "quick.exe");
    rig.Controller.WatchList().Grid.SetCell(1, 1, "C:\\Tools\\quick.exe");
    rig.CheckNow();
    for (uint32_t id : {5000u, 5001u}) {
        ASSERT_TRUE(rig.Ui.RunUntil([&] { return rig.Waits.Watched().count(id) > 0; }));
        std::erase_if(rig.Processes.Processes, [&](const auto& p) { return p.ID == id; });
        rig.Waits.End(id);
    }
    // The status text comes right after the state.
    ASSERT_TRUE(rig.Ui.RunUntil(
        [&] { return rig.Controller.StateText(1).rfind("Waiting ", 0) == 0 && !rig.View.Status.empty(); }));
    const std::string state = rig.Controller.StateText(1);
    EXPECT_TRUE(state == "Waiting 11 s" || state == "Waiting 10 s") << state;
    EXPECT_EQ(rig.View.Status, "Waiting 20 s before starting quick.exe again");
    EXPECT_EQ(told::HistoryOf(rig.Controller)[0], "quick.exe: Waiting 20 s before the next start");
}

// Balloons only from the tray, only with the option on; the tip sums the states up.
TEST_F(AtOnceTest, TheTrayTellsOfAStartAgainInABalloonAndSumsUpTheStatesInItsTip) {
    rig.Store("MinimizeToSystemTray", "ON");
    StartWatching({{"notepad.exe", "C:\\Tools\\app.exe", ""}, {"x.exe", "C:\\gone\\x.exe", ""}});
    rig.Processes.Run(301, "other.exe", "C:\\Windows\\other.exe");
    rig.Controller.WatchList().Grid.SetRowCount(4);
    rig.Controller.WatchList().Grid.SetCell(0, 3, "other.exe");
    rig.Controller.WatchList().Grid.SetCell(1, 3, "C:\\Tools\\app.exe");
    Cycle();
    Kill(300);  // in the window: no balloon
    ASSERT_TRUE(WaitForStarts(1));
    ASSERT_TRUE(rig.Ui.RunUntil([&] { return rig.Controller.History().Size() >= 2; }));
    EXPECT_TRUE(rig.View.Balloons.empty());

    rig.Controller.OnApplicationMinimized();
    ASSERT_TRUE(rig.View.InTray);
    EXPECT_EQ(rig.View.TrayHint, "TANWICK - Perdurix\n2 running, 1 not running");
    rig.Starter.ClearRequests();
    Kill(5000);
    ASSERT_TRUE(rig.Ui.RunUntil([&] { return !rig.View.Balloons.empty(); }));
    EXPECT_EQ(rig.View.Balloons,
              (std::vector<std::string>{"TANWICK - Perdurix|notepad.exe was started again"}));
    // A second one within 30 s waits for the timer.
    Kill(301);
    ASSERT_TRUE(rig.Ui.RunUntil([&] { return rig.View.BalloonTimer.has_value(); }));
    EXPECT_GT(*rig.View.BalloonTimer, std::chrono::seconds(25));
    EXPECT_LE(*rig.View.BalloonTimer, std::chrono::seconds(30));
    EXPECT_EQ(rig.View.Balloons.size(), 1u);

    // Turned off, the option drops what waits.
    rig.Controller.OnOptionChosen(TMenuOption::NotifyFromTray);
    EXPECT_EQ(rig.Profile.Values[ControllerRig::SettingsPath()]["NotifyFromTray"], "OFF");
    rig.Controller.OnBalloonTimer();
    EXPECT_EQ(rig.View.Balloons.size(), 1u);
}

}  // namespace
}  // namespace perdurix
