// The select dialog against the real process snapshot and service manager, and the system's
// file dialogs answered the way a user answers them.
#include <windows.h>
#include <commctrl.h>
#include <dlgs.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "core/watchlist/editing.h"
#include "helper_process.h"
#include "recorders.h"
#include "win/platform/environment.h"
#include "win/platform/file_dialogs.h"
#include "win/platform/file_store.h"
#include "win/platform/processes.h"
#include "win/platform/services.h"
#include "win/platform/strings.h"
#include "win/sysinfo/form_list.h"

namespace perdurix::win {
namespace {

using testing::RecordingPrompts;
using testing::RunningHelper;
using testing::ScriptedFileDialogs;

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> ListLines(HWND list) {
    std::vector<std::string> lines;
    const auto count = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        std::wstring text(static_cast<size_t>(SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0)),
                          L'\0');
        SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
        lines.push_back(Narrow(text));
    }
    return lines;
}

// Runs `step` from a timer of this thread until it says it is done: the way a test acts while
// the program waits in a modal loop of its own.
class WhileModal {
  public:
    explicit WhileModal(std::function<bool()> step) {
        Current() = std::move(step);
        FTimer = SetTimer(nullptr, 0, 100, [](HWND, UINT, UINT_PTR id, DWORD) {
            if (Current() && Current()()) {
                Current() = nullptr;
                KillTimer(nullptr, id);
            }
        });
    }
    ~WhileModal() {
        KillTimer(nullptr, FTimer);
        Current() = nullptr;
    }
    bool Done() const { return !Current(); }

  private:
    static std::function<bool()>& Current() {
        static std::function<bool()> step;
        return step;
    }
    UINT_PTR FTimer = 0;
};

// A dialog of the common-dialog class that this thread shows.
HWND ThreadDialog() {
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM result) -> BOOL {
            wchar_t name[16] = {};
            GetClassNameW(window, name, 16);
            if (std::wstring(name) == L"#32770" && IsWindowVisible(window)) {
                *reinterpret_cast<HWND*>(result) = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

class SelectDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Folder = testing::TestFolder() / ("select-" + std::to_string(GetCurrentProcessId()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(Folder);
        fs::create_directories(Folder);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(Folder, ignored);
    }

    TFormListContext Context(std::vector<TEntryFields>* picked = nullptr) {
        return TFormListContext{TSelectPorts{Processes, Services, Files, Environment, Prompts, Dialogs}, Mode,
                                [picked](const TEntryFields& fields) {
                                    if (picked != nullptr) {
                                        picked->push_back(fields);
                                    }
                                }};
    }
    void Click(TFormList& form, int id) {
        SendMessageW(form.Handle(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                     reinterpret_cast<LPARAM>(form.Control(id)));
    }

    fs::path Folder;
    TWinProcessSystem Processes;
    TWinServiceManager Services;
    TWinFileStore Files;
    TWinEnvironment Environment;
    RecordingPrompts Prompts;
    ScriptedFileDialogs Dialogs;
    TListMode Mode = TListMode::ProcessList;
};

TEST_F(SelectDialogTest, ProcessListShowsEachRunningExecutableOnceAndOkHandsItBack) {
    const fs::path program = testing::HelperCopy("select_helper.exe", Folder);
    const RunningHelper first(program, L"SelectHelper1");
    const RunningHelper second(program, L"SelectHelper2");
    ASSERT_NE(second.Window(), nullptr);
    std::vector<TEntryFields> picked;
    TFormList form(Context(&picked));
    ASSERT_TRUE(form.Create(nullptr));

    wchar_t caption[16] = {};
    GetWindowTextW(form.Handle(), caption, 16);
    EXPECT_EQ(std::wstring(caption), L"Select");
    const LONG style = GetWindowLongW(form.Handle(), GWL_STYLE);
    EXPECT_NE(style & WS_THICKFRAME, 0);
    EXPECT_EQ(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0);

    const std::vector<std::string> lines = ListLines(form.Control(TFormList::kList));
    const std::string path = Narrow(program.wstring());
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(),
                      [&](const std::string& line) { return Environment.CompareText(line, path) == 0; }),
        1);
    EXPECT_TRUE(std::is_sorted(
        lines.begin(), lines.end(),
        [this](const std::string& a, const std::string& b) { return Environment.CompareText(a, b) < 0; }));

    // No line selected: a beep, and the dialog stays.
    Click(form, TFormList::kOk);
    EXPECT_EQ(Prompts.Beeps, 1);
    EXPECT_TRUE(form.IsOpen());
    EXPECT_TRUE(Prompts.Messages.empty());

    // A double click on the helper's line acts as OK.
    HWND list = form.Control(TFormList::kList);
    const auto index = static_cast<int>(
        std::find_if(lines.begin(), lines.end(),
                     [&](const std::string& line) { return Environment.CompareText(line, path) == 0; }) -
        lines.begin());
    SendMessageW(list, LB_SETTOPINDEX, static_cast<WPARAM>(index), 0);
    RECT item{};
    ASSERT_NE(SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)),
              LB_ERR);
    const LPARAM at = MAKELPARAM((item.left + item.right) / 2, (item.top + item.bottom) / 2);
    SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(list, WM_LBUTTONUP, 0, at);
    SendMessageW(list, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    SendMessageW(list, WM_LBUTTONUP, 0, at);
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_EQ(picked[0].Process, "select_helper.exe");
    EXPECT_EQ(Environment.CompareText(picked[0].StartFile, path), 0);
    EXPECT_FALSE(form.IsOpen());
}

