#include "core/sysinfo/system_error.h"

namespace perdurix {

std::string ESystemError::Compose(const std::string& AMsg, std::string_view systemText) {
    while (!systemText.empty() &&
           (static_cast<unsigned char>(systemText.back()) < 33 || systemText.back() == '.')) {
        systemText.remove_suffix(1);
    }
    if (AMsg.empty()) {
        return std::string(systemText);
    }
    return AMsg + "\r\nSystem giving message: " + std::string(systemText);
}

ESystemError::ESystemError(const std::string& AMsg, std::string_view systemText)
    : std::runtime_error(Compose(AMsg, systemText)) {}

}  // namespace perdurix
