#include "win/ui/images.h"

#include "win/resources/resource.h"

namespace perdurix::win {

TIcon LoadIconImage(int resourceId, int size) {
    return TIcon(static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(resourceId),
                                               IMAGE_ICON, size, size, LR_DEFAULTCOLOR)));
}

HICON LoadSystemIcon(const wchar_t* id, int size) {
    return static_cast<HICON>(LoadImageW(nullptr, id, IMAGE_ICON, size, size, LR_SHARED));
}

HICON ProgramClassIcon() {
    return LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_PERDURIX));
}

int SmallIconSize(UINT dpi) {
    return GetSystemMetricsForDpi(SM_CXSMICON, dpi);
}

int LargeIconSize(UINT dpi) {
    return GetSystemMetricsForDpi(SM_CXICON, dpi);
}

HIMAGELIST SetButtonIcon(HWND button, HICON icon, int size, int margin) {
    HIMAGELIST images = ImageList_Create(size, size, ILC_COLOR32 | ILC_MASK, 1, 0);
    if (icon != nullptr) {
        ImageList_AddIcon(images, icon);
    }
    BUTTON_IMAGELIST list{images, {margin, 0, 0, 0}, BUTTON_IMAGELIST_ALIGN_LEFT};
    SendMessageW(button, BCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(&list));
    return images;
}

}  // namespace perdurix::win
