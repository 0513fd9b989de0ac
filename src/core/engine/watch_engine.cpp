#include "core/engine/watch_engine.h"

#include <algorithm>
#include <exception>
#include <set>
#include <utility>

#include "core/text/text.h"

namespace perdurix {

namespace {

std::string Seconds(std::chrono::milliseconds wait) {
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(wait).count();
    return std::to_string(seconds) + " s";
}

TWatchEvent EventOf(TWatchEventKind kind, TEntryId entry, std::string entryName, std::string detail = {}) {
    TWatchEvent event;
    event.Kind = kind;
    event.Entry = entry;
    event.EntryName = std::move(entryName);
    event.Detail = std::move(detail);
    return event;
}

}  // namespace

TWatchEngine::TWatchEngine(TEngineSystem system, IWatchListener& listener, TRestartTimings timings)
    : FSystem(system), FListener(listener), FTimings(timings) {
    FSystem.Waits.SetOnEnded([this](uint32_t processId, std::optional<uint32_t> exitCode) {
        {
            const std::lock_guard lock(FMutex);
            FEnded.emplace_back(processId, exitCode);
        }
        FWake.notify_one();
    });
}

TWatchEngine::~TWatchEngine() {
    {
        const std::lock_guard lock(FMutex);
        FStopping = true;
    }
    FWake.notify_one();
    if (FThread.joinable()) {
        FThread.join();
    } else {
        UnwatchAll();
    }
    FSystem.Waits.SetOnEnded(nullptr);
}

void TWatchEngine::Start() {
    if (!FThread.joinable()) {
        FThread = std::thread([this] { Run(); });
    }
}

void TWatchEngine::RequestCycle(std::vector<TWatchEntry> entries, TWatchOptions options) {
    {
        const std::lock_guard lock(FMutex);
        FCycleRequest = TRequest{std::move(entries), options};
        FUpdate.reset();  // the cycle's copy is newer
    }
    FWake.notify_one();
}

void TWatchEngine::Update(std::vector<TWatchEntry> entries, TWatchOptions options) {
    {
        const std::lock_guard lock(FMutex);
        // A cycle not yet begun takes the newer copy too: it must not undo this one.
        if (FCycleRequest) {
            *FCycleRequest = TRequest{std::move(entries), options};
        } else {
            FUpdate = TRequest{std::move(entries), options};
        }
    }
    FWake.notify_one();
}

bool TWatchEngine::Stop(std::chrono::milliseconds within) {
    std::unique_lock lock(FMutex);
    FStopping = true;
    FWake.notify_one();
    if (!FThread.joinable()) {
        return true;
    }
    return FStoppedSignal.wait_for(lock, within, [this] { return FStopped; });
}

bool TWatchEngine::Stopping() {
    const std::lock_guard lock(FMutex);
    return FStopping;
}

bool TWatchEngine::SleepUnlessStopping(std::chrono::milliseconds time) {
    std::unique_lock lock(FMutex);
    return !FWake.wait_for(lock, time, [this] { return FStopping; });
}

std::optional<TClock::time_point> TWatchEngine::NextStart() const {
    std::optional<TClock::time_point> next;
    for (const auto& [id, state] : FStates) {
        if (state.StartAt && (!next || *state.StartAt < *next)) {
            next = state.StartAt;
        }
    }
    return next;
}

void TWatchEngine::Run() {
    for (;;) {
        std::optional<TRequest> cycle;
        std::optional<TRequest> update;
        std::vector<std::pair<uint32_t, std::optional<uint32_t>>> ended;
        {
            std::unique_lock lock(FMutex);
            auto ready = [this] { return FStopping || FCycleRequest || FUpdate || !FEnded.empty(); };
            if (const auto next = NextStart()) {
                FWake.wait_until(lock, *next, ready);
            } else {
                FWake.wait(lock, ready);
            }
            if (FStopping) {
                break;
            }
            cycle = std::exchange(FCycleRequest, std::nullopt);
            update = std::exchange(FUpdate, std::nullopt);
            ended = std::exchange(FEnded, {});
        }
        // No exception leaves the watch thread: one that ends a cycle is told like its other
        // failures, and watching goes on.
        try {
            if (update) {
                Apply(std::move(*update));
            }
            if (cycle) {
                Apply(std::move(*cycle));
                RunCycle();
            }
            for (const auto& [processId, exitCode] : ended) {
                HandleEnded(processId, exitCode);
            }
            HandleDueStarts();
        } catch (const std::exception& error) {
            FAtOnceStatus = std::string("Error: ") + error.what();
            Tell(EventOf(TWatchEventKind::CycleFailed, 0, {}, error.what()));
            ShowStatus();
        } catch (...) {
            FAtOnceStatus = "Error: watching a program failed";
            Tell(EventOf(TWatchEventKind::CycleFailed, 0, {}, "watching a program failed"));
            ShowStatus();
        }
    }
    UnwatchAll();
    {
        const std::lock_guard lock(FMutex);
        FStopped = true;
    }
    FStoppedSignal.notify_all();
}

// A changed entry is a new entry: its history and its waits go.
void TWatchEngine::Apply(TRequest request) {
    FEntries = std::move(request.Entries);
    FOptions = request.Options;
    std::set<TEntryId> present;
    for (const TWatchEntry& entry : FEntries) {
        present.insert(entry.Id);
        const auto state = FStates.find(entry.Id);
        if (state != FStates.end() && !(state->second.Entry == entry)) {
            SetWatched(entry.Id, {});
            FStates.erase(state);
        }
    }
    for (auto state = FStates.begin(); state != FStates.end();) {
        if (present.count(state->first) == 0) {
            SetWatched(state->first, {});
            state = FStates.erase(state);
        } else {
            ++state;
        }
    }
    if (!FOptions.WatchesExits()) {
        UnwatchAll();
        for (auto& [id, state] : FStates) {
            state.StartAt.reset();
        }
        ShowStatus();
    }
}

// One cycle, in list order, over one look at the system. Every entry is checked and started as
// needed, whatever wait it was in: the periodic cycle is the net under everything else.
void TWatchEngine::RunCycle() {
    FListener.CycleStarted();
    TCycleResult result;
    TSystemLook look(FSystem.Processes, FSystem.Services, FSystem.Windows);
    std::set<std::string> startedNames;  // by folded name: counts as running from now on
    std::set<TEntryId> checked;
    std::map<TEntryId, std::vector<uint32_t>> seen;
    FConditions.clear();
    // Whatever happens, the window is told that the cycle ended, so that the countdown starts
    // over: a watchdog that silently stops watching is the worst failure it can have.
    try {
        for (const TWatchEntry& entry : FEntries) {
            if (Stopping()) {
                break;
            }
            ++result.Entries;
            TEntryState& state = FStates.try_emplace(entry.Id, entry, FTimings).first->second;
            state.StartAt.reset();
            checked.insert(entry.Id);
            if (entry.IsService()) {
                if (!look.ServiceRuns(entry.Name)) {
                    Note(entry.Id, TConditionKind::ServiceStopped);
                    StartService(entry, result.Status);
                } else {
                    Note(entry.Id, TConditionKind::ServiceRunning);
                }
            } else {
                CheckProcessEntry(entry, look, startedNames, seen, result.Status);
            }
        }
        if (FOptions.WatchesExits()) {
            for (TEntryId id : checked) {
                const auto processes = seen.find(id);
                SetWatched(id, processes == seen.end() ? std::vector<uint32_t>{} : processes->second);
            }
        }
    } catch (const std::exception& error) {
        // The rows after it are not checked; the next cycle tries them again.
        result.Status = std::string("Error: ") + error.what();
        Tell(EventOf(TWatchEventKind::CycleFailed, 0, {}, error.what()));
    } catch (...) {
        result.Status = "Error: the check cycle ended early";
        Tell(EventOf(TWatchEventKind::CycleFailed, 0, {}, "the check cycle ended early"));
    }
    TellConditions(true);
    if (result.Entries == 0) {
        result.Status = "Empty list!";
    }
    FCycleStatus = result.Status;
    FAtOnceStatus.clear();
    FShownStatus = result.Status;
    FListener.CycleEnded(result);
}

void TWatchEngine::CheckProcessEntry(const TWatchEntry& entry,
                                     TSystemLook& look,
                                     std::set<std::string>& startedNames,
                                     std::map<TEntryId, std::vector<uint32_t>>& seen,
                                     std::string& status) {
    const std::string path = StartPath(entry.Start);
    if (!FSystem.Files.Exists(path)) {
        status = "File not found: " + path;
        Note(entry.Id, TConditionKind::FileNotFound);
        return;
    }
    const std::vector<uint32_t>& running = look.MatchingProcesses(entry.Name);
    const std::string folded = FoldFileName(entry.Name);
    if (!running.empty()) {
        FStates.at(entry.Id).HasRun = true;
        Note(entry.Id, TConditionKind::Running);
        seen[entry.Id] = running;
        if (FOptions.RestartUnresponsive) {
            if (const auto restarted = RestartIfHung(entry, look, status)) {
                seen[entry.Id].push_back(*restarted);
            }
        }
        return;
    }
    if (startedNames.count(folded) > 0) {
        Note(entry.Id, TConditionKind::Running);
        return;  // another row of this name has just started it
    }
    const TStartResult started = StartProgram(entry, status);
    if (started.Started()) {
        startedNames.insert(folded);
        if (started.ProcessId) {
            seen[entry.Id] = {*started.ProcessId};
        }
    }
}

// The windows tested are those of the entry's processes, never another program's window that
// happens to show the same title; every instance's window is tested, whichever comes first.
std::optional<uint32_t> TWatchEngine::RestartIfHung(const TWatchEntry& entry,
                                                    TSystemLook& look,
                                                    std::string& status) {
    const std::vector<int32_t>& windows = look.WindowsOf(entry.Name);
    // A window closed since the look is no longer hung; it is asked about only once it is.
    const bool hung = std::any_of(windows.begin(), windows.end(), [&](int32_t window) {
        return look.IsHung(window) && FSystem.Windows.WindowExists(window);
    });
    if (!hung) {
        return std::nullopt;
    }
    Note(entry.Id, TConditionKind::NotResponding);
    const auto parameters = TaskkillParameters(entry.Name);
    if (!parameters) {
        status = TaskkillRefusal(entry.Name);
        return std::nullopt;
    }
    // Whether taskkill could be started, or ended the program, is not examined: the program is
    // started again after the wait either way.
    (void)FSystem.Starter.StartSystemTool(TSystemTool::Taskkill, *parameters, TShowMode::Hidden);
    TellOf(entry, TWatchEventKind::HungRestarted);
    if (!SleepUnlessStopping(std::chrono::milliseconds(1000))) {
        return std::nullopt;
    }
    return StartProgram(entry, status).ProcessId;
}

// A failure of any kind is told in the status text, never in a box: the cycle runs unattended
// and must go on to the next entry.
TStartResult TWatchEngine::StartProgram(const TWatchEntry& entry, std::string& status) {
    const TLaunch launch = PlanLaunch(entry.Start, entry.Directory, FOptions.StartDirectory);
    TStartResult result;
    try {
        result = FSystem.Starter.Start(launch.File, launch.Parameters, launch.Directory, TShowMode::Normal);
    } catch (const std::exception& error) {
        status = "Error: " + entry.Start;
        result.Error = status;
        Note(entry.Id, TConditionKind::StartFailed);
        TellOf(entry, TWatchEventKind::StartFailed, error.what());
        return result;
    }
    if (!result.Started()) {
        status = "Error: " + entry.Start + " (" + result.Error + ")";
        Note(entry.Id, TConditionKind::StartFailed);
        TellOf(entry, TWatchEventKind::StartFailed, result.Error);
        return result;
    }
    bool again = false;
    if (const auto state = FStates.find(entry.Id); state != FStates.end()) {
        state->second.Policy.Started(TClock::now());
        again = std::exchange(state->second.HasRun, true);
    }
    Note(entry.Id, TConditionKind::Started);
    TWatchEvent started = EventOf(TWatchEventKind::ProgramStarted, entry.Id, entry.Name, entry.Start);
    started.Again = again;
    Tell(std::move(started));
    return result;
}

void TWatchEngine::StartService(const TWatchEntry& entry, std::string& status) {
    const auto quoted = QuotedName(entry.Name);
    if (!quoted) {
        status = "Error: " + entry.Name;
        return;
    }
    const TStartResult asked =
        FSystem.Starter.StartSystemTool(TSystemTool::Net, "start " + *quoted, TShowMode::Normal);
    if (asked.Started()) {
        TellOf(entry, TWatchEventKind::ServiceStartRequested, "net start " + *quoted);
    } else {
        TellOf(entry, TWatchEventKind::StartFailed, asked.Error);
    }
}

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
    for (auto& [id, state] : FStates) {
        state.Processes.clear();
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
        if (state->second.Processes.empty() && !state->second.StartAt && FOptions.WatchesExits()) {
            CheckAtOnce(id, false);
        }
    }
}

