#include "win/engine/window_list.h"

#include <iterator>
#include <map>
#include <optional>

#include "core/text/text.h"
#include "win/platform/processes.h"
#include "win/platform/strings.h"

namespace perdurix::win {

namespace {

// The executable names of the processes from one process snapshot, taken on first use: one
// enumeration of the windows asks it for every window whose process's path cannot be read.
class TExeFileNames {
  public:
    std::string Of(DWORD id) {
        if (!FNames) {
            FNames.emplace();
            TWinProcessSystem().EnumerateProcesses(
                [this](uint32_t processId, const std::string& name) { FNames->emplace(processId, name); });
        }
        const auto found = FNames->find(id);
        return found == FNames->end() ? std::string() : found->second;
    }

  private:
    std::optional<std::map<DWORD, std::string>> FNames;
};

std::string ProgramFile(HWND window, TExeFileNames& exeFileNames) {
    if (window == nullptr) {
        return {};
    }
    DWORD id = 0;
    ::GetWindowThreadProcessId(window, &id);
    std::string path = ProcessImagePath(id);
    return path.empty() ? exeFileNames.Of(id) : path;
}

struct TEnumeration {
    std::vector<TRunningWindow>& RunningWindows;
    TExeFileNames ExeFileNames;
};

// The title comes before the program file: untitled windows (most of them) are skipped
// without the cost of asking for their process's path.
BOOL CALLBACK EnumWindowsProc(HWND window, LPARAM context) {
    auto& enumeration = *reinterpret_cast<TEnumeration*>(context);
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
    enumeration.RunningWindows.push_back(
        {utf8Title, ProgramFile(window, enumeration.ExeFileNames), TWinWindowSystem::ToHandle(window)});
    return TRUE;
}

}  // namespace

std::string GetWindowProgramFile(HWND window) {
    TExeFileNames exeFileNames;
    return ProgramFile(window, exeFileNames);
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

void TWinWindowSystem::EnumerateWindows(std::vector<TRunningWindow>& RunningWindows) {
    RunningWindows.clear();
    TEnumeration enumeration{RunningWindows, {}};
    ::EnumWindows(EnumWindowsProc, reinterpret_cast<LPARAM>(&enumeration));
}

namespace {

BOOL CALLBACK CollectTopLevelWindow(HWND window, LPARAM context) {
    if (::GetWindow(window, GW_OWNER) == nullptr) {
        DWORD processId = 0;
        ::GetWindowThreadProcessId(window, &processId);
        reinterpret_cast<std::vector<TTopLevelWindow>*>(context)->push_back(
            {TWinWindowSystem::ToHandle(window), processId});
    }
    return TRUE;
}

}  // namespace

void TWinWindowSystem::EnumerateTopLevelWindows(std::vector<TTopLevelWindow>& windows) {
    windows.clear();
    ::EnumWindows(CollectTopLevelWindow, reinterpret_cast<LPARAM>(&windows));
}

// The title as the system keeps it: unlike GetWindowTextW this never sends the window a
// message, so the watch thread cannot be held by a hung program, nor by our own UI thread.
std::string TWinWindowSystem::WindowTitle(int32_t handle) {
    wchar_t title[512] = {};
    const int copied = ::InternalGetWindowText(FromHandle(handle), title, static_cast<int>(std::size(title)));
    return Narrow(std::wstring_view(title, static_cast<size_t>(copied > 0 ? copied : 0)));
}

bool TWinWindowSystem::WindowExists(int32_t handle) {
    return ::IsWindow(FromHandle(handle)) != FALSE;
}

bool TWinWindowSystem::IsWindowResponding(int32_t handle) {
    return win::IsWindowResponding(FromHandle(handle));
}

}  // namespace perdurix::win
