// The program's fonts: each is described once (face, size, weight) and made for the resolution
// of the window that shows it.
#pragma once

#include <windows.h>

namespace perdurix::win {

struct TFontSpec {
    const wchar_t* Face = L"Tahoma";
    int Points = 8;  // the characters' height in points, unless Pixels is given
    int Pixels = 0;  // the characters' height in pixels at 96 dots per inch
    // Pixels is the height of the whole character cell (leading included), not of the characters.
    bool CellHeight = false;
    // False: the same pixels at every resolution (a cell grid drawn in fixed pixels).
    bool FollowsDpi = true;
    bool Bold = false;
    bool Underline = false;
    BYTE Quality = CLEARTYPE_QUALITY;
    // The family lets the font mapper pick the nearest face where this one is missing.
    BYTE PitchAndFamily = DEFAULT_PITCH | FF_SWISS;

    bool operator==(const TFontSpec&) const = default;
};

// Tahoma 8 pt: the font of the program's dialogs and of the main window.
inline constexpr TFontSpec kUiFont{};

HFONT CreateFontFor(const TFontSpec& spec, UINT dpi);

}  // namespace perdurix::win
