// "settings.ini": the keys of the section "Settings", the period's range and the INI object.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/ports.h"

namespace perdurix {

inline constexpr int DefaultPeriod = 60;
inline constexpr int kMinPeriod = 10;
inline constexpr int kMaxPeriod = 99999999;

// The keys of the section "Settings" besides those of the on/off options, which stand in the
// table of the options (options.h) beside their read rules.
namespace keys {
inline constexpr const char* Section = "Settings";
inline constexpr const char* Period = "Period";
inline constexpr const char* StartDirectory = "StartDirectory";
// The folder of perdurix.prom; empty or absent: no metrics file. No menu item sets it.
inline constexpr const char* MetricsFolder = "MetricsFolder";
}  // namespace keys

// What the on/off options write.
inline constexpr const char* kOn = "ON";
inline constexpr const char* kOff = "OFF";

// The period in seconds as the period field holds it: within kMinPeriod and kMaxPeriod.
int64_t PeriodInRange(int64_t period);

// An INI integer: decimal with an optional sign, or hexadecimal after "0x", "0X" or "$"
// (up to eight digits, taken as a 32-bit pattern). Anything else, or a number outside the
// 32-bit range, gives nothing.
std::optional<int32_t> ParseIniInteger(std::string_view text);

// `SettingsIni`: every read asks the file and every write goes to the file at once.
class TIniFile {
  public:
    TIniFile(IProfile& profile, std::string fileName) : FProfile(profile), FFileName(std::move(fileName)) {}

    const std::string& FileName() const { return FFileName; }
    std::string ReadString(const std::string& key, const std::string& fallback) const;
    int32_t ReadInteger(const std::string& key, int32_t fallback) const;
    void WriteString(const std::string& key, const std::string& value);
    void WriteInteger(const std::string& key, int64_t value);

  private:
    IProfile& FProfile;
    std::string FFileName;
};

}  // namespace perdurix
