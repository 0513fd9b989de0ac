// The controller started as the window starts it, and the window's one-second timer.
#pragma once

#include <gtest/gtest.h>

#include <chrono>

#include "fakes.h"

namespace perdurix::testing {

class ControllerTest : public ::testing::Test {
  protected:
    ControllerRig rig;
    TMainController& controller = rig.Controller;
    FakeView& view = rig.View;

    // One second passes on the watch thread's clock, its news is taken, and the countdown's
    // timer ticks, as the window's one-second timer does.
    void Tick(int times = 1) {
        for (int i = 0; i < times; ++i) {
            rig.Clock.Advance(std::chrono::seconds(1));
            rig.Ui.RunPending();
            controller.OnCountdownTick();
        }
    }
};

}  // namespace perdurix::testing
