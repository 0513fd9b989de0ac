// The windows on a machine with two screens: each dialog opens centred on the screen of the window
// it belongs to, not on the primary screen. run_monitor_tests.py gives Wine a second screen, larger
// than the primary one, and runs this program there.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/app/identity.h"
#include "core/watchlist/editing.h"
#include "core/watchlist/list_file.h"
#include "recorders.h"
#include "win/about/about_box.h"
#include "win/online/feedback_form.h"
#include "win/online/notice_box.h"
#include "win/platform/code_page.h"
#include "win/platform/environment.h"
#include "win/platform/file_store.h"
#include "win/platform/processes.h"
#include "win/platform/services.h"
#include "win/platform/shell_runner.h"
#include "win/sysinfo/form_list.h"
#include "win/ui/box_placement.h"
#include "win/ui/prompts.h"
#include "win/watchlist/edit_form.h"

namespace perdurix::win {
namespace {

using testing::RecordingPrompts;
using testing::RecordingShell;
using testing::ScriptedFileDialogs;

struct TScreen {
    HMONITOR Monitor;
    RECT Work;
    bool Primary;
};

std::vector<TScreen> Screens() {
    std::vector<TScreen> screens;
    EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR monitor, HDC, LPRECT, LPARAM found) -> BOOL {
            MONITORINFO info{};
            info.cbSize = sizeof(info);
            GetMonitorInfoW(monitor, &info);
            reinterpret_cast<std::vector<TScreen>*>(found)->push_back(
                {monitor, info.rcWork, (info.dwFlags & MONITORINFOF_PRIMARY) != 0});
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&screens));
    return screens;
}

POINT CentreOf(const RECT& rect) {
    return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

class NullEngineView : public IStatusView {
  public:
    void ShowStatusText(const std::string&) override {}
};

class TwoScreensTest : public ::testing::Test {
  protected:
    void SetUp() override {
        INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
        InitCommonControlsEx(&controls);
        const std::vector<TScreen> screens = Screens();
        ASSERT_EQ(screens.size(), 2u) << "run_monitor_tests.py gives Wine two screens";
        for (const TScreen& screen : screens) {
            (screen.Primary ? Primary : Second) = screen;
        }
        ASSERT_TRUE(Primary.Primary);
        ASSERT_FALSE(Second.Primary);
        // The owner stands in the corner of the second screen, off the primary one.
        Owner = CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP | WS_VISIBLE, Second.Work.right - 250,
                                Second.Work.bottom - 150, 200, 100, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(Owner, nullptr);
        ASSERT_EQ(MonitorFromWindow(Owner, MONITOR_DEFAULTTONULL), Second.Monitor);
        const POINT primaryCentre = CentreOf(Primary.Work);
        const POINT secondCentre = CentreOf(Second.Work);
        ASSERT_TRUE(std::abs(primaryCentre.x - secondCentre.x) > 50 &&
                    std::abs(primaryCentre.y - secondCentre.y) > 50)
            << "the screens' centres must lie apart to tell them from each other";
    }
    void TearDown() override {
        if (Owner != nullptr) {
            DestroyWindow(Owner);
        }
    }

    // Centred on `screen`'s work area, to a pixel of rounding.
    static void ExpectCentredOn(HWND window, const TScreen& screen) {
        RECT frame{};
        GetWindowRect(window, &frame);
        const POINT centre = CentreOf(frame);
        const POINT expected = CentreOf(screen.Work);
        EXPECT_LE(std::abs(centre.x - expected.x), 1)
            << "window centre " << centre.x << ", screen " << expected.x;
        EXPECT_LE(std::abs(centre.y - expected.y), 1)
            << "window centre " << centre.y << ", screen " << expected.y;
    }

    TSelectPorts SelectPorts() { return {Processes, Services, Files, Environment, Prompts, Dialogs}; }

    TScreen Primary{};
    TScreen Second{};
    HWND Owner = nullptr;
    RecordingPrompts Prompts;
    RecordingShell Shell;
    TWinProcessSystem Processes;
    TWinServiceManager Services;
    TWinFileStore Files;
    TWinCodePage CodePage;
    TWinEnvironment Environment;
    TWinShellRunner ShellRunner{Shell};
    ScriptedFileDialogs Dialogs;
    TListMode Mode = TListMode::ProcessList;
};

TEST_F(TwoScreensTest, SelectDialogOpensOnItsOwnersScreenAndWithoutOwnerOnThePrimaryOne) {
    TFormList over(TFormListContext{SelectPorts(), Mode, [](const TEntryFields&) {}});
    ASSERT_TRUE(over.Create(Owner));
    ExpectCentredOn(over.Handle(), Second);

    TFormList alone(TFormListContext{SelectPorts(), Mode, [](const TEntryFields&) {}});
    ASSERT_TRUE(alone.Create(nullptr));
    ExpectCentredOn(alone.Handle(), Primary);
}

TEST_F(TwoScreensTest, FeedbackWindowOpensOnItsOwnersScreen) {
    TFeedbackForm form(TFeedbackContext{nullptr, MakeIdentity("TANWICK", "Perdurix", 0x00030004),
                                        "https://example.invalid", &Prompts});
    ASSERT_TRUE(form.Create(Owner));
    ExpectCentredOn(form.Handle(), Second);
}

TEST_F(TwoScreensTest, AboutBoxOpensOnItsOwnersScreen) {
    TAboutBox box(
        TAboutBoxContext{Prompts, Shell, "C:\\perdurix\\perdurix.exe", "Perdurix", "3.4", "www.example.com"});
    ASSERT_TRUE(box.Create(Owner));
    ExpectCentredOn(box.Handle(), Second);
}

// The frame of the message box that `show` opens on this thread, taken from within the box's own
// loop, which then closes it.
RECT FrameOfBoxShownBy(const std::function<void()>& show) {
    static RECT frame;
    frame = RECT{};
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR, DWORD) {
        EnumThreadWindows(
            GetCurrentThreadId(),
            [](HWND window, LPARAM) -> BOOL {
                wchar_t name[16] = {};
                GetClassNameW(window, name, 16);
                if (std::wstring(name) != L"#32770" || !IsWindowVisible(window)) {
                    return TRUE;
                }
                GetWindowRect(window, &frame);
                PostMessageW(window, WM_COMMAND, IDOK, 0);
                return FALSE;
            },
            0);
    });
    show();
    KillTimer(nullptr, timer);
    return frame;
}

