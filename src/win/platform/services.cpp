#include "win/platform/services.h"

#include <algorithm>
#include <cstddef>
#include <set>
#include <vector>

#include "win/platform/handle.h"
#include "win/platform/strings.h"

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

bool TWinServiceManager::ServiceGetList(const std::string& sMachine,
                                        uint32_t dwServiceType,
                                        uint32_t dwServiceState,
                                        std::vector<std::string>& slServicesList) {
    const std::wstring machine = Widen(sMachine);
    const TServiceHandle manager(
        FOpeners.OpenManager(machine.empty() ? nullptr : machine.c_str(), nullptr, kServiceManagerAccess));
    if (!manager) {
        return false;
    }
    for (const TListedService& service :
         EnumerateServices(manager.Get(), dwServiceType, dwServiceState, kFirstBufferBytes)) {
        if (service.State == SERVICE_RUNNING) {
            slServicesList.push_back(service.Name);
        }
    }
    return true;
}

// The system writes the news into Notify and calls Notified with it; both must outlive the
// wait for as long as such a call may come.
struct TWinServiceWaits::TWait {
    TWinServiceWaits* Owner = nullptr;
    std::string Name;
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
    const std::lock_guard lock(FMutex);
    FOnStopped = std::move(onStopped);
}

bool TWinServiceWaits::Watch(const std::string& serviceName) {
    return Ask(true, serviceName);
}

void TWinServiceWaits::Unwatch(const std::string& serviceName) {
    Ask(false, serviceName);
}

// Carried out on the adapter's thread, which alone touches the waits; the caller waits for it,
// so that an Unwatch returns only once no news of that service can still come.
bool TWinServiceWaits::Ask(bool watch, const std::string& name) {
    TRequest request{watch, name};
    std::unique_lock lock(FMutex);
    if (FStopping) {
        return false;
    }
    FRequests.push_back(&request);
    ::SetEvent(FWake.Get());
    FDone.wait(lock, [&] { return request.Done; });
    return request.Result;
}

void TWinServiceWaits::Run() {
    for (;;) {
        // Alertable: the system's calls for the waits run inside this wait.
        ::WaitForSingleObjectEx(FWake.Get(), INFINITE, TRUE);
        std::unique_lock lock(FMutex);
        while (!FRequests.empty()) {
            TRequest* request = FRequests.front();
            FRequests.pop_front();
            lock.unlock();
            bool result = false;
            if (request->Watch) {
                result = StartWait(request->Name);
            } else {
                EndWait(request->Name);
            }
            lock.lock();
            request->Result = result;
            request->Done = true;
            FDone.notify_all();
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
    FManager.Reset();
}

bool TWinServiceWaits::StartWait(const std::string& name) {
    if (FWaits.count(name) > 0) {
        return true;
    }
    if (!FManager) {
        FManager.Reset(FOpeners.OpenManager(nullptr, nullptr, kServiceManagerAccess));
        if (!FManager) {
            return false;
        }
    }
    const std::wstring wideName = Widen(name);
    TServiceHandle service(FOpeners.OpenService(FManager.Get(), wideName.c_str(), kServiceAccess));
    if (!service) {
        return false;
    }
    auto wait = std::make_unique<TWait>();
    wait->Owner = this;
    wait->Name = name;
    wait->Service = std::move(service);
    wait->Notify.dwVersion = SERVICE_NOTIFY_STATUS_CHANGE;
    wait->Notify.pfnNotifyCallback = Notified;
    wait->Notify.pContext = wait.get();
    if (::NotifyServiceStatusChangeW(wait->Service.Get(), SERVICE_NOTIFY_STOPPED, &wait->Notify) !=
        ERROR_SUCCESS) {
        return false;
    }
    FWaits.emplace(name, wait.get());
    FAllWaits.push_back(std::move(wait));
    FWaitsHeld = FAllWaits.size();
    return true;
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
        FWaitsHeld = FAllWaits.size();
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
    std::function<void(const std::string&)> onStopped;
    {
        const std::lock_guard lock(wait.Owner->FMutex);
        onStopped = wait.Owner->FOnStopped;
    }
    if (onStopped) {
        onStopped(wait.Name);
    }
}

}  // namespace perdurix::win
