#include "win/ui/modal_loop.h"

namespace perdurix::win {

void RunModalLoop(const std::function<bool()>& open, const std::function<bool(MSG&)>& preTranslate) {
    MSG message{};
    while (open()) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        if (got < 0) {
            break;
        }
        if (!preTranslate(message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

void ShowModalWindow(HWND window, HWND owner, HWND focus, const std::function<bool(MSG&)>& preTranslate) {
    if (owner != nullptr) {
        EnableWindow(owner, FALSE);
    }
    ShowWindow(window, SW_SHOW);
    SetFocus(focus);
    RunModalLoop([window] { return IsWindow(window) != FALSE; }, preTranslate);
    if (IsWindow(window)) {
        CloseModalWindow(window, owner);
    }
}

void CloseModalWindow(HWND window, HWND owner) {
    if (owner != nullptr) {
        EnableWindow(owner, TRUE);
    }
    DestroyWindow(window);
}

}  // namespace perdurix::win
