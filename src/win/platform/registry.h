// The registry: reading a string value, and the per-user key that keeps the update check's values.
#pragma once

#include <windows.h>

#include <string>

#include "core/online/online_ports.h"
#include "win/platform/handle.h"

namespace perdurix::win {

// A REG_SZ value below an open key (in `subkey`, or in the key itself when it is null); empty
// when the value is missing. Throws std::runtime_error with the system's text on any other
// failure.
std::wstring ReadRegistryString(HKEY key, const wchar_t* subkey, const wchar_t* name);

// The per-user key that keeps the update check's values (below it, in the subkey "Settings").
inline constexpr wchar_t kUpdateStateKey[] = L"Software\\TANWICK\\Perdurix";
inline constexpr wchar_t kUpdateStateSubkey[] = L"Settings";

// The key is opened (or created) once, by the check, and stays open until the program ends:
// the menu item "Update Notifications" writes through it later.
class TRegistryUpdateStore : public IUpdateStore {
  public:
    explicit TRegistryUpdateStore(std::wstring keyName = kUpdateStateKey) : FKeyName(std::move(keyName)) {}
    TRegistryUpdateStore(const TRegistryUpdateStore&) = delete;
    TRegistryUpdateStore& operator=(const TRegistryUpdateStore&) = delete;

    void Open() override;
    std::string ReadString(const std::string& name) override;
    void WriteString(const std::string& name, const std::string& value) override;

  private:
    std::wstring FKeyName;
    TRegistryKey FKey;
};

}  // namespace perdurix::win
