// The main window `TAppForm`: the button row, the period row, the grid (a virtual list view
// over the one grid model), the page "Add" and the status bar, with the menus (app_menus.h) and
// the tray icon (tray_icon.h). Its handlers read what the user did and hand it to
// TMainController.
#pragma once

#include <windows.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/app/main_controller.h"
#include "core/app/window_place.h"
#include "core/online/update_menu_item.h"
#include "win/app/app_menus.h"
#include "win/app/command_ids.h"
#include "win/app/guardian.h"
#include "win/app/instance_commands.h"
#include "win/app/single_instance.h"
#include "win/app/tray_icon.h"
#include "win/online/new_ver.h"
#include "win/online/online_context.h"
#include "win/platform/handle.h"
#include "win/platform/shell.h"
#include "win/resources/resource.h"
#include "win/ui/ui_dispatcher.h"
#include "win/ui/window.h"
#include "win/ui/window_messages.h"
#include "win/watchlist/edit_form.h"

namespace perdurix::win {

struct TAppFormContext {
    TPorts Ports;
    TWinUiDispatcher& Ui;  // the same as Ports.Ui: the window runs its tasks
    IShell& Shell;
    std::string ExecutablePath;  // the program file: its folder may be the data folder; Reset starts it
    std::string VersionFile;     // the file whose version block names the program
    std::string FirstArgument;   // "/auto" starts minimised; kAfterResetArgument follows a reset
    std::string WebHost;
    TOnlineContext Online{};  // the update check and feedback; none when left empty
    // The guardian's link of Ports.Guardian, told the data folder once the start-up claims it.
    TGuardianPort* Guardian = nullptr;
};

class TAppForm : public TWindow, public IMainView {
  public:
    static constexpr wchar_t kClassName[] = L"TAppForm";
    static constexpr UINT_PTR kCountdownTimer = 1;
    static constexpr UINT_PTR kUpdateCheckTimer = 2;
    static constexpr UINT_PTR kAutoSwitchTimer = 3;
    static constexpr UINT_PTR kBalloonTimer = 4;
    static constexpr UINT_PTR kListReadTimer = 5;
    static constexpr UINT_PTR kPolicyTimer = 6;

    explicit TAppForm(TAppFormContext context);
    ~TAppForm() override;

    // Creates the window with its controls, menus and icons, hidden and centred on the primary
    // screen; nothing is read or written yet. False when the window cannot be made.
    [[nodiscard]] bool Create();
    // The start-up, once the window exists. False when it could not name the program (its
    // version block is unreadable); the error has been shown then. False as well, with nothing
    // read, written or shown, when another instance works on the same data folder
    // (DataFolderInUse). The window is gone after a false.
    [[nodiscard]] bool Start();
    void Show(int showCommand);
    // Keyboard shortcuts and tab navigation; true when the message was handled.
    [[nodiscard]] bool PreTranslateMessage(MSG& message) override;

    TMainController& Controller() { return FController; }
    HWND Control(int id) const override;
    HMENU MainMenu() const { return FMenus.Bar(); }
    HMENU GridMenu() const { return FMenus.GridMenu(); }
    HMENU TrayMenu() const { return FMenus.TrayMenu(); }
    HMENU HistoryMenu() const { return FMenus.HistoryMenu(); }
    bool TrayIconShown() const { return FTrayIcon.Shown(); }
    // The start found its data folder in use by another instance, and stopped.
    bool DataFolderInUse() const { return FDataFolderLock.InUse; }
    // How instances name this instance's data folder (see DataFolderKeyOf); empty before it is chosen.
    const std::string& DataFolderKey() const { return FDataFolderKey; }
    // What a command from a later start ("perdurix.exe /check"...) does here; without a
    // handler every command is refused.
    void SetInstanceCommandHandler(TInstanceCommandHandler handler) {
        FInstanceCommands = std::move(handler);
    }
    const TUpdateCheck* UpdateCheck() const { return FUpdateCheck.get(); }
    const TNewVer* NewVer() const { return FNewVer.get(); }  // the update popup, once it is due
    // The edit dialogs that are open now, oldest first.
    std::vector<TEditForm*> EditForms() const;

    // IMainView
    void ShowOptionChecked(TMenuOption option, bool checked) override;
    void ShowOptionLocked(TMenuOption option, bool locked) override;
    void ShowPolicyLocks(const TPolicyLocks& locks) override;
    void ShowPeriodRow(bool visible) override;
    void SetCountdownRunning(bool enabled) override;
    void ShowCheckCaption(const std::string& caption) override;
    void ShowStatusText(const std::string& text) override;
    std::string PeriodText() override;
    void ShowPeriodText(const std::string& text) override;
    void ShowGridChanged() override { RefreshGrid(); }
    void HideToTray(const std::string& hint) override;
    void RestoreFromTray() override;
    void ShowTrayHint(const std::string& hint) override { FTrayIcon.SetHint(hint); }
    void ShowTrayBalloon(const std::string& title, const std::string& text, bool warning) override;
    void SetBalloonTimer(std::chrono::milliseconds after) override;
    void SetListReadTimer(std::chrono::milliseconds after) override;
    void ShowHistoryChanged() override;
    void ShowStatesChanged() override;
    void SetBusyCursor(bool busy) override;
    TListSelection Selection() override;
    void OpenWebPage(const std::string& address) override;
    void StartNewInstance(const std::string& arguments) override;
    void EndApplication() override;
    void ShowMessageLater(const std::string& text, const std::string& caption, MessageKind kind) override;

