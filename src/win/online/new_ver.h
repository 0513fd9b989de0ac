// TNewVer: the "UPDATE AVAILABLE" popup in the top-right corner of the screen.
#pragma once

#include <windows.h>

#include <string>

#include "win/platform/handle.h"
#include "win/platform/shell.h"
#include "win/ui/window.h"

namespace perdurix::win {

struct TNewVerContext {
    HWND MainWindow;  // gets the focus back once the popup is shown
    IShell& Shell;
    std::string AppProduct;
    std::string AnnouncedVersion;
    std::string CurrentURL;  // from the network: only a web address is ever opened
    std::string WebHost;
};

class TNewVer : public TWindow {
  public:
    static constexpr wchar_t kClassName[] = L"TNewVer";
    static constexpr int kCloseButtonId = 100;  // the close button
    static constexpr UINT_PTR kTimerStart = 1;
    static constexpr UINT_PTR kTimerClose = 2;
    static constexpr UINT_PTR kTimerLink = 3;

    explicit TNewVer(TNewVerContext context);

    // Creates the popup hidden at its place; it opens itself on the first tick of TimerStart.
    [[nodiscard]] bool Create();

    // What the tests look at.
    std::wstring LinkText() const { return FLinkText; }
    RECT LinkRect() const { return FLinkRect; }  // client coordinates of the link
    bool LinkHighlighted() const { return FLinkHighlighted; }

  protected:
    // The top-right corner of the primary screen.
    RECT OpeningFrame(UINT dpi) const override;
    bool OnCreate() override;
    void Layout() override;
    void OnDpiChanged(UINT previousDpi) override;
    void OnCommand(int id, int notifyCode, HWND control) override;
    void OnTimer(UINT_PTR id) override;
    // The close button, or WM_CLOSE: hidden for the rest of the run.
    void OnClose() override { FormClose(); }
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  private:
    void LoadPictures();
    void Paint(HDC dc);
    void TimerStartTimer();
    void TimerCloseTimer();
    void TimerLinkTimer();
    void OpenDownloadPage();
    void FormClose();
    void FormMouseDown(POINT client);
    void FormMouseMove(POINT client);
    void FormMouseUp();
    bool OverLink(POINT client) const;

    TNewVerContext FContext;
    TIcon FAppIcon;
    TIcon FCloseIcon;
    HWND FCloseButton = nullptr;
    std::wstring FLinkText;
    RECT FIconRect{};
    RECT FTitleRect{};
    RECT FLinkRect{};
    bool FLinkHighlighted = false;
    bool FLinkPressed = false;
    // The popup closes itself on the eleventh tick of TimerClose (the main window shows at most
    // one popup per run).
    int FCloseTicksLeft = 11;

    // Dragging by the handles (everything but the link and the close button).
    bool dragging = false;
    int dx = 0;
    int dy = 0;
};

}  // namespace perdurix::win
