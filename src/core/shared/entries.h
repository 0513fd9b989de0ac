// What every subsystem knows of a watch entry: how it is named while it exists, the service
// marker, and the two texts that make a new one.
#pragma once

#include <cstdint>
#include <string>

namespace perdurix {

// The service marker in the start-executable column.
inline constexpr const char* kServiceMarker = "[SERVICE]";

// Names one entry for as long as it exists, wherever deletions above it move its row. An edit
// dialog holds the id of its entry, so that it writes back to that entry and no other.
using TEntryId = uint64_t;

// The two fields of the page "Add": "Search Process:" and "Start File:". The select dialog
// fills them; Insert to List makes an entry of them.
struct TAddFields {
    std::string Process;
    std::string StartFile;
};

}  // namespace perdurix
