// Hands work from any thread to the UI thread: tasks wait in a queue, and one posted message
// asks the window to run them. Nothing waits for a task to run.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>

#include "core/ports.h"
#include "win/ui/window_messages.h"

namespace perdurix::win {

class TWinUiDispatcher : public IUiDispatcher {
  public:
    // Tasks posted before there is a window wait for it; without one (null) they wait too.
    void SetWindow(HWND window);
    void Post(std::function<void()> task) override;
    // On the UI thread, from the window's handler of msg::kRunTasks.
    void RunPending();

  private:
    std::mutex FMutex;
    HWND FWindow = nullptr;
    bool FNotified = false;  // a msg::kRunTasks message is on its way
    std::deque<std::function<void()>> FTasks;
};

}  // namespace perdurix::win
