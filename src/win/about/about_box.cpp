#include "win/about/about_box.h"

#include <commctrl.h>
#include <windowsx.h>

#include <cstring>
#include <utility>

#include "core/about/pictures.h"
#include "win/platform/strings.h"
#include "win/platform/system_tools.h"
#include "win/resources/resource.h"
#include "win/ui/controls.h"
#include "win/ui/fonts.h"
#include "win/ui/images.h"

namespace perdurix::win {

namespace {

constexpr wchar_t kChildClass[] = L"TAboutPanel";  // the two panels and the three pictures

// Design sizes at 96 dots per inch.
constexpr int kClientWidth = 446;
constexpr int kClientHeight = 374;
constexpr RECT kPanel1Bounds{48, 42, 48 + 350, 42 + 291};
constexpr SIZE kPanelEggSize{324, 220};
constexpr int kEggStep = 5;  // pixels per TimerEgg tick
constexpr UINT kEggIntervalMs = 5;

constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kLime = RGB(0, 255, 0);
// The buttons are drawn dark, so that their white captions read on the black box.
constexpr TRgb kButtonFace{38, 38, 38};
constexpr TRgb kButtonPressed{72, 72, 72};
constexpr COLORREF kButtonBorder = RGB(112, 112, 112);
constexpr COLORREF kButtonFocusBorder = RGB(90, 200, 100);

// The drop-down memory of the "Info" button lives for the whole program run.
TDropDownMemory DropDownMemory;

COLORREF ColourRef(TRgb colour) {
    return RGB(colour.Red, colour.Green, colour.Blue);
}

HBRUSH BlackBrush() {
    return static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
}

void RegisterChildClass(WNDPROC procedure) {
    static const bool registered =
        RegisterWindowClass(kChildClass, procedure, BlackBrush(), nullptr, CS_DBLCLKS);
    (void)registered;
}

// The title and the buttons, Tahoma 16 pixels; the home link, MS Sans Serif 11 pixels underlined;
// the falling characters, a cell 12 pixels high at every resolution, so that the grid of
// characters keeps its size in pixels.
constexpr TFontSpec kLabelFont{.Pixels = 16, .PitchAndFamily = DEFAULT_PITCH};
constexpr TFontSpec kLinkFont{.Face = L"MS Sans Serif",
                              .Pixels = 11,
                              .Underline = true,
                              .PitchAndFamily = DEFAULT_PITCH};
constexpr TFontSpec kRainFont{.Face = L"Consolas",
                              .Pixels = kCharHeight,
                              .CellHeight = true,
                              .FollowsDpi = false,
                              .Quality = NONANTIALIASED_QUALITY,
                              .PitchAndFamily = FIXED_PITCH | FF_MODERN};

TWindowSpec Spec() {
    return {.ClassName = TAboutBox::kClassName,
            .Style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN,
            .ExStyle = WS_EX_TOOLWINDOW | WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT,
            .ClientWidth = kClientWidth,
            .ClientHeight = kClientHeight,
            .Background = BlackBrush(),
            .ProgramIcon = false};
}

// A top-down 32-bit bitmap with the picture's pixels.
HBITMAP BitmapOf(const TPicture& picture) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = picture.Width;
    info.bmiHeader.biHeight = -picture.Height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap != nullptr && bits != nullptr) {
        std::memcpy(bits, picture.Pixels.data(), picture.Pixels.size() * sizeof(uint32_t));
    }
    return bitmap;
}

void DrawBitmap(HDC dc, HBITMAP bitmap, int x, int y) {
    BITMAP size{};
    if (bitmap == nullptr || GetObjectW(bitmap, sizeof(size), &size) == 0) {
        return;
    }
    const TMemoryDc memory(CreateCompatibleDC(dc));
    const TSelectedObject selected(memory.Get(), bitmap);
    BitBlt(dc, x, y, size.bmWidth, size.bmHeight, memory.Get(), 0, 0, SRCCOPY);
}

bool FileExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The window's client area as the falling characters see it.
class TGdiRainSurface : public IRainSurface {
  public:
    TGdiRainSurface(HDC dc, HFONT font) : FDc(dc), FFont(dc, font) {
        SetBkMode(dc, OPAQUE);
        SetBkColor(dc, kBlack);
    }
    TGdiRainSurface(const TGdiRainSurface&) = delete;
    TGdiRainSurface& operator=(const TGdiRainSurface&) = delete;

