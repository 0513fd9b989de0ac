// The main window's options, the period and its countdown, the watchdog's commands, Reset to
// Defaults and the tray: the share of TMainController that is about the window's own settings
// rather than the list.
#include <algorithm>
#include <charconv>
#include <exception>

#include "core/app/main_controller.h"
#include "core/sysinfo/system_error.h"
#include "core/text/text.h"

namespace perdurix {

void TMainController::ApplySettings() {
    // Writing the period back fails when the file is read-only; every other option still
    // applies, and the failure is reported once they have.
    std::exception_ptr periodWriteFailure;
    try {
        if (const std::optional<std::string> period = PolicyTextOfSetting(FPolicies, keys::Period)) {
            SetPeriodValue(ReadPeriod(*period));
        } else {
            SetPeriodValue(SettingsIni->ReadInteger(keys::Period, DefaultPeriod));
        }
    } catch (...) {
        periodWriteFailure = std::current_exception();
    }

    for (const TToggleOption& toggle : kToggleOptions) {
        ApplyToggleAtStart(toggle, ReadOption(toggle.Rule, ReadSetting(toggle.Key, "")));
    }
    FStartDirectoryMode = ReadStartDirectory(SettingsIni->ReadString(keys::StartDirectory, ""));
    ShowStartDirectory();
    FFleet.SetMetricsFolder(std::string(TrimControl(ReadSetting(keys::MetricsFolder, ""))));
    ShowPolicies();

    if (periodWriteFailure) {
        std::rethrow_exception(periodWriteFailure);
    }
}

int64_t TMainController::ReadPeriod(const std::string& text) {
    int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return kMinPeriod;
    }
    return value;
}

// Setting the field from the program forces the value into range, as the spin edit does;
// the change handling runs only when the shown text changes.
void TMainController::SetPeriodValue(int64_t value) {
    const std::string text = std::to_string(PeriodInRange(value));
    if (text != FView.PeriodText()) {
        FView.ShowPeriodText(text);
        OnPeriodChanged(text);
    }
}

void TMainController::OnPeriodLeft() {
    SetPeriodValue(ReadPeriod(FView.PeriodText()));
}

// The countdown follows the new period even when the file cannot take it. A period typed out of
// range (the field forces it into range only when it loses the focus) counts within the range.
void TMainController::OnPeriodChanged(const std::string& periodText) {
    FPeriod = PeriodInRange(ReadPeriod(periodText));
    ArmCountdown();
    UpdateEngine();  // the next cycle comes a period from now; a wait ends at it at the latest
    SettingsIni->WriteInteger(keys::Period, ReadPeriod(periodText));
}

void TMainController::ArmCountdown() {
    FCountdown = FPeriod + 1;
}

// The seconds are rounded up, so the caption says 0 only once the cycle is due.
void TMainController::FollowDeadline(std::optional<TClock::time_point> nextCycle) {
    if (nextCycle && IsChecked(TMenuOption::AutoCheck)) {
        FCountdown =
            std::max<int64_t>(std::chrono::ceil<std::chrono::seconds>(*nextCycle - FClock.Now()).count(), 0);
    }
}

void TMainController::OnCountdownTick() {
    FollowDeadline(FEngine->NextCycle());
    ShowCountdownCaption();
    if (AnyWaitShown()) {
        FView.ShowStatesChanged();
    }
}

void TMainController::ShowCountdownCaption() {
    if (IsChecked(TMenuOption::AutoCheck) && IsChecked(TMenuOption::DisplayCountdown) && !CycleUnderWay()) {
        FView.ShowCheckCaption(std::string(kCheckNowCaption) + " (" + std::to_string(FCountdown) +
                               " seconds)");
    }
}

bool TMainController::AnyWaitShown() const {
    return std::any_of(FConditions.begin(), FConditions.end(), [](const auto& shown) {
        return shown.second.Condition.Kind == TConditionKind::Waiting;
    });
}

void TMainController::ShowCountdownTimer() {
    const bool captionCounts =
        IsChecked(TMenuOption::AutoCheck) && IsChecked(TMenuOption::DisplayCountdown) && !CycleUnderWay();
    FView.SetCountdownRunning(!FInTray && (captionCounts || AnyWaitShown()));
}

