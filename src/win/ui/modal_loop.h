// The message loop of a modal window of the program.
#pragma once

#include <windows.h>

#include <functional>

namespace perdurix::win {

// Handles the program's window messages until `open` says the modal window has closed.
// `preTranslate` gives the window its keys first (true: it took the message). A quit message
// ends the loop and is posted again, so that the main loop ends the program.
void RunModalLoop(const std::function<bool()>& open, const std::function<bool(MSG&)>& preTranslate);

// Shows `window` modally over `owner` (which may be null): the owner is disabled, `focus` gets
// the keyboard, and the program's messages are handled until the window is gone. A window still
// there when the loop ends (a quit message) is closed with CloseModalWindow.
void ShowModalWindow(HWND window, HWND owner, HWND focus, const std::function<bool(MSG&)>& preTranslate);

// Enables the owner first, so that it is the window that gets activated, then destroys the window.
void CloseModalWindow(HWND window, HWND owner);

}  // namespace perdurix::win
