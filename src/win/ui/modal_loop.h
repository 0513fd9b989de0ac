// The message loop of a modal window of the program.
#pragma once

#include <windows.h>

#include <functional>

namespace perdurix::win {

// Handles the program's window messages until `open` says the modal window has closed.
// `preTranslate` gives the window its keys first (true: it took the message). A quit message
// ends the loop and is posted again, so that the main loop ends the program.
void RunModalLoop(const std::function<bool()>& open, const std::function<bool(MSG&)>& preTranslate);

}  // namespace perdurix::win
