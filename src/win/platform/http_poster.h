// The form post over WinHTTP: one client for both schemes, a fresh session for every call.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/online/online_ports.h"

namespace perdurix::win {

// Posts the fields as a URL-encoded form and returns the body decoded by the answer's charset
// (UTF-8 when it names none). Over "https://" the body comes back whatever the HTTP status and
// the server's certificate is always validated by the system; over "http://" an error status
// fails the call. The whole request ends within `deadlineMs`, and reads at most
// kMaxAnswerBytes of the body. Throws std::runtime_error with the system's text on any
// failure.
std::string PostForm(const std::string& url, const std::vector<std::string>& fields, int deadlineMs);

// The code page that a charset name stands for; UTF-8 for names it does not know.
unsigned CodePageOfCharset(std::string_view charset);

class TWinFormPoster : public IFormPoster {
  public:
    std::string PostForm(const std::string& url,
                         const std::vector<std::string>& fields,
                         int deadlineMs) override {
        return win::PostForm(url, fields, deadlineMs);
    }
};

}  // namespace perdurix::win
