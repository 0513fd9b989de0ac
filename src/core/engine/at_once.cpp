// The watch engine between cycles: the waits on watched processes and services, and what it
// does when one of them ends (a look at that entry alone, a start at once or after a wait).
#include <algorithm>
#include <mutex>
#include <set>
#include <utility>

#include "core/engine/watch_engine.h"
#include "core/engine/watch_events_of.h"
#include "core/health/health_text.h"
#include "core/text/text.h"

namespace perdurix {

// Only what changed is given up or newly waited on: most entries' processes stay the same from
// one cycle to the next, and a wait costs the system a handle and a registration.
void TWatchEngine::SetWatched(TEntryId id, const std::vector<uint32_t>& processes) {
    const auto state = FStates.find(id);
    if (state == FStates.end()) {
        return;
    }
    const std::set<uint32_t> wanted(processes.begin(), processes.end());
    const std::set<uint32_t> before = state->second.Processes;
    for (uint32_t processId : before) {
        if (wanted.count(processId) == 0) {
            Forget(id, processId);
        }
    }
    for (uint32_t processId : wanted) {
        WatchProcess(id, processId);
    }
}

// A process that cannot be waited on has ended already (or may not be opened): it is handled
// as one that has just ended, so that the entry is looked at again.
void TWatchEngine::WatchProcess(TEntryId id, uint32_t processId) {
    const auto state = FStates.find(id);
    if (state == FStates.end()) {
        return;
    }
    state->second.Processes.insert(processId);
    auto& ids = FWatchedBy[processId];
    const bool first = ids.empty();
    ids.insert(id);
    if (first && !FSystem.Waits.Watch(processId)) {
        const std::lock_guard lock(FMutex);
        FEnded.emplace_back(processId, std::nullopt);
    }
}

void TWatchEngine::Forget(TEntryId id, uint32_t processId) {
    if (const auto state = FStates.find(id); state != FStates.end()) {
        state->second.Processes.erase(processId);
    }
    const auto watched = FWatchedBy.find(processId);
    if (watched == FWatchedBy.end()) {
        return;
    }
    watched->second.erase(id);
    if (watched->second.empty()) {
        FWatchedBy.erase(watched);
        FSystem.Waits.Unwatch(processId);
    }
}

void TWatchEngine::UnwatchAll() {
    for (const auto& [processId, ids] : FWatchedBy) {
        FSystem.Waits.Unwatch(processId);
    }
    FWatchedBy.clear();
    FServiceWatch.UnwatchAll();
    for (auto& [id, state] : FStates) {
        state.Processes.clear();
    }
}

void TWatchEngine::SetWatchedServices(TEntryId id, const std::vector<std::string>& services) {
    if (FStates.count(id) > 0) {
        FServiceWatch.SetWatched(id, services);
    }
}

void TWatchEngine::HandleServiceStopped(const std::string& service) {
    for (TEntryId id : FServiceWatch.Stopped(service)) {
        const auto state = FStates.find(id);
        if (state == FStates.end()) {
            continue;
        }
        if (Paused()) {
            EndedWhilePaused(id);
        } else if (!state->second.StartAt && FOptions.WatchesExits()) {
            CheckAtOnce(id, false);
        }
    }
}

void TWatchEngine::HandleEnded(uint32_t processId, std::optional<uint32_t> exitCode) {
    const auto watched = FWatchedBy.find(processId);
    if (watched == FWatchedBy.end()) {
        return;  // no longer watched: the news came after the wait was given up
    }
    const std::set<TEntryId> ids = std::move(watched->second);
    FWatchedBy.erase(watched);
    FSystem.Waits.Unwatch(processId);
    for (TEntryId id : ids) {
        const auto state = FStates.find(id);
        if (state == FStates.end()) {
            continue;
        }
        state->second.Processes.erase(processId);
        TWatchEvent ended = EventOf(TWatchEventKind::ProgramEnded, id, state->second.Entry.Name);
        ended.ExitCode = exitCode;
        Tell(std::move(ended));
        if (state->second.Processes.empty() && EndedOnPurpose(state->second, exitCode)) {
            FConditions.clear();
            NoteText(id, TConditionKind::StoppedOnPurpose, FormatExitCode(*exitCode));
            TellConditions(false);
        } else if (state->second.Processes.empty() && Paused()) {
            EndedWhilePaused(id);
        } else if (state->second.Processes.empty() && !state->second.StartAt && FOptions.WatchesExits()) {
            CheckAtOnce(id, false);
        }
    }
}

// The state must not go on saying "Running" for what the History page lists as ended.
void TWatchEngine::EndedWhilePaused(TEntryId id) {
    const TWatchEntry& entry = FStates.at(id).Entry;
    FConditions.clear();
    TSystemLook look(FSystem.Processes, FSystem.Services, FSystem.Windows);
    if (entry.IsService()) {
        const std::vector<std::string> running = look.MatchingServices(entry.Name);
        SetWatchedServices(id, running);
        Note(id, running.empty() ? TConditionKind::ServiceStopped : TConditionKind::ServiceRunning);
    } else {
        const std::vector<uint32_t>& running = look.MatchingProcesses(entry.Name);
        SetWatched(id, running);
        Note(id, running.empty() ? TConditionKind::EndedPaused : TConditionKind::Running);
    }
    TellConditions(false);
}

// One service list for all the looks that are due. A service still stopped keeps the state it
// has ("Service stopped", or the wait before its next start); one that runs is waited on, so
// that its next stop is heard.
void TWatchEngine::HandleDueServiceLooks() {
    const auto now = FClock.Now();
    std::vector<TEntryId> due;
    for (auto& [id, state] : FStates) {
        if (std::erase_if(state.ServiceLooks, [&](TClock::time_point look) { return look <= now; }) > 0) {
            due.push_back(id);
        }
    }
    if (due.empty()) {
        return;
    }
    FConditions.clear();
    TSystemLook look(FSystem.Processes, FSystem.Services, FSystem.Windows);
    for (TEntryId id : due) {
        TEntryState& state = FStates.at(id);
        const std::vector<std::string> running = look.MatchingServices(state.Entry.Name);
        if (running.empty()) {
            continue;
        }
        state.ServiceLooks.clear();
        if (FOptions.WatchesExits()) {
            SetWatchedServices(id, running);
        }
        Note(id, TConditionKind::ServiceRunning);
    }
    if (!FConditions.empty()) {
        TellConditions(false);
    }
}

// The entry alone, with a fresh look: another of its processes may still run, or a new one may
// have started meanwhile.
void TWatchEngine::CheckAtOnce(TEntryId id, bool waited) {
    const auto state = FStates.find(id);
    if (state == FStates.end() || Paused()) {
        return;
    }
    const TWatchEntry entry = state->second.Entry;
    FConditions.clear();
    if (NameHoldsListSeparator(entry.Name)) {
        Note(id, TConditionKind::SeparatorInName);
        TellConditions(false);
        return;
    }
    TSystemLook look(FSystem.Processes, FSystem.Services, FSystem.Windows);
    if (entry.IsService()) {
        if (const std::vector<std::string> running = look.MatchingServices(entry.Name); !running.empty()) {
            SetWatchedServices(id, running);
            Note(id, TConditionKind::ServiceRunning);
            TellConditions(false);
            ShowStatus();
            return;
        }
        Note(id, TConditionKind::ServiceStopped);
    } else {
        if (std::string missing; !StartFileFound(entry, missing)) {
            FAtOnceStatus = missing;
            TellConditions(false);
            ShowStatus();
            return;
        }
        if (const std::vector<uint32_t>& running = look.MatchingProcesses(entry.Name); !running.empty()) {
            SetWatched(id, running);
            state->second.HasRun = true;
            Note(id, TConditionKind::Running);
            TellConditions(false);
            ShowStatus();
            return;
        }
    }
    if (!waited) {
        const auto now = FClock.Now();
        const auto wait = state->second.Policy.WaitBeforeRestart(now, FOptions.Period);
        if (wait.count() > 0) {
            state->second.StartAt = now + wait;
            state->second.WaitMessage =
                "Waiting " + SecondsText(wait) + " before starting " + entry.Name + " again";
            FLastWaiting = id;
            TWatchEvent waiting = EventOf(TWatchEventKind::WaitingBeforeStart, id, entry.Name);
            waiting.Wait = wait;
            Tell(std::move(waiting));
            // The next cycle starts it if that comes first: the state counts down to that.
            const auto nextCycle = NextCycle();
            Note(id, TConditionKind::Waiting, wait,
                 nextCycle ? std::min(*state->second.StartAt, *nextCycle) : *state->second.StartAt);
            TellConditions(false);
            ShowStatus();
            return;
        }
    }
    std::string status;
    if (entry.IsService()) {
        StartService(entry, status);
    } else if (const auto started = StartProgram(entry, status).ProcessId) {
        WatchProcess(id, *started);
    }
    if (!status.empty()) {
        FAtOnceStatus = status;
    }
    TellConditions(false);
    ShowStatus();
}

void TWatchEngine::HandleDueStarts() {
    if (FPause) {
        return;
    }
    const auto now = FClock.Now();
    std::vector<TEntryId> due;
    for (auto& [id, state] : FStates) {
        if (state.StartAt && *state.StartAt <= now) {
            state.StartAt.reset();
            due.push_back(id);
        }
    }
    for (TEntryId id : due) {
        if (Stopping()) {
            return;
        }
        CheckAtOnce(id, true);
    }
}

}  // namespace perdurix
