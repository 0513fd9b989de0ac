// The History page: what the watch thread did, newest first, in memory only. Each event becomes
// one row of texts when it arrives; "Copy" and File > "Export History..." write those rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "core/engine/watch_events.h"
#include "core/ports.h"

namespace perdurix {

// The columns "Time", "Entry" and "Event".
struct THistoryRow {
    std::string Time;
    std::string Entry;
    std::string Event;

    bool operator==(const THistoryRow&) const = default;
};

// An exit code as the History writes it: "3", or "0xC0000005" for a status code of the system.
std::string ExitCodeText(uint32_t code);
// What happened, in a few words: "Started again: <start text>", "Ended (exit code 3)" ...
std::string EventText(const TWatchEvent& event);
// The event's row, its time in the user's short date and time format.
THistoryRow HistoryRowOf(const TWatchEvent& event, IEnvironment& environment);

// The name the export's dialog proposes, with the day it is made, so that exports of several days
// lie side by side in the order of their days: "Perdurix history 2026-12-31.csv".
std::string HistoryExportFileName(const std::string& product, const std::string& isoDate);

class THistory {
  public:
    // A program in a crash loop for a week must not fill the memory: the oldest rows go.
    static constexpr size_t kCapacity = 1000;

    // Puts the row on top; beyond kCapacity the oldest one goes.
    void Add(THistoryRow row);
    void Clear() { FRows.clear(); }
    size_t Size() const { return FRows.size(); }
    // Row 0 is the newest.
    const THistoryRow& Row(size_t index) const { return FRows.at(index); }

    // The rows, in the order given, as a spreadsheet takes them from the clipboard: the cells
    // of a row joined by tabs, CR LF after each row. Indexes beyond the rows are left out.
    std::string CopyText(const std::vector<size_t>& rows) const;
    // Every row, newest first, as the list's export writes its entries (UTF-8 with a byte order
    // mark, the cells joined by the delimiter and quoted by the same rules).
    std::string ExportText(const std::string& delimiter) const;
    // What File > "Export History..." writes: ExportText under a header row that names the
    // columns (Time, Entry, Event), so that a spreadsheet shows what each one holds; an empty
    // History gives the header alone.
    std::string ExportFileText(const std::string& delimiter) const;

  private:
    std::string ExportLines(const std::string& delimiter, bool withHeader) const;

    std::deque<THistoryRow> FRows;
};

}  // namespace perdurix
