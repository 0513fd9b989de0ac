#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/app/identity.h"
#include "core/app/main_controller.h"
#include "core/app/settings.h"
#include "fakes.h"

namespace perdurix {
namespace {

using testing::ControllerRig;
using Row = TWatchGrid::Row;

class ControllerTest : public ::testing::Test {
  protected:
    ControllerRig rig;
    TMainController& controller = rig.Controller;
    testing::FakeView& view = rig.View;

    void Tick(int times = 1) {
        for (int i = 0; i < times; ++i) {
            controller.Timer1Timer();
        }
    }
};

// --- Identity -------------------------------------------------------------------------------

TEST(Identity, CaptionAndMajorMinorVersion) {
    struct Case {
        const char* company;
        const char* product;
        uint32_t fileVersionMS;
        const char* caption;
        const char* version;
    };
    const std::vector<Case> cases = {
        {"TANWICK", "Perdurix", 0x00030004, "TANWICK - Perdurix", "3.4"},
        {"ACME", "Keep It", 0x000A0014, "ACME - Keep It", "10.20"},
        {"A", "B", 0x00010000, "A - B", "1.0"},
        {"A", "B", 0xFFFFFFFF, "A - B", "65535.65535"},  // an unreadable file version
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        const TAppIdentity identity = MakeIdentity(c.company, c.product, c.fileVersionMS);
        EXPECT_EQ(identity.AppCompany, c.company);
        EXPECT_EQ(identity.AppProduct, c.product);
        EXPECT_EQ(identity.AppCaption, c.caption);
        EXPECT_EQ(identity.AppVersion, c.version);
    }
}

// --- Data folder ----------------------------------------------------------------------------

TEST(DataFolder, ProgramFolderWhenWritableElsePerUserFolder) {
    const std::string roaming = "C:\\Users\\me\\AppData\\Roaming";
    struct Case {
        const char* what;
        bool programFolderWritable;
        std::string appData;
        TAppIdentity identity;
        std::string folder;
        std::vector<std::string> created;
    };
    const std::vector<Case> cases = {
        {"writable program folder", true, roaming, ControllerRig::Identity(), "C:\\Tools\\Perdurix\\", {}},
        {"read-only program folder",
         false,
         roaming,
         ControllerRig::Identity(),
         roaming + "\\TANWICK\\Perdurix\\",
         {roaming + "\\TANWICK", roaming + "\\TANWICK\\Perdurix"}},
        {"names come from the version block",
         false,
         roaming,
         MakeIdentity("ACME", "Keep It", 0x00010000),
         roaming + "\\ACME\\Keep It\\",
         {roaming + "\\ACME", roaming + "\\ACME\\Keep It"}},
        {"no per-user folder", false, "", ControllerRig::Identity(), "C:\\Tools\\Perdurix\\", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ControllerRig rig;
        if (!c.programFolderWritable) {
            rig.Environment.WritableFolders.clear();
        }
        rig.Environment.AppData = c.appData;
        // The list and the settings found in the chosen folder are the ones used.
        rig.Files.Files[c.folder + "list.csv"] = "mine.exe;C:\\mine.exe;\r\n";
        rig.Profile.Values[c.folder + "settings.ini"][keys::Period] = "30";
        rig.Start(c.identity);
        EXPECT_EQ(rig.Controller.Paths().DataFolder, c.folder);
        EXPECT_EQ(rig.Controller.Paths().SettingsFile, c.folder + "settings.ini");
        EXPECT_EQ(rig.Controller.Paths().ListFile, c.folder + "list.csv");
        EXPECT_EQ(rig.Environment.CreatedFolders, c.created) << "parent first";
        EXPECT_EQ(rig.Controller.Grid().Cell(kProcessColumn, 1), "mine.exe");
        EXPECT_EQ(rig.View.Period, "30");
    }
}

// --- The list at start-up -------------------------------------------------------------------

TEST_F(ControllerTest, StartsWithHeaderAndDelimiterFromListSeparatorWhenThereIsNoList) {
    rig.Environment.Separator = ";";
    rig.Start();
    EXPECT_EQ(controller.Grid().RowCount(), 2);
    EXPECT_EQ(controller.Grid().RowCells(0),
              (Row{"Process / Service", "Start Executable", "Start Directory (Optional)"}));
    EXPECT_EQ(controller.WatchList().ListDelimiter, ";");
    EXPECT_FALSE(controller.WatchList().IsProtectingUnreadFile());
}

TEST_F(ControllerTest, LoadsTheListFileWhoseTextDecidesTheDelimiter) {
    rig.Environment.Separator = ";";
    rig.Files.Files[ControllerRig::ListPath()] = "a.exe,C:\\a.exe,\r\nSpooler,[SERVICE],\r\n";
    rig.Start();
    EXPECT_EQ(controller.Grid().RowCount(), 4);
    EXPECT_EQ(controller.Grid().RowCells(2), (Row{"Spooler", "[SERVICE]", ""}));
    EXPECT_EQ(controller.WatchList().ListDelimiter, ",");
    EXPECT_EQ(controller.WatchList().LastUsedRow, 2);
    EXPECT_TRUE(rig.Prompts.Messages.empty());
}

TEST_F(ControllerTest, UnreadableListWarnsStartsEmptyAndProtectsTheFile) {
    const std::string held = "held.exe;C:\\held.exe;\r\n";
    rig.Files.Files[ControllerRig::ListPath()] = held;
    rig.Files.Unreadable.insert(ControllerRig::ListPath());
    rig.Start();

    ASSERT_EQ(rig.Prompts.Messages.size(), 1u);
    const auto& message = rig.Prompts.Messages[0];
    EXPECT_EQ(message.Caption, "WARNING");
    EXPECT_EQ(message.Kind, MessageKind::Warning);
    EXPECT_NE(message.Text.find(ControllerRig::ListPath()), std::string::npos) << "names the file";
    EXPECT_NE(message.Text.find("being used by another process"), std::string::npos) << "gives the reason";
    EXPECT_EQ(controller.Grid().RowCount(), 2);
    EXPECT_EQ(controller.Grid().Cell(kProcessColumn, 0), "Process / Service");
    // The rest of the start-up still runs.
    EXPECT_TRUE(controller.AutoCheck());
    EXPECT_TRUE(view.Timer1Enabled);
    EXPECT_EQ(controller.Countdown(), 60);

    // The first save asks before replacing the file.
    rig.Files.Unreadable.clear();
    rig.Prompts.Answer = false;
    EXPECT_FALSE(controller.WatchList().Kaydet(ControllerRig::ListPath()));
    EXPECT_EQ(rig.Files.Files[ControllerRig::ListPath()], held);
    rig.Prompts.Answer = true;
    EXPECT_TRUE(controller.WatchList().Kaydet(ControllerRig::ListPath()));
    EXPECT_EQ(rig.Files.Files[ControllerRig::ListPath()], ",,\r\n");
    EXPECT_EQ(rig.Prompts.Questions.size(), 2u);
}

// --- Countdown ------------------------------------------------------------------------------

TEST_F(ControllerTest, CountdownShowsSecondsLeftAndClicksCheckNowExactlyAtZero) {
    rig.Store(keys::Period, "10");
    rig.Start();
    ASSERT_EQ(controller.Countdown(), 10);
    for (int left = 9; left >= 1; --left) {
        Tick();
        EXPECT_EQ(view.Caption, "Check Now (" + std::to_string(left) + " seconds)");
    }
    EXPECT_EQ(view.CheckNowClicks, 0);
    Tick();
    EXPECT_EQ(view.Caption, "Check Now (0 seconds)");
    EXPECT_EQ(view.CheckNowClicks, 1);
    Tick(3);  // without a cycle re-arming it, the countdown runs past 0 without clicking again
    EXPECT_EQ(view.CheckNowClicks, 1);
}

TEST_F(ControllerTest, NextCycleStartsPeriodPlusOneTicksAfterTheLastOne) {
    rig.Store(keys::Period, "10");
    rig.Start();
    rig.ConnectCheckNow();
    Tick(10);
    ASSERT_EQ(view.CheckNowClicks, 1);
    rig.WaitForCycles(1);
    EXPECT_EQ(view.Caption, "Check Now") << "the cycle resets the caption";
    EXPECT_TRUE(view.Timer1Enabled);
    Tick();
    EXPECT_EQ(view.Caption, "Check Now (10 seconds)") << "one second after the cycle the period shows";
    Tick(9);
    EXPECT_EQ(view.Caption, "Check Now (1 seconds)");
    EXPECT_EQ(view.CheckNowClicks, 1);
    Tick();
    EXPECT_EQ(view.CheckNowClicks, 2);
}

TEST_F(ControllerTest, CountdownRunsUnseenWithDisplayOff) {
    rig.Store(keys::Period, "10");
    rig.Store(keys::DisplayCountdown, "OFF");
    rig.Start();
    Tick(9);
    EXPECT_EQ(view.Caption, "Check Now");
    EXPECT_EQ(view.CheckNowClicks, 0);
    Tick();
    EXPECT_EQ(view.CheckNowClicks, 1);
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
        fresh.Store(keys::AutoCheck, c.autoCheck ? "ON" : "OFF");
        fresh.Start();
        fresh.Controller.Timer1Timer();
        const int64_t before = fresh.Controller.Countdown();
        fresh.View.Status = "notepad.exe started";
        fresh.View.Period = c.periodText;
        fresh.CheckNow();
        EXPECT_EQ(fresh.View.Status, "Empty list!");
        EXPECT_EQ(fresh.View.Caption, "Check Now");
        EXPECT_EQ(fresh.View.Timer1Enabled, c.autoCheck);
        EXPECT_EQ(fresh.Controller.Countdown(), c.countdown < 0 ? before : c.countdown);
        EXPECT_TRUE(fresh.Profile.WriteLog.empty());
    }
}

// --- Auto Check, Display Countdown and the period field -------------------------------------

TEST_F(ControllerTest, AutoCheckOffStopsEverythingAtOnce) {
    rig.Start();
    Tick(5);
    ASSERT_EQ(view.Caption, "Check Now (55 seconds)");
    controller.AutoCheck1Click();
    EXPECT_FALSE(controller.AutoCheck());
    EXPECT_FALSE(view.Checked[TMenuOption::AutoCheck]);
    EXPECT_FALSE(view.Timer1Enabled);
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
        fresh.Store(keys::AutoCheck, "OFF");
        fresh.Start();
        fresh.View.Period = c.periodText;
        fresh.Controller.AutoCheck1Click();
        EXPECT_TRUE(fresh.Controller.AutoCheck());
        EXPECT_TRUE(fresh.View.Checked[TMenuOption::AutoCheck]);
        EXPECT_TRUE(fresh.View.Timer1Enabled);
        EXPECT_TRUE(fresh.View.PeriodRowVisible);
        EXPECT_EQ(fresh.Controller.Countdown(), c.countdown);
        EXPECT_EQ(fresh.View.Caption, "Check Now") << "not touched until the next tick";
        EXPECT_EQ(fresh.Profile.WriteLog, (std::vector<std::string>{"AutoCheck=ON"}));
        fresh.Controller.Timer1Timer();
        EXPECT_EQ(fresh.View.Caption, "Check Now (" + std::to_string(c.countdown - 1) + " seconds)");
    }
}

TEST_F(ControllerTest, DisplayCountdownOffRestoresCaptionWhileTheCountdownRunsOn) {
    rig.Store(keys::Period, "10");
    rig.Start();
    Tick(3);
    ASSERT_EQ(view.Caption, "Check Now (7 seconds)");
    controller.DisplayCountdown1Click();
    EXPECT_FALSE(controller.DisplayCountdown());
    EXPECT_FALSE(view.Checked[TMenuOption::DisplayCountdown]);
    EXPECT_EQ(view.Caption, "Check Now");
    EXPECT_EQ(rig.Profile.WriteLog, (std::vector<std::string>{"Period=10", "DisplayCountdown=OFF"}));
    Tick(6);
    EXPECT_EQ(view.Caption, "Check Now");
    EXPECT_EQ(view.CheckNowClicks, 0);
    Tick();
    EXPECT_EQ(view.CheckNowClicks, 1) << "the next cycle still starts on time";

    controller.DisplayCountdown1Click();
    EXPECT_TRUE(controller.DisplayCountdown());
    EXPECT_EQ(view.Caption, "Check Now") << "changes at the next tick";
    EXPECT_EQ(rig.Profile.WriteLog.back(), "DisplayCountdown=ON");
}

TEST_F(ControllerTest, DisplayCountdownOnWithAutoCheckOffChangesNothingVisible) {
    rig.Store(keys::AutoCheck, "OFF");
    rig.Store(keys::DisplayCountdown, "OFF");
    rig.Start();
    controller.DisplayCountdown1Click();
    EXPECT_TRUE(view.Checked[TMenuOption::DisplayCountdown]);
    EXPECT_EQ(view.Caption, "Check Now");
    EXPECT_FALSE(view.Timer1Enabled);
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
            fresh.Store(keys::AutoCheck, autoCheck ? "ON" : "OFF");
            fresh.Start();
            fresh.View.Period = c.text;
            fresh.Controller.SpinEdit1Change(c.text);
            EXPECT_EQ(fresh.Profile.WriteLog, (std::vector<std::string>{c.written}));
            EXPECT_EQ(fresh.Controller.Countdown(), c.countdown);
            EXPECT_EQ(fresh.View.Timer1Enabled, autoCheck) << "the timer's state does not change";
        }
    }
}

