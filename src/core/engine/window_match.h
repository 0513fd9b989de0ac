// The top-level windows of the running programs, and which of them belongs to a watch entry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace perdurix {

// One unowned top-level window with a title.
struct TRunningWindow {
    std::string FTitle;     // as the system reports it, not trimmed
    std::string FFilename;  // the owning process's full executable path, else its file name, else empty
    int32_t FHandle = 0;    // the window handle (window handles carry 32 significant bits)
};

// One unowned top-level window and the process that created it.
struct TTopLevelWindow {
    int32_t Handle = 0;
    uint32_t ProcessId = 0;
};

class IWindowSystem {
  public:
    virtual ~IWindowSystem() = default;
    // Every unowned top-level window with the process that created it, from the top of the Z
    // order down. Cheap: no title and no program file is read.
    virtual void EnumerateTopLevelWindows(std::vector<TTopLevelWindow>& windows) = 0;
    // The window's title as the system reports it; empty once the window is gone.
    virtual std::string WindowTitle(int32_t handle) = 0;
    // Empties `RunningWindows` and refills it with every unowned top-level window whose title
    // is not blank, from the top of the Z order down, hidden and minimised ones included.
    virtual void EnumerateWindows(std::vector<TRunningWindow>& RunningWindows) = 0;
    // False once the window has been destroyed.
    virtual bool WindowExists(int32_t handle) = 0;
    // False only when the system reports the window as hung; true when it cannot tell.
    virtual bool IsWindowResponding(int32_t handle) = 0;
};

// The entry's window: the first one whose program file name (after its last backslash or
// colon) equals the entry's name, compared as Windows compares file names (FoldFileName). Null
// when there is none.
const TRunningWindow* MatchWindow(const std::vector<TRunningWindow>& RunningWindows, const std::string& name);
// Every window that matches so, in the same order.
std::vector<const TRunningWindow*> MatchWindows(const std::vector<TRunningWindow>& RunningWindows,
                                                const std::string& name);

}  // namespace perdurix
