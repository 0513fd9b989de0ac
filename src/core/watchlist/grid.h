// The grid: the one store of the watch list. Row 0 is the header, the last row is always
// empty, and every row in between is a watch entry of three cells. The list view on screen
// only reads from here.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/shared/entries.h"

namespace perdurix {

enum Column : int { kProcessColumn = 0, kStartColumn = 1, kDirectoryColumn = 2 };

class TWatchGrid {
  public:
    static constexpr int ColCount = 3;
    using Row = std::array<std::string, ColCount>;

    TWatchGrid();

    int RowCount() const { return static_cast<int>(FRows.size()); }
    // Grows with empty rows or drops rows from the end; never fewer than 2 rows.
    void SetRowCount(int count);

    // Cells outside the grid read as empty text.
    const std::string& Cell(int column, int row) const;
    void SetCell(int column, int row, std::string text);
    const Row& RowCells(int row) const { return FRows.at(static_cast<size_t>(row)).Cells; }

    // Removes row `index` (1 to RowCount - 2): the rows below move up, the empty last row stays last.
    void DeleteGridRow(int index);
    // Puts a new empty row before row `index` (1 to RowCount - 1): the rows from there move down
    // and keep their ids.
    void InsertRow(int index);
    // Puts these entries in place of all rows between the header and the empty last row, in
    // one change. A row whose cells equal an old row's keeps that row's id (each old id once),
    // so that an edit dialog open on an entry that did not change still finds it.
    void ReplaceEntries(const std::vector<Row>& entries);

    // The id of a row, and the row that has an id now; -1 when that row was removed.
    TEntryId EntryId(int row) const { return FRows.at(static_cast<size_t>(row)).Id; }
    int RowOfEntry(TEntryId id) const;

    // Called after every change, so that the view on screen repaints.
    void SetOnChange(std::function<void()> onChange) { FOnChange = std::move(onChange); }

  private:
    struct TRow {
        Row Cells;
        TEntryId Id;
    };

    void Changed() const;

    std::vector<TRow> FRows;
    TEntryId FNextId = 1;
    std::function<void()> FOnChange;
};

}  // namespace perdurix