TEST_F(SelectDialogTest, ServiceModeIsKeptForTheNextDialogAndExportWritesTheLines) {
    std::vector<TEntryFields> picked;
    {
        TFormList form(Context(&picked));
        ASSERT_TRUE(form.Create(nullptr));
        Click(form, TFormList::kServiceListButton);  // Wine runs the program as an administrator
        EXPECT_EQ(Mode, TListMode::ServiceList);
    }
    TFormList form(Context(&picked));
    ASSERT_TRUE(form.Create(nullptr));
    HWND list = form.Control(TFormList::kList);
    const std::vector<std::string> lines = ListLines(list);
    ASSERT_FALSE(lines.empty());
    const TRunningServices listed = Services.RunningServices();
    ASSERT_EQ(listed.Error, std::nullopt);
    const std::vector<std::string>& running = listed.Names;
    EXPECT_TRUE(std::is_permutation(lines.begin(), lines.end(), running.begin(), running.end()));
    EXPECT_TRUE(std::is_sorted(
        lines.begin(), lines.end(),
        [this](const std::string& a, const std::string& b) { return Environment.CompareText(a, b) < 0; }));

    const fs::path exported = Folder / "services.txt";
    Dialogs.Answers = {Narrow(exported.wstring())};
    Click(form, TFormList::kExport);
    std::string expected = "\xEF\xBB\xBF";
    for (const std::string& line : lines) {
        expected += line + "\r\n";
    }
    EXPECT_EQ(ReadFile(exported), expected);

    SendMessageW(list, LB_SETCURSEL, 0, 0);
    Click(form, TFormList::kOk);
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_EQ(picked[0].Process, lines[0]);
    EXPECT_EQ(picked[0].StartFile, "[SERVICE]");
}

