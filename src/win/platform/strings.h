// UTF-8 inside the program, UTF-16 at the Win32 calls: the one place where text is converted.
#pragma once

#include <string>
#include <string_view>

namespace perdurix::win {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

}  // namespace perdurix::win
