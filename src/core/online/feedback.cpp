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

void SendFeedback(IFeedbackView& view,
                  IPrompts& prompts,
                  IFormPoster& poster,
                  const TAppIdentity& identity,
                  const std::string& webHost) {
    const std::string message(TrimControl(view.MessageText()));
    if (message.empty()) {
        try {
            view.FocusMessage();
        } catch (const std::exception&) {
        }
        prompts.Beep();
        return;
    }
    const std::string address(TrimControl(view.AddressText()));
    if (!address.empty() && !IsValidEmailAddress(address)) {
        try {
            view.FocusAddress();
        } catch (const std::exception&) {
        }
        prompts.ShowMessage(kInvalidAddressText, "Failure", MessageKind::Error);
        return;
    }

    bool accepted = false;
    try {
        const std::vector<std::string> fields = FeedbackFields(identity, view.Rating(), message, address);
        const std::string endpoint = webHost + kFeedbackEndpointPath;
        std::string answer;
        view.ShowBusyCursor(true);
        try {
            answer = poster.PostForm("https://" + endpoint, fields, kFeedbackTimeoutMs);
        } catch (const std::exception&) {
            try {
                answer = poster.PostForm("http://" + endpoint, fields, kFeedbackTimeoutMs);
            } catch (const std::exception&) {
                answer.clear();
            }
        }
        view.ShowBusyCursor(false);
        accepted = IsFeedbackAccepted(answer);
    } catch (const std::exception&) {
        view.ShowBusyCursor(false);
        accepted = false;
    }

    if (accepted) {
        prompts.ShowMessage(kFeedbackReceivedText, "Success", MessageKind::Information);
        view.CloseWindow();
    } else {
        prompts.ShowMessage(kFeedbackFailedText, "Failure", MessageKind::Error);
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
