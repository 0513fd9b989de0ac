// Group Policy's values: how each is read from one hive, the machine over the user, and the
// settings as the controller reads them under the policies.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "core/app/options.h"
#include "core/app/policies.h"
#include "core/app/settings.h"
#include "fakes.h"

namespace perdurix {
namespace {

// One hive: the values by name, as the registry would give them.
class FakePolicyStore : public IPolicyStore {
  public:
    std::map<std::string, TPolicyValue> Values;
    std::vector<std::string> Asked;

    std::optional<TPolicyValue> Read(const std::string& name) override {
        Asked.push_back(name);
        const auto found = Values.find(name);
        return found == Values.end() ? std::nullopt : std::optional<TPolicyValue>(found->second);
    }
};

TPolicies Read(std::map<std::string, TPolicyValue> values) {
    FakePolicyStore hive;
    hive.Values = std::move(values);
    return ReadPolicies(hive);
}

TEST(Policies, AHiveWithoutValuesSetsNothing) {
    FakePolicyStore hive;
    EXPECT_EQ(ReadPolicies(hive), TPolicies{});
    // Every name the program knows is asked for, and no other.
    std::vector<std::string> names;
    for (const TPolicyName& name : kPolicyNames) {
        names.emplace_back(name.Name);
    }
    std::sort(names.begin(), names.end());
    std::sort(hive.Asked.begin(), hive.Asked.end());
    EXPECT_EQ(hive.Asked, names);
}

TEST(Policies, OnOffValuesReadAsTheAdmxWritesThemAndAsSettingsIniDoes) {
    struct Case {
        TPolicyValue Value;
        std::optional<bool> State;
    };
    const Case cases[] = {
        {uint32_t{1}, true},
        {uint32_t{0}, false},
        {std::string("ON"), true},
        {std::string("OFF"), false},
        {uint32_t{2}, std::nullopt},
        {uint32_t{0xFFFFFFFF}, std::nullopt},
        {std::string("on"), std::nullopt},
        {std::string("1"), std::nullopt},
        {std::string(""), std::nullopt},
    };
    for (const TPolicyName& name : kPolicyNames) {
        if (name.Kind != TPolicyKind::Flag) {
            continue;
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(name.Name) + " value of type " + std::to_string(c.Value.index()));
            const TPolicies policies = Read({{name.Name, c.Value}});
            if (!c.State) {
                TPolicies ignored;
                ignored.Ignored = {name.Name};
                EXPECT_EQ(policies, ignored);
                continue;
            }
            EXPECT_NE(policies, TPolicies{});
            EXPECT_TRUE(policies.Ignored.empty());
            // The same state whether written as a number or as the settings' text.
            EXPECT_EQ(policies, Read({{name.Name, std::string(*c.State ? "ON" : "OFF")}}));
            EXPECT_NE(policies, Read({{name.Name, std::string(*c.State ? "OFF" : "ON")}}));
            // An option's policy is read back by its settings key; a lock is no setting.
            const bool isLock = std::string_view(name.Name).starts_with("Disable");
            EXPECT_EQ(PolicyTextOfSetting(policies, name.Name),
                      isLock ? std::nullopt : std::optional<std::string>(*c.State ? "ON" : "OFF"));
        }
    }
    // And the field is the one of that name.
    EXPECT_EQ(Read({{"DisableExit", uint32_t{1}}}).DisableExit, true);
    EXPECT_EQ(Read({{"DisableExit", uint32_t{1}}}).AutoCheck, std::nullopt);
    EXPECT_EQ(Read({{"KeepRunning", std::string("OFF")}}).KeepRunning, false);
    EXPECT_EQ(Read({{"RestartUnresponsiveApplications", uint32_t{0}}}).RestartUnresponsiveApplications,
              false);
    EXPECT_EQ(Read({{"UpdateNotifications", uint32_t{1}}}).UpdateNotifications, true);
}

TEST(Policies, PeriodIsTakenWithinItsRangeOnly) {
    struct Case {
        TPolicyValue Value;
        std::optional<int32_t> Period;
    };
    const Case cases[] = {
        {uint32_t{10}, 10},
        {uint32_t{99999999}, 99999999},
        {uint32_t{60}, 60},
        {std::string("300"), 300},
        {uint32_t{9}, std::nullopt},
        {uint32_t{0}, std::nullopt},
        {uint32_t{100000000}, std::nullopt},
        {uint32_t{0xFFFFFFFF}, std::nullopt},
        {std::string("9"), std::nullopt},
        {std::string("+30"), std::nullopt},
        {std::string("30 "), std::nullopt},
        {std::string("0x20"), std::nullopt},
        {std::string(""), std::nullopt},
        {std::string("99999999999"), std::nullopt},
    };
    for (const Case& c : cases) {
        const TPolicies policies = Read({{"Period", c.Value}});
        EXPECT_EQ(policies.Period, c.Period) << c.Value.index();
        EXPECT_EQ(policies.Ignored.size(), c.Period ? 0u : 1u);
    }
}

TEST(Policies, TextsAreTakenAsWrittenWhenTheyHoldMoreThanBlanks) {
    const TPolicies policies = Read({{"MetricsFolder", std::string("C:\\Metrics\\")},
                                     {"ListFile", std::string("\\\\srv\\share\\list.csv")}});
    EXPECT_EQ(policies.MetricsFolder, "C:\\Metrics\\");
    EXPECT_EQ(policies.ListFile, "\\\\srv\\share\\list.csv");
    EXPECT_TRUE(policies.Ignored.empty());

    const TPolicies bad = Read({{"MetricsFolder", std::string("  ")}, {"ListFile", uint32_t{1}}});
    EXPECT_EQ(bad.MetricsFolder, std::nullopt);
    EXPECT_EQ(bad.ListFile, std::nullopt);
    EXPECT_EQ(bad.Ignored, (std::vector<std::string>{"MetricsFolder", "ListFile"}));
}

TEST(Policies, TheMachineWinsValueByValueAndTheUserFillsTheRest) {
    FakePolicyStore machine;
    machine.Values = {{"AutoCheck", uint32_t{0}},
                      {"Period", uint32_t{600}},
                      {"DisableExit", uint32_t{1}},
                      {"ListFile", std::string("M:\\list.csv")},
                      // the machine's broken value does not hide the user's good one
                      {"NotifyFromTray", uint32_t{7}}};
    FakePolicyStore user;
    user.Values = {{"AutoCheck", uint32_t{1}},
                   {"Period", uint32_t{30}},
                   {"DisableExit", uint32_t{0}},
                   {"NotifyFromTray", uint32_t{0}},
                   {"DisableFeedback", std::string("ON")},
                   {"MetricsFolder", std::string("U:\\metrics")},
                   {"KeepRunning", std::string("maybe")}};
    const TPolicies merged = ReadPolicies(machine, user);
    EXPECT_EQ(merged.AutoCheck, false);
    EXPECT_EQ(merged.Period, 600);
    EXPECT_EQ(merged.DisableExit, true);
    EXPECT_EQ(merged.ListFile, "M:\\list.csv");
    EXPECT_EQ(merged.NotifyFromTray, false);
    EXPECT_EQ(merged.DisableFeedback, true);
    EXPECT_EQ(merged.MetricsFolder, "U:\\metrics");
    EXPECT_EQ(merged.KeepRunning, std::nullopt);
    EXPECT_EQ(merged.RestartAtOnce, std::nullopt);
    EXPECT_EQ(merged.Ignored, (std::vector<std::string>{"NotifyFromTray", "KeepRunning"}));

    // A machine that sets nothing leaves the user's policies as they are, and the other way round.
    FakePolicyStore empty;
    EXPECT_EQ(ReadPolicies(empty, user), ReadPolicies(user));
    EXPECT_EQ(ReadPolicies(machine, empty), ReadPolicies(machine));
}

// The controller reads each option's key through settings.ini; under a policy it reads the
// policy's value in the same form, so every read rule gives the policy's state.
TEST(Policies, OptionsReadThroughSettingsIniTakeThePolicysState) {
    testing::FakeProfile profile;
    TIniFile ini(profile, "C:\\P\\settings.ini");
    for (const TToggleOption& option : kToggleOptions) {
        for (const char* stored : {"ON", "OFF", ""}) {
            ini.WriteString(option.Key, stored);
            for (const bool policyState : {true, false}) {
                SCOPED_TRACE(std::string(option.Key) + " stored '" + stored + "' policy " +
                             (policyState ? "on" : "off"));
                FakePolicyStore hive;
                hive.Values = {
                    {option.Key, policyState ? TPolicyValue(uint32_t{1}) : TPolicyValue(uint32_t{0})}};
                const TPolicies policies = ReadPolicies(hive);
                const bool governed = PolicyStateOf(policies, option.Option).has_value();
                const std::string read =
                    ReadSettingUnderPolicies(policies, option.Key, ini.ReadString(option.Key, ""));
                if (governed) {
                    EXPECT_EQ(ReadOption(option.Rule, read), policyState);
                    EXPECT_EQ(PolicyStateOf(policies, option.Option), policyState);
                } else {
                    // Options no policy names keep what the file says.
                    EXPECT_EQ(read, stored);
                }
            }
            // Without a policy the file decides.
            EXPECT_EQ(ReadSettingUnderPolicies(TPolicies{}, option.Key, ini.ReadString(option.Key, "")),
                      stored);
            EXPECT_EQ(PolicyStateOf(TPolicies{}, option.Option), std::nullopt);
        }
    }
    // These four options of the menu have policies; the countdown and the tray are the user's.
    TPolicies all;
    all.AutoCheck = all.RestartAtOnce = all.RestartUnresponsiveApplications = all.NotifyFromTray = false;
    all.StartWithWindows = true;
    for (const TMenuOption option :
         {TMenuOption::AutoCheck, TMenuOption::RestartAtOnce, TMenuOption::RestartUnresponsiveApplications,
          TMenuOption::NotifyFromTray}) {
        EXPECT_EQ(PolicyStateOf(all, option), false);
    }
    EXPECT_EQ(PolicyStateOf(all, TMenuOption::StartWithWindows), true);
    for (const TMenuOption option : {TMenuOption::DisplayCountdown, TMenuOption::MinimizeToSystemTray,
                                     TMenuOption::PauseWatching, TMenuOption::UseExecutableDirectory}) {
        EXPECT_EQ(PolicyStateOf(all, option), std::nullopt);
    }
}

TEST(Policies, PeriodAndMetricsFolderOverrideTheirKeysAndLocksAreNoSettings) {
    testing::FakeProfile profile;
    TIniFile ini(profile, "C:\\P\\settings.ini");
    ini.WriteInteger(keys::Period, 30);
    TPolicies policies;
    policies.Period = 120;
    policies.MetricsFolder = "D:\\m";
    policies.DisableExit = true;
    policies.ListFile = "\\\\srv\\list.csv";
    EXPECT_EQ(
        ParseIniInteger(ReadSettingUnderPolicies(policies, keys::Period, ini.ReadString(keys::Period, ""))),
        120);
    EXPECT_EQ(ReadSettingUnderPolicies(TPolicies{}, keys::Period, ini.ReadString(keys::Period, "")), "30");
    EXPECT_EQ(ReadSettingUnderPolicies(policies, "MetricsFolder", "C:\\old"), "D:\\m");
    for (const char* key : {"DisableExit", "ListFile", "StartDirectory", "DisplayCountdown", "Unknown"}) {
        EXPECT_EQ(PolicyTextOfSetting(policies, key), std::nullopt) << key;
        EXPECT_EQ(ReadSettingUnderPolicies(policies, key, "stored"), "stored") << key;
    }
}

}  // namespace
}  // namespace perdurix
