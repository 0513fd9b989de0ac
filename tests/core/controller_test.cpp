#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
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
using Row = TEntryFields;

using ControllerTest = testing::ControllerTest;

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
        EXPECT_EQ(rig.Controller.Entries().At(0).Fields.Process, "mine.exe");
        EXPECT_EQ(rig.View.Period, "30");
    }
}

// --- The list at start-up -------------------------------------------------------------------

// (The list view's header names the columns: tests/win/app_form_test.cpp.)
TEST_F(ControllerTest, StartsWithNoEntriesAndDelimiterFromListSeparatorWhenThereIsNoList) {
    rig.Environment.Separator = ";";
    rig.Start();
    EXPECT_EQ(controller.Entries().Count(), 0U);
    EXPECT_EQ(controller.WatchList().ListDelimiter, ";");
    EXPECT_FALSE(controller.WatchList().IsProtectingUnreadFile());
}

// File > "Export History..." proposes a name with the day and writes the columns' names even
// when there is nothing else to write.
TEST_F(ControllerTest, TheHistoryExportProposesADatedNameAndWritesItsHeader) {
    rig.Start();
    rig.Environment.Separator = ";";
    rig.Dialogs.Answers = {std::string("D:\\history.csv")};
    const std::string today = rig.Environment.FormatLocalTime(rig.Clock.WallNow(), TTimeFormat::IsoDate);
    rig.Controller.OnExportHistory();
    ASSERT_EQ(rig.Dialogs.Asks.size(), 1U);
    EXPECT_TRUE(rig.Dialogs.Asks[0].Save);
    EXPECT_EQ(rig.Dialogs.Asks[0].Options.FileName, "Perdurix history " + today + ".csv");
    EXPECT_EQ(rig.Dialogs.Asks[0].Options.DefaultExtension, "csv");
    EXPECT_EQ(rig.Files.Files["D:\\history.csv"], "\xEF\xBB\xBFTime;Entry;Event\r\n");
    EXPECT_EQ(today.size(), 10U);
    EXPECT_EQ(today[4], '-');
}

TEST_F(ControllerTest, LoadsTheListFileWhoseTextDecidesTheDelimiter) {
    rig.Environment.Separator = ";";
    rig.Files.Files[ControllerRig::ListPath()] = "a.exe,C:\\a.exe,\r\nSpooler,[SERVICE],\r\n";
    rig.Start();
    EXPECT_EQ(controller.Entries().Count(), 2U);
    EXPECT_EQ(controller.Entries().At(1).Fields, (Row{"Spooler", "[SERVICE]", ""}));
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
    EXPECT_EQ(controller.Entries().At(0).Fields, (Row{"a.exe", "C:\\a.exe", ""}));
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
    EXPECT_EQ(controller.Entries().Count(), 0U);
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
    EXPECT_EQ(controller.Entries().At(0).Fields, (Row{"keeper.exe", "C:\\Tools\\keeper.exe", ""}));
    EXPECT_EQ(controller.Entries().Count(), 1U);
    EXPECT_EQ(view.Status, "The list file " + list + " has been read.");
    ASSERT_EQ(rig.Starter.Requests().size(), 1u);
    EXPECT_NE(rig.Starter.Requests()[0].find("C:\\Tools\\keeper.exe"), std::string::npos);
    EXPECT_FALSE(controller.WatchList().IsProtectingUnreadFile());
    EXPECT_EQ(rig.Files.Files[list], held) << "reading it wrote nothing";

    // Later cycles do not read it again, and say nothing more of it.
    rig.Files.Files[list] = "other.exe;C:\\other.exe;\r\n";
    rig.CheckNow();
    EXPECT_EQ(controller.Entries().Count(), 1U);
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
    EXPECT_EQ(controller.Entries().At(0).Fields, (Row{"a.exe", "C:\\a.exe", ""}));
    EXPECT_EQ(controller.Entries().At(1).Fields, (Row{"b.exe", "C:\\b.exe", ""}));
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
    EXPECT_EQ(controller.Entries().Count(), 0U);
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
        const TEntryList& shown = rig.Controller.Entries();
        EXPECT_EQ(shown.Empty() ? "" : shown.At(0).Fields.Process, c.shown);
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
    EXPECT_EQ(rig.Controller.Entries().Count(), 0U);
    EXPECT_TRUE(rig.Prompts.Messages.empty());
    ASSERT_EQ(rig.View.LaterMessages.size(), 1u);
    EXPECT_EQ(rig.View.LaterMessages[0].Caption, "WARNING");
    EXPECT_NE(rig.View.LaterMessages[0].Text.find(besideList), std::string::npos);
    EXPECT_NE(rig.View.LaterMessages[0].Text.find("being used by another process"), std::string::npos);
    EXPECT_TRUE(rig.View.CountdownRunning) << "the start went on";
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
            EXPECT_EQ(rig.Controller.StateText(rig.Controller.Entries().At(1)), "Running");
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
    controller.WatchList().Entries.Remove(controller.WatchList().Entries.At(0).Id);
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
    controller.WatchList().Entries.Remove(controller.WatchList().Entries.At(2).Id);
    rig.Ui.RunPending();
    const std::string checked =
        "Checked " + rig.Environment.FormatLocalTime(rig.Clock.WallNow(), TTimeFormat::TimeOfDay);
    EXPECT_EQ(testing::SummaryOf(view.Status), "2 running");
    EXPECT_EQ(view.Status.substr(0, view.Status.find(": ")).size(), checked.size()) << view.Status;
    // A running entry deleted: the summary follows.
    controller.WatchList().Entries.Remove(controller.WatchList().Entries.At(1).Id);
    rig.Ui.RunPending();
    EXPECT_EQ(testing::SummaryOf(view.Status), "1 running");

    rig.Processes.SnapshotFails = true;
    rig.CheckNow();
    const std::string error = view.Status;
    EXPECT_EQ(error.rfind("Error: ", 0), 0u) << error;
    controller.WatchList().Entries.Remove(controller.WatchList().Entries.At(0).Id);
    rig.Ui.RunPending();
    EXPECT_EQ(view.Status, error) << "an error of the whole cycle is no entry's";
    rig.Processes.SnapshotFails = false;
    rig.CheckNow();
    EXPECT_EQ(view.Status, kEmptyListHint);
}

}  // namespace
}  // namespace perdurix

