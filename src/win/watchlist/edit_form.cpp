#include "win/watchlist/edit_form.h"

#include <algorithm>

#include "win/platform/strings.h"
#include "win/resources/resource.h"
#include "win/ui/controls.h"
#include "win/ui/dpi.h"
#include "win/ui/error_display.h"

namespace perdurix::win {

namespace {

// Design sizes at 96 dots per inch.
constexpr int kClientWidth = 396;
constexpr int kClientHeight = 118;
constexpr int kLabelLeft = 8;
constexpr int kLabelWidth = 60;
constexpr int kEditLeft = 72;
constexpr int kEditHeight = 21;
constexpr int kRowTop[] = {8, 35, 62};
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
constexpr int kButtonTop = 89;

constexpr DWORD kWindowStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kWindowExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;

}  // namespace

TEditForm::TEditForm(TEditFormContext context) : FContext(std::move(context)) {}

TEditForm::~TEditForm() {
    if (Handle() != nullptr) {
        DestroyWindow(Handle());
    }
}

void TEditForm::ShowError(const std::string& text) {
    ShowErrorDisplay(FContext.Prompts, text);
}

bool TEditForm::Create(HWND owner, int cascade) {
    static const bool registered =
        RegisterWindowClass(kClassName, WindowProc, GetSysColorBrush(COLOR_BTNFACE),
                            LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_PERDURIX)));
    (void)registered;
    FDpi = DpiOf(owner);
    RECT frame{0, 0, Scale(kClientWidth, FDpi), Scale(kClientHeight, FDpi)};
    AdjustWindowRectExForDpi(&frame, kWindowStyle, FALSE, kWindowExStyle, FDpi);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    // The steps start over before a dialog would leave the screen.
    const int step =
        GetSystemMetricsForDpi(SM_CYCAPTION, FDpi) + GetSystemMetricsForDpi(SM_CYFIXEDFRAME, FDpi);
    const int room =
        std::max(1, std::min(screenWidth - width, screenHeight - height) / 2 / std::max(step, 1) + 1);
    const int offset = (std::max(cascade, 0) % room) * step;
    const int left = (screenWidth - width) / 2 + offset;
    const int top = (screenHeight - height) / 2 + offset;
    if (CreateWindowExW(kWindowExStyle, kClassName, L"Edit", kWindowStyle, left, top, width, height, owner,
                        nullptr, GetModuleHandleW(nullptr), this) == nullptr) {
        return false;
    }
    ShowWindow(Handle(), SW_SHOW);
    SetFocus(Control(kProcessEdit));
    SendMessageW(Control(kProcessEdit), EM_SETSEL, 0, -1);
    return true;
}

void TEditForm::FormCreate() {
    FFont.Reset(CreateUiFont(FDpi));
    const wchar_t* labels[] = {L"Process:", L"Start:", L"Start Dir:"};
    const TEntryTexts& texts = FContext.Target.Texts;
    const std::string* values[] = {&texts.Process, &texts.StartFile, &texts.StartDirectory};
    for (int row = 0; row < 3; ++row) {
        CreateControl(L"STATIC", labels[row], SS_LEFT | SS_NOPREFIX, Handle(), kProcessLabel + row,
                      FFont.Get());
        CreateControl(L"EDIT", Widen(*values[row]).c_str(), ES_AUTOHSCROLL | WS_TABSTOP, Handle(),
                      kProcessEdit + row, FFont.Get(), WS_EX_CLIENTEDGE);
    }
    CreateControl(L"BUTTON", L"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, Handle(), kOk, FFont.Get());
    CreateControl(L"BUTTON", L"Cancel", BS_PUSHBUTTON | WS_TABSTOP, Handle(), kCancel, FFont.Get());
    Layout();
}

void TEditForm::Layout() {
    auto s = [this](int px) { return Scale(px, FDpi); };
    for (int row = 0; row < 3; ++row) {
        Place(Control(kProcessLabel + row), s(kLabelLeft), s(kRowTop[row] + 3), s(kLabelWidth), s(15));
        Place(Control(kProcessEdit + row), s(kEditLeft), s(kRowTop[row]), s(kClientWidth - kEditLeft - 8),
              s(kEditHeight));
    }
    Place(Control(kOk), s(kClientWidth - 8 - 2 * kButtonWidth - 6), s(kButtonTop), s(kButtonWidth),
          s(kButtonHeight));
    Place(Control(kCancel), s(kClientWidth - 8 - kButtonWidth), s(kButtonTop), s(kButtonWidth),
          s(kButtonHeight));
}

// Moved to a screen with another resolution: the suggested frame, and the controls and the
// font scaled to it.
void TEditForm::ApplyDpi(UINT dpi, const RECT& suggested) {
    FDpi = dpi;
    FFont.Reset(CreateUiFont(FDpi));
    for (int id : {kProcessLabel, kStartLabel, kDirectoryLabel, kProcessEdit, kStartEdit, kDirectoryEdit, kOk,
                   kCancel}) {
        SendMessageW(Control(id), WM_SETFONT, reinterpret_cast<WPARAM>(FFont.Get()), TRUE);
    }
    SetWindowPos(Handle(), nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    Layout();
}

bool TEditForm::PreTranslateMessage(MSG& message) {
    if (!IsOpen() || (message.hwnd != Handle() && !IsChild(Handle(), message.hwnd))) {
        return false;
    }
    return IsDialogMessageW(Handle(), &message) != FALSE;
}

void TEditForm::FocusProcess() {
    SetFocus(Control(kProcessEdit));
}

void TEditForm::FocusStart() {
    SetFocus(Control(kStartEdit));
}

// Closes only when the entry was written back and saved; a failed save leaves the dialog open
// with what the user typed.
void TEditForm::OnOk() {
    const TEntryTexts texts{TextOf(Control(kProcessEdit)), TextOf(Control(kStartEdit)),
                            TextOf(Control(kDirectoryEdit))};
    if (FContext.Editor.ApplyEdit(FContext.Target.Entry, texts, *this)) {
        DestroyWindow(Handle());
    }
}

void TEditForm::OnCancel() {
    DestroyWindow(Handle());
}

LRESULT TEditForm::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            FormCreate();
            return 0;
        case WM_COMMAND:
            if (HIWORD(wParam) == BN_CLICKED || lParam == 0) {
                if (LOWORD(wParam) == kOk) {
                    OnOk();
                } else if (LOWORD(wParam) == kCancel) {
                    OnCancel();
                }
            }
            return 0;
        case WM_DPICHANGED:
            ApplyDpi(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
            return 0;
        case WM_CLOSE:
            OnCancel();
            return 0;
        case WM_NCDESTROY:
            if (FContext.Closed) {
                FContext.Closed();
            }
            return Default(message, wParam, lParam);
        default:
            return Default(message, wParam, lParam);
    }
}

}  // namespace perdurix::win
