// The main window's logic: start-up order, the options and their settings keys, the countdown,
// the tray and Reset to Defaults. The window (`TAppForm`) forwards what the user did here and
// shows what this asks for through IMainView.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "core/app/fleet_outputs.h"
#include "core/app/history.h"
#include "core/app/identity.h"
#include "core/app/keep_running.h"
#include "core/app/options.h"
#include "core/app/policy_layer.h"
#include "core/app/restart_tally.h"
#include "core/app/settings.h"
#include "core/app/start_with_windows.h"
#include "core/app/tray_news.h"
#include "core/app/watchdog.h"
#include "core/engine/engine_ports.h"
#include "core/engine/watch_engine.h"
#include "core/ports.h"
#include "core/sysinfo/select_list.h"
#include "core/watchlist/editing.h"
#include "core/watchlist/list_file.h"

namespace perdurix {

// What the controller asks of the main window.
class IMainView : public IEngineView, public IStatusView {
  public:
    // The one status bar, for the watchdog's commands and for editing alike.
    void ShowStatusText(const std::string& text) override = 0;
    virtual void ShowOptionChecked(TMenuOption option, bool checked) = 0;
    // A policy sets the option (its item is greyed), or no longer does.
    virtual void ShowOptionLocked(TMenuOption option, bool locked) = 0;
    // The commands the policies' locks grey.
    virtual void ShowPolicyLocks(const TPolicyLocks& locks) = 0;
    virtual void ShowPeriodRow(bool visible) = 0;
    // The one-second timer that calls OnCountdownTick: it only redraws what counts down (the
    // caption's seconds, the State column's waits), so it runs only while one of them shows.
    virtual void SetCountdownRunning(bool enabled) = 0;
    virtual void ShowCheckCaption(const std::string& caption) = 0;
    // The period field's text as it stands (read when the field is left), and setting it from
    // the program (no change event).
    virtual std::string PeriodText() = 0;
    virtual void ShowPeriodText(const std::string& text) = 0;
    // The watch list changed: the list view on screen shows it again.
    virtual void ShowGridChanged() = 0;
    // Hides the window and shows the tray icon with the hint; shows the window again.
    virtual void HideToTray(const std::string& hint) = 0;
    virtual void RestoreFromTray() = 0;
    // The tray icon, while it shows, gets this hint.
    virtual void ShowTrayHint(const std::string& hint) = 0;
    // A balloon from the tray icon; `warning` picks the warning icon (something failed), else the information
    // icon.
    virtual void ShowTrayBalloon(const std::string& title, const std::string& text, bool warning) = 0;
    // OnBalloonTimer is to be called once, `after` from now (a later call replaces the earlier).
    virtual void SetBalloonTimer(std::chrono::milliseconds after) = 0;
    // OnListReadTimer is to be called once, `after` from now (a later call replaces the earlier).
    virtual void SetListReadTimer(std::chrono::milliseconds after) = 0;
    // The History page's rows changed; the grid's "State" column changed.
    virtual void ShowHistoryChanged() = 0;
    virtual void ShowStatesChanged() = 0;
    // Opens a web address in the browser; errors are swallowed.
    virtual void OpenWebPage(const std::string& address) = 0;
    // Starts this program again with these arguments (none when empty); failures are not reported.
    virtual void StartNewInstance(const std::string& arguments) = 0;
    virtual void EndApplication() = 0;
    // What the user selected in the list view.
    virtual TListSelection Selection() = 0;
    // A message box shown once the window is up and its message loop runs; returns at once,
    // so that neither the start-up nor a check cycle waits for the user.
    virtual void ShowMessageLater(const std::string& text, const std::string& caption, MessageKind kind) = 0;
};

// The argument with which Reset to Defaults starts the program again, so that the new instance
// can tell where the list was kept. A word of its own, never a variant of "/auto".
inline constexpr const char* kAfterResetArgument = "/afterreset";

// The button's caption; with "Display Countdown" on, followed by the seconds left.
inline constexpr const char* kCheckNowCaption = "Check Now";

// What the status text says while the list is empty.
inline constexpr const char* kEmptyListHint =
    "Add a program to watch on the page Add below: type its name or pick it with Select...";

// Where Reset to Defaults keeps a copy of the list before it removes it: beside the list, the
// latest reset's copy only.
std::string ResetListCopyOf(const TDataPaths& paths);

struct TPorts {
    IFileStore& Files;
    ICodePage& CodePage;
    IProfile& Profile;
    IEnvironment& Environment;
    IPrompts& Prompts;
    IProcessSystem& Processes;
    IServiceManager& Services;
    IWindowSystem& Windows;
    IShellRunner& Shell;
    IFileDialogs& Dialogs;
    // The watch thread's own way to start programs and to wait for them to end.
    IProgramStarter& Starter;
    IProcessWaits& Waits;
    IUiDispatcher& Ui;
    // The data folder, for changes that other programs make to the list file.
    IFolderWatch& ListFolder;
    // Where "Start with Windows" is kept.
    IRunKey& RunKey;
    // Where the system tells of a stopped service; none: the periodic cycle finds it.
    IServiceWaits* ServiceWaits = nullptr;
    // Prepares the watch thread; none: it runs as it is.
    IThreadHost* ThreadHost = nullptr;
    // The guardian of "Keep Perdurix Running"; none: the option is kept, and nothing guards.
    IGuardianLink* Guardian = nullptr;
    // The one clock of the controller and the watch thread; none: the system's clocks.
    IClock* Clock = nullptr;
    // The Application log; none: nothing goes to an event log.
    IEventLog* EventLog = nullptr;
    // The metrics file of a folder; none: no metrics file is written.
    TMetricsFileMaker MetricsFiles{};
    // Group Policy as it stands now; none: no policy.
    std::function<TPolicies()> Policies{};
    // What the entries' health rules measure with; a port left out leaves its rules unmeasured.
    THealthSystem Health{};
};

class TMainController : private IWatchListener {
  public:
    TMainController(TPorts ports, IMainView& view, std::string webHost, TRestartTimings timings = {});
    ~TMainController() override;
    TMainController(const TMainController&) = delete;
    TMainController& operator=(const TMainController&) = delete;

