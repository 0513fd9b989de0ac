#include "win/online/feedback_form.h"

#include <commctrl.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "win/platform/strings.h"
#include "win/resources/resource.h"
#include "win/ui/controls.h"
#include "win/ui/dpi.h"
#include "win/ui/error_display.h"
#include "win/ui/modal_loop.h"

namespace perdurix::win {

namespace {

// Design sizes at 96 dots per inch.
constexpr int kClientWidth = 525;
constexpr int kClientHeight = 326;
constexpr int kRatingRowHeight = 46;  // the two ratings
constexpr int kRatingHeight = 40;     // each rating
constexpr int kLikeWidth = 257;
constexpr int kDislikeWidth = 256;
constexpr int kRatingImage = 32;
constexpr int kTitleHeight = 27;
constexpr int kQuestionHeight = 22;
constexpr int kAddressRowHeight = 30;  // the e-mail address
constexpr int kAddressLabelWidth = 107;
constexpr int kButtonRowHeight = 39;  // Send
constexpr int kSendWidth = 172;
constexpr int kSendHeight = 33;
constexpr int kSendImage = 24;
constexpr int kMargin = 4;

constexpr DWORD kWindowStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;

HFONT CreateTahoma(UINT dpi, int points, bool bold) {
    return CreateFontW(-MulDiv(points, static_cast<int>(dpi), 72), 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE,
                       FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                       CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Tahoma");
}

// The post runs on a thread of its own that nobody waits for: closing the window, or the
// program, never waits for the network.
void StartDetachedWorker(std::function<void()> job) {
    std::thread(std::move(job)).detach();
}

}  // namespace

TFeedbackForm::TFeedbackForm(TFeedbackContext context)
    : FContext(std::move(context)),
      FSender(*this, Prompts(), FContext.Poster, FContext.Identity, FContext.Origin, StartDetachedWorker) {}

TFeedbackForm::~TFeedbackForm() {
    if (Handle() != nullptr) {
        CloseModalWindow(Handle(), FOwner);
    }
    if (FSendImages != nullptr) {
        ImageList_Destroy(FSendImages);
    }
}

IPrompts& TFeedbackForm::Prompts() {
    return FContext.Prompts != nullptr ? *FContext.Prompts : FOwnPrompts;
}

void TFeedbackForm::ShowError(const std::string& text) {
    ShowErrorDisplay(Prompts(), text);
}

bool TFeedbackForm::Create(HWND owner) {
    static const bool registered =
        RegisterWindowClass(kClassName, WindowProc, GetSysColorBrush(COLOR_BTNFACE),
                            LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_PERDURIX)));
    (void)registered;
    FOwner = owner;
    FDpi = DpiOf(owner);
    RECT frame{0, 0, Scale(kClientWidth, FDpi), Scale(kClientHeight, FDpi)};
    AdjustWindowRectExForDpi(&frame, kWindowStyle, FALSE, WS_EX_DLGMODALFRAME, FDpi);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    // Centred on the screen.
    const int left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    const int top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    HWND window = CreateWindowExW(WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, kClassName, L"", kWindowStyle,
                                  left, top, width, height, owner, nullptr, GetModuleHandleW(nullptr), this);
    if (window != nullptr) {
        FOwnPrompts.SetOwner(window);
    }
    return window != nullptr;
}

