// Stand-ins for the ports: an in-memory file system and INI store, a Latin-1 "ANSI code page",
// a scripted environment, recorded prompts and a recording main view.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/app/main_controller.h"
#include "core/engine/engine_ports.h"
#include "core/engine/launcher.h"
#include "core/engine/window_match.h"
#include "core/ports.h"
#include "core/sysinfo/process_list.h"
#include "core/sysinfo/services.h"
#include "manual_clock.h"

namespace perdurix::testing {

// The system's codes that the stand-ins fail with, as Windows numbers them.
inline constexpr uint32_t kAccessDenied = 5;
inline constexpr uint32_t kNotEnoughMemory = 8;

class FakeFiles : public IFileStore {
  public:
    std::map<std::string, std::string> Files;
    std::set<std::string> Unreadable;
    std::set<std::string> Unwritable;
    int Writes = 0;
    // Each write stamps its file with the next tick of this clock (seconds from the epoch); a
    // file put into Files by a test has no stamp and counts as written at tick 0.
    int64_t Clock = 0;
    std::map<std::string, int64_t> WriteTicks;
    // When set, each Remove appends "remove <path>" here (to order it among the view's events).
    std::vector<std::string>* Journal = nullptr;
    // With a journal, each ReplaceWhole of one of these appends "write <path>" there too.
    std::set<std::string> JournalWrites;

    bool Exists(const std::string& path) override { return Files.count(path) > 0; }
    std::string ReadAll(const std::string& path) override;
    void ReplaceWhole(const std::string& path, std::string_view bytes) override;
    std::chrono::system_clock::time_point LastWriteTime(const std::string& path) override;
    void Remove(const std::string& path) override;
    void RemoveLeftoverTemporaries(const std::string& path) override;
};

// Windows-1252's little sister: Latin-1, so that code-page limits can be tested natively.
class Latin1CodePage : public ICodePage {
  public:
    std::string ToUtf8(std::string_view ansi) override;
    std::optional<std::string> FromUtf8(std::string_view utf8) override;
};

class FakeProfile : public IProfile {
  public:
    // file -> key -> value (one section is all the program uses; it is checked).
    std::map<std::string, std::map<std::string, std::string>> Values;
    std::set<std::string> Unwritable;
    std::vector<std::string> WriteLog;  // "key=value"

    std::string ReadString(const std::string& file,
                           const std::string& section,
                           const std::string& key,
                           const std::string& fallback) override;
    void WriteString(const std::string& file,
                     const std::string& section,
                     const std::string& key,
                     const std::string& value) override;
};

class FakeEnvironment : public IEnvironment {
  public:
    std::set<std::string> WritableFolders;
    std::string AppData = "C:\\users\\me\\AppData\\Roaming";
    std::string Separator = ",";
    std::vector<std::string> CreatedFolders;
    bool Administrator = true;
    std::vector<int> Pauses;  // each pause, in milliseconds
    // Runs at each pause, as time passing would (another program letting go of a file).
    std::function<void()> OnPause;

    bool IsFolderWritable(const std::string& folder) override { return WritableFolders.count(folder) > 0; }
    std::string RoamingAppData() override { return AppData; }
    void CreateFolder(const std::string& path) override { CreatedFolders.push_back(path); }
    std::string ListSeparator() override { return Separator; }
    // ASCII letters ignoring case, then byte order: enough of a locale's order for the tests.
    int CompareText(const std::string& first, const std::string& second) override;
    std::string SortKey(const std::string& text) override;
    bool IsUserAnAdmin() override { return Administrator; }
    void Pause(int milliseconds) override {
        Pauses.push_back(milliseconds);
        if (OnPause) {
            OnPause();
        }
    }
    // ISO-like, in UTC, so that tests do not depend on the machine's zone.
    std::string FormatLocalTime(std::chrono::system_clock::time_point time, TTimeFormat format) override;
    // ASCII and Latin-1 letters without regard to case: enough of Windows' table for the tests.
    bool SamePath(const std::string& first, const std::string& second) override;
};

// The Run key's values in memory; a failure set for an action throws an ESystemError with that
// reason and the code of access denied, as the real key's adapter does.
class FakeRunKey : public IRunKey {
  public:
    std::map<std::string, std::string> Values;
    std::optional<std::string> ReadFailure, WriteFailure, RemoveFailure;
    int Changes = 0;  // writes and removals that went through

