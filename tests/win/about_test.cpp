// The about box in-process: created as the main window creates it, driven with the messages a
// user's actions send, with message boxes and the shell recorded instead of shown.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "core/about/pictures.h"
#include "recorders.h"
#include "win/about/about_box.h"
#include "win/platform/handle.h"
#include "win/platform/strings.h"

namespace perdurix::win {
namespace {

using testing::RecordingPrompts;
using testing::RecordingShell;

namespace fs = std::filesystem;

std::string Text(HWND window) {
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    return Narrow(text);
}

// A control's place in its parent's client area.
RECT PlaceOf(HWND control) {
    RECT rect{};
    GetWindowRect(control, &rect);
    MapWindowPoints(HWND_DESKTOP, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

struct Box {
    int Left, Top, Width, Height;
};

::testing::AssertionResult IsPlaced(HWND control, Box expected) {
    const RECT rect = PlaceOf(control);
    const Box actual{rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
    if (actual.Left == expected.Left && actual.Top == expected.Top && actual.Width == expected.Width &&
        actual.Height == expected.Height) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "at " << actual.Left << "," << actual.Top << " " << actual.Width
                                         << " x " << actual.Height << ", expected " << expected.Left << ","
                                         << expected.Top << " " << expected.Width << " x " << expected.Height;
}

// The pixels a window shows, read back from its surface (0x00RRGGBB, rows from the top).
std::vector<uint32_t> Pixels(HWND window, int width, int height) {
    const TWindowDc source(window);
    const TMemoryDc memory(CreateCompatibleDC(source.Get()));
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    const TBitmap bitmap(CreateDIBSection(source.Get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    HGDIOBJ old = SelectObject(memory.Get(), bitmap.Get());
    BitBlt(memory.Get(), 0, 0, width, height, source.Get(), 0, 0, SRCCOPY);
    GdiFlush();
    const auto* first = static_cast<const uint32_t*>(bits);
    std::vector<uint32_t> pixels(first, first + static_cast<size_t>(width) * static_cast<size_t>(height));
    for (uint32_t& pixel : pixels) {
        pixel &= 0xFFFFFFu;
    }
    SelectObject(memory.Get(), old);
    return pixels;
}

void Pump() {
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message != WM_TIMER) {  // the tests tick the timers themselves
            DispatchMessageW(&message);
        }
    }
}

class AboutBoxTest : public ::testing::Test {
  protected:
    void SetUp() override {
        INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
        InitCommonControlsEx(&controls);
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        Folder = fs::path(temp) / ("perdurix-about-" + std::to_string(GetCurrentProcessId()) + "-" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(Folder);
        fs::create_directories(Folder);
    }
    void TearDown() override {
        About.reset();
        Pump();
        std::error_code ignored;
        fs::remove_all(Folder, ignored);
    }

    void Open(HWND owner = nullptr) {
        About = std::make_unique<TAboutBox>(TAboutBoxContext{Prompts, Shell,
                                                             Narrow((Folder / "perdurix.exe").wstring()),
                                                             "Perdurix", "3.4", "www.example.com"});
        ASSERT_TRUE(About->Create(owner));
    }
    HWND Window() const { return About->Handle(); }
    HWND Control(int id) const { return About->Control(id); }
    void Command(int id, int code = 0, HWND from = nullptr) {
        SendMessageW(Window(), WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(from));
    }
    RECT WindowRect() const {
        RECT rect{};
        GetWindowRect(Window(), &rect);
        return rect;
    }
    // Tells the box it moved to a screen of this resolution, with the rectangle Windows
    // suggests then: the designed client area at that resolution, at the screen's corner.
    void MoveToResolution(UINT dpi) {
        RECT suggested{0, 0, MulDiv(446, static_cast<int>(dpi), 96), MulDiv(374, static_cast<int>(dpi), 96)};
        AdjustWindowRectExForDpi(&suggested, static_cast<DWORD>(GetWindowLongPtrW(Window(), GWL_STYLE)),
                                 FALSE, static_cast<DWORD>(GetWindowLongPtrW(Window(), GWL_EXSTYLE)), dpi);
        OffsetRect(&suggested, -suggested.left, -suggested.top);
        SendMessageW(Window(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    }

    fs::path Folder;
    RecordingPrompts Prompts;
    RecordingShell Shell;
    std::unique_ptr<TAboutBox> About;
};

TEST_F(AboutBoxTest, OpensAsDesignedAt96Dpi) {
    Open();
    ASSERT_EQ(About->Dpi(), 96u) << "the tests run on a 96-dpi screen";
    EXPECT_EQ(Text(Window()), "About Perdurix");
    EXPECT_EQ(Text(Control(TAboutBox::kTitle)), "Perdurix 3.4");
    EXPECT_EQ(Text(Control(TAboutBox::kOk)), "OK");
    EXPECT_EQ(Text(Control(TAboutBox::kInfo)), "Info");
    EXPECT_EQ(Text(Control(TAboutBox::kHomeLink)), "www.example.com");

    // A tool window with a close box only, not resizable.
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(Window(), GWL_STYLE));
    const auto exStyle = static_cast<DWORD>(GetWindowLongPtrW(Window(), GWL_EXSTYLE));
    EXPECT_TRUE((exStyle & WS_EX_TOOLWINDOW) != 0);
    EXPECT_TRUE((style & WS_SYSMENU) != 0 && (style & WS_CAPTION) == WS_CAPTION);
    EXPECT_EQ(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME), 0u);
    EXPECT_FALSE(IsWindowVisible(Window())) << "shown by ShowModal";

    RECT client{};
    GetClientRect(Window(), &client);
    EXPECT_EQ(client.right, 446);
    EXPECT_EQ(client.bottom, 374);
    // Centred on the work area.
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const RECT outer = WindowRect();
    EXPECT_LE(std::abs((outer.left + outer.right) - (work.left + work.right)), 1);
    EXPECT_LE(std::abs((outer.top + outer.bottom) - (work.top + work.bottom)), 1);

    struct Case {
        const char* Name;
        int Id;
        Box Place;
    };
    const Case cases[] = {
        {"front panel", TAboutBox::kFrontPanel, {48, 42, 350, 291}},
        {"arrow", TAboutBox::kArrow, {3, 4, 344, 105}},
        {"frame", TAboutBox::kFrame, {9, 122, 34, 34}},
        {"logo", TAboutBox::kLogo, {10, 123, 32, 32}},
        {"title", TAboutBox::kTitle, {49, 122, 290, 40}},
        {"OK", TAboutBox::kOk, {49, 226, 122, 33}},
        {"Info", TAboutBox::kInfo, {177, 226, 122, 33}},
        {"home link", TAboutBox::kHomeLink, {4, 274, 342, 13}},
        {"PanelEgg", TAboutBox::kPicturePanel, {61, 77, 324, 220}},  // centred in 446 x 374
        {"ImageEgg", TAboutBox::kPicture, {2, 0, 320, 220}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_NE(Control(c.Id), nullptr);
        EXPECT_TRUE(IsPlaced(Control(c.Id), c.Place));
    }
    EXPECT_FALSE(IsWindowVisible(Control(TAboutBox::kPicturePanel)) ||
                 (GetWindowLongW(Control(TAboutBox::kPicturePanel), GWL_STYLE) & WS_VISIBLE) != 0)
        << "the hidden picture is hidden at first";
    // The front panel lies above the picture's panel.
    bool panel1First = false;
    for (HWND child = GetWindow(Window(), GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        if (child == Control(TAboutBox::kFrontPanel)) {
            panel1First = true;
            break;
        }
        if (child == Control(TAboutBox::kPicturePanel)) {
            break;
        }
    }
    EXPECT_TRUE(panel1First);

    // The link's tooltip is the home page.
    wchar_t tip[128] = {};
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof(tool);
    tool.hwnd = Control(TAboutBox::kFrontPanel);
    tool.uId = reinterpret_cast<UINT_PTR>(Control(TAboutBox::kHomeLink));
    tool.lpszText = tip;
    SendMessageW(About->Tooltip(), TTM_GETTEXTW, 128, reinterpret_cast<LPARAM>(&tool));
    EXPECT_EQ(Narrow(tip), "http://www.example.com/");

    // The animation started from the outer size.
    EXPECT_EQ(About->Rain().BitmapWidth(), outer.right - outer.left);
    EXPECT_EQ(About->Rain().BitmapHeight(), outer.bottom - outer.top);
    EXPECT_EQ(About->Rain().MatrixWidth(), (outer.right - outer.left) / 8);
    EXPECT_EQ(About->Rain().DropCount(), 2 * About->Rain().MatrixWidth());
}

TEST_F(AboutBoxTest, TimerTickDrawsRoundThePanelOnly) {
    Open();
    ShowWindow(Window(), SW_SHOWNA);
    UpdateWindow(Window());
    Pump();
    RECT client{};
    GetClientRect(Window(), &client);
    const std::vector<uint32_t> before = Pixels(Window(), client.right, client.bottom);
    const int64_t frames = About->Rain().FrameCounter();
    for (int i = 0; i < 5; ++i) {
        SendMessageW(Window(), WM_TIMER, TAboutBox::kTmTimer, 0);
    }
    EXPECT_EQ(About->Rain().FrameCounter(), frames + 5);
    const std::vector<uint32_t> after = Pixels(Window(), client.right, client.bottom);

    const RECT panel = PlaceOf(Control(TAboutBox::kFrontPanel));
    int changedOutside = 0, changedInside = 0, green = 0;
    for (int y = 0; y < client.bottom; ++y) {
        for (int x = 0; x < client.right; ++x) {
            const size_t i =
                static_cast<size_t>(y) * static_cast<size_t>(client.right) + static_cast<size_t>(x);
            const bool inside = x >= panel.left && x < panel.right && y >= panel.top && y < panel.bottom;
            if (before[i] != after[i]) {
                (inside ? changedInside : changedOutside) += 1;
            }
            const uint32_t pixel = after[i];
            if (!inside && ((pixel >> 8) & 0xFF) > ((pixel >> 16) & 0xFF) && ((pixel >> 8) & 0xFF) > 40) {
                ++green;
            }
        }
    }
    EXPECT_GT(changedOutside, 100) << "the falling characters are drawn round the panel";
    EXPECT_EQ(changedInside, 0) << "and never over it";
    EXPECT_GT(green, 50) << "in green";
}

TEST_F(AboutBoxTest, ResizeRestartsTheDropsButNotTheFrameCounter) {
    Open();
    for (int i = 0; i < 7; ++i) {
        SendMessageW(Window(), WM_TIMER, TAboutBox::kTmTimer, 0);
    }
    const int32_t columns = About->Rain().MatrixWidth();
    std::vector<int32_t> rows;
    for (int32_t i = 0; i < About->Rain().DropCount(); ++i) {
        rows.push_back(About->Rain().Drop(i).Row);
    }
    const RECT outer = WindowRect();
    SetWindowPos(Window(), nullptr, 0, 0, outer.right - outer.left + 80, outer.bottom - outer.top + 40,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(About->Rain().FrameCounter(), 7);
    EXPECT_EQ(About->Rain().MatrixWidth(), columns) << "from the size recorded at the start";
    EXPECT_EQ(About->Rain().DropCount(), 2 * columns);
    std::vector<int32_t> newRows;
    for (int32_t i = 0; i < About->Rain().DropCount(); ++i) {
        newRows.push_back(About->Rain().Drop(i).Row);
    }
    EXPECT_NE(newRows, rows) << "new drops at new rows";
}

TEST_F(AboutBoxTest, EscapeOnEitherButtonAndOkClose) {
    struct Case {
        const char* Name;
        void (*Act)(TAboutBox&);
        bool Closes;
    };
    const Case cases[] = {
        {"Escape on OK",
         [](TAboutBox& box) { SendMessageW(box.Control(TAboutBox::kOk), WM_KEYDOWN, VK_ESCAPE, 0); }, true},
        {"Escape on Info",
         [](TAboutBox& box) { SendMessageW(box.Control(TAboutBox::kInfo), WM_KEYDOWN, VK_ESCAPE, 0); }, true},
        {"OK clicked", [](TAboutBox& box) { SendMessageW(box.Control(TAboutBox::kOk), BM_CLICK, 0, 0); },
         true},
        {"close box", [](TAboutBox& box) { SendMessageW(box.Handle(), WM_CLOSE, 0, 0); }, true},
        {"another key on OK",
         [](TAboutBox& box) { SendMessageW(box.Control(TAboutBox::kOk), WM_KEYDOWN, 'A', 0); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Open();
        c.Act(*About);
        EXPECT_EQ(About->Closed(), c.Closes);
        About.reset();
    }
}

// The modal loop: the owner is disabled while the box shows, the keys go through the loop as
// they do when the user presses them, and the box is gone afterwards.
TEST_F(AboutBoxTest, ShowModalDisablesTheOwnerUntilEscapeClosesIt) {
    HWND owner = CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr,
                                 nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(owner, nullptr);
    for (int focused : {TAboutBox::kOk, TAboutBox::kInfo}) {
        SCOPED_TRACE(focused);
        Open(owner);
        bool ownerDisabledMeanwhile = false;
        struct Probe {
            HWND Owner, Button;
            bool* Disabled;
        };
        static Probe probe;
        probe = {owner, Control(focused), &ownerDisabledMeanwhile};
        // Once the loop runs: focus the button and press Escape on it.
        SetTimer(Window(), 99, 10, [](HWND box, UINT, UINT_PTR id, DWORD) {
            KillTimer(box, id);
            *probe.Disabled = !IsWindowEnabled(probe.Owner);
            SetFocus(probe.Button);
            PostMessageW(probe.Button, WM_KEYDOWN, VK_ESCAPE, 0);
        });
        About->ShowModal();
        EXPECT_TRUE(ownerDisabledMeanwhile);
        EXPECT_TRUE(IsWindowEnabled(owner));
        EXPECT_EQ(About->Handle(), nullptr) << "destroyed when it closes";
        About.reset();
    }
    DestroyWindow(owner);
}

TEST_F(AboutBoxTest, EnterPressesTheFocusedButton) {
    Open();
    ShowWindow(Window(), SW_SHOWNA);
    SetFocus(Control(TAboutBox::kOk));
    MSG enter{Control(TAboutBox::kOk), WM_KEYDOWN, VK_RETURN, 0, 0, {}};
    EXPECT_TRUE(IsDialogMessageW(Window(), &enter));
    EXPECT_TRUE(About->Closed());
}

TEST_F(AboutBoxTest, InfoMenuItemsAndLinkOpenTheMakersPages) {
    Open();
    HMENU menu = About->InfoMenu();
    ASSERT_EQ(GetMenuItemCount(menu), 3);
    const std::vector<std::pair<UINT, std::string>> items = {
        {TAboutBox::kCredits, "Acknowledgements..."},
        {TAboutBox::kHowToUninstall, "How to uninstall..."},
        {TAboutBox::kLicense, "License..."},
    };
    for (int i = 0; i < 3; ++i) {
        wchar_t text[64] = {};
        GetMenuStringW(menu, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
        EXPECT_EQ(Narrow(text), items[static_cast<size_t>(i)].second);
        EXPECT_EQ(GetMenuItemID(menu, i), items[static_cast<size_t>(i)].first);
    }

    struct Case {
        const char* Name;
        int Id;
        int Code;
        HWND From;
        const wchar_t* Address;
    };
    const Case cases[] = {
        {"home link", TAboutBox::kHomeLink, STN_CLICKED, Control(TAboutBox::kHomeLink),
         L"http://www.example.com/"},
        {"Acknowledgements", TAboutBox::kCredits, 0, nullptr,
         L"https://www.example.com/blog/credits-and-acknowledgements/"},
        {"How to uninstall", TAboutBox::kHowToUninstall, 0, nullptr,
         L"http://www.example.com/blog/how-to-uninstall-tanwick-software/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Shell.Calls.clear();
        Command(c.Id, c.Code, c.From);
        ASSERT_EQ(Shell.Calls.size(), 1u);
        const RecordingShell::Call& call = Shell.Calls[0];
        EXPECT_EQ(call.Owner, GetDesktopWindow());
        EXPECT_EQ(call.Verb, L"open");
        EXPECT_EQ(call.File, c.Address);
        EXPECT_EQ(call.Parameters, L"");
        EXPECT_EQ(call.Directory, L"");
        EXPECT_EQ(call.Show, SW_HIDE);
    }
    EXPECT_TRUE(Prompts.Messages.empty());
}

TEST_F(AboutBoxTest, LicenseOpensInNotepadOrSaysFileNotFound) {
    for (bool present : {true, false}) {
        SCOPED_TRACE(present ? "license.txt beside the program" : "no license.txt");
        const fs::path license = Folder / "license.txt";
        if (present) {
            std::ofstream(license) << "licence\r\n";
        } else {
            fs::remove(license);
        }
        Shell.Calls.clear();
        Prompts.Messages.clear();
        Open();
        Command(TAboutBox::kLicense);
        if (present) {
            ASSERT_EQ(Shell.Calls.size(), 1u);
            const RecordingShell::Call& call = Shell.Calls[0];
            EXPECT_EQ(call.Owner, Window());
            EXPECT_EQ(call.Verb, L"");
            EXPECT_EQ(call.File, testing::InSystemFolder(L"notepad.exe"));
            EXPECT_EQ(call.Parameters, license.wstring());
            EXPECT_EQ(call.Directory, L"");
            EXPECT_EQ(call.Show, SW_SHOWNORMAL);
            EXPECT_TRUE(Prompts.Messages.empty());
        } else {
            EXPECT_TRUE(Shell.Calls.empty());
            ASSERT_EQ(Prompts.Messages.size(), 1u);
            EXPECT_EQ(Prompts.Messages[0].Text, "File not found!");
            EXPECT_EQ(Prompts.Messages[0].Caption, "License");
            EXPECT_EQ(Prompts.Messages[0].Kind, MessageKind::Error);
        }
        EXPECT_FALSE(About->Closed());
        About.reset();
    }
}

// The menu is ended from a timer inside its own loop; the timer counts the menus it found open.
int MenusSeen = 0;
void CALLBACK EndOpenMenu(HWND, UINT, UINT_PTR, DWORD) {
    HWND menu = FindWindowW(L"#32768", nullptr);
    if (menu != nullptr && IsWindowVisible(menu)) {
        ++MenusSeen;
    }
    EndMenu();
}

TEST_F(AboutBoxTest, InfoDropsDownItsMenuButNotRightAfterItClosed) {
    Open();
    ShowWindow(Window(), SW_SHOWNA);
    auto clickInfo = [&] {
        MenusSeen = 0;
        const UINT_PTR timer = SetTimer(nullptr, 0, 30, EndOpenMenu);
        SendMessageW(Control(TAboutBox::kInfo), BM_CLICK, 0, 0);
        KillTimer(nullptr, timer);
        return MenusSeen;
    };
    EXPECT_EQ(clickInfo(), 1) << "the first click drops the menu down";
    EXPECT_EQ(clickInfo(), 0) << "a click at once after it closed only closed it";
    EXPECT_EQ(clickInfo(), 1) << "the next click opens it again";
    Sleep(150);
    EXPECT_EQ(clickInfo(), 1);
    Sleep(150);
    EXPECT_EQ(clickInfo(), 1) << "more than 100 ms after the close it opens again";
}

TEST_F(AboutBoxTest, HiddenPictureSlidesOutAndBack) {
    Open();
    HWND panel = Control(TAboutBox::kFrontPanel);
    HWND egg = Control(TAboutBox::kPicturePanel);
    auto doubleClick = [](HWND target) {
        SendMessageW(target, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
        SendMessageW(target, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
        SendMessageW(target, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(5, 5));
        SendMessageW(target, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    };
    doubleClick(Control(TAboutBox::kLogo));
    EXPECT_TRUE(About->HiddenPicture().Sliding());
    EXPECT_TRUE((GetWindowLongW(egg, GWL_STYLE) & WS_VISIBLE) != 0);
    SendMessageW(Window(), WM_TIMER, TAboutBox::kSlideTimer, 0);
    EXPECT_TRUE(IsPlaced(panel, {53, 42, 350, 291}));
    doubleClick(Control(TAboutBox::kLogo));     // ignored while sliding: no second slide
    doubleClick(Control(TAboutBox::kPicture));  // ignored while sliding
    EXPECT_TRUE(About->HiddenPicture().Sliding());
    EXPECT_TRUE((GetWindowLongW(egg, GWL_STYLE) & WS_VISIBLE) != 0);

    int ticks = 1;
    while (About->HiddenPicture().Sliding() && ticks < 1000) {
        SendMessageW(Window(), WM_TIMER, TAboutBox::kSlideTimer, 0);
        ++ticks;
    }
    EXPECT_EQ(ticks, 80);  // 48 + 80 x 5 = 448, past the client width 446
    EXPECT_TRUE(IsPlaced(panel, {448, 42, 350, 291}));

    doubleClick(Control(TAboutBox::kPicture));
    EXPECT_EQ(About->HiddenPicture().State(), THiddenPicture::TState::Hidden);
    EXPECT_TRUE((GetWindowLongW(egg, GWL_STYLE) & WS_VISIBLE) == 0);
    EXPECT_TRUE(IsPlaced(panel, {48, 42, 350, 291})) << "centred again at its old top";
}

// Moved to a screen with twice the resolution while the picture is uncovered, the panel stays
// out of sight and the picture is centred at the new size.
TEST_F(AboutBoxTest, UncoveredPictureStaysUncoveredOnAnotherResolution) {
    Open();
    SendMessageW(Control(TAboutBox::kLogo), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(5, 5));
    while (About->HiddenPicture().Sliding()) {
        SendMessageW(Window(), WM_TIMER, TAboutBox::kSlideTimer, 0);
    }
    ASSERT_TRUE(IsPlaced(Control(TAboutBox::kFrontPanel), {448, 42, 350, 291}));
    MoveToResolution(192);
    RECT client{};
    GetClientRect(Window(), &client);
    ASSERT_EQ(client.right, 892);
    EXPECT_TRUE(IsPlaced(Control(TAboutBox::kFrontPanel), {896, 84, 700, 582}));
    EXPECT_GT(PlaceOf(Control(TAboutBox::kFrontPanel)).left, client.right) << "still out of the client area";
    EXPECT_TRUE(IsPlaced(Control(TAboutBox::kPicturePanel),
                         {(client.right - 648) / 2, (client.bottom - 440) / 2, 648, 440}));
    EXPECT_EQ(About->HiddenPicture().State(), THiddenPicture::TState::Uncovered);
}

TEST_F(AboutBoxTest, DragsByTheBackgroundAndThePicturesNotByTheRightButton) {
    Open();
    struct Case {
        const char* Name;
        int Id;  // 0: the window itself
        UINT Down, Up;
        bool Drags;
    };
    const Case cases[] = {
        {"window", 0, WM_LBUTTONDOWN, WM_LBUTTONUP, true},
        {"front panel", TAboutBox::kFrontPanel, WM_LBUTTONDOWN, WM_LBUTTONUP, true},
        {"logo", TAboutBox::kLogo, WM_LBUTTONDOWN, WM_LBUTTONUP, true},
        {"arrow", TAboutBox::kArrow, WM_LBUTTONDOWN, WM_LBUTTONUP, true},
        {"ImageEgg", TAboutBox::kPicture, WM_LBUTTONDOWN, WM_LBUTTONUP, true},
        {"middle button", TAboutBox::kFrontPanel, WM_MBUTTONDOWN, WM_MBUTTONUP, true},
        {"right button on the window", 0, WM_RBUTTONDOWN, WM_RBUTTONUP, false},
        {"right button on the front panel", TAboutBox::kFrontPanel, WM_RBUTTONDOWN, WM_RBUTTONUP, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        HWND target = c.Id == 0 ? Window() : Control(c.Id);
        const RECT start = WindowRect();
        SendMessageW(target, c.Down, 0, MAKELPARAM(10, 10));
        EXPECT_EQ(About->Dragging(), c.Drags);
        SendMessageW(target, WM_MOUSEMOVE, 0, MAKELPARAM(30, 25));
        const RECT moved = WindowRect();
        EXPECT_EQ(moved.left - start.left, c.Drags ? 20 : 0);
        EXPECT_EQ(moved.top - start.top, c.Drags ? 15 : 0);
        EXPECT_EQ(moved.right - moved.left, start.right - start.left) << "the size stays";
        SendMessageW(target, c.Up, 0, MAKELPARAM(30, 25));
        EXPECT_FALSE(About->Dragging());
        SendMessageW(target, WM_MOUSEMOVE, 0, MAKELPARAM(60, 60));
        EXPECT_EQ(WindowRect().left, moved.left) << "no drag after the button came up";
    }
    // The title lets the mouse through to the front panel, so a press on it drags too.
    EXPECT_EQ(SendMessageW(Control(TAboutBox::kTitle), WM_NCHITTEST, 0, 0), HTTRANSPARENT);
}

TEST_F(AboutBoxTest, LinkShowsTheHandCursor) {
    Open();
    HWND link = Control(TAboutBox::kHomeLink);
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    SendMessageW(link, WM_SETCURSOR, reinterpret_cast<WPARAM>(link), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_HAND));
    SendMessageW(Control(TAboutBox::kTitle), WM_SETCURSOR,
                 reinterpret_cast<WPARAM>(Control(TAboutBox::kTitle)), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_ARROW));
}

// The pictures are drawn for the window's resolution: what the logo and the hidden picture
// show is, pixel for pixel, the picture drawn at that size, also after a move to a screen with
// another resolution.
TEST_F(AboutBoxTest, PicturesAreDrawnAtTheWindowsResolution) {
    Open();
    ShowWindow(Window(), SW_SHOWNA);
    for (UINT dpi : {96u, 144u, 192u}) {
        SCOPED_TRACE(dpi);
        if (dpi != 96) {
            MoveToResolution(dpi);
        }
        ASSERT_EQ(About->Dpi(), dpi);
        const int s = static_cast<int>(dpi);
        EXPECT_TRUE(IsPlaced(Control(TAboutBox::kFrontPanel),
                             {MulDiv(48, s, 96), MulDiv(42, s, 96), MulDiv(350, s, 96), MulDiv(291, s, 96)}));
        EXPECT_TRUE(IsPlaced(Control(TAboutBox::kOk),
                             {MulDiv(49, s, 96), MulDiv(226, s, 96), MulDiv(122, s, 96), MulDiv(33, s, 96)}));

        // The hidden picture is shown for the comparison, then hidden again.
        ShowWindow(Control(TAboutBox::kPicturePanel), SW_SHOWNA);
        SetWindowPos(Control(TAboutBox::kFrontPanel), nullptr, 5000, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        UpdateWindow(Window());
        Pump();
        const TPicture hidden = DrawHiddenPicture(MulDiv(320, s, 96), MulDiv(220, s, 96));
        EXPECT_EQ(Pixels(Control(TAboutBox::kPicture), hidden.Width, hidden.Height), hidden.Pixels);
        SetWindowPos(Control(TAboutBox::kFrontPanel), nullptr, MulDiv(48, s, 96), MulDiv(42, s, 96), 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER);
        ShowWindow(Control(TAboutBox::kPicturePanel), SW_HIDE);
        UpdateWindow(Window());
        Pump();
        const TPicture logo = DrawLogo(MulDiv(344, s, 96), MulDiv(105, s, 96));
        EXPECT_EQ(Pixels(Control(TAboutBox::kArrow), logo.Width, logo.Height), logo.Pixels);
    }
}

}  // namespace
}  // namespace perdurix::win
