#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/text/text.h"
#include "core/watchlist/entry_list.h"
#include "core/watchlist/list_file.h"
#include "fakes.h"

namespace perdurix {
namespace {

using namespace std::string_literals;
using testing::FieldsOf;
using Row = TEntryFields;

constexpr const char* kListPath = "C:\\Tools\\Perdurix\\list.csv";
const std::string kUtf8Bom = "\xEF\xBB\xBF";

// Puts these entries in place of the list's, as the editing commands leave them, and
// recomputes the last used row.
void Fill(TWatchList& list, const std::vector<Row>& rows) {
    list.Entries.ReplaceAll(rows);
    list.UpdateLastUsedRow();
}

std::vector<Row> Entries(const TEntryList& entries) {
    return testing::FieldsOf(entries);
}

class ListFileTest : public ::testing::Test {
  protected:
    testing::FakeFiles files;
    testing::Latin1CodePage codePage;
    testing::FakePrompts prompts;
    TWatchList list{files, codePage, prompts};

    void Load(const std::string& bytes) {
        files.Files[kListPath] = bytes;
        list.LoadList(kListPath);
    }

    // What a fresh start of the program would show for the saved file.
    std::vector<Row> ReadBack() {
        TWatchList fresh(files, codePage, prompts);
        fresh.LoadList(kListPath);
        return Entries(fresh.Entries);
    }
};

// --- Reading the file's bytes ---------------------------------------------------------------

// A code page that defines only ASCII: every other byte comes out as its stand-in "?", as a
// double-byte code page does with a broken sequence.
class AsciiCodePage : public ICodePage {
  public:
    std::string ToUtf8(std::string_view ansi) override {
        std::string text(ansi);
        for (char& c : text) {
            if (static_cast<unsigned char>(c) >= 0x80) {
                c = '?';
            }
        }
        return text;
    }
    std::optional<std::string> FromUtf8(std::string_view utf8) override {
        for (char c : utf8) {
            if (static_cast<unsigned char>(c) >= 0x80) {
                return std::nullopt;
            }
        }
        return std::string(utf8);
    }
};

TEST(DecodeListText, ByteOrderMarkOrCodePageDecidesAndSaysWhatWasLeftOut) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string text;
        bool whole;
    };
    const std::vector<Case> cases = {
        {"UTF-8 with BOM",
         "\xEF\xBB\xBF"
         "caf\xC3\xA9 \xD0\x96",
         "caf\xC3\xA9 \xD0\x96", true},
        {"UTF-8 BOM, malformed byte",
         "\xEF\xBB\xBF"
         "a\xC3",
         "a\xEF\xBF\xBD", false},
        {"UTF-8 BOM, a real U+FFFD is taken in",
         "\xEF\xBB\xBF"
         "a\xEF\xBF\xBD",
         "a\xEF\xBF\xBD", true},
        {"UTF-16 LE",
         "\xFF\xFE"
         "c\0a\0f\0\xE9\0\x16\x04"s,
         "caf\xC3\xA9\xD0\x96", true},
        {"UTF-16 LE surrogate pair",
         "\xFF\xFE"
         "\x3D\xD8\x00\xDE"s,
         "\xF0\x9F\x98\x80", true},
        {"UTF-16 LE lone surrogate",
         "\xFF\xFE"
         "a\0\x3D\xD8"s,
         "a\xEF\xBF\xBD", false},
        {"UTF-16 BE",
         "\xFE\xFF"
         "\0c\0a\0f\0\xE9\x04\x16"s,
         "caf\xC3\xA9\xD0\x96", true},
        {"ANSI code page", "caf\xE9", "caf\xC3\xA9", true},
        {"UTF-8 without BOM is taken as ANSI", "caf\xC3\xA9", "caf\xC3\x83\xC2\xA9", true},
        {"NUL ends ANSI text", "ab\0cd"s, "ab", false},
        {"NUL after the first line of ANSI text", "a.exe,A\r\n\0b.exe,B\r\nc.exe,C\r\n"s, "a.exe,A\r\n",
         false},
        {"only NULs after ANSI text", "ab\0\0"s, "ab", false},
        {"NUL ends UTF-8 text",
         "\xEF\xBB\xBF"
         "ab\0cd"s,
         "ab", false},
        {"NUL ends UTF-16 LE text",
         "\xFF\xFE"
         "a\0\0\0b\0"s,
         "a", false},
        {"NUL ends UTF-16 BE text",
         "\xFE\xFF"
         "\0a\0\0\0b"s,
         "a", false},
        {"odd byte count, LE: last byte ignored",
         "\xFF\xFE"
         "a\0b"s,
         "a", false},
        {"odd byte count, BE: last byte ignored",
         "\xFE\xFF"
         "\0a\0"s,
         "a", false},
        {"UTF-16 LE without BOM", "a\0.\0e\0x\0e\0,\0\x16\x04\r\0\n\0"s, "a.exe,\xD0\x96\r\n", true},
        {"UTF-16 BE without BOM", "\0a\0.\0e\0x\0e\0,\x04\x16\0\r\0\n"s, "a.exe,\xD0\x96\r\n", true},
        {"UTF-16 LE without BOM, odd byte count", "a\0b\0c"s, "ab", false},
        // Too few ASCII characters to tell: read as ANSI, which stops at the first NUL and
        // says so, so the file is kept before it is replaced.
        {"UTF-16 LE without BOM, mostly not ASCII",
         "\xB0\x8B\xB0\x8B\xB0\x8B"
         "a\0"s,
         "\xC2\xB0\xC2\x8B\xC2\xB0\xC2\x8B\xC2\xB0\xC2\x8B"
         "a",
         false},
        {"BOM only", "\xFF\xFE", "", true},
        {"empty file", "", "", true},
    };
    testing::Latin1CodePage codePage;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TListText decoded = DecodeListText(c.bytes, codePage);
        EXPECT_EQ(decoded.Text, c.text);
        EXPECT_EQ(decoded.Whole, c.whole);
    }
}

TEST(DecodeListText, ByteThatTheCodePageCannotDecodeIsNotTakenIn) {
    AsciiCodePage ascii;
    const TListText decoded = DecodeListText("caf\xE9.exe,C:\\x.exe,\r\n", ascii);
    EXPECT_EQ(decoded.Text, "caf?.exe,C:\\x.exe,\r\n");
    EXPECT_FALSE(decoded.Whole);
    EXPECT_TRUE(DecodeListText("cafe.exe,C:\\x.exe,\r\n", ascii).Whole);
}

