// What Perdurix writes to the Windows event log (the Application log, source "Perdurix"), so
// that the tools that collect a fleet's logs see what the watch did: each event of the History
// page, and the program's own start and end. The IDs are fixed for good: filters and alerts of
// those tools name them, so an ID is never reused for another meaning. docs/events.md lists them.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/watch_events.h"
#include "core/shared/entries.h"

namespace perdurix {

enum class TEventType { Information, Warning, Error };

// The message IDs of the message table built into perdurix.exe (win/resources/event_messages.mc).
namespace event_id {
inline constexpr uint32_t kProgramStarted = 100;     // Perdurix itself
inline constexpr uint32_t kProgramEnded = 101;       // Perdurix itself
inline constexpr uint32_t kStartedAfterCrash = 102;  // Perdurix itself, after an unexpected end
inline constexpr uint32_t kEntryStarted = 110;
inline constexpr uint32_t kEntryEnded = 111;
inline constexpr uint32_t kEntryStartedAgain = 112;
inline constexpr uint32_t kWaitingBeforeStart = 113;
inline constexpr uint32_t kStartFailed = 114;
inline constexpr uint32_t kStartFileMissing = 115;
inline constexpr uint32_t kHungEnded = 120;
inline constexpr uint32_t kHealthRestart = 121;
inline constexpr uint32_t kEndedOnPurpose = 122;
inline constexpr uint32_t kHungNotEnded = 123;
inline constexpr uint32_t kServiceStarted = 130;
inline constexpr uint32_t kServiceStopped = 131;
inline constexpr uint32_t kServiceStartFailed = 132;
inline constexpr uint32_t kWatchingPaused = 140;
inline constexpr uint32_t kWatchingResumed = 141;
inline constexpr uint32_t kCycleFailed = 150;
inline constexpr uint32_t kEventsLeftOut = 160;
}  // namespace event_id

// The first insertion string of the events that concern the whole program.
inline constexpr char kEventLogProgramName[] = "Perdurix";

// One event as the log takes it: its ID, its type and its insertion strings (%1, %2 ... of its
// message), the entry's name always the first.
struct TEventRecord {
    uint32_t Id = 0;
    TEventType Type = TEventType::Information;
    std::vector<std::string> Strings;

    bool operator==(const TEventRecord&) const = default;
};

// The system's event log. Report never blocks its caller and never throws: a write that fails
// is dropped (and told to the diagnostics channel).
class IEventLog {
  public:
    virtual ~IEventLog() = default;
    virtual void Report(uint32_t id, TEventType type, const std::vector<std::string>& strings) = 0;
};

// What the watch event does not carry but the log tells when it is known: the entry's kind
// (a service entry's failed start is a service's), the process started and how long the
// program that ended had run. Unknown facts are written as "not known".
struct TEventFacts {
    bool IsService = false;
    std::optional<uint32_t> ProcessId;
    std::optional<std::chrono::milliseconds> RanFor;
};

// The record of one event of the watch thread, or none for a kind the log does not take.
std::optional<TEventRecord> EventRecordOf(const TWatchEvent& event, const TEventFacts& facts = {});

// The program's own events.
TEventRecord ProgramStartedRecord(const std::string& version,
                                  const std::string& dataFolder,
                                  size_t entries,
                                  std::chrono::seconds period);
TEventRecord ProgramEndedRecord();
TEventRecord StartedAfterCrashRecord(uint32_t exitCode);
// A service entry whose service runs again after its start was asked for.
TEventRecord ServiceStartedRecord(const std::string& entryName);

// Keeps a crash loop from flooding the log: at most one event per entry (or for the whole
// program, entry 0) in each window of time. The first event of an entry opens a window and
// passes; those that follow within it are counted and left out. When the window is over, the
// next event of that entry passes again, after a record that says how many were left out;
// Flush says it for windows that ended without one. Time is passed in, so that tests choose it.
class TEventRateLimiter {
  public:
    using TTime = std::chrono::steady_clock::time_point;
    static constexpr std::chrono::seconds kDefaultWindow{10};

    explicit TEventRateLimiter(std::chrono::milliseconds window = kDefaultWindow) : FWindow(window) {}

    // What to write for `record` of `entry` at `now`: nothing, the record, or the note of those
    // left out followed by the record.
    std::vector<TEventRecord> Pass(TEntryId entry, TEventRecord record, TTime now);
    // The notes of the windows over at `now` that left events out and saw no event since.
    std::vector<TEventRecord> Flush(TTime now);

  private:
    struct TWindow {
        TTime Opened;
        std::string Name;  // the first insertion string of the entry's records
        uint64_t LeftOut = 0;
    };
    TEventRecord LeftOutRecord(const TWindow& window) const;

    std::chrono::milliseconds FWindow;
    std::map<TEntryId, TWindow> FWindows;
};

// The log's side of the watch thread's news: each event mapped, limited and reported. The
// program's own start and end are never limited. Not thread-safe: one thread feeds it.
class TEventLogWriter {
  public:
    TEventLogWriter(IEventLog& log, std::chrono::milliseconds window = TEventRateLimiter::kDefaultWindow)
        : FLog(log), FLimiter(window) {}

    void Tell(const TWatchEvent& event, const TEventFacts& facts, TEventRateLimiter::TTime now);
    // A record of the program's own (start, end, start after a crash): written at once.
    void TellProgram(const TEventRecord& record);
    void TellServiceStarted(TEntryId entry, const std::string& entryName, TEventRateLimiter::TTime now);
    // Writes the notes of events left out whose window is over; call it now and then.
    void Flush(TEventRateLimiter::TTime now);

  private:
    void Write(const TEventRecord& record);

    IEventLog& FLog;
    TEventRateLimiter FLimiter;
};

}  // namespace perdurix
