#include "win/platform/run_key.h"

#include <windows.h>

#include "core/sysinfo/system_error.h"
#include "win/platform/handle.h"
#include "win/platform/strings.h"
#include "win/platform/system_error.h"

namespace perdurix::win {

namespace {

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

[[noreturn]] void RaiseRegistryError(LSTATUS status) {
    throw ESystemError(static_cast<DWORD>(status), SystemErrorText(static_cast<DWORD>(status)));
}

// The key opened for `access`; an empty handle when it does not exist.
TRegistryKey OpenRunKey(REGSAM access) {
    HKEY key = nullptr;
    const LSTATUS status = ::RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, access, &key);
    if (status == ERROR_FILE_NOT_FOUND) {
        return {};
    }
    if (status != ERROR_SUCCESS) {
        RaiseRegistryError(status);
    }
    return TRegistryKey(key);
}

}  // namespace

// RegGetValueW expands a REG_EXPAND_SZ value's variables and hands it back as REG_SZ, as
// Windows reads it at log-on; a value of any other type holds no text.
std::optional<std::string> TWinRunKey::Read(const std::string& name) {
    const TRegistryKey key = OpenRunKey(KEY_QUERY_VALUE);
    if (!key) {
        return std::nullopt;
    }
    const std::wstring wideName = Widen(name);
    std::wstring value;
    for (;;) {
        DWORD bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
        const LSTATUS status = ::RegGetValueW(key.Get(), nullptr, wideName.c_str(), RRF_RT_REG_SZ, nullptr,
                                              value.empty() ? nullptr : value.data(), &bytes);
        if (status == ERROR_FILE_NOT_FOUND || status == ERROR_UNSUPPORTED_TYPE) {
            return std::nullopt;
        }
        // The first call only asks for the size; the value may grow between the two calls.
        if (status == ERROR_MORE_DATA || (status == ERROR_SUCCESS && value.empty())) {
            value.assign(bytes / sizeof(wchar_t) + 1, L'\0');
            continue;
        }
        if (status != ERROR_SUCCESS) {
            RaiseRegistryError(status);
        }
        value.resize(wcsnlen(value.c_str(), value.size()));
        return Narrow(value);
    }
}

void TWinRunKey::Write(const std::string& name, const std::string& text) {
    HKEY created = nullptr;
    LSTATUS status = ::RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                       &created, nullptr);
    if (status != ERROR_SUCCESS) {
        RaiseRegistryError(status);
    }
    const TRegistryKey key(created);
    const std::wstring wide = Widen(text);
    status = ::RegSetValueExW(key.Get(), Widen(name).c_str(), 0, REG_SZ,
                              reinterpret_cast<const BYTE*>(wide.c_str()),
                              static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
    if (status != ERROR_SUCCESS) {
        RaiseRegistryError(status);
    }
}

void TWinRunKey::Remove(const std::string& name) {
    const TRegistryKey key = OpenRunKey(KEY_SET_VALUE);
    if (!key) {
        return;
    }
    const LSTATUS status = ::RegDeleteValueW(key.Get(), Widen(name).c_str());
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
        RaiseRegistryError(status);
    }
}

}  // namespace perdurix::win
