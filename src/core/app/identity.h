// The application's identity strings and the data folder, fixed at start-up.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/ports.h"
#include "core/shared/identity.h"

namespace perdurix {

inline constexpr const char* kMutexName = "TANWICK_Perdurix";
inline constexpr const char* kApplicationTitle = "Perdurix";

// From the version block's company and product names and the most significant 32 bits of
// the fixed file version (major in the high 16 bits, minor in the low 16 bits).
TAppIdentity MakeIdentity(std::string company, std::string product, uint32_t fileVersionMS);

// The product name in lower case with every space replaced by "-".
std::string HelpSlug(std::string_view product);
// "https://" + host + "/help/" + slug + "/".
std::string HelpAddress(std::string_view webHost, std::string_view product);

struct TDataPaths {
    std::string DataFolder;  // always ends in a backslash
    std::string SettingsFile;
    std::string ListFile;
};

// The directory part of a Windows path, without the trailing separator.
std::string DirectoryOf(std::string_view path);

// The data paths in the program's own folder.
TDataPaths ProgramFolderPaths(std::string_view executablePath);

// The program's folder when it is writable; otherwise the per-user roaming folder with the
// company and product names below it (created as needed). When the per-user folder cannot be
// determined, the program's folder is kept, so that the list found there is still the one used.
TDataPaths ChooseDataFolder(std::string_view executablePath, const TAppIdentity& identity, IEnvironment& env);

}  // namespace perdurix