    void FillBlack(int32_t left, int32_t top, int32_t right, int32_t bottom) override {
        const RECT cell{left, top, right, bottom};
        FillRect(FDc, &cell, BlackBrush());
    }
    void DrawCharacter(int32_t x, int32_t y, char character, TRgb colour) override {
        SetTextColor(FDc, ColourRef(colour));
        const wchar_t text = static_cast<wchar_t>(static_cast<unsigned char>(character));
        TextOutW(FDc, x, y, &text, 1);
    }

  private:
    HDC FDc;
    TSelectedObject FFont;
};

}  // namespace

TAboutBox::TAboutBox(TAboutBoxContext context, IRandom& random)
    : TWindow(Spec(), &context.Prompts), FContext(std::move(context)), FRain(random) {}

TAboutBox::~TAboutBox() {
    Close();
}

// Sized and centred for the screen it opens on before it is created, so that the animation
// records the size the box really has.
bool TAboutBox::Create(HWND owner) {
    RegisterChildClass(ChildProc);
    return TWindow::Create(owner, Widen(AboutCaption(FContext.Product)));
}

HWND TAboutBox::Control(int id) const {
    switch (id) {
        case kOk:
            return FOkButton;
        case kInfo:
            return FInfoButton;
        case kFrontPanel:
            return FFrontPanel;
        case kPicturePanel:
            return FPicturePanel;
        case kLogo:
            return FLogoImage;
        case kArrow:
            return FArrowImage;
        case kPicture:
            return FPicture;
        case kFrame:
            return FFrame;
        case kTitle:
            return FTitleLabel;
        case kHomeLink:
            return FHomeLink;
        default:
            return nullptr;
    }
}

bool TAboutBox::OnCreate() {
    StartAnimation();
    CreateControls();
    SetWindowTextW(FTitleLabel, Widen(ProductLine(FContext.Product, FContext.Version)).c_str());
    PlaceControls(Dpi());
    LoadHighDpiImages();
    return true;
}