TEST(LooksLikeUtf16, NulBytesOnOneSideOfAtLeastHalfThePairs) {
    struct Case {
        const char* what;
        std::string bytes;
        TUtf16Order order;
    };
    const std::vector<Case> cases = {
        {"empty", "", TUtf16Order::None},
        {"one byte", "a", TUtf16Order::None},
        {"ANSI text", "a.exe,C:\\a.exe,\r\n", TUtf16Order::None},
        {"ANSI text with a NUL after the first line", "a.exe,A\r\n\0b.exe,B\r\nc.exe,C\r\n"s,
         TUtf16Order::None},
        {"only NULs", "\0\0\0\0"s, TUtf16Order::None},
        {"little endian", "a\0b\0"s, TUtf16Order::LittleEndian},
        {"big endian", "\0a\0b"s, TUtf16Order::BigEndian},
        {"little endian, half of it not ASCII",
         "\x16\x04\x16\x04"
         "a\0b\0"s,
         TUtf16Order::LittleEndian},
        {"little endian, U+4E00 among ASCII",
         "\0\x4E"
         "a\0b\0"s,
         TUtf16Order::LittleEndian},
        {"as many pairs each way", "a\0\0b"s, TUtf16Order::None},
        {"one pair is too few to tell", "a\0"s, TUtf16Order::None},
        {"one NUL in short ANSI text", "ab\0cd"s, TUtf16Order::None},
        {"little endian, fewer than half the pairs",
         "\x16\x04\x16\x04\x16\x04"
         "a\0"s,
         TUtf16Order::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LooksLikeUtf16(c.bytes), c.order);
    }
}

TEST(SplitLines, EveryLineEndCountsAndLastLineNeedsNone) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\nb\n", {"a", "b"}},
        {"a\r\nb", {"a", "b"}},
        {"a", {"a"}},
        {"", {}},
        {"\r\n", {""}},
        {"a\n\nb", {"a", "", "b"}},
        {"\r\n\r\n", {"", ""}},
        {"a\r\r\nb", {"a", "", "b"}},
        {"a\n\rb", {"a", "", "b"}},  // LF then CR: two line ends
        {" a \t\r\n b ", {" a \t", " b "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text));
        EXPECT_EQ(SplitLines(c.text), c.lines);
    }
}

TEST(DelimiterFromListSeparator, FirstCharacterOrComma) {
    struct Case {
        std::string separator, delimiter;
    };
    const std::vector<Case> cases = {
        {";", ";"},
        {",", ","},
        {"", ","},
        {";,", ";"},
        {"\xD8\x8C", "\xD8\x8C"},                   // Arabic comma, two bytes
        {"\xE3\x80\x81x", "\xE3\x80\x81"},          // ideographic comma, three bytes
        {"\xF0\x9F\x98\x80;", "\xF0\x9F\x98\x80"},  // four bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.separator));
        EXPECT_EQ(DelimiterFromListSeparator(c.separator), c.delimiter);
    }
}

// --- The watch list -------------------------------------------------------------------------

TEST(EntryList, EveryChangeIsReportedAndAnIndexOutsideIsRefused) {
    TEntryList list;
    int changes = 0;
    list.SetOnChange([&changes] { ++changes; });
    const TEntryId a = list.Append({"a.exe", "C:\\a.exe"});
    const TEntryId b = list.Insert(0, {"b.exe", "C:\\b.exe"});
    EXPECT_TRUE(list.Update(a, {"a2.exe", "C:\\a.exe"}));
    EXPECT_TRUE(list.Remove(b));
    list.ReplaceAll({{"c.exe", "", ""}});
    EXPECT_EQ(changes, 5) << "the view repaints after each change";

    // What names nothing changes nothing and tells of no change.
    EXPECT_FALSE(list.Update(b, {"x.exe", ""}));
    EXPECT_FALSE(list.Remove(b));
    EXPECT_THROW((void)list.Insert(2, {"x.exe", ""}), std::out_of_range);
    EXPECT_THROW((void)list.At(1), std::out_of_range);
    EXPECT_EQ(changes, 5);
    EXPECT_EQ(FieldsOf(list), (std::vector<Row>{{"c.exe", "", ""}}));
}

// An edit dialog holds its entry's id: whatever is inserted, removed or read back around it,
// the id names that entry and no other, and an id once removed never comes back.
TEST(EntryList, IdsStayWithTheirEntriesAcrossInsertRemoveAndReplace) {
    TEntryList list;
    const TEntryId a = list.Append({"a.exe", "C:\\a.exe"});
    const TEntryId b = list.Append({"b.exe", "C:\\b.exe"});
    const TEntryId c = list.Append({"c.exe", "C:\\c.exe"});
    const TEntryId first = list.Insert(0, {"first.exe", ""});
    const TEntryId middle = list.Insert(2, {"middle.exe", ""});
    EXPECT_EQ((std::set<TEntryId>{a, b, c, first, middle}).size(), 5U) << "each id its own";
    EXPECT_EQ(list.IndexOf(first), 0U);
    EXPECT_EQ(list.IndexOf(a), 1U);
    EXPECT_EQ(list.IndexOf(middle), 2U);
    EXPECT_EQ(list.IndexOf(b), 3U);
    EXPECT_EQ(list.IndexOf(c), 4U);

    EXPECT_TRUE(list.Remove(a));
    EXPECT_EQ(list.Find(a), nullptr);
    EXPECT_EQ(list.IndexOf(a), std::nullopt);
    EXPECT_EQ(list.IndexOf(b), 2U) << "the entries below move up";
    ASSERT_NE(list.Find(b), nullptr);
    EXPECT_EQ(list.Find(b)->Fields.Process, "b.exe");

    // Read back: equal fields keep their ids, each old id once; every other entry is new.
    list.ReplaceAll({{"c.exe", "C:\\c.exe"},
                     {"a.exe", "C:\\a.exe"},
                     {"b.exe", "C:\\b.exe"},
                     {"b.exe", "C:\\b.exe"},
                     {"b.exe", "C:\\b2.exe"}});
    ASSERT_EQ(list.Count(), 5U);
    EXPECT_EQ(list.At(0).Id, c);
    EXPECT_NE(list.At(1).Id, a) << "a removed entry's id is not given again";
    EXPECT_EQ(list.At(2).Id, b);
    std::set<TEntryId> ids;
    for (const TListEntry& entry : list) {
        ids.insert(entry.Id);
    }
    EXPECT_EQ(ids.size(), 5U);
    EXPECT_EQ(ids.count(first) + ids.count(middle), 0U) << "entries not in the new list are gone";
}

// Lines of list.csv with every field empty are entries of their own: they keep their place, are
// saved again, and the watch thread passes over them.
TEST(EntryList, BlankEntriesStayInTheListButAreNotWatched) {
    TEntryList list;
    list.ReplaceAll({{},
                     {"a.exe", " C:\\a.exe\t", " C:\\work "},
                     {},
                     {"", "C:\\nameless.exe", ""},
                     {"Spooler", "[SERVICE]", ""}});
    EXPECT_TRUE(list.At(0).Fields.IsBlank());
    EXPECT_FALSE(list.At(3).Fields.IsBlank());
    EXPECT_NE(list.At(0).Id, list.At(2).Id) << "two blank entries are two entries";
    const std::vector<TWatchEntry> watched = WatchEntriesOf(list);
    EXPECT_EQ(watched, (std::vector<TWatchEntry>{{list.At(1).Id, "a.exe", "C:\\a.exe", "C:\\work"},
                                                 {list.At(4).Id, "Spooler", "[SERVICE]", ""}}));
    EXPECT_TRUE(watched[1].IsService());
    EXPECT_TRUE(WatchEntriesOf(TEntryList()).empty());
}

