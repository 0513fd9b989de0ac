// What the update request tells about the machine: its identifier, the locale code, the system's
// description and today's date.
#pragma once

#include <windows.h>

#include <string>

#include "core/online/online_ports.h"

namespace perdurix::win {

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

}  // namespace perdurix::win
