#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/sysinfo/process_list.h"
#include "core/sysinfo/system_error.h"
#include "fakes.h"

namespace perdurix {
namespace {

using testing::FakeProcessSystem;

TEST(SystemError, MessageRule) {
    struct Case {
        uint32_t code;
        std::string msg;
        std::string systemText;
        std::string message;
        std::string trimmed;
    };
    const std::vector<Case> cases = {
        {5, "", "Access is denied.\r\n", "Access is denied", "Access is denied"},
        {0, "", "Trailing dots and blanks... \t\r\n", "Trailing dots and blanks", "Trailing dots and blanks"},
        // only the end is trimmed
        {0, "", "The 1.5 version. Is wrong.", "The 1.5 version. Is wrong", "The 1.5 version. Is wrong"},
        {0, "", ".\r\n", "", ""},
        {5, "Reading the list", "Access is denied.\r\n",
         "Reading the list\r\nWindows reported an error: Access is denied (code 5)", "Access is denied"},
        // Without a known code there is no number to give.
        {0, "Reading the list", "Access is denied.",
         "Reading the list\r\nWindows reported an error: Access is denied", "Access is denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.systemText);
        const ESystemError error(c.code, c.systemText, c.msg);
        EXPECT_EQ(error.what(), c.message);
        EXPECT_EQ(error.Code(), c.code);
        EXPECT_EQ(error.SystemText(), c.trimmed);
        EXPECT_EQ(error.Context(), c.msg);
        EXPECT_EQ(TrimSystemText(c.systemText), c.trimmed);
    }
}

// A maintainer reads each error on one line, with the system's code when there is one.
TEST(SystemError, DiagnosticTextIsOneLineWithTheCode) {
    EXPECT_EQ(
        SystemErrorCode(ESystemError(1060, "The specified service does not exist as an installed service.")),
        1060u);
    EXPECT_EQ(SystemErrorCode(std::runtime_error("plain")), 0u);
    EXPECT_EQ(DiagnosticText(ESystemError(2, "The system cannot find the file specified.\r\n")),
              "The system cannot find the file specified (code 2)");
    EXPECT_EQ(DiagnosticText(ESystemError(5, "Access is denied.", "Unable to write the list")),
              "Unable to write the list / Windows reported an error: Access is denied (code 5)");
    EXPECT_EQ(DiagnosticText(std::runtime_error("Unable to read\r\nthe list")), "Unable to read / the list");
}

TEST(Processes, FullnameIsThePathWhenReadableElseTheName) {
    FakeProcessSystem system;
    system.Run(4, "System");
    system.Run(1200, "notepad.exe", "C:\\Windows\\notepad.exe");
    TProcesses list(system);
    list.ReadSystem();
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.At(0)->Path(), "");
    EXPECT_EQ(list.At(0)->Fullname(), "System");
    EXPECT_EQ(list.At(1)->Fullname(), "C:\\Windows\\notepad.exe");
    EXPECT_EQ(list.At(1)->Name(), "notepad.exe");
    EXPECT_EQ(list.At(1)->ID(), 1200u);
}

TEST(Processes, ReadSystemReplacesTheListAndAnEmptySnapshotGivesNothing) {
    FakeProcessSystem system;
    system.Run(10, "a.exe");
    system.Run(11, "b.exe");
    TProcesses list(system);
    list.ReadSystem();
    system.Processes = {{12, "c.exe", "", {}}};
    list.ReadSystem();
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.At(0)->Name(), "c.exe");
    system.NoSnapshot = true;
    list.ReadSystem();
    EXPECT_EQ(list.Count(), 0);
}

TEST(Processes, AddKeepsOneEntryPerIdAndItsFirstName) {
    FakeProcessSystem system;
    TProcesses list(system);
    EXPECT_EQ(list.Add(7, "first.exe"), 0);
    EXPECT_EQ(list.Add(8, "other.exe"), 1);
    EXPECT_EQ(list.Add(7, "second.exe"), 0);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.At(0)->Name(), "first.exe");
}

TEST(Processes, LookupsByIdAndByName) {
    FakeProcessSystem system;
    TProcesses list(system);
    EXPECT_EQ(list.IndexOf(1u), -1);
    EXPECT_EQ(list.Find(1u), nullptr);
    EXPECT_EQ(list.Find("a.exe"), nullptr);

    list.Add(5, "notepad.exe");
    list.Add(6,
             "\xC3\xA9"
             "diteur.exe");  // "éditeur.exe"
    EXPECT_EQ(list.IndexOf(6u), 1);
    EXPECT_EQ(list.IndexOf("NOTEPAD.EXE"), 0);
    EXPECT_EQ(list.IndexOf("\xC3\x89"
                           "DITEUR.EXE"),
              -1);  // a non-ASCII letter's case counts
    EXPECT_EQ(list.IndexOf("\xC3\xA9"
                           "DITEUR.exe"),
              1);
    const TProcess* found = list.Find("Notepad.exe");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->ID(), 5u);
    EXPECT_EQ(list.Find(6u), list.At(1));
    EXPECT_EQ(list.Find("missing.exe"), nullptr);
    EXPECT_EQ(list.Find(7u), nullptr);
}

TEST(Processes, AnIndexOutsideTheListFindsNothing) {
    FakeProcessSystem system;
    TProcesses list(system);
    list.Add(1, "a.exe");
    ASSERT_NE(list.At(0), nullptr);
    EXPECT_EQ(list.At(0)->Name(), "a.exe");
    for (int32_t index : {-1, 1, 2}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(list.At(index), nullptr);
    }
    list.Clear();
    EXPECT_EQ(list.At(0), nullptr);
}

// The check cycle reads only Fullname; the owner lookup can take seconds per account, so a
// snapshot makes none until someone asks for the owner, and then one per process.
TEST(Processes, OwnerIsLookedUpOnFirstUseOnly) {
    FakeProcessSystem system;
    system.Processes = {{1, "a.exe", "C:\\a.exe", {"alice", "HOME"}}, {2, "b.exe", "", {}}};
    system.OwnerFails = {2};
    TProcesses list(system);
    list.ReadSystem();
    EXPECT_EQ(system.OwnerQueries, 0);
    EXPECT_EQ(system.PathQueries, 2);
    EXPECT_EQ(list.At(0)->User(), "alice");
    EXPECT_EQ(list.At(0)->Domain(), "HOME");
    EXPECT_EQ(system.OwnerQueries, 1);
    // A token whose user record cannot be read raises the system error when the owner is read.
    EXPECT_THROW(list.At(1)->User(), ESystemError);

    // Query reads the path again and forgets the owner.
    system.Processes[0].Path = "C:\\moved\\a.exe";
    system.Processes[0].Owner = {"bob", "WORK"};
    list.At(0)->Query();
    EXPECT_EQ(list.At(0)->Path(), "C:\\moved\\a.exe");
    EXPECT_EQ(list.At(0)->User(), "bob");
}

}  // namespace
}  // namespace perdurix
