// The main window in-process: created with the real file, INI and environment adapters on a
// temporary program folder, with message boxes and the shell recorded instead of shown.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cwctype>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <thread>

#include "helper_process.h"
#include "recorders.h"
#include "win/app/app_form.h"
#include "win/app/app_menus.h"
#include "win/app/command_ids.h"
#include "win/app/single_instance.h"
#include "win/engine/process_waits.h"
#include "win/engine/window_list.h"
#include "win/platform/code_page.h"
#include "win/platform/environment.h"
#include "win/platform/file_store.h"
#include "win/platform/folder_watch.h"
#include "win/platform/handle.h"
#include "win/platform/policy_store.h"
#include "win/platform/processes.h"
#include "win/platform/profile.h"
#include "win/platform/services.h"
#include "win/platform/shell_runner.h"
#include "win/platform/strings.h"
#include "win/platform/version_info.h"
#include "win/ui/dpi.h"
#include "win/ui/message_dialog.h"
#include "win/watchlist/edit_form.h"

namespace perdurix::win {
namespace {

using testing::InSystemFolder;
using testing::InWindowsFolder;
using testing::RecordingPrompts;
using testing::RecordingShell;

namespace fs = std::filesystem;

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Visible as far as the window itself decides (its top-level parent may not be shown yet).
bool HasVisibleStyle(HWND window) {
    return (GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE) != 0;
}

// Drops a WM_QUIT that Exit or Reset posted, so that it does not end a later test.
bool TakeQuitMessage() {
    MSG message{};
    bool quit = false;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            quit = true;
        } else {
            DispatchMessageW(&message);
        }
    }
    return quit;
}

// One item of an open popup menu as the menu window draws it: its box, and the first and last
// columns in it that are not the menu's background (-1 when there are none).
struct TShownMenuItem {
    RECT Box{};
    int InkLeft = -1;
    int InkRight = -1;
};

struct TOpenMenu {
    HWND Owner = nullptr;
    HMENU Menu = nullptr;
    std::vector<TShownMenuItem> Items;
};
TOpenMenu* OpenMenu = nullptr;

// Runs in the menu's own loop: reads the menu window's drawing, then closes the menu.
void CALLBACK ReadOpenMenu(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    HWND popup = FindWindowW(L"#32768", nullptr);
    RECT frame{};
    if (popup != nullptr && GetWindowRect(popup, &frame)) {
        const int width = frame.right - frame.left;
        const int height = frame.bottom - frame.top;
        HDC screen = GetDC(nullptr);
        HDC dc = CreateCompatibleDC(screen);
        HBITMAP picture = CreateCompatibleBitmap(screen, width, height);
        HGDIOBJ old = SelectObject(dc, picture);
        PrintWindow(popup, dc, 0);
        const COLORREF background = GetPixel(dc, width / 2, 1);
        for (int i = 0; i < GetMenuItemCount(OpenMenu->Menu); ++i) {
            TShownMenuItem item;
            GetMenuItemRect(nullptr, OpenMenu->Menu, static_cast<UINT>(i), &item.Box);
            OffsetRect(&item.Box, -frame.left, -frame.top);
            for (int y = item.Box.top + 1; y < item.Box.bottom - 1; ++y) {
                for (int x = item.Box.left; x < item.Box.right; ++x) {
                    if (GetPixel(dc, x, y) != background) {
                        item.InkLeft = item.InkLeft < 0 ? x : std::min(item.InkLeft, x);
                        item.InkRight = std::max(item.InkRight, x);
                    }
                }
            }
            OpenMenu->Items.push_back(item);
        }
        SelectObject(dc, old);
        DeleteObject(picture);
        DeleteDC(dc);
        ReleaseDC(nullptr, screen);
    }
    EndMenu();
}

// Opens `menu` over `owner` as a user would, and returns what it showed.
std::vector<TShownMenuItem> ShowMenu(HWND owner, HMENU menu) {
    TOpenMenu open{owner, menu, {}};
    OpenMenu = &open;
    SetTimer(nullptr, 0, 300, ReadOpenMenu);
    TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY, 100, 100, 0, owner, nullptr);
    OpenMenu = nullptr;
    return open.Items;
}

// The width of `text` in the font the system draws menus with.
// A caption as the menu shows it: its access key's "&" is drawn as an underline.
std::string WithoutAccessKey(const wchar_t* text) {
    std::string shown = Narrow(text);
    std::erase(shown, '&');
    return shown;
}

// Every item of `menu` and of its submenus, with their captions (empty for a separator).
void CollectMenus(HMENU menu, const std::string& name, std::vector<std::pair<std::string, HMENU>>& menus) {
    menus.emplace_back(name, menu);
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        if (HMENU sub = GetSubMenu(menu, i)) {
            wchar_t text[128] = {};
            GetMenuStringW(menu, static_cast<UINT>(i), text, 128, MF_BYPOSITION);
            CollectMenus(sub, name + " > " + Narrow(text), menus);
        }
    }
}

int MenuTextWidth(const wchar_t* text) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0);
    HFONT font = CreateFontIndirectW(&metrics.lfMenuFont);
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32W(dc, text, lstrlenW(text), &size);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    DeleteObject(font);
    return size.cx;
}

// The policies' key of this test process: the tests of a run share one prefix and run side by
// side, and one test's policies must not reach another's window.
std::wstring TestPolicyKey() {
    return Widen(kPolicyKey) + L"-test-" + std::to_wstring(GetCurrentProcessId());
}

// Group Policy as the program reads it, from the test's key in both hives.
TPolicies TestPolicies() {
    TWinPolicyStore machine(HKEY_LOCAL_MACHINE, TestPolicyKey());
    TWinPolicyStore user(HKEY_CURRENT_USER, TestPolicyKey());
    return ReadPolicies(machine, user);
}

class AppFormTest : public ::testing::Test {
  protected:
    void SetUp() override {
        INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_WIN95_CLASSES | ICC_TAB_CLASSES};
        InitCommonControlsEx(&controls);
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        Folder = fs::path(temp) / ("perdurix-form-" + std::to_string(GetCurrentProcessId()) + "-" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(Folder);
        fs::create_directories(Folder);
    }

    void TearDown() override {
        Form.reset();
        TakeQuitMessage();
        std::error_code ignored;
        fs::remove_all(Folder, ignored);
    }

    // A main window of the program at this path, not created yet.
    std::unique_ptr<TAppForm> NewForm(const std::string& executable,
                                      std::string firstArgument = "",
                                      std::string versionFile = ExecutablePath(),
                                      TGuardianPort* guardian = nullptr) {
        // Each window has the threads' ports of its own, as each instance of the program has.
        TFormPorts& own = *FormPorts.emplace_back(std::make_unique<TFormPorts>());
        return std::make_unique<TAppForm>(TAppFormContext{TPorts{Files,       CodePage,
                                                                 Profile,     Environment,
                                                                 Prompts,     Processes,
                                                                 Services,    Windows,
                                                                 ShellRunner, Dialogs,
                                                                 Starter,     own.Waits,
                                                                 own.Ui,      own.ListFolder,
                                                                 RunKey,      nullptr,
                                                                 nullptr,     guardian,
                                                                 nullptr,     nullptr,
                                                                 {},          [] { return TestPolicies(); }},
                                                          own.Ui, Shell, executable, std::move(versionFile),
                                                          std::move(firstArgument), "www.example.com",
                                                          TOnlineContext{}, guardian});
    }

    // Starts the window as the program would from this folder.
    bool Start(std::string firstArgument = "", std::string versionFile = ExecutablePath()) {
        Form = NewForm(Narrow((Folder / "perdurix.exe").wstring()), std::move(firstArgument),
                       std::move(versionFile));
        const bool created = Form->Create() && Form->Start();
        ShellRunner.SetOwner(Form->Handle());
        if (!created) {
            // Says why, for the tests that expect a start; no window at all means no display.
            std::fprintf(stderr, "the window was not created; %zu message(s) shown\n",
                         Prompts.Messages.size());
            for (const auto& shown : Prompts.Messages) {
                std::fprintf(stderr, "  %s\n", shown.Text.c_str());
            }
        }
        return created;
    }

    HWND Window() const { return Form->Handle(); }
    void Command(UINT id) { SendMessageW(Window(), WM_COMMAND, MAKEWPARAM(id, 0), 0); }
    // A command that failed has its error shown once the command's message is over, from a
    // posted message: the message loop's turn, here.
    static void ShowPostedErrors() {
        MSG message{};
        while (PeekMessageW(&message, nullptr, msg::kShowPendingError, msg::kShowPendingError, PM_REMOVE)) {
            DispatchMessageW(&message);
        }
    }
    // "Check Now", then the window's messages until the watch thread's cycle has ended there.
    // The start-up's own first cycle ends before the click.
    void CheckNowAndWait() {
        EndStartCycle();
        const int ended = Form->Controller().CyclesEnded();
        Command(cmd::CheckNow);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        MSG message{};
        while (Form->Controller().CyclesEnded() <= ended && std::chrono::steady_clock::now() < until) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                DispatchMessageW(&message);
            }
        }
        ASSERT_GT(Form->Controller().CyclesEnded(), ended) << "the cycle did not end";
    }
    // With "Auto Check" on the start-up asks for a cycle at once: the window's messages until it
    // has ended there.
    void EndStartCycle() {
        if (Form->Controller().IsChecked(TMenuOption::AutoCheck)) {
            ASSERT_TRUE(PumpUntil([this] { return Form->Controller().CyclesEnded() >= 1; }));
        }
    }
    // The window's messages until `done` holds; false when it still does not after 20 s.
    bool PumpUntil(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        MSG message{};
        while (!done() && std::chrono::steady_clock::now() < until) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                DispatchMessageW(&message);
            }
        }
        return done();
    }
    UINT MenuState(UINT id) const { return GetMenuState(Form->MainMenu(), id, MF_BYCOMMAND); }
    bool Checked(UINT id) const { return (MenuState(id) & MF_CHECKED) != 0; }
    std::string Setting(const std::string& key) {
        return Profile.ReadString(Narrow((Folder / "settings.ini").wstring()), "Settings", key, "<absent>");
    }
    std::string ControlText(int id) const {
        wchar_t text[256] = {};
        GetWindowTextW(Form->Control(id), text, 256);
        return Narrow(text);
    }
    std::vector<std::string> FilesInFolder() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(Folder)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }
    std::string GridText(int item, int column) const {
        wchar_t text[256] = {};
        ListView_GetItemText(Form->Control(cmd::Grid), item, column, text, 256);
        return Narrow(text);
    }

    fs::path Folder;
    TWinFileStore Files;
    TWinCodePage CodePage;
    TWinProfile Profile;
    TWinEnvironment Environment;
    RecordingPrompts Prompts;
    RecordingShell Shell;
    TWinProcessSystem Processes;
    TWinServiceManager Services;
    TWinWindowSystem Windows;
    TWinShellRunner ShellRunner{Shell};
    testing::RecordingStarter Starter;
    struct TFormPorts {
        TWinProcessWaits Waits;
        TWinUiDispatcher Ui;
        TWinFolderWatch ListFolder;
    };
    std::deque<std::unique_ptr<TFormPorts>> FormPorts;  // outlive the windows that use them
    testing::ScriptedFileDialogs Dialogs;
    testing::MemoryRunKey RunKey;
    std::unique_ptr<TAppForm> Form;
};

