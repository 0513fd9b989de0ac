// The system's own text for a Windows error code, and the exception that carries it.
#pragma once

#include <windows.h>

#include <string>

namespace perdurix::win {

// The system's message for `code` in UTF-8, without the trailing line end and full stop that
// FormatMessage adds; "System error <code>" when the system has no text for it.
std::string SystemErrorText(DWORD code);

// Throws ESystemError (a std::runtime_error) with the code of GetLastError() and its text,
// after `AMsg` when one is given. Call it straight after the failed call, before anything else can
// overwrite the thread's last error.
[[noreturn]] void RaiseSystemError(const std::string& AMsg = {});
[[noreturn]] inline void RaiseLastOSError() {
    RaiseSystemError();
}

}  // namespace perdurix::win
