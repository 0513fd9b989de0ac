#include "core/engine/watchdog.h"

#include <algorithm>
#include <exception>

#include "core/text/text.h"

namespace perdurix {

bool NameMatches(const std::string& candidate, const std::string& name) {
    return EndsWith(FoldAscii(candidate), FoldAscii(name));
}

int TWatchdog::CheckRows(const TWatchGrid& S, const TOptions& options) {
    int entries = 0;
    // Rows are read afresh each time: the list may change while window events are handled.
    for (int row = 1; row < S.RowCount(); ++row) {
        if (row > 1) {
            FView.ProcessMessages();
            if (FView.ApplicationEnding()) {
                break;
            }
        }
        const std::string name = S.Cell(kProcessColumn, row);
        const std::string start(TrimControl(S.Cell(kStartColumn, row)));
        const std::string directory(TrimControl(S.Cell(kDirectoryColumn, row)));
        if (name.empty()) {
            continue;
        }
        ++entries;
        if (start == kServiceMarker) {
            CheckService(name);
        } else {
            CheckProcess(name, start, directory, options);
        }
    }
    return entries;
}

void TWatchdog::CheckService(const std::string& name) {
    std::vector<std::string> running;
    FPorts.Services.ServiceGetList("", kServiceWin32, kServiceStateAll, running);
    const bool runs = std::any_of(running.begin(), running.end(),
                                  [&](const std::string& service) { return NameMatches(service, name); });
    if (runs) {
        return;
    }
    if (const auto quoted = QuotedName(name)) {
        FPorts.Shell.OpenSystemTool(true, TSystemTool::Net, "start " + *quoted, TShowMode::Normal);
    } else {
        FView.ShowStatusText("Error: " + name);
    }
}

bool TWatchdog::ProcessRuns(const std::string& name) {
    TProcesses processes(FPorts.Processes);
    processes.ReadSystem();
    for (int32_t i = 0; i < processes.Count(); ++i) {
        if (NameMatches(processes.GetItem(i).Fullname(), name)) {
            return true;
        }
    }
    return false;
}

void TWatchdog::CheckProcess(const std::string& name,
                             const std::string& start,
                             const std::string& directory,
                             const TOptions& options) {
    const std::string path = StartPath(start);
    if (!FPorts.Files.Exists(path)) {
        FView.ShowStatusText("File not found: " + path);
        return;
    }
    if (!ProcessRuns(name)) {
        try {
            ProgramiCalistir(start, directory, options.StartDirectory);
        } catch (const std::exception&) {
            FView.ShowStatusText("Error: " + start);
        }
    } else if (options.RestartUnresponsive) {
        RestartIfHung(name, start, directory, options.StartDirectory);
    }
}

void TWatchdog::ProgramiCalistir(const std::string& startfile,
                                 const std::string& startdir,
                                 TStartDirectoryMode mode) {
    const TLaunch launch = PlanLaunch(startfile, startdir, mode);
    FPorts.Shell.Open(true, launch.File, launch.Parameters, launch.Directory, TShowMode::Normal);
}

// The window tested is the one the enumeration matched to the entry, never another program's
// window that happens to show the same title.
void TWatchdog::RestartIfHung(const std::string& name,
                              const std::string& start,
                              const std::string& directory,
                              TStartDirectoryMode mode) {
    FPorts.Windows.EnumerateWindows(RunningWindows);
    const TCalisanProgram* window = MatchWindow(RunningWindows, name);
    if (window == nullptr || !FPorts.Windows.WindowExists(window->FHandle) ||
        FPorts.Windows.IsWindowResponding(window->FHandle)) {
        return;
    }
    if (!EndTask(name)) {
        return;
    }
    FView.DelayWithMessages(1000);
    ProgramiCalistir(start, directory, mode);
}

TResponsiveness TWatchdog::IsAppResponding(const std::string& name) {
    FView.SetBusyCursor(true);
    try {
        FPorts.Windows.EnumerateWindows(RunningWindows);
    } catch (...) {
        FView.SetBusyCursor(false);
        throw;
    }
    FView.SetBusyCursor(false);
    const TCalisanProgram* window = MatchWindow(RunningWindows, name);
    if (window == nullptr || !FPorts.Windows.WindowExists(window->FHandle)) {
        return TResponsiveness::NotRunning;
    }
    return FPorts.Windows.IsWindowResponding(window->FHandle) ? TResponsiveness::Responding
                                                              : TResponsiveness::NotResponding;
}

bool TWatchdog::EndTask(const std::string& name) {
    const auto parameters = TaskkillParameters(name);
    if (!parameters) {
        FView.ShowStatusText(TaskkillRefusal(name));
        return false;
    }
    FPorts.Shell.OpenSystemTool(false, TSystemTool::Taskkill, *parameters, TShowMode::Hidden);
    return true;
}

}  // namespace perdurix
