// What the watch thread asks of the system: starting programs (and learning which process
// started), and waiting for processes to end. These are used
// from the watch thread only, so their implementations never touch a window of this program.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/engine/launcher.h"

namespace perdurix {

// What a start did; the caller reports a failure or waits on the process.
struct [[nodiscard]] TStartResult {
    // The process the shell started, when it tells (a document opened by a running program,
    // for example, gives none).
    std::optional<uint32_t> ProcessId;
    // Why the shell could not start it, in the system's words; empty when it did.
    std::string Error;

    bool Started() const { return Error.empty(); }
};

// Starts programs through the shell without any window of ours as owner, and without the
// shell's own error boxes: a failure comes back as text.
class IProgramStarter {
  public:
    virtual ~IProgramStarter() = default;
    virtual TStartResult Start(const std::string& file,
                               const std::string& parameters,
                               const std::optional<std::string>& directory,
                               TShowMode show) = 0;
    // One of Windows' own tools, from the system's folders, never from a search path.
    virtual TStartResult StartSystemTool(TSystemTool tool, const std::string& parameters, TShowMode show) = 0;
    // Whether the shell, given this bare file name (no folder in it), finds the program by itself,
    // as Start would: on the search path (".exe" added when the name has no extension) or
    // registered under App Paths. Never throws.
    virtual bool FindsByName(const std::string& name) = 0;
};

// Waits on running processes without a thread of its own per process.
class IProcessWaits {
  public:
    virtual ~IProcessWaits() = default;
    // Called, on some thread of the system's, once for each watched process that ends, with its
    // exit code when the system tells it.
    virtual void SetOnEnded(
        std::function<void(uint32_t processId, std::optional<uint32_t> exitCode)> onEnded) = 0;
    // False when the process cannot be waited on (it has ended already, or may not be opened).
    [[nodiscard]] virtual bool Watch(uint32_t processId) = 0;
    // Stops waiting; returns once no call for that process can still be running.
    virtual void Unwatch(uint32_t processId) = 0;
};

// Tells when a running service stops, where the system offers that news; where it does not,
// the periodic cycle finds the service stopped.
class IServiceWaits {
  public:
    virtual ~IServiceWaits() = default;
    // Called, on some thread of the system's, once for each watched service that stops.
    virtual void SetOnStopped(std::function<void(const std::string& serviceName)> onStopped) = 0;
    // False when the system cannot tell of this service's stop (no such news on this system, or
    // the service may not be opened).
    virtual bool Watch(const std::string& serviceName) = 0;
    // Stops waiting; returns once no call for that service can still be running.
    virtual void Unwatch(const std::string& serviceName) = 0;
};

// Runs the body of a thread of the engine's own, so that the system may prepare the thread first
// (the program names it and sets up COM for the shell's starts) and tidy up after.
class IThreadHost {
  public:
    virtual ~IThreadHost() = default;
    // Calls `body` on the calling thread, which is the new thread, and returns when it has.
    virtual void Run(const std::string& threadName, const std::function<void()>& body) = 0;
};

}  // namespace perdurix
