// The main window's logic: start-up order, the options and their settings keys, the countdown,
// the tray and Reset to Defaults. The window (`TAppForm`) forwards what the user did here and
// shows what this asks for through IMainView.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/app/identity.h"
#include "core/app/settings.h"
#include "core/engine/watchdog.h"
#include "core/ports.h"
#include "core/sysinfo/select_list.h"
#include "core/watchlist/editing.h"
#include "core/watchlist/list_file.h"

namespace perdurix {

enum class TMenuOption {
    AutoCheck,
    DisplayCountdown,
    MinimizeToSystemTray,
    RestartUnresponsiveApplications,
    RunWithoutStartDirectory,
    UseExecutableDirectory,
};

// What the controller asks of the main window.
class IMainView : public IEngineView {
  public:
    virtual void ShowOptionChecked(TMenuOption option, bool checked) = 0;
    virtual void ShowPeriodRow(bool visible) = 0;
    virtual void SetTimer1Enabled(bool enabled) = 0;
    virtual void ShowCheckCaption(const std::string& caption) = 0;
    // The period field's text as it stands, and setting it from the program (no change event).
    virtual std::string PeriodText() = 0;
    virtual void ShowPeriodText(const std::string& text) = 0;
    // Clicks "Check Now" (the countdown reached 0).
    virtual void ClickCheckNow() = 0;
    // Hides the window and shows the tray icon with the hint; shows the window again.
    virtual void HideToTray(const std::string& hint) = 0;
    virtual void RestoreFromTray() = 0;
    // Opens a web address in the browser; errors are swallowed.
    virtual void OpenWebPage(const std::string& address) = 0;
    // Starts this program again without arguments; failures are not reported.
    virtual void StartNewInstance() = 0;
    virtual void EndApplication() = 0;
    // The grid row the user selected (row 0 is the header), or -1 when none is.
    virtual int SelectedRow() = 0;
};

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
};

class TMainController {
  public:
    TMainController(TPorts ports, IMainView& view, std::string webHost);

    // Start-up from step 4 on, after the identity strings were read from the version block.
    // `claimDataFolder`, when given, is asked once the data folder is chosen and before anything
    // is read from it; when it refuses (another instance works on that folder), the start-up
    // stops there and FormCreate returns false.
    bool FormCreate(const TAppIdentity& identity,
                    const std::string& executablePath,
                    const std::function<bool(const TDataPaths&)>& claimDataFolder = {});

    // Commands of the window.
    void AutoCheck1Click();
    void DisplayCountdown1Click();
    void MinimizetoSystemTray1Click();
    void RestartUnresponsiveApplications1Click();
    void Runwithoutastartdirectoryifnoneisentered1Click();
    void Usetheexecutablesdirectoryifnoneisentered1Click();
    void ResettoDefaults1Click();
    void Help2Click();
    void SpinEdit1Change(const std::string& periodText);
    void Timer1Timer();
    void BitBtn1Click();
    void IsAppResponding1Click();
    void EndTask1Click();
    void ApplicationEvents1Minimize();
    void TrayIcon1Click();

    // The period field read as the countdown reads it: decimal, or 10 when not a number.
    static int64_t ReadPeriod(const std::string& text);

    const TAppIdentity& Identity() const { return FIdentity; }
    const TDataPaths& Paths() const { return FPaths; }
    TWatchList& WatchList() { return FWatchList; }
    const TWatchGrid& Grid() const { return FWatchList.S; }
    int64_t Countdown() const { return FCountdown; }
    bool AutoCheck() const { return FAutoCheck; }
    bool DisplayCountdown() const { return FDisplayCountdown; }
    bool MinimizeToSystemTray() const { return FMinimizeToSystemTray; }
    bool RestartUnresponsiveApplications() const { return FRestartUnresponsive; }
    TStartDirectoryMode StartDirectoryMode() const { return FStartDirectoryMode; }
    bool CycleRunning() const { return FCycleRunning; }
    TWatchdog& Watchdog() { return FWatchdog; }
    TListEditor& Editor() { return FEditor; }
    // The select dialog's list mode, kept from one opening to the next for the whole run.
    TListMode& SelectListMode() { return FSelectListMode; }
    TSelectPorts SelectPorts() const {
        return {FPorts.Processes,   FPorts.Services, FPorts.Files,
                FPorts.Environment, FPorts.Prompts,  FPorts.Dialogs};
    }

  private:
    void ApplySettings();
    void SetPeriodValue(int64_t value);
    void ArmCountdown();
    void SetOption(TMenuOption option, bool& state, bool checked);
    void SetStartDirectoryMode(TStartDirectoryMode mode);
    void EndCheckCycle();
    std::string SelectedName();

    TPorts FPorts;
    IMainView& FView;
    std::string FWebHost;
    TAppIdentity FIdentity;
    TDataPaths FPaths;
    TWatchList FWatchList;
    std::unique_ptr<TIniFile> SettingsIni;
    TWatchdog FWatchdog;
    TListEditor FEditor;
    TListMode FSelectListMode = TListMode::ProcessList;
    bool FCycleRunning = false;

    int64_t FCountdown = DefaultPeriod + 1;
    bool FAutoCheck = false;  // the designed states, before the settings are applied
    bool FDisplayCountdown = false;
    bool FMinimizeToSystemTray = false;
    bool FRestartUnresponsive = false;
    TStartDirectoryMode FStartDirectoryMode = TStartDirectoryMode::UseExecutableDirectory;
};

}  // namespace perdurix
