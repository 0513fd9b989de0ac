#include "win/platform/diagnostics.h"

#include <windows.h>

#include "win/platform/strings.h"

namespace perdurix::win {

void TWinDiagnostics::Write(const std::string& text) {
    ::OutputDebugStringW(Widen("Perdurix: " + text + "\n").c_str());
}

}  // namespace perdurix::win
