// The graceful end of a program: its windows are asked to close, as when the user closes them.
#pragma once

#include <windows.h>

#include "core/health/health_ports.h"

namespace perdurix::win {

// Posts WM_CLOSE to every visible top-level window of the process (EnumWindows,
// GetWindowThreadProcessId, IsWindowVisible) and returns how many were told. Posted, never sent:
// a program that does not answer cannot hold the caller. Hidden windows are left alone (a
// program's hidden helper windows would not expect it).
int PostCloseToWindowsOf(DWORD processId);

class TWinGracefulClose : public IGracefulClose {
  public:
    int AskToClose(uint32_t processId) override { return PostCloseToWindowsOf(processId); }
};

}  // namespace perdurix::win
