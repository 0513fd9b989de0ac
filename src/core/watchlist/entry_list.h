// The watch list: the one store of the entries, in the user's order, each with an id that stays
// its own for as long as it exists. The list view on screen only reads from here; its header and
// its empty "new" line below the entries are the view's own.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "core/shared/entries.h"

namespace perdurix {

struct TListEntry {
    TEntryId Id = 0;
    TEntryFields Fields;
};

class TEntryList {
  public:
    size_t Count() const { return FEntries.size(); }
    bool Empty() const { return FEntries.empty(); }
    // Throws std::out_of_range outside 0 .. Count - 1.
    const TListEntry& At(size_t index) const { return FEntries.at(index); }
    std::vector<TListEntry>::const_iterator begin() const { return FEntries.begin(); }
    std::vector<TListEntry>::const_iterator end() const { return FEntries.end(); }

    // The entry with this id, or null once it was removed.
    const TListEntry* Find(TEntryId id) const;
    std::optional<size_t> IndexOf(TEntryId id) const;

    // A new entry at the end, or before the entry at `index` (0 .. Count; throws
    // std::out_of_range beyond): the entries from there move down and keep their ids.
    TEntryId Append(TEntryFields fields);
    TEntryId Insert(size_t index, TEntryFields fields);
    // Gives the entry new fields; false, changing nothing, when it was removed.
    bool Update(TEntryId id, TEntryFields fields);
    // False when there was no such entry; the entries below move up.
    bool Remove(TEntryId id);
    // Puts these entries in place of all of them, in one change. An entry whose fields equal an
    // old entry's keeps that entry's id (each old id once), so that an edit dialog open on an
    // entry that did not change still finds it; every other gets a new id.
    void ReplaceAll(const std::vector<TEntryFields>& entries);

    // Called after every change, so that the view on screen repaints.
    void SetOnChange(std::function<void()> onChange) { FOnChange = std::move(onChange); }

  private:
    void Changed() const;

    std::vector<TListEntry> FEntries;
    TEntryId FNextId = 1;
    std::function<void()> FOnChange;
};

// The entries that name a process or service, in order (one with an empty name is no entry), as
// the watch thread reads them: the start text and directory trimmed, the rules read.
std::vector<TWatchEntry> WatchEntriesOf(const TEntryList& list);

// What the list view has selected: nothing, an entry, or its empty "new" line below the
// entries (which is no entry, but a line the user can select and act on).
struct TListSelection {
    bool Any = false;
    std::optional<TEntryId> Entry;

    static TListSelection None() { return {}; }
    static TListSelection NewLine() { return {true, std::nullopt}; }
    static TListSelection Of(TEntryId id) { return {true, id}; }
};

// The selection of the list view's item `item` (-1 for none): items 0 .. Count - 1 show the
// entries in order, item Count the "new" line.
TListSelection SelectionOfItem(const TEntryList& list, int item);

}  // namespace perdurix