    std::optional<std::string> Read(const std::string& name) override;
    void Write(const std::string& name, const std::string& text) override;
    void Remove(const std::string& name) override;
};

// Answers each file dialog with the next scripted answer (nothing: cancelled) and keeps what
// it was asked with.
class FakeFileDialogs : public IFileDialogs {
  public:
    struct Asked {
        bool Save;
        TFileDialogOptions Options;
    };
    std::vector<Asked> Asks;
    std::vector<std::optional<std::string>> Answers;
    // Runs when a dialog shows, before it is answered (what the user sees at that moment).
    std::function<void()> OnShow;

    std::optional<std::string> OpenFile(const TFileDialogOptions& options) override {
        return Ask(false, options);
    }
    std::optional<std::string> SaveFile(const TFileDialogOptions& options) override {
        return Ask(true, options);
    }

  private:
    std::optional<std::string> Ask(bool save, const TFileDialogOptions& options);
};

class FakePrompts : public IPrompts {
  public:
    struct Shown {
        std::string Text, Caption;
        MessageKind Kind;
    };
    std::vector<Shown> Messages;
    std::vector<std::string> Questions;
    bool Answer = true;
    int Beeps = 0;

    void ShowMessage(const std::string& text, const std::string& caption, MessageKind kind) override {
        Messages.push_back({text, caption, kind});
    }
    bool AskYesNo(const std::string& text, const std::string&) override {
        Questions.push_back(text);
        return Answer;
    }
    void Beep() override { ++Beeps; }
};

// Processes by ID: name, path (empty: unreadable) and owner. Counts what the list asked for.
class FakeProcessSystem : public IProcessSystem {
  public:
    struct Process {
        uint32_t ID;
        std::string Name;
        std::string Path;
        TAccount Owner;
        // Which process this is: one that takes the ID of an ended one is another process.
        uint64_t Instance = NextInstance();
    };
    std::vector<Process> Processes;
    bool NoSnapshot = false;
    bool SnapshotFails = false;     // the snapshot raises ESystemError
    std::set<uint32_t> OwnerFails;  // the token's user record cannot be read
    int Enumerations = 0;
    int PathQueries = 0;
    int OwnerQueries = 0;

    void Run(uint32_t id, std::string name, std::string path = {}) {
        Processes.push_back({id, std::move(name), std::move(path), {}});
    }
    void EnumerateProcesses(const std::function<void(uint32_t, const std::string&)>& visit) override;
    std::string ExecutablePath(uint32_t id) override;
    TAccount Owner(uint32_t id) override;
    // Holds the process now listed under that ID; the hold runs while that same process is listed.
    std::unique_ptr<IProcessHold> Hold(uint32_t id) override;
    // Runs on the asking thread once a hold has been taken (to let the held process end).
    std::function<void(uint32_t id)> OnHeld;

  private:
    static uint64_t NextInstance();
};

class FakeServices : public IServiceManager {
  public:
    std::vector<std::string> Running;
    bool Reachable = true;  // else the manager cannot be opened: "Access is denied"
    int Calls = 0;

    TRunningServices RunningServices() override;
};

class FakeWindows : public IWindowSystem {
  public:
    // What the enumeration of "Check Responsiveness" gives.
    std::vector<TRunningWindow> Windows;
    // What the check cycle's look gives: the unowned top-level windows with their process
    // and title, from the top of the Z order down.
    struct TopWindow {
        int32_t Handle;
        uint32_t ProcessId;
        std::string Title;
    };
    std::vector<TopWindow> TopLevel;
    std::set<int32_t> Hung;
    std::set<int32_t> Destroyed;
    int Enumerations = 0;
    int TopLevelEnumerations = 0;
    int TitlesRead = 0;

