#include "core/engine/windows.h"

#include "core/text/text.h"

namespace perdurix {

const TCalisanProgram* MatchWindow(const std::vector<TCalisanProgram>& RunningWindows,
                                   const std::string& name) {
    if (name.empty()) {
        return nullptr;  // no entry selected: nothing to look for, whatever windows lack a file
    }
    const std::string folded = FoldAscii(name);
    for (const TCalisanProgram& window : RunningWindows) {
        const size_t separator = window.FFilename.find_last_of("\\:");
        const std::string fileName =
            separator == std::string::npos ? window.FFilename : window.FFilename.substr(separator + 1);
        if (FoldAscii(fileName) == folded) {
            return &window;
        }
    }
    return nullptr;
}

}  // namespace perdurix
