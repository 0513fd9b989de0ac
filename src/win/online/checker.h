// TChecker: the update check's detached worker thread.
#pragma once

#include <memory>

#include "core/online/update_check.h"

namespace perdurix::win {

class TChecker {
  public:
    // Starts the check on a new thread that nobody waits for. The thread shares the check's
    // state and services, so a check still running when the program exits touches nothing
    // that has been freed; it simply ends with the process.
    static void Start(std::shared_ptr<TUpdateCheck> check);
};

// The services of the real program: WinHTTP, the per-user registry key, the system's own
// descriptions and an ownerless notice box.
TUpdateServices MakeWinUpdateServices(unsigned long startupLocale);

}  // namespace perdurix::win
