// The main window's menus: the menu bar, the grid's context menu and the tray icon's; the check
// marks of the options and the state of "Update Notifications"; and the small pictures that some
// items carry, which the menus draw themselves at the window's resolution.
#pragma once

#include <windows.h>

#include <array>
#include <optional>
#include <set>

#include "core/app/options.h"
#include "core/app/policy_layer.h"
#include "core/online/update_menu_item.h"
#include "win/app/command_ids.h"
#include "win/platform/handle.h"
#include "win/resources/resource.h"

namespace perdurix::win {

class TAppMenus {
  public:
    // Builds the menus and gives `window` the menu bar, which the window then owns.
    void Create(HWND window);
    HMENU Bar() const { return FBar; }
    HMENU OptionsMenu() const { return FOptions; }
    // The context menus, each the only submenu of a menu of its own.
    HMENU GridMenu() const { return FGridMenu.Get(); }
    HMENU TrayMenu() const { return FTrayMenu.Get(); }
    HMENU HistoryMenu() const { return FHistoryMenu.Get(); }

    // The option whose item sends `command`, if it is one, and the command of an option's item.
    static std::optional<TMenuOption> OptionOfCommand(UINT command);
    static std::optional<UINT> CommandOf(TMenuOption option);
    void ShowOptionChecked(TMenuOption option, bool checked);
    // A policy sets the option: its item is greyed.
    void ShowOptionLocked(TMenuOption option, bool locked);
    // The items the policies' locks grey: Exit (both), Reset to Defaults, Edit... and Delete,
    // Send Feedback....
    void ShowPolicyLocks(const TPolicyLocks& locks);
    // Whether a policy greyed the item of `command`.
    bool IsLockedByPolicy(UINT command) const { return FLockedCommands.contains(command); }
    void ShowUpdateNotifications(const TUpdateNotificationsItem& item);

    // The items' pictures at `dpi`: at the start, and again when the resolution changes.
    void LoadPictures(UINT dpi);
    // WM_MEASUREITEM and WM_DRAWITEM of the items with pictures; false for any other item.
    bool Measure(MEASUREITEMSTRUCT& item) const;
    bool Draw(const DRAWITEMSTRUCT& item) const;

  private:
    HICON PictureOf(UINT command) const;

    HMENU FBar = nullptr;  // owned by the window
    std::set<UINT> FLockedCommands;
    HMENU FOptions = nullptr;  // the bar's menu "Options"
    TMenu FGridMenu;
    TMenu FTrayMenu;
    TMenu FHistoryMenu;
    UINT FDpi = 96;
    struct TPicture {
        int ResourceId;
        UINT Command;
        TIcon Icon;
    };
    std::array<TPicture, 5> FPictures{{
        {IDI_MENU_EXIT, cmd::Exit, {}},
        {IDI_MENU_HELP, cmd::OnlineHelp, {}},
        {IDI_MENU_FEEDBACK, cmd::SendFeedback, {}},
        {IDI_MENU_ABOUT, cmd::About, {}},
        {IDI_MENU_EXIT, cmd::TrayExit, {}},
    }};
};

}  // namespace perdurix::win
