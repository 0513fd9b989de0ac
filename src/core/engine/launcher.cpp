#include "core/engine/launcher.h"

namespace perdurix {

std::string StartPath(const std::string& startfile) {
    if (startfile.empty() || startfile.front() != '"') {
        return startfile;
    }
    const std::string rest = startfile.substr(1);
    const size_t close = rest.find('"');
    return close == std::string::npos ? std::string() : rest.substr(0, close);
}

std::string FolderOf(const std::string& file) {
    const size_t separator = file.find_last_of("\\:");
    if (separator == std::string::npos) {
        return {};
    }
    const bool keepSeparator = file[separator] == ':' || (separator > 0 && file[separator - 1] == ':');
    return file.substr(0, keepSeparator ? separator + 1 : separator);
}

TLaunch PlanLaunch(const std::string& startfile, const std::string& startdir, TStartDirectoryMode mode) {
    TLaunch launch;
    launch.File = StartPath(startfile);
    if (!startfile.empty() && startfile.front() == '"') {
        const std::string rest = startfile.substr(1);
        const size_t last = rest.rfind('"');
        launch.Parameters = last == std::string::npos ? rest : rest.substr(last + 1);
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

}  // namespace perdurix
