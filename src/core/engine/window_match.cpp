#include "core/engine/window_match.h"

#include "core/text/text.h"

namespace perdurix {

std::vector<const TRunningWindow*> MatchWindows(const std::vector<TRunningWindow>& RunningWindows,
                                                const std::string& name) {
    std::vector<const TRunningWindow*> matches;
    if (name.empty()) {
        return matches;  // no entry selected: nothing to look for, whatever windows lack a file
    }
    const std::string folded = FoldFileName(name);
    for (const TRunningWindow& window : RunningWindows) {
        const size_t separator = window.FFilename.find_last_of("\\:");
        const std::string fileName =
            separator == std::string::npos ? window.FFilename : window.FFilename.substr(separator + 1);
        if (FoldFileName(fileName) == folded) {
            matches.push_back(&window);
        }
    }
    return matches;
}

const TRunningWindow* MatchWindow(const std::vector<TRunningWindow>& RunningWindows,
                                  const std::string& name) {
    const std::vector<const TRunningWindow*> matches = MatchWindows(RunningWindows, name);
    return matches.empty() ? nullptr : matches.front();
}

}  // namespace perdurix
