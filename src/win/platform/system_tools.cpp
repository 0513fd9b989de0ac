#include "win/platform/system_tools.h"

#include <windows.h>

#include "win/platform/system_error.h"

namespace perdurix::win {

namespace {

using TFolderFunction = UINT(WINAPI*)(LPWSTR, UINT);

// GetSystemDirectoryW and GetWindowsDirectoryW give the length they need when the buffer is
// too small, and 0 on failure.
std::wstring Folder(TFolderFunction folderOf) {
    std::wstring folder(MAX_PATH, L'\0');
    UINT length = folderOf(folder.data(), static_cast<UINT>(folder.size()));
    if (length >= folder.size()) {
        folder.resize(length);
        length = folderOf(folder.data(), static_cast<UINT>(folder.size()));
    }
    if (length == 0 || length >= folder.size()) {
        RaiseLastOSError();
    }
    folder.resize(length);
    if (folder.back() != L'\\') {
        folder += L'\\';
    }
    return folder;
}

}  // namespace

std::wstring SystemToolPath(TSystemTool tool) {
    switch (tool) {
        case TSystemTool::Net:
            return Folder(GetSystemDirectoryW) + L"net.exe";
        case TSystemTool::Taskkill:
            return Folder(GetSystemDirectoryW) + L"taskkill.exe";
        case TSystemTool::Notepad:
            return Folder(GetSystemDirectoryW) + L"notepad.exe";
        case TSystemTool::Explorer:
            break;
    }
    return Folder(GetWindowsDirectoryW) + L"explorer.exe";
}

}  // namespace perdurix::win
