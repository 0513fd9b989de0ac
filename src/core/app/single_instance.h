// One running instance per data folder. Two instances on one folder would each keep their own
// copy of the watch list and overwrite each other's saves, and both would start the same
// missing programs; so the first instance claims its folder by a named mutex, and a later start
// on the same folder hands over to it instead of running.
#pragma once

#include <string>
#include <string_view>

namespace perdurix {

// How every instance names one data folder, whatever the spelling it reached the folder by:
// "/" read as "\", repeated separators as one, no trailing separator, no "\\?\" prefix, and
// the ASCII letters in upper case (Windows compares paths without regard to case). Resolving
// links, short names and the case of other letters is the caller's part: it passes the path
// the file system reports for the folder.
std::string DataFolderKey(std::string_view folder);

// The name of the folder's mutex: "Local\" (the user's session, where the window to bring
// forward lives) and the program's mutex name followed by "_DataFolder_" and 16 hexadecimal
// digits of the key's 64-bit FNV-1a hash. A hash keeps the name short and free of
// backslashes, whatever the folder's length and characters.
std::string DataFolderMutexName(std::string_view folderKey);

// The 16 hexadecimal digits of the key's 64-bit FNV-1a hash that the mutex name ends in; other
// named objects of one data folder (the guardian's) end in the same digits.
std::string DataFolderHash(std::string_view folderKey);

}  // namespace perdurix