// The watch thread gets the rules read from the field, or the word it could not read and no
// rule at all; the field's text as it stands either way.
TEST(EntryList, WatchedEntriesCarryTheirRulesOrTheWordNotUnderstood) {
    TEntryList list;
    list.ReplaceAll({{"a.exe", "C:\\a.exe", "", "memory=200 stopped=1|0xC0000005"},
                     {"b.exe", "C:\\b.exe", "", "memory=200 colour=blue port=80"},
                     {"c.exe", "C:\\c.exe", ""},
                     {"d.exe", "C:\\d.exe", "", "  "}});
    const std::vector<TWatchEntry> watched = WatchEntriesOf(list);
    ASSERT_EQ(watched.size(), 4u);

    EXPECT_EQ(watched[0].RulesText, "memory=200 stopped=1|0xC0000005");
    EXPECT_EQ(watched[0].Rules.MemoryMb, 200u);
    EXPECT_EQ(watched[0].Rules.StoppedCodes, (std::vector<uint32_t>{1, 0xC0000005}));
    EXPECT_EQ(watched[0].RulesNotUnderstood, "");

    EXPECT_EQ(watched[1].RulesText, "memory=200 colour=blue port=80");
    EXPECT_TRUE(watched[1].Rules.Empty()) << "no rule of a field not understood is used";
    EXPECT_EQ(watched[1].RulesNotUnderstood, "colour=blue");

    for (const size_t plain : {2u, 3u}) {
        SCOPED_TRACE(plain);
        EXPECT_TRUE(watched[plain].Rules.Empty());
        EXPECT_EQ(watched[plain].RulesNotUnderstood, "");
    }
}

// The list view shows the entries as items 0 .. Count - 1 and its "new" line after them.
TEST(EntryList, TheListViewsItemsNameTheEntriesThenTheNewLine) {
    TEntryList list;
    const TEntryId a = list.Append({"a.exe", ""});
    const TEntryId b = list.Append({});
    struct Case {
        int item;
        bool any;
        std::optional<TEntryId> entry;
    };
    const std::vector<Case> cases = {{-1, false, std::nullopt},
                                     {0, true, a},
                                     {1, true, b},
                                     {2, true, std::nullopt},
                                     {3, false, std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        const TListSelection selected = SelectionOfItem(list, c.item);
        EXPECT_EQ(selected.Any, c.any);
        EXPECT_EQ(selected.Entry, c.entry);
    }
    const TListSelection onlyLine = SelectionOfItem(TEntryList(), 0);
    EXPECT_TRUE(onlyLine.Any);
    EXPECT_EQ(onlyLine.Entry, std::nullopt);
}

class RemoveEntryTest : public ::testing::Test {
  protected:
    testing::FakeFiles files;
    testing::Latin1CodePage codePage;
    testing::FakePrompts prompts;
    TWatchList list{files, codePage, prompts};
    const Row a{"a.exe", "C:\\a.exe", ""};
    const Row b{"b.exe", "C:\\b.exe", "C:\\b"};
    const Row c{"c.exe", "", "C:\\c"};

    void SetUp() override { Fill(list, {a, b, c}); }
};

TEST_F(RemoveEntryTest, EntriesBelowMoveUp) {
    struct Case {
        size_t index;
        std::vector<Row> left;
    };
    const std::vector<Case> cases = {{0, {b, c}}, {1, {a, c}}, {2, {a, b}}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.index);
        SetUp();
        EXPECT_TRUE(list.Entries.Remove(list.Entries.At(k.index).Id));
        EXPECT_EQ(Entries(list.Entries), k.left);
    }
}

// --- UpdateLastUsedRow -------------------------------------------------------------------------------