    // Start-up from step 4 on, after the identity strings were read from the version block.
    // Starts the watch thread last.
    // `claimDataFolder`, when given, is asked once the data folder is chosen and before anything
    // is read from it; when it refuses (another instance works on that folder), the start-up
    // stops there and FormCreate returns false.
    // `afterReset`: Reset to Defaults started this instance (kAfterResetArgument); the status
    // text says where it kept the list.
    // With "Auto Check" on, the first check cycle is asked for at once.
    [[nodiscard]] bool FormCreate(const TAppIdentity& identity,
                                  const std::string& executablePath,
                                  const std::function<bool(const TDataPaths&)>& claimDataFolder = {},
                                  bool afterReset = false);
    // The guardian started this instance again ("/restarted"): the start-up says so. Before
    // FormCreate.
    void SetRestartFacts(std::optional<TRestartFacts> facts) { FKeepRunning.SetRestartFacts(facts); }
    // The program is about to end on purpose (Exit, from the menu, the tray or "/exit"): the
    // guardian starts nothing. Reset to Defaults tells its own reason.
    void OnEndingOnPurpose(TDeliberateEnd reason) { FKeepRunning.EndOnPurpose(reason); }
    // WM_ENDSESSION with wParam TRUE: the session ends, and the program with it.
    void OnEndSession() { FKeepRunning.EndOnPurpose(TDeliberateEnd::SessionEnd); }
    // Exit: asks the watch thread to end and waits up to `within` for it. True when it has.
    [[nodiscard]] bool StopWatching(std::chrono::milliseconds within);

