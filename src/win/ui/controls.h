// Small helpers for the controls of the program's dialogs.
#pragma once

#include <windows.h>

#include <string>

namespace perdurix::win {

// A visible child control with the given font (none: the class's own), placed later.
// `parameter` reaches the control's window procedure at its creation.
HWND CreateControl(const wchar_t* className,
                   const wchar_t* text,
                   DWORD style,
                   HWND parent,
                   int id,
                   HFONT font,
                   DWORD exStyle = 0,
                   void* parameter = nullptr);

// The control's whole text, as UTF-8.
std::string TextOf(HWND control);
void SetTextOf(HWND control, const std::string& text);

void Place(HWND control, int x, int y, int width, int height);

// The width of the control's text in that font, in pixels.
int TextWidth(HWND control, HFONT font);

}  // namespace perdurix::win
