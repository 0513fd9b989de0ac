// The health rules at work in the check cycle: each running entry with rules is judged from the
// cycle's one look (the snapshot's commit charge, one table of the listening ports, the heartbeat
// files' ages, the last answer of its address), its failure counts are kept from cycle to cycle,
// and a program whose rule acts is closed as a user would close it and started again. The watch
// engine drives it, on the watch thread; only the addresses are asked on workers of their own.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/engine/cycle_state.h"
#include "core/engine/hung_restart.h"
#include "core/engine/system_look.h"
#include "core/health/health_ports.h"
#include "core/health/judge.h"
#include "core/ports.h"

namespace perdurix {

// What the health rules measure with; a port left out leaves its rule unmeasured (it neither
// counts nor clears).
struct THealthSystem {
    IListeningPorts* Ports = nullptr;
    IHeartbeatFiles* Heartbeats = nullptr;
    IAddressProbe* Addresses = nullptr;
    IGracefulClose* Close = nullptr;
    // The local time of day of a wall-clock time; none: the system's time zone.
    std::function<std::chrono::seconds(std::chrono::system_clock::time_point)> LocalTimeOfDay;
};

// How long a program asked to close has before it is ended by its ID.
inline constexpr std::chrono::seconds kGracefulCloseWait{10};

class THealthWatch {
  public:
    THealthWatch(THealthSystem system,
                 IProcessSystem& processes,
                 IProgramStarter& starter,
                 IClock& clock,
                 TRestartTimings timings,
                 IHungRestartHost& host);
    // Waits for the address requests still out (each ends within its timeout).
    ~THealthWatch();
    THealthWatch(const THealthWatch&) = delete;
    THealthWatch& operator=(const THealthWatch&) = delete;

    // A new cycle: the ports are read again at its first port rule.
    void BeginCycle();
    // Judges the running entry's rules; the State's text (empty: nothing beyond "Running"). A
    // rule that acts puts the entry's processes, held, into the cycle's restarts.
    std::string Judge(const TWatchEntry& entry,
                      const std::vector<uint32_t>& running,
                      std::optional<TClock::time_point> lastStart,
                      TSystemLook& look,
                      TCycleState& cycle);
    // Closes the programs the cycle found failing, ends by its ID each process that has not
    // ended within kGracefulCloseWait (one wait for them all), and starts each program again once
    // its processes have gone.
    void RestartFailing(TCycleState& cycle);
    // The entry is gone or changed: its counts and answers go with it.
    void Forget(TEntryId id);

  private:
    struct TAddressSlot {
        std::mutex Mutex;
        std::optional<TAddressAnswer> Answer;
        bool New = false;
        bool Asking = false;
    };
    struct TEntryHealth {
        THealthCounts Counts;
        std::map<uint32_t, TClock::time_point> FirstSeen;  // per process: how long it runs
        std::shared_ptr<TAddressSlot> Address = std::make_shared<TAddressSlot>();
    };

    void AskAddress(const TWatchEntry& entry, const std::shared_ptr<TAddressSlot>& slot);
    std::chrono::seconds TimeOfDayNow();

    THealthSystem FSystem;
    IProcessSystem& FProcesses;
    IProgramStarter& FStarter;
    IClock& FClock;
    TRestartTimings FTimings;
    IHungRestartHost& FHost;
    std::map<TEntryId, TEntryHealth> FEntries;
    std::optional<std::optional<TPortSet>> FPorts;  // this cycle's table, once read
    // The address requests under way or done and not yet joined: one per entry at a time.
    struct TAddressWorker {
        std::thread Thread;
        std::shared_ptr<TAddressSlot> Slot;
    };
    // Joins the workers whose request is over, so that months of looks keep no threads.
    void JoinFinishedWorkers();
    std::vector<TAddressWorker> FWorkers;
};

}  // namespace perdurix
