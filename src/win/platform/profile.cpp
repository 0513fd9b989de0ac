#include "win/platform/profile.h"

#include <windows.h>

#include <stdexcept>

#include "win/platform/strings.h"

namespace perdurix::win {

std::string TWinProfile::ReadString(const std::string& file,
                                    const std::string& section,
                                    const std::string& key,
                                    const std::string& fallback) {
    const std::wstring wideFile = Widen(file);
    const std::wstring wideSection = Widen(section);
    const std::wstring wideKey = Widen(key);
    const std::wstring wideFallback = Widen(fallback);
    std::wstring buffer(256, L'\0');
    for (;;) {
        const DWORD size = static_cast<DWORD>(buffer.size());
        const DWORD length =
            ::GetPrivateProfileStringW(wideSection.c_str(), wideKey.c_str(), wideFallback.c_str(),
                                       buffer.data(), size, wideFile.c_str());
        // A value cut to fit the buffer comes back with the length size - 1; only a larger
        // buffer tells whether it was cut or just that long.
        if (length + 1 < size) {
            buffer.resize(length);
            return Narrow(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

void TWinProfile::WriteString(const std::string& file,
                              const std::string& section,
                              const std::string& key,
                              const std::string& value) {
    // The values are plain ASCII ("ON", "OFF", numbers, two names), so the file stays an
    // ordinary ANSI INI file that any editor opens.
    const std::wstring wideFile = Widen(file);
    if (!::WritePrivateProfileStringW(Widen(section).c_str(), Widen(key).c_str(), Widen(value).c_str(),
                                      wideFile.c_str())) {
        throw std::runtime_error("Unable to write to " + file);
    }
}

}  // namespace perdurix::win
