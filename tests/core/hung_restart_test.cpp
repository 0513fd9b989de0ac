// The restart of hung programs within a cycle.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine_fixtures.h"

namespace perdurix {
namespace {

using namespace engine_tests;

// --- Hung-program restart -------------------------------------------------------------------

TEST(HungTimings, TheSecondLookComesAtLeastFiveSecondsAfterTheFirst) {
    EXPECT_GE(TRestartTimings{}.HungSecondLook, std::chrono::seconds(5));
    EXPECT_EQ(TRestartTimings{}.HungEndWait, std::chrono::seconds(10));
}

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
    rig.Select(0);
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
    EXPECT_EQ(rig.StateAt(0), "Not responding");
    EXPECT_EQ(rig.StateAt(1), "Running");
    EXPECT_EQ(rig.Processes.Processes.size(), 4u) << "a process was ended";
    EXPECT_TRUE(told::HistoryOf(rig.Controller).empty());
    // It answers again: so says its state.
    rig.Windows.Hung.clear();
    EXPECT_TRUE(HungCycle().empty());
    EXPECT_EQ(rig.StateAt(0), "Running");

    rig.Controller.OnOptionChosen(TMenuOption::RestartUnresponsiveApplications);
    rig.Windows.Hung = {7, 8};
    SetRows({{"spoolsv.exe", "[SERVICE]", ""}, {"pad.exe", "C:\\Tools\\app.exe", ""}});
    rig.Services.Running = {"spoolsv.exe"};
    EXPECT_TRUE(HungCycle().empty());  // a service never; pad.exe runs (suffix) but has no window of its own
    EXPECT_EQ(rig.Windows.TopLevelEnumerations, 3);
    EXPECT_EQ(rig.StateAt(0), "Service running");
    EXPECT_EQ(rig.StateAt(1), "Running");
}

}  // namespace
}  // namespace perdurix
