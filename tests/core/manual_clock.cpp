#include "manual_clock.h"

#include <algorithm>
#include <stdexcept>

namespace perdurix::testing {

namespace {

constexpr auto kStartOfTime = IClock::TSteadyTime(std::chrono::hours(24 * 365));
// How long a thread may stay busy before WaitIdle gives up: only a thread that never blocks
// again (a fault) comes near it.
constexpr auto kIdleLimit = std::chrono::seconds(20);

}  // namespace

IClock::TSteadyTime ManualClock::Now() {
    const std::lock_guard lock(FMutex);
    return FNow;
}

IClock::TWallTime ManualClock::WallNow() {
    const std::lock_guard lock(FMutex);
    return FWallStart + std::chrono::duration_cast<TWallTime::duration>(FNow - kStartOfTime);
}

std::chrono::milliseconds ManualClock::Since(TSteadyTime since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Now() - since);
}

// The waiter is registered under its own mutex, which it holds until the condition variable
// takes it: whoever holds that mutex and finds it registered knows it is inside its wait.
bool ManualClock::WaitUntil(std::unique_lock<std::mutex>& lock,
                            std::condition_variable& wake,
                            std::optional<TSteadyTime> deadline,
                            const std::function<bool()>& ready) {
    for (;;) {
        if (ready()) {
            return true;
        }
        uint64_t id = 0;
        {
            const std::lock_guard clockLock(FMutex);
            if (deadline && FNow >= *deadline) {
                return false;
            }
            id = FNextId++;
            FWaiters.push_back({id, lock.mutex(), &wake, deadline, &ready});
        }
        FChanged.notify_all();
        wake.wait(lock);
        const std::lock_guard clockLock(FMutex);
        std::erase_if(FWaiters, [id](const TWaiter& waiter) { return waiter.Id == id; });
    }
}

bool ManualClock::AllIdle() {
    std::vector<TWaiter> waiters;
    {
        const std::lock_guard lock(FMutex);
        waiters = FWaiters;
    }
    if (waiters.empty()) {
        return false;
    }
    for (const TWaiter& waiter : waiters) {
        // With the waiter's mutex held, a waiter still registered is inside its wait, and its
        // condition and the state it reads stand still.
        const std::lock_guard waiterLock(*waiter.Mutex);
        {
            const std::lock_guard lock(FMutex);
            const bool registered = std::any_of(FWaiters.begin(), FWaiters.end(),
                                                [&](const TWaiter& w) { return w.Id == waiter.Id; });
            if (!registered || (waiter.Deadline && *waiter.Deadline <= FNow)) {
                return false;
            }
        }
        if ((*waiter.Ready)()) {
            return false;
        }
    }
    return true;
}

void ManualClock::WaitIdle() {
    const auto limit = std::chrono::steady_clock::now() + kIdleLimit;
    while (!AllIdle()) {
        if (std::chrono::steady_clock::now() >= limit) {
            throw std::runtime_error("the threads waiting on the manual clock did not become idle");
        }
        // News that a thread has begun to wait; a thread that wakes and works tells none, so
        // the look is taken again after a moment either way.
        std::unique_lock lock(FMutex);
        FChanged.wait_for(lock, std::chrono::milliseconds(1));
    }
}

std::optional<IClock::TSteadyTime> ManualClock::NextDeadline() {
    WaitIdle();
    const std::lock_guard lock(FMutex);
    std::optional<TSteadyTime> next;
    for (const TWaiter& waiter : FWaiters) {
        if (waiter.Deadline && (!next || *waiter.Deadline < *next)) {
            next = waiter.Deadline;
        }
    }
    return next;
}

// The waiters are woken each under its own mutex, so that one between its look at the time and
// its wait cannot miss the news; the clock's own mutex is not held meanwhile (lock order).
void ManualClock::MoveTo(TSteadyTime time) {
    std::vector<TWaiter> waiters;
    {
        const std::lock_guard lock(FMutex);
        FNow = std::max(FNow, time);
        waiters = FWaiters;
    }
    for (const TWaiter& waiter : waiters) {
        const std::lock_guard waiterLock(*waiter.Mutex);
        waiter.Wake->notify_all();
    }
}

void ManualClock::Advance(std::chrono::milliseconds time) {
    const TSteadyTime target = Now() + time;
    for (;;) {
        const std::optional<TSteadyTime> next = NextDeadline();
        if (!next || *next > target) {
            break;
        }
        MoveTo(*next);
    }
    MoveTo(target);
    WaitIdle();
}

std::chrono::milliseconds ManualClock::AdvanceToNextDeadline() {
    const std::optional<TSteadyTime> next = NextDeadline();
    if (!next) {
        throw std::runtime_error("nothing waits for a time on the manual clock");
    }
    const TSteadyTime before = Now();
    MoveTo(*next);
    WaitIdle();
    return std::chrono::duration_cast<std::chrono::milliseconds>(*next - before);
}

bool ManualClock::RunUntil(const std::function<bool()>& done,
                           const std::function<bool()>& busy,
                           std::chrono::milliseconds limit) {
    const TSteadyTime end = Now() + limit;
    const auto realLimit = std::chrono::steady_clock::now() + kIdleLimit;
    for (;;) {
        if (done()) {
            return true;
        }
        // Idle first, then no work for the test's thread: a thread posts its news before it
        // blocks, so news posted just before it became idle is seen here.
        if (AllIdle() && !busy()) {
            std::optional<TSteadyTime> next;
            {
                const std::lock_guard lock(FMutex);
                for (const TWaiter& waiter : FWaiters) {
                    if (waiter.Deadline && (!next || *waiter.Deadline < *next)) {
                        next = waiter.Deadline;
                    }
                }
            }
            if (!next || *next > end) {
                if (Now() < end) {
                    MoveTo(end);
                    continue;  // the threads may have something to do at the end of the limit
                }
                return false;
            }
            MoveTo(*next);
            continue;
        }
        if (std::chrono::steady_clock::now() >= realLimit) {
            return false;
        }
        std::unique_lock lock(FMutex);
        FChanged.wait_for(lock, std::chrono::milliseconds(1));
    }
}

}  // namespace perdurix::testing
