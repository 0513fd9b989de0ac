#include "core/app/start_with_windows.h"

#include "core/text/text.h"

namespace perdurix {

namespace {

constexpr std::string_view kAutoSwitch = "/auto";

bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= 32;
}

}  // namespace

std::string RunCommandFor(const std::string& executable) {
    return "\"" + executable + "\" " + std::string(kAutoSwitch);
}

bool NamesProgram(std::string_view command, const std::string& executable, IEnvironment& environment) {
    std::string_view rest = TrimControl(command);
    std::string_view path;
    if (StartsWith(rest, "\"")) {
        const size_t closing = rest.find('"', 1);
        if (closing == std::string_view::npos) {
            return false;
        }
        path = rest.substr(1, closing - 1);
        rest.remove_prefix(closing + 1);
        // Windows reads text that follows the closing quote without a blank as more of the
        // program's name.
        if (!rest.empty() && !IsBlank(rest.front())) {
            return false;
        }
        rest = TrimControl(rest);
        if (!rest.empty() && rest != kAutoSwitch) {
            return false;
        }
    } else {
        path = rest;
        if (rest.size() > kAutoSwitch.size() && EndsWith(rest, kAutoSwitch) &&
            IsBlank(rest[rest.size() - kAutoSwitch.size() - 1])) {
            path = TrimControl(rest.substr(0, rest.size() - kAutoSwitch.size()));
        }
    }
    return !path.empty() && environment.SamePath(std::string(path), executable);
}

}  // namespace perdurix
