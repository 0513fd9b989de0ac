#include "win/platform/policy_store.h"

#include <vector>

#include "win/platform/handle.h"
#include "win/platform/strings.h"

namespace perdurix::win {

TWinPolicyStore::TWinPolicyStore(HKEY root, std::wstring keyName)
    : FRoot(root), FKeyName(keyName.empty() ? Widen(kPolicyKey) : std::move(keyName)) {}

// The key is opened for each value: policies are read rarely, and a key that an administrator's
// tool makes or removes in between is seen as it is now.
std::optional<TPolicyValue> TWinPolicyStore::Read(const std::string& name) {
    HKEY opened = nullptr;
    if (::RegOpenKeyExW(FRoot, FKeyName.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &opened) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    const TRegistryKey key(opened);
    const std::wstring valueName = Widen(name);
    DWORD type = 0;
    DWORD bytes = 0;
    if (::RegQueryValueExW(key.Get(), valueName.c_str(), nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    if (type == REG_DWORD) {
        DWORD number = 0;
        DWORD size = sizeof(number);
        if (::RegQueryValueExW(key.Get(), valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&number),
                               &size) != ERROR_SUCCESS ||
            type != REG_DWORD || size != sizeof(number)) {
            return std::nullopt;
        }
        return TPolicyValue(static_cast<uint32_t>(number));
    }
    if (type != REG_SZ) {
        return std::nullopt;
    }
    // RegGetValueW ends the text with a null even when the stored one has none.
    std::vector<wchar_t> text(bytes / sizeof(wchar_t) + 2, L'\0');
    DWORD size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    if (::RegGetValueW(key.Get(), nullptr, valueName.c_str(), RRF_RT_REG_SZ, nullptr, text.data(), &size) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    return TPolicyValue(Narrow(text.data()));
}

TPolicies ReadSystemPolicies() {
    TWinPolicyStore machine(HKEY_LOCAL_MACHINE);
    TWinPolicyStore user(HKEY_CURRENT_USER);
    return ReadPolicies(machine, user);
}

}  // namespace perdurix::win
