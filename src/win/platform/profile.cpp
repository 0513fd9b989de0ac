#include "win/platform/profile.h"

#include <windows.h>

#include <stdexcept>

#include "win/platform/handle.h"
#include "win/platform/strings.h"

namespace perdurix::win {

namespace {

// The profile functions keep a file in the ANSI code page unless it starts with a UTF-16 byte
// order mark. A new settings file is therefore begun with that mark, so that a value such as a
// folder name in any script reads back as it was written.
void CreateUnicodeProfile(const std::wstring& file) {
    const TFileHandle handle(
        ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle) {
        // Already there (kept in whatever encoding it has), or the folder is missing: the
        // write that follows succeeds or reports the failure.
        return;
    }
    static constexpr unsigned char kUtf16Mark[] = {0xFF, 0xFE};
    DWORD written = 0;
    ::WriteFile(handle.Get(), kUtf16Mark, sizeof kUtf16Mark, &written, nullptr);
}

}  // namespace

std::string TWinProfile::ReadString(const std::string& file, const std::string& section, const std::string& key,
                                    const std::string& fallback) {
    const std::wstring wideFile = Widen(file);
    const std::wstring wideSection = Widen(section);
    const std::wstring wideKey = Widen(key);
    const std::wstring wideFallback = Widen(fallback);
    std::wstring buffer(256, L'\0');
    for (;;) {
        const DWORD size = static_cast<DWORD>(buffer.size());
        const DWORD length = ::GetPrivateProfileStringW(wideSection.c_str(), wideKey.c_str(), wideFallback.c_str(),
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

void TWinProfile::WriteString(const std::string& file, const std::string& section, const std::string& key,
                              const std::string& value) {
    const std::wstring wideFile = Widen(file);
    if (::GetFileAttributesW(wideFile.c_str()) == INVALID_FILE_ATTRIBUTES) {
        CreateUnicodeProfile(wideFile);
    }
    if (!::WritePrivateProfileStringW(Widen(section).c_str(), Widen(key).c_str(), Widen(value).c_str(),
                                      wideFile.c_str())) {
        throw std::runtime_error("Unable to write to " + file);
    }
}

}  // namespace perdurix::win
