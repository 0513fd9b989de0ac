#include "win/platform/program_search.h"

#include <array>
#include <exception>
#include <vector>

#include "win/platform/registry.h"

namespace perdurix::win {

namespace {

bool IsExistingFile(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// SearchPathW looks in the program's folder, the system folders, the current folder and PATH,
// as the shell does before it asks the registry.
bool FoundOnSearchPath(const std::wstring& name) {
    std::vector<wchar_t> found(MAX_PATH);
    for (;;) {
        const DWORD length = ::SearchPathW(nullptr, name.c_str(), L".exe", static_cast<DWORD>(found.size()),
                                           found.data(), nullptr);
        if (length == 0) {
            return false;
        }
        if (length < found.size()) {
            return IsExistingFile(std::wstring(found.data(), length));
        }
        found.resize(length + 1);  // the length asked for counts the terminating null
    }
}

// The registered path may be quoted, and may hold variables (a REG_EXPAND_SZ value, which the
// registry read expands).
bool RegisteredUnderAppPaths(HKEY root, const std::wstring& name) {
    try {
        const std::wstring subkey = std::wstring(kAppPathsKey) + L"\\" + name;
        std::wstring path = ReadRegistryString(root, subkey.c_str(), nullptr);
        if (path.size() >= 2 && path.front() == L'"') {
            path = path.substr(1, path.find(L'"', 1) - 1);
        }
        return !path.empty() && IsExistingFile(path);
    } catch (const std::exception&) {
        return false;  // a value that cannot be read registers nothing
    }
}

}  // namespace

bool ShellFindsProgram(const std::wstring& name) {
    if (name.empty() || name.find_first_of(L"\\/:") != std::wstring::npos) {
        return false;
    }
    if (FoundOnSearchPath(name)) {
        return true;
    }
    std::vector<std::wstring> keys = {name};
    if (name.find(L'.') == std::wstring::npos) {
        keys.push_back(name + L".exe");
    }
    for (const HKEY root : std::array{HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        for (const std::wstring& key : keys) {
            if (RegisteredUnderAppPaths(root, key)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace perdurix::win
