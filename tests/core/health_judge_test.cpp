#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/health/judge.h"
#include "core/health/rules.h"

namespace perdurix {
namespace {

using namespace std::chrono_literals;
using std::chrono::seconds;

constexpr uint64_t kMegabyte = uint64_t{1024} * 1024;

TRules Rules(const std::string& text) {
    const TParsedRules parsed = ParseRules(text);
    EXPECT_TRUE(parsed.Understood()) << parsed.NotUnderstood;
    return parsed.Rules;
}

// A program that has run for an hour, long past any grace, at noon.
THealthLook Look() {
    THealthLook look;
    look.TimeOfDay = 12h;
    look.Running = 1h;
    return look;
}

THealthLook WithMemory(uint64_t bytes) {
    THealthLook look = Look();
    look.CommitBytes = bytes;
    return look;
}

// The same look again and again, from no failures: the verdict of each.
std::vector<THealthVerdict> Looks(const TRules& rules, const std::vector<THealthLook>& looks) {
    std::vector<THealthVerdict> verdicts;
    THealthCounts counts;
    for (const THealthLook& look : looks) {
        verdicts.push_back(JudgeHealth(rules, look, counts));
        counts = verdicts.back().Counts;
    }
    return verdicts;
}

// --- Failures in a row -----------------------------------------------------------------------

TEST(HealthJudge, ActsAtTheNthFailureInARowAndCountsInTheState) {
    const TRules rules = Rules("memory=1500");
    const THealthLook high = WithMemory(1620 * kMegabyte + 5);
    const auto verdicts = Looks(rules, {high, high, high});
    EXPECT_EQ(verdicts[0].State, "Memory 1,620 MB > 1,500 MB (1 of 3)");
    EXPECT_EQ(verdicts[1].State, "Memory 1,620 MB > 1,500 MB (2 of 3)");
    EXPECT_FALSE(verdicts[0].Restart);
    EXPECT_FALSE(verdicts[1].Restart);
    EXPECT_EQ(verdicts[1].Counts.Memory, 2u);
    ASSERT_TRUE(verdicts[2].Restart);
    EXPECT_EQ(*verdicts[2].Restart, THealthReason::Memory);
    EXPECT_EQ(verdicts[2].History, "Restarted: memory 1,620 MB > 1,500 MB");
    EXPECT_EQ(verdicts[2].Counts, THealthCounts{});
    EXPECT_TRUE(verdicts[0].History.empty());
}

TEST(HealthJudge, ALookThatPassesSetsTheCountBack) {
    const TRules rules = Rules("memory=1500 failures=2");
    const THealthLook high = WithMemory(1501 * kMegabyte);
    const THealthLook low = WithMemory(1500 * kMegabyte + kMegabyte - 1);  // 1,500 whole MB: not above
    const auto verdicts = Looks(rules, {high, low, high, low, high, high});
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_FALSE(verdicts[i].Restart) << i;
    }
    EXPECT_EQ(verdicts[1].Counts.Memory, 0u);
    EXPECT_EQ(verdicts[1].State, "");
    EXPECT_EQ(verdicts[4].State, "Memory 1,501 MB > 1,500 MB (1 of 2)");
    EXPECT_TRUE(verdicts[5].Restart);
}

TEST(HealthJudge, OneFailureToActRestartsAtTheFirst) {
    const auto verdicts = Looks(Rules("memory=10 failures=1"), {WithMemory(11 * kMegabyte)});
    EXPECT_TRUE(verdicts[0].Restart);
    EXPECT_EQ(verdicts[0].State, "Memory 11 MB > 10 MB");
}

TEST(HealthJudge, AFigureNotMeasuredNeitherCountsNorClears) {
    const TRules rules = Rules("memory=10 port=8080 failures=2");
    const THealthLook high = WithMemory(20 * kMegabyte);
    THealthLook unknown = Look();  // no commit charge, no port table
    const auto verdicts = Looks(rules, {high, unknown, high});
    EXPECT_EQ(verdicts[1].Counts.Memory, 1u);
    EXPECT_FALSE(verdicts[1].Restart);
    EXPECT_TRUE(verdicts[2].Restart);
}

// Each rule counts its own failures: two rules failing in turn do not add up.
TEST(HealthJudge, EachRuleCountsItsOwnLooks) {
    const TRules rules = Rules("memory=10 port=8080 failures=2");
    const TPortSet open = {8080};
    const TPortSet closed = {80};
    THealthLook memoryHigh = WithMemory(20 * kMegabyte);
    memoryHigh.ListeningPorts = &open;
    THealthLook portClosed = WithMemory(1 * kMegabyte);
    portClosed.ListeningPorts = &closed;
    const auto verdicts = Looks(rules, {memoryHigh, portClosed, memoryHigh, portClosed});
    for (const THealthVerdict& verdict : verdicts) {
        EXPECT_FALSE(verdict.Restart) << verdict.State;
    }
    EXPECT_EQ(verdicts[3].State, "Port 8080 closed (1 of 2)");
}

// --- The grace after a start ------------------------------------------------------------------

TEST(HealthJudge, NoRuleCountsDuringTheGrace) {
    const TRules rules = Rules("memory=10 failures=1 grace=30 every=1");
    struct Case {
        seconds Running;
        std::optional<seconds> SinceLastStart;
        bool Counts;
    };
    const Case cases[] = {
        {29s, std::nullopt, false}, {30s, std::nullopt, true}, {29s, 29s, false},
        {2h, 29s, false},           {2h, 30s, true},           {30s, 2h, true},
    };
    for (const Case& c : cases) {
        THealthLook look = WithMemory(100 * kMegabyte);
        look.Running = c.Running;
        look.SinceLastStart = c.SinceLastStart;
        const THealthVerdict verdict =
            JudgeHealth(Rules("memory=10 failures=1 grace=30"), look, {2, 2, 2, 2});
        EXPECT_EQ(verdict.Restart.has_value(), c.Counts) << c.Running.count();
        if (!c.Counts) {
            EXPECT_EQ(verdict.Counts, THealthCounts{}) << "a start begins a new count";
            EXPECT_EQ(verdict.State, "");
        }
        // The timed restart waits for the grace as well.
        EXPECT_EQ(JudgeHealth(rules, look, {}).Restart.has_value(), c.Counts) << c.Running.count();
    }
}

TEST(HealthJudge, TheGraceIsAMinuteUnlessSaidOtherwise) {
    THealthLook look = WithMemory(100 * kMegabyte);
    look.Running = 59s;
    EXPECT_FALSE(JudgeHealth(Rules("memory=10 failures=1"), look, {}).Restart);
    look.Running = 60s;
    EXPECT_TRUE(JudgeHealth(Rules("memory=10 failures=1"), look, {}).Restart);
    look.Running = 0s;
    EXPECT_TRUE(JudgeHealth(Rules("memory=10 failures=1 grace=0"), look, {}).Restart);
}

// --- Each rule's texts ------------------------------------------------------------------------

TEST(HealthJudge, TheHeartbeatFailsWhenOlderThanItsLimitOrMissing) {
    struct Case {
        const char* Rules;
        std::optional<seconds> Age;
        const char* State;  // at the one look that acts ("" when it passes)
    };
    const Case cases[] = {
        {"heartbeat=C:\\b failures=1", 60s, ""},
        {"heartbeat=C:\\b failures=1", 61s, "No heartbeat for 61 s"},
        {"heartbeat=C:\\b failures=1 stale=120", 95s, ""},
        {"heartbeat=C:\\b failures=1 stale=30", 95s, "No heartbeat for 95 s"},
        {"heartbeat=C:\\b failures=1 stale=30", 3600s, "No heartbeat for 3,600 s"},
        {"heartbeat=C:\\b failures=1", -5s, ""},
        {"heartbeat=C:\\b failures=1", std::nullopt, "No heartbeat file"},
    };
    for (const Case& c : cases) {
        THealthLook look = Look();
        look.HeartbeatAge = c.Age;
        const THealthVerdict verdict = JudgeHealth(Rules(c.Rules), look, {});
        EXPECT_EQ(verdict.State, c.State) << c.Rules;
        EXPECT_EQ(verdict.Restart.has_value(), *c.State != '\0') << c.Rules;
        if (verdict.Restart) {
            EXPECT_EQ(*verdict.Restart, THealthReason::Heartbeat);
            EXPECT_EQ(verdict.History, "Restarted: n" + std::string(c.State).substr(1));
        }
    }
}

TEST(HealthJudge, ThePortFailsWhenNothingListensOnIt) {
    const TPortSet listening = {80, 443, 8081};
    THealthLook look = Look();
    look.ListeningPorts = &listening;
    const THealthVerdict closed = JudgeHealth(Rules("port=8080 failures=1"), look, {});
    EXPECT_EQ(closed.State, "Port 8080 closed");
    EXPECT_EQ(closed.History, "Restarted: port 8080 closed");
    EXPECT_EQ(closed.Restart, THealthReason::Port);
    EXPECT_FALSE(JudgeHealth(Rules("port=443 failures=1"), look, {}).Restart);
}

TEST(HealthJudge, TheAddressMustAnswerWithASuccessOrARedirect) {
    struct Case {
        TAddressAnswer Answer;
        const char* State;
    };
    const Case cases[] = {
        {{200, false, ""}, ""},
        {{204, false, ""}, ""},
        {{302, false, ""}, ""},
        {{399, false, ""}, ""},
        {{199, false, ""}, "Address answered 199"},
        {{404, false, ""}, "Address answered 404"},
        {{503, false, ""}, "Address answered 503"},
        {{std::nullopt, true, "The operation timed out"}, "Address did not answer in 7 s"},
        {{std::nullopt, false, "Cannot connect"}, "Address not reached: Cannot connect"},
        {{std::nullopt, false, ""}, "Address not reached"},
    };
    for (const Case& c : cases) {
        THealthLook look = Look();
        look.Address = c.Answer;
        const THealthVerdict verdict = JudgeHealth(Rules("url=http://h/ timeout=7 failures=1"), look, {});
        EXPECT_EQ(verdict.State, c.State);
        EXPECT_EQ(verdict.Restart.has_value(), *c.State != '\0') << c.State;
        if (verdict.Restart) {
            EXPECT_EQ(*verdict.Restart, THealthReason::Address);
            EXPECT_EQ(verdict.History, "Restarted: a" + std::string(c.State).substr(1));
        }
    }
}

// The worker's answer comes between looks: it counts once, and only its text stays after that.
TEST(HealthJudge, AnAddressAnswerCountsOnlyAtTheLookAfterItCame) {
    const TRules rules = Rules("url=http://h/ failures=2");
    THealthLook fresh = Look();
    fresh.Address = TAddressAnswer{503, false, ""};
    THealthLook old = fresh;
    old.AddressIsNew = false;
    const auto verdicts = Looks(rules, {fresh, old, old, fresh});
    EXPECT_EQ(verdicts[1].Counts.Address, 1u);
    EXPECT_EQ(verdicts[2].State, "Address answered 503 (1 of 2)");
    EXPECT_FALSE(verdicts[2].Restart);
    EXPECT_TRUE(verdicts[3].Restart);
    // An old answer that was good says nothing.
    THealthLook oldGood = Look();
    oldGood.Address = TAddressAnswer{200, false, ""};
    oldGood.AddressIsNew = false;
    EXPECT_EQ(JudgeHealth(rules, oldGood, {}).State, "");
}

// When several act at one look, the first in the order memory, heartbeat, port, address is the
// reason, and every count starts over.
TEST(HealthJudge, TheFirstRuleThatActsGivesTheReason) {
    const TPortSet none;
    THealthLook look = WithMemory(50 * kMegabyte);
    look.ListeningPorts = &none;
    look.HeartbeatAge = 500s;
    const THealthVerdict verdict =
        JudgeHealth(Rules("memory=10 heartbeat=C:\\b port=1 failures=2"), look, {0, 1, 1, 0});
    EXPECT_EQ(verdict.Restart, THealthReason::Heartbeat);
    EXPECT_EQ(verdict.Counts, THealthCounts{});
}

// --- Timed restarts ---------------------------------------------------------------------------

// daily=04:00: once a day at the first look at or after 04:00, of a program started before then.
TEST(HealthJudge, TheDailyRestartComesOnceAtTheFirstLookAfterItsTime) {
    const TRules rules = Rules("daily=04:00");
    struct Case {
        seconds TimeOfDay;
        seconds Running;
        bool Restarts;
    };
    const Case cases[] = {
        {3h + 59min, 5h, false},     // before the time
        {4h, 5h, true},              // at the time
        {4h + 10min, 5h, true},      // the first look after it
        {9h, 30h, true},             // a look late in the day, of a program running since yesterday
        {4h + 10min, 9min, false},   // started after 04:00 today: restarted already, or new
        {4h + 10min, 10min, false},  // started at 04:00 exactly
        {23h, 42h, true},            // started at 05:00 yesterday, no look since 04:00 today
        {23h, 18h, false},           // started at 05:00 today
        {1h, 30h, false},            // after midnight, before the time
    };
    for (const Case& c : cases) {
        THealthLook look = Look();
        look.TimeOfDay = c.TimeOfDay;
        look.Running = c.Running;
        const THealthVerdict verdict = JudgeHealth(rules, look, {});
        EXPECT_EQ(verdict.Restart.has_value(), c.Restarts) << c.TimeOfDay.count() << " " << c.Running.count();
        if (verdict.Restart) {
            EXPECT_EQ(*verdict.Restart, THealthReason::Schedule);
            EXPECT_EQ(verdict.History, "Restarted: daily at 04:00");
        } else {
            EXPECT_EQ(verdict.State, "Restart at 04:00");
        }
    }
}

TEST(HealthJudge, EveryRestartsAfterRunningThatLong) {
    const TRules rules = Rules("every=24");
    THealthLook look = Look();
    look.TimeOfDay = 10h + 30min;
    look.Running = 24h - 1s;
    const THealthVerdict before = JudgeHealth(rules, look, {});
    EXPECT_FALSE(before.Restart);
    EXPECT_EQ(before.State, "Restart at 10:31");  // the next full minute
    look.Running = 24h;
    const THealthVerdict due = JudgeHealth(rules, look, {});
    EXPECT_EQ(due.Restart, THealthReason::Schedule);
    EXPECT_EQ(due.History, "Restarted: after running 24 h");
    // More than a day away: no time to name.
    look.Running = 1h;
    EXPECT_EQ(JudgeHealth(Rules("every=48"), look, {}).State, "");
    // The sooner of both is named.
    look.TimeOfDay = 23h;
    look.Running = 18h;  // started at 05:00, after the daily time
    EXPECT_EQ(JudgeHealth(Rules("every=20 daily=04:00"), look, {}).State, "Restart at 01:00");
    EXPECT_EQ(JudgeHealth(Rules("every=24 daily=00:30"), look, {}).State, "Restart at 00:30");
}

TEST(HealthJudge, ARuleThatActsComesBeforeATimedRestartAndACountingOneAfter) {
    THealthLook look = WithMemory(50 * kMegabyte);
    look.TimeOfDay = 4h;
    look.Running = 5h;
    EXPECT_EQ(JudgeHealth(Rules("memory=10 failures=1 daily=04:00"), look, {}).Restart,
              THealthReason::Memory);
    const THealthVerdict timed = JudgeHealth(Rules("memory=10 failures=3 daily=04:00"), look, {});
    EXPECT_EQ(timed.Restart, THealthReason::Schedule);
    EXPECT_EQ(timed.Counts, THealthCounts{});
}

TEST(HealthJudge, NoRulesSayNothing) {
    const THealthVerdict verdict = JudgeHealth(TRules{}, WithMemory(1ULL << 40), {});
    EXPECT_FALSE(verdict.Restart);
    EXPECT_EQ(verdict.State, "");
    EXPECT_EQ(verdict.History, "");
}

}  // namespace
}  // namespace perdurix
