// Where Windows keeps its own programs that Perdurix starts.
#pragma once

#include <string>

#include "core/engine/launcher.h"

namespace perdurix::win {

// The full path of one of Windows' own programs: net.exe, taskkill.exe and notepad.exe in the
// system folder (System32), explorer.exe in the Windows folder. Throws ESystemError when the
// system does not name its folders.
std::wstring SystemToolPath(TSystemTool tool);

}  // namespace perdurix::win