TEST_F(SelectDialogTest, ResizingKeepsTheButtonsAtTheirEdgesAndEscapeCancels) {
    std::vector<TEntryFields> picked;
    TFormList form(Context(&picked));
    ASSERT_TRUE(form.Create(nullptr));
    RECT window{};
    GetWindowRect(form.Handle(), &window);
    SetWindowPos(form.Handle(), nullptr, 0, 0, window.right - window.left + 200,
                 window.bottom - window.top + 100, SWP_NOMOVE | SWP_NOZORDER);
    RECT client{};
    GetClientRect(form.Handle(), &client);
    auto rectOf = [&form](int id) {
        RECT r{};
        GetWindowRect(form.Control(id), &r);
        MapWindowPoints(nullptr, form.Handle(), reinterpret_cast<POINT*>(&r), 2);
        return r;
    };
    const int dpi = static_cast<int>(GetDpiForWindow(form.Handle()));
    const int margin = MulDiv(4, dpi, 96);
    EXPECT_EQ(rectOf(TFormList::kCancel).right, client.right - margin);
    EXPECT_EQ(rectOf(TFormList::kRefresh).left, margin);
    EXPECT_LT(rectOf(TFormList::kOk).right, rectOf(TFormList::kCancel).left);
    EXPECT_EQ(rectOf(TFormList::kList).top, MulDiv(43, dpi, 96));
    EXPECT_EQ(rectOf(TFormList::kList).bottom, client.bottom - MulDiv(35, dpi, 96));
    EXPECT_EQ(rectOf(TFormList::kList).right, client.right);

    // On a screen of twice the resolution the buttons are twice as large, still at their edges.
    RECT frame{0, 0, 1000, 1100};
    SendMessageW(form.Handle(), WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&frame));
    GetClientRect(form.Handle(), &client);
    EXPECT_EQ(rectOf(TFormList::kCancel).right - rectOf(TFormList::kCancel).left, 150);
    EXPECT_EQ(rectOf(TFormList::kCancel).right, client.right - 8);
    EXPECT_EQ(rectOf(TFormList::kList).top, 86);

    SendMessageW(form.Control(TFormList::kList), LB_SETCURSEL, 0, 0);
    MSG escape{form.Control(TFormList::kList), WM_KEYDOWN, VK_ESCAPE, 1, 0, {}};
    EXPECT_TRUE(form.PreTranslateMessage(escape));
    EXPECT_FALSE(form.IsOpen());
    EXPECT_TRUE(picked.empty());
}

// At its smallest, at every resolution, the dialog still shows the whole of its longest caption,
// "Running Service List" with the shield beside it, inside the window.
TEST_F(SelectDialogTest, SmallestSizeKeepsTheServiceCaptionWhole) {
    TFormList form(Context());
    ASSERT_TRUE(form.Create(nullptr));
    HWND button = form.Control(TFormList::kServiceListButton);
    for (UINT dpi : {96U, 144U, 192U}) {
        SCOPED_TRACE(dpi);
        RECT suggested{0, 0, 1000, 1100};
        SendMessageW(form.Handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                     reinterpret_cast<LPARAM>(&suggested));
        SetWindowPos(form.Handle(), nullptr, 0, 0, 50, 50, SWP_NOMOVE | SWP_NOZORDER);  // as small as it goes
        RECT client{};
        GetClientRect(form.Handle(), &client);
        RECT rect{};
        GetWindowRect(button, &rect);
        MapWindowPoints(nullptr, form.Handle(), reinterpret_cast<POINT*>(&rect), 2);
        EXPECT_LE(rect.right, client.right) << "the button reaches out of the window";
        const HFONT font = reinterpret_cast<HFONT>(SendMessageW(button, WM_GETFONT, 0, 0));
        HDC dc = GetDC(button);
        HGDIOBJ old = SelectObject(dc, font);
        SIZE text{};
        GetTextExtentPoint32W(dc, L"Running Service List", 20, &text);
        SelectObject(dc, old);
        ReleaseDC(button, dc);
        EXPECT_GE(rect.right - rect.left, text.cx + GetSystemMetricsForDpi(SM_CXSMICON, dpi))
            << "the caption and the shield do not fit the button";
    }
}

