#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/engine/launcher.h"
#include "core/engine/watchdog.h"
#include "core/engine/windows.h"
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
        {"\"C:\\App\\app.exe\" -name \"x y\"", "", Mode::UseExecutableDirectory, "C:\\App\\app.exe", "",
         "C:\\App"},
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
    const std::vector<TCalisanProgram> windows = {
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
        const TCalisanProgram* match = MatchWindow(windows, c.name);
        EXPECT_EQ(match == nullptr ? 0 : match->FHandle, c.handle);
    }
}

// --- The check cycle ------------------------------------------------------------------------

class CheckCycleTest : public ::testing::Test {
  protected:
    ControllerRig rig;

    CheckCycleTest() {
        rig.Files.Files["C:\\Tools\\app.exe"] = "";
        rig.Files.Files["C:\\Program Files\\Tool\\tool.exe"] = "";
        rig.Processes.Run(4, "System");
        rig.Processes.Run(300, "notepad.exe", "C:\\Windows\\notepad.exe");
        rig.Services.Running = {"RpcSs", "Spooler"};
    }

    void Start(const std::string& autoCheck = "ON") {
        rig.Store(keys::AutoCheck, autoCheck);
        rig.Start();
        rig.ConnectCheckNow();
    }
    void SetRows(const std::vector<Row>& rows) {
        TWatchGrid& grid = rig.Controller.WatchList().S;
        grid.SetRowCount(static_cast<int>(rows.size()) + 2);
        for (size_t r = 0; r < rows.size(); ++r) {
            for (int c = 0; c < TWatchGrid::ColCount; ++c) {
                grid.SetCell(c, static_cast<int>(r) + 1, rows[r][static_cast<size_t>(c)]);
            }
        }
    }
    std::vector<std::string> Cycle() {
        rig.Shell.Requests.clear();
        rig.Controller.BitBtn1Click();
        return rig.Shell.Requests;
    }
};

TEST_F(CheckCycleTest, EachRowIsCheckedAndWhatIsMissingStarted) {
    struct Case {
        const char* what;
        Row row;
        std::vector<std::string> requests;
        std::string status;
    };
    const std::vector<Case> cases = {
        {"running, full path ends with the name", {"notepad.exe", "C:\\Tools\\app.exe", ""}, {}, ""},
        {"suffix test", {"pad.exe", "C:\\Tools\\app.exe", ""}, {}, ""},
        {"ASCII folding", {"NOTEPAD.EXE", "C:\\Tools\\app.exe", ""}, {}, ""},
        {"missing program",
         {"app.exe", "C:\\Tools\\app.exe", ""},
         {"main|C:\\Tools\\app.exe||C:\\Tools|normal"},
         ""},
        {"start text and directory trimmed, name is not",
         {" app.exe", "  \"C:\\Program Files\\Tool\\tool.exe\" /min \t", " D:\\Work "},
         {"main|C:\\Program Files\\Tool\\tool.exe| /min|D:\\Work|normal"},
         ""},
        {"a name that is a path matches no process whose path is unreadable",
         {"C:\\Windows\\System", "C:\\Tools\\app.exe", ""},
         {"main|C:\\Tools\\app.exe||C:\\Tools|normal"},
         ""},
        {"missing start file",
         {"app.exe", "C:\\Tools\\gone.exe", ""},
         {},
         "File not found: C:\\Tools\\gone.exe"},
        {"a quote never closed", {"app.exe", "\"C:\\Tools\\app.exe", ""}, {}, "File not found: "},
        {"empty start", {"app.exe", "", ""}, {}, "File not found: "},
        {"a marker in lower case is a path", {"Spooler", "[service]", ""}, {}, "File not found: [service]"},
        {"running service", {"Spooler", "[SERVICE]", ""}, {}, ""},
        {"service suffix test", {"pooler", " [SERVICE] ", ""}, {}, ""},
        {"stopped service", {"PlugPlay", "[SERVICE]", ""}, {"main|<net>|start \"PlugPlay\"|-|normal"}, ""},
        {"a quote in a service name never reaches net", {"x\" /y", "[SERVICE]", ""}, {}, "Error: x\" /y"},
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetRows({c.row});
        EXPECT_EQ(Cycle(), c.requests);
        EXPECT_EQ(rig.View.Status, c.status);
    }
}

TEST_F(CheckCycleTest, EmptyNamesAreNotEntries) {
    Start();
    for (const std::vector<Row>& rows :
         {std::vector<Row>{}, std::vector<Row>{{"", "C:\\Tools\\gone.exe", "x"}}}) {
        SetRows(rows);
        rig.View.Period = "30";
        EXPECT_TRUE(Cycle().empty());
        EXPECT_EQ(rig.View.Status, "Empty list!");
        EXPECT_EQ(rig.Controller.Countdown(), 31);
        EXPECT_TRUE(rig.View.Timer1Enabled);
    }
}

