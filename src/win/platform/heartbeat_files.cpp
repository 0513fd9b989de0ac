#include "win/platform/heartbeat_files.h"

#include <windows.h>

#include "win/platform/handle.h"
#include "win/platform/strings.h"

namespace perdurix::win {

namespace {

uint64_t Ticks(const FILETIME& time) {
    return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// The newest last write among the entries FindFirstFileExW lists for `pattern`, folders left out.
std::optional<uint64_t> NewestWrite(const std::wstring& pattern) {
    WIN32_FIND_DATAW found{};
    const TFindHandle find(::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                              nullptr, FIND_FIRST_EX_LARGE_FETCH));
    if (!find) {
        return std::nullopt;
    }
    std::optional<uint64_t> newest;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            const uint64_t written = Ticks(found.ftLastWriteTime);
            if (!newest || written > *newest) {
                newest = written;
            }
        }
    } while (::FindNextFileW(find.Get(), &found));
    return newest;
}

}  // namespace

std::optional<std::chrono::seconds> HeartbeatAge(const std::string& path) {
    std::wstring wide = Widen(path);
    while (wide.size() > 3 && (wide.back() == L'\\' || wide.back() == L'/')) {
        wide.pop_back();
    }
    // A file's own record gives its time exactly; a folder's listing gives its files' times
    // from the folder, which the file system brings up to date once a writer closes the file.
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
        return std::nullopt;
    }
    std::optional<uint64_t> written;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        written = Ticks(data.ftLastWriteTime);
    } else {
        if (wide.back() != L'\\' && wide.back() != L'/') {
            wide += L'\\';
        }
        written = NewestWrite(wide + L"*");
    }
    if (!written) {
        return std::nullopt;
    }
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    const uint64_t nowTicks = Ticks(now);
    // File times count 100-nanosecond ticks.
    return std::chrono::seconds(
        nowTicks > *written ? static_cast<long long>((nowTicks - *written) / 10'000'000) : 0);
}

}  // namespace perdurix::win
