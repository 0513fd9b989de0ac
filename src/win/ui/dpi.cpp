#include "win/ui/dpi.h"

namespace perdurix::win {

UINT DpiOf(HWND window) {
    const UINT dpi = window != nullptr ? GetDpiForWindow(window) : GetDpiForSystem();
    return dpi != 0 ? dpi : kDesignDpi;
}

}  // namespace perdurix::win
