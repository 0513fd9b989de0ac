// The diagnostics channel on Windows: the debugger's output, which a debugger or DebugView
// shows, and Wine prints with WINEDEBUG=+debugstr.
#pragma once

#include <string>

#include "core/ports.h"

namespace perdurix::win {

// Each line goes out with "Perdurix: " in front, so that it stands out among other programs'.
class TWinDiagnostics : public IDiagnostics {
  public:
    void Write(const std::string& text) override;
};

}  // namespace perdurix::win
