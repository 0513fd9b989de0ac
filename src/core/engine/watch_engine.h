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

#include "core/engine/engine_ports.h"
#include "core/engine/entry_condition.h"
#include "core/engine/launcher.h"
#include "core/engine/restart_policy.h"
#include "core/engine/system_look.h"
#include "core/engine/watch_events.h"
#include "core/engine/window_match.h"
#include "core/ports.h"
#include "core/shared/entries.h"
#include "core/sysinfo/process_list.h"
#include "core/sysinfo/services.h"

namespace perdurix {

// One watch entry as the check cycle reads it: the name as stored, the start text and the
// start directory trimmed of characters up to 32.
struct TWatchEntry {
    TEntryId Id = 0;
    std::string Name;
    std::string Start;
    std::string Directory;

    bool IsService() const { return Start == kServiceMarker; }
    bool operator==(const TWatchEntry&) const = default;
};

struct TWatchOptions {
    bool AutoCheck = true;
    bool RestartAtOnce = true;
    bool RestartUnresponsive = true;
    TStartDirectoryMode StartDirectory = TStartDirectoryMode::UseExecutableDirectory;
    // The check period: with "Auto Check" on, the watch thread starts the next cycle this long
    // and a second after the last one ended (the second the caption shows the full period), or
    // after the period was changed. No wait lasts beyond it.
    std::chrono::seconds Period{60};

    // Waits on watched processes are held only while both options are on.
    bool WatchesExits() const { return AutoCheck && RestartAtOnce; }
    bool operator==(const TWatchOptions&) const = default;
};

struct TCycleResult {
    int Entries = 0;     // rows that named an entry
    std::string Status;  // the message that remains: the last failing row's, or "Empty list!"
    // When the watch thread starts the next cycle by itself; none with "Auto Check" off.
    std::optional<std::chrono::steady_clock::time_point> NextCycle;
};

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
};

class TWatchEngine {
  public:
    TWatchEngine(TEngineSystem system, IWatchListener& listener, TRestartTimings timings = {});
    // Stops the thread and waits for it.
    ~TWatchEngine();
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
        std::set<std::string> Services;             // watched now, by their names as listed
        std::optional<TClock::time_point> StartAt;  // waiting before a new start
        std::string WaitMessage;
        bool HasRun = false;  // seen running or started: a start from now on is a start again
        // When to look at the service again after a start was asked for.
        std::vector<TClock::time_point> ServiceLooks;
        // Its missing start file was told; told again only once the file was found meanwhile.
        bool FileMissingTold = false;
    };

    void Run();
    void Apply(TRequest request);
    // Takes up the pause asked for now, or ends the one in effect.
    void ApplyPause(const std::optional<TPause>& pause);
    // Paused on the watch thread, or asked to pause since: nothing may be started or ended.
    bool Paused();
    std::string PauseText() const;
    void RunCycle();
    // A window of an entry's process that the cycle found hung, and a hold on that process from
    // the first look on, so that its ID cannot pass to another process before the restart is done.
    struct THungWindow {
        TEntryId Entry = 0;
        int32_t Window = 0;
        uint32_t ProcessId = 0;
        std::shared_ptr<IProcessHold> Process;
    };

    void CheckProcessEntry(const TWatchEntry& entry,
                           TSystemLook& look,
                           std::set<std::string>& startedNames,
                           std::map<TEntryId, std::vector<uint32_t>>& seen,
                           std::vector<THungWindow>& hung,
                           std::string& status);
    // The windows of the entry's processes that the system reports hung.
    void FindHungWindows(const TWatchEntry& entry, TSystemLook& look, std::vector<THungWindow>& hung);
    // Looks again at the windows found hung at `firstLook`, once that is long enough ago, and
    // ends and starts again the programs whose windows are still hung.
    void RestartHungPrograms(const std::vector<THungWindow>& hung,
                             TClock::time_point firstLook,
                             std::map<TEntryId, std::vector<uint32_t>>& seen,
                             std::string& status);
    // Ends these processes of the entry and, once they have ended, starts its program again;
    // the process started.
    [[nodiscard]] std::optional<uint32_t> RestartHung(const TWatchEntry& entry,
                                                      const std::vector<THungWindow>& processes,
                                                      std::string& status);
    enum class TEndWait { Ended, NotEnded, Stopping };
    // Waits, up to HungEndWait, until none of the held processes runs any more.
    [[nodiscard]] TEndWait WaitUntilEnded(const std::vector<THungWindow>& processes);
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
    TStartResult StartProgram(const TWatchEntry& entry, std::string& status);
    // Runs `net start` for the entry's service; true when it was asked to.
    bool StartService(const TWatchEntry& entry, std::string& status);
    void HandleEnded(uint32_t processId, std::optional<uint32_t> exitCode);
    void HandleServiceStopped(const std::string& service);
    void SetWatchedServices(TEntryId id, const std::vector<std::string>& services);
    void ForgetService(TEntryId id, const std::string& service);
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
    void TellOf(const TWatchEntry& entry, TWatchEventKind kind, std::string detail = {});
    // How the entry stands now; the last note of an entry before TellConditions counts.
    void Note(TEntryId id,
              TConditionKind kind,
              std::chrono::milliseconds wait = {},
              std::optional<TClock::time_point> waitEnd = {});
    void TellConditions(bool everyEntry);
    std::optional<TClock::time_point> NextStart() const;
    // Sleeps, unless the program is ending; false when it is.
    [[nodiscard]] bool SleepUnlessStopping(std::chrono::milliseconds time);
    [[nodiscard]] bool Stopping();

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
    std::map<std::string, std::set<TEntryId>> FServiceWatchedBy;
    std::string FCycleStatus;
    std::string FAtOnceStatus;
    std::string FShownStatus;
    std::optional<TEntryId> FLastWaiting;
    std::map<TEntryId, TEntryCondition> FConditions;  // noted since they were last told
    std::optional<TPause> FPause;                     // in effect
};

}  // namespace perdurix
