#include "win/platform/system_description.h"

#include "win/platform/handle.h"
#include "win/platform/registry.h"
#include "win/platform/strings.h"
#include "win/platform/system_error.h"

namespace perdurix::win {

std::string ReadMachineGuid() {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", 0,
                        KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) {
        return {};
    }
    const TRegistryKey owner(key);
    return Narrow(ReadRegistryString(owner.Get(), nullptr, L"MachineGuid"));
}

namespace {

// EnumSystemLocalesW hands its callback no context; the search runs on one thread at a time
// (the update worker), so a thread-local target is enough.
thread_local LCID gWantedLocale = 0;
thread_local bool gLocaleFound = false;

BOOL CALLBACK FindLocale(LPWSTR text) {
    if (wcstoul(text, nullptr, 16) == gWantedLocale) {
        gLocaleFound = true;
        return FALSE;
    }
    return TRUE;
}

std::wstring LocaleInfo(LCID locale, LCTYPE type) {
    wchar_t buffer[16] = {};
    const int length = ::GetLocaleInfoW(locale, type, buffer, 16);
    return length > 1 ? std::wstring(buffer, static_cast<size_t>(length - 1)) : std::wstring();
}

}  // namespace

std::string GetLocaleCode(LCID locale) {
    if (locale == 0) {
        locale = 1033;
    }
    gWantedLocale = locale;
    gLocaleFound = false;
    ::EnumSystemLocalesW(FindLocale, LCID_SUPPORTED);
    if (!gLocaleFound) {
        return "xx";
    }
    const std::wstring language = LocaleInfo(locale, LOCALE_SISO639LANGNAME);
    const std::wstring country = LocaleInfo(locale, LOCALE_SISO3166CTRYNAME);
    if (language.empty() || country.empty()) {
        return "xx";
    }
    return Narrow(language + L"-" + country);
}

namespace {

using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOEXW*);

// The real version numbers: GetVersionEx reports whatever the manifest lets it.
OSVERSIONINFOEXW RealVersion() {
    OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    if (HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll")) {
        auto function = reinterpret_cast<RtlGetVersionFunction>(
            reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion")));
        if (function != nullptr) {
            function(&info);
        }
    }
    return info;
}

std::string ProductName() {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0,
                        KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) {
        return "Windows";
    }
    const TRegistryKey owner(key);
    std::string name;
    try {
        name = Narrow(ReadRegistryString(owner.Get(), nullptr, L"ProductName"));
    } catch (...) {
        // An unreadable name is no reason to send no description at all.
    }
    return name.empty() ? "Windows" : name;
}

bool Is64BitSystem() {
#if defined(_WIN64)
    return true;
#else
    BOOL wow64 = FALSE;
    return ::IsWow64Process(::GetCurrentProcess(), &wow64) && wow64;
#endif
}

}  // namespace

std::string OsDescription() {
    const OSVERSIONINFOEXW version = RealVersion();
    std::string text = ProductName();
    if (version.wServicePackMajor > 0) {
        text += " Service Pack " + std::to_string(version.wServicePackMajor);
    }
    text += " (Version " + std::to_string(version.dwMajorVersion) + "." +
            std::to_string(version.dwMinorVersion) + ", Build " + std::to_string(version.dwBuildNumber) +
            ", " + (Is64BitSystem() ? "64-bit Edition" : "32-bit Edition") + ")";
    return text;
}

std::string TWinUpdateSystem::Today() {
    wchar_t buffer[80] = {};
    const int length = ::GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, nullptr, nullptr, buffer, 80);
    if (length <= 1) {
        RaiseLastOSError();
    }
    return Narrow(std::wstring(buffer, static_cast<size_t>(length - 1)));
}

}  // namespace perdurix::win
