#include "core/app/settings.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace perdurix {

std::optional<int32_t> ParseIniInteger(std::string_view text) {
    bool hex = false;
    if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
        hex = true;
    } else if (text.starts_with("$")) {
        text.remove_prefix(1);
        hex = true;
    }
    if (text.empty()) {
        return std::nullopt;
    }
    if (hex) {
        if (text.size() > 8) {
            return std::nullopt;
        }
        uint32_t value = 0;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
        if (error != std::errc() || end != text.data() + text.size()) {
            return std::nullopt;
        }
        return static_cast<int32_t>(value);
    }
    if (text.starts_with("+")) {
        text.remove_prefix(1);
        if (text.empty() || text.front() == '-') {
            return std::nullopt;
        }
    }
    int32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

int64_t PeriodInRange(int64_t period) {
    return std::clamp<int64_t>(period, kMinPeriod, kMaxPeriod);
}

std::string TIniFile::ReadString(const std::string& key, const std::string& fallback) const {
    return FProfile.ReadString(FFileName, keys::Section, key, fallback);
}

int32_t TIniFile::ReadInteger(const std::string& key, int32_t fallback) const {
    return ParseIniInteger(ReadString(key, "")).value_or(fallback);
}

void TIniFile::WriteString(const std::string& key, const std::string& value) {
    FProfile.WriteString(FFileName, keys::Section, key, value);
}

void TIniFile::WriteInteger(const std::string& key, int64_t value) {
    WriteString(key, std::to_string(value));
}

}  // namespace perdurix
