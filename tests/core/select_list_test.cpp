// The select dialog's logic: the process and service lines, the list mode that outlives each
// dialog, the administrator test, what OK hands back, and the text export.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/sysinfo/select_list.h"
#include "core/sysinfo/system_error.h"
#include "fakes.h"

namespace perdurix {
namespace {

class RecordingSelectView : public ISelectView {
  public:
    std::vector<std::vector<std::string>> Shown;
    void ShowLines(const std::vector<std::string>& lines) override { Shown.push_back(lines); }
};

class SelectListTest : public ::testing::Test {
  protected:
    SelectListTest() {
        processes.Run(0, "[System Process]");
        processes.Run(4, "System");
        processes.Run(100, "notepad.exe", "C:\\Windows\\notepad.exe");
        processes.Run(101, "notepad.exe", "C:\\Windows\\notepad.exe");  // same executable
        processes.Run(102, "NOTEPAD.EXE", "c:\\windows\\NOTEPAD.EXE");  // equal ignoring case
        processes.Run(103, "app.exe", "D:\\Apps\\app.exe");
        processes.Run(104, "busy.exe");  // path unreadable
        services.Running = {"Spooler", "eventlog", "RpcSs", "BITS"};
        files.Files["C:\\Windows\\notepad.exe"] = "MZ";
    }

    TSelectList Dialog() {
        return TSelectList(TSelectPorts{processes, services, files, environment, prompts, dialogs}, mode,
                           view);
    }

