#include "core/watchlist/list_file.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "core/text/text.h"

namespace perdurix {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";

// The fields of a line of list.csv, in their order. The rules came last, as a fourth field,
// which the readers before them drop: a list with rules still reads there, and a line without
// rules is written with three fields, as it always was.
constexpr std::array<std::string TEntryFields::*, 4> kFileFields = {
    &TEntryFields::Process, &TEntryFields::StartFile, &TEntryFields::StartDirectory, &TEntryFields::Rules};
constexpr size_t kAlwaysWrittenFields = 3;

std::u16string ReadUtf16(std::string_view bytes, bool bigEndian) {
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto first = static_cast<unsigned char>(bytes[i]);
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        units += static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
    }
    return units;
}

TListText DecodeUtf16(std::string_view bytes, bool bigEndian) {
    std::u16string units = ReadUtf16(bytes, bigEndian);
    bool whole = bytes.size() % 2 == 0;
    if (const size_t nul = units.find(u'\0'); nul != std::u16string::npos) {
        units.resize(nul);
        whole = false;
    }
    std::string text = Utf16ToUtf8(units);
    // A lone surrogate became U+FFFD.
    whole = whole && Utf8ToUtf16(text) == units;
    return {std::move(text), whole};
}

}  // namespace

TUtf16Order LooksLikeUtf16(std::string_view bytes) {
    const size_t pairs = bytes.size() / 2;
    size_t littleEndian = 0;
    size_t bigEndian = 0;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const bool firstNul = bytes[i] == '\0';
        const bool secondNul = bytes[i + 1] == '\0';
        littleEndian += !firstNul && secondNul ? 1 : 0;
        bigEndian += firstNul && !secondNul ? 1 : 0;
    }
    if (littleEndian >= 2 && littleEndian * 2 >= pairs && littleEndian > bigEndian) {
        return TUtf16Order::LittleEndian;
    }
    if (bigEndian >= 2 && bigEndian * 2 >= pairs && bigEndian > littleEndian) {
        return TUtf16Order::BigEndian;
    }
    return TUtf16Order::None;
}

TListText DecodeListText(std::string_view bytes, ICodePage& codePage) {
    if (StartsWith(bytes, kUtf8Bom)) {
        std::string_view body = bytes.substr(kUtf8Bom.size());
        const size_t nul = body.find('\0');
        body = body.substr(0, nul);
        // Round-trip through UTF-16 so that malformed bytes become U+FFFD here, once.
        std::string text = Utf16ToUtf8(Utf8ToUtf16(body));
        const bool whole = nul == std::string_view::npos && text == body;
        return {std::move(text), whole};
    }
    if (StartsWith(bytes, kUtf16LeBom)) {
        return DecodeUtf16(bytes.substr(kUtf16LeBom.size()), false);
    }
    if (StartsWith(bytes, kUtf16BeBom)) {
        return DecodeUtf16(bytes.substr(kUtf16BeBom.size()), true);
    }
    switch (LooksLikeUtf16(bytes)) {
        case TUtf16Order::LittleEndian:
            return DecodeUtf16(bytes, false);
        case TUtf16Order::BigEndian:
            return DecodeUtf16(bytes, true);
        case TUtf16Order::None:
            break;
    }
    const size_t nul = bytes.find('\0');
    const std::string_view ansi = bytes.substr(0, nul);
    std::string text = codePage.ToUtf8(ansi);
    // A byte that the code page does not define came out as its stand-in character, which
    // does not turn back into that byte.
    const std::optional<std::string> back = codePage.FromUtf8(text);
    const bool whole = nul == std::string_view::npos && back && *back == ansi;
    return {std::move(text), whole};
}

std::string DelimiterFromListSeparator(std::string_view listSeparator) {
    if (listSeparator.empty()) {
        return ",";
    }
    // The first character, which in UTF-8 may take several bytes.
    size_t length = 1;
    while (length < listSeparator.size() &&
           (static_cast<unsigned char>(listSeparator[length]) & 0xC0) == 0x80) {
        ++length;
    }
    return std::string(listSeparator.substr(0, length));
}

