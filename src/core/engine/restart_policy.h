// When a watched program that ended is started again: at once the first time, and at once
// again after any run of 10 s or more. Only a program that keeps ending right after each start
// waits from its second quick exit in a row on, each time twice as long as the one before (1,
// 2, 4, 8 s ...), so that a program that cannot run does not turn into a storm of starts. The
// periodic check cycle is not held by these waits: it checks and starts everything, as always.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace perdurix {

using TClock = std::chrono::steady_clock;

struct TRestartTimings {
    // A program found ended this soon after Perdurix started it has exited quickly; one that
    // ran this long has shown that it can run, and its count of quick exits starts over.
    std::chrono::milliseconds QuickExit = std::chrono::seconds(10);
    // The wait after the second quick exit in a row; each further one doubles it.
    std::chrono::milliseconds FirstWait = std::chrono::seconds(1);
    // A window found hung counts as hung only when it is still hung this long after: the
    // system calls a window hung after 5 s without an answer, and a busy program may answer
    // again a moment later.
    std::chrono::milliseconds HungSecondLook = std::chrono::seconds(5);
    // How long the new start of a hung program waits for the ended process to be gone.
    std::chrono::milliseconds HungEndWait = std::chrono::seconds(10);
    // After `net start`, the service is looked at again at once and this long after, so that
    // its state follows when it has started: the command returns before the service runs.
    std::chrono::milliseconds ServiceLookAgain = std::chrono::seconds(3);
    // How long "Pause Watching for 15 Minutes" lasts.
    std::chrono::milliseconds Pause = std::chrono::minutes(15);
};

// The restart history of one watch entry.
class TRestartPolicy {
  public:
    explicit TRestartPolicy(TRestartTimings timings = {}) : FTimings(timings) {}

    // Perdurix started the entry's program at `now`.
    void Started(TClock::time_point now) { FLastStart = now; }

    // The entry's program was found ended at `now` and is to be started again: how long to
    // wait first (zero: start at once). Counts a quick exit when there was one. The doubling
    // stops before a wait would pass `longest`.
    std::chrono::milliseconds WaitBeforeRestart(TClock::time_point now, std::chrono::milliseconds longest);

    int QuickExits() const { return FQuickExits; }

  private:
    TRestartTimings FTimings;
    std::optional<TClock::time_point> FLastStart;
    int FQuickExits = 0;
};

}  // namespace perdurix