    testing::FakeProcessSystem processes;
    testing::FakeServices services;
    testing::FakeFiles files;
    testing::FakeEnvironment environment;
    testing::FakePrompts prompts;
    testing::FakeFileDialogs dialogs;
    RecordingSelectView view;
    TListMode mode = TListMode::ProcessList;
};

TEST_F(SelectListTest, ProcessListHasOneLinePerExecutableInCaseInsensitiveOrder) {
    TSelectList dialog = Dialog();
    dialog.Refresh();
    const std::vector<std::string> expected = {"[System Process]", "busy.exe", "C:\\Windows\\notepad.exe",
                                               "D:\\Apps\\app.exe", "System"};
    EXPECT_EQ(dialog.Lines(), expected);
    ASSERT_EQ(view.Shown.size(), 1U);
    EXPECT_EQ(view.Shown[0], expected);
}

// A process whose path reads as nothing shows by its name; one without a name either has no line,
// so the list never holds an empty line to pick.
TEST_F(SelectListTest, ProcessWithoutAReadablePathShowsItsNameAndAnEmptyOneNoLine) {
    processes.Processes.clear();
    processes.Run(8, "", "");
    processes.Run(12, "", " \t");
    processes.Run(16, "blank.exe", " ");
    processes.Run(20, "zombie.exe", "");
    processes.Run(24, "", "C:\\Tools\\nameless.exe");
    TSelectList dialog = Dialog();
    dialog.Refresh();
    EXPECT_EQ(dialog.Lines(),
              (std::vector<std::string>{"blank.exe", "C:\\Tools\\nameless.exe", "zombie.exe"}));
}

TEST_F(SelectListTest, ServiceListIsSortedAndNeedsAnAdministrator) {
    TSelectList dialog = Dialog();
    dialog.Refresh();
    environment.Administrator = false;
    dialog.ShowServiceList();
    ASSERT_EQ(prompts.Messages.size(), 1U);
    EXPECT_EQ(prompts.Messages[0].Text, "Administrator privileges are required!");
    EXPECT_EQ(prompts.Messages[0].Caption, "WARNING");
    EXPECT_EQ(mode, TListMode::ProcessList);
    EXPECT_EQ(services.Calls, 0);
    EXPECT_EQ(view.Shown.size(), 1U);

    environment.Administrator = true;
    dialog.ShowServiceList();
    EXPECT_EQ(mode, TListMode::ServiceList);
    EXPECT_EQ(dialog.Lines(), (std::vector<std::string>{"BITS", "eventlog", "RpcSs", "Spooler"}));

    // The next dialog of the run starts with the services; the process button switches back.
    TSelectList next = Dialog();
    next.Refresh();
    EXPECT_EQ(next.Lines().front(), "BITS");
    next.ShowProcessList();
    EXPECT_EQ(mode, TListMode::ProcessList);
    EXPECT_EQ(next.Lines().front(), "[System Process]");
}

TEST_F(SelectListTest, UnreachableServiceManagerGivesAnEmptyList) {
    mode = TListMode::ServiceList;
    services.Reachable = false;
    TSelectList dialog = Dialog();
    dialog.Refresh();
    EXPECT_TRUE(dialog.Lines().empty());
    EXPECT_TRUE(prompts.Messages.empty());
}

TEST_F(SelectListTest, FailedSnapshotKeepsTheLinesShown) {
    TSelectList dialog = Dialog();
    dialog.Refresh();
    processes.SnapshotFails = true;
    EXPECT_THROW(dialog.Refresh(), ESystemError);
    EXPECT_EQ(dialog.Lines().size(), 5U);
    EXPECT_EQ(view.Shown.size(), 1U);
}

TEST_F(SelectListTest, OkHandsBackTheEntryForTheSelectedLine) {
    struct Case {
        std::string line;
        TListMode mode;
        std::string process;
        std::string start;
    };
    files.Files["System"] = "a file of that name in the current folder";
    const std::vector<Case> cases = {
        {"C:\\Windows\\notepad.exe", TListMode::ProcessList, "notepad.exe", "C:\\Windows\\notepad.exe"},
        {"busy.exe", TListMode::ProcessList, "busy.exe", ""},
        {"D:\\Apps\\app.exe", TListMode::ProcessList, "D:\\Apps\\app.exe", ""},  // no longer exists
        {"System", TListMode::ProcessList, "System", "System"},
        {"Spooler", TListMode::ServiceList, "Spooler", "[SERVICE]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const TEntryFields fields = EntryForLine(c.line, c.mode, files);
        EXPECT_EQ(fields.Process, c.process);
        EXPECT_EQ(fields.StartFile, c.start);
    }
    EXPECT_EQ(FileNamePart("C:notepad.exe"), "notepad.exe");
    EXPECT_EQ(FileNamePart("notepad.exe"), "notepad.exe");

    TSelectList dialog = Dialog();
    dialog.Refresh();
    const std::optional<TEntryFields> picked = dialog.Accept(2);
    ASSERT_TRUE(picked.has_value());
    EXPECT_EQ(picked->Process, "notepad.exe");
    EXPECT_EQ(picked->StartFile, "C:\\Windows\\notepad.exe");
}

// No line selected: a beep, and the dialog stays open (no list-index error box).
TEST_F(SelectListTest, OkWithoutASelectedLineOnlyBeeps) {
    TSelectList dialog = Dialog();
    dialog.Refresh();
    for (int index : {-1, 5}) {
        SCOPED_TRACE(index);
        const int beeps = prompts.Beeps;
        EXPECT_FALSE(dialog.Accept(index).has_value());
        EXPECT_EQ(prompts.Beeps, beeps + 1);
    }
    EXPECT_TRUE(prompts.Messages.empty());
}

TEST_F(SelectListTest, ExportWritesTheShownLinesAsUtf8) {
    TSelectList dialog = Dialog();
    dialog.Refresh();
    dialogs.Answers = {std::string("D:\\processes.txt"), std::nullopt};
    dialog.ExportLines();
    EXPECT_EQ(files.Files["D:\\processes.txt"],
              "\xEF\xBB\xBF[System Process]\r\nbusy.exe\r\nC:\\Windows\\notepad.exe\r\nD:\\Apps\\app.exe\r\n"
              "System\r\n");
    ASSERT_EQ(dialogs.Asks.size(), 1U);
    EXPECT_TRUE(dialogs.Asks[0].Save);
    EXPECT_EQ(dialogs.Asks[0].Options.DefaultExtension, "txt");
    ASSERT_EQ(dialogs.Asks[0].Options.Filters.size(), 1U);
    EXPECT_EQ(dialogs.Asks[0].Options.Filters[0].Caption, "Text File (*.txt)");

    const int writes = files.Writes;
    dialog.ExportLines();  // cancelled
    EXPECT_EQ(files.Writes, writes);

    mode = TListMode::ServiceList;
    services.Reachable = false;
    TSelectList empty = Dialog();
    empty.Refresh();
    dialogs.Answers = {std::string("D:\\none.txt")};
    empty.ExportLines();
    EXPECT_EQ(files.Files["D:\\none.txt"], "\xEF\xBB\xBF");
}

}  // namespace
}  // namespace perdurix