TEST_F(ListFileTest, LastUsedRowIsTheLastRowWithStartExecutableOrDirectory) {
    struct Case {
        const char* what;
        std::vector<Row> rows;
        int lastUsedRow;
    };
    const std::vector<Case> cases = {
        {"no entries", {}, 0},
        {"process names only", {{"a.exe", "", ""}, {"b.exe", "", ""}}, 0},
        {"process-only row after an entry", {{"a.exe", "C:\\a.exe", ""}, {"b.exe", "", ""}}, 1},
        {"directory alone counts", {{"a.exe", "C:\\a.exe", ""}, {"", "", "C:\\b"}}, 2},
        {"blank rows in between", {{"a.exe", "C:\\a.exe", ""}, {}, {}, {"d.exe", "[SERVICE]", ""}}, 4},
        {"rules alone count", {{"a.exe", "C:\\a.exe", ""}, {"b.exe", "", "", "memory=5"}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        list.LastUsedRow = 99;
        Fill(list, c.rows);
        EXPECT_EQ(list.LastUsedRow, c.lastUsedRow);
    }
}

// --- Ac -------------------------------------------------------------------------------------

TEST_F(ListFileTest, OneSemicolonAnywhereMakesItTheDelimiterForEveryLine) {
    list.ListDelimiter = ",";
    Load("a.exe,C:\\x;y\\a.exe,C:\\x\r\nb.exe,C:\\b.exe,C:\\b\r\n");
    EXPECT_EQ(list.ListDelimiter, ";");
    EXPECT_EQ(Entries(list.Entries),
              (std::vector<Row>{{"a.exe,C:\\x", "y\\a.exe,C:\\x", ""}, {"b.exe,C:\\b.exe,C:\\b", "", ""}}));
}

TEST_F(ListFileTest, TextWithoutSemicolonIsReadWithComma) {
    list.ListDelimiter = ";";  // the user's separator does not matter
    Load("a.exe,C:\\a.exe,C:\\a\r\n");
    EXPECT_EQ(list.ListDelimiter, ",");
    EXPECT_EQ(Entries(list.Entries), (std::vector<Row>{{"a.exe", "C:\\a.exe", "C:\\a"}}));
}

TEST_F(ListFileTest, FieldsFillCellsFromTheLeft) {
    struct Case {
        std::string line;
        Row cells;
    };
    const std::vector<Case> cases = {
        {"a.exe;C:\\a.exe;C:\\a", {"a.exe", "C:\\a.exe", "C:\\a"}},
        {"a.exe;;C:\\a", {"a.exe", "", "C:\\a"}},
        {"a.exe", {"a.exe", "", ""}},
        {"a.exe;C:\\a.exe", {"a.exe", "C:\\a.exe", ""}},
        {"a.exe;C:\\a.exe;C:\\a;memory=5;fifth", {"a.exe", "C:\\a.exe", "C:\\a", "memory=5"}},
        {"a.exe;;;port=80", {"a.exe", "", "", "port=80"}},
        {";C:\\a.exe;", {"", "C:\\a.exe", ""}},
        {"", {"", "", ""}},
        {";;", {"", "", ""}},
        {" a.exe ; C:\\a.exe ; ", {" a.exe ", " C:\\a.exe ", " "}},
        {"Spooler;[SERVICE];", {"Spooler", "[SERVICE]", ""}},
    };
    std::string text;
    for (const Case& c : cases) {
        text += c.line + "\r\n";
    }
    Load(text);
    ASSERT_EQ(list.Entries.Count(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].line);
        EXPECT_EQ(list.Entries.At(i).Fields, cases[i].cells);
    }
    EXPECT_EQ(list.LastUsedRow, static_cast<int>(cases.size())) << "UpdateLastUsedRow runs after loading";
}

TEST_F(ListFileTest, ThreeLinesGiveThreeEntries) {
    Load("a.exe;C:\\a.exe;\rb.exe;;\nc.exe");
    EXPECT_EQ(list.Entries.Count(), 3U);
    EXPECT_EQ(list.Entries.At(2).Fields.Process, "c.exe");
    EXPECT_EQ(list.LastUsedRow, 1);
}

TEST_F(ListFileTest, FileWithoutLinesLeavesGridAndDelimiterAsTheyAre) {
    const std::vector<std::string> empties = {"", "\xEF\xBB\xBF", "\xFF\xFE", "\0a.exe;b;c\r\n"s};
    for (const std::string& bytes : empties) {
        SCOPED_TRACE(::testing::PrintToString(bytes));
        Fill(list, {{"kept.exe", "C:\\kept.exe", ""}});
        list.ListDelimiter = "|";
        list.LastUsedRow = 7;
        Load(bytes);
        EXPECT_EQ(list.ListDelimiter, "|");
        EXPECT_EQ(list.LastUsedRow, 7);
        EXPECT_EQ(Entries(list.Entries), (std::vector<Row>{{"kept.exe", "C:\\kept.exe", ""}}));
    }
}

TEST_F(ListFileTest, OneEmptyLineIsOneBlankRow) {
    list.ListDelimiter = ";";
    Load("\r\n");
    EXPECT_EQ(list.Entries.Count(), 1U);
    EXPECT_EQ(list.ListDelimiter, ",");
    EXPECT_EQ(list.LastUsedRow, 0);
}

TEST_F(ListFileTest, UnreadableFileThrowsAndLeavesGridAlone) {
    files.Files[kListPath] = "a.exe;C:\\a.exe;\r\n";
    files.Unreadable.insert(kListPath);
    list.ListDelimiter = "|";
    EXPECT_THROW(list.LoadList(kListPath), std::runtime_error);
    EXPECT_EQ(list.Entries.Count(), 0U);
    EXPECT_EQ(list.ListDelimiter, "|");
}

// --- SaveList ---------------------------------------------------------------------------------

TEST_F(ListFileTest, SaveWritesRowsUpToLastUsedRowWithCrLfAfterEach) {
    struct Case {
        const char* what;
        std::string delimiter;
        std::vector<Row> rows;
        std::string bytes;
    };
    const Row notepad{"notepad.exe", "C:\\Windows\\notepad.exe", ""};
    const Row spooler{"Spooler", "[SERVICE]", ""};
    const std::vector<Case> cases = {
        {"empty list, comma", ",", {}, ",,\r\n"},
        {"empty list, semicolon", ";", {}, ";;\r\n"},
        {"empty list, other separator", "|", {}, ";;\r\n"},
        {"empty list, multi-byte separator", "\xD8\x8C", {}, ";;\r\n"},
        {"two entries, semicolon",
         ";",
         {notepad, spooler},
         "notepad.exe;C:\\Windows\\notepad.exe;\r\nSpooler;[SERVICE];\r\n"},
        {"two entries, comma",
         ",",
         {notepad, spooler},
         "notepad.exe,C:\\Windows\\notepad.exe,\r\nSpooler,[SERVICE],\r\n"},
        {"process-only last row is not written",
         ",",
         {notepad, {"calc.exe", "", ""}},
         "notepad.exe,C:\\Windows\\notepad.exe,\r\n"},
        {"process-only row before an entry is written",
         ",",
         {{"calc.exe", "", ""}, notepad},
         "calc.exe,,\r\nnotepad.exe,C:\\Windows\\notepad.exe,\r\n"},
        {"only process names: row 1 still written",
         ",",
         {{"calc.exe", "", ""}, {"b.exe", "", ""}},
         "calc.exe,,\r\n"},
        {"directory-only row counts",
         ",",
         {notepad, {"", "", "C:\\d"}},
         "notepad.exe,C:\\Windows\\notepad.exe,\r\n,,C:\\d\r\n"},
        {"comma in a cell: written with semicolon",
         ",",
         {{"a.exe", "\"C:\\a.exe\" 1,2", ""}},
         "a.exe;\"C:\\a.exe\" 1,2;\r\n"},
        {"comma in a row that is not written: comma stays",
         ",",
         {notepad, {"x,y", "", ""}},
         "notepad.exe,C:\\Windows\\notepad.exe,\r\n"},
        {"leading and trailing blanks kept",
         ",",
         {{"  a.exe ", "\tC:\\a.exe ", "C:\\a  "}},
         "  a.exe ,\tC:\\a.exe ,C:\\a  \r\n"},
        {"code page text without BOM",
         ",",
         {{"caf\xC3\xA9.exe", "C:\\caf\xC3\xA9.exe", ""}},
         "caf\xE9.exe,C:\\caf\xE9.exe,\r\n"},
        {"text beyond the code page: UTF-8 with BOM",
         ",",
         {{"\xD0\x96.exe", "C:\\\xD0\x96.exe", ""}},
         "\xEF\xBB\xBF\xD0\x96.exe,C:\\\xD0\x96.exe,\r\n"},
        {"rules as a fourth field, only where an entry has them",
         ",",
         {{"a.exe", "C:\\a.exe", "", "memory=200 stopped=1|2"}, notepad},
         "a.exe,C:\\a.exe,,memory=200 stopped=1|2\r\nnotepad.exe,C:\\Windows\\notepad.exe,\r\n"},
        {"rules with a quoted path, semicolon",
         ";",
         {{"a.exe", "C:\\a.exe", "C:\\a", "heartbeat=\"C:\\My Logs\\beat.txt\""}},
         "a.exe;C:\\a.exe;C:\\a;heartbeat=\"C:\\My Logs\\beat.txt\"\r\n"},
        {"a row with rules alone is written",
         ",",
         {notepad, {"b.exe", "", "", "port=80"}},
         "notepad.exe,C:\\Windows\\notepad.exe,\r\nb.exe,,,port=80\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        files.Files.clear();
        Fill(list, c.rows);
        list.ListDelimiter = c.delimiter;
        EXPECT_TRUE(list.SaveList(kListPath));
        EXPECT_EQ(files.Files[kListPath], c.bytes);
    }
}

// What is saved is what the next start shows, whatever the cells hold.
TEST_F(ListFileTest, SavedListReadsBackIdentically) {
    struct Case {
        const char* what;
        std::string delimiter;
        std::vector<Row> rows;
        bool withBom;
    };
    const std::vector<Case> cases = {
        {"leading and trailing blanks",
         ",",
         {{"  notepad.exe", " C:\\Windows\\notepad.exe ", "C:\\Windows  "}, {"calc.exe ", " calc.exe", ""}},
         false},
        {"a tab first", ";", {{"\tnotepad.exe", "notepad.exe", ""}}, false},
        {"commas with comma delimiter",
         ",",
         {{"a,b.exe", "\"C:\\a,b.exe\" /x,y", "C:\\a,b"}, {"c.exe", "C:\\c.exe", ""}},
         false},
        {"commas with semicolon delimiter", ";", {{"a,b.exe", "C:\\a,b.exe", ""}}, false},
        {"blank and partial rows in between",
         ",",
         {{"a.exe", "C:\\a.exe", ""}, {}, {"b.exe", "", ""}, {"", "", "C:\\c"}, {"Spooler", "[SERVICE]", ""}},
         false},
        {"Latin-1 letters", ",", {{"caf\xC3\xA9.exe", "C:\\\xC3\x84rger\\caf\xC3\xA9.exe", ""}}, false},
        {"text beyond the code page",
         ",",
         {{"\xD0\x9F\xD1\x80\xD0\xBE.exe", "C:\\\xE6\x97\xA5\xE6\x9C\xAC\\p.exe", "C:\\\xF0\x9F\x98\x80"},
          {"caf\xC3\xA9.exe", "x", ""}},
         true},
        {"a zero-width no-break space first",
         ",",
         {{"\xEF\xBB\xBF"
           "a.exe",
           "C:\\a.exe", ""}},
         true},
        // Code page text whose first bytes look like a byte order mark.
        {"starts like a UTF-8 BOM",
         ",",
         {{"\xC3\xAF\xC2\xBB\xC2\xBF"
           "a.exe",
           "C:\\a.exe", ""}},
         true},
        {"starts like a UTF-16 LE BOM",
         ",",
         {{"\xC3\xBF\xC3\xBE"
           "a.exe",
           "C:\\a.exe", ""}},
         true},
        {"starts like a UTF-16 BE BOM",
         ",",
         {{"\xC3\xBE\xC3\xBF"
           "a.exe",
           "C:\\a.exe", ""}},
         true},
        {"rules, understood or not, as they stand",
         ",",
         {{"a.exe", "C:\\a.exe", "", "url=http://127.0.0.1:8080/health timeout=9"},
          {"b.exe", "C:\\b.exe", "C:\\b", "memory=lots  Port=0x50 \"open"},
          {"c.exe", "C:\\c.exe", ""}},
         false},
        {"rules with a comma elsewhere in the line",
         ",",
         {{"a,b.exe", "C:\\a.exe", "", "daily=04:00"}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        files.Files.clear();
        Fill(list, c.rows);
        list.ListDelimiter = c.delimiter;
        ASSERT_TRUE(list.SaveList(kListPath));
        EXPECT_EQ(files.Files[kListPath].starts_with(kUtf8Bom), c.withBom);
        EXPECT_EQ(ReadBack(), c.rows);
    }
}

// A file that the readers before the rules wrote, and one with rules, both understood or not,
// come back from a load and a save byte for byte; a fifth field is still a part not read.
TEST_F(ListFileTest, LoadedListIsSavedAsItWasRead) {
    const std::vector<std::string> files_ = {
        "notepad.exe,C:\\Windows\\notepad.exe,\r\nSpooler,[SERVICE],\r\n,,\r\nb.exe,C:\\b.exe,C:\\b\r\n",
        "a.exe;C:\\a.exe;;memory=200 heartbeat=\"C:\\My Logs\" stale=30\r\nb.exe;C:\\b.exe;\r\n",
        "a.exe,C:\\a.exe,,MEMORY=200   port=99999 \"x\r\nb.exe,C:\\b.exe,\r\n",
    };
    for (const std::string& bytes : files_) {
        SCOPED_TRACE(bytes);
        Load(bytes);
        EXPECT_FALSE(list.IsKeepingPartlyReadFile());
        files.Files.clear();
        ASSERT_TRUE(list.SaveList(kListPath));
        EXPECT_EQ(files.Files[kListPath], bytes);
        EXPECT_TRUE(prompts.Messages.empty());
    }
}

TEST_F(ListFileTest, EmptyListReadsBackAsOneBlankRow) {
    list.ListDelimiter = ",";
    ASSERT_TRUE(list.SaveList(kListPath));
    EXPECT_EQ(ReadBack(), (std::vector<Row>{Row{}}));
}

TEST_F(ListFileTest, CellThatTheFileCannotHoldIsRefusedAndNothingIsWritten) {
    const std::vector<Row> bad = {
        {"a;b.exe", "C:\\a.exe", ""},
        {"a.exe", "C:\\a.exe;x", ""},
        {"a.exe", "C:\\a.exe", "C:\\a;b"},
        {"a.exe", "C:\\a.exe\r", ""},
        {"a.exe\nb.exe", "C:\\a.exe", ""},
        {"a.exe", "C:\\a.exe", "C:\\a\0b"s},
        {"a.exe", "C:\\a.exe", "", "heartbeat=C:\\a;b"},
        {"a.exe", "C:\\a.exe", "", "heartbeat=\"C:\\a,b c\""},
        {"a.exe", "C:\\a.exe", "", "memory=5\r\nport=80"},
    };
    for (const Row& row : bad) {
        for (const char* delimiter : {",", ";"}) {
            SCOPED_TRACE(::testing::PrintToString(row) + " with " + delimiter);
            files.Files[kListPath] = "old.exe;C:\\old.exe;\r\n";
            files.Writes = 0;
            Fill(list, {{"ok.exe", "C:\\ok.exe", ""}, row});
            list.ListDelimiter = delimiter;
            const std::optional<std::string> refusal = TWatchList::RefusalFor(row);
            ASSERT_TRUE(refusal.has_value());
            try {
                (void)list.SaveList(kListPath);
                ADD_FAILURE() << "SaveList wrote a cell that cannot be read back";
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), refusal->c_str());
            }
            EXPECT_EQ(files.Files[kListPath], "old.exe;C:\\old.exe;\r\n");
            EXPECT_EQ(files.Writes, 0);
        }
    }
}

TEST(RefusalFor, NamesTheCharacterAndTheCell) {
    const auto semicolon = TWatchList::RefusalFor({"a.exe", "C:\\x;y.exe", ""});
    ASSERT_TRUE(semicolon.has_value());
    EXPECT_NE(semicolon->find("\";\""), std::string::npos);
    EXPECT_NE(semicolon->find("C:\\x;y.exe"), std::string::npos);
    // ...and why: the reader splits at every ";", whatever delimiter the other entries call for.
    EXPECT_NE(semicolon->find("reads every \";\" in it as a separator"), std::string::npos) << *semicolon;
    const auto lineBreak = TWatchList::RefusalFor({"a.exe", "", "C:\\x\ny"});
    ASSERT_TRUE(lineBreak.has_value());
    EXPECT_NE(lineBreak->find("line break"), std::string::npos);
    // A "," in the rules would cut them apart even in quotes: said so, with the rules.
    const auto commaInRules = TWatchList::RefusalFor({"a.exe", "C:\\a.exe", "", "heartbeat=\"C:\\x,y z\""});
    ASSERT_TRUE(commaInRules.has_value());
    EXPECT_NE(commaInRules->find("rules of a watch entry cannot contain the character \",\""),
              std::string::npos)
        << *commaInRules;
    EXPECT_NE(commaInRules->find("heartbeat=\"C:\\x,y z\""), std::string::npos);
    const auto semicolonInRules = TWatchList::RefusalFor({"a.exe", "C:\\a.exe", "", "stopped=1;2"});
    ASSERT_TRUE(semicolonInRules.has_value());
    EXPECT_NE(semicolonInRules->find("\";\""), std::string::npos);
    // Everything the file can keep is accepted.
    for (const Row& row :
         std::vector<Row>{{},
                          {"a,b.exe", " \"C:\\a b\\a.exe\" -x ", "\t"},
                          {"Spooler", "[SERVICE]", ""},
                          {"a.exe", "C:\\a.exe", "", "stopped=1|2|0xC0000005 heartbeat=\"C:\\My Logs\""}}) {
        SCOPED_TRACE(::testing::PrintToString(row));
        EXPECT_FALSE(TWatchList::RefusalFor(row).has_value());
    }
}

TEST_F(ListFileTest, FailedWriteThrowsAndKeepsTheOldFile) {
    files.Files[kListPath] = "old.exe;C:\\old.exe;\r\n";
    files.Unwritable.insert(kListPath);
    Fill(list, {{"new.exe", "C:\\new.exe", ""}});
    try {
        (void)list.SaveList(kListPath);
        ADD_FAILURE() << "the failed write was not reported";
    } catch (const std::runtime_error& error) {
        // The system's text first, then what became of the change.
        EXPECT_EQ(std::string(error.what()), std::string("Access is denied\r\n\r\n") + kChangeKeptText);
    }
    EXPECT_EQ(files.Files[kListPath], "old.exe;C:\\old.exe;\r\n");
    EXPECT_EQ(list.Entries.At(0).Fields.Process, "new.exe") << "the grid keeps the change";
}

// A delete leaves LastUsedRow behind the grid until UpdateLastUsedRow runs again; a save in between
// must still write the entries that are there.
TEST_F(ListFileTest, SavesWhileLastUsedRowIsBehindAfterDelete) {
    for (const char* delimiter : {",", ";"}) {
        SCOPED_TRACE(delimiter);
        Fill(list, {{"a.exe", "C:\\a.exe", ""}, {"b.exe", "C:\\b.exe", ""}, {"c.exe", "C:\\c.exe", ""}});
        (void)list.Entries.Remove(list.Entries.At(0).Id);
        (void)list.Entries.Remove(list.Entries.At(0).Id);
        list.ListDelimiter = delimiter;
        ASSERT_NO_THROW((void)list.SaveList(kListPath));
        const std::vector<Row> back = ReadBack();
        ASSERT_FALSE(back.empty());
        EXPECT_EQ(back.front(), (Row{"c.exe", "C:\\c.exe", ""}));
    }
}

// --- A file read only in part ---------------------------------------------------------------

// Every way a load leaves part of the file out of the grid. The first save keeps the file as it
// was beside it and says where, and only then replaces it.
TEST_F(ListFileTest, PartlyReadFileIsKeptBesideItBeforeTheFirstSaveReplacesIt) {
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<Row> shown;
    };
    const std::vector<Case> cases = {
        {"NUL after the first line",
         "a.exe;C:\\a.exe;\r\n\0b.exe;C:\\b.exe;\r\nc.exe;C:\\c.exe;\r\n"s,
         {{"a.exe", "C:\\a.exe", ""}}},
        {"NUL inside a field", "a.exe;C:\\a\0.exe;\r\nb.exe;C:\\b.exe;\r\n"s, {{"a.exe", "C:\\a", ""}}},
        {"NUL first", "\0a.exe;C:\\a.exe;\r\n"s, {}},
        {"a fifth field",
         "a.exe;C:\\a.exe;C:\\a;memory=5;note\r\n",
         {{"a.exe", "C:\\a.exe", "C:\\a", "memory=5"}}},
        {"a fifth field after empty rules", "a.exe;C:\\a.exe;;;note\r\n", {{"a.exe", "C:\\a.exe", ""}}},
        {"malformed UTF-8 after a BOM",
         "\xEF\xBB\xBF"
         "a\xC3.exe;C:\\a.exe;\r\n",
         {{"a\xEF\xBF\xBD.exe", "C:\\a.exe", ""}}},
        {"UTF-16 with half a unit at the end",
         "\xFF\xFE"
         "a\0;\0b\0;\0\r\0\n\0x"s,
         {{"a", "b", ""}}},
    };
    const std::string backup = kListPath + ".bak"s;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        files.Files.clear();
        files.Writes = 0;
        prompts.Messages.clear();
        Fill(list, {});
        Load(c.bytes);
        EXPECT_EQ(Entries(list.Entries), c.shown);
        EXPECT_TRUE(list.IsKeepingPartlyReadFile());
        EXPECT_EQ(files.Writes, 0) << "loading writes nothing";

        // The first change: the copy first, then the message, then the new list.
        const TEntryId added = list.Entries.Append({"new.exe", "C:\\new.exe"});
        list.UpdateLastUsedRow();
        ASSERT_TRUE(list.SaveList(kListPath));
        EXPECT_EQ(files.Files[backup], c.bytes);
        ASSERT_EQ(prompts.Messages.size(), 1u);
        EXPECT_EQ(prompts.Messages[0].Caption, "INFORMATION");
        EXPECT_NE(prompts.Messages[0].Text.find(backup), std::string::npos) << "says where the copy is";
        EXPECT_NE(prompts.Messages[0].Text.find(kListPath + "\r\n"s), std::string::npos) << "names the file";
        std::vector<Row> saved = c.shown;
        saved.push_back({"new.exe", "C:\\new.exe", ""});
        EXPECT_EQ(ReadBack(), saved);
        EXPECT_FALSE(list.IsKeepingPartlyReadFile());

        // Later saves neither copy nor tell again.
        (void)list.Entries.Update(added, {"newer.exe", "C:\\new.exe"});
        ASSERT_TRUE(list.SaveList(kListPath));
        EXPECT_EQ(files.Files[backup], c.bytes);
        EXPECT_EQ(prompts.Messages.size(), 1u);
        EXPECT_EQ(files.Writes, 3);
    }
}

