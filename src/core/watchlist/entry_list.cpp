#include "core/watchlist/entry_list.h"

#include <algorithm>
#include <deque>
#include <map>
#include <stdexcept>

#include "core/health/rules.h"
#include "core/text/text.h"

namespace perdurix {

const TListEntry* TEntryList::Find(TEntryId id) const {
    const auto found = std::find_if(FEntries.begin(), FEntries.end(),
                                    [id](const TListEntry& entry) { return entry.Id == id; });
    return found == FEntries.end() ? nullptr : &*found;
}

std::optional<size_t> TEntryList::IndexOf(TEntryId id) const {
    if (const TListEntry* entry = Find(id)) {
        return static_cast<size_t>(entry - FEntries.data());
    }
    return std::nullopt;
}

TEntryId TEntryList::Append(TEntryFields fields) {
    return Insert(FEntries.size(), std::move(fields));
}

TEntryId TEntryList::Insert(size_t index, TEntryFields fields) {
    if (index > FEntries.size()) {
        throw std::out_of_range("Entry index out of range");
    }
    const TEntryId id = FNextId++;
    FEntries.insert(FEntries.begin() + static_cast<std::ptrdiff_t>(index), TListEntry{id, std::move(fields)});
    Changed();
    return id;
}

bool TEntryList::Update(TEntryId id, TEntryFields fields) {
    const std::optional<size_t> index = IndexOf(id);
    if (!index) {
        return false;
    }
    FEntries[*index].Fields = std::move(fields);
    Changed();
    return true;
}

bool TEntryList::Remove(TEntryId id) {
    const std::optional<size_t> index = IndexOf(id);
    if (!index) {
        return false;
    }
    FEntries.erase(FEntries.begin() + static_cast<std::ptrdiff_t>(*index));
    Changed();
    return true;
}

void TEntryList::ReplaceAll(const std::vector<TEntryFields>& entries) {
    std::map<TEntryFields, std::deque<TEntryId>> oldIds;
    for (const TListEntry& entry : FEntries) {
        oldIds[entry.Fields].push_back(entry.Id);
    }
    std::vector<TListEntry> replaced;
    replaced.reserve(entries.size());
    for (const TEntryFields& fields : entries) {
        auto& ids = oldIds[fields];
        if (ids.empty()) {
            replaced.push_back({FNextId++, fields});
        } else {
            replaced.push_back({ids.front(), fields});
            ids.pop_front();
        }
    }
    FEntries = std::move(replaced);
    Changed();
}

void TEntryList::Changed() const {
    if (FOnChange) {
        FOnChange();
    }
}

std::vector<TWatchEntry> WatchEntriesOf(const TEntryList& list) {
    std::vector<TWatchEntry> entries;
    for (const TListEntry& entry : list) {
        const TEntryFields& fields = entry.Fields;
        if (fields.Process.empty()) {
            continue;
        }
        TParsedRules rules = ParseRules(fields.Rules);
        entries.push_back({entry.Id, fields.Process, std::string(TrimControl(fields.StartFile)),
                           std::string(TrimControl(fields.StartDirectory)), fields.Rules,
                           std::move(rules.Rules), std::move(rules.NotUnderstood)});
    }
    return entries;
}

TListSelection SelectionOfItem(const TEntryList& list, int item) {
    if (item < 0 || static_cast<size_t>(item) > list.Count()) {
        return TListSelection::None();
    }
    if (static_cast<size_t>(item) == list.Count()) {
        return TListSelection::NewLine();
    }
    return TListSelection::Of(list.At(static_cast<size_t>(item)).Id);
}

}  // namespace perdurix
