#include "win/platform/code_page.h"

#include <windows.h>

#include "win/platform/strings.h"

namespace perdurix::win {

namespace {

std::wstring AnsiToWide(std::string_view ansi) {
    if (ansi.empty()) {
        return {};
    }
    const int inLength = static_cast<int>(ansi.size());
    const int length = ::MultiByteToWideChar(CP_ACP, 0, ansi.data(), inLength, nullptr, 0);
    if (length <= 0) {
        return {};
    }
    std::wstring wide(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, ansi.data(), inLength, wide.data(), length);
    return wide;
}

}  // namespace

std::string TWinCodePage::ToUtf8(std::string_view ansi) {
    return Narrow(AnsiToWide(ansi));
}

std::optional<std::string> TWinCodePage::FromUtf8(std::string_view utf8) {
    if (utf8.empty()) {
        return std::string();
    }
    const std::wstring wide = Widen(utf8);
    if (wide.empty()) {
        return std::nullopt;
    }
    if (::GetACP() == CP_UTF8) {
        // The "Use Unicode UTF-8 for worldwide language support" option: every character fits, and
        // the conversion functions refuse the default-character arguments for this code page.
        // Only text that is not valid UTF-8 to begin with has no exact form.
        std::string same = Narrow(wide);
        return same == utf8 ? std::optional<std::string>(std::move(same)) : std::nullopt;
    }
    const int inLength = static_cast<int>(wide.size());
    BOOL usedDefault = FALSE;
    const int length = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), inLength, nullptr, 0,
                                             nullptr, &usedDefault);
    if (length <= 0 || usedDefault) {
        return std::nullopt;
    }
    std::string ansi(static_cast<size_t>(length), '\0');
    usedDefault = FALSE;
    ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), inLength, ansi.data(), length, nullptr,
                          &usedDefault);
    // Converting back catches what the flag may miss (a character the code page maps to itself
    // in one direction only); it is cheap next to writing the file.
    if (usedDefault || AnsiToWide(ansi) != wide) {
        return std::nullopt;
    }
    return ansi;
}

}  // namespace perdurix::win
