// The launcher's rules, the window match and the restart policy: what the watch thread decides
// without looking at the system.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/engine/launcher.h"
#include "core/engine/restart_policy.h"
#include "core/engine/system_look.h"
#include "core/engine/window_match.h"
#include "engine_fixtures.h"

namespace perdurix {
namespace {

using namespace engine_tests;

// --- Launcher -------------------------------------------------------------------------------

TEST(Launcher, SplitsTheStartTextAndChoosesTheDirectory) {
    using Mode = TStartDirectoryMode;
    struct Case {
        std::string startfile, startdir;
        Mode mode;
        std::string file, parameters;
        std::optional<std::string> directory;
    };
    const std::vector<Case> cases = {
        {"C:\\Tools\\app.exe", "", Mode::UseExecutableDirectory, "C:\\Tools\\app.exe", "", "C:\\Tools"},
        {"C:\\Tools\\app.exe", "", Mode::RunWithoutStartDirectory, "C:\\Tools\\app.exe", "", std::nullopt},
        {"C:\\app.exe", "", Mode::UseExecutableDirectory, "C:\\app.exe", "", "C:\\"},
        {"C:app.exe", "", Mode::UseExecutableDirectory, "C:app.exe", "", "C:"},
        {"app.exe", "", Mode::UseExecutableDirectory, "app.exe", "", ""},
        {"C:/Tools/app.exe", "", Mode::UseExecutableDirectory, "C:/Tools/app.exe", "", "C:"},
        {"\"C:\\Program Files\\App\\app.exe\" -silent", "", Mode::UseExecutableDirectory,
         "C:\\Program Files\\App\\app.exe", " -silent", "C:\\Program Files\\App"},
        {"\"C:\\App\\app.exe\" -name \"x y\"", "", Mode::UseExecutableDirectory, "C:\\App\\app.exe",
         " -name \"x y\"", "C:\\App"},
        {"\"C:\\App\\app.exe\"", "", Mode::UseExecutableDirectory, "C:\\App\\app.exe", "", "C:\\App"},
        {"\"C:\\App\\app.exe -x", "", Mode::UseExecutableDirectory, "", "C:\\App\\app.exe -x", ""},
        {"C:\\App\\app.exe -x", "", Mode::RunWithoutStartDirectory, "C:\\App\\app.exe -x", "", std::nullopt},
        {"C:\\Tools\\app.exe", "D:\\Work", Mode::RunWithoutStartDirectory, "C:\\Tools\\app.exe", "",
         "D:\\Work"},
        {"C:\\Tools\\app.exe", "D:\\Work", Mode::UseExecutableDirectory, "C:\\Tools\\app.exe", "",
         "D:\\Work"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.startfile + " | " + c.startdir);
        const TLaunch launch = PlanLaunch(c.startfile, c.startdir, c.mode);
        EXPECT_EQ(launch.File, c.file);
        EXPECT_EQ(launch.Parameters, c.parameters);
        EXPECT_EQ(launch.Directory, c.directory);
        EXPECT_EQ(StartPath(c.startfile), c.file);
    }
}

// The parameters begin after the quote that closes the path, so quoted arguments survive.
TEST(Launcher, KeepsQuotedArgumentsAfterAQuotedPath) {
    struct Case {
        std::string startfile, parameters;
    };
    const std::vector<Case> cases = {
        {"\"C:\\App\\app.exe\" -name \"x y\"", " -name \"x y\""},
        {"\"C:\\App\\app.exe\" \"a b\" \"c\"", " \"a b\" \"c\""},
        {"\"C:\\App\\app.exe\" -x \"open", " -x \"open"},
        {"\"C:\\App\\app.exe\"\"x\"", "\"x\""},
        {"\"C:\\App\\app.exe\" -x \"\"", " -x \"\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.startfile);
        const TLaunch launch = PlanLaunch(c.startfile, "", TStartDirectoryMode::UseExecutableDirectory);
        EXPECT_EQ(launch.File, "C:\\App\\app.exe");
        EXPECT_EQ(launch.Parameters, c.parameters);
        EXPECT_EQ(launch.Directory, "C:\\App");
    }
}

// A start text whose only double quotes are those around the path (or one that opens a quote
// and never closes it, or none at all) splits as it always has.
TEST(Launcher, SplitsTextsWithoutQuotedArgumentsAsBefore) {
    struct Case {
        std::string startfile, file, parameters, directory;
    };
    const std::vector<Case> cases = {
        {"\"C:\\Program Files\\App\\app.exe\"", "C:\\Program Files\\App\\app.exe", "",
         "C:\\Program Files\\App"},
        {"\"C:\\App\\app.exe\" -silent", "C:\\App\\app.exe", " -silent", "C:\\App"},
        {"\"C:\\App\\app.exe\"   -a  -b ", "C:\\App\\app.exe", "   -a  -b ", "C:\\App"},
        {"\"C:\\App\\app.exe\"-x", "C:\\App\\app.exe", "-x", "C:\\App"},
        {"\"C:\\App\\app.exe\" C:\\Data\\in.txt /o:D:\\", "C:\\App\\app.exe", " C:\\Data\\in.txt /o:D:\\",
         "C:\\App"},
        {"\"C:\\Käse\\app.exe\" --title Käse", "C:\\Käse\\app.exe", " --title Käse", "C:\\Käse"},
        {"\"app.exe\" /s", "app.exe", " /s", ""},
        {"\"C:app.exe\" /s", "C:app.exe", " /s", "C:"},
        {"\"\"", "", "", ""},
        {"\"\" -x", "", " -x", ""},
        {"\"", "", "", ""},
        {"\"C:\\App\\app.exe -x", "", "C:\\App\\app.exe -x", ""},
        {"C:\\App\\app.exe -x", "C:\\App\\app.exe -x", "", "C:\\App"},
        {"C:\\App\\app.exe", "C:\\App\\app.exe", "", "C:\\App"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.startfile);
        const TLaunch launch = PlanLaunch(c.startfile, "", TStartDirectoryMode::UseExecutableDirectory);
        EXPECT_EQ(launch.File, c.file);
        EXPECT_EQ(launch.Parameters, c.parameters);
        EXPECT_EQ(launch.Directory, c.directory);
        EXPECT_EQ(StartPath(c.startfile), c.file);
    }
}

TEST(Launcher, QuotedNameRefusesANameThatWouldEndItsQuotes) {
    EXPECT_EQ(QuotedName("Spooler"), "\"Spooler\"");
    EXPECT_EQ(QuotedName("my app.exe"), "\"my app.exe\"");
    EXPECT_EQ(QuotedName("x\" /y \""), std::nullopt);
}

// taskkill /IM takes "*" and "?" for wildcards and a double quote ends the quoted name: such a
// name is never handed to it, and the reason names the name and the character.
TEST(Launcher, TaskkillParametersRefuseQuotesAndWildcards) {
    struct Case {
        std::string name;
        std::optional<std::string> parameters;
        std::string because;  // part of the refusal
    };
    const std::vector<Case> cases = {
        {"notepad.exe", "/F /IM \"notepad.exe\"", ""},   {"my app.exe", "/F /IM \"my app.exe\"", ""},
        {"*", std::nullopt, "\"*\" or \"?\""},           {"note*", std::nullopt, "\"*\" or \"?\""},
        {"n?tepad.exe", std::nullopt, "\"*\" or \"?\""}, {"a\" /PID 4 \"", std::nullopt, "double quote"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TaskkillParameters(c.name), c.parameters);
        if (!c.parameters) {
            const std::string refusal = TaskkillRefusal(c.name);
            EXPECT_TRUE(refusal.starts_with("Nothing ended: ")) << refusal;
            EXPECT_TRUE(refusal.ends_with(": " + c.name)) << refusal;
            EXPECT_NE(refusal.find(c.because), std::string::npos) << refusal;
        }
    }
}

// --- Window match ---------------------------------------------------------------------------

TEST(WindowMatch, WholeFileNameWithAsciiFolding) {
    const std::vector<TRunningWindow> windows = {
        {"Untitled - Notepad", "C:\\Windows\\notepad.exe", 11},
        {"Tool", "D:tool.exe", 12},
        {"Bare", "bare.exe", 13},
        {"No file", "", 14},
    };
    struct Case {
        std::string name;
        int32_t handle;  // 0: no match
    };
    const std::vector<Case> cases = {
        {"notepad.exe", 11}, {"NOTEPAD.EXE", 11}, {"pad.exe", 0}, {"C:\\Windows\\notepad.exe", 0},
        {"tool.exe", 12},    {"bare.exe", 13},    {"", 0},        {"missing.exe", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TRunningWindow* match = MatchWindow(windows, c.name);
        EXPECT_EQ(match == nullptr ? 0 : match->FHandle, c.handle);
    }
}

// The whole-name rule stays; only the letters compare as Windows compares file names.
TEST(WindowMatch, LettersCompareAsWindowsComparesFileNames) {
    const std::vector<TRunningWindow> windows = {
        {"Helper", "C:\\Apps\\h\xC3\xA9lper.exe", 21},
        {"Kiyi", "C:\\Apps\\k\xC4\xB1y\xC4\xB1.exe", 22},
    };
    struct Case {
        std::string name;
        int32_t handle;  // 0: no match
    };
    const std::vector<Case> cases = {
        {"H\xC3\x89LPER.EXE", 21}, {"h\xC3\xA9lper.exe", 21},      {"\xC3\x89LPER.EXE", 0},
        {"HELPER.EXE", 0},         {"k\xC4\xB1y\xC4\xB1.EXE", 22}, {"KIYI.EXE", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TRunningWindow* match = MatchWindow(windows, c.name);
        EXPECT_EQ(match == nullptr ? 0 : match->FHandle, c.handle);
    }
}

// --- The restart policy ---------------------------------------------------------------------

// Each case is one program's life: how long each copy ran before it ended, and the wait before
// the next start. The first start again is at once; from the second quick exit in a row on the
// waits double; a run of 10 s or more starts the count over.
TEST(RestartPolicy, OnlyTheSecondAndLaterQuickExitsInARowWait) {
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    struct Step {
        milliseconds ranFor, wait;
    };
    struct Case {
        const char* what;
        milliseconds period;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"ran 2 s, again and again",
         seconds(60),
         {{seconds(2), seconds(0)},
          {seconds(2), seconds(1)},
          {seconds(2), seconds(2)},
          {seconds(0), seconds(4)},
          {seconds(2), seconds(8)}}},
        {"ran 9 s: still quick",
         seconds(60),
         {{seconds(9), seconds(0)}, {milliseconds(9999), seconds(1)}, {seconds(9), seconds(2)}}},
        {"ran 10 s: the count starts over",
         seconds(60),
         {{seconds(2), seconds(0)},
          {seconds(2), seconds(1)},
          {seconds(2), seconds(2)},
          {seconds(10), seconds(0)},
          {seconds(2), seconds(0)},
          {seconds(2), seconds(1)}}},
        {"ran 60 s",
         seconds(60),
         {{seconds(60), seconds(0)},
          {seconds(60), seconds(0)},
          {seconds(1), seconds(0)},
          {seconds(1), seconds(1)}}},
        {"the doubling stops before a wait passes the period",
         seconds(10),
         {{seconds(0), seconds(0)},
          {seconds(0), seconds(1)},
          {seconds(0), seconds(2)},
          {seconds(0), seconds(4)},
          {seconds(0), seconds(8)},
          {seconds(0), seconds(8)},
          {seconds(0), seconds(8)}}},
        {"a period of exactly a doubled wait is reached",
         seconds(4),
         {{seconds(0), seconds(0)},
          {seconds(0), seconds(1)},
          {seconds(0), seconds(2)},
          {seconds(0), seconds(4)},
          {seconds(0), seconds(4)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TRestartPolicy policy;
        auto now = TClock::now();
        EXPECT_EQ(policy.WaitBeforeRestart(now, c.period), milliseconds(0)) << "never started by us";
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            policy.Started(now);
            now += c.steps[i].ranFor;
            EXPECT_EQ(policy.WaitBeforeRestart(now, c.period), c.steps[i].wait);
            now += c.steps[i].wait;
        }
    }
    // A first wait longer than the period is kept: the periodic cycle cuts it short anyway.
    TRestartTimings longFirst;
    longFirst.FirstWait = seconds(20);
    TRestartPolicy policy(longFirst);
    const auto t0 = TClock::now();
    policy.Started(t0);
    EXPECT_EQ(policy.WaitBeforeRestart(t0 + seconds(1), seconds(10)), seconds(0));
    policy.Started(t0 + seconds(1));
    EXPECT_EQ(policy.WaitBeforeRestart(t0 + seconds(2), seconds(10)), seconds(20));
}

}  // namespace
}  // namespace perdurix
