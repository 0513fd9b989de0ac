// The feedback window's rules: the rating panels, the address check, the fields it posts, the
// answer that counts as received, and the send, which runs on a worker so that the window and
// the main window keep answering while the request waits for the network. TFeedbackForm
// forwards the user's clicks here.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/online/online_ports.h"
#include "core/online/published_result.h"
#include "core/ports.h"
#include "core/shared/identity.h"

namespace perdurix {

inline constexpr const char* kFeedbackEndpointPath = "/php/feedback.php";
// The whole request, from finding the host to the answer's last byte.
inline constexpr int kFeedbackDeadlineMs = 10000;
inline constexpr int kFeedbackMessageLimit = 10000;
inline constexpr int kFeedbackAddressLimit = 100;

inline constexpr const char* kLikeText = "I like it!";
inline constexpr const char* kDislikeText = "I dislike it!";
inline constexpr const char* kSendText = "Send";
inline constexpr const char* kSendingText = "Sending...";
inline constexpr const char* kInvalidAddressText = "Invalid e-mail address!";
inline constexpr const char* kFeedbackReceivedText = "Your feedback is received.\r\rThank you!";
inline constexpr const char* kFeedbackFailedText =
    "Something went wrong. Your feedback could not be delivered.\r\rPlease try again later.";

// At most one of the two panels is selected.
enum class TRating { None, Like, Dislike };

// A click on a selected panel clears the rating; a click on the other one moves it there.
TRating ClickRating(TRating current, TRating clicked);

// The whole address matches ^[a-zA-Z0-9_.+-]+@[a-zA-Z0-9-]+\.[a-zA-Z0-9-.]*[a-zA-Z0-9]+$ with
// plain ASCII classes: any letter outside A to Z fails.
bool IsValidEmailAddress(std::string_view address);

// The fields in the order the endpoint reads them; "email=" only with an address.
std::vector<std::string> FeedbackFields(const TAppIdentity& identity,
                                        TRating rating,
                                        std::string_view message,
                                        std::string_view address);

// "OK" exactly, once the answer's lines are joined again and the blanks around it trimmed.
bool IsFeedbackAccepted(std::string_view answer);

// The window as the send needs it.
class IFeedbackView {
  public:
    virtual ~IFeedbackView() = default;
    // The memo's lines joined by carriage return and line feed.
    virtual std::string MessageText() = 0;
    virtual std::string AddressText() = 0;
    virtual TRating Rating() = 0;
    virtual void FocusMessage() = 0;
    virtual void FocusAddress() = 0;
    // While a request runs: "Send" disabled and captioned "Sending...", and the
    // working-in-background cursor; afterwards as before.
    virtual void ShowSending(bool sending) = 0;
    virtual void CloseWindow() = 0;
};

// "Send" pressed: the fields to post, once the message and the address have passed their
// checks. Nothing when they have not; the user has been told (a beep with the focus in the
// memo, or "Invalid e-mail address!" with the focus in the address).
std::optional<std::vector<std::string>> CheckFeedback(IFeedbackView& view,
                                                      IPrompts& prompts,
                                                      const TAppIdentity& identity);

// One feedback post, made on a worker thread. It owns everything the post needs, so the window
// that started it may close (and abandon it) while the worker still waits for the network.
// Run publishes the outcome once; the window's thread reads nothing before that.
class TFeedbackRequest {
  public:
    TFeedbackRequest(std::shared_ptr<IFormPoster> poster, std::string url, std::vector<std::string> fields);

    // The worker's body, once: one post within kFeedbackDeadlineMs; any error counts as not
    // received.
    void Run() noexcept;
    bool IsDone() const { return FAccepted.IsPublished(); }
    // Whether the server received the feedback, once the post has ended; nothing before.
    std::optional<bool> Accepted() const {
        const bool* accepted = FAccepted.Get();
        return accepted != nullptr ? std::optional<bool>(*accepted) : std::nullopt;
    }

  private:
    std::shared_ptr<IFormPoster> FPoster;
    std::string FUrl;
    std::vector<std::string> FFields;
    TPublishedResult<bool> FAccepted;
};

// Runs a job on a thread that nobody waits for; throws when no thread is to be had.
using TStartWorker = std::function<void(std::function<void()>)>;

// "Send" and what follows, for one feedback window, on the window's thread. The post runs on a
// worker; the window calls Poll from a timer and hears the outcome there: "Success" and the
// window closes, or "Failure" and everything the user typed stays.
class TFeedbackSender {
  public:
    // `origin`: the scheme and host the feedback goes to (TWebHost::Origin).
    TFeedbackSender(IFeedbackView& view,
                    IPrompts& prompts,
                    std::shared_ptr<IFormPoster> poster,
                    TAppIdentity identity,
                    std::string origin,
                    TStartWorker startWorker);
    TFeedbackSender(const TFeedbackSender&) = delete;
    TFeedbackSender& operator=(const TFeedbackSender&) = delete;

    // A press while a request runs does nothing.
    void Send();
    bool IsSending() const { return FRequest != nullptr; }
    // When the request has ended: the window stops showing that it sends, and the user is told.
    void Poll();
    // The window closes while sending: its outcome is never shown. The worker keeps what it
    // uses and drops the result when it ends.
    void Abandon() { FRequest.reset(); }

  private:
    IFeedbackView& FView;
    IPrompts& FPrompts;
    std::shared_ptr<IFormPoster> FPoster;
    TAppIdentity FIdentity;
    std::string FOrigin;
    TStartWorker FStartWorker;
    std::shared_ptr<TFeedbackRequest> FRequest;
};

// The popup's link: the announced address when it is an "http://" or "https://" address,
// else the maker's home page. The address came from the network and goes to the shell, so a
// file path or another scheme never gets there.
std::string DownloadAddress(std::string_view currentUrl, std::string_view webHost);
// The maker's home page over https, where the popup sends the user when no download address
// is known.
std::string SecureHomePageAddress(std::string_view webHost);
// "Click to download" + " " + product + " " + version.
std::string PopupLinkText(std::string_view product, std::string_view version);

}  // namespace perdurix
