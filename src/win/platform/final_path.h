// The path under which the file system itself knows a folder.
#pragma once

#include <string>

namespace perdurix::win {

// The folder's final path (GetFinalPathNameByHandleW): symbolic links, junctions, substituted
// drives and short names resolved, each name in the case it is stored in. When the folder
// cannot be opened, its full path (GetFullPathNameW) with short names made long; when even
// that fails, the path as given.
std::string FinalFolderPath(const std::string& folder);

}  // namespace perdurix::win
