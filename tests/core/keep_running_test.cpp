#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/app/keep_running.h"
#include "core/app/policies.h"
#include "fakes.h"

namespace perdurix {
namespace {

using testing::ControllerRig;

TEST(KeepRunningTexts, SayHowThePreviousPerdurixEnded) {
    struct TCase {
        std::optional<uint32_t> ExitCode;
        const char* Notice;
        const char* Event;
    };
    const TCase cases[] = {
        {std::nullopt, "Perdurix was started again after it ended unexpectedly",
         "Started again after it ended unexpectedly"},
        {0u, "Perdurix was started again after it ended unexpectedly (exit code 0)",
         "Started again after it ended unexpectedly (exit code 0)"},
        {1u, "Perdurix was started again after it ended unexpectedly (exit code 1)",
         "Started again after it ended unexpectedly (exit code 1)"},
        // A crash: the system's status code, in hexadecimal as the History writes it.
        {0xC0000005u, "Perdurix was started again after it ended unexpectedly (exit code 0xC0000005)",
         "Started again after it ended unexpectedly (exit code 0xC0000005)"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Notice);
        const TRestartFacts facts{c.ExitCode, 7u};
        EXPECT_EQ(RestartedNotice(facts), c.Notice);
        EXPECT_EQ(RestartedHistoryRow(facts, "01.02.2025 10:00:00"),
                  (THistoryRow{"01.02.2025 10:00:00", "Perdurix", c.Event}));
    }
}

// The option is one row of the options table: off unless the file says exactly "ON", and a
// policy can hold it like any other.
TEST(KeepRunningOption, ReadsItsKeyAndFollowsThePolicy) {
    const TToggleOption* row = FindToggleOption(TMenuOption::KeepRunning);
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->Key, "KeepRunning");
    EXPECT_FALSE(ReadOption(row->Rule, ""));
    EXPECT_FALSE(ReadOption(row->Rule, "on"));
    EXPECT_TRUE(ReadOption(row->Rule, "ON"));

    TPolicies policies;
    EXPECT_EQ(PolicyStateOf(policies, TMenuOption::KeepRunning), std::nullopt);
    for (const bool state : {true, false}) {
        policies.KeepRunning = state;
        EXPECT_EQ(PolicyStateOf(policies, TMenuOption::KeepRunning), state);
    }
}

class KeepRunningTest : public ::testing::Test {
  protected:
    ControllerRig rig;
    TMainController& controller = rig.Controller;
    testing::FakeView& view = rig.View;