    // Commands of the window.
    // The menu item of an option was chosen: an on/off option turns over, a start-directory item
    // selects itself; either writes its key.
    void OnOptionChosen(TMenuOption option);
    void OnResetToDefaults();
    // The menu "Options" is about to show: "Start with Windows" is checked as the Run key says
    // now, which may have changed since the last look.
    void OnOptionsMenuOpening();
    // The policies are read again (every kPolicyRereadPeriod): the options they set or no
    // longer set follow, without writing settings.ini.
    void OnPoliciesDue();
    // "/pause MINUTES" and "/resume" from a later start: a pause of that length (a running one
    // is replaced), and its end now. Resuming while not paused does nothing.
    void PauseWatching(std::chrono::milliseconds length);
    void ResumeWatching();
    const TPolicies& Policies() const { return FPolicies; }
    TPolicyLocks PolicyLocks() const { return LocksOf(FPolicies); }
    void OnOnlineHelp();
    void OnPeriodChanged(const std::string& periodText);
    // The period field lost the focus: its value is brought into range, as setting it from the
    // program does.
    void OnPeriodLeft();
    // The countdown's timer: shows the seconds left until the watch thread's next cycle, and
    // redraws the waits' seconds.
    void OnCountdownTick();
    void OnCheckNow();
    // Reads the list file that start-up could not read, once, if there is one; says in the
    // status text how that went. Called at each check cycle until the file is read.
    void RetryUnreadList();
    // Something in the data folder changed: the list file is read again when another program
    // changed it. Tried again at the next check cycle while the file cannot be read.
    void ListFileChanged();
    // The second look at a list file that was found empty while the list has entries (see
    // TWatchList::TReadBack::EmptyNotYetTaken): the file is taken as it is now.
    void OnListReadTimer();
    void OnCheckResponsiveness();
    void OnEndTask();
    void OnApplicationMinimized();
    // The close box or Alt+F4: true when the program is to end; under the lock on Exit it hides
    // in the tray instead.
    [[nodiscard]] bool OnCloseAsked();
    void OnTrayIconClick();
    // The balloon timer that SetBalloonTimer asked for.
    void OnBalloonTimer();
    // The History page's context menu: the selected rows (0 the newest) as text; "Clear".
    std::string HistoryCopyText(const std::vector<size_t>& rows) const { return FHistory.CopyText(rows); }
    void OnClearHistory();
    // File > "Export History...": the system's save dialog, then the file, as the list's export.
    void OnExportHistory();

    const THistory& History() const { return FHistory; }
    const TFleetOutputs& FleetOutputs() const { return FFleet; }
    // The "State" cell of an entry: how it stood at the last look; empty before one.
    std::string StateText(const TListEntry& entry) const;
    // The "Restarts" cell of an entry: its starts since local midnight; and the cell's tooltip.
    std::string RestartsText(const TListEntry& entry) const;
    std::string RestartsTip(const TListEntry& entry) const;
    // The tray icon's hint: the caption, and below it how the entries stand.
    std::string TrayHint() const;

    // The period field read as the countdown reads it: decimal, or 10 when not a number.
    static int64_t ReadPeriod(const std::string& text);
    // The check period in seconds, within its range, as the watch thread works with it.
    int64_t Period() const { return FPeriod; }

    const TAppIdentity& Identity() const { return FIdentity; }
    const TDataPaths& Paths() const { return FPaths; }
    TWatchList& WatchList() { return FWatchList; }
    const TEntryList& Entries() const { return FWatchList.Entries; }
    // The seconds until the next periodic cycle, as the caption last showed them or would show
    // them; with "Auto Check" off, what it showed last.
    int64_t Countdown() const { return FCountdown; }
    // Whether the option's menu item is checked.
    bool IsChecked(TMenuOption option) const;
    TStartDirectoryMode StartDirectoryMode() const { return FStartDirectoryMode; }
    // True from the moment the watch thread begins a cycle until the window has been told
    // that it ended.
    bool CycleRunning() const { return FCycleRunning; }
    // Check cycles ended since start.
    int CyclesEnded() const { return FCyclesEnded; }
    TWatchdog& Watchdog() { return FWatchdog; }
    TListEditor& Editor() { return FEditor; }
    // The select dialog's list mode, kept from one opening to the next for the whole run.
    TListMode& SelectListMode() { return FSelectListMode; }
    TSelectPorts SelectPorts() const {
        return {FPorts.Processes,   FPorts.Services, FPorts.Files,
                FPorts.Environment, FPorts.Prompts,  FPorts.Dialogs};
    }

