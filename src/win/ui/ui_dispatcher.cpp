#include "win/ui/ui_dispatcher.h"

#include <exception>

#include "core/sysinfo/system_error.h"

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
    // A task that fails does not take the tasks after it along. The first failure goes on to
    // the window's error display (and its diagnostics); the ones after it are only written down.
    std::exception_ptr failure;
    for (auto& task : tasks) {
        try {
            task();
        } catch (const std::exception& error) {
            if (!failure) {
                failure = std::current_exception();
            } else {
                Diagnose("UI task failed: " + DiagnosticText(error));
            }
        } catch (...) {
            if (!failure) {
                failure = std::current_exception();
            } else {
                Diagnose("UI task failed: unexpected error");
            }
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

}  // namespace perdurix::win
