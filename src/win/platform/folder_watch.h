// Changes in a folder, from a change notification waited on by a thread of its own.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <thread>

#include "core/ports.h"
#include "win/platform/handle.h"

namespace perdurix::win {

class TWinFolderWatch : public IFolderWatch {
  public:
    TWinFolderWatch() = default;
    ~TWinFolderWatch() override { Stop(); }
    TWinFolderWatch(const TWinFolderWatch&) = delete;
    TWinFolderWatch& operator=(const TWinFolderWatch&) = delete;

    // A folder that cannot be watched (gone, no rights) is not watched; nothing is told then.
    void Watch(const std::string& folder, std::function<void()> changed) override;
    void Stop() override;

  private:
    void Run(const TChangeNotification& notification, const std::function<void()>& changed);

    TKernelHandle FStop;
    std::thread FThread;
};

}  // namespace perdurix::win
