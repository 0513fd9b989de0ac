#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/app/start_with_windows.h"
#include "fakes.h"

namespace perdurix {
namespace {

using testing::ControllerRig;

constexpr const char* kThisProgram = ControllerRig::kExecutable;  // C:\Tools\Perdurix\perdurix.exe

// --- What counts as naming this program ----------------------------------------------------

TEST(RunValue, WhatAClickWritesNamesTheProgram) {
    testing::FakeEnvironment environment;
    EXPECT_EQ(RunCommandFor(kThisProgram), "\"C:\\Tools\\Perdurix\\perdurix.exe\" /auto");
    const std::string withBlanks = "C:\\Program Files\\Perdurix\\perdurix.exe";
    EXPECT_EQ(RunCommandFor(withBlanks), "\"" + withBlanks + "\" /auto");
    EXPECT_TRUE(NamesProgram(RunCommandFor(withBlanks), withBlanks, environment));
}

TEST(RunValue, NamesTheProgramInTheFormsWindowsStartsItFrom) {
    struct Case {
        const char* command;
        bool names;
    };
    const Case cases[] = {
        // quoted or not, with or without the switch, blanks around
        {"\"C:\\Tools\\Perdurix\\perdurix.exe\" /auto", true},
        {"\"C:\\Tools\\Perdurix\\perdurix.exe\"", true},
        {"C:\\Tools\\Perdurix\\perdurix.exe /auto", true},
        {"C:\\Tools\\Perdurix\\perdurix.exe", true},
        {"  \"C:\\Tools\\Perdurix\\perdurix.exe\"\t /auto  ", true},
        // the path as the file system compares it: letters without regard to case
        {"\"c:\\tools\\PERDURIX\\Perdurix.EXE\" /auto", true},
        // the switch is read exactly, and nothing else may follow
        {"\"C:\\Tools\\Perdurix\\perdurix.exe\" /AUTO", false},
        {"\"C:\\Tools\\Perdurix\\perdurix.exe\" /auto x", false},
        {"\"C:\\Tools\\Perdurix\\perdurix.exe\" -auto", false},
        {"C:\\Tools\\Perdurix\\perdurix.exe /Auto", false},
        // text straight after the closing quote is more of the program's name
        {"\"C:\\Tools\\Perdurix\\perdurix.exe\"/auto", false},
        {"\"C:\\Tools\\Perdurix\\perdurix.exe\"x", false},
        // other files: another copy, a longer or shorter name, a broken quote, nothing
        {"\"D:\\Perdurix\\perdurix.exe\" /auto", false},
        {"\"C:\\Tools\\Perdurix\\perdurix.exe.bak\" /auto", false},
        {"\"C:\\Tools\\Perdurix\\perdurix\" /auto", false},
        {"\"C:\\Tools\\Perdurix\\perdurix.exe /auto", false},
        {"\"\" /auto", false},
        {"/auto", false},
        {"", false},
    };
    testing::FakeEnvironment environment;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(NamesProgram(c.command, kThisProgram, environment), c.names);
    }
}

// The comparison is the environment's, so letters beyond A to Z count as Windows pairs them.
TEST(RunValue, ComparesThePathAsTheFileSystemDoes) {
    testing::FakeEnvironment environment;
    const std::string program = "C:\\Users\\J\xC3\xBCrgen\\perdurix.exe";  // Jürgen
    EXPECT_TRUE(
        NamesProgram("\"C:\\USERS\\J\xC3\x9CRGEN\\PERDURIX.EXE\" /auto", program, environment));  // JÜRGEN
    EXPECT_FALSE(NamesProgram("\"C:\\Users\\Jurgen\\perdurix.exe\" /auto", program, environment));
}

// --- The menu item --------------------------------------------------------------------------

class StartWithWindowsTest : public ::testing::Test {
  protected:
    ControllerRig rig;
    TMainController& controller = rig.Controller;
    testing::FakeRunKey& runKey = rig.RunKey;

