// UTF-8 inside the program, UTF-16 at the Win32 calls: the one place where text is converted.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace perdurix::win {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

// Copies as much of the text as fits into a buffer of `capacity` code units, with its closing
// null, and never half a character: a pair of surrogates that would be cut goes whole. Nothing
// is written when the capacity is 0.
void CopyToBuffer(std::wstring_view text, wchar_t* buffer, size_t capacity);

}  // namespace perdurix::win