void TFeedbackForm::FormCreate() {
    SetWindowTextW(Handle(), Widen(FContext.Identity.AppProduct + " feedback").c_str());
    FUiFont.Reset(CreateUiFont(FDpi));
    FTextFont.Reset(CreateTahoma(FDpi, 10, false));
    FBoldFont.Reset(CreateTahoma(FDpi, 10, true));
    FTitleFont.Reset(CreateTahoma(FDpi, 12, false));
    const int imageSize = Scale(kRatingImage, FDpi);
    auto loadIcon = [](int id, int size) {
        return static_cast<HICON>(
            LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, 0));
    };
    FLikeIcon.Reset(loadIcon(IDI_RATING_LIKE, imageSize));
    FDislikeIcon.Reset(loadIcon(IDI_RATING_DISLIKE, imageSize));

    // The rating panels are drawn here (owner-drawn statics); SS_NOTIFY reports the press.
    CreateControl(L"STATIC", Widen(kLikeText).c_str(), SS_OWNERDRAW | SS_NOTIFY, Handle(), kLike,
                  FTitleFont.Get());
    CreateControl(L"STATIC", Widen(kDislikeText).c_str(), SS_OWNERDRAW | SS_NOTIFY, Handle(), kDislike,
                  FTitleFont.Get());
    CreateControl(L"STATIC", L"We would really appreciate your feedback.", SS_LEFT | SS_NOPREFIX, Handle(),
                  kTitleLabel, FTitleFont.Get());
    CreateControl(L"STATIC", L"What did you like or dislike?", SS_LEFT | SS_NOPREFIX, Handle(),
                  kQuestionLabel, FBoldFont.Get());
    HWND memo =
        CreateControl(L"EDIT", L"", ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_VSCROLL | WS_TABSTOP,
                      Handle(), kMessage, FTextFont.Get(), WS_EX_CLIENTEDGE);
    SendMessageW(memo, EM_SETLIMITTEXT, kFeedbackMessageLimit, 0);
    CreateControl(L"STATIC", L"Include my e-mail:", SS_CENTER | SS_CENTERIMAGE | SS_NOPREFIX, Handle(),
                  kAddressLabel, FTextFont.Get());
    HWND edit = CreateControl(L"EDIT", L"", ES_AUTOHSCROLL | WS_TABSTOP, Handle(), kAddress, FTextFont.Get(),
                              WS_EX_CLIENTEDGE);
    SendMessageW(edit, EM_SETLIMITTEXT, kFeedbackAddressLimit, 0);
    HWND send = CreateControl(L"BUTTON", Widen(kSendText).c_str(), BS_PUSHBUTTON | WS_TABSTOP, Handle(),
                              kSend, FTitleFont.Get());

    const int sendImage = Scale(kSendImage, FDpi);
    FSendImages = ImageList_Create(sendImage, sendImage, ILC_COLOR32 | ILC_MASK, 1, 0);
    if (HICON icon = loadIcon(IDI_MENU_FEEDBACK, sendImage)) {
        ImageList_AddIcon(FSendImages, icon);
        DestroyIcon(icon);
    }
    BUTTON_IMAGELIST images{FSendImages, {Scale(5, FDpi), 0, 0, 0}, BUTTON_IMAGELIST_ALIGN_LEFT};
    SendMessageW(send, BCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(&images));
    Layout();
}

