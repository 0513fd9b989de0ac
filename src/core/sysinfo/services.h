// The running Windows services, as the service control manager lists them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace perdurix {

inline constexpr uint32_t kServiceWin32 = 0x30;  // own-process and shared-process services
inline constexpr uint32_t kServiceStateAll = 3;  // active and inactive
inline constexpr uint32_t kServiceRunning = 4;   // the only state whose services are listed

class IServiceManager {
  public:
    virtual ~IServiceManager() = default;
    // Appends the service names (not display names) of the running services of that type and
    // state to `slServicesList`, which is never cleared. False, with nothing appended, when the
    // service control manager cannot be opened (for example without administrator rights).
    [[nodiscard]] virtual bool ServiceGetList(const std::string& sMachine,
                                              uint32_t dwServiceType,
                                              uint32_t dwServiceState,
                                              std::vector<std::string>& slServicesList) = 0;
};

}  // namespace perdurix
