// The health rules at work in the watch thread: judged at each cycle's look, a graceful restart
// when one acts, and the exit codes of a stop on purpose.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/health/rules.h"
#include "engine_fixtures.h"

namespace perdurix {
namespace {

using namespace engine_tests;
using namespace std::chrono_literals;

constexpr uint64_t kMb = uint64_t{1024} * 1024;

// Processes with a commit charge each, from the same snapshot.
class CommitProcesses : public testing::FakeProcessSystem {
  public:
    std::map<uint32_t, uint64_t> Commit;
    void EnumerateProcessesWithMemory(
        const std::function<void(uint32_t, const std::string&, std::optional<uint64_t>)>& visit) override {
        EnumerateProcesses([&](uint32_t id, const std::string& name) {
            const auto commit = Commit.find(id);
            visit(id, name, commit == Commit.end() ? std::nullopt : std::optional(commit->second));
        });
    }
};

// A program asked to close ends (it removes itself from the processes) unless told not to;
// `Windows` says how many windows each process has.
class FakeClose : public IGracefulClose {
  public:
    explicit FakeClose(testing::FakeProcessSystem& processes) : FProcesses(processes) {}
    std::map<uint32_t, int> Windows;
    bool Ends = true;
    std::vector<uint32_t> Asked;
    int AskToClose(uint32_t processId) override {
        Asked.push_back(processId);
        const int windows = Windows.count(processId) > 0 ? Windows[processId] : 0;
        if (windows > 0 && Ends) {
            std::erase_if(FProcesses.Processes, [&](const auto& p) { return p.ID == processId; });
        }
        return windows;
    }

  private:
    testing::FakeProcessSystem& FProcesses;
};

class FakePorts : public IListeningPorts {
  public:
    TPortSet Open;
    std::atomic<int> Reads{0};
    std::optional<TPortSet> ListeningPorts() override {
        ++Reads;
        return Open;
    }
};

// Also records the states told.
class StateListener : public RecordingListener {
  public:
    using RecordingListener::RecordingListener;
    void ConditionsChanged(const std::vector<TEntryCondition>& conditions, bool) override {
        const std::lock_guard lock(FMutex);
        for (const TEntryCondition& c : conditions) {
            FLast[c.Entry] = c;
        }
    }
    TEntryCondition Last(TEntryId id) {
        const std::lock_guard lock(FMutex);
        return FLast[id];
    }

  private:
    std::mutex FMutex;
    std::map<TEntryId, TEntryCondition> FLast;
};

struct HealthRig {
    testing::FakeFiles Files;
    CommitProcesses Processes;
    testing::FakeServices Services;
    testing::FakeWindows Windows;
    testing::FakeStarter Starter;
    testing::FakeWaits Waits;
    testing::ManualClock Clock;
    StateListener Listener{&Clock};
    FakeClose Close{Processes};
    FakePorts Ports;
    TWatchEngine Engine;

