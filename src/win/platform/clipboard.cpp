#include "win/platform/clipboard.h"

#include <cstring>

#include "win/platform/strings.h"
#include "win/platform/system_error.h"

namespace perdurix::win {

void CopyTextToClipboard(HWND owner, const std::string& text) {
    const std::wstring wide = Widen(text);
    const size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (memory == nullptr) {
        RaiseSystemError("The text cannot be copied");
    }
    void* target = ::GlobalLock(memory);
    if (target == nullptr) {
        ::GlobalFree(memory);
        RaiseSystemError("The text cannot be copied");
    }
    std::memcpy(target, wide.c_str(), bytes);
    ::GlobalUnlock(memory);
    if (!::OpenClipboard(owner)) {
        ::GlobalFree(memory);
        RaiseSystemError("The clipboard cannot be opened");
    }
    ::EmptyClipboard();
    // Once placed, the memory is the clipboard's.
    if (::SetClipboardData(CF_UNICODETEXT, memory) == nullptr) {
        const DWORD error = ::GetLastError();
        ::CloseClipboard();
        ::GlobalFree(memory);
        ::SetLastError(error);
        RaiseSystemError("The text cannot be copied");
    }
    ::CloseClipboard();
}

}  // namespace perdurix::win
