// Byte-exact text helpers on UTF-8.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace perdurix {

// Only A-Z become a-z; every other byte stays as it is.
std::string FoldAscii(std::string_view text);

// The text as Windows compares file names without regard to case (CompareStringOrdinal with
// case ignored, as the file system does): every UTF-16 unit in upper case by the system's
// uppercase table. Two names are the same file name when their folded texts are equal, and a
// folded text ending with a folded name ends with that name. Malformed bytes stay as they are.
std::string FoldFileName(std::string_view text);

// Removes leading and trailing characters whose code is 32 or less.
std::string_view TrimControl(std::string_view text);
// A wait as the status text, the history and the grid show it: whole seconds, rounded up ("8 s").
std::string SecondsText(std::chrono::milliseconds wait);

bool StartsWith(std::string_view text, std::string_view prefix);
bool EndsWith(std::string_view text, std::string_view suffix);

// The folder part of a path: the text before its last backslash or colon, keeping the
// backslash of a drive's root ("C:\") and the colon of a bare drive ("C:").
std::string FolderOf(const std::string& file);

// CR LF, a lone CR and a lone LF each end a line; a last line without a line end counts.
std::vector<std::string> SplitLines(std::string_view text);

// The lines as a UTF-8 file: the byte order mark, then each line followed by CR LF.
std::string Utf8FileWithBom(const std::vector<std::string>& lines);

// UTF-16 code units (in machine order) to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
// UTF-8 to UTF-16; a malformed sequence becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);

}  // namespace perdurix
