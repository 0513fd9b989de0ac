// The running Windows services, from the service control manager, and the news of a watched
// service's stop. Both ask only for the rights that any user has: to list the services and to
// read their state.
#pragma once

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/engine/engine_ports.h"
#include "core/sysinfo/services.h"
#include "win/platform/handle.h"

namespace perdurix::win {

// The rights asked for: a user who is not an administrator is granted these, and they are all
// that listing services and reading a service's state need.
inline constexpr DWORD kServiceManagerAccess = SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE;
inline constexpr DWORD kServiceAccess = SERVICE_QUERY_STATUS;

// The service control manager's open calls, so that a test can stand in for a system that
// grants fewer rights.
struct TServiceOpeners {
    SC_HANDLE(WINAPI* OpenManager)(LPCWSTR machine, LPCWSTR database, DWORD access) = ::OpenSCManagerW;
    SC_HANDLE(WINAPI* OpenService)(SC_HANDLE manager, LPCWSTR name, DWORD access) = ::OpenServiceW;
};

// One service as the service control manager lists it.
struct TListedService {
    std::string Name;
    DWORD State = 0;  // SERVICE_RUNNING, SERVICE_STOPPED, ...
};

// Room for about a hundred services at the first ask; a longer list grows it.
inline constexpr size_t kFirstBufferBytes = size_t{16} * 1024;

// Every service of `type` in `state` that the manager lists, however many there are: the
// buffer, `firstBufferBytes` at first, grows to what the system says it needs. Empty when the
// manager refuses.
std::vector<TListedService> EnumerateServices(SC_HANDLE manager,
                                              DWORD type,
                                              DWORD state,
                                              size_t firstBufferBytes);

class TWinServiceManager : public IServiceManager {
  public:
    explicit TWinServiceManager(TServiceOpeners openers = {}) : FOpeners(openers) {}
    [[nodiscard]] bool ServiceGetList(const std::string& sMachine,
                                      uint32_t dwServiceType,
                                      uint32_t dwServiceState,
                                      std::vector<std::string>& slServicesList) override;

  private:
    TServiceOpeners FOpeners;
};

// NotifyServiceStatusChangeW tells of a stop through an asynchronous procedure call to the
// thread that asked, and only while that thread waits alertably; the watch thread waits on a
// condition variable instead. So the requests go to a thread of this adapter's own, which
// spends its life in an alertable wait.
class TWinServiceWaits : public IServiceWaits {
  public:
    explicit TWinServiceWaits(TServiceOpeners openers = {});
    ~TWinServiceWaits() override;
    TWinServiceWaits(const TWinServiceWaits&) = delete;
    TWinServiceWaits& operator=(const TWinServiceWaits&) = delete;

    void SetOnStopped(std::function<void(const std::string& serviceName)> onStopped) override;
    [[nodiscard]] bool Watch(const std::string& serviceName) override;
    void Unwatch(const std::string& serviceName) override;
    // The waits it holds: open ones, and closed ones that the system may still call.
    size_t WaitsHeld() const { return FWaitsHeld.load(); }

  private:
    struct TWait;
    struct TRequest {
        bool Watch = false;
        std::string Name;
        bool Done = false;
        bool Result = false;
    };

    bool Ask(bool watch, const std::string& name);
    void Run();
    bool StartWait(const std::string& name);
    void EndWait(const std::string& name);
    static void CALLBACK Notified(PVOID context);

    TServiceOpeners FOpeners;
    std::mutex FMutex;
    std::condition_variable FDone;
    std::function<void(const std::string&)> FOnStopped;
    std::deque<TRequest*> FRequests;
    bool FStopping = false;
    TKernelHandle FWake;  // an event: a request is waiting
    std::thread FThread;

    // The thread's own. A wait given up stays here until the end, closed: a call the system
    // had already queued for it may still come, and must find it.
    TServiceHandle FManager;
    std::map<std::string, TWait*> FWaits;
    std::vector<std::unique_ptr<TWait>> FAllWaits;
    std::atomic<size_t> FWaitsHeld{0};  // FAllWaits' size, for any thread
};

}  // namespace perdurix::win
