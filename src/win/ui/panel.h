// A plain child window that groups controls (the button row, the period row, the page "Add").
// It hands the notifications of its controls to the top-level window, so that every command
// of the main window arrives in one place.
#pragma once

#include <windows.h>

namespace perdurix::win {

HWND CreatePanel(HWND parent, int id);

}  // namespace perdurix::win
