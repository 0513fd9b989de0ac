#include "core/app/tray_news.h"

#include <algorithm>
#include <initializer_list>
#include <set>
#include <string_view>
#include <utility>

#include "core/health/health_text.h"
#include "core/text/text.h"

namespace perdurix {

namespace {

// The tray tip's coarse groups: whether the entry's program is there at all.
const char* TipGroupOf(TConditionKind kind) {
    switch (kind) {
        case TConditionKind::Running:
        case TConditionKind::Started:
        case TConditionKind::ServiceRunning:
        case TConditionKind::RuleState:
        case TConditionKind::RulesNotUnderstood:
            return "running";
        case TConditionKind::Waiting:
            return "waiting";
        case TConditionKind::NotResponding:
            return "not responding";
        case TConditionKind::StartFailed:
        case TConditionKind::FileNotFound:
        case TConditionKind::ServiceStopped:
        case TConditionKind::EndedPaused:
        case TConditionKind::SeparatorInName:
        case TConditionKind::StoppedOnPurpose:
            break;
    }
    return "not running";
}

// The status bar's finer groups: what keeps an entry from running, too.
const char* StatusGroupOf(TConditionKind kind) {
    switch (kind) {
        case TConditionKind::StartFailed:
            return "start failed";
        case TConditionKind::FileNotFound:
            return "file not found";
        case TConditionKind::ServiceStopped:
            return "service stopped";
        case TConditionKind::EndedPaused:
            return "ended while paused";
        case TConditionKind::SeparatorInName:
            return "with a list separator in the name";
        case TConditionKind::StoppedOnPurpose:
            return "stopped on purpose";
        default:
            return TipGroupOf(kind);
    }
}

// "4 running, 1 waiting": the groups in this order, those with none left out.
std::string CountedGroups(const std::vector<TConditionKind>& conditions,
                          const char* (*groupOf)(TConditionKind),
                          std::initializer_list<std::string_view> order) {
    std::string summary;
    for (std::string_view group : order) {
        const auto count = std::count_if(conditions.begin(), conditions.end(),
                                         [&](TConditionKind kind) { return groupOf(kind) == group; });
        if (count > 0) {
            summary += (summary.empty() ? "" : ", ") + std::to_string(count) + " " + std::string(group);
        }
    }
    return summary;
}

}  // namespace

std::string ConditionText(const TEntryCondition& condition, IEnvironment& environment) {
    switch (condition.Kind) {
        case TConditionKind::Running:
            return "Running";
        case TConditionKind::Started:
            return "Started " + environment.FormatLocalTime(condition.Time, TTimeFormat::TimeOfDay);
        case TConditionKind::StartFailed:
            return "Start failed";
        case TConditionKind::Waiting:
            return "Waiting " + SecondsText(condition.Wait);
        case TConditionKind::FileNotFound:
            return "File not found";
        case TConditionKind::NotResponding:
            return "Not responding";
        case TConditionKind::ServiceRunning:
            return "Service running";
        case TConditionKind::ServiceStopped:
            return "Service stopped";
        case TConditionKind::EndedPaused:
            return "Ended (paused)";
        case TConditionKind::SeparatorInName:
            return "Name holds a list separator";
        case TConditionKind::RulesNotUnderstood:
            return NotUnderstoodText(condition.Text);
        case TConditionKind::RuleState:
            return condition.Text;
        case TConditionKind::StoppedOnPurpose:
            return "Stopped on purpose (exit code " + condition.Text + ")";
    }
    return {};
}

std::string ConditionSummary(const std::vector<TConditionKind>& conditions) {
    return CountedGroups(conditions, TipGroupOf, {"running", "waiting", "not responding", "not running"});
}

std::string TrayTipLine(const std::optional<std::string>& pausedUntil, const std::string& summary) {
    if (!pausedUntil) {
        return summary;
    }
    const std::string paused = "Paused until " + *pausedUntil;
    return summary.empty() ? paused : paused + ", " + summary;
}

std::string CheckedStatus(const std::string& checkedAt, const std::vector<TConditionKind>& conditions) {
    const std::string summary = CountedGroups(
        conditions, StatusGroupOf,
        {"running", "waiting", "not responding", "start failed", "file not found", "service stopped",
         "ended while paused", "with a list separator in the name", "stopped on purpose"});
    return summary.empty() ? summary : "Checked " + checkedAt + ": " + summary;
}

bool TTrayBalloons::IsWorthTelling(const TWatchEvent& event) {
    return (event.Kind == TWatchEventKind::ProgramStarted && event.Again) ||
           event.Kind == TWatchEventKind::StartFailed || event.Kind == TWatchEventKind::StartFileMissing;
}

void TTrayBalloons::Add(const TWatchEvent& event) {
    if (event.Kind == TWatchEventKind::HungRestarted || event.Kind == TWatchEventKind::HungNotEnded) {
        FHungEnded = true;
    }
    if (IsWorthTelling(event)) {
        FWaiting.push_back(event);
    }
}

bool TTrayBalloons::Warns() const {
    if (FWaiting.empty()) {
        return false;
    }
    if (FHungEnded) {
        return true;
    }
    std::set<TEntryId> startedAgain;
    for (const TWatchEvent& event : FWaiting) {
        if (event.Kind != TWatchEventKind::ProgramStarted) {
            return true;  // a failed start or a missing start file
        }
        if (!startedAgain.insert(event.Entry).second) {
            return true;  // it keeps ending
        }
    }
    return false;
}

std::optional<TTrayBalloons::TClock::time_point> TTrayBalloons::DueAt() const {
    if (FWaiting.empty()) {
        return std::nullopt;
    }
    return FLastShown ? *FLastShown + kGap : TClock::time_point::min();
}

std::optional<std::string> TTrayBalloons::Take(TClock::time_point now) {
    const auto due = DueAt();
    if (!due || now < *due) {
        return std::nullopt;
    }
    FLastShown = now;
    FHungEnded = false;
    return BalloonText(std::exchange(FWaiting, {}));
}

namespace {

// One line for events of one kind: by name for one program ("... (3 times)" when it came again),
// else by number.
std::string Line(const std::vector<const TWatchEvent*>& events,
                 const std::string& oneProgram,
                 const std::string& programs,
                 const std::string& reason = {}) {
    if (events.empty()) {
        return {};
    }
    std::set<TEntryId> entries;
    for (const TWatchEvent* event : events) {
        entries.insert(event->Entry);
    }
    if (entries.size() > 1) {
        return std::to_string(entries.size()) + " " + programs;
    }
    std::string line = events.back()->EntryName + " " + oneProgram;
    if (events.size() > 1) {
        line += " (" + std::to_string(events.size()) + " times)";
    }
    return reason.empty() ? line : line + ": " + reason;
}

}  // namespace

std::string BalloonText(const std::vector<TWatchEvent>& events) {
    std::vector<const TWatchEvent*> again;
    std::vector<const TWatchEvent*> failed;
    std::vector<const TWatchEvent*> missing;
    for (const TWatchEvent& event : events) {
        if (event.Kind == TWatchEventKind::StartFailed) {
            failed.push_back(&event);
        } else if (event.Kind == TWatchEventKind::StartFileMissing) {
            missing.push_back(&event);
        } else if (TTrayBalloons::IsWorthTelling(event)) {
            again.push_back(&event);
        }
    }
    const std::string reason =
        failed.empty() ? std::string() : std::string(TrimControl(failed.back()->Detail));
    const std::string first = Line(again, "was started again", "programs started again");
    const std::string second = Line(failed, "could not be started", "programs could not be started", reason);
    const std::string third =
        Line(missing, "was not started: file not found", "programs were not started: file not found");
    std::string text;
    for (const std::string* line : {&first, &second, &third}) {
        if (!line->empty()) {
            text += (text.empty() ? "" : "\n") + *line;
        }
    }
    return text;
}

}  // namespace perdurix
