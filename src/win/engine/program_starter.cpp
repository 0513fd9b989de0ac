#include "win/engine/program_starter.h"

#include <shellapi.h>

#include "win/platform/handle.h"
#include "win/platform/program_search.h"
#include "win/platform/strings.h"
#include "win/platform/system_error.h"
#include "win/platform/system_tools.h"

namespace perdurix::win {

namespace {

// The system's text for a start it refused may name the file through an insert ("%1 is not a
// valid Win32 application"), which FormatMessage leaves as it is: the file goes in its place.
std::string StartErrorText(DWORD code, const std::string& file) {
    std::string text = SystemErrorText(code);
    if (const size_t insert = text.find("%1"); insert != std::string::npos) {
        text.replace(insert, 2, file);
    }
    return text;
}

}  // namespace

// No window of ours owns the start, and the shell shows no error box of its own: the watch
// thread runs unattended, so a failure is told in the status text instead. The start is
// complete when the call returns (no asynchronous hand-over that could outlive the thread). The
// calling thread has COM already, for the shell extensions a start may go through: the watch
// thread from its top (TWinThreadHost).
TStartResult TWinProgramStarter::Start(const std::string& file,
                                       const std::string& parameters,
                                       const std::optional<std::string>& directory,
                                       TShowMode show) {
    // A program that crashes must end, not stay alive behind the system's "has stopped working"
    // window, where it would count as running and never be started again. The child takes the
    // error mode of the process that creates it, and the mode is the whole process's (a
    // thread's own mode is not handed on), so Perdurix keeps it too from its first start on:
    // a crash of its own then ends it as well, and whatever watches Perdurix can start it
    // again. It is set before every start, so that nothing that changed the mode meanwhile
    // lets a child have the window; the other bits stay as they are.
    ::SetErrorMode(::GetErrorMode() | SEM_NOGPFAULTERRORBOX);
    const std::wstring wideFile = Widen(file);
    const std::wstring wideParameters = Widen(parameters);
    const std::wstring wideDirectory = directory ? Widen(*directory) : std::wstring();
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.lpVerb = L"open";
    info.lpFile = wideFile.c_str();
    info.lpParameters = wideParameters.empty() ? nullptr : wideParameters.c_str();
    info.lpDirectory = directory ? wideDirectory.c_str() : nullptr;
    info.nShow = show == TShowMode::Normal ? SW_SHOWNORMAL : SW_HIDE;
    TStartResult result;
    if (!::ShellExecuteExW(&info)) {
        result.Error = StartErrorText(::GetLastError(), file);
        return result;
    }
    const TKernelHandle process(info.hProcess);
    if (process) {
        if (const DWORD id = ::GetProcessId(process.Get()); id != 0) {
            result.ProcessId = id;
        }
    }
    return result;
}

TStartResult TWinProgramStarter::StartSystemTool(TSystemTool tool,
                                                 const std::string& parameters,
                                                 TShowMode show) {
    return Start(Narrow(SystemToolPath(tool)), parameters, std::nullopt, show);
}

bool TWinProgramStarter::FindsByName(const std::string& name) {
    return ShellFindsProgram(Widen(name));
}

}  // namespace perdurix::win
