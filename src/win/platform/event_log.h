// The Windows event log: Perdurix's events go to the Application log under the source
// "Perdurix", whose messages are the message table built into perdurix.exe. Writing needs no
// registration (a reader then shows the insertion strings without the message); registering
// the source lets Event Viewer and the collectors show the messages.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/fleet/event_log.h"

namespace perdurix::win {

inline constexpr wchar_t kEventSourceName[] = L"Perdurix";
// Below HKEY_LOCAL_MACHINE.
inline constexpr wchar_t kEventSourceKey[] =
    L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Perdurix";

// Writes each report on a thread of its own, in the order reported, so that the watch thread
// never waits for the log. The source is registered with the log once, on that thread. A write
// that fails, or a report beyond what the queue holds, is dropped and told to the diagnostics
// channel. The destructor writes what is still queued (the program's end among it) and returns.
class TWinEventLog : public IEventLog {
  public:
    static constexpr size_t kQueueLimit = 1000;

    explicit TWinEventLog(std::wstring source = kEventSourceName);
    ~TWinEventLog() override;
    TWinEventLog(const TWinEventLog&) = delete;
    TWinEventLog& operator=(const TWinEventLog&) = delete;

    void Report(uint32_t id, TEventType type, const std::vector<std::string>& strings) override;

  private:
    void Run();
    void Write(HANDLE source, const TEventRecord& record);

    const std::wstring FSourceName;
    std::mutex FLock;
    std::condition_variable FWake;
    std::deque<TEventRecord> FQueue;
    bool FStopping = false;
    bool FToldFull = false;
    std::thread FThread;  // last: it starts once the state above is there
};

// The event log's type of a record.
WORD EventLogType(TEventType type);

// Registers the source: the key below kEventSourceKey, whose EventMessageFile is `messageFile`
// (this program's full path) and TypesSupported error, warning and information. Needs
// administrator rights; false (and the reason told to the diagnostics channel) when it fails.
[[nodiscard]] bool RegisterEventLogSource(const std::wstring& messageFile);
// Removes that key; true when it is gone, also when it was not there.
[[nodiscard]] bool UnregisterEventLogSource();

}  // namespace perdurix::win
