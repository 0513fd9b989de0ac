// The exception raised when a system call that must succeed fails. Its message is the
// system's own text for the error, so the user reads what Windows says went wrong.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace perdurix {

class ESystemError : public std::runtime_error {
  public:
    // `systemText` is the system's message for the last error code, as the system gives it.
    ESystemError(const std::string& AMsg, std::string_view systemText);

    // The message rule: the system text without its trailing control characters, blanks and
    // full stops; after `AMsg` and "\r\nSystem giving message: " when `AMsg` is not empty.
    static std::string Compose(const std::string& AMsg, std::string_view systemText);
};

}  // namespace perdurix
