#include "win/sysinfo/form_list.h"

#include <commctrl.h>

#include "win/platform/strings.h"
#include "win/resources/resource.h"
#include "win/ui/controls.h"
#include "win/ui/dpi.h"
#include "win/ui/error_display.h"
#include "win/ui/modal_loop.h"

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

constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_CLIPCHILDREN;
constexpr DWORD kWindowExStyle = WS_EX_CONTROLPARENT;

}  // namespace

TFormList::TFormList(TFormListContext context)
    : FContext(std::move(context)), FList(FContext.Ports, FContext.Mode, *this) {}

TFormList::~TFormList() {
    if (Handle() != nullptr) {
        FormClose();
    }
    if (FShieldImages != nullptr) {
        ImageList_Destroy(FShieldImages);
    }
}

void TFormList::ShowError(const std::string& text) {
    ShowErrorDisplay(FContext.Ports.Prompts, text);
}

bool TFormList::Create(HWND owner) {
    static const bool registered =
        RegisterWindowClass(kClassName, WindowProc, GetSysColorBrush(COLOR_BTNFACE),
                            LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_PERDURIX)));
    (void)registered;
    FOwner = owner;
    FDpi = DpiOf(owner);
    RECT frame{0, 0, Scale(kClientWidth, FDpi), Scale(kClientHeight, FDpi)};
    AdjustWindowRectExForDpi(&frame, kWindowStyle, FALSE, kWindowExStyle, FDpi);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    const int left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    const int top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    if (CreateWindowExW(kWindowExStyle, kClassName, L"Select", kWindowStyle, left, top, width, height, owner,
                        nullptr, GetModuleHandleW(nullptr), this) == nullptr) {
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

void TFormList::FormCreate() {
    FFont.Reset(CreateUiFont(FDpi));
    CreateControl(L"BUTTON", L"Running Process List", BS_PUSHBUTTON | WS_TABSTOP, Handle(),
                  kProcessListButton, FFont.Get());
    HWND services = CreateControl(L"BUTTON", L"Running Service List", BS_PUSHBUTTON | WS_TABSTOP, Handle(),
                                  kServiceListButton, FFont.Get());
    // The shield says that the service list needs administrator rights. Where the button cannot
    // draw the shield itself (Wine's cannot), the system's shield icon stands beside the text.
    if (!SendMessageW(services, BCM_SETSHIELD, 0, TRUE)) {
        const int size = GetSystemMetricsForDpi(SM_CXSMICON, FDpi);
        FShieldImages = ImageList_Create(size, size, ILC_COLOR32 | ILC_MASK, 1, 0);
        // The system's own icon, shared: the image list keeps a copy of it.
        if (auto shield =
                static_cast<HICON>(LoadImageW(nullptr, IDI_SHIELD, IMAGE_ICON, size, size, LR_SHARED))) {
            ImageList_AddIcon(FShieldImages, shield);
        }
        BUTTON_IMAGELIST images{FShieldImages, {Scale(4, FDpi), 0, 0, 0}, BUTTON_IMAGELIST_ALIGN_LEFT};
        SendMessageW(services, BCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(&images));
    }
    HWND list = CreateControl(L"LISTBOX", L"", LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_TABSTOP,
                              Handle(), kList, FFont.Get(), WS_EX_CLIENTEDGE);
    SendMessageW(list, LB_SETITEMHEIGHT, 0, Scale(kItemHeight, FDpi));
    CreateControl(L"BUTTON", L"Refresh", BS_PUSHBUTTON | WS_TABSTOP, Handle(), kRefresh, FFont.Get());
    CreateControl(L"BUTTON", L"Export", BS_PUSHBUTTON | WS_TABSTOP, Handle(), kExport, FFont.Get());
    CreateControl(L"BUTTON", L"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, Handle(), kOk, FFont.Get());
    CreateControl(L"BUTTON", L"Cancel", BS_PUSHBUTTON | WS_TABSTOP, Handle(), kCancel, FFont.Get());
    Layout();
}

// The panels keep their heights, the list takes the space between them, and the bottom
// buttons keep to their edges.
void TFormList::Layout() {
    auto s = [this](int px) { return Scale(px, FDpi); };
    RECT client{};
    GetClientRect(Handle(), &client);
    const int width = client.right;
    const int height = client.bottom;
    Place(Control(kProcessListButton), s(4), s(10), s(156), s(25));
    Place(Control(kServiceListButton), s(166), s(10), s(177), s(25));
    const int bottomTop = height - s(kBottomPanelHeight);
    Place(Control(kList), 0, s(kTopPanelHeight), width, std::max(0, bottomTop - s(kTopPanelHeight)));
    const int buttonTop = bottomTop + s(kMargin);
    Place(Control(kRefresh), s(kMargin), buttonTop, s(kButtonWidth), s(kButtonHeight));
    Place(Control(kExport), s(kMargin + kButtonWidth + kGap), buttonTop, s(kButtonWidth), s(kButtonHeight));
    Place(Control(kCancel), width - s(kMargin + kButtonWidth), buttonTop, s(kButtonWidth), s(kButtonHeight));
    Place(Control(kOk), width - s(kMargin + 2 * kButtonWidth + kGap), buttonTop, s(kButtonWidth),
          s(kButtonHeight));
}

void TFormList::ShowModal() {
    if (IsOpen()) {
        ShowModalWindow(Handle(), FOwner, Control(kList),
                        [this](MSG& message) { return PreTranslateMessage(message); });
    }
}

void TFormList::Run(TFormListContext context, HWND owner) {
    TFormList form(std::move(context));
    if (form.Create(owner)) {
        form.ShowModal();
    }
}

bool TFormList::PreTranslateMessage(MSG& message) {
    return IsOpen() && IsDialogMessageW(Handle(), &message) != FALSE;
}

void TFormList::ShowLines(const std::vector<std::string>& lines) {
    HWND list = Control(kList);
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    for (const std::string& line : lines) {
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(line).c_str()));
    }
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
}

