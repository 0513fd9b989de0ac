// What the health rules ask of the system, beside the process snapshot that the check cycle
// takes anyway (whose commit charge per process comes with IProcessSystem's
// EnumerateProcessesWithMemory). None of these throws: what cannot be measured is said in the
// answer, and the judge then neither counts nor clears the rule it belongs to.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace perdurix {

// The TCP ports this machine listens on, over IPv4 and IPv6, whichever process holds them.
using TPortSet = std::set<uint16_t>;

class IListeningPorts {
  public:
    virtual ~IListeningPorts() = default;
    // One read of the system's table for every entry of a cycle; none when it cannot be read.
    virtual std::optional<TPortSet> ListeningPorts() = 0;
};

class IHeartbeatFiles {
  public:
    virtual ~IHeartbeatFiles() = default;
    // How long ago the file at `path` was last written, or, when `path` is a folder, the newest
    // file in it (its own files, not those of folders below); none when there is no such file
    // or folder, or the folder holds no file. A time in the future counts as written now.
    virtual std::optional<std::chrono::seconds> HeartbeatAge(const std::string& path) = 0;
};

// What an address said to one GET.
struct TAddressAnswer {
    // The HTTP status, when the answer's headers came in time.
    std::optional<int> Status;
    // No answer within the time (Status empty).
    bool TimedOut = false;
    // Why there was no status: the system's text (Status empty); empty otherwise.
    std::string Failure;
    bool operator==(const TAddressAnswer&) const = default;
};

class IAddressProbe {
  public:
    virtual ~IAddressProbe() = default;
    // One GET of the http:// or https:// address, all of it within `timeout`; the server's
    // certificate is checked as for every request of the program. Blocks for up to `timeout`:
    // call it from a worker, never from the watch thread.
    virtual TAddressAnswer Get(const std::string& url, std::chrono::seconds timeout) = 0;
};

class IGracefulClose {
  public:
    virtual ~IGracefulClose() = default;
    // Asks the process to end as a user would, by closing its visible top-level windows
    // (WM_CLOSE, posted: nothing waits for the program); how many windows were asked. Zero
    // when it has none: then only ending it by its ID is left.
    virtual int AskToClose(uint32_t processId) = 0;
};

}  // namespace perdurix
