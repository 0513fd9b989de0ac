#include "core/sysinfo/system_error.h"

namespace perdurix {

std::string TrimSystemText(std::string_view systemText) {
    while (!systemText.empty() &&
           (static_cast<unsigned char>(systemText.back()) < 33 || systemText.back() == '.')) {
        systemText.remove_suffix(1);
    }
    return std::string(systemText);
}

std::string ESystemError::Compose(uint32_t code, const std::string& systemText, const std::string& context) {
    if (context.empty()) {
        return systemText;
    }
    std::string message = context + "\r\nWindows reported an error: " + systemText;
    if (code != 0) {
        message += " (code " + std::to_string(code) + ")";
    }
    return message;
}

ESystemError::ESystemError(uint32_t code, std::string_view systemText, const std::string& context)
    : std::runtime_error(Compose(code, TrimSystemText(systemText), context)),
      FCode(code),
      FSystemText(TrimSystemText(systemText)),
      FContext(context) {}

uint32_t SystemErrorCode(const std::exception& error) {
    const auto* systemError = dynamic_cast<const ESystemError*>(&error);
    return systemError != nullptr ? systemError->Code() : 0;
}

std::string DiagnosticText(const std::exception& error) {
    std::string text;
    for (const char* c = error.what(); *c != '\0'; ++c) {
        if (*c == '\r') {
            continue;
        }
        text += *c == '\n' ? std::string(" / ") : std::string(1, *c);
    }
    const uint32_t code = SystemErrorCode(error);
    const std::string named = "(code " + std::to_string(code) + ")";
    if (code != 0 && text.find(named) == std::string::npos) {
        text += " " + named;
    }
    return text;
}

}  // namespace perdurix
