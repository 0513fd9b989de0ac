#include "core/app/watchdog.h"

#include <algorithm>
#include <exception>

#include "core/text/text.h"

namespace perdurix {

bool NameMatches(const std::string& candidate, const std::string& name) {
    return EndsWith(FoldFileName(candidate), FoldFileName(name));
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
    // Every instance's window counts: a hung one is not hidden by a healthy one above it.
    bool running = false;
    for (const TRunningWindow* window : MatchWindows(RunningWindows, name)) {
        if (!FPorts.Windows.WindowExists(window->FHandle)) {
            continue;
        }
        running = true;
        if (!FPorts.Windows.IsWindowResponding(window->FHandle)) {
            return TResponsiveness::NotResponding;
        }
    }
    return running ? TResponsiveness::Responding : TResponsiveness::NotRunning;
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
