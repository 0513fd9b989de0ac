// The fixtures that the watch engine's tests share: a controller rig started as the window
// starts it, the rows of its grid, and the watch thread alone with a listener that records.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/engine/watch_engine.h"
#include "fakes.h"

namespace perdurix::engine_tests {

using perdurix::testing::ControllerRig;
using Row = TEntryFields;

// The hung-program restart's second look and its wait for the ended process, short enough for
// a test.
inline TRestartTimings QuickHungLooks() {
    TRestartTimings timings;
    timings.HungSecondLook = std::chrono::milliseconds(200);
    timings.HungEndWait = std::chrono::milliseconds(600);
    return timings;
}

namespace told {

// The History page's rows, newest first, as "entry: event".
inline std::vector<std::string> HistoryOf(const TMainController& controller) {
    std::vector<std::string> rows;
    for (size_t i = 0; i < controller.History().Size(); ++i) {
        rows.push_back(controller.History().Row(i).Entry + ": " + controller.History().Row(i).Event);
    }
    return rows;
}

}  // namespace told

class CheckCycleTest : public ::testing::Test {
  protected:
    ControllerRig rig{QuickHungLooks()};

    CheckCycleTest() {
        rig.Files.Files["C:\\Tools\\app.exe"] = "";
        rig.Files.Files["C:\\Program Files\\Tool\\tool.exe"] = "";
        rig.Processes.Run(4, "System");
        rig.Processes.Run(300, "notepad.exe", "C:\\Windows\\notepad.exe");
        rig.Services.Running = {"RpcSs", "Spooler"};
    }

    void Start(const std::string& autoCheck = "ON") {
        rig.Store("AutoCheck", autoCheck);
        rig.Start();
        rig.EndStartCycle();
    }
    void SetRows(const std::vector<Row>& rows) { rig.SetEntries(rows); }
    std::vector<std::string> Cycle() {
        rig.Starter.ClearRequests();
        rig.CheckNow();
        return rig.Starter.Requests();
    }
};

class HeldCycle {
  public:
    explicit HeldCycle(testing::FakeStarter& starter) {
        starter.OnStart = [this] {
            std::unique_lock lock(FMutex);
            FHeld = true;
            FChanged.notify_all();
            FChanged.wait(lock, [this] { return FReleased; });
        };
    }
    void WaitUntilHeld() {
        std::unique_lock lock(FMutex);
        ASSERT_TRUE(FChanged.wait_for(lock, std::chrono::seconds(20), [this] { return FHeld; }));
    }
    void Release() {
        const std::lock_guard lock(FMutex);
        FReleased = true;
        FChanged.notify_all();
    }

