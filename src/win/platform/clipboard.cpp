#include "win/platform/clipboard.h"

#include <cstring>

#include "win/platform/handle.h"
#include "win/platform/strings.h"
#include "win/platform/system_error.h"

namespace perdurix::win {

void CopyTextToClipboard(HWND owner, const std::string& text) {
    const std::wstring wide = Widen(text);
    const size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
    TGlobalMemory memory(::GlobalAlloc(GMEM_MOVEABLE, bytes));
    if (!memory) {
        RaiseSystemError("The text cannot be copied");
    }
    void* target = ::GlobalLock(memory.Get());
    if (target == nullptr) {
        RaiseSystemError("The text cannot be copied");
    }
    std::memcpy(target, wide.c_str(), bytes);
    ::GlobalUnlock(memory.Get());
    if (!::OpenClipboard(owner)) {
        RaiseSystemError("The clipboard cannot be opened");
    }
    const TScopeExit closeClipboard([] { ::CloseClipboard(); });
    ::EmptyClipboard();
    if (::SetClipboardData(CF_UNICODETEXT, memory.Get()) == nullptr) {
        RaiseSystemError("The text cannot be copied");
    }
    // Placed: the memory is the clipboard's now.
    (void)memory.Release();
}

}  // namespace perdurix::win
