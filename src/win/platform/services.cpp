#include "win/platform/services.h"

#include <algorithm>
#include <cstddef>
#include <set>
#include <vector>

#include "win/platform/handle.h"
#include "win/platform/strings.h"
#include "win/platform/system_error.h"
#include "win/platform/threads.h"

namespace perdurix::win {

// Asks again with room for what the system said it needs, continuing from the resume handle,
// until nothing is left. A system that ignores the resume handle starts over instead, so a name
// is kept once however often it comes.
std::vector<TListedService> EnumerateServices(SC_HANDLE manager,
                                              DWORD type,
                                              DWORD state,
                                              size_t firstBufferBytes) {
    std::vector<TListedService> services;
    std::set<std::wstring> seen;
    std::vector<std::byte> buffer(std::max(firstBufferBytes, sizeof(ENUM_SERVICE_STATUS_PROCESSW)));
    DWORD resume = 0;
    // Services added while it asks could make it ask once more each time; the bound stops that.
    for (int round = 0; round < 64; ++round) {
        DWORD bytesNeeded = 0;
        DWORD returned = 0;
        const BOOL done = ::EnumServicesStatusExW(
            manager, SC_ENUM_PROCESS_INFO, type, state, reinterpret_cast<LPBYTE>(buffer.data()),
            static_cast<DWORD>(buffer.size()), &bytesNeeded, &returned, &resume, nullptr);
        const DWORD error = done ? ERROR_SUCCESS : ::GetLastError();
        if (error != ERROR_SUCCESS && error != ERROR_MORE_DATA) {
            break;
        }
        const auto* records = reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSW*>(buffer.data());
        for (DWORD i = 0; i < returned; ++i) {
            if (records[i].lpServiceName != nullptr && seen.insert(records[i].lpServiceName).second) {
                services.push_back(
                    {Narrow(records[i].lpServiceName), records[i].ServiceStatusProcess.dwCurrentState});
            }
        }
        if (error == ERROR_SUCCESS) {
            break;
        }
        buffer.resize(std::max<size_t>(bytesNeeded, buffer.size() * 2));
    }
    return services;
}

// Every state is asked for and the running ones kept, as the list has always been made.
TRunningServices TWinServiceManager::RunningServices() {
    const TServiceHandle manager(FOpeners.OpenManager(nullptr, nullptr, kServiceManagerAccess));
    if (!manager) {
        return {{}, SystemErrorText(::GetLastError())};
    }
    TRunningServices running;
    for (const TListedService& service :
         EnumerateServices(manager.Get(), SERVICE_WIN32, SERVICE_STATE_ALL, kFirstBufferBytes)) {
        if (service.State == SERVICE_RUNNING) {
            running.Names.push_back(service.Name);
        }
    }
    return running;
}

// The system writes the news into Notify and calls Notified with it; both must outlive the
// wait for as long as such a call may come.
struct TWinServiceWaits::TWait {
    TWinServiceWaits* Owner = nullptr;
    std::string Name;
    uint64_t Ticket = 0;
    TServiceHandle Service;
    SERVICE_NOTIFYW Notify{};
    bool Closed = false;
    bool Told = false;  // the system's one call for this request has come
};

TWinServiceWaits::TWinServiceWaits(TServiceOpeners openers)
    : FOpeners(openers), FWake(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
    FThread = std::thread([this] { Run(); });
}

TWinServiceWaits::~TWinServiceWaits() {
    {
        const std::lock_guard lock(FMutex);
        FStopping = true;
    }
    ::SetEvent(FWake.Get());
    FThread.join();
}

void TWinServiceWaits::SetOnStopped(std::function<void(const std::string&)> onStopped) {
    std::unique_lock lock(FMutex);
    FToldOne.wait(lock, [this] { return !FTelling; });
    FOnStopped = std::move(onStopped);
}

bool TWinServiceWaits::Watch(const std::string& serviceName) {
    {
        const std::lock_guard lock(FMutex);
        if (FStopping) {
            return false;
        }
        if (FWatched.count(serviceName) > 0) {
            return true;
        }
    }
    // Opening asks the service control manager, not the adapter's thread: the caller learns
    // at once whether the service can be waited on.
    TServiceHandle service;
    {
        const std::lock_guard lock(FManagerMutex);
        if (!FManager) {
            FManager.Reset(FOpeners.OpenManager(nullptr, nullptr, kServiceManagerAccess));
            if (!FManager) {
                return false;
            }
        }
        service.Reset(FOpeners.OpenService(FManager.Get(), Widen(serviceName).c_str(), kServiceAccess));
    }
    if (!service) {
        return false;
    }
    const std::lock_guard lock(FMutex);
    if (FStopping) {
        return false;
    }
    if (FWatched.count(serviceName) > 0) {
        return true;  // watched from elsewhere meanwhile; this handle goes
    }
    const uint64_t ticket = ++FLastTicket;
    FWatched.emplace(serviceName, ticket);
    FRequests.push_back(TRequest{serviceName, ticket, std::move(service)});
    ++FRequestsMade;
    ::SetEvent(FWake.Get());
    return true;
}

void TWinServiceWaits::Unwatch(const std::string& serviceName) {
    std::unique_lock lock(FMutex);
    if (FWatched.erase(serviceName) == 0) {
        return;
    }
    FRequests.push_back(TRequest{serviceName, 0, {}});
    ++FRequestsMade;
    ::SetEvent(FWake.Get());
    FToldOne.wait(lock, [&] { return FTelling != serviceName; });
}

size_t TWinServiceWaits::WaitsHeld() {
    std::unique_lock lock(FMutex);
    const uint64_t made = FRequestsMade;
    FCarriedOut.wait(lock, [&] { return FRequestsCarriedOut >= made || FStopping; });
    return FWaitsHeld;
}

void TWinServiceWaits::Run() {
    NameThisThread(L"Perdurix service waits");
    for (;;) {
        // Alertable: the system's calls for the waits run inside this wait.
        ::WaitForSingleObjectEx(FWake.Get(), INFINITE, TRUE);
        std::unique_lock lock(FMutex);
        while (!FRequests.empty()) {
            TRequest request = std::move(FRequests.front());
            FRequests.pop_front();
            lock.unlock();
            if (request.Ticket != 0) {
                StartWait(std::move(request));
            } else {
                EndWait(request.Name);
            }
            lock.lock();
            ++FRequestsCarriedOut;
            FWaitsHeld = FAllWaits.size();
            FCarriedOut.notify_all();
        }
        if (FStopping) {
            break;
        }
    }
    std::vector<std::string> names;
    for (const auto& [name, wait] : FWaits) {
        names.push_back(name);
    }
    for (const std::string& name : names) {
        EndWait(name);
    }
    ::SleepEx(0, TRUE);  // calls already queued find their waits closed
}

void TWinServiceWaits::StartWait(TRequest request) {
    if (FWaits.count(request.Name) > 0) {
        return;  // cannot happen: each Watch is ended before the next one of that name
    }
    auto wait = std::make_unique<TWait>();
    wait->Owner = this;
    wait->Name = std::move(request.Name);
    wait->Ticket = request.Ticket;
    wait->Service = std::move(request.Service);
    wait->Notify.dwVersion = SERVICE_NOTIFY_STATUS_CHANGE;
    wait->Notify.pfnNotifyCallback = Notified;
    wait->Notify.pContext = wait.get();
    // Refused, the service is left to the periodic cycle, as one the system cannot tell of.
    if (::NotifyServiceStatusChangeW(wait->Service.Get(), SERVICE_NOTIFY_STOPPED, &wait->Notify) !=
        ERROR_SUCCESS) {
        return;
    }
    FWaits.emplace(wait->Name, wait.get());
    FAllWaits.push_back(std::move(wait));
}

// Closing the service's handle ends the system's wait for it.
void TWinServiceWaits::EndWait(const std::string& name) {
    const auto found = FWaits.find(name);
    if (found == FWaits.end()) {
        return;
    }
    TWait& wait = *found->second;
    FWaits.erase(found);
    wait.Closed = true;
    wait.Service.Reset();
    // The system calls once per request: once that call has come, nothing can still use the
    // wait. One closed before it came is kept to the end, for a call that may still be queued.
    if (wait.Told) {
        std::erase_if(FAllWaits, [&](const std::unique_ptr<TWait>& kept) { return kept.get() == &wait; });
    }
}

// On the adapter's thread, inside its alertable wait. The system tells once per request.
void CALLBACK TWinServiceWaits::Notified(PVOID context) {
    auto& notify = *static_cast<SERVICE_NOTIFYW*>(context);
    auto& wait = *static_cast<TWait*>(notify.pContext);
    wait.Told = true;
    if (wait.Closed || notify.dwNotificationStatus != ERROR_SUCCESS) {
        return;
    }
    TWinServiceWaits& owner = *wait.Owner;
    std::function<void(const std::string&)> onStopped;
    {
        const std::lock_guard lock(owner.FMutex);
        const auto watched = owner.FWatched.find(wait.Name);
        if (watched == owner.FWatched.end() || watched->second != wait.Ticket || !owner.FOnStopped) {
            return;  // given up since, on the caller's side
        }
        onStopped = owner.FOnStopped;
        owner.FTelling = wait.Name;
    }
    // Outside the lock: the callers' Watch and Unwatch of other services go on meanwhile.
    onStopped(wait.Name);
    {
        const std::lock_guard lock(owner.FMutex);
        owner.FTelling.reset();
    }
    owner.FToldOne.notify_all();
}

}  // namespace perdurix::win
