// The window base's guard and error display, the scoped GDI selection, and what the program's
// threads are given at their top (a name, COM), against the real (Wine) window system.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "helper_process.h"
#include "recorders.h"
#include "win/platform/handle.h"
#include "win/platform/threads.h"
#include "win/ui/window.h"
#include "win/ui/window_messages.h"

namespace perdurix::win {
namespace {

using namespace std::chrono_literals;
using testing::RecordingPrompts;
using testing::WaitFor;

// What the window loop does between messages: every message now waiting, the posted error's too.
void DispatchWaiting() {
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message != WM_QUIT) {
            DispatchMessageW(&message);
        }
    }
}

// A window whose handlers throw when the test says so.
class TFailingWindow : public TWindow {
  public:
    static constexpr wchar_t kClassName[] = L"TFailingWindowTest";
    static constexpr int kFail = 100;  // a command whose handler throws

    explicit TFailingWindow(IPrompts& prompts)
        : TWindow({.ClassName = kClassName,
                   .Style = WS_OVERLAPPEDWINDOW,
                   .ClientWidth = 200,
                   .ClientHeight = 100},
                  &prompts) {}
    ~TFailingWindow() override { Close(); }

    bool Create() { return TWindow::Create(nullptr, L"Failing"); }
    using TWindow::Handle;

    bool FailCreate = false;
    bool FailPaint = false;
    int Paints = 0;
    int Closes = 0;
    std::string NextFailure = "the command failed";

  protected:
    bool OnCreate() override {
        if (FailCreate) {
            throw std::runtime_error("the window could not be made");
        }
        return true;
    }
    void OnCommand(int id, int, HWND) override {
        if (id == kFail) {
            throw std::runtime_error(NextFailure);
        }
    }
    void OnClose() override {
        ++Closes;
        throw std::runtime_error("the close failed");
    }
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_PAINT && FailPaint) {
            ++Paints;
            throw std::runtime_error("the painting failed");
        }
        return Default(message, wParam, lParam);
    }
};

TEST(WindowGuard, AWindowWhoseCreateThrowsIsNotCreatedAndTheErrorShowsOnceAfterwards) {
    RecordingPrompts prompts;
    TFailingWindow window(prompts);
    window.FailCreate = true;
    EXPECT_FALSE(window.Create());
    EXPECT_EQ(window.Handle(), nullptr);
    EXPECT_TRUE(prompts.Messages.empty()) << "shown inside the message that failed";
    DispatchWaiting();
    ASSERT_EQ(prompts.Messages.size(), 1u);
    EXPECT_EQ(prompts.Messages[0].Text, "the window could not be made");
    EXPECT_EQ(prompts.Messages[0].Caption, "Perdurix");
    EXPECT_EQ(prompts.Messages[0].Kind, MessageKind::Error);
    DispatchWaiting();
    EXPECT_EQ(prompts.Messages.size(), 1u);
}

TEST(WindowGuard, FailuresBeforeTheBoxShowsMakeOneBoxAndOneWhileItShowsComesAfterIt) {
    // Each box sends the window a failing command, as a handler run by the box's own loop would.
    struct TNestingPrompts : RecordingPrompts {
        HWND Window = nullptr;
        int Depth = 0;
        int Deepest = 0;
        void ShowMessage(const std::string& text, const std::string& caption, MessageKind kind) override {
            ++Depth;
            Deepest = std::max(Deepest, Depth);
            RecordingPrompts::ShowMessage(text, caption, kind);
            if (Messages.size() == 1) {
                SendMessageW(Window, WM_COMMAND, MAKEWPARAM(TFailingWindow::kFail, 0), 0);
                DispatchWaiting();  // the box's loop runs the posted message
            }
            --Depth;
        }
    } prompts;
    TFailingWindow window(prompts);
    ASSERT_TRUE(window.Create());
    prompts.Window = window.Handle();
    for (const char* failure : {"first", "second", "third"}) {
        window.NextFailure = failure;
        SendMessageW(window.Handle(), WM_COMMAND, MAKEWPARAM(TFailingWindow::kFail, 0), 0);
    }
    EXPECT_TRUE(prompts.Messages.empty());
    window.NextFailure = "while the box shows";
    DispatchWaiting();
    ASSERT_EQ(prompts.Messages.size(), 2u);
    EXPECT_EQ(prompts.Messages[0].Text, "first");
    EXPECT_EQ(prompts.Messages[1].Text, "while the box shows");
    EXPECT_EQ(prompts.Deepest, 1) << "a box was shown inside another";
}

