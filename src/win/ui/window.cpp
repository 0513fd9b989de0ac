#include "win/ui/window.h"

#include <exception>
#include <optional>
#include <utility>

#include "core/sysinfo/system_error.h"
#include "win/ui/dpi.h"
#include "win/ui/error_display.h"
#include "win/ui/images.h"
#include "win/ui/message_loop.h"
#include "win/ui/window_messages.h"

namespace perdurix::win {

namespace {

// The errors that the handlers of one thread's windows threw, on their way to the error
// display. A box shown inside the message that failed would run a modal loop in the middle of
// that message (inside WM_PAINT: a box for every repaint it causes), so the box waits for a
// posted message to a hidden window of the thread's own, which outlives any window that fails.
// One error waits at a time: later ones before it shows add no box. One that comes while a box
// shows is shown after it, never inside it.
class TPendingErrors {
  public:
    static TPendingErrors& OfThisThread() {
        thread_local TPendingErrors errors;
        return errors;
    }

    TPendingErrors() = default;
    TPendingErrors(const TPendingErrors&) = delete;
    TPendingErrors& operator=(const TPendingErrors&) = delete;
    ~TPendingErrors() {
        if (FPoster != nullptr) {
            DestroyWindow(FPoster);
        }
    }

    void Add(IPrompts& prompts, const std::string& text) noexcept {
        if (FPending) {
            return;
        }
        try {
            FPending = TError{&prompts, text};
        } catch (...) {
            return;  // no memory left for the text: nothing can be shown
        }
        if (!FShowing) {
            Post();
        }
    }

    // The prompts of a window that goes with its object: an error waiting for them is shown now,
    // while they are still there.
    void Withdraw(const IPrompts& prompts) noexcept {
        if (FPending && FPending->Prompts == &prompts && !FShowing) {
            ShowPending();
        }
    }

    void ShowPending() noexcept {
        if (!FPending) {
            return;
        }
        const TError error = std::move(*FPending);
        FPending.reset();
        FShowing = true;
        try {
            ShowErrorDisplay(*error.Prompts, error.Text);
        } catch (...) {
            // Nothing is left to tell the user with; the program carries on.
        }
        FShowing = false;
        if (FPending) {
            Post();
        }
    }

  private:
    struct TError {
        IPrompts* Prompts;
        std::string Text;
    };

