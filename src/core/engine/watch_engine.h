// The watch thread: runs the check cycle off the UI thread, waits on the watched processes,
// and starts a watched program again as soon as it ends.
//
// Threads: every public member may be called from any thread (in practice the UI thread); the
// cycle, the waits and the restart history belong to the watch thread alone. Requests reach it
// through a small queue under one mutex, and it reports through IWatchListener, which is
// called on the watch thread and must only hand the news on (the program posts it to the UI
// thread). Neither side ever waits for the other's work.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/engine/cycle_state.h"
#include "core/engine/engine_ports.h"
#include "core/engine/entry_condition.h"
#include "core/engine/health_watch.h"
#include "core/engine/hung_restart.h"
#include "core/engine/launcher.h"
#include "core/engine/restart_policy.h"
#include "core/engine/service_watch.h"
#include "core/engine/system_look.h"
#include "core/engine/watch_events.h"
#include "core/engine/window_match.h"
#include "core/ports.h"
#include "core/shared/entries.h"
#include "core/sysinfo/process_list.h"
#include "core/sysinfo/services.h"

namespace perdurix {

// News from the watch thread, told on the watch thread.
class IWatchListener {
  public:
    virtual ~IWatchListener() = default;
    virtual void CycleStarted() = 0;
    virtual void CycleEnded(const TCycleResult& result) = 0;
    // The status text changed between cycles: a program started again at once, or a wait.
    virtual void StatusChanged(const std::string& text) = 0;
    // Something the watch did that the user may want to know of later.
    virtual void EventHappened(const TWatchEvent& event) = 0;
    // How entries stand after a look: at the end of a cycle every entry it checked
    // (`everyEntry`: an entry left out is no longer known), between cycles the one looked at.
    // A listener that shows no states leaves it.
    virtual void ConditionsChanged(const std::vector<TEntryCondition>& /*conditions*/, bool /*everyEntry*/) {}
    // The pause that was to last until `until` is over: its time came, or Resume was asked.
    virtual void PauseEnded(TClock::time_point until) { (void)until; }
};

// The watch thread's name, as debuggers and crash dumps show it.
inline constexpr char kWatchThreadName[] = "Perdurix watch";

struct TEngineSystem {
    IFileStore& Files;
    IProcessSystem& Processes;
    IServiceManager& Services;
    IWindowSystem& Windows;
    IProgramStarter& Starter;
    IProcessWaits& Waits;
    // None: a stopped service waits for the next cycle.
    IServiceWaits* ServiceWaits = nullptr;
    // None: the watch thread runs as it is.
    IThreadHost* ThreadHost = nullptr;
    // Every time the watch thread reads or waits for; none: the system's clocks.
    IClock* Clock = nullptr;
    // What the health rules measure with; a port left out leaves its rules unmeasured.
    THealthSystem Health{};
};

class TWatchEngine : private IHungRestartHost {
  public:
    TWatchEngine(TEngineSystem system, IWatchListener& listener, TRestartTimings timings = {});
    // Stops the thread and waits for it.
    ~TWatchEngine() override;
    TWatchEngine(const TWatchEngine&) = delete;
    TWatchEngine& operator=(const TWatchEngine&) = delete;

    // Starts the watch thread; requests made before are handled then.
    void Start();
    // Asks for a check cycle over these entries with these options ("Check Now", the first
    // check at start and when "Auto Check" comes on). A request made while a cycle runs is kept
    // as one follow-up cycle, with the entries of the latest request.
    void RequestCycle(std::vector<TWatchEntry> entries, TWatchOptions options);
    // The list or the options changed: what a running cycle does is not affected, but every
    // later restart and cycle works from these. A new period, or "Auto Check" turned on, starts
    // the wait for the next cycle over from now; "Auto Check" off ends it.
    void Update(std::vector<TWatchEntry> entries, TWatchOptions options);
    // When the watch thread starts the next cycle by itself: a period and a second after the
    // last cycle ended; none with "Auto Check" off. Any thread may ask.
    std::optional<TClock::time_point> NextCycle() const;
    // Asks the thread to end, and waits up to `within` for it. True when it has ended.
    [[nodiscard]] bool Stop(std::chrono::milliseconds within);
    // Nothing is started or ended from now until `until` (a running cycle stops at its next
    // entry), and the status text says "Watching paused until " and `untilText`. Watching
    // resumes by itself at that time.
    void Pause(TClock::time_point until, std::string untilText);
    // Watching resumes now; with "Auto Check" on, a cycle starts what went missing meanwhile.
    void Resume();

  private:
    struct TRequest {
        std::vector<TWatchEntry> Entries;
        TWatchOptions Options;
    };

    struct TPause {
        TClock::time_point Until;
        std::string UntilText;
        bool operator==(const TPause&) const = default;
    };

    // What the watch thread keeps of one entry between cycles.
    struct TEntryState {
        TEntryState(TWatchEntry entry, TRestartTimings timings) : Entry(std::move(entry)), Policy(timings) {}

        TWatchEntry Entry;
        TRestartPolicy Policy;
        std::set<uint32_t> Processes;               // watched now
        std::optional<TClock::time_point> StartAt;  // waiting before a new start
        std::string WaitMessage;
        bool HasRun = false;  // seen running or started: a start from now on is a start again
        // When to look at the service again after a start was asked for.
        std::vector<TClock::time_point> ServiceLooks;
        // Its missing start file was told; told again only once the file was found meanwhile.
        bool FileMissingTold = false;
        // When Perdurix last started its program: the health rules' grace runs from then.
        std::optional<TClock::time_point> LastStart;
        // It ended with one of its `stopped=` codes: not started again until "Check Now", an
        // edit of the entry, or a new run of Perdurix.
        std::optional<uint32_t> StoppedOnPurpose;
    };

