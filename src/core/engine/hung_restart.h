// The restart of hung programs within a check cycle: the windows found hung at the first look
// are looked at again a while later, and only the processes whose windows are still hung are
// ended and their programs started again, once they have gone. The watch engine drives it, on
// the watch thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/cycle_state.h"
#include "core/engine/engine_ports.h"
#include "core/engine/entry_condition.h"
#include "core/engine/system_look.h"
#include "core/engine/watch_events.h"
#include "core/ports.h"

namespace perdurix {

// What the hung restart asks of the engine that drives it.
class IHungRestartHost {
  public:
    virtual ~IHungRestartHost() = default;
    // Sleeps on the engine's clock unless the program is ending; false when it is.
    [[nodiscard]] virtual bool SleepUnlessStopping(std::chrono::milliseconds time) = 0;
    [[nodiscard]] virtual bool Stopping() = 0;
    // Watching is paused (or asked to pause): nothing may be ended or started.
    [[nodiscard]] virtual bool Paused() = 0;
    virtual const TWatchEntry& EntryOf(TEntryId id) = 0;
    // Starts the entry's program again as the cycle starts one; a failure also sets `status`.
    virtual TStartResult StartProgram(const TWatchEntry& entry, std::string& status) = 0;
    virtual void NoteNotResponding(TEntryId id) = 0;
    virtual void TellOf(const TWatchEntry& entry, TWatchEventKind kind, std::string detail) = 0;
};

class THungRestart {
  public:
    THungRestart(IProcessSystem& processes,
                 IWindowSystem& windows,
                 IProgramStarter& starter,
                 IServiceManager& services,
                 IClock& clock,
                 TRestartTimings timings,
                 IHungRestartHost& host)
        : FProcesses(processes),
          FWindows(windows),
          FStarter(starter),
          FServices(services),
          FClock(clock),
          FTimings(timings),
          FHost(host) {}

    // The windows of the entry's processes that the system reports hung, each with a hold on its
    // process, into the cycle's list; the first one found starts the time to the second look.
    void FindHungWindows(const TWatchEntry& entry, TSystemLook& look, TCycleState& cycle);
    // Looks again at the windows the cycle found hung, once the second look is due, and ends and
    // starts again the programs whose windows are still hung; the processes started are added to
    // the cycle's, the ended ones dropped from it.
    void RestartHungPrograms(TCycleState& cycle);

  private:
    // Ends these processes of the entry and, once they have ended, starts its program again;
    // the process started.
    [[nodiscard]] std::optional<uint32_t> RestartHung(const TWatchEntry& entry,
                                                      const std::vector<THungWindow>& processes,
                                                      std::string& status);
    enum class TEndWait { Ended, NotEnded, Stopping };
    // Waits, up to HungEndWait, until none of the held processes runs any more.
    [[nodiscard]] TEndWait WaitUntilEnded(const std::vector<THungWindow>& processes);

    IProcessSystem& FProcesses;
    IWindowSystem& FWindows;
    IProgramStarter& FStarter;
    IServiceManager& FServices;
    IClock& FClock;
    TRestartTimings FTimings;
    IHungRestartHost& FHost;
};

}  // namespace perdurix