TEST_F(ListFileTest, FileTakenInWholeGetsNoCopy) {
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<Row> shown;
    };
    const std::vector<Row> three = {
        {"a.exe", "C:\\a.exe", ""}, {"b.exe", "C:\\b.exe", "C:\\b"}, {"Spooler", "[SERVICE]", ""}};
    const std::string threeLines = "a.exe,C:\\a.exe,\r\nb.exe,C:\\b.exe,C:\\b\r\nSpooler,[SERVICE],\r\n";
    auto utf16 = [](const std::string& ascii, bool bigEndian) {
        std::string bytes;
        for (char c : ascii) {
            bytes += bigEndian ? "\0"s + c : c + "\0"s;
        }
        return bytes;
    };
    const std::vector<Case> cases = {
        {"ANSI", threeLines, three},
        {"UTF-16 LE without BOM", utf16(threeLines, false), three},
        {"UTF-16 BE without BOM", utf16(threeLines, true), three},
        {"UTF-16 LE with BOM", "\xFF\xFE" + utf16(threeLines, false), three},
        {"an empty fourth field", "a.exe;C:\\a.exe;C:\\a;\r\n", {{"a.exe", "C:\\a.exe", "C:\\a"}}},
        {"blank lines and a bare name", "\r\nq.exe\r\n", {{"", "", ""}, {"q.exe", "", ""}}},
        {"empty file", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        files.Files.clear();
        prompts.Messages.clear();
        Fill(list, {});
        Load(c.bytes);
        EXPECT_EQ(Entries(list.Entries), c.shown);
        EXPECT_FALSE(list.IsKeepingPartlyReadFile());
        ASSERT_TRUE(list.SaveList(kListPath));
        EXPECT_EQ(files.Files.count(kListPath + ".bak"s), 0u);
        EXPECT_TRUE(prompts.Messages.empty());
    }
}

