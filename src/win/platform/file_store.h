// The list file's whole-file access through the Win32 file functions.
#pragma once

#include "core/ports.h"

namespace perdurix::win {

class TWinFileStore : public IFileStore {
  public:
    // True for an existing file; false for a folder or a missing path.
    bool Exists(const std::string& path) override;
    // Opens with read and write sharing, so a file another program has open for writing can still
    // be read; a file held without sharing throws with the system's text.
    std::string ReadAll(const std::string& path) override;
    // Writes "<path>.<pid>.<tick>.<n>.tmp" beside the file, flushes it to disk and moves it over the
    // old file in one step. On any failure the temporary file is removed, the old file stays as it
    // was and std::runtime_error carries the system's text.
    void ReplaceWhole(const std::string& path, std::string_view bytes) override;
    // The file's last-write time from its directory entry (GetFileAttributesExW).
    std::chrono::system_clock::time_point LastWriteTime(const std::string& path) override;
    void Remove(const std::string& path) override;
    void RemoveLeftoverTemporaries(const std::string& path) override;
};

}  // namespace perdurix::win
