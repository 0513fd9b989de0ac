// The feedback window's rules: the rating panels, the address check, the fields it posts and
// the answer that counts as received. TFeedbackForm forwards the user's clicks here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/app/identity.h"
#include "core/online/online_ports.h"
#include "core/ports.h"

namespace perdurix {

inline constexpr const char* kFeedbackEndpointPath = "/php/feedback.php";
inline constexpr int kFeedbackTimeoutMs = 3000;
inline constexpr int kFeedbackMessageLimit = 10000;
inline constexpr int kFeedbackAddressLimit = 100;

inline constexpr const char* kLikeText = "I like it!";
inline constexpr const char* kDislikeText = "I dislike it!";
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
    // The working-in-background cursor while the request runs, then the default one.
    virtual void ShowBusyCursor(bool busy) = 0;
    virtual void CloseWindow() = 0;
};

// "Send": checks the message and the address, posts over "https://" and then "http://", and
// tells the user how it went. A failed send leaves everything the user typed in place.
void SendFeedback(IFeedbackView& view,
                  IPrompts& prompts,
                  IFormPoster& poster,
                  const TAppIdentity& identity,
                  const std::string& webHost);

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
