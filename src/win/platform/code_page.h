// The system's ANSI code page, in which the list file is written.
#pragma once

#include "core/ports.h"

namespace perdurix::win {

class TWinCodePage : public ICodePage {
  public:
    std::string ToUtf8(std::string_view ansi) override;
    // Nothing when a character of the text has no exact equivalent in the code page: a
    // best-fit look-alike or a "?" would silently change a path in the list.
    [[nodiscard]] std::optional<std::string> FromUtf8(std::string_view utf8) override;
};

}  // namespace perdurix::win
