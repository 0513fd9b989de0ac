#include "win/watchlist/edit_form.h"

#include <algorithm>

#include "win/platform/strings.h"
#include "win/ui/controls.h"
#include "win/ui/fonts.h"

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

TWindowSpec Spec() {
    return {.ClassName = TEditForm::kClassName,
            .Style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN,
            .ExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT,
            .ClientWidth = kClientWidth,
            .ClientHeight = kClientHeight};
}

}  // namespace

TEditForm::TEditForm(TEditFormContext context)
    : TWindow(Spec(), &context.Prompts), FContext(std::move(context)) {}

bool TEditForm::Create(HWND owner, int cascade) {
    FCascade = cascade;
    if (!TWindow::Create(owner, L"Edit")) {
        return false;
    }
    ShowWindow(Handle(), SW_SHOW);
    SetFocus(Control(kProcessEdit));
    SendMessageW(Control(kProcessEdit), EM_SETSEL, 0, -1);
    return true;
}

// Centred, then set down and right; the steps start over before a dialog would leave the
// work area.
RECT TEditForm::OpeningFrame(UINT dpi) const {
    RECT frame = CentredFrame(dpi);
    const RECT work = OwnerWorkArea();
    const int step = GetSystemMetricsForDpi(SM_CYCAPTION, dpi) + GetSystemMetricsForDpi(SM_CYFIXEDFRAME, dpi);
    const int roomX = work.right - work.left - (frame.right - frame.left);
    const int roomY = work.bottom - work.top - (frame.bottom - frame.top);
    const int room = std::max(1, std::min(roomX, roomY) / 2 / std::max(step, 1) + 1);
    const int offset = (std::max(FCascade, 0) % room) * step;
    OffsetRect(&frame, offset, offset);
    return frame;
}

bool TEditForm::OnCreate() {
    const wchar_t* labels[] = {L"Process:", L"Start:", L"Start Dir:"};
    const TEntryFields& texts = FContext.Target.Texts;
    const std::string* values[] = {&texts.Process, &texts.StartFile, &texts.StartDirectory};
    HFONT font = Font(kUiFont);
    for (int row = 0; row < 3; ++row) {
        CreateControl(L"STATIC", labels[row], SS_LEFT | SS_NOPREFIX, Handle(), kProcessLabel + row, font);
        CreateControl(L"EDIT", Widen(*values[row]).c_str(), ES_AUTOHSCROLL | WS_TABSTOP, Handle(),
                      kProcessEdit + row, font, WS_EX_CLIENTEDGE);
    }
    CreateControl(L"BUTTON", L"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, Handle(), kOk, font);
    CreateControl(L"BUTTON", L"Cancel", BS_PUSHBUTTON | WS_TABSTOP, Handle(), kCancel, font);
    Layout();
    return true;
}

void TEditForm::Layout() {
    auto s = [this](int px) { return Scaled(px); };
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

void TEditForm::FocusProcess() {
    SetFocus(Control(kProcessEdit));
}

void TEditForm::FocusStart() {
    SetFocus(Control(kStartEdit));
}

// Closes only when the entry was written back and saved; a failed save leaves the dialog open
// with what the user typed.
void TEditForm::OnOk() {
    const TEntryFields texts{TextOf(Control(kProcessEdit)), TextOf(Control(kStartEdit)),
                             TextOf(Control(kDirectoryEdit))};
    if (FContext.Editor.ApplyEdit(FContext.Target.Entry, texts, *this)) {
        Close();
    }
}

void TEditForm::OnCancel() {
    Close();
}

void TEditForm::OnCommand(int id, int notifyCode, HWND control) {
    if (notifyCode != BN_CLICKED && control != nullptr) {
        return;
    }
    if (id == kOk) {
        OnOk();
    } else if (id == kCancel) {
        OnCancel();
    }
}

LRESULT TEditForm::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCDESTROY && FContext.Closed) {
        FContext.Closed();
    }
    return Default(message, wParam, lParam);
}

}  // namespace perdurix::win
