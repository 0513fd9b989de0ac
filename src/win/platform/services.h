// The running Windows services, from the service control manager.
#pragma once

#include "core/sysinfo/services.h"

namespace perdurix::win {

class TWinServiceManager : public IServiceManager {
  public:
    [[nodiscard]] bool ServiceGetList(const std::string& sMachine,
                                      uint32_t dwServiceType,
                                      uint32_t dwServiceState,
                                      std::vector<std::string>& slServicesList) override;
};

}  // namespace perdurix::win