// An earlier copy may hold entries that were never brought back: it is not overwritten.
TEST_F(ListFileTest, EarlierCopyIsKeptAndTheSameCopyIsNotMadeTwice) {
    const std::string broken = "a.exe;C:\\a.exe;\r\n\0b.exe;C:\\b.exe;\r\n"s;
    files.Files[TWatchList::BackupNameFor(kListPath, 1)] = "older copy";
    files.Files[TWatchList::BackupNameFor(kListPath, 2)] = broken;
    Load(broken);
    ASSERT_TRUE(list.SaveList(kListPath));
    EXPECT_EQ(files.Files[kListPath + ".bak"s], "older copy");
    EXPECT_EQ(files.Files[kListPath + ".2.bak"s], broken);
    EXPECT_EQ(files.Files.count(kListPath + ".3.bak"s), 0u);
    ASSERT_EQ(prompts.Messages.size(), 1u);
    EXPECT_NE(prompts.Messages[0].Text.find(kListPath + ".2.bak"s), std::string::npos);
    EXPECT_EQ(files.Writes, 1) << "only the list itself was written";

    // A different broken file next time: a new name.
    files.Files.erase(kListPath);
    files.Writes = 0;
    Load("x.exe;C:\\x.exe;y;z;w\r\n");
    ASSERT_TRUE(list.SaveList(kListPath));
    EXPECT_EQ(files.Files[kListPath + ".3.bak"s], "x.exe;C:\\x.exe;y;z;w\r\n");
    EXPECT_EQ(files.Files[kListPath + ".2.bak"s], broken);
}