TEST_F(ControllerTest, PeriodTypedBelowTheRangeStillReachesZero) {
    rig.Start();
    for (const char* typed : {"0", "-5", "1"}) {
        SCOPED_TRACE(typed);
        view.CheckNowClicks = 0;
        view.Period = typed;
        controller.SpinEdit1Change(typed);
        Tick(10);
        EXPECT_EQ(view.CheckNowClicks, 0);
        Tick();
        EXPECT_EQ(view.CheckNowClicks, 1);
    }
}

// --- Tray -----------------------------------------------------------------------------------

TEST_F(ControllerTest, MinimisingHidesToTrayOnlyWithTheOptionOn) {
    rig.Start();
    controller.ApplicationEvents1Minimize();
    EXPECT_FALSE(view.InTray) << "the window minimises to the taskbar";

    controller.MinimizetoSystemTray1Click();
    controller.ApplicationEvents1Minimize();
    EXPECT_TRUE(view.InTray);
    EXPECT_EQ(view.TrayHint, ControllerRig::Identity().AppCaption);
    EXPECT_EQ(view.TrayHint, "TANWICK - Perdurix");

    controller.TrayIcon1Click();
    EXPECT_FALSE(view.InTray);

    controller.MinimizetoSystemTray1Click();
    controller.ApplicationEvents1Minimize();
    EXPECT_FALSE(view.InTray);
}

