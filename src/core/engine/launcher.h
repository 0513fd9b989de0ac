// How a watch entry's start text becomes a file, its parameters and a start directory.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/ports.h"

namespace perdurix {

enum class TStartDirectoryMode { RunWithoutStartDirectory, UseExecutableDirectory };

struct TLaunch {
    std::string File;
    std::string Parameters;
    std::optional<std::string> Directory;  // absent: the program gets no start directory
};

// A quoted start text is the path up to the next quote, and the parameters are what follows
// that closing quote; an unquoted start text is the file as a whole.
std::string StartPath(const std::string& startfile);

// True for a file name without any folder or drive in it ("notepad.exe", "calc"), which the
// shell looks for on the search path and under App Paths; false for an empty one.
bool IsBareFileName(std::string_view file);

// The file, its parameters and the start directory: the entry's own directory when it has
// one, else none or the folder of the file, as the option says.
TLaunch PlanLaunch(const std::string& startfile, const std::string& startdir, TStartDirectoryMode mode);

// A name between double quotes for the command line of `net` or `taskkill`. Nothing when the
// name itself holds a double quote: it would end the quoted name and add arguments of its own
// (no image name and no service that `net start` accepts can hold one).
std::optional<std::string> QuotedName(const std::string& name);

// The parameters with which taskkill ends every process of this image name, or nothing when
// the name cannot be handed to it: besides a double quote (see QuotedName), taskkill /IM takes
// "*" and "?" for wildcards, so that an entry named "*" would end every process the user may
// end. No program file name holds any of the three.
std::optional<std::string> TaskkillParameters(const std::string& name);

// The status text that says why TaskkillParameters gave nothing for this name.
std::string TaskkillRefusal(const std::string& name);

}  // namespace perdurix
