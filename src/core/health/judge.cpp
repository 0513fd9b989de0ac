#include "core/health/judge.h"

#include <algorithm>
#include <vector>

#include "core/health/health_text.h"

namespace perdurix {

namespace {

using std::chrono::seconds;

constexpr seconds kDay{24 * 60 * 60};

// A rule that failed at this look.
struct TFailure {
    THealthReason Reason;
    std::string Text;  // as the State says it, without the count
    uint32_t Count;
};

// Counts the look into `count` and notes a failure; `failed` empty: not measured.
void Tally(std::optional<bool> failed,
           THealthReason reason,
           std::string text,
           uint32_t& count,
           std::vector<TFailure>& failures) {
    if (!failed) {
        return;
    }
    if (!*failed) {
        count = 0;
        return;
    }
    ++count;
    failures.push_back({reason, std::move(text), count});
}

std::string AddressText(const TAddressAnswer& answer, uint32_t timeoutSeconds) {
    if (answer.Status) {
        return "Address answered " + std::to_string(*answer.Status);
    }
    if (answer.TimedOut) {
        return "Address did not answer in " + WithThousands(timeoutSeconds) + " s";
    }
    return answer.Failure.empty() ? "Address not reached" : "Address not reached: " + answer.Failure;
}

bool AnsweredWell(const TAddressAnswer& answer) {
    return answer.Status && *answer.Status >= 200 && *answer.Status < 400;
}

std::string LowerFirst(std::string text) {
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') {
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    }
    return text;
}

seconds SecondsOf(TTimeOfDay time) {
    return seconds(time.Hour * 3600 + time.Minute * 60);
}

// The local time of day `after` from now, rounded up to the minute (the restart comes at the
// first look after it, never before).
TTimeOfDay TimeAfter(seconds now, seconds after) {
    const long long minute = ((now + after).count() % kDay.count() + 59) / 60;
    return {static_cast<int>(minute / 60 % 24), static_cast<int>(minute % 60)};
}

bool DailyDue(const TRules& rules, const THealthLook& look) {
    if (!rules.Daily) {
        return false;
    }
    const seconds at = SecondsOf(*rules.Daily);
    return look.TimeOfDay >= at && look.Running > look.TimeOfDay - at;
}

bool EveryDue(const TRules& rules, const THealthLook& look) {
    return rules.EveryHours && look.Running >= seconds(static_cast<long long>(*rules.EveryHours) * 3600);
}

// "Restart at HH:MM" for the next timed restart when it is within a day, else empty.
std::string NextRestartText(const TRules& rules, const THealthLook& look) {
    std::optional<seconds> untilDaily;
    std::optional<seconds> untilEvery;
    if (rules.Daily) {
        untilDaily = (SecondsOf(*rules.Daily) - look.TimeOfDay + kDay) % kDay;
    }
    if (rules.EveryHours) {
        const seconds left =
            std::max(seconds(static_cast<long long>(*rules.EveryHours) * 3600) - look.Running, seconds(0));
        if (left < kDay) {
            untilEvery = left;
        }
    }
    if (untilEvery && (!untilDaily || *untilEvery < *untilDaily)) {
        return "Restart at " + TimeOfDayText(TimeAfter(look.TimeOfDay, *untilEvery));
    }
    return untilDaily ? "Restart at " + TimeOfDayText(*rules.Daily) : std::string();
}

}  // namespace

THealthVerdict JudgeHealth(const TRules& rules, const THealthLook& look, const THealthCounts& counts) {
    THealthVerdict verdict;
    const seconds grace(rules.Grace());
    if (look.Running < grace || (look.SinceLastStart && *look.SinceLastStart < grace)) {
        return verdict;
    }
    verdict.Counts = counts;
    std::vector<TFailure> failures;

    if (rules.MemoryMb && look.CommitBytes) {
        const uint64_t megabytes = WholeMegabytes(*look.CommitBytes);
        Tally(megabytes > *rules.MemoryMb, THealthReason::Memory,
              "Memory " + WithThousands(megabytes) + " MB > " + WithThousands(*rules.MemoryMb) + " MB",
              verdict.Counts.Memory, failures);
    }
    if (rules.Heartbeat) {
        const std::optional<seconds> age = look.HeartbeatAge;
        Tally(!age || *age > seconds(rules.Stale()), THealthReason::Heartbeat,
              age ? "No heartbeat for " +
                        WithThousands(static_cast<uint64_t>(std::max(*age, seconds(0)).count())) + " s"
                  : "No heartbeat file",
              verdict.Counts.Heartbeat, failures);
    }
    if (rules.Port && look.ListeningPorts != nullptr) {
        Tally(look.ListeningPorts->count(*rules.Port) == 0, THealthReason::Port,
              "Port " + std::to_string(*rules.Port) + " closed", verdict.Counts.Port, failures);
    }
    if (rules.Url && look.Address) {
        const bool failed = !AnsweredWell(*look.Address);
        if (look.AddressIsNew) {
            Tally(failed, THealthReason::Address, AddressText(*look.Address, rules.Timeout()),
                  verdict.Counts.Address, failures);
        } else if (failed && verdict.Counts.Address > 0) {
            failures.push_back({THealthReason::Address, AddressText(*look.Address, rules.Timeout()),
                                verdict.Counts.Address});
        }
    }

    const uint32_t toAct = rules.FailuresToAct();
    const auto acting =
        std::find_if(failures.begin(), failures.end(), [&](const TFailure& f) { return f.Count >= toAct; });
    if (acting != failures.end()) {
        verdict.Restart = acting->Reason;
        verdict.State = acting->Text;
        verdict.History = "Restarted: " + LowerFirst(acting->Text);
        verdict.Counts = {};
        return verdict;
    }
    if (DailyDue(rules, look)) {
        verdict.Restart = THealthReason::Schedule;
        verdict.State = "Restart at " + TimeOfDayText(*rules.Daily);
        verdict.History = "Restarted: daily at " + TimeOfDayText(*rules.Daily);
        verdict.Counts = {};
        return verdict;
    }
    if (EveryDue(rules, look)) {
        verdict.Restart = THealthReason::Schedule;
        verdict.State = "Restart after running " + WithThousands(*rules.EveryHours) + " h";
        verdict.History = "Restarted: after running " + WithThousands(*rules.EveryHours) + " h";
        verdict.Counts = {};
        return verdict;
    }
    if (!failures.empty()) {
        verdict.State = failures.front().Text + " (" + std::to_string(failures.front().Count) + " of " +
                        std::to_string(toAct) + ")";
        return verdict;
    }
    verdict.State = NextRestartText(rules, look);
    return verdict;
}

}  // namespace perdurix