// Where the button cannot draw the shield itself (under Wine), the shield beside the text is as
// large as the small icons of the window's resolution, also after a change of resolution.
TEST_F(SelectDialogTest, TheShieldPictureFollowsAChangeOfResolution) {
    TFormList form(Context());
    ASSERT_TRUE(form.Create(nullptr));
    auto shieldSize = [&form] {
        BUTTON_IMAGELIST images{};
        SendMessageW(form.Control(TFormList::kServiceListButton), BCM_GETIMAGELIST, 0,
                     reinterpret_cast<LPARAM>(&images));
        int width = 0;
        int height = 0;
        return images.himl != nullptr && ImageList_GetIconSize(images.himl, &width, &height) ? width : 0;
    };
    if (shieldSize() == 0) {
        GTEST_SKIP() << "the button draws the shield itself";
    }
    EXPECT_EQ(shieldSize(), GetSystemMetricsForDpi(SM_CXSMICON, GetDpiForWindow(form.Handle())));
    RECT frame{0, 0, 1000, 1100};
    SendMessageW(form.Handle(), WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&frame));
    EXPECT_EQ(shieldSize(), GetSystemMetricsForDpi(SM_CXSMICON, 192));
}

// The system's save dialog, answered as a user would: a name without extension gets the
// default one, and an existing file is replaced only after the question is answered.
TEST_F(SelectDialogTest, SaveDialogAddsTheExtensionAndAsksBeforeReplacing) {
    TWinFileDialogs dialogs;
    TFileDialogOptions options;
    options.Filters = {{"CSV Files (*.csv)", "*.csv"}};
    options.DefaultExtension = "csv";
    options.InitialFolder = Narrow(Folder.wstring());
    const std::wstring typed = (Folder / "exported").wstring();

    bool asked = false;
    HWND answered = nullptr;  // the file dialog is answered once; then only the question is
    auto answer = [&](bool expectQuestion) {
        answered = nullptr;
        return [&, expectQuestion] {
            HWND dialog = ThreadDialog();
            if (dialog == nullptr || dialog == answered) {
                return false;
            }
            if (HWND yes = GetDlgItem(dialog, IDYES); yes != nullptr && expectQuestion) {
                asked = true;
                PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED),
                             reinterpret_cast<LPARAM>(yes));
                return true;
            }
            HWND name = GetDlgItem(dialog, cmb13);
            if (name == nullptr) {
                name = GetDlgItem(dialog, edt1);
            }
            if (name == nullptr) {
                return false;
            }
            SetWindowTextW(name, typed.c_str());
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            answered = dialog;
            return !expectQuestion;
        };
    };
    {
        const WhileModal user(answer(false));
        EXPECT_EQ(dialogs.SaveFile(options), Narrow(typed) + ".csv");
    }
    std::ofstream(Folder / "exported.csv") << "old";
    {
        const WhileModal user(answer(true));
        EXPECT_EQ(dialogs.SaveFile(options), Narrow(typed) + ".csv");
    }
    EXPECT_TRUE(asked);
}

// A start text in quotes with arguments is no file name; the user can still pick a file.
TEST_F(SelectDialogTest, OpenDialogLetsTheUserPickAFileWhateverTheStartFieldHolds) {
    const fs::path program = Folder / "picked app.exe";
    std::ofstream(program) << "MZ";
    TWinFileDialogs dialogs;
    for (const std::string& proposed : {std::string("\"C:\\Program Files\\x.exe\" -a \"b\""),
                                        Narrow((Folder / "old.exe").wstring()), std::string()}) {
        SCOPED_TRACE(proposed);
        TFileDialogOptions options = StartFileDialogOptions(proposed);
        const WhileModal user([&program] {
            HWND dialog = ThreadDialog();
            HWND name = dialog != nullptr ? GetDlgItem(dialog, cmb13) : nullptr;
            if (name == nullptr) {
                return false;
            }
            SetWindowTextW(name, program.wstring().c_str());
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            return true;
        });
        EXPECT_EQ(dialogs.OpenFile(options), Narrow(program.wstring()));
    }
}

}  // namespace
}  // namespace perdurix::win
