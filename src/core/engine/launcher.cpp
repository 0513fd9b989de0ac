#include "core/engine/launcher.h"

#include "core/text/text.h"

namespace perdurix {

std::string StartPath(const std::string& startfile) {
    if (startfile.empty() || startfile.front() != '"') {
        return startfile;
    }
    const std::string rest = startfile.substr(1);
    const size_t close = rest.find('"');
    return close == std::string::npos ? std::string() : rest.substr(0, close);
}

bool IsBareFileName(std::string_view file) {
    return !file.empty() && file.find_first_of("\\/:") == std::string_view::npos;
}

TLaunch PlanLaunch(const std::string& startfile, const std::string& startdir, TStartDirectoryMode mode) {
    TLaunch launch;
    launch.File = StartPath(startfile);
    if (!startfile.empty() && startfile.front() == '"') {
        // The parameters follow the quote that closes the path, so that quoted arguments of
        // their own ("x y") are kept. Without a closing quote there is no path, and the whole
        // rest is handed on, as the shell would see it.
        const std::string rest = startfile.substr(1);
        const size_t close = rest.find('"');
        launch.Parameters = close == std::string::npos ? rest : rest.substr(close + 1);
    }
    if (!startdir.empty()) {
        launch.Directory = startdir;
    } else if (mode == TStartDirectoryMode::UseExecutableDirectory) {
        launch.Directory = FolderOf(launch.File);
    }
    return launch;
}

std::optional<std::string> QuotedName(const std::string& name) {
    if (name.find('"') != std::string::npos) {
        return std::nullopt;
    }
    return "\"" + name + "\"";
}

namespace {

bool HoldsWildcard(const std::string& name) {
    return name.find_first_of("*?") != std::string::npos;
}

}  // namespace

std::optional<std::string> TaskkillParameters(const std::string& name) {
    const auto quoted = QuotedName(name);
    if (!quoted || HoldsWildcard(name)) {
        return std::nullopt;
    }
    return "/F /IM " + *quoted;
}

std::string TaskkillRefusal(const std::string& name) {
    // The reason comes before the name, so that a long name cannot push it out of the status bar.
    if (HoldsWildcard(name)) {
        return "Nothing ended: \"*\" or \"?\" would make taskkill end other programs too: " + name;
    }
    return "Nothing ended: a double quote cannot be in a program file name: " + name;
}

}  // namespace perdurix