    void EnumerateWindows(std::vector<TRunningWindow>& RunningWindows) override {
        ++Enumerations;
        RunningWindows = Windows;
    }
    void EnumerateTopLevelWindows(std::vector<TTopLevelWindow>& windows) override;
    std::string WindowTitle(int32_t handle) override;
    // Runs after each question whether a window responds, on the asking thread (to let time
    // pass for a window: it may answer again).
    std::function<void(int32_t handle)> OnAsked;

    bool WindowExists(int32_t handle) override { return Destroyed.count(handle) == 0; }
    bool IsWindowResponding(int32_t handle) override {
        const bool responding = Hung.count(handle) == 0;
        if (OnAsked) {
            OnAsked(handle);
        }
        return responding;
    }
};

// Every start the watch thread asks for, in order, as one readable line:
//   "net|start \"Spooler\"|-|normal"  (file, parameters, directory or "-", show)
// A started program appears in `Processes` (when set) under its file's name, with a new ID, and
// "taskkill /F /PID <id>" removes that process from there, unless `TaskkillEndsNothing`.
class FakeStarter : public IProgramStarter {
  public:
    FakeProcessSystem* Processes = nullptr;
    bool TaskkillEndsNothing = false;
    std::vector<std::string>* Journal = nullptr;  // when set, requests are also appended here
    bool Throws = false;
    std::string FailsWith;  // the shell's reason, when it cannot start programs
    bool NamesNoProcess = false;
    uint32_t NextId = 5000;
    // Runs on the watch thread at each start, before it is recorded (to hold a cycle up).
    std::function<void()> OnStart;

    TStartResult Start(const std::string& file,
                       const std::string& parameters,
                       const std::optional<std::string>& directory,
                       TShowMode show) override;
    // Recorded as "<net>|start ...|-|normal".
    TStartResult StartSystemTool(TSystemTool tool, const std::string& parameters, TShowMode show) override;
    // The bare names the shell finds by itself (on its search path or under App Paths).
    std::set<std::string> ShellFinds;
    bool FindsByName(const std::string& name) override;
    std::vector<std::string> NamesLookedUp() const;
    std::vector<std::string> Requests() const;
    void ClearRequests();

  private:
    mutable std::mutex FMutex;
    std::vector<std::string> FRequests;
    std::vector<std::string> FNamesLookedUp;
};

// Waits that end when the test says so. A process in `Gone` cannot be waited on.
class FakeWaits : public IProcessWaits {
  public:
    void SetOnEnded(std::function<void(uint32_t, std::optional<uint32_t>)> onEnded) override;
    bool Watch(uint32_t processId) override;
    void Unwatch(uint32_t processId) override;

    // The process ends: told as the system's thread would, when it is watched.
    void End(uint32_t processId, std::optional<uint32_t> exitCode = std::nullopt);
    void MakeGone(uint32_t processId);
    std::set<uint32_t> Watched() const;

  private:
    mutable std::mutex FMutex;
    std::function<void(uint32_t, std::optional<uint32_t>)> FOnEnded;
    std::set<uint32_t> FWatched;
    std::set<uint32_t> FGone;
};

// Service waits that tell of a stop when the test says so. A service in `Unknown` cannot be
// waited on (the system would not tell of it).
class FakeServiceWaits : public IServiceWaits {
  public:
    void SetOnStopped(std::function<void(const std::string&)> onStopped) override;
    bool Watch(const std::string& serviceName) override;
    void Unwatch(const std::string& serviceName) override;

    // The service stops: told as the system's thread would, when it is watched.
    void Stop(const std::string& serviceName);
    std::set<std::string> Watched() const;
    std::set<std::string> Unknown;

  private:
    mutable std::mutex FMutex;
    std::function<void(const std::string&)> FOnStopped;
    std::set<std::string> FWatched;
};

// A folder watch that the test sets off.
class FakeFolderWatch : public IFolderWatch {
  public:
    std::string Folder;
    void Watch(const std::string& folder, std::function<void()> changed) override {
        Folder = folder;
        FChanged = std::move(changed);
    }
    void Stop() override { FChanged = nullptr; }
    // Something in the folder changed, as the system's thread would tell.
    void Change() {
        if (FChanged) {
            FChanged();
        }
    }