    HealthRig()
        : Engine(
              [this] {
                  TEngineSystem system{Files, Processes, Services, Windows, Starter,
                                       Waits, nullptr,   nullptr,  &Clock};
                  system.Health.Close = &Close;
                  system.Health.Ports = &Ports;
                  system.Health.LocalTimeOfDay = [](auto) { return std::chrono::seconds(12 * 3600); };
                  return system;
              }(),
              Listener,
              QuickHungLooks()) {
        Files.Files["C:\\Tools\\app.exe"] = "";
        Starter.Processes = &Processes;
        Engine.Start();
    }
    TCycleResult Cycle(const std::vector<TWatchEntry>& entries) {
        const size_t before = Listener.Cycles();
        Starter.ClearRequests();
        Engine.RequestCycle(entries, {});
        EXPECT_TRUE(Listener.WaitFor([&] { return Listener.CyclesSoFar().size() > before; }));
        return Listener.CyclesSoFar().back();
    }
    std::vector<TWatchEvent> Restarts() {
        std::vector<TWatchEvent> restarts;
        for (const TWatchEvent& event : Listener.Events()) {
            if (event.Kind == TWatchEventKind::RuleRestarted) {
                restarts.push_back(event);
            }
        }
        return restarts;
    }
};

TWatchEntry WithRules(const std::string& rules) {
    TWatchEntry entry{1, "app.exe", "C:\\Tools\\app.exe", ""};
    entry.RulesText = rules;
    const TParsedRules parsed = ParseRules(rules);
    entry.Rules = parsed.Rules;
    entry.RulesNotUnderstood = parsed.NotUnderstood;
    return entry;
}

// The count shows in the State look by look; at the third the program is asked to close, and is
// started again once it has gone.
TEST(HealthWatch, AMemoryRuleCountsItsLooksAndRestartsTheProgramGracefully) {
    HealthRig rig;
    rig.Processes.Run(300, "app.exe");
    rig.Processes.Commit[300] = 1620 * kMb;
    rig.Close.Windows[300] = 1;
    const TWatchEntry entry = WithRules("memory=1500 grace=0");
    for (const std::string count : {"1 of 3", "2 of 3"}) {
        rig.Cycle({entry});
        EXPECT_TRUE(rig.Starter.Requests().empty());
        EXPECT_EQ(rig.Listener.Last(1).Kind, TConditionKind::RuleState);
        EXPECT_EQ(rig.Listener.Last(1).Text, "Memory 1,620 MB > 1,500 MB (" + count + ")");
    }
    rig.Cycle({entry});
    EXPECT_EQ(rig.Close.Asked, std::vector<uint32_t>{300});
    // It ended when asked: nothing is killed, the program is started again.
    EXPECT_EQ(rig.Starter.Requests(), std::vector<std::string>{"C:\\Tools\\app.exe||C:\\Tools|normal"});
    ASSERT_EQ(rig.Restarts().size(), 1u);
    EXPECT_EQ(rig.Restarts()[0].Detail, "Restarted: memory 1,620 MB > 1,500 MB");
    // The new process's look starts over from nothing (and within its grace, no rule counts).
    rig.Processes.Commit[5000] = 10 * kMb;
    rig.Cycle({entry});
    EXPECT_TRUE(rig.Starter.Requests().empty());
    EXPECT_EQ(rig.Listener.Last(1).Kind, TConditionKind::Running);
}

// Asked and still running after the ten seconds: ended by its ID. Without a window: ended at once.
TEST(HealthWatch, AProgramThatDoesNotCloseIsEndedByItsIdAfterTenSecondsAndOneWithoutAWindowAtOnce) {
    struct Case {
        int Windows;
        bool Ends;
    };
    for (const Case c : {Case{1, false}, Case{0, false}}) {
        SCOPED_TRACE(c.Windows);
        HealthRig rig;
        rig.Processes.Run(300, "app.exe");
        rig.Close.Windows[300] = c.Windows;
        rig.Close.Ends = c.Ends;
        const TWatchEntry entry = WithRules("port=8080 failures=1 grace=0");
        const auto before = rig.Clock.Now();
        rig.Cycle({entry});
        const auto took = rig.Clock.Now() - before;
        EXPECT_EQ(rig.Starter.Requests(), (std::vector<std::string>{"<taskkill>|/F /PID 300|-|hidden",
                                                                    "C:\\Tools\\app.exe||C:\\Tools|normal"}));
        if (c.Windows > 0) {
            EXPECT_GE(took, kGracefulCloseWait);
        } else {
            EXPECT_LT(took, kGracefulCloseWait);
        }
        ASSERT_EQ(rig.Restarts().size(), 1u);
        EXPECT_EQ(rig.Restarts()[0].Detail.rfind("Restarted: port 8080", 0), 0u) << rig.Restarts()[0].Detail;
    }
}

// One table of the ports for all the entries of a cycle; a port listened on clears the count.
TEST(HealthWatch, PortRulesShareOneTablePerCycle) {
    HealthRig rig;
    rig.Processes.Run(300, "app.exe");
    std::vector<TWatchEntry> entries;
    for (TEntryId id = 1; id <= 5; ++id) {
        TWatchEntry entry = WithRules("port=" + std::to_string(8080 + id) + " grace=0");
        entry.Id = id;
        entries.push_back(entry);
    }
    rig.Ports.Open = {8081, 8082, 8083, 8084, 8085};
    rig.Cycle(entries);
    EXPECT_EQ(rig.Ports.Reads.load(), 1);
    EXPECT_EQ(rig.Listener.Last(3).Kind, TConditionKind::Running);
    rig.Ports.Open = {8081};
    rig.Cycle(entries);
    EXPECT_EQ(rig.Ports.Reads.load(), 2);
    EXPECT_EQ(rig.Listener.Last(1).Kind, TConditionKind::Running);
    EXPECT_EQ(rig.Listener.Last(3).Text.rfind("Port 8083 closed", 0), 0u) << rig.Listener.Last(3).Text;
}

// A program that fails its rule at once is not restarted before its grace is over.
TEST(HealthWatch, NoRuleCountsDuringTheGrace) {
    HealthRig rig;
    rig.Processes.Run(300, "app.exe");
    rig.Close.Windows[300] = 1;
    const TWatchEntry entry = WithRules("port=9 failures=1 grace=120");
    rig.Cycle({entry});
    rig.Clock.Advance(60s);
    rig.Cycle({entry});
    EXPECT_TRUE(rig.Close.Asked.empty());
    rig.Clock.Advance(61s);
    rig.Cycle({entry});
    EXPECT_EQ(rig.Close.Asked, std::vector<uint32_t>{300});
}

// A field not understood uses none of its rules, and says so in the State.
TEST(HealthWatch, RulesNotUnderstoodAreShownAndNotUsed) {
    HealthRig rig;
    rig.Processes.Run(300, "app.exe");
    const TWatchEntry entry = WithRules("port=9 failures=1 grace=0 colour=blue");
    ASSERT_FALSE(entry.RulesNotUnderstood.empty());
    rig.Cycle({entry});
    rig.Cycle({entry});
    EXPECT_TRUE(rig.Close.Asked.empty());
    EXPECT_EQ(rig.Ports.Reads.load(), 0);
    EXPECT_EQ(rig.Listener.Last(1).Kind, TConditionKind::RulesNotUnderstood);
    EXPECT_EQ(rig.Listener.Last(1).Text, entry.RulesNotUnderstood);
}

// An exit code of `stopped=` is not started again, not even by the periodic cycle, until
// "Check Now"; another code is started at once.
TEST(HealthWatch, AStopOnPurposeIsNotStartedAgainUntilCheckNow) {
    HealthRig rig;
    rig.Processes.Run(300, "app.exe");
    const TWatchEntry entry = WithRules("stopped=42|7");
    rig.Cycle({entry});
    ASSERT_EQ(rig.Waits.Watched(), std::set<uint32_t>{300});
    rig.Processes.Processes.clear();
    rig.Starter.ClearRequests();
    rig.Waits.End(300, 42);
    ASSERT_TRUE(rig.Listener.WaitFor([&] {
        return std::any_of(rig.Listener.EventsSoFar().begin(), rig.Listener.EventsSoFar().end(),
                           [](const TWatchEvent& e) { return e.Kind == TWatchEventKind::StoppedOnPurpose; });
    }));
    EXPECT_EQ(rig.Listener.Last(1).Kind, TConditionKind::StoppedOnPurpose);
    EXPECT_EQ(rig.Listener.Last(1).Text, "42");
    // The periodic cycle leaves it.
    const size_t cycles = rig.Listener.Cycles();
    ASSERT_TRUE(rig.Listener.WaitFor([&] { return rig.Listener.CyclesSoFar().size() > cycles; }));
    EXPECT_TRUE(rig.Starter.Requests().empty());
    EXPECT_EQ(rig.Listener.Last(1).Kind, TConditionKind::StoppedOnPurpose);
    // "Check Now" starts it; an exit code not listed is started again at once.
    rig.Cycle({entry});
    EXPECT_EQ(rig.Starter.Requests().size(), 1u);
    rig.Starter.ClearRequests();
    rig.Processes.Processes.clear();
    rig.Waits.End(5000, 1);
    ASSERT_TRUE(rig.Listener.WaitFor([&] { return !rig.Starter.Requests().empty(); }));
}

}  // namespace
}  // namespace perdurix
