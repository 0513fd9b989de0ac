#include "win/ui/panel.h"

#include "win/ui/window.h"

namespace perdurix::win {

namespace {

constexpr wchar_t kPanelClass[] = L"PerdurixPanel";

LRESULT CALLBACK PanelProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    switch (message) {
        case WM_COMMAND:
        case WM_NOTIFY:
        case WM_CONTEXTMENU:
            return SendMessageW(GetAncestor(panel, GA_ROOT), message, wParam, lParam);
        case WM_CTLCOLORSTATIC:
            // Labels take the panel's face colour instead of a white box.
            SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
            SetTextColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_BTNTEXT));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
        default:
            return DefWindowProcW(panel, message, wParam, lParam);
    }
}

void RegisterPanelClass() {
    static const bool registered =
        RegisterWindowClass(kPanelClass, PanelProc, GetSysColorBrush(COLOR_BTNFACE));
    (void)registered;
}

}  // namespace

HWND CreatePanel(HWND parent, int id) {
    RegisterPanelClass();
    return CreateWindowExW(WS_EX_CONTROLPARENT, kPanelClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0,
                           0, 0, 0, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                           GetModuleHandleW(nullptr), nullptr);
}

}  // namespace perdurix::win