  private:
    std::function<void()> FChanged;
};

// The UI thread's queue, run by the test's thread when it asks.
class FakeDispatcher : public IUiDispatcher {
  public:
    // With a clock, RunUntil lets that clock's time pass whenever the threads waiting on it
    // have nothing left to do, and `limit` is a time on that clock.
    explicit FakeDispatcher(ManualClock* clock = nullptr) : FClock(clock) {}
    void Post(std::function<void()> task) override;
    // Runs the posted tasks until `done` holds; false when it still does not after `limit`
    // (a generous bound against a hang, not a measure of speed; with a clock, the time that
    // may pass on it, deadline after deadline).
    bool RunUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds limit = std::chrono::seconds(20));
    void RunPending();

  private:
    bool HasTasks();

    ManualClock* FClock;
    std::mutex FMutex;
    std::condition_variable FPosted;
    std::deque<std::function<void()>> FTasks;
};

// Every shell request, in order, as one readable line:
//   "main|C:\\a.exe|-x|C:\\|normal"  (owner, file, parameters, directory or "-", show)
// One of Windows' own programs shows as its name in angle brackets, which no file has:
//   "main|<net>|start \"Spooler\"|-|normal"
class FakeShell : public IShellRunner {
  public:
    std::vector<std::string> Requests;
    std::vector<std::string>* Journal = nullptr;  // when set, requests are also appended here
    bool Throws = false;

    void Open(bool ownedByMainWindow,
              const std::string& file,
              const std::string& parameters,
              const std::optional<std::string>& directory,
              TShowMode show) override;
    void OpenSystemTool(bool ownedByMainWindow,
                        TSystemTool tool,
                        const std::string& parameters,
                        TShowMode show) override;
};

class FakeView : public IMainView {
  public:
    std::map<TMenuOption, bool> Checked;
    bool PeriodRowVisible = true;  // as designed
    bool CountdownRunning = false;
    std::string Caption = "Check Now";
    std::string Status;
    std::vector<std::string> Statuses;  // every status text shown, in order
    std::string Period = "60";          // as designed
    bool InTray = false;
    std::string TrayHint;
    std::vector<std::string> Balloons;  // "title|text"
    std::vector<bool> BalloonWarnings;  // each balloon's icon: the warning one, or the information one
    std::optional<std::chrono::milliseconds> BalloonTimer;
    std::optional<std::chrono::milliseconds> ListReadTimer;
    int HistoryChanges = 0;
    int StateChanges = 0;
    std::vector<std::string> Opened;
    std::vector<std::string> Events;  // "delay <ms>", "newinstance", "end"
    std::vector<bool> Cursor;         // each busy-cursor change
    TListSelection Selected;
    int GridChanges = 0;
    std::vector<FakePrompts::Shown> LaterMessages;  // ShowMessageLater, in order

    void ShowOptionChecked(TMenuOption option, bool checked) override { Checked[option] = checked; }
    void ShowOptionLocked(TMenuOption option, bool locked) override { Locked[option] = locked; }
    void ShowPolicyLocks(const TPolicyLocks& locks) override { Locks = locks; }
    std::map<TMenuOption, bool> Locked;
    TPolicyLocks Locks;
    void ShowPeriodRow(bool visible) override { PeriodRowVisible = visible; }
    void SetCountdownRunning(bool enabled) override { CountdownRunning = enabled; }
    void ShowCheckCaption(const std::string& caption) override { Caption = caption; }
    void ShowStatusText(const std::string& text) override {
        Status = text;
        Statuses.push_back(text);
    }
    std::string PeriodText() override { return Period; }
    void ShowPeriodText(const std::string& text) override { Period = text; }
    void HideToTray(const std::string& hint) override {
        InTray = true;
        TrayHint = hint;
    }
    void RestoreFromTray() override { InTray = false; }
    void ShowTrayHint(const std::string& hint) override { TrayHint = hint; }
    void ShowTrayBalloon(const std::string& title, const std::string& text, bool warning) override {
        Balloons.push_back(title + "|" + text);
        BalloonWarnings.push_back(warning);
    }
    void SetBalloonTimer(std::chrono::milliseconds after) override { BalloonTimer = after; }
    void SetListReadTimer(std::chrono::milliseconds after) override { ListReadTimer = after; }
    void ShowHistoryChanged() override { ++HistoryChanges; }
    void ShowStatesChanged() override { ++StateChanges; }
    void ShowGridChanged() override { ++GridChanges; }
    void SetBusyCursor(bool busy) override { Cursor.push_back(busy); }
    TListSelection Selection() override { return Selected; }
    void OpenWebPage(const std::string& address) override { Opened.push_back(address); }
    void StartNewInstance(const std::string& arguments) override {
        Events.push_back(arguments.empty() ? "newinstance" : "newinstance " + arguments);
    }
    void ShowMessageLater(const std::string& text, const std::string& caption, MessageKind kind) override {
        LaterMessages.push_back({text, caption, kind});
    }
    void EndApplication() override { Events.push_back("end"); }
};

