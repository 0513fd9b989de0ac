// Waits on watched processes through the system's thread pool: one wait object per process, no
// thread of ours per process and no limit of 64 handles.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <mutex>

#include "core/engine/engine_ports.h"
#include "win/platform/handle.h"

namespace perdurix::win {

class TWinProcessWaits : public IProcessWaits {
  public:
    TWinProcessWaits() = default;
    ~TWinProcessWaits() override;
    TWinProcessWaits(const TWinProcessWaits&) = delete;
    TWinProcessWaits& operator=(const TWinProcessWaits&) = delete;

    void SetOnEnded(
        std::function<void(uint32_t processId, std::optional<uint32_t> exitCode)> onEnded) override;
    [[nodiscard]] bool Watch(uint32_t processId) override;
    void Unwatch(uint32_t processId) override;

  private:
    // Released outside FMutex, which the callback takes. The members go in reverse order: the
    // wait object first (it waits for its own running callback), then the process handle the
    // wait was on.
    struct TWait {
        TWinProcessWaits* Owner;
        uint32_t ProcessId;
        TKernelHandle Process;
        TThreadpoolWait Wait;
    };

    static void CALLBACK Ended(PTP_CALLBACK_INSTANCE instance,
                               PVOID context,
                               PTP_WAIT wait,
                               TP_WAIT_RESULT result);

    std::mutex FMutex;
    std::function<void(uint32_t, std::optional<uint32_t>)> FOnEnded;
    std::map<uint32_t, std::unique_ptr<TWait>> FWaits;
};

}  // namespace perdurix::win
