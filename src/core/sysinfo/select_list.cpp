#include "core/sysinfo/select_list.h"

#include <algorithm>
#include <cstdint>
#include <unordered_set>

#include "core/text/text.h"

namespace perdurix {

namespace {

bool IsBlank(std::string_view text) {
    return TrimControl(text).empty();
}

struct TKeyedLine {
    std::string Key;  // the line's sort key in the user's locale
    std::string Line;
};

}  // namespace

// The list is read once per opening and "Refresh", with a line per process of a machine that may
// run a thousand: so each line's key in the locale's order is made once and the keys are sorted,
// rather than the locale comparing whole paths a dozen times per line.
std::vector<std::string> ProcessLines(IProcessSystem& system, IEnvironment& environment) {
    std::vector<TKeyedLine> keyed;
    std::unordered_set<uint32_t> seen;  // a process listed twice by the system counts once
    system.EnumerateProcesses([&](uint32_t id, const std::string& name) {
        if (!seen.insert(id).second) {
            return;
        }
        // A path that holds nothing visible (seen under Wine for a process whose path cannot be
        // read) is no path: the process shows by its file name then.
        std::string line = system.ExecutablePath(id);
        if (IsBlank(line)) {
            line = name;
        }
        if (IsBlank(line)) {
            return;  // nothing to pick, and nothing a watch entry could find
        }
        std::string key = environment.SortKey(line);
        keyed.push_back({std::move(key), std::move(line)});
    });
    // Stable, so that of lines equal in that order the first in the system's order stays.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const TKeyedLine& a, const TKeyedLine& b) { return a.Key < b.Key; });
    std::vector<std::string> lines;
    lines.reserve(keyed.size());
    for (size_t i = 0; i < keyed.size(); ++i) {
        if (i == 0 || keyed[i].Key != keyed[i - 1].Key) {
            lines.push_back(std::move(keyed[i].Line));
        }
    }
    return lines;
}

std::vector<std::string> ServiceLines(IServiceManager& services, IEnvironment& environment) {
    // Without the service manager the list stays empty; the user sees that.
    std::vector<std::string> lines = services.RunningServices().Names;
    std::stable_sort(lines.begin(), lines.end(), [&environment](const std::string& a, const std::string& b) {
        return environment.CompareText(a, b) < 0;
    });
    return lines;
}

std::string FileNamePart(const std::string& line) {
    const size_t separator = line.find_last_of("\\:");
    return separator == std::string::npos ? line : line.substr(separator + 1);
}

TEntryFields EntryForLine(const std::string& line, TListMode mode, IFileStore& files) {
    if (mode == TListMode::ServiceList) {
        return {line, kServiceMarker};
    }
    if (files.Exists(line)) {
        return {FileNamePart(line), line};
    }
    return {line, ""};
}

TSelectList::TSelectList(TSelectPorts ports, TListMode& mode, ISelectView& view)
    : FPorts(ports), FMode(mode), FView(view) {}

void TSelectList::Refresh() {
    FLines = FMode == TListMode::ServiceList ? ServiceLines(FPorts.Services, FPorts.Environment)
                                             : ProcessLines(FPorts.Processes, FPorts.Environment);
    FView.ShowLines(FLines);
}

void TSelectList::ShowProcessList() {
    FMode = TListMode::ProcessList;
    Refresh();
}

void TSelectList::ShowServiceList() {
    if (!FPorts.Environment.IsUserAnAdmin()) {
        FPorts.Prompts.ShowMessage("Administrator privileges are required!", "WARNING", MessageKind::Warning);
        return;
    }
    FMode = TListMode::ServiceList;
    Refresh();
}

void TSelectList::ExportLines() {
    TFileDialogOptions options;
    options.Filters = {{"Text File (*.txt)", "*.txt"}};
    options.DefaultExtension = "txt";
    if (const std::optional<std::string> file = FPorts.Dialogs.SaveFile(options)) {
        FPorts.Files.ReplaceWhole(*file, Utf8FileWithBom(FLines));
    }
}

std::optional<TEntryFields> TSelectList::Accept(int selectedIndex) {
    if (selectedIndex < 0 || selectedIndex >= static_cast<int>(FLines.size())) {
        FPorts.Prompts.Beep();
        return std::nullopt;
    }
    return EntryForLine(FLines[static_cast<size_t>(selectedIndex)], FMode, FPorts.Files);
}

}  // namespace perdurix
