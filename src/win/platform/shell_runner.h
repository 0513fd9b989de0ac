// The watchdog's shell: ShellExecuteW's "open" with the main window as owner when asked, and
// Windows' own programs by their full path.
#pragma once

#include <windows.h>

#include "core/engine/launcher.h"
#include "win/platform/shell.h"

namespace perdurix::win {

class TWinShellRunner : public IShellRunner {
  public:
    explicit TWinShellRunner(IShell& shell) : FShell(shell) {}
    void SetOwner(HWND owner) { FOwner = owner; }

    void Open(bool ownedByMainWindow,
              const std::string& file,
              const std::string& parameters,
              const std::optional<std::string>& directory,
              TShowMode show) override;
    void OpenSystemTool(bool ownedByMainWindow,
                        TSystemTool tool,
                        const std::string& parameters,
                        TShowMode show) override;

  private:
    IShell& FShell;
    HWND FOwner = nullptr;
};

}  // namespace perdurix::win
