// The list file "list.csv" and the watch list that it fills: loading (`LoadList`), saving
// (`SaveList`), the last used row (`UpdateLastUsedRow`) and the field delimiter.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ports.h"
#include "core/watchlist/entry_list.h"

namespace perdurix {

struct TListText {
    std::string Text;
    // False when some of the file did not make it into Text: anything after a NUL character,
    // bytes that the encoding cannot decode (they became U+FFFD or the code page's stand-in),
    // half a UTF-16 unit at the end.
    bool Whole = true;
};

// The file's bytes as UTF-8: a UTF-8 or UTF-16 (LE or BE) byte order mark decides; without
// one, text whose NUL bytes sit at alternating places is UTF-16 (see LooksLikeUtf16), anything
// else is in the ANSI code page. The text ends at the first NUL character.
TListText DecodeListText(std::string_view bytes, ICodePage& codePage);

enum class TUtf16Order { None, LittleEndian, BigEndian };

// UTF-16 written without a byte order mark: at least two, and at least half, of the byte
// pairs are an ASCII character in one byte order (a non-NUL byte, then a NUL byte for little
// endian), and fewer pairs look like the other order. The names, paths and delimiters of a
// watch list are mostly ASCII, so such a list passes easily, while ANSI text holds no NUL byte
// unless it is damaged, and then far fewer than that. A file that fails the test is read as
// ANSI, stops at its first NUL and counts as read in part, so nothing is lost either way.
TUtf16Order LooksLikeUtf16(std::string_view bytes);

// Said after the system's text when the list file could not be written.
inline constexpr const char* kChangeKeptText =
    "The list file was not changed. The change is kept in the list shown and will be saved with the "
    "next change.";

// The delimiter from the user's list separator: its first character, "," when there is none.
std::string DelimiterFromListSeparator(std::string_view listSeparator);

class TWatchList {
  public:
    TWatchList(IFileStore& files, ICodePage& codePage, IPrompts& prompts);

    TEntryList Entries;
    std::string ListDelimiter = ",";
    // The entries up to this one (counted from 1) are the ones saved: the last one with a start
    // file, a start directory or rules. 0 when none has.
    int LastUsedRow = 0;

    // Loads the file's lines as the entries, one entry a line, blank lines too. Throws when the
    // file cannot be read. When the list cannot take in all of the file (see TListText::Whole;
    // also a field after the fourth that is not empty), the file's bytes are kept for the first
    // save. A file without lines leaves the list as it is.
    void LoadList(const std::string& fileName);
    // Writes entries 1 to LastUsedRow (at least one line: an empty list is written as one blank
    // entry, which leaves the file empty). Throws, leaving the old file as it was,
    // when the file cannot be written (the system's text, then kChangeKeptText) or an entry
    // holds text that the file cannot keep.
    // Returns false when the user declined to replace a file that could not be read at start.
    // Before it replaces a file that was read only in part, it keeps that file as it was
    // beside it (BackupNameFor) and tells the user where; only then is the file replaced.
    [[nodiscard]] bool SaveList(const std::string& fileName);
    void UpdateLastUsedRow();

    // Why an entry with these fields could not be stored in the list file, or nothing.
    static std::optional<std::string> RefusalFor(const TEntryFields& fields);

    // True from a load that left out part of the file until the save that kept its copy.
    bool IsKeepingPartlyReadFile() const { return FPartlyRead.has_value(); }
    // The name for the n-th kept copy of a list file (n from 1): "list.csv.bak", then
    // "list.csv.2.bak" and so on up to kMostCopies.
    static constexpr int kMostCopies = 10;
    static std::string BackupNameFor(const std::string& path, int n);

    // Start-up found the list file but could not read it: from now on the file is only
    // replaced after the user has agreed to it, until it is read or replaced.
    void ProtectUnreadFile(const std::string& path) { FUnreadFile = path; }
    bool IsProtectingUnreadFile() const { return !FUnreadFile.empty(); }
    const std::string& UnreadFile() const { return FUnreadFile; }
    // Tries again to read the file that start-up could not read. The file's entries come
    // first; the entries the list held (added meanwhile) follow them, each still the same
    // entry for an edit dialog that is open on it. Returns the number of entries read from the
    // file. Throws as LoadList does when the file still cannot be read, and changes nothing then.
    int ReadUnreadFile();
    enum class TReadBack {
        Unchanged,  // the file holds what Perdurix last read or wrote, or it is gone
        Read,       // another program changed it, and the list shown is now the file's
        // The file holds no entry while the list shown has some: a program that writes the file
        // in two steps (empties it, then writes the whole text) may be half-way. The list shown
        // stays; a look a moment later (kEmptyFileSecondLook) with `takeEmpty` takes the file as
        // it is then.
        EmptyNotYetTaken,
    };
    // Another program may have changed the file since Perdurix last read or wrote it: when its
    // bytes differ from those, reads it again in place of the list shown (entries that did not
    // change stay the same entries for open edit dialogs). A file read so in part is kept as
    // LoadList keeps it. While the list shown holds a change that could not be saved, the list
    // stays, and the next save keeps the changed file beside it first. Throws as LoadList does
    // when the file cannot be read, and changes nothing then.
    [[nodiscard]] TReadBack ReadBackIfChanged(const std::string& fileName, bool takeEmpty = false);
    static constexpr int kEmptyFileSecondLookMs = 1000;
    // A change of the user's is in the list shown but could not be saved (the file could not be
    // read before it, see TListEditor): a later read-back keeps the file beside it, as after a
    // failed save.
    void HoldUnsavedChange() { FHoldsUnsavedChange = true; }

    // The text that SaveList writes, before it is encoded; exposed for tests.
    std::string SaveText() const;

  private:
    std::string SaveDelimiter() const;
    void KeepPartlyReadFile();

    // A file that a load did not take in whole, as it was read.
    struct TPartlyRead {
        std::string Path;
        std::string Bytes;
    };

    IFileStore& FFiles;
    ICodePage& FCodePage;
    IPrompts& FPrompts;
    std::string FUnreadFile;
    std::optional<TPartlyRead> FPartlyRead;
    // The file's bytes as this program last read or wrote them.
    std::optional<std::string> FKnownBytes;
    // The last save failed: the list shown holds a change that the file does not.
    bool FHoldsUnsavedChange = false;
};

}  // namespace perdurix
