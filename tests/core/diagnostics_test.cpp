// The diagnostics channel: what a maintainer reads of the start, of each check cycle and of
// each error, and the channel's own rules.
#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/ports.h"
#include "core/sysinfo/system_error.h"
#include "fakes.h"

namespace perdurix {
namespace {

using testing::ControllerRig;
using testing::RecordingDiagnostics;

class ThrowingDiagnostics : public IDiagnostics {
  public:
    void Write(const std::string&) override { throw std::runtime_error("the channel is gone"); }
};

TEST(Diagnostics, LinesGoToTheChannelSetUpAndNowhereWithoutOne) {
    Diagnose("before any channel");  // nothing to write to, and nothing happens
    std::vector<std::string> outer;
    {
        RecordingDiagnostics first;
        Diagnose("one");
        {
            RecordingDiagnostics second;
            Diagnose("two");
            EXPECT_EQ(second.Lines(), std::vector<std::string>{"two"});
        }
        // The channel before comes back when the later one goes.
        Diagnose("three");
        outer = first.Lines();
    }
    EXPECT_EQ(outer, (std::vector<std::string>{"one", "three"}));
    Diagnose("after the channel went");
    EXPECT_EQ(SetDiagnostics(nullptr), nullptr);
}

TEST(Diagnostics, AChannelThatFailsDoesNotStopTheProgram) {
    ThrowingDiagnostics failing;
    IDiagnostics* before = SetDiagnostics(&failing);
    EXPECT_NO_THROW(Diagnose("lost"));
    EXPECT_EQ(SetDiagnostics(before), &failing);
}

TEST(Diagnostics, TheStartNamesTheVersionTheDataFolderAndTheEntries) {
    struct Case {
        const char* name;
        const char* list;
        const char* line;
    };
    const Case cases[] = {
        {"no list", nullptr, "start: Perdurix 3.4, data folder C:\\Tools\\Perdurix\\, 0 entries"},
        {"two entries and an empty row", "a.exe,C:\\a.exe,\r\n,,\r\nSpooler,[SERVICE],\r\n",
         "start: Perdurix 3.4, data folder C:\\Tools\\Perdurix\\, 2 entries"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingDiagnostics diagnostics;
        ControllerRig rig;
        if (c.list != nullptr) {
            rig.Files.Files[ControllerRig::ListPath()] = c.list;
        }
        ASSERT_TRUE(rig.Start());
        EXPECT_EQ(diagnostics.LinesFrom("start: "), std::vector<std::string>{c.line});
    }
}

TEST(Diagnostics, EachCycleTellsItsEntriesAndItsLength) {
    RecordingDiagnostics diagnostics;
    ControllerRig rig;
    rig.Files.Files[ControllerRig::ListPath()] =
        "a.exe,C:\\a.exe,\r\nb.exe,C:\\b.exe,\r\nSpooler,[SERVICE],\r\n";
    rig.Processes.Run(100, "a.exe");
    ASSERT_TRUE(rig.Start());
    rig.CheckNow();
    rig.CheckNow();
    // The start-up's own check, and the two asked for.
    const std::vector<std::string> cycles = diagnostics.LinesFrom("check cycle");
    ASSERT_EQ(cycles.size(), 3u);
    for (const std::string& line : cycles) {
        EXPECT_TRUE(std::regex_match(line, std::regex("check cycle: 3 entries in [0-9]+ ms"))) << line;
    }
}

TEST(Diagnostics, AFailedCycleTellsTheSystemsCodeAndText) {
    RecordingDiagnostics diagnostics;
    ControllerRig rig;
    rig.Files.Files[ControllerRig::ListPath()] = "a.exe,C:\\a.exe,\r\nb.exe,C:\\a.exe,\r\n";
    rig.Files.Files["C:\\a.exe"] = "MZ";
    ASSERT_TRUE(rig.Start());
    rig.EndStartCycle();
    const size_t endedBefore = diagnostics.LinesFrom("check cycle: ").size();
    rig.Processes.SnapshotFails = true;
    rig.CheckNow();
    EXPECT_EQ(
        diagnostics.LinesFrom("check cycle failed: "),
        std::vector<std::string>{"check cycle failed: Not enough memory resources are available to process "
                                 "this command (code 8)"});
    // The cycle still ends, and says so: the first row was where it failed.
    const std::vector<std::string> ended = diagnostics.LinesFrom("check cycle: ");
    ASSERT_EQ(ended.size(), endedBefore + 1);
    EXPECT_TRUE(std::regex_match(ended.back(), std::regex("check cycle: 1 entries in [0-9]+ ms")))
        << ended.back();
}

}  // namespace
}  // namespace perdurix
