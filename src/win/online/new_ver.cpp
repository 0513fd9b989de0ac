#include "win/online/new_ver.h"

#include <windowsx.h>

#include <algorithm>
#include <utility>

#include "core/online/feedback.h"
#include "win/platform/strings.h"
#include "win/resources/resource.h"
#include "win/ui/controls.h"
#include "win/ui/dpi.h"
#include "win/ui/fonts.h"
#include "win/ui/images.h"

namespace perdurix::win {

namespace {

// Design sizes at 96 dots per inch.
constexpr int kClientWidth = 320;
constexpr int kClientHeight = 68;
constexpr int kEdge = 5;          // from the top and right edges of the screen
constexpr int kBevel = 2;         // the popup's raised frame
constexpr int kImageSize = 60;    // the picture
constexpr int kIconSize = 48;     // the application's icon, centred in the picture
constexpr int kCloseWidth = 22;   // the close button
constexpr int kTitleHeight = 16;  // the title
constexpr int kAnimationMs = 100;

// The title, Tahoma 10 pt bold, and the link, Tahoma 10 pt underlined.
constexpr TFontSpec kTitleFont{.Points = 10, .Bold = true};
constexpr TFontSpec kLinkFont{.Points = 10, .Underline = true};

// Borderless and on top; a tool window gets no taskbar button of its own.
TWindowSpec Spec() {
    return {.ClassName = TNewVer::kClassName,
            .Style = WS_POPUP | WS_CLIPCHILDREN,
            .ExStyle = WS_EX_TOPMOST | WS_EX_TOOLWINDOW,
            .ClientWidth = kClientWidth,
            .ClientHeight = kClientHeight,
            .ProgramIcon = false};
}

}  // namespace

// The popup is a courtesy: nothing it does is worth an error box over the user's work, so it
// has no error display.
TNewVer::TNewVer(TNewVerContext context) : TWindow(Spec(), nullptr), FContext(std::move(context)) {}

bool TNewVer::Create() {
    return TWindow::Create(nullptr, L"UPDATE AVAILABLE");
}

RECT TNewVer::OpeningFrame(UINT dpi) const {
    const SIZE size = FrameSize(dpi);
    const int left = GetSystemMetrics(SM_CXSCREEN) - size.cx - Scale(kEdge, dpi);
    const int top = Scale(kEdge, dpi);
    return {left, top, left + size.cx, top + size.cy};
}

bool TNewVer::OnCreate() {
    FCloseButton = CreateControl(L"BUTTON", L"", BS_ICON | BS_PUSHBUTTON, Handle(), kCloseButtonId, nullptr);
    LoadPictures();

    FLinkText = Widen(PopupLinkText(FContext.AppProduct, FContext.AnnouncedVersion));
    Layout();

    SetTimer(Handle(), kTimerStart, 1, nullptr);
    SetTimer(Handle(), kTimerClose, 1000, nullptr);
    SetTimer(Handle(), kTimerLink, 100, nullptr);
    return true;
}

// The application's icon and the close button's, at the popup's resolution.
void TNewVer::LoadPictures() {
    FAppIcon = LoadIconImage(IDI_PERDURIX, Scaled(kIconSize));
    TIcon closeIcon = LoadIconImage(IDI_POPUP_CLOSE, Scaled(16));
    SendMessageW(FCloseButton, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(closeIcon.Get()));
    FCloseIcon = std::move(closeIcon);
}

void TNewVer::OnDpiChanged(UINT) {
    LoadPictures();
    InvalidateRect(Handle(), nullptr, TRUE);
}

void TNewVer::Layout() {
    auto s = [this](int px) { return Scaled(px); };
    const int width = s(kClientWidth);
    const int height = s(kClientHeight);
    const int bevel = s(kBevel);
    const int imageTop = (height - s(kImageSize)) / 2;
    FIconRect = {bevel + s(2), imageTop, bevel + s(2) + s(kImageSize), imageTop + s(kImageSize)};
    const int closeLeft = width - bevel - s(kCloseWidth);
    MoveWindow(FCloseButton, closeLeft, bevel, s(kCloseWidth), s(kCloseWidth), FALSE);
    const int middleLeft = FIconRect.right + s(2);
    FTitleRect = {middleLeft, bevel + s(3), closeLeft, bevel + s(3) + s(kTitleHeight)};
    FLinkRect = {middleLeft, FTitleRect.bottom, closeLeft, height - bevel - s(2)};
}

void TNewVer::Paint(HDC dc) {
    RECT client{};
    GetClientRect(Handle(), &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    DrawEdge(dc, &client, EDGE_RAISED, BF_RECT);

    const int iconSize = Scaled(kIconSize);
    DrawIconEx(dc, (FIconRect.left + FIconRect.right - iconSize) / 2,
               (FIconRect.top + FIconRect.bottom - iconSize) / 2, FAppIcon.Get(), iconSize, iconSize, 0,
               nullptr, DI_NORMAL);

    SetBkMode(dc, TRANSPARENT);
    {
        const TSelectedObject font(dc, Font(kTitleFont));
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        RECT title = FTitleRect;
        DrawTextW(dc, L"UPDATE AVAILABLE", -1, &title, DT_CENTER | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    }

    // The link: word-wrapped and centred both ways, in the highlight colour while the mouse is on it.
    const TSelectedObject font(dc, Font(kLinkFont));
    SetTextColor(dc, GetSysColor(FLinkHighlighted ? COLOR_MENUHILIGHT : COLOR_WINDOWTEXT));
    RECT measure = FLinkRect;
    DrawTextW(dc, FLinkText.c_str(), -1, &measure, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX | DT_CALCRECT);
    RECT link = FLinkRect;
    const int textHeight = measure.bottom - measure.top;
    link.top += std::max(0L, static_cast<LONG>((FLinkRect.bottom - FLinkRect.top - textHeight) / 2));
    DrawTextW(dc, FLinkText.c_str(), -1, &link, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
}

bool TNewVer::OverLink(POINT client) const {
    return PtInRect(&FLinkRect, client) != FALSE;
}

void TNewVer::TimerStartTimer() {
    KillTimer(Handle(), kTimerStart);
    AnimateWindow(Handle(), kAnimationMs, AW_CENTER | AW_HOR_POSITIVE | AW_HOR_NEGATIVE);
    ShowWindow(Handle(), SW_SHOWNOACTIVATE);
    // The user was working in the main window; the popup does not take the keyboard from it.
    // A main window hidden in the notification area cannot take it back, which is fine.
    if (IsWindowVisible(FContext.MainWindow) && !IsIconic(FContext.MainWindow)) {
        SetForegroundWindow(FContext.MainWindow);
    }
}

void TNewVer::TimerCloseTimer() {
    --FCloseTicksLeft;
    if (FCloseTicksLeft <= 0) {
        KillTimer(Handle(), kTimerClose);
        AnimateWindow(Handle(), kAnimationMs, AW_HIDE | AW_CENTER);
        FormClose();
    }
}

void TNewVer::TimerLinkTimer() {
    POINT cursor{};
    GetCursorPos(&cursor);
    ScreenToClient(Handle(), &cursor);
    const bool over = OverLink(cursor);
    if (over != FLinkHighlighted) {
        FLinkHighlighted = over;
        InvalidateRect(Handle(), &FLinkRect, TRUE);
    }
}

void TNewVer::OpenDownloadPage() {
    try {
        FContext.Shell.Execute(GetDesktopWindow(), L"open",
                               Widen(DownloadAddress(FContext.CurrentURL, FContext.WebHost)), L"", L"",
                               SW_HIDE);
    } catch (...) {
        // The browser not opening is not reported; the popup closes anyway.
    }
    FormClose();
}

// Closing hides the popup for the rest of the run. Its timers stop with it: a hidden popup is
// never shown again, and a program that waits in the tray for months should not wake ten
// times a second for a window nobody sees.
void TNewVer::FormClose() {
    ShowWindow(Handle(), SW_HIDE);
    KillTimer(Handle(), kTimerStart);
    KillTimer(Handle(), kTimerClose);
    KillTimer(Handle(), kTimerLink);
    if (GetCapture() == Handle()) {
        ReleaseCapture();
    }
    dragging = false;
}

void TNewVer::FormMouseDown(POINT client) {
    POINT screen = client;
    ClientToScreen(Handle(), &screen);
    dx = screen.x;
    dy = screen.y;
    dragging = true;
    SetCapture(Handle());
}

void TNewVer::FormMouseMove(POINT client) {
    if (!dragging) {
        return;
    }
    POINT screen = client;
    ClientToScreen(Handle(), &screen);
    RECT window{};
    GetWindowRect(Handle(), &window);
    SetWindowPos(Handle(), nullptr, window.left + screen.x - dx, window.top + screen.y - dy, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    dx = screen.x;
    dy = screen.y;
}

void TNewVer::FormMouseUp() {
    dragging = false;
    if (GetCapture() == Handle()) {
        ReleaseCapture();
    }
}

void TNewVer::OnTimer(UINT_PTR id) {
    if (id == kTimerStart) {
        TimerStartTimer();
    } else if (id == kTimerClose) {
        TimerCloseTimer();
    } else if (id == kTimerLink) {
        TimerLinkTimer();
    }
}

void TNewVer::OnCommand(int id, int notifyCode, HWND) {
    if (id == kCloseButtonId && notifyCode == BN_CLICKED) {
        OnClose();
    }
}

LRESULT TNewVer::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT: {
            const TPaintDc dc(Handle());
            Paint(dc.Get());
            return 0;
        }
        case WM_ERASEBKGND:
            return 1;
        case WM_SETCURSOR: {
            POINT cursor{};
            GetCursorPos(&cursor);
            ScreenToClient(Handle(), &cursor);
            if (reinterpret_cast<HWND>(wParam) == FCloseButton || OverLink(cursor)) {
                SetCursor(LoadCursorW(nullptr, IDC_HAND));
                return TRUE;
            }
            return Default(message, wParam, lParam);
        }
        case WM_LBUTTONDOWN:
        case WM_MBUTTONDOWN: {
            const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            if (message == WM_LBUTTONDOWN && OverLink(at)) {
                // The link is no drag handle: a press there is the start of a click on the link.
                FLinkPressed = true;
                SetCapture(Handle());
            } else if (!OverLink(at)) {
                FormMouseDown(at);
            }
            return 0;
        }
        case WM_MOUSEMOVE:
            FormMouseMove(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            return 0;
        case WM_LBUTTONUP:
        case WM_MBUTTONUP: {
            const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            if (FLinkPressed) {
                FLinkPressed = false;
                if (GetCapture() == Handle()) {
                    ReleaseCapture();
                }
                if (OverLink(at)) {
                    OpenDownloadPage();
                }
                return 0;
            }
            FormMouseUp();
            return 0;
        }
        case WM_CAPTURECHANGED:
            dragging = false;
            FLinkPressed = false;
            return 0;
        case WM_MOUSEACTIVATE:
            // A click on the popup acts on it without taking the focus from the user's window.
            return MA_NOACTIVATE;
        default:
            return Default(message, wParam, lParam);
    }
}

}  // namespace perdurix::win
