// The list file "list.csv" and the grid that it fills: loading (`Ac`), saving (`Kaydet`), the
// last used row (`Genislik`) and the field delimiter.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ports.h"
#include "core/watchlist/grid.h"

namespace perdurix {

// The file's bytes as UTF-8: a UTF-8 or UTF-16 (LE or BE) byte order mark decides, otherwise
// the ANSI code page. The text ends at the first NUL character.
std::string DecodeListText(std::string_view bytes, ICodePage& codePage);

// CR LF, a lone CR and a lone LF each end a line; a last line without a line end counts.
std::vector<std::string> SplitLines(std::string_view text);

// Said after the system's text when the list file could not be written.
inline constexpr const char* kChangeKeptText =
    "The list file was not changed. The change is kept in the list shown and will be saved with the "
    "next change.";

// The delimiter from the user's list separator: its first character, "," when there is none.
std::string DelimiterFromListSeparator(std::string_view listSeparator);

class TWatchList {
  public:
    TWatchList(IFileStore& files, ICodePage& codePage, IPrompts& prompts);

    TWatchGrid S;
    std::string ListDelimiter = ",";
    int LastUsedRow = 0;

    void WriteHeader();

    // Loads the file into the grid. Throws when the file cannot be read.
    void Ac(const std::string& Dosyaadi);
    // Writes rows 1 to LastUsedRow (at least row 1). Throws, leaving the old file as it was,
    // when the file cannot be written (the system's text, then kChangeKeptText) or an entry
    // holds text that the file cannot keep.
    // Returns false when the user declined to replace a file that could not be read at start.
    bool Kaydet(const std::string& Dosyaadi);
    void Genislik();

    // Why an entry with these cells could not be stored in the list file, or nothing.
    static std::optional<std::string> RefusalFor(const TWatchGrid::Row& cells);

    // Start-up found the list file but could not read it: from now on the file is only
    // replaced after the user has agreed to it.
    void ProtectUnreadFile(const std::string& path) { FUnreadFile = path; }
    bool IsProtectingUnreadFile() const { return !FUnreadFile.empty(); }

    // The text that Kaydet writes, before it is encoded; exposed for tests.
    std::string SaveText() const;

  private:
    std::string SaveDelimiter() const;

    IFileStore& FFiles;
    ICodePage& FCodePage;
    IPrompts& FPrompts;
    std::string FUnreadFile;
};

}  // namespace perdurix
