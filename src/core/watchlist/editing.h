// Changing the watch list by hand: Insert to List on the page "Add", the edit dialog, Delete,
// Show in Explorer, and the CSV export. Every change is made in the watch list and saved at once.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/ports.h"
#include "core/shared/entries.h"
#include "core/watchlist/list_file.h"

namespace perdurix {

// The entry an edit dialog is opened for.
struct TEditTarget {
    TEntryId Entry;
    TEntryFields Texts;
};

// The status bar of the main window, which editing clears.
class IStatusView {
  public:
    virtual ~IStatusView() = default;
    virtual void ShowStatusText(const std::string& text) = 0;
};

// The rule fields of the edit dialog, in the order it shows them. "Other rules" holds what the
// fields cannot show: a rules field that could not be read goes there whole, as it stands.
enum class TRuleField {
    Memory,
    Heartbeat,
    Stale,
    Port,
    Url,
    Timeout,
    Daily,
    Every,
    Grace,
    Failures,
    Stopped,
    Other
};
inline constexpr size_t kRuleFieldCount = 12;

// The rule fields as typed.
struct TRuleTexts {
    std::array<std::string, kRuleFieldCount> Texts{};

    std::string& operator[](TRuleField field) { return Texts[static_cast<size_t>(field)]; }
    const std::string& operator[](TRuleField field) const { return Texts[static_cast<size_t>(field)]; }
    bool operator==(const TRuleTexts&) const = default;
};

// What is wrong with the typed rules: the field to look at, and what to say in the dialog.
struct TRuleFault {
    TRuleField Field;
    std::string Text;
    bool operator==(const TRuleFault&) const = default;
};

// The dialog's fields for a rules field: each rule in its own, or, when the field could not be
// read, the whole text in "Other rules" and the rule fields empty.
TRuleTexts RuleTextsOf(const std::string& rulesField);
// The first fault of the typed fields (a value the rule cannot take, a limit without its rule, a
// character list.csv cannot keep), or nothing. Fields as they were opened (`opened`, the rules
// field the dialog showed) have no fault: what could not be read is kept, not judged.
std::optional<TRuleFault> CheckRuleTexts(const TRuleTexts& typed, const std::string& opened);
// The rules field that OK writes: `opened` itself while no field was changed; else the rules of
// the fields as FormatRules writes them, then "Other rules" as typed.
std::string RulesFieldOf(const TRuleTexts& typed, const std::string& opened);

// What the OK of an edit dialog needs of it.
class IEditFormView {
  public:
    virtual ~IEditFormView() = default;
    virtual void FocusProcess() = 0;
    virtual void FocusStart() = 0;
    // Shows the fault in the dialog's line for it and puts the focus on its field. A view
    // without rule fields has nothing to show.
    virtual void ShowRuleFault(const TRuleFault& /*fault*/) {}
};

// The rules of an edit dialog at OK: the fields as typed and the rules field it was opened with.
struct TEditedRules {
    TRuleTexts Typed;
    std::string Opened;
};

struct TEditorPorts {
    IPrompts& Prompts;
    IFileStore& Files;
    IShellRunner& Shell;
    IFileDialogs& Dialogs;
    IEnvironment& Environment;
};

// The file dialog of "Select..." beside "Start File:", opened on the current start file.
TFileDialogOptions StartFileDialogOptions(const std::string& startFile);

// The export: every entry, its fields joined by the delimiter (the rules as a fourth column when
// some entry has rules), as UTF-8 with a byte
// order mark and CR LF after every line. A cell that holds the delimiter, a double quote, CR or
// LF is quoted as RFC 4180 has it; a cell that begins with "=", "+", "-", "@", a tab or CR,
// which a spreadsheet would take for a formula, is quoted with an apostrophe in front ("'=1+1");
// every other cell is written as it stands.
std::string ExportText(const TEntryList& list, const std::string& delimiter);
// One line of an export: the cells joined by the delimiter, each quoted by the rules above.
std::string ExportLine(const std::vector<std::string>& cells, const std::string& delimiter);
// The save dialog of the CSV exports (the list's and the history's).
TFileDialogOptions CsvExportDialogOptions();

class TListEditor {
  public:
    TListEditor(TWatchList& list, TEditorPorts ports, IStatusView& view);

    // The list file that every change is saved to; known once the data folder is chosen.
    void SetListFile(std::string listFile) { FListFile = std::move(listFile); }

    // Insert to List. True when the entry was added and saved: the fields are emptied then.
    [[nodiscard]] bool InsertToList(const TEntryFields& fields);
    // "Select..." beside "Start File:": the file the user picked, or nothing.
    [[nodiscard]] std::optional<std::string> PickStartFile(const std::string& startFile);
    // "Edit...": the selected entry, or nothing for no entry, the "new" line or an entry
    // without a process name.
    [[nodiscard]] std::optional<TEditTarget> EditEntry(const TListSelection& selected);
    // OK in the edit dialog opened for `entry`. True when the dialog may close.
    [[nodiscard]] bool ApplyEdit(TEntryId entry, const TEntryFields& texts, IEditFormView& form);
    // OK with the rule fields: a fault in them is shown in the dialog and writes nothing; else
    // the entry gets the rules field RulesFieldOf makes of them.
    [[nodiscard]] bool ApplyEdit(TEntryId entry,
                                 TEntryFields texts,
                                 const TEditedRules& rules,
                                 IEditFormView& form);
    // Asks, then removes the selected entry; a "yes" on the "new" line saves the list as it is.
    void DeleteEntry(const TListSelection& selected);
    void ShowInExplorer(const TListSelection& selected);
    void ExportToFile();

  private:
    // False, after saying why, when an entry with these texts could not be kept in the list file.
    [[nodiscard]] bool CanStore(const TEntryFields& fields);
    // Before a change is made: reads back what another program wrote to the list file since
    // Perdurix last read or wrote it, so that the change is made on that. True when it did; the
    // system's text in `unreadable` when the file could not be read.
    bool CatchUpWithFile(std::optional<std::string>& unreadable);
    // Saves the change just made. When the file could not be read before it, nothing is written
    // (that could drop another program's change): the change stays in the list shown and goes
    // out with the next save, after the file has been read.
    void Save(const std::optional<std::string>& unreadable = std::nullopt);

    TWatchList& FList;
    TEditorPorts FPorts;
    IStatusView& FView;
    std::string FListFile;
};

}  // namespace perdurix
