#include "core/engine/restart_policy.h"

#include <algorithm>

namespace perdurix {

std::chrono::milliseconds TRestartPolicy::WaitBeforeRestart(TClock::time_point now) {
    if (!FLastStart) {
        return std::chrono::milliseconds(0);  // not started by us: nothing says it cannot run
    }
    const auto ran = now - *FLastStart;
    if (ran >= FTimings.ClearAfter) {
        FQuickExits = 0;
        return std::chrono::milliseconds(0);
    }
    if (ran >= FTimings.QuickExit) {
        return std::chrono::milliseconds(0);
    }
    ++FQuickExits;
    // The doubling stops growing long before it could overflow; the periodic cycle bounds the
    // wait anyway.
    const int doublings = std::min(FQuickExits - 1, 20);
    return FTimings.FirstWait * (int64_t{1} << doublings);
}

}  // namespace perdurix
