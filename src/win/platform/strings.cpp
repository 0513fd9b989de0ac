#include "win/platform/strings.h"

#include <algorithm>

#include <windows.h>

namespace perdurix::win {

std::wstring Widen(std::string_view utf8) {
    if (utf8.empty()) {
        return {};
    }
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
    return wide;
}

std::string Narrow(std::wstring_view utf16) {
    if (utf16.empty()) {
        return {};
    }
    const int length = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr,
                                           0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), narrow.data(), length,
                        nullptr, nullptr);
    return narrow;
}

void CopyToBuffer(std::wstring_view text, wchar_t* buffer, size_t capacity) {
    if (capacity == 0) {
        return;
    }
    size_t length = std::min(text.size(), capacity - 1);
    const bool cutsPair =
        length < text.size() && length > 0 && text[length - 1] >= 0xD800 && text[length - 1] <= 0xDBFF;
    if (cutsPair) {
        --length;  // the high surrogate would stand alone before the null
    }
    std::copy_n(text.data(), length, buffer);
    buffer[length] = L'\0';
}

}  // namespace perdurix::win