TEST_F(AppFormTest, FreshStartShowsDefaultsAndWritesNothing) {
    ASSERT_TRUE(Start());
    wchar_t caption[64] = {};
    GetWindowTextW(Window(), caption, 64);
    EXPECT_EQ(Narrow(caption), "TANWICK - Perdurix");

    EXPECT_TRUE(Checked(cmd::AutoCheck));
    EXPECT_TRUE(Checked(cmd::DisplayCountdown));
    EXPECT_FALSE(Checked(cmd::MinimizeToSystemTray));
    EXPECT_TRUE(Checked(cmd::RestartUnresponsiveApplications));
    EXPECT_FALSE(Checked(cmd::RunWithoutStartDirectory));
    EXPECT_TRUE(Checked(cmd::UseExecutableDirectory));
    EXPECT_TRUE(Checked(cmd::UpdateNotifications));
    EXPECT_TRUE((MenuState(cmd::UpdateNotifications) & MF_GRAYED) != 0);

    EXPECT_EQ(ControlText(cmd::PeriodEdit), "60");
    EXPECT_TRUE(HasVisibleStyle(GetParent(Form->Control(cmd::PeriodEdit))));
    EXPECT_EQ(ControlText(cmd::CheckNow), "Check Now");  // the start-up tick leaves the caption alone
    EXPECT_EQ(Form->Controller().Countdown(), 60);

    HWND grid = Form->Control(cmd::Grid);
    EXPECT_EQ(ListView_GetItemCount(grid), 1);  // only the empty last row
    const char* headers[] = {"Process / Service", "Start Executable", "Start Directory (Optional)"};
    const int widths[] = {162, 196, 164};
    for (int column = 0; column < 3; ++column) {
        wchar_t text[64] = {};
        LVCOLUMNW info{};
        info.mask = LVCF_TEXT | LVCF_WIDTH;
        info.pszText = text;
        info.cchTextMax = 64;
        ASSERT_TRUE(ListView_GetColumn(grid, column, &info));
        EXPECT_EQ(Narrow(text), headers[column]);
        EXPECT_EQ(info.cx, MulDiv(widths[column], static_cast<int>(GetDpiForWindow(Window())), 96));
    }
    const DWORD extended = ListView_GetExtendedListViewStyle(grid);
    EXPECT_TRUE((extended & LVS_EX_FULLROWSELECT) != 0 && (extended & LVS_EX_GRIDLINES) != 0);

    EXPECT_EQ(FilesInFolder(), std::vector<std::string>{});
    EXPECT_TRUE(Prompts.Messages.empty());
}

TEST_F(AppFormTest, MenusHaveTheirItemsInOrder) {
    ASSERT_TRUE(Start());
    // "-" is a separator, ">" opens a submenu.
    const std::vector<std::vector<std::string>> expected = {
        {"&File", "Select Process...", "Export to File...", "Export History...", "-", "Exit"},
        {"&Options", "Auto Check", "Display Countdown", "Minimize to System Tray",
         "Restart Unresponsive Applications", "Restart Ended Programs at Once", "Notify from the Tray",
         "Start with Windows", "Keep Perdurix Running", "Write to the Event Log",
         "Pause Watching for 15 Minutes", ">Start Directory", "-", "Reset to Defaults..."},
        {"&Help", "Online Help\tF1", "-", "Update Notifications", "-", "Send Feedback...", "About..."},
    };
    HMENU bar = Form->MainMenu();
    ASSERT_EQ(GetMenuItemCount(bar), 3);
    for (int top = 0; top < 3; ++top) {
        SCOPED_TRACE(expected[static_cast<size_t>(top)][0]);
        wchar_t text[128] = {};
        GetMenuStringW(bar, static_cast<UINT>(top), text, 128, MF_BYPOSITION);
        EXPECT_EQ(Narrow(text), expected[static_cast<size_t>(top)][0]);
        HMENU menu = GetSubMenu(bar, top);
        std::vector<std::string> items{Narrow(text)};
        for (int i = 0; i < GetMenuItemCount(menu); ++i) {
            MENUITEMINFOW info{};
            info.cbSize = sizeof(info);
            info.fMask = MIIM_FTYPE | MIIM_SUBMENU;
            GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
            GetMenuStringW(menu, static_cast<UINT>(i), text, 128, MF_BYPOSITION);
            std::string item = (info.fType & MFT_SEPARATOR) != 0 ? std::string("-") : WithoutAccessKey(text);
            if (info.hSubMenu != nullptr) {
                item.insert(0, 1, '>');
            }
            items.push_back(item);
        }
        EXPECT_EQ(items, expected[static_cast<size_t>(top)]);
    }

    HMENU grid = GetSubMenu(Form->GridMenu(), 0);
    std::vector<std::string> gridItems;
    for (int i = 0; i < GetMenuItemCount(grid); ++i) {
        wchar_t text[128] = {};
        GetMenuStringW(grid, static_cast<UINT>(i), text, 128, MF_BYPOSITION);
        gridItems.push_back(text[0] == 0 ? "-" : WithoutAccessKey(text));
    }
    EXPECT_EQ(gridItems, (std::vector<std::string>{"Edit...", "Delete", "-", "Check Responsiveness",
                                                   "End Task", "-", "Show in Explorer"}));
    EXPECT_EQ(GetMenuDefaultItem(grid, FALSE, 0), static_cast<UINT>(cmd::Edit));

    HMENU tray = GetSubMenu(Form->TrayMenu(), 0);
    std::vector<std::string> trayItems;
    for (int i = 0; i < GetMenuItemCount(tray); ++i) {
        wchar_t text[128] = {};
        GetMenuStringW(tray, static_cast<UINT>(i), text, 128, MF_BYPOSITION);
        trayItems.push_back(text[0] == 0 ? "-" : WithoutAccessKey(text));
    }
    // In Windows' usual order, the default item (drawn bold) first.
    EXPECT_EQ(trayItems, (std::vector<std::string>{"Open Perdurix", "Check Now",
                                                   "Pause Watching for 15 Minutes", "-", "Exit"}));
    EXPECT_EQ(GetMenuDefaultItem(tray, FALSE, 0), static_cast<UINT>(cmd::TrayOpen));
    EXPECT_EQ(GetMenuItemID(tray, 1), static_cast<UINT>(cmd::TrayCheckNow));
    EXPECT_EQ(GetMenuItemID(tray, 2), static_cast<UINT>(cmd::PauseWatching));
    EXPECT_EQ(GetMenuItemID(tray, 4), static_cast<UINT>(cmd::TrayExit));

    // The start-directory items are one radio group.
    MENUITEMINFOW radio{};
    radio.cbSize = sizeof(radio);
    radio.fMask = MIIM_FTYPE;
    GetMenuItemInfoW(Form->MainMenu(), cmd::UseExecutableDirectory, FALSE, &radio);
    EXPECT_TRUE((radio.fType & MFT_RADIOCHECK) != 0);
}

// The File menu carries a picture on "Exit" only; every caption is drawn whole, at the
// resolution the window starts with and at half as much again.
TEST_F(AppFormTest, FileMenuShowsEveryCaptionWhole) {
    ASSERT_TRUE(Start());
    HMENU file = GetSubMenu(Form->MainMenu(), 0);
    // Null for the separator.
    const wchar_t* captions[] = {L"Select Process...", L"Export to File...", L"Export History...", nullptr,
                                 L"Exit"};
    ASSERT_EQ(GetMenuItemCount(file), static_cast<int>(std::size(captions)));
    const UINT dpi = GetDpiForWindow(Window());
    for (UINT shownAt : {dpi, dpi * 3 / 2}) {
        SCOPED_TRACE(shownAt);
        RECT suggested{0, 0, Scale(800, shownAt), Scale(700, shownAt)};
        SendMessageW(Window(), WM_DPICHANGED, MAKEWPARAM(shownAt, shownAt),
                     reinterpret_cast<LPARAM>(&suggested));
        const std::vector<TShownMenuItem> items = ShowMenu(Window(), file);
        ASSERT_EQ(items.size(), std::size(captions)) << "the menu did not open";
        // The captions start in one column; the items without a picture show where.
        const int textLeft = std::min(items[0].InkLeft, items[1].InkLeft);
        ASSERT_GT(textLeft, 0) << "nothing drawn";
        for (size_t i = 0; i < items.size(); ++i) {
            if (captions[i] == nullptr) {
                continue;
            }
            SCOPED_TRACE(Narrow(captions[i]));
            EXPECT_GE(items[i].InkRight - textLeft + 1, MenuTextWidth(captions[i]) - 2)
                << "the caption is cut";
            EXPECT_LT(items[i].InkRight, items[i].Box.right - 1);
        }
    }
}

// Every item of every menu of the program (the bar and its submenus, the grid's, the tray's and
// the History's context menus) has an access key, and no two items of one menu share one, so
// that each is reached with one letter.
TEST_F(AppFormTest, EveryMenuItemHasAnAccessKeyOfItsOwn) {
    ASSERT_TRUE(Start());
    std::vector<std::pair<std::string, HMENU>> menus;
    CollectMenus(Form->MainMenu(), "bar", menus);
    CollectMenus(GetSubMenu(Form->GridMenu(), 0), "grid", menus);
    CollectMenus(GetSubMenu(Form->TrayMenu(), 0), "tray", menus);
    CollectMenus(GetSubMenu(Form->HistoryMenu(), 0), "history", menus);
    ASSERT_EQ(menus.size(), 8u);  // the bar, File, Options, Start Directory, Help, the three others
    for (const auto& [name, menu] : menus) {
        SCOPED_TRACE(name);
        std::map<wchar_t, std::string> keys;
        for (int i = 0; i < GetMenuItemCount(menu); ++i) {
            MENUITEMINFOW info{};
            info.cbSize = sizeof(info);
            info.fMask = MIIM_FTYPE;
            GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
            if ((info.fType & MFT_SEPARATOR) != 0) {
                continue;
            }
            wchar_t text[128] = {};
            GetMenuStringW(menu, static_cast<UINT>(i), text, 128, MF_BYPOSITION);
            const std::wstring caption = text;
            const size_t amp = caption.find(L'&');
            if (amp == std::wstring::npos || amp + 1 >= caption.size()) {
                ADD_FAILURE() << Narrow(text) << " has no access key";
                continue;
            }
            const auto key = static_cast<wchar_t>(towupper(caption[amp + 1]));
            const auto [at, added] = keys.emplace(key, Narrow(text));
            EXPECT_TRUE(added) << Narrow(text) << " and " << at->second << " share an access key";
        }
    }
    // Exit stands apart from what comes before it, in both menus that have it.
    for (HMENU menu : {GetSubMenu(Form->MainMenu(), 0), GetSubMenu(Form->TrayMenu(), 0)}) {
        const int count = GetMenuItemCount(menu);
        ASSERT_GE(count, 2);
        EXPECT_TRUE((GetMenuState(menu, static_cast<UINT>(count - 2), MF_BYPOSITION) & MF_SEPARATOR) != 0);
    }
}

// The keys a Windows user tries: Ctrl+Tab and Ctrl+Shift+Tab turn the pages from anywhere in the
// window, round the ends; on the History, Ctrl+A selects every row and Ctrl+C copies the selected
// ones; without Ctrl the same keys do neither.
TEST_F(AppFormTest, ControlKeysTurnThePagesAndSelectAndCopyTheHistory) {
    WriteFile(Folder / "tool.exe", "");
    const std::string tool = Narrow((Folder / "tool.exe").wstring());
    WriteFile(Folder / "list.csv", "not_running_tool.exe;" + tool + ";\r\nother_tool.exe;" + tool + ";\r\n");
    ASSERT_TRUE(Start());
    EndStartCycle();
    HWND history = Form->Control(cmd::HistoryList);
    ASSERT_TRUE(PumpUntil([&] { return ListView_GetItemCount(history) >= 2; }));
    HWND pages = Form->Control(cmd::Pages);
    HWND grid = Form->Control(cmd::Grid);

    BYTE keys[256] = {};
    auto press = [&](HWND to, WPARAM key, std::initializer_list<int> held) {
        std::fill(std::begin(keys), std::end(keys), BYTE{0});
        for (int modifier : held) {
            keys[modifier] = 0x80;
        }
        SetKeyboardState(keys);
        MSG message{to, WM_KEYDOWN, key, 0, 0, {}};
        const bool handled = Form->PreTranslateMessage(message);
        std::fill(std::begin(keys), std::end(keys), BYTE{0});
        SetKeyboardState(keys);
        return handled;
    };
    struct Case {
        WPARAM key;
        std::initializer_list<int> held;
        int page;
    };
    const Case turns[] = {{VK_TAB, {VK_CONTROL}, 1},
                          {VK_TAB, {VK_CONTROL}, 0},  // round the end
                          {VK_TAB, {VK_CONTROL, VK_SHIFT}, 1},
                          {VK_TAB, {VK_CONTROL, VK_SHIFT}, 0}};
    for (const Case& c : turns) {
        EXPECT_TRUE(press(grid, c.key, c.held));
        EXPECT_EQ(TabCtrl_GetCurSel(pages), c.page);
        EXPECT_EQ((GetWindowLongPtrW(GetParent(history), GWL_STYLE) & WS_VISIBLE) != 0, c.page == 1);
    }
    ASSERT_TRUE(press(grid, VK_TAB, {VK_CONTROL}));

    press(history, 'A', {});
    EXPECT_EQ(ListView_GetSelectedCount(history), 0u) << "A alone selected rows";
    EXPECT_TRUE(press(history, 'A', {VK_CONTROL}));
    const int rows = ListView_GetItemCount(history);
    EXPECT_EQ(static_cast<int>(ListView_GetSelectedCount(history)), rows);

    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
    EXPECT_TRUE(press(history, 'C', {VK_CONTROL}));
    std::vector<size_t> all;
    for (int row = 0; row < rows; ++row) {
        all.push_back(static_cast<size_t>(row));
    }
    std::string copied;
    ASSERT_TRUE(OpenClipboard(nullptr));
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        copied = Narrow(static_cast<const wchar_t*>(GlobalLock(data)));
        GlobalUnlock(data);
    }
    CloseClipboard();
    EXPECT_EQ(copied, Form->Controller().HistoryCopyText(all));
    EXPECT_NE(copied.find("not_running_tool.exe"), std::string::npos) << copied;
}

