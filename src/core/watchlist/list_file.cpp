#include "core/watchlist/list_file.h"

#include <stdexcept>

#include "core/text/text.h"

namespace perdurix {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";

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

}  // namespace

std::string DecodeListText(std::string_view bytes, ICodePage& codePage) {
    std::string text;
    if (StartsWith(bytes, kUtf8Bom)) {
        // Round-trip through UTF-16 so that malformed bytes become U+FFFD here, once.
        text = Utf16ToUtf8(Utf8ToUtf16(bytes.substr(kUtf8Bom.size())));
    } else if (StartsWith(bytes, kUtf16LeBom)) {
        text = Utf16ToUtf8(ReadUtf16(bytes.substr(2), false));
    } else if (StartsWith(bytes, kUtf16BeBom)) {
        text = Utf16ToUtf8(ReadUtf16(bytes.substr(2), true));
    } else {
        text = codePage.ToUtf8(bytes.substr(0, bytes.find('\0')));
    }
    if (const size_t nul = text.find('\0'); nul != std::string::npos) {
        text.resize(nul);
    }
    return text;
}

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            lines.emplace_back(text.substr(start, i - start));
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            start = i + 1;
        }
    }
    if (start < text.size()) {
        lines.emplace_back(text.substr(start));
    }
    return lines;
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

void TWatchList::WriteHeader() {
    S.SetCell(kProcessColumn, 0, "Process / Service");
    S.SetCell(kStartColumn, 0, "Start Executable");
    S.SetCell(kDirectoryColumn, 0, "Start Directory (Optional)");
}

void TWatchList::Ac(const std::string& Dosyaadi) {
    const std::string text = DecodeListText(FFiles.ReadAll(Dosyaadi), FCodePage);
    const std::vector<std::string> lines = SplitLines(text);
    if (lines.empty()) {
        return;
    }
    ListDelimiter = std::string(1, text.find(';') != std::string::npos ? ';' : ',');
    S.SetRowCount(static_cast<int>(lines.size()) + 2);
    for (size_t i = 0; i < lines.size(); ++i) {
        const int row = static_cast<int>(i) + 1;
        std::string_view rest = lines[i];
        for (int column = 0;; ++column) {
            const size_t p = rest.find(ListDelimiter);
            const std::string_view field = rest.substr(0, p);
            // An empty field leaves the cell as it is; fields after the third are dropped.
            if (!field.empty() && column < TWatchGrid::ColCount) {
                S.SetCell(column, row, std::string(field));
            }
            if (p == std::string_view::npos) {
                break;
            }
            rest.remove_prefix(p + ListDelimiter.size());
        }
    }
    Genislik();
}

void TWatchList::Genislik() {
    LastUsedRow = 0;
    for (int row = 1; row < S.RowCount(); ++row) {
        if (!S.Cell(kStartColumn, row).empty() || !S.Cell(kDirectoryColumn, row).empty()) {
            LastUsedRow = row;
        }
    }
}

std::optional<std::string> TWatchList::RefusalFor(const TWatchGrid::Row& cells) {
    for (const std::string& cell : cells) {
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
    return std::nullopt;
}

// The file is read back with ";" when its text holds a ";" anywhere, else with ",". The
// delimiter written is the one asked for whenever that reads back the same entries; otherwise
// ";" (which RefusalFor keeps out of every field).
std::string TWatchList::SaveDelimiter() const {
    if (ListDelimiter == ",") {
        for (int row = 1; row <= std::max(LastUsedRow, 1) && row < S.RowCount(); ++row) {
            for (const std::string& cell : S.RowCells(row)) {
                if (cell.find(',') != std::string::npos) {
                    return ";";
                }
            }
        }
        return ",";
    }
    return ";";
}

std::string TWatchList::SaveText() const {
    const std::string delimiter = SaveDelimiter();
    std::string text;
    for (int row = 1; row <= std::max(LastUsedRow, 1); ++row) {
        if (row < S.RowCount()) {
            if (auto refusal = RefusalFor(S.RowCells(row))) {
                throw std::runtime_error(*refusal);
            }
        }
        text += S.Cell(kProcessColumn, row) + delimiter + S.Cell(kStartColumn, row) + delimiter +
                S.Cell(kDirectoryColumn, row) + "\r\n";
    }
    // Nothing but blanks to write gives an empty file. The lines themselves are written as
    // they stand, so that leading or trailing spaces of an entry survive the next start.
    if (TrimControl(text).size() <= 1) {
        text.clear();
    }
    return text;
}

bool TWatchList::Kaydet(const std::string& Dosyaadi) {
    const std::string text = SaveText();
    if (!FUnreadFile.empty()) {
        if (!FPrompts.AskYesNo("The list file\r\n" + FUnreadFile +
                                   "\r\ncould not be read when Perdurix started, so the list shown here is "
                                   "not the one in that file.\r\n\r\nReplace that file with the list shown "
                                   "here?",
                               "Confirmation")) {
            return false;
        }
        FUnreadFile.clear();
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
    try {
        FFiles.ReplaceWhole(Dosyaadi, ansi ? *ansi : std::string(kUtf8Bom) + text);
    } catch (const std::exception& error) {
        // The system's text alone ("Access is denied") leaves the user to guess what became of
        // the change. Every save writes the whole grid, so the next one that succeeds keeps it.
        throw std::runtime_error(std::string(error.what()) + "\r\n\r\n" + kChangeKeptText);
    }
    return true;
}

}  // namespace perdurix
