// TFeedbackForm: the modal feedback window of Help > Send Feedback...
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <memory>
#include <string>

#include "core/app/identity.h"
#include "core/online/feedback.h"
#include "core/online/online_ports.h"
#include "core/ports.h"
#include "win/platform/handle.h"
#include "win/ui/prompts.h"
#include "win/ui/window.h"

namespace perdurix::win {

struct TFeedbackContext {
    // Shared with the worker that posts, which may outlive the window.
    std::shared_ptr<IFormPoster> Poster;
    TAppIdentity Identity;
    // The scheme and host the feedback goes to (TWebHost::Origin).
    std::string Origin;
    // Where the boxes go; null for the window's own, owned by the feedback window.
    IPrompts* Prompts = nullptr;
};

class TFeedbackForm : public TWindow, public IFeedbackView {
  public:
    static constexpr wchar_t kClassName[] = L"TFeedbackForm";
    // Looks for the outcome of a send while it runs.
    static constexpr UINT_PTR kTimerSending = 1;
    static constexpr UINT kSendingPollMs = 100;
    // Control identifiers (the end-to-end tests reach the controls by them).
    enum : int {
        kLike = 101,     // "I like it!"
        kDislike = 102,  // "I dislike it!"
        kTitleLabel = 103,
        kQuestionLabel = 104,
        kMessage = 105,
        kAddressLabel = 106,
        kAddress = 107,
        kSend = 108,  // "Send"
    };

    explicit TFeedbackForm(TFeedbackContext context);
    ~TFeedbackForm() override;

    // Creates the window (hidden) over `owner`, centred on the owner's screen. The tests drive a
    // created window directly.
    [[nodiscard]] bool Create(HWND owner);
    // Shows the window and runs it modally: the owner is disabled until the window closes.
    void ShowModal() { RunModal(Control(kMessage)); }

    // Escape closes the window from the message, the address and "Send".
    [[nodiscard]] bool PreTranslateMessage(MSG& message) override;

    // IFeedbackView
    std::string MessageText() override;
    std::string AddressText() override;
    TRating Rating() override { return FRating; }
    void FocusMessage() override;
    void FocusAddress() override;
    void ShowSending(bool sending) override;
    bool IsSending() const { return FSender.IsSending(); }
    void CloseWindow() override;

  protected:
    bool OnCreate() override;
    void Layout() override;
    void OnDpiChanged(UINT previousDpi) override;
    void OnCommand(int id, int notifyCode, HWND control) override;
    void OnTimer(UINT_PTR id) override;
    void OnClose() override { FormClose(); }
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  private:
    void LoadPictures();
    void DrawRating(const DRAWITEMSTRUCT& item);
    void OnLikeClick();
    void OnDislikeClick();
    void ShowRating();
    void OnSend();
    void FormClose();
    IPrompts& Prompts();

    TFeedbackContext FContext;
    TWinPrompts FOwnPrompts;
    TFeedbackSender FSender;
    TRating FRating = TRating::None;
    TIcon FLikeIcon;
    TIcon FDislikeIcon;
    TImageList FSendImages;
};

}  // namespace perdurix::win
