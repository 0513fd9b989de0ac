// The window's own options through the controller: the countdown to the watch thread's next
// cycle, "Auto Check", "Display Countdown", the period field, the tray, Reset to Defaults and
// the online help.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "controller_fixture.h"
#include "core/app/identity.h"
#include "core/app/main_controller.h"
#include "core/app/settings.h"
#include "fakes.h"

namespace perdurix {
namespace {

using namespace std::string_literals;
using testing::ControllerRig;
using ControllerTest = testing::ControllerTest;

// --- Countdown ------------------------------------------------------------------------------

// The watch thread starts the cycle itself at its deadline; the caption only shows what is left
// of it, rounded up, so 0 shows only once the cycle is due.
TEST_F(ControllerTest, CountdownShowsSecondsLeftAndTheCycleComesExactlyAtZero) {
    rig.Store(keys::Period, "10");
    rig.Start();
    ASSERT_EQ(controller.Countdown(), 10);
    rig.EndStartCycle();
    for (int left = 10; left >= 1; --left) {
        Tick();
        EXPECT_EQ(view.Caption, "Check Now (" + std::to_string(left) + " seconds)");
    }
    EXPECT_EQ(controller.CyclesEnded(), 1);
    Tick();
    EXPECT_EQ(controller.CyclesEnded(), 2) << "the cycle is due a period and a second after the last";
    // A late or missed tick moves nothing: the next cycle is due from the last one's end.
    rig.Clock.Advance(std::chrono::seconds(10));
    rig.Ui.RunPending();
    EXPECT_EQ(controller.CyclesEnded(), 2);
    Tick();
    EXPECT_EQ(controller.CyclesEnded(), 3);
}

TEST_F(ControllerTest, NextCycleStartsPeriodPlusOneSecondAfterTheLastOne) {
    rig.Store(keys::Period, "10");
    rig.Start();
    rig.EndStartCycle();
    Tick(10);
    rig.Clock.Advance(std::chrono::seconds(1));
    rig.Ui.RunPending();
    ASSERT_EQ(controller.CyclesEnded(), 2);
    EXPECT_EQ(view.Caption, "Check Now") << "the cycle resets the caption";
    EXPECT_TRUE(view.CountdownRunning);
    Tick();
    EXPECT_EQ(view.Caption, "Check Now (10 seconds)") << "one second after the cycle the period shows";
    Tick(9);
    EXPECT_EQ(view.Caption, "Check Now (1 seconds)");
    EXPECT_EQ(controller.CyclesEnded(), 2);
    Tick();
    EXPECT_EQ(controller.CyclesEnded(), 3);
}

// "Check Now" is a cycle like the periodic one: the next comes a period and a second after it.
TEST_F(ControllerTest, CheckNowMovesTheNextCycle) {
    rig.Store(keys::Period, "10");
    rig.Start();
    rig.EndStartCycle();
    Tick(6);
    rig.CheckNow();
    EXPECT_EQ(controller.Countdown(), 11);
    Tick(10);
    EXPECT_EQ(controller.CyclesEnded(), 2) << "the cycle the click replaced came anyway";
    Tick();
    EXPECT_EQ(controller.CyclesEnded(), 3);
}

// With the caption off nothing on screen counts down: the timer stops, and the watch thread
// still starts the cycle on time.
TEST_F(ControllerTest, CountdownRunsUnseenWithDisplayOff) {
    rig.Store(keys::Period, "10");
    rig.Store("DisplayCountdown", "OFF");
    rig.Start();
    rig.EndStartCycle();
    EXPECT_FALSE(view.CountdownRunning);
    Tick(10);
    EXPECT_EQ(view.Caption, "Check Now");
    EXPECT_EQ(controller.CyclesEnded(), 1);
    Tick();
    EXPECT_EQ(controller.CyclesEnded(), 2);
    EXPECT_EQ(view.Caption, "Check Now");
}

TEST_F(ControllerTest, CheckCyclePausesAndRestartsTheCountdown) {
    struct Case {
        bool autoCheck;
        std::string periodText;
        int64_t countdown;  // after the click; -1: left as it was
    };
    const std::vector<Case> cases = {
        {true, "45", 46},
        {true, "3", 11},    // typed below the range
        {true, "abc", 11},  // not a number
        {true, "123456789", 100000000},
        {false, "45", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.periodText + (c.autoCheck ? " auto" : " manual"));
        ControllerRig fresh;
        fresh.Store("AutoCheck", c.autoCheck ? "ON" : "OFF");
        fresh.Start();
        fresh.Controller.OnCountdownTick();
        fresh.View.Period = c.periodText;
        fresh.Controller.OnPeriodChanged(c.periodText);
        fresh.Profile.WriteLog.clear();
        const int64_t before = fresh.Controller.Countdown();
        fresh.View.Status = "notepad.exe started";
        fresh.CheckNow();
        EXPECT_EQ(fresh.View.Status, kEmptyListHint);
        EXPECT_EQ(fresh.View.Caption, "Check Now");
        EXPECT_EQ(fresh.View.CountdownRunning, c.autoCheck);
        EXPECT_EQ(fresh.Controller.Countdown(), c.countdown < 0 ? before : c.countdown);
        EXPECT_TRUE(fresh.Profile.WriteLog.empty());
    }
}

// --- Auto Check, Display Countdown and the period field -------------------------------------

TEST_F(ControllerTest, AutoCheckOffStopsEverythingAtOnce) {
    rig.Start();
    rig.EndStartCycle();
    Tick(6);
    ASSERT_EQ(view.Caption, "Check Now (55 seconds)");
    controller.OnOptionChosen(TMenuOption::AutoCheck);
    EXPECT_FALSE(controller.IsChecked(TMenuOption::AutoCheck));
    EXPECT_FALSE(view.Checked[TMenuOption::AutoCheck]);
    EXPECT_FALSE(view.CountdownRunning);
    EXPECT_FALSE(view.PeriodRowVisible);
    EXPECT_EQ(view.Caption, "Check Now");
    EXPECT_EQ(controller.Countdown(), 55) << "the countdown keeps its value";
    EXPECT_EQ(rig.Profile.WriteLog, (std::vector<std::string>{"AutoCheck=OFF"}));
}

TEST_F(ControllerTest, AutoCheckOnArmsFromThePeriodAndShowsItFromTheNextTick) {
    struct Case {
        std::string periodText;
        int64_t countdown;
    };
    const std::vector<Case> cases = {{"20", 21}, {"5", 11}, {"", 11}, {"100000000", 100000000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.periodText);
        ControllerRig fresh;
        fresh.Store("AutoCheck", "OFF");
        fresh.Start();
        fresh.View.Period = c.periodText;
        fresh.Controller.OnPeriodChanged(c.periodText);
        fresh.Profile.WriteLog.clear();
        fresh.Controller.OnOptionChosen(TMenuOption::AutoCheck);
        EXPECT_TRUE(fresh.Controller.IsChecked(TMenuOption::AutoCheck));
        EXPECT_TRUE(fresh.View.Checked[TMenuOption::AutoCheck]);
        EXPECT_TRUE(fresh.View.CountdownRunning);
        EXPECT_TRUE(fresh.View.PeriodRowVisible);
        EXPECT_EQ(fresh.Controller.Countdown(), c.countdown);
        EXPECT_EQ(fresh.View.Caption, "Check Now") << "not touched until the next tick";
        EXPECT_EQ(fresh.Profile.WriteLog, (std::vector<std::string>{"AutoCheck=ON"}));
        fresh.Clock.Advance(std::chrono::seconds(1));
        fresh.Controller.OnCountdownTick();
        EXPECT_EQ(fresh.View.Caption, "Check Now (" + std::to_string(c.countdown - 1) + " seconds)");
    }
}

TEST_F(ControllerTest, DisplayCountdownOffRestoresCaptionWhileTheCountdownRunsOn) {
    rig.Store(keys::Period, "10");
    rig.Start();
    rig.EndStartCycle();
    Tick(4);
    ASSERT_EQ(view.Caption, "Check Now (7 seconds)");
    controller.OnOptionChosen(TMenuOption::DisplayCountdown);
    EXPECT_FALSE(controller.IsChecked(TMenuOption::DisplayCountdown));
    EXPECT_FALSE(view.Checked[TMenuOption::DisplayCountdown]);
    EXPECT_EQ(view.Caption, "Check Now");
    EXPECT_EQ(rig.Profile.WriteLog, (std::vector<std::string>{"Period=10", "DisplayCountdown=OFF"}));
    EXPECT_FALSE(view.CountdownRunning) << "nothing on screen counts down";
    Tick(6);
    EXPECT_EQ(view.Caption, "Check Now");
    EXPECT_EQ(controller.CyclesEnded(), 1);
    Tick();
    EXPECT_EQ(controller.CyclesEnded(), 2) << "the next cycle still starts on time";

    controller.OnOptionChosen(TMenuOption::DisplayCountdown);
    EXPECT_TRUE(controller.IsChecked(TMenuOption::DisplayCountdown));
    EXPECT_EQ(view.Caption, "Check Now") << "changes at the next tick";
    EXPECT_TRUE(view.CountdownRunning);
    EXPECT_EQ(rig.Profile.WriteLog.back(), "DisplayCountdown=ON");
}

TEST_F(ControllerTest, DisplayCountdownOnWithAutoCheckOffChangesNothingVisible) {
    rig.Store("AutoCheck", "OFF");
    rig.Store("DisplayCountdown", "OFF");
    rig.Start();
    controller.OnOptionChosen(TMenuOption::DisplayCountdown);
    EXPECT_TRUE(view.Checked[TMenuOption::DisplayCountdown]);
    EXPECT_EQ(view.Caption, "Check Now");
    EXPECT_FALSE(view.CountdownRunning);
    EXPECT_FALSE(view.PeriodRowVisible);
}

TEST_F(ControllerTest, PeriodChangeWritesWhatIsReadAndArmsWithinRange) {
    struct Case {
        std::string text;
        const char* written;
        int64_t countdown;
    };
    const std::vector<Case> cases = {
        {"30", "Period=30", 31},
        {"10", "Period=10", 11},
        {"99999999", "Period=99999999", 100000000},
        {"abc", "Period=10", 11},
        {"", "Period=10", 11},
        {"3x", "Period=10", 11},
        {"99999999999999999999", "Period=10", 11},  // beyond 64 bits: not a number
        // Typed out of range: written as read, armed within the range.
        {"5", "Period=5", 11},
        {"0", "Period=0", 11},
        {"-7", "Period=-7", 11},
        {"123456789", "Period=123456789", 100000000},
    };
    for (bool autoCheck : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.text + (autoCheck ? " auto" : " manual"));
            ControllerRig fresh;
            fresh.Store("AutoCheck", autoCheck ? "ON" : "OFF");
            fresh.Start();
            fresh.View.Period = c.text;
            fresh.Controller.OnPeriodChanged(c.text);
            EXPECT_EQ(fresh.Profile.WriteLog, (std::vector<std::string>{c.written}));
            EXPECT_EQ(fresh.Controller.Countdown(), c.countdown);
            EXPECT_EQ(fresh.View.CountdownRunning, autoCheck) << "the timer's state does not change";
        }
    }
}

