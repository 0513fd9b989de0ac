// The settings file through the Windows profile (INI) functions.
#pragma once

#include "core/ports.h"

namespace perdurix::win {

class TWinProfile : public IProfile {
  public:
    // The stored value, or `fallback` when the file, section or key is missing. Never creates
    // the file.
    std::string ReadString(const std::string& file,
                           const std::string& section,
                           const std::string& key,
                           const std::string& fallback) override;
    // Writes one key at once; the file and the section are created by the first write. Throws
    // std::runtime_error("Unable to write to <file>") when the system refuses the write.
    void WriteString(const std::string& file,
                     const std::string& section,
                     const std::string& key,
                     const std::string& value) override;
};

}  // namespace perdurix::win
