#include "win/platform/event_log.h"

#include <utility>

#include "win/platform/handle.h"
#include "win/platform/strings.h"
#include "win/platform/system_error.h"
#include "win/platform/threads.h"

namespace perdurix::win {

namespace {

void DeregisterSource(HANDLE source) {
    ::DeregisterEventSource(source);
}
using TEventSource = TUniqueHandle<TNullHandleTraits<HANDLE, DeregisterSource>>;

std::string SystemCodeText(const char* what, DWORD code) {
    return std::string(what) + " failed: " + SystemErrorText(code) + " (code " + std::to_string(code) + ")";
}

}  // namespace

WORD EventLogType(TEventType type) {
    switch (type) {
        case TEventType::Information:
            return EVENTLOG_INFORMATION_TYPE;
        case TEventType::Warning:
            return EVENTLOG_WARNING_TYPE;
        case TEventType::Error:
            return EVENTLOG_ERROR_TYPE;
    }
    return EVENTLOG_INFORMATION_TYPE;
}

TWinEventLog::TWinEventLog(std::wstring source)
    : FSourceName(std::move(source)), FThread([this] { Run(); }) {}

TWinEventLog::~TWinEventLog() {
    {
        const std::lock_guard<std::mutex> lock(FLock);
        FStopping = true;
    }
    FWake.notify_one();
    FThread.join();
}

void TWinEventLog::Report(uint32_t id, TEventType type, const std::vector<std::string>& strings) {
    {
        const std::lock_guard<std::mutex> lock(FLock);
        if (FQueue.size() >= kQueueLimit) {
            if (!std::exchange(FToldFull, true)) {
                Diagnose("The event log does not keep up: events are left out");
            }
            return;
        }
        FToldFull = false;
        FQueue.push_back(TEventRecord{id, type, strings});
    }
    FWake.notify_one();
}

void TWinEventLog::Run() {
    NameThisThread(L"Perdurix event log");
    TEventSource source(::RegisterEventSourceW(nullptr, FSourceName.c_str()));
    if (!source) {
        Diagnose(SystemCodeText("RegisterEventSourceW", ::GetLastError()) + ": no events are written");
    }
    std::unique_lock<std::mutex> lock(FLock);
    for (;;) {
        FWake.wait(lock, [this] { return FStopping || !FQueue.empty(); });
        if (FQueue.empty()) {
            return;  // stopping, and everything written
        }
        const TEventRecord record = std::move(FQueue.front());
        FQueue.pop_front();
        lock.unlock();
        if (source) {
            Write(source.Get(), record);
        }
        lock.lock();
    }
}

void TWinEventLog::Write(HANDLE source, const TEventRecord& record) {
    std::vector<std::wstring> wide;
    wide.reserve(record.Strings.size());
    for (const std::string& text : record.Strings) {
        wide.push_back(Widen(text));
    }
    std::vector<LPCWSTR> strings;
    strings.reserve(wide.size());
    for (const std::wstring& text : wide) {
        strings.push_back(text.c_str());
    }
    if (!::ReportEventW(source, EventLogType(record.Type), 0, record.Id, nullptr,
                        static_cast<WORD>(strings.size()), 0, strings.empty() ? nullptr : strings.data(),
                        nullptr)) {
        Diagnose(SystemCodeText("ReportEventW", ::GetLastError()) + ": event " + std::to_string(record.Id) +
                 " was not written");
    }
}

bool RegisterEventLogSource(const std::wstring& messageFile) {
    HKEY created = nullptr;
    LSTATUS status = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kEventSourceKey, 0, nullptr,
                                       REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &created, nullptr);
    if (status != ERROR_SUCCESS) {
        Diagnose(SystemCodeText("Registering the event source", static_cast<DWORD>(status)));
        return false;
    }
    const TRegistryKey key(created);
    const auto bytes = static_cast<DWORD>((messageFile.size() + 1) * sizeof(wchar_t));
    status = ::RegSetValueExW(key.Get(), L"EventMessageFile", 0, REG_EXPAND_SZ,
                              reinterpret_cast<const BYTE*>(messageFile.c_str()), bytes);
    if (status == ERROR_SUCCESS) {
        const DWORD types = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
        status = ::RegSetValueExW(key.Get(), L"TypesSupported", 0, REG_DWORD,
                                  reinterpret_cast<const BYTE*>(&types), sizeof(types));
    }
    if (status != ERROR_SUCCESS) {
        Diagnose(SystemCodeText("Registering the event source", static_cast<DWORD>(status)));
        return false;
    }
    return true;
}

bool UnregisterEventLogSource() {
    const LSTATUS status = ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, kEventSourceKey);
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
        Diagnose(SystemCodeText("Removing the event source", static_cast<DWORD>(status)));
        return false;
    }
    return true;
}

}  // namespace perdurix::win
