#include "win/sysinfo/form_list.h"

#include <commctrl.h>

#include <algorithm>
#include <utility>

#include "win/platform/strings.h"
#include "win/ui/controls.h"
#include "win/ui/fonts.h"
#include "win/ui/images.h"

namespace perdurix::win {

namespace {

// Design sizes at 96 dots per inch.
constexpr int kClientWidth = 454;
constexpr int kClientHeight = 486;
constexpr int kTopPanelHeight = 43;     // the two list buttons
constexpr int kBottomPanelHeight = 35;  // Refresh, Export, OK, Cancel
constexpr int kItemHeight = 13;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 27;
constexpr int kMargin = 4;
constexpr int kGap = 6;
constexpr int kServiceButtonLeft = 166;
constexpr int kServiceButtonWidth = 177;
// Beside the caption of "Running Service List": the shield, its margin, and the button's edges.
constexpr int kServiceButtonPadding = 24;

constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_CLIPCHILDREN;
constexpr DWORD kWindowExStyle = WS_EX_CONTROLPARENT;

TWindowSpec Spec() {
    return {.ClassName = TFormList::kClassName,
            .Style = kWindowStyle,
            .ExStyle = kWindowExStyle,
            .ClientWidth = kClientWidth,
            .ClientHeight = kClientHeight};
}

}  // namespace

TFormList::TFormList(TFormListContext context)
    : TWindow(Spec(), &context.Ports.Prompts),
      FContext(std::move(context)),
      FList(FContext.Ports, FContext.Mode, *this) {}

TFormList::~TFormList() {
    Close();
}

bool TFormList::Create(HWND owner) {
    if (!TWindow::Create(owner, L"Select")) {
        return false;
    }
    // A failed snapshot is shown, and the dialog opens with an empty list that Refresh can fill.
    try {
        FList.Refresh();
    } catch (const std::exception& error) {
        ShowError(error.what());
    }
    return true;
}

bool TFormList::OnCreate() {
    HFONT font = Font(kUiFont);
    CreateControl(L"BUTTON", L"Running &Process List", BS_PUSHBUTTON | WS_TABSTOP, Handle(),
                  kProcessListButton, font);
    CreateControl(L"BUTTON", L"Running &Service List", BS_PUSHBUTTON | WS_TABSTOP, Handle(),
                  kServiceListButton, font);
    ShowShield();
    HWND list = CreateControl(L"LISTBOX", L"", LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_TABSTOP,
                              Handle(), kList, font, WS_EX_CLIENTEDGE);
    SendMessageW(list, LB_SETITEMHEIGHT, 0, Scaled(kItemHeight));
    CreateControl(L"BUTTON", L"&Refresh", BS_PUSHBUTTON | WS_TABSTOP, Handle(), kRefresh, font);
    CreateControl(L"BUTTON", L"&Export", BS_PUSHBUTTON | WS_TABSTOP, Handle(), kExport, font);
    CreateControl(L"BUTTON", L"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, Handle(), kOk, font);
    CreateControl(L"BUTTON", L"Cancel", BS_PUSHBUTTON | WS_TABSTOP, Handle(), kCancel, font);
    Layout();
    return true;
}

// The shield says that the service list needs administrator rights. Where the button cannot
// draw the shield itself (Wine's cannot), the system's shield icon stands beside the text.
void TFormList::ShowShield() {
    HWND services = Control(kServiceListButton);
    if (SendMessageW(services, BCM_SETSHIELD, 0, TRUE)) {
        return;
    }
    const int size = SmallIconSize(Dpi());
    FShieldImages.Reset(SetButtonIcon(services, LoadSystemIcon(IDI_SHIELD, size), size, Scaled(4)));
}

// Its designed width, or more when the caption and the shield need it with the fonts at hand
// (Wine's Tahoma is wider than Windows', and fonts do not grow quite in step with the resolution).
int TFormList::ServiceButtonWidth() {
    const int needed = TextWidth(Control(kServiceListButton), Font(kUiFont)) + SmallIconSize(Dpi()) +
                       Scaled(kServiceButtonPadding);
    return std::max(Scaled(kServiceButtonWidth), needed);
}

// The panels keep their heights, the list takes the space between them, and the bottom
// buttons keep to their edges.
void TFormList::Layout() {
    auto s = [this](int px) { return Scaled(px); };
    RECT client{};
    GetClientRect(Handle(), &client);
    const int width = client.right;
    const int height = client.bottom;
    Place(Control(kProcessListButton), s(4), s(10), s(156), s(25));
    Place(Control(kServiceListButton), s(kServiceButtonLeft), s(10), ServiceButtonWidth(), s(25));
    const int bottomTop = height - s(kBottomPanelHeight);
    Place(Control(kList), 0, s(kTopPanelHeight), width, std::max(0, bottomTop - s(kTopPanelHeight)));
    const int buttonTop = bottomTop + s(kMargin);
    Place(Control(kRefresh), s(kMargin), buttonTop, s(kButtonWidth), s(kButtonHeight));
    Place(Control(kExport), s(kMargin + kButtonWidth + kGap), buttonTop, s(kButtonWidth), s(kButtonHeight));
    Place(Control(kCancel), width - s(kMargin + kButtonWidth), buttonTop, s(kButtonWidth), s(kButtonHeight));
    Place(Control(kOk), width - s(kMargin + 2 * kButtonWidth + kGap), buttonTop, s(kButtonWidth),
          s(kButtonHeight));
}

// The list's lines and the shield follow the resolution; the fonts and places the base does.
void TFormList::OnDpiChanged(UINT) {
    SendMessageW(Control(kList), LB_SETITEMHEIGHT, 0, Scaled(kItemHeight));
    ShowShield();
}

void TFormList::ShowLines(const std::vector<std::string>& lines) {
    HWND list = Control(kList);
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    // Room for all lines at once, rather than the list box growing line by line.
    SendMessageW(list, LB_INITSTORAGE, lines.size(), 0);
    for (const std::string& line : lines) {
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(line).c_str()));
    }
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
}

