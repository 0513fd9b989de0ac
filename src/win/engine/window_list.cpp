#include "win/engine/window_list.h"

#include <tlhelp32.h>

#include <cwchar>

#include "core/text/text.h"
#include "win/platform/handle.h"
#include "win/platform/processes.h"
#include "win/platform/strings.h"

namespace perdurix::win {

namespace {

// The executable file name of one process from a process snapshot, when its path is unreadable.
std::string SnapshotExeFile(DWORD id) {
    const TFileHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) {
        return {};
    }
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Process32FirstW(snapshot.Get(), &entry); more;
         more = ::Process32NextW(snapshot.Get(), &entry)) {
        if (entry.th32ProcessID == id) {
            return Narrow(std::wstring_view(entry.szExeFile, ::wcsnlen(entry.szExeFile, MAX_PATH)));
        }
    }
    return {};
}

// The title comes before the program file: untitled windows (most of them) are skipped
// without the cost of asking for their process's path.
BOOL CALLBACK EnumWindowsProc(HWND window, LPARAM context) {
    auto& RunningWindows = *reinterpret_cast<std::vector<TCalisanProgram>*>(context);
    if (::GetWindow(window, GW_OWNER) != nullptr) {
        return TRUE;
    }
    const int length = ::GetWindowTextLengthW(window);
    std::wstring title(static_cast<size_t>(length) + 1, L'\0');
    const int copied = length > 0 ? ::GetWindowTextW(window, title.data(), length + 1) : 0;
    title.resize(static_cast<size_t>(copied > 0 ? copied : 0));
    const std::string utf8Title = Narrow(title);
    if (TrimControl(utf8Title).empty()) {
        return TRUE;
    }
    RunningWindows.push_back({utf8Title, GetWindowProgramFile(window), TWinWindowSystem::ToHandle(window)});
    return TRUE;
}

}  // namespace

std::string GetWindowProgramFile(HWND window) {
    if (window == nullptr) {
        return {};
    }
    DWORD id = 0;
    ::GetWindowThreadProcessId(window, &id);
    std::string path = ProcessImagePath(id);
    if (!path.empty()) {
        return path;
    }
    return SnapshotExeFile(id);
}

bool IsWindowResponding(HWND window) {
    using IsHungAppWindowFunction = BOOL(WINAPI*)(HWND);
    HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
    if (user32 == nullptr) {
        return true;
    }
    const auto isHung = reinterpret_cast<IsHungAppWindowFunction>(
        reinterpret_cast<void*>(::GetProcAddress(user32, "IsHungAppWindow")));
    if (isHung == nullptr) {
        return true;
    }
    return !isHung(window);
}

void TWinWindowSystem::EnumerateWindows(std::vector<TCalisanProgram>& RunningWindows) {
    RunningWindows.clear();
    ::EnumWindows(EnumWindowsProc, reinterpret_cast<LPARAM>(&RunningWindows));
}

bool TWinWindowSystem::WindowExists(int32_t handle) {
    return ::IsWindow(FromHandle(handle)) != FALSE;
}

bool TWinWindowSystem::IsWindowResponding(int32_t handle) {
    return win::IsWindowResponding(FromHandle(handle));
}

}  // namespace perdurix::win
