#include "core/engine/watch_engine.h"

#include <algorithm>
#include <exception>
#include <set>
#include <utility>

#include "core/sysinfo/system_error.h"
#include "core/text/text.h"

namespace perdurix {

namespace {

TWatchEvent EventOf(TWatchEventKind kind, TEntryId entry, std::string entryName, std::string detail = {}) {
    TWatchEvent event;
    event.Kind = kind;
    event.Entry = entry;
    event.EntryName = std::move(entryName);
    event.Detail = std::move(detail);
    return event;
}

// A list line read with the wrong separator (a ";" in one line while another holds ",") comes
// as one name that holds the separators and no start file: nothing of it can be started.
bool NameHoldsListSeparator(const std::string& name) {
    return name.find_first_of(",;") != std::string::npos;
}

// The shell starts "notepad.exe" or "calc" as they are, from the search path or App Paths: such
// a name is missing only when the shell would not find it either.
bool FileOrShellFinds(const TEngineSystem& system, const std::string& path) {
    return system.Files.Exists(path) || (IsBareFileName(path) && system.Starter.FindsByName(path));
}

}  // namespace

TWatchEngine::TWatchEngine(TEngineSystem system, IWatchListener& listener, TRestartTimings timings)
    : FSystem(system),
      FClock(system.Clock != nullptr ? *system.Clock : SystemClock()),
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
            SetWatched(entry.Id, {});
            SetWatchedServices(entry.Id, {});
            FStates.erase(state);
        }
    }
    for (auto state = FStates.begin(); state != FStates.end();) {
        if (present.count(state->first) == 0) {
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
    TCycleResult result;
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
    std::set<std::string> startedNames;  // by folded name: counts as running from now on
    std::set<TEntryId> checked;
    std::map<TEntryId, std::vector<uint32_t>> seen;
    FConditions.clear();
    std::map<TEntryId, std::vector<std::string>> seenServices;
    std::vector<THungWindow> hung;
    std::optional<TClock::time_point> firstHungLook;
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
            checked.insert(entry.Id);
            if (NameHoldsListSeparator(entry.Name)) {
                Note(entry.Id, TConditionKind::SeparatorInName);
            } else if (entry.IsService()) {
                std::vector<std::string> services = look.MatchingServices(entry.Name);
                if (services.empty()) {
                    Note(entry.Id, TConditionKind::ServiceStopped);
                    StartService(entry, result.Status);
                } else {
                    Note(entry.Id, TConditionKind::ServiceRunning);
                    seenServices[entry.Id] = std::move(services);
                }
            } else {
                CheckProcessEntry(entry, look, startedNames, seen, hung, result.Status);
                if (!hung.empty() && !firstHungLook) {
                    firstHungLook = FClock.Now();
                }
            }
        }
        if (firstHungLook && FOptions.RestartUnresponsive) {
            RestartHungPrograms(hung, *firstHungLook, seen, result.Status);
        } else {
            // Without the option a hung window is only told: the user decides what to do.
            for (const THungWindow& window : hung) {
                Note(window.Entry, TConditionKind::NotResponding);
            }
        }
        if (FOptions.WatchesExits()) {
            for (TEntryId id : checked) {
                const auto processes = seen.find(id);
                SetWatched(id, processes == seen.end() ? std::vector<uint32_t>{} : processes->second);
                const auto services = seenServices.find(id);
                SetWatchedServices(
                    id, services == seenServices.end() ? std::vector<std::string>{} : services->second);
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

void TWatchEngine::CheckProcessEntry(const TWatchEntry& entry,
                                     TSystemLook& look,
                                     std::set<std::string>& startedNames,
                                     std::map<TEntryId, std::vector<uint32_t>>& seen,
                                     std::vector<THungWindow>& hung,
                                     std::string& status) {
    if (!StartFileFound(entry, status)) {
        return;
    }
    const std::vector<uint32_t>& running = look.MatchingProcesses(entry.Name);
    const std::string folded = FoldFileName(entry.Name);
    if (!running.empty()) {
        FStates.at(entry.Id).HasRun = true;
        Note(entry.Id, TConditionKind::Running);
        seen[entry.Id] = running;
        FindHungWindows(entry, look, hung);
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
void TWatchEngine::FindHungWindows(const TWatchEntry& entry,
                                   TSystemLook& look,
                                   std::vector<THungWindow>& hung) {
    for (int32_t window : look.WindowsOf(entry.Name)) {
        // A window closed since the look is no longer hung; it is asked about only once it is.
        // A process that cannot be held has ended already (or may not even be waited on): it is
        // never ended, and the cycles to come look at it afresh.
        if (look.IsHung(window) && FSystem.Windows.WindowExists(window)) {
            const uint32_t processId = look.ProcessOfWindow(window);
            if (std::shared_ptr<IProcessHold> process = FSystem.Processes.Hold(processId)) {
                hung.push_back({entry.Id, window, processId, std::move(process)});
            }
        }
    }
}

// The second look comes within the cycle, after every entry has had its first: one wait for all
// the windows found hung, so that a long period never delays it, and the entries after a hung
// one are checked without waiting. A window still hung then, of the same process, is taken for
// really hung; only the processes that own such windows are ended, one entry after another.
void TWatchEngine::RestartHungPrograms(const std::vector<THungWindow>& hung,
                                       TClock::time_point firstLook,
                                       std::map<TEntryId, std::vector<uint32_t>>& seen,
                                       std::string& status) {
    const auto wait =
        std::chrono::ceil<std::chrono::milliseconds>(firstLook + FTimings.HungSecondLook - FClock.Now());
    if (wait.count() > 0 && !SleepUnlessStopping(wait)) {
        return;
    }
    TSystemLook again(FSystem.Processes, FSystem.Services, FSystem.Windows);
    // One window per process, for each entry.
    std::map<TEntryId, std::vector<THungWindow>> stillHung;
    for (const THungWindow& window : hung) {
        const TEntryState& state = FStates.at(window.Entry);
        const std::vector<int32_t>& windows = again.WindowsOf(state.Entry.Name);
        // A process that has ended since the first look is not ended again: its ID, or even its
        // window's handle, may have passed to another process. Its program starts again as any
        // ended program does.
        const bool same = std::find(windows.begin(), windows.end(), window.Window) != windows.end() &&
                          again.ProcessOfWindow(window.Window) == window.ProcessId && window.Process->Runs();
        if (same && again.IsHung(window.Window) && FSystem.Windows.WindowExists(window.Window)) {
            auto& processes = stillHung[window.Entry];
            if (std::none_of(processes.begin(), processes.end(),
                             [&](const THungWindow& p) { return p.ProcessId == window.ProcessId; })) {
                processes.push_back(window);
            }
        }
    }
    std::set<uint32_t> ended;  // two rows of one program end it once and start it once
    for (const auto& [id, processes] : stillHung) {
        if (Stopping() || Paused()) {
            return;
        }
        if (std::all_of(processes.begin(), processes.end(),
                        [&](const THungWindow& p) { return ended.count(p.ProcessId) > 0; })) {
            continue;
        }
        for (const THungWindow& p : processes) {
            ended.insert(p.ProcessId);
        }
        // The ended processes are no longer waited on: their end is this restart's, not news.
        for (auto& [other, running] : seen) {
            std::erase_if(running, [&](uint32_t p) { return ended.count(p) > 0; });
        }
        const TWatchEntry entry = FStates.at(id).Entry;
        if (const auto restarted = RestartHung(entry, processes, status)) {
            seen[id].push_back(*restarted);
        }
    }
}

// Only the hung process is ended, so other instances of the program keep their work. A new
// copy is started only once the hung one has gone: one that does not end (it may run with
// rights above ours) is left as it is, and said so, rather than joined by a second copy.
std::optional<uint32_t> TWatchEngine::RestartHung(const TWatchEntry& entry,
                                                  const std::vector<THungWindow>& processes,
                                                  std::string& status) {
    Note(entry.Id, TConditionKind::NotResponding);
    for (const THungWindow& process : processes) {
        // taskkill finds the process by its ID, which the hold keeps from passing to another
        // process; one that has ended meanwhile is not asked for at all. Whether taskkill could be
        // started is not examined: the wait below sees whether the process has gone, which is
        // what counts.
        if (process.Process->Runs()) {
            (void)FSystem.Starter.StartSystemTool(
                TSystemTool::Taskkill, "/F /PID " + std::to_string(process.ProcessId), TShowMode::Hidden);
        }
    }
    switch (WaitUntilEnded(processes)) {
        case TEndWait::Stopping:
            return std::nullopt;
        case TEndWait::NotEnded: {
            std::string which;
            for (const THungWindow& process : processes) {
                which += (which.empty() ? "process " : ", ") + std::to_string(process.ProcessId);
            }
            status = "The hung " + entry.Name + " (" + which + ") did not end within " +
                     SecondsText(FTimings.HungEndWait) + "; no second copy was started";
            TellOf(entry, TWatchEventKind::HungNotEnded,
                   which + " did not end within " + SecondsText(FTimings.HungEndWait));
            return std::nullopt;
        }
        case TEndWait::Ended:
            break;
    }
    if (Paused()) {
        return std::nullopt;
    }
    // Told before the start, which is told as a start again of its own: so the row stays true
    // when the start fails.
    TellOf(entry, TWatchEventKind::HungRestarted);
    return StartProgram(entry, status).ProcessId;
}

// The holds are asked every quarter of a second: they tell of the held processes themselves,
// where a snapshot would show any process that has taken one of their IDs.
TWatchEngine::TEndWait TWatchEngine::WaitUntilEnded(const std::vector<THungWindow>& processes) {
    const auto deadline = FClock.Now() + FTimings.HungEndWait;
    for (;;) {
        if (std::none_of(processes.begin(), processes.end(),
                         [](const THungWindow& p) { return p.Process->Runs(); })) {
            return TEndWait::Ended;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - FClock.Now());
        if (left.count() <= 0) {
            return TEndWait::NotEnded;
        }
        if (!SleepUnlessStopping(std::min(left, std::chrono::milliseconds(250)))) {
            return TEndWait::Stopping;
        }
    }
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
    for (const auto& [service, ids] : FServiceWatchedBy) {
        FSystem.ServiceWaits->Unwatch(service);
    }
    FServiceWatchedBy.clear();
    for (auto& [id, state] : FStates) {
        state.Processes.clear();
        state.Services.clear();
    }
}

// As with processes, only what changed is given up or newly waited on. A service the system
// cannot tell of is left to the cycle.
void TWatchEngine::SetWatchedServices(TEntryId id, const std::vector<std::string>& services) {
    const auto state = FStates.find(id);
    if (state == FStates.end() || FSystem.ServiceWaits == nullptr) {
        return;
    }
    const std::set<std::string> wanted(services.begin(), services.end());
    const std::set<std::string> before = state->second.Services;
    for (const std::string& service : before) {
        if (wanted.count(service) == 0) {
            ForgetService(id, service);
        }
    }
    for (const std::string& service : wanted) {
        if (state->second.Services.count(service) > 0) {
            continue;
        }
        auto& ids = FServiceWatchedBy[service];
        if (ids.empty() && !FSystem.ServiceWaits->Watch(service)) {
            FServiceWatchedBy.erase(service);
            continue;
        }
        ids.insert(id);
        state->second.Services.insert(service);
    }
}

void TWatchEngine::ForgetService(TEntryId id, const std::string& service) {
    if (const auto state = FStates.find(id); state != FStates.end()) {
        state->second.Services.erase(service);
    }
    const auto watched = FServiceWatchedBy.find(service);
    if (watched == FServiceWatchedBy.end()) {
        return;
    }
    watched->second.erase(id);
    if (watched->second.empty()) {
        FServiceWatchedBy.erase(watched);
        FSystem.ServiceWaits->Unwatch(service);
    }
}

// The system tells of a stop once: the wait is given up here, and the next cycle waits on the
// service again once it runs.
void TWatchEngine::HandleServiceStopped(const std::string& service) {
    const auto watched = FServiceWatchedBy.find(service);
    if (watched == FServiceWatchedBy.end()) {
        return;  // no longer watched
    }
    const std::set<TEntryId> ids = std::move(watched->second);
    FServiceWatchedBy.erase(watched);
    FSystem.ServiceWaits->Unwatch(service);
    for (TEntryId id : ids) {
        const auto state = FStates.find(id);
        if (state == FStates.end()) {
            continue;
        }
        state->second.Services.erase(service);
        if (state->second.Services.empty() && Paused()) {
            EndedWhilePaused(id);
        } else if (state->second.Services.empty() && !state->second.StartAt && FOptions.WatchesExits()) {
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
        if (state->second.Processes.empty() && Paused()) {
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
