#include "win/ui/controls.h"

#include "win/platform/handle.h"
#include "win/platform/strings.h"

namespace perdurix::win {

HWND CreateControl(const wchar_t* className,
                   const wchar_t* text,
                   DWORD style,
                   HWND parent,
                   int id,
                   HFONT font,
                   DWORD exStyle,
                   void* parameter) {
    HWND control = CreateWindowExW(exStyle, className, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0,
                                   parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                   GetModuleHandleW(nullptr), parameter);
    if (font != nullptr) {
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    return control;
}

std::string TextOf(HWND control) {
    const int length = GetWindowTextLengthW(control);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(control, text.data(), length + 1);
    text.resize(static_cast<size_t>(copied > 0 ? copied : 0));
    return Narrow(text);
}

void SetTextOf(HWND control, const std::string& text) {
    SetWindowTextW(control, Widen(text).c_str());
}

void Place(HWND control, int x, int y, int width, int height) {
    SetWindowPos(control, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

int TextWidth(HWND control, HFONT font) {
    const std::wstring text = Widen(TextOf(control));
    const TWindowDc dc(control);
    const TSelectedObject selected(dc.Get(), font);
    SIZE size{};
    GetTextExtentPoint32W(dc.Get(), text.c_str(), static_cast<int>(text.size()), &size);
    return size.cx;
}

}  // namespace perdurix::win
