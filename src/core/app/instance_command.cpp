#include "core/app/instance_command.h"

#include <charconv>

#include "core/text/text.h"

namespace perdurix {

namespace {

struct TCommandWord {
    const char* Word;
    TInstanceCommandKind Kind;
};
constexpr TCommandWord kCommandWords[] = {
    {"/check", TInstanceCommandKind::Check},
    {"/pause", TInstanceCommandKind::Pause},
    {"/resume", TInstanceCommandKind::Resume},
    {"/exit", TInstanceCommandKind::Exit},
};

const char* WordOf(TInstanceCommandKind kind) {
    for (const TCommandWord& word : kCommandWords) {
        if (word.Kind == kind) {
            return word.Word;
        }
    }
    return "";
}

// Decimal digits only: no sign, no blanks, no "0x".
std::optional<int> PauseMinutesOf(std::string_view text) {
    int minutes = 0;
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return std::nullopt;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), minutes, 10);
    if (error != std::errc() || end != text.data() + text.size() || minutes < kMinPauseMinutes ||
        minutes > kMaxPauseMinutes) {
        return std::nullopt;
    }
    return minutes;
}

}  // namespace

TCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    if (arguments.empty()) {
        return TNotACommand{};
    }
    const std::string first = FoldAscii(arguments.front());
    for (const TCommandWord& word : kCommandWords) {
        if (first != word.Word) {
            continue;
        }
        if (word.Kind == TInstanceCommandKind::Pause) {
            if (arguments.size() != 2) {
                return TBadCommand{};
            }
            if (const std::optional<int> minutes = PauseMinutesOf(arguments[1])) {
                return TInstanceCommand{word.Kind, *minutes};
            }
            return TBadCommand{};
        }
        if (arguments.size() != 1) {
            return TBadCommand{};
        }
        return TInstanceCommand{word.Kind, 0};
    }
    return TNotACommand{};
}

std::vector<std::string> CommandArguments(const TInstanceCommand& command) {
    std::vector<std::string> arguments{WordOf(command.Kind)};
    if (command.Kind == TInstanceCommandKind::Pause) {
        arguments.push_back(std::to_string(command.PauseMinutes));
    }
    return arguments;
}

std::string CommandText(const TInstanceCommand& command) {
    std::string text;
    for (const std::string& argument : CommandArguments(command)) {
        text += text.empty() ? argument : " " + argument;
    }
    return text;
}

TCommandExitCode ExitCodeOf(TCommandAnswer answer) {
    return answer == TCommandAnswer::Taken ? kCommandTaken : kCommandRefused;
}

TCommandAnswer PolicyAnswer(const TInstanceCommand& command, const TPolicies& policies) {
    if (command.Kind == TInstanceCommandKind::Exit && policies.DisableExit.value_or(false)) {
        return TCommandAnswer::Refused;
    }
    return TCommandAnswer::Taken;
}

}  // namespace perdurix
