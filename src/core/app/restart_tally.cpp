#include "core/app/restart_tally.h"

#include <algorithm>

#include "core/health/health_text.h"

namespace perdurix {

// Starts older than a day can never count again: they are dropped as news comes.
void TRestartTally::Add(const TWatchEvent& event) {
    if (event.Entry == 0) {
        return;
    }
    TTally& tally = FEntries[event.Entry];
    switch (event.Kind) {
        case TWatchEventKind::ProgramStarted:
            std::erase_if(tally.Starts,
                          [&](auto start) { return event.Time - start > std::chrono::hours(25); });
            tally.Starts.push_back(event.Time);
            tally.RunningSince = event.Time;
            break;
        case TWatchEventKind::ProgramEnded:
        case TWatchEventKind::StoppedOnPurpose:
            if (event.ExitCode) {
                tally.LastExitCode = event.ExitCode;
            }
            tally.RunningSince.reset();
            break;
        default:
            break;
    }
}

// The local day is compared as the environment writes it, so the count follows the user's time
// zone and its changes of clock.
std::string TRestartTally::CountText(TEntryId entry,
                                     std::chrono::system_clock::time_point now,
                                     IEnvironment& environment) const {
    const auto found = FEntries.find(entry);
    if (found == FEntries.end()) {
        return "0";
    }
    const std::string today = environment.FormatLocalTime(now, TTimeFormat::IsoDate);
    const auto count = std::count_if(
        found->second.Starts.begin(), found->second.Starts.end(),
        [&](auto start) { return environment.FormatLocalTime(start, TTimeFormat::IsoDate) == today; });
    return std::to_string(count);
}

std::string TRestartTally::TipText(TEntryId entry, IEnvironment& environment) const {
    const auto found = FEntries.find(entry);
    if (found == FEntries.end()) {
        return {};
    }
    std::string tip;
    if (found->second.LastExitCode) {
        tip = "Last exit code " + FormatExitCode(*found->second.LastExitCode);
    }
    if (found->second.RunningSince) {
        tip += (tip.empty() ? "Running since " : "; running since ") +
               environment.FormatLocalTime(*found->second.RunningSince, TTimeFormat::DateAndTime);
    }
    return tip;
}

}  // namespace perdurix