    std::vector<std::string> GuardianEvents() const {
        std::vector<std::string> events;
        for (const std::string& event : view.Events) {
            if (event.rfind("guardian", 0) == 0) {
                events.push_back(event);
            }
        }
        return events;
    }
};

TEST_F(KeepRunningTest, StoredStateDecidesWhetherTheStartUpStartsAGuardian) {
    struct TCase {
        const char* Stored;
        bool On;
    };
    for (const TCase c :
         {TCase{nullptr, false}, TCase{"OFF", false}, TCase{"on", false}, TCase{"ON", true}}) {
        SCOPED_TRACE(c.Stored ? c.Stored : "(none)");
        ControllerRig fresh;
        if (c.Stored != nullptr) {
            fresh.Store("KeepRunning", c.Stored);
        }
        ASSERT_TRUE(fresh.Start());
        EXPECT_EQ(fresh.Controller.IsChecked(TMenuOption::KeepRunning), c.On);
        EXPECT_EQ(fresh.View.Checked.at(TMenuOption::KeepRunning), c.On);
        EXPECT_EQ(fresh.View.Events,
                  c.On ? std::vector<std::string>{"guardian start"} : std::vector<std::string>{});
    }
}

TEST_F(KeepRunningTest, ClicksStartAndStopTheGuardianAndWriteTheKey) {
    ASSERT_TRUE(rig.Start());
    controller.OnOptionChosen(TMenuOption::KeepRunning);
    EXPECT_TRUE(view.Checked.at(TMenuOption::KeepRunning));
    EXPECT_EQ(rig.Profile.Values[ControllerRig::SettingsPath()]["KeepRunning"], "ON");
    controller.OnOptionChosen(TMenuOption::KeepRunning);
    EXPECT_FALSE(view.Checked.at(TMenuOption::KeepRunning));
    EXPECT_EQ(rig.Profile.Values[ControllerRig::SettingsPath()]["KeepRunning"], "OFF");
    EXPECT_EQ(GuardianEvents(), (std::vector<std::string>{"guardian start", "guardian stop"}));

    // Off, an Exit has nobody to tell.
    controller.OnEndingOnPurpose(TDeliberateEnd::Exit);
    EXPECT_EQ(GuardianEvents().size(), 2u);
}

// Every deliberate end is told once, with the first reason: the Exit that follows Reset to
// Defaults's own end is no Exit of the user's.
TEST_F(KeepRunningTest, DeliberateEndsAreToldOnceWithTheirReason) {
    struct TCase {
        const char* Name;
        std::function<void(TMainController&)> End;
        std::vector<std::string> Told;
    };
    const std::vector<TCase> cases = {
        {"Exit",
         [](TMainController& c) { c.OnEndingOnPurpose(TDeliberateEnd::Exit); },
         {"guardian told Exit"}},
        {"the session ends",
         [](TMainController& c) {
             c.OnEndSession();
             c.OnEndingOnPurpose(TDeliberateEnd::Exit);
         },
         {"guardian told session end"}},
        {"Reset to Defaults",
         [](TMainController& c) { c.OnResetToDefaults(); },
         {"guardian told Reset to Defaults"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ControllerRig fresh;
        fresh.Store("KeepRunning", "ON");
        ASSERT_TRUE(fresh.Start());
        fresh.View.Events.clear();
        c.End(fresh.Controller);
        c.End(fresh.Controller);
        std::vector<std::string> told;
        for (const std::string& event : fresh.View.Events) {
            if (event.rfind("guardian", 0) == 0) {
                told.push_back(event);
            }
        }
        EXPECT_EQ(told, c.Told);
    }
}

// The guardian hears of the reset before the new instance starts, or it would start one more.
TEST_F(KeepRunningTest, ResetTellsTheGuardianBeforeItStartsTheNewInstance) {
    rig.Store("KeepRunning", "ON");
    ASSERT_TRUE(rig.Start());
    view.Events.clear();
    controller.OnResetToDefaults();
    EXPECT_EQ(view.Events,
              (std::vector<std::string>{"remove C:\\Tools\\Perdurix\\settings.ini",
                                        "remove C:\\Tools\\Perdurix\\list.csv",
                                        "guardian told Reset to Defaults", "newinstance", "end"}));
}

TEST_F(KeepRunningTest, RestartedInstanceWatchesItsGuardianAndSaysWhatHappened) {
    rig.Store("KeepRunning", "ON");
    rig.Store("MinimizeToSystemTray", "ON");
    controller.SetRestartFacts(TRestartFacts{0xC0000005u, 4321u});
    ASSERT_TRUE(rig.Start());
    EXPECT_EQ(GuardianEvents(), (std::vector<std::string>{"guardian start 4321"}));
    ASSERT_GE(controller.History().Size(), 1u);
    EXPECT_EQ(controller.History().Row(0).Entry, "Perdurix");
    EXPECT_EQ(controller.History().Row(0).Event,
              "Started again after it ended unexpectedly (exit code 0xC0000005)");
    EXPECT_FALSE(controller.History().Row(0).Time.empty());
    EXPECT_GE(view.HistoryChanges, 1);

    // The balloon waits for the icon ("/auto" hides the window there a moment later), and comes once.
    EXPECT_TRUE(view.Balloons.empty());
    controller.OnApplicationMinimized();
    EXPECT_EQ(view.Balloons,
              (std::vector<std::string>{"TANWICK - Perdurix|Perdurix was started again after it "
                                        "ended unexpectedly (exit code 0xC0000005)"}));
    controller.OnTrayIconClick();
    controller.OnApplicationMinimized();
    EXPECT_EQ(view.Balloons.size(), 1u);
}

TEST_F(KeepRunningTest, RestartBalloonFollowsNotifyFromTray) {
    rig.Store("MinimizeToSystemTray", "ON");
    rig.Store("NotifyFromTray", "OFF");
    controller.SetRestartFacts(TRestartFacts{std::nullopt, std::nullopt});
    ASSERT_TRUE(rig.Start());
    EXPECT_EQ(controller.History().Row(0).Event, "Started again after it ended unexpectedly");
    controller.OnApplicationMinimized();
    EXPECT_TRUE(view.Balloons.empty());
    // Turned on later, it tells nothing stale.
    controller.OnOptionChosen(TMenuOption::NotifyFromTray);
    controller.OnTrayIconClick();
    controller.OnApplicationMinimized();
    EXPECT_TRUE(view.Balloons.empty());
}

// A guardian that started an instance whose option is off (turned off elsewhere, or by a
// reset) is told so, and none is started; a start of the user's tells nobody.
TEST_F(KeepRunningTest, OptionOffTellsTheGuardianThatStartedThisInstance) {
    controller.SetRestartFacts(TRestartFacts{3u, 4321u});
    ASSERT_TRUE(rig.Start());
    EXPECT_EQ(GuardianEvents(), (std::vector<std::string>{"guardian told option off"}));
    EXPECT_EQ(controller.History().Row(0).Event, "Started again after it ended unexpectedly (exit code 3)");

    ControllerRig plain;
    ASSERT_TRUE(plain.Start());
    EXPECT_TRUE(plain.View.Events.empty());
}

}  // namespace
}  // namespace perdurix
