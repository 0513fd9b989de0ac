// The program's icons, loaded at the size a window's resolution asks for.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include "win/platform/handle.h"

namespace perdurix::win {

// The icon resource `resourceId` of the program at `size` x `size` pixels: the image of that
// size when the resource holds one, else the nearest one scaled.
TIcon LoadIconImage(int resourceId, int size);
// One of the system's icons (IDI_SHIELD ...) at that size. Shared by the system: never destroyed.
HICON LoadSystemIcon(const wchar_t* id, int size);
// The program's icon as a window class shows it.
HICON ProgramClassIcon();

// The sizes of the small (menus, notification area, title bar) and the large icons at `dpi`.
int SmallIconSize(UINT dpi);
int LargeIconSize(UINT dpi);

// Puts `icon` (`size` pixels) on the left of the button's caption, `margin` pixels from its edge,
// through an image list of its own: a copy of the icon, which the caller may destroy. The caller
// owns the image list and destroys it once the button no longer shows it.
HIMAGELIST SetButtonIcon(HWND button, HICON icon, int size, int margin);

}  // namespace perdurix::win
