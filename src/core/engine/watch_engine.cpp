#include "core/engine/watch_engine.h"
#include "core/engine/watch_events_of.h"

#include <algorithm>
#include <exception>
#include <set>
#include <utility>

#include "core/health/health_text.h"
#include "core/sysinfo/system_error.h"
#include "core/text/text.h"

namespace perdurix {

namespace {

// The shell starts "notepad.exe" or "calc" as they are, from the search path or App Paths: such
// a name is missing only when the shell would not find it either.
bool FileOrShellFinds(const TEngineSystem& system, const std::string& path) {
    return system.Files.Exists(path) || (IsBareFileName(path) && system.Starter.FindsByName(path));
}

}  // namespace

TWatchEngine::TWatchEngine(TEngineSystem system, IWatchListener& listener, TRestartTimings timings)
    : FSystem(std::move(system)),
      FClock(FSystem.Clock != nullptr ? *FSystem.Clock : SystemClock()),
      FListener(listener),
      FTimings(timings) {
    FSystem.Waits.SetOnEnded([this](uint32_t processId, std::optional<uint32_t> exitCode) {
        {
            const std::lock_guard lock(FMutex);
            FEnded.emplace_back(processId, exitCode);
        }
        FWake.notify_one();
    });
    if (FSystem.ServiceWaits != nullptr) {
        FSystem.ServiceWaits->SetOnStopped([this](const std::string& service) {
            {
                const std::lock_guard lock(FMutex);
                FStoppedServices.push_back(service);
            }
            FWake.notify_one();
        });
    }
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
    if (FSystem.ServiceWaits != nullptr) {
        FSystem.ServiceWaits->SetOnStopped(nullptr);
    }
}

void TWatchEngine::Start() {
    if (!FThread.joinable()) {
        FThread = std::thread([this] {
            if (FSystem.ThreadHost != nullptr) {
                FSystem.ThreadHost->Run(kWatchThreadName, [this] { Run(); });
            } else {
                Run();
            }
        });
    }
}

void TWatchEngine::RequestCycle(std::vector<TWatchEntry> entries, TWatchOptions options) {
    {
        const std::lock_guard lock(FMutex);
        FollowSchedule(options);
        FCycleRequest = TRequest{std::move(entries), options};
        FUpdate.reset();  // the cycle's copy is newer
    }
    FWake.notify_one();
}

void TWatchEngine::Update(std::vector<TWatchEntry> entries, TWatchOptions options) {
    {
        const std::lock_guard lock(FMutex);
        FollowSchedule(options);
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
    return !FClock.WaitUntil(lock, FWake, FClock.Now() + time, [this] { return FStopping; });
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

std::optional<TClock::time_point> TWatchEngine::NextServiceLook() const {
    std::optional<TClock::time_point> next;
    for (const auto& [id, state] : FStates) {
        for (const TClock::time_point look : state.ServiceLooks) {
            if (!next || look < *next) {
                next = look;
            }
        }
    }
    return next;
}

std::optional<TClock::time_point> TWatchEngine::NextCycle() const {
    const std::lock_guard lock(FMutex);
    return FNextCycle;
}

// The deadline lives on the steady clock, so a late timer or a long cycle never shifts the ones
// after it, and the first options handed in start the first wait.
void TWatchEngine::FollowSchedule(const TWatchOptions& options) {
    if (!options.AutoCheck) {
        FNextCycle.reset();
    } else if (!FAskedOptions || !FAskedOptions->AutoCheck || FAskedOptions->Period != options.Period) {
        FNextCycle = FClock.Now() + options.Period + std::chrono::seconds(1);
    }
    FAskedOptions = options;
}

std::optional<TClock::time_point> TWatchEngine::ScheduleAfterCycle() {
    const std::lock_guard lock(FMutex);
    if (FAskedOptions && FAskedOptions->AutoCheck) {
        FNextCycle = FClock.Now() + FAskedOptions->Period + std::chrono::seconds(1);
    }
    return FNextCycle;
}

void TWatchEngine::Pause(TClock::time_point until, std::string untilText) {
    {
        const std::lock_guard lock(FMutex);
        FPauseRequest = TPause{until, std::move(untilText)};
    }
    FWake.notify_one();
}

void TWatchEngine::Resume() {
    {
        const std::lock_guard lock(FMutex);
        FResumeAsked = FResumeAsked || FPauseRequest.has_value();
        FPauseRequest.reset();
    }
    FWake.notify_one();
}

bool TWatchEngine::Paused() {
    if (FPause) {
        return true;
    }
    const std::lock_guard lock(FMutex);
    return FPauseRequest.has_value();
}

std::string TWatchEngine::PauseText() const {
    return FPause ? "Watching paused until " + FPause->UntilText : std::string();
}

void TWatchEngine::Run() {
    for (;;) {
        std::optional<TRequest> cycle;
        std::optional<TRequest> update;
        std::vector<std::pair<uint32_t, std::optional<uint32_t>>> ended;
        std::vector<std::string> stoppedServices;
        std::optional<TPause> pause;
        bool resumed = false;
        bool dueCycle = false;
        {
            std::unique_lock lock(FMutex);
            auto ready = [this] {
                return FStopping || FCycleRequest || FUpdate || !FEnded.empty() ||
                       !FStoppedServices.empty() || FPauseRequest != FPause || FResumeAsked;
            };
            // While paused, no start is due; the pause's own end is. Looking at a service
            // starts nothing, so it is due either way.
            auto next = FPause ? std::optional(FPause->Until) : NextStart();
            if (const auto look = NextServiceLook(); look && (!next || *look < *next)) {
                next = look;
            }
            // The periodic cycle comes also while paused: it says until when.
            if (FNextCycle && (!next || *FNextCycle < *next)) {
                next = FNextCycle;
            }
            FClock.WaitUntil(lock, FWake, next, ready);
            if (FStopping) {
                break;
            }
            if (FPause && FPauseRequest == FPause && FClock.Now() >= FPause->Until) {
                FPauseRequest.reset();
                FResumeAsked = true;
            }
            cycle = std::exchange(FCycleRequest, std::nullopt);
            update = std::exchange(FUpdate, std::nullopt);
            // A cycle asked for is the periodic one too: its end sets the next deadline.
            dueCycle = cycle.has_value() || (FNextCycle && FClock.Now() >= *FNextCycle);
            if (dueCycle) {
                FNextCycle.reset();
            }
            ended = std::exchange(FEnded, {});
            stoppedServices = std::exchange(FStoppedServices, {});
            pause = FPauseRequest;
            resumed = std::exchange(FResumeAsked, false);
        }
        // No exception leaves the watch thread: one that ends a cycle is told like its other
        // failures, and watching goes on.
        try {
            if (update) {
                Apply(std::move(*update));
            }
            if (pause != FPause) {
                ApplyPause(pause);
            }
            if (cycle) {
                Apply(std::move(*cycle));
                // "Check Now" (or "Auto Check" turned on) starts what was stopped on purpose.
                for (auto& [id, state] : FStates) {
                    state.StoppedOnPurpose.reset();
                }
            }
            // A cycle that a pause cut short is made good when watching resumes, also when the
            // pause ended before it had begun here.
            if (dueCycle || (resumed && !FPause && FOptions.AutoCheck)) {
                RunCycle();
            }
            for (const auto& [processId, exitCode] : ended) {
                HandleEnded(processId, exitCode);
            }
            for (const std::string& service : stoppedServices) {
                HandleServiceStopped(service);
            }
            HandleDueStarts();
            HandleDueServiceLooks();
        } catch (const std::exception& error) {
            Diagnose("watch thread: " + DiagnosticText(error));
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

// A pause drops the waits before new starts: when it ends, a cycle looks at everything afresh
// (with "Auto Check" off, the user's next "Check Now" does).
void TWatchEngine::ApplyPause(const std::optional<TPause>& pause) {
    if (pause) {
        FPause = pause;
        for (auto& [id, state] : FStates) {
            state.StartAt.reset();
        }
        Tell(EventOf(TWatchEventKind::WatchingPaused, 0, {}, pause->UntilText));
        ShowStatus();
        return;
    }
    const TClock::time_point until = FPause->Until;
    FPause.reset();
    Tell(EventOf(TWatchEventKind::WatchingResumed, 0, {}));
    FListener.PauseEnded(until);
    ShowStatus();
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
            FHealth.Forget(entry.Id);
            SetWatched(entry.Id, {});
            SetWatchedServices(entry.Id, {});
            FStates.erase(state);
        }
    }
    for (auto state = FStates.begin(); state != FStates.end();) {
        if (present.count(state->first) == 0) {
            FHealth.Forget(state->first);
            SetWatched(state->first, {});
            SetWatchedServices(state->first, {});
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
    const TClock::time_point began = FClock.Now();
    FListener.CycleStarted();
    TCycleState cycle;
    TCycleResult& result = cycle.Result;
    if (FPause) {
        // Nothing is checked while paused: the status says until when.
        result.Entries = static_cast<int>(FEntries.size());
        result.Status = PauseText();
        FShownStatus = result.Status;
        result.NextCycle = ScheduleAfterCycle();
        FListener.CycleEnded(result);
        return;
    }
    TSystemLook look(FSystem.Processes, FSystem.Services, FSystem.Windows);
    FConditions.clear();
    FHealth.BeginCycle();
    // Whatever happens, the window is told that the cycle ended, so that the countdown starts
    // over: a watchdog that silently stops watching is the worst failure it can have.
    try {
        for (const TWatchEntry& entry : FEntries) {
            if (Stopping() || Paused()) {
                break;
            }
            ++result.Entries;
            TEntryState& state = FStates.try_emplace(entry.Id, entry, FTimings).first->second;
            state.StartAt.reset();
            cycle.Checked.insert(entry.Id);
            if (NameHoldsListSeparator(entry.Name)) {
                Note(entry.Id, TConditionKind::SeparatorInName);
            } else if (entry.IsService()) {
                std::vector<std::string> services = look.MatchingServices(entry.Name);
                if (services.empty()) {
                    Note(entry.Id, TConditionKind::ServiceStopped);
                    StartService(entry, result.Status);
                } else {
                    Note(entry.Id, TConditionKind::ServiceRunning);
                    cycle.SeenServices[entry.Id] = std::move(services);
                }
            } else {
                CheckProcessEntry(entry, look, cycle);
            }
        }
        if (FOptions.RestartUnresponsive) {
            FHungRestart.RestartHungPrograms(cycle);
        } else {
            // Without the option a hung window is only told: the user decides what to do.
            for (const THungWindow& window : cycle.Hung) {
                Note(window.Entry, TConditionKind::NotResponding);
            }
        }
        FHealth.RestartFailing(cycle);
        if (FOptions.WatchesExits()) {
            for (TEntryId id : cycle.Checked) {
                const auto processes = cycle.SeenProcesses.find(id);
                SetWatched(
                    id, processes == cycle.SeenProcesses.end() ? std::vector<uint32_t>{} : processes->second);
                const auto services = cycle.SeenServices.find(id);
                SetWatchedServices(
                    id, services == cycle.SeenServices.end() ? std::vector<std::string>{} : services->second);
            }
        }
    } catch (const std::exception& error) {
        // The rows after it are not checked; the next cycle tries them again.
        Diagnose("check cycle failed: " + DiagnosticText(error));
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
    result.NextCycle = ScheduleAfterCycle();
    Diagnose("check cycle: " + std::to_string(result.Entries) + " entries in " +
             std::to_string(std::chrono::ceil<std::chrono::milliseconds>(FClock.Now() - began).count()) +
             " ms");
    FListener.CycleEnded(result);
}

void TWatchEngine::CheckProcessEntry(const TWatchEntry& entry, TSystemLook& look, TCycleState& cycle) {
    if (!StartFileFound(entry, cycle.Result.Status)) {
        return;
    }
    const std::vector<uint32_t>& running = look.MatchingProcesses(entry.Name);
    const std::string folded = FoldFileName(entry.Name);
    TEntryState& state = FStates.at(entry.Id);
    if (!running.empty()) {
        state.HasRun = true;
        state.StoppedOnPurpose.reset();
        Note(entry.Id, TConditionKind::Running);
        cycle.SeenProcesses[entry.Id] = running;
        if (!entry.RulesNotUnderstood.empty()) {
            NoteText(entry.Id, TConditionKind::RulesNotUnderstood, entry.RulesNotUnderstood);
        } else if (std::string health = FHealth.Judge(entry, running, state.LastStart, look, cycle);
                   !health.empty()) {
            NoteText(entry.Id, TConditionKind::RuleState, std::move(health));
        }
        FHungRestart.FindHungWindows(entry, look, cycle);
        return;
    }
    if (state.StoppedOnPurpose) {
        NoteText(entry.Id, TConditionKind::StoppedOnPurpose, FormatExitCode(*state.StoppedOnPurpose));
        return;
    }
    if (cycle.StartedNames.count(folded) > 0) {
        Note(entry.Id, TConditionKind::Running);
        return;  // another row of this name has just started it
    }
    const TStartResult started = StartProgram(entry, cycle.Result.Status);
    if (started.Started()) {
        cycle.StartedNames.insert(folded);
        if (started.ProcessId) {
            cycle.SeenProcesses[entry.Id] = {*started.ProcessId};
        }
    }
}

const TWatchEntry& TWatchEngine::EntryOf(TEntryId id) {
    return FStates.at(id).Entry;
}

void TWatchEngine::NoteNotResponding(TEntryId id) {
    Note(id, TConditionKind::NotResponding);
}

bool TWatchEngine::StartFileFound(const TWatchEntry& entry, std::string& status) {
    TEntryState& state = FStates.at(entry.Id);
    const std::string path = StartPath(entry.Start);
    if (FileOrShellFinds(FSystem, path)) {
        state.FileMissingTold = false;
        return true;
    }
    status = "File not found: " + path;
    Note(entry.Id, TConditionKind::FileNotFound);
    // Every cycle finds it missing again: only the news that it went is told.
    if (!std::exchange(state.FileMissingTold, true)) {
        TellOf(entry, TWatchEventKind::StartFileMissing, path);
    }
    return false;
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
        state->second.Policy.Started(FClock.Now());
        state->second.LastStart = FClock.Now();
        again = std::exchange(state->second.HasRun, true);
    }
    Note(entry.Id, TConditionKind::Started);
    TWatchEvent started = EventOf(TWatchEventKind::ProgramStarted, entry.Id, entry.Name, entry.Start);
    started.Again = again;
    Tell(std::move(started));
    return result;
}

bool TWatchEngine::StartService(const TWatchEntry& entry, std::string& status) {
    const auto quoted = QuotedName(entry.Name);
    if (!quoted) {
        status = "Error: " + entry.Name;
        return false;
    }
    const TStartResult asked =
        FSystem.Starter.StartSystemTool(TSystemTool::Net, "start " + *quoted, TShowMode::Normal);
    if (!asked.Started()) {
        TellOf(entry, TWatchEventKind::StartFailed, asked.Error);
        return false;
    }
    TellOf(entry, TWatchEventKind::ServiceStartRequested, "net start " + *quoted);
    // A service that stops soon after this waits before its next start, as a program does.
    if (const auto state = FStates.find(entry.Id); state != FStates.end()) {
        const auto now = FClock.Now();
        state->second.Policy.Started(now);
        state->second.ServiceLooks = {now, now + FTimings.ServiceLookAgain};
    }
    return true;
}

// Between cycles the status says which entry waits before its next start (the one that began
// waiting last); when none waits, the last failure since the cycle, or the cycle's own message.
void TWatchEngine::ShowStatus() {
    std::string text = FAtOnceStatus.empty() ? FCycleStatus : FAtOnceStatus;
    const auto last = FLastWaiting ? FStates.find(*FLastWaiting) : FStates.end();
    if (FPause) {
        text = PauseText();
    } else if (last != FStates.end() && last->second.StartAt) {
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
    event.Time = FClock.WallNow();
    FListener.EventHappened(event);
}

void TWatchEngine::TellOf(const TWatchEntry& entry, TWatchEventKind kind, std::string detail) {
    Tell(EventOf(kind, entry.Id, entry.Name, std::move(detail)));
}

void TWatchEngine::Note(TEntryId id,
                        TConditionKind kind,
                        std::chrono::milliseconds wait,
                        std::optional<TClock::time_point> waitEnd) {
    FConditions[id] = {id, kind, FClock.WallNow(), wait, waitEnd};
}

void TWatchEngine::NoteText(TEntryId id, TConditionKind kind, std::string text) {
    Note(id, kind);
    FConditions[id].Text = std::move(text);
}

// Only the rules the entry's field was read into count: a field not understood stops nothing.
bool TWatchEngine::EndedOnPurpose(TEntryState& state, std::optional<uint32_t> exitCode) {
    if (!exitCode || !StoppedOnPurpose(state.Entry.Rules, *exitCode)) {
        return false;
    }
    state.StoppedOnPurpose = exitCode;
    TWatchEvent stopped = EventOf(TWatchEventKind::StoppedOnPurpose, state.Entry.Id, state.Entry.Name);
    stopped.ExitCode = exitCode;
    Tell(std::move(stopped));
    return true;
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
