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
    ~TNewVer() override;

    // Creates the popup hidden at its place; it opens itself on the first tick of TimerStart.
    void Create();

    // What the tests look at.
    std::wstring LinkText() const { return FLinkText; }
    RECT LinkRect() const { return FLinkRect; }  // client coordinates of the link
    bool LinkHighlighted() const { return FLinkHighlighted; }

    // The close counter shared by every popup of the run (there is at most one).
    static int CloseCounter();
    static void ResetCloseCounterForTests();

  protected:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void ShowError(const std::string& text) override;

  private:
    void FormCreate();
    void Layout();
    void Paint(HDC dc);
    void TimerStartTimer();
    void TimerCloseTimer();
    void TimerLinkTimer();
    void OpenDownloadPage();
    void OnClose();
    void FormClose();
    void FormMouseDown(POINT client);
    void FormMouseMove(POINT client);
    void FormMouseUp();
    bool OverLink(POINT client) const;

    TNewVerContext FContext;
    UINT FDpi = 96;
    TFont FTitleFont;  // the title: Tahoma 10 pt bold
    TFont FLinkFont;   // the link: Tahoma 10 pt underlined
    TIcon FAppIcon;
    TIcon FCloseIcon;
    HWND FCloseButton = nullptr;
    std::wstring FLinkText;
    RECT FIconRect{};
    RECT FTitleRect{};
    RECT FLinkRect{};
    bool FLinkHighlighted = false;
    bool FLinkPressed = false;

    // Dragging by the handles (everything but the link and the close button).
    bool dragging = false;
    int dx = 0;
    int dy = 0;
};

}  // namespace perdurix::win
