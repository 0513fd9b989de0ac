// Changing the watch list by hand: Insert to List, the edit dialog's OK, Delete, Show in
// Explorer and the CSV export, on a started controller with the stand-ins.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/watchlist/editing.h"
#include "fakes.h"

namespace perdurix {
namespace {

using testing::ControllerRig;
using Row = TEntryFields;

class RecordingEditForm : public IEditFormView {
  public:
    std::vector<std::string> Focused;
    void FocusProcess() override { Focused.push_back("process"); }
    void FocusStart() override { Focused.push_back("start"); }
    std::vector<TRuleFault> Faults;
    void ShowRuleFault(const TRuleFault& fault) override { Faults.push_back(fault); }
};

class EditingTest : public ::testing::Test {
  protected:
    void SetUp() override { rig.Start(); }

    // The list as it is loaded at start-up, one "name,start,dir" line per entry.
    void StartWith(const std::string& list) {
        rig.Files.Files[ControllerRig::ListPath()] = list;
        rig.Start();
    }
    std::string ListFile() { return rig.Files.Files[ControllerRig::ListPath()]; }
    std::vector<Row> Entries() { return testing::FieldsOf(list()); }
    const TEntryList& list() { return rig.Controller.Entries(); }
    // The list view's item `item` selected: -1 none, the entries from 0, then the "new" line.
    TListSelection Item(int item) { return SelectionOfItem(list(), item); }