// Centred on the anchor, except where that would leave the work area: then at its edge.
void ExpectOverWithin(const RECT& box, const RECT& anchor, const RECT& work) {
    ASSERT_GT(box.right - box.left, 0) << "no box was seen";
    EXPECT_TRUE(box.left >= work.left && box.top >= work.top && box.right <= work.right &&
                box.bottom <= work.bottom)
        << "box " << box.left << "," << box.top << "," << box.right << "," << box.bottom;
    const POINT centre = CentreOf(box);
    const POINT expected = CentreOf(anchor);
    EXPECT_TRUE(std::abs(centre.x - expected.x) <= 1 || box.left == work.left || box.right == work.right)
        << "box centre " << centre.x << ", anchor " << expected.x;
    EXPECT_TRUE(std::abs(centre.y - expected.y) <= 1 || box.top == work.top || box.bottom == work.bottom)
        << "box centre " << centre.y << ", anchor " << expected.y;
}

TEST_F(TwoScreensTest, MessageBoxesOpenOverTheirOwnerOrTheMainWindowOrThePrimaryScreen) {
    TWinPrompts prompts;
    prompts.SetOwner(Owner);
    RECT owner{};
    GetWindowRect(Owner, &owner);
    // The owner stands in the second screen's corner: the box is over it as far as that screen
    // lets it be.
    const RECT shown =
        FrameOfBoxShownBy([&] { prompts.ShowMessage("Over its owner", "Perdurix", MessageKind::Warning); });
    ExpectOverWithin(shown, owner, Second.Work);
    EXPECT_EQ(MonitorFromRect(&shown, MONITOR_DEFAULTTONULL), Second.Monitor);

    // A box without an owner opens over the main window while it shows.
    TWinNoticeBox notice;
    const RECT overMain = FrameOfBoxShownBy([&] { notice.ShowNotice("Over the main window"); });
    ExpectOverWithin(overMain, owner, Second.Work);

    // With the main window hidden, on the primary screen's work area.
    ShowWindow(Owner, SW_HIDE);
    const RECT alone = FrameOfBoxShownBy([&] { notice.ShowNotice("On the primary screen"); });
    ExpectOverWithin(alone, Primary.Work, Primary.Work);
    EXPECT_LE(std::abs(CentreOf(alone).x - CentreOf(Primary.Work).x), 1);
    SetMainWindowForBoxes(nullptr);
}

// The edit dialogs are set down and right one after another, on the owner's screen.
TEST_F(TwoScreensTest, EditDialogsOpenOnTheirOwnersScreenOneBelowTheOther) {
    TWatchList list(Files, CodePage, Prompts);
    NullEngineView view;
    TListEditor editor(list, TEditorPorts{Prompts, Files, ShellRunner, Dialogs, Environment}, view);
    std::vector<std::unique_ptr<TEditForm>> forms;
    for (int cascade = 0; cascade < 2; ++cascade) {
        forms.push_back(std::make_unique<TEditForm>(
            TEditFormContext{editor, TEditTarget{TEntryId{}, {"a.exe", "C:\\a.exe", ""}}, Prompts, {}}));
        ASSERT_TRUE(forms.back()->Create(Owner, cascade));
    }
    ExpectCentredOn(forms[0]->Handle(), Second);
    RECT first{};
    RECT second{};
    GetWindowRect(forms[0]->Handle(), &first);
    GetWindowRect(forms[1]->Handle(), &second);
    EXPECT_GT(second.left, first.left);
    EXPECT_GT(second.top, first.top);
    RECT inside{};
    IntersectRect(&inside, &second, &Second.Work);
    EXPECT_TRUE(EqualRect(&inside, &second) != FALSE) << "the second dialog stays on the owner's screen";
}

}  // namespace
}  // namespace perdurix::win