// Leaving the field brings what it holds into range, as setting it from the program does: the
// text shown, the key and the countdown follow; a value in range changes nothing.
TEST_F(ControllerTest, PeriodLeftOutOfRangeIsBroughtIntoIt) {
    struct Case {
        std::string typed;
        std::string shown;
        std::vector<std::string> written;
        int64_t countdown;  // 0: as it was
    };
    const std::vector<Case> cases = {
        {"5", "10", {"Period=10"}, 11},
        {"-7", "10", {"Period=10"}, 11},
        {"abc", "10", {"Period=10"}, 11},
        {"", "10", {"Period=10"}, 11},
        {"123456789", "99999999", {"Period=99999999"}, 100000000},
        {"30", "30", {}, 0},
        {"99999999", "99999999", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ControllerRig fresh;
        fresh.Start();
        fresh.View.Period = c.typed;
        const int64_t before = fresh.Controller.Countdown();
        fresh.Controller.OnPeriodLeft();
        EXPECT_EQ(fresh.View.Period, c.shown);
        EXPECT_EQ(fresh.Profile.WriteLog, c.written);
        EXPECT_EQ(fresh.Controller.Countdown(), c.countdown != 0 ? c.countdown : before);
    }
}

TEST_F(ControllerTest, PeriodTypedBelowTheRangeStillReachesZero) {
    rig.Start();
    rig.EndStartCycle();
    for (const char* typed : {"0", "-5", "1"}) {
        SCOPED_TRACE(typed);
        const int ended = controller.CyclesEnded();
        view.Period = typed;
        controller.OnPeriodChanged(typed);
        Tick(10);
        EXPECT_EQ(controller.CyclesEnded(), ended);
        Tick();
        EXPECT_EQ(controller.CyclesEnded(), ended + 1);
    }
}

// --- Tray -----------------------------------------------------------------------------------

TEST_F(ControllerTest, MinimisingHidesToTrayOnlyWithTheOptionOn) {
    rig.Start();
    controller.OnApplicationMinimized();
    EXPECT_FALSE(view.InTray) << "the window minimises to the taskbar";

    controller.OnOptionChosen(TMenuOption::MinimizeToSystemTray);
    controller.OnApplicationMinimized();
    EXPECT_TRUE(view.InTray);
    EXPECT_EQ(view.TrayHint, ControllerRig::Identity().AppCaption);
    EXPECT_EQ(view.TrayHint, "TANWICK - Perdurix");

    controller.OnTrayIconClick();
    EXPECT_FALSE(view.InTray);

    controller.OnOptionChosen(TMenuOption::MinimizeToSystemTray);
    controller.OnApplicationMinimized();
    EXPECT_FALSE(view.InTray);
}

// In the tray nothing on screen counts down, so the window's one-second timer stops; the watch
// thread's own deadline keeps the cycles coming, and the caption shows what is left once the
// window is back.
TEST_F(ControllerTest, InTheTrayTheTimerStopsAndTheCyclesGoOn) {
    rig.Store("MinimizeToSystemTray", "ON");
    rig.Store(keys::Period, "10");
    rig.Start();
    rig.EndStartCycle();
    ASSERT_TRUE(view.CountdownRunning);
    controller.OnApplicationMinimized();
    ASSERT_TRUE(view.InTray);
    EXPECT_FALSE(view.CountdownRunning);
    rig.Clock.Advance(std::chrono::seconds(25));
    rig.Ui.RunPending();
    EXPECT_FALSE(view.CountdownRunning) << "a cycle's end started the timer in the tray";
    EXPECT_EQ(controller.CyclesEnded(), 3);
    rig.Clock.Advance(std::chrono::seconds(4));
    controller.OnTrayIconClick();
    EXPECT_TRUE(view.CountdownRunning);
    EXPECT_EQ(view.Caption, "Check Now (4 seconds)");
}

TEST_F(ControllerTest, StoredTrayOptionAppliesAtStartUpWithTheVersionBlocksCaption) {
    rig.Store("MinimizeToSystemTray", "ON");
    rig.Start(MakeIdentity("ACME", "Keep It", 0x00010000));
    controller.OnApplicationMinimized();
    EXPECT_TRUE(view.InTray);
    EXPECT_EQ(view.TrayHint, "ACME - Keep It");
}

// --- Reset to Defaults ----------------------------------------------------------------------

TEST_F(ControllerTest, ResetAnsweredNoChangesNothing) {
    rig.Files.Files[ControllerRig::ListPath()] = "a.exe;C:\\a.exe;\r\n";
    rig.Files.Files[ControllerRig::SettingsPath()] = "[Settings]\r\n";
    rig.Start();
    rig.Prompts.Answer = false;
    controller.OnResetToDefaults();
    EXPECT_EQ(rig.Prompts.Questions, (std::vector<std::string>{"Restart Application?"}));
    EXPECT_TRUE(view.Events.empty());
    EXPECT_EQ(rig.Files.Files.size(), 2u);
}

// The list is copied aside before anything goes, over the copy of an earlier reset, and the new
// instance is told so; without a list there is nothing to keep and nothing to tell.
TEST_F(ControllerTest, ResetAnsweredYesKeepsTheListThenRemovesBothFilesAndRestarts) {
    const std::string copy = ControllerRig::ListPath() + ".reset.bak";
    for (bool withList : {true, false}) {
        SCOPED_TRACE(withList ? "with a list" : "without a list");
        ControllerRig fresh;
        const std::string list = "a.exe;C:\\a.exe;\r\n";
        if (withList) {
            fresh.Files.Files[ControllerRig::ListPath()] = list;
            fresh.Files.Files[copy] = "old.exe;C:\\old.exe;\r\n";
        }
        fresh.Files.Files[ControllerRig::SettingsPath()] = "[Settings]\r\n";
        fresh.Files.JournalWrites.insert(copy);
        fresh.Start();
        fresh.Prompts.Answer = true;
        fresh.Controller.OnResetToDefaults();
        std::vector<std::string> events = {"remove " + ControllerRig::SettingsPath(),
                                           "remove " + ControllerRig::ListPath(),
                                           withList ? "newinstance /afterreset" : "newinstance", "end"};
        if (withList) {
            events.insert(events.begin(), "write " + copy);
        }
        EXPECT_EQ(fresh.View.Events, events);
        EXPECT_EQ(fresh.Prompts.Questions, (std::vector<std::string>{"Restart Application?"}));
        EXPECT_EQ(fresh.Files.Files, (withList ? std::map<std::string, std::string>{{copy, list}}
                                               : std::map<std::string, std::string>{}));
    }
}

TEST_F(ControllerTest, ResetThatCannotKeepTheListRemovesNothingAndSaysWhy) {
    const std::string copy = ControllerRig::ListPath() + ".reset.bak";
    rig.Files.Files[ControllerRig::ListPath()] = "a.exe;C:\\a.exe;\r\n";
    rig.Files.Files[ControllerRig::SettingsPath()] = "[Settings]\r\n";
    rig.Files.Unwritable.insert(copy);
    rig.RunKey.Values[kRunValueName] = RunCommandFor(ControllerRig::kExecutable);
    rig.Start();
    rig.Prompts.Answer = true;
    try {
        controller.OnResetToDefaults();
        ADD_FAILURE() << "no error";
    } catch (const std::exception& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Reset to Defaults has changed nothing: the list could not be copied to " + copy +
                      "\r\nWindows reported an error: Access is denied");
    }
    EXPECT_TRUE(view.Events.empty()) << "nothing removed, no restart";
    EXPECT_EQ(rig.Files.Files.size(), 2u);
    EXPECT_EQ(rig.RunKey.Values.count(kRunValueName), 1u);
}

