#include "core/app/main_controller.h"

#include <algorithm>
#include <charconv>
#include <exception>

namespace perdurix {

namespace {

constexpr const char* kCheckNow = "Check Now";

}  // namespace

TMainController::TMainController(TPorts ports, IMainView& view, std::string webHost)
    : FPorts(ports),
      FView(view),
      FWebHost(std::move(webHost)),
      FWatchList(ports.Files, ports.CodePage, ports.Prompts),
      FWatchdog(TEnginePorts{ports.Files, ports.Processes, ports.Services, ports.Windows, ports.Shell}, view),
      FEditor(FWatchList,
              TEditorPorts{ports.Prompts, ports.Files, ports.Shell, ports.Dialogs, ports.Environment},
              view) {}

bool TMainController::FormCreate(const TAppIdentity& identity,
                                 const std::string& executablePath,
                                 const std::function<bool(const TDataPaths&)>& claimDataFolder) {
    FIdentity = identity;
    FCountdown = DefaultPeriod + 1;
    FWatchList.ListDelimiter = DelimiterFromListSeparator(FPorts.Environment.ListSeparator());
    FWatchList.WriteHeader();
    FPaths = ChooseDataFolder(executablePath, FIdentity, FPorts.Environment);
    if (claimDataFolder && !claimDataFolder(FPaths)) {
        return false;
    }
    FEditor.SetListFile(FPaths.ListFile);
    if (FPorts.Files.Exists(FPaths.ListFile)) {
        try {
            FWatchList.Ac(FPaths.ListFile);
        } catch (const std::exception& error) {
            // The watchdog still starts, but the file keeps the user's list until they decide.
            FWatchList.ProtectUnreadFile(FPaths.ListFile);
            FPorts.Prompts.ShowMessage("The list file\r\n" + FPaths.ListFile + "\r\ncould not be read:\r\n" +
                                           error.what() +
                                           "\r\n\r\nPerdurix starts with an empty watch list and will not "
                                           "replace that file unless you agree to it.",
                                       "WARNING", MessageKind::Warning);
        }
    }
    SettingsIni = std::make_unique<TIniFile>(FPorts.Profile, FPaths.SettingsFile);
    ApplySettings();
    return true;
}

void TMainController::ApplySettings() {
    // Writing the period back fails when the file is read-only; every other option still
    // applies, and the failure is reported once they have.
    std::exception_ptr periodWriteFailure;
    try {
        SetPeriodValue(SettingsIni->ReadInteger(keys::Period, DefaultPeriod));
    } catch (...) {
        periodWriteFailure = std::current_exception();
    }

    if (SettingsIni->ReadString(keys::AutoCheck, "") != kOff) {
        FAutoCheck = true;
        FView.ShowOptionChecked(TMenuOption::AutoCheck, true);
        Timer1Timer();
        FView.SetTimer1Enabled(true);
        FView.ShowPeriodRow(true);
    } else {
        FAutoCheck = false;
        FView.ShowOptionChecked(TMenuOption::AutoCheck, false);
        FView.ShowPeriodRow(false);
    }

    FDisplayCountdown = SettingsIni->ReadString(keys::DisplayCountdown, "") != kOff;
    FView.ShowOptionChecked(TMenuOption::DisplayCountdown, FDisplayCountdown);

    FMinimizeToSystemTray = SettingsIni->ReadString(keys::MinimizeToSystemTray, "") == kOn;
    FView.ShowOptionChecked(TMenuOption::MinimizeToSystemTray, FMinimizeToSystemTray);

    FRestartUnresponsive = SettingsIni->ReadString(keys::RestartUnresponsiveApplications, "") != kOff;
    FView.ShowOptionChecked(TMenuOption::RestartUnresponsiveApplications, FRestartUnresponsive);

    const std::string startDirectory = SettingsIni->ReadString(keys::StartDirectory, "");
    if (startDirectory == kRunWithoutStartDirectory) {
        FStartDirectoryMode = TStartDirectoryMode::RunWithoutStartDirectory;
    } else if (startDirectory == kUseExecutableDirectory) {
        FStartDirectoryMode = TStartDirectoryMode::UseExecutableDirectory;
    }
    FView.ShowOptionChecked(TMenuOption::RunWithoutStartDirectory,
                            FStartDirectoryMode == TStartDirectoryMode::RunWithoutStartDirectory);
    FView.ShowOptionChecked(TMenuOption::UseExecutableDirectory,
                            FStartDirectoryMode == TStartDirectoryMode::UseExecutableDirectory);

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
    const std::string text = std::to_string(std::clamp<int64_t>(value, kMinPeriod, kMaxPeriod));
    if (text != FView.PeriodText()) {
        FView.ShowPeriodText(text);
        SpinEdit1Change(text);
    }
}

// The countdown follows the new period even when the file cannot take it.
void TMainController::SpinEdit1Change(const std::string& periodText) {
    ArmCountdown();
    SettingsIni->WriteInteger(keys::Period, ReadPeriod(periodText));
}

// A countdown armed at 0 or below would never reach 0, so a period typed out of range (the
// field forces it into range only when it loses the focus) arms within the range.
void TMainController::ArmCountdown() {
    FCountdown = std::clamp<int64_t>(ReadPeriod(FView.PeriodText()), kMinPeriod, kMaxPeriod) + 1;
}

void TMainController::Timer1Timer() {
    --FCountdown;
    if (FDisplayCountdown) {
        FView.ShowCheckCaption(std::string(kCheckNow) + " (" + std::to_string(FCountdown) + " seconds)");
    }
    if (FCountdown == 0) {
        FView.ClickCheckNow();
    }
}

// One check cycle. The countdown pauses while it runs and starts over after it, also when a
// row ends it with an error: a watchdog that silently stops watching is the worst failure it
// can have. A click on "Check Now" handled while the cycle waits for window events is not run
// inside it: the running cycle is already doing what that click asks for.
void TMainController::BitBtn1Click() {
    if (FCycleRunning) {
        return;
    }
    FCycleRunning = true;
    try {
        FView.ShowStatusText("");
        FView.SetBusyCursor(true);
        FView.SetTimer1Enabled(false);
        FView.ShowCheckCaption(kCheckNow);
        FView.ProcessMessages();
        const int entries = FWatchdog.CheckRows(FWatchList.S, {FRestartUnresponsive, FStartDirectoryMode});
        if (entries == 0) {
            FView.ShowStatusText("Empty list!");
        }
    } catch (...) {
        EndCheckCycle();
        throw;
    }
    EndCheckCycle();
}

void TMainController::EndCheckCycle() {
    FCycleRunning = false;
    FView.SetBusyCursor(false);
    if (FAutoCheck) {
        ArmCountdown();
        FView.SetTimer1Enabled(true);
    }
}

std::string TMainController::SelectedName() {
    const int row = FView.SelectedRow();
    return row > 0 ? Grid().Cell(kProcessColumn, row) : std::string();
}

void TMainController::IsAppResponding1Click() {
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
void TMainController::EndTask1Click() {
    const std::string name = SelectedName();
    if (name.empty() || !FWatchdog.EndTask(name)) {
        FPorts.Prompts.Beep();
    }
}

void TMainController::SetOption(TMenuOption option, bool& state, bool checked) {
    state = checked;
    FView.ShowOptionChecked(option, checked);
}

void TMainController::AutoCheck1Click() {
    if (FAutoCheck) {
        SetOption(TMenuOption::AutoCheck, FAutoCheck, false);
        FView.SetTimer1Enabled(false);
        FView.ShowCheckCaption(kCheckNow);
        FView.ShowPeriodRow(false);
        SettingsIni->WriteString(keys::AutoCheck, kOff);
    } else {
        SetOption(TMenuOption::AutoCheck, FAutoCheck, true);
        ArmCountdown();
        FView.SetTimer1Enabled(true);
        FView.ShowPeriodRow(true);
        SettingsIni->WriteString(keys::AutoCheck, kOn);
    }
}

void TMainController::DisplayCountdown1Click() {
    if (FDisplayCountdown) {
        SetOption(TMenuOption::DisplayCountdown, FDisplayCountdown, false);
        FView.ShowCheckCaption(kCheckNow);
        SettingsIni->WriteString(keys::DisplayCountdown, kOff);
    } else {
        SetOption(TMenuOption::DisplayCountdown, FDisplayCountdown, true);
        SettingsIni->WriteString(keys::DisplayCountdown, kOn);
    }
}

void TMainController::MinimizetoSystemTray1Click() {
    const bool checked = !FMinimizeToSystemTray;
    SetOption(TMenuOption::MinimizeToSystemTray, FMinimizeToSystemTray, checked);
    SettingsIni->WriteString(keys::MinimizeToSystemTray, checked ? kOn : kOff);
}

void TMainController::RestartUnresponsiveApplications1Click() {
    const bool checked = !FRestartUnresponsive;
    SetOption(TMenuOption::RestartUnresponsiveApplications, FRestartUnresponsive, checked);
    SettingsIni->WriteString(keys::RestartUnresponsiveApplications, checked ? kOn : kOff);
}

void TMainController::SetStartDirectoryMode(TStartDirectoryMode mode) {
    FStartDirectoryMode = mode;
    FView.ShowOptionChecked(TMenuOption::RunWithoutStartDirectory,
                            mode == TStartDirectoryMode::RunWithoutStartDirectory);
    FView.ShowOptionChecked(TMenuOption::UseExecutableDirectory,
                            mode == TStartDirectoryMode::UseExecutableDirectory);
}

void TMainController::Runwithoutastartdirectoryifnoneisentered1Click() {
    SetStartDirectoryMode(TStartDirectoryMode::RunWithoutStartDirectory);
    SettingsIni->WriteString(keys::StartDirectory, kRunWithoutStartDirectory);
}

void TMainController::Usetheexecutablesdirectoryifnoneisentered1Click() {
    SetStartDirectoryMode(TStartDirectoryMode::UseExecutableDirectory);
    SettingsIni->WriteString(keys::StartDirectory, kUseExecutableDirectory);
}

void TMainController::ResettoDefaults1Click() {
    if (!FPorts.Prompts.AskYesNo("Restart Application?", "Confirmation")) {
        return;
    }
    FPorts.Files.Remove(FPaths.SettingsFile);
    FPorts.Files.Remove(FPaths.ListFile);
    FView.ProcessMessages();
    FView.StartNewInstance();
    FView.EndApplication();
}

void TMainController::Help2Click() {
    FView.OpenWebPage(HelpAddress(FWebHost, FIdentity.AppProduct));
}

void TMainController::ApplicationEvents1Minimize() {
    if (FMinimizeToSystemTray) {
        FView.HideToTray(FIdentity.AppCaption);
    }
}

void TMainController::TrayIcon1Click() {
    FView.RestoreFromTray();
}

}  // namespace perdurix
