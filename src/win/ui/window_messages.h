// The program's own window messages, every one of them: a number given twice would run one
// window's handler for another's news. Private to this program's windows (WM_APP and above), so
// that no control's or the system's message can be taken for one of them.
#pragma once

#include <windows.h>

namespace perdurix::win::msg {

// The tray icon's news (the mouse over it, a balloon clicked), to the main window.
inline constexpr UINT kTrayIcon = WM_APP + 1;
// An edit dialog's window is gone: the main window releases the dialog.
inline constexpr UINT kEditFormClosed = WM_APP + 2;
// Tasks from other threads wait in TWinUiDispatcher's queue: the main window runs them.
inline constexpr UINT kRunTasks = WM_APP + 3;
// One of the main window's ShowMessageLater boxes is due.
inline constexpr UINT kShowLater = WM_APP + 4;
// An error that a window's handler threw waits to be shown (window.cpp).
inline constexpr UINT kShowPendingError = WM_APP + 5;

}  // namespace perdurix::win::msg
