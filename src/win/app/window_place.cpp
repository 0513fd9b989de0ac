#include "win/app/window_place.h"

#include <commctrl.h>

namespace perdurix::win {

namespace {

TPlaceRect PlaceRectOf(const RECT& rect) {
    return {rect.left, rect.top, rect.right, rect.bottom};
}

RECT RectOf(const TPlaceRect& rect) {
    return {rect.Left, rect.Top, rect.Right, rect.Bottom};
}

// GetWindowPlacement gives the restored frame in workspace coordinates, which start at the
// primary screen's work area; the screens' rectangles are in screen coordinates.
POINT WorkspaceOrigin() {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
    return {info.rcWork.left - info.rcMonitor.left, info.rcWork.top - info.rcMonitor.top};
}

}  // namespace

RECT OnNearestScreen(const RECT& frame) {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoW(MonitorFromRect(&frame, MONITOR_DEFAULTTONEAREST), &info)) {
        return frame;
    }
    return RectOf(BroughtInto(PlaceRectOf(frame), PlaceRectOf(info.rcWork)));
}

std::optional<RECT> KeptFrame(const TWindowPlaceStore& store, UINT dpi) {
    const std::optional<TPlaceRect> frame = store.Frame();
    if (!frame) {
        return std::nullopt;
    }
    const int d = static_cast<int>(dpi);
    const RECT pixels{FromDesignUnits(frame->Left, d), FromDesignUnits(frame->Top, d),
                      FromDesignUnits(frame->Left, d) + FromDesignUnits(frame->Width(), d),
                      FromDesignUnits(frame->Top, d) + FromDesignUnits(frame->Height(), d)};
    return OnNearestScreen(pixels);
}

void KeepFrame(TWindowPlaceStore& store, HWND window, UINT dpi) {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    if (!GetWindowPlacement(window, &placement)) {
        return;
    }
    const POINT origin = WorkspaceOrigin();
    const RECT& normal = placement.rcNormalPosition;
    const int d = static_cast<int>(dpi);
    const int left = ToDesignUnits(normal.left + origin.x, d);
    const int top = ToDesignUnits(normal.top + origin.y, d);
    store.WriteFrame({left, top, left + ToDesignUnits(normal.right - normal.left, d),
                      top + ToDesignUnits(normal.bottom - normal.top, d)});
    store.WriteMaximized(IsZoomed(window) != FALSE);
}

std::vector<int> ColumnWidths(HWND list, UINT dpi) {
    std::vector<int> widths;
    const int columns = Header_GetItemCount(ListView_GetHeader(list));
    for (int column = 0; column < columns; ++column) {
        widths.push_back(ToDesignUnits(ListView_GetColumnWidth(list, column), static_cast<int>(dpi)));
    }
    return widths;
}

void SetColumnWidths(HWND list, const std::vector<int>& widths, UINT dpi) {
    for (size_t column = 0; column < widths.size(); ++column) {
        ListView_SetColumnWidth(list, static_cast<int>(column),
                                FromDesignUnits(widths[column], static_cast<int>(dpi)));
    }
}

}  // namespace perdurix::win
