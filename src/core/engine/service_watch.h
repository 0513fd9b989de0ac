// Which entries wait on which services' stops, and the system's waits for them. One wait per
// service however many entries name it; the watch thread alone uses it.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/engine/engine_ports.h"
#include "core/shared/entries.h"

namespace perdurix {

class TServiceWatch {
  public:
    // None: no service is waited on, and a stopped one waits for the next cycle.
    explicit TServiceWatch(IServiceWaits* waits) : FWaits(waits) {}

    // The services the entry waits on become these. Only what changed is given up or newly
    // waited on; a service the system cannot tell of is left to the cycle.
    void SetWatched(TEntryId id, const std::vector<std::string>& services);
    // The system told that the service stopped. It tells once: the wait is given up here, and
    // the next cycle waits on the service again once it runs. The entries that waited on it and
    // now wait on no service of theirs, in order.
    std::vector<TEntryId> Stopped(const std::string& service);
    void UnwatchAll();

  private:
    void Forget(TEntryId id, const std::string& service);

    IServiceWaits* FWaits;
    std::map<std::string, std::set<TEntryId>> FWatchedBy;  // by the service's name as listed
    std::map<TEntryId, std::set<std::string>> FOfEntry;    // what each entry waits on
};

}  // namespace perdurix