void TAboutBox::CreateControls() {
    FFrontPanel = CreateControl(kChildClass, L"", WS_CLIPCHILDREN | WS_CLIPSIBLINGS, Handle(), kFrontPanel,
                                nullptr, WS_EX_CONTROLPARENT, this);
    FPicturePanel =
        CreateControl(kChildClass, L"", WS_CLIPSIBLINGS, Handle(), kPicturePanel, nullptr, 0, this);
    ShowWindow(FPicturePanel, SW_HIDE);
    FPicture = CreateControl(kChildClass, L"", 0, FPicturePanel, kPicture, nullptr, 0, this);

    FArrowImage = CreateControl(kChildClass, L"", 0, FFrontPanel, kArrow, nullptr, 0, this);
    FLogoImage = CreateControl(kChildClass, L"", 0, FFrontPanel, kLogo, nullptr, 0, this);
    FFrame = CreateControl(WC_STATICW, L"", SS_ETCHEDFRAME, FFrontPanel, kFrame, nullptr);
    HFONT label = Font(kLabelFont);
    FTitleLabel = CreateControl(WC_STATICW, L"", SS_LEFT | SS_NOPREFIX, FFrontPanel, kTitle, label);
    FOkButton = CreateControl(WC_BUTTONW, L"OK", WS_TABSTOP | BS_OWNERDRAW, FFrontPanel, kOk, label);
    FInfoButton = CreateControl(WC_BUTTONW, L"Info", WS_TABSTOP | BS_OWNERDRAW, FFrontPanel, kInfo, label);
    FHomeLink = CreateControl(WC_STATICW, Widen(FContext.WebHost).c_str(),
                              SS_CENTER | SS_NOTIFY | SS_NOPREFIX, FFrontPanel, kHomeLink, Font(kLinkFont));
    for (HWND button : {FOkButton, FInfoButton}) {
        SetWindowSubclass(button, ButtonProc, 0, reinterpret_cast<DWORD_PTR>(this));
    }
    // The front panel lies above the picture's panel.
    SetWindowPos(FFrontPanel, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

    FPopupMenu.Reset(CreatePopupMenu());
    AppendMenuW(FPopupMenu.Get(), MF_STRING, kCredits, L"Acknowledgements...");
    AppendMenuW(FPopupMenu.Get(), MF_STRING, kHowToUninstall, L"How to uninstall...");
    AppendMenuW(FPopupMenu.Get(), MF_STRING, kLicense, L"License...");

    // The link's tooltip names the page it opens.
    FTooltip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, Handle(), nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    std::wstring tip = Widen(HomePageAddress(FContext.WebHost));
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof(tool);
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = FFrontPanel;
    tool.uId = reinterpret_cast<UINT_PTR>(FHomeLink);
    tool.lpszText = tip.data();
    SendMessageW(FTooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

// FormAfterMonitorDpiChanged: the box moved to a screen with another resolution; its places
// and pictures follow (its fonts the base has made anew).
void TAboutBox::OnDpiChanged(UINT previousDpi) {
    PlaceControls(previousDpi);
    LoadHighDpiImages();
}

void TAboutBox::PlaceControls(UINT previousDpi) {
    auto s = [this](int px) { return Scaled(px); };
    auto place = [&](HWND control, int left, int top, int width, int height) {
        SetWindowPos(control, nullptr, s(left), s(top), s(width), s(height), SWP_NOZORDER | SWP_NOACTIVATE);
    };
    if (FHiddenPicture.State() == THiddenPicture::TState::Hidden) {
        place(FFrontPanel, kPanel1Bounds.left, kPanel1Bounds.top, kPanel1Bounds.right - kPanel1Bounds.left,
              kPanel1Bounds.bottom - kPanel1Bounds.top);
    } else {
        // Slid away (or sliding): it keeps its place, measured at the new resolution.
        RECT panel{};
        GetWindowRect(FFrontPanel, &panel);
        MapWindowPoints(HWND_DESKTOP, Handle(), reinterpret_cast<POINT*>(&panel), 2);
        SetWindowPos(FFrontPanel, nullptr,
                     MulDiv(panel.left, static_cast<int>(Dpi()), static_cast<int>(previousDpi)),
                     s(kPanel1Bounds.top), s(kPanel1Bounds.right - kPanel1Bounds.left),
                     s(kPanel1Bounds.bottom - kPanel1Bounds.top), SWP_NOZORDER | SWP_NOACTIVATE);
    }
    place(FArrowImage, 3, 4, 344, 105);
    place(FFrame, 9, 122, 34, 34);
    place(FLogoImage, 10, 123, 32, 32);
    place(FTitleLabel, 49, 122, 290, 40);
    place(FOkButton, 49, 226, 122, 33);
    place(FInfoButton, 177, 226, 122, 33);
    place(FHomeLink, 4, 274, 342, 13);
    // The picture's panel waits centred in the client area, behind the front panel.
    RECT client{};
    GetClientRect(Handle(), &client);
    SetWindowPos(FPicturePanel, nullptr, (client.right - s(kPanelEggSize.cx)) / 2,
                 (client.bottom - s(kPanelEggSize.cy)) / 2, s(kPanelEggSize.cx), s(kPanelEggSize.cy),
                 SWP_NOZORDER | SWP_NOACTIVATE);
    place(FPicture, 2, 0, kPanelEggSize.cx - 4, kPanelEggSize.cy);
}

// The logo, the hidden picture and the icon, drawn for the window's resolution.
void TAboutBox::LoadHighDpiImages() {
    FLogo.Reset(BitmapOf(DrawLogo(Scaled(344), Scaled(105))));
    FEgg.Reset(BitmapOf(DrawHiddenPicture(Scaled(kPanelEggSize.cx - 4), Scaled(kPanelEggSize.cy))));
    FIcon = LoadIconImage(IDI_PERDURIX, Scaled(32));
    for (HWND picture : {FLogoImage, FArrowImage, FPicture}) {
        InvalidateRect(picture, nullptr, FALSE);
    }
}

void TAboutBox::StartAnimation() {
    RECT outer{};
    GetWindowRect(Handle(), &outer);
    FRain.Start(outer.right - outer.left, outer.bottom - outer.top);
    FormResize();
    SetTimer(Handle(), kTmTimer, kRainIntervalMs, nullptr);
}

// The drops start over on every resize; the canvas is cleared for them.
void TAboutBox::FormResize() {
    RECT outer{};
    GetWindowRect(Handle(), &outer);
    const TWindowDc dc(Handle());
    const RECT all{0, 0, outer.right - outer.left, outer.bottom - outer.top};
    FillRect(dc.Get(), &all, BlackBrush());
    FRain.Layout();
}

void TAboutBox::FormPaint() {
    const TPaintDc dc(Handle());
    FillRect(dc.Get(), &dc.Area(), BlackBrush());
}

void TAboutBox::OnRainTick() {
    const TWindowDc dc(Handle());
    TGdiRainSurface surface(dc.Get(), Font(kRainFont));
    FRain.Step(surface);
}

void TAboutBox::OnLogoDoubleClick() {
    if (FHiddenPicture.OnLogoDoubleClick()) {
        ShowWindow(FPicturePanel, SW_SHOWNA);
        SetTimer(Handle(), kSlideTimer, kEggIntervalMs, nullptr);
    }
}

void TAboutBox::OnSlideTick() {
    RECT panel{};
    GetWindowRect(FFrontPanel, &panel);
    MapWindowPoints(HWND_DESKTOP, Handle(), reinterpret_cast<POINT*>(&panel), 2);
    RECT client{};
    GetClientRect(Handle(), &client);
    const int left = FHiddenPicture.OnSlideTick(panel.left, client.right, Scaled(kEggStep));
    SetWindowPos(FFrontPanel, nullptr, left, panel.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (!FHiddenPicture.Sliding()) {
        KillTimer(Handle(), kSlideTimer);
    }
}

void TAboutBox::OnPictureDoubleClick() {
    RECT client{};
    GetClientRect(Handle(), &client);
    RECT panel{};
    GetWindowRect(FFrontPanel, &panel);
    MapWindowPoints(HWND_DESKTOP, Handle(), reinterpret_cast<POINT*>(&panel), 2);
    if (const auto left = FHiddenPicture.OnPictureDoubleClick(client.right, panel.right - panel.left)) {
        ShowWindow(FPicturePanel, SW_HIDE);
        SetWindowPos(FFrontPanel, nullptr, *left, panel.top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void TAboutBox::OnOk() {
    Close();
}

void TAboutBox::ShowInfoMenu() {
    const auto button = reinterpret_cast<uintptr_t>(FInfoButton);
    const auto menu = reinterpret_cast<uintptr_t>(FPopupMenu.Get());
    if (!DropDownMemory.ShouldDropDown(button, menu, GetTickCount())) {
        return;
    }
    RECT rect{};
    GetWindowRect(FInfoButton, &rect);
    // Returns once the menu has closed; a chosen item arrives as WM_COMMAND.
    TrackPopupMenuEx(FPopupMenu.Get(), TPM_LEFTALIGN | TPM_TOPALIGN | TPM_LEFTBUTTON, rect.left, rect.bottom,
                     Handle(), nullptr);
    DropDownMemory.Remember(button, menu, GetTickCount());
}

void TAboutBox::OnButtonKeyDown(WPARAM key) {
    if (key == VK_ESCAPE) {
        Close();
    }
}

void TAboutBox::OpenWebPage(const std::string& address) {
    // The browser shows the page; the request's own window is not wanted, and a failure is
    // not worth a message.
    FContext.Shell.Execute(GetDesktopWindow(), L"open", Widen(address), L"", L"", SW_HIDE);
}

void TAboutBox::OpenHomePage() {
    OpenWebPage(HomePageAddress(FContext.WebHost));
}

void TAboutBox::OpenCredits() {
    OpenWebPage(CreditsAddress(FContext.WebHost));
}

void TAboutBox::OpenUninstallHelp() {
    OpenWebPage(UninstallHelpAddress(FContext.WebHost));
}

void TAboutBox::ShowLicense() {
    const std::string file = LicenseFile(FContext.ExecutablePath);
    if (FileExists(file)) {
        FContext.Shell.Execute(Handle(), L"", SystemToolPath(TSystemTool::Notepad), Widen(file), L"",
                               SW_SHOWNORMAL);
    } else {
        FContext.Prompts.ShowMessage(kLicenseMissingText, kLicenseCaption, MessageKind::Error);
    }
}

void TAboutBox::OnCommand(int id, int notifyCode, HWND) {
    switch (id) {
        // Drawn buttons also report double-clicks; only a click counts.
        case kOk:
            if (notifyCode == BN_CLICKED) {
                OnOk();
            }
            break;
        case kInfo:
            if (notifyCode == BN_CLICKED) {
                ShowInfoMenu();
            }
            break;
        case kHomeLink:
            if (notifyCode == STN_CLICKED) {
                OpenHomePage();
            }
            break;
        case kCredits:
            OpenCredits();
            break;
        case kHowToUninstall:
            OpenUninstallHelp();
            break;
        case kLicense:
            ShowLicense();
            break;
        default:
            break;
    }
}

// The buttons: a dark face with a white caption; "Info" has its arrow right of the caption.
void TAboutBox::DrawButton(const DRAWITEMSTRUCT& item) {
    const bool pressed = (item.itemState & ODS_SELECTED) != 0;
    const bool focused = (item.itemState & ODS_FOCUS) != 0;
    const TRgb face = pressed ? kButtonPressed : kButtonFace;
    HDC dc = item.hDC;
    const RECT bounds = item.rcItem;

    const TBrush faceBrush(CreateSolidBrush(ColourRef(face)));
    FillRect(dc, &bounds, faceBrush.Get());
    const TBrush border(CreateSolidBrush(focused ? kButtonFocusBorder : kButtonBorder));
    FrameRect(dc, &bounds, border.Get());

    wchar_t caption[32] = {};
    GetWindowTextW(item.hwndItem, caption, 32);
    const TSelectedObject label(dc, Font(kLabelFont));
    SIZE text{};
    GetTextExtentPoint32W(dc, caption, lstrlenW(caption), &text);
    const bool withArrow = item.hwndItem == FInfoButton;
    const int arrowSize = Scaled(kArrowWidth);
    const int gap = withArrow ? Scaled(4) : 0;
    const int contentWidth = text.cx + (withArrow ? gap + arrowSize : 0);
    const int shift = pressed ? Scaled(1) : 0;
    const int left = bounds.left + (bounds.right - bounds.left - contentWidth) / 2 + shift;
    const int top = bounds.top + (bounds.bottom - bounds.top - text.cy) / 2 + shift;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, kWhite);
    TextOutW(dc, left, top, caption, lstrlenW(caption));
    if (withArrow) {
        TBitmap arrow(BitmapOf(DrawArrow(arrowSize, arrowSize, {255, 255, 255}, face)));
        DrawBitmap(dc, arrow.Get(), left + text.cx + gap,
                   bounds.top + (bounds.bottom - bounds.top - arrowSize) / 2 + shift);
    }
}

void TAboutBox::PaintPicture(HWND picture) {
    const TPaintDc paint(picture);
    HDC dc = paint.Get();
    RECT client{};
    GetClientRect(picture, &client);
    FillRect(dc, &client, BlackBrush());
    if (picture == FLogoImage) {
        const int size = Scaled(32);
        DrawIconEx(dc, (client.right - size) / 2, (client.bottom - size) / 2, FIcon.Get(), size, size, 0,
                   nullptr, DI_NORMAL);
    } else {
        DrawBitmap(dc, picture == FArrowImage ? FLogo.Get() : FEgg.Get(), 0, 0);
    }
}

// Dragging: a press with any button but the right one, on the window or on the controls that
// show through to it, moves the window with the mouse until the button comes up.
bool TAboutBox::MouseMessage(HWND from, UINT message, LPARAM lParam) {
    POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    switch (message) {
        case WM_LBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_XBUTTONDOWN:
            ClientToScreen(from, &at);
            FDragging = true;
            FDragFrom = at;
            SetCapture(from);
            return true;
        case WM_MOUSEMOVE:
            if (FDragging) {
                ClientToScreen(from, &at);
                RECT window{};
                GetWindowRect(Handle(), &window);
                SetWindowPos(Handle(), nullptr, window.left + at.x - FDragFrom.x,
                             window.top + at.y - FDragFrom.y, 0, 0,
                             SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
                FDragFrom = at;
            }
            return true;
        case WM_LBUTTONUP:
        case WM_MBUTTONUP:
        case WM_XBUTTONUP:
        case WM_RBUTTONUP:
            FDragging = false;
            if (GetCapture() == from) {
                ReleaseCapture();
            }
            return true;
        case WM_CAPTURECHANGED:
            FDragging = false;
            return true;
        default:
            return false;
    }
}

LRESULT CALLBACK TAboutBox::ChildProc(HWND child, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    if (message == WM_NCCREATE) {
        SetWindowLongPtrW(
            child, GWLP_USERDATA,
            reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    }
    auto* box = reinterpret_cast<TAboutBox*>(GetWindowLongPtrW(child, GWLP_USERDATA));
    if (box == nullptr || box->Handle() == nullptr) {
        return DefWindowProcW(child, message, wParam, lParam);
    }
    try {
        return box->ChildMessage(child, message, wParam, lParam);
    } catch (const std::exception& error) {
        box->ReportFailure(error.what());
    } catch (...) {
        box->ReportFailure("Unexpected error");
    }
    return AnswerAfterFailure(child, message, wParam, lParam);
}

LRESULT TAboutBox::ChildMessage(HWND child, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
        case WM_DRAWITEM:
        case WM_CTLCOLORSTATIC:
            // The controls of the front panel report to the box, where all its handlers are.
            return SendMessageW(Handle(), message, wParam, lParam);
        case WM_SETCURSOR:
            if (reinterpret_cast<HWND>(wParam) == FHomeLink) {
                SetCursor(LoadCursorW(nullptr, IDC_HAND));
                return TRUE;
            }
            break;
        case WM_PAINT:
            if (child == FLogoImage || child == FArrowImage || child == FPicture) {
                PaintPicture(child);
                return 0;
            }
            break;
        case WM_LBUTTONDBLCLK:
            if (child == FLogoImage) {
                OnLogoDoubleClick();
                return 0;
            }
            if (child == FPicture) {
                OnPictureDoubleClick();
                return 0;
            }
            break;
        default:
            // PanelEgg's margins are not a handle to drag by.
            if (child != FPicturePanel && MouseMessage(child, message, lParam)) {
                return 0;
            }
            break;
    }
    return DefWindowProcW(child, message, wParam, lParam);
}

LRESULT CALLBACK TAboutBox::ButtonProc(HWND button,
                                       UINT message,
                                       WPARAM wParam,
                                       LPARAM lParam,
                                       UINT_PTR,
                                       DWORD_PTR box) noexcept {
    auto* self = reinterpret_cast<TAboutBox*>(box);
    switch (message) {
        case WM_GETDLGCODE: {
            // Escape goes to the focused button itself (OnButtonKeyDown) rather
            // than to the dialog keys.
            const auto* pending = reinterpret_cast<const MSG*>(lParam);
            const LRESULT code = DefSubclassProc(button, message, wParam, lParam);
            if (pending != nullptr && pending->message == WM_KEYDOWN && pending->wParam == VK_ESCAPE) {
                return code | DLGC_WANTMESSAGE;
            }
            return code;
        }
        case WM_KEYDOWN:
            if (wParam == VK_ESCAPE) {
                self->OnButtonKeyDown(wParam);
                return 0;
            }
            break;
        case WM_NCDESTROY:
            RemoveWindowSubclass(button, ButtonProc, 0);
            break;
        default:
            break;
    }
    return DefSubclassProc(button, message, wParam, lParam);
}

void TAboutBox::OnSize(UINT) {
    if (FFrontPanel != nullptr) {
        FormResize();
    }
}

void TAboutBox::OnTimer(UINT_PTR id) {
    if (id == kTmTimer) {
        OnRainTick();
    } else if (id == kSlideTimer) {
        OnSlideTick();
    }
}

void TAboutBox::OnDestroy() {
    KillTimer(Handle(), kTmTimer);
    KillTimer(Handle(), kSlideTimer);
}

LRESULT TAboutBox::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT:
            FormPaint();
            return 0;
        case WM_DRAWITEM:
            DrawButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
            return TRUE;
        case WM_CTLCOLORSTATIC: {
            HDC dc = reinterpret_cast<HDC>(wParam);
            SetTextColor(dc, reinterpret_cast<HWND>(lParam) == FHomeLink ? kLime : kWhite);
            SetBkColor(dc, kBlack);
            return reinterpret_cast<LRESULT>(BlackBrush());
        }
        case DM_GETDEFID:
            // Enter presses the focused button, "OK" otherwise.
            return MAKELRESULT(GetFocus() == FInfoButton ? kInfo : kOk, DC_HASDEFID);
        default:
            if (MouseMessage(Handle(), message, lParam)) {
                return 0;
            }
            return Default(message, wParam, lParam);
    }
}

}  // namespace perdurix::win
