// TEditForm: the dialog "Edit" for one watch entry. It is modeless, so the main window stays
// usable, and each opening makes a new one; it stays bound to the entry it was opened for.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "core/watchlist/editing.h"
#include "win/ui/window.h"

namespace perdurix::win {

struct TEditFormContext {
    TListEditor& Editor;
    TEditTarget Target;
    IPrompts& Prompts;  // the error display
    // Called as the dialog's window goes. The owner releases the dialog later (for example on a
    // posted message), never from inside this call: the window procedure still runs.
    std::function<void()> Closed;
};

class TEditForm : public TWindow, public IEditFormView {
  public:
    static constexpr wchar_t kClassName[] = L"TEditForm";
    // Control identifiers; OK and Cancel are the dialog keys' own, so Enter and Esc press them.
    enum : int {
        kOk = IDOK,
        kCancel = IDCANCEL,
        kProcessEdit = 101,    // process
        kStartEdit = 102,      // start executable
        kDirectoryEdit = 103,  // start directory
        kProcessLabel = 111,
        kStartLabel = 112,
        kDirectoryLabel = 113,
        // The rule fields, in the order of TRuleField: the edit kFirstRuleEdit + field, its label
        // kFirstRuleLabel + field.
        kFirstRuleEdit = 120,
        kFirstRuleLabel = 140,
        kRuleFault = 160,  // the line that says what is wrong with the rules typed
    };
    static int RuleEdit(TRuleField field) { return kFirstRuleEdit + static_cast<int>(field); }

    explicit TEditForm(TEditFormContext context);

    // Creates the window over `owner`, centred on the owner's screen, filled with the entry's
    // texts, and shows it. The n-th of several open dialogs (`cascade` = n) is set down and right
    // by n steps of a title bar's height, so that it does not hide the ones before it.
    [[nodiscard]] bool Create(HWND owner, int cascade = 0);
    TEntryId Entry() const { return FContext.Target.Entry; }

    // IEditFormView
    void FocusProcess() override;
    void FocusStart() override;
    void ShowRuleFault(const TRuleFault& fault) override;

  protected:
    RECT OpeningFrame(UINT dpi) const override;
    bool OnCreate() override;
    void Layout() override;
    void OnCommand(int id, int notifyCode, HWND control) override;
    void OnClose() override { OnCancel(); }
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  private:
    void OnOk();
    TRuleTexts TypedRules() const;
    // Shows the fault of the rules as they are now typed, or clears the line.
    void CheckTypedRules();
    void OnCancel();

    TEditFormContext FContext;
    int FCascade = 0;
};

}  // namespace perdurix::win
