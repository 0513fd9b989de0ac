#include "core/app/tray_news.h"

#include <initializer_list>
#include <set>
#include <utility>

#include "core/health/health_text.h"
#include "core/text/text.h"

namespace perdurix {

namespace {

struct TCountedPart {
    int Count;
    const char* What;
};

// "4 running, 1 waiting": the parts in order, those with none left out.
std::string CountedParts(std::initializer_list<TCountedPart> parts) {
    std::string summary;
    for (const TCountedPart& part : parts) {
        if (part.Count > 0) {
            summary += (summary.empty() ? "" : ", ") + std::to_string(part.Count) + " " + part.What;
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
    int running = 0;
    int waiting = 0;
    int notResponding = 0;
    int notRunning = 0;
    for (TConditionKind kind : conditions) {
        switch (kind) {
            case TConditionKind::Running:
            case TConditionKind::Started:
            case TConditionKind::ServiceRunning:
            case TConditionKind::RuleState:
            case TConditionKind::RulesNotUnderstood:
                ++running;
                break;
            case TConditionKind::Waiting:
                ++waiting;
                break;
            case TConditionKind::NotResponding:
                ++notResponding;
                break;
            case TConditionKind::StartFailed:
            case TConditionKind::FileNotFound:
            case TConditionKind::ServiceStopped:
            case TConditionKind::EndedPaused:
            case TConditionKind::SeparatorInName:
            case TConditionKind::StoppedOnPurpose:
                ++notRunning;
                break;
        }
    }
    return CountedParts({{running, "running"},
                         {waiting, "waiting"},
                         {notResponding, "not responding"},
                         {notRunning, "not running"}});
}

std::string TrayTipLine(const std::optional<std::string>& pausedUntil, const std::string& summary) {
    if (!pausedUntil) {
        return summary;
    }
    const std::string paused = "Paused until " + *pausedUntil;
    return summary.empty() ? paused : paused + ", " + summary;
}

std::string CheckedStatus(const std::string& checkedAt, const std::vector<TConditionKind>& conditions) {
    int running = 0;
    int waiting = 0;
    int notResponding = 0;
    int startFailed = 0;
    int fileNotFound = 0;
    int serviceStopped = 0;
    int endedPaused = 0;
    int separatorInName = 0;
    int stoppedOnPurpose = 0;
    for (TConditionKind kind : conditions) {
        switch (kind) {
            case TConditionKind::Running:
            case TConditionKind::Started:
            case TConditionKind::ServiceRunning:
            case TConditionKind::RuleState:
            case TConditionKind::RulesNotUnderstood:
                ++running;
                break;
            case TConditionKind::Waiting:
                ++waiting;
                break;
            case TConditionKind::NotResponding:
                ++notResponding;
                break;
            case TConditionKind::StartFailed:
                ++startFailed;
                break;
            case TConditionKind::FileNotFound:
                ++fileNotFound;
                break;
            case TConditionKind::ServiceStopped:
                ++serviceStopped;
                break;
            case TConditionKind::EndedPaused:
                ++endedPaused;
                break;
            case TConditionKind::SeparatorInName:
                ++separatorInName;
                break;
            case TConditionKind::StoppedOnPurpose:
                ++stoppedOnPurpose;
                break;
        }
    }
    const std::string summary = CountedParts({{running, "running"},
                                              {waiting, "waiting"},
                                              {notResponding, "not responding"},
                                              {startFailed, "start failed"},
                                              {fileNotFound, "file not found"},
                                              {serviceStopped, "service stopped"},
                                              {endedPaused, "ended while paused"},
                                              {separatorInName, "with a list separator in the name"},
                                              {stoppedOnPurpose, "stopped on purpose"}});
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
