#include "win/platform/environment.h"

#include <windows.h>
#include <shlobj.h>

#include <algorithm>

#include "win/platform/handle.h"
#include "win/platform/strings.h"

namespace perdurix::win {

bool IsFolderWritable(const std::string& folder) {
    std::string path = folder;
    if (path.empty() || path.back() != '\\') {
        path += '\\';
    }
    path += "chk.tmp";
    // CREATE_NEW never touches a file that is already there; delete-on-close removes ours when
    // the handle goes.
    const TFileHandle probe(::CreateFileW(Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                          CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
                                          nullptr));
    return static_cast<bool>(probe);
}

bool TWinEnvironment::IsFolderWritable(const std::string& folder) {
    return win::IsFolderWritable(folder);
}

std::string TWinEnvironment::RoamingAppData() {
    wchar_t path[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path))) {
        return {};
    }
    return Narrow(path);
}

void TWinEnvironment::CreateFolder(const std::string& path) {
    ::CreateDirectoryW(Widen(path).c_str(), nullptr);
}

std::string TWinEnvironment::ListSeparator() {
    const LCID locale = ::GetThreadLocale();
    const int length = ::GetLocaleInfoW(locale, LOCALE_SLIST, nullptr, 0);
    if (length <= 0) {
        return {};
    }
    std::wstring separator(static_cast<size_t>(length), L'\0');
    if (::GetLocaleInfoW(locale, LOCALE_SLIST, separator.data(), length) <= 0) {
        return {};
    }
    // The length counted the terminating NUL.
    separator.resize(static_cast<size_t>(length - 1));
    return Narrow(separator);
}

}  // namespace perdurix::win

namespace perdurix::win {

// The file system's own comparison of names: ordinal, through the system's upper-case table.
bool TWinEnvironment::SamePath(const std::string& first, const std::string& second) {
    const std::wstring a = Widen(first);
    const std::wstring b = Widen(second);
    return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                  static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

int TWinEnvironment::CompareText(const std::string& first, const std::string& second) {
    const std::wstring a = Widen(first);
    const std::wstring b = Widen(second);
    const int result = ::CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.c_str(),
                                        static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()));
    // Without an answer from the locale, the ordinal order keeps the list usable.
    if (result == 0) {
        return a.compare(b) < 0 ? -1 : a == b ? 0 : 1;
    }
    return result - CSTR_EQUAL;
}

std::string TWinEnvironment::SortKey(const std::string& text) {
    const std::wstring wide = Widen(text);
    const int length = static_cast<int>(wide.size());
    constexpr DWORD kFlags = LCMAP_SORTKEY | NORM_IGNORECASE;  // as CompareText compares
    const int size = ::LCMapStringW(LOCALE_USER_DEFAULT, kFlags, wide.c_str(), length, nullptr, 0);
    std::string key(static_cast<size_t>(std::max(size, 0)), '\0');
    if (size > 0 && ::LCMapStringW(LOCALE_USER_DEFAULT, kFlags, wide.c_str(), length,
                                   reinterpret_cast<wchar_t*>(key.data()), size) == size) {
        key.pop_back();  // the key's closing zero byte
        return key;
    }
    // Without an answer from the locale, the ordinal order, as CompareText falls back to: each
    // UTF-16 unit high byte first, so that bytes compare as the units do.
    key.clear();
    for (const wchar_t unit : wide) {
        key.push_back(static_cast<char>(unit >> 8));
        key.push_back(static_cast<char>(unit & 0xFF));
    }
    return key;
}

bool TWinEnvironment::IsUserAnAdmin() {
    return ::IsUserAnAdmin() != FALSE;
}

void TWinEnvironment::Pause(int milliseconds) {
    ::Sleep(static_cast<DWORD>(std::max(milliseconds, 0)));
}

namespace {

// 100-nanosecond ticks from 1601-01-01 (the system's epoch) to 1970-01-01 (the clock's).
constexpr int64_t kTicksTo1970 = 116444736000000000;

std::wstring LocaleText(int (*format)(LPCWSTR, DWORD, const SYSTEMTIME*, LPCWSTR, LPWSTR, int),
                        DWORD flags,
                        const SYSTEMTIME& time) {
    wchar_t buffer[128] = {};
    const int length = format(LOCALE_NAME_USER_DEFAULT, flags, &time, nullptr, buffer, std::size(buffer));
    return length > 0 ? std::wstring(buffer, static_cast<size_t>(length - 1)) : std::wstring();
}

int DateText(LPCWSTR locale, DWORD flags, const SYSTEMTIME* time, LPCWSTR pattern, LPWSTR buffer, int size) {
    return ::GetDateFormatEx(locale, flags, time, pattern, buffer, size, nullptr);
}

int TimeText(LPCWSTR locale, DWORD flags, const SYSTEMTIME* time, LPCWSTR pattern, LPWSTR buffer, int size) {
    return ::GetTimeFormatEx(locale, flags, time, pattern, buffer, size);
}

}  // namespace

std::string TWinEnvironment::FormatLocalTime(std::chrono::system_clock::time_point time, TTimeFormat format) {
    const auto ticks = std::chrono::duration_cast<std::chrono::duration<int64_t, std::ratio<1, 10000000>>>(
        time.time_since_epoch());
    const uint64_t sinceSystemEpoch = static_cast<uint64_t>(ticks.count() + kTicksTo1970);
    FILETIME fileTime{static_cast<DWORD>(sinceSystemEpoch), static_cast<DWORD>(sinceSystemEpoch >> 32)};
    SYSTEMTIME universal{};
    SYSTEMTIME local{};
    if (!::FileTimeToSystemTime(&fileTime, &universal) ||
        !::SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local)) {
        return {};
    }
    if (format == TTimeFormat::IsoDate) {
        wchar_t buffer[16] = {};
        const int length = ::GetDateFormatEx(LOCALE_NAME_INVARIANT, 0, &local, L"yyyy-MM-dd", buffer,
                                             std::size(buffer), nullptr);
        return length > 0 ? Narrow(std::wstring(buffer, static_cast<size_t>(length - 1))) : std::string();
    }
    std::wstring text = LocaleText(TimeText, format == TTimeFormat::HourMinute ? TIME_NOSECONDS : 0, local);
    if (format == TTimeFormat::DateAndTime) {
        text = LocaleText(DateText, DATE_SHORTDATE, local) + L" " + text;
    }
    return Narrow(text);
}

}  // namespace perdurix::win
