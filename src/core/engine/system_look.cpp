#include "core/engine/system_look.h"

#include <algorithm>
#include <utility>

#include "core/text/text.h"

namespace perdurix {

bool NameNeedsPath(std::string_view name) {
    return name.find_first_of("\\:") != std::string_view::npos;
}

void TSystemLook::TakeProcesses() {
    if (FProcessesTaken) {
        return;
    }
    FProcessesTaken = true;
    // The commit charge comes with the same snapshot: the memory rules cost no second look.
    FProcesses.EnumerateProcessesWithMemory(
        [this](uint32_t id, const std::string& name, std::optional<uint64_t> commitBytes) {
            if (FById.count(id) > 0) {
                return;  // the process list keeps the first entry of an ID, and so does this
            }
            FById.emplace(id, FSnapshot.size());
            FByName[FoldFileName(name)].push_back(FSnapshot.size());
            FSnapshot.push_back({id, FoldFileName(name), commitBytes});
        });
}

std::optional<uint64_t> TSystemLook::CommitOf(uint32_t id) {
    TakeProcesses();
    const auto found = FById.find(id);
    return found == FById.end() ? std::nullopt : FSnapshot[found->second].CommitBytes;
}

void TSystemLook::ReadFullnames() {
    if (FFoldedFullnames) {
        return;
    }
    FFoldedFullnames.emplace();
    FFoldedFullnames->reserve(FSnapshot.size());
    for (const TProcessEntry& process : FSnapshot) {
        const std::string path = FProcesses.ExecutablePath(process.Id);
        FFoldedFullnames->push_back(path.empty() ? process.FoldedName : FoldFileName(path));
    }
}

// A name without a backslash or colon passes the suffix test against a full path exactly when
// it passes it against the path's file name, which is the snapshot's name: so only names with a
// path in them cost a path per process.
const std::vector<uint32_t>& TSystemLook::MatchingProcesses(const std::string& name) {
    const std::string folded = FoldFileName(name);
    if (const auto known = FMatches.find(folded); known != FMatches.end()) {
        return known->second;
    }
    TakeProcesses();
    std::vector<size_t> indexes;
    if (NameNeedsPath(name)) {
        ReadFullnames();
        for (size_t i = 0; i < FSnapshot.size(); ++i) {
            if (EndsWith((*FFoldedFullnames)[i], folded)) {
                indexes.push_back(i);
            }
        }
    } else {
        for (const auto& [fileName, withName] : FByName) {
            if (EndsWith(fileName, folded)) {
                indexes.insert(indexes.end(), withName.begin(), withName.end());
            }
        }
        std::sort(indexes.begin(), indexes.end());
    }
    std::vector<uint32_t> ids;
    ids.reserve(indexes.size());
    for (size_t i : indexes) {
        ids.push_back(FSnapshot[i].Id);
    }
    return FMatches.emplace(folded, std::move(ids)).first->second;
}

std::vector<std::string> TSystemLook::MatchingServices(const std::string& name) {
    if (!FRunningServices) {
        // Without the service manager no service counts as running: "net start" is asked for
        // each, and it does nothing to one that runs.
        FRunningServices = FServices.RunningServices().Names;
    }
    const std::string folded = FoldFileName(name);
    std::vector<std::string> matching;
    for (const std::string& service : *FRunningServices) {
        if (EndsWith(FoldFileName(service), folded)) {
            matching.push_back(service);
        }
    }
    return matching;
}

const std::vector<int32_t>& TSystemLook::WindowsOf(const std::string& name) {
    const std::string folded = FoldFileName(name);
    if (const auto known = FWindowsOf.find(folded); known != FWindowsOf.end()) {
        return known->second;
    }
    std::vector<int32_t> found;
    // A file name holds no separator, so a name with one never equals it.
    if (!name.empty() && !NameNeedsPath(name)) {
        TakeProcesses();
        if (!FTopLevel) {
            FTopLevel.emplace();
            FWindows.EnumerateTopLevelWindows(*FTopLevel);
        }
        for (const TTopLevelWindow& window : *FTopLevel) {
            const auto process = FById.find(window.ProcessId);
            if (process == FById.end() || FSnapshot[process->second].FoldedName != folded) {
                continue;
            }
            if (!TrimControl(FWindows.WindowTitle(window.Handle)).empty()) {
                found.push_back(window.Handle);
            }
        }
    }
    return FWindowsOf.emplace(folded, std::move(found)).first->second;
}

uint32_t TSystemLook::ProcessOfWindow(int32_t window) const {
    if (FTopLevel) {
        for (const TTopLevelWindow& each : *FTopLevel) {
            if (each.Handle == window) {
                return each.ProcessId;
            }
        }
    }
    return 0;
}

bool TSystemLook::IsHung(int32_t window) {
    const auto known = FHung.find(window);
    if (known != FHung.end()) {
        return known->second;
    }
    return FHung.emplace(window, !FWindows.IsWindowResponding(window)).first->second;
}

}  // namespace perdurix
