#include "win/watchlist/edit_form.h"

#include <algorithm>

#include "win/platform/strings.h"
#include "win/ui/controls.h"
#include "win/ui/fonts.h"

namespace perdurix::win {

namespace {

// Design sizes at 96 dots per inch.
constexpr int kClientWidth = 520;
constexpr int kClientHeight = 360;
constexpr int kLabelLeft = 8;
constexpr int kLabelWidth = 60;
constexpr int kEditLeft = 72;
constexpr int kEditHeight = 21;
constexpr int kRowTop[] = {8, 35, 62};
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
constexpr int kButtonTop = 326;

// The rule fields below the entry's three: in two columns, a path, an address, the exit codes
// and the other rules across both. Created in this order, which is the Tab order.
constexpr int kRulesTop = 89;
constexpr int kRowStep = 27;
constexpr int kRuleLabelWidth = 112;
constexpr int kColumnLeft[] = {8, 268};
constexpr int kColumnEditWidth = 132;
constexpr int kFaultTop = kRulesTop + 8 * kRowStep;

struct TRuleCell {
    TRuleField Field;
    const wchar_t* Label;  // its access key unique in the dialog
    int Row;
    int Column;  // 0 or 1; -1 across both columns
};

constexpr TRuleCell kRuleCells[] = {
    {TRuleField::Memory, L"&Memory limit (MB):", 0, 0},  {TRuleField::Port, L"&Port listened on:", 0, 1},
    {TRuleField::Heartbeat, L"&Heartbeat path:", 1, -1}, {TRuleField::Stale, L"Heartbeat &seconds:", 2, 0},
    {TRuleField::Daily, L"&Daily at (HH:MM):", 2, 1},    {TRuleField::Url, L"&Address (URL):", 3, -1},
    {TRuleField::Timeout, L"&Timeout (s):", 4, 0},       {TRuleField::Every, L"E&very (hours):", 4, 1},
    {TRuleField::Grace, L"&Grace (s):", 5, 0},           {TRuleField::Failures, L"&Failures in a row:", 5, 1},
    {TRuleField::Stopped, L"Stop e&xit codes:", 6, -1},  {TRuleField::Other, L"Othe&r rules:", 7, -1},
};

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
    const TRuleTexts rules = RuleTextsOf(texts.Rules);
    for (const TRuleCell& cell : kRuleCells) {
        CreateControl(L"STATIC", cell.Label, SS_LEFT, Handle(),
                      kFirstRuleLabel + static_cast<int>(cell.Field), font);
        CreateControl(L"EDIT", Widen(rules[cell.Field]).c_str(), ES_AUTOHSCROLL | WS_TABSTOP, Handle(),
                      RuleEdit(cell.Field), font, WS_EX_CLIENTEDGE);
    }
    CreateControl(L"STATIC", L"", SS_LEFT | SS_NOPREFIX, Handle(), kRuleFault, font);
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
    for (const TRuleCell& cell : kRuleCells) {
        const int top = kRulesTop + cell.Row * kRowStep;
        const int left = kColumnLeft[std::max(cell.Column, 0)];
        const int editLeft = left + kRuleLabelWidth + 4;
        const int editWidth = cell.Column < 0 ? kClientWidth - 8 - editLeft : kColumnEditWidth;
        Place(Control(kFirstRuleLabel + static_cast<int>(cell.Field)), s(left), s(top + 3),
              s(kRuleLabelWidth), s(15));
        Place(Control(RuleEdit(cell.Field)), s(editLeft), s(top), s(editWidth), s(kEditHeight));
    }
    Place(Control(kRuleFault), s(kLabelLeft), s(kFaultTop), s(kClientWidth - 2 * kLabelLeft), s(15));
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

void TEditForm::ShowRuleFault(const TRuleFault& fault) {
    SetWindowTextW(Control(kRuleFault), Widen(fault.Text).c_str());
    SetFocus(Control(RuleEdit(fault.Field)));
}

TRuleTexts TEditForm::TypedRules() const {
    TRuleTexts typed;
    for (const TRuleCell& cell : kRuleCells) {
        typed[cell.Field] = TextOf(Control(RuleEdit(cell.Field)));
    }
    return typed;
}

// As each character is typed, so that a bad value shows before OK; the focus stays put.
void TEditForm::CheckTypedRules() {
    const std::optional<TRuleFault> fault = CheckRuleTexts(TypedRules(), FContext.Target.Texts.Rules);
    SetWindowTextW(Control(kRuleFault), fault ? Widen(fault->Text).c_str() : L"");
}

// Closes only when the entry was written back and saved; a failed save leaves the dialog open
// with what the user typed.
void TEditForm::OnOk() {
    const TEntryFields texts{TextOf(Control(kProcessEdit)), TextOf(Control(kStartEdit)),
                             TextOf(Control(kDirectoryEdit))};
    const TEditedRules rules{TypedRules(), FContext.Target.Texts.Rules};
    if (FContext.Editor.ApplyEdit(FContext.Target.Entry, texts, rules, *this)) {
        Close();
    }
}

void TEditForm::OnCancel() {
    Close();
}

void TEditForm::OnCommand(int id, int notifyCode, HWND control) {
    if (notifyCode == EN_CHANGE && id >= kFirstRuleEdit &&
        id < kFirstRuleEdit + static_cast<int>(kRuleFieldCount)) {
        CheckTypedRules();
        return;
    }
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
