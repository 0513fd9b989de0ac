// Group Policy: what an administrator sets for every user of a machine (or for one user), over
// what settings.ini says. The values stand under kPolicyKey in HKEY_LOCAL_MACHINE and in
// HKEY_CURRENT_USER; a value the machine sets wins over the same value for the user, one value
// at a time. policies/perdurix.admx describes each of them to the Group Policy editor.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/app/options.h"

namespace perdurix {

// The key below HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER (the 64-bit view) that holds them.
inline constexpr const char* kPolicyKey = "SOFTWARE\\Policies\\TANWICK\\Perdurix";

// What the program shows beside a setting that a policy holds, instead of letting it change.
inline constexpr const char* kSetByAdministrator = "Set by your administrator";

// One value as a hive holds it: a REG_DWORD as its number, a REG_SZ as its UTF-8 text.
using TPolicyValue = std::variant<uint32_t, std::string>;

// One hive's values under kPolicyKey.
class IPolicyStore {
  public:
    virtual ~IPolicyStore() = default;
    // The value `name`; nothing when the key or the value is missing, or the value is of a
    // type the program does not read (anything but REG_DWORD and REG_SZ). Never throws: a
    // policy that cannot be read is no policy.
    virtual std::optional<TPolicyValue> Read(const std::string& name) = 0;
};

// Every value the program reads; nothing set means settings.ini decides.
struct TPolicies {
    // The on/off options, by the settings key of the same name.
    std::optional<bool> AutoCheck;
    std::optional<bool> RestartAtOnce;
    std::optional<bool> RestartUnresponsiveApplications;
    std::optional<bool> NotifyFromTray;
    std::optional<bool> StartWithWindows;
    std::optional<bool> WriteEventLog;
    std::optional<bool> UpdateNotifications;
    std::optional<bool> KeepRunning;
    std::optional<int32_t> Period;  // seconds, within kMinPeriod and kMaxPeriod
    std::optional<std::string> MetricsFolder;
    // The locks a kiosk needs: Exit (and "/exit" from a later start), the list's editing, and
    // Help > Send Feedback... are refused while on.
    std::optional<bool> DisableExit;
    std::optional<bool> DisableListEditing;
    std::optional<bool> DisableFeedback;
    // A list kept elsewhere (a share, say), read and never written.
    std::optional<std::string> ListFile;
    // The names of values that were there but could not be taken (a wrong type, a number out
    // of its range, an empty text), for the diagnostics; each counts as not set.
    std::vector<std::string> Ignored;

    bool operator==(const TPolicies&) const = default;
};

// The kinds of value, and how each is read:
// - Flag: REG_DWORD 1 (on) or 0 (off), as the ADMX writes them, or REG_SZ "ON" or "OFF", the
//   texts of settings.ini (exactly so, as settings.ini reads them);
// - Period: REG_DWORD, or REG_SZ in decimal digits, from kMinPeriod to kMaxPeriod (a number
//   outside is ignored, not brought into the range: an administrator's 0 is a mistake, not a
//   wish for a check every 10 seconds);
// - Text: REG_SZ, not empty once trimmed; kept as written.
enum class TPolicyKind { Flag, Period, Text };

struct TPolicyName {
    const char* Name;
    TPolicyKind Kind;
};

// Every value name the program reads, in the order of TPolicies.
inline constexpr TPolicyName kPolicyNames[] = {
    {"AutoCheck", TPolicyKind::Flag},
    {"RestartAtOnce", TPolicyKind::Flag},
    {"RestartUnresponsiveApplications", TPolicyKind::Flag},
    {"NotifyFromTray", TPolicyKind::Flag},
    {"StartWithWindows", TPolicyKind::Flag},
    {"WriteEventLog", TPolicyKind::Flag},
    {"UpdateNotifications", TPolicyKind::Flag},
    {"KeepRunning", TPolicyKind::Flag},
    {"Period", TPolicyKind::Period},
    {"MetricsFolder", TPolicyKind::Text},
    {"DisableExit", TPolicyKind::Flag},
    {"DisableListEditing", TPolicyKind::Flag},
    {"DisableFeedback", TPolicyKind::Flag},
    {"ListFile", TPolicyKind::Text},
};

// One hive's policies.
TPolicies ReadPolicies(IPolicyStore& hive);
// The machine's value of each name where it sets one, else the user's. The ignored names of
// both are kept.
TPolicies MergePolicies(const TPolicies& machine, const TPolicies& user);
// Both hives, merged.
TPolicies ReadPolicies(IPolicyStore& machine, IPolicyStore& user);

// A settings key as the controller reads it under the policies: the policy's value in the form
// settings.ini keeps it ("ON"/"OFF" for an on/off option, the period in decimal, the metrics
// folder as it is) when a policy sets that key, else what settings.ini holds (`stored`).
// Keys no policy names (DisplayCountdown, StartDirectory...) are always the stored text.
std::string ReadSettingUnderPolicies(const TPolicies& policies, std::string_view key, std::string stored);
// The text a policy gives a settings key; nothing when no policy sets it.
std::optional<std::string> PolicyTextOfSetting(const TPolicies& policies, std::string_view key);

// The state a policy gives a checkable option of the menu "Options"; nothing when the option is
// the user's to choose. "Start with Windows" (kept in the Run key) has its policy too.
std::optional<bool> PolicyStateOf(const TPolicies& policies, TMenuOption option);

}  // namespace perdurix
