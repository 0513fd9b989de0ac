#include "win/platform/graceful_close.h"

#include <vector>

namespace perdurix::win {

namespace {

struct TWindowsOf {
    DWORD ProcessId;
    std::vector<HWND> Windows;
};

BOOL CALLBACK CollectWindow(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<TWindowsOf*>(context);
    DWORD owner = 0;
    if (::GetWindowThreadProcessId(window, &owner) != 0 && owner == search->ProcessId &&
        ::IsWindowVisible(window)) {
        search->Windows.push_back(window);
    }
    return TRUE;
}

}  // namespace

int PostCloseToWindowsOf(DWORD processId) {
    if (processId == 0) {
        return 0;
    }
    TWindowsOf search{processId, {}};
    ::EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&search));
    int told = 0;
    for (HWND window : search.Windows) {
        if (::PostMessageW(window, WM_CLOSE, 0, 0)) {
            ++told;
        }
    }
    return told;
}

}  // namespace perdurix::win
