#include "win/app/app_form.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/sysinfo/system_error.h"
#include "win/about/about_box.h"
#include "win/app/command_ids.h"
#include "win/app/window_place.h"
#include "win/online/checker.h"
#include "win/online/feedback_form.h"
#include "win/platform/clipboard.h"
#include "win/platform/strings.h"
#include "win/platform/version_info.h"
#include "win/resources/resource.h"
#include "win/sysinfo/form_list.h"
#include "win/ui/controls.h"
#include "win/ui/dpi.h"
#include "win/ui/error_display.h"
#include "win/ui/fonts.h"
#include "win/ui/images.h"
#include "win/ui/message_loop.h"
#include "win/ui/panel.h"

namespace perdurix::win {

namespace {

// Design sizes at 96 dots per inch. The window is wider than the three stored columns by the
// columns "State" and "Restarts", so that none of them is narrowed.
constexpr int kClientWidth = 742;
constexpr int kClientHeight = 486;
constexpr int kButtonRowHeight = 35;
constexpr int kPeriodRowHeight = 35;
constexpr int kPagesHeight = 118;   // at the window's first size; never less
constexpr int kSplitterHeight = 5;  // the band between the grid and the pages that the user drags
constexpr int kMinGridHeight = 60;
constexpr int kStatusBarHeight = 19;
constexpr int kColumnWidths[] = {162, 196, 164, 130, 70};
// The grid's columns: the fields of an entry, then its state and its starts today, which only the
// window shows.
struct TFieldColumn {
    const wchar_t* Caption;
    std::string TEntryFields::*Field;
};
constexpr TFieldColumn kFieldColumns[] = {{L"Process / Service", &TEntryFields::Process},
                                          {L"Start Executable", &TEntryFields::StartFile},
                                          {L"Start Directory (Optional)", &TEntryFields::StartDirectory}};
constexpr int kStateColumn = static_cast<int>(std::size(kFieldColumns));
constexpr int kRestartsColumn = kStateColumn + 1;
constexpr int kGridColumns = kRestartsColumn + 1;
static_assert(std::size(kColumnWidths) == kGridColumns);
constexpr const wchar_t* kHistoryColumns[] = {L"Time", L"Entry", L"Event"};
constexpr int kHistoryWidths[] = {150, 110, 380};

TWindowSpec Spec() {
    return {.ClassName = TAppForm::kClassName,
            .Style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
            .ClientWidth = kClientWidth,
            .ClientHeight = kClientHeight,
            .HasMenu = true};
}

}  // namespace

TAppForm::TAppForm(TAppFormContext context)
    : TWindow(Spec(), &context.Ports.Prompts),
      FContext(std::move(context)),
      FController(FContext.Ports, *this, FContext.WebHost),
      FTrayIcon(msg::kTrayIcon) {}

// Destroyed here, while its handlers are still there: the tray icon goes with it.
TAppForm::~TAppForm() {
    Close();
}

bool TAppForm::Create() {
    ACCEL helpKey{FVIRTKEY, VK_F1, cmd::OnlineHelp};
    FAccelerators.Reset(CreateAcceleratorTableW(&helpKey, 1));
    return TWindow::Create(nullptr, L"");
}

// Outside any message of the window: a box that the start-up shows runs its loop over a window
// that is complete, and nothing heavy waits inside WM_CREATE.
bool TAppForm::Start() {
    if (!IsOpen()) {
        return false;
    }
    if (!FormCreate()) {
        Close();
        return false;
    }
    Layout();
    return true;
}

void TAppForm::Show(int showCommand) {
    if (FOpenMaximized &&
        (showCommand == SW_SHOWNORMAL || showCommand == SW_SHOW || showCommand == SW_SHOWDEFAULT)) {
        showCommand = SW_SHOWMAXIMIZED;
    }
    ShowWindow(Handle(), showCommand);
    UpdateWindow(Handle());
}

bool TAppForm::PreTranslateMessage(MSG& message) {
    if (Handle() == nullptr) {
        return false;
    }
    if (FAccelerators && TranslateAcceleratorW(Handle(), FAccelerators.Get(), &message) != 0) {
        return true;
    }
    for (const auto& form : FEditForms) {
        if (form->PreTranslateMessage(message)) {
            return true;
        }
    }
    // Enter in "Search Process:" or "Start File:" does what "Insert to List" does. The command
    // goes through the window procedure, whose guard shows what it may throw; the keyboard stays
    // in the field.
    if (message.message == WM_KEYDOWN && message.wParam == VK_RETURN &&
        (message.hwnd == FProcessEdit || message.hwnd == FStartEdit)) {
        SendMessageW(Handle(), WM_COMMAND, MAKEWPARAM(cmd::InsertToList, BN_CLICKED),
                     reinterpret_cast<LPARAM>(FInsert));
        return true;
    }
    if (message.message == WM_KEYDOWN && OnControlKey(message)) {
        return true;
    }
    // Tab and the arrow keys move between the controls as in a dialog; the grid keeps its keys.
    if (message.hwnd != FGrid && IsDialogMessageW(Handle(), &message) != 0) {
        return true;
    }
    return false;
}

HWND TAppForm::Control(int id) const {
    for (HWND parent : {Handle(), FButtonRow, FPeriodRow, FAddPage, FHistoryPage}) {
        if (parent != nullptr) {
            if (HWND control = GetDlgItem(parent, id)) {
                return control;
            }
        }
    }
    return nullptr;
}

// Start-up: the version block names the program, then the controller does the rest in order.
bool TAppForm::FormCreate() {
    TAppIdentity identity;
    try {
        const TEXEVersionData version = ReadVersionData(FContext.VersionFile);
        identity =
            MakeIdentity(version.CompanyName, version.ProductName, ReadFileVersionMS(FContext.VersionFile));
    } catch (const std::exception& error) {
        // Without its own name the program cannot know its data folder; it stops before it
        // writes anything anywhere.
        ShowErrorDisplay(
            FContext.Ports.Prompts,
            std::string("Perdurix cannot start because its version information cannot be read:\r\n") +
                error.what());
        return false;
    }
    bool started = true;
    try {
        started = FController.FormCreate(
            identity, FContext.ExecutablePath,
            [this](const TDataPaths& paths) { return ClaimDataFolder(paths); },
            FContext.FirstArgument == kAfterResetArgument);
    } catch (const std::exception& error) {
        Diagnose("start failed: " + DiagnosticText(error));
        ShowError(error.what());
    }
    if (!started) {
        return false;  // another instance works on the data folder (DataFolderInUse)
    }
    SetWindowTextW(Handle(), Widen(identity.AppCaption).c_str());
    TakeKeptPlace();
    // The list view follows the grid from here on (the controller tells of each change); the
    // load above is shown in one go.
    RefreshGrid();
    SetTimer(Handle(), kUpdateCheckTimer, 1000, nullptr);
    SetTimer(Handle(), kAutoSwitchTimer, 1, nullptr);
    SetTimer(
        Handle(), kPolicyTimer,
        static_cast<UINT>(std::chrono::duration_cast<std::chrono::milliseconds>(kPolicyRereadPeriod).count()),
        nullptr);
    return true;
}

// A file without the keys (a first start, or one after Reset to Defaults) leaves the design
// place: centred on the primary screen, at the design size and widths.
void TAppForm::TakeKeptPlace() {
    FPlace = std::make_unique<TWindowPlaceStore>(FContext.Ports.Profile, FController.Paths().SettingsFile);
    if (const std::optional<RECT> frame = KeptFrame(*FPlace, Dpi())) {
        SetWindowPos(Handle(), nullptr, frame->left, frame->top, frame->right - frame->left,
                     frame->bottom - frame->top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (const auto widths = FPlace->GridColumns(static_cast<size_t>(kGridColumns))) {
        SetColumnWidths(FGrid, *widths, Dpi());
    }
    if (const auto widths = FPlace->HistoryColumns(std::size(kHistoryColumns))) {
        SetColumnWidths(FHistoryList, *widths, Dpi());
    }
    if (const std::optional<double> share = FPlace->PagesShare()) {
        FPagesShare = *share;
    }
    FKeptMaximized = FOpenMaximized = FPlace->Maximized();
    Layout();
}

// The place is a convenience: a settings file that cannot be written loses it without a box
// after every move.
template <typename Write>
void TAppForm::KeepPlace(Write write) {
    if (!FPlace) {
        return;
    }
    try {
        write(*FPlace);
    } catch (const std::runtime_error& error) {
        Diagnose(std::string("the window's place was not kept: ") + error.what());
    }
}

// At the end of a drag the header has not yet taken the new width: it comes with the news.
void TAppForm::KeepColumns(const NMHEADERW& header) {
    const bool grid = header.hdr.hwndFrom == ListView_GetHeader(FGrid);
    HWND list = grid ? FGrid : FHistoryList;
    std::vector<int> widths = ColumnWidths(list, Dpi());
    if (header.pitem != nullptr && (header.pitem->mask & HDI_WIDTH) != 0 && header.iItem >= 0 &&
        header.iItem < static_cast<int>(widths.size())) {
        widths[static_cast<size_t>(header.iItem)] = ToDesignUnits(header.pitem->cxy, static_cast<int>(Dpi()));
    }
    KeepPlace([&](TWindowPlaceStore& store) {
        grid ? store.WriteGridColumns(widths) : store.WriteHistoryColumns(widths);
    });
}

// One instance per data folder: a start on a folder that another instance works on stops
// before it reads a file, and the entry point hands over to the running instance.
bool TAppForm::ClaimDataFolder(const TDataPaths& paths) {
    FDataFolderKey = DataFolderKeyOf(paths.DataFolder);
    FDataFolderLock = LockDataFolder(FDataFolderKey);
    if (FDataFolderLock.InUse) {
        return false;
    }
    if (FContext.Guardian != nullptr) {
        FContext.Guardian->SetDataFolderKey(FDataFolderKey);
    }
    // Run as administrator (to list services), this window still hears a start without
    // elevation that asks it to come forward; the request does nothing else.
    ChangeWindowMessageFilterEx(Handle(), WM_COPYDATA, MSGFLT_ALLOW, nullptr);
    return true;
}

// A later start on our data folder asked for us: out of the notification area or the taskbar,
// and to the front. A window that waits in a dialog brings that dialog, which is what the
// user has to answer first.
void TAppForm::BringForward() {
    if (FTrayIcon.Shown() || !IsWindowVisible(Handle())) {
        FController.OnTrayIconClick();
    } else if (IsIconic(Handle())) {
        ShowWindow(Handle(), SW_RESTORE);
    }
    // Activation raises the window on Windows, not under every window manager; raising it first
    // puts it on top either way.
    HWND front = GetLastActivePopup(Handle());
    SetWindowPos(front, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow(front);
}

void TAppForm::CreateControls() {
    HFONT font = Font(kUiFont);
    auto child = [font](const wchar_t* className, const wchar_t* text, DWORD style, HWND parent, int id,
                        DWORD exStyle = 0) {
        return CreateControl(className, text, style, parent, id, font, exStyle);
    };
    FButtonRow = CreatePanel(Handle(), 0);
    FCheckNow =
        child(WC_BUTTONW, L"Check Now", WS_TABSTOP | BS_PUSHBUTTON | BS_MULTILINE, FButtonRow, cmd::CheckNow);

    FPeriodRow = CreatePanel(Handle(), 0);
    FPeriodLabel = child(WC_STATICW, L"Check Period:", SS_LEFT, FPeriodRow, 0);
    FPeriodEdit =
        child(WC_EDITW, L"60", WS_TABSTOP | ES_AUTOHSCROLL, FPeriodRow, cmd::PeriodEdit, WS_EX_CLIENTEDGE);
    FPeriodSpin = child(UPDOWN_CLASSW, L"",
                        UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS | UDS_HOTTRACK,
                        FPeriodRow, cmd::PeriodSpin);
    FSettingPeriod = true;
    SendMessageW(FPeriodSpin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(FPeriodEdit), 0);
    SendMessageW(FPeriodSpin, UDM_SETRANGE32, kMinPeriod, kMaxPeriod);
    SendMessageW(FPeriodSpin, UDM_SETPOS32, 0, DefaultPeriod);
    FSettingPeriod = false;
    FSecondsLabel = child(WC_STATICW, L"seconds", SS_LEFT, FPeriodRow, 0);

    FGrid =
        child(WC_LISTVIEWW, L"", WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA | LVS_SINGLESEL | LVS_SHOWSELALWAYS,
              Handle(), cmd::Grid, WS_EX_CLIENTEDGE);
    ListView_SetExtendedListViewStyle(
        FGrid, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_DOUBLEBUFFER | LVS_EX_INFOTIP);
    for (int column = 0; column < kGridColumns; ++column) {
        std::wstring caption = column < kStateColumn    ? kFieldColumns[column].Caption
                               : column == kStateColumn ? L"State"
                                                        : L"Restarts";
        LVCOLUMNW lvColumn{};
        lvColumn.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        lvColumn.pszText = caption.data();
        lvColumn.cx = Scaled(kColumnWidths[column]);
        lvColumn.iSubItem = column;
        ListView_InsertColumn(FGrid, column, &lvColumn);
    }

    FPages = child(WC_TABCONTROLW, L"", WS_TABSTOP | WS_CLIPCHILDREN, Handle(), cmd::Pages);
    TCITEMW tab{};
    tab.mask = TCIF_TEXT;
    wchar_t addText[] = L"Add";
    tab.pszText = addText;
    TabCtrl_InsertItem(FPages, 0, &tab);
    FAddPage = CreatePanel(FPages, 0);
    FProcessLabel = child(WC_STATICW, L"Search Process:", SS_LEFT, FAddPage, 0);
    FProcessEdit =
        child(WC_EDITW, L"", WS_TABSTOP | ES_AUTOHSCROLL, FAddPage, cmd::ProcessEdit, WS_EX_CLIENTEDGE);
    FSelectProcess =
        child(WC_BUTTONW, L"Select...", WS_TABSTOP | BS_PUSHBUTTON, FAddPage, cmd::SelectProcessButton);
    FStartLabel = child(WC_STATICW, L"Start File:", SS_LEFT, FAddPage, 0);
    FStartEdit =
        child(WC_EDITW, L"", WS_TABSTOP | ES_AUTOHSCROLL, FAddPage, cmd::StartFileEdit, WS_EX_CLIENTEDGE);
    FSelectStart =
        child(WC_BUTTONW, L"Select...", WS_TABSTOP | BS_PUSHBUTTON, FAddPage, cmd::SelectStartFileButton);
    FInsert = child(WC_BUTTONW, L"Insert to List", WS_TABSTOP | BS_PUSHBUTTON, FAddPage, cmd::InsertToList);

    wchar_t historyText[] = L"History";
    tab.pszText = historyText;
    TabCtrl_InsertItem(FPages, 1, &tab);
    FHistoryPage = CreatePanel(FPages, 0);
    ShowWindow(FHistoryPage, SW_HIDE);
    FHistoryList = child(WC_LISTVIEWW, L"", WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA | LVS_SHOWSELALWAYS,
                         FHistoryPage, cmd::HistoryList, WS_EX_CLIENTEDGE);
    ListView_SetExtendedListViewStyle(FHistoryList, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
    for (int column = 0; column < static_cast<int>(std::size(kHistoryColumns)); ++column) {
        std::wstring text = kHistoryColumns[column];
        LVCOLUMNW lvColumn{};
        lvColumn.mask = LVCF_WIDTH | LVCF_SUBITEM | LVCF_TEXT;
        lvColumn.cx = Scaled(kHistoryWidths[column]);
        lvColumn.iSubItem = column;
        lvColumn.pszText = text.data();
        ListView_InsertColumn(FHistoryList, column, &lvColumn);
    }

    FStatusBar =
        child(STATUSCLASSNAMEW, L"", SBARS_SIZEGRIP | CCS_NORESIZE | CCS_NOPARENTALIGN | CCS_NODIVIDER,
              Handle(), cmd::StatusBar);
    int part = -1;
    SendMessageW(FStatusBar, SB_SETPARTS, 1, reinterpret_cast<LPARAM>(&part));
}

// The window's icons in the title bar and the taskbar, at its resolution.
void TAppForm::SetWindowIcons() {
    FSmallIcon = LoadIconImage(IDI_PERDURIX, SmallIconSize(Dpi()));
    FBigIcon = LoadIconImage(IDI_PERDURIX, LargeIconSize(Dpi()));
    SendMessageW(Handle(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(FSmallIcon.Get()));
    SendMessageW(Handle(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(FBigIcon.Get()));
}

// The columns keep the widths the user gave them, at the new resolution; icons and menu
// pictures are made for it.
void TAppForm::OnDpiChanged(UINT previousDpi) {
    for (HWND list : {FGrid, FHistoryList}) {
        const int columns = Header_GetItemCount(ListView_GetHeader(list));
        for (int column = 0; column < columns; ++column) {
            ListView_SetColumnWidth(list, column,
                                    MulDiv(ListView_GetColumnWidth(list, column), static_cast<int>(Dpi()),
                                           static_cast<int>(previousDpi)));
        }
    }
    SetWindowIcons();
    FMenus.LoadPictures(Dpi());
}

void TAppForm::Layout() {
    if (FGrid == nullptr) {
        return;
    }
    RECT client{};
    GetClientRect(Handle(), &client);
    const int width = client.right;
    const int height = client.bottom;
    auto s = [this](int px) { return Scaled(px); };

    int top = 0;
    Place(FButtonRow, 0, top, width, s(kButtonRowHeight));
    Place(FCheckNow, std::max(s(4), (width - s(305)) / 2), s(5), s(305), s(25));
    top += s(kButtonRowHeight);

    if (FPeriodRowVisible) {
        Place(FPeriodRow, 0, top, width, s(kPeriodRowHeight));
        const int labelWidth = TextWidth(FPeriodLabel, Font(kUiFont));
        const int left = std::max(s(4), (width - s(305)) / 2);
        Place(FPeriodLabel, left, s(11), labelWidth, s(15));
        const int editLeft = left + labelWidth + s(6);
        Place(FPeriodEdit, editLeft, s(7), s(96), s(21));
        // Re-attaching the buddy moves the arrows along; it also rewrites the field's text,
        // which is not a change of the period.
        FSettingPeriod = true;
        SendMessageW(FPeriodSpin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(FPeriodEdit), 0);
        FSettingPeriod = false;
        Place(FSecondsLabel, editLeft + s(96) + s(6), s(11), TextWidth(FSecondsLabel, Font(kUiFont)) + s(2),
              s(15));
        top += s(kPeriodRowHeight);
    }

    // The grid and the pages share the height that is left, in the part the splitter gives each.
    const int statusTop = height - s(kStatusBarHeight);
    const int shared = std::max(0, statusTop - top - s(kSplitterHeight));
    const int pagesHeight = std::min(
        shared, std::max(s(kPagesHeight), std::min(static_cast<int>(std::lround(shared * FPagesShare)),
                                                   shared - s(kMinGridHeight))));
    const int pagesTop = statusTop - pagesHeight;
    FSplitterTop = pagesTop - s(kSplitterHeight);
    Place(FGrid, 0, top, width, std::max(0, FSplitterTop - top));
    Place(FPages, 0, pagesTop, width, pagesHeight);
    Place(FStatusBar, 0, statusTop, width, s(kStatusBarHeight));

    RECT page{0, 0, width, pagesHeight};
    SendMessageW(FPages, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&page));
    const int pageWidth = page.right - page.left;
    Place(FAddPage, page.left, page.top, pageWidth, page.bottom - page.top);
    Place(FHistoryPage, page.left, page.top, pageWidth, page.bottom - page.top);
    Place(FHistoryList, 0, 0, pageWidth, page.bottom - page.top);
    const int labelWidth =
        std::max(TextWidth(FProcessLabel, Font(kUiFont)), TextWidth(FStartLabel, Font(kUiFont)));
    const int editLeft = s(8) + labelWidth + s(8);
    const int buttonWidth = s(75);
    const int editWidth = std::max(s(40), pageWidth - editLeft - buttonWidth - s(14));
    Place(FProcessLabel, s(8), s(12), labelWidth, s(15));
    Place(FProcessEdit, editLeft, s(9), editWidth, s(21));
    Place(FSelectProcess, editLeft + editWidth + s(6), s(8), buttonWidth, s(23));
    Place(FStartLabel, s(8), s(39), labelWidth, s(15));
    Place(FStartEdit, editLeft, s(36), editWidth, s(21));
    Place(FSelectStart, editLeft + editWidth + s(6), s(35), buttonWidth, s(23));
    Place(FInsert, editLeft, s(63), s(110), s(25));
}

bool TAppForm::OnCreate() {
    FContext.Ui.SetWindow(Handle());
    FTrayIcon.Attach(Handle());
    FMenus.Create(Handle());
    CreateControls();
    SetWindowIcons();
    FMenus.LoadPictures(Dpi());
    Layout();
    return true;
}

bool TAppForm::OnSplitter(int y) const {
    return FGrid != nullptr && y >= FSplitterTop && y < FSplitterTop + Scaled(kSplitterHeight);
}

// The pages' part of the shared height follows the splitter's new top; Layout keeps both parts
// within their smallest sizes.
void TAppForm::MoveSplitter(int splitterTop) {
    RECT grid{};
    GetWindowRect(FGrid, &grid);
    MapWindowPoints(nullptr, Handle(), reinterpret_cast<POINT*>(&grid), 2);
    RECT status{};
    GetWindowRect(FStatusBar, &status);
    MapWindowPoints(nullptr, Handle(), reinterpret_cast<POINT*>(&status), 2);
    const int shared = status.top - grid.top - Scaled(kSplitterHeight);
    if (shared <= 0) {
        return;
    }
    const int pagesHeight = status.top - (splitterTop + Scaled(kSplitterHeight));
    FPagesShare = std::clamp(static_cast<double>(pagesHeight) / shared, 0.0, 1.0);
    Layout();
}

void TAppForm::OnSize(UINT kind) {
    if (kind == SIZE_MINIMIZED) {
        FController.OnApplicationMinimized();
        return;
    }
    Layout();
    if (FGrid != nullptr) {
        InvalidateRect(FGrid, nullptr, FALSE);
    }
    // A maximise or a restore is the end of a change of place; a minimise is none.
    const bool maximized = kind == SIZE_MAXIMIZED;
    if ((kind == SIZE_MAXIMIZED || kind == SIZE_RESTORED) && maximized != FKeptMaximized &&
        IsWindowVisible(Handle())) {
        FKeptMaximized = maximized;
        KeepPlace([this](TWindowPlaceStore& store) { KeepFrame(store, Handle(), Dpi()); });
    }
}

LRESULT TAppForm::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_MEASUREITEM:
            if (FMenus.Measure(*reinterpret_cast<MEASUREITEMSTRUCT*>(lParam))) {
                return TRUE;
            }
            return Default(message, wParam, lParam);
        case WM_DRAWITEM:
            if (FMenus.Draw(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam))) {
                return TRUE;
            }
            return Default(message, wParam, lParam);
        case WM_MENUSELECT:
            // A greyed item says who holds it while the user points at it.
            if ((HIWORD(wParam) & (MF_POPUP | MF_GRAYED)) == MF_GRAYED &&
                FMenus.IsLockedByPolicy(LOWORD(wParam))) {
                ShowStatusText(kSetByAdministrator);
            }
            return Default(message, wParam, lParam);
        case WM_INITMENUPOPUP:
            if (reinterpret_cast<HMENU>(wParam) == FMenus.OptionsMenu()) {
                FController.OnOptionsMenuOpening();
            }
            return Default(message, wParam, lParam);
        case WM_CONTEXTMENU:
            if (reinterpret_cast<HWND>(wParam) == FGrid) {
                OnGridContextMenu(lParam);
                return 0;
            }
            if (reinterpret_cast<HWND>(wParam) == FHistoryList) {
                OnHistoryContextMenu(lParam);
                return 0;
            }
            return Default(message, wParam, lParam);
        case WM_SETCURSOR:
            // Child windows pass this on to us first, so one answer covers the whole window.
            if (FBusy && LOWORD(lParam) == HTCLIENT) {
                SetCursor(LoadCursorW(nullptr, IDC_APPSTARTING));
                return TRUE;
            }
            if (reinterpret_cast<HWND>(wParam) == Handle() && LOWORD(lParam) == HTCLIENT) {
                POINT cursor{};
                GetCursorPos(&cursor);
                ScreenToClient(Handle(), &cursor);
                if (OnSplitter(cursor.y)) {
                    SetCursor(LoadCursorW(nullptr, IDC_SIZENS));
                    return TRUE;
                }
            }
            return Default(message, wParam, lParam);
        case WM_LBUTTONDOWN:
            if (OnSplitter(GET_Y_LPARAM(lParam))) {
                FSplitterGrip = GET_Y_LPARAM(lParam) - FSplitterTop;
                SetCapture(Handle());
            }
            return 0;
        case WM_MOUSEMOVE:
            if (FSplitterGrip && GetCapture() == Handle()) {
                MoveSplitter(GET_Y_LPARAM(lParam) - *FSplitterGrip);
            }
            return 0;
        case WM_LBUTTONUP:
        case WM_CAPTURECHANGED:
            if (FSplitterGrip) {
                FSplitterGrip.reset();
                if (message == WM_LBUTTONUP) {
                    ReleaseCapture();
                }
                KeepPlace([this](TWindowPlaceStore& store) { store.WritePagesShare(FPagesShare); });
            }
            return 0;
        case WM_EXITSIZEMOVE:
            FKeptMaximized = IsZoomed(Handle()) != FALSE;
            KeepPlace([this](TWindowPlaceStore& store) { KeepFrame(store, Handle(), Dpi()); });
            return Default(message, wParam, lParam);
        case WM_ENDSESSION:
            // The session ends, and the program with it: the guardian is to start nothing.
            if (wParam != FALSE) {
                FController.OnEndSession();
            }
            return 0;
        case msg::kTrayIcon:
            OnTrayMessage(lParam);
            return 0;
        case msg::kEditFormClosed:
            ReleaseClosedEditForms();
            return 0;
        case msg::kRunTasks:
            FContext.Ui.RunPending();
            return 0;
        case msg::kShowLater:
            ShowNextLaterMessage();
            return 0;
        case WM_COPYDATA:
            if (IsShowRequestFor(*reinterpret_cast<const COPYDATASTRUCT*>(lParam), FDataFolderKey)) {
                BringForward();
                return kShowRequestAnswer;
            }
            if (const std::optional<TInstanceCommand> command =
                    InstanceCommandFor(*reinterpret_cast<const COPYDATASTRUCT*>(lParam), FDataFolderKey)) {
                return CommandAnswerResult(FInstanceCommands ? FInstanceCommands(*command)
                                                             : TCommandAnswer::Refused);
            }
            return Default(message, wParam, lParam);
        default:
            if (FTrayIcon.OnTaskbarCreated(message)) {
                return 0;
            }
            return Default(message, wParam, lParam);
    }
}

bool TAppForm::RefusedByPolicy(int command) {
    const auto item = static_cast<UINT>(command);
    const bool listEditing = item == cmd::InsertToList && FController.PolicyLocks().ListEditing;
    if (!listEditing && !FMenus.IsLockedByPolicy(item)) {
        return false;
    }
    ShowStatusText(kSetByAdministrator);
    return true;
}

void TAppForm::OnCommand(int id, int notifyCode, HWND) {
    if (RefusedByPolicy(id)) {
        return;
    }
    if (const std::optional<TMenuOption> option = TAppMenus::OptionOfCommand(static_cast<UINT>(id))) {
        FController.OnOptionChosen(*option);
        return;
    }
    switch (id) {
        case cmd::CheckNow:
            if (notifyCode == BN_CLICKED) {
                FController.OnCheckNow();
            }
            break;
        case cmd::PeriodEdit:
            if (notifyCode == EN_CHANGE && !FSettingPeriod) {
                FController.OnPeriodChanged(PeriodText());
            } else if (notifyCode == EN_KILLFOCUS) {
                FController.OnPeriodLeft();
            }
            break;
        case cmd::TrayOpen:
            FController.OnTrayIconClick();
            break;
        case cmd::TrayCheckNow:
            FController.OnCheckNow();
            break;
        case cmd::HistorySelectAll:
            ListView_SetItemState(FHistoryList, -1, LVIS_SELECTED, LVIS_SELECTED);
            break;
        case cmd::NextPage:
        case cmd::PreviousPage:
            TurnPage(id == cmd::NextPage ? 1 : -1);
            break;
        case cmd::Exit:
        case cmd::TrayExit:
            EndApplication();
            break;
        case cmd::ResetToDefaults:
            FController.OnResetToDefaults();
            break;
        case cmd::OnlineHelp:
            FController.OnOnlineHelp();
            break;
        case cmd::CheckResponsiveness:
            FController.OnCheckResponsiveness();
            break;
        case cmd::EndTask:
            FController.OnEndTask();
            break;
        case cmd::About:
            ShowModalWindow<TAboutBox>(
                Handle(), TAboutBoxContext{FContext.Ports.Prompts, FContext.Shell, FContext.ExecutablePath,
                                           FController.Identity().AppProduct,
                                           FController.Identity().AppVersion, FContext.WebHost});
            break;
        case cmd::UpdateNotifications:
            OnUpdateNotifications();
            break;
        case cmd::SendFeedback:
            OnSendFeedback();
            break;
        case cmd::SelectProcess:  // SelectProcess1Click clicks the button
        case cmd::SelectProcessButton:
            SelectProcess();
            break;
        case cmd::SelectStartFileButton:
            PickStartFile();
            break;
        case cmd::InsertToList:
            InsertToList();
            break;
        case cmd::Edit:
            EditEntry();
            break;
        case cmd::Delete:
            FController.Editor().DeleteEntry(Selection());
            break;
        case cmd::ShowInExplorer:
            FController.Editor().ShowInExplorer(Selection());
            break;
        case cmd::ExportToFile:
            FController.Editor().ExportToFile();
            break;
        case cmd::ExportHistory:
            FController.OnExportHistory();
            break;
        case cmd::HistoryCopy:
            CopyHistoryRows();
            break;
        case cmd::HistoryClear:
            FController.OnClearHistory();
            break;
        default:
            break;
    }
}

LRESULT TAppForm::OnNotify(NMHDR& header) {
    if ((header.code == HDN_ENDTRACKW || header.code == HDN_ENDTRACKA) &&
        (header.hwndFrom == ListView_GetHeader(FGrid) ||
         header.hwndFrom == ListView_GetHeader(FHistoryList))) {
        KeepColumns(reinterpret_cast<const NMHEADERW&>(header));
        return 0;
    }
    // A double click in the grid and Enter choose "Edit..." (the menu's default item), the Delete
    // key "Delete", as the menu would.
    if (header.hwndFrom == FGrid && header.code == NM_DBLCLK) {
        OnCommand(cmd::Edit, 0, nullptr);
        return 0;
    }
    if (header.hwndFrom == FGrid && header.code == LVN_KEYDOWN) {
        const WORD key = reinterpret_cast<NMLVKEYDOWN&>(header).wVKey;
        if (key == VK_DELETE) {
            OnCommand(cmd::Delete, 0, nullptr);
        } else if (key == VK_RETURN) {
            OnCommand(cmd::Edit, 0, nullptr);
        }
        return 0;
    }
    if (header.hwndFrom == FGrid && header.code == LVN_GETDISPINFOW) {
        auto& info = reinterpret_cast<NMLVDISPINFOW&>(header);
        if ((info.item.mask & LVIF_TEXT) != 0 && info.item.cchTextMax > 0) {
            // Items 0 .. Count - 1 show the entries; the one after them is the empty "new" line.
            const TEntryList& entries = FController.Entries();
            const auto item = static_cast<size_t>(info.item.iItem);
            const int column = info.item.iSubItem;
            FCellText.clear();
            if (item < entries.Count() && column >= 0 && column < kGridColumns) {
                const TListEntry& entry = entries.At(item);
                FCellText = Widen(column == kStateColumn      ? FController.StateText(entry)
                                  : column == kRestartsColumn ? FController.RestartsText(entry)
                                                              : entry.Fields.*kFieldColumns[column].Field);
            }
            CopyToBuffer(FCellText, info.item.pszText, static_cast<size_t>(info.item.cchTextMax));
        }
        return 0;
    }
    // The "Restarts" cell's tip: the list view asks per row, so the cell is the one under the mouse.
    if (header.hwndFrom == FGrid && header.code == LVN_GETINFOTIPW) {
        auto& tip = reinterpret_cast<NMLVGETINFOTIPW&>(header);
        LVHITTESTINFO hit{};
        GetCursorPos(&hit.pt);
        ScreenToClient(FGrid, &hit.pt);
        const TEntryList& entries = FController.Entries();
        if (ListView_SubItemHitTest(FGrid, &hit) >= 0 && hit.iSubItem == kRestartsColumn &&
            static_cast<size_t>(hit.iItem) < entries.Count() && tip.cchTextMax > 0) {
            CopyToBuffer(Widen(FController.RestartsTip(entries.At(static_cast<size_t>(hit.iItem)))),
                         tip.pszText, static_cast<size_t>(tip.cchTextMax));
        }
        return 0;
    }
    if (header.hwndFrom == FHistoryList && header.code == LVN_GETDISPINFOW) {
        auto& info = reinterpret_cast<NMLVDISPINFOW&>(header);
        const THistory& history = FController.History();
        const auto index = static_cast<size_t>(info.item.iItem);
        if ((info.item.mask & LVIF_TEXT) != 0 && info.item.cchTextMax > 0 && index < history.Size()) {
            const THistoryRow& row = history.Row(index);
            const std::string& cell =
                info.item.iSubItem == 0 ? row.Time : (info.item.iSubItem == 1 ? row.Entry : row.Event);
            FCellText = Widen(cell);
            CopyToBuffer(FCellText, info.item.pszText, static_cast<size_t>(info.item.cchTextMax));
        }
        return 0;
    }
    if (header.hwndFrom == FPages && header.code == TCN_SELCHANGE) {
        ShowSelectedPage();
        return 0;
    }
    return 0;
}

void TAppForm::OnTimer(UINT_PTR id) {
    switch (id) {
        case kCountdownTimer:
            FController.OnCountdownTick();
            break;
        case kUpdateCheckTimer:
            OnUpdateCheckTimer();
            break;
        case kAutoSwitchTimer:
            ApplyAutoSwitch();
            break;
        case kBalloonTimer:
            KillTimer(Handle(), kBalloonTimer);
            FController.OnBalloonTimer();
            break;
        case kListReadTimer:
            KillTimer(Handle(), kListReadTimer);
            FController.OnListReadTimer();
            break;
        case kPolicyTimer:
            FController.OnPoliciesDue();
            break;
        default:
            break;
    }
}

void TAppForm::ApplyAutoSwitch() {
    KillTimer(Handle(), kAutoSwitchTimer);
    if (FContext.FirstArgument == "/auto") {
        ShowWindow(Handle(), SW_MINIMIZE);
    }
}

// The first tick starts the update check on its worker; later ticks look once a second whether
// it has ended. Without update services (as in the window tests) the timer stops at once.
void TAppForm::OnUpdateCheckTimer() {
    if (!FContext.Online.UpdateServices) {
        KillTimer(Handle(), kUpdateCheckTimer);
        return;
    }
    if (!FUpdateCheck) {
        FUpdateCheck = std::make_shared<TUpdateCheck>(FContext.Online.UpdateServices(),
                                                      FController.Identity(), FContext.Online.Origin);
        TChecker::Start(FUpdateCheck);
        return;
    }
    const TUpdateResult* result = FUpdateCheck->Result();
    if (result == nullptr) {
        return;
    }
    KillTimer(Handle(), kUpdateCheckTimer);
    FUpdateItem.CheckEnded(*result);
    FMenus.ShowUpdateNotifications(FUpdateItem);
    if (result->NewVersionFound && !FNewVer) {
        FNewVer = std::make_unique<TNewVer>(
            TNewVerContext{Handle(), FContext.Shell, FController.Identity().AppProduct,
                           result->AnnouncedVersion, result->CurrentURL, FContext.WebHost});
        // A popup that cannot be made is no reason to bother the user with an error.
        if (!FNewVer->Create()) {
            FNewVer.reset();
        }
    }
}

// Takes effect at the next start.
void TAppForm::OnUpdateNotifications() {
    if (FUpdateCheck && FUpdateItem.Choose(*FUpdateCheck)) {
        FMenus.ShowUpdateNotifications(FUpdateItem);
    }
}

void TAppForm::OnSendFeedback() {
    if (!FContext.Online.FeedbackPoster) {
        return;
    }
    ShowModalWindow<TFeedbackForm>(Handle(),
                                   TFeedbackContext{FContext.Online.FeedbackPoster, FController.Identity(),
                                                    FContext.Online.Origin, FContext.Online.FeedbackPrompts});
}

// The select dialog fills the page "Add"; the user then chooses "Insert to List".
void TAppForm::SelectProcess() {
    ShowModalWindow<TFormList>(Handle(),
                               TFormListContext{FController.SelectPorts(), FController.SelectListMode(),
                                                [this](const TEntryFields& fields) {
                                                    SetTextOf(FProcessEdit, fields.Process);
                                                    SetTextOf(FStartEdit, fields.StartFile);
                                                }});
}

void TAppForm::PickStartFile() {
    if (const std::optional<std::string> file = FController.Editor().PickStartFile(TextOf(FStartEdit))) {
        SetTextOf(FStartEdit, *file);
    }
}

void TAppForm::InsertToList() {
    if (FController.Editor().InsertToList({TextOf(FProcessEdit), TextOf(FStartEdit)})) {
        SetTextOf(FProcessEdit, "");
        SetTextOf(FStartEdit, "");
    }
}

// Every opening makes a dialog of its own, bound to the selected entry.
void TAppForm::EditEntry() {
    const std::optional<TEditTarget> target = FController.Editor().EditEntry(Selection());
    if (!target) {
        return;
    }
    ReleaseClosedEditForms();
    HWND main = Handle();
    auto form = std::make_unique<TEditForm>(
        TEditFormContext{FController.Editor(), *target, FContext.Ports.Prompts,
                         [main] { PostMessageW(main, msg::kEditFormClosed, 0, 0); }});
    if (form->Create(Handle(), static_cast<int>(FEditForms.size()))) {
        FEditForms.push_back(std::move(form));
    }
}

// A closed dialog is released here, never inside its own window procedure.
void TAppForm::ReleaseClosedEditForms() {
    std::erase_if(FEditForms, [](const std::unique_ptr<TEditForm>& form) { return !form->IsOpen(); });
}

std::vector<TEditForm*> TAppForm::EditForms() const {
    std::vector<TEditForm*> open;
    for (const auto& form : FEditForms) {
        if (form->IsOpen()) {
            open.push_back(form.get());
        }
    }
    return open;
}

void TAppForm::OnTrayMessage(LPARAM lParam) {
    switch (TTrayIcon::EventOf(lParam)) {
        case TTrayIcon::TEvent::Click:
            FController.OnTrayIconClick();
            break;
        case TTrayIcon::TEvent::Menu:
            FTrayIcon.ShowMenu(FMenus.TrayMenu());
            break;
        case TTrayIcon::TEvent::None:
            break;
    }
}

void TAppForm::OnGridContextMenu(LPARAM lParam) {
    POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    if (at.x == -1 && at.y == -1) {
        // From the keyboard: below the selected row, or at the grid's corner.
        RECT row{};
        const int selected = ListView_GetNextItem(FGrid, -1, LVNI_SELECTED);
        if (selected >= 0 && ListView_GetItemRect(FGrid, selected, &row, LVIR_BOUNDS)) {
            at = {row.left + Scaled(8), row.bottom};
        }
        ClientToScreen(FGrid, &at);
    }
    TrackPopupMenu(GetSubMenu(FMenus.GridMenu(), 0), TPM_RIGHTBUTTON, at.x, at.y, 0, Handle(), nullptr);
}

void TAppForm::OnHistoryContextMenu(LPARAM lParam) {
    POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    if (at.x == -1 && at.y == -1) {
        RECT row{};
        const int selected = ListView_GetNextItem(FHistoryList, -1, LVNI_SELECTED);
        if (selected >= 0 && ListView_GetItemRect(FHistoryList, selected, &row, LVIR_BOUNDS)) {
            at = {row.left + Scaled(8), row.bottom};
        }
        ClientToScreen(FHistoryList, &at);
    }
    const UINT copy = ListView_GetSelectedCount(FHistoryList) > 0 ? MF_ENABLED : MF_GRAYED;
    EnableMenuItem(FMenus.HistoryMenu(), cmd::HistoryCopy, MF_BYCOMMAND | copy);
    TrackPopupMenu(GetSubMenu(FMenus.HistoryMenu(), 0), TPM_RIGHTBUTTON, at.x, at.y, 0, Handle(), nullptr);
}

void TAppForm::CopyHistoryRows() {
    std::vector<size_t> rows;
    for (int item = ListView_GetNextItem(FHistoryList, -1, LVNI_SELECTED); item >= 0;
         item = ListView_GetNextItem(FHistoryList, item, LVNI_SELECTED)) {
        rows.push_back(static_cast<size_t>(item));
    }
    if (!rows.empty()) {
        CopyTextToClipboard(Handle(), FController.HistoryCopyText(rows));
    }
}

// Ctrl+Tab and Ctrl+Shift+Tab turn the pages anywhere in the window, as in a property sheet;
// Ctrl+C and Ctrl+A on the History copy the selected rows and select them all, as in Explorer.
// True when `message` (a WM_KEYDOWN) was one of them.
bool TAppForm::OnControlKey(const MSG& message) {
    if ((GetKeyState(VK_CONTROL) & 0x8000) == 0 || (GetKeyState(VK_MENU) & 0x8000) != 0) {
        return false;
    }
    if (message.wParam == VK_TAB && (message.hwnd == Handle() || IsChild(Handle(), message.hwnd))) {
        OnCommand((GetKeyState(VK_SHIFT) & 0x8000) != 0 ? cmd::PreviousPage : cmd::NextPage, 0, nullptr);
        return true;
    }
    if (message.hwnd == FHistoryList && (message.wParam == 'C' || message.wParam == 'A')) {
        OnCommand(message.wParam == 'C' ? cmd::HistoryCopy : cmd::HistorySelectAll, 0, nullptr);
        return true;
    }
    return false;
}

// The page `step` pages on from the one shown, round the ends.
void TAppForm::TurnPage(int step) {
    const int count = TabCtrl_GetItemCount(FPages);
    if (count <= 0) {
        return;
    }
    TabCtrl_SetCurSel(FPages, ((TabCtrl_GetCurSel(FPages) + step) % count + count) % count);
    ShowSelectedPage();
}

void TAppForm::ShowSelectedPage() {
    const bool history = TabCtrl_GetCurSel(FPages) == 1;
    ShowWindow(FAddPage, history ? SW_HIDE : SW_SHOW);
    ShowWindow(FHistoryPage, history ? SW_SHOW : SW_HIDE);
}

// The rows come and go at the top; the selection goes with them, as it would name other rows.
void TAppForm::ShowHistoryChanged() {
    if (FHistoryList == nullptr) {
        return;
    }
    ListView_SetItemState(FHistoryList, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    ListView_SetItemCountEx(FHistoryList, static_cast<int>(FController.History().Size()), LVSICF_NOSCROLL);
    InvalidateRect(FHistoryList, nullptr, FALSE);
}

void TAppForm::ShowStatesChanged() {
    if (FGrid != nullptr) {
        InvalidateRect(FGrid, nullptr, FALSE);
    }
}

void TAppForm::ShowTrayBalloon(const std::string& title, const std::string& text, bool warning) {
    FTrayIcon.ShowBalloon(title, text, warning);
}

void TAppForm::SetBalloonTimer(std::chrono::milliseconds after) {
    SetTimer(Handle(), kBalloonTimer, static_cast<UINT>(std::max<int64_t>(after.count(), 1)), nullptr);
}

void TAppForm::SetListReadTimer(std::chrono::milliseconds after) {
    SetTimer(Handle(), kListReadTimer, static_cast<UINT>(std::max<int64_t>(after.count(), 1)), nullptr);
}

void TAppForm::RefreshGrid() {
    if (FGrid != nullptr) {
        // The entries, and below them the empty "new" line.
        ListView_SetItemCountEx(FGrid, static_cast<int>(FController.Entries().Count()) + 1, LVSICF_NOSCROLL);
        InvalidateRect(FGrid, nullptr, FALSE);
    }
}

void TAppForm::OnDestroy() {
    // What the watch thread still tells from here on is not shown any more.
    FContext.Ui.SetWindow(nullptr);
    KillTimer(Handle(), kCountdownTimer);
    KillTimer(Handle(), kUpdateCheckTimer);
    KillTimer(Handle(), kAutoSwitchTimer);
    KillTimer(Handle(), kBalloonTimer);
    KillTimer(Handle(), kListReadTimer);
    FTrayIcon.Hide();
}

void TAppForm::ShowOptionLocked(TMenuOption option, bool locked) {
    FMenus.ShowOptionLocked(option, locked);
}

void TAppForm::ShowPolicyLocks(const TPolicyLocks& locks) {
    FMenus.ShowPolicyLocks(locks);
    EnableWindow(FInsert, locks.ListEditing ? FALSE : TRUE);
}

void TAppForm::ShowOptionChecked(TMenuOption option, bool checked) {
    FMenus.ShowOptionChecked(option, checked);
}

void TAppForm::ShowPeriodRow(bool visible) {
    FPeriodRowVisible = visible;
    ShowWindow(FPeriodRow, visible ? SW_SHOWNA : SW_HIDE);
    Layout();
}

// Set again only when it was off, so that news arriving often never holds the tick back; from
// the moment it starts its ticks fall a whole second after it, as the caption's seconds do.
void TAppForm::SetCountdownRunning(bool enabled) {
    if (enabled == FCountdownTimerOn) {
        return;
    }
    FCountdownTimerOn = enabled;
    if (enabled) {
        SetTimer(Handle(), kCountdownTimer, 1000, nullptr);
    } else {
        KillTimer(Handle(), kCountdownTimer);
    }
}

void TAppForm::ShowCheckCaption(const std::string& caption) {
    SetWindowTextW(FCheckNow, Widen(caption).c_str());
}

void TAppForm::ShowStatusText(const std::string& text) {
    SendMessageW(FStatusBar, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(Widen(text).c_str()));
}

std::string TAppForm::PeriodText() {
    return TextOf(FPeriodEdit);
}

void TAppForm::ShowPeriodText(const std::string& text) {
    FSettingPeriod = true;
    SetWindowTextW(FPeriodEdit, Widen(text).c_str());
    FSettingPeriod = false;
}

void TAppForm::HideToTray(const std::string& hint) {
    ShowWindow(Handle(), SW_HIDE);
    FTrayIcon.Show(hint, Dpi());
}

void TAppForm::RestoreFromTray() {
    FTrayIcon.Hide();
    ShowWindow(Handle(), SW_SHOW);
    ShowWindow(Handle(), SW_RESTORE);
    SetForegroundWindow(Handle());
}

void TAppForm::SetBusyCursor(bool busy) {
    FBusy = busy;
    POINT cursor{};
    GetCursorPos(&cursor);
    HWND under = WindowFromPoint(cursor);
    if (under == Handle() || IsChild(Handle(), under)) {
        SetCursor(LoadCursorW(nullptr, busy ? IDC_APPSTARTING : IDC_ARROW));
    }
}

// Posted, so that the box shows from the message loop once the window is up: the start-up goes
// on, and the timers keep running (and the checks with them) while the box is open.
void TAppForm::ShowMessageLater(const std::string& text, const std::string& caption, MessageKind kind) {
    FLaterMessages.push_back({text, caption, kind});
    PostMessageW(Handle(), msg::kShowLater, 0, 0);
}

void TAppForm::ShowNextLaterMessage() {
    if (FLaterMessages.empty()) {
        return;
    }
    const TLaterMessage message = std::move(FLaterMessages.front());
    FLaterMessages.erase(FLaterMessages.begin());
    FContext.Ports.Prompts.ShowMessage(message.Text, message.Caption, message.Kind);
}

TListSelection TAppForm::Selection() {
    return SelectionOfItem(FController.Entries(), ListView_GetNextItem(FGrid, -1, LVNI_SELECTED));
}

void TAppForm::OpenWebPage(const std::string& address) {
    try {
        FContext.Shell.Execute(GetDesktopWindow(), L"open", Widen(address), L"", L"", SW_HIDE);
    } catch (...) {
        // Opening the help page is a courtesy; a failure is not worth a message.
    }
}

// The new instance works on the same data folder, and this one ends next: the folder is handed
// over before the new one looks whether it is free.
void TAppForm::StartNewInstance(const std::string& arguments) {
    FDataFolderLock.Mutex.Reset();
    FContext.Shell.Execute(Handle(), L"", Widen(FContext.ExecutablePath), Widen(arguments), L"",
                           SW_SHOWNORMAL);
}

// Ends the message loop; the window itself is destroyed after the loop, never inside one of
// its own handlers.
void TAppForm::EndApplication() {
    // Every Exit ends here (the menu, the tray, the close box, "/exit"): the guardian is told
    // before anything else, so that a kill while the program ends is no crash to it.
    FController.OnEndingOnPurpose(TDeliberateEnd::Exit);
    FEnding = true;
    // The watch thread stops what it is doing now; the entry point waits for it.
    (void)FController.StopWatching(std::chrono::milliseconds(0));
    PostQuitMessage(0);
}

}  // namespace perdurix::win
