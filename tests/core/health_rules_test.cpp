#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/health/health_text.h"
#include "core/health/rules.h"

namespace perdurix {
namespace {

TRules Parsed(const std::string& text) {
    const TParsedRules parsed = ParseRules(text);
    EXPECT_TRUE(parsed.Understood()) << text << ": not understood: " << parsed.NotUnderstood;
    return parsed.Rules;
}

// --- Reading ---------------------------------------------------------------------------------

TEST(HealthRules, AnEmptyOrBlankFieldHoldsNoRules) {
    for (const char* text : {"", " ", "\t  \t"}) {
        const TParsedRules parsed = ParseRules(text);
        EXPECT_TRUE(parsed.Understood()) << '[' << text << ']';
        EXPECT_TRUE(parsed.Rules.Empty()) << '[' << text << ']';
    }
}

TEST(HealthRules, ReadsEveryKeyIntoItsTypedRule) {
    const TRules rules = Parsed(
        "memory=1500 heartbeat=C:\\run\\beat.txt stale=90 port=8080 url=https://127.0.0.1:8443/health "
        "timeout=7 daily=04:00 every=24 grace=30 failures=2 stopped=0|42|0xC0000005");
    EXPECT_EQ(rules.MemoryMb, 1500u);
    EXPECT_EQ(rules.Heartbeat, "C:\\run\\beat.txt");
    EXPECT_EQ(rules.StaleSeconds, 90u);
    EXPECT_EQ(rules.Port, 8080);
    EXPECT_EQ(rules.Url, "https://127.0.0.1:8443/health");
    EXPECT_EQ(rules.TimeoutSeconds, 7u);
    EXPECT_EQ(rules.Daily, (TTimeOfDay{4, 0}));
    EXPECT_EQ(rules.EveryHours, 24u);
    EXPECT_EQ(rules.GraceSeconds, 30u);
    EXPECT_EQ(rules.Failures, 2u);
    EXPECT_EQ(rules.StoppedCodes, (std::vector<uint32_t>{0, 42, 0xC0000005}));
}

TEST(HealthRules, ValuesLeftOutTakeTheDefaults) {
    const TRules rules = Parsed("heartbeat=C:\\beat.txt url=http://localhost/");
    EXPECT_EQ(rules.Stale(), 60u);
    EXPECT_EQ(rules.Timeout(), 5u);
    EXPECT_EQ(rules.Grace(), 60u);
    EXPECT_EQ(rules.FailuresToAct(), 3u);
    EXPECT_FALSE(rules.StaleSeconds.has_value());
}

TEST(HealthRules, ReadsTheFormsEachValueMayTake) {
    struct Case {
        const char* Text;
        TRules Expected;
    };
    TRules quotedPath;
    quotedPath.Heartbeat = "C:\\My Files\\beat.txt";
    TRules quotedNoBlank;
    quotedNoBlank.Port = 80;
    TRules upperKeys;
    upperKeys.MemoryMb = 12;
    upperKeys.Url = "HTTPS://Example.com/a?b=c";
    TRules edges;
    edges.Port = 65535;
    edges.Daily = TTimeOfDay{23, 59};
    edges.GraceSeconds = 0;
    edges.StoppedCodes = {4294967295u, 0xFFFFFFFFu, 10};
    TRules shortHour;
    shortHour.Daily = TTimeOfDay{4, 5};
    shortHour.MemoryMb = 7;
    TRules tabs;
    tabs.Port = 1;
    tabs.Failures = 1;
    const Case cases[] = {
        {"heartbeat=\"C:\\My Files\\beat.txt\"", quotedPath},
        {"port=\"80\"", quotedNoBlank},
        {"MEMORY=12 Url=HTTPS://Example.com/a?b=c", upperKeys},
        {"port=65535 daily=23:59 grace=0 stopped=4294967295|0xffffffff|0x0000000A", edges},
        {"daily=4:05 memory=007", shortHour},
        {"\tport=1\t\tfailures=1 ", tabs},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Parsed(c.Text), c.Expected) << c.Text;
    }
}

// A word that cannot be read is named as it stands, and the entry keeps no rule at all.
TEST(HealthRules, NamesTheFirstWordNotUnderstoodAndKeepsNoRule) {
    struct Case {
        const char* Text;
        const char* Word;
    };
    const Case cases[] = {
        // unknown keys, and words that are no key=value
        {"memory=100 colour=red port=80", "colour=red"},
        {"memory", "memory"},
        {"=5", "=5"},
        // numbers
        {"memory=0", "memory=0"},
        {"memory=-5", "memory=-5"},
        {"memory=1.5", "memory=1.5"},
        {"memory=", "memory="},
        {"memory=4294967296", "memory=4294967296"},
        {"memory=1500MB", "memory=1500MB"},
        {"failures=0", "failures=0"},
        {"every=0", "every=0"},
        {"heartbeat=x stale=0", "stale=0"},
        {"url=http://a timeout=0", "timeout=0"},
        {"url=http://a timeout=601", "timeout=601"},
        {"grace=+5", "grace=+5"},
        // ports
        {"port=0", "port=0"},
        {"port=65536", "port=65536"},
        {"port=http", "port=http"},
        // times of day
        {"daily=24:00", "daily=24:00"},
        {"daily=12:60", "daily=12:60"},
        {"daily=1200", "daily=1200"},
        {"daily=12:5", "daily=12:5"},
        {"daily=:30", "daily=:30"},
        {"daily=123:00", "daily=123:00"},
        // addresses
        {"url=ftp://host/", "url=ftp://host/"},
        {"url=www.example.com", "url=www.example.com"},
        {"url=http://", "url=http://"},
        // paths
        {"heartbeat=", "heartbeat="},
        {"heartbeat=\"\"", "heartbeat=\"\""},
        // exit codes
        {"stopped=", "stopped="},
        {"stopped=1||2", "stopped=1||2"},
        {"stopped=1|", "stopped=1|"},
        {"stopped=-1", "stopped=-1"},
        {"stopped=4294967296", "stopped=4294967296"},
        {"stopped=0x100000000", "stopped=0x100000000"},
        {"stopped=0x", "stopped=0x"},
        {"stopped=0xG1", "stopped=0xG1"},
        // quotes
        {"heartbeat=\"C:\\My Files\\beat.txt", "heartbeat=\"C:\\My Files\\beat.txt"},
        {"heartbeat=\"C:\\a\"b port=80", "heartbeat=\"C:\\a\"b"},
        {"heartbeat=C:\\a\"b\" port=80", "heartbeat=C:\\a\"b\""},
        {"\"port=80\"", "\"port=80\""},
        // a key twice: which one was meant is not known
        {"port=80 memory=5 port=81", "port=81"},
        {"port=80 PORT=80", "PORT=80"},
        // a limit without its rule
        {"stale=30", "stale=30"},
        {"port=80 timeout=9", "timeout=9"},
        // the first of several
        {"port=99999 memory=0", "port=99999"},
    };
    for (const Case& c : cases) {
        const TParsedRules parsed = ParseRules(c.Text);
        EXPECT_EQ(parsed.NotUnderstood, c.Word) << c.Text;
        EXPECT_FALSE(parsed.Understood()) << c.Text;
        EXPECT_TRUE(parsed.Rules.Empty()) << c.Text;
    }
}

TEST(HealthRules, TheStateNamesTheWordNotUnderstood) {
    EXPECT_EQ(NotUnderstoodText(ParseRules("port=80 colour=\"dark red\"").NotUnderstood),
              "Rules not understood: colour=\"dark red\"");
}

// --- Writing ---------------------------------------------------------------------------------

TEST(HealthRules, WritesTheKeysInOneOrderAndQuotesValuesWithBlanks) {
    EXPECT_EQ(FormatRules(TRules{}), "");
    EXPECT_EQ(
        FormatRules(Parsed("stopped=0xC0000005|3 failures=2 grace=0 every=12 daily=4:00 timeout=9 "
                           "url=\"http://h/a b\" PORT=0080 stale=5 heartbeat=\"C:\\A B\\x\" memory=01500")),
        "memory=1500 heartbeat=\"C:\\A B\\x\" stale=5 port=80 url=\"http://h/a b\" timeout=9 daily=04:00 "
        "every=12 grace=0 failures=2 stopped=0xC0000005|3");
}

TEST(HealthRules, WhatIsWrittenReadsBackAsTheSameRules) {
    const char* fields[] = {
        "memory=1",
        "heartbeat=\"C:\\Program Files\\App\\beat\" stale=4294967295",
        "port=65535 url=https://h:1/x?y=z timeout=600",
        "daily=00:00 every=1",
        "stopped=0|65535|65536|0xFFFFFFFF grace=0",
        "heartbeat=\"\tC:\\tab\" failures=9",
    };
    for (const char* field : fields) {
        const TRules rules = Parsed(field);
        const std::string written = FormatRules(rules);
        EXPECT_EQ(Parsed(written), rules) << field << " -> " << written;
        EXPECT_EQ(FormatRules(Parsed(written)), written) << field;
    }
}

// --- Texts -----------------------------------------------------------------------------------

TEST(HealthText, SetsThousandsApartWithCommas) {
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1,000"},
        {1620, "1,620"},
        {999999, "999,999"},
        {1000000, "1,000,000"},
        {18446744073709551615ULL, "18,446,744,073,709,551,615"},
    };
    for (const auto& [number, text] : cases) {
        EXPECT_EQ(WithThousands(number), text) << number;
    }
}

TEST(HealthText, ExitCodesOfTheSystemAreWrittenInHexadecimal) {
    EXPECT_EQ(FormatExitCode(42), "42");
    EXPECT_EQ(FormatExitCode(65535), "65535");
    EXPECT_EQ(FormatExitCode(65536), "0x00010000");
    EXPECT_EQ(FormatExitCode(0xC0000005), "0xC0000005");
}

TEST(HealthText, AnExitCodeOfTheRulesIsAStopOnPurpose) {
    const TRules rules = Parsed("stopped=42|0xC000013A");
    EXPECT_TRUE(StoppedOnPurpose(rules, 42));
    EXPECT_TRUE(StoppedOnPurpose(rules, 0xC000013A));
    EXPECT_FALSE(StoppedOnPurpose(rules, 0));
    EXPECT_FALSE(StoppedOnPurpose(TRules{}, 0));
    EXPECT_EQ(StoppedOnPurposeText(42), "Not started again: stopped on purpose, exit code 42");
    EXPECT_EQ(StoppedOnPurposeText(0xC000013A),
              "Not started again: stopped on purpose, exit code 0xC000013A");
}

}  // namespace
}  // namespace perdurix