// The guardian's link, told into the view's event log so that a test sees what came first:
// "guardian start", "guardian start <id>", "guardian stop", "guardian told <reason>".
class FakeGuardianLink : public IGuardianLink {
  public:
    explicit FakeGuardianLink(std::vector<std::string>& events) : FEvents(events) {}
    void Start(std::optional<uint32_t> guardian) override {
        FEvents.push_back(guardian ? "guardian start " + std::to_string(*guardian) : "guardian start");
    }
    void Stop() override { FEvents.push_back("guardian stop"); }
    void TellDeliberateEnd(TDeliberateEnd reason) override {
        FEvents.push_back(std::string("guardian told ") + DeliberateEndText(reason));
    }

  private:
    std::vector<std::string>& FEvents;
};

// The status text after "Checked <time>: " when it is a check's summary ("1 running"); any other
// text as it is.
std::string SummaryOf(const std::string& status);

// Keeps the lines written to the diagnostics channel, from any thread, while it lives; it is the
// program's channel for that time.
class RecordingDiagnostics : public IDiagnostics {
  public:
    RecordingDiagnostics() : FBefore(SetDiagnostics(this)) {}
    ~RecordingDiagnostics() override { SetDiagnostics(FBefore); }
    RecordingDiagnostics(const RecordingDiagnostics&) = delete;
    RecordingDiagnostics& operator=(const RecordingDiagnostics&) = delete;

    void Write(const std::string& text) override {
        const std::lock_guard lock(FMutex);
        FLines.push_back(text);
    }
    std::vector<std::string> Lines() const {
        const std::lock_guard lock(FMutex);
        return FLines;
    }
    // The lines that begin with `start`.
    std::vector<std::string> LinesFrom(const std::string& start) const {
        std::vector<std::string> found;
        for (const std::string& line : Lines()) {
            if (line.rfind(start, 0) == 0) {
                found.push_back(line);
            }
        }
        return found;
    }

  private:
    IDiagnostics* FBefore;
    mutable std::mutex FMutex;
    std::vector<std::string> FLines;
};

// The fields of every entry, in order.
inline std::vector<TEntryFields> FieldsOf(const TEntryList& list) {
    std::vector<TEntryFields> fields;
    for (const TListEntry& entry : list) {
        fields.push_back(entry.Fields);
    }
    return fields;
}

// A controller wired to the stand-ins, in a writable program folder, started as the window
// starts it. Tests set up files, settings and folders before calling Start.
// The event log: every report, in order, on the thread that reports.
class FakeEventLog : public IEventLog {
  public:
    void Report(uint32_t id, TEventType type, const std::vector<std::string>& strings) override {
        Records.push_back({id, type, strings});
    }
    std::vector<uint32_t> Ids() const {
        std::vector<uint32_t> ids;
        for (const TEventRecord& record : Records) {
            ids.push_back(record.Id);
        }
        return ids;
    }
    std::vector<TEventRecord> Records;
};

// The metrics files made, by folder, and every text published to each.
struct FakeMetricsFiles {
    class File : public IMetricsFile {
      public:
        explicit File(std::vector<std::string>& texts) : FTexts(texts) {}
        void Publish(std::string text) override { FTexts.push_back(std::move(text)); }

