#include "win/app/event_log_command.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include "core/ports.h"
#include "win/platform/event_log.h"
#include "win/platform/handle.h"
#include "win/platform/strings.h"

namespace perdurix::win {

namespace {

// Starts this program again with `argument`, elevated, and waits for its exit code.
int RunElevated(const std::wstring& executable, const std::string& argument) {
    const std::wstring parameters = Widen(argument);
    SHELLEXECUTEINFOW run{};
    run.cbSize = sizeof(run);
    run.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    run.lpVerb = L"runas";
    run.lpFile = executable.c_str();
    run.lpParameters = parameters.c_str();
    run.nShow = SW_HIDE;
    if (!::ShellExecuteExW(&run) || run.hProcess == nullptr) {
        Diagnose("Asking for administrator rights failed (code " + std::to_string(::GetLastError()) + ")");
        return 1;  // refused, or it could not start
    }
    const TKernelHandle process(run.hProcess);
    ::WaitForSingleObject(process.Get(), INFINITE);
    DWORD exitCode = 1;
    if (!::GetExitCodeProcess(process.Get(), &exitCode)) {
        return 1;
    }
    return exitCode == 0 ? 0 : 1;
}

}  // namespace

std::optional<int> RunEventLogCommand(const std::string& firstArgument, const std::wstring& executable) {
    const bool registering = firstArgument == kRegisterEventLogSwitch;
    if (!registering && firstArgument != kUnregisterEventLogSwitch) {
        return std::nullopt;
    }
    if (!::IsUserAnAdmin()) {
        return RunElevated(executable, firstArgument);
    }
    const bool done = registering ? RegisterEventLogSource(executable) : UnregisterEventLogSource();
    return done ? 0 : 1;
}

}  // namespace perdurix::win
