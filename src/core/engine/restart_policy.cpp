#include "core/engine/restart_policy.h"

#include <algorithm>

namespace perdurix {

std::chrono::milliseconds TRestartPolicy::WaitBeforeRestart(TClock::time_point now,
                                                            std::chrono::milliseconds longest) {
    if (!FLastStart) {
        return std::chrono::milliseconds(0);  // not started by us: nothing says it cannot run
    }
    if (now - *FLastStart >= FTimings.QuickExit) {
        FQuickExits = 0;  // it has shown that it can run
        return std::chrono::milliseconds(0);
    }
    ++FQuickExits;
    // A program may end at once for a reason of its own (an update, a second copy that hands
    // over to the first): one quick exit is started again at once, only a second in a row waits.
    if (FQuickExits == 1) {
        return std::chrono::milliseconds(0);
    }
    // The doubling stops where the next wait would pass `longest` (the period, after which the
    // periodic cycle starts the program anyway), and long before it could overflow.
    std::chrono::milliseconds wait = FTimings.FirstWait;
    for (int doubling = 0; doubling < std::min(FQuickExits - 2, 20) && wait * 2 <= longest; ++doubling) {
        wait *= 2;
    }
    return wait;
}

}  // namespace perdurix