TEST_F(ControllerTest, StoredTrayOptionAppliesAtStartUpWithTheVersionBlocksCaption) {
    rig.Store(keys::MinimizeToSystemTray, "ON");
    rig.Start(MakeIdentity("ACME", "Keep It", 0x00010000));
    controller.ApplicationEvents1Minimize();
    EXPECT_TRUE(view.InTray);
    EXPECT_EQ(view.TrayHint, "ACME - Keep It");
}

// --- Reset to Defaults ----------------------------------------------------------------------

TEST_F(ControllerTest, ResetAnsweredNoChangesNothing) {
    rig.Files.Files[ControllerRig::ListPath()] = "a.exe;C:\\a.exe;\r\n";
    rig.Files.Files[ControllerRig::SettingsPath()] = "[Settings]\r\n";
    rig.Start();
    rig.Prompts.Answer = false;
    controller.ResettoDefaults1Click();
    EXPECT_EQ(rig.Prompts.Questions, (std::vector<std::string>{"Restart Application?"}));
    EXPECT_TRUE(view.Events.empty());
    EXPECT_EQ(rig.Files.Files.size(), 2u);
}

TEST_F(ControllerTest, ResetAnsweredYesRemovesBothFilesThenRestarts) {
    rig.Files.Files[ControllerRig::ListPath()] = "a.exe;C:\\a.exe;\r\n";
    rig.Files.Files[ControllerRig::SettingsPath()] = "[Settings]\r\n";
    rig.Start();
    rig.Prompts.Answer = true;
    controller.ResettoDefaults1Click();
    EXPECT_EQ(view.Events, (std::vector<std::string>{"remove " + ControllerRig::SettingsPath(),
                                                     "remove " + ControllerRig::ListPath(), "processmessages",
                                                     "newinstance", "end"}));
    EXPECT_TRUE(rig.Files.Files.empty());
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
        rig.Controller.Help2Click();
        EXPECT_EQ(rig.View.Opened, (std::vector<std::string>{c.address}));
    }
    EXPECT_EQ(HelpAddress("help.example.org", "Perdurix"), "https://help.example.org/help/perdurix/");
}

}  // namespace
}  // namespace perdurix