TEST_F(CheckCycleTest, OnlyTheLastFailingRowsMessageRemainsAndEveryRowIsChecked) {
    Start();
    SetRows({
        {"a.exe", "C:\\gone\\a.exe", ""},
        {"b.exe", "C:\\gone\\b.exe", ""},
        {"app.exe", "C:\\Tools\\app.exe", ""},
        {"app.exe", "C:\\Tools\\app.exe", ""},  // the same name twice is checked twice
    });
    EXPECT_EQ(Cycle().size(), 2u);
    EXPECT_EQ(rig.View.Status, "File not found: C:\\gone\\b.exe");
    EXPECT_EQ(rig.Processes.Enumerations, 2);  // one fresh snapshot per process entry
}

TEST_F(CheckCycleTest, ServiceListUnavailableCountsEveryServiceAsStopped) {
    Start();
    rig.Services.Reachable = false;
    SetRows({{"Spooler", "[SERVICE]", ""}, {"RpcSs", "[SERVICE]", ""}});
    EXPECT_EQ(Cycle(), (std::vector<std::string>{"main|<net>|start \"Spooler\"|-|normal",
                                                 "main|<net>|start \"RpcSs\"|-|normal"}));
    EXPECT_EQ(rig.Services.Calls, 2);  // one fresh list per service entry
}

TEST_F(CheckCycleTest, AFailedStartIsReportedAndTheCycleGoesOn) {
    Start();
    rig.Shell.Throws = true;
    SetRows({{"app.exe", " C:\\Tools\\app.exe ", ""},
             {"x.exe", "C:\\gone\\x.exe", ""},
             {"notepad.exe", "C:\\Tools\\app.exe", ""}});
    rig.Controller.BitBtn1Click();
    EXPECT_EQ(rig.View.Status, "File not found: C:\\gone\\x.exe");
    SetRows({{"x.exe", "C:\\gone\\x.exe", ""}, {"app.exe", " C:\\Tools\\app.exe ", ""}});
    rig.Controller.BitBtn1Click();
    EXPECT_EQ(rig.View.Status, "Error: C:\\Tools\\app.exe");
}

TEST_F(CheckCycleTest, FrameCursorCountdownAndEventsBetweenRows) {
    Start();
    SetRows({{"notepad.exe", "C:\\Tools\\app.exe", ""}, {"Spooler", "[SERVICE]", ""}});
    rig.View.Events.clear();
    rig.View.Period = "20";
    Cycle();
    EXPECT_EQ(rig.View.Cursor, (std::vector<bool>{true, false}));
    // Once before the first row, so the caption and cursor show, and once before each later
    // row (the empty last row too).
    EXPECT_EQ(rig.View.Events, (std::vector<std::string>(3, "processmessages")));
    EXPECT_EQ(rig.Controller.Countdown(), 21);
    EXPECT_TRUE(rig.View.Timer1Enabled);
}

TEST_F(CheckCycleTest, WithAutoCheckOffTheTimerStaysStoppedAndTheCountdownUnchanged) {
    Start("OFF");
    SetRows({{"app.exe", "C:\\Tools\\app.exe", ""}});
    const int64_t before = rig.Controller.Countdown();
    rig.View.Period = "20";
    EXPECT_EQ(Cycle().size(), 1u);
    EXPECT_FALSE(rig.View.Timer1Enabled);
    EXPECT_EQ(rig.Controller.Countdown(), before);
}

TEST_F(CheckCycleTest, AClickDuringTheCycleDoesNotRunASecondCycleInsideIt) {
    Start();
    SetRows({{"app.exe", "C:\\Tools\\app.exe", ""}});
    rig.View.OnEvents = [this] { rig.View.ClickCheckNow(); };
    EXPECT_EQ(Cycle().size(), 1u);
    EXPECT_EQ(rig.Processes.Enumerations, 1);
    EXPECT_FALSE(rig.Controller.CycleRunning());
    EXPECT_EQ(Cycle().size(), 1u);  // and the next click runs normally
}

TEST_F(CheckCycleTest, RowsChangedDuringTheCycleAreReadAfresh) {
    Start();
    SetRows({{"notepad.exe", "C:\\Tools\\app.exe", ""},
             {"a.exe", "C:\\Tools\\app.exe", ""},
             {"b.exe", "C:\\Tools\\app.exe", ""}});
    rig.View.OnEvents = [this] {  // handled before the first row
        rig.View.OnEvents = [this] { rig.Controller.WatchList().S.DeleteGridRow(2); };
    };
    EXPECT_EQ(Cycle(), (std::vector<std::string>{"main|C:\\Tools\\app.exe||C:\\Tools|normal"}));
    EXPECT_EQ(rig.Processes.Enumerations, 2);  // notepad.exe, then b.exe in a.exe's place
}

TEST_F(CheckCycleTest, EndingTheProgramStopsTheCycle) {
    Start();
    SetRows({{"a.exe", "C:\\Tools\\app.exe", ""}, {"b.exe", "C:\\Tools\\app.exe", ""}});
    rig.View.OnEvents = [this] { rig.View.OnEvents = [this] { rig.View.Ending = true; }; };
    EXPECT_EQ(Cycle().size(), 1u);
}