  private:
    void AdoptListBesideProgram(const TDataPaths& beside);
    void LoadListAtStart();
    void ApplySettings();
    void SetPeriodValue(int64_t value);
    // The countdown starts from the period again (the watch thread's deadline moves with it).
    void ArmCountdown();
    // The countdown from the watch thread's deadline, when it has one.
    void FollowDeadline(std::optional<TClock::time_point> nextCycle);
    // The timer runs while something counts down on screen: the caption (window shown, "Auto
    // Check" and "Display Countdown" on, no cycle running) or a wait in the State column.
    void ShowCountdownTimer();
    void ShowCountdownCaption();
    bool AnyWaitShown() const;
    void ApplyToggleAtStart(const TToggleOption& toggle, bool on);
    // `writeKey` false: a policy turned it, and settings.ini keeps the user's choice.
    void TurnToggle(const TToggleOption& toggle, bool writeKey = true);
    // A settings key as the options read it: the policy's value where one is set.
    std::string ReadSetting(const char* key, const std::string& fallback) const;
    void ShowPolicies();
    void SetToggle(const TToggleOption& toggle, bool on);
    void ChooseStartDirectory(const TStartDirectoryChoice& choice);
    void TurnPause();
    void ShowStartDirectory();
    bool RunValueNamesProgram();
    void ShowStartWithWindows();
    void TurnStartWithWindows();
    void RemoveRunValueAtReset();
    std::string SelectedName();
    TWatchOptions WatchOptions() const;
    // The watch thread follows the list and the options from the next event on.
    void UpdateEngine();
    void ListChanged();
    // The fleet's outputs follow the list and the options as they now stand.
    void UpdateFleetOutputs();
    void ReadBackListFile(bool takeEmpty);
    void ShowListNotice(const std::string& text);
    // The watch thread is asked for a cycle over the list as it stands; the countdown stops
    // once the cycle has begun, and starts over once it has ended.
    void RequestCycle();
    // Whether the list names no entry.
    bool ListIsEmpty() const;
    // How the entries still in the list stood at the last look; those not looked at left out.
    std::vector<TConditionKind> ListedConditionKinds() const;
    // The watch thread's news, as the status takes it: the text it gave and whether it is about
    // the watch as a whole.
    void TakeWatchNews(const std::string& text);
    // The status text between cycles, as it stands now (see RefreshStatus).
    std::string StatusBetweenCycles() const;
    // Shows StatusBetweenCycles, unless a cycle runs (its end shows it).
    void RefreshStatus();
    // A cell of the grid changed: an entry deleted takes the watch thread's news with it, which
    // may have been about that entry; the hint and the summary follow the list.
    void EntriesChanged();

    // IWatchListener: told on the watch thread, handed to the UI thread.
    void CycleStarted() override;
    void CycleEnded(const TCycleResult& result) override;
    void StatusChanged(const std::string& text) override;
    void EventHappened(const TWatchEvent& event) override;
    void ConditionsChanged(const std::vector<TEntryCondition>& conditions, bool everyEntry) override;
    void PauseEnded(TClock::time_point until) override;
    // The same news, on the UI thread.
    void OnCycleStarted();
    void OnCycleEnded(const TCycleResult& result);
    void OnStatusChanged(const std::string& text);
    void OnEventHappened(const TWatchEvent& event);
    void OnConditionsChanged(const std::vector<TEntryCondition>& conditions, bool everyEntry);
    // Shows the balloon that is due, or asks for the timer of the next one.
    void ShowDueBalloon();
    void ShowTrayHintWhileInTray();
    void HideInTray();
    // "Keep Perdurix Running" at the end of the start-up, and what a restart by the guardian
    // tells; the balloon of that restart once the icon shows.
    void StartKeepRunning();
    void ShowRestartBalloon();

