// The exception raised when a system call that must succeed fails. It keeps the system's
// error code beside the system's own text for it, so the user reads what Windows says went
// wrong and a maintainer also gets the number to look up.
#pragma once

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

namespace perdurix {

// The system's text for an error without what it ends in: line ends, blanks, control
// characters and full stops ("Access is denied.\r\n" gives "Access is denied").
std::string TrimSystemText(std::string_view systemText);

class ESystemError : public std::runtime_error {
  public:
    // `code` is the system's error code (0 when none is known), `systemText` its message as the
    // system gives it, `context` what the program was doing (may be empty).
    ESystemError(uint32_t code, std::string_view systemText, const std::string& context = {});

    uint32_t Code() const { return FCode; }
    // The system's text, trimmed.
    const std::string& SystemText() const { return FSystemText; }
    const std::string& Context() const { return FContext; }

    // The message: the system's text alone without a context; else the context, and on the next
    // line "Windows reported an error: ", the text and " (code N)" when the code is known.
    static std::string Compose(uint32_t code, const std::string& systemText, const std::string& context);

  private:
    uint32_t FCode;
    std::string FSystemText;
    std::string FContext;
};

// The code of an ESystemError, 0 for any other exception.
uint32_t SystemErrorCode(const std::exception& error);

// One line for the diagnostics: the message with its line breaks joined, and an ESystemError's
// code when the message does not already name it.
std::string DiagnosticText(const std::exception& error);

}  // namespace perdurix
