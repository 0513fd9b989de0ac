#include "win/online/notice_box.h"

#include <windows.h>

#include "win/platform/strings.h"
#include "win/ui/box_placement.h"

namespace perdurix::win {

void TWinNoticeBox::ShowNotice(const std::string& text) {
    const TCentredNextBox centred(nullptr);
    ::MessageBoxW(nullptr, Widen(text).c_str(), L"IMPORTANT", MB_OK | MB_ICONWARNING);
}

}  // namespace perdurix::win