// The entry alone, with a fresh look: another of its processes may still run, or a new one may
// have started meanwhile.
void TWatchEngine::CheckAtOnce(TEntryId id, bool waited) {
    const auto state = FStates.find(id);
    if (state == FStates.end()) {
        return;
    }
    const TWatchEntry entry = state->second.Entry;
    const std::string path = StartPath(entry.Start);
    FConditions.clear();
    if (!FSystem.Files.Exists(path)) {
        FAtOnceStatus = "File not found: " + path;
        Note(id, TConditionKind::FileNotFound);
        TellConditions(false);
        ShowStatus();
        return;
    }
    TSystemLook look(FSystem.Processes, FSystem.Services, FSystem.Windows);
    if (const std::vector<uint32_t>& running = look.MatchingProcesses(entry.Name); !running.empty()) {
        SetWatched(id, running);
        state->second.HasRun = true;
        Note(id, TConditionKind::Running);
        TellConditions(false);
        ShowStatus();
        return;
    }
    if (!waited) {
        const auto wait = state->second.Policy.WaitBeforeRestart(TClock::now());
        if (wait.count() > 0) {
            state->second.StartAt = TClock::now() + wait;
            state->second.WaitMessage =
                "Waiting " + Seconds(wait) + " before starting " + entry.Name + " again";
            FLastWaiting = id;
            TWatchEvent waiting = EventOf(TWatchEventKind::WaitingBeforeStart, id, entry.Name);
            waiting.Wait = wait;
            Tell(std::move(waiting));
            Note(id, TConditionKind::Waiting, wait);
            TellConditions(false);
            ShowStatus();
            return;
        }
    }
    std::string status;
    if (const auto started = StartProgram(entry, status).ProcessId) {
        WatchProcess(id, *started);
    }
    if (!status.empty()) {
        FAtOnceStatus = status;
    }
    TellConditions(false);
    ShowStatus();
}

