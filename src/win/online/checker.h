// TChecker: the update check's worker, on the system's thread pool.
#pragma once

#include <memory>

#include "core/online/update_check.h"

namespace perdurix::win {

class TChecker {
  public:
    // Starts the check on a thread of the pool that nobody waits for. The work shares the
    // check's state and services, so a check still running when the program exits touches
    // nothing that has been freed; it simply ends with the process. Throws when the pool
    // takes no work.
    static void Start(std::shared_ptr<TUpdateCheck> check);
};

// The services of the real program: WinHTTP, the per-user registry key, the system's own
// descriptions and an ownerless notice box.
TUpdateServices MakeWinUpdateServices(unsigned long startupLocale);

}  // namespace perdurix::win