void TFormList::Accept() {
    const auto selected = static_cast<int>(SendMessageW(Control(kList), LB_GETCURSEL, 0, 0));
    if (const std::optional<TAddFields> picked = FList.Accept(selected)) {
        FContext.Picked(*picked);
        FormClose();
    }
}

void TFormList::FormClose() {
    CloseModalWindow(Handle(), FOwner);
}

LRESULT TFormList::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            FormCreate();
            return 0;
        case WM_SIZE:
            Layout();
            return 0;
        case WM_DPICHANGED: {
            // Moved to a screen with another resolution: the suggested frame, and the font and
            // the item height scaled to it (the layout follows from WM_SIZE).
            FDpi = HIWORD(wParam);
            FFont.Reset(CreateUiFont(FDpi));
            for (int id : {kProcessListButton, kServiceListButton, kList, kRefresh, kExport, kOk, kCancel}) {
                SendMessageW(Control(id), WM_SETFONT, reinterpret_cast<WPARAM>(FFont.Get()), TRUE);
            }
            SendMessageW(Control(kList), LB_SETITEMHEIGHT, 0, Scale(kItemHeight, FDpi));
            const RECT& suggested = *reinterpret_cast<const RECT*>(lParam);
            SetWindowPos(Handle(), nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                         suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
            Layout();
            return 0;
        }
        case WM_GETMINMAXINFO: {
            // Small enough to be moved aside, large enough that the buttons never overlap.
            RECT frame{0, 0, Scale(2 * (kMargin + 2 * kButtonWidth + kGap) + kGap, FDpi),
                       Scale(kTopPanelHeight + kBottomPanelHeight + 4 * kItemHeight, FDpi)};
            AdjustWindowRectExForDpi(&frame, kWindowStyle, FALSE, kWindowExStyle, FDpi);
            auto& limits = *reinterpret_cast<MINMAXINFO*>(lParam);
            limits.ptMinTrackSize = {frame.right - frame.left, frame.bottom - frame.top};
            return 0;
        }
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            const int code = HIWORD(wParam);
            if (id == kList) {
                if (code == LBN_DBLCLK) {
                    Accept();
                }
                return 0;
            }
            if (code != BN_CLICKED) {
                return 0;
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
                    FormClose();
                    break;
                default:
                    break;
            }
            return 0;
        }
        case WM_CLOSE:
            FormClose();
            return 0;
        default:
            return Default(message, wParam, lParam);
    }
}

}  // namespace perdurix::win
