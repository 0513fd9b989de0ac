// The version resource of an executable, and the path of the running program.
#pragma once

#include <cstdint>
#include <string>

#include "core/app/version_data.h"

namespace perdurix::win {

// The twelve strings of the version resource, read in its first translation only. A string the
// resource does not hold stays empty. Throws std::runtime_error with the system's text when the
// file has no version resource, it cannot be read, or it has no translation table.
TEXEVersionData ReadVersionData(const std::string& path);

// The most significant 32 bits of the fixed file version (major << 16 | minor); 0xFFFFFFFF when
// the file has no readable fixed version.
uint32_t ReadFileVersionMS(const std::string& path);

// The full path of the running executable.
std::string ExecutablePath();

}  // namespace perdurix::win
