// The watch thread's news, told to its listener, with the engine alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine_fixtures.h"

namespace perdurix {
namespace {

using namespace engine_tests;

// --- The watch thread's news, told to its listener --------------------------------------------

TEST(WatchThread, RunsWholeInsideTheThreadHostItIsGiven) {
    struct TRecordingHost : IThreadHost {
        std::mutex Mutex;
        std::vector<std::string> Names;
        std::thread::id Thread;
        bool Inside = false;
        bool Returned = false;
        void Run(const std::string& threadName, const std::function<void()>& body) override {
            {
                const std::lock_guard lock(Mutex);
                Names.push_back(threadName);
                Thread = std::this_thread::get_id();
                Inside = true;
            }
            body();
            const std::lock_guard lock(Mutex);
            Inside = false;
            Returned = true;
        }
    } host;
    testing::FakeFiles files;
    testing::FakeProcessSystem processes;
    testing::FakeServices services;
    testing::FakeWindows windows;
    testing::FakeStarter starter;
    testing::FakeWaits waits;
    testing::ManualClock clock;
    RecordingListener listener{&clock};
    bool startInside = false;
    starter.OnStart = [&] {
        const std::lock_guard lock(host.Mutex);
        startInside = host.Inside && host.Thread == std::this_thread::get_id();
    };
    files.Files["C:\\Tools\\app.exe"] = "";
    {
        TWatchEngine engine(
            TEngineSystem{files, processes, services, windows, starter, waits, nullptr, &host, &clock},
            listener);
        engine.Start();
        engine.RequestCycle({{1, "app.exe", "C:\\Tools\\app.exe", ""}}, {});
        ASSERT_TRUE(listener.WaitFor([&] { return listener.CyclesSoFar().size() == 1; }));
        EXPECT_TRUE(engine.Stop(std::chrono::seconds(5)));
    }
    const std::lock_guard lock(host.Mutex);
    EXPECT_EQ(host.Names, std::vector<std::string>{kWatchThreadName});
    EXPECT_TRUE(startInside) << "the start ran outside the host";
    EXPECT_TRUE(host.Returned);
    EXPECT_EQ(starter.Requests().size(), 1u);
}

TEST(WatchEvents, APauseAndItsEndAreToldWithTheTimeItLasts) {
    EngineRig rig;
    rig.Files.Files["C:\\Tools\\app.exe"] = "";
    const std::vector<TWatchEntry> entries = {{1, "app.exe", "C:\\Tools\\app.exe", ""}};
    rig.Engine.Update(entries, {});
    const auto until = rig.Clock.Now() + std::chrono::minutes(15);
    rig.Engine.Pause(until, "12:34:56");
    ASSERT_TRUE(
        rig.Listener.WaitFor([&] { return rig.Listener.StatusSoFar() == "Watching paused until 12:34:56"; }));
    const std::vector<TWatchEvent> paused = rig.Listener.Events();
    ASSERT_EQ(KindsOf(paused), std::vector<TWatchEventKind>{TWatchEventKind::WatchingPaused});
    EXPECT_EQ(paused[0].Detail, "12:34:56");
    EXPECT_EQ(paused[0].Entry, 0u);
    EXPECT_EQ(rig.Cycle(entries).Status, "Watching paused until 12:34:56");
    EXPECT_TRUE(rig.Starter.Requests().empty());

    rig.Engine.Resume();
    ASSERT_TRUE(rig.Listener.WaitFor([&] { return rig.Listener.CyclesSoFar().size() == 2; }));
    // The cycle that watching resumes with starts what went missing.
    EXPECT_EQ(KindsOf(rig.Listener.Events()),
              (std::vector<TWatchEventKind>{TWatchEventKind::WatchingPaused, TWatchEventKind::WatchingResumed,
                                            TWatchEventKind::ProgramStarted}));
    ASSERT_TRUE(rig.Listener.WaitFor([&] { return rig.Listener.PausesEndedSoFar().size() == 1; }));
    EXPECT_TRUE(rig.Listener.WaitFor([&] { return rig.Listener.PausesEndedSoFar().front() == until; }));
    EXPECT_EQ(rig.Starter.Requests(), std::vector<std::string>{"C:\\Tools\\app.exe||C:\\Tools|normal"});
}

// The restart of a hung program, and one whose process would not end, each leave their event.
TEST(WatchEvents, AHungProgramsRestartAndAProcessThatWouldNotEndAreTold) {
    EngineRig rig(QuickHungLooks());
    rig.Files.Files["C:\\Tools\\app.exe"] = "";
    rig.Starter.Processes = &rig.Processes;
    rig.Processes.Run(300, "notepad.exe", "C:\\Windows\\notepad.exe");
    rig.Windows.TopLevel = {{7, 300, "Notepad"}};
    rig.Windows.Hung = {7};
    const std::vector<TWatchEntry> entries = {{4, "notepad.exe", "C:\\Tools\\app.exe", ""}};
    auto only = [&](TWatchEventKind kind) {
        std::vector<TWatchEvent> found;
        for (const TWatchEvent& event : rig.Listener.Events()) {
            if (event.Kind == kind) {
                found.push_back(event);
            }
        }
        return found;
    };
    EXPECT_EQ(rig.Cycle(entries).Status, "");
    const std::vector<TWatchEvent> restarted = only(TWatchEventKind::HungRestarted);
    ASSERT_EQ(restarted.size(), 1u);
    EXPECT_EQ(restarted[0].Entry, 4u);
    EXPECT_EQ(restarted[0].EntryName, "notepad.exe");
    // The start that follows is told as a start again of its own.
    const std::vector<TWatchEvent> started = only(TWatchEventKind::ProgramStarted);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].Detail, "C:\\Tools\\app.exe");
    EXPECT_TRUE(started[0].Again);
    EXPECT_TRUE(only(TWatchEventKind::HungNotEnded).empty());

