// The watchdog: the check cycle over the watch list, the launcher, and the hung-program
// restart with its two commands "Check Responsiveness" and "End Task".
#pragma once

#include <string>
#include <vector>

#include "core/engine/launcher.h"
#include "core/engine/windows.h"
#include "core/ports.h"
#include "core/sysinfo/process_list.h"
#include "core/sysinfo/services.h"
#include "core/watchlist/grid.h"

namespace perdurix {

// What the watchdog asks of the user interface while it works.
class IEngineView {
  public:
    virtual ~IEngineView() = default;
    virtual void ShowStatusText(const std::string& text) = 0;
    // The application-starting cursor over all of the program's windows, or the default one.
    virtual void SetBusyCursor(bool busy) = 0;
    // Handles every pending window event, then returns.
    virtual void ProcessMessages() = 0;
    // Returns after `ms` milliseconds, having handled window events meanwhile.
    virtual void DelayWithMessages(int ms) = 0;
    // True once the user asked the program to end (the cycle then stops early).
    virtual bool ApplicationEnding() = 0;
};

struct TEnginePorts {
    IFileStore& Files;
    IProcessSystem& Processes;
    IServiceManager& Services;
    IWindowSystem& Windows;
    IShellRunner& Shell;
};

enum class TResponsiveness { NotRunning, Responding, NotResponding };

// The check cycle's name test: the candidate, ASCII letters folded, ends with the folded name.
bool NameMatches(const std::string& candidate, const std::string& name);

class TWatchdog {
  public:
    TWatchdog(TEnginePorts ports, IEngineView& view) : FPorts(ports), FView(view) {}

    struct TOptions {
        bool RestartUnresponsive = true;
        TStartDirectoryMode StartDirectory = TStartDirectoryMode::UseExecutableDirectory;
    };

    // Checks every row of the grid in order and starts what is missing. Reports in the status
    // text; returns the number of rows that named an entry. Window events are handled between
    // rows, so the program keeps answering through a long list.
    int CheckRows(const TWatchGrid& S, const TOptions& options);

    // Starts one entry's program through the shell; the outcome is not reported.
    void ProgramiCalistir(const std::string& startfile,
                          const std::string& startdir,
                          TStartDirectoryMode mode);
    // Ends and restarts the entry's program when its window is hung.
    void RestartIfHung(const std::string& name,
                       const std::string& start,
                       const std::string& directory,
                       TStartDirectoryMode mode);
    TResponsiveness IsAppResponding(const std::string& name);
    // Ends every process with that image name, without waiting. False when nothing was asked
    // of the system (the name cannot be handed to taskkill).
    bool EndTask(const std::string& name);

    // Filled by each window enumeration and used right after it.
    std::vector<TCalisanProgram> RunningWindows;

  private:
    void CheckService(const std::string& name);
    void CheckProcess(const std::string& name,
                      const std::string& start,
                      const std::string& directory,
                      const TOptions& options);
    bool ProcessRuns(const std::string& name);

    TEnginePorts FPorts;
    IEngineView& FView;
};

}  // namespace perdurix
