// Small helpers that the watch engine's files share.
#pragma once

#include <string>
#include <utility>

#include "core/engine/watch_events.h"

namespace perdurix {

inline TWatchEvent EventOf(TWatchEventKind kind,
                           TEntryId entry,
                           std::string entryName,
                           std::string detail = {}) {
    TWatchEvent event;
    event.Kind = kind;
    event.Entry = entry;
    event.EntryName = std::move(entryName);
    event.Detail = std::move(detail);
    return event;
}

// A list line read with the wrong separator (a ";" in one line while another holds ",") comes
// as one name that holds the separators and no start file: nothing of it can be started.
inline bool NameHoldsListSeparator(const std::string& name) {
    return name.find_first_of(",;") != std::string::npos;
}

}  // namespace perdurix