TEST(WindowGuard, APaintHandlerThatThrowsIsNotAskedAgainAndAgain) {
    RecordingPrompts prompts;
    TFailingWindow window(prompts);
    ASSERT_TRUE(window.Create());
    window.FailPaint = true;
    ShowWindow(window.Handle(), SW_SHOWNOACTIVATE);
    InvalidateRect(window.Handle(), nullptr, TRUE);
    const auto until = std::chrono::steady_clock::now() + 500ms;
    while (std::chrono::steady_clock::now() < until && window.Paints < 50) {
        DispatchWaiting();
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(window.Paints, 1) << "the failed paint left the area invalid";
    EXPECT_EQ(GetUpdateRect(window.Handle(), nullptr, FALSE), FALSE);
    ASSERT_EQ(prompts.Messages.size(), 1u);
    EXPECT_EQ(prompts.Messages[0].Text, "the painting failed");
}

// The default procedure would destroy a window whose close handler threw; it stays instead.
TEST(WindowGuard, AFailedCloseLeavesTheWindowOpen) {
    RecordingPrompts prompts;
    TFailingWindow window(prompts);
    ASSERT_TRUE(window.Create());
    SendMessageW(window.Handle(), WM_CLOSE, 0, 0);
    EXPECT_EQ(window.Closes, 1);
    EXPECT_TRUE(window.IsOpen());
    DispatchWaiting();
    ASSERT_EQ(prompts.Messages.size(), 1u);
    EXPECT_EQ(prompts.Messages[0].Text, "the close failed");
}

// An error that waits for prompts which go with the window is shown before they go.
TEST(WindowGuard, AnErrorWaitingWhenItsWindowGoesIsShownThen) {
    RecordingPrompts prompts;
    {
        TFailingWindow window(prompts);
        ASSERT_TRUE(window.Create());
        SendMessageW(window.Handle(), WM_COMMAND, MAKEWPARAM(TFailingWindow::kFail, 0), 0);
        EXPECT_TRUE(prompts.Messages.empty());
    }
    ASSERT_EQ(prompts.Messages.size(), 1u);
    DispatchWaiting();  // the posted message finds nothing left to show
    EXPECT_EQ(prompts.Messages.size(), 1u);
}

// --- The scoped selection ---------------------------------------------------------------------

TEST(SelectedObject, TheObjectSelectedBeforeComesBackInOrder) {
    const TMemoryDc dc(CreateCompatibleDC(nullptr));
    ASSERT_TRUE(dc);
    const HGDIOBJ originalFont = GetCurrentObject(dc.Get(), OBJ_FONT);
    const HGDIOBJ originalBitmap = GetCurrentObject(dc.Get(), OBJ_BITMAP);
    TFont outer(CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Tahoma"));
    TFont inner(CreateFontW(-20, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Tahoma"));
    TBitmap bitmap(CreateBitmap(4, 4, 1, 1, nullptr));
    {
        const TSelectedObject first(dc.Get(), outer.Get());
        EXPECT_EQ(GetCurrentObject(dc.Get(), OBJ_FONT), outer.Get());
        {
            const TSelectedObject second(dc.Get(), inner.Get());
            const TSelectedObject picture(dc.Get(), bitmap.Get());
            EXPECT_EQ(GetCurrentObject(dc.Get(), OBJ_FONT), inner.Get());
            EXPECT_EQ(GetCurrentObject(dc.Get(), OBJ_BITMAP), bitmap.Get());
        }
        EXPECT_EQ(GetCurrentObject(dc.Get(), OBJ_FONT), outer.Get());
        EXPECT_EQ(GetCurrentObject(dc.Get(), OBJ_BITMAP), originalBitmap);
    }
    EXPECT_EQ(GetCurrentObject(dc.Get(), OBJ_FONT), originalFont);
    // No longer selected anywhere, so they can be deleted.
    EXPECT_NE(DeleteObject(inner.Release()), FALSE);
    EXPECT_NE(DeleteObject(outer.Release()), FALSE);
    EXPECT_NE(DeleteObject(bitmap.Release()), FALSE);
}

// A selection that the device context refused restores nothing, so it cannot select null.
TEST(SelectedObject, ARefusedSelectionLeavesTheContextAsItWas) {
    const TMemoryDc dc(CreateCompatibleDC(nullptr));
    const HGDIOBJ originalFont = GetCurrentObject(dc.Get(), OBJ_FONT);
    { const TSelectedObject nothing(dc.Get(), nullptr); }
    EXPECT_EQ(GetCurrentObject(dc.Get(), OBJ_FONT), originalFont);
}

// --- Threads ----------------------------------------------------------------------------------

// Wine may lack GetThreadDescription or keep no name; then only what can be read is checked.
bool NamesCanBeReadBack() {
    bool readable = false;
    std::thread([&] {
        NameThisThread(L"Perdurix probe");
        readable = ThisThreadName() == std::wstring(L"Perdurix probe");
    }).join();
    return readable;
}

// S_FALSE: the calling thread has COM in a single-threaded apartment already.
HRESULT AskForAnApartment() {
    const HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    if (SUCCEEDED(result)) {
        CoUninitialize();
    }
    return result;
}

TEST(Threads, TheThreadHostGivesTheEngineThreadItsNameAndComForItsLifeOnly) {
    TWinThreadHost host;
    HRESULT inside = E_FAIL;
    HRESULT after = E_FAIL;
    std::optional<std::wstring> name;
    bool ran = false;
    std::thread([&] {
        host.Run("Perdurix watch", [&] {
            ran = true;
            inside = AskForAnApartment();
            name = ThisThreadName();
        });
        after = AskForAnApartment();
    }).join();
    EXPECT_TRUE(ran);
    EXPECT_EQ(inside, S_FALSE) << "no apartment around the body";
    EXPECT_EQ(after, S_OK) << "the apartment outlived the body";
    if (NamesCanBeReadBack()) {
        EXPECT_EQ(name, std::wstring(L"Perdurix watch"));
    } else {
        std::printf("note: this system keeps no thread names to read back; the name is not checked\n");
    }
}

TEST(Threads, PoolJobsRunNamedWithComAndAFailingOneTakesNothingDown) {
    std::mutex mutex;
    std::vector<std::string> done;
    HRESULT apartment = E_FAIL;
    std::optional<std::wstring> name;
    ASSERT_TRUE(SubmitToThreadPool([] { throw std::runtime_error("lost"); }, L"Perdurix failing job"));
    ASSERT_TRUE(SubmitToThreadPool(
        [&] {
            const HRESULT asked = AskForAnApartment();
            const auto named = ThisThreadName();
            const std::lock_guard lock(mutex);
            apartment = asked;
            name = named;
            done.push_back("second");
        },
        L"Perdurix test job"));
    EXPECT_TRUE(WaitFor(
        [&] {
            const std::lock_guard lock(mutex);
            return !done.empty();
        },
        10s));
    const std::lock_guard lock(mutex);
    EXPECT_EQ(apartment, S_FALSE);
    if (NamesCanBeReadBack()) {
        EXPECT_EQ(name, std::wstring(L"Perdurix test job"));
    }
}

// A job owns what it uses: the caller may be gone long before it ends.
TEST(Threads, APoolJobOutlivesTheScopeThatSubmittedIt) {
    auto finished = std::make_shared<std::promise<int>>();
    auto result = finished->get_future();
    {
        auto value = std::make_shared<int>(41);
        ASSERT_TRUE(SubmitToThreadPool(
            [value, finished] {
                std::this_thread::sleep_for(100ms);
                finished->set_value(*value + 1);
            },
            L"Perdurix test job"));
    }
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(result.get(), 42);
}

}  // namespace
}  // namespace perdurix::win
