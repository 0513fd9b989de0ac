#include "core/engine/service_watch.h"

namespace perdurix {

void TServiceWatch::SetWatched(TEntryId id, const std::vector<std::string>& services) {
    if (FWaits == nullptr) {
        return;
    }
    const std::set<std::string> wanted(services.begin(), services.end());
    const std::set<std::string> before = FOfEntry[id];
    for (const std::string& service : before) {
        if (wanted.count(service) == 0) {
            Forget(id, service);
        }
    }
    std::set<std::string>& watched = FOfEntry[id];
    for (const std::string& service : wanted) {
        if (watched.count(service) > 0) {
            continue;
        }
        auto& ids = FWatchedBy[service];
        if (ids.empty() && !FWaits->Watch(service)) {
            FWatchedBy.erase(service);
            continue;
        }
        ids.insert(id);
        watched.insert(service);
    }
    if (watched.empty()) {
        FOfEntry.erase(id);
    }
}

void TServiceWatch::Forget(TEntryId id, const std::string& service) {
    if (const auto entry = FOfEntry.find(id); entry != FOfEntry.end()) {
        entry->second.erase(service);
    }
    const auto watched = FWatchedBy.find(service);
    if (watched == FWatchedBy.end()) {
        return;
    }
    watched->second.erase(id);
    if (watched->second.empty()) {
        FWatchedBy.erase(watched);
        FWaits->Unwatch(service);
    }
}

std::vector<TEntryId> TServiceWatch::Stopped(const std::string& service) {
    const auto watched = FWatchedBy.find(service);
    if (watched == FWatchedBy.end()) {
        return {};  // no longer watched
    }
    const std::set<TEntryId> ids = std::move(watched->second);
    FWatchedBy.erase(watched);
    FWaits->Unwatch(service);
    std::vector<TEntryId> waitingOnNone;
    for (TEntryId id : ids) {
        const auto entry = FOfEntry.find(id);
        if (entry == FOfEntry.end()) {
            continue;
        }
        entry->second.erase(service);
        if (entry->second.empty()) {
            FOfEntry.erase(entry);
            waitingOnNone.push_back(id);
        }
    }
    return waitingOnNone;
}

void TServiceWatch::UnwatchAll() {
    for (const auto& [service, ids] : FWatchedBy) {
        FWaits->Unwatch(service);
    }
    FWatchedBy.clear();
    FOfEntry.clear();
}

}  // namespace perdurix
