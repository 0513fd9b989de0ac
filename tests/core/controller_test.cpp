#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/app/identity.h"
#include "core/app/main_controller.h"
#include "core/app/settings.h"
#include "fakes.h"

namespace perdurix {
namespace {

using namespace std::string_literals;
using testing::ControllerRig;
using Row = TWatchGrid::Row;

class ControllerTest : public ::testing::Test {
  protected:
    ControllerRig rig;
    TMainController& controller = rig.Controller;
    testing::FakeView& view = rig.View;

    // One second passes on the watch thread's clock, its news is taken, and the countdown's
    // timer ticks, as the window's one-second timer does.
    void Tick(int times = 1) {
        for (int i = 0; i < times; ++i) {
            rig.Clock.Advance(std::chrono::seconds(1));
            rig.Ui.RunPending();
            controller.OnCountdownTick();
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

// A list file held by another program at start-up (a virus scanner at log-on) is tried again
// for a few seconds; the start-up never waits for anyone to close a box.
TEST_F(ControllerTest, ListHeldForAMomentAtStartIsReadDuringTheStart) {
    rig.Files.Files[ControllerRig::ListPath()] = "a.exe;C:\\a.exe;\r\n";
    rig.Files.Unreadable.insert(ControllerRig::ListPath());
    rig.Environment.OnPause = [this] {
        if (rig.Environment.Pauses.size() == 3) {
            rig.Files.Unreadable.clear();
        }
    };
    rig.Start();
    EXPECT_EQ(rig.Environment.Pauses.size(), 3u);
    EXPECT_EQ(controller.Grid().RowCells(1), (Row{"a.exe", "C:\\a.exe", ""}));
    EXPECT_FALSE(controller.WatchList().IsProtectingUnreadFile());
    EXPECT_TRUE(rig.Prompts.Messages.empty());
    EXPECT_TRUE(view.LaterMessages.empty());
    EXPECT_TRUE(view.Statuses.empty());
}

TEST_F(ControllerTest, ListHeldThroughTheStartIsReadAtTheFirstCycleThatCan) {
    const std::string list = ControllerRig::ListPath();
    const std::string held = "keeper.exe;C:\\Tools\\keeper.exe;\r\n";
    rig.Files.Files[list] = held;
    rig.Files.Files["C:\\Tools\\keeper.exe"] = "";
    rig.Files.Unreadable.insert(list);
    rig.Start();

    // About three seconds of trying, then the start goes on without the file and without a box.
    int waited = 0;
    for (int ms : rig.Environment.Pauses) {
        waited += ms;
    }
    EXPECT_GE(waited, 2000);
    EXPECT_LE(waited, 5000);
    EXPECT_TRUE(rig.Prompts.Messages.empty());
    EXPECT_TRUE(view.LaterMessages.empty());
    EXPECT_NE(view.Status.find(list), std::string::npos) << view.Status;
    EXPECT_NE(view.Status.find("being used by another process"), std::string::npos) << "gives the reason";
    EXPECT_NE(view.Status.find("as soon as it can"), std::string::npos);
    EXPECT_EQ(controller.Grid().RowCount(), 2);
    EXPECT_TRUE(controller.WatchList().IsProtectingUnreadFile());
    // The rest of the start-up ran: the countdown is armed and running.
    EXPECT_TRUE(controller.IsChecked(TMenuOption::AutoCheck));
    EXPECT_TRUE(view.CountdownRunning);
    EXPECT_EQ(controller.Countdown(), 60);

    // Still held at the first cycle: tried once more (no waiting inside a cycle), and said so
    // when the cycle has nothing else to say.
    const size_t pauses = rig.Environment.Pauses.size();
    rig.CheckNow();
    EXPECT_EQ(rig.Environment.Pauses.size(), pauses);
    EXPECT_NE(view.Status.find("as soon as it can"), std::string::npos) << view.Status;
    EXPECT_TRUE(controller.WatchList().IsProtectingUnreadFile());
    EXPECT_TRUE(rig.Starter.Requests().empty());

    // Let go: the next cycle reads the file and already watches its entry.
    rig.Files.Unreadable.clear();
    rig.CheckNow();
    EXPECT_EQ(controller.Grid().RowCells(1), (Row{"keeper.exe", "C:\\Tools\\keeper.exe", ""}));
    EXPECT_EQ(controller.Grid().RowCount(), 3);
    EXPECT_EQ(view.Status, "The list file " + list + " has been read.");
    ASSERT_EQ(rig.Starter.Requests().size(), 1u);
    EXPECT_NE(rig.Starter.Requests()[0].find("C:\\Tools\\keeper.exe"), std::string::npos);
    EXPECT_FALSE(controller.WatchList().IsProtectingUnreadFile());
    EXPECT_EQ(rig.Files.Files[list], held) << "reading it wrote nothing";

    // Later cycles do not read it again, and say nothing more of it.
    rig.Files.Files[list] = "other.exe;C:\\other.exe;\r\n";
    rig.CheckNow();
    EXPECT_EQ(controller.Grid().RowCount(), 3);
    EXPECT_TRUE(rig.Prompts.Questions.empty());
    EXPECT_EQ(testing::SummaryOf(view.Status), "1 running");
}

TEST_F(ControllerTest, EntriesAddedWhileTheListWasHeldFollowItsEntriesAndAreSaved) {
    const std::string list = ControllerRig::ListPath();
    rig.Files.Files[list] = "a.exe;C:\\a.exe;\r\n";
    rig.Files.Unreadable.insert(list);
    rig.Start();

    // The user adds an entry and declines to replace the file they cannot see.
    rig.Prompts.Answer = false;
    EXPECT_TRUE(controller.Editor().InsertToList({"b.exe", "C:\\b.exe"}));
    EXPECT_EQ(rig.Prompts.Questions.size(), 1u);
    EXPECT_EQ(rig.Files.Files[list], "a.exe;C:\\a.exe;\r\n");

    rig.Files.Unreadable.clear();
    rig.Files.Files["C:\\a.exe"] = "";  // so that the cycle itself has nothing to say
    rig.Files.Files["C:\\b.exe"] = "";
    rig.CheckNow();
    EXPECT_EQ(controller.Grid().RowCells(1), (Row{"a.exe", "C:\\a.exe", ""}));
    EXPECT_EQ(controller.Grid().RowCells(2), (Row{"b.exe", "C:\\b.exe", ""}));
    EXPECT_EQ(rig.Files.Files[list], "a.exe;C:\\a.exe;\r\nb.exe;C:\\b.exe;\r\n");
    EXPECT_EQ(rig.Prompts.Questions.size(), 1u) << "nothing of the file is lost, so nothing is asked";
    EXPECT_TRUE(rig.Prompts.Messages.empty()) << "no box during a check cycle";
    const std::string status = view.Status;  // after the cycle, which found nothing to say
    EXPECT_NE(status.find("has been read"), std::string::npos) << status;
    EXPECT_NE(status.find("added meanwhile"), std::string::npos) << status;
}

// While the file has not been read it is replaced only after the user agreed to it.
TEST_F(ControllerTest, ListHeldThroughTheStartIsOnlyReplacedWhenTheUserAgrees) {
    const std::string held = "held.exe;C:\\held.exe;\r\n";
    rig.Files.Files[ControllerRig::ListPath()] = held;
    rig.Files.Unreadable.insert(ControllerRig::ListPath());
    rig.Start();
    rig.Files.Unreadable.clear();
    rig.Prompts.Answer = false;
    EXPECT_FALSE(controller.WatchList().SaveList(ControllerRig::ListPath()));
    EXPECT_EQ(rig.Files.Files[ControllerRig::ListPath()], held);
    rig.Prompts.Answer = true;
    EXPECT_TRUE(controller.WatchList().SaveList(ControllerRig::ListPath()));
    EXPECT_EQ(rig.Files.Files[ControllerRig::ListPath()], ",,\r\n");
    EXPECT_EQ(rig.Prompts.Questions.size(), 2u);
    // Replaced with the user's agreement, it is not read again.
    controller.OnCheckNow();
    EXPECT_EQ(controller.Grid().RowCount(), 2);
}

TEST_F(ControllerTest, ListReadOnlyInPartSaysSoAtStart) {
    rig.Files.Files[ControllerRig::ListPath()] = "a.exe;C:\\a.exe;\r\n\0b.exe;C:\\b.exe;\r\n"s;
    rig.Start();
    EXPECT_TRUE(controller.WatchList().IsKeepingPartlyReadFile());
    EXPECT_NE(view.Status.find("Only part of the list file " + ControllerRig::ListPath()), std::string::npos)
        << view.Status;
    EXPECT_TRUE(rig.Prompts.Messages.empty());
}

// --- A program folder that cannot be written -------------------------------------------------

TEST(DataFolder, ReadOnlyProgramFolderStartsFromACopyOfTheListsBesideIt) {
    const std::string beside = ControllerRig::kProgramFolder + "\\"s;
    const std::string perUser = "C:\\users\\me\\AppData\\Roaming\\TANWICK\\Perdurix\\";
    const std::string besideList = "beside.exe;C:\\beside.exe;\r\n";
    const std::string besideSettings = "[Settings]\r\nPeriod=30\r\n";
    struct Case {
        const char* what;
        std::map<std::string, std::string> files;  // before the start
        std::map<std::string, std::string> after;  // what the files hold after it
        std::string shown;                         // the first entry's process
        const char* told;                          // in the message shown later; null: none
    };
    const std::vector<Case> cases = {
        {"list and settings beside the program",
         {{beside + "list.csv", besideList}, {beside + "settings.ini", besideSettings}},
         {{beside + "list.csv", besideList},
          {beside + "settings.ini", besideSettings},
          {perUser + "list.csv", besideList},
          {perUser + "settings.ini", besideSettings}},
         "beside.exe",
         "a copy of the list and the settings"},
        {"the per-user folder has settings of its own",
         {{beside + "list.csv", besideList}, {perUser + "settings.ini", "[Settings]\r\n"}},
         {{beside + "list.csv", besideList},
          {perUser + "list.csv", besideList},
          {perUser + "settings.ini", "[Settings]\r\n"}},
         "beside.exe",
         "a copy of the list found"},
        {"the per-user folder has a list",
         {{beside + "list.csv", besideList}, {perUser + "list.csv", "mine.exe;C:\\mine.exe;\r\n"}},
         {{beside + "list.csv", besideList}, {perUser + "list.csv", "mine.exe;C:\\mine.exe;\r\n"}},
         "mine.exe",
         nullptr},
        {"only settings beside the program",
         {{beside + "settings.ini", besideSettings}},
         {{beside + "settings.ini", besideSettings}},
         "",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ControllerRig rig;
        rig.Environment.WritableFolders.clear();
        rig.Files.Files = c.files;
        rig.Start();
        EXPECT_EQ(rig.Controller.Paths().DataFolder, perUser);
        EXPECT_EQ(rig.Files.Files, c.after);
        EXPECT_EQ(rig.Controller.Grid().Cell(kProcessColumn, 1), c.shown);
        EXPECT_TRUE(rig.Prompts.Messages.empty()) << "nothing is shown before the window is up";
        if (c.told == nullptr) {
            EXPECT_TRUE(rig.View.LaterMessages.empty());
            continue;
        }
        ASSERT_EQ(rig.View.LaterMessages.size(), 1u);
        const auto& told = rig.View.LaterMessages[0];
        EXPECT_EQ(told.Caption, "INFORMATION");
        EXPECT_NE(told.Text.find(perUser), std::string::npos) << "says where the lists now live";
        EXPECT_NE(told.Text.find(c.told), std::string::npos) << told.Text;
    }

    // The next start finds the copy and says nothing.
    ControllerRig again;
    again.Environment.WritableFolders.clear();
    again.Files.Files = {{beside + "list.csv", besideList}, {perUser + "list.csv", besideList}};
    again.Start();
    EXPECT_TRUE(again.View.LaterMessages.empty());
    EXPECT_EQ(again.Files.Writes, 0);
}

TEST(DataFolder, ListBesideTheProgramThatStaysHeldIsNotCopiedAndTheUserIsTold) {
    const std::string besideList = ControllerRig::kProgramFolder + "\\list.csv"s;
    ControllerRig rig;
    rig.Environment.WritableFolders.clear();
    rig.Files.Files[besideList] = "beside.exe;C:\\beside.exe;\r\n";
    rig.Files.Unreadable.insert(besideList);
    rig.Start();
    EXPECT_FALSE(rig.Environment.Pauses.empty()) << "tried for a while first";
    EXPECT_EQ(rig.Files.Files.size(), 1u) << "nothing was written";
    EXPECT_EQ(rig.Controller.Grid().RowCount(), 2);
    EXPECT_TRUE(rig.Prompts.Messages.empty());
    ASSERT_EQ(rig.View.LaterMessages.size(), 1u);
    EXPECT_EQ(rig.View.LaterMessages[0].Caption, "WARNING");
    EXPECT_NE(rig.View.LaterMessages[0].Text.find(besideList), std::string::npos);
    EXPECT_NE(rig.View.LaterMessages[0].Text.find("being used by another process"), std::string::npos);
    EXPECT_TRUE(rig.View.CountdownRunning) << "the start went on";
}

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

// --- The first check and the status between cycles ----------------------------------------

// A program missing at start is started by a cycle that the start-up asks for at once, with
// "Auto Check" on; the countdown then runs from the period. With it off nothing runs until
// "Check Now", or until "Auto Check" is turned on, which checks at once too.
TEST(FirstCheck, ComesAtStartWithAutoCheckAndWhenItIsTurnedOn) {
    for (bool autoCheck : {true, false}) {
        SCOPED_TRACE(autoCheck ? "auto check on" : "auto check off");
        ControllerRig rig;
        rig.Files.Files[ControllerRig::ListPath()] =
            "app.exe;C:\\Tools\\app.exe;\r\nnotepad.exe;C:\\n.exe;\r\n";
        rig.Files.Files["C:\\Tools\\app.exe"] = "";
        rig.Files.Files["C:\\n.exe"] = "";
        rig.Processes.Run(300, "notepad.exe", "C:\\Windows\\notepad.exe");
        rig.Store("AutoCheck", autoCheck ? "ON" : "OFF");
        rig.Store(keys::Period, "3600");
        rig.Start();
        const auto cycleEnded = [&] { return rig.Controller.CyclesEnded() >= 1; };
        if (autoCheck) {
            ASSERT_TRUE(rig.Ui.RunUntil(cycleEnded));
            EXPECT_EQ(rig.Starter.Requests(),
                      (std::vector<std::string>{"C:\\Tools\\app.exe||C:\\Tools|normal"}));
            EXPECT_EQ(rig.Controller.Countdown(), 3601);
            EXPECT_TRUE(rig.View.CountdownRunning);
            EXPECT_EQ(rig.Controller.StateText(2), "Running");
            continue;
        }
        EXPECT_FALSE(rig.Ui.RunUntil(cycleEnded, std::chrono::milliseconds(300)));
        EXPECT_TRUE(rig.Starter.Requests().empty());
        EXPECT_EQ(rig.View.Status, "");
        rig.Controller.OnOptionChosen(TMenuOption::AutoCheck);
        ASSERT_TRUE(rig.Ui.RunUntil(cycleEnded));
        EXPECT_EQ(rig.Starter.Requests(), (std::vector<std::string>{"C:\\Tools\\app.exe||C:\\Tools|normal"}));
        EXPECT_EQ(rig.Controller.Countdown(), 3601);
        EXPECT_TRUE(rig.View.CountdownRunning);
        // Turned off and on again: one more check.
        rig.Controller.OnOptionChosen(TMenuOption::AutoCheck);
        rig.Controller.OnOptionChosen(TMenuOption::AutoCheck);
        ASSERT_TRUE(rig.Ui.RunUntil([&] { return rig.Controller.CyclesEnded() >= 2; }));
    }
}

TEST_F(ControllerTest, TheHintShowsWhileTheListIsEmpty) {
    rig.Store("AutoCheck", "OFF");
    rig.Start();
    EXPECT_EQ(view.Status, kEmptyListHint) << "before any check";
    ASSERT_TRUE(controller.Editor().InsertToList({"notepad.exe", "C:\\Windows\\notepad.exe"}));
    rig.Ui.RunPending();
    EXPECT_EQ(view.Status, "") << "nothing checked yet";
    // A refused insert clears the status for its own message: the status says what it says.
    EXPECT_FALSE(controller.Editor().InsertToList({"", ""}));
    EXPECT_EQ(view.Status, "");
    controller.WatchList().Grid.DeleteGridRow(1);
    rig.Ui.RunPending();
    EXPECT_EQ(view.Status, kEmptyListHint) << "back with the last entry deleted";
    EXPECT_FALSE(controller.Editor().InsertToList({"", ""}));
    EXPECT_EQ(view.Status, kEmptyListHint);
    rig.CheckNow();
    EXPECT_EQ(view.Status, kEmptyListHint) << "rather than \"Empty list!\"";
}

TEST(CheckedStatus, CountsTheGroupsThatHaveEntries) {
    using K = TConditionKind;
    struct Case {
        std::vector<K> kinds;
        std::string status;
    };
    const std::vector<Case> cases = {
        {{}, ""},
        {{K::Running}, "Checked 14:03:22: 1 running"},
        {{K::Running, K::Started, K::ServiceRunning, K::Running}, "Checked 14:03:22: 4 running"},
        {{K::StartFailed, K::Waiting, K::Running, K::Running, K::Running, K::Started},
         "Checked 14:03:22: 4 running, 1 waiting, 1 start failed"},
        {{K::ServiceStopped, K::FileNotFound, K::NotResponding, K::FileNotFound},
         "Checked 14:03:22: 1 not responding, 2 file not found, 1 service stopped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(CheckedStatus("14:03:22", c.kinds), c.status);
    }
}

// After a plain cycle the status sums up the states; a failing entry's message shows while an
// entry still fails, and goes with that entry; an error that ended the cycle stays.
TEST_F(ControllerTest, BetweenCyclesTheStatusSaysHowTheEntriesStand) {
    rig.Files.Files[ControllerRig::ListPath()] =
        "notepad.exe;C:\\n.exe;\r\nsvc;[SERVICE];\r\nx.exe;C:\\gone\\x.exe;\r\n";
    rig.Files.Files["C:\\n.exe"] = "";
    rig.Processes.Run(300, "notepad.exe", "C:\\Windows\\notepad.exe");
    rig.Services.Running = {"svc"};
    rig.Start();
    rig.CheckNow();
    EXPECT_EQ(view.Status, "File not found: C:\\gone\\x.exe");
    controller.WatchList().Grid.DeleteGridRow(3);
    rig.Ui.RunPending();
    const std::string checked =
        "Checked " + rig.Environment.FormatLocalTime(rig.Clock.WallNow(), TTimeFormat::TimeOfDay);
    EXPECT_EQ(testing::SummaryOf(view.Status), "2 running");
    EXPECT_EQ(view.Status.substr(0, view.Status.find(": ")).size(), checked.size()) << view.Status;
    // A running entry deleted: the summary follows.
    controller.WatchList().Grid.DeleteGridRow(2);
    rig.Ui.RunPending();
    EXPECT_EQ(testing::SummaryOf(view.Status), "1 running");

    rig.Processes.SnapshotFails = true;
    rig.CheckNow();
    const std::string error = view.Status;
    EXPECT_EQ(error.rfind("Error: ", 0), 0u) << error;
    controller.WatchList().Grid.DeleteGridRow(1);
    rig.Ui.RunPending();
    EXPECT_EQ(view.Status, error) << "an error of the whole cycle is no entry's";
    rig.Processes.SnapshotFails = false;
    rig.CheckNow();
    EXPECT_EQ(view.Status, kEmptyListHint);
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

namespace perdurix {
namespace {

using testing::ControllerRig;
using Row = TWatchGrid::Row;

// --- Outside edits of the list file -----------------------------------------------------------

class RecordingEditForm : public IEditFormView {
  public:
    void FocusProcess() override {}
    void FocusStart() override {}
};

class OutsideEditTest : public ::testing::Test {
  protected:
    ControllerRig rig;
    const std::string list = ControllerRig::ListPath();

    void SetUp() override {
        rig.Files.Files[list] = "a.exe;C:\\a.exe;\r\nb.exe;C:\\b.exe;\r\n";
        rig.Start();
        rig.EndStartCycle();
    }
    // The folder watch tells of a change; the window runs what it posted.
    void FolderChanged() {
        rig.ListFolder.Change();
        rig.Ui.RunPending();
    }
    std::vector<Row> Entries() {
        std::vector<Row> rows;
        for (int row = 1; row < rig.Controller.Grid().RowCount() - 1; ++row) {
            rows.push_back(rig.Controller.Grid().RowCells(row));
        }
        return rows;
    }
};

TEST_F(OutsideEditTest, AnotherProgramsEditIsReadBackAndUnchangedEntriesStayTheSame) {
    EXPECT_EQ(rig.ListFolder.Folder, "C:\\Tools\\Perdurix\\");
    const TEntryId b = rig.Controller.Grid().EntryId(2);
    rig.Files.Files[list] = "b.exe;C:\\b.exe;\r\nc.exe;C:\\c.exe;\r\n";  // an editor removed a, added c
    FolderChanged();
    EXPECT_EQ(Entries(), (std::vector<Row>{{"b.exe", "C:\\b.exe", ""}, {"c.exe", "C:\\c.exe", ""}}));
    EXPECT_EQ(rig.Controller.Grid().RowOfEntry(b), 1);  // an edit dialog on b still writes to b
    EXPECT_NE(rig.View.Status.find("changed by another program"), std::string::npos) << rig.View.Status;
    EXPECT_EQ(rig.Files.Writes, 0);  // reading it wrote nothing

    // The next Insert keeps the other program's entries.
    EXPECT_TRUE(rig.Controller.Editor().InsertToList({"d.exe", "C:\\d.exe"}));
    EXPECT_EQ(rig.Files.Files[list], "b.exe;C:\\b.exe;\r\nc.exe;C:\\c.exe;\r\nd.exe;C:\\d.exe;\r\n");
}

TEST_F(OutsideEditTest, OwnSavesAndChangesToOtherFilesReadNothing) {
    EXPECT_TRUE(rig.Controller.Editor().InsertToList({"c.exe", "C:\\c.exe"}));
    rig.Ui.RunPending();  // the status follows the insert
    const int changes = rig.View.GridChanges;
    rig.View.Status.clear();
    FolderChanged();  // our own save
    rig.Files.Files["C:\\Tools\\Perdurix\\settings.ini"] = "[Settings]\r\n";
    FolderChanged();  // another file
    EXPECT_EQ(rig.View.GridChanges, changes);
    EXPECT_EQ(rig.View.Status, "");
}

TEST_F(OutsideEditTest, AFileStillBeingWrittenIsReadAtTheNextCycle) {
    rig.Files.Files[list] = "c.exe;C:\\c.exe;\r\n";
    rig.Files.Unreadable.insert(list);
    FolderChanged();
    EXPECT_EQ(Entries().size(), 2u);
    rig.Files.Unreadable.clear();
    rig.CheckNow();
    EXPECT_EQ(Entries(), (std::vector<Row>{{"c.exe", "C:\\c.exe", ""}}));
}

// A change that could not be saved and another program's change meet: neither is lost.
TEST_F(OutsideEditTest, AnUnsavedChangeIsKeptAndTheOtherProgramsFileKeptBesideIt) {
    rig.Files.Unwritable.insert(list);
    EXPECT_THROW((void)rig.Controller.Editor().InsertToList({"c.exe", "C:\\c.exe"}), std::runtime_error);
    const std::string outside = "x.exe;C:\\x.exe;\r\n";
    rig.Files.Files[list] = outside;
    FolderChanged();
    EXPECT_EQ(Entries().size(), 3u);  // the list shown, with its unsaved entry, stays
    rig.Files.Unwritable.clear();
    rig.Prompts.Messages.clear();
    EXPECT_TRUE(rig.Controller.Editor().InsertToList({"d.exe", "C:\\d.exe"}));
    EXPECT_EQ(rig.Files.Files[TWatchList::BackupNameFor(list, 1)], outside);
    ASSERT_EQ(rig.Prompts.Messages.size(), 1u);
    EXPECT_NE(rig.Prompts.Messages[0].Text.find(TWatchList::BackupNameFor(list, 1)), std::string::npos);
    EXPECT_EQ(Entries().size(), 4u);
}

// Another program writes the file and the user changes the list a moment later, before the
// folder watch has told of it: the change is made on what that program wrote, so its new entry
// stays and its deletion is not undone.
TEST_F(OutsideEditTest, AChangeRightAfterAnotherProgramsWriteIsMadeOnWhatItWrote) {
    struct Case {
        const char* what;
        std::function<bool(TMainController&, RecordingEditForm&)> change;
        std::string saved;
    };
    // The file starts as "a, b"; the other program drops a and adds c.
    const std::string outside = "b.exe;C:\\b.exe;\r\nc.exe;C:\\c.exe;\r\n";
    const std::vector<Case> cases = {
        {"insert",
         [](TMainController& c, RecordingEditForm&) {
             return c.Editor().InsertToList({"d.exe", "C:\\d.exe"});
         },
         "b.exe;C:\\b.exe;\r\nc.exe;C:\\c.exe;\r\nd.exe;C:\\d.exe;\r\n"},
        {"edit of b, opened before the write",
         [](TMainController& c, RecordingEditForm& form) {
             const TEntryId b = c.Grid().EntryId(2);
             return c.Editor().ApplyEdit(b, {"b.exe", "C:\\b2.exe", ""}, form);
         },
         "b.exe;C:\\b2.exe;\r\nc.exe;C:\\c.exe;\r\n"},
        {"delete of b, selected before the write",
         [](TMainController& c, RecordingEditForm&) {
             c.Editor().DeleteEntry(2);
             return true;
         },
         "c.exe;C:\\c.exe;\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ControllerRig fresh;
        fresh.Files.Files[list] = "a.exe;C:\\a.exe;\r\nb.exe;C:\\b.exe;\r\n";
        fresh.Start();
        RecordingEditForm form;
        fresh.Files.Files[list] = outside;  // the folder watch has not told yet
        EXPECT_TRUE(c.change(fresh.Controller, form));
        EXPECT_EQ(fresh.Files.Files[list], c.saved);
        EXPECT_TRUE(fresh.Prompts.Messages.empty());
        // The list shown is what was saved, and the folder watch's late news reads nothing more.
        fresh.ListFolder.Change();
        fresh.Ui.RunPending();
        TWatchList shown(fresh.Files, fresh.CodePage, fresh.Prompts);
        shown.LoadList(list);
        for (int row = 1; row < shown.Grid.RowCount() - 1; ++row) {
            EXPECT_EQ(fresh.Controller.Grid().RowCells(row), shown.Grid.RowCells(row));
        }
        EXPECT_EQ(fresh.Controller.Grid().RowCount(), shown.Grid.RowCount());
    }
}

// An entry that the other program removed (or changed) while its dialog was open is not written
// back: the dialog stays with what was typed, and says why.
TEST_F(OutsideEditTest, AnEditOfAnEntryTheOtherProgramRemovedIsNotWrittenBack) {
    RecordingEditForm form;
    const TEntryId a = rig.Controller.Grid().EntryId(1);
    const std::string outside = "b.exe;C:\\b.exe;\r\n";
    rig.Files.Files[list] = outside;
    EXPECT_FALSE(rig.Controller.Editor().ApplyEdit(a, {"a.exe", "C:\\a2.exe", ""}, form));
    EXPECT_EQ(rig.Files.Files[list], outside);
    EXPECT_EQ(Entries(), (std::vector<Row>{{"b.exe", "C:\\b.exe", ""}}));
    ASSERT_EQ(rig.Prompts.Messages.size(), 1u);
    EXPECT_NE(rig.Prompts.Messages[0].Text.find("another program changed the list file"), std::string::npos)
        << rig.Prompts.Messages[0].Text;
}

// A file that cannot be read just before the save is not written over: the change stays in the
// list shown, and the next save keeps the other program's file beside the list it writes.
TEST_F(OutsideEditTest, AFileThatCannotBeReadBeforeTheSaveIsNotWrittenOver) {
    const std::string outside = "x.exe;C:\\x.exe;\r\n";
    rig.Files.Files[list] = outside;
    rig.Files.Unreadable.insert(list);
    try {
        (void)rig.Controller.Editor().InsertToList({"c.exe", "C:\\c.exe"});
        ADD_FAILURE() << "the save must say that it did not write";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find(kChangeKeptText), std::string::npos) << error.what();
    }
    EXPECT_EQ(rig.Files.Files[list], outside);
    EXPECT_EQ(Entries().size(), 3u);
    rig.Files.Unreadable.clear();
    EXPECT_TRUE(rig.Controller.Editor().InsertToList({"d.exe", "C:\\d.exe"}));
    EXPECT_EQ(rig.Files.Files[TWatchList::BackupNameFor(list, 1)], outside);
    EXPECT_EQ(Entries().size(), 4u);
}

// A program that writes the file in two steps: emptied, then written whole a moment later.
TEST_F(OutsideEditTest, AnEmptiedFileIsTakenOnlyWhenASecondLookStillFindsItEmpty) {
    struct Case {
        const char* what;
        std::string second;  // what the file holds at the second look
        std::vector<Row> shown;
    };
    const std::vector<Case> cases = {
        {"written whole in between", "c.exe;C:\\c.exe;\r\n", {{"c.exe", "C:\\c.exe", ""}}},
        {"empty for good", "", {}},
        {"blank lines for good", "\r\n;;\r\n", {{"", "", ""}, {"", "", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ControllerRig fresh;
        fresh.Files.Files[list] = "a.exe;C:\\a.exe;\r\nb.exe;C:\\b.exe;\r\n";
        fresh.Start();
        const int changes = fresh.View.GridChanges;
        fresh.Files.Files[list] = "";
        fresh.ListFolder.Change();
        fresh.Ui.RunPending();
        EXPECT_EQ(fresh.Controller.Grid().RowCount(), 4) << "the list shown stays";
        EXPECT_EQ(fresh.View.GridChanges, changes);
        EXPECT_EQ(fresh.View.ListReadTimer, std::chrono::milliseconds(1000));
        fresh.Files.Files[list] = c.second;
        fresh.Controller.OnListReadTimer();
        std::vector<Row> shown;
        for (int row = 1; row < fresh.Controller.Grid().RowCount() - 1; ++row) {
            shown.push_back(fresh.Controller.Grid().RowCells(row));
        }
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(fresh.Files.Writes, 0) << "reading it wrote nothing";
    }
}

// The second step may also come before the second look: the folder watch reads it, and the
// timer then finds nothing new. A user's change in the gap waits for the second look.
TEST_F(OutsideEditTest, TheSecondStepBeforeTheSecondLookAndAnInsertInTheGap) {
    rig.Files.Files[list] = "";
    FolderChanged();
    rig.Files.Files[list] = "c.exe;C:\\c.exe;\r\n";
    FolderChanged();
    EXPECT_EQ(Entries(), (std::vector<Row>{{"c.exe", "C:\\c.exe", ""}}));
    const int changes = rig.View.GridChanges;
    rig.Controller.OnListReadTimer();
    EXPECT_EQ(rig.View.GridChanges, changes);

    // Emptied again, and the user inserts before the other program has written the whole text.
    rig.Files.Files[list] = "";
    rig.Environment.OnPause = [this] { rig.Files.Files[list] = "c.exe;C:\\c.exe;\r\ne.exe;C:\\e.exe;\r\n"; };
    EXPECT_TRUE(rig.Controller.Editor().InsertToList({"d.exe", "C:\\d.exe"}));
    EXPECT_EQ(rig.Environment.Pauses, (std::vector<int>{1000}));
    EXPECT_EQ(rig.Files.Files[list], "c.exe;C:\\c.exe;\r\ne.exe;C:\\e.exe;\r\nd.exe;C:\\d.exe;\r\n");

    // Emptied for good: the insert is made on the empty list.
    rig.Files.Files[list] = "";
    rig.Environment.OnPause = nullptr;
    EXPECT_TRUE(rig.Controller.Editor().InsertToList({"f.exe", "C:\\f.exe"}));
    EXPECT_EQ(rig.Files.Files[list], "f.exe;C:\\f.exe;\r\n");
}

}  // namespace
}  // namespace perdurix
