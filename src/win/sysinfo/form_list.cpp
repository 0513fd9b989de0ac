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
constexpr int kTopPanelHeight = 43;     // Panel2
constexpr int kBottomPanelHeight = 35;  // Panel1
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
    CreateControl(L"BUTTON", L"Running Process List", BS_PUSHBUTTON | WS_TABSTOP, Handle(), kButton1,
                  FFont.Get());
    HWND services = CreateControl(L"BUTTON", L"Running Service List", BS_PUSHBUTTON | WS_TABSTOP, Handle(),
                                  kButton2, FFont.Get());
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
                              Handle(), kListBox1, FFont.Get(), WS_EX_CLIENTEDGE);
    SendMessageW(list, LB_SETITEMHEIGHT, 0, Scale(kItemHeight, FDpi));
    CreateControl(L"BUTTON", L"Refresh", BS_PUSHBUTTON | WS_TABSTOP, Handle(), kBitBtn3, FFont.Get());
    CreateControl(L"BUTTON", L"Export", BS_PUSHBUTTON | WS_TABSTOP, Handle(), kBitBtn4, FFont.Get());
    CreateControl(L"BUTTON", L"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, Handle(), kBitBtn1, FFont.Get());
    CreateControl(L"BUTTON", L"Cancel", BS_PUSHBUTTON | WS_TABSTOP, Handle(), kBitBtn2, FFont.Get());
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
    Place(Control(kButton1), s(4), s(10), s(156), s(25));
    Place(Control(kButton2), s(166), s(10), s(177), s(25));
    const int bottomTop = height - s(kBottomPanelHeight);
    Place(Control(kListBox1), 0, s(kTopPanelHeight), width, std::max(0, bottomTop - s(kTopPanelHeight)));
    const int buttonTop = bottomTop + s(kMargin);
    Place(Control(kBitBtn3), s(kMargin), buttonTop, s(kButtonWidth), s(kButtonHeight));
    Place(Control(kBitBtn4), s(kMargin + kButtonWidth + kGap), buttonTop, s(kButtonWidth), s(kButtonHeight));
    Place(Control(kBitBtn2), width - s(kMargin + kButtonWidth), buttonTop, s(kButtonWidth), s(kButtonHeight));
    Place(Control(kBitBtn1), width - s(kMargin + 2 * kButtonWidth + kGap), buttonTop, s(kButtonWidth),
          s(kButtonHeight));
}

void TFormList::ShowModal() {
    if (IsOpen()) {
        ShowModalWindow(Handle(), FOwner, Control(kListBox1),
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
    HWND list = Control(kListBox1);
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    for (const std::string& line : lines) {
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(line).c_str()));
    }
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
}

void TFormList::BitBtn1Click() {
    const auto selected = static_cast<int>(SendMessageW(Control(kListBox1), LB_GETCURSEL, 0, 0));
    if (const std::optional<TAddFields> picked = FList.BitBtn1Click(selected)) {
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
            for (int id : {kButton1, kButton2, kListBox1, kBitBtn3, kBitBtn4, kBitBtn1, kBitBtn2}) {
                SendMessageW(Control(id), WM_SETFONT, reinterpret_cast<WPARAM>(FFont.Get()), TRUE);
            }
            SendMessageW(Control(kListBox1), LB_SETITEMHEIGHT, 0, Scale(kItemHeight, FDpi));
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
            if (id == kListBox1) {
                if (code == LBN_DBLCLK) {
                    BitBtn1Click();
                }
                return 0;
            }
            if (code != BN_CLICKED) {
                return 0;
            }
            switch (id) {
                case kButton1:
                    FList.Button1Click();
                    break;
                case kButton2:
                    FList.Button2Click();
                    break;
                case kBitBtn3:
                    FList.Refresh();
                    break;
                case kBitBtn4:
                    FList.BitBtn4Click();
                    break;
                case kBitBtn1:
                    BitBtn1Click();
                    break;
                case kBitBtn2:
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