std::string TMainController::SelectedName() {
    const TListSelection selected = FView.Selection();
    const TListEntry* entry = selected.Entry ? Entries().Find(*selected.Entry) : nullptr;
    return entry != nullptr ? entry->Fields.Process : std::string();
}

void TMainController::OnCheckResponsiveness() {
    switch (FWatchdog.IsAppResponding(SelectedName())) {
        case TResponsiveness::NotRunning:
            FPorts.Prompts.ShowMessage("Application is not running!", "WARNING", MessageKind::Warning);
            break;
        case TResponsiveness::Responding:
            FPorts.Prompts.ShowMessage("Application is responding.", "INFORMATION", MessageKind::Information);
            break;
        case TResponsiveness::NotResponding:
            FPorts.Prompts.ShowMessage("Application is not responding!", "WARNING", MessageKind::Warning);
            break;
    }
}

// No confirmation: the user asked for exactly this, on the entry they selected.
void TMainController::OnEndTask() {
    const std::string name = SelectedName();
    if (name.empty() || !FWatchdog.EndTask(name)) {
        FPorts.Prompts.Beep();
    }
}

bool TMainController::IsChecked(TMenuOption option) const {
    if (option == TMenuOption::StartWithWindows) {
        return FStartWithWindows;
    }
    if (option == TMenuOption::PauseWatching) {
        return FPausedUntil.has_value();
    }
    if (const TStartDirectoryChoice* choice = FindStartDirectoryChoice(option)) {
        return FStartDirectoryMode == choice->Mode;
    }
    const TToggleOption* toggle = FindToggleOption(option);
    return toggle != nullptr && FToggles[static_cast<size_t>(toggle - std::begin(kToggleOptions))];
}

void TMainController::SetToggle(const TToggleOption& toggle, bool on) {
    FToggles[static_cast<size_t>(&toggle - std::begin(kToggleOptions))] = on;
    FView.ShowOptionChecked(toggle.Option, on);
    if ((toggle.Effects & kEventLogFollows) != 0) {
        FFleet.SetWriteEventLog(on);
    }
}

// Start-up: the state the settings file gives, and what it shows. The watch thread starts with
// all the options afterwards.
void TMainController::ApplyToggleAtStart(const TToggleOption& toggle, bool on) {
    SetToggle(toggle, on);
    if ((toggle.Effects & kCountdownRuns) != 0) {
        if (on) {
            // The first cycle runs at once; until the next one is set, the period counts.
            FCountdown = FPeriod;
            ShowCountdownCaption();
        }
        FView.ShowPeriodRow(on);
    }
    if ((toggle.Effects & (kCountdownRuns | kCountdownCaption)) != 0) {
        ShowCountdownTimer();
    }
}

// The new state and all that follows from it come first, the key last: a key that cannot be
// written leaves the option in its new state, which the error display then explains.
void TMainController::TurnToggle(const TToggleOption& toggle, bool writeKey) {
    const bool on = !IsChecked(toggle.Option);
    SetToggle(toggle, on);
    if ((toggle.Effects & kCountdownRuns) != 0) {
        if (on) {
            ArmCountdown();
        } else {
            FView.ShowCheckCaption(kCheckNowCaption);
        }
        FView.ShowPeriodRow(on);
    }
    if ((toggle.Effects & kCountdownCaption) != 0 && !on) {
        FView.ShowCheckCaption(kCheckNowCaption);
    }
    if ((toggle.Effects & (kCountdownRuns | kCountdownCaption)) != 0) {
        ShowCountdownTimer();
    }
    if ((toggle.Effects & kWatchThreadFollows) != 0) {
        UpdateEngine();
    }
    if ((toggle.Effects & kGuardianFollows) != 0) {
        FKeepRunning.Turned(on);
    }
    // Turned on, watching begins with a check, as at start.
    if ((toggle.Effects & kCountdownRuns) != 0 && on) {
        RequestCycle();
    }
    if (writeKey) {
        SettingsIni->WriteString(toggle.Key, on ? kOn : kOff);
    }
}

std::string TMainController::ReadSetting(const char* key, const std::string& fallback) const {
    return ReadSettingUnderPolicies(FPolicies, key, SettingsIni->ReadString(key, fallback));
}

