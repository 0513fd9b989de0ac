// The program's icon in the notification area, shown while the main window waits there: its
// picture and hint, what its clicks mean, its menu, and its return after Explorer restarts.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <string>

#include "win/platform/handle.h"

namespace perdurix::win {

class TTrayIcon {
  public:
    enum class TEvent { None, Click, Menu };

    // The icon's mouse messages reach the window as `callbackMessage`.
    explicit TTrayIcon(UINT callbackMessage) : FCallbackMessage(callbackMessage) {}
    TTrayIcon(const TTrayIcon&) = delete;
    TTrayIcon& operator=(const TTrayIcon&) = delete;

    // The window the icon belongs to, once it exists.
    void Attach(HWND window);
    // Shows the icon with the hint (or gives the shown one the new hint).
    void Show(const std::string& hint, UINT dpi);
    void Hide();
    bool Shown() const { return FShown; }
    // A new hint for the icon while it shows; kept for its next showing otherwise.
    void SetHint(const std::string& hint);
    // A balloon notification from the shown icon, with the warning icon or the information one;
    // none while the icon is hidden.
    void ShowBalloon(const std::string& title, const std::string& text, bool warning);

    // What the icon's message (its lParam) means: a click, or a request for its menu.
    static TEvent EventOf(LPARAM lParam);
    // The context menu (a menu whose one submenu holds the items) at the mouse cursor.
    void ShowMenu(HMENU menu) const;
    // Explorer broadcasts a message when it starts again; it has forgotten the icons then. True
    // when `message` was that one and the icon was shown again.
    bool OnTaskbarCreated(UINT message);

  private:
    NOTIFYICONDATAW Data() const;

    UINT FCallbackMessage;
    UINT FTaskbarCreatedMessage = 0;
    HWND FWindow = nullptr;
    bool FShown = false;
    std::string FHint;
    UINT FDpi = 96;
    TIcon FIcon;
};

}  // namespace perdurix::win