TWatchList::TWatchList(IFileStore& files, ICodePage& codePage, IPrompts& prompts)
    : FFiles(files), FCodePage(codePage), FPrompts(prompts) {}

void TWatchList::LoadList(const std::string& fileName) {
    std::string bytes = FFiles.ReadAll(fileName);
    const TListText decoded = DecodeListText(bytes, FCodePage);
    bool whole = decoded.Whole;
    FPartlyRead.reset();
    const std::string& text = decoded.Text;
    const std::vector<std::string> lines = SplitLines(text);
    if (!lines.empty()) {
        ListDelimiter = std::string(1, text.find(';') != std::string::npos ? ';' : ',');
    }
    std::vector<TEntryFields> entries;
    entries.reserve(lines.size());
    for (const std::string& line : lines) {
        TEntryFields& fields = entries.emplace_back();
        std::string_view rest = line;
        for (size_t field = 0;; ++field) {
            const size_t p = rest.find(ListDelimiter);
            const std::string_view value = rest.substr(0, p);
            // Fields after the fourth are dropped.
            if (!value.empty()) {
                if (field < kFileFields.size()) {
                    fields.*kFileFields[field] = std::string(value);
                } else {
                    whole = false;
                }
            }
            if (p == std::string_view::npos) {
                break;
            }
            rest.remove_prefix(p + ListDelimiter.size());
        }
    }
    if (!lines.empty()) {
        Entries.ReplaceAll(entries);
    }
    FKnownBytes = bytes;
    if (!whole) {
        FPartlyRead = TPartlyRead{fileName, std::move(bytes)};
    }
    if (!lines.empty()) {
        UpdateLastUsedRow();
    }
}

namespace {

bool HoldsNoEntry(const std::vector<TEntryFields>& entries) {
    return std::all_of(entries.begin(), entries.end(),
                       [](const TEntryFields& fields) { return fields.IsBlank(); });
}

std::vector<TEntryFields> FieldsOf(const TEntryList& list) {
    std::vector<TEntryFields> entries;
    entries.reserve(list.Count());
    for (const TListEntry& entry : list) {
        entries.push_back(entry.Fields);
    }
    return entries;
}

}  // namespace

TWatchList::TReadBack TWatchList::ReadBackIfChanged(const std::string& fileName, bool takeEmpty) {
    if (!FFiles.Exists(fileName)) {
        return TReadBack::Unchanged;  // gone: the list shown is saved again with the next change
    }
    std::string bytes = FFiles.ReadAll(fileName);
    if (FKnownBytes && bytes == *FKnownBytes) {
        return TReadBack::Unchanged;  // our own save, or a write that changed nothing
    }
    if (FHoldsUnsavedChange) {
        // The list shown holds a change the file does not, and the file one the list does not:
        // the next save keeps the file as it is now beside it, and says so, before replacing it.
        FPartlyRead = TPartlyRead{fileName, bytes};
        FKnownBytes = std::move(bytes);
        return TReadBack::Unchanged;
    }
    TWatchList file(FFiles, FCodePage, FPrompts);
    file.ListDelimiter = ListDelimiter;
    file.LoadList(fileName);
    const std::vector<TEntryFields> entries = FieldsOf(file.Entries);
    // Until it is taken the file stays unknown, so that every later look reads it again.
    if (!takeEmpty && HoldsNoEntry(entries) && !HoldsNoEntry(FieldsOf(Entries))) {
        return TReadBack::EmptyNotYetTaken;
    }
    Entries.ReplaceAll(entries);
    ListDelimiter = file.ListDelimiter;
    FPartlyRead = std::move(file.FPartlyRead);
    FKnownBytes = std::move(file.FKnownBytes);
    UpdateLastUsedRow();
    return TReadBack::Read;
}

