#include "core/app/keep_running.h"

namespace perdurix {

std::string RestartedNotice(const TRestartFacts& facts) {
    std::string text = "Perdurix was started again after it ended unexpectedly";
    if (facts.ExitCode) {
        text += " (exit code " + ExitCodeText(*facts.ExitCode) + ")";
    }
    return text;
}

THistoryRow RestartedHistoryRow(const TRestartFacts& facts, const std::string& time) {
    std::string event = "Started again after it ended unexpectedly";
    if (facts.ExitCode) {
        event += " (exit code " + ExitCodeText(*facts.ExitCode) + ")";
    }
    return {time, "Perdurix", event};
}

void TKeepRunning::AtStart(bool on) {
    FOn = on;
    if (FLink == nullptr) {
        return;
    }
    if (on) {
        FLink->Start(FRestart ? FRestart->GuardianId : std::nullopt);
    } else if (FRestart && FRestart->GuardianId) {
        FLink->TellDeliberateEnd(TDeliberateEnd::OptionOff);
    }
}

void TKeepRunning::Turned(bool on) {
    if (on == FOn) {
        return;
    }
    FOn = on;
    if (FLink == nullptr) {
        return;
    }
    if (on) {
        FLink->Start(std::nullopt);
    } else {
        FLink->Stop();
    }
}

void TKeepRunning::EndOnPurpose(TDeliberateEnd reason) {
    if (FEnded) {
        return;
    }
    FEnded = true;
    // With the option off no guardian runs for this instance: the one that started it, if any,
    // was told at start.
    if (FOn && FLink != nullptr) {
        FLink->TellDeliberateEnd(reason);
    }
}

std::optional<std::string> TKeepRunning::TakeRestartBalloon() {
    if (!FRestart || FBalloonTaken) {
        return std::nullopt;
    }
    FBalloonTaken = true;
    return RestartedNotice(*FRestart);
}

}  // namespace perdurix