// The instance that the reset started says where the list went, also past its first cycle; a
// start with that argument and no copy says nothing, nor does any other start.
TEST_F(ControllerTest, TheInstanceAResetStartedSaysWhereTheListWasKept) {
    const std::string copy = ControllerRig::ListPath() + ".reset.bak";
    const std::string told = "Reset to Defaults kept your list in " + copy;
    struct Case {
        bool afterReset;
        bool copyThere;
        std::string status;
    };
    const std::vector<Case> cases = {
        {true, true, told},
        {true, false, kEmptyListHint},
        {false, true, kEmptyListHint},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.afterReset) + std::to_string(c.copyThere));
        ControllerRig fresh;
        if (c.copyThere) {
            fresh.Files.Files[copy] = "a.exe;C:\\a.exe;\r\n";
        }
        fresh.Start(ControllerRig::Identity(), c.afterReset);
        EXPECT_EQ(fresh.View.Status, c.status);
        fresh.EndStartCycle();
        EXPECT_EQ(fresh.View.Status, c.status) << "after the first cycle";
        fresh.CheckNow();
        EXPECT_EQ(fresh.View.Status, kEmptyListHint) << "told once";
    }
}

// --- Online Help ----------------------------------------------------------------------------

TEST(OnlineHelp, AddressFromHostAndProductSlug) {
    struct Case {
        const char* product;
        const char* address;
    };
    const std::vector<Case> cases = {
        {"Perdurix", "https://www.example.com/help/perdurix/"},
        {"Perdurix  Pro", "https://www.example.com/help/perdurix--pro/"},
        {" Keep It Up ", "https://www.example.com/help/-keep-it-up-/"},
        {"\xC3\x84RGER \xC3\x9Cnit", "https://www.example.com/help/\xC3\x84rger-\xC3\x9Cnit/"},
        {"\xC4\xB0STANBUL", "https://www.example.com/help/\xC4\xB0stanbul/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product);
        ControllerRig rig;
        rig.Start(MakeIdentity("TANWICK", c.product, 0x00030004));
        rig.Controller.OnOnlineHelp();
        EXPECT_EQ(rig.View.Opened, (std::vector<std::string>{c.address}));
    }
    EXPECT_EQ(HelpAddress("help.example.org", "Perdurix"), "https://help.example.org/help/perdurix/");
}

}  // namespace
}  // namespace perdurix
