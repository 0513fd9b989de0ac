#include "core/watchlist/editing.h"

#include <algorithm>
#include <stdexcept>

#include "core/health/health_text.h"
#include "core/health/rules.h"
#include "core/text/text.h"

namespace perdurix {

namespace {

constexpr const char* kWarning = "WARNING";

}  // namespace

TFileDialogOptions StartFileDialogOptions(const std::string& startFile) {
    TFileDialogOptions options;
    options.Filters = {{"Executable Files (*.exe;*.bat)", "*.exe;*.bat"},
                       {"EXE File (*.exe)", "*.exe"},
                       {"Batch File (*.bat)", "*.bat"},
                       {"Any File (*.*)", "*.*"}};
    options.DefaultExtension = "exe";
    if (!startFile.empty()) {
        options.FileName = startFile;
        options.InitialFolder = FolderOf(startFile);
    }
    return options;
}

namespace {

// A spreadsheet reads a cell that starts with a double quote as a quoted one and drops its
// quotes, splits a cell at the delimiter, and ends a row at a line break. A cell holding any of
// these goes out in double quotes, its own double quotes doubled (RFC 4180), so that the
// usual start text "C:\Program Files\q.exe" /a comes back with its quotes.
//
// It also takes a cell that begins with "=", "+", "-" or "@" for a formula and runs it: a process
// name such as =HYPERLINK(...) or +cmd|' /C calc'!A0 would act when the export is opened. Such a
// cell, and one that begins with a tab or CR (which some spreadsheets skip before they look),
// goes out quoted with an apostrophe in front, which makes the spreadsheet show it as text. A
// negative number ("-5") begins with "-" too and is written so as well: it reads as the text -5,
// and a rule that looked further into the cell would let "-1+cmd|..." through.
// Every other cell goes out as it stands.
bool MayBeTakenForFormula(const std::string& cell) {
    return !cell.empty() && std::string_view("=+-@\t\r").find(cell.front()) != std::string_view::npos;
}

std::string ExportCell(const std::string& cell, const std::string& delimiter) {
    const bool formula = MayBeTakenForFormula(cell);
    if (!formula && cell.find(delimiter) == std::string::npos &&
        cell.find_first_of("\"\r\n") == std::string::npos) {
        return cell;
    }
    std::string quoted = formula ? "\"'" : "\"";
    for (const char character : cell) {
        if (character == '"') {
            quoted += '"';
        }
        quoted += character;
    }
    return quoted + "\"";
}

}  // namespace

std::string ExportLine(const std::vector<std::string>& cells, const std::string& delimiter) {
    std::string line;
    for (size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) {
            line += delimiter;
        }
        line += ExportCell(cells[i], delimiter);
    }
    return line;
}

// The rules are the user's data too, so they go out as a fourth column; only when some entry
// has rules, so that the export of a list without any is the one it always was.
std::string ExportText(const TEntryList& list, const std::string& delimiter) {
    const bool withRules = std::any_of(list.begin(), list.end(),
                                       [](const TListEntry& entry) { return !entry.Fields.Rules.empty(); });
    std::vector<std::string> lines;
    lines.reserve(list.Count());
    for (const TListEntry& entry : list) {
        const TEntryFields& fields = entry.Fields;
        std::vector<std::string> cells{fields.Process, fields.StartFile, fields.StartDirectory};
        if (withRules) {
            cells.push_back(fields.Rules);
        }
        lines.push_back(ExportLine(cells, delimiter));
    }
    return Utf8FileWithBom(lines);
}

