#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/app/guardian.h"
#include "core/app/single_instance.h"

namespace perdurix {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

TEST(GuardianBackoff, WaitsFollowHowLongEachRunLasted) {
    struct TCase {
        const char* Name;
        std::vector<milliseconds> Runs;
        std::vector<milliseconds> Waits;
    };
    const std::vector<TCase> cases = {
        {"ended after 2 s three times", {2s, 2s, 2s}, {1s, 2s, 4s}},
        {"a run of 10 s starts again at once", {10s}, {0s}},
        {"long runs never wait", {1h, 10s, 24h}, {0s, 0s, 0s}},
        {"a long run starts the count over", {2s, 2s, 2s, 15s, 2s, 2s}, {1s, 2s, 4s, 0s, 1s, 2s}},
        {"just under 10 s is a quick end", {9999ms, 9999ms}, {1s, 2s}},
        {"a failed start counts as a quick end", {0ms, 0ms, 0ms, 0ms}, {1s, 2s, 4s, 8s}},
        {"the wait stops growing at 5 minutes",
         {1s, 1s, 1s, 1s, 1s, 1s, 1s, 1s, 1s, 1s, 1s},
         {1s, 2s, 4s, 8s, 16s, 32s, 64s, 128s, 256s, 300s, 300s}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TGuardianBackoff backoff;
        std::vector<milliseconds> waits;
        for (const milliseconds run : c.Runs) {
            waits.push_back(backoff.Ended(run));
        }
        EXPECT_EQ(waits, c.Waits);
    }
}

// It never gives up: after months of quick ends it still starts Perdurix every 5 minutes.
TEST(GuardianBackoff, NeverGivesUpNorOverflows) {
    TGuardianBackoff backoff;
    for (int i = 0; i < 100000; ++i) {
        const milliseconds wait = backoff.Ended(500ms);
        ASSERT_GT(wait, 0ms) << i;
        ASSERT_LE(wait, milliseconds(5min)) << i;
    }
    EXPECT_EQ(backoff.Ended(500ms), milliseconds(5min));
    EXPECT_EQ(backoff.Ended(10s), 0ms);
    EXPECT_EQ(backoff.Ended(500ms), 1s);
}

TEST(GuardianRestartDelay, AtMostOnceInTenSeconds) {
    struct TCase {
        std::optional<milliseconds> Since;
        milliseconds Delay;
    };
    const std::vector<TCase> cases = {
        {std::nullopt, 0ms}, {0ms, 10s}, {3s, 7s},   {9999ms, 1ms},
        {10s, 0ms},          {1h, 0ms},  {-5s, 10s},  // a clock that went back
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Since ? std::to_string(c.Since->count()) + " ms" : "no restart yet");
        EXPECT_EQ(GuardianRestartDelay(c.Since), c.Delay);
    }
}

TEST(GuardianNames, OneEventPerFolderAndProcessInTheSessionsNamespace) {
    const std::string key = DataFolderKey("C:\\Tools\\Perdurix\\");
    const std::string name = DeliberateEndEventName(key, 4242);
    EXPECT_EQ(name, "Local\\Perdurix.Guard." + DataFolderHash(key) + ".4242");
    // Named from the folder's key, as the one-instance lock is: every spelling gives one name.
    EXPECT_EQ(DeliberateEndEventName(DataFolderKey("c:/tools/perdurix"), 4242), name);
    const std::set<std::string> names = {
        name,
        DeliberateEndEventName(key, 4243),
        DeliberateEndEventName(DataFolderKey("C:\\Tools\\Perdurix2"), 4242),
        DeliberateEndEventName(DataFolderKey("D:\\Tools\\Perdurix"), 4242),
    };
    EXPECT_EQ(names.size(), 4u);
    // No backslash after the namespace, whatever the folder holds.
    const std::string longName = DeliberateEndEventName("C:\\" + std::string(500, 'X') + "\\Y", 1);
    EXPECT_EQ(longName.find('\\', 6), std::string::npos);
    EXPECT_LT(longName.size(), 64u);
}

TEST(GuardianCommandLine, QuotesArgumentsAsTheSystemSplitsThem) {
    struct TCase {
        const char* Argument;
        const char* Quoted;
    };
    const std::vector<TCase> cases = {
        {"C:\\Program Files\\Perdurix\\perdurix.exe", "\"C:\\Program Files\\Perdurix\\perdurix.exe\""},
        {"C:\\", "\"C:\\\\\""},  // a closing backslash would escape the quote
        {"\\\\server\\share\\", "\"\\\\server\\share\\\\\""},
        {"", "\"\""},
        {"a\"b", "\"a\\\"b\""},
        {"a\\\"b", "\"a\\\\\\\"b\""},
        {"C:\\Café", "\"C:\\Café\""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Argument);
        EXPECT_EQ(QuoteArgument(c.Argument), c.Quoted);
    }
}

TEST(GuardianCommandLine, GuardCommandIsBuiltAndReadBack) {
    EXPECT_EQ(GuardCommandLine("C:\\Tools\\Perdurix\\perdurix.exe", 1234, "C:\\TOOLS\\PERDURIX"),
              "\"C:\\Tools\\Perdurix\\perdurix.exe\" /guard 1234 \"C:\\TOOLS\\PERDURIX\"");

    const std::optional<TGuardCommand> read = ParseGuardCommand({"/guard", "4294967295", "C:\\Data Folder"});
    ASSERT_TRUE(read);
    EXPECT_EQ(read->ProcessId, 4294967295u);
    EXPECT_EQ(read->DataFolder, "C:\\Data Folder");

    const std::vector<std::vector<std::string>> notGuard = {
        {},
        {"/auto"},
        {"/guard"},
        {"/guard", "1234"},
        {"/guard", "1234", ""},
        {"/guard", "0", "C:\\X"},
        {"/guard", "4294967296", "C:\\X"},
        {"/guard", "-1", "C:\\X"},
        {"/guard", "12a", "C:\\X"},
        {"/guard", "", "C:\\X"},
        {"/GUARDIAN", "12", "C:\\X"},
        {"/guard", "12", "C:\\X", "more"},
        {"C:\\X", "/guard", "12"},
    };
    for (const auto& arguments : notGuard) {
        SCOPED_TRACE(arguments.empty() ? "nothing"
                                       : arguments[0] + " ... (" + std::to_string(arguments.size()) + ")");
        EXPECT_FALSE(ParseGuardCommand(arguments));
    }
}

TEST(GuardianCommandLine, RestartCommandCarriesTheFacts) {
    const std::string exe = "C:\\Tools\\perdurix.exe";
    EXPECT_EQ(RestartCommandLine(exe, {3221225477u, 77}),
              "\"C:\\Tools\\perdurix.exe\" /auto /restarted 3221225477 /guardian 77");
    EXPECT_EQ(RestartCommandLine(exe, {std::nullopt, 77}),
              "\"C:\\Tools\\perdurix.exe\" /auto /restarted /guardian 77");

    struct TCase {
        std::vector<std::string> Arguments;
        std::optional<TRestartFacts> Facts;
    };
    const std::vector<TCase> cases = {
        {{"/auto", "/restarted", "1", "/guardian", "77"}, TRestartFacts{1, 77}},
        {{"/auto", "/restarted", "0", "/guardian", "77"}, TRestartFacts{0, 77}},
        {{"/auto", "/restarted", "/guardian", "77"}, TRestartFacts{std::nullopt, 77}},
        {{"/auto", "/restarted", "3221225477"}, TRestartFacts{3221225477u, std::nullopt}},
        {{"/auto", "/restarted"}, TRestartFacts{}},
        {{"/auto", "/restarted", "x1", "/guardian", "seven"}, TRestartFacts{}},
        {{"/auto", "/restarted", "1", "/guardian"}, TRestartFacts{1, std::nullopt}},
        {{"/auto"}, std::nullopt},
        {{}, std::nullopt},
        {{"/guard", "12", "C:\\X"}, std::nullopt},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Arguments.size());
        EXPECT_EQ(ParseRestartFacts(c.Arguments), c.Facts);
    }
}

TEST(GuardianDeliberateEnd, EveryReasonHasItsText) {
    const std::vector<TDeliberateEnd> reasons = {TDeliberateEnd::Exit, TDeliberateEnd::ResetToDefaults,
                                                 TDeliberateEnd::OptionOff, TDeliberateEnd::SessionEnd,
                                                 TDeliberateEnd::FolderTaken};
    std::set<std::string> texts;
    for (const TDeliberateEnd reason : reasons) {
        texts.insert(DeliberateEndText(reason));
    }
    EXPECT_EQ(texts.size(), reasons.size());
    EXPECT_EQ(texts.count(""), 0u);
}

}  // namespace
}  // namespace perdurix
