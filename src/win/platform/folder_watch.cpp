#include "win/platform/folder_watch.h"

#include "win/platform/strings.h"
#include "win/platform/threads.h"

namespace perdurix::win {

namespace {

// An editor or a sync tool writes a file in several steps; one look after they are done is
// enough.
constexpr DWORD kQuietMs = 300;

}  // namespace

void TWinFolderWatch::Watch(const std::string& folder, std::function<void()> changed) {
    Stop();
    TChangeNotification notification(::FindFirstChangeNotificationW(
        Widen(folder).c_str(), FALSE,
        FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE));
    if (!notification) {
        return;
    }
    FStop.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!FStop) {
        return;
    }
    FThread = std::thread([this, notification = std::move(notification), changed = std::move(changed)] {
        NameThisThread(L"Perdurix folder watch");
        Run(notification, changed);
    });
}

void TWinFolderWatch::Stop() {
    if (FThread.joinable()) {
        ::SetEvent(FStop.Get());
        FThread.join();
    }
    FStop.Reset();
}

void TWinFolderWatch::Run(const TChangeNotification& notification, const std::function<void()>& changed) {
    const HANDLE waits[] = {FStop.Get(), notification.Get()};
    for (;;) {
        if (::WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) {
            return;  // stopped, or the notification failed
        }
        // Further changes within the quiet time belong to the same burst.
        do {
            if (!::FindNextChangeNotification(notification.Get())) {
                return;
            }
        } while (::WaitForMultipleObjects(2, waits, FALSE, kQuietMs) == WAIT_OBJECT_0 + 1);
        if (::WaitForSingleObject(FStop.Get(), 0) == WAIT_OBJECT_0) {
            return;
        }
        changed();
    }
}

}  // namespace perdurix::win
