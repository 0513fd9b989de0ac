// The about box `TAboutBox`: a modal black tool window with the product's name and version, the
// program's icon, the maker's logo and a link on a centre panel, the falling characters round
// it, a hidden picture behind the panel and an "Info" drop-down with the maker's pages and the
// licence. It is created anew at each opening and freed when it closes.
#pragma once

#include <windows.h>

#include <string>

#include "core/about/about_box.h"
#include "core/about/falling_characters.h"
#include "core/ports.h"
#include "win/platform/handle.h"
#include "win/platform/shell.h"
#include "win/ui/window.h"

namespace perdurix::win {

struct TAboutBoxContext {
    IPrompts& Prompts;
    IShell& Shell;
    std::string ExecutablePath;  // license.txt is looked for beside it
    std::string Product;         // AppProduct
    std::string Version;         // AppVersion, major.minor
    std::string WebHost;
};

class TAboutBox : public TWindow {
  public:
    static constexpr wchar_t kClassName[] = L"TAboutBox";
    // Control identifiers; "OK" answers to Enter as a dialog's OK does.
    enum : int {
        kOk = IDOK,
        kInfo = 3001,
        kFrontPanel,
        kPicturePanel,
        kLogo,
        kArrow,
        kPicture,
        kFrame,
        kTitle,
        kHomeLink,
    };
    // Items of the "Info" drop-down.
    enum : UINT { kCredits = 3101, kHowToUninstall, kLicense };
    static constexpr UINT_PTR kTmTimer = 1;
    static constexpr UINT_PTR kSlideTimer = 2;

    explicit TAboutBox(TAboutBoxContext context, IRandom& random = ProgramRandom());
    ~TAboutBox() override;

    // Creates the box, hidden, centred on the owner's screen, with the animation running.
    [[nodiscard]] bool Create(HWND owner);
    // Shows the box and keeps the owner disabled until the box closes; then destroys it.
    void ShowModal() { RunModal(FOkButton); }
    bool Closed() const { return !IsOpen(); }

    HWND Control(int id) const override;
    HMENU InfoMenu() const { return FPopupMenu.Get(); }
    HWND Tooltip() const { return FTooltip; }
    const TFallingCharacters& Rain() const { return FRain; }
    const THiddenPicture& HiddenPicture() const { return FHiddenPicture; }
    bool Dragging() const { return FDragging; }

  protected:
    bool OnCreate() override;
    void OnSize(UINT kind) override;
    void OnDpiChanged(UINT previousDpi) override;
    void OnCommand(int id, int notifyCode, HWND control) override;
    void OnTimer(UINT_PTR id) override;
    void OnDestroy() override;
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  private:
    static LRESULT CALLBACK ChildProc(HWND child, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
    static LRESULT CALLBACK
    ButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR box) noexcept;
    LRESULT ChildMessage(HWND child, UINT message, WPARAM wParam, LPARAM lParam);
    bool MouseMessage(HWND from, UINT message, LPARAM lParam);

    void CreateControls();
    // previousDpi: the resolution the controls were placed for before.
    void PlaceControls(UINT previousDpi);
    void LoadHighDpiImages();
    void StartAnimation();
    void FormResize();
    void FormPaint();
    void OnRainTick();
    void OnSlideTick();
    void OnLogoDoubleClick();
    void OnPictureDoubleClick();
    void OnOk();
    void ShowInfoMenu();
    void OnButtonKeyDown(WPARAM key);
    void OpenHomePage();
    void OpenCredits();
    void OpenUninstallHelp();
    void ShowLicense();
    void OpenWebPage(const std::string& address);
    void DrawButton(const DRAWITEMSTRUCT& item);
    void PaintPicture(HWND picture);

    TAboutBoxContext FContext;
    TFallingCharacters FRain;
    THiddenPicture FHiddenPicture;
    bool FDragging = false;
    POINT FDragFrom{};  // dx, dy: the last mouse position of the drag, in screen coordinates

    TBitmap FLogo;
    TBitmap FEgg;
    TIcon FIcon;
    TMenu FPopupMenu;
    HWND FTooltip = nullptr;

    HWND FFrontPanel = nullptr;
    HWND FPicturePanel = nullptr;
    HWND FPicture = nullptr;
    HWND FLogoImage = nullptr;
    HWND FArrowImage = nullptr;
    HWND FFrame = nullptr;
    HWND FTitleLabel = nullptr;
    HWND FHomeLink = nullptr;
    HWND FOkButton = nullptr;
    HWND FInfoButton = nullptr;
};

}  // namespace perdurix::win
