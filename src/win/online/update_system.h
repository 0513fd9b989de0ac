// The update check's Windows side: its per-user registry key, the machine identifier, the
// locale code, the system's description, today's date and the server's notice box.
#pragma once

#include <windows.h>

#include <string>

#include "core/online/online_ports.h"

namespace perdurix::win {

// The per-user key that keeps the update check's values (below it, in the subkey "Settings").
inline constexpr wchar_t kUpdateStateKey[] = L"Software\\TANWICK\\Perdurix";
inline constexpr wchar_t kUpdateStateSubkey[] = L"Settings";

// The key is opened (or created) once, by the check, and stays open until the program ends:
// the menu item "Update Notifications" writes through it later.
class TRegistryUpdateStore : public IUpdateStore {
  public:
    explicit TRegistryUpdateStore(std::wstring keyName = kUpdateStateKey) : FKeyName(std::move(keyName)) {}
    ~TRegistryUpdateStore() override;
    TRegistryUpdateStore(const TRegistryUpdateStore&) = delete;
    TRegistryUpdateStore& operator=(const TRegistryUpdateStore&) = delete;

    void Open() override;
    std::string ReadString(const std::string& name) override;
    void WriteString(const std::string& name, const std::string& value) override;

  private:
    std::wstring FKeyName;
    HKEY FKey = nullptr;
};

// "MachineGuid" under HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Cryptography, read-only in the
// 64-bit view; empty when the key cannot be opened or the value is missing.
std::string ReadMachineGuid();

// Language and country of a locale ("en-US"), or "xx" when the locale is not among the
// supported ones or anything fails. 0 stands for 1033 (English, United States).
std::string GetLocaleCode(LCID locale);

// "<product name> (Version <major>.<minor>, Build <n>, 64-bit Edition)", with " Service Pack
// <n>" after the name when one is installed.
std::string OsDescription();

class TWinUpdateSystem : public IUpdateSystem {
  public:
    // The thread locale of the main thread, taken at start-up (the worker's own may differ).
    explicit TWinUpdateSystem(LCID startupLocale) : FStartupLocale(startupLocale) {}

    std::string ReadMachineGuid() override { return win::ReadMachineGuid(); }
    std::string GetLocaleCode() override { return win::GetLocaleCode(FStartupLocale); }
    std::string OsDescription() override { return win::OsDescription(); }
    std::string Today() override;

  private:
    LCID FStartupLocale;
};

// Shown by the worker itself, without an owner, so that the main window stays usable while the
// box waits for the user.
class TWinNoticeBox : public INoticeBox {
  public:
    void ShowNotice(const std::string& text) override;
};

}  // namespace perdurix::win
