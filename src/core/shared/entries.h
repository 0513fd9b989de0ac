// What every subsystem knows of a watch entry: how it is named while it exists, the service
// marker, the fields the list keeps of it, and the entry as the watch thread reads it.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>

#include "core/health/rules.h"

namespace perdurix {

// The service marker in the start-executable field.
inline constexpr const char* kServiceMarker = "[SERVICE]";

// Names one entry for as long as it exists, wherever deletions above it move it. An edit dialog
// holds the id of its entry, so that it writes back to that entry and no other.
using TEntryId = uint64_t;

// The fields of one watch entry, as list.csv keeps them and an edit dialog shows them. The page
// "Add" ("Search Process:", "Start File:") and the select dialog's picks fill the first two.
struct TEntryFields {
    std::string Process;
    std::string StartFile;
    // Initialised here, as every later field will be, so that an entry made of the first two
    // fields ({process, start file}) needs to name no other.
    std::string StartDirectory{};
    // The health rules, as the fourth field of the line holds them (see core/health/rules.h). It
    // is kept as text, so that a field that cannot be read goes back to the file as it stood.
    std::string Rules{};

    // An entry with every field empty: list.csv may hold such lines, and they stay in the list.
    bool IsBlank() const {
        return Process.empty() && StartFile.empty() && StartDirectory.empty() && Rules.empty();
    }
    // Every field, in order: what equality and the order of entries compare.
    auto Key() const { return std::tie(Process, StartFile, StartDirectory, Rules); }
    bool operator==(const TEntryFields& other) const { return Key() == other.Key(); }
    bool operator<(const TEntryFields& other) const { return Key() < other.Key(); }
};

// One watch entry as the check cycle reads it: the name as stored, the start text and the
// start directory trimmed of characters up to 32, and the health rules read from their field.
struct TWatchEntry {
    TEntryId Id = 0;
    std::string Name;
    std::string Start;
    std::string Directory;
    // The rules field as the list holds it.
    std::string RulesText{};
    // The rules read from it; empty when RulesNotUnderstood is not, for then no rule of the entry
    // is used.
    TRules Rules{};
    // The first word of the field that could not be read, as it stands; empty when all were.
    std::string RulesNotUnderstood{};

    bool IsService() const { return Start == kServiceMarker; }
    bool operator==(const TWatchEntry&) const = default;
};

}  // namespace perdurix
