#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/app/main_controller.h"
#include "core/app/settings.h"
#include "fakes.h"

namespace perdurix {
namespace {

using testing::ControllerRig;

TEST(ParseIniInteger, DecimalOrPrefixedHexadecimalElseNothing) {
    struct Case {
        const char* text;
        std::optional<int32_t> value;
    };
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    const std::vector<Case> cases = {
        {"60", 60},
        {"0", 0},
        {"007", 7},
        {"-5", -5},
        {"+7", 7},
        {"2147483647", kMax},
        {"-2147483648", kMin},
        {"0x3C", 60},
        {"0X3c", 60},
        {"$3C", 60},
        {"$ff", 255},
        {"0x7FFFFFFF", kMax},
        {"0xFFFFFFFF", -1},  // eight digits are a 32-bit pattern
        {"0x0000003C", 60},
        // Anything else counts as absent.
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"60abc", std::nullopt},
        {"1e3", std::nullopt},
        {"3.5", std::nullopt},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999", std::nullopt},
        {"0x100000000", std::nullopt},
        {"0x", std::nullopt},
        {"0X", std::nullopt},
        {"$", std::nullopt},
        {"0xG1", std::nullopt},
        {"0x-1", std::nullopt},
        {"$+1", std::nullopt},
        {"-0x10", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-5", std::nullopt},
        {"--5", std::nullopt},
        {" 60", std::nullopt},
        {"60 ", std::nullopt},
        {"6 0", std::nullopt},
        {"0x 3C", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseIniInteger(c.text), c.value);
    }
}

TEST(IniFile, ReadsAndWritesTheSettingsSection) {
    testing::FakeProfile profile;
    TIniFile ini(profile, "C:\\d\\settings.ini");
    EXPECT_EQ(ini.ReadInteger(keys::Period, 60), 60) << "absent";
    profile.Values["C:\\d\\settings.ini"][keys::Period] = "ten";
    EXPECT_EQ(ini.ReadInteger(keys::Period, 60), 60) << "not a number";
    ini.WriteInteger(keys::Period, 123456789012LL);
    EXPECT_EQ(ini.ReadString(keys::Period, ""), "123456789012");
    EXPECT_EQ(ini.ReadInteger(keys::Period, 60), 60) << "outside 32 bits";
    ini.WriteInteger(keys::Period, -15);
    EXPECT_EQ(ini.ReadInteger(keys::Period, 60), -15);
    EXPECT_EQ(profile.WriteLog, (std::vector<std::string>{"Period=123456789012", "Period=-15"}));
}

// --- Start-up -------------------------------------------------------------------------------

class StartupSettingsTest : public ::testing::Test {
  protected:
    ControllerRig rig;
    TMainController& controller = rig.Controller;
    testing::FakeView& view = rig.View;
};

TEST_F(StartupSettingsTest, NoSettingsFileGivesDefaultsAndWritesNothing) {
    rig.Start();
    EXPECT_TRUE(controller.IsChecked(TMenuOption::AutoCheck));
    EXPECT_TRUE(controller.IsChecked(TMenuOption::DisplayCountdown));
    EXPECT_FALSE(controller.IsChecked(TMenuOption::MinimizeToSystemTray));
    EXPECT_TRUE(controller.IsChecked(TMenuOption::RestartUnresponsiveApplications));
    EXPECT_EQ(controller.StartDirectoryMode(), TStartDirectoryMode::UseExecutableDirectory);
    const std::map<TMenuOption, bool> checked = {
        {TMenuOption::AutoCheck, true},
        {TMenuOption::DisplayCountdown, true},
        {TMenuOption::MinimizeToSystemTray, false},
        {TMenuOption::RestartUnresponsiveApplications, true},
        {TMenuOption::RestartAtOnce, true},
        {TMenuOption::RunWithoutStartDirectory, false},
        {TMenuOption::UseExecutableDirectory, true},
        {TMenuOption::NotifyFromTray, true},
        {TMenuOption::KeepRunning, false},
        {TMenuOption::WriteEventLog, true},
    };
    EXPECT_EQ(view.Checked, checked);
    EXPECT_EQ(view.Period, "60");
    EXPECT_TRUE(view.PeriodRowVisible);
    EXPECT_TRUE(view.CountdownRunning);
    // The start-up tick runs while the countdown display is still off.
    EXPECT_EQ(controller.Countdown(), 60);
    EXPECT_EQ(view.Caption, "Check Now");
    EXPECT_EQ(controller.CyclesEnded(), 0) << "the first cycle's end is news still to come";
    // Nothing is created by the start.
    EXPECT_TRUE(rig.Profile.WriteLog.empty());
    EXPECT_TRUE(rig.Profile.Values.empty());
    EXPECT_EQ(rig.Files.Writes, 0);
    EXPECT_TRUE(rig.Files.Files.empty());
    EXPECT_TRUE(rig.Prompts.Messages.empty());
}

TEST_F(StartupSettingsTest, StoredPeriodIsBroughtIntoRangeAndWrittenBackWhenItChangesTheField) {
    struct Case {
        const char* stored;
        const char* shown;
        std::vector<std::string> written;
        int64_t countdown;  // after the start-up tick
    };
    const std::vector<Case> cases = {
        {"5", "10", {"Period=10"}, 10},
        {"-1", "10", {"Period=10"}, 10},
        {"30", "30", {"Period=30"}, 30},
        {"0x10", "16", {"Period=16"}, 16},
        {"100000000", "99999999", {"Period=99999999"}, 99999999},
        {"0x7FFFFFFF", "99999999", {"Period=99999999"}, 99999999},
        {"60", "60", {}, 60},
        {"0x3C", "60", {}, 60},
        {"$3C", "60", {}, 60},
        {"060", "60", {}, 60},
        {"sixty", "60", {}, 60},
        {"", "60", {}, 60},
        {"99999999999", "60", {}, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        ControllerRig fresh;
        fresh.Store(keys::Period, c.stored);
        fresh.Start();
        EXPECT_EQ(fresh.View.Period, c.shown);
        EXPECT_EQ(fresh.Profile.WriteLog, c.written);
        EXPECT_EQ(fresh.Controller.Countdown(), c.countdown);
        EXPECT_EQ(fresh.View.Caption, "Check Now");
    }
}

TEST_F(StartupSettingsTest, OnlyExactOnOffTextsCount) {
    struct Case {
        const char* key;
        const char* value;
        TMenuOption option;
        bool on;
    };
    const std::vector<Case> cases = {
        {"AutoCheck", "OFF", TMenuOption::AutoCheck, false},
        {"AutoCheck", "off", TMenuOption::AutoCheck, true},
        {"AutoCheck", "Off", TMenuOption::AutoCheck, true},
        {"AutoCheck", "OFF ", TMenuOption::AutoCheck, true},
        {"AutoCheck", "", TMenuOption::AutoCheck, true},
        {"DisplayCountdown", "OFF", TMenuOption::DisplayCountdown, false},
        {"DisplayCountdown", "off", TMenuOption::DisplayCountdown, true},
        {"DisplayCountdown", "0", TMenuOption::DisplayCountdown, true},
        {"MinimizeToSystemTray", "ON", TMenuOption::MinimizeToSystemTray, true},
        {"MinimizeToSystemTray", "on", TMenuOption::MinimizeToSystemTray, false},
        {"MinimizeToSystemTray", "1", TMenuOption::MinimizeToSystemTray, false},
        {"RestartUnresponsiveApplications", "OFF", TMenuOption::RestartUnresponsiveApplications, false},
        {"RestartUnresponsiveApplications", "no", TMenuOption::RestartUnresponsiveApplications, true},
        {"RestartAtOnce", "OFF", TMenuOption::RestartAtOnce, false},
        {"RestartAtOnce", "Off", TMenuOption::RestartAtOnce, true},
        {"NotifyFromTray", "OFF", TMenuOption::NotifyFromTray, false},
        {"NotifyFromTray", "off", TMenuOption::NotifyFromTray, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        ControllerRig fresh;
        fresh.Store(c.key, c.value);
        fresh.Start();
        EXPECT_EQ(fresh.Controller.IsChecked(c.option), c.on);
        EXPECT_EQ(fresh.View.Checked[c.option], c.on);
        EXPECT_TRUE(fresh.Profile.WriteLog.empty());
    }
}

TEST_F(StartupSettingsTest, StartDirectoryOnlyExactRunWithoutSelectsTheFirstItem) {
    struct Case {
        const char* value;
        TStartDirectoryMode mode;
    };
    const std::vector<Case> cases = {
        {"RunWithoutStartDirectory", TStartDirectoryMode::RunWithoutStartDirectory},
        {"UseExecutableDirectory", TStartDirectoryMode::UseExecutableDirectory},
        {"runwithoutstartdirectory", TStartDirectoryMode::UseExecutableDirectory},
        {"RunWithoutStartDirectory ", TStartDirectoryMode::UseExecutableDirectory},
        {"", TStartDirectoryMode::UseExecutableDirectory},
        {"Run", TStartDirectoryMode::UseExecutableDirectory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        ControllerRig fresh;
        fresh.Store(keys::StartDirectory, c.value);
        fresh.Start();
        const bool runWithout = c.mode == TStartDirectoryMode::RunWithoutStartDirectory;
        EXPECT_EQ(fresh.Controller.StartDirectoryMode(), c.mode);
        EXPECT_EQ(fresh.View.Checked[TMenuOption::RunWithoutStartDirectory], runWithout);
        EXPECT_EQ(fresh.View.Checked[TMenuOption::UseExecutableDirectory], !runWithout);
    }
}

TEST_F(StartupSettingsTest, AutoCheckOffHidesPeriodRowAndLeavesTimerStopped) {
    rig.Store("AutoCheck", "OFF");
    rig.Store(keys::Period, "25");
    rig.Start();
    EXPECT_FALSE(view.PeriodRowVisible);
    EXPECT_FALSE(view.CountdownRunning);
    EXPECT_FALSE(view.Checked[TMenuOption::AutoCheck]);
    EXPECT_EQ(controller.Countdown(), 26) << "armed by the period, and no start-up tick";
    EXPECT_EQ(view.Caption, "Check Now");
}

// A read-only settings file must not cost the user the options stored in it: writing the
// brought-into-range period back may fail, but every option is still applied. (Each state
// checked here differs from the window's designed state.)
TEST_F(StartupSettingsTest, FailedPeriodWriteBackStillAppliesTheOtherOptions) {
    rig.Store(keys::Period, "5");
    rig.Store("MinimizeToSystemTray", "ON");
    rig.Store(keys::StartDirectory, "RunWithoutStartDirectory");
    rig.Profile.Unwritable.insert(ControllerRig::SettingsPath());
    try {
        rig.Start();
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(error.what(), "Unable to write to " + ControllerRig::SettingsPath());
    }
    EXPECT_EQ(view.Period, "10");
    EXPECT_EQ(controller.Countdown(), 10) << "the period shown is the one counted";
    EXPECT_TRUE(controller.IsChecked(TMenuOption::AutoCheck));
    EXPECT_TRUE(view.CountdownRunning);
    EXPECT_TRUE(controller.IsChecked(TMenuOption::DisplayCountdown));
    EXPECT_TRUE(controller.IsChecked(TMenuOption::RestartUnresponsiveApplications));
    EXPECT_TRUE(controller.IsChecked(TMenuOption::MinimizeToSystemTray));
    EXPECT_TRUE(view.Checked[TMenuOption::MinimizeToSystemTray]);
    EXPECT_EQ(controller.StartDirectoryMode(), TStartDirectoryMode::RunWithoutStartDirectory);
}

// --- The option commands --------------------------------------------------------------------

struct ToggleCase {
    const char* what;
    const char* key;
    TMenuOption option;
};

const std::vector<ToggleCase>& ToggleCases() {
    static const std::vector<ToggleCase> cases = {
        {"Auto Check", "AutoCheck", TMenuOption::AutoCheck},
        {"Display Countdown", "DisplayCountdown", TMenuOption::DisplayCountdown},
        {"Minimize to System Tray", "MinimizeToSystemTray", TMenuOption::MinimizeToSystemTray},
        {"Restart Unresponsive Applications", "RestartUnresponsiveApplications",
         TMenuOption::RestartUnresponsiveApplications},
        {"Restart Ended Programs at Once", "RestartAtOnce", TMenuOption::RestartAtOnce},
    };
    return cases;
}

TEST_F(StartupSettingsTest, EachToggleFlipsItsOptionAndWritesItsKey) {
    for (const ToggleCase& c : ToggleCases()) {
        SCOPED_TRACE(c.what);
        ControllerRig fresh;
        fresh.Start();
        const bool before = fresh.Controller.IsChecked(c.option);
        for (int click = 1; click <= 2; ++click) {
            SCOPED_TRACE(click);
            fresh.Controller.OnOptionChosen(c.option);
            const bool now = click == 1 ? !before : before;
            EXPECT_EQ(fresh.Controller.IsChecked(c.option), now);
            EXPECT_EQ(fresh.View.Checked[c.option], now);
            EXPECT_EQ(fresh.Profile.Values[ControllerRig::SettingsPath()][c.key], now ? "ON" : "OFF");
            ASSERT_EQ(fresh.Profile.WriteLog.size(), static_cast<size_t>(click)) << "one write per click";
        }
        // What a third click writes is what the next start applies.
        fresh.Controller.OnOptionChosen(c.option);
        ControllerRig next;
        next.Profile.Values = fresh.Profile.Values;
        next.Start();
        EXPECT_EQ(next.Controller.IsChecked(c.option), !before);
    }
}

TEST_F(StartupSettingsTest, MinimizeToTrayToggledTwiceLeavesOff) {
    rig.Start();
    controller.OnOptionChosen(TMenuOption::MinimizeToSystemTray);
    controller.OnOptionChosen(TMenuOption::MinimizeToSystemTray);
    EXPECT_EQ(rig.Profile.Values[ControllerRig::SettingsPath()]["MinimizeToSystemTray"], "OFF");
    EXPECT_FALSE(controller.IsChecked(TMenuOption::MinimizeToSystemTray));
}

TEST_F(StartupSettingsTest, StartDirectoryItemsSelectThemselvesAndWriteTheirValue) {
    rig.Start();
    controller.OnOptionChosen(TMenuOption::RunWithoutStartDirectory);
    EXPECT_EQ(controller.StartDirectoryMode(), TStartDirectoryMode::RunWithoutStartDirectory);
    EXPECT_TRUE(view.Checked[TMenuOption::RunWithoutStartDirectory]);
    EXPECT_FALSE(view.Checked[TMenuOption::UseExecutableDirectory]);
    EXPECT_EQ(rig.Profile.WriteLog, (std::vector<std::string>{"StartDirectory=RunWithoutStartDirectory"}));
    controller.OnOptionChosen(TMenuOption::RunWithoutStartDirectory);  // a radio item does not toggle
    EXPECT_EQ(controller.StartDirectoryMode(), TStartDirectoryMode::RunWithoutStartDirectory);
    controller.OnOptionChosen(TMenuOption::UseExecutableDirectory);
    EXPECT_EQ(controller.StartDirectoryMode(), TStartDirectoryMode::UseExecutableDirectory);
    EXPECT_FALSE(view.Checked[TMenuOption::RunWithoutStartDirectory]);
    EXPECT_TRUE(view.Checked[TMenuOption::UseExecutableDirectory]);
    EXPECT_EQ(rig.Profile.Values[ControllerRig::SettingsPath()][keys::StartDirectory],
              "UseExecutableDirectory");
    EXPECT_EQ(rig.Profile.WriteLog.size(), 3u);
}

TEST_F(StartupSettingsTest, FailedWriteThrowsAndTheNewStateStays) {
    for (const ToggleCase& c : ToggleCases()) {
        SCOPED_TRACE(c.what);
        ControllerRig fresh;
        fresh.Store(c.key, "ON");
        fresh.Start();
        fresh.Profile.Unwritable.insert(ControllerRig::SettingsPath());
        const bool before = fresh.Controller.IsChecked(c.option);
        try {
            fresh.Controller.OnOptionChosen(c.option);
            ADD_FAILURE() << "the failed write was not reported";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(error.what(), "Unable to write to " + ControllerRig::SettingsPath());
        }
        EXPECT_EQ(fresh.Controller.IsChecked(c.option), !before);
        EXPECT_EQ(fresh.View.Checked[c.option], !before);
        EXPECT_EQ(fresh.Profile.Values[ControllerRig::SettingsPath()][c.key], "ON")
            << "the file keeps the old value";
    }
    struct RadioCase {
        TMenuOption option;
        TStartDirectoryMode mode;
    };
    for (const RadioCase& c :
         {RadioCase{TMenuOption::RunWithoutStartDirectory, TStartDirectoryMode::RunWithoutStartDirectory},
          RadioCase{TMenuOption::UseExecutableDirectory, TStartDirectoryMode::UseExecutableDirectory}}) {
        ControllerRig fresh;
        fresh.Store(keys::StartDirectory, c.mode == TStartDirectoryMode::UseExecutableDirectory
                                              ? "RunWithoutStartDirectory"
                                              : "UseExecutableDirectory");
        fresh.Start();
        fresh.Profile.Unwritable.insert(ControllerRig::SettingsPath());
        EXPECT_THROW(fresh.Controller.OnOptionChosen(c.option), std::runtime_error);
        EXPECT_EQ(fresh.Controller.StartDirectoryMode(), c.mode);
    }
}

// Turning an option off must also undo what it showed, even when its key cannot be written.
TEST_F(StartupSettingsTest, FailedWriteStillRestoresTheCaption) {
    rig.Start();
    rig.EndStartCycle();
    rig.Clock.Advance(std::chrono::seconds(2));
    controller.OnCountdownTick();
    ASSERT_EQ(view.Caption, "Check Now (59 seconds)");
    rig.Profile.Unwritable.insert(ControllerRig::SettingsPath());
    EXPECT_THROW(controller.OnOptionChosen(TMenuOption::DisplayCountdown), std::runtime_error);
    EXPECT_EQ(view.Caption, "Check Now");
    EXPECT_THROW(controller.OnOptionChosen(TMenuOption::AutoCheck), std::runtime_error);
    EXPECT_FALSE(view.CountdownRunning);
    EXPECT_FALSE(view.PeriodRowVisible);
}

// A period typed while the file cannot be written still restarts the countdown from it.
TEST_F(StartupSettingsTest, FailedPeriodWriteStillArmsTheCountdown) {
    rig.Start();
    rig.Profile.Unwritable.insert(ControllerRig::SettingsPath());
    view.Period = "20";
    EXPECT_THROW(controller.OnPeriodChanged("20"), std::runtime_error);
    EXPECT_EQ(controller.Countdown(), 21);
}

}  // namespace
}  // namespace perdurix