// The grid and the pages share the window's height: a higher window gives the History more
// rows, and dragging the band between them moves the room from one to the other, never below the
// pages' designed height.
TEST_F(AppFormTest, TheGridAndThePagesShareTheHeightAtTheSplitter) {
    ASSERT_TRUE(Start());
    HWND grid = Form->Control(cmd::Grid);
    HWND history = Form->Control(cmd::HistoryList);
    HWND pages = Form->Control(cmd::Pages);
    auto height = [](HWND control) {
        RECT rect{};
        GetWindowRect(control, &rect);
        return rect.bottom - rect.top;
    };
    auto top = [this](HWND control) {
        RECT rect{};
        GetWindowRect(control, &rect);
        MapWindowPoints(nullptr, Window(), reinterpret_cast<POINT*>(&rect), 2);
        return static_cast<int>(rect.top);
    };
    const int dpi = static_cast<int>(GetDpiForWindow(Window()));
    EXPECT_EQ(height(pages), MulDiv(118, dpi, 96));  // as designed, at the first size
    const int historyBefore = height(history);
    const int gridBefore = height(grid);

    RECT window{};
    GetWindowRect(Window(), &window);
    SetWindowPos(Window(), nullptr, 0, 0, window.right - window.left, (window.bottom - window.top) * 2,
                 SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_GT(height(history), historyBefore * 3 / 2) << "the History did not grow with the window";
    EXPECT_GT(height(grid), gridBefore * 3 / 2);

    // A drag of the band between them, 100 pixels up, and then far down.
    const int splitter = (top(grid) + height(grid) + top(pages)) / 2;
    const int pagesBefore = height(pages);
    SendMessageW(Window(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, splitter));
    SendMessageW(Window(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(20, splitter - 100));
    EXPECT_EQ(height(pages), pagesBefore + 100);
    SendMessageW(Window(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(20, splitter + 5000));
    EXPECT_EQ(height(pages), MulDiv(118, dpi, 96)) << "the pages went below their height";
    SendMessageW(Window(), WM_LBUTTONUP, 0, MAKELPARAM(20, splitter + 5000));
    // Released, the mouse moves nothing.
    SendMessageW(Window(), WM_MOUSEMOVE, 0, MAKELPARAM(20, splitter - 100));
    EXPECT_EQ(height(pages), MulDiv(118, dpi, 96));
    // A press elsewhere starts no drag.
    SendMessageW(Window(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 2));
    SendMessageW(Window(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(20, splitter - 100));
    SendMessageW(Window(), WM_LBUTTONUP, 0, MAKELPARAM(20, splitter - 100));
    EXPECT_EQ(height(pages), MulDiv(118, dpi, 96));
}

TEST_F(AppFormTest, OptionCommandsToggleAndWriteTheirKeys) {
    ASSERT_TRUE(Start());
    struct Case {
        UINT Command;
        const char* Key;
        const char* First;
        const char* Second;
    };
    const Case cases[] = {
        {cmd::AutoCheck, "AutoCheck", "OFF", "ON"},
        {cmd::DisplayCountdown, "DisplayCountdown", "OFF", "ON"},
        {cmd::MinimizeToSystemTray, "MinimizeToSystemTray", "ON", "OFF"},
        {cmd::RestartUnresponsiveApplications, "RestartUnresponsiveApplications", "OFF", "ON"},
        {cmd::RestartAtOnce, "RestartAtOnce", "OFF", "ON"},
        {cmd::NotifyFromTray, "NotifyFromTray", "OFF", "ON"},
        {cmd::KeepRunning, "KeepRunning", "ON", "OFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Key);
        const bool before = Checked(c.Command);
        Command(c.Command);
        EXPECT_EQ(Checked(c.Command), !before);
        EXPECT_EQ(Setting(c.Key), c.First);
        Command(c.Command);
        EXPECT_EQ(Checked(c.Command), before);
        EXPECT_EQ(Setting(c.Key), c.Second);
    }

    Command(cmd::RunWithoutStartDirectory);
    EXPECT_TRUE(Checked(cmd::RunWithoutStartDirectory));
    EXPECT_FALSE(Checked(cmd::UseExecutableDirectory));
    EXPECT_EQ(Setting("StartDirectory"), "RunWithoutStartDirectory");
    Command(cmd::UseExecutableDirectory);
    EXPECT_FALSE(Checked(cmd::RunWithoutStartDirectory));
    EXPECT_EQ(Setting("StartDirectory"), "UseExecutableDirectory");
}

// Each option of core's tables has its item in the menu, and the item shows the option's state,
// also after it was chosen.
TEST_F(AppFormTest, EveryOptionHasAnItemThatShowsItsState) {
    ASSERT_TRUE(Start());
    std::vector<TMenuOption> options;
    for (const TToggleOption& toggle : kToggleOptions) {
        options.push_back(toggle.Option);
    }
    for (const TStartDirectoryChoice& choice : kStartDirectoryChoices) {
        options.push_back(choice.Option);
    }
    for (TMenuOption option : options) {
        SCOPED_TRACE(static_cast<int>(option));
        const std::optional<UINT> command = TAppMenus::CommandOf(option);
        ASSERT_TRUE(command.has_value()) << "the option has no menu item";
        EXPECT_EQ(TAppMenus::OptionOfCommand(*command), option);
        EXPECT_EQ(Checked(*command), Form->Controller().IsChecked(option));
        Command(*command);
        EXPECT_EQ(Checked(*command), Form->Controller().IsChecked(option));
    }
}

// "Keep Perdurix Running" with a real guardian: a copy of perdurix.exe in the window's folder runs
// "/guard" over this test process while the item is checked, ends when it is unchecked, and ends
// when the session does (which this process survives: the guardian must not start a Perdurix).
TEST_F(AppFormTest, KeepPerdurixRunningStartsAndEndsTheGuardian) {
    const fs::path program = Folder / "perdurix.exe";
    ASSERT_TRUE(CopyFileW((testing::TestFolder() / "perdurix.exe").c_str(), program.c_str(), FALSE));
    const std::string executable = Narrow(program.wstring());
    TGuardianPort guardian(executable);
    Form = NewForm(executable, "", ExecutablePath(), &guardian);
    ASSERT_TRUE(Form->Create() && Form->Start());
    EXPECT_FALSE(Checked(cmd::KeepRunning));
    EXPECT_EQ(guardian.Link(), nullptr) << "the option is off by default: no guardian";

    const auto openGuardian = [&guardian]() -> TKernelHandle {
        const std::optional<uint32_t> id =
            guardian.Link() ? guardian.Link()->GuardianProcessId() : std::nullopt;
        return TKernelHandle(id ? OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, *id) : nullptr);
    };
    Command(cmd::KeepRunning);
    EXPECT_TRUE(Checked(cmd::KeepRunning));
    EXPECT_EQ(Setting("KeepRunning"), "ON");
    TKernelHandle first = openGuardian();
    ASSERT_TRUE(first) << "no guardian runs";
    EXPECT_EQ(WaitForSingleObject(first.Get(), 300), static_cast<DWORD>(WAIT_TIMEOUT))
        << "the guardian ended";

    Command(cmd::KeepRunning);
    EXPECT_FALSE(Checked(cmd::KeepRunning));
    EXPECT_EQ(Setting("KeepRunning"), "OFF");
    EXPECT_EQ(WaitForSingleObject(first.Get(), 5000), static_cast<DWORD>(WAIT_OBJECT_0))
        << "turned off, the guardian still runs";
    EXPECT_FALSE(guardian.Link()->Guarding());

    Command(cmd::KeepRunning);
    TKernelHandle second = openGuardian();
    ASSERT_TRUE(second) << "turned on again, no guardian runs";
    SendMessageW(Window(), WM_ENDSESSION, TRUE, 0);
    const bool ended = WaitForSingleObject(second.Get(), 5000) == WAIT_OBJECT_0;
    if (!ended) {
        TerminateProcess(second.Get(), 9);
    }
    EXPECT_TRUE(ended) << "the session ended, and the guardian still runs";
    Form.reset();  // before the port it was given
}

// "Start with Windows" is checked as the Run key stands each time the menu "Options" opens, so
// that a change made elsewhere shows; a click writes or removes the value, never settings.ini.
TEST_F(AppFormTest, StartWithWindowsFollowsTheRunKeyWhenTheOptionsMenuOpens) {
    ASSERT_TRUE(Start());
    const std::string command = "\"" + Narrow((Folder / "perdurix.exe").wstring()) + "\" /auto";
    auto opening = [this](int position) {
        SendMessageW(Window(), WM_INITMENUPOPUP,
                     reinterpret_cast<WPARAM>(GetSubMenu(Form->MainMenu(), position)),
                     MAKELPARAM(position, FALSE));
    };
    EXPECT_FALSE(Checked(cmd::StartWithWindows));
    RunKey.Values["Perdurix"] = command;
    opening(0);  // "File" has nothing to read
    EXPECT_FALSE(Checked(cmd::StartWithWindows));
    opening(1);
    EXPECT_TRUE(Checked(cmd::StartWithWindows));
    RunKey.Values.clear();
    opening(1);
    EXPECT_FALSE(Checked(cmd::StartWithWindows));

    Command(cmd::StartWithWindows);
    EXPECT_EQ(RunKey.Values, (std::map<std::string, std::string>{{"Perdurix", command}}));
    EXPECT_TRUE(Checked(cmd::StartWithWindows));
    Command(cmd::StartWithWindows);
    EXPECT_TRUE(RunKey.Values.empty());
    EXPECT_FALSE(Checked(cmd::StartWithWindows));
    EXPECT_EQ(FilesInFolder(), std::vector<std::string>{});
    EXPECT_TRUE(Prompts.Messages.empty());
}

TEST_F(AppFormTest, AFailedRunKeyWriteShowsTheSystemsReasonAndLeavesTheMark) {
    ASSERT_TRUE(Start());
    RunKey.WriteFailure = "Access is denied.";
    Command(cmd::StartWithWindows);
    ShowPostedErrors();
    EXPECT_FALSE(Checked(cmd::StartWithWindows));
    EXPECT_TRUE(RunKey.Values.empty());
    ASSERT_EQ(Prompts.Messages.size(), 1u);
    EXPECT_EQ(
        Prompts.Messages[0].Text,
        "Unable to write \"Perdurix\" to HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"
        "\r\nWindows reported an error: Access is denied (code 5)");
    EXPECT_EQ(Prompts.Messages[0].Caption, "Perdurix");
    EXPECT_EQ(Prompts.Messages[0].Kind, MessageKind::Error);
}

TEST_F(AppFormTest, AutoCheckShowsAndHidesThePeriodRow) {
    ASSERT_TRUE(Start());
    HWND periodRow = GetParent(Form->Control(cmd::PeriodEdit));
    RECT before{};
    GetWindowRect(Form->Control(cmd::Grid), &before);
    Command(cmd::AutoCheck);
    EXPECT_FALSE(HasVisibleStyle(periodRow));
    RECT after{};
    GetWindowRect(Form->Control(cmd::Grid), &after);
    EXPECT_LT(after.top, before.top);  // the grid takes the row's place
    Command(cmd::AutoCheck);
    EXPECT_TRUE(HasVisibleStyle(periodRow));
}

TEST_F(AppFormTest, StoredSettingsApplyAtStart) {
    WriteFile(Folder / "settings.ini",
              "[Settings]\r\nPeriod=5\r\nAutoCheck=OFF\r\nDisplayCountdown=off\r\nMinimizeToSystemTray=ON\r\n"
              "RestartUnresponsiveApplications=OFF\r\nStartDirectory=RunWithoutStartDirectory\r\n");
    ASSERT_TRUE(Start());
    EXPECT_EQ(ControlText(cmd::PeriodEdit), "10");
    EXPECT_EQ(Setting("Period"), "10");
    EXPECT_FALSE(Checked(cmd::AutoCheck));
    EXPECT_FALSE(HasVisibleStyle(GetParent(Form->Control(cmd::PeriodEdit))));
    EXPECT_TRUE(Checked(cmd::DisplayCountdown));  // only the exact "OFF" turns it off
    EXPECT_TRUE(Checked(cmd::MinimizeToSystemTray));
    EXPECT_FALSE(Checked(cmd::RestartUnresponsiveApplications));
    EXPECT_TRUE(Checked(cmd::RunWithoutStartDirectory));
    EXPECT_FALSE(Checked(cmd::UseExecutableDirectory));
}

TEST_F(AppFormTest, ListFileFillsTheGrid) {
    WriteFile(Folder / "list.csv", "notepad.exe;C:\\Windows\\notepad.exe;\r\nSpooler;[SERVICE];\r\n");
    ASSERT_TRUE(Start());
    HWND grid = Form->Control(cmd::Grid);
    ASSERT_EQ(ListView_GetItemCount(grid), 3);
    EXPECT_EQ(GridText(0, 0), "notepad.exe");
    EXPECT_EQ(GridText(0, 1), "C:\\Windows\\notepad.exe");
    EXPECT_EQ(GridText(1, 1), "[SERVICE]");
    EXPECT_EQ(GridText(2, 0), "");
}

TEST_F(AppFormTest, PeriodFieldWritesAndIsForcedIntoRangeWhenLeft) {
    ASSERT_TRUE(Start());
    HWND edit = Form->Control(cmd::PeriodEdit);
    SetWindowTextW(edit, L"5");  // as typed: the change is taken at once
    EXPECT_EQ(Setting("Period"), "5");
    EXPECT_EQ(Form->Controller().Countdown(), 11);  // armed within range
    SendMessageW(Window(), WM_COMMAND, MAKEWPARAM(cmd::PeriodEdit, EN_KILLFOCUS),
                 reinterpret_cast<LPARAM>(edit));
    EXPECT_EQ(ControlText(cmd::PeriodEdit), "10");
    EXPECT_EQ(Setting("Period"), "10");
}

// The tick shows what is left until the watch thread's next cycle, a period and a second after
// the first one ended (a second may pass on the real clock meanwhile).
TEST_F(AppFormTest, CountdownTicksOnTheButton) {
    ASSERT_TRUE(Start());
    EndStartCycle();
    SendMessageW(Window(), WM_TIMER, TAppForm::kCountdownTimer, 0);
    const int64_t left = Form->Controller().Countdown();
    EXPECT_GE(left, 59);
    EXPECT_LE(left, 61);
    EXPECT_EQ(ControlText(cmd::CheckNow), "Check Now (" + std::to_string(left) + " seconds)");
    Command(cmd::DisplayCountdown);
    EXPECT_EQ(ControlText(cmd::CheckNow), "Check Now");
}

TEST_F(AppFormTest, MinimisingGoesToTheTrayOnlyWithTheOption) {
    ASSERT_TRUE(Start());
    Form->Show(SW_SHOWNORMAL);
    ShowWindow(Window(), SW_MINIMIZE);
    EXPECT_TRUE(IsWindowVisible(Window()) != FALSE);  // to the taskbar
    EXPECT_FALSE(Form->TrayIconShown());
    ShowWindow(Window(), SW_RESTORE);

    Command(cmd::MinimizeToSystemTray);
    ShowWindow(Window(), SW_MINIMIZE);
    EXPECT_FALSE(IsWindowVisible(Window()));
    EXPECT_TRUE(Form->TrayIconShown());

    SendMessageW(Window(), msg::kTrayIcon, 1, WM_LBUTTONUP);
    EXPECT_TRUE(IsWindowVisible(Window()) != FALSE);
    EXPECT_FALSE(IsIconic(Window()));
    EXPECT_FALSE(Form->TrayIconShown());
}

TEST_F(AppFormTest, AutoSwitchMinimisesOnlyWhenExactlyFirst) {
    const struct {
        const char* Argument;
        bool Minimised;
    } cases[] = {{"/auto", true}, {"/AUTO", false}, {"", false}, {"auto", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Argument);
        ASSERT_TRUE(Start(c.Argument));
        Form->Show(SW_SHOWNORMAL);
        SendMessageW(Window(), WM_TIMER, TAppForm::kAutoSwitchTimer, 0);
        EXPECT_EQ(IsIconic(Window()) != FALSE, c.Minimised);
        Form.reset();
    }
}

TEST_F(AppFormTest, ResetToDefaultsAsksThenRemovesBothFilesAndRestarts) {
    WriteFile(Folder / "list.csv", "a.exe;C:\\a.exe;\r\n");
    WriteFile(Folder / "settings.ini", "[Settings]\r\nAutoCheck=OFF\r\n");
    ASSERT_TRUE(Start("/auto"));

    Prompts.Answer = false;
    Command(cmd::ResetToDefaults);
    ASSERT_EQ(Prompts.Questions.size(), 1u);
    EXPECT_EQ(Prompts.Questions[0],
              std::make_pair(std::string("Restart Application?"), std::string("Confirmation")));
    EXPECT_TRUE(fs::exists(Folder / "list.csv") && fs::exists(Folder / "settings.ini"));
    EXPECT_TRUE(Shell.Calls.empty());
    EXPECT_FALSE(TakeQuitMessage());

    WriteFile(Folder / "list.csv.reset.bak", "older.exe;C:\\older.exe;\r\n");  // an earlier reset's
    Prompts.Answer = true;
    Command(cmd::ResetToDefaults);
    EXPECT_FALSE(fs::exists(Folder / "list.csv"));
    EXPECT_FALSE(fs::exists(Folder / "settings.ini"));
    std::ifstream copy(Folder / "list.csv.reset.bak", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), "a.exe;C:\\a.exe;\r\n");
    ASSERT_EQ(Shell.Calls.size(), 1u);
    EXPECT_EQ(Shell.Calls[0].File, (Folder / "perdurix.exe").wstring());
    // "/auto" is not passed on: the new instance only hears that the list was kept.
    EXPECT_EQ(Shell.Calls[0].Parameters, L"/afterreset");
    EXPECT_EQ(Shell.Calls[0].Show, SW_SHOWNORMAL);
    EXPECT_TRUE(TakeQuitMessage());
}

TEST_F(AppFormTest, OnlineHelpOpensTheProductPageHidden) {
    ASSERT_TRUE(Start());
    Command(cmd::OnlineHelp);
    ASSERT_EQ(Shell.Calls.size(), 1u);
    EXPECT_EQ(Shell.Calls[0].File, L"https://www.example.com/help/perdurix/");
    EXPECT_EQ(Shell.Calls[0].Verb, L"open");
    EXPECT_EQ(Shell.Calls[0].Owner, GetDesktopWindow());
    EXPECT_EQ(Shell.Calls[0].Show, SW_HIDE);
}

TEST_F(AppFormTest, ExitAndCloseEndTheLoopWithoutWriting) {
    for (UINT message : {UINT{WM_COMMAND}, UINT{WM_CLOSE}}) {
        ASSERT_TRUE(Start());
        if (message == WM_COMMAND) {
            Command(cmd::Exit);
        } else {
            SendMessageW(Window(), WM_CLOSE, 0, 0);
        }
        EXPECT_TRUE(TakeQuitMessage());
        Form.reset();
    }
    EXPECT_EQ(FilesInFolder(), std::vector<std::string>{});
}

TEST_F(AppFormTest, AFailedSettingsWriteIsShownAndTheProgramCarriesOn) {
    fs::create_directories(Folder / "settings.ini");  // a folder where the file should be
    ASSERT_TRUE(Start());
    Command(cmd::AutoCheck);
    ShowPostedErrors();
    ASSERT_EQ(Prompts.Messages.size(), 1u);
    EXPECT_EQ(Prompts.Messages[0].Text, "Unable to write to " + Narrow((Folder / "settings.ini").wstring()));
    EXPECT_EQ(Prompts.Messages[0].Caption, "Perdurix");
    EXPECT_EQ(Prompts.Messages[0].Kind, MessageKind::Error);
    EXPECT_FALSE(Checked(cmd::AutoCheck));  // the new state stays in effect
}

TEST_F(AppFormTest, UnreadableVersionBlockStopsTheStartWithAMessage) {
    const fs::path noVersion = Folder / "plain.txt";
    WriteFile(noVersion, "no version block here");
    EXPECT_FALSE(Start("", Narrow(noVersion.wstring())));
    ASSERT_EQ(Prompts.Messages.size(), 1u);
    EXPECT_NE(Prompts.Messages[0].Text.find("version information"), std::string::npos);
    EXPECT_EQ(FilesInFolder(), std::vector<std::string>{"plain.txt"});
}

std::string StatusText(HWND statusBar) {
    wchar_t text[512] = {};
    SendMessageW(statusBar, SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(text));
    return Narrow(text);
}

// The instance that a reset started says where the list is, in its status bar, past its first
// check, and starts as a window: the argument is no "/auto".
TEST_F(AppFormTest, TheInstanceAResetStartedSaysWhereItKeptTheList) {
    WriteFile(Folder / "list.csv.reset.bak", "a.exe;C:\\a.exe;\r\n");
    ASSERT_TRUE(Start("/afterreset"));
    SendMessageW(Window(), WM_TIMER, TAppForm::kAutoSwitchTimer, 0);
    EXPECT_FALSE(IsIconic(Window()));
    const std::string told =
        "Reset to Defaults kept your list in " + Narrow((Folder / "list.csv.reset.bak").wstring());
    EXPECT_EQ(StatusText(Form->Control(cmd::StatusBar)), told);
    EndStartCycle();
    EXPECT_EQ(StatusText(Form->Control(cmd::StatusBar)), told) << "until the next check";
    CheckNowAndWait();
    EXPECT_EQ(StatusText(Form->Control(cmd::StatusBar)), kEmptyListHint);
}

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The pause is checked in the menu bar and in the tray menu alike, says until when in the status
// bar, and leaves the settings file as it was: a new start of the program watches.
// The user's policies, as an administrator's Group Policy writes them; gone again at the end.
class UserPolicies {
  public:
    UserPolicies() { RegDeleteTreeW(HKEY_CURRENT_USER, TestPolicyKey().c_str()); }
    ~UserPolicies() { RegDeleteTreeW(HKEY_CURRENT_USER, TestPolicyKey().c_str()); }
    void Set(const wchar_t* name, DWORD value) {
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, TestPolicyKey().c_str(), name, REG_DWORD, &value,
                                  sizeof(value)),
                  ERROR_SUCCESS);
    }
};

TEST_F(AppFormTest, WhatAPolicySetsIsGreyedSaysWhoSetItAndExitOnlyHidesTheWindow) {
    UserPolicies policies;
    policies.Set(L"DisableExit", 1);
    policies.Set(L"DisableListEditing", 1);
    policies.Set(L"DisableFeedback", 1);
    policies.Set(L"RestartAtOnce", 0);
    ASSERT_TRUE(Start());
    for (UINT greyed : {cmd::Exit, cmd::SendFeedback, cmd::ResetToDefaults, cmd::RestartAtOnce}) {
        EXPECT_NE(MenuState(greyed) & MF_GRAYED, 0u) << greyed;
    }
    for (UINT open : {cmd::AutoCheck, cmd::About, cmd::ExportToFile}) {
        EXPECT_EQ(MenuState(open) & MF_GRAYED, 0u) << open;
    }
    EXPECT_NE(GetMenuState(Form->TrayMenu(), cmd::TrayExit, MF_BYCOMMAND) & MF_GRAYED, 0u);
    EXPECT_NE(GetMenuState(Form->GridMenu(), cmd::Delete, MF_BYCOMMAND) & MF_GRAYED, 0u);
    EXPECT_FALSE(IsWindowEnabled(Form->Control(cmd::InsertToList)));
    EXPECT_FALSE(Form->Controller().IsChecked(TMenuOption::RestartAtOnce));

    // Pointing at a greyed item tells who holds it.
    SendMessageW(Window(), WM_MENUSELECT, MAKEWPARAM(cmd::Exit, MF_GRAYED | MF_MOUSESELECT),
                 reinterpret_cast<LPARAM>(Form->MainMenu()));
    EXPECT_EQ(StatusText(Form->Control(cmd::StatusBar)), kSetByAdministrator);

    // Exit, from the menu or its key, and the close box leave the program running.
    ShowWindow(Window(), SW_SHOW);
    Command(cmd::Exit);
    Command(cmd::RestartAtOnce);
    EXPECT_FALSE(Form->Controller().IsChecked(TMenuOption::RestartAtOnce));
    SendMessageW(Window(), WM_CLOSE, 0, 0);
    EXPECT_FALSE(TakeQuitMessage());
    EXPECT_TRUE(IsWindow(Window()));
    EXPECT_FALSE(IsWindowVisible(Window()));
}

TEST_F(AppFormTest, PauseWatchingIsCheckedInBothMenusAndNeverStored) {
    ASSERT_TRUE(Start());
    const fs::path settings = Folder / "settings.ini";
    WriteFile(settings, "[Settings]\r\nPeriod=60\r\n");
    HMENU tray = GetSubMenu(Form->TrayMenu(), 0);
    auto trayChecked = [&] {
        return (GetMenuState(tray, cmd::PauseWatching, MF_BYCOMMAND) & MF_CHECKED) != 0;
    };
    EXPECT_FALSE(Checked(cmd::PauseWatching));
    EXPECT_FALSE(trayChecked());

    const auto before = std::chrono::system_clock::now() + std::chrono::minutes(15);
    Command(cmd::PauseWatching);
    const auto after = std::chrono::system_clock::now() + std::chrono::minutes(15);
    EXPECT_TRUE(Checked(cmd::PauseWatching));
    EXPECT_TRUE(trayChecked());
    HWND statusBar = Form->Control(cmd::StatusBar);
    const std::string prefix = "Watching paused until ";
    ASSERT_TRUE(PumpUntil([&] { return StatusText(statusBar).rfind(prefix, 0) == 0; }))
        << StatusText(statusBar);
    // Fifteen minutes from now, as the time of day in the user's own format.
    const std::string shown = StatusText(statusBar).substr(prefix.size());
    EXPECT_TRUE(shown == Environment.FormatLocalTime(before, TTimeFormat::TimeOfDay) ||
                shown == Environment.FormatLocalTime(after, TTimeFormat::TimeOfDay))
        << shown;

    // From the tray menu, the same command turns it off.
    SendMessageW(Window(), WM_COMMAND, MAKEWPARAM(cmd::PauseWatching, 0), 0);
    EXPECT_FALSE(Checked(cmd::PauseWatching));
    EXPECT_FALSE(trayChecked());
    EXPECT_TRUE(PumpUntil([&] { return StatusText(statusBar).rfind(prefix, 0) != 0; }))
        << StatusText(statusBar);
    EXPECT_EQ(ReadBytes(settings), "[Settings]\r\nPeriod=60\r\n");
}

// Another program holds the list file open without sharing while Perdurix starts, and longer:
// no box, the start goes on, and the first check cycle after it lets go reads it.
TEST_F(AppFormTest, AListFileHeldThroughTheStartIsReadAtTheNextCheck) {
    const fs::path list = Folder / "list.csv";
    WriteFile(Folder / "tool.exe", "");
    const std::string entry = "perdurix_win_tests.exe;" + Narrow((Folder / "tool.exe").wstring()) + ";\r\n";
    WriteFile(list, entry);
    TFileHandle holder(CreateFileW(list.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_NE(holder.Get(), INVALID_HANDLE_VALUE);
    ASSERT_TRUE(Start());
    EXPECT_TRUE(Prompts.Messages.empty());
    const std::string status = StatusText(Form->Control(cmd::StatusBar));
    EXPECT_NE(status.find(Narrow(list.wstring())), std::string::npos) << status;
    EXPECT_NE(status.find("as soon as it can"), std::string::npos) << status;
    EXPECT_EQ(ListView_GetItemCount(Form->Control(cmd::Grid)), 1);
    EXPECT_TRUE(Form->Controller().WatchList().IsProtectingUnreadFile());

    Command(cmd::CheckNow);
    EXPECT_TRUE(Form->Controller().WatchList().IsProtectingUnreadFile());
    // The save asks first; declined, the file keeps the user's list.
    Prompts.Answer = false;
    EXPECT_FALSE(Form->Controller().WatchList().SaveList(Narrow(list.wstring())));
    EXPECT_EQ(Prompts.Questions.size(), 1u);

    holder.Reset();
    Command(cmd::CheckNow);
    EXPECT_FALSE(Form->Controller().WatchList().IsProtectingUnreadFile());
    ASSERT_EQ(ListView_GetItemCount(Form->Control(cmd::Grid)), 2);
    EXPECT_EQ(GridText(0, 0), "perdurix_win_tests.exe");
    EXPECT_EQ(StatusText(Form->Control(cmd::StatusBar)),
              "The list file " + Narrow(list.wstring()) + " has been read.");
    EXPECT_EQ(ReadBytes(list), entry);
    EXPECT_TRUE(Prompts.Messages.empty());
}

// Held for a moment only (a virus scanner looking at it): read during the start.
TEST_F(AppFormTest, AListFileHeldForAMomentIsReadDuringTheStart) {
    const fs::path list = Folder / "list.csv";
    WriteFile(list, "a.exe;C:\\a.exe;\r\n");
    TFileHandle holder(CreateFileW(list.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_NE(holder.Get(), INVALID_HANDLE_VALUE);
    std::thread release([holder = std::move(holder)]() mutable {
        Sleep(600);
        holder.Reset();
    });
    const bool started = Start();
    release.join();
    ASSERT_TRUE(started);
    EXPECT_FALSE(Form->Controller().WatchList().IsProtectingUnreadFile());
    ASSERT_EQ(ListView_GetItemCount(Form->Control(cmd::Grid)), 2);
    EXPECT_EQ(GridText(0, 0), "a.exe");
    EXPECT_EQ(StatusText(Form->Control(cmd::StatusBar)), "");
    EXPECT_TRUE(Prompts.Messages.empty());
}

// Every byte the ANSI code page defines is taken in, so an ordinary list never gets a copy.
TEST_F(AppFormTest, AnsiListWithEveryCharacterOfTheCodePageIsTakenInWhole) {
    CPINFO info{};
    ASSERT_TRUE(GetCPInfo(CP_ACP, &info));
    if (info.MaxCharSize != 1) {
        GTEST_SKIP() << "a multi-byte ANSI code page";
    }
    std::string name;
    for (int byte = 0x20; byte <= 0xFF; ++byte) {
        if (byte != ';' && byte != ',') {
            name += static_cast<char>(byte);
        }
    }
    WriteFile(Folder / "list.csv", name + ",C:\\x.exe,\r\n");
    ASSERT_TRUE(Start());
    EXPECT_FALSE(Form->Controller().WatchList().IsKeepingPartlyReadFile());
    EXPECT_EQ(ListView_GetItemCount(Form->Control(cmd::Grid)), 2);
}

// A box asked for during the start shows once the message loop runs, not before.
TEST_F(AppFormTest, MessageAskedForLaterShowsFromTheMessageLoop) {
    ASSERT_TRUE(Start());
    Form->ShowMessageLater("first", "INFORMATION", MessageKind::Information);
    Form->ShowMessageLater("second", "WARNING", MessageKind::Warning);
    EXPECT_TRUE(Prompts.Messages.empty());
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageW(&message);
    }
    ASSERT_EQ(Prompts.Messages.size(), 2u);
    EXPECT_EQ(Prompts.Messages[0].Text, "first");
    EXPECT_EQ(Prompts.Messages[1].Caption, "WARNING");
}

// The cycle in the real window with the real process, service and window adapters; only the
// starts are recorded instead of carried out.
TEST_F(AppFormTest, CheckNowStartsWhatIsMissingThroughTheShell) {
    WriteFile(Folder / "tool.exe", "");
    const std::string tool = Narrow((Folder / "tool.exe").wstring());
    const std::string gone = Narrow((Folder / "gone.exe").wstring());
    WriteFile(Folder / "list.csv", "perdurix_win_tests.exe;" + tool + ";\r\n" +  // this test program runs
                                       "not_running_tool.exe;\"" + tool + "\" -x;\r\n" +
                                       "PerdurixNoSuchService;[SERVICE];\r\n" +  //
                                       "gone.exe;" + gone + ";\r\n");
    // Other test programs of this name run beside this one, and a window of theirs may not be
    // answering just then: the hung-program restart is not what this test is about.
    WriteFile(Folder / "settings.ini", "[Settings]\r\nRestartUnresponsiveApplications=OFF\r\n");
    ASSERT_TRUE(Start());
    // The start-up's own check has started them already, and "Check Now" does so again.
    EndStartCycle();
    ASSERT_EQ(Starter.Calls().size(), 2u);
    CheckNowAndWait();

    std::vector<testing::RecordingStarter::Call> calls = Starter.Calls();
    ASSERT_EQ(calls.size(), 4u);
    calls.erase(calls.begin(), calls.begin() + 2);
    const auto& start = calls[0];
    EXPECT_EQ(start.File, tool);
    EXPECT_EQ(start.Parameters, " -x");
    EXPECT_EQ(start.Directory, Narrow(Folder.wstring()));
    EXPECT_EQ(start.Show, TShowMode::Normal);
    const auto& net = calls[1];
    EXPECT_EQ(net.Tool, TSystemTool::Net);
    EXPECT_EQ(net.Parameters, "start \"PerdurixNoSuchService\"");
    EXPECT_EQ(net.Show, TShowMode::Normal);

    EXPECT_EQ(StatusText(Form->Control(cmd::StatusBar)), "File not found: " + gone);
    EXPECT_EQ(ControlText(cmd::CheckNow), "Check Now");
    EXPECT_EQ(Form->Controller().Countdown(), 61);
    EXPECT_FALSE(Form->Controller().CycleRunning());
}

// The busy cursor covers the window and its controls while a cycle runs, and only then.
TEST_F(AppFormTest, BusyCursorOverTheWholeWindow) {
    ASSERT_TRUE(Start());
    HCURSOR appStarting = LoadCursorW(nullptr, IDC_APPSTARTING);
    for (HWND over : {Window(), Form->Control(cmd::Grid), Form->Control(cmd::ProcessEdit)}) {
        Form->SetBusyCursor(true);
        SetCursor(nullptr);
        SendMessageW(Window(), WM_SETCURSOR, reinterpret_cast<WPARAM>(over),
                     MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        EXPECT_EQ(GetCursor(), appStarting);
        Form->SetBusyCursor(false);
        SetCursor(nullptr);
        SendMessageW(Window(), WM_SETCURSOR, reinterpret_cast<WPARAM>(over),
                     MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        EXPECT_NE(GetCursor(), appStarting);
    }
}

// Between cycles the status bar says when the entries were checked and how they stand; the
// hint comes back with the last entry deleted.
TEST_F(AppFormTest, TheStatusBarSumsUpTheLastCheck) {
    WriteFile(Folder / "tool.exe", "");
    WriteFile(Folder / "list.csv",
              "perdurix_win_tests.exe;" + Narrow((Folder / "tool.exe").wstring()) + ";\r\n");
    WriteFile(Folder / "settings.ini", "[Settings]\r\nRestartUnresponsiveApplications=OFF\r\n");
    ASSERT_TRUE(Start());
    EndStartCycle();
    const std::string status = StatusText(Form->Control(cmd::StatusBar));
    // The entry names this test's program, of which other tests run copies side by side: one of
    // their windows may be busy at the look, and then the entry counts as not responding.
    EXPECT_TRUE(std::regex_match(status, std::regex("Checked .+: 1 (running|not responding)"))) << status;
    EXPECT_TRUE(Starter.Calls().empty());

    TEntryList& entries = Form->Controller().WatchList().Entries;
    ASSERT_TRUE(entries.Remove(entries.At(0).Id));
    EXPECT_TRUE(PumpUntil([&] { return StatusText(Form->Control(cmd::StatusBar)) == kEmptyListHint; }))
        << StatusText(Form->Control(cmd::StatusBar));
}

TEST_F(AppFormTest, AnEmptyListSaysSoAndAutoCheckOffLeavesTheCountdownAlone) {
    WriteFile(Folder / "settings.ini", "[Settings]\r\nAutoCheck=OFF\r\n");
    ASSERT_TRUE(Start());
    const int64_t before = Form->Controller().Countdown();
    CheckNowAndWait();
    EXPECT_EQ(StatusText(Form->Control(cmd::StatusBar)), kEmptyListHint);
    EXPECT_EQ(Form->Controller().Countdown(), before);
    EXPECT_TRUE(Starter.Calls().empty());
}

TEST_F(AppFormTest, GridCommandsWorkOnTheSelectedRow) {
    // A helper under an image name that no other test runs, with a titled top-level window.
    const testing::RunningHelper helper(testing::HelperCopy("grid_helper.exe", Folder), L"GridHelper");
    ASSERT_NE(helper.Window(), nullptr);
    WriteFile(Folder / "list.csv",
              "grid_helper.exe;C:\\x.exe;\r\nno_such_program.exe;C:\\y.exe;\r\nno_such*;C:\\z.exe;\r\n");
    ASSERT_TRUE(Start());
    HWND grid = Form->Control(cmd::Grid);
    struct Case {
        int item;  // -1: nothing selected
        const char* text;
        const char* caption;
    };
    for (const Case& c : {Case{0, "Application is responding.", "INFORMATION"},
                          Case{1, "Application is not running!", "WARNING"},
                          Case{-1, "Application is not running!", "WARNING"}}) {
        SCOPED_TRACE(c.item);
        ListView_SetItemState(grid, -1, 0, LVIS_SELECTED);
        if (c.item >= 0) {
            ListView_SetItemState(grid, c.item, LVIS_SELECTED, LVIS_SELECTED);
        }
        Prompts.Messages.clear();
        Command(cmd::CheckResponsiveness);
        ASSERT_EQ(Prompts.Messages.size(), 1u);
        EXPECT_EQ(Prompts.Messages[0].Text, c.text);
        EXPECT_EQ(Prompts.Messages[0].Caption, c.caption);
    }

    // End Task without a selection beeps; with one it hands the name to taskkill, hidden.
    Command(cmd::EndTask);
    EXPECT_EQ(Prompts.Beeps, 1);
    EXPECT_TRUE(Shell.Calls.empty());
    ListView_SetItemState(grid, 1, LVIS_SELECTED, LVIS_SELECTED);
    Command(cmd::EndTask);
    ASSERT_EQ(Shell.Calls.size(), 1u);
    EXPECT_EQ(Shell.Calls[0].Owner, nullptr);
    EXPECT_EQ(Shell.Calls[0].File, InSystemFolder(L"taskkill.exe"));
    EXPECT_EQ(Shell.Calls[0].Parameters, L"/F /IM \"no_such_program.exe\"");
    EXPECT_EQ(Shell.Calls[0].Show, SW_HIDE);

    // A name that taskkill would take for a pattern ends nothing; the status bar says why.
    ListView_SetItemState(grid, -1, 0, LVIS_SELECTED);
    ListView_SetItemState(grid, 2, LVIS_SELECTED, LVIS_SELECTED);
    Command(cmd::EndTask);
    EXPECT_EQ(Shell.Calls.size(), 1u);
    EXPECT_EQ(Prompts.Beeps, 2);
    EXPECT_EQ(StatusText(Form->Control(cmd::StatusBar)),
              "Nothing ended: \"*\" or \"?\" would make taskkill end other programs too: no_such*");
}

// --- Editing the watch list ----------------------------------------------------------------

// The list file as the program left it.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void SelectItem(HWND grid, int item) {
    ListView_SetItemState(grid, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    if (item >= 0) {
        ListView_SetItemState(grid, item, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    }
}

// What a user's keystroke does: the message goes through the program's keyboard handling.
void PressKey(TAppForm& form, HWND target, WPARAM key) {
    for (UINT message : {UINT{WM_KEYDOWN}, UINT{WM_KEYUP}}) {
        MSG msg{target, message, key, 1, 0, {}};
        if (!form.PreTranslateMessage(msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

TEST_F(AppFormTest, InsertToListAddsTheFieldsAsTypedAndEmptiesThem) {
    ASSERT_TRUE(Start());
    SetWindowTextW(Form->Control(cmd::ProcessEdit), L" app.exe");
    SetWindowTextW(Form->Control(cmd::StartFileEdit), L"C:\\Program Files\\App\\app.exe ");
    Command(cmd::InsertToList);
    EXPECT_EQ(ListView_GetItemCount(Form->Control(cmd::Grid)), 2);
    EXPECT_EQ(GridText(0, 0), " app.exe");
    EXPECT_EQ(GridText(0, 1), "C:\\Program Files\\App\\app.exe ");
    EXPECT_EQ(GridText(1, 0), "");
    EXPECT_EQ(ControlText(cmd::ProcessEdit), "");
    EXPECT_EQ(ControlText(cmd::StartFileEdit), "");
    EXPECT_EQ(ReadFile(Folder / "list.csv"), " app.exe,C:\\Program Files\\App\\app.exe ,\r\n");

    // One empty field: the warning, and the other field keeps its text.
    SetWindowTextW(Form->Control(cmd::ProcessEdit), L"b.exe");
    Command(cmd::InsertToList);
    ASSERT_EQ(Prompts.Messages.size(), 1u);
    EXPECT_EQ(Prompts.Messages[0].Text, "No \"Search Process\" or \"Start File\" selected!");
    EXPECT_EQ(ControlText(cmd::ProcessEdit), "b.exe");
    EXPECT_EQ(ListView_GetItemCount(Form->Control(cmd::Grid)), 2);
}

// The error display gives the system's text and what became of the change; the entry stays in
// the grid and the fields keep their text.
TEST_F(AppFormTest, AFailedSaveSaysTheChangeIsKeptForTheNextSave) {
    fs::create_directories(Folder / "list.csv");  // a folder where the file should be
    ASSERT_TRUE(Start());
    SetWindowTextW(Form->Control(cmd::ProcessEdit), L"app.exe");
    SetWindowTextW(Form->Control(cmd::StartFileEdit), L"C:\\app.exe");
    Command(cmd::InsertToList);
    ShowPostedErrors();
    ASSERT_EQ(Prompts.Messages.size(), 1u);
    const std::string& text = Prompts.Messages[0].Text;
    const std::string kept = std::string("\r\n\r\n") + kChangeKeptText;
    ASSERT_GT(text.size(), kept.size()) << "the system's text comes first";
    EXPECT_TRUE(text.ends_with(kept)) << text;
    EXPECT_EQ(Prompts.Messages[0].Caption, "Perdurix");
    EXPECT_EQ(Prompts.Messages[0].Kind, MessageKind::Error);
    EXPECT_EQ(GridText(0, 0), "app.exe");
    EXPECT_EQ(ControlText(cmd::ProcessEdit), "app.exe");
}

TEST_F(AppFormTest, StartFileButtonPutsThePickedPathIntoTheField) {
    ASSERT_TRUE(Start());
    SetWindowTextW(Form->Control(cmd::StartFileEdit), L"D:\\Old\\old.exe");
    Dialogs.Answers = {std::string("C:\\My Programs\\new app.exe"), std::nullopt};
    Command(cmd::SelectStartFileButton);
    EXPECT_EQ(ControlText(cmd::StartFileEdit), "C:\\My Programs\\new app.exe");
    ASSERT_EQ(Dialogs.Asks.size(), 1u);
    EXPECT_EQ(Dialogs.Asks[0].second.InitialFolder, "D:\\Old");
    Command(cmd::SelectStartFileButton);  // cancelled: the field keeps its text
    EXPECT_EQ(ControlText(cmd::StartFileEdit), "C:\\My Programs\\new app.exe");
}

// Two edit dialogs on two rows, a row above both deleted meanwhile: each writes to its own.
TEST_F(AppFormTest, EditDialogsAreModelessAndEachWritesToItsOwnEntry) {
    WriteFile(Folder / "list.csv", "a.exe,C:\\a.exe,\r\nb.exe,C:\\b.exe,\r\nc.exe,C:\\c.exe,\r\n");
    ASSERT_TRUE(Start());
    HWND grid = Form->Control(cmd::Grid);
    SelectItem(grid, 1);
    Command(cmd::Edit);
    SelectItem(grid, 2);
    RECT row{};
    ASSERT_TRUE(ListView_GetItemRect(grid, 2, &row, LVIR_BOUNDS));
    const LPARAM at = MAKELPARAM((row.left + row.right) / 2, (row.top + row.bottom) / 2);
    SendMessageW(grid, WM_LBUTTONDBLCLK, MK_LBUTTON, at);  // NM_DBLCLK chooses "Edit..."
    SendMessageW(grid, WM_LBUTTONUP, 0, at);
    ASSERT_EQ(Form->EditForms().size(), 2u);
    TEditForm& b = *Form->EditForms()[0];
    TEditForm& c = *Form->EditForms()[1];
    EXPECT_TRUE(IsWindowEnabled(Window()));  // modeless
    RECT first{};
    RECT second{};
    GetWindowRect(b.Handle(), &first);
    GetWindowRect(c.Handle(), &second);
    EXPECT_GT(second.left, first.left);  // the second does not hide the first
    EXPECT_GT(second.top, first.top);
    wchar_t caption[32] = {};
    GetWindowTextW(b.Handle(), caption, 32);
    EXPECT_EQ(std::wstring(caption), L"Edit");
    RECT client{};
    GetClientRect(b.Handle(), &client);
    EXPECT_EQ(client.right, MulDiv(520, static_cast<int>(GetDpiForWindow(Window())), 96));
    EXPECT_EQ(client.bottom, MulDiv(360, static_cast<int>(GetDpiForWindow(Window())), 96));
    EXPECT_EQ(GetWindowLongW(b.Handle(), GWL_STYLE) & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0);
    wchar_t text[64] = {};
    GetWindowTextW(c.Control(TEditForm::kProcessEdit), text, 64);
    EXPECT_EQ(std::wstring(text), L"c.exe");

    SelectItem(grid, 0);
    Prompts.Answer = true;
    PressKey(*Form, grid, VK_DELETE);  // the Delete key asks as the menu item does
    ASSERT_EQ(Prompts.Questions.size(), 1u);
    EXPECT_EQ(Prompts.Questions[0].first, "Are you sure to delete item?");

    SetWindowTextW(c.Control(TEditForm::kProcessEdit), L"c2.exe ");
    SendMessageW(c.Handle(), WM_COMMAND, MAKEWPARAM(TEditForm::kOk, BN_CLICKED), 0);
    SetWindowTextW(b.Control(TEditForm::kDirectoryEdit), L"D:\\work");
    PressKey(*Form, b.Control(TEditForm::kDirectoryEdit), VK_RETURN);  // Enter presses OK
    EXPECT_EQ(ReadFile(Folder / "list.csv"), "b.exe,C:\\b.exe,D:\\work\r\nc2.exe ,C:\\c.exe,\r\n");
    EXPECT_EQ(GridText(0, 2), "D:\\work");
    EXPECT_EQ(GridText(1, 0), "c2.exe ");
    TakeQuitMessage();  // handles the dialogs' release
    EXPECT_TRUE(Form->EditForms().empty());
}

// Moved to a screen of twice the resolution: the frame Windows suggests, the rows and buttons
// twice as large, the columns as wide as the user left them, at the new resolution, and every
// control in the new font, also those in the rows and on the page "Add".
TEST_F(AppFormTest, FollowsAChangeOfResolution) {
    ASSERT_TRUE(Start());
    HWND grid = Form->Control(cmd::Grid);
    ListView_SetColumnWidth(grid, 0, 100);  // the user made the first column narrower
    const UINT twice = 2 * GetDpiForWindow(Window());
    RECT suggested{20, 10, 20 + 1100, 10 + 1000};
    SendMessageW(Window(), WM_DPICHANGED, MAKEWPARAM(twice, twice), reinterpret_cast<LPARAM>(&suggested));
    RECT frame{};
    GetWindowRect(Window(), &frame);
    EXPECT_TRUE(EqualRect(&frame, &suggested) != FALSE);
    RECT button{};
    GetWindowRect(Form->Control(cmd::CheckNow), &button);
    EXPECT_EQ(button.right - button.left, Scale(305, twice));
    EXPECT_EQ(button.bottom - button.top, Scale(25, twice));
    EXPECT_EQ(ListView_GetColumnWidth(grid, 0), 200);
    EXPECT_EQ(ListView_GetColumnWidth(grid, 1), Scale(196, twice));
    for (int id :
         {cmd::CheckNow, cmd::PeriodEdit, cmd::Grid, cmd::ProcessEdit, cmd::InsertToList, cmd::StatusBar}) {
        LOGFONTW font{};
        GetObjectW(reinterpret_cast<HFONT>(SendMessageW(Form->Control(id), WM_GETFONT, 0, 0)), sizeof(font),
                   &font);
        EXPECT_EQ(font.lfHeight, -MulDiv(8, static_cast<int>(twice), 72)) << id;
    }
}

TEST_F(AppFormTest, EditDialogRefusesBlankFieldsAndEscapeWritesNothing) {
    WriteFile(Folder / "list.csv", "a.exe,C:\\a.exe,\r\n");
    ASSERT_TRUE(Start());
    SelectItem(Form->Control(cmd::Grid), 0);
    Command(cmd::Edit);
    ASSERT_EQ(Form->EditForms().size(), 1u);
    TEditForm& form = *Form->EditForms()[0];
    SetWindowTextW(form.Control(TEditForm::kStartEdit), L"   ");
    SendMessageW(form.Handle(), WM_COMMAND, MAKEWPARAM(TEditForm::kOk, BN_CLICKED), 0);
    ASSERT_EQ(Prompts.Messages.size(), 1u);
    EXPECT_EQ(Prompts.Messages[0].Text, "Start field is empty!");
    EXPECT_TRUE(form.IsOpen());
    EXPECT_EQ(GetFocus(), form.Control(TEditForm::kStartEdit));
    PressKey(*Form, form.Control(TEditForm::kStartEdit), VK_ESCAPE);
    EXPECT_FALSE(form.IsOpen());
    EXPECT_EQ(GridText(0, 1), "C:\\a.exe");
    EXPECT_EQ(ReadFile(Folder / "list.csv"), "a.exe,C:\\a.exe,\r\n");

    // On a screen of twice the resolution the dialog's controls are twice as large.
    Command(cmd::Edit);
    ASSERT_EQ(Form->EditForms().size(), 1u);
    TEditForm& moved = *Form->EditForms()[0];
    RECT frame{0, 0, 900, 300};
    SendMessageW(moved.Handle(), WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&frame));
    RECT ok{};
    GetWindowRect(moved.Control(TEditForm::kOk), &ok);
    EXPECT_EQ(ok.right - ok.left, 150);
    SendMessageW(moved.Handle(), WM_CLOSE, 0, 0);
    TakeQuitMessage();

    // The empty last row and no selection open nothing.
    for (int item : {1, -1}) {
        SelectItem(Form->Control(cmd::Grid), item);
        Command(cmd::Edit);
    }
    EXPECT_TRUE(Form->EditForms().empty());
}

std::wstring WindowText(HWND window) {
    wchar_t text[512] = {};
    GetWindowTextW(window, text, 512);
    return text;
}

// The rules in fields of their own: filled from the fourth field, each label just before its
// field (so that its access key reaches it), the access keys unique, a bad value shown as it is
// typed and kept from the file, a good one written by OK.
TEST_F(AppFormTest, EditDialogShowsChecksAndWritesTheRules) {
    WriteFile(Folder / "list.csv", "a.exe,C:\\a.exe,,memory=200 stopped=1|2\r\nb.exe,C:\\b.exe,\r\n");
    ASSERT_TRUE(Start());
    SelectItem(Form->Control(cmd::Grid), 0);
    Command(cmd::Edit);
    ASSERT_EQ(Form->EditForms().size(), 1u);
    TEditForm& form = *Form->EditForms()[0];
    EXPECT_EQ(WindowText(form.Control(TEditForm::RuleEdit(TRuleField::Memory))), L"200");
    EXPECT_EQ(WindowText(form.Control(TEditForm::RuleEdit(TRuleField::Stopped))), L"1|2");
    EXPECT_EQ(WindowText(form.Control(TEditForm::RuleEdit(TRuleField::Port))), L"");

    std::set<wchar_t> keys;
    for (int field = 0; field < static_cast<int>(kRuleFieldCount); ++field) {
        HWND label = form.Control(TEditForm::kFirstRuleLabel + field);
        HWND edit = form.Control(TEditForm::kFirstRuleEdit + field);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(GetWindow(label, GW_HWNDNEXT), edit) << field;
        EXPECT_NE(GetWindowLongW(edit, GWL_STYLE) & WS_TABSTOP, 0) << field;
        const std::wstring text = WindowText(label);
        const size_t amp = text.find(L'&');
        ASSERT_NE(amp, std::wstring::npos) << field;
        EXPECT_TRUE(keys.insert(static_cast<wchar_t>(towlower(text[amp + 1]))).second)
            << "key used twice: " << field;
        RECT box{};
        GetWindowRect(edit, &box);
        EXPECT_GT(box.right - box.left, 0);
    }

    HWND port = form.Control(TEditForm::RuleEdit(TRuleField::Port));
    SetWindowTextW(port, L"70000");  // EN_CHANGE checks it as typed
    EXPECT_EQ(WindowText(form.Control(TEditForm::kRuleFault)), L"The port must be a number from 1 to 65535.");
    SendMessageW(form.Handle(), WM_COMMAND, MAKEWPARAM(TEditForm::kOk, BN_CLICKED), 0);
    EXPECT_TRUE(form.IsOpen());
    EXPECT_EQ(GetFocus(), port);
    EXPECT_EQ(ReadFile(Folder / "list.csv"),
              "a.exe,C:\\a.exe,,memory=200 stopped=1|2\r\nb.exe,C:\\b.exe,\r\n");

    SetWindowTextW(port, L"8080");
    EXPECT_EQ(WindowText(form.Control(TEditForm::kRuleFault)), L"");
    SetWindowTextW(form.Control(TEditForm::RuleEdit(TRuleField::Heartbeat)), L"C:\\My Logs");
    SendMessageW(form.Handle(), WM_COMMAND, MAKEWPARAM(TEditForm::kOk, BN_CLICKED), 0);
    EXPECT_FALSE(form.IsOpen());
    EXPECT_EQ(ReadFile(Folder / "list.csv"),
              "a.exe,C:\\a.exe,,memory=200 heartbeat=\"C:\\My Logs\" port=8080 "
              "stopped=1|2\r\nb.exe,C:\\b.exe,\r\n");
    EXPECT_TRUE(Prompts.Messages.empty());
    TakeQuitMessage();
}

// Rules that could not be read are shown whole in "Other rules" and go back as they stood.
TEST_F(AppFormTest, EditDialogKeepsRulesItCannotRead) {
    WriteFile(Folder / "list.csv", "a.exe,C:\\a.exe,,memory=lots  Port=1\r\n");
    ASSERT_TRUE(Start());
    SelectItem(Form->Control(cmd::Grid), 0);
    Command(cmd::Edit);
    ASSERT_EQ(Form->EditForms().size(), 1u);
    TEditForm& form = *Form->EditForms()[0];
    EXPECT_EQ(WindowText(form.Control(TEditForm::RuleEdit(TRuleField::Other))), L"memory=lots  Port=1");
    EXPECT_EQ(WindowText(form.Control(TEditForm::RuleEdit(TRuleField::Port))), L"");
    SetWindowTextW(form.Control(TEditForm::kStartEdit), L"C:\\a2.exe");
    SendMessageW(form.Handle(), WM_COMMAND, MAKEWPARAM(TEditForm::kOk, BN_CLICKED), 0);
    EXPECT_FALSE(form.IsOpen());
    EXPECT_EQ(ReadFile(Folder / "list.csv"), "a.exe,C:\\a2.exe,,memory=lots  Port=1\r\n");
    TakeQuitMessage();
}

TEST_F(AppFormTest, ShowInExplorerSelectsTheStartFile) {
    const fs::path program = Folder / "my app.exe";
    WriteFile(program, "MZ");
    WriteFile(Folder / "list.csv", "my app.exe," + program.string() + ",\r\nSpooler,[SERVICE],\r\n");
    ASSERT_TRUE(Start());
    SelectItem(Form->Control(cmd::Grid), 0);
    Command(cmd::ShowInExplorer);
    ASSERT_EQ(Shell.Calls.size(), 1u);
    EXPECT_EQ(Shell.Calls[0].Owner, Window());
    EXPECT_EQ(Shell.Calls[0].Verb, L"open");
    EXPECT_EQ(Shell.Calls[0].File, InWindowsFolder(L"explorer.exe"));
    EXPECT_EQ(Shell.Calls[0].Parameters, L"/select, \"" + program.wstring() + L"\"");
    EXPECT_EQ(Shell.Calls[0].Show, SW_SHOWNORMAL);
    SelectItem(Form->Control(cmd::Grid), 1);
    Command(cmd::ShowInExplorer);
    EXPECT_EQ(Prompts.Beeps, 1);
    EXPECT_EQ(Shell.Calls.size(), 1u);
}

TEST_F(AppFormTest, ExportWritesUtf8WithTheUsersSeparator) {
    WriteFile(Folder / "list.csv", "a.exe,C:\\a.exe,\r\n");
    ASSERT_TRUE(Start());
    const fs::path exported = Folder / "out.csv";
    Dialogs.Answers = {Narrow(exported.wstring())};
    Command(cmd::ExportToFile);
    const std::string separator = Environment.ListSeparator().substr(0, 1);
    EXPECT_EQ(ReadFile(exported),
              "\xEF\xBB\xBF"
              "a.exe" +
                  separator + "C:\\a.exe" + separator + "\r\n");
    ASSERT_EQ(Dialogs.Asks.size(), 1u);
    EXPECT_TRUE(Dialogs.Asks[0].first);
}

// --- One instance per data folder -------------------------------------------------------------

std::string Upper(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

TEST_F(AppFormTest, ASecondStartOnTheSameDataFolderStopsBeforeReadingAnything) {
    WriteFile(Folder / "list.csv", "a.exe;C:\\a.exe;\r\n");
    ASSERT_TRUE(Start());
    ASSERT_FALSE(Form->DataFolderInUse());
    const std::string folder = Narrow(Folder.wstring());
    std::string slashes = folder;
    std::replace(slashes.begin(), slashes.end(), '\\', '/');
    // A start that read this period would write it back brought into range.
    const std::string settings = "[Settings]\r\nPeriod=5\r\n";
    WriteFile(Folder / "settings.ini", settings);
    const std::string list = "a.exe;C:\\a.exe;\r\n";

    // The same folder by other spellings: letter case, separators, a doubled separator.
    for (const std::string& executable : {folder + "\\perdurix.exe", Upper(folder) + "\\PERDURIX.EXE",
                                          slashes + "/perdurix.exe", folder + "\\\\perdurix.exe"}) {
        SCOPED_TRACE(executable);
        auto second = NewForm(executable);
        EXPECT_FALSE(second->Create() && second->Start());
        EXPECT_TRUE(second->DataFolderInUse());
        EXPECT_EQ(second->Handle(), nullptr) << "no window is left";
        EXPECT_EQ(second->DataFolderKey(), Form->DataFolderKey());
    }
    EXPECT_TRUE(Prompts.Messages.empty());
    EXPECT_EQ(Files.ReadAll(Narrow((Folder / "list.csv").wstring())), list);
    EXPECT_EQ(Files.ReadAll(Narrow((Folder / "settings.ini").wstring())), settings);
    EXPECT_EQ(Form->Controller().Entries().At(0).Fields.Process, "a.exe");

    // The folder is free again when the running instance's window is gone.
    Form.reset();
    Form = NewForm(folder + "\\perdurix.exe");
    EXPECT_TRUE(Form->Create() && Form->Start());
    EXPECT_FALSE(Form->DataFolderInUse());
}

TEST_F(AppFormTest, ACopyInAnotherFolderRunsBeside) {
    ASSERT_TRUE(Start());
    const fs::path other = Folder / "other copy";
    fs::create_directories(other);
    WriteFile(other / "list.csv", "b.exe;C:\\b.exe;\r\n");
    auto beside = NewForm(Narrow((other / "perdurix.exe").wstring()));
    ASSERT_TRUE(beside->Create() && beside->Start());
    EXPECT_FALSE(beside->DataFolderInUse());
    EXPECT_NE(beside->DataFolderKey(), Form->DataFolderKey());
    EXPECT_EQ(beside->Controller().Entries().At(0).Fields.Process, "b.exe");
}

TEST_F(AppFormTest, TheRunningInstanceComesForwardForItsOwnDataFolderOnly) {
    ASSERT_TRUE(Start());
    Form->Show(SW_SHOWNORMAL);
    Command(cmd::MinimizeToSystemTray);
    ShowWindow(Window(), SW_MINIMIZE);
    ASSERT_TRUE(Form->TrayIconShown());

    const fs::path other = Folder / "other";
    fs::create_directories(other);
    EXPECT_FALSE(ShowRunningInstance(DataFolderKeyOf(Narrow(other.wstring()))));
    EXPECT_FALSE(IsWindowVisible(Window()));
    EXPECT_TRUE(Form->TrayIconShown());

    // Out of the notification area.
    EXPECT_TRUE(ShowRunningInstance(Form->DataFolderKey()));
    EXPECT_TRUE(IsWindowVisible(Window()) != FALSE);
    EXPECT_FALSE(IsIconic(Window()));
    EXPECT_FALSE(Form->TrayIconShown());

    // Off the taskbar.
    Command(cmd::MinimizeToSystemTray);
    ShowWindow(Window(), SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(Window()) && IsWindowVisible(Window()));
    EXPECT_TRUE(ShowRunningInstance(Form->DataFolderKey()));
    EXPECT_FALSE(IsIconic(Window()));
    EXPECT_FALSE(Form->TrayIconShown());

    // A maximised window stays as large as the user made it.
    ShowWindow(Window(), SW_MAXIMIZE);
    EXPECT_TRUE(ShowRunningInstance(Form->DataFolderKey()));
    EXPECT_TRUE(IsZoomed(Window()) != FALSE);

    // Another program's WM_COPYDATA to a window of this class is not taken for the request.
    const std::wstring key = Widen(Form->DataFolderKey());
    COPYDATASTRUCT foreign{1, static_cast<DWORD>(key.size() * sizeof(wchar_t)),
                           const_cast<wchar_t*>(key.data())};
    EXPECT_NE(SendMessageW(Window(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&foreign)), kShowRequestAnswer);
}

// Reset to Defaults starts the new instance before this one ends: by then the folder is free.
TEST_F(AppFormTest, ResetHandsTheDataFolderToTheNewInstance) {
    ASSERT_TRUE(Start());
    const std::string key = Form->DataFolderKey();
    bool freeAtTheStart = false;
    Shell.OnExecute = [&] { freeAtTheStart = !LockDataFolder(key).InUse; };
    Prompts.Answer = true;
    Command(cmd::ResetToDefaults);
    ASSERT_EQ(Shell.Calls.size(), 1u);
    EXPECT_TRUE(freeAtTheStart);
    EXPECT_TRUE(TakeQuitMessage());

    auto next = NewForm(Narrow((Folder / "perdurix.exe").wstring()));
    EXPECT_TRUE(next->Create() && next->Start())
        << "the new instance starts while the old window still exists";
    EXPECT_NE(Form->Handle(), nullptr);
}

RECT FrameOf(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect;
}

bool SameRect(const RECT& a, const RECT& b) {
    return EqualRect(&a, &b) != FALSE;
}

TEST_F(AppFormTest, TheWindowReopensAtItsPlaceWithItsWidthsAndSplitter) {
    ASSERT_TRUE(Start());
    Form->Show(SW_SHOWNORMAL);
    const int dpi = static_cast<int>(GetDpiForWindow(Window()));
    // A move and resize that the user ends, as the title bar's drag ends it.
    SetWindowPos(Window(), nullptr, 130, 90, 760, 600, SWP_NOZORDER);
    SendMessageW(Window(), WM_EXITSIZEMOVE, 0, 0);
    const RECT moved = FrameOf(Window());
    const std::string window = "Window";
    const auto kept = [&](const char* key) {
        return Profile.ReadString(Narrow((Folder / "settings.ini").wstring()), window, key, "<absent>");
    };
    EXPECT_EQ(kept("Left"), std::to_string(MulDiv(130, 96, dpi)));
    EXPECT_EQ(kept("Width"), std::to_string(MulDiv(760, 96, dpi)));
    EXPECT_EQ(kept("Maximized"), "OFF");

    // The end of a column's drag tells its new width before the header has it.
    HWND grid = Form->Control(cmd::Grid);
    HWND history = Form->Control(cmd::HistoryList);
    const auto endTrack = [&](HWND list, int column, int width) {
        HDITEMW item{};
        item.mask = HDI_WIDTH;
        item.cxy = width;
        NMHEADERW news{};
        news.hdr = {ListView_GetHeader(list), 0, HDN_ENDTRACKW};
        news.iItem = column;
        news.pitem = &item;
        SendMessageW(Window(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&news));
        ListView_SetColumnWidth(list, column, width);
    };
    endTrack(grid, 1, MulDiv(250, dpi, 96));
    endTrack(history, 2, MulDiv(300, dpi, 96));
    EXPECT_EQ(kept("GridColumns"), "162,250,164,130,70");
    EXPECT_EQ(kept("HistoryColumns"), "150,110,300");

    // The splitter dragged 60 pixels down and let go.
    HWND pages = Form->Control(cmd::Pages);
    RECT pagesRect = FrameOf(pages);
    MapWindowPoints(nullptr, Window(), reinterpret_cast<POINT*>(&pagesRect), 2);
    const int splitter = pagesRect.top - 2;
    SendMessageW(Window(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, splitter));
    SendMessageW(Window(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(20, splitter - 60));
    SendMessageW(Window(), WM_LBUTTONUP, 0, MAKELPARAM(20, splitter - 60));
    const LONG pagesHeight = FrameOf(pages).bottom - FrameOf(pages).top;
    EXPECT_NE(kept("Splitter"), "<absent>");

    Form.reset();
    ASSERT_TRUE(Start());
    Form->Show(SW_SHOWNORMAL);
    EXPECT_TRUE(SameRect(FrameOf(Window()), moved));
    EXPECT_FALSE(IsZoomed(Window()));
    EXPECT_EQ(ListView_GetColumnWidth(Form->Control(cmd::Grid), 1), MulDiv(250, dpi, 96));
    EXPECT_EQ(ListView_GetColumnWidth(Form->Control(cmd::Grid), 0), MulDiv(162, dpi, 96));
    EXPECT_EQ(ListView_GetColumnWidth(Form->Control(cmd::HistoryList), 2), MulDiv(300, dpi, 96));
    const RECT pagesAgain = FrameOf(Form->Control(cmd::Pages));
    EXPECT_NEAR(pagesAgain.bottom - pagesAgain.top, pagesHeight, 1);
}

TEST_F(AppFormTest, TheMaximisedStateIsKeptAndAMinimisedWindowCountsAsNormal) {
    ASSERT_TRUE(Start());
    Form->Show(SW_SHOWNORMAL);
    SetWindowPos(Window(), nullptr, 70, 60, 700, 540, SWP_NOZORDER);
    SendMessageW(Window(), WM_EXITSIZEMOVE, 0, 0);
    const RECT normal = FrameOf(Window());
    ShowWindow(Window(), SW_MAXIMIZE);
    ASSERT_TRUE(IsZoomed(Window()));
    const std::string window = "Window";
    const std::string file = Narrow((Folder / "settings.ini").wstring());
    EXPECT_EQ(Profile.ReadString(file, window, "Maximized", ""), "ON");

    Form.reset();
    ASSERT_TRUE(Start());
    Form->Show(SW_SHOWNORMAL);
    EXPECT_TRUE(IsZoomed(Window()));
    // Restored, it takes the frame it had before it was maximised, and says so.
    ShowWindow(Window(), SW_RESTORE);
    EXPECT_TRUE(SameRect(FrameOf(Window()), normal));
    EXPECT_EQ(Profile.ReadString(file, window, "Maximized", ""), "OFF");
    ShowWindow(Window(), SW_MINIMIZE);
    EXPECT_EQ(Profile.ReadString(file, window, "Maximized", ""), "OFF");

    Form.reset();
    ASSERT_TRUE(Start());
    Form->Show(SW_SHOWNORMAL);
    EXPECT_FALSE(IsZoomed(Window()));
    EXPECT_TRUE(SameRect(FrameOf(Window()), normal));
}

TEST_F(AppFormTest, APlaceOffEveryScreenOrAKeptPlaceDamagedOpensOnTheScreen) {
    ASSERT_TRUE(Start());
    const RECT designed = FrameOf(Window());
    Form.reset();
    MONITORINFO screen{};
    screen.cbSize = sizeof(screen);
    GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &screen);
    const RECT work = screen.rcWork;
    struct Case {
        const char* keys;
        bool designPlace;  // else brought into the work area at the kept size
    };
    const Case cases[] = {
        {"Left=30000\r\nTop=20000\r\nWidth=500\r\nHeight=400\r\n", false},
        {"Left=-30000\r\nTop=-20000\r\nWidth=500\r\nHeight=400\r\n", false},
        {"Left=10\r\nTop=10\r\nWidth=50000\r\nHeight=40000\r\n", false},
        {"Left=10\r\nTop=x\r\nWidth=500\r\nHeight=400\r\n", true},
        {"Left=10\r\nTop=10\r\nWidth=0\r\nHeight=400\r\n", true},
        {"Left=10\r\nTop=10\r\nWidth=500\r\n", true},
    };
    for (const Case& c : cases) {
        WriteFile(Folder / "settings.ini", std::string("[Window]\r\n") + c.keys + "GridColumns=1,2\r\n");
        ASSERT_TRUE(Start());
        const RECT frame = FrameOf(Window());
        if (c.designPlace) {
            EXPECT_TRUE(SameRect(frame, designed)) << c.keys;
        } else {
            EXPECT_TRUE(frame.left >= work.left && frame.top >= work.top && frame.right <= work.right &&
                        frame.bottom <= work.bottom)
                << c.keys << " opened at " << frame.left << "," << frame.top << "," << frame.right << ","
                << frame.bottom;
            EXPECT_GT(frame.right - frame.left, 0);
        }
        // The damaged widths leave the designed ones.
        EXPECT_EQ(ListView_GetColumnWidth(Form->Control(cmd::Grid), 0),
                  MulDiv(162, static_cast<int>(GetDpiForWindow(Window())), 96));
        Form.reset();
    }
}

TEST(ButtonDialog, CaptionsReplaceTheButtonsInTheirStandardOrder) {
    const std::vector<TButtonSpec> buttons =
        DialogButtons({TMsgDlgBtn::Cancel, TMsgDlgBtn::No, TMsgDlgBtn::Yes}, {"Sure", "Nope"});
    ASSERT_EQ(buttons.size(), 3u);
    EXPECT_EQ(buttons[0].Result, 6);
    EXPECT_EQ(buttons[0].Caption, L"Sure");
    EXPECT_EQ(buttons[1].Result, 7);
    EXPECT_EQ(buttons[1].Caption, L"Nope");
    EXPECT_EQ(buttons[2].Result, 2);
    EXPECT_EQ(buttons[2].Caption, L"Cancel");  // beyond the captions: the standard text
}

}  // namespace
}  // namespace perdurix::win

namespace perdurix::win {
namespace {

// The column beside "State" counts the starts of today; the empty last row says nothing.
TEST_F(AppFormTest, TheRestartsColumnStandsBesideTheState) {
    WriteFile(Folder / "list.csv", "a.exe;C:\\a.exe;\r\n");
    ASSERT_TRUE(Start());
    HWND grid = Form->Control(cmd::Grid);
    wchar_t caption[64] = {};
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT;
    column.pszText = caption;
    column.cchTextMax = 64;
    ASSERT_TRUE(ListView_GetColumn(grid, 4, &column));
    EXPECT_EQ(Narrow(caption), "Restarts");
    column.pszText = caption;
    ASSERT_TRUE(ListView_GetColumn(grid, 3, &column));
    EXPECT_EQ(Narrow(caption), "State");
    EXPECT_EQ(GridText(0, 4), "0");
    EXPECT_EQ(GridText(1, 4), "");
}

}  // namespace
}  // namespace perdurix::win
