#include "win/ui/box_placement.h"

#include "core/app/window_place.h"

namespace perdurix::win {

namespace {

HWND gMainWindow = nullptr;

// The hook of this thread's next box; a box shown from a box's own loop waits for the outer one.
thread_local HHOOK tHook = nullptr;
thread_local HWND tOwner = nullptr;

TPlaceRect PlaceRectOf(const RECT& rect) {
    return {rect.left, rect.top, rect.right, rect.bottom};
}

RECT WorkAreaOf(HMONITOR monitor) {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    GetMonitorInfoW(monitor, &info);
    return info.rcWork;
}

void Unhook() {
    if (tHook != nullptr) {
        UnhookWindowsHookEx(tHook);
        tHook = nullptr;
    }
}

LRESULT CALLBACK OnActivate(int code, WPARAM wParam, LPARAM lParam) {
    const HHOOK hook = tHook;
    if (code == HCBT_ACTIVATE) {
        HWND box = reinterpret_cast<HWND>(wParam);
        RECT frame{};
        if (GetWindowRect(box, &frame)) {
            const RECT place = BoxFrameFor(frame, tOwner);
            SetWindowPos(box, nullptr, place.left, place.top, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        Unhook();
    }
    return CallNextHookEx(hook, code, wParam, lParam);
}

}  // namespace

void SetMainWindowForBoxes(HWND mainWindow) {
    gMainWindow = mainWindow;
}

RECT BoxFrameFor(const RECT& box, HWND owner) {
    if (owner == nullptr && gMainWindow != nullptr && IsWindowVisible(gMainWindow) &&
        !IsIconic(gMainWindow)) {
        owner = gMainWindow;
    }
    RECT anchor{};
    RECT work{};
    if (owner != nullptr && IsWindowVisible(owner) && !IsIconic(owner) && GetWindowRect(owner, &anchor)) {
        work = WorkAreaOf(MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST));
    } else {
        work = WorkAreaOf(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
        anchor = work;
    }
    const TPlaceRect place =
        CentredOver(box.right - box.left, box.bottom - box.top, PlaceRectOf(anchor), PlaceRectOf(work));
    return {place.Left, place.Top, place.Right, place.Bottom};
}

TCentredNextBox::TCentredNextBox(HWND owner) {
    if (tHook != nullptr) {
        return;
    }
    tOwner = owner;
    tHook = SetWindowsHookExW(WH_CBT, OnActivate, nullptr, GetCurrentThreadId());
    FOwnsHook = tHook != nullptr;
}

TCentredNextBox::~TCentredNextBox() {
    if (FOwnsHook) {
        Unhook();
    }
}

}  // namespace perdurix::win
