// The one window base class. It owns what every window of the program does the same way:
// registering its class, its size for the resolution of its screen and its place on the owner's
// screen, following a change of resolution, the modal loop, closing and the error display. A
// window class adds its controls and handlers (OnCreate, Layout, OnCommand, OnTimer ...).
//
// The static window procedure finds the object through GWLP_USERDATA (stored at WM_NCCREATE)
// and forwards every later message; messages that come before it go to DefWindowProcW. The link
// ends at WM_NCDESTROY, and the base destructor ends it before it destroys a window still open,
// so no handler ever runs for an object that is being destroyed. No exception crosses the window
// procedure: a message whose handler threw gets the answer that fits it (the window is not
// created, the area is painted, the default procedure's answer), and the error display shows
// what was thrown once that message is over, posted: never inside the message that failed,
// never one box inside another, and one box for any number of failures before it shows.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "core/ports.h"
#include "win/platform/handle.h"
#include "win/ui/fonts.h"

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

// What the window system is told about one kind of window.
struct TWindowSpec {
    const wchar_t* ClassName = nullptr;
    DWORD Style = 0;
    DWORD ExStyle = 0;
    // The client area at 96 dots per inch; the window is sized for its screen's resolution.
    int ClientWidth = 0;
    int ClientHeight = 0;
    bool HasMenu = false;         // a menu bar above the client area
    HBRUSH Background = nullptr;  // the button face when none is given
    bool ProgramIcon = true;      // the class shows the program's icon
};

class TWindow {
  public:
    TWindow(const TWindow&) = delete;
    TWindow& operator=(const TWindow&) = delete;
    // A window still open is closed (without the handlers of the class that made it, which is
    // gone by then; a class that needs them closes its window in its own destructor).
    virtual ~TWindow();

    HWND Handle() const { return FHandle; }
    bool IsOpen() const { return FHandle != nullptr; }
    // The resolution the window is drawn for: its screen's.
    UINT Dpi() const { return FDpi; }
    virtual HWND Control(int id) const { return GetDlgItem(FHandle, id); }
    // The dialog keys (Tab, Enter, Escape ...) of this window; true when the window took the
    // message. The modal loop asks it for every message.
    [[nodiscard]] virtual bool PreTranslateMessage(MSG& message);
    // Closes the window. A modal window enables its owner first, so that the owner, not another
    // program, becomes the active window.
    void Close();

  protected:
    // `errors`: where the error display shows what a handler threw; none: nothing is shown. A
    // class whose `errors` go before this base calls DeliverPendingError from its destructor.
    TWindow(const TWindowSpec& spec, IPrompts* errors);

    // Registers the class on first use and creates the window over `owner` (which may be null)
    // in the frame OpeningFrame gives for the owner's resolution; a window that opens on a
    // screen of another resolution is placed again for that one.
    [[nodiscard]] bool Create(HWND owner, const std::wstring& caption);
    // Shows the window modally: the owner is disabled while it shows, `focus` gets the keyboard,
    // and the program's messages are handled until the window has closed. A window still open
    // when the loop ends (a quit message) is closed.
    void RunModal(HWND focus);

    // Where the window opens: by default its design size, centred on the owner's screen.
    virtual RECT OpeningFrame(UINT dpi) const { return CentredFrame(dpi); }
    // The outer size of the window whose client area has the design size at `dpi`.
    SIZE FrameSize(UINT dpi) const;
    // The work area (the screen without the taskbar) of the owner's screen: of the screen that
    // holds most of the owner, or of the primary screen for a window without an owner.
    RECT OwnerWorkArea() const;
    RECT CentredFrame(UINT dpi) const;
    HWND Owner() const { return FOwner; }

    // A font of this window, made for its resolution on first use. When the resolution changes,
    // the font is made again and every control that showed the old one shows the new one.
    HFONT Font(const TFontSpec& spec);
    int Scaled(int px96) const;

    // The handlers. Each runs inside the window procedure's guard.
    virtual bool OnCreate() { return true; }  // false: the window is not created
    // Places the controls for the client area and the resolution; called on every resize and
    // after a change of resolution.
    virtual void Layout() {}
    virtual void OnSize(UINT kind);
    // The window now has resolution Dpi() (it had `previousDpi`), its suggested frame and the
    // fonts of Font() for it; pictures and sizes that are not laid out follow here.
    virtual void OnDpiChanged(UINT /*previousDpi*/) {}
    virtual void OnCommand(int /*id*/, int /*notifyCode*/, HWND /*control*/) {}
    virtual LRESULT OnNotify(NMHDR& /*header*/) { return 0; }
    virtual void OnTimer(UINT_PTR /*id*/) {}
    // The close box, Alt+F4, or WM_CLOSE from anywhere: closes the window.
    virtual void OnClose() { Close(); }
    virtual void OnDestroy() {}
    // Every other message.
    virtual LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
        return Default(message, wParam, lParam);
    }

    LRESULT Default(UINT message, WPARAM wParam, LPARAM lParam) {
        return DefWindowProcW(FHandle, message, wParam, lParam);
    }
    // The error display: a message box with the text, now.
    void ShowError(const std::string& text) noexcept;
    // A handler threw: the error display shows `text` once the current message is over.
    void ReportFailure(const std::string& text) noexcept;
    // An error of this window's that waits to be shown is shown now (the object is going).
    void DeliverPendingError() noexcept;
    // The answer to a message whose handler threw: -1 to WM_CREATE and FALSE to WM_NCCREATE (the
    // window is not created), the area validated for WM_PAINT (so that it is not asked for again
    // and again), nothing done for WM_CLOSE (the window stays as it was), the default
    // procedure's answer to everything else.
    static LRESULT AnswerAfterFailure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;

  private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void RegisterClassOnce() const;
    void FollowDpi(UINT dpi, const RECT& suggested);
    void RefreshFonts();

    TWindowSpec FSpec;
    IPrompts* FErrors;
    HWND FHandle = nullptr;
    HWND FOwner = nullptr;
    bool FOwnerDisabled = false;  // by this window's modal loop, which enables it again
    UINT FDpi = 96;
    struct TCachedFont {
        TFontSpec Spec;
        TFont Font;
    };
    std::vector<TCachedFont> FFonts;
};

// What a menu item does for a modal window: a new one over `owner`, shown modally and released
// when it closes, so that each opening starts afresh.
template <typename TModalWindow, typename TContext>
void ShowModalWindow(HWND owner, TContext context) {
    TModalWindow window(std::move(context));
    if (window.Create(owner)) {
        window.ShowModal();
    }
}

}  // namespace perdurix::win
