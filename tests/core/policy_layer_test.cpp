// The controller under Group Policy: the options a policy sets are read from it, shown locked
// and never changed by a click; a policy read again later is followed without writing settings.ini.
#include <gtest/gtest.h>

#include <string>

#include "controller_fixture.h"

namespace perdurix {
namespace {

using testing::ControllerRig;
using testing::ControllerTest;

std::map<std::string, std::string>& Stored(ControllerRig& rig) {
    return rig.Profile.Values[ControllerRig::SettingsPath()];
}

TEST_F(ControllerTest, OptionsAPolicySetsAreItsAndAClickChangesNothing) {
    rig.Store("RestartAtOnce", "ON");
    rig.Store("NotifyFromTray", "OFF");
    rig.Store("Period", "30");
    rig.Policies.RestartAtOnce = false;
    rig.Policies.NotifyFromTray = true;
    rig.Policies.Period = 120;
    rig.Policies.MetricsFolder = "\\\\share\\metrics";
    ASSERT_TRUE(rig.Start());
    EXPECT_FALSE(controller.IsChecked(TMenuOption::RestartAtOnce));
    EXPECT_TRUE(controller.IsChecked(TMenuOption::NotifyFromTray));
    EXPECT_EQ(controller.Period(), 120);
    EXPECT_EQ(controller.FleetOutputs().MetricsFolder(), "\\\\share\\metrics");
    EXPECT_TRUE(view.Locked.at(TMenuOption::RestartAtOnce));
    EXPECT_TRUE(view.Locked.at(TMenuOption::NotifyFromTray));
    EXPECT_FALSE(view.Locked.at(TMenuOption::AutoCheck));
    EXPECT_FALSE(view.Locked.at(TMenuOption::StartWithWindows));

    controller.OnOptionChosen(TMenuOption::RestartAtOnce);
    EXPECT_FALSE(controller.IsChecked(TMenuOption::RestartAtOnce));
    EXPECT_EQ(view.Status, kSetByAdministrator);
    EXPECT_EQ(Stored(rig)["RestartAtOnce"], "ON");  // the user's choice stays for when the policy goes
    // An option no policy sets is the user's.
    controller.OnOptionChosen(TMenuOption::AutoCheck);
    EXPECT_FALSE(controller.IsChecked(TMenuOption::AutoCheck));
    EXPECT_EQ(Stored(rig)["AutoCheck"], "OFF");
}

TEST_F(ControllerTest, APolicyReadAgainIsFollowedAndItsEndGivesTheUsersChoiceBack) {
    rig.Store("RestartAtOnce", "ON");
    ASSERT_TRUE(rig.Start());
    EXPECT_TRUE(controller.IsChecked(TMenuOption::RestartAtOnce));
    EXPECT_EQ(view.Locks, TPolicyLocks{});

    rig.Policies.RestartAtOnce = false;
    rig.Policies.WriteEventLog = false;
    rig.Policies.DisableExit = true;
    rig.Policies.DisableFeedback = true;
    controller.OnPoliciesDue();
    EXPECT_FALSE(controller.IsChecked(TMenuOption::RestartAtOnce));
    EXPECT_FALSE(view.Checked.at(TMenuOption::RestartAtOnce));
    EXPECT_FALSE(controller.FleetOutputs().WritesEventLog());
    EXPECT_TRUE(view.Locked.at(TMenuOption::RestartAtOnce));
    EXPECT_EQ(view.Locks, (TPolicyLocks{true, false, true}));
    EXPECT_EQ(Stored(rig)["RestartAtOnce"], "ON");
    EXPECT_EQ(Stored(rig).count("WriteEventLog"), 0u);

    rig.Policies = {};
    controller.OnPoliciesDue();
    EXPECT_TRUE(controller.IsChecked(TMenuOption::RestartAtOnce));
    EXPECT_TRUE(controller.FleetOutputs().WritesEventLog());
    EXPECT_FALSE(view.Locked.at(TMenuOption::RestartAtOnce));
    EXPECT_EQ(view.Locks, TPolicyLocks{});
}

TEST_F(ControllerTest, UnderTheLockOnExitTheCloseBoxHidesInTheTray) {
    ASSERT_TRUE(rig.Start());
    EXPECT_TRUE(controller.OnCloseAsked());
    EXPECT_FALSE(view.InTray);
    rig.Policies.DisableExit = true;
    controller.OnPoliciesDue();
    EXPECT_FALSE(controller.OnCloseAsked());
    EXPECT_TRUE(view.InTray);
}

TEST(PolicyLocks, EachLockIsItsOwnPolicyAndOffUnlessSet) {
    TPolicies policies;
    EXPECT_EQ(LocksOf(policies), TPolicyLocks{});
    policies.DisableListEditing = true;
    EXPECT_EQ(LocksOf(policies), (TPolicyLocks{false, true, false}));
    policies.DisableListEditing = false;
    policies.DisableExit = true;
    EXPECT_EQ(LocksOf(policies), (TPolicyLocks{true, false, false}));
}

}  // namespace
}  // namespace perdurix
