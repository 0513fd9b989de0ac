// The one window base class: the static window procedure finds the object through
// GWLP_USERDATA (stored at WM_NCCREATE) and forwards every message to HandleMessage. No
// exception crosses the window procedure: whatever a handler throws is shown by ShowError and
// the program carries on.
#pragma once

#include <windows.h>

#include <exception>
#include <string>

namespace perdurix::win {

// Registers one of the program's window classes: arrow cursor, this module, the given
// procedure and background. True when it was registered; call it once per class (for example
// from a function-local static).
inline bool RegisterWindowClass(const wchar_t* className,
                                WNDPROC procedure,
                                HBRUSH background,
                                HICON icon = nullptr,
                                UINT style = 0) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = style;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = background;
    windowClass.lpszClassName = className;
    windowClass.hIcon = icon;
    return RegisterClassExW(&windowClass) != 0;
}

class TWindow {
  public:
    TWindow() = default;
    TWindow(const TWindow&) = delete;
    TWindow& operator=(const TWindow&) = delete;
    virtual ~TWindow() = default;

    HWND Handle() const { return FHandle; }

  protected:
    virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;
    // The error display: a message box with the exception's text.
    virtual void ShowError(const std::string& text) = 0;

    LRESULT Default(UINT message, WPARAM wParam, LPARAM lParam) {
        return DefWindowProcW(FHandle, message, wParam, lParam);
    }

    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
        TWindow* self = nullptr;
        if (message == WM_NCCREATE) {
            self = static_cast<TWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
            self->FHandle = window;
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        } else {
            self = reinterpret_cast<TWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        }
        if (self == nullptr) {
            return DefWindowProcW(window, message, wParam, lParam);
        }
        LRESULT result = 0;
        try {
            result = self->HandleMessage(message, wParam, lParam);
        } catch (const std::exception& error) {
            self->ShowErrorSafely(error.what());
        } catch (...) {
            self->ShowErrorSafely("Unexpected error");
        }
        if (message == WM_NCDESTROY) {
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            self->FHandle = nullptr;
        }
        return result;
    }

  private:
    void ShowErrorSafely(const char* text) noexcept {
        try {
            ShowError(text);
        } catch (...) {
            // Nothing is left to tell the user with; the program carries on.
        }
    }

    HWND FHandle = nullptr;
};

}  // namespace perdurix::win
