// Changing the watch list by hand: Insert to List on the page "Add", the edit dialog, Delete,
// Show in Explorer, and the CSV export. Every change is made in the watch list and saved at once.
#pragma once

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

// What the OK of an edit dialog needs of it.
class IEditFormView {
  public:
    virtual ~IEditFormView() = default;
    virtual void FocusProcess() = 0;
    virtual void FocusStart() = 0;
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
