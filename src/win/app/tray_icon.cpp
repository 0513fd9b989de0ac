#include "win/app/tray_icon.h"

#include <iterator>

#include "win/platform/strings.h"
#include "win/resources/resource.h"
#include "win/ui/images.h"

namespace perdurix::win {

void TTrayIcon::Attach(HWND window) {
    FWindow = window;
    FTaskbarCreatedMessage = RegisterWindowMessageW(L"TaskbarCreated");
}

NOTIFYICONDATAW TTrayIcon::Data() const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = FWindow;
    data.uID = 1;
    return data;
}

void TTrayIcon::Show(const std::string& hint, UINT dpi) {
    FHint = hint;
    FDpi = dpi;
    FIcon = LoadIconImage(IDI_PERDURIX, SmallIconSize(dpi));
    NOTIFYICONDATAW data = Data();
    data.uFlags = NIF_ICON | NIF_MESSAGE | NIF_TIP;
    data.uCallbackMessage = FCallbackMessage;
    data.hIcon = FIcon.Get();
    CopyToBuffer(Widen(hint), data.szTip, std::size(data.szTip));
    if (FShown) {
        Shell_NotifyIconW(NIM_MODIFY, &data);
    } else {
        FShown = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
    }
}

void TTrayIcon::SetHint(const std::string& hint) {
    FHint = hint;
    if (!FShown) {
        return;
    }
    NOTIFYICONDATAW data = Data();
    data.uFlags = NIF_TIP;
    CopyToBuffer(Widen(hint), data.szTip, std::size(data.szTip));
    Shell_NotifyIconW(NIM_MODIFY, &data);
}

void TTrayIcon::ShowBalloon(const std::string& title, const std::string& text, bool warning) {
    if (!FShown) {
        return;
    }
    NOTIFYICONDATAW data = Data();
    data.uFlags = NIF_INFO;
    CopyToBuffer(Widen(title), data.szInfoTitle, std::size(data.szInfoTitle));
    CopyToBuffer(Widen(text), data.szInfo, std::size(data.szInfo));
    data.dwInfoFlags = warning ? NIIF_WARNING : NIIF_INFO;
    Shell_NotifyIconW(NIM_MODIFY, &data);
}

void TTrayIcon::Hide() {
    if (!FShown) {
        return;
    }
    NOTIFYICONDATAW data = Data();
    Shell_NotifyIconW(NIM_DELETE, &data);
    FShown = false;
}

TTrayIcon::TEvent TTrayIcon::EventOf(LPARAM lParam) {
    switch (LOWORD(lParam)) {
        case WM_LBUTTONUP:
            return TEvent::Click;
        case WM_RBUTTONUP:
        case WM_CONTEXTMENU:
            return TEvent::Menu;
        default:
            return TEvent::None;
    }
}

void TTrayIcon::ShowMenu(HMENU menu) const {
    POINT cursor{};
    GetCursorPos(&cursor);
    // The menu closes when the user clicks elsewhere only while our window is in front.
    SetForegroundWindow(FWindow);
    TrackPopupMenu(GetSubMenu(menu, 0), TPM_RIGHTBUTTON, cursor.x, cursor.y, 0, FWindow, nullptr);
    PostMessageW(FWindow, WM_NULL, 0, 0);
}

bool TTrayIcon::OnTaskbarCreated(UINT message) {
    if (FTaskbarCreatedMessage == 0 || message != FTaskbarCreatedMessage || !FShown) {
        return false;
    }
    FShown = false;
    Show(FHint, FDpi);
    return true;
}

}  // namespace perdurix::win