int TWatchList::ReadUnreadFile() {
    TWatchList file(FFiles, FCodePage, FPrompts);
    file.ListDelimiter = ListDelimiter;
    file.LoadList(FUnreadFile);
    const size_t read = file.Entries.Count();
    for (size_t index = 0; index < read; ++index) {
        Entries.Insert(index, file.Entries.At(index).Fields);
    }
    ListDelimiter = file.ListDelimiter;
    FPartlyRead = std::move(file.FPartlyRead);
    FKnownBytes = std::move(file.FKnownBytes);
    FUnreadFile.clear();
    UpdateLastUsedRow();
    return static_cast<int>(read);
}

void TWatchList::UpdateLastUsedRow() {
    LastUsedRow = 0;
    for (size_t index = 0; index < Entries.Count(); ++index) {
        const TEntryFields& fields = Entries.At(index).Fields;
        if (!fields.StartFile.empty() || !fields.StartDirectory.empty() || !fields.Rules.empty()) {
            LastUsedRow = static_cast<int>(index) + 1;
        }
    }
}

std::optional<std::string> TWatchList::RefusalFor(const TEntryFields& fields) {
    for (const auto field : kFileFields) {
        const std::string& cell = fields.*field;
        if (cell.find(';') != std::string::npos) {
            // The reader splits at every ";" whatever the other entries hold, so no choice of
            // delimiter on saving could keep this one.
            return "A watch entry cannot contain the character \";\":\r\n" + cell +
                   "\r\n\r\nThe list file reads every \";\" in it as a separator between the texts of an "
                   "entry, so this entry would come back cut apart the next time Perdurix reads the list.";
        }
        if (cell.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
            return "A watch entry cannot contain a line break:\r\n" + cell;
        }
    }
    // The fields are saved with "," between them whenever none holds one, so a "," in the rules
    // (a path in quotes, say) would end the field there, and the rest would go to a field that
    // is dropped.
    if (fields.Rules.find(',') != std::string::npos) {
        return "The rules of a watch entry cannot contain the character \",\":\r\n" + fields.Rules +
               "\r\n\r\nThe list file keeps the rules as one text among the texts of the entry, and a \",\" "
               "would cut them apart there, even inside double quotes.";
    }
    return std::nullopt;
}

// The file is read back with ";" when its text holds a ";" anywhere, else with ",". The
// delimiter written is the one asked for whenever that reads back the same entries; otherwise
// ";" (which RefusalFor keeps out of every field).
std::string TWatchList::SaveDelimiter() const {
    if (ListDelimiter == ",") {
        const size_t saved = std::min(static_cast<size_t>(std::max(LastUsedRow, 1)), Entries.Count());
        for (size_t index = 0; index < saved; ++index) {
            for (const auto field : kFileFields) {
                if ((Entries.At(index).Fields.*field).find(',') != std::string::npos) {
                    return ";";
                }
            }
        }
        return ",";
    }
    return ";";
}

// A last used row beyond the entries (a delete before UpdateLastUsedRow ran) writes blank lines
// for the entries that are no longer there.
std::string TWatchList::SaveText() const {
    const std::string delimiter = SaveDelimiter();
    const TEntryFields blank;
    std::string text;
    for (size_t index = 0; index < static_cast<size_t>(std::max(LastUsedRow, 1)); ++index) {
        const TEntryFields& fields = index < Entries.Count() ? Entries.At(index).Fields : blank;
        if (auto refusal = RefusalFor(fields)) {
            throw std::runtime_error(*refusal);
        }
        for (size_t field = 0; field < kFileFields.size(); ++field) {
            const std::string& cell = fields.*kFileFields[field];
            if (field >= kAlwaysWrittenFields && cell.empty()) {
                break;
            }
            text += (field > 0 ? delimiter : std::string()) + cell;
        }
        text += "\r\n";
    }
    // Nothing but blanks to write gives an empty file. The lines themselves are written as
    // they stand, so that leading or trailing spaces of an entry survive the next start.
    if (TrimControl(text).size() <= 1) {
        text.clear();
    }
    return text;
}

std::string TWatchList::BackupNameFor(const std::string& path, int n) {
    return n == 1 ? path + ".bak" : path + "." + std::to_string(n) + ".bak";
}

