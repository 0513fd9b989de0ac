// The health rules of one watch entry: what, besides running at all, the program must show to
// count as well (memory below a limit, a heartbeat file kept fresh, a port listened on, an
// address that answers), when it is restarted on a timetable, and which exit codes mean it was
// stopped on purpose. They are kept as one field of the entry's line in list.csv: words
// separated by blanks, each `key=value`, a value holding a blank in double quotes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace perdurix {

// What applies when a rule leaves a value out.
inline constexpr uint32_t kDefaultStaleSeconds = 60;
inline constexpr uint32_t kDefaultTimeoutSeconds = 5;
inline constexpr uint32_t kDefaultGraceSeconds = 60;
inline constexpr uint32_t kDefaultFailures = 3;
// An address that takes longer than this to answer is no use as a sign of health, and its
// request would hold a worker that long.
inline constexpr uint32_t kMaxTimeoutSeconds = 600;

// A local time of day, 00:00 to 23:59.
struct TTimeOfDay {
    int Hour = 0;
    int Minute = 0;
    bool operator==(const TTimeOfDay&) const = default;
};

// One entry's rules; a rule left out of the field is empty here.
struct TRules {
    std::optional<uint32_t> MemoryMb;        // memory=MB: commit charge above MB (1,048,576 bytes each)
    std::optional<std::string> Heartbeat;    // heartbeat=PATH: a file, or a folder's newest file
    std::optional<uint32_t> StaleSeconds;    // stale=SECONDS: the heartbeat's longest silence
    std::optional<uint16_t> Port;            // port=N: a TCP port this machine listens on
    std::optional<std::string> Url;          // url=ADDRESS: http:// or https://, answers 2xx or 3xx
    std::optional<uint32_t> TimeoutSeconds;  // timeout=SECONDS: how long the address may take
    std::optional<TTimeOfDay> Daily;         // daily=HH:MM: a restart at that local time each day
    std::optional<uint32_t> EveryHours;      // every=HOURS: a restart after running that long
    std::optional<uint32_t> GraceSeconds;    // grace=SECONDS: no rule counts that long after a start
    std::optional<uint32_t> Failures;        // failures=N: looks failed in a row before acting
    std::vector<uint32_t> StoppedCodes;      // stopped=CODE|CODE...: exit codes of a stop on purpose

    bool Empty() const { return *this == TRules{}; }
    uint32_t Stale() const { return StaleSeconds.value_or(kDefaultStaleSeconds); }
    uint32_t Timeout() const { return TimeoutSeconds.value_or(kDefaultTimeoutSeconds); }
    uint32_t Grace() const { return GraceSeconds.value_or(kDefaultGraceSeconds); }
    uint32_t FailuresToAct() const { return Failures.value_or(kDefaultFailures); }
    bool operator==(const TRules&) const = default;
};

// What was read of a rules field: the rules, or the first word that could not be read.
struct TParsedRules {
    // Empty when a word was not understood: an entry with such a field uses none of its rules.
    TRules Rules;
    // The first word not understood, as it stands in the field (quotes included); empty when
    // every word was understood.
    std::string NotUnderstood;

    bool Understood() const { return NotUnderstood.empty(); }
};

// Reads a rules field. Keys are read without regard to ASCII case. A word is not understood
// when its key is unknown, its value does not hold (see rules.cpp), its key came before in the
// field, its quotes do not close or do not hold the whole value, or it is a `stale=` without a
// `heartbeat=` or a `timeout=` without a `url=`. An empty or blank field holds no rules.
TParsedRules ParseRules(std::string_view text);

// The field that holds the rules, in the one order of the keys above, lower case, each value
// written as ParseRules reads it back, in double quotes when it holds a blank; empty for no
// rules.
std::string FormatRules(const TRules& rules);

// One word of the field: `key=value`, the value in double quotes when it holds a blank.
std::string RuleWord(std::string_view key, std::string_view value);

// The exit codes of `stopped=` as the field writes them: joined by "|", each as the History
// writes exit codes.
std::string StoppedCodesText(const std::vector<uint32_t>& codes);

}  // namespace perdurix
