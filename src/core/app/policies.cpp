#include "core/app/policies.h"

#include <charconv>

#include "core/app/settings.h"
#include "core/text/text.h"

namespace perdurix {

namespace {

struct TFlagField {
    const char* Name;
    std::optional<bool> TPolicies::*Field;
};
constexpr TFlagField kFlagFields[] = {
    {"AutoCheck", &TPolicies::AutoCheck},
    {"RestartAtOnce", &TPolicies::RestartAtOnce},
    {"RestartUnresponsiveApplications", &TPolicies::RestartUnresponsiveApplications},
    {"NotifyFromTray", &TPolicies::NotifyFromTray},
    {"StartWithWindows", &TPolicies::StartWithWindows},
    {"WriteEventLog", &TPolicies::WriteEventLog},
    {"UpdateNotifications", &TPolicies::UpdateNotifications},
    {"KeepRunning", &TPolicies::KeepRunning},
    {"DisableExit", &TPolicies::DisableExit},
    {"DisableListEditing", &TPolicies::DisableListEditing},
    {"DisableFeedback", &TPolicies::DisableFeedback},
};

struct TTextField {
    const char* Name;
    std::optional<std::string> TPolicies::*Field;
};
constexpr TTextField kTextFields[] = {
    {"MetricsFolder", &TPolicies::MetricsFolder},
    {"ListFile", &TPolicies::ListFile},
};

constexpr const char* kPeriodName = "Period";

// The locks are no settings: settings.ini has no key of their names to override.
bool IsLock(std::string_view name) {
    return name == "DisableExit" || name == "DisableListEditing" || name == "DisableFeedback";
}

std::optional<bool> FlagOf(const TPolicyValue& value) {
    if (const uint32_t* number = std::get_if<uint32_t>(&value)) {
        if (*number <= 1) {
            return *number == 1;
        }
        return std::nullopt;
    }
    const std::string& text = std::get<std::string>(value);
    if (text == kOn || text == kOff) {
        return text == kOn;
    }
    return std::nullopt;
}

std::optional<int32_t> PeriodOf(const TPolicyValue& value) {
    int64_t seconds = -1;
    if (const uint32_t* number = std::get_if<uint32_t>(&value)) {
        seconds = *number;
    } else {
        const std::string& text = std::get<std::string>(value);
        uint32_t parsed = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed, 10);
        if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
            return std::nullopt;
        }
        seconds = parsed;
    }
    if (seconds < kMinPeriod || seconds > kMaxPeriod) {
        return std::nullopt;
    }
    return static_cast<int32_t>(seconds);
}

std::optional<std::string> TextOf(const TPolicyValue& value) {
    const std::string* text = std::get_if<std::string>(&value);
    if (text == nullptr || TrimControl(*text).empty()) {
        return std::nullopt;
    }
    return *text;
}

// Reads `name` into `field` by `parse`; a value that is there but does not parse is noted.
template <typename T, typename Parse>
void ReadInto(IPolicyStore& hive,
              const char* name,
              std::optional<T>& field,
              Parse parse,
              TPolicies& policies) {
    const std::optional<TPolicyValue> value = hive.Read(name);
    if (!value) {
        return;
    }
    field = parse(*value);
    if (!field) {
        policies.Ignored.emplace_back(name);
    }
}

template <typename T>
void TakeOver(std::optional<T>& merged, const std::optional<T>& machine) {
    if (machine) {
        merged = machine;
    }
}

}  // namespace

TPolicies ReadPolicies(IPolicyStore& hive) {
    TPolicies policies;
    for (const TFlagField& flag : kFlagFields) {
        ReadInto(hive, flag.Name, policies.*flag.Field, FlagOf, policies);
    }
    ReadInto(hive, kPeriodName, policies.Period, PeriodOf, policies);
    for (const TTextField& text : kTextFields) {
        ReadInto(hive, text.Name, policies.*text.Field, TextOf, policies);
    }
    return policies;
}

TPolicies MergePolicies(const TPolicies& machine, const TPolicies& user) {
    TPolicies merged = user;
    for (const TFlagField& flag : kFlagFields) {
        TakeOver(merged.*flag.Field, machine.*flag.Field);
    }
    TakeOver(merged.Period, machine.Period);
    for (const TTextField& text : kTextFields) {
        TakeOver(merged.*text.Field, machine.*text.Field);
    }
    merged.Ignored = machine.Ignored;
    merged.Ignored.insert(merged.Ignored.end(), user.Ignored.begin(), user.Ignored.end());
    return merged;
}

TPolicies ReadPolicies(IPolicyStore& machine, IPolicyStore& user) {
    return MergePolicies(ReadPolicies(machine), ReadPolicies(user));
}

std::optional<std::string> PolicyTextOfSetting(const TPolicies& policies, std::string_view key) {
    if (IsLock(key)) {
        return std::nullopt;
    }
    for (const TFlagField& flag : kFlagFields) {
        if (key == flag.Name) {
            const std::optional<bool>& state = policies.*flag.Field;
            return state ? std::optional<std::string>(*state ? kOn : kOff) : std::nullopt;
        }
    }
    if (key == kPeriodName) {
        return policies.Period ? std::optional<std::string>(std::to_string(*policies.Period)) : std::nullopt;
    }
    if (key == "MetricsFolder") {
        return policies.MetricsFolder;
    }
    return std::nullopt;
}

std::string ReadSettingUnderPolicies(const TPolicies& policies, std::string_view key, std::string stored) {
    return PolicyTextOfSetting(policies, key).value_or(std::move(stored));
}

std::optional<bool> PolicyStateOf(const TPolicies& policies, TMenuOption option) {
    if (option == TMenuOption::StartWithWindows) {
        return policies.StartWithWindows;
    }
    const TToggleOption* toggle = FindToggleOption(option);
    if (toggle == nullptr) {
        return std::nullopt;
    }
    const std::optional<std::string> text = PolicyTextOfSetting(policies, toggle->Key);
    if (!text) {
        return std::nullopt;
    }
    return ReadOption(toggle->Rule, *text);
}

}  // namespace perdurix
