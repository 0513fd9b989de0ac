#include "core/engine/health_watch.h"

#include <algorithm>
#include <ctime>
#include <set>
#include <utility>

namespace perdurix {

namespace {

std::chrono::seconds SystemTimeOfDay(std::chrono::system_clock::time_point time) {
    const std::time_t t = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &t);
#else
    localtime_r(&t, &local);
#endif
    return std::chrono::seconds(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
}

}  // namespace

THealthWatch::THealthWatch(THealthSystem system,
                           IProcessSystem& processes,
                           IProgramStarter& starter,
                           IClock& clock,
                           TRestartTimings timings,
                           IHungRestartHost& host)
    : FSystem(std::move(system)),
      FProcesses(processes),
      FStarter(starter),
      FClock(clock),
      FTimings(timings),
      FHost(host) {}

// A request still out is left to end by itself: the program must not wait up to an address's
// timeout to stop. It touches only its own slot once the probe has answered, and the probe is
// the program's, which keeps no state of its own.
THealthWatch::~THealthWatch() {
    JoinFinishedWorkers();
    for (TAddressWorker& worker : FWorkers) {
        worker.Thread.detach();
    }
}

void THealthWatch::JoinFinishedWorkers() {
    std::erase_if(FWorkers, [](TAddressWorker& worker) {
        bool asking = false;
        {
            const std::lock_guard lock(worker.Slot->Mutex);
            asking = worker.Slot->Asking;
        }
        if (!asking) {
            worker.Thread.join();  // it has only its return left
        }
        return !asking;
    });
}

void THealthWatch::BeginCycle() {
    FPorts.reset();
}

void THealthWatch::Forget(TEntryId id) {
    FEntries.erase(id);
}

std::chrono::seconds THealthWatch::TimeOfDayNow() {
    const auto now = FClock.WallNow();
    return FSystem.LocalTimeOfDay ? FSystem.LocalTimeOfDay(now) : SystemTimeOfDay(now);
}

// One request per entry at a time: an address that never answers keeps its own worker busy for
// its timeout, and every look meanwhile uses the answer before it.
void THealthWatch::AskAddress(const TWatchEntry& entry, const std::shared_ptr<TAddressSlot>& slot) {
    {
        const std::lock_guard lock(slot->Mutex);
        if (slot->Asking) {
            return;
        }
        slot->Asking = true;
    }
    JoinFinishedWorkers();
    IAddressProbe* probe = FSystem.Addresses;
    std::thread thread([probe, slot, url = *entry.Rules.Url, timeout = entry.Rules.Timeout()] {
        TAddressAnswer answer = probe->Get(url, std::chrono::seconds(timeout));
        const std::lock_guard lock(slot->Mutex);
        slot->Answer = std::move(answer);
        slot->New = true;
        slot->Asking = false;
    });
    FWorkers.push_back({std::move(thread), slot});
}

std::string THealthWatch::Judge(const TWatchEntry& entry,
                                const std::vector<uint32_t>& running,
                                std::optional<TClock::time_point> lastStart,
                                TSystemLook& look,
                                TCycleState& cycle) {
    const TRules& rules = entry.Rules;
    if (rules.Empty() || running.empty()) {
        return {};
    }
    TEntryHealth& health = FEntries[entry.Id];
    const auto now = FClock.Now();
    std::erase_if(health.FirstSeen, [&](const auto& seen) {
        return std::find(running.begin(), running.end(), seen.first) == running.end();
    });
    THealthLook measured;
    // The program's oldest process, and the largest commit charge of its processes.
    auto firstSeen = now;
    for (uint32_t process : running) {
        firstSeen = std::min(firstSeen, health.FirstSeen.try_emplace(process, now).first->second);
        if (const auto commit = look.CommitOf(process)) {
            measured.CommitBytes = std::max(measured.CommitBytes.value_or(0), *commit);
        }
    }
    measured.Running = std::chrono::duration_cast<std::chrono::seconds>(now - firstSeen);
    if (lastStart) {
        measured.SinceLastStart = std::chrono::duration_cast<std::chrono::seconds>(now - *lastStart);
    }
    if (rules.Heartbeat && FSystem.Heartbeats != nullptr) {
        measured.HeartbeatAge = FSystem.Heartbeats->HeartbeatAge(*rules.Heartbeat);
    }
    if (rules.Port && FSystem.Ports != nullptr) {
        if (!FPorts) {
            FPorts = FSystem.Ports->ListeningPorts();
        }
        measured.ListeningPorts = *FPorts ? &**FPorts : nullptr;
    }
    if (rules.Url && FSystem.Addresses != nullptr) {
        {
            const std::lock_guard lock(health.Address->Mutex);
            measured.Address = health.Address->Answer;
            measured.AddressIsNew = std::exchange(health.Address->New, false);
        }
        AskAddress(entry, health.Address);
    }
    measured.TimeOfDay = TimeOfDayNow();
    const THealthVerdict verdict = JudgeHealth(rules, measured, health.Counts);
    health.Counts = verdict.Counts;
    if (verdict.Restart) {
        THealthRestart restart{entry.Id, verdict.History, {}};
        for (uint32_t process : running) {
            if (std::shared_ptr<IProcessHold> hold = FProcesses.Hold(process)) {
                restart.Processes.push_back({entry.Id, 0, process, std::move(hold)});
            }
        }
        cycle.HealthRestarts.push_back(std::move(restart));
        // The answer that made it fail belongs to the process that goes.
        const std::lock_guard lock(health.Address->Mutex);
        health.Address->Answer.reset();
        health.Address->New = false;
    }
    return verdict.State;
}

// Every failing program is asked at once and given one shared wait, so that one that takes its
// time to save delays none of the others by more than that wait.
void THealthWatch::RestartFailing(TCycleState& cycle) {
    if (cycle.HealthRestarts.empty() || FHost.Paused()) {
        return;
    }
    std::set<uint32_t> ended;
    for (const THealthRestart& restart : cycle.HealthRestarts) {
        for (const THungWindow& process : restart.Processes) {
            ended.insert(process.ProcessId);
            const int asked = FSystem.Close != nullptr && process.Process->Runs()
                                  ? FSystem.Close->AskToClose(process.ProcessId)
                                  : 0;
            if (asked == 0 && process.Process->Runs()) {
                // No window to close: ending it by its ID is all that is left.
                (void)FStarter.StartSystemTool(
                    TSystemTool::Taskkill, "/F /PID " + std::to_string(process.ProcessId), TShowMode::Hidden);
            }
        }
    }
    // Their ends are this restart's, not news for the waits after the cycle.
    for (auto& [id, running] : cycle.SeenProcesses) {
        std::erase_if(running, [&](uint32_t p) { return ended.count(p) > 0; });
    }
    auto anyRuns = [&](const std::vector<THungWindow>& processes) {
        return std::any_of(processes.begin(), processes.end(),
                           [](const THungWindow& p) { return p.Process->Runs(); });
    };
    auto waitAll = [&](std::chrono::milliseconds within) {
        const auto deadline = FClock.Now() + within;
        for (;;) {
            if (std::none_of(cycle.HealthRestarts.begin(), cycle.HealthRestarts.end(),
                             [&](const THealthRestart& r) { return anyRuns(r.Processes); })) {
                return true;
            }
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - FClock.Now());
            if (left.count() <= 0) {
                return true;
            }
            if (!FHost.SleepUnlessStopping(std::min(left, std::chrono::milliseconds(250)))) {
                return false;
            }
        }
    };
    if (!waitAll(kGracefulCloseWait)) {
        return;
    }
    bool killed = false;
    for (const THealthRestart& restart : cycle.HealthRestarts) {
        for (const THungWindow& process : restart.Processes) {
            if (process.Process->Runs()) {
                killed = true;
                (void)FStarter.StartSystemTool(
                    TSystemTool::Taskkill, "/F /PID " + std::to_string(process.ProcessId), TShowMode::Hidden);
            }
        }
    }
    if (killed && !waitAll(FTimings.HungEndWait)) {
        return;
    }
    for (const THealthRestart& restart : cycle.HealthRestarts) {
        if (FHost.Stopping() || FHost.Paused()) {
            return;
        }
        const TWatchEntry entry = FHost.EntryOf(restart.Entry);
        if (anyRuns(restart.Processes)) {
            FHost.TellOf(entry, TWatchEventKind::HungNotEnded,
                         "did not end within " + std::to_string(FTimings.HungEndWait.count() / 1000) + " s");
            continue;
        }
        FEntries[restart.Entry].Counts = {};
        FHost.TellOf(entry, TWatchEventKind::RuleRestarted, restart.History);
        if (const auto started = FHost.StartProgram(entry, cycle.Result.Status).ProcessId) {
            cycle.SeenProcesses[restart.Entry].push_back(*started);
        }
    }
}

}  // namespace perdurix