// A program that damages the list again and again: every save still goes through, at most ten
// copies are kept, and when an eleventh would be made the one written longest ago makes way,
// whatever its number. Each message names the copy that holds the file it speaks of.
TEST_F(ListFileTest, CopiesStayAtTenTheOldestMakingWayAndNoSaveIsRefused) {
    auto broken = [](int i) { return "a.exe;C:\\a.exe;\r\n\0lost"s + std::to_string(i) + ".exe;x;\r\n"; };
    auto copies = [&] {
        std::vector<std::string> names;
        for (const auto& [name, bytes] : files.Files) {
            if (name != kListPath) {
                names.push_back(name);
            }
        }
        return names;
    };
    for (int i = 1; i <= 25; ++i) {
        SCOPED_TRACE(i);
        prompts.Messages.clear();
        Load(broken(i));
        Fill(list, {{"a.exe", "C:\\a.exe", ""}, {"mine" + std::to_string(i) + ".exe", "C:\\m.exe", ""}});
        ASSERT_TRUE(list.SaveList(kListPath));
        EXPECT_EQ(ReadBack()[1].Process, "mine" + std::to_string(i) + ".exe")
            << "the user's change is on disk";
        // The first ten fill the names in order; then the oldest, which is the lowest written
        // round the ring: copy i lands on name (i - 1) % 10 + 1.
        const std::string expected = TWatchList::BackupNameFor(kListPath, (i - 1) % 10 + 1);
        EXPECT_EQ(files.Files[expected], broken(i));
        ASSERT_EQ(prompts.Messages.size(), 1u);
        EXPECT_NE(prompts.Messages[0].Text.find(expected + "\r\n"), std::string::npos)
            << prompts.Messages[0].Text;
        EXPECT_EQ(prompts.Messages[0].Text.find("the place of the oldest") != std::string::npos, i > 10)
            << prompts.Messages[0].Text;
        EXPECT_EQ(copies().size(), static_cast<size_t>(std::min(i, 10)));
    }
    EXPECT_EQ(files.Files.count(TWatchList::BackupNameFor(kListPath, 11)), 0u);
}

// "Oldest" is the file system's time of the copy, not its number: a copy the user restored or
// touched counts from then. Copies held by another program are left alone.
TEST_F(ListFileTest, TheCopyWrittenLongestAgoMakesWayAndAHeldOneStays) {
    for (int n = 1; n <= TWatchList::kMostCopies; ++n) {
        const std::string name = TWatchList::BackupNameFor(kListPath, n);
        files.Files[name] = "copy " + std::to_string(n);
        files.WriteTicks[name] = 100 + n;
    }
    files.WriteTicks[TWatchList::BackupNameFor(kListPath, 7)] = 50;  // the oldest
    files.WriteTicks[TWatchList::BackupNameFor(kListPath, 3)] = 10;  // older still, but held
    files.Unreadable.insert(TWatchList::BackupNameFor(kListPath, 3));
    files.Clock = 1000;
    const std::string broken = "b.exe;C:\\b.exe;\r\n\0"s;
    Load(broken);
    ASSERT_TRUE(list.SaveList(kListPath));
    EXPECT_EQ(files.Files[TWatchList::BackupNameFor(kListPath, 7)], broken);
    EXPECT_EQ(files.Files[TWatchList::BackupNameFor(kListPath, 3)], "copy 3");
    EXPECT_EQ(files.Files[TWatchList::BackupNameFor(kListPath, 1)], "copy 1");
    ASSERT_EQ(prompts.Messages.size(), 1u);
    EXPECT_NE(prompts.Messages[0].Text.find(TWatchList::BackupNameFor(kListPath, 7)), std::string::npos);

    // The same damaged file again is not copied twice: the copy that holds it is named.
    prompts.Messages.clear();
    const int writes = files.Writes;
    Load(broken);
    ASSERT_TRUE(list.SaveList(kListPath));
    EXPECT_EQ(files.Writes, writes + 1) << "only the list itself";
    ASSERT_EQ(prompts.Messages.size(), 1u);
    EXPECT_NE(prompts.Messages[0].Text.find(TWatchList::BackupNameFor(kListPath, 7)), std::string::npos);

    // Copies from an earlier version beyond the tenth are neither counted nor touched.
    files.Files[TWatchList::BackupNameFor(kListPath, 11)] = "old eleventh";
    Load("c.exe;C:\\c.exe;\r\n\0"s);
    ASSERT_TRUE(list.SaveList(kListPath));
    EXPECT_EQ(files.Files[TWatchList::BackupNameFor(kListPath, 11)], "old eleventh");
    EXPECT_EQ(files.Files[TWatchList::BackupNameFor(kListPath, 1)], "c.exe;C:\\c.exe;\r\n\0"s)
        << "copy 1 was the oldest left";
    EXPECT_EQ(files.Files[TWatchList::BackupNameFor(kListPath, 2)], "copy 2");
}

TEST_F(ListFileTest, CopyThatCannotBeWrittenLeavesTheFileAndIsTriedAgain) {
    const std::string broken = "a.exe;C:\\a.exe;\r\n\0b.exe;C:\\b.exe;\r\n"s;
    Load(broken);
    files.Unwritable.insert(kListPath + ".bak"s);
    EXPECT_THROW((void)list.SaveList(kListPath), std::runtime_error);
    EXPECT_EQ(files.Files[kListPath], broken);
    EXPECT_TRUE(prompts.Messages.empty()) << "nothing was kept, so nothing is said";
    EXPECT_TRUE(list.IsKeepingPartlyReadFile());
    files.Unwritable.clear();
    ASSERT_TRUE(list.SaveList(kListPath));
    EXPECT_EQ(files.Files[kListPath + ".bak"s], broken);
    EXPECT_EQ(ReadBack(), (std::vector<Row>{{"a.exe", "C:\\a.exe", ""}}));
}

