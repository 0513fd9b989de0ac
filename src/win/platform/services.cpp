#include "win/platform/services.h"

#include <windows.h>

#include <vector>

#include "win/platform/handle.h"
#include "win/platform/strings.h"

namespace perdurix::win {

namespace {

// One enumeration into room for 4,097 records; their names share the same buffer, so fewer
// fit. Services beyond what fits are not listed.
constexpr size_t kRecords = 4097;
static_assert(kRecords * sizeof(ENUM_SERVICE_STATUSW) == 196656);

}  // namespace

bool TWinServiceManager::ServiceGetList(const std::string& sMachine,
                                        uint32_t dwServiceType,
                                        uint32_t dwServiceState,
                                        std::vector<std::string>& slServicesList) {
    const std::wstring machine = Widen(sMachine);
    const TServiceHandle manager(
        ::OpenSCManagerW(machine.empty() ? nullptr : machine.c_str(), nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager) {
        return false;
    }
    std::vector<ENUM_SERVICE_STATUSW> buffer(kRecords);
    DWORD bytesNeeded = 0;
    DWORD returned = 0;
    DWORD resume = 0;
    // A buffer too small reports failure but still fills what fits: only the count is used.
    ::EnumServicesStatusW(manager.Get(), dwServiceType, dwServiceState, buffer.data(),
                          static_cast<DWORD>(buffer.size() * sizeof(ENUM_SERVICE_STATUSW)), &bytesNeeded,
                          &returned, &resume);
    for (DWORD i = 0; i < returned && i < kRecords; ++i) {
        if (buffer[i].ServiceStatus.dwCurrentState == SERVICE_RUNNING && buffer[i].lpServiceName != nullptr) {
            slServicesList.push_back(Narrow(buffer[i].lpServiceName));
        }
    }
    return true;
}

}  // namespace perdurix::win