    rig.Processes.Run(300, "notepad.exe", "C:\\Windows\\notepad.exe");
    rig.Starter.TaskkillEndsNothing = true;
    EXPECT_EQ(rig.Cycle(entries).Status,
              "The hung notepad.exe (process 300) did not end within 1 s; no second copy was started");
    const std::vector<TWatchEvent> notEnded = only(TWatchEventKind::HungNotEnded);
    ASSERT_EQ(notEnded.size(), 1u);
    EXPECT_EQ(notEnded[0].Entry, 4u);
    EXPECT_EQ(notEnded[0].EntryName, "notepad.exe");
    EXPECT_EQ(notEnded[0].Detail, "process 300 did not end within 1 s");
    EXPECT_EQ(only(TWatchEventKind::HungRestarted).size(), 1u);
}

// The engine's waits stop doubling where they would pass the check period it was given.
TEST(WatchEvents, TheWaitsStopDoublingAtThePeriod) {
    TRestartTimings timings;
    timings.FirstWait = std::chrono::milliseconds(300);
    EngineRig rig(timings);
    rig.Files.Files["C:\\Tools\\quick.exe"] = "";
    rig.Starter.Processes = &rig.Processes;
    TWatchOptions options;
    options.Period = std::chrono::seconds(1);
    rig.Cycle({{1, "quick.exe", "C:\\Tools\\quick.exe", ""}}, options);
    std::vector<std::chrono::milliseconds> waits;
    for (uint32_t id = 5000; id < 5005; ++id) {
        ASSERT_TRUE(rig.Listener.WaitFor([&] { return rig.Starter.Requests().size() >= id - 4999; }));
        std::erase_if(rig.Processes.Processes, [&](const auto& p) { return p.ID == id; });
        rig.Waits.End(id);
    }
    ASSERT_TRUE(rig.Listener.WaitFor([&] {
        waits.clear();
        for (const TWatchEvent& event : rig.Listener.EventsSoFar()) {
            if (event.Kind == TWatchEventKind::WaitingBeforeStart) {
                waits.push_back(event.Wait);
            }
        }
        return waits.size() >= 4;
    }));
    using std::chrono::milliseconds;
    EXPECT_EQ(waits, (std::vector<milliseconds>{milliseconds(300), milliseconds(600), milliseconds(600),
                                                milliseconds(600)}));
}

// A pause that begins between the two looks at a hung window ends nothing.
TEST(WatchEvents, APauseBetweenTheTwoLooksEndsNothing) {
    EngineRig rig(QuickHungLooks());
    rig.Files.Files["C:\\Tools\\app.exe"] = "";
    rig.Processes.Run(300, "notepad.exe", "C:\\Windows\\notepad.exe");
    rig.Windows.TopLevel = {{7, 300, "Notepad"}};
    rig.Windows.Hung = {7};
    rig.Windows.OnAsked = [&](int32_t) {
        rig.Engine.Pause(rig.Clock.Now() + std::chrono::minutes(15), "later");
    };
    rig.Cycle({{4, "notepad.exe", "C:\\Tools\\app.exe", ""}});
    EXPECT_TRUE(rig.Starter.Requests().empty());
}

}  // namespace
}  // namespace perdurix