void TWatchEngine::HandleDueStarts() {
    const auto now = TClock::now();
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

// Between cycles the status says which entry waits before its next start (the one that began
// waiting last); when none waits, the last failure since the cycle, or the cycle's own message.
void TWatchEngine::ShowStatus() {
    std::string text = FAtOnceStatus.empty() ? FCycleStatus : FAtOnceStatus;
    const auto last = FLastWaiting ? FStates.find(*FLastWaiting) : FStates.end();
    if (last != FStates.end() && last->second.StartAt) {
        text = last->second.WaitMessage;
    } else {
        for (const auto& [id, state] : FStates) {
            if (state.StartAt) {
                text = state.WaitMessage;
            }
        }
    }
    if (text != FShownStatus) {
        FShownStatus = text;
        FListener.StatusChanged(text);
    }
}

void TWatchEngine::Tell(TWatchEvent event) {
    event.Time = std::chrono::system_clock::now();
    FListener.EventHappened(event);
}

void TWatchEngine::TellOf(const TWatchEntry& entry, TWatchEventKind kind, std::string detail) {
    Tell(EventOf(kind, entry.Id, entry.Name, std::move(detail)));
}

void TWatchEngine::Note(TEntryId id, TConditionKind kind, std::chrono::milliseconds wait) {
    FConditions[id] = {id, kind, std::chrono::system_clock::now(), wait};
}

void TWatchEngine::TellConditions(bool everyEntry) {
    std::vector<TEntryCondition> conditions;
    conditions.reserve(FConditions.size());
    for (const auto& [id, condition] : FConditions) {
        conditions.push_back(condition);
    }
    FConditions.clear();
    FListener.ConditionsChanged(conditions, everyEntry);
}

}  // namespace perdurix