  private:
    std::mutex FMutex;
    std::condition_variable FChanged;
    bool FHeld = false;
    bool FReleased = false;
};

class HungRestartTest : public CheckCycleTest {
  protected:
    HungRestartTest() {
        Start();
        rig.Starter.Processes = &rig.Processes;  // taskkill ends what it is asked to
        rig.Starter.Journal = &journal;
    }
    std::vector<std::string> HungCycle() {
        journal.clear();
        Cycle();
        return journal;
    }
    std::vector<std::string> journal;
};

class AtOnceTest : public CheckCycleTest {
  protected:
    void StartWatching(const std::vector<Row>& rows) {
        Start();
        rig.Starter.Processes = &rig.Processes;
        SetRows(rows);
        Cycle();
    }
    void Kill(uint32_t id) {
        auto& processes = rig.Processes.Processes;
        processes.erase(
            std::remove_if(processes.begin(), processes.end(), [&](const auto& p) { return p.ID == id; }),
            processes.end());
        rig.Waits.End(id);
    }
    // Runs the window's share of the news until the watch thread has asked for `count` starts.
    bool WaitForStarts(size_t count) {
        return rig.Ui.RunUntil([&] { return rig.Starter.Requests().size() >= count; });
    }
};

class ServiceAtOnceTest : public AtOnceTest {
  protected:
    void StopService(const std::string& name) {
        std::erase(rig.Services.Running, name);
        rig.ServiceWaits.Stop(name);
    }
};

class PauseTest : public AtOnceTest {
  protected:
    // The status text that a pause asked for now shows: the clock may pass a second meanwhile.
    std::vector<std::string> PauseTexts(std::chrono::milliseconds length) {
        const auto now = rig.Clock.WallNow();
        return {
            "Watching paused until " + rig.Environment.FormatLocalTime(now + length, TTimeFormat::TimeOfDay),
            "Watching paused until " + rig.Environment.FormatLocalTime(now + length + std::chrono::seconds(1),
                                                                       TTimeFormat::TimeOfDay)};
    }
    bool StatusIsOneOf(const std::vector<std::string>& texts) {
        return std::find(texts.begin(), texts.end(), rig.View.Status) != texts.end();
    }
    void Pause() { rig.Controller.OnOptionChosen(TMenuOption::PauseWatching); }
    // Runs the window's share of the news for a while in which nothing is to happen.
    void Idle() {
        rig.Ui.RunUntil([] { return false; }, std::chrono::milliseconds(300));
    }
};

// What the watch thread told, for the test's thread.
class RecordingListener : public IWatchListener {
  public:
    // With a clock, WaitFor lets its time pass while the watch thread has nothing to do.
    explicit RecordingListener(testing::ManualClock* clock = nullptr) : FClock(clock) {}
    void CycleStarted() override {}
    void CycleEnded(const TCycleResult& result) override {
        const std::lock_guard lock(FMutex);
        FCycles.push_back(result);
        FChanged.notify_all();
    }
    void StatusChanged(const std::string& text) override {
        const std::lock_guard lock(FMutex);
        FStatus = text;
        FChanged.notify_all();
    }
    void EventHappened(const TWatchEvent& event) override {
        const std::lock_guard lock(FMutex);
        FEvents.push_back(event);
        FChanged.notify_all();
    }
    void PauseEnded(TClock::time_point until) override {
        const std::lock_guard lock(FMutex);
        FPausesEnded.push_back(until);
        FChanged.notify_all();
    }
    // Waits (a generous bound against a hang) until `done` holds of what was told.
    bool WaitFor(const std::function<bool()>& done) {
        if (FClock != nullptr) {
            return FClock->RunUntil(
                [&] {
                    const std::lock_guard lock(FMutex);
                    return done();
                },
                [] { return false; }, std::chrono::minutes(30));
        }
        std::unique_lock lock(FMutex);
        return FChanged.wait_for(lock, std::chrono::seconds(20), done);
    }
    std::vector<TWatchEvent> Events() {
        const std::lock_guard lock(FMutex);
        return FEvents;
    }
    size_t Cycles() {
        const std::lock_guard lock(FMutex);
        return FCycles.size();
    }
    // Call only inside WaitFor's condition, or after it.
    const std::vector<TWatchEvent>& EventsSoFar() const { return FEvents; }
    const std::string& StatusSoFar() const { return FStatus; }
    const std::vector<TCycleResult>& CyclesSoFar() const { return FCycles; }
    const std::vector<TClock::time_point>& PausesEndedSoFar() const { return FPausesEnded; }

  private:
    testing::ManualClock* FClock;
    std::mutex FMutex;
    std::condition_variable FChanged;
    std::vector<TCycleResult> FCycles;
    std::string FStatus;
    std::vector<TWatchEvent> FEvents;
    std::vector<TClock::time_point> FPausesEnded;
};

// The watch thread on the stand-ins, without a window.
struct EngineRig {
    perdurix::testing::FakeFiles Files;
    testing::FakeProcessSystem Processes;
    testing::FakeServices Services;
    testing::FakeWindows Windows;
    testing::FakeStarter Starter;
    testing::FakeWaits Waits;
    testing::ManualClock Clock;
    RecordingListener Listener{&Clock};
    TWatchEngine Engine;

    explicit EngineRig(TRestartTimings timings = {})
        : Engine(TEngineSystem{Files, Processes, Services, Windows, Starter, Waits, nullptr, nullptr, &Clock},
                 Listener,
                 timings) {
        Engine.Start();
    }
    // One cycle over these entries, and its result.
    TCycleResult Cycle(const std::vector<TWatchEntry>& entries, TWatchOptions options = {}) {
        const size_t before = Listener.Cycles();
        Engine.RequestCycle(entries, options);
        TCycleResult result;
        EXPECT_TRUE(Listener.WaitFor([&] {
            if (Listener.CyclesSoFar().size() <= before) {
                return false;
            }
            result = Listener.CyclesSoFar().back();
            return true;
        }));
        return result;
    }
};

inline std::vector<TWatchEventKind> KindsOf(const std::vector<TWatchEvent>& events) {
    std::vector<TWatchEventKind> kinds;
    for (const TWatchEvent& event : events) {
        kinds.push_back(event.Kind);
    }
    return kinds;
}

// The system prepares the watch thread: every start runs inside the host's Run, on the thread
// that Run was called on, and Run returns once the thread is asked to end.
}  // namespace perdurix::engine_tests