    void Run();
    void Apply(TRequest request);
    // Takes up the pause asked for now, or ends the one in effect.
    void ApplyPause(const std::optional<TPause>& pause);
    // Paused on the watch thread, or asked to pause since: nothing may be started or ended.
    bool Paused() override;
    std::string PauseText() const;
    void RunCycle();
    void CheckProcessEntry(const TWatchEntry& entry, TSystemLook& look, TCycleState& cycle);
    // IHungRestartHost
    const TWatchEntry& EntryOf(TEntryId id) override;
    void NoteNotResponding(TEntryId id) override;
    // The start file's test; a missing one also sets `status`, and is told when it is news.
    bool StartFileFound(const TWatchEntry& entry, std::string& status);
    // An entry whose program (or service) ended while paused: it is not started, and its state
    // says so unless another of its processes runs.
    void EndedWhilePaused(TEntryId id);
    // Looks at the services whose look again is due, and tells the states of those that run.
    void HandleDueServiceLooks();
    std::optional<TClock::time_point> NextServiceLook() const;
    // The schedule follows the options handed in (under FMutex).
    void FollowSchedule(const TWatchOptions& options);
    // The cycle that just ended sets the next one's deadline, unless "Auto Check" went off.
    std::optional<TClock::time_point> ScheduleAfterCycle();
    // Starts the entry's program; a failure also sets `status`.
    TStartResult StartProgram(const TWatchEntry& entry, std::string& status) override;
    // Runs `net start` for the entry's service; true when it was asked to.
    bool StartService(const TWatchEntry& entry, std::string& status);
    void HandleEnded(uint32_t processId, std::optional<uint32_t> exitCode);
    void HandleServiceStopped(const std::string& service);
    void SetWatchedServices(TEntryId id, const std::vector<std::string>& services);
    void CheckAtOnce(TEntryId id, bool waited);
    void HandleDueStarts();
    void SetWatched(TEntryId id, const std::vector<uint32_t>& processes);
    void WatchProcess(TEntryId id, uint32_t processId);
    void Forget(TEntryId id, uint32_t processId);
    void UnwatchAll();
    void ShowStatus();
    // Stamps the event with the time and tells the listener.
    void Tell(TWatchEvent event);
    // Tells an event of this entry.
    void TellOf(const TWatchEntry& entry, TWatchEventKind kind, std::string detail = {}) override;
    // How the entry stands now; the last note of an entry before TellConditions counts.
    void Note(TEntryId id,
              TConditionKind kind,
              std::chrono::milliseconds wait = {},
              std::optional<TClock::time_point> waitEnd = {});
    void NoteText(TEntryId id, TConditionKind kind, std::string text);
    // An entry that ended so is left as it is: true when the exit code is one of its `stopped=`.
    bool EndedOnPurpose(TEntryState& state, std::optional<uint32_t> exitCode);
    void TellConditions(bool everyEntry);
    std::optional<TClock::time_point> NextStart() const;
    // Sleeps, unless the program is ending; false when it is.
    [[nodiscard]] bool SleepUnlessStopping(std::chrono::milliseconds time) override;
    [[nodiscard]] bool Stopping() override;

    TEngineSystem FSystem;
    IClock& FClock;
    IWatchListener& FListener;
    TRestartTimings FTimings;

    // Shared with the callers, under FMutex.
    mutable std::mutex FMutex;
    std::condition_variable FWake;
    std::optional<TRequest> FCycleRequest;
    std::optional<TRequest> FUpdate;
    std::vector<std::pair<uint32_t, std::optional<uint32_t>>> FEnded;  // process, exit code
    std::vector<std::string> FStoppedServices;
    std::optional<TPause> FPauseRequest;
    bool FResumeAsked = false;  // a pause ended: a cycle makes good what it held back
    // The options last handed in, and the deadline of the next periodic cycle they give.
    std::optional<TWatchOptions> FAskedOptions;
    std::optional<TClock::time_point> FNextCycle;
    bool FStopping = false;
    bool FStopped = false;
    std::condition_variable FStoppedSignal;
    std::thread FThread;

    // The watch thread's own.
    std::vector<TWatchEntry> FEntries;
    TWatchOptions FOptions;
    std::map<TEntryId, TEntryState> FStates;
    std::map<uint32_t, std::set<TEntryId>> FWatchedBy;  // the entries each watched process belongs to
    TServiceWatch FServiceWatch{FSystem.ServiceWaits};
    THungRestart FHungRestart{
        FSystem.Processes, FSystem.Windows, FSystem.Starter, FSystem.Services, FClock, FTimings, *this};
    THealthWatch FHealth{FSystem.Health, FSystem.Processes, FSystem.Starter, FClock, FTimings, *this};
    std::string FCycleStatus;
    std::string FAtOnceStatus;
    std::string FShownStatus;
    std::optional<TEntryId> FLastWaiting;
    std::map<TEntryId, TEntryCondition> FConditions;  // noted since they were last told
    std::optional<TPause> FPause;                     // in effect
};

}  // namespace perdurix
