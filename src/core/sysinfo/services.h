// The running Windows services, as the service control manager lists them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace perdurix {

// The names (not display names) of the services that run now, or why they could not be read.
struct TRunningServices {
    std::vector<std::string> Names;
    // The system's text when the service control manager could not be asked (for example
    // without administrator rights); Names is empty then.
    std::optional<std::string> Error;
};

class IServiceManager {
  public:
    virtual ~IServiceManager() = default;
    // The services of this machine that run their own program or share one (no drivers), in
    // the system's order. Never throws: a failure is in the answer's Error.
    [[nodiscard]] virtual TRunningServices RunningServices() = 0;
};

}  // namespace perdurix
