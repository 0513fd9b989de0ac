// The health rules' address check: one GET over WinHTTP, with one deadline for all of it.
#pragma once

#include <chrono>
#include <string>

#include "core/health/health_ports.h"

namespace perdurix::win {

// Asks the http:// or https:// address with a GET and gives the status of its answer, without
// reading the body. Redirects are not followed: a 3xx is the address's own answer, and no other
// host is asked. The server's certificate is checked by the system, as for every request of the
// program. Everything, from finding the host to the answer's headers, ends within `timeout`;
// then the answer says TimedOut. Blocks: call it from a worker (SubmitToThreadPool), never from
// the watch thread. Never throws.
TAddressAnswer GetAddress(const std::string& url, std::chrono::seconds timeout);

class TWinAddressProbe : public IAddressProbe {
  public:
    TAddressAnswer Get(const std::string& url, std::chrono::seconds timeout) override {
        return GetAddress(url, timeout);
    }
};

}  // namespace perdurix::win
