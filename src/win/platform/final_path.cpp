#include "win/platform/final_path.h"

#include <windows.h>

#include "win/platform/handle.h"
#include "win/platform/strings.h"

namespace perdurix::win {

namespace {

// Calls `get(buffer, size)`, a function that returns the length it needs when the buffer is too
// small and the length it wrote otherwise (0 on failure), until the text fits.
template <typename Get>
std::wstring GrowingCall(Get get) {
    std::wstring text(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 4; ++attempt) {
        const DWORD length = get(text.data(), static_cast<DWORD>(text.size()));
        if (length == 0) {
            return {};
        }
        if (length < text.size()) {
            text.resize(length);
            return text;
        }
        text.resize(length + 1);
    }
    return {};
}

}  // namespace

std::string FinalFolderPath(const std::string& folder) {
    const std::wstring path = Widen(folder);
    // Opening a folder needs FILE_FLAG_BACKUP_SEMANTICS; no access right is needed to ask its name,
    // and sharing everything never stands in anybody's way.
    const TFileHandle handle(::CreateFileW(path.c_str(), 0,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (handle) {
        const std::wstring final = GrowingCall([&](wchar_t* buffer, DWORD size) {
            return ::GetFinalPathNameByHandleW(handle.Get(), buffer, size,
                                               FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        });
        if (!final.empty()) {
            return Narrow(final);
        }
    }
    std::wstring full = GrowingCall(
        [&](wchar_t* buffer, DWORD size) { return ::GetFullPathNameW(path.c_str(), size, buffer, nullptr); });
    if (full.empty()) {
        return folder;
    }
    const std::wstring longPath = GrowingCall(
        [&](wchar_t* buffer, DWORD size) { return ::GetLongPathNameW(full.c_str(), buffer, size); });
    return Narrow(longPath.empty() ? full : longPath);
}

}  // namespace perdurix::win
