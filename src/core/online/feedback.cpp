#include "core/online/feedback.h"

#include <exception>

#include "core/online/update_check.h"
#include "core/text/text.h"

namespace perdurix {

namespace {

bool IsAsciiAlnum(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool AllOf(std::string_view text, bool (*accepts)(char)) {
    for (const char c : text) {
        if (!accepts(c)) {
            return false;
        }
    }
    return true;
}

bool IsLocalChar(char c) {
    return IsAsciiAlnum(c) || c == '_' || c == '.' || c == '+' || c == '-';
}
bool IsLabelChar(char c) {
    return IsAsciiAlnum(c) || c == '-';
}
bool IsDomainChar(char c) {
    return IsAsciiAlnum(c) || c == '-' || c == '.';
}

}  // namespace

TRating ClickRating(TRating current, TRating clicked) {
    return current == clicked ? TRating::None : clicked;
}

// The pattern read as plain rules: a local part of its class up to the only "@" (the class has
// no "@"); then a first label without dots up to the first dot, which must be there; then a
// tail of letters, digits, "-" and "." that ends in a letter or digit.
bool IsValidEmailAddress(std::string_view address) {
    const size_t at = address.find('@');
    if (at == std::string_view::npos || at == 0) {
        return false;
    }
    const std::string_view local = address.substr(0, at);
    const std::string_view domain = address.substr(at + 1);
    const size_t dot = domain.find('.');
    if (!AllOf(local, IsLocalChar) || dot == std::string_view::npos || dot == 0) {
        return false;
    }
    const std::string_view label = domain.substr(0, dot);
    const std::string_view tail = domain.substr(dot + 1);
    return AllOf(label, IsLabelChar) && !tail.empty() && AllOf(tail, IsDomainChar) &&
           IsAsciiAlnum(tail.back());
}

std::vector<std::string> FeedbackFields(const TAppIdentity& identity,
                                        TRating rating,
                                        std::string_view message,
                                        std::string_view address) {
    std::string body;
    if (rating == TRating::Like) {
        body = std::string(kLikeText) + "\r";
    } else if (rating == TRating::Dislike) {
        body = std::string(kDislikeText) + "\r";
    }
    body += message;
    std::vector<std::string> fields{"cmd=feedback", "appname=" + identity.AppCaption,
                                    "version=" + identity.AppVersion, "feedback=" + body};
    if (!address.empty()) {
        fields.push_back("email=" + std::string(address));
    }
    return fields;
}

bool IsFeedbackAccepted(std::string_view answer) {
    std::string joined;
    for (const std::string& line : SplitLines(answer)) {
        joined += line + "\r\n";
    }
    return TrimControl(joined) == "OK";
}

std::optional<std::vector<std::string>> CheckFeedback(IFeedbackView& view,
                                                      IPrompts& prompts,
                                                      const TAppIdentity& identity) {
    const std::string message(TrimControl(view.MessageText()));
    if (message.empty()) {
        try {
            view.FocusMessage();
        } catch (const std::exception&) {
        }
        prompts.Beep();
        return std::nullopt;
    }
    const std::string address(TrimControl(view.AddressText()));
    if (!address.empty() && !IsValidEmailAddress(address)) {
        try {
            view.FocusAddress();
        } catch (const std::exception&) {
        }
        prompts.ShowMessage(kInvalidAddressText, "Failure", MessageKind::Error);
        return std::nullopt;
    }
    return FeedbackFields(identity, view.Rating(), message, address);
}

TFeedbackRequest::TFeedbackRequest(std::shared_ptr<IFormPoster> poster,
                                   std::string url,
                                   std::vector<std::string> fields)
    : FPoster(std::move(poster)), FUrl(std::move(url)), FFields(std::move(fields)) {}

void TFeedbackRequest::Run() noexcept {
    bool accepted = false;
    try {
        // One post: a failed one is not tried again in clear text (see web_host.h).
        accepted = IsFeedbackAccepted(FPoster->PostForm(FUrl, FFields, kFeedbackDeadlineMs));
    } catch (...) {
        // Not received, whatever went wrong.
    }
    FAccepted.Publish(accepted);
}

TFeedbackSender::TFeedbackSender(IFeedbackView& view,
                                 IPrompts& prompts,
                                 std::shared_ptr<IFormPoster> poster,
                                 TAppIdentity identity,
                                 std::string origin,
                                 TStartWorker startWorker)
    : FView(view),
      FPrompts(prompts),
      FPoster(std::move(poster)),
      FIdentity(std::move(identity)),
      FOrigin(std::move(origin)),
      FStartWorker(std::move(startWorker)) {}

void TFeedbackSender::Send() {
    if (IsSending()) {
        return;
    }
    std::optional<std::vector<std::string>> fields = CheckFeedback(FView, FPrompts, FIdentity);
    if (!fields) {
        return;
    }
    auto request =
        std::make_shared<TFeedbackRequest>(FPoster, FOrigin + kFeedbackEndpointPath, std::move(*fields));
    FRequest = request;
    FView.ShowSending(true);
    try {
        FStartWorker([request] { request->Run(); });
    } catch (const std::exception&) {
        // No thread to be had: the send failed like any other.
        FRequest.reset();
        FView.ShowSending(false);
        FPrompts.ShowMessage(kFeedbackFailedText, "Failure", MessageKind::Error);
    }
}

void TFeedbackSender::Poll() {
    const std::optional<bool> accepted = FRequest ? FRequest->Accepted() : std::nullopt;
    if (!accepted) {
        return;
    }
    FRequest.reset();
    FView.ShowSending(false);
    if (*accepted) {
        FPrompts.ShowMessage(kFeedbackReceivedText, "Success", MessageKind::Information);
        FView.CloseWindow();
    } else {
        FPrompts.ShowMessage(kFeedbackFailedText, "Failure", MessageKind::Error);
    }
}

std::string SecureHomePageAddress(std::string_view webHost) {
    return "https://" + std::string(webHost) + "/";
}

std::string DownloadAddress(std::string_view currentUrl, std::string_view webHost) {
    const std::string scheme = FoldAscii(currentUrl.substr(0, 8));
    const bool web = (StartsWith(scheme, "https://") && currentUrl.size() > 8) ||
                     (StartsWith(scheme, "http://") && currentUrl.size() > 7);
    return web ? std::string(currentUrl) : SecureHomePageAddress(webHost);
}

std::string PopupLinkText(std::string_view product, std::string_view version) {
    return "Click to download " + std::string(product) + " " + std::string(version);
}

}  // namespace perdurix
