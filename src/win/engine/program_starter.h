// Starting programs from the watch thread: ShellExecuteExW, which names the process it started.
#pragma once

#include <windows.h>

#include "core/engine/engine_ports.h"

namespace perdurix::win {

class TWinProgramStarter : public IProgramStarter {
  public:
    TStartResult Start(const std::string& file,
                       const std::string& parameters,
                       const std::optional<std::string>& directory,
                       TShowMode show) override;
    TStartResult StartSystemTool(TSystemTool tool, const std::string& parameters, TShowMode show) override;
    bool FindsByName(const std::string& name) override;
};

}  // namespace perdurix::win
