// A clock for core's tests that moves only when the test moves it, as Chromium's mock time
// does: the watch thread still runs for real on its own thread, but every wait of its ends on
// this clock's time, so a test that lets 15 minutes pass takes no time at all.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "core/ports.h"

namespace perdurix::testing {

class ManualClock : public IClock {
  public:
    TSteadyTime Now() override;
    TWallTime WallNow() override;
    bool WaitUntil(std::unique_lock<std::mutex>& lock,
                   std::condition_variable& wake,
                   std::optional<TSteadyTime> deadline,
                   const std::function<bool()>& ready) override;

    // Waits until every thread that waits on this clock (at least one) is blocked in its wait
    // with nothing to do: its condition false and its deadline, if any, still to come. Throws
    // when that does not happen within a generous real-time limit (a thread busy for good).
    void WaitIdle();
    // Lets `time` pass as the waiting threads would see it: each deadline that falls within it
    // comes in its turn, and the threads have done what it brought (they are idle again) before
    // the clock moves on to the next. Returns with them idle at the new time.
    void Advance(std::chrono::milliseconds time);
    // Moves on to the earliest deadline a thread waits for, once they are idle, and returns
    // the time that passed; throws when nobody waits for a time.
    std::chrono::milliseconds AdvanceToNextDeadline();
    // The earliest deadline a waiting thread has, once they are idle; none when no wait has one.
    std::optional<TSteadyTime> NextDeadline();

    // Looks at `done` until it holds, letting this clock's time pass, deadline after deadline,
    // whenever the waiting threads are idle and `busy` (other work the test's thread has, such
    // as tasks for the UI) is false; false when `done` still does not hold once `limit` has
    // passed on this clock, or once nothing is left that could change it.
    bool RunUntil(const std::function<bool()>& done,
                  const std::function<bool()>& busy,
                  std::chrono::milliseconds limit);

    // How much of this clock's time has passed since `since`.
    std::chrono::milliseconds Since(TSteadyTime since);

  private:
    struct TWaiter {
        uint64_t Id = 0;
        std::mutex* Mutex = nullptr;
        std::condition_variable* Wake = nullptr;
        std::optional<TSteadyTime> Deadline;
        const std::function<bool()>* Ready = nullptr;
    };

    void MoveTo(TSteadyTime time);
    // Whether every registered waiter is blocked with nothing due; false while none waits.
    bool AllIdle();

    std::mutex FMutex;  // taken after a waiter's own mutex, never before it
    std::condition_variable FChanged;
    // Far from the steady clock's epoch, so that a time a little before "now" is still a time.
    TSteadyTime FNow = TSteadyTime(std::chrono::hours(24 * 365));
    // 2024-03-01 14:03:22 UTC when the test begins.
    TWallTime FWallStart = TWallTime(std::chrono::seconds(1709301802));
    uint64_t FNextId = 1;
    std::vector<TWaiter> FWaiters;
};

}  // namespace perdurix::testing
