#include "core/app/history.h"

#include "core/health/health_text.h"

#include <cstdio>

#include "core/text/text.h"
#include "core/watchlist/editing.h"

namespace perdurix {

namespace {

// The system's texts may end in a line break and hold one; a row shows one line.
std::string OneLine(std::string_view text) {
    std::string line;
    for (const char character : TrimControl(text)) {
        const bool breaks = character == '\r' || character == '\n' || character == '\t';
        if (!breaks) {
            line += character;
        } else if (!line.empty() && line.back() != ' ') {
            line += ' ';
        }
    }
    return line;
}

std::string WithDetail(const char* what, const std::string& detail) {
    const std::string line = OneLine(detail);
    return line.empty() ? std::string(what) : std::string(what) + ": " + line;
}

}  // namespace

// Small codes as the program gave them; the system's status codes (0xC0000005) as they are
// known, in hexadecimal.
std::string ExitCodeText(uint32_t code) {
    if (code < 0x10000) {
        return std::to_string(code);
    }
    char text[16] = {};
    std::snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(code));
    return text;
}

std::string EventText(const TWatchEvent& event) {
    switch (event.Kind) {
        case TWatchEventKind::ProgramStarted:
            return WithDetail(event.Again ? "Started again" : "Started", event.Detail);
        case TWatchEventKind::StartFailed:
            return WithDetail("Start failed", event.Detail);
        case TWatchEventKind::StartFileMissing:
            return WithDetail("File not found", event.Detail);
        case TWatchEventKind::ServiceStartRequested:
            return WithDetail("Service start requested", event.Detail);
        case TWatchEventKind::ProgramEnded:
            return event.ExitCode ? "Ended (exit code " + ExitCodeText(*event.ExitCode) + ")" : "Ended";
        case TWatchEventKind::HungRestarted:
            return "Not responding: ended, to be started again";
        case TWatchEventKind::HungNotEnded:
            return "Not responding, and did not end: not started again";
        case TWatchEventKind::WaitingBeforeStart:
            return "Waiting " + SecondsText(event.Wait) + " before the next start";
        case TWatchEventKind::WatchingPaused:
            return WithDetail("Watching paused", event.Detail);
        case TWatchEventKind::WatchingResumed:
            return "Watching resumed";
        case TWatchEventKind::CycleFailed:
            return WithDetail("Check cycle ended on an error", event.Detail);
        case TWatchEventKind::RuleRestarted:
            return event.Detail;
        case TWatchEventKind::StoppedOnPurpose:
            return StoppedOnPurposeText(event.ExitCode.value_or(0));
    }
    return {};
}

THistoryRow HistoryRowOf(const TWatchEvent& event, IEnvironment& environment) {
    return {environment.FormatLocalTime(event.Time, TTimeFormat::DateAndTime), OneLine(event.EntryName),
            EventText(event)};
}

void THistory::Add(THistoryRow row) {
    FRows.push_front(std::move(row));
    if (FRows.size() > kCapacity) {
        FRows.pop_back();
    }
}

std::string THistory::CopyText(const std::vector<size_t>& rows) const {
    std::string text;
    for (size_t index : rows) {
        if (index < FRows.size()) {
            const THistoryRow& row = FRows[index];
            text += row.Time + "\t" + row.Entry + "\t" + row.Event + "\r\n";
        }
    }
    return text;
}

std::string HistoryExportFileName(const std::string& product, const std::string& isoDate) {
    return product + " history " + isoDate + ".csv";
}

std::string THistory::ExportText(const std::string& delimiter) const {
    return ExportLines(delimiter, false);
}

std::string THistory::ExportFileText(const std::string& delimiter) const {
    return ExportLines(delimiter, true);
}

std::string THistory::ExportLines(const std::string& delimiter, bool withHeader) const {
    std::vector<std::string> lines;
    lines.reserve(FRows.size() + 1);
    if (withHeader) {
        lines.push_back(ExportLine({"Time", "Entry", "Event"}, delimiter));
    }
    for (const THistoryRow& row : FRows) {
        lines.push_back(ExportLine({row.Time, row.Entry, row.Event}, delimiter));
    }
    return Utf8FileWithBom(lines);
}

}  // namespace perdurix
