// TFormList: the modal dialog "Select" that lists the running processes or the running
// services, and hands the picked line to the page "Add" of the main window.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/sysinfo/select_list.h"
#include "win/platform/handle.h"
#include "win/ui/window.h"

namespace perdurix::win {

struct TFormListContext {
    TSelectPorts Ports;
    TListMode& Mode;  // the program's list mode, kept from one dialog to the next
    // Writes the picked entry into "Search Process:" and "Start File:".
    std::function<void(const TEntryFields&)> Picked;
};

class TFormList : public TWindow, public ISelectView {
  public:
    static constexpr wchar_t kClassName[] = L"TFormList";
    // Control identifiers; OK and Cancel are the dialog keys' own, so Enter and Esc press them.
    enum : int {
        kOk = IDOK,                // "OK"
        kCancel = IDCANCEL,        // "Cancel"
        kProcessListButton = 101,  // "Running Process List"
        kServiceListButton = 102,  // "Running Service List"
        kList = 103,
        kRefresh = 104,  // "Refresh"
        kExport = 105,   // "Export"
    };

    explicit TFormList(TFormListContext context);
    ~TFormList() override;

    // Creates the window (hidden) over `owner`, centred on the owner's screen, and fills the
    // list in the current mode.
    [[nodiscard]] bool Create(HWND owner);
    // Shows the window and runs it modally: the owner is disabled until it closes.
    void ShowModal() { RunModal(Control(kList)); }

    TSelectList& Logic() { return FList; }

    // ISelectView
    void ShowLines(const std::vector<std::string>& lines) override;

  protected:
    bool OnCreate() override;
    void Layout() override;
    void OnDpiChanged(UINT previousDpi) override;
    void OnCommand(int id, int notifyCode, HWND control) override;
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  private:
    void ShowShield();
    int ServiceButtonWidth();
    void Accept();

    TFormListContext FContext;
    TSelectList FList;
    TImageList FShieldImages;
};

}  // namespace perdurix::win