void TFeedbackForm::Layout() {
    auto s = [this](int px) { return Scale(px, FDpi); };
    auto place = [this](int id, int x, int y, int w, int h) {
        SetWindowPos(Control(id), nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    };
    const int width = s(kClientWidth);
    const int height = s(kClientHeight);
    const int ratingTop = (s(kRatingRowHeight) - s(kRatingHeight)) / 2;
    place(kLike, s(kMargin), ratingTop, s(kLikeWidth), s(kRatingHeight));
    place(kDislike, s(kMargin) + s(kLikeWidth) + s(kMargin), ratingTop, s(kDislikeWidth), s(kRatingHeight));
    int top = s(kRatingRowHeight);
    place(kTitleLabel, s(kMargin), top + s(kMargin), width - 2 * s(kMargin), s(kTitleHeight) - s(kMargin));
    top += s(kTitleHeight);
    place(kQuestionLabel, s(kMargin), top + s(2), width - 2 * s(kMargin), s(kQuestionHeight) - s(2));
    top += s(kQuestionHeight);
    const int buttonRowTop = height - s(kButtonRowHeight);
    const int addressRowTop = buttonRowTop - s(kAddressRowHeight);
    place(kMessage, 0, top, width, addressRowTop - top);
    // The label keeps its designed width unless its text needs more with the fonts at hand
    // (Wine's Tahoma is wider than Windows'); a cut-off "Include my e-mail:" helps nobody.
    const int labelWidth =
        std::max(s(kAddressLabelWidth), TextWidth(Control(kAddressLabel), FTextFont.Get()) + s(8));
    place(kAddressLabel, 0, addressRowTop, labelWidth, s(kAddressRowHeight));
    place(kAddress, labelWidth, addressRowTop + s(4), width - labelWidth - s(kMargin),
          s(kAddressRowHeight) - s(8));
    place(kSend, width - s(kSendWidth) - s(kMargin),
          buttonRowTop + (s(kButtonRowHeight) - s(kSendHeight)) / 2, s(kSendWidth), s(kSendHeight));
}

void TFeedbackForm::ShowModal() {
    if (IsOpen()) {
        ShowModalWindow(Handle(), FOwner, Control(kMessage),
                        [this](MSG& message) { return PreTranslateMessage(message); });
    }
}

void TFeedbackForm::Run(TFeedbackContext context, HWND owner) {
    TFeedbackForm form(std::move(context));
    if (form.Create(owner)) {
        form.ShowModal();
    }
}

bool TFeedbackForm::PreTranslateMessage(MSG& message) {
    if (!IsOpen()) {
        return false;
    }
    const bool escape = message.wParam == VK_ESCAPE;
    if (message.message == WM_KEYDOWN && escape &&
        (message.hwnd == Control(kMessage) || message.hwnd == Control(kSend))) {
        CloseWindow();
        return true;
    }
    if (message.hwnd == Control(kAddress) && escape) {
        if (message.message == WM_CHAR) {
            // The key is swallowed: the edit box never sees it.
            CloseWindow();
            return true;
        }
        if (message.message == WM_KEYDOWN) {
            return false;  // becomes the WM_CHAR above
        }
    }
    return IsDialogMessageW(Handle(), &message) != FALSE;
}

std::string TFeedbackForm::MessageText() {
    return TextOf(Control(kMessage));
}

std::string TFeedbackForm::AddressText() {
    return TextOf(Control(kAddress));
}

void TFeedbackForm::FocusMessage() {
    SetFocus(Control(kMessage));
}

void TFeedbackForm::FocusAddress() {
    SetFocus(Control(kAddress));
}

// The window stays usable while it sends (it can be moved, and closed, which abandons the
// send); only "Send" waits, and says why.
void TFeedbackForm::ShowSending(bool sending) {
    HWND send = Control(kSend);
    if (sending && GetFocus() == send) {
        SetFocus(Control(kMessage));  // a disabled button would take the keyboard (and Escape) with it
    }
    SetWindowTextW(send, Widen(sending ? kSendingText : kSendText).c_str());
    EnableWindow(send, sending ? FALSE : TRUE);
    if (sending) {
        SetTimer(Handle(), kTimerSending, kSendingPollMs, nullptr);
    } else {
        KillTimer(Handle(), kTimerSending);
    }
    SetCursor(LoadCursorW(nullptr, sending ? IDC_APPSTARTING : IDC_ARROW));
}

void TFeedbackForm::CloseWindow() {
    FormClose();
}

void TFeedbackForm::OnLikeClick() {
    FRating = ClickRating(FRating, TRating::Like);
    ShowRating();
}

void TFeedbackForm::OnDislikeClick() {
    FRating = ClickRating(FRating, TRating::Dislike);
    ShowRating();
}

void TFeedbackForm::ShowRating() {
    InvalidateRect(Control(kLike), nullptr, TRUE);
    InvalidateRect(Control(kDislike), nullptr, TRUE);
}

void TFeedbackForm::OnSend() {
    FSender.Send();
}

// The window frees itself on closing; the next menu click makes a fresh, empty one. A send
// still running is abandoned: its outcome is never shown.
void TFeedbackForm::FormClose() {
    FSender.Abandon();
    CloseModalWindow(Handle(), FOwner);
}

LRESULT TFeedbackForm::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            FormCreate();
            return 0;
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            const int code = HIWORD(wParam);
            if (id == kLike && (code == STN_CLICKED || code == STN_DBLCLK)) {
                OnLikeClick();
            } else if (id == kDislike && (code == STN_CLICKED || code == STN_DBLCLK)) {
                OnDislikeClick();
            } else if (id == kSend && code == BN_CLICKED) {
                OnSend();
            }
            return 0;
        }
        case WM_DRAWITEM: {
            const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            if (item.CtlType != ODT_STATIC || (item.CtlID != kLike && item.CtlID != kDislike)) {
                return FALSE;
            }
            const bool like = item.CtlID == kLike;
            const bool selected = FRating == (like ? TRating::Like : TRating::Dislike);
            RECT box = item.rcItem;
            FillRect(item.hDC, &box, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_BTNFACE));
            DrawEdge(item.hDC, &box, selected ? BDR_SUNKENOUTER : BDR_RAISEDOUTER, BF_RECT);
            const int imageSize = Scale(kRatingImage, FDpi);
            const int imageLeft = box.left + Scale(6, FDpi);
            DrawIconEx(item.hDC, imageLeft, box.top + (box.bottom - box.top - imageSize) / 2,
                       like ? FLikeIcon.Get() : FDislikeIcon.Get(), imageSize, imageSize, 0, nullptr,
                       DI_NORMAL);
            SetBkMode(item.hDC, TRANSPARENT);
            SetTextColor(item.hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
            HGDIOBJ old = SelectObject(item.hDC, FTitleFont.Get());
            RECT text = box;
            text.left = imageLeft + imageSize;
            DrawTextW(item.hDC, Widen(like ? kLikeText : kDislikeText).c_str(), -1, &text,
                      DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
            SelectObject(item.hDC, old);
            return TRUE;
        }
        case WM_TIMER:
            if (wParam == kTimerSending) {
                FSender.Poll();
            }
            return 0;
        case WM_SETCURSOR: {
            const HWND over = reinterpret_cast<HWND>(wParam);
            if (FSender.IsSending() && LOWORD(lParam) == HTCLIENT) {
                SetCursor(LoadCursorW(nullptr, IDC_APPSTARTING));
                return TRUE;
            }
            if (over == Control(kLike) || over == Control(kDislike)) {
                SetCursor(LoadCursorW(nullptr, IDC_HAND));
                return TRUE;
            }
            return Default(message, wParam, lParam);
        }
        case WM_CTLCOLORSTATIC:
            SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
            SetTextColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_WINDOWTEXT));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
        case WM_CLOSE:
            FormClose();
            return 0;
        default:
            return Default(message, wParam, lParam);
    }
}

}  // namespace perdurix::win
