#include "win/app/app_menus.h"

#include <iterator>
#include <span>

#include "win/ui/images.h"

namespace perdurix::win {

namespace {

// The item of each option: its command and caption. An option of core's table (options.h) gets
// its item here, in the order of the menu.
struct TOptionItem {
    TMenuOption Option;
    UINT Command;
    const wchar_t* Caption;
};

constexpr wchar_t kPauseWatchingCaption[] = L"&Pause Watching for 15 Minutes";

// The menu "Options", from the top.
constexpr TOptionItem kOptionItems[] = {
    {TMenuOption::AutoCheck, cmd::AutoCheck, L"&Auto Check"},
    {TMenuOption::DisplayCountdown, cmd::DisplayCountdown, L"&Display Countdown"},
    {TMenuOption::MinimizeToSystemTray, cmd::MinimizeToSystemTray, L"&Minimize to System Tray"},
    {TMenuOption::RestartUnresponsiveApplications, cmd::RestartUnresponsiveApplications,
     L"&Restart Unresponsive Applications"},
    {TMenuOption::RestartAtOnce, cmd::RestartAtOnce, L"Restart &Ended Programs at Once"},
    {TMenuOption::NotifyFromTray, cmd::NotifyFromTray, L"&Notify from the Tray"},
    {TMenuOption::StartWithWindows, cmd::StartWithWindows, L"Start with &Windows"},
    {TMenuOption::KeepRunning, cmd::KeepRunning, L"&Keep Perdurix Running"},
    {TMenuOption::WriteEventLog, cmd::WriteEventLog, L"Write to the Event &Log"},
    {TMenuOption::PauseWatching, cmd::PauseWatching, kPauseWatchingCaption},
};

// The radio group of the submenu "Start Directory"; its commands follow each other, as
// CheckMenuRadioItem needs them.
constexpr TOptionItem kStartDirectoryItems[] = {
    {TMenuOption::RunWithoutStartDirectory, cmd::RunWithoutStartDirectory,
     L"&Run without a start directory if none is entered"},
    {TMenuOption::UseExecutableDirectory, cmd::UseExecutableDirectory,
     L"&Use the executable's directory if none is entered"},
};
static_assert(kStartDirectoryItems[1].Command == kStartDirectoryItems[0].Command + 1);

// The item of the two tables that `matches`, or null.
template <typename Match>
const TOptionItem* FindItem(Match matches) {
    for (const auto& items :
         {std::span<const TOptionItem>(kOptionItems), std::span<const TOptionItem>(kStartDirectoryItems)}) {
        for (const TOptionItem& item : items) {
            if (matches(item)) {
                return &item;
            }
        }
    }
    return nullptr;
}

bool IsStartDirectoryItem(const TOptionItem& item) {
    return &item >= std::begin(kStartDirectoryItems) && &item < std::end(kStartDirectoryItems);
}

// The popup of `menu` (one level down) that holds the item of `command`, or null.
HMENU PopupHolding(HMENU menu, UINT command) {
    for (int i = 0, count = GetMenuItemCount(menu); i < count; ++i) {
        HMENU popup = GetSubMenu(menu, i);
        if (popup != nullptr && GetMenuState(popup, command, MF_BYCOMMAND) != static_cast<UINT>(-1)) {
            return popup;
        }
    }
    return nullptr;
}

// Every text of a popup that shows pictures starts after the room of its widest picture; Wine
// measures an item without a picture without that room, and cuts its text by as much ("Select
// Process." for "Select Process..."). So every item there gets a picture of the same size, which
// draws nothing where the item has none: the system measures each text with its own font for the
// room it is drawn in, at every resolution.
void GivePictureRoom(HMENU popup) {
    for (int i = 0, count = GetMenuItemCount(popup); i < count; ++i) {
        MENUITEMINFOW info{};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_FTYPE | MIIM_BITMAP;
        if (GetMenuItemInfoW(popup, static_cast<UINT>(i), TRUE, &info) == FALSE ||
            (info.fType & MFT_SEPARATOR) != 0 || info.hbmpItem != nullptr) {
            continue;
        }
        info.fMask = MIIM_BITMAP;
        info.hbmpItem = HBMMENU_CALLBACK;
        SetMenuItemInfoW(popup, static_cast<UINT>(i), TRUE, &info);
    }
}

// A context menu: the only submenu of a menu of its own, as TrackPopupMenu is given it.
HMENU ContextMenu(HMENU items) {
    HMENU holder = CreateMenu();
    AppendMenuW(holder, MF_POPUP, reinterpret_cast<UINT_PTR>(items), L"");
    return holder;
}

}  // namespace

void TAppMenus::Create(HWND window) {
    HMENU file = CreatePopupMenu();
    AppendMenuW(file, MF_STRING, cmd::SelectProcess, L"&Select Process...");
    AppendMenuW(file, MF_STRING, cmd::ExportToFile, L"&Export to File...");
    AppendMenuW(file, MF_STRING, cmd::ExportHistory, L"Export &History...");
    AppendMenuW(file, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(file, MF_STRING, cmd::Exit, L"E&xit");

    HMENU startDirectory = CreatePopupMenu();
    for (const TOptionItem& item : kStartDirectoryItems) {
        AppendMenuW(startDirectory, MF_STRING, item.Command, item.Caption);
    }
    HMENU options = CreatePopupMenu();
    FOptions = options;
    for (const TOptionItem& item : kOptionItems) {
        AppendMenuW(options, MF_STRING, item.Command, item.Caption);
    }
    AppendMenuW(options, MF_POPUP, reinterpret_cast<UINT_PTR>(startDirectory), L"&Start Directory");
    AppendMenuW(options, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(options, MF_STRING, cmd::ResetToDefaults, L"Rese&t to Defaults...");

    HMENU help = CreatePopupMenu();
    AppendMenuW(help, MF_STRING, cmd::OnlineHelp, L"Online &Help\tF1");
    AppendMenuW(help, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(help, MF_STRING, cmd::UpdateNotifications, L"&Update Notifications");
    AppendMenuW(help, MF_SEPARATOR, 0, nullptr);  // UpdateNotificationsBar
    AppendMenuW(help, MF_STRING, cmd::SendFeedback, L"Send &Feedback...");
    AppendMenuW(help, MF_STRING, cmd::About, L"&About...");

    FBar = CreateMenu();
    AppendMenuW(FBar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), L"&File");
    AppendMenuW(FBar, MF_POPUP, reinterpret_cast<UINT_PTR>(options), L"&Options");
    AppendMenuW(FBar, MF_POPUP, reinterpret_cast<UINT_PTR>(help), L"&Help");
    SetMenu(window, FBar);

    // The two start-directory items form one radio group; the second is the designed choice.
    ShowOptionChecked(TMenuOption::UseExecutableDirectory, true);
    ShowUpdateNotifications(TUpdateNotificationsItem{});

    HMENU grid = CreatePopupMenu();
    AppendMenuW(grid, MF_STRING, cmd::Edit, L"&Edit...");
    AppendMenuW(grid, MF_STRING, cmd::Delete, L"&Delete");
    AppendMenuW(grid, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(grid, MF_STRING, cmd::CheckResponsiveness, L"Check &Responsiveness");
    AppendMenuW(grid, MF_STRING, cmd::EndTask, L"End &Task");
    AppendMenuW(grid, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(grid, MF_STRING, cmd::ShowInExplorer, L"Show in E&xplorer");
    SetMenuDefaultItem(grid, cmd::Edit, FALSE);
    FGridMenu.Reset(ContextMenu(grid));

    // In Windows' usual order: the default item (in bold) does what a click on the icon does, then
    // what the program waits there for most of the time, and Exit last, apart.
    HMENU tray = CreatePopupMenu();
    AppendMenuW(tray, MF_STRING, cmd::TrayOpen, L"&Open Perdurix");
    AppendMenuW(tray, MF_STRING, cmd::TrayCheckNow, L"&Check Now");
    AppendMenuW(tray, MF_STRING, cmd::PauseWatching, kPauseWatchingCaption);
    AppendMenuW(tray, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(tray, MF_STRING, cmd::TrayExit, L"E&xit");
    SetMenuDefaultItem(tray, cmd::TrayOpen, FALSE);
    FTrayMenu.Reset(ContextMenu(tray));

    HMENU history = CreatePopupMenu();
    AppendMenuW(history, MF_STRING, cmd::HistoryCopy, L"&Copy");
    AppendMenuW(history, MF_STRING, cmd::HistoryClear, L"C&lear");
    FHistoryMenu.Reset(ContextMenu(history));
}

std::optional<TMenuOption> TAppMenus::OptionOfCommand(UINT command) {
    const TOptionItem* item =
        FindItem([command](const TOptionItem& each) { return each.Command == command; });
    return item != nullptr ? std::optional(item->Option) : std::nullopt;
}

std::optional<UINT> TAppMenus::CommandOf(TMenuOption option) {
    const TOptionItem* item = FindItem([option](const TOptionItem& each) { return each.Option == option; });
    return item != nullptr ? std::optional(item->Command) : std::nullopt;
}

// A radio item is checked by checking it, which unchecks the other; unchecking one alone would
// leave the group without a choice.
namespace {

void EnableItem(HMENU menu, UINT command, bool enabled) {
    EnableMenuItem(menu, command, static_cast<UINT>(MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED)));
}

}  // namespace

void TAppMenus::ShowOptionLocked(TMenuOption option, bool locked) {
    const std::optional<UINT> command = CommandOf(option);
    if (!command) {
        return;
    }
    EnableItem(FBar, *command, !locked);
    if (locked) {
        FLockedCommands.insert(*command);
    } else {
        FLockedCommands.erase(*command);
    }
}

void TAppMenus::ShowPolicyLocks(const TPolicyLocks& locks) {
    const struct {
        HMENU Menu;
        UINT Command;
        bool Locked;
    } items[] = {
        {FBar, cmd::Exit, locks.Exit},
        {FTrayMenu.Get(), cmd::TrayExit, locks.Exit},
        {FBar, cmd::ResetToDefaults, locks.ListEditing},
        {FGridMenu.Get(), cmd::Edit, locks.ListEditing},
        {FGridMenu.Get(), cmd::Delete, locks.ListEditing},
        {FBar, cmd::SendFeedback, locks.Feedback},
    };
    for (const auto& item : items) {
        EnableItem(item.Menu, item.Command, !item.Locked);
        if (item.Locked) {
            FLockedCommands.insert(item.Command);
        } else {
            FLockedCommands.erase(item.Command);
        }
    }
}

void TAppMenus::ShowOptionChecked(TMenuOption option, bool checked) {
    const TOptionItem* item = FindItem([option](const TOptionItem& each) { return each.Option == option; });
    if (item == nullptr) {
        return;
    }
    if (IsStartDirectoryItem(*item)) {
        if (checked) {
            CheckMenuRadioItem(FBar, kStartDirectoryItems[0].Command, kStartDirectoryItems[1].Command,
                               item->Command, MF_BYCOMMAND);
        }
        return;
    }
    const auto state = static_cast<UINT>(MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
    CheckMenuItem(FBar, item->Command, state);
    if (item->Command == cmd::PauseWatching) {
        CheckMenuItem(GetSubMenu(FTrayMenu.Get(), 0), item->Command, state);
    }
}

void TAppMenus::ShowUpdateNotifications(const TUpdateNotificationsItem& item) {
    EnableMenuItem(FBar, cmd::UpdateNotifications,
                   static_cast<UINT>(MF_BYCOMMAND | (item.Enabled() ? MF_ENABLED : MF_GRAYED)));
    CheckMenuItem(FBar, cmd::UpdateNotifications,
                  static_cast<UINT>(MF_BYCOMMAND | (item.Checked() ? MF_CHECKED : MF_UNCHECKED)));
}

// The menu draws these pictures itself (WM_DRAWITEM), so that their transparent edges blend
// with the menu wherever it is drawn.
void TAppMenus::LoadPictures(UINT dpi) {
    FDpi = dpi;
    const int size = SmallIconSize(dpi);
    for (TPicture& picture : FPictures) {
        picture.Icon = LoadIconImage(picture.ResourceId, size);
        if (HMENU popup =
                PopupHolding(picture.Command == cmd::TrayExit ? FTrayMenu.Get() : FBar, picture.Command)) {
            GivePictureRoom(popup);
        }
    }
}

HICON TAppMenus::PictureOf(UINT command) const {
    for (const TPicture& picture : FPictures) {
        if (picture.Command == command) {
            return picture.Icon.Get();
        }
    }
    return nullptr;
}

bool TAppMenus::Measure(MEASUREITEMSTRUCT& item) const {
    if (item.CtlType != ODT_MENU) {
        return false;
    }
    item.itemWidth = static_cast<UINT>(SmallIconSize(FDpi));
    item.itemHeight = item.itemWidth;
    return true;
}

bool TAppMenus::Draw(const DRAWITEMSTRUCT& item) const {
    if (item.CtlType != ODT_MENU) {
        return false;
    }
    if (HICON icon = PictureOf(item.itemID)) {
        const int size = SmallIconSize(FDpi);
        const int top = item.rcItem.top + (item.rcItem.bottom - item.rcItem.top - size) / 2;
        DrawIconEx(item.hDC, item.rcItem.left, top, icon, size, size, 0, nullptr, DI_NORMAL);
    }
    return true;
}

}  // namespace perdurix::win
