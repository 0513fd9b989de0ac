// The watch thread's own schedule: it starts each periodic cycle itself, at a deadline on its
// clock, and the window only shows what is left of it.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <vector>

#include "core/engine/watch_engine.h"
#include "fakes.h"

namespace perdurix {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

class CycleRecorder : public IWatchListener {
  public:
    void CycleStarted() override {}
    void CycleEnded(const TCycleResult& result) override {
        const std::lock_guard lock(FMutex);
        FEnded.push_back(result);
    }
    void StatusChanged(const std::string& /*text*/) override {}
    void EventHappened(const TWatchEvent& /*event*/) override {}
    std::vector<TCycleResult> Ended() {
        const std::lock_guard lock(FMutex);
        return FEnded;
    }

  private:
    std::mutex FMutex;
    std::vector<TCycleResult> FEnded;
};

struct ScheduleRig {
    testing::FakeFiles Files;
    testing::FakeProcessSystem Processes;
    testing::FakeServices Services;
    testing::FakeWindows Windows;
    testing::FakeStarter Starter;
    testing::FakeWaits Waits;
    testing::ManualClock Clock;
    CycleRecorder Listener;
    TWatchEngine Engine{
        TEngineSystem{Files, Processes, Services, Windows, Starter, Waits, nullptr, nullptr, &Clock},
        Listener};
    std::vector<TWatchEntry> Entries{{1, "app.exe", "C:\\Tools\\app.exe", ""}};

    ScheduleRig() {
        Files.Files["C:\\Tools\\app.exe"] = "";
        Processes.Run(300, "app.exe", "C:\\Tools\\app.exe");
        Engine.Start();
    }
    static TWatchOptions Every(seconds period, bool autoCheck = true) {
        TWatchOptions options;
        options.AutoCheck = autoCheck;
        options.Period = period;
        return options;
    }
    size_t Cycles() { return Listener.Ended().size(); }
};

// The first check runs at once; every later one a period and a second after the last one ended,
// on the clock, without anyone asking.
TEST(Schedule, TheNextCycleComesAPeriodAndASecondAfterTheLastOne) {
    ScheduleRig rig;
    const auto start = rig.Clock.Now();
    rig.Engine.Update(rig.Entries, ScheduleRig::Every(seconds(30)));
    rig.Engine.RequestCycle(rig.Entries, ScheduleRig::Every(seconds(30)));
    rig.Clock.WaitIdle();
    ASSERT_EQ(rig.Cycles(), 1u);
    EXPECT_EQ(rig.Listener.Ended()[0].NextCycle, start + seconds(31));
    EXPECT_EQ(rig.Engine.NextCycle(), start + seconds(31));
    rig.Clock.Advance(milliseconds(30999));
    EXPECT_EQ(rig.Cycles(), 1u);
    rig.Clock.Advance(milliseconds(1));
    EXPECT_EQ(rig.Cycles(), 2u);
    EXPECT_EQ(rig.Engine.NextCycle(), start + seconds(62));
    // Five periods pass unattended: five cycles, none drifting.
    rig.Clock.Advance(seconds(31 * 5));
    EXPECT_EQ(rig.Cycles(), 7u);
    EXPECT_EQ(rig.Engine.NextCycle(), start + seconds(31 * 7));
    EXPECT_EQ(rig.Processes.Enumerations, 7);
}

// "Check Now" is a cycle at once, and the next periodic one counts from its end.
TEST(Schedule, ACycleAskedForMovesTheDeadline) {
    ScheduleRig rig;
    const auto start = rig.Clock.Now();
    rig.Engine.RequestCycle(rig.Entries, ScheduleRig::Every(seconds(30)));
    rig.Clock.Advance(seconds(20));
    rig.Engine.RequestCycle(rig.Entries, ScheduleRig::Every(seconds(30)));
    rig.Clock.WaitIdle();
    ASSERT_EQ(rig.Cycles(), 2u);
    EXPECT_EQ(rig.Engine.NextCycle(), start + seconds(51));
    rig.Clock.Advance(seconds(30));
    EXPECT_EQ(rig.Cycles(), 2u) << "the deadline the click replaced still counted";
    rig.Clock.Advance(seconds(1));
    EXPECT_EQ(rig.Cycles(), 3u);
}

// A new period starts the wait over from the change; "Auto Check" off ends it, and on again
// starts it from then.
TEST(Schedule, APeriodChangeRearmsAndAutoCheckOffStopsIt) {
    ScheduleRig rig;
    const auto start = rig.Clock.Now();
    rig.Engine.RequestCycle(rig.Entries, ScheduleRig::Every(seconds(30)));
    rig.Clock.Advance(seconds(10));
    rig.Engine.Update(rig.Entries, ScheduleRig::Every(seconds(60)));
    EXPECT_EQ(rig.Engine.NextCycle(), start + seconds(71)) << "told at once, from the change";
    rig.Clock.Advance(seconds(60));
    EXPECT_EQ(rig.Cycles(), 1u);
    rig.Clock.Advance(seconds(1));
    EXPECT_EQ(rig.Cycles(), 2u);
    // The same options again change nothing.
    rig.Engine.Update(rig.Entries, ScheduleRig::Every(seconds(60)));
    EXPECT_EQ(rig.Engine.NextCycle(), start + seconds(132));

    rig.Engine.Update(rig.Entries, ScheduleRig::Every(seconds(60), false));
    EXPECT_EQ(rig.Engine.NextCycle(), std::nullopt);
    rig.Clock.Advance(seconds(3600));
    EXPECT_EQ(rig.Cycles(), 2u);
    // A cycle asked for with "Auto Check" off sets no next one.
    rig.Engine.RequestCycle(rig.Entries, ScheduleRig::Every(seconds(60), false));
    rig.Clock.WaitIdle();
    ASSERT_EQ(rig.Cycles(), 3u);
    EXPECT_EQ(rig.Listener.Ended().back().NextCycle, std::nullopt);
    rig.Clock.Advance(seconds(3600));
    EXPECT_EQ(rig.Cycles(), 3u);

    const auto on = rig.Clock.Now();
    rig.Engine.Update(rig.Entries, ScheduleRig::Every(seconds(60)));
    EXPECT_EQ(rig.Engine.NextCycle(), on + seconds(61));
}

// "Auto Check" turned off while a cycle runs: that cycle's end sets no next one.
TEST(Schedule, AutoCheckOffDuringACycleLeavesNoNextOne) {
    ScheduleRig rig;
    rig.Processes.Processes.clear();
    bool held = false;
    rig.Starter.OnStart = [&] {
        if (!std::exchange(held, true)) {
            rig.Engine.Update(rig.Entries, ScheduleRig::Every(seconds(30), false));
        }
    };
    rig.Engine.RequestCycle(rig.Entries, ScheduleRig::Every(seconds(30)));
    rig.Clock.WaitIdle();
    ASSERT_EQ(rig.Cycles(), 1u);
    EXPECT_EQ(rig.Listener.Ended()[0].NextCycle, std::nullopt);
    rig.Clock.Advance(seconds(3600));
    EXPECT_EQ(rig.Cycles(), 1u);
}

}  // namespace
}  // namespace perdurix
