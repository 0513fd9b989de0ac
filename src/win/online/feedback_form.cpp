#include "win/online/feedback_form.h"

#include <commctrl.h>

#include <algorithm>
#include <functional>
#include <system_error>
#include <utility>

#include "win/platform/strings.h"
#include "win/platform/threads.h"
#include "win/resources/resource.h"
#include "win/ui/controls.h"
#include "win/ui/fonts.h"
#include "win/ui/images.h"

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

// The texts of the window, its title and "Send": Tahoma 10 pt, 10 pt bold and 12 pt.
constexpr TFontSpec kTextFont{.Points = 10};
constexpr TFontSpec kBoldFont{.Points = 10, .Bold = true};
constexpr TFontSpec kTitleFont{.Points = 12};

TWindowSpec Spec() {
    return {.ClassName = TFeedbackForm::kClassName,
            .Style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN,
            .ExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT,
            .ClientWidth = kClientWidth,
            .ClientHeight = kClientHeight};
}

// The post runs on a thread of the pool that nobody waits for: closing the window, or the
// program, never waits for the network. A pool that takes no work fails the send.
void StartPoolWorker(std::function<void()> job) {
    if (!SubmitToThreadPool(std::move(job), L"Perdurix feedback")) {
        throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                                "The feedback could not be sent");
    }
}

}  // namespace

TFeedbackForm::TFeedbackForm(TFeedbackContext context)
    : TWindow(Spec(), context.Prompts != nullptr ? context.Prompts : &FOwnPrompts),
      FContext(std::move(context)),
      FSender(*this, Prompts(), FContext.Poster, FContext.Identity, FContext.Origin, StartPoolWorker) {}

TFeedbackForm::~TFeedbackForm() {
    FormClose();
    DeliverPendingError();  // it may be waiting for FOwnPrompts, which go before the base
}

IPrompts& TFeedbackForm::Prompts() {
    return FContext.Prompts != nullptr ? *FContext.Prompts : FOwnPrompts;
}

bool TFeedbackForm::Create(HWND owner) {
    if (!TWindow::Create(owner, Widen(FContext.Identity.AppProduct + " feedback"))) {
        return false;
    }
    FOwnPrompts.SetOwner(Handle());
    return true;
}

bool TFeedbackForm::OnCreate() {
    HFONT text = Font(kTextFont);
    HFONT title = Font(kTitleFont);
    // The rating panels are drawn here (owner-drawn statics); SS_NOTIFY reports the press.
    CreateControl(L"STATIC", Widen(kLikeText).c_str(), SS_OWNERDRAW | SS_NOTIFY, Handle(), kLike, title);
    CreateControl(L"STATIC", Widen(kDislikeText).c_str(), SS_OWNERDRAW | SS_NOTIFY, Handle(), kDislike,
                  title);
    CreateControl(L"STATIC", L"We would really appreciate your feedback.", SS_LEFT | SS_NOPREFIX, Handle(),
                  kTitleLabel, title);
    // The labels' access keys move to the field each names, the next one created.
    CreateControl(L"STATIC", L"&What did you like or dislike?", SS_LEFT, Handle(), kQuestionLabel,
                  Font(kBoldFont));
    HWND memo =
        CreateControl(L"EDIT", L"", ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_VSCROLL | WS_TABSTOP,
                      Handle(), kMessage, text, WS_EX_CLIENTEDGE);
    SendMessageW(memo, EM_SETLIMITTEXT, kFeedbackMessageLimit, 0);
    CreateControl(L"STATIC", L"Include my &e-mail:", SS_CENTER | SS_CENTERIMAGE, Handle(), kAddressLabel,
                  text);
    HWND edit =
        CreateControl(L"EDIT", L"", ES_AUTOHSCROLL | WS_TABSTOP, Handle(), kAddress, text, WS_EX_CLIENTEDGE);
    SendMessageW(edit, EM_SETLIMITTEXT, kFeedbackAddressLimit, 0);
    CreateControl(L"BUTTON", Widen(kSendText).c_str(), BS_PUSHBUTTON | WS_TABSTOP, Handle(), kSend, title);
    LoadPictures();
    Layout();
    return true;
}

