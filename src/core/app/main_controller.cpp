#include "core/app/main_controller.h"

#include <algorithm>
#include <exception>
#include <functional>

#include "core/sysinfo/system_error.h"
#include "core/text/text.h"

namespace perdurix {

std::string ResetListCopyOf(const TDataPaths& paths) {
    return paths.ListFile + ".reset.bak";
}

namespace {

// Another program (a virus scanner, a backup tool) often holds a file open for a moment, above
// all at log-on, when Perdurix starts with "/auto". Start-up tries again over about three
// seconds before it goes on without the file.
constexpr int kStartReadAttempts = 13;
constexpr int kStartReadPauseMs = 250;

void ReadWithRetries(IEnvironment& environment, const std::function<void()>& read) {
    for (int attempt = 1;; ++attempt) {
        try {
            read();
            return;
        } catch (const std::exception&) {
            if (attempt >= kStartReadAttempts) {
                throw;
            }
        }
        environment.Pause(kStartReadPauseMs);
    }
}

// The system's text for why, as part of a sentence.
std::string Reason(const std::exception& error) {
    std::string_view reason = TrimControl(error.what());
    while (!reason.empty() && reason.back() == '.') {
        reason.remove_suffix(1);
    }
    return std::string(reason);
}

std::string UnreadListStatus(const std::string& file, const std::exception& error) {
    return "The list file " + file + " cannot be read yet (" + Reason(error) +
           "). Perdurix will read it as soon as it can.";
}

std::string PartlyReadListStatus(const std::string& file) {
    return "Only part of the list file " + file +
           " could be read. Before the list is next saved, the file as it was is kept beside it.";
}

}  // namespace

TMainController::TMainController(TPorts ports, IMainView& view, std::string webHost, TRestartTimings timings)
    : FPorts(ports),
      FClock(ports.Clock != nullptr ? *ports.Clock : SystemClock()),
      FView(view),
      FWebHost(std::move(webHost)),
      FTimings(timings),
      FWatchList(ports.Files, ports.CodePage, ports.Prompts),
      FWatchdog(TEnginePorts{ports.Files, ports.Processes, ports.Services, ports.Windows, ports.Shell}, view),
      FEditor(FWatchList,
              TEditorPorts{ports.Prompts, ports.Files, ports.Shell, ports.Dialogs, ports.Environment},
              FEditorStatus),
      FEngine(std::make_unique<TWatchEngine>(
          TEngineSystem{ports.Files, ports.Processes, ports.Services, ports.Windows, ports.Starter,
                        ports.Waits, ports.ServiceWaits, ports.ThreadHost, &FClock, ports.Health},
          static_cast<IWatchListener&>(*this),
          timings)) {}

TMainController::~TMainController() {
    // Their threads may be telling us something right now.
    FPorts.ListFolder.Stop();
    FEngine.reset();
}

bool TMainController::FormCreate(const TAppIdentity& identity,
                                 const std::string& executablePath,
                                 const std::function<bool(const TDataPaths&)>& claimDataFolder,
                                 bool afterReset) {
    FIdentity = identity;
    FExecutablePath = executablePath;
    FCountdown = DefaultPeriod + 1;
    FWatchList.ListDelimiter = DelimiterFromListSeparator(FPorts.Environment.ListSeparator());
    FPaths = ChooseDataFolder(executablePath, FIdentity, FPorts.Environment);
    if (claimDataFolder && !claimDataFolder(FPaths)) {
        return false;
    }
    FPorts.Files.RemoveLeftoverTemporaries(FPaths.ListFile);
    AdoptListBesideProgram(ProgramFolderPaths(executablePath));
    FEditor.SetListFile(FPaths.ListFile);
    if (FPorts.Files.Exists(FPaths.ListFile)) {
        LoadListAtStart();
    }
    if (afterReset && FPorts.Files.Exists(ResetListCopyOf(FPaths))) {
        ShowListNotice("Reset to Defaults kept your list in " + ResetListCopyOf(FPaths));
    }
    SettingsIni = std::make_unique<TIniFile>(FPorts.Profile, FPaths.SettingsFile);
    if (FPorts.Policies) {
        FPolicies = FPorts.Policies();
    }
    // The watch thread starts whatever the settings file says; a failure to write it back is
    // shown after that.
    std::exception_ptr settingsFailure;
    try {
        ApplySettings();
    } catch (...) {
        settingsFailure = std::current_exception();
    }
    FWatchList.Entries.SetOnChange([this] {
        ListChanged();
        EntriesChanged();
    });
    FPorts.ListFolder.Watch(FPaths.DataFolder, [this] { FPorts.Ui.Post([this] { ListFileChanged(); }); });
    for (const TWatchEntry& entry : WatchEntriesOf(FWatchList.Entries)) {
        FListedEntries.insert(entry.Id);
    }
    // The hint, or a notice: the status bar starts out empty.
    if (const std::string status = StatusBetweenCycles(); !status.empty()) {
        FView.ShowStatusText(status);
    }
    FEngine->Update(WatchEntriesOf(FWatchList.Entries), WatchOptions());
    Diagnose("start: " + FIdentity.AppProduct + " " + FIdentity.AppVersion + ", data folder " +
             FPaths.DataFolder + ", " + std::to_string(WatchEntriesOf(FWatchList.Entries).size()) +
             " entries");
    UpdateFleetOutputs();
    FEngine->Start();
    FFleet.ProgramStarted(FIdentity.AppVersion, FPaths.DataFolder, WatchEntriesOf(FWatchList.Entries).size(),
                          std::chrono::seconds(FPeriod));
    StartKeepRunning();
    // A program that is missing at log-on is started now, not a whole period later.
    if (IsChecked(TMenuOption::AutoCheck)) {
        RequestCycle();
    }
    if (settingsFailure) {
        std::rethrow_exception(settingsFailure);
    }
    return true;
}

// The end is told before the watch thread is asked to stop: the log's own thread writes it
// meanwhile, also when the process then ends without waiting for the watch thread.
bool TMainController::StopWatching(std::chrono::milliseconds within) {
    FFleet.ProgramEnded();
    return FEngine->Stop(within);
}

TWatchOptions TMainController::WatchOptions() const {
    return {IsChecked(TMenuOption::AutoCheck), IsChecked(TMenuOption::RestartAtOnce),
            IsChecked(TMenuOption::RestartUnresponsiveApplications), FStartDirectoryMode,
            std::chrono::seconds(FPeriod)};
}

void TMainController::UpdateEngine() {
    FEngine->Update(WatchEntriesOf(FWatchList.Entries), WatchOptions());
    UpdateFleetOutputs();
}

void TMainController::UpdateFleetOutputs() {
    std::vector<TMetricsEntry> entries;
    for (const TWatchEntry& entry : WatchEntriesOf(FWatchList.Entries)) {
        entries.push_back({entry.Id, entry.Name, entry.IsService()});
    }
    FFleet.SetEntries(entries);
}

// Every change of a cell calls this; the watch thread gets one new copy of the list for all
// the changes of one command, once the command is done.
void TMainController::ListChanged() {
    FView.ShowGridChanged();
    if (FEngineUpdatePosted) {
        return;
    }
    FEngineUpdatePosted = true;
    FPorts.Ui.Post([this] {
        FEngineUpdatePosted = false;
        UpdateEngine();
    });
}

// A program folder that cannot be written sends the lists to the per-user folder. A list kept
// beside the program until then holds the user's entries, so a per-user folder without a list
// of its own starts from a copy of it, and of the settings where it has none; the files beside
// the program stay as they are. The user is told once, after the window is up, where the lists
// now live. A list that the per-user folder has already is the user's and is never replaced.
void TMainController::AdoptListBesideProgram(const TDataPaths& beside) {
    IFileStore& files = FPorts.Files;
    if (beside.ListFile == FPaths.ListFile || files.Exists(FPaths.ListFile) ||
        !files.Exists(beside.ListFile)) {
        return;
    }
    const std::string whereNow =
        "The folder of Perdurix cannot be written, so Perdurix keeps its watch list "
        "and settings in\r\n" +
        FPaths.DataFolder + "\r\n\r\n";
    try {
        ReadWithRetries(FPorts.Environment,
                        [&] { files.ReplaceWhole(FPaths.ListFile, files.ReadAll(beside.ListFile)); });
    } catch (const std::exception& error) {
        FView.ShowMessageLater(whereNow + "The list beside the program\r\n" + beside.ListFile +
                                   "\r\ncould not be copied there:\r\n" + error.what(),
                               "WARNING", MessageKind::Warning);
        return;
    }
    bool settingsCopied = false;
    if (!files.Exists(FPaths.SettingsFile) && files.Exists(beside.SettingsFile)) {
        try {
            files.ReplaceWhole(FPaths.SettingsFile, files.ReadAll(beside.SettingsFile));
            settingsCopied = true;
        } catch (const std::exception&) {
            // The options then start from their defaults, as with no settings file.
        }
    }
    FView.ShowMessageLater(
        whereNow + "It has started there from a copy of the list" +
            (settingsCopied ? " and the settings" : "") + " found beside the program in\r\n" +
            DirectoryOf(beside.ListFile) +
            "\r\n\r\nChanges are saved in the new folder from now on; the files beside the "
            "program stay as they are.",
        "INFORMATION", MessageKind::Information);
}

// A list file that cannot be read does not hold up the start: the watchdog starts with an
// empty list, each check cycle tries the file again (RetryUnreadList), and until it is read
// the file is only replaced after the user has agreed to it. No message box: at log-on nobody
// may be there to close it, and the window does not exist yet.
void TMainController::LoadListAtStart() {
    try {
        ReadWithRetries(FPorts.Environment, [this] { FWatchList.LoadList(FPaths.ListFile); });
    } catch (const std::exception& error) {
        FWatchList.ProtectUnreadFile(FPaths.ListFile);
        ShowListNotice(UnreadListStatus(FPaths.ListFile, error));
        return;
    }
    if (FWatchList.IsKeepingPartlyReadFile()) {
        ShowListNotice(PartlyReadListStatus(FPaths.ListFile));
    }
}

// A notice about the list file stays in the status text after each cycle that has nothing
// else to say, for as long as it is true.
void TMainController::ShowListNotice(const std::string& text) {
    FListNotice = text;
    FView.ShowStatusText(text);
}

// The entries of the file come first, those added meanwhile after them. Those are saved at
// once, so that they outlive this run; the file already holds all the others. When the file
// was read only in part, the save waits for the user's next change, which keeps the file's copy
// and says so in a message box: a box here would hold up the check cycle.
void TMainController::RetryUnreadList() {
    if (!FWatchList.IsProtectingUnreadFile()) {
        return;
    }
    const std::string file = FWatchList.UnreadFile();
    const bool addedMeanwhile = !FWatchList.Entries.Empty();
    try {
        FWatchList.ReadUnreadFile();
    } catch (const std::exception& error) {
        ShowListNotice(UnreadListStatus(file, error));
        return;
    }
    std::string status = FWatchList.IsKeepingPartlyReadFile() ? PartlyReadListStatus(file)
                                                              : "The list file " + file + " has been read.";
    if (addedMeanwhile) {
        status += " The entries added meanwhile follow its own";
        if (FWatchList.IsKeepingPartlyReadFile()) {
            status += " and are saved with the next change.";
        } else {
            try {
                // The file has just been read, so the save never asks and never declines.
                (void)FWatchList.SaveList(file);
                status += ".";
            } catch (const std::exception& error) {
                status +=
                    "; they could not be saved (" + Reason(error) + ") and are saved with the next change.";
            }
        }
    }
    ShowListNotice(status);
}

// Perdurix's own saves change the folder too; only bytes it did not write are read.
void TMainController::ListFileChanged() {
    if (FWatchList.IsProtectingUnreadFile()) {
        RetryUnreadList();
        return;
    }
    ReadBackListFile(false);
}

void TMainController::OnListReadTimer() {
    if (!FWatchList.IsProtectingUnreadFile()) {
        ReadBackListFile(true);
    }
}

// A file found empty while the list has entries is taken only when a second look a moment later
// still finds it so: a program that writes the file in two steps would otherwise have the
// watchdog watch an empty list in between, and a program that ended then would wait for the
// next cycle to be started again.
void TMainController::ReadBackListFile(bool takeEmpty) {
    try {
        FReadBackPending = false;
        switch (FWatchList.ReadBackIfChanged(FPaths.ListFile, takeEmpty)) {
            case TWatchList::TReadBack::Unchanged:
                break;
            case TWatchList::TReadBack::EmptyNotYetTaken:
                FView.SetListReadTimer(std::chrono::milliseconds(TWatchList::kEmptyFileSecondLookMs));
                break;
            case TWatchList::TReadBack::Read:
                ShowListNotice(FWatchList.IsKeepingPartlyReadFile()
                                   ? PartlyReadListStatus(FPaths.ListFile)
                                   : "The list file " + FPaths.ListFile +
                                         " was changed by another program and has been read again.");
                break;
        }
    } catch (const std::exception&) {
        FReadBackPending = true;  // most likely still being written: the next cycle tries again
    }
}

// "Check Now": the watch thread runs the cycle on a copy of the list taken now, and the next
// periodic cycle comes a period after this one. A click while a cycle runs is kept as one
// follow-up cycle, never run inside the running one.
void TMainController::OnCheckNow() {
    RetryUnreadList();
    if (FReadBackPending) {
        ListFileChanged();
    }
    FView.ShowCheckCaption(kCheckNowCaption);
    FCycleAsked = true;
    ShowCountdownTimer();
    RequestCycle();
}

void TMainController::RequestCycle() {
    FEngine->RequestCycle(WatchEntriesOf(FWatchList.Entries), WatchOptions());
}

bool TMainController::ListIsEmpty() const {
    return WatchEntriesOf(FWatchList.Entries).empty();
}

namespace {

// An entry in one of these states is what an entry's message in the status may be about.
bool NeedsAttention(TConditionKind kind) {
    return kind != TConditionKind::Running && kind != TConditionKind::Started &&
           kind != TConditionKind::ServiceRunning;
}

}  // namespace

// Between cycles the status says, first to last: an error that ended the watch thread's work or
// the pause, a notice about the list file (the user's entries may be at stake), a failing
// entry's message or a wait, the hint while the list is empty, and else how the entries stood
// at the last check. An entry's message holds only while an entry of the list still needs
// attention: once all run again, or the failing one is deleted, the summary says how things stand.
std::string TMainController::StatusBetweenCycles() const {
    if (!FWatchNews.empty() && FWatchNewsStands) {
        return FWatchNews;
    }
    if (!FListNotice.empty()) {
        return FListNotice;
    }
    if (!FWatchNews.empty()) {
        const std::vector<TConditionKind> kinds = ListedConditionKinds();
        if (std::any_of(kinds.begin(), kinds.end(), NeedsAttention)) {
            return FWatchNews;
        }
    }
    if (ListIsEmpty()) {
        return kEmptyListHint;
    }
    return FLastCheckTime ? CheckedStatus(*FLastCheckTime, ListedConditionKinds()) : std::string();
}

void TMainController::RefreshStatus() {
    if (!FCycleRunning) {
        FView.ShowStatusText(StatusBetweenCycles());
    }
}

void TMainController::TEditorStatus::ShowStatusText(const std::string& text) {
    if (text.empty()) {
        FController.RefreshStatus();
    } else {
        FController.FView.ShowStatusText(text);
    }
}

// Every change of a cell calls this; the status follows once the command is done, so a list
// read again is looked at once, not once per cell.
void TMainController::EntriesChanged() {
    if (FEntriesChangePosted) {
        return;
    }
    FEntriesChangePosted = true;
    FPorts.Ui.Post([this] {
        FEntriesChangePosted = false;
        std::set<TEntryId> listed;
        for (const TWatchEntry& entry : WatchEntriesOf(FWatchList.Entries)) {
            listed.insert(entry.Id);
        }
        bool failingEntryDeleted = false;
        for (TEntryId id : FListedEntries) {
            const auto condition = FConditions.find(id);
            failingEntryDeleted =
                failingEntryDeleted || (listed.count(id) == 0 && condition != FConditions.end() &&
                                        NeedsAttention(condition->second.Condition.Kind));
        }
        FListedEntries = std::move(listed);
        // The message may have been that entry's; the summary counts the others.
        if (failingEntryDeleted && !FWatchNewsStands) {
            FCycleStatusDropped = FCycleStatusDropped || FWatchNews == FCycleStatus;
            FWatchNews.clear();
        }
        RefreshStatus();
    });
}

void TMainController::CycleStarted() {
    FPorts.Ui.Post([this] { OnCycleStarted(); });
}

void TMainController::CycleEnded(const TCycleResult& result) {
    FPorts.Ui.Post([this, result] { OnCycleEnded(result); });
}

void TMainController::StatusChanged(const std::string& text) {
    FPorts.Ui.Post([this, text] { OnStatusChanged(text); });
}

// When its news between cycles is over, the watch thread goes back to the cycle's own message,
// which stays dropped when it was about an entry deleted since.
void TMainController::OnStatusChanged(const std::string& text) {
    TakeWatchNews(FCycleStatusDropped && text == FCycleStatus ? std::string() : text);
    RefreshStatus();
}

// An empty list is what the hint says better; an error that ended the work was told just before
// its message, and the pause is on while its text shows.
void TMainController::TakeWatchNews(const std::string& text) {
    FWatchNews = text == "Empty list!" ? std::string() : text;
    FWatchNewsStands = std::exchange(FFailureTold, false) || FPausedUntil.has_value();
}

void TMainController::EventHappened(const TWatchEvent& event) {
    FPorts.Ui.Post([this, event] { OnEventHappened(event); });
}

void TMainController::ConditionsChanged(const std::vector<TEntryCondition>& conditions, bool everyEntry) {
    FPorts.Ui.Post([this, conditions, everyEntry] { OnConditionsChanged(conditions, everyEntry); });
}

// Balloons are for a user who is not looking: only while the window waits in the tray.
void TMainController::OnEventHappened(const TWatchEvent& event) {
    if (event.Kind == TWatchEventKind::CycleFailed) {
        FFailureTold = true;
    }
    FHistory.Add(HistoryRowOf(event, FPorts.Environment));
    FRestartTally.Add(event);
    FView.ShowHistoryChanged();
    FFleet.Tell(event);
    if (FInTray && IsChecked(TMenuOption::NotifyFromTray)) {
        FBalloons.Add(event);
        ShowDueBalloon();
    }
}

// The texts are made once, as the news arrives, not at each paint of the grid.
void TMainController::OnConditionsChanged(const std::vector<TEntryCondition>& conditions, bool everyEntry) {
    if (everyEntry) {
        FConditions.clear();
    }
    for (const TEntryCondition& condition : conditions) {
        FConditions[condition.Entry] = {condition, ConditionText(condition, FPorts.Environment)};
    }
    FFleet.ConditionsChanged(conditions, everyEntry);
    FView.ShowStatesChanged();
    if (FInTray) {
        FView.ShowTrayHint(TrayHint());
    }
    ShowCountdownTimer();
    RefreshStatus();
}

void TMainController::ShowDueBalloon() {
    if (!FInTray || !IsChecked(TMenuOption::NotifyFromTray)) {
        FBalloons.Drop();
        return;
    }
    const auto now = FClock.Now();
    const bool warns = FBalloons.Warns();
    if (const auto text = FBalloons.Take(now)) {
        FView.ShowTrayBalloon(FIdentity.AppCaption, *text, warns);
    } else if (const auto due = FBalloons.DueAt()) {
        FView.SetBalloonTimer(std::chrono::ceil<std::chrono::milliseconds>(*due - now));
    }
}

void TMainController::ShowTrayHintWhileInTray() {
    if (FInTray) {
        FView.ShowTrayHint(TrayHint());
    }
}

void TMainController::OnBalloonTimer() {
    ShowDueBalloon();
}

void TMainController::OnClearHistory() {
    FHistory.Clear();
    FView.ShowHistoryChanged();
}

// The user's list separator, as the list's export takes it; the list file's own delimiter is
// left as it is.
void TMainController::OnExportHistory() {
    const std::string delimiter = DelimiterFromListSeparator(FPorts.Environment.ListSeparator());
    TFileDialogOptions options = CsvExportDialogOptions();
    options.FileName = HistoryExportFileName(
        FIdentity.AppProduct, FPorts.Environment.FormatLocalTime(FClock.WallNow(), TTimeFormat::IsoDate));
    const std::optional<std::string> file = FPorts.Dialogs.SaveFile(options);
    if (!file) {
        return;
    }
    FPorts.Files.ReplaceWhole(*file, FHistory.ExportFileText(delimiter));
}

std::string TMainController::StateText(const TListEntry& entry) const {
    if (entry.Fields.Process.empty()) {
        return {};
    }
    const auto found = FConditions.find(entry.Id);
    if (found == FConditions.end()) {
        return {};
    }
    if (found->second.Condition.Kind == TConditionKind::Waiting) {
        return ConditionText(ConditionAt(found->second.Condition, FClock.Now()), FPorts.Environment);
    }
    return found->second.Text;
}

std::string TMainController::RestartsText(const TListEntry& entry) const {
    return entry.Fields.Process.empty()
               ? std::string()
               : FRestartTally.CountText(entry.Id, FClock.WallNow(), FPorts.Environment);
}

std::string TMainController::RestartsTip(const TListEntry& entry) const {
    return FRestartTally.TipText(entry.Id, FPorts.Environment);
}

// Only entries still in the list count; one deleted since the last look is left out.
std::vector<TConditionKind> TMainController::ListedConditionKinds() const {
    std::vector<TConditionKind> kinds;
    for (const TListEntry& entry : Entries()) {
        if (entry.Fields.Process.empty()) {
            continue;
        }
        if (const auto found = FConditions.find(entry.Id); found != FConditions.end()) {
            kinds.push_back(found->second.Condition.Kind);
        }
    }
    return kinds;
}

std::string TMainController::TrayHint() const {
    const std::string line = TrayTipLine(FPausedUntil ? std::optional(FPausedUntilText) : std::nullopt,
                                         ConditionSummary(ListedConditionKinds()));
    return line.empty() ? FIdentity.AppCaption : FIdentity.AppCaption + "\n" + line;
}

// Only the end of the pause that is checked now unchecks the item: a new pause may have begun
// while this news was on its way.
void TMainController::PauseEnded(TClock::time_point until) {
    FPorts.Ui.Post([this, until] {
        if (FPausedUntil == until) {
            FPausedUntil.reset();
            FView.ShowOptionChecked(TMenuOption::PauseWatching, false);
            ShowTrayHintWhileInTray();
        }
    });
}

void TMainController::OnCycleStarted() {
    FCycleRunning = true;
    FView.ShowStatusText("");
    FView.SetBusyCursor(true);
    FView.ShowCheckCaption(kCheckNowCaption);
    ShowCountdownTimer();
}

// The countdown starts over after every cycle, also one that an error ended: a watchdog that
// silently stops watching is the worst failure it can have.
void TMainController::OnCycleEnded(const TCycleResult& result) {
    FCycleRunning = false;
    FCycleAsked = false;
    ++FCyclesEnded;
    FLastCheckTime = FPorts.Environment.FormatLocalTime(FClock.WallNow(), TTimeFormat::TimeOfDay);
    FCycleStatus = result.Status;
    FCycleStatusDropped = false;
    TakeWatchNews(result.Status);
    FView.ShowStatusText(StatusBetweenCycles());
    if (!FWatchList.IsProtectingUnreadFile() && !FWatchList.IsKeepingPartlyReadFile()) {
        FListNotice.clear();  // "has been read" is told once
    }
    FView.SetBusyCursor(false);
    FollowDeadline(result.NextCycle);
    ShowCountdownTimer();
    FFleet.CycleEnded();
}

// The guardian is started last, once this instance is sure to be the one of its data folder and
// watches: a guardian of a start that stopped before would only start it again.
void TMainController::StartKeepRunning() {
    FKeepRunning.AtStart(IsChecked(TMenuOption::KeepRunning));
    const std::optional<TRestartFacts>& restart = FKeepRunning.RestartFacts();
    if (!restart) {
        return;
    }
    Diagnose(RestartedNotice(*restart));
    if (restart->ExitCode) {
        FFleet.StartedAfterCrash(*restart->ExitCode);
    }
    FHistory.Add(RestartedHistoryRow(
        *restart, FPorts.Environment.FormatLocalTime(FClock.WallNow(), TTimeFormat::DateAndTime)));
    FView.ShowHistoryChanged();
}

// A restarted instance starts minimised ("/auto"): the balloon waits for the icon, and with
// "Notify from the Tray" off the History alone tells of it.
void TMainController::ShowRestartBalloon() {
    const std::optional<std::string> text = FKeepRunning.TakeRestartBalloon();
    if (text && IsChecked(TMenuOption::NotifyFromTray)) {
        FView.ShowTrayBalloon(FIdentity.AppCaption, *text, true);  // it ended unexpectedly
    }
}

}  // namespace perdurix
