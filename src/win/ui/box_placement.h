// Message boxes open over the window that asked for them: centred on their owner, kept in the
// work area of the owner's screen; a box without an owner is centred on the main window while
// it shows, else on the primary screen's work area.
#pragma once

#include <windows.h>

namespace perdurix::win {

// The window that boxes without an owner open over while it is visible; none before it exists.
void SetMainWindowForBoxes(HWND mainWindow);

// Where a box of this frame opens for this owner (or none), in screen coordinates.
RECT BoxFrameFor(const RECT& box, HWND owner);

// While it lives, the next window this thread activates (the box that the caller shows next)
// is moved to BoxFrameFor its owner. One box each: the hook is gone once it has placed one.
class TCentredNextBox {
  public:
    explicit TCentredNextBox(HWND owner);
    ~TCentredNextBox();
    TCentredNextBox(const TCentredNextBox&) = delete;
    TCentredNextBox& operator=(const TCentredNextBox&) = delete;

  private:
    bool FOwnsHook = false;  // a box asked for while another waits for its hook leaves it be
};

}  // namespace perdurix::win
