#include "win/ui/ui_dispatcher.h"

#include <exception>

namespace perdurix::win {

void TWinUiDispatcher::SetWindow(HWND window) {
    const std::lock_guard lock(FMutex);
    FWindow = window;
    FNotified = false;
    if (FWindow != nullptr && !FTasks.empty()) {
        FNotified = ::PostMessageW(FWindow, msg::kRunTasks, 0, 0) != FALSE;
    }
}

// One message for any number of tasks, so that a busy watch thread cannot fill the window's
// message queue.
void TWinUiDispatcher::Post(std::function<void()> task) {
    const std::lock_guard lock(FMutex);
    FTasks.push_back(std::move(task));
    if (FWindow != nullptr && !FNotified) {
        FNotified = ::PostMessageW(FWindow, msg::kRunTasks, 0, 0) != FALSE;
    }
}

void TWinUiDispatcher::RunPending() {
    std::deque<std::function<void()>> tasks;
    {
        const std::lock_guard lock(FMutex);
        FNotified = false;
        tasks.swap(FTasks);
    }
    // A task that fails does not take the tasks after it along.
    std::exception_ptr failure;
    for (auto& task : tasks) {
        try {
            task();
        } catch (...) {
            if (!failure) {
                failure = std::current_exception();
            }
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

}  // namespace perdurix::win