void TMainController::ShowPolicies() {
    for (const TToggleOption& toggle : kToggleOptions) {
        FView.ShowOptionLocked(toggle.Option, PolicyStateOf(FPolicies, toggle.Option).has_value());
    }
    FView.ShowOptionLocked(TMenuOption::StartWithWindows,
                           PolicyStateOf(FPolicies, TMenuOption::StartWithWindows).has_value());
    FView.ShowPolicyLocks(LocksOf(FPolicies));
}

void TMainController::OnPoliciesDue() {
    TPolicies policies = FPorts.Policies ? FPorts.Policies() : TPolicies{};
    if (policies == FPolicies) {
        return;
    }
    FPolicies = std::move(policies);
    for (const TToggleOption& toggle : kToggleOptions) {
        if (ReadOption(toggle.Rule, ReadSetting(toggle.Key, "")) != IsChecked(toggle.Option)) {
            TurnToggle(toggle, false);
        }
    }
    if (const std::optional<std::string> period = PolicyTextOfSetting(FPolicies, keys::Period)) {
        SetPeriodValue(ReadPeriod(*period));
    }
    FFleet.SetMetricsFolder(std::string(TrimControl(ReadSetting(keys::MetricsFolder, ""))));
    ShowPolicies();
}

void TMainController::ShowStartDirectory() {
    for (const TStartDirectoryChoice& choice : kStartDirectoryChoices) {
        FView.ShowOptionChecked(choice.Option, FStartDirectoryMode == choice.Mode);
    }
}

// A radio item does not turn over: chosen again, it stays selected and writes its value again.
void TMainController::ChooseStartDirectory(const TStartDirectoryChoice& choice) {
    FStartDirectoryMode = choice.Mode;
    UpdateEngine();
    ShowStartDirectory();
    SettingsIni->WriteString(keys::StartDirectory, choice.Value);
}

// A pause for maintenance: the user updates or closes watched programs on purpose meanwhile.
// The time shown is the wall clock's; the watch thread's own end of the pause runs on the
// steady clock, which a change of the system's time does not move.
void TMainController::TurnPause() {
    if (FPausedUntil) {
        ResumeWatching();
        return;
    }
    PauseWatching(FTimings.Pause);
}

void TMainController::ResumeWatching() {
    if (!FPausedUntil) {
        return;
    }
    FPausedUntil.reset();
    FView.ShowOptionChecked(TMenuOption::PauseWatching, false);
    FEngine->Resume();
    ShowTrayHintWhileInTray();
}

// A pause asked for while one runs replaces it: its end is the new one.
void TMainController::PauseWatching(std::chrono::milliseconds length) {
    const auto until = FClock.Now() + length;
    const auto wallUntil = FClock.WallNow() + length;
    const std::string untilText = FPorts.Environment.FormatLocalTime(wallUntil, TTimeFormat::TimeOfDay);
    FPausedUntil = until;
    FPausedUntilText = FPorts.Environment.FormatLocalTime(wallUntil, TTimeFormat::HourMinute);
    FView.ShowOptionChecked(TMenuOption::PauseWatching, true);
    FEngine->Pause(until, untilText);
    ShowTrayHintWhileInTray();
}

// An option a policy sets is greyed; a click that comes all the same (a shortcut, a message from
// elsewhere) changes nothing and says why.
void TMainController::OnOptionChosen(TMenuOption option) {
    if (PolicyStateOf(FPolicies, option)) {
        FView.ShowStatusText(kSetByAdministrator);
        return;
    }
    if (option == TMenuOption::PauseWatching) {
        TurnPause();
    } else if (const TStartDirectoryChoice* choice = FindStartDirectoryChoice(option)) {
        ChooseStartDirectory(*choice);
    } else if (const TToggleOption* toggle = FindToggleOption(option)) {
        TurnToggle(*toggle);
    } else if (option == TMenuOption::StartWithWindows) {
        TurnStartWithWindows();
    }
}

bool TMainController::RunValueNamesProgram() {
    const std::optional<std::string> command = FPorts.RunKey.Read(kRunValueName);
    return command && NamesProgram(*command, FExecutablePath, FPorts.Environment);
}

