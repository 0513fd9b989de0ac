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
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/engine/engine_ports.h"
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

    // Waits on watched processes are held only while both options are on.
    bool WatchesExits() const { return AutoCheck && RestartAtOnce; }
    bool operator==(const TWatchOptions&) const = default;
};

struct TCycleResult {
    int Entries = 0;     // rows that named an entry
    std::string Status;  // the message that remains: the last failing row's, or "Empty list!"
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
    // The pause that was to last until `until` is over: its time came, or Resume was asked.
    virtual void PauseEnded(TClock::time_point until) { (void)until; }
};

struct TEngineSystem {
    IFileStore& Files;
    IProcessSystem& Processes;
    IServiceManager& Services;
    IWindowSystem& Windows;
    IProgramStarter& Starter;
    IProcessWaits& Waits;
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
    // Asks for a check cycle over these entries with these options. A request made while a
    // cycle runs is kept as one follow-up cycle, with the entries of the latest request.
    void RequestCycle(std::vector<TWatchEntry> entries, TWatchOptions options);
    // The list or the options changed: what a running cycle does is not affected, but every
    // later restart works from these.
    void Update(std::vector<TWatchEntry> entries, TWatchOptions options);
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
    };

    void Run();
    void Apply(TRequest request);
    // Takes up the pause asked for now, or ends the one in effect.
    void ApplyPause(const std::optional<TPause>& pause);
    // Paused on the watch thread, or asked to pause since: nothing may be started or ended.
    bool Paused();
    std::string PauseText() const;
    void RunCycle();
    void CheckProcessEntry(const TWatchEntry& entry,
                           TSystemLook& look,
                           std::set<std::string>& startedNames,
                           std::map<TEntryId, std::vector<uint32_t>>& seen,
                           std::string& status);
    // Ends and starts again the entry's program when its window is hung; the process started.
    std::optional<uint32_t> RestartIfHung(const TWatchEntry& entry, TSystemLook& look, std::string& status);
    // Starts the entry's program; a failure also sets `status`.
    TStartResult StartProgram(const TWatchEntry& entry, std::string& status);
    void StartService(const std::string& name, std::string& status);
    void HandleEnded(uint32_t processId);
    void CheckAtOnce(TEntryId id, bool waited);
    void HandleDueStarts();
    void SetWatched(TEntryId id, const std::vector<uint32_t>& processes);
    void WatchProcess(TEntryId id, uint32_t processId);
    void Forget(TEntryId id, uint32_t processId);
    void UnwatchAll();
    void ShowStatus();
    // Stamps the event with the time and tells the listener.
    void Tell(TWatchEvent event);
    std::optional<TClock::time_point> NextStart() const;
    // Sleeps, unless the program is ending; false when it is.
    bool SleepUnlessStopping(std::chrono::milliseconds time);
    bool Stopping();

    TEngineSystem FSystem;
    IWatchListener& FListener;
    TRestartTimings FTimings;

    // Shared with the callers, under FMutex.
    std::mutex FMutex;
    std::condition_variable FWake;
    std::optional<TRequest> FCycleRequest;
    std::optional<TRequest> FUpdate;
    std::vector<uint32_t> FEnded;
    std::optional<TPause> FPauseRequest;
    bool FResumeAsked = false;  // a pause ended: a cycle makes good what it held back
    bool FStopping = false;
    bool FStopped = false;
    std::condition_variable FStoppedSignal;
    std::thread FThread;

    // The watch thread's own.
    std::vector<TWatchEntry> FEntries;
    TWatchOptions FOptions;
    std::map<TEntryId, TEntryState> FStates;
    std::map<uint32_t, std::set<TEntryId>> FWatchedBy;  // the entries each watched process belongs to
    std::string FCycleStatus;
    std::string FAtOnceStatus;
    std::string FShownStatus;
    std::optional<TEntryId> FLastWaiting;
    std::optional<TPause> FPause;  // in effect
};

}  // namespace perdurix
