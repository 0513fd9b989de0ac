// Sizes are designed at 96 dots per inch and scaled to each window's own resolution.
#pragma once

#include <windows.h>

namespace perdurix::win {

inline constexpr UINT kDesignDpi = 96;

inline int Scale(int px96, UINT dpi) {
    return MulDiv(px96, static_cast<int>(dpi), static_cast<int>(kDesignDpi));
}

// The resolution of the window's monitor (per-monitor aware), or of the system for no window.
UINT DpiOf(HWND window);

}  // namespace perdurix::win
