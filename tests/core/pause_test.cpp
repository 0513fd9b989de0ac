// "Pause Watching for 15 Minutes".
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine_fixtures.h"

namespace perdurix {
namespace {

using namespace engine_tests;

// --- A pause for maintenance ----------------------------------------------------------------

TEST_F(PauseTest, NothingIsStartedWhilePausedAndTheItemTurnsItBackOn) {
    StartWatching({{"notepad.exe", "C:\\Tools\\app.exe", ""}, {"PlugPlay", "[SERVICE]", ""}});
    rig.Starter.ClearRequests();
    const size_t writes = rig.Profile.WriteLog.size();
    const auto texts = PauseTexts(std::chrono::minutes(15));
    Pause();
    EXPECT_TRUE(rig.Controller.IsChecked(TMenuOption::PauseWatching));
    EXPECT_TRUE(rig.View.Checked[TMenuOption::PauseWatching]);
    ASSERT_TRUE(rig.Ui.RunUntil([&] { return StatusIsOneOf(texts); })) << rig.View.Status;

    // Neither a program that ends nor a cycle starts anything; the cycle says until when.
    Kill(300);
    Idle();
    EXPECT_EQ(rig.Starter.Requests(), std::vector<std::string>{});
    EXPECT_EQ(Cycle(), std::vector<std::string>{});
    EXPECT_TRUE(StatusIsOneOf(texts)) << rig.View.Status;
    EXPECT_EQ(rig.Controller.Countdown(), 61);  // the countdown goes on as ever
    EXPECT_EQ(rig.Profile.WriteLog.size(), writes) << "the pause is not stored";

    // Clicked again: watching resumes at once, with a cycle that starts what went missing.
    Pause();
    EXPECT_FALSE(rig.Controller.IsChecked(TMenuOption::PauseWatching));
    EXPECT_FALSE(rig.View.Checked[TMenuOption::PauseWatching]);
    ASSERT_TRUE(WaitForStarts(2));
    EXPECT_EQ(rig.Starter.Requests(), (std::vector<std::string>{"C:\\Tools\\app.exe||C:\\Tools|normal",
                                                                "<net>|start \"PlugPlay\"|-|normal"}));
    ASSERT_TRUE(rig.Ui.RunUntil([&] {
        return testing::SummaryOf(rig.View.Status) == "1 running, 1 service stopped";
    })) << rig.View.Status;
}

// "/pause MINUTES" and "/resume" from a later start: a pause of any length, a new one replacing
// the one that runs, and a resume that ends it at once (and does nothing when none runs).
TEST_F(PauseTest, APauseOfTheCommandsLengthAndAResumeThatEndsIt) {
    StartWatching({{"notepad.exe", "C:\\Tools\\app.exe", ""}});
    rig.Controller.ResumeWatching();
    EXPECT_FALSE(rig.Controller.IsChecked(TMenuOption::PauseWatching));

    const auto ninety = PauseTexts(std::chrono::minutes(90));
    rig.Controller.PauseWatching(std::chrono::minutes(90));
    EXPECT_TRUE(rig.View.Checked[TMenuOption::PauseWatching]);
    ASSERT_TRUE(rig.Ui.RunUntil([&] { return StatusIsOneOf(ninety); })) << rig.View.Status;
    const auto day = PauseTexts(std::chrono::minutes(1440));
    rig.Controller.PauseWatching(std::chrono::minutes(1440));
    ASSERT_TRUE(rig.Ui.RunUntil([&] { return StatusIsOneOf(day); })) << rig.View.Status;
    rig.Starter.ClearRequests();
    Kill(300);
    Idle();
    EXPECT_TRUE(rig.Starter.Requests().empty());

    rig.Controller.ResumeWatching();
    EXPECT_FALSE(rig.Controller.IsChecked(TMenuOption::PauseWatching));
    EXPECT_FALSE(rig.View.Checked[TMenuOption::PauseWatching]);
    ASSERT_TRUE(WaitForStarts(1));
}

// In the tray the tip says first that nothing is started, and until when; it says so no more
// once watching resumes.
TEST_F(PauseTest, TheTraysTipSaysThatWatchingIsPausedUntilWhen) {
    rig.Store("MinimizeToSystemTray", "ON");
    StartWatching({{"notepad.exe", "C:\\Tools\\app.exe", ""}});
    rig.Controller.OnApplicationMinimized();
    ASSERT_TRUE(rig.View.InTray);
    EXPECT_EQ(rig.View.TrayHint, "TANWICK - Perdurix\n1 running");
    const auto until = rig.Clock.WallNow() + std::chrono::minutes(15);
    Pause();
    EXPECT_EQ(rig.View.TrayHint, "TANWICK - Perdurix\nPaused until " +
                                     rig.Environment.FormatLocalTime(until, TTimeFormat::HourMinute) +
                                     ", 1 running");
    Pause();
    EXPECT_EQ(rig.View.TrayHint, "TANWICK - Perdurix\n1 running");
}

TEST_F(PauseTest, WatchingResumesByItselfWhenThePauseIsOver) {
    using std::chrono::milliseconds;
    for (const char* autoCheck : {"ON", "OFF"}) {
        SCOPED_TRACE(autoCheck);
        TRestartTimings timings;
        timings.Pause = milliseconds(400);
        ControllerRig other(timings);
        other.Files.Files["C:\\Tools\\app.exe"] = "";
        other.Store("AutoCheck", autoCheck);
        other.Start();
        other.EndStartCycle();
        const int cycles = other.Controller.CyclesEnded();
        other.Controller.WatchList().Entries.Append({"app.exe", "C:\\Tools\\app.exe", ""});
        other.Controller.OnOptionChosen(TMenuOption::PauseWatching);
        EXPECT_TRUE(other.Controller.IsChecked(TMenuOption::PauseWatching));
        ASSERT_TRUE(
            other.Ui.RunUntil([&] { return !other.Controller.IsChecked(TMenuOption::PauseWatching); }));
        EXPECT_FALSE(other.View.Checked[TMenuOption::PauseWatching]);
        ASSERT_TRUE(other.Ui.RunUntil([&] { return other.View.Status.find("paused") == std::string::npos; }))
            << other.View.Status;
        if (std::string(autoCheck) == "ON") {
            // A cycle at the end of the pause starts what is missing. Its start comes on the
            // watch thread before the window hears that the cycle ended: wait for both.
            ASSERT_TRUE(other.Ui.RunUntil([&] { return other.Controller.CyclesEnded() >= cycles + 1; }));
            EXPECT_EQ(other.Starter.Requests().size(), 1u);
            EXPECT_EQ(other.Controller.CyclesEnded(), cycles + 1);
        } else {
            // Without "Auto Check" the user's own "Check Now" does.
            other.Ui.RunUntil([] { return false; }, milliseconds(200));
            EXPECT_TRUE(other.Starter.Requests().empty());
        }
    }
}

// A pause asked for while a cycle runs stops it at its next entry; when watching resumes, a
// cycle starts what the pause held back.
TEST_F(PauseTest, APauseStopsARunningCycleAtItsNextEntry) {
    Start();
    SetRows({{"a.exe", "C:\\Tools\\app.exe", ""}, {"b.exe", "C:\\Tools\\app.exe", ""}});
    HeldCycle held(rig.Starter);
    rig.Controller.OnCheckNow();
    held.WaitUntilHeld();
    Pause();
    held.Release();
    rig.WaitForCycles(1);
    Idle();
    EXPECT_EQ(rig.Starter.Requests().size(), 1u) << "b.exe was started while paused";
    Pause();
    ASSERT_TRUE(WaitForStarts(3));
    rig.WaitForCycles(2);
}

// A wait before a new start that was under way when the pause began starts nothing.
TEST_F(PauseTest, APauseDropsTheWaitBeforeANewStart) {
    StartWatching({{"quick.exe", "C:\\Tools\\quick.exe", ""}});
    rig.Files.Files["C:\\Tools\\quick.exe"] = "";
    Cycle();  // started now
    Kill(5000);
    ASSERT_TRUE(WaitForStarts(2));  // at once
    rig.Starter.ClearRequests();
    Kill(5001);
    ASSERT_TRUE(
        rig.Ui.RunUntil([&] { return rig.View.Status == "Waiting 1 s before starting quick.exe again"; }));
    Pause();
    rig.Ui.RunUntil([] { return false; }, std::chrono::milliseconds(1500));
    EXPECT_TRUE(rig.Starter.Requests().empty());
    EXPECT_EQ(rig.View.Status.rfind("Watching paused until ", 0), 0u) << rig.View.Status;
}

// What ends during the pause is not started, and its state says so rather than "Running".
TEST_F(PauseTest, WhatEndsWhilePausedSaysSoInItsState) {
    StartWatching({{"notepad.exe", "C:\\Tools\\app.exe", ""}, {"Spooler", "[SERVICE]", ""}});
    EXPECT_EQ(rig.StateAt(0), "Running");
    EXPECT_EQ(rig.StateAt(1), "Service running");
    rig.Starter.ClearRequests();
    Pause();
    ASSERT_TRUE(rig.Ui.RunUntil([&] { return rig.View.Status.rfind("Watching paused until ", 0) == 0; }));
    Kill(300);
    ASSERT_TRUE(rig.Ui.RunUntil([&] { return rig.StateAt(0) == "Ended (paused)"; })) << rig.StateAt(0);
    std::erase(rig.Services.Running, "Spooler");
    rig.ServiceWaits.Stop("Spooler");
    ASSERT_TRUE(rig.Ui.RunUntil([&] { return rig.StateAt(1) == "Service stopped"; })) << rig.StateAt(1);
    EXPECT_EQ(told::HistoryOf(rig.Controller)[0], "notepad.exe: Ended");
    Idle();
    EXPECT_TRUE(rig.Starter.Requests().empty());
    EXPECT_EQ(rig.View.TrayHint, "");  // not in the tray: the tip is not touched
    // Watching resumes: the cycle starts both, and the states follow.
    Pause();
    ASSERT_TRUE(WaitForStarts(2));
    ASSERT_TRUE(rig.Ui.RunUntil([&] { return rig.StateAt(0).rfind("Started ", 0) == 0; })) << rig.StateAt(0);
}

}  // namespace
}  // namespace perdurix
