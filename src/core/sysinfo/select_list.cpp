#include "core/sysinfo/select_list.h"

#include <algorithm>

#include "core/text/text.h"

namespace perdurix {

namespace {

bool IsBlank(std::string_view text) {
    return TrimControl(text).empty();
}

// A path that holds nothing visible (seen under Wine for a process whose path cannot be read)
// is no path: the process shows by its file name then.
const std::string& LineOf(const TProcess& process) {
    return IsBlank(process.Path()) ? process.Name() : process.Path();
}

}  // namespace

std::vector<std::string> ProcessLines(IProcessSystem& system, IEnvironment& environment) {
    TProcesses processes(system);
    processes.ReadSystem();
    std::vector<std::string> lines;
    auto before = [&environment](const std::string& a, const std::string& b) {
        return environment.CompareText(a, b) < 0;
    };
    for (int32_t i = 0; i < processes.Count(); ++i) {
        const std::string& line = LineOf(*processes.At(i));
        if (IsBlank(line)) {
            continue;  // nothing to pick, and nothing a watch entry could find
        }
        const auto at = std::lower_bound(lines.begin(), lines.end(), line, before);
        if (at == lines.end() || environment.CompareText(*at, line) != 0) {
            lines.insert(at, line);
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