  protected:
    bool OnCreate() override;
    void Layout() override;
    void OnSize(UINT kind) override;
    void OnDpiChanged(UINT previousDpi) override;
    void OnCommand(int id, int notifyCode, HWND control) override;
    LRESULT OnNotify(NMHDR& header) override;
    void OnTimer(UINT_PTR id) override;
    // The title bar's close box ends the program as Exit does; under the lock on Exit it hides
    // the window in the tray.
    void OnClose() override {
        if (FController.OnCloseAsked()) {
            EndApplication();
        }
    }
    void OnDestroy() override;
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  private:
    bool FormCreate();  // Start's work
    bool ClaimDataFolder(const TDataPaths& paths);
    void BringForward();
    void CreateControls();
    void SetWindowIcons();
    void OnTrayMessage(LPARAM lParam);
    void OnGridContextMenu(LPARAM lParam);
    void OnHistoryContextMenu(LPARAM lParam);
    void CopyHistoryRows();
    bool OnControlKey(const MSG& message);
    void TurnPage(int step);
    bool OnSplitter(int y) const;
    void MoveSplitter(int splitterTop);
    // Shows the page of the tab that is selected, and hides the other.
    void ShowSelectedPage();
    void RefreshGrid();
    void ApplyAutoSwitch();
    void OnUpdateCheckTimer();
    void OnUpdateNotifications();
    void OnSendFeedback();
    void SelectProcess();
    void PickStartFile();
    void InsertToList();
    void EditEntry();
    void ReleaseClosedEditForms();
    void ShowNextLaterMessage();
    // The place, size, state, column widths and splitter kept in settings.ini: taken once the
    // data folder is known, and written as the user ends each change of them.
    void TakeKeptPlace();
    template <typename Write>
    void KeepPlace(Write write);
    void KeepColumns(const NMHEADERW& header);

    TAppFormContext FContext;
    TMainController FController;
    std::string FDataFolderKey;
    TDataFolderLock FDataFolderLock;
    TInstanceCommandHandler FInstanceCommands;
    TAppMenus FMenus;
    TTrayIcon FTrayIcon;
    TIcon FBigIcon;
    TIcon FSmallIcon;
    TAcceleratorTable FAccelerators;
    bool FBusy = false;  // the application-starting cursor over all of our windows
    bool FCountdownTimerOn = false;
    // A command whose item a policy greyed: it does nothing (a shortcut key, a message from
    // elsewhere) but say so.
    bool RefusedByPolicy(int command);
    bool FEnding = false;  // Exit was chosen; the message loop ends next
    bool FSettingPeriod = false;
    bool FPeriodRowVisible = true;
    // The splitter between the grid and the pages: the pages' part of the height they share (at
    // the first size the pages are as high as they were designed), its top, and while it is
    // dragged, where the mouse holds it.
    double FPagesShare = 118.0 / 397.0;
    int FSplitterTop = 0;
    std::optional<int> FSplitterGrip;
    std::unique_ptr<TWindowPlaceStore> FPlace;  // from the start on
    bool FOpenMaximized = false;                // the kept state, for the first Show
    bool FKeptMaximized = false;                // what settings.ini holds now
    std::wstring FCellText;                     // the text handed to the list view for one cell

    HWND FButtonRow = nullptr;
    HWND FPeriodRow = nullptr;
    HWND FCheckNow = nullptr;
    HWND FPeriodLabel = nullptr;
    HWND FPeriodEdit = nullptr;
    HWND FPeriodSpin = nullptr;
    HWND FSecondsLabel = nullptr;
    HWND FGrid = nullptr;  // S
    HWND FPages = nullptr;
    HWND FAddPage = nullptr;
    HWND FProcessLabel = nullptr;
    HWND FProcessEdit = nullptr;
    HWND FSelectProcess = nullptr;
    HWND FStartLabel = nullptr;
    HWND FStartEdit = nullptr;
    HWND FSelectStart = nullptr;
    HWND FInsert = nullptr;
    HWND FHistoryPage = nullptr;
    HWND FHistoryList = nullptr;
    HWND FStatusBar = nullptr;

    // The update check of this run, shared with its worker thread, the menu item it decides,
    // and the popup it may bring.
    std::shared_ptr<TUpdateCheck> FUpdateCheck;
    TUpdateNotificationsItem FUpdateItem;
    std::unique_ptr<TNewVer> FNewVer;
    std::vector<std::unique_ptr<TEditForm>> FEditForms;
    struct TLaterMessage {
        std::string Text, Caption;
        MessageKind Kind;
    };
    std::vector<TLaterMessage> FLaterMessages;  // oldest first
};

}  // namespace perdurix::win
