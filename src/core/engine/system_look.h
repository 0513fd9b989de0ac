// One look at the system, shared by every entry of a check cycle: one process snapshot, one
// list of the running services and one pass over the top-level windows, each taken on first
// use. Executable paths are read only when an entry's name needs them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/engine/window_match.h"
#include "core/sysinfo/process_list.h"
#include "core/sysinfo/services.h"

namespace perdurix {

class TSystemLook {
  public:
    TSystemLook(IProcessSystem& processes, IServiceManager& services, IWindowSystem& windows)
        : FProcesses(processes), FServices(services), FWindows(windows) {}

    // The processes whose full name (the executable's path when it can be read, else its file
    // name) passes the check cycle's suffix test for `name`, in snapshot order.
    const std::vector<uint32_t>& MatchingProcesses(const std::string& name);
    // The running services that pass the suffix test for `name`, by their names as listed.
    std::vector<std::string> MatchingServices(const std::string& name);
    // The entry's windows: every unowned top-level window with a title that is not blank, of
    // a process whose file name equals `name` (compared as Windows compares file names), from the top of the
    // Z order down. Every instance of a program has its own, and any of them may hang.
    const std::vector<int32_t>& WindowsOf(const std::string& name);
    // Whether the system reports the window hung, asked once per window and look: many entries
    // may share one program's windows.
    bool IsHung(int32_t window);
    // The process that created one of the windows that WindowsOf gave; 0 for another window.
    uint32_t ProcessOfWindow(int32_t window) const;
    // The process's commit charge in the snapshot; none when it is not listed or the system did
    // not tell it.
    std::optional<uint64_t> CommitOf(uint32_t id);

  private:
    struct TProcessEntry {
        uint32_t Id;
        std::string FoldedName;
        std::optional<uint64_t> CommitBytes;
    };

    void TakeProcesses();
    void ReadFullnames();

    IProcessSystem& FProcesses;
    IServiceManager& FServices;
    IWindowSystem& FWindows;

    bool FProcessesTaken = false;
    std::vector<TProcessEntry> FSnapshot;
    // Folded file name -> indexes into FSnapshot; most machines run a few dozen distinct names.
    std::unordered_map<std::string, std::vector<size_t>> FByName;
    std::unordered_map<uint32_t, size_t> FById;
    // Folded full names, in snapshot order; read only for a name with a path in it.
    std::optional<std::vector<std::string>> FFoldedFullnames;
    std::unordered_map<std::string, std::vector<uint32_t>> FMatches;  // by folded name asked for

    std::optional<std::vector<std::string>> FRunningServices;

    std::optional<std::vector<TTopLevelWindow>> FTopLevel;
    std::unordered_map<std::string, std::vector<int32_t>> FWindowsOf;  // by folded name asked for
    std::unordered_map<int32_t, bool> FHung;
};

// True when the name holds a path separator or a drive colon: only such a name can match a
// process's full path where it does not match the process's file name.
bool NameNeedsPath(std::string_view name);

}  // namespace perdurix
