// The program's message loops: the main one, a modal window's, and handling what is pending now.
#pragma once

#include <windows.h>

#include <functional>

namespace perdurix::win {

// Gives a window its keys first; true when it took the message.
using TPreTranslate = std::function<bool(MSG&)>;

// Handles the program's window messages until the quit message; returns its exit code.
int RunMessageLoop(const TPreTranslate& preTranslate);

// Handles the program's window messages until `open` says the modal window has closed. A quit
// message ends the loop and is posted again, so that the main loop ends the program.
void RunModalLoop(const std::function<bool()>& open, const TPreTranslate& preTranslate);

}  // namespace perdurix::win
