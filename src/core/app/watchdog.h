// The watchdog's two commands on the selected entry, "Check Responsiveness" and "End Task".
// They run on the UI thread, at the user's request; the check cycle runs on the watch thread
// (core/engine/watch_engine.h). They are the UI thread's, so they live beside the controller.
#pragma once

#include <string>
#include <vector>

#include "core/engine/launcher.h"
#include "core/engine/window_match.h"
#include "core/ports.h"
#include "core/sysinfo/process_list.h"
#include "core/sysinfo/services.h"

namespace perdurix {

// What the watchdog's commands and the list editor ask of the main window.
class IEngineView {
  public:
    virtual ~IEngineView() = default;
    virtual void ShowStatusText(const std::string& text) = 0;
    // The application-starting cursor over all of the program's windows, or the default one.
    virtual void SetBusyCursor(bool busy) = 0;
};

struct TEnginePorts {
    IFileStore& Files;
    IProcessSystem& Processes;
    IServiceManager& Services;
    IWindowSystem& Windows;
    IShellRunner& Shell;
};

enum class TResponsiveness { NotRunning, Responding, NotResponding };

// The check cycle's name test: the candidate ends with the name, letters compared as Windows
// compares file names (FoldFileName).
bool NameMatches(const std::string& candidate, const std::string& name);

class TWatchdog {
  public:
    TWatchdog(TEnginePorts ports, IEngineView& view) : FPorts(ports), FView(view) {}

    TResponsiveness IsAppResponding(const std::string& name);
    // Ends every process with that image name, without waiting. False when nothing was asked
    // of the system (the name cannot be handed to taskkill).
    [[nodiscard]] bool EndTask(const std::string& name);

    // Filled by each window enumeration and used right after it.
    std::vector<TRunningWindow> RunningWindows;

  private:
    TEnginePorts FPorts;
    IEngineView& FView;
};

}  // namespace perdurix