namespace {

// The key each rule field stands for in the rules field, and what the dialog says when its value
// does not hold.
struct TRuleFieldInfo {
    std::string_view Key;
    const char* Fault;
};

constexpr std::array<TRuleFieldInfo, kRuleFieldCount - 1> kRuleFieldInfo = {{
    {"memory", "The memory limit must be a whole number of MB, 1 or more."},
    {"heartbeat", "The heartbeat file or folder cannot hold a double quote."},
    {"stale", "The heartbeat's seconds must be a whole number, 1 or more."},
    {"port", "The port must be a number from 1 to 65535."},
    {"url", "The address must start with http:// or https://."},
    {"timeout", "The address's timeout must be a whole number of seconds from 1 to 600."},
    {"daily", "The daily restart must be a time HH:MM, from 00:00 to 23:59."},
    {"every", "The hours between restarts must be a whole number, 1 or more."},
    {"grace", "The grace must be a whole number of seconds, 0 or more."},
    {"failures", "The failures in a row must be a whole number, 1 or more."},
    {"stopped", "The exit codes must be numbers joined by |, such as 1|2|0xC0000005."},
}};

TRuleField FieldAt(size_t index) {
    return static_cast<TRuleField>(index);
}

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The rule fields (not "Other rules") as one rules field.
std::string FieldsAsRules(const TRuleTexts& typed) {
    std::string text;
    for (size_t index = 0; index < kRuleFieldInfo.size(); ++index) {
        const std::string value = Trimmed(typed.Texts[index]);
        if (!value.empty()) {
            text += (text.empty() ? "" : " ") + RuleWord(kRuleFieldInfo[index].Key, value);
        }
    }
    return text;
}

template <typename T>
std::string NumberText(const std::optional<T>& value) {
    return value ? std::to_string(*value) : std::string();
}

}  // namespace

TRuleTexts RuleTextsOf(const std::string& rulesField) {
    TRuleTexts texts;
    const TParsedRules parsed = ParseRules(rulesField);
    if (!parsed.Understood()) {
        texts[TRuleField::Other] = rulesField;
        return texts;
    }
    const TRules& rules = parsed.Rules;
    texts[TRuleField::Memory] = NumberText(rules.MemoryMb);
    texts[TRuleField::Heartbeat] = rules.Heartbeat.value_or("");
    texts[TRuleField::Stale] = NumberText(rules.StaleSeconds);
    texts[TRuleField::Port] = NumberText(rules.Port);
    texts[TRuleField::Url] = rules.Url.value_or("");
    texts[TRuleField::Timeout] = NumberText(rules.TimeoutSeconds);
    texts[TRuleField::Daily] = rules.Daily ? TimeOfDayText(*rules.Daily) : std::string();
    texts[TRuleField::Every] = NumberText(rules.EveryHours);
    texts[TRuleField::Grace] = NumberText(rules.GraceSeconds);
    texts[TRuleField::Failures] = NumberText(rules.Failures);
    texts[TRuleField::Stopped] = StoppedCodesText(rules.StoppedCodes);
    return texts;
}

std::optional<TRuleFault> CheckRuleTexts(const TRuleTexts& typed, const std::string& opened) {
    const TRuleTexts openedTexts = RuleTextsOf(opened);
    if (typed == openedTexts) {
        return std::nullopt;
    }
    // list.csv splits its lines at these, whatever quotes the rules put around them.
    for (size_t index = 0; index < kRuleFieldCount; ++index) {
        if (typed.Texts[index].find_first_of(",;\r\n") != std::string::npos) {
            return TRuleFault{FieldAt(index), "The rules cannot hold \",\", \";\" or a line break."};
        }
    }
    for (size_t index = 0; index < kRuleFieldInfo.size(); ++index) {
        const std::string value = Trimmed(typed.Texts[index]);
        // A limit is read with a stand-in for the rule it limits, which is checked on its own.
        const std::string partner = index == static_cast<size_t>(TRuleField::Stale)     ? "heartbeat=x "
                                    : index == static_cast<size_t>(TRuleField::Timeout) ? "url=http://x "
                                                                                        : "";
        if (!value.empty() &&
            !ParseRules(partner + RuleWord(kRuleFieldInfo[index].Key, value)).Understood()) {
            return TRuleFault{FieldAt(index), kRuleFieldInfo[index].Fault};
        }
    }
    const auto given = [&](TRuleField field) { return !Trimmed(typed[field]).empty(); };
    if (given(TRuleField::Stale) && !given(TRuleField::Heartbeat)) {
        return TRuleFault{TRuleField::Heartbeat, "The heartbeat's seconds need a heartbeat file or folder."};
    }
    if (given(TRuleField::Timeout) && !given(TRuleField::Url)) {
        return TRuleFault{TRuleField::Url, "The address's timeout needs an address."};
    }
    // "Other rules" as it was opened is kept as it stands; changed, it must be read.
    const std::string other = Trimmed(typed[TRuleField::Other]);
    if (typed[TRuleField::Other] != openedTexts[TRuleField::Other] && !other.empty()) {
        const TParsedRules parsed = ParseRules(FieldsAsRules(typed) + " " + other);
        if (!parsed.Understood()) {
            return TRuleFault{TRuleField::Other, NotUnderstoodText(parsed.NotUnderstood)};
        }
    }
    return std::nullopt;
}

