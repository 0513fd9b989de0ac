#include "core/health/health_text.h"

#include <algorithm>
#include <cstdio>

namespace perdurix {

std::string WithThousands(uint64_t number) {
    const std::string digits = std::to_string(number);
    std::string text;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            text += ',';
        }
        text += digits[i];
    }
    return text;
}

uint64_t WholeMegabytes(uint64_t bytes) {
    return bytes / (uint64_t{1024} * 1024);
}

std::string FormatExitCode(uint32_t code) {
    if (code < 0x10000) {
        return std::to_string(code);
    }
    char text[16] = {};
    std::snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(code));
    return text;
}

std::string TimeOfDayText(TTimeOfDay time) {
    char text[8] = {};
    std::snprintf(text, sizeof(text), "%02d:%02d", time.Hour % 24, time.Minute % 60);
    return text;
}

std::string NotUnderstoodText(std::string_view word) {
    return "Rules not understood: " + std::string(word);
}

bool StoppedOnPurpose(const TRules& rules, uint32_t exitCode) {
    return std::find(rules.StoppedCodes.begin(), rules.StoppedCodes.end(), exitCode) !=
           rules.StoppedCodes.end();
}

std::string StoppedOnPurposeText(uint32_t exitCode) {
    return "Not started again: stopped on purpose, exit code " + FormatExitCode(exitCode);
}

}  // namespace perdurix
