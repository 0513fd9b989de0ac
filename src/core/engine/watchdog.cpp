#include "core/engine/watchdog.h"

#include <algorithm>
#include <exception>

#include "core/text/text.h"

namespace perdurix {

bool NameMatches(const std::string& candidate, const std::string& name) {
    return EndsWith(FoldAscii(candidate), FoldAscii(name));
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
