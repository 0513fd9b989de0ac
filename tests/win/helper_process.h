// watched_helper.exe for the Windows tests: copies of it under image names of their own, and
// a running instance with a window that ends with the test.
#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "win/platform/handle.h"
#include "win/platform/strings.h"
#include "win/platform/version_info.h"

namespace perdurix::win::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The folder of the test program, where the build puts watched_helper.exe.
inline fs::path TestFolder() {
    return fs::path(Widen(ExecutablePath())).parent_path();
}

// Polls until `done` or the time is up; true when done.
inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

inline HWND FindTopLevel(const std::wstring& title) {
    return FindWindowW(L"WatchedHelper", title.c_str());
}

// A copy of the helper under its own image name (in `folder`), so that a lookup or taskkill by
// name reaches only this test's processes, while other tests run beside it.
inline fs::path HelperCopy(const std::string& imageName, const fs::path& folder = TestFolder()) {
    fs::path copy = folder / imageName;
    CopyFileW((TestFolder() / "watched_helper.exe").c_str(), copy.c_str(), FALSE);
    return copy;
}

// One running helper with a window of a title of its own; ended when the test ends.
class RunningHelper {
  public:
    RunningHelper(const fs::path& program, const std::wstring& title, const std::wstring& more = L"")
        : FTitle(title) {
        std::wstring commandLine = L"\"" + program.wstring() + L"\" --title \"" + title + L"\" " + more;
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION info{};
        if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                           &startup, &info)) {
            FProcess.Reset(info.hProcess);
            const TKernelHandle thread(info.hThread);
            FId = info.dwProcessId;
            WaitFor([this] { return Window() != nullptr; }, 15s);
        }
    }
    ~RunningHelper() {
        if (FProcess) {
            TerminateProcess(FProcess.Get(), 0);
            WaitForSingleObject(FProcess.Get(), 5000);
        }
    }
    RunningHelper(const RunningHelper&) = delete;
    RunningHelper& operator=(const RunningHelper&) = delete;

    DWORD Id() const { return FId; }
    HWND Window() const { return FindTopLevel(FTitle); }
    bool Ended() const { return !FProcess || WaitForSingleObject(FProcess.Get(), 0) == WAIT_OBJECT_0; }

  private:
    std::wstring FTitle;
    TKernelHandle FProcess;
    DWORD FId = 0;
};

}  // namespace perdurix::win::testing