namespace perdurix {
namespace {

using testing::ControllerRig;
using Row = TEntryFields;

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
    std::vector<Row> Entries() { return testing::FieldsOf(rig.Controller.Entries()); }
};

TEST_F(OutsideEditTest, AnotherProgramsEditIsReadBackAndUnchangedEntriesStayTheSame) {
    EXPECT_EQ(rig.ListFolder.Folder, "C:\\Tools\\Perdurix\\");
    const TEntryId b = rig.Controller.Entries().At(1).Id;
    rig.Files.Files[list] = "b.exe;C:\\b.exe;\r\nc.exe;C:\\c.exe;\r\n";  // an editor removed a, added c
    FolderChanged();
    EXPECT_EQ(Entries(), (std::vector<Row>{{"b.exe", "C:\\b.exe", ""}, {"c.exe", "C:\\c.exe", ""}}));
    EXPECT_EQ(rig.Controller.Entries().IndexOf(b), 0U);  // an edit dialog on b still writes to b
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
             const TEntryId b = c.Entries().At(1).Id;
             return c.Editor().ApplyEdit(b, {"b.exe", "C:\\b2.exe", ""}, form);
         },
         "b.exe;C:\\b2.exe;\r\nc.exe;C:\\c.exe;\r\n"},
        {"delete of b, selected before the write",
         [](TMainController& c, RecordingEditForm&) {
             c.Editor().DeleteEntry(SelectionOfItem(c.Entries(), 1));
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
        EXPECT_EQ(testing::FieldsOf(fresh.Controller.Entries()), testing::FieldsOf(shown.Entries));
    }
}

// An entry that the other program removed (or changed) while its dialog was open is not written
// back: the dialog stays with what was typed, and says why.
TEST_F(OutsideEditTest, AnEditOfAnEntryTheOtherProgramRemovedIsNotWrittenBack) {
    RecordingEditForm form;
    const TEntryId a = rig.Controller.Entries().At(0).Id;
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
        EXPECT_EQ(fresh.Controller.Entries().Count(), 2U) << "the list shown stays";
        EXPECT_EQ(fresh.View.GridChanges, changes);
        EXPECT_EQ(fresh.View.ListReadTimer, std::chrono::milliseconds(1000));
        fresh.Files.Files[list] = c.second;
        fresh.Controller.OnListReadTimer();
        EXPECT_EQ(testing::FieldsOf(fresh.Controller.Entries()), c.shown);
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
