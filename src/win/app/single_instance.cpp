#include "win/app/single_instance.h"

#include <cwchar>
#include <vector>

#include "core/app/single_instance.h"
#include "win/app/app_form.h"
#include "win/platform/final_path.h"
#include "win/platform/strings.h"

namespace perdurix::win {

namespace {

// Marks our request among whatever else WM_COPYDATA may carry to a window of this class name.
constexpr ULONG_PTR kShowRequest = 0x50445253;  // "PDRS"
// A window that is busy gets this long before the new start gives up on it and ends.
constexpr UINT kAnswerTimeoutMs = 5000;

}  // namespace

// The top-level windows of our main window's class, taken in one go: a walk from one window to
// the next would stop at a window that closes on the way.
std::vector<HWND> MainWindows() {
    std::vector<HWND> windows;
    ::EnumWindows(
        [](HWND window, LPARAM found) -> BOOL {
            wchar_t className[64] = {};
            if (::GetClassNameW(window, className, 64) > 0 &&
                std::wcscmp(className, TAppForm::kClassName) == 0) {
                reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&windows));
    return windows;
}

std::string DataFolderKeyOf(const std::string& dataFolder) {
    return DataFolderKey(FinalFolderPath(dataFolder));
}

TDataFolderLock LockDataFolder(const std::string& folderKey) {
    TDataFolderLock lock;
    ::SetLastError(ERROR_SUCCESS);
    lock.Mutex.Reset(::CreateMutexW(nullptr, FALSE, Widen(DataFolderMutexName(folderKey)).c_str()));
    const DWORD error = ::GetLastError();
    // A mutex that exists already, or one this user may not open (made by an instance that runs
    // elevated), belongs to another instance.
    if ((lock.Mutex && error == ERROR_ALREADY_EXISTS) || (!lock.Mutex && error == ERROR_ACCESS_DENIED)) {
        lock.Mutex.Reset();
        lock.InUse = true;
    }
    return lock;
}

bool ShowRunningInstance(const std::string& folderKey) {
    const std::wstring key = Widen(folderKey);
    COPYDATASTRUCT request{kShowRequest, static_cast<DWORD>(key.size() * sizeof(wchar_t)),
                           const_cast<wchar_t*>(key.data())};
    for (HWND window : MainWindows()) {
        // This start holds the right to bring a window to the front; the running instance
        // needs it to come forward.
        DWORD process = 0;
        ::GetWindowThreadProcessId(window, &process);
        ::AllowSetForegroundWindow(process);
        DWORD_PTR answer = 0;
        if (::SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&request),
                                  SMTO_ABORTIFHUNG | SMTO_BLOCK, kAnswerTimeoutMs, &answer) != 0 &&
            static_cast<LRESULT>(answer) == kShowRequestAnswer) {
            return true;
        }
    }
    return false;
}

bool IsShowRequestFor(const COPYDATASTRUCT& data, const std::string& folderKey) {
    if (data.dwData != kShowRequest || data.lpData == nullptr || data.cbData % sizeof(wchar_t) != 0) {
        return false;
    }
    const std::wstring asked(static_cast<const wchar_t*>(data.lpData), data.cbData / sizeof(wchar_t));
    return !folderKey.empty() && asked == Widen(folderKey);
}

}  // namespace perdurix::win
