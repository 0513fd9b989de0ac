// The clipboard: text put there for other programs to paste.
#pragma once

#include <windows.h>

#include <string>

namespace perdurix::win {

// Puts the UTF-8 text on the clipboard as Unicode text, in place of what it held. Throws
// ESystemError when the clipboard cannot be opened or the text not be placed.
void CopyTextToClipboard(HWND owner, const std::string& text);

}  // namespace perdurix::win