std::string RulesFieldOf(const TRuleTexts& typed, const std::string& opened) {
    if (typed == RuleTextsOf(opened)) {
        return opened;
    }
    const std::string fields = FieldsAsRules(typed);
    const std::string other = Trimmed(typed[TRuleField::Other]);
    const TParsedRules whole = ParseRules(fields + " " + other);
    if (whole.Understood()) {
        return FormatRules(whole.Rules);
    }
    const TParsedRules own = ParseRules(fields);
    std::string text = own.Understood() ? FormatRules(own.Rules) : fields;
    if (!other.empty()) {
        text += (text.empty() ? "" : " ") + other;
    }
    return text;
}

TListEditor::TListEditor(TWatchList& list, TEditorPorts ports, IStatusView& view)
    : FList(list), FPorts(ports), FView(view) {}

// A ";" or a line break in an entry would split it in the list file, and every later save would
// fail on it; such an entry never reaches the list.
bool TListEditor::CanStore(const TEntryFields& fields) {
    if (auto refusal = TWatchList::RefusalFor(fields)) {
        FPorts.Prompts.ShowMessage(*refusal, kWarning, MessageKind::Warning);
        return false;
    }
    return true;
}

// Another program may have written the list file a moment ago, before the folder watch has
// told of it. Its entries and its deletions must survive the save that follows, so the change is
// made on what the file holds now. A file found empty while the list has entries may be
// half-way through a two-step write (emptied, then written whole): one look a moment later
// decides, as the folder watch's second look does.
bool TListEditor::CatchUpWithFile(std::optional<std::string>& unreadable) {
    // A file that start-up could not read is replaced only after the user has agreed to it
    // (SaveList asks), and the check cycle reads it when it can.
    if (FListFile.empty() || FList.IsProtectingUnreadFile()) {
        return false;
    }
    try {
        TWatchList::TReadBack readBack = FList.ReadBackIfChanged(FListFile);
        if (readBack == TWatchList::TReadBack::EmptyNotYetTaken) {
            FPorts.Environment.Pause(TWatchList::kEmptyFileSecondLookMs);
            readBack = FList.ReadBackIfChanged(FListFile, true);
        }
        return readBack == TWatchList::TReadBack::Read;
    } catch (const std::exception& error) {
        unreadable = error.what();
        return false;
    }
}

// A user who declined to replace a list file that could not be read keeps the change in the
// list; the next change asks again.
void TListEditor::Save(const std::optional<std::string>& unreadable) {
    if (unreadable) {
        FList.HoldUnsavedChange();
        throw std::runtime_error(*unreadable + "\r\n\r\n" + kChangeKeptText);
    }
    (void)FList.SaveList(FListFile);
}

// The texts go in as typed: no trimming, no quoting and no duplicate check.
bool TListEditor::InsertToList(const TEntryFields& fields) {
    FView.ShowStatusText("");
    if (fields.Process.empty() || fields.StartFile.empty()) {
        FPorts.Prompts.ShowMessage("No \"Search Process\" or \"Start File\" selected!", kWarning,
                                   MessageKind::Warning);
        return false;
    }
    // The page "Add" has no start directory.
    const TEntryFields entry{fields.Process, fields.StartFile, ""};
    if (!CanStore(entry)) {
        return false;
    }
    std::optional<std::string> unreadable;
    (void)CatchUpWithFile(unreadable);
    FList.Entries.Append(entry);
    FList.UpdateLastUsedRow();
    Save(unreadable);
    return true;
}

std::optional<std::string> TListEditor::PickStartFile(const std::string& startFile) {
    return FPorts.Dialogs.OpenFile(StartFileDialogOptions(startFile));
}

std::optional<TEditTarget> TListEditor::EditEntry(const TListSelection& selected) {
    const TListEntry* entry = selected.Entry ? FList.Entries.Find(*selected.Entry) : nullptr;
    if (entry == nullptr || entry->Fields.Process.empty()) {
        return std::nullopt;
    }
    return TEditTarget{entry->Id, entry->Fields};
}