void TFormList::Accept() {
    const auto selected = static_cast<int>(SendMessageW(Control(kList), LB_GETCURSEL, 0, 0));
    if (const std::optional<TEntryFields> picked = FList.Accept(selected)) {
        FContext.Picked(*picked);
        Close();
    }
}

void TFormList::OnCommand(int id, int notifyCode, HWND) {
    if (id == kList) {
        if (notifyCode == LBN_DBLCLK) {
            Accept();
        }
        return;
    }
    if (notifyCode != BN_CLICKED) {
        return;
    }
    switch (id) {
        case kProcessListButton:
            FList.ShowProcessList();
            break;
        case kServiceListButton:
            FList.ShowServiceList();
            break;
        case kRefresh:
            FList.Refresh();
            break;
        case kExport:
            FList.ExportLines();
            break;
        case kOk:
            Accept();
            break;
        case kCancel:
            Close();
            break;
        default:
            break;
    }
}

LRESULT TFormList::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_GETMINMAXINFO) {
        // Small enough to be moved aside, large enough that the bottom buttons never overlap and
        // the top ones keep their whole captions.
        const int width = std::max(Scaled(2 * (kMargin + 2 * kButtonWidth + kGap) + kGap),
                                   Scaled(kServiceButtonLeft + kMargin) + ServiceButtonWidth());
        RECT frame{0, 0, width, Scaled(kTopPanelHeight + kBottomPanelHeight + 4 * kItemHeight)};
        AdjustWindowRectExForDpi(&frame, kWindowStyle, FALSE, kWindowExStyle, Dpi());
        auto& limits = *reinterpret_cast<MINMAXINFO*>(lParam);
        limits.ptMinTrackSize = {frame.right - frame.left, frame.bottom - frame.top};
        return 0;
    }
    return Default(message, wParam, lParam);
}

}  // namespace perdurix::win
