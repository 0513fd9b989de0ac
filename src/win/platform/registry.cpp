#include "win/platform/registry.h"

#include <stdexcept>

#include "core/sysinfo/system_error.h"
#include "win/platform/strings.h"
#include "win/platform/system_error.h"

namespace perdurix::win {

namespace {

[[noreturn]] void RaiseRegistryError(LSTATUS status) {
    throw ESystemError(static_cast<DWORD>(status), SystemErrorText(static_cast<DWORD>(status)));
}

}  // namespace

std::wstring ReadRegistryString(HKEY key, const wchar_t* subkey, const wchar_t* name) {
    DWORD bytes = 0;
    LSTATUS status = ::RegGetValueW(key, subkey, name, RRF_RT_REG_SZ, nullptr, nullptr, &bytes);
    if (status == ERROR_FILE_NOT_FOUND) {
        return {};
    }
    if (status != ERROR_SUCCESS) {
        RaiseRegistryError(status);
    }
    std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
    status = ::RegGetValueW(key, subkey, name, RRF_RT_REG_SZ, nullptr, value.data(), &bytes);
    if (status != ERROR_SUCCESS) {
        RaiseRegistryError(status);
    }
    value.resize(wcsnlen(value.c_str(), value.size()));
    return value;
}

void TRegistryUpdateStore::Open() {
    if (FKey) {
        return;
    }
    HKEY key = nullptr;
    const LSTATUS status = ::RegCreateKeyExW(HKEY_CURRENT_USER, FKeyName.c_str(), 0, nullptr, 0,
                                             KEY_READ | KEY_WRITE, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) {
        RaiseRegistryError(status);
    }
    FKey.Reset(key);
}

std::string TRegistryUpdateStore::ReadString(const std::string& name) {
    if (!FKey) {
        throw std::runtime_error("The update settings key is not open");
    }
    return Narrow(ReadRegistryString(FKey.Get(), kUpdateStateSubkey, Widen(name).c_str()));
}

void TRegistryUpdateStore::WriteString(const std::string& name, const std::string& value) {
    if (!FKey) {
        throw std::runtime_error("The update settings key is not open");
    }
    const std::wstring wide = Widen(value);
    const LSTATUS status =
        ::RegSetKeyValueW(FKey.Get(), kUpdateStateSubkey, Widen(name).c_str(), REG_SZ, wide.c_str(),
                          static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
    if (status != ERROR_SUCCESS) {
        RaiseRegistryError(status);
    }
}

}  // namespace perdurix::win