// The test is on the trimmed texts; what is stored is what was typed.
bool TListEditor::ApplyEdit(TEntryId entry, const TEntryFields& texts, IEditFormView& form) {
    if (TrimControl(texts.Process).empty()) {
        FPorts.Prompts.ShowMessage("Process field is empty!", kWarning, MessageKind::Warning);
        form.FocusProcess();
        return false;
    }
    if (TrimControl(texts.StartFile).empty()) {
        FPorts.Prompts.ShowMessage("Start field is empty!", kWarning, MessageKind::Warning);
        form.FocusStart();
        return false;
    }
    TEntryList& entries = FList.Entries;
    const bool wasThere = entries.Find(entry) != nullptr;
    std::optional<std::string> unreadable;
    const bool readBack = CatchUpWithFile(unreadable);
    if (entries.Find(entry) == nullptr) {
        // The dialog stays, so that nothing typed is lost. An entry that another program has just
        // changed or removed is not brought back in its old place: the user sees the file's list
        // now and may insert the entry again.
        FPorts.Prompts.ShowMessage(
            wasThere && readBack
                ? "This entry is no longer in the watch list: another program changed the list file while "
                  "the dialog was open, and the entry is not in it as it was.\r\nNothing was changed."
                : "This entry is no longer in the watch list: it was deleted while the dialog was open.\r\n"
                  "Nothing was changed.",
            kWarning, MessageKind::Warning);
        return false;
    }
    if (!CanStore(texts)) {
        return false;
    }
    (void)entries.Update(entry, texts);
    // The edited entry keeps a start file, so the last used row stays where it is.
    Save(unreadable);
    return true;
}

bool TListEditor::ApplyEdit(TEntryId entry,
                            TEntryFields texts,
                            const TEditedRules& rules,
                            IEditFormView& form) {
    if (const std::optional<TRuleFault> fault = CheckRuleTexts(rules.Typed, rules.Opened)) {
        form.ShowRuleFault(*fault);
        return false;
    }
    texts.Rules = RulesFieldOf(rules.Typed, rules.Opened);
    return ApplyEdit(entry, texts, form);
}

// The entry the user selected and confirmed is the one removed, also when another program's
// change moved it to another place meanwhile; one that program removed already stays removed.
void TListEditor::DeleteEntry(const TListSelection& selected) {
    if (!selected.Any) {
        return;
    }
    if (!FPorts.Prompts.AskYesNo("Are you sure to delete item?", "Confirmation")) {
        return;
    }
    std::optional<std::string> unreadable;
    (void)CatchUpWithFile(unreadable);
    if (selected.Entry) {
        (void)FList.Entries.Remove(*selected.Entry);
    }
    FList.UpdateLastUsedRow();
    Save(unreadable);
}

// Only an existing file can be shown selected; a service, a quoted start text or one with
// arguments only beeps.
void TListEditor::ShowInExplorer(const TListSelection& selected) {
    const TListEntry* entry = selected.Entry ? FList.Entries.Find(*selected.Entry) : nullptr;
    const std::string path = entry != nullptr ? entry->Fields.StartFile : std::string();
    if (path == kServiceMarker || path.empty() || !FPorts.Files.Exists(path)) {
        FPorts.Prompts.Beep();
        return;
    }
    FPorts.Shell.OpenSystemTool(true, TSystemTool::Explorer, "/select, \"" + path + "\"", TShowMode::Normal);
}

TFileDialogOptions CsvExportDialogOptions() {
    TFileDialogOptions options;
    options.Filters = {{"CSV Files (*.csv)", "*.csv"}};
    options.DefaultExtension = "csv";
    return options;
}

// The user's list separator becomes the delimiter before the dialog shows, and stays it for
// the list file's later saves, also when the export is cancelled.
void TListEditor::ExportToFile() {
    FList.ListDelimiter = DelimiterFromListSeparator(FPorts.Environment.ListSeparator());
    const std::optional<std::string> file = FPorts.Dialogs.SaveFile(CsvExportDialogOptions());
    if (!file) {
        return;
    }
    FPorts.Files.ReplaceWhole(*file, ExportText(FList.Entries, FList.ListDelimiter));
}

}  // namespace perdurix