    ControllerRig rig;
    TListEditor& editor = rig.Controller.Editor();
    RecordingEditForm form;
};

// --- Insert to List ---------------------------------------------------------------------------

TEST_F(EditingTest, InsertPutsTheEntryAboveTheEmptyLastRowAndSavesIt) {
    rig.View.Status = "File not found: x";
    EXPECT_TRUE(editor.InsertToList({"notepad.exe", "C:\\Windows\\notepad.exe"}));
    rig.Ui.RunPending();  // the status follows the list once the command is done
    EXPECT_EQ(rig.View.Status, "");
    EXPECT_EQ(Entries(), (std::vector<Row>{{"notepad.exe", "C:\\Windows\\notepad.exe", ""}}));
    EXPECT_EQ(ListFile(), "notepad.exe,C:\\Windows\\notepad.exe,\r\n");

    // The same process again is a second entry; spaces are text like any other.
    EXPECT_TRUE(editor.InsertToList({"notepad.exe", "C:\\Windows\\notepad.exe"}));
    EXPECT_TRUE(editor.InsertToList({" ", "  "}));
    EXPECT_EQ(list().Count(), 3U);
    EXPECT_EQ(list().At(2).Fields, (Row{" ", "  ", ""}));
    EXPECT_EQ(ListFile(),
              "notepad.exe,C:\\Windows\\notepad.exe,\r\nnotepad.exe,C:\\Windows\\notepad.exe,\r\n ,  ,\r\n");
    EXPECT_TRUE(rig.Prompts.Messages.empty());
}

TEST_F(EditingTest, InsertRefusesAnEmptyFieldOrTextTheListFileCannotKeep) {
    struct Case {
        TEntryFields fields;
        const char* message;
    };
    const std::vector<Case> cases = {
        {{"", "C:\\a.exe"}, "No \"Search Process\" or \"Start File\" selected!"},
        {{"a.exe", ""}, "No \"Search Process\" or \"Start File\" selected!"},
        {{"a.exe", "C:\\a;b.exe"},
         "A watch entry cannot contain the character \";\":\r\nC:\\a;b.exe\r\n\r\n"
         "The list file reads every \";\" in it as a separator between the texts of an entry, so this "
         "entry would come back cut apart the next time Perdurix reads the list."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        rig.Prompts.Messages.clear();
        const int writes = rig.Files.Writes;
        EXPECT_FALSE(editor.InsertToList(c.fields));
        ASSERT_EQ(rig.Prompts.Messages.size(), 1U);
        EXPECT_EQ(rig.Prompts.Messages[0].Text, c.message);
        EXPECT_EQ(rig.Prompts.Messages[0].Caption, "WARNING");
        EXPECT_TRUE(list().Empty());
        EXPECT_EQ(rig.Files.Writes, writes);
    }
}

// The error display shows the system's text and then what became of the change: it stays in
// the grid, and the next change that can be saved writes it too.
TEST_F(EditingTest, InsertThatCannotBeSavedKeepsTheEntryInTheGridAndSaysSo) {
    rig.Files.Unwritable.insert(ControllerRig::ListPath());
    try {
        (void)editor.InsertToList({"a.exe", "C:\\a.exe"});
        ADD_FAILURE() << "the failed save was not reported";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Access is denied\r\n\r\nThe list file was not changed. The change is kept in the list "
                  "shown and will be saved with the next change.");
    }
    EXPECT_EQ(list().At(0).Fields.Process, "a.exe");
    EXPECT_EQ(list().Count(), 1U);
    EXPECT_EQ(rig.Files.Files.count(ControllerRig::ListPath()), 0U);

    rig.Files.Unwritable.clear();
    EXPECT_TRUE(editor.InsertToList({"b.exe", "C:\\b.exe"}));
    EXPECT_EQ(ListFile(), "a.exe,C:\\a.exe,\r\nb.exe,C:\\b.exe,\r\n");
}

TEST_F(EditingTest, StartFileDialogOpensOnTheCurrentStartFile) {
    rig.Dialogs.Answers = {std::string("C:\\Program Files\\My App\\app.exe"), std::nullopt};
    EXPECT_EQ(editor.PickStartFile("D:\\Tools\\old.exe"), "C:\\Program Files\\My App\\app.exe");
    EXPECT_EQ(editor.PickStartFile(""), std::nullopt);
    ASSERT_EQ(rig.Dialogs.Asks.size(), 2U);
    const TFileDialogOptions& first = rig.Dialogs.Asks[0].Options;
    EXPECT_FALSE(rig.Dialogs.Asks[0].Save);
    EXPECT_EQ(first.FileName, "D:\\Tools\\old.exe");
    EXPECT_EQ(first.InitialFolder, "D:\\Tools");
    EXPECT_EQ(first.DefaultExtension, "exe");
    std::vector<std::string> filters;
    for (const TFileFilter& filter : first.Filters) {
        filters.push_back(filter.Caption + "|" + filter.Patterns);
    }
    EXPECT_EQ(filters, (std::vector<std::string>{"Executable Files (*.exe;*.bat)|*.exe;*.bat",
                                                 "EXE File (*.exe)|*.exe", "Batch File (*.bat)|*.bat",
                                                 "Any File (*.*)|*.*"}));
    EXPECT_EQ(rig.Dialogs.Asks[1].Options.FileName, "");
    EXPECT_EQ(rig.Dialogs.Asks[1].Options.InitialFolder, "");
}

// --- The edit dialog ----------------------------------------------------------------------------

TEST_F(EditingTest, EditOpensOnlyOnAnEntryWithAName) {
    StartWith("a.exe,C:\\a.exe,C:\\\r\n,C:\\blank.exe,\r\n");
    const std::optional<TEditTarget> target = editor.EditEntry(Item(0));
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(target->Texts.Process, "a.exe");
    EXPECT_EQ(target->Texts.StartFile, "C:\\a.exe");
    EXPECT_EQ(target->Texts.StartDirectory, "C:\\");
    for (int item : {-1, 1, 2, 3}) {  // none, an entry without a name, the "new" line, beyond
        SCOPED_TRACE(item);
        EXPECT_FALSE(editor.EditEntry(Item(item)).has_value());
    }
    EXPECT_FALSE(editor.EditEntry(TListSelection::Of(target->Entry + 100)).has_value()) << "no such entry";
}

TEST_F(EditingTest, EditOkChecksTrimmedTextsAndStoresThemUntrimmed) {
    StartWith("a.exe,C:\\a.exe,\r\n");
    const TEntryId entry = editor.EditEntry(Item(0))->Entry;
    struct Case {
        TEntryFields texts;
        const char* message;
        const char* focused;
    };
    const std::vector<Case> cases = {
        {{" \t", "C:\\b.exe", ""}, "Process field is empty!", "process"},
        {{"b.exe", "   ", ""}, "Start field is empty!", "start"},
        {{"", "", ""}, "Process field is empty!", "process"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        rig.Prompts.Messages.clear();
        form.Focused.clear();
        EXPECT_FALSE(editor.ApplyEdit(entry, c.texts, form));
        ASSERT_EQ(rig.Prompts.Messages.size(), 1U);
        EXPECT_EQ(rig.Prompts.Messages[0].Text, c.message);
        EXPECT_EQ(rig.Prompts.Messages[0].Caption, "WARNING");
        EXPECT_EQ(form.Focused, std::vector<std::string>{c.focused});
        EXPECT_EQ(ListFile(), "a.exe,C:\\a.exe,\r\n");
    }
    EXPECT_TRUE(editor.ApplyEdit(entry, {" b.exe ", " C:\\b.exe", "C:\\work "}, form));
    EXPECT_EQ(list().At(0).Fields, (Row{" b.exe ", " C:\\b.exe", "C:\\work "}));
    EXPECT_EQ(ListFile(), " b.exe , C:\\b.exe,C:\\work \r\n");
}

// The dialog's rule fields as OK applies them, opened on `rules`, with `changes` typed in.
TEditedRules Edited(const std::string& rules,
                    const std::vector<std::pair<TRuleField, std::string>>& changes) {
    TEditedRules edited{RuleTextsOf(rules), rules};
    for (const auto& [field, text] : changes) {
        edited.Typed[field] = text;
    }
    return edited;
}

TEST(RuleTexts, EachRuleInItsFieldOrAFieldNotUnderstoodWholeInOtherRules) {
    const TRuleTexts read = RuleTextsOf(
        "MEMORY=0200 heartbeat=\"C:\\My Logs\" stale=30 port=8080 url=https://h/x timeout=9 "
        "daily=4:05 every=12 grace=0 failures=2 stopped=1|0xc0000005");
    const std::vector<std::pair<TRuleField, std::string>> expected = {
        {TRuleField::Memory, "200"},
        {TRuleField::Heartbeat, "C:\\My Logs"},
        {TRuleField::Stale, "30"},
        {TRuleField::Port, "8080"},
        {TRuleField::Url, "https://h/x"},
        {TRuleField::Timeout, "9"},
        {TRuleField::Daily, "04:05"},
        {TRuleField::Every, "12"},
        {TRuleField::Grace, "0"},
        {TRuleField::Failures, "2"},
        {TRuleField::Stopped, "1|0xC0000005"},
        {TRuleField::Other, ""},
    };
    for (const auto& [field, text] : expected) {
        EXPECT_EQ(read[field], text) << static_cast<int>(field);
    }
    const std::string notUnderstood = "memory=200  colour=blue ";
    TRuleTexts other;
    other[TRuleField::Other] = notUnderstood;
    EXPECT_EQ(RuleTextsOf(notUnderstood), other) << "the rules it could read are not taken out of it";
    EXPECT_EQ(RuleTextsOf(""), TRuleTexts{});
}

TEST(RuleTexts, EveryFieldIsCheckedAsTheRuleReadsIt) {
    struct Case {
        TRuleField field;
        std::string typed;
        std::optional<std::string> fault;  // nothing: the value holds
    };
    const std::vector<Case> cases = {
        {TRuleField::Memory, "200", std::nullopt},
        {TRuleField::Memory, " 200 ", std::nullopt},
        {TRuleField::Memory, "0", "The memory limit must be a whole number of MB, 1 or more."},
        {TRuleField::Memory, "-5", "The memory limit must be a whole number of MB, 1 or more."},
        {TRuleField::Memory, "2GB", "The memory limit must be a whole number of MB, 1 or more."},
        {TRuleField::Port, "65535", std::nullopt},
        {TRuleField::Port, "0", "The port must be a number from 1 to 65535."},
        {TRuleField::Port, "65536", "The port must be a number from 1 to 65535."},
        {TRuleField::Url, "http://127.0.0.1/", std::nullopt},
        {TRuleField::Url, "ftp://host/", "The address must start with http:// or https://."},
        {TRuleField::Url, "http://", "The address must start with http:// or https://."},
        {TRuleField::Daily, "23:59", std::nullopt},
        {TRuleField::Daily, "24:00", "The daily restart must be a time HH:MM, from 00:00 to 23:59."},
        {TRuleField::Daily, "4", "The daily restart must be a time HH:MM, from 00:00 to 23:59."},
        {TRuleField::Every, "0", "The hours between restarts must be a whole number, 1 or more."},
        {TRuleField::Grace, "0", std::nullopt},
        {TRuleField::Grace, "x", "The grace must be a whole number of seconds, 0 or more."},
        {TRuleField::Failures, "0", "The failures in a row must be a whole number, 1 or more."},
        {TRuleField::Stopped, "1|2|0xC0000005", std::nullopt},
        {TRuleField::Stopped, "1||2", "The exit codes must be numbers joined by |, such as 1|2|0xC0000005."},
        {TRuleField::Heartbeat, "C:\\My \"Logs\"",
         "The heartbeat file or folder cannot hold a double quote."},
        {TRuleField::Heartbeat, "C:\\a,b", "The rules cannot hold \",\", \";\" or a line break."},
        {TRuleField::Stopped, "1;2", "The rules cannot hold \",\", \";\" or a line break."},
        // A limit without its rule would do nothing: the rule's field is the one to fill.
        {TRuleField::Stale, "30", "The heartbeat's seconds need a heartbeat file or folder."},
        {TRuleField::Timeout, "9", "The address's timeout needs an address."},
        {TRuleField::Other, "colour=blue", "Rules not understood: colour=blue"},
        {TRuleField::Other, "memory=5", "Rules not understood: memory=5"},  // given twice
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const TEditedRules edited = Edited("memory=100", {{c.field, c.typed}});
        const std::optional<TRuleFault> fault = CheckRuleTexts(edited.Typed, edited.Opened);
        EXPECT_EQ(fault ? std::optional<std::string>(fault->Text) : std::nullopt, c.fault);
        if (fault && c.field != TRuleField::Stale && c.field != TRuleField::Timeout) {
            EXPECT_EQ(fault->Field, c.field);
        }
    }
}

TEST_F(EditingTest, EditOkWritesTheRuleFieldsAsTheFourthFieldAndRefusesAFault) {
    StartWith("a.exe,C:\\a.exe,\r\nb.exe,C:\\b.exe,\r\n");
    const TEntryId a = editor.EditEntry(Item(0))->Entry;
    const TEntryFields texts{"a.exe", "C:\\a.exe", ""};

    // Nothing typed in the rule fields: the line stays as it was.
    EXPECT_TRUE(editor.ApplyEdit(a, texts, Edited("", {}), form));
    EXPECT_EQ(ListFile(), "a.exe,C:\\a.exe,\r\nb.exe,C:\\b.exe,\r\n");

    // A bad value: shown in the dialog, nothing written.
    const int writes = rig.Files.Writes;
    EXPECT_FALSE(editor.ApplyEdit(a, texts, Edited("", {{TRuleField::Port, "70000"}}), form));
    ASSERT_EQ(form.Faults.size(), 1u);
    EXPECT_EQ(form.Faults[0], (TRuleFault{TRuleField::Port, "The port must be a number from 1 to 65535."}));
    EXPECT_EQ(rig.Files.Writes, writes);
    EXPECT_TRUE(rig.Prompts.Messages.empty()) << "the fault is the dialog's line, not a message box";

    EXPECT_TRUE(editor.ApplyEdit(a, texts,
                                 Edited("", {{TRuleField::Stopped, "2|1"},
                                             {TRuleField::Memory, " 300"},
                                             {TRuleField::Heartbeat, "C:\\My Logs"}}),
                                 form));
    EXPECT_EQ(ListFile(),
              "a.exe,C:\\a.exe,,memory=300 heartbeat=\"C:\\My Logs\" stopped=2|1\r\nb.exe,C:\\b.exe,\r\n");
    EXPECT_EQ(rig.Controller.Entries().At(0).Fields.Rules,
              "memory=300 heartbeat=\"C:\\My Logs\" stopped=2|1");

    // Every field emptied: the entry's line is as it was before it had rules.
    TEditedRules cleared{TRuleTexts{}, "memory=300 heartbeat=\"C:\\My Logs\" stopped=2|1"};
    EXPECT_TRUE(editor.ApplyEdit(a, texts, cleared, form));
    EXPECT_EQ(ListFile(), "a.exe,C:\\a.exe,\r\nb.exe,C:\\b.exe,\r\n");
}

// A field not understood is kept as it stands, also in its spacing and case, unless a rule field
// was changed; then the fields' rules come first and the rest follows, so nothing is lost.
TEST_F(EditingTest, EditOkKeepsRulesNotUnderstoodAsTheyStand) {
    StartWith("a.exe,C:\\a.exe,,MEMORY=200  colour=blue\r\n");
    const TEntryId a = editor.EditEntry(Item(0))->Entry;
    const std::string opened = editor.EditEntry(Item(0))->Texts.Rules;
    ASSERT_EQ(opened, "MEMORY=200  colour=blue");

    EXPECT_TRUE(editor.ApplyEdit(a, {"a2.exe", "C:\\a.exe", ""}, Edited(opened, {}), form));
    EXPECT_EQ(ListFile(), "a2.exe,C:\\a.exe,,MEMORY=200  colour=blue\r\n");
    EXPECT_TRUE(form.Faults.empty()) << "what could not be read is kept, not judged";

    EXPECT_TRUE(
        editor.ApplyEdit(a, {"a2.exe", "C:\\a.exe", ""}, Edited(opened, {{TRuleField::Port, "80"}}), form));
    EXPECT_EQ(ListFile(), "a2.exe,C:\\a.exe,,port=80 MEMORY=200  colour=blue\r\n");

    // "Other rules" changed into rules that read: taken as the fields' own.
    EXPECT_TRUE(editor.ApplyEdit(
        a, {"a2.exe", "C:\\a.exe", ""},
        Edited("port=80 MEMORY=200  colour=blue", {{TRuleField::Other, "PORT=81 memory=200"}}), form));
    EXPECT_EQ(ListFile(), "a2.exe,C:\\a.exe,,memory=200 port=81\r\n");
}

// Two dialogs open at once, then the row above both is deleted: each still writes to its own
// entry, and one opened on a deleted entry changes nothing.
TEST_F(EditingTest, EachEditDialogWritesToItsOwnEntryWhereverItNowStands) {
    StartWith("a.exe,C:\\a.exe,\r\nb.exe,C:\\b.exe,\r\nc.exe,C:\\c.exe,\r\n");
    const TEntryId b = editor.EditEntry(Item(1))->Entry;
    const TEntryId c = editor.EditEntry(Item(2))->Entry;
    const TEntryId a = editor.EditEntry(Item(0))->Entry;
    editor.DeleteEntry(Item(0));
    EXPECT_TRUE(editor.ApplyEdit(c, {"c2.exe", "C:\\c2.exe", ""}, form));
    EXPECT_TRUE(editor.ApplyEdit(b, {"b2.exe", "C:\\b2.exe", ""}, form));
    EXPECT_EQ(Entries(), (std::vector<Row>{{"b2.exe", "C:\\b2.exe", ""}, {"c2.exe", "C:\\c2.exe", ""}}));

    rig.Prompts.Messages.clear();
    EXPECT_FALSE(editor.ApplyEdit(a, {"a2.exe", "C:\\a2.exe", ""}, form));
    ASSERT_EQ(rig.Prompts.Messages.size(), 1U);
    EXPECT_EQ(rig.Prompts.Messages[0].Caption, "WARNING");
    EXPECT_NE(rig.Prompts.Messages[0].Text.find("deleted"), std::string::npos);
    EXPECT_EQ(ListFile(), "b2.exe,C:\\b2.exe,\r\nc2.exe,C:\\c2.exe,\r\n");
}

// Each entry that Insert to List adds gets an id of its own, and an edit changes only that one.
TEST_F(EditingTest, InsertedEntriesGetIdsOfTheirOwn) {
    ASSERT_TRUE(editor.InsertToList({"a.exe", "C:\\a.exe"}));
    const TEntryId a = editor.EditEntry(Item(0))->Entry;
    ASSERT_TRUE(editor.InsertToList({"b.exe", "C:\\b.exe"}));
    const TEntryId b = editor.EditEntry(Item(1))->Entry;
    EXPECT_NE(a, b);
    EXPECT_TRUE(editor.ApplyEdit(b, {"b2.exe", "C:\\b2.exe", ""}, form));
    EXPECT_EQ(list().At(0).Fields.Process, "a.exe");
    EXPECT_EQ(list().At(1).Fields.Process, "b2.exe");
}

// --- Delete ---------------------------------------------------------------------------------

TEST_F(EditingTest, DeleteAsksAndSavesAfterEveryYes) {
    StartWith("a.exe,C:\\a.exe,\r\nb.exe,C:\\b.exe,\r\n");
    struct Case {
        int item;
        bool answer;
        const char* list;
        int questions;
    };
    const std::vector<Case> cases = {
        {-1, true, "a.exe,C:\\a.exe,\r\nb.exe,C:\\b.exe,\r\n", 0},  // none: nothing
        {0, false, "a.exe,C:\\a.exe,\r\nb.exe,C:\\b.exe,\r\n", 1},
        {2, true, "a.exe,C:\\a.exe,\r\nb.exe,C:\\b.exe,\r\n", 1},  // the "new" line: rewritten
        {0, true, "b.exe,C:\\b.exe,\r\n", 1},
        {0, true, ",,\r\n", 1},  // an empty list is one line of two delimiters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "item " << c.item << " answer " << c.answer);
        rig.Prompts.Questions.clear();
        rig.Prompts.Answer = c.answer;
        const int writes = rig.Files.Writes;
        editor.DeleteEntry(Item(c.item));
        EXPECT_EQ(rig.Prompts.Questions.size(), static_cast<size_t>(c.questions));
        if (c.questions > 0) {
            EXPECT_EQ(rig.Prompts.Questions[0], "Are you sure to delete item?");
        }
        EXPECT_EQ(rig.Files.Writes - writes, c.questions > 0 && c.answer ? 1 : 0);
        EXPECT_EQ(ListFile(), c.list);
    }
    EXPECT_TRUE(list().Empty());
}

// --- Show in Explorer -------------------------------------------------------------------------

TEST_F(EditingTest, ShowInExplorerSelectsAnExistingStartFileAndBeepsOtherwise) {
    rig.Files.Files["C:\\Program Files\\App\\app.exe"] = "MZ";
    StartWith(
        "app.exe,C:\\Program Files\\App\\app.exe,\r\nSpooler,[SERVICE],\r\n"
        "q.exe,\"C:\\Program Files\\App\\app.exe\",\r\ngone.exe,C:\\gone.exe,\r\nx.exe,,C:\\\r\n");
    editor.ShowInExplorer(Item(0));
    EXPECT_EQ(
        rig.Shell.Requests,
        std::vector<std::string>{"main|<explorer>|/select, \"C:\\Program Files\\App\\app.exe\"|-|normal"});
    for (int item : {-1, 1, 2, 3, 4, 5, 6}) {  // none, four entries, the "new" line, beyond
        SCOPED_TRACE(item);
        const int beeps = rig.Prompts.Beeps;
        editor.ShowInExplorer(Item(item));
        EXPECT_EQ(rig.Prompts.Beeps, beeps + 1);
    }
    EXPECT_EQ(rig.Shell.Requests.size(), 1U);
}

// --- CSV export -------------------------------------------------------------------------------

TEST_F(EditingTest, ExportWritesEveryRowButHeaderAndLastAsUtf8WithTheUsersSeparator) {
    StartWith("a.exe,C:\\a.exe,C:\\\r\n,,\r\nb\xE9.exe,C:\\b.exe,\r\n");  // Latin-1 "bé.exe"
    rig.Environment.Separator = ";";
    rig.Dialogs.Answers = {std::string("D:\\out.csv")};
    editor.ExportToFile();
    ASSERT_EQ(rig.Dialogs.Asks.size(), 1U);
    const TFileDialogOptions& options = rig.Dialogs.Asks[0].Options;
    EXPECT_TRUE(rig.Dialogs.Asks[0].Save);
    EXPECT_EQ(options.DefaultExtension, "csv");
    ASSERT_EQ(options.Filters.size(), 1U);
    EXPECT_EQ(options.Filters[0].Caption, "CSV Files (*.csv)");
    EXPECT_EQ(options.Filters[0].Patterns, "*.csv");
    EXPECT_EQ(rig.Files.Files["D:\\out.csv"],
              "\xEF\xBB\xBF"
              "a.exe;C:\\a.exe;C:\\\r\n;;\r\nb\xC3\xA9.exe;C:\\b.exe;\r\n");
    // The list file keeps its code page and now uses the user's separator too.
    editor.DeleteEntry(Item(1));
    EXPECT_EQ(ListFile(), "a.exe;C:\\a.exe;C:\\\r\nb\xE9.exe;C:\\b.exe;\r\n");
}

// A spreadsheet drops the quotes of a cell that starts with one, splits a cell at the
// delimiter and ends a row at a line break: such cells go out quoted, their quotes doubled,
// so that a CSV reader gets the entry back as it is. Every other cell goes out bare.
TEST_F(EditingTest, ExportQuotesTheCellsThatACsvReaderWouldChange) {
    StartWith("a.exe;\"C:\\Program Files\\q.exe\" /a \"b c\";C:\\Tools, old\r\nb.exe;C:\\b.exe -x;C:\\\r\n");
    rig.Dialogs.Answers = {std::string("D:\\out.csv")};
    editor.ExportToFile();  // the user's separator is ","
    EXPECT_EQ(rig.Files.Files["D:\\out.csv"],
              "\xEF\xBB\xBF"
              "a.exe,\"\"\"C:\\Program Files\\q.exe\"\" /a \"\"b c\"\"\",\"C:\\Tools, old\"\r\n"
              "b.exe,C:\\b.exe -x,C:\\\r\n");
}

// The rules are the user's data: a fourth column for every entry once one has rules (quoted as
// any cell is), and no fourth column at all while none has.
TEST(ExportText, RulesGoOutAsAFourthColumnOnlyWhenSomeEntryHasThem) {
    TEntryList entries;
    entries.Append({"a.exe", "C:\\a.exe", "C:\\a"});
    entries.Append({"b.exe", "C:\\b.exe", ""});
    EXPECT_EQ(ExportText(entries, ","),
              "\xEF\xBB\xBF"
              "a.exe,C:\\a.exe,C:\\a\r\nb.exe,C:\\b.exe,\r\n");
    entries.Append({"c.exe", "C:\\c.exe", "", "memory=200 heartbeat=\"C:\\My Logs\""});
    EXPECT_EQ(ExportText(entries, ","),
              "\xEF\xBB\xBF"
              "a.exe,C:\\a.exe,C:\\a,\r\nb.exe,C:\\b.exe,,\r\n"
              "c.exe,C:\\c.exe,,\"memory=200 heartbeat=\"\"C:\\My Logs\"\"\"\r\n");
}

TEST(ExportText, QuotesACellOnlyForTheDelimiterAQuoteOrALineBreak) {
    struct Case {
        std::string cell, delimiter, written;
    };
    const std::vector<Case> cases = {
        {"C:\\Tools\\app.exe -min", ",", "C:\\Tools\\app.exe -min"},
        {"a;b", ",", "a;b"},
        {"a,b", ",", "\"a,b\""},
        {"a;b", ";", "\"a;b\""},
        {"a,b", ";", "a,b"},
        {"\"C:\\q.exe\"", ",", "\"\"\"C:\\q.exe\"\"\""},
        {"say \"\"hi\"\"", ";", "\"say \"\"\"\"hi\"\"\"\"\""},
        {"two\r\nlines", ",", "\"two\r\nlines\""},
        {"cr\ronly", ",", "\"cr\ronly\""},
        {"lf\nonly", ",", "\"lf\nonly\""},
        {"", ",", ""},
        {" spaced ", ",", " spaced "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.cell) + " with " + c.delimiter);
        TEntryList entries;
        entries.Append({"x.exe", c.cell});
        EXPECT_EQ(ExportText(entries, c.delimiter),
                  "\xEF\xBB\xBFx.exe" + c.delimiter + c.written + c.delimiter + "\r\n");
    }
}

// A spreadsheet runs a cell that begins with "=", "+", "-" or "@" as a formula; a tab or CR in
// front is skipped by some before they look. Such a cell goes out quoted, with an apostrophe in
// front, wherever it stands in the line; only the first character counts.
TEST(ExportText, ACellASpreadsheetWouldRunAsAFormulaGoesOutAsText) {
    struct Case {
        std::string cell, written;
    };
    const std::vector<Case> cases = {
        {"=1+1", "\"'=1+1\""},
        {"=HYPERLINK(\"http://x.example\",\"y\")", "\"'=HYPERLINK(\"\"http://x.example\"\",\"\"y\"\")\""},
        {"+cmd|' /C calc'!A0", "\"'+cmd|' /C calc'!A0\""},
        {"-5", "\"'-5\""},  // a negative number begins with "-" as well
        {"-2+3+cmd|' /C calc'!A0", "\"'-2+3+cmd|' /C calc'!A0\""},
        {"@SUM(A1:A9)", "\"'@SUM(A1:A9)\""},
        {"\t=1+1", "\"'\t=1+1\""},
        {"\r=1+1", "\"'\r=1+1\""},
        {"=a;b", "\"'=a;b\""},  // holds the delimiter too: quoted once
        {"=\"q\"", "\"'=\"\"q\"\"\""},
        {"a=1+1", "a=1+1"},
        {"C:\\x.exe -min", "C:\\x.exe -min"},
        {" =1", " =1"},
        {"'=1", "'=1"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.cell));
        TEntryList entries;
        entries.Append({c.cell, "C:\\a.exe", c.cell});
        EXPECT_EQ(ExportText(entries, ";"), "\xEF\xBB\xBF" + c.written + ";C:\\a.exe;" + c.written + "\r\n");
    }
}

// Through the menu command the same: the list file itself keeps the entry as typed.
TEST_F(EditingTest, ExportToFileWritesAFormulaAsTextAndTheListFileKeepsItAsTyped) {
    StartWith("=HYPERLINK(\"http://x.example\");+cmd|' /C calc'!A0;-d\r\n");
    rig.Dialogs.Answers = {std::string("D:\\out.csv")};
    editor.ExportToFile();
    EXPECT_EQ(rig.Files.Files["D:\\out.csv"],
              "\xEF\xBB\xBF\"'=HYPERLINK(\"\"http://x.example\"\")\",\"'+cmd|' /C calc'!A0\",\"'-d\"\r\n");
    EXPECT_TRUE(editor.InsertToList({"b.exe", "C:\\b.exe"}));
    // (with the user's separator, which the export made the list's own)
    EXPECT_EQ(ListFile(), "=HYPERLINK(\"http://x.example\"),+cmd|' /C calc'!A0,-d\r\nb.exe,C:\\b.exe,\r\n");
}

TEST_F(EditingTest, ExportOfAnEmptyListIsTheByteOrderMarkAlone) {
    rig.Dialogs.Answers = {std::string("D:\\empty.csv")};
    editor.ExportToFile();
    EXPECT_EQ(rig.Files.Files["D:\\empty.csv"], "\xEF\xBB\xBF");
}

TEST_F(EditingTest, CancelledExportWritesNothingButTheDelimiterStays) {
    StartWith("a.exe,C:\\a.exe,\r\n");
    rig.Environment.Separator = ";";
    const int writes = rig.Files.Writes;
    editor.ExportToFile();
    EXPECT_EQ(rig.Files.Writes, writes);
    EXPECT_EQ(rig.Controller.WatchList().ListDelimiter, ";");
    ASSERT_TRUE(editor.InsertToList({"b.exe", "C:\\b.exe"}));
    EXPECT_EQ(ListFile(), "a.exe;C:\\a.exe;\r\nb.exe;C:\\b.exe;\r\n");
}

TEST_F(EditingTest, ExportThatCannotBeWrittenReportsTheErrorAndChangesNothing) {
    StartWith("a.exe,C:\\a.exe,\r\n");
    rig.Files.Unwritable.insert("D:\\locked.csv");
    rig.Dialogs.Answers = {std::string("D:\\locked.csv")};
    EXPECT_THROW(editor.ExportToFile(), std::runtime_error);
    EXPECT_EQ(rig.Files.Files.count("D:\\locked.csv"), 0U);
    EXPECT_EQ(ListFile(), "a.exe,C:\\a.exe,\r\n");
}

}  // namespace
}  // namespace perdurix