class UnreadFileTest : public ListFileTest {
  protected:
    void SetUp() override {
        files.Files[kListPath] = "held.exe;C:\\held.exe;\r\n";
        list.ProtectUnreadFile(kListPath);
        Fill(list, {{"new.exe", "C:\\new.exe", ""}});
    }
};

TEST_F(UnreadFileTest, NoKeepsTheFileAndKeepsAsking) {
    prompts.Answer = false;
    EXPECT_FALSE(list.SaveList(kListPath));
    EXPECT_EQ(files.Files[kListPath], "held.exe;C:\\held.exe;\r\n");
    EXPECT_EQ(files.Writes, 0);
    ASSERT_EQ(prompts.Questions.size(), 1u);
    EXPECT_NE(prompts.Questions[0].find(kListPath), std::string::npos) << "the question names the file";
    EXPECT_TRUE(list.IsProtectingUnreadFile());
    EXPECT_FALSE(list.SaveList(kListPath));
    EXPECT_EQ(prompts.Questions.size(), 2u);
}

TEST_F(UnreadFileTest, YesWritesAndStopsAsking) {
    prompts.Answer = true;
    EXPECT_TRUE(list.SaveList(kListPath));
    EXPECT_EQ(files.Files[kListPath], "new.exe,C:\\new.exe,\r\n");
    EXPECT_FALSE(list.IsProtectingUnreadFile());
    prompts.Answer = false;
    EXPECT_TRUE(list.SaveList(kListPath));
    EXPECT_EQ(prompts.Questions.size(), 1u);
    EXPECT_EQ(files.Writes, 2);
}

TEST_F(UnreadFileTest, RefusedCellIsReportedBeforeAnyQuestion) {
    (void)list.Entries.Update(list.Entries.At(0).Id, {"new.exe", "C:\\a;b.exe"});
    EXPECT_THROW((void)list.SaveList(kListPath), std::runtime_error);
    EXPECT_TRUE(prompts.Questions.empty());
    EXPECT_TRUE(list.IsProtectingUnreadFile());
    EXPECT_EQ(files.Files[kListPath], "held.exe;C:\\held.exe;\r\n");
}

TEST_F(UnreadFileTest, YesWithAFailedWriteKeepsProtecting) {
    files.Unwritable.insert(kListPath);
    prompts.Answer = true;
    EXPECT_THROW((void)list.SaveList(kListPath), std::runtime_error);
    EXPECT_TRUE(list.IsProtectingUnreadFile()) << "the file still holds the list nobody has seen";
    files.Unwritable.clear();
    EXPECT_TRUE(list.SaveList(kListPath));
    EXPECT_EQ(prompts.Questions.size(), 2u);
}

TEST_F(UnreadFileTest, ReadLaterTheFilesEntriesComeFirstAndTheAddedOnesFollow) {
    files.Files[kListPath] = "held.exe;C:\\held.exe;\r\nSpooler;[SERVICE];\r\n";
    const TEntryId added = list.Entries.At(0).Id;
    list.ListDelimiter = ",";
    EXPECT_EQ(list.ReadUnreadFile(), 2);
    EXPECT_EQ(Entries(list.Entries), (std::vector<Row>{{"held.exe", "C:\\held.exe", ""},
                                                       {"Spooler", "[SERVICE]", ""},
                                                       {"new.exe", "C:\\new.exe", ""}}));
    EXPECT_EQ(list.Entries.IndexOf(added), 2U) << "an edit dialog open on the added entry still finds it";
    EXPECT_EQ(list.ListDelimiter, ";");
    EXPECT_EQ(list.LastUsedRow, 3);
    EXPECT_FALSE(list.IsProtectingUnreadFile());
    // Saved now, the file holds both, without a question.
    EXPECT_TRUE(list.SaveList(kListPath));
    EXPECT_TRUE(prompts.Questions.empty());
    EXPECT_EQ(files.Files[kListPath],
              "held.exe;C:\\held.exe;\r\nSpooler;[SERVICE];\r\nnew.exe;C:\\new.exe;\r\n");
}

TEST_F(UnreadFileTest, StillUnreadableChangesNothing) {
    files.Unreadable.insert(kListPath);
    EXPECT_THROW(list.ReadUnreadFile(), std::runtime_error);
    EXPECT_EQ(Entries(list.Entries), (std::vector<Row>{{"new.exe", "C:\\new.exe", ""}}));
    EXPECT_TRUE(list.IsProtectingUnreadFile());
}

TEST_F(UnreadFileTest, ReadLaterInPartKeepsTheFileAtTheNextSave) {
    const std::string broken = "held.exe;C:\\held.exe;\r\n\0lost.exe;C:\\lost.exe;\r\n"s;
    files.Files[kListPath] = broken;
    EXPECT_EQ(list.ReadUnreadFile(), 1);
    EXPECT_TRUE(list.IsKeepingPartlyReadFile());
    EXPECT_TRUE(list.SaveList(kListPath));
    EXPECT_EQ(files.Files[kListPath + ".bak"s], broken);
}

}  // namespace
}  // namespace perdurix

namespace perdurix {
namespace {

TEST(TemporaryNames, OnlyTheNamesOfSavesOfThatFile) {
    const std::string list = "C:\\Data\\list.csv";
    EXPECT_EQ(TemporaryNameFor(list, 12, 345, 6), "C:\\Data\\list.csv.12.345.6.tmp");
    struct Case {
        std::string candidate;
        bool leftover;
    };
    const std::vector<Case> cases = {
        {"C:\\Data\\list.csv.12.345.6.tmp", true},
        {"C:\\DATA\\LIST.CSV.1.2.3.TMP", true},  // as the file system compares names
        {"C:\\Data\\list.csv.bak", false},
        {"C:\\Data\\list.csv.12.345.tmp", false},
        {"C:\\Data\\list.csv.12.345.6.7.tmp", false},
        {"C:\\Data\\list.csv.a.345.6.tmp", false},
        {"C:\\Data\\list.csv..345.6.tmp", false},
        {"C:\\Data\\list.csv.12.345.6.tmpx", false},
        {"C:\\Data\\other.csv.12.345.6.tmp", false},
        {"C:\\Data\\list.csv", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.candidate);
        EXPECT_EQ(IsTemporaryNameFor(c.candidate, list), c.leftover);
    }
}

TEST(TemporaryNames, LeftoversOfCutOffSavesAreRemovedAtStart) {
    testing::ControllerRig rig;
    const std::string list = testing::ControllerRig::ListPath();
    rig.Files.Files[list] = "a.exe;C:\\a.exe;\r\n";
    rig.Files.Files[TemporaryNameFor(list, 77, 1, 0)] = std::string(1000, 'x');
    rig.Files.Files[list + ".bak"] = "kept";
    rig.Start();
    EXPECT_EQ(rig.Files.Files.count(TemporaryNameFor(list, 77, 1, 0)), 0u);
    EXPECT_EQ(rig.Files.Files.count(list + ".bak"), 1u);
    EXPECT_EQ(rig.Controller.Entries().Count(), 1U);
}

}  // namespace
}  // namespace perdurix