    static LRESULT CALLBACK PosterProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
        if (message == msg::kShowPendingError) {
            OfThisThread().ShowPending();
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    void Post() noexcept {
        if (FPoster == nullptr) {
            static const bool registered = RegisterWindowClass(kPosterClass, PosterProc, nullptr) ||
                                           GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
            if (registered) {
                FPoster = CreateWindowExW(0, kPosterClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                          GetModuleHandleW(nullptr), nullptr);
            }
        }
        if (FPoster == nullptr || PostMessageW(FPoster, msg::kShowPendingError, 0, 0) == FALSE) {
            ShowPending();  // no way to post: shown late rather than never
        }
    }

    static constexpr wchar_t kPosterClass[] = L"TPendingErrors";
    std::optional<TError> FPending;
    bool FShowing = false;
    HWND FPoster = nullptr;
};

}  // namespace

TWindow::TWindow(const TWindowSpec& spec, IPrompts* errors) : FSpec(spec), FErrors(errors) {}

// The link goes first: DestroyWindow sends its messages (and the children's notifications) to
// the default procedure, not to handlers of an object that is half destroyed.
TWindow::~TWindow() {
    if (FHandle != nullptr) {
        SetWindowLongPtrW(FHandle, GWLP_USERDATA, 0);
    }
    Close();
    FHandle = nullptr;
    DeliverPendingError();
}

void TWindow::DeliverPendingError() noexcept {
    if (FErrors != nullptr) {
        TPendingErrors::OfThisThread().Withdraw(*FErrors);
    }
}

void TWindow::RegisterClassOnce() const {
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof(existing);
    if (GetClassInfoExW(GetModuleHandleW(nullptr), FSpec.ClassName, &existing) != FALSE) {
        return;
    }
    RegisterWindowClass(FSpec.ClassName, WindowProc,
                        FSpec.Background != nullptr ? FSpec.Background : GetSysColorBrush(COLOR_BTNFACE),
                        FSpec.ProgramIcon ? ProgramClassIcon() : nullptr);
}

bool TWindow::Create(HWND owner, const std::wstring& caption) {
    RegisterClassOnce();
    FOwner = owner;
    const UINT dpi = DpiOf(owner);
    const RECT frame = OpeningFrame(dpi);
    if (CreateWindowExW(FSpec.ExStyle, FSpec.ClassName, caption.c_str(), FSpec.Style, frame.left, frame.top,
                        frame.right - frame.left, frame.bottom - frame.top, owner, nullptr,
                        GetModuleHandleW(nullptr), this) == nullptr) {
        return false;
    }
    if (FDpi != dpi) {
        // A window without an owner opens on a screen whose resolution may not be the system's.
        const RECT again = OpeningFrame(FDpi);
        SetWindowPos(FHandle, nullptr, again.left, again.top, again.right - again.left,
                     again.bottom - again.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return FHandle != nullptr;
}

SIZE TWindow::FrameSize(UINT dpi) const {
    RECT frame{0, 0, Scale(FSpec.ClientWidth, dpi), Scale(FSpec.ClientHeight, dpi)};
    AdjustWindowRectExForDpi(&frame, FSpec.Style, FSpec.HasMenu ? TRUE : FALSE, FSpec.ExStyle, dpi);
    return {frame.right - frame.left, frame.bottom - frame.top};
}

RECT TWindow::OwnerWorkArea() const {
    HMONITOR monitor = FOwner != nullptr ? MonitorFromWindow(FOwner, MONITOR_DEFAULTTONEAREST)
                                         : MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    GetMonitorInfoW(monitor, &info);
    return info.rcWork;
}

RECT TWindow::CentredFrame(UINT dpi) const {
    const SIZE size = FrameSize(dpi);
    const RECT work = OwnerWorkArea();
    const int left = work.left + (work.right - work.left - size.cx) / 2;
    const int top = work.top + (work.bottom - work.top - size.cy) / 2;
    return {left, top, left + size.cx, top + size.cy};
}

int TWindow::Scaled(int px96) const {
    return Scale(px96, FDpi);
}

HFONT TWindow::Font(const TFontSpec& spec) {
    for (const TCachedFont& cached : FFonts) {
        if (cached.Spec == spec) {
            return cached.Font.Get();
        }
    }
    FFonts.push_back({spec, TFont(CreateFontFor(spec, FDpi))});
    return FFonts.back().Font.Get();
}

void TWindow::RefreshFonts() {
    struct TSwap {
        HFONT Old;
        HFONT New;
    };
    for (TCachedFont& cached : FFonts) {
        if (!cached.Spec.FollowsDpi) {
            continue;
        }
        TFont fresh(CreateFontFor(cached.Spec, FDpi));
        TSwap swap{cached.Font.Get(), fresh.Get()};
        EnumChildWindows(
            FHandle,
            [](HWND child, LPARAM parameter) -> BOOL {
                const auto& fonts = *reinterpret_cast<const TSwap*>(parameter);
                if (reinterpret_cast<HFONT>(SendMessageW(child, WM_GETFONT, 0, 0)) == fonts.Old) {
                    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(fonts.New), TRUE);
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&swap));
        cached.Font = std::move(fresh);
    }
}

// Moved to a screen of another resolution: the frame Windows suggests (the same physical size
// there), the fonts and whatever else the window scales, then the controls placed for it.
void TWindow::FollowDpi(UINT dpi, const RECT& suggested) {
    const UINT previous = std::exchange(FDpi, dpi);
    SetWindowPos(FHandle, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    RefreshFonts();
    OnDpiChanged(previous);
    Layout();
}

void TWindow::OnSize(UINT kind) {
    if (kind != SIZE_MINIMIZED) {
        Layout();
    }
}

bool TWindow::PreTranslateMessage(MSG& message) {
    if (!IsOpen() || (message.hwnd != FHandle && IsChild(FHandle, message.hwnd) == FALSE)) {
        return false;
    }
    return IsDialogMessageW(FHandle, &message) != FALSE;
}

void TWindow::RunModal(HWND focus) {
    if (!IsOpen()) {
        return;
    }
    // An owner that another modal window disabled stays disabled for that one.
    if (FOwner != nullptr && IsWindowEnabled(FOwner) != FALSE) {
        EnableWindow(FOwner, FALSE);
        FOwnerDisabled = true;
    }
    ShowWindow(FHandle, SW_SHOW);
    SetFocus(focus);
    RunModalLoop([this] { return IsOpen(); }, [this](MSG& message) { return PreTranslateMessage(message); });
    Close();
}

void TWindow::Close() {
    if (FOwnerDisabled) {
        FOwnerDisabled = false;
        EnableWindow(FOwner, TRUE);
    }
    if (FHandle != nullptr) {
        DestroyWindow(FHandle);
    }
}

void TWindow::ReportFailure(const std::string& text) noexcept {
    if (FErrors != nullptr) {
        TPendingErrors::OfThisThread().Add(*FErrors, text);
    }
}

LRESULT TWindow::AnswerAfterFailure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    switch (message) {
        case WM_NCCREATE:
            return FALSE;
        case WM_CREATE:
            return -1;
        case WM_PAINT:
            ValidateRect(window, nullptr);
            return 0;
        case WM_CLOSE:
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

void TWindow::ShowError(const std::string& text) noexcept {
    if (FErrors == nullptr) {
        return;
    }
    try {
        ShowErrorDisplay(*FErrors, text);
    } catch (...) {
        // Nothing is left to tell the user with; the program carries on.
    }
}

LRESULT TWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            return OnCreate() ? 0 : -1;
        case WM_SIZE:
            OnSize(static_cast<UINT>(wParam));
            return 0;
        case WM_DPICHANGED:
            FollowDpi(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
            return 0;
        case WM_COMMAND:
            OnCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
            return 0;
        case WM_NOTIFY:
            return OnNotify(*reinterpret_cast<NMHDR*>(lParam));
        case WM_TIMER:
            OnTimer(wParam);
            return 0;
        case WM_CLOSE:
            OnClose();
            return 0;
        case WM_DESTROY:
            OnDestroy();
            return 0;
        default:
            return OnMessage(message, wParam, lParam);
    }
}

LRESULT CALLBACK TWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    TWindow* self = nullptr;
    if (message == WM_NCCREATE) {
        self = static_cast<TWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->FHandle = window;
        self->FDpi = DpiOf(window);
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
        Diagnose("window error: " + DiagnosticText(error));
        self->ReportFailure(error.what());
        result = AnswerAfterFailure(window, message, wParam, lParam);
    } catch (...) {
        Diagnose("window error: unexpected error");
        self->ReportFailure("Unexpected error");
        result = AnswerAfterFailure(window, message, wParam, lParam);
    }
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        self->FHandle = nullptr;
    }
    return result;
}

}  // namespace perdurix::win
