// Between cycles: programs and services that end are looked at and started again at once, or
// after the waits of quick exits.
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

// --- Told at once when a program ends -------------------------------------------------------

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
        other.Controller.WatchList().Entries.Append({"notepad.exe", "C:\\Tools\\app.exe", ""});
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
    (void)rig.Controller.WatchList().Entries.Remove(rig.EntryAt(0));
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
    ASSERT_TRUE(rig.Ui.RunUntil([&] { return rig.StateAt(0) == "File not found"; }));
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
        rig.Controller.WatchList().Entries.Append({"PlugPlay", "[SERVICE]", ""});
        rig.Controller.WatchList().Entries.Append({"notepad.exe", "C:\\Tools\\app.exe", ""});
        rig.CheckNow();
        ASSERT_EQ(rig.Starter.Requests(), std::vector<std::string>{"<net>|start \"PlugPlay\"|-|normal"});
        if (upAtOnce) {
            EXPECT_TRUE(rig.Ui.RunUntil([&] { return rig.StateAt(0) == "Service running"; },
                                        std::chrono::milliseconds(1000)))
                << rig.StateAt(0);
        } else {
            EXPECT_EQ(rig.StateAt(0), "Service stopped");
            std::erase_if(rig.Processes.Processes, [](const auto& p) { return p.ID == 300; });
            rig.Waits.End(300);
            EXPECT_TRUE(rig.Ui.RunUntil([&] { return rig.Starter.Requests().size() == 2; },
                                        std::chrono::milliseconds(1000)))
                << "the program waited for the service's look";
            EXPECT_EQ(rig.StateAt(0), "Service stopped");
            rig.Services.Running.push_back("PlugPlay");
            EXPECT_TRUE(rig.Ui.RunUntil([&] { return rig.StateAt(0) == "Service running"; }));
        }
        // Running now, it is waited on: its next stop is heard.
        EXPECT_TRUE(
            rig.Ui.RunUntil([&] { return rig.ServiceWaits.Watched() == std::set<std::string>{"PlugPlay"}; }));
    }
}

// --- What the watch thread tells: the History page, the "State" column, the tray ------------

TEST_F(AtOnceTest, AKilledProgramIsEndedAndStartedAgainInTheHistoryAndRunningInItsState) {
    StartWatching({{"notepad.exe", "C:\\Tools\\app.exe", ""}, {"x.exe", "C:\\gone\\x.exe", ""}});
    EXPECT_EQ(rig.StateAt(0), "Running");
    EXPECT_EQ(rig.StateAt(1), "File not found");
    EXPECT_EQ(rig.StateAt(2), "");  // the list view's "new" line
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
    ASSERT_TRUE(
        rig.Ui.RunUntil([&] { return rig.Controller.History().Size() >= 2 && rig.StateAt(0) != "Running"; }));
    EXPECT_EQ(told::HistoryOf(rig.Controller),
              (std::vector<std::string>{"notepad.exe: Started again: C:\\Tools\\app.exe",
                                        "notepad.exe: Ended (exit code 3)"}));
    EXPECT_EQ(rig.StateAt(0).rfind("Started ", 0), 0u) << rig.StateAt(0);
    EXPECT_EQ(rig.StateAt(1), "File not found");
    // The next look finds it running.
    rig.Processes.Run(400, "notepad.exe", "C:\\Tools\\app.exe");
    Cycle();
    EXPECT_EQ(rig.StateAt(0), "Running");
}

// The look at once after an end finds a program by its bare name as the cycle does.
TEST_F(AtOnceTest, AProgramStartedByItsBareNameIsStartedAgainAtOnce) {
    rig.Starter.ShellFinds = {"notepad.exe"};
    StartWatching({{"notepad.exe", "notepad.exe", ""}});
    EXPECT_EQ(rig.StateAt(0), "Running");
    rig.Starter.ClearRequests();
    Kill(300);
    ASSERT_TRUE(WaitForStarts(1)) << rig.StateAt(0);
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
    EXPECT_EQ(rig.StateAt(0), "Start failed");
    EXPECT_EQ(rig.StateAt(1), "Service stopped");
    EXPECT_EQ(rig.StateAt(2), "Service running");

    rig.Starter.FailsWith.clear();
    rig.Controller.OnClearHistory();
    Cycle();
    // Never seen running before: a first start, not a start again.
    EXPECT_EQ(told::HistoryOf(rig.Controller),
              (std::vector<std::string>{"Spooler: Service start requested: net start \"Spooler\"",
                                        "app.exe: Started: C:\\Tools\\app.exe"}));
    EXPECT_EQ(rig.StateAt(0).rfind("Started ", 0), 0u) << rig.StateAt(0);

    // A deleted entry leaves its state behind with its row.
    (void)rig.Controller.WatchList().Entries.Remove(rig.EntryAt(0));
    EXPECT_EQ(rig.StateAt(0), "Service stopped");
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
    EXPECT_EQ(rig.StateAt(0).rfind("Started ", 0), 0u) << rig.StateAt(0);

    rig.Controller.OnClearHistory();
    rig.Starter.Processes = nullptr;  // taskkill ends nothing now
    rig.Processes.Run(301, "notepad.exe", "C:\\Windows\\notepad.exe");
    rig.Windows.TopLevel = {{8, 301, "Notepad"}};
    rig.Windows.Hung = {8};
    HungCycle();
    EXPECT_EQ(told::HistoryOf(rig.Controller),
              (std::vector<std::string>{"notepad.exe: Not responding, and did not end: not started again"}));
    EXPECT_EQ(rig.StateAt(0), "Not responding");
}