// The copy goes under the first name that holds no other file (an earlier copy may still hold
// entries that were never brought back), or that already holds these very bytes. When all
// kMostCopies names hold other copies, the one written longest ago (by the file system's time)
// makes way: a program that damages the list again and again must neither fill the folder nor
// stop the user's changes from being saved. A copy held by another program is left alone.
void TWatchList::KeepPartlyReadFile() {
    std::string backup;
    bool kept = false;
    std::string oldest;
    std::chrono::system_clock::time_point oldestTime;
    for (int n = 1; n <= kMostCopies && backup.empty(); ++n) {
        const std::string candidate = BackupNameFor(FPartlyRead->Path, n);
        if (!FFiles.Exists(candidate)) {
            backup = candidate;
            continue;
        }
        try {
            if (FFiles.ReadAll(candidate) == FPartlyRead->Bytes) {
                backup = candidate;
                kept = true;
                continue;
            }
            const auto written = FFiles.LastWriteTime(candidate);
            if (oldest.empty() || written < oldestTime) {
                oldest = candidate;
                oldestTime = written;
            }
        } catch (const std::exception&) {
            // Held by another program: not a name to use.
        }
    }
    const bool replacesOldest = backup.empty() && !oldest.empty();
    if (replacesOldest) {
        backup = oldest;
    }
    if (backup.empty()) {
        throw std::runtime_error("The list file " + FPartlyRead->Path +
                                 " could be read only in part, and no copy of it could be kept beside it, so "
                                 "it was not replaced.");
    }
    if (!kept) {
        FFiles.ReplaceWhole(backup, FPartlyRead->Bytes);
    }
    FPrompts.ShowMessage(
        "Perdurix could read only part of the list file\r\n" + FPartlyRead->Path +
            "\r\nso the list shown here lacks the rest of it.\r\n\r\nThe file as it was has "
            "been kept as\r\n" +
            backup + "\r\nbefore the list is saved over it." +
            (replacesOldest ? "\r\n\r\nPerdurix keeps at most " + std::to_string(kMostCopies) +
                                  " such copies; this one has taken the place of the oldest."
                            : std::string()),
        "INFORMATION", MessageKind::Information);
    FPartlyRead.reset();
}

bool TWatchList::SaveList(const std::string& fileName) {
    const std::string text = SaveText();
    if (!FUnreadFile.empty() &&
        !FPrompts.AskYesNo("The list file\r\n" + FUnreadFile +
                               "\r\ncould not be read when Perdurix started, so the list shown here is "
                               "not the one in that file.\r\n\r\nReplace that file with the list shown "
                               "here?",
                           "Confirmation")) {
        return false;
    }
    if (FPartlyRead && FPartlyRead->Path == fileName) {
        KeepPartlyReadFile();
    }
    // Text that the ANSI code page cannot hold goes out as UTF-8 with a byte order mark,
    // which the reader recognises, instead of being replaced by question marks. So does code
    // page text that begins with the bytes of a byte order mark ("ÿþ", "þÿ", "ï»¿" in
    // Windows-1252), which the reader would otherwise take for UTF-16 or UTF-8.
    std::optional<std::string> ansi = FCodePage.FromUtf8(text);
    if (ansi &&
        (StartsWith(*ansi, kUtf8Bom) || StartsWith(*ansi, kUtf16LeBom) || StartsWith(*ansi, kUtf16BeBom))) {
        ansi.reset();
    }
    std::string bytes = ansi ? *ansi : std::string(kUtf8Bom) + text;
    try {
        FHoldsUnsavedChange = true;
        FFiles.ReplaceWhole(fileName, bytes);
        FHoldsUnsavedChange = false;
    } catch (const std::exception& error) {
        // The system's text alone ("Access is denied") leaves the user to guess what became of
        // the change. Every save writes the whole list, so the next one that succeeds keeps it.
        throw std::runtime_error(std::string(error.what()) + "\r\n\r\n" + kChangeKeptText);
    }
    // Only a file that was replaced no longer holds a list the user has not seen.
    FUnreadFile.clear();
    FKnownBytes = std::move(bytes);
    return true;
}

}  // namespace perdurix