    // The mark as the window shows it, and as the controller reports it.
    bool Shown() {
        const auto found = rig.View.Checked.find(TMenuOption::StartWithWindows);
        EXPECT_NE(found, rig.View.Checked.end()) << "the item was never shown";
        EXPECT_EQ(controller.IsChecked(TMenuOption::StartWithWindows),
                  found != rig.View.Checked.end() && found->second);
        return found != rig.View.Checked.end() && found->second;
    }
    void Click() { controller.OnOptionChosen(TMenuOption::StartWithWindows); }
};

TEST_F(StartWithWindowsTest, WhenTheMenuOpensTheMarkFollowsTheValue) {
    struct Case {
        const char* name;
        std::optional<std::string> value;
        bool checked;
    };
    const Case cases[] = {
        {"no value", std::nullopt, false},
        {"this program", RunCommandFor(kThisProgram), true},
        {"another copy", RunCommandFor("D:\\Other\\perdurix.exe"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerRig fresh;
        if (c.value) {
            fresh.RunKey.Values[kRunValueName] = *c.value;
        }
        fresh.Start();
        fresh.Controller.OnOptionsMenuOpening();
        EXPECT_EQ(fresh.View.Checked[TMenuOption::StartWithWindows], c.checked);
        EXPECT_EQ(fresh.Controller.IsChecked(TMenuOption::StartWithWindows), c.checked);
    }
}

TEST_F(StartWithWindowsTest, ClicksWriteAndRemoveTheValueAndNothingGoesToTheSettingsFile) {
    rig.Start();
    EXPECT_FALSE(controller.IsChecked(TMenuOption::StartWithWindows));
    Click();
    EXPECT_EQ(runKey.Values, (std::map<std::string, std::string>{{"Perdurix", RunCommandFor(kThisProgram)}}));
    EXPECT_TRUE(Shown());
    Click();
    EXPECT_TRUE(runKey.Values.empty());
    EXPECT_FALSE(Shown());
    EXPECT_TRUE(rig.Profile.WriteLog.empty()) << rig.Profile.WriteLog.front();
    EXPECT_TRUE(rig.Prompts.Messages.empty());
}

// The key is the one record: what another program wrote there shows when the menu next opens,
// and a click acts on it.
TEST_F(StartWithWindowsTest, TheMenuShowsWhatTheKeyHoldsWhenItOpens) {
    rig.Start();
    controller.OnOptionsMenuOpening();
    EXPECT_FALSE(Shown());
    runKey.Values[kRunValueName] = "c:\\tools\\perdurix\\PERDURIX.EXE";
    EXPECT_FALSE(Shown()) << "nothing is read before the menu opens";
    controller.OnOptionsMenuOpening();
    EXPECT_TRUE(Shown());

    Click();  // removes what names this program, in whatever form it was written
    EXPECT_TRUE(runKey.Values.empty());
    EXPECT_FALSE(Shown());

    runKey.Values[kRunValueName] = RunCommandFor(kThisProgram);
    controller.OnOptionsMenuOpening();
    EXPECT_TRUE(Shown());
    runKey.Values.erase(kRunValueName);
    controller.OnOptionsMenuOpening();
    EXPECT_FALSE(Shown());
}

// Only one value "Perdurix" exists: choosing the item in this copy makes Windows start this one.
TEST_F(StartWithWindowsTest, AValueOfAnotherCopyIsReplacedByAClick) {
    runKey.Values[kRunValueName] = RunCommandFor("D:\\Other\\perdurix.exe");
    rig.Start();
    Click();
    EXPECT_EQ(runKey.Values[kRunValueName], RunCommandFor(kThisProgram));
    EXPECT_TRUE(Shown());
}

TEST_F(StartWithWindowsTest, AFailureGivesTheSystemsReasonAndLeavesTheMarkAsItWas) {
    struct Case {
        const char* name;
        bool valueBefore;
        std::optional<std::string> testing::FakeRunKey::*failure;
        const char* message;
    };
    const std::string reason = "Access is denied.";
    const Case cases[] = {
        {"write", false, &testing::FakeRunKey::WriteFailure,
         "Unable to write \"Perdurix\" to "
         "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"
         "\r\nWindows reported an error: Access is denied (code 5)"},
        {"remove", true, &testing::FakeRunKey::RemoveFailure,
         "Unable to remove \"Perdurix\" from "
         "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"
         "\r\nWindows reported an error: Access is denied (code 5)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerRig fresh;
        if (c.valueBefore) {
            fresh.RunKey.Values[kRunValueName] = RunCommandFor(kThisProgram);
        }
        fresh.Start();
        fresh.Controller.OnOptionsMenuOpening();
        fresh.RunKey.*c.failure = reason;
        const auto before = fresh.RunKey.Values;
        try {
            fresh.Controller.OnOptionChosen(TMenuOption::StartWithWindows);
            ADD_FAILURE() << "the failure was not let through to the error display";
        } catch (const std::exception& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
        EXPECT_EQ(fresh.RunKey.Values, before);
        EXPECT_EQ(fresh.View.Checked[TMenuOption::StartWithWindows], c.valueBefore);
        EXPECT_EQ(fresh.Controller.IsChecked(TMenuOption::StartWithWindows), c.valueBefore);
    }
}

// An unreadable key shows unchecked without a word while the menu opens; a click then says why,
// and changes nothing.
TEST_F(StartWithWindowsTest, AnUnreadableKeyShowsUncheckedAndAClickSaysWhy) {
    runKey.Values[kRunValueName] = RunCommandFor(kThisProgram);
    rig.Start();
    controller.OnOptionsMenuOpening();
    ASSERT_TRUE(Shown());
    runKey.ReadFailure = "The system cannot find the path specified.";
    controller.OnOptionsMenuOpening();
    EXPECT_FALSE(Shown());
    EXPECT_TRUE(rig.Prompts.Messages.empty());
    EXPECT_THROW(Click(), std::runtime_error);
    EXPECT_EQ(runKey.Changes, 0);
}

TEST_F(StartWithWindowsTest, ResetRemovesTheValueOfThisProgramOnly) {
    struct Case {
        const char* name;
        std::string value;
        bool answer;
        bool staysAfterReset;
    };
    const Case cases[] = {
        {"this program, Yes", RunCommandFor(kThisProgram), true, false},
        {"this program, No", RunCommandFor(kThisProgram), false, true},
        {"another copy, Yes", RunCommandFor("D:\\Other\\perdurix.exe"), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerRig fresh;
        fresh.RunKey.Values[kRunValueName] = c.value;
        fresh.Start();
        fresh.Prompts.Answer = c.answer;
        fresh.Controller.OnResetToDefaults();
        EXPECT_EQ(fresh.RunKey.Values.count(kRunValueName) == 1, c.staysAfterReset);
    }
}

// A value that cannot be removed does not stop the reset, as data files that cannot be removed
// do not.
TEST_F(StartWithWindowsTest, ResetGoesOnWhenTheValueCannotBeRemoved) {
    runKey.Values[kRunValueName] = RunCommandFor(kThisProgram);
    rig.Start();
    runKey.RemoveFailure = "Access is denied.";
    rig.Prompts.Answer = true;
    controller.OnResetToDefaults();
    EXPECT_EQ(rig.View.Events,
              (std::vector<std::string>{"remove " + ControllerRig::SettingsPath(),
                                        "remove " + ControllerRig::ListPath(), "newinstance", "end"}));
}

}  // namespace
}  // namespace perdurix