// The ratings' faces and the picture on "Send", at the window's resolution.
void TFeedbackForm::LoadPictures() {
    FLikeIcon = LoadIconImage(IDI_RATING_LIKE, Scaled(kRatingImage));
    FDislikeIcon = LoadIconImage(IDI_RATING_DISLIKE, Scaled(kRatingImage));
    const int sendImage = Scaled(kSendImage);
    const TIcon sendIcon = LoadIconImage(IDI_MENU_FEEDBACK, sendImage);
    FSendImages.Reset(SetButtonIcon(Control(kSend), sendIcon.Get(), sendImage, Scaled(5)));
    ShowRating();
}

void TFeedbackForm::OnDpiChanged(UINT) {
    LoadPictures();
}

void TFeedbackForm::Layout() {
    auto s = [this](int px) { return Scaled(px); };
    auto place = [this](int id, int x, int y, int w, int h) { Place(Control(id), x, y, w, h); };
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
        std::max(s(kAddressLabelWidth), TextWidth(Control(kAddressLabel), Font(kTextFont)) + s(8));
    place(kAddressLabel, 0, addressRowTop, labelWidth, s(kAddressRowHeight));
    place(kAddress, labelWidth, addressRowTop + s(4), width - labelWidth - s(kMargin),
          s(kAddressRowHeight) - s(8));
    place(kSend, width - s(kSendWidth) - s(kMargin),
          buttonRowTop + (s(kButtonRowHeight) - s(kSendHeight)) / 2, s(kSendWidth), s(kSendHeight));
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
    return TWindow::PreTranslateMessage(message);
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
    Close();
}

void TFeedbackForm::OnCommand(int id, int notifyCode, HWND) {
    if (id == kLike && (notifyCode == STN_CLICKED || notifyCode == STN_DBLCLK)) {
        OnLikeClick();
    } else if (id == kDislike && (notifyCode == STN_CLICKED || notifyCode == STN_DBLCLK)) {
        OnDislikeClick();
    } else if (id == kSend && notifyCode == BN_CLICKED) {
        OnSend();
    }
}

void TFeedbackForm::OnTimer(UINT_PTR id) {
    if (id == kTimerSending) {
        FSender.Poll();
    }
}

void TFeedbackForm::DrawRating(const DRAWITEMSTRUCT& item) {
    const bool like = item.CtlID == kLike;
    const bool selected = FRating == (like ? TRating::Like : TRating::Dislike);
    RECT box = item.rcItem;
    FillRect(item.hDC, &box, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_BTNFACE));
    DrawEdge(item.hDC, &box, selected ? BDR_SUNKENOUTER : BDR_RAISEDOUTER, BF_RECT);
    const int imageSize = Scaled(kRatingImage);
    const int imageLeft = box.left + Scaled(6);
    DrawIconEx(item.hDC, imageLeft, box.top + (box.bottom - box.top - imageSize) / 2,
               like ? FLikeIcon.Get() : FDislikeIcon.Get(), imageSize, imageSize, 0, nullptr, DI_NORMAL);
    SetBkMode(item.hDC, TRANSPARENT);
    SetTextColor(item.hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    const TSelectedObject font(item.hDC, Font(kTitleFont));
    RECT text = box;
    text.left = imageLeft + imageSize;
    DrawTextW(item.hDC, Widen(like ? kLikeText : kDislikeText).c_str(), -1, &text,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

LRESULT TFeedbackForm::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_DRAWITEM: {
            const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            if (item.CtlType != ODT_STATIC || (item.CtlID != kLike && item.CtlID != kDislike)) {
                return FALSE;
            }
            DrawRating(item);
            return TRUE;
        }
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
        default:
            return Default(message, wParam, lParam);
    }
}

}  // namespace perdurix::win
