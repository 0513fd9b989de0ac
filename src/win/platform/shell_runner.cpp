#include "win/platform/shell_runner.h"

#include "win/platform/strings.h"
#include "win/platform/system_tools.h"

namespace perdurix::win {

void TWinShellRunner::Open(bool ownedByMainWindow,
                           const std::string& file,
                           const std::string& parameters,
                           const std::optional<std::string>& directory,
                           TShowMode show) {
    FShell.Execute(ownedByMainWindow ? FOwner : nullptr, L"open", Widen(file), Widen(parameters),
                   directory ? Widen(*directory) : std::wstring(),
                   show == TShowMode::Normal ? SW_SHOWNORMAL : SW_HIDE);
}

void TWinShellRunner::OpenSystemTool(bool ownedByMainWindow,
                                     TSystemTool tool,
                                     const std::string& parameters,
                                     TShowMode show) {
    FShell.Execute(ownedByMainWindow ? FOwner : nullptr, L"open", SystemToolPath(tool), Widen(parameters),
                   std::wstring(), show == TShowMode::Normal ? SW_SHOWNORMAL : SW_HIDE);
}

}  // namespace perdurix::win
