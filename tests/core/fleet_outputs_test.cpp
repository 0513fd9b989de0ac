// What the fleet's collectors get from the running controller: the Application log's records
// and the metrics file, fed with the watch thread's news.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "engine_fixtures.h"

namespace perdurix {
namespace {

using namespace engine_tests;

class FleetOutputsTest : public AtOnceTest {
  protected:
    const std::vector<TEventRecord>& Records() const { return rig.EventLog.Records; }
    std::vector<TEventRecord> RecordsWithId(uint32_t id) const {
        std::vector<TEventRecord> found;
        std::copy_if(Records().begin(), Records().end(), std::back_inserter(found),
                     [id](const TEventRecord& record) { return record.Id == id; });
        return found;
    }
    bool WaitForRecord(uint32_t id) {
        return rig.Ui.RunUntil([&] { return !RecordsWithId(id).empty(); });
    }
};

TEST_F(FleetOutputsTest, PerdurixTellsItsStartWithItsFactsFirstAndItsEndLast) {
    rig.Files.Files[ControllerRig::ListPath()] =
        "notepad.exe,C:\\Tools\\app.exe,\r\nx.exe,C:\\gone\\x.exe,\r\n";
    rig.Store("Period", "45");
    Start();
    ASSERT_FALSE(Records().empty());
    EXPECT_EQ(Records().front(), (TEventRecord{event_id::kProgramStarted,
                                               TEventType::Information,
                                               {"Perdurix", rig.Controller.Identity().AppVersion,
                                                rig.Controller.Paths().DataFolder, "2", "45"}}));
    EXPECT_EQ(RecordsWithId(event_id::kProgramStarted).size(), 1u);
    EXPECT_TRUE(RecordsWithId(event_id::kProgramEnded).empty());

    // The window stops the watch thread as it goes, and the program waits for it after that.
    (void)rig.Controller.StopWatching(std::chrono::milliseconds(0));
    ASSERT_TRUE(rig.Controller.StopWatching(std::chrono::seconds(5)));
    EXPECT_EQ(Records().back(), ProgramEndedRecord());
    EXPECT_EQ(RecordsWithId(event_id::kProgramEnded).size(), 1u);
}

// The History's events go to the log as well, one per entry in 10 s; the note of those left
// out comes with the first cycle after the window.
TEST_F(FleetOutputsTest, AKillAndItsRestartAreLoggedOncePerEntryAndTheRestCounted) {
    StartWatching({{"notepad.exe", "C:\\Tools\\app.exe", ""}});
    rig.Starter.ClearRequests();
    Kill(300);
    ASSERT_TRUE(WaitForStarts(1));
    ASSERT_TRUE(WaitForRecord(event_id::kEntryEnded));
    ASSERT_TRUE(rig.Ui.RunUntil([&] { return rig.Controller.History().Size() >= 2; }));
    const std::vector<TEventRecord> ended = RecordsWithId(event_id::kEntryEnded);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].Strings.front(), "notepad.exe");
    EXPECT_EQ(ended[0].Type, TEventType::Warning);
    // Its start again fell into the same window.
    EXPECT_TRUE(RecordsWithId(event_id::kEntryStartedAgain).empty());
    EXPECT_TRUE(RecordsWithId(event_id::kEventsLeftOut).empty());

    rig.Clock.Advance(std::chrono::seconds(11));
    Cycle();
    const std::vector<TEventRecord> leftOut = RecordsWithId(event_id::kEventsLeftOut);
    ASSERT_EQ(leftOut.size(), 1u);
    EXPECT_EQ(leftOut[0].Strings.front(), "notepad.exe");
    EXPECT_NE(std::find(leftOut[0].Strings.begin(), leftOut[0].Strings.end(), "1"), leftOut[0].Strings.end());
}

TEST_F(FleetOutputsTest, WithTheOptionOffNothingGoesToTheLogUntilItIsTurnedOn) {
    rig.Store("WriteEventLog", "OFF");
    StartWatching({{"notepad.exe", "C:\\Tools\\app.exe", ""}});
    EXPECT_FALSE(rig.Controller.IsChecked(TMenuOption::WriteEventLog));
    EXPECT_FALSE(rig.View.Checked.at(TMenuOption::WriteEventLog));
    Kill(300);
    ASSERT_TRUE(WaitForStarts(1));
    ASSERT_TRUE(rig.Ui.RunUntil([&] { return rig.Controller.History().Size() >= 2; }));
    EXPECT_TRUE(Records().empty());

    rig.Controller.OnOptionChosen(TMenuOption::WriteEventLog);
    EXPECT_TRUE(rig.View.Checked.at(TMenuOption::WriteEventLog));
    EXPECT_EQ(rig.Profile.Values[ControllerRig::SettingsPath()]["WriteEventLog"], "ON");
    Kill(5000);
    ASSERT_TRUE(WaitForRecord(event_id::kEntryEnded));
    ASSERT_TRUE(rig.Controller.StopWatching(std::chrono::seconds(5)));
    EXPECT_EQ(Records().back(), ProgramEndedRecord());

    // On by default; turned off from the menu, the key says so.
    ControllerRig fresh;
    ASSERT_TRUE(fresh.Start());
    EXPECT_TRUE(fresh.Controller.IsChecked(TMenuOption::WriteEventLog));
    fresh.Controller.OnOptionChosen(TMenuOption::WriteEventLog);
    EXPECT_EQ(fresh.Profile.Values[ControllerRig::SettingsPath()]["WriteEventLog"], "OFF");
    const size_t written = fresh.EventLog.Records.size();
    ASSERT_TRUE(fresh.Controller.StopWatching(std::chrono::seconds(5)));
    EXPECT_EQ(fresh.EventLog.Records.size(), written);
}

// The file follows every cycle and every at-once check, not only the period.
TEST_F(FleetOutputsTest, TheMetricsFileIsRewrittenAfterEachCycleAndEachAtOnceCheck) {
    const std::string folder = "D:\\metrics";
    rig.Store("MetricsFolder", "  " + folder + " ");
    StartWatching({{"notepad.exe", "C:\\Tools\\app.exe", ""}});
    ASSERT_EQ(rig.MetricsFiles.Published.size(), 1u);
    const std::vector<std::string>& texts = rig.MetricsFiles.Published[folder];
    ASSERT_FALSE(texts.empty());
    EXPECT_NE(texts.back().find("perdurix_entry_state{entry=\"notepad.exe\""), std::string::npos)
        << texts.back();

    const size_t published = texts.size();
    Kill(300);
    ASSERT_TRUE(WaitForStarts(1));
    ASSERT_TRUE(rig.Ui.RunUntil([&] {
        return texts.size() > published &&
               texts.back().find("perdurix_entry_starts_total{entry=\"notepad.exe\",kind=\"program\"} 1") !=
                   std::string::npos;
    })) << texts.back();
    EXPECT_EQ(rig.Controller.CyclesEnded(), 2);  // the start's and StartWatching's, none since
}

TEST_F(FleetOutputsTest, WithoutAMetricsFolderNoFileIsMade) {
    StartWatching({{"notepad.exe", "C:\\Tools\\app.exe", ""}});
    Kill(300);
    ASSERT_TRUE(WaitForStarts(1));
    Cycle();
    EXPECT_TRUE(rig.MetricsFiles.Published.empty());
}

}  // namespace
}  // namespace perdurix