TEST_F(AtOnceTest, AWaitBeforeTheNextStartIsToldWithItsLength) {
    StartWatching({{"quick.exe", "C:\\Tools\\quick.exe", ""}});
    rig.Files.Files["C:\\Tools\\quick.exe"] = "";
    Cycle();  // started now
    Kill(5000);
    ASSERT_TRUE(WaitForStarts(2));  // the first quick exit: at once
    Kill(5001);
    ASSERT_TRUE(rig.Ui.RunUntil([&] { return rig.StateAt(0) == "Waiting 1 s"; }));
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
    rig.Controller.WatchList().Entries.Append({"quick.exe", "C:\\Tools\\quick.exe", ""});
    rig.CheckNow();
    for (uint32_t id : {5000u, 5001u}) {
        ASSERT_TRUE(rig.Ui.RunUntil([&] { return rig.Waits.Watched().count(id) > 0; }));
        std::erase_if(rig.Processes.Processes, [&](const auto& p) { return p.ID == id; });
        rig.Waits.End(id);
    }
    ASSERT_TRUE(rig.Ui.RunUntil([&] { return rig.StateAt(0) == "Waiting 2 s"; })) << rig.StateAt(0);
    const int told = rig.View.StateChanges;
    rig.Controller.OnCountdownTick();
    EXPECT_EQ(rig.View.StateChanges, told + 1) << "the tick did not redraw the waiting state";
    rig.Clock.Advance(std::chrono::milliseconds(600));
    rig.Ui.RunPending();
    EXPECT_EQ(rig.StateAt(0), "Waiting 1 s");
    EXPECT_EQ(rig.View.StateChanges, told + 1) << "the seconds came as news, not from the clock";
    ASSERT_TRUE(rig.Ui.RunUntil([&] { return rig.StateAt(0).rfind("Started ", 0) == 0; }));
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
    rig.Controller.WatchList().Entries.Append({"quick.exe", "C:\\Tools\\quick.exe", ""});
    rig.CheckNow();
    for (uint32_t id : {5000u, 5001u}) {
        ASSERT_TRUE(rig.Ui.RunUntil([&] { return rig.Waits.Watched().count(id) > 0; }));
        std::erase_if(rig.Processes.Processes, [&](const auto& p) { return p.ID == id; });
        rig.Waits.End(id);
    }
    // The status text comes right after the state.
    ASSERT_TRUE(rig.Ui.RunUntil(
        [&] { return rig.StateAt(0).rfind("Waiting ", 0) == 0 && !rig.View.Status.empty(); }));
    const std::string state = rig.StateAt(0);
    EXPECT_TRUE(state == "Waiting 11 s" || state == "Waiting 10 s") << state;
    EXPECT_EQ(rig.View.Status, "Waiting 20 s before starting quick.exe again");
    EXPECT_EQ(told::HistoryOf(rig.Controller)[0], "quick.exe: Waiting 20 s before the next start");
}

// Balloons only from the tray, only with the option on; the tip sums the states up.
TEST_F(AtOnceTest, TheTrayTellsOfAStartAgainInABalloonAndSumsUpTheStatesInItsTip) {
    rig.Store("MinimizeToSystemTray", "ON");
    StartWatching({{"notepad.exe", "C:\\Tools\\app.exe", ""}, {"x.exe", "C:\\gone\\x.exe", ""}});
    rig.Processes.Run(301, "other.exe", "C:\\Windows\\other.exe");
    rig.Controller.WatchList().Entries.Append({"other.exe", "C:\\Tools\\app.exe", ""});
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
    EXPECT_EQ(rig.View.BalloonWarnings, std::vector<bool>{false});  // the information icon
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