      private:
        std::vector<std::string>& FTexts;
    };
    TMetricsFileMaker Maker() {
        return [this](const std::string& folder) -> std::unique_ptr<IMetricsFile> {
            return std::make_unique<File>(Published[folder]);
        };
    }
    std::map<std::string, std::vector<std::string>> Published;
};

struct ControllerRig {
    static constexpr const char* kExecutable = "C:\\Tools\\Perdurix\\perdurix.exe";
    static constexpr const char* kProgramFolder = "C:\\Tools\\Perdurix";
    static constexpr const char* kWebHost = "www.example.com";

    FakeFiles Files;
    Latin1CodePage CodePage;
    FakeProfile Profile;
    FakeEnvironment Environment;
    FakePrompts Prompts;
    FakeProcessSystem Processes;
    FakeServices Services;
    FakeWindows Windows;
    FakeShell Shell;
    FakeFileDialogs Dialogs;
    FakeStarter Starter;
    FakeWaits Waits;
    FakeServiceWaits ServiceWaits;
    ManualClock Clock;
    FakeDispatcher Ui{&Clock};
    FakeFolderWatch ListFolder;
    FakeRunKey RunKey;
    FakeView View;
    FakeGuardianLink Guardian{View.Events};
    FakeEventLog EventLog;
    FakeMetricsFiles MetricsFiles;
    TPolicies Policies;  // as the system's policies stand
    TRestartTimings Timings;
    TMainController Controller{TPorts{Files,
                                      CodePage,
                                      Profile,
                                      Environment,
                                      Prompts,
                                      Processes,
                                      Services,
                                      Windows,
                                      Shell,
                                      Dialogs,
                                      Starter,
                                      Waits,
                                      Ui,
                                      ListFolder,
                                      RunKey,
                                      &ServiceWaits,
                                      nullptr,
                                      &Guardian,
                                      &Clock,
                                      &EventLog,
                                      MetricsFiles.Maker(),
                                      [this] { return Policies; }},
                               View, kWebHost, Timings};

    explicit ControllerRig(TRestartTimings timings = {});

    static TAppIdentity Identity() { return MakeIdentity("TANWICK", "Perdurix", 0x00030004); }
    static std::string SettingsPath() { return std::string(kProgramFolder) + "\\settings.ini"; }
    static std::string ListPath() { return std::string(kProgramFolder) + "\\list.csv"; }

    // A stored value in the program folder's settings file.
    void Store(const std::string& key, const std::string& value) {
        Profile.Values[SettingsPath()][key] = value;
    }
    // False when the start-up stopped (see FormCreate). With "Auto Check" on, the start-up has
    // asked for the first cycle; it runs on the watch thread while the test goes on.
    bool Start(const TAppIdentity& identity = Identity(), bool afterReset = false) {
        const bool started = Controller.FormCreate(identity, kExecutable, {}, afterReset);
        StartCycleAsked = started && Controller.IsChecked(TMenuOption::AutoCheck);
        return started;
    }
    bool StartCycleAsked = false;
    // Runs the window's share of the start-up's first cycle until it has ended, when one was asked.
    void EndStartCycle();
    // "Check Now", and the window's share of the cycle once the watch thread has ended it. The
    // start-up's own first cycle has ended before the click.
    void CheckNow();
    // Runs the window's share of what the watch thread told until that many cycles have ended.
    void WaitForCycles(int ended);

    // The list view's item `item` (-1 none, the entries from 0, then the "new" line) selected,
    // as a click selects it.
    void Select(int item) { View.Selected = SelectionOfItem(Controller.Entries(), item); }
    TEntryId EntryAt(size_t index) const { return Controller.Entries().At(index).Id; }
    // The "State" cell of item `item`, as the list view shows it: empty for the "new" line.
    std::string StateAt(size_t item) const {
        return item < Controller.Entries().Count() ? Controller.StateText(Controller.Entries().At(item)) : "";
    }
    // Puts these entries in place of the list's, as a list file read at start would.
    void SetEntries(const std::vector<TEntryFields>& entries) {
        Controller.WatchList().Entries.ReplaceAll(entries);
    }
};

}  // namespace perdurix::testing
