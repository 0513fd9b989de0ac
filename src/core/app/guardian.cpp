#include "core/app/guardian.h"

#include <algorithm>

#include "core/app/single_instance.h"

namespace perdurix {

namespace {

// A whole decimal number of 32 bits, nothing before or after it.
std::optional<uint32_t> ReadNumber(std::string_view text) {
    if (text.empty() || text.size() > 10) {
        return std::nullopt;
    }
    uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (value > UINT32_MAX) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

}  // namespace

std::chrono::milliseconds TGuardianBackoff::Ended(std::chrono::milliseconds ranFor) {
    if (ranFor >= kQuickEnd) {
        FQuickEnds = 0;
        return std::chrono::milliseconds(0);
    }
    ++FQuickEnds;
    std::chrono::milliseconds wait = kFirstWait;
    // Doubled up to the cap, never shifted past it: the count grows for as long as it keeps
    // ending, which may be for months.
    for (unsigned i = 1; i < FQuickEnds && wait < kLongestWait; ++i) {
        wait *= 2;
    }
    return std::min<std::chrono::milliseconds>(wait, kLongestWait);
}

std::chrono::milliseconds GuardianRestartDelay(std::optional<std::chrono::milliseconds> sinceLastRestart) {
    if (!sinceLastRestart || *sinceLastRestart >= kGuardianRestartSpacing) {
        return std::chrono::milliseconds(0);
    }
    // A clock that went back says nothing of how long ago it was: a whole spacing, to be safe.
    if (*sinceLastRestart < std::chrono::milliseconds(0)) {
        return kGuardianRestartSpacing;
    }
    return kGuardianRestartSpacing - *sinceLastRestart;
}

const char* DeliberateEndText(TDeliberateEnd reason) {
    switch (reason) {
        case TDeliberateEnd::Exit:
            return "Exit";
        case TDeliberateEnd::ResetToDefaults:
            return "Reset to Defaults";
        case TDeliberateEnd::OptionOff:
            return "option off";
        case TDeliberateEnd::SessionEnd:
            return "session end";
        case TDeliberateEnd::FolderTaken:
            return "data folder taken";
    }
    return "";
}

std::string DeliberateEndEventName(std::string_view folderKey, uint32_t processId) {
    return "Local\\Perdurix.Guard." + DataFolderHash(folderKey) + "." + std::to_string(processId);
}

std::string QuoteArgument(std::string_view argument) {
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are read in pairs; the quote itself is escaped.
        const size_t copies = c == '"' ? backslashes * 2 + 1 : backslashes;
        quoted.append(copies, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, '\\');
    quoted += '"';
    return quoted;
}

std::optional<TGuardCommand> ParseGuardCommand(const std::vector<std::string>& arguments) {
    if (arguments.size() != 3 || arguments[0] != kGuardSwitch || arguments[2].empty()) {
        return std::nullopt;
    }
    const std::optional<uint32_t> processId = ReadNumber(arguments[1]);
    if (!processId || *processId == 0) {
        return std::nullopt;
    }
    return TGuardCommand{*processId, arguments[2]};
}

std::string GuardCommandLine(std::string_view executable, uint32_t processId, std::string_view dataFolder) {
    return QuoteArgument(executable) + " " + kGuardSwitch + " " + std::to_string(processId) + " " +
           QuoteArgument(dataFolder);
}

std::optional<TRestartFacts> ParseRestartFacts(const std::vector<std::string>& arguments) {
    const auto restarted = std::find(arguments.begin(), arguments.end(), kRestartedSwitch);
    if (restarted == arguments.end()) {
        return std::nullopt;
    }
    TRestartFacts facts;
    if (restarted + 1 != arguments.end()) {
        facts.ExitCode = ReadNumber(*(restarted + 1));
    }
    const auto guardian = std::find(arguments.begin(), arguments.end(), kGuardianSwitch);
    if (guardian != arguments.end() && guardian + 1 != arguments.end()) {
        facts.GuardianId = ReadNumber(*(guardian + 1));
    }
    return facts;
}

std::string RestartCommandLine(std::string_view executable, const TRestartFacts& facts) {
    std::string line = QuoteArgument(executable) + " " + kAutoSwitch + " " + kRestartedSwitch;
    if (facts.ExitCode) {
        line += " " + std::to_string(*facts.ExitCode);
    }
    if (facts.GuardianId) {
        line += std::string(" ") + kGuardianSwitch + " " + std::to_string(*facts.GuardianId);
    }
    return line;
}

}  // namespace perdurix