// A key that cannot be read shows unchecked: the menu is opening, and a click says why.
void TMainController::ShowStartWithWindows() {
    bool named = false;
    try {
        named = RunValueNamesProgram();
    } catch (const std::exception&) {
    }
    FStartWithWindows = named;
    FView.ShowOptionChecked(TMenuOption::StartWithWindows, named);
}

void TMainController::OnOptionsMenuOpening() {
    ShowStartWithWindows();
}

// A click acts on what the key holds at that moment, and the mark then shows what it holds
// afterwards. A failure leaves the key and the mark as they were, and the error display gives
// the system's reason.
void TMainController::TurnStartWithWindows() {
    const std::string key = kRunKeyPath;
    bool named = false;
    try {
        named = RunValueNamesProgram();
    } catch (const std::exception& error) {
        throw ESystemError(SystemErrorCode(error), error.what(), "Unable to read " + key);
    }
    if (named) {
        try {
            FPorts.RunKey.Remove(kRunValueName);
        } catch (const std::exception& error) {
            throw ESystemError(SystemErrorCode(error), error.what(),
                               "Unable to remove \"" + std::string(kRunValueName) + "\" from " + key);
        }
    } else {
        try {
            FPorts.RunKey.Write(kRunValueName, RunCommandFor(FExecutablePath));
        } catch (const std::exception& error) {
            throw ESystemError(SystemErrorCode(error), error.what(),
                               "Unable to write \"" + std::string(kRunValueName) + "\" to " + key);
        }
    }
    ShowStartWithWindows();
}

// A value that starts another copy of Perdurix is that copy's choice, and stays. Like the data
// files, a value that cannot be removed does not stop the reset, and is not reported.
void TMainController::RemoveRunValueAtReset() {
    try {
        if (RunValueNamesProgram()) {
            FPorts.RunKey.Remove(kRunValueName);
        }
    } catch (const std::exception&) {
    }
}

// The options go back to their defaults; the entries are the user's work, so the list is
// copied aside before it goes, and the new instance says where. Without that copy nothing is
// removed.
void TMainController::OnResetToDefaults() {
    if (!FPorts.Prompts.AskYesNo("Restart Application?", "Confirmation")) {
        return;
    }
    const std::string listCopy = ResetListCopyOf(FPaths);
    const bool listKept = FPorts.Files.Exists(FPaths.ListFile);
    if (listKept) {
        try {
            FPorts.Files.ReplaceWhole(listCopy, FPorts.Files.ReadAll(FPaths.ListFile));
        } catch (const std::exception& error) {
            throw ESystemError(
                SystemErrorCode(error), error.what(),
                "Reset to Defaults has changed nothing: the list could not be copied to " + listCopy);
        }
    }
    FPorts.Files.Remove(FPaths.SettingsFile);
    FPorts.Files.Remove(FPaths.ListFile);
    RemoveRunValueAtReset();
    // The new instance is started here: the guardian must not start another.
    FKeepRunning.EndOnPurpose(TDeliberateEnd::ResetToDefaults);
    FView.StartNewInstance(listKept ? kAfterResetArgument : "");
    FView.EndApplication();
}

void TMainController::OnOnlineHelp() {
    FView.OpenWebPage(HelpAddress(FWebHost, FIdentity.AppProduct));
}

void TMainController::OnApplicationMinimized() {
    if (IsChecked(TMenuOption::MinimizeToSystemTray)) {
        HideInTray();
    }
}

void TMainController::HideInTray() {
    FView.HideToTray(TrayHint());
    FInTray = true;
    ShowCountdownTimer();
    ShowRestartBalloon();
}

// Under DisableExit the close box and Alt+F4 hide the window in the tray: the program runs on.
bool TMainController::OnCloseAsked() {
    if (!LocksOf(FPolicies).Exit) {
        return true;
    }
    HideInTray();
    return false;
}

void TMainController::OnTrayIconClick() {
    FView.RestoreFromTray();
    FInTray = false;
    FBalloons.Drop();
    OnCountdownTick();  // the caption and the waits show what is left now, not what was left
    ShowCountdownTimer();
}

}  // namespace perdurix