    TPorts FPorts;
    IClock& FClock;
    IMainView& FView;
    TKeepRunning FKeepRunning{FPorts.Guardian};
    // The event log and the metrics file.
    TFleetOutputs FFleet{FPorts.EventLog, FClock, FPorts.MetricsFiles};
    std::string FWebHost;
    TRestartTimings FTimings;
    TAppIdentity FIdentity;
    TDataPaths FPaths;
    TWatchList FWatchList;
    std::unique_ptr<TIniFile> SettingsIni;
    TWatchdog FWatchdog;
    // The editor's status texts. One that clears the status leaves it to say what it says
    // between cycles, such as the hint while the list is empty.
    class TEditorStatus : public IStatusView {
      public:
        explicit TEditorStatus(TMainController& controller) : FController(controller) {}
        void ShowStatusText(const std::string& text) override;

      private:
        TMainController& FController;
    };
    TEditorStatus FEditorStatus{*this};
    TListEditor FEditor;
    TListMode FSelectListMode = TListMode::ProcessList;
    bool FCycleRunning = false;
    bool FCycleAsked = false;  // "Check Now" was clicked; its cycle has not ended yet
    // A cycle runs or was asked for: the caption says "Check Now" until it has ended.
    bool CycleUnderWay() const { return FCycleRunning || FCycleAsked; }
    int FCyclesEnded = 0;
    std::string FListNotice;  // what the status says of the list file while it matters
    bool FReadBackPending = false;

    // The status text between cycles. What the watch thread said last, when it says more than
    // the summary: an error that ended a cycle, the pause, the last failing entry's message, a
    // wait; empty when it had nothing of the kind to say.
    std::string FWatchNews;
    // FWatchNews is about the watch as a whole (an error that ended the work, the pause), not
    // about an entry: it stands whatever the entries do.
    bool FWatchNewsStands = false;
    bool FFailureTold = false;                  // an error that ended the watch thread's work was told last
    std::string FCycleStatus;                   // the last cycle's own message, as the watch thread gave it
    bool FCycleStatusDropped = false;           // it was about an entry deleted since
    std::optional<std::string> FLastCheckTime;  // when the last cycle ended, in the user's format
    std::set<TEntryId> FListedEntries;          // the entries of the list, as the status last saw it
    bool FEntriesChangePosted = false;
    bool FEngineUpdatePosted = false;

    // What the watch thread told, for the History page, the "State" column and the tray.
    THistory FHistory;
    struct TShownCondition {
        TEntryCondition Condition;
        std::string Text;  // a wait's is made each time it is asked for: it counts down
    };
    std::map<TEntryId, TShownCondition> FConditions;
    TRestartTally FRestartTally;
    TTrayBalloons FBalloons;
    bool FInTray = false;

    int64_t FPeriod = DefaultPeriod;
    int64_t FCountdown = DefaultPeriod + 1;
    // The on/off options in the order of kToggleOptions; all off (their designed states) until
    // the settings are applied.
    std::array<bool, std::size(kToggleOptions)> FToggles{};
    TStartDirectoryMode FStartDirectoryMode = kDefaultStartDirectory;
    std::string FExecutablePath;
    TPolicies FPolicies;
    // As the Run key was last seen. The start-up does not look: nobody sees the mark before the
    // menu opens, and a click reads the key itself.
    bool FStartWithWindows = false;
    std::optional<TClock::time_point> FPausedUntil;  // while "Pause Watching" is checked
    std::string FPausedUntilText;                    // its end as the tray's tip says it: "14:18"

    // Last, so that it is gone (its thread ended) before anything it reports to.
    std::unique_ptr<TWatchEngine> FEngine;
};

}  // namespace perdurix