TEST_F(CheckCycleTest, AnErrorEndsTheCycleButTheWatchGoesOn) {
    Start();
    rig.Windows.Windows = {{"Notepad", "C:\\Windows\\notepad.exe", 7}};
    rig.Windows.Hung = {7};
    SetRows({{"notepad.exe", "C:\\Tools\\app.exe", ""}, {"app.exe", "C:\\Tools\\app.exe", ""}});
    rig.Shell.Throws = true;  // taskkill is asked for, then the restart fails
    rig.View.Period = "15";
    EXPECT_THROW(rig.Controller.BitBtn1Click(), std::runtime_error);
    EXPECT_EQ(rig.Processes.Enumerations, 1);  // the second row was not checked
    EXPECT_EQ(rig.View.Cursor.back(), false);
    EXPECT_EQ(rig.Controller.Countdown(), 16);
    EXPECT_TRUE(rig.View.Timer1Enabled);
    EXPECT_FALSE(rig.Controller.CycleRunning());
}

// --- Hung-program restart -------------------------------------------------------------------

TEST_F(CheckCycleTest, AHungWindowIsEndedAndItsProgramStartedASecondLater) {
    Start();
    std::vector<std::string> journal;
    rig.Shell.Journal = &journal;
    rig.Windows.Windows = {
        {"Notepad", "C:\\Other\\other.exe", 5},  // the same title in another program
        {"Notepad", "C:\\Windows\\notepad.exe", 7},
    };
    SetRows({{"NOTEPAD.EXE", "C:\\Tools\\app.exe -x", "D:\\Work"}});
    rig.Files.Files["C:\\Tools\\app.exe -x"] = "";

    rig.View.OnEvents = [&] {  // before the first row
        rig.View.OnEvents = [&] { journal.push_back("waited"); };
    };
    rig.Windows.Hung = {5};  // only the other program hangs: nothing happens
    EXPECT_TRUE(Cycle().empty());

    rig.Windows.Hung = {7};
    rig.View.Events.clear();
    journal.clear();
    rig.View.OnEvents = [&] { rig.View.OnEvents = [&] { journal.push_back("waited"); }; };
    Cycle();
    EXPECT_EQ(journal, (std::vector<std::string>{"none|<taskkill>|/F /IM \"NOTEPAD.EXE\"|-|hidden", "waited",
                                                 "main|C:\\Tools\\app.exe -x||D:\\Work|normal"}));
    EXPECT_EQ(std::count(rig.View.Events.begin(), rig.View.Events.end(), "delay 1000"), 1);

    rig.Windows.Destroyed = {7};  // closed since the enumeration
    EXPECT_TRUE(Cycle().empty());
}

TEST_F(CheckCycleTest, RestartIsOnlyTriedWithTheOptionOnAndForProcessEntries) {
    rig.Store(keys::RestartUnresponsiveApplications, "OFF");
    Start();
    rig.Windows.Windows = {{"Notepad", "C:\\Windows\\notepad.exe", 7}, {"Spooler", "C:\\spoolsv.exe", 8}};
    rig.Windows.Hung = {7, 8};
    SetRows({{"notepad.exe", "C:\\Tools\\app.exe", ""}});
    EXPECT_TRUE(Cycle().empty());
    EXPECT_EQ(rig.Windows.Enumerations, 0);

    rig.Controller.RestartUnresponsiveApplications1Click();
    EXPECT_EQ(rig.Profile.Values[ControllerRig::SettingsPath()][keys::RestartUnresponsiveApplications], "ON");
    SetRows({{"spoolsv.exe", "[SERVICE]", ""}, {"pad.exe", "C:\\Tools\\app.exe", ""}});
    rig.Services.Running = {"spoolsv.exe"};
    EXPECT_TRUE(Cycle().empty());  // a service never; pad.exe runs (suffix) but has no window of its own
    EXPECT_EQ(rig.Windows.Enumerations, 1);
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
        rig.Controller.IsAppResponding1Click();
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
        rig.Controller.EndTask1Click();
        EXPECT_EQ(rig.Shell.Requests, c.requests);
        EXPECT_EQ(rig.Prompts.Beeps, c.beeps);
        EXPECT_EQ(rig.View.Status, c.status);
        EXPECT_TRUE(rig.Prompts.Messages.empty());
    }
}

// The hung-program restart ends nothing for such a name either, and so starts no second copy
// beside the hung one; the status text says why.
TEST_F(CheckCycleTest, HungProgramWithAWildcardNameIsNeitherEndedNorStartedAgain) {
    Start();
    rig.Processes.Run(500, "note*", "C:\\Odd\\note*");
    rig.Windows.Windows = {{"Odd", "C:\\Odd\\note*", 9}};
    rig.Windows.Hung = {9};
    SetRows({{"note*", "C:\\Tools\\app.exe", ""}});
    EXPECT_TRUE(Cycle().empty());
    EXPECT_EQ(rig.Windows.Enumerations, 1);  // the window was found hung
    EXPECT_EQ(rig.View.Status, TaskkillRefusal("note*"));
    EXPECT_EQ(std::count(rig.View.Events.begin(), rig.View.Events.end(), "delay 1000"), 0);
}

}  // namespace
}  // namespace perdurix
