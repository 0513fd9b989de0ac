#include "win/platform/system_error.h"

#include <stdexcept>

#include "core/sysinfo/system_error.h"
#include "win/platform/handle.h"
#include "win/platform/strings.h"

namespace perdurix::win {

std::string SystemErrorText(DWORD code) {
    wchar_t* buffer = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the "buffer" argument is really the address of a pointer.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    const TLocalMemory<wchar_t> owner(buffer);
    std::string text = length != 0 && buffer != nullptr ? TrimSystemText(Narrow(std::wstring(buffer, length)))
                                                        : std::string();
    if (text.empty()) {
        return "System error " + std::to_string(code);
    }
    return text;
}

void RaiseSystemError(const std::string& AMsg) {
    const DWORD code = ::GetLastError();
    throw ESystemError(code, SystemErrorText(code), AMsg);
}

}  // namespace perdurix::win
