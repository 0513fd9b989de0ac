// The published application/x-www-form-urlencoded encoding of name=value lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace perdurix {

inline constexpr const char* kFormContentTypeTls = "application/x-www-form-urlencoded; charset=utf-8";
inline constexpr const char* kFormContentTypePlain = "application/x-www-form-urlencoded";

// One name or value: its UTF-8 bytes, a space as "+", ASCII letters, digits and "-._*" kept,
// every other byte as "%" and two upper-case hexadecimal digits.
std::string FormEncodeComponent(std::string_view text);

// The lines in order, each split at its first "=" and joined with "&". A line without "=" or
// whose "=" is its first character is left out.
std::string EncodeForm(const std::vector<std::string>& fields);

// True when the address, compared without regard to case, starts with "https://".
bool IsHttpsAddress(std::string_view url);

}  // namespace perdurix
