// The main window's place on the screens and its columns' widths, between the window and the
// section "Window" of settings.ini (core/app/window_place.h keeps the rules).
#pragma once

#include <windows.h>

#include <optional>
#include <vector>

#include "core/app/window_place.h"

namespace perdurix::win {

// The frame moved onto the screen nearest to it, into that screen's work area: a place kept
// on a screen that is no longer there opens on one that is.
RECT OnNearestScreen(const RECT& frame);

// The kept frame in pixels at `dpi`, on a screen; nothing when none is kept.
std::optional<RECT> KeptFrame(const TWindowPlaceStore& store, UINT dpi);
// Writes the window's restored frame (its place when neither minimised nor maximised) and
// whether it is maximised; a minimised window counts as not maximised.
void KeepFrame(TWindowPlaceStore& store, HWND window, UINT dpi);

// A list view's column widths in design units, and set from them.
std::vector<int> ColumnWidths(HWND list, UINT dpi);
void SetColumnWidths(HWND list, const std::vector<int>& widths, UINT dpi);

}  // namespace perdurix::win
