// The running Windows services, from the service control manager, and the news of a watched
// service's stop. Both ask only for the rights that any user has: to list the services and to
// read their state.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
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
    // This machine's running Win32 services (own-process and shared-process), listed with
    // the rights a user who is not an administrator has.
    [[nodiscard]] TRunningServices RunningServices() override;

  private:
    TServiceOpeners FOpeners;
};

// NotifyServiceStatusChangeW tells of a stop through an asynchronous procedure call to the
// thread that asked, and only while that thread waits alertably; the watch thread waits on a
// condition variable instead. So the waits live on a thread of this adapter's own, which spends
// its life in an alertable wait. Watch and Unwatch never wait for that thread: Watch opens the
// service on the caller's thread (so that it can say whether the system will tell of it) and
// queues the wait; Unwatch queues the end of it. What the thread has not yet carried out is
// settled by the caller's side alone: news of a service that is no longer watched there, or
// that came from an earlier wait of it, is dropped before it reaches the callback.
class TWinServiceWaits : public IServiceWaits {
  public:
    explicit TWinServiceWaits(TServiceOpeners openers = {});
    ~TWinServiceWaits() override;
    TWinServiceWaits(const TWinServiceWaits&) = delete;
    TWinServiceWaits& operator=(const TWinServiceWaits&) = delete;

    // Returns once news that the old callback is being given has been taken.
    void SetOnStopped(std::function<void(const std::string& serviceName)> onStopped) override;
    // False when the service may not be opened; a wait the system then refuses tells nothing,
    // and the periodic cycle finds the service stopped.
    [[nodiscard]] bool Watch(const std::string& serviceName) override;
    // Never waits for the adapter's thread, only, when that service's news is being told at
    // this moment, for the callback to take it; so never call it from the callback.
    void Unwatch(const std::string& serviceName) override;
    // The waits it holds once the requests made so far are carried out: open ones, and closed
    // ones that the system may still call. For tests; it waits for the adapter's thread.
    size_t WaitsHeld();

  private:
    struct TWait;
    struct TRequest {
        std::string Name;
        uint64_t Ticket = 0;     // the Watch this request belongs to; 0: an Unwatch
        TServiceHandle Service;  // opened by Watch
    };

    void Run();
    void StartWait(TRequest request);
    void EndWait(const std::string& name);
    static void CALLBACK Notified(PVOID context);

    TServiceOpeners FOpeners;
    std::mutex FManagerMutex;
    TServiceHandle FManager;  // opened by the first Watch, for every later one

    // Shared with the adapter's thread. FWatched names each watched service's latest Watch:
    // news of an older one, or of a service no longer in it, is not told. FTelling names the
    // service whose news the callback is being given right now; an Unwatch of that one service
    // returns once the callback has it, so that no news of it comes after.
    std::mutex FMutex;
    std::condition_variable FCarriedOut;
    std::condition_variable FToldOne;
    std::optional<std::string> FTelling;
    std::function<void(const std::string&)> FOnStopped;
    std::map<std::string, uint64_t> FWatched;
    uint64_t FLastTicket = 0;
    std::deque<TRequest> FRequests;
    uint64_t FRequestsMade = 0;
    uint64_t FRequestsCarriedOut = 0;
    size_t FWaitsHeld = 0;  // FAllWaits' size, for any thread
    bool FStopping = false;
    TKernelHandle FWake;  // an event: a request is waiting

    // The thread's own. A wait given up stays here until the end, closed: a call the system
    // had already queued for it may still come, and must find it.
    std::map<std::string, TWait*> FWaits;
    std::vector<std::unique_ptr<TWait>> FAllWaits;
    std::thread FThread;  // last: it starts once everything it uses is there
};

}  // namespace perdurix::win
