// The top-level windows of the running programs and whether the system considers one hung.
#pragma once

#include <windows.h>

#include <string>

#include "core/engine/window_match.h"

namespace perdurix::win {

// The program file of the window's process: its full executable path, else its executable
// file name, else empty.
std::string GetWindowProgramFile(HWND window);

// False only when the system reports the window as hung; true when the test is unavailable.
bool IsWindowResponding(HWND window);

class TWinWindowSystem : public IWindowSystem {
  public:
    void EnumerateWindows(std::vector<TRunningWindow>& RunningWindows) override;
    void EnumerateTopLevelWindows(std::vector<TTopLevelWindow>& windows) override;
    std::string WindowTitle(int32_t handle) override;
    bool WindowExists(int32_t handle) override;
    bool IsWindowResponding(int32_t handle) override;

    // Window handles carry 32 significant bits; the upper half is the sign extension.
    static HWND FromHandle(int32_t handle) { return reinterpret_cast<HWND>(static_cast<intptr_t>(handle)); }
    static int32_t ToHandle(HWND window) { return static_cast<int32_t>(reinterpret_cast<intptr_t>(window)); }
};

}  // namespace perdurix::win
