#include "core/watchlist/grid.h"

#include <deque>
#include <map>
#include <stdexcept>

namespace perdurix {

TWatchGrid::TWatchGrid() {
    SetRowCount(2);
}

void TWatchGrid::SetRowCount(int count) {
    const auto size = static_cast<size_t>(count < 2 ? 2 : count);
    if (size < FRows.size()) {
        FRows.resize(size);
    }
    while (FRows.size() < size) {
        FRows.push_back({{}, FNextId++});
    }
    Changed();
}

int TWatchGrid::RowOfEntry(TEntryId id) const {
    for (size_t row = 0; row < FRows.size(); ++row) {
        if (FRows[row].Id == id) {
            return static_cast<int>(row);
        }
    }
    return -1;
}

const std::string& TWatchGrid::Cell(int column, int row) const {
    static const std::string kEmpty;
    if (column < 0 || column >= ColCount || row < 0 || row >= RowCount()) {
        return kEmpty;
    }
    return FRows[static_cast<size_t>(row)].Cells[static_cast<size_t>(column)];
}

void TWatchGrid::SetCell(int column, int row, std::string text) {
    if (column < 0 || column >= ColCount || row < 0 || row >= RowCount()) {
        throw std::out_of_range("Grid index out of range");
    }
    FRows[static_cast<size_t>(row)].Cells[static_cast<size_t>(column)] = std::move(text);
    Changed();
}

void TWatchGrid::DeleteGridRow(int index) {
    if (index < 1 || index > RowCount() - 2) {
        throw std::out_of_range("Grid index out of range");
    }
    FRows.erase(FRows.begin() + index);
    Changed();
}

void TWatchGrid::InsertRow(int index) {
    if (index < 1 || index > RowCount() - 1) {
        throw std::out_of_range("Grid index out of range");
    }
    FRows.insert(FRows.begin() + index, TRow{{}, FNextId++});
    Changed();
}

void TWatchGrid::ReplaceEntries(const std::vector<Row>& entries) {
    std::map<Row, std::deque<TEntryId>> oldIds;
    for (size_t row = 1; row + 1 < FRows.size(); ++row) {
        oldIds[FRows[row].Cells].push_back(FRows[row].Id);
    }
    std::vector<TRow> rows;
    rows.reserve(entries.size() + 2);
    rows.push_back(FRows.front());
    for (const Row& cells : entries) {
        auto& ids = oldIds[cells];
        if (ids.empty()) {
            rows.push_back({cells, FNextId++});
        } else {
            rows.push_back({cells, ids.front()});
            ids.pop_front();
        }
    }
    rows.push_back({{}, FNextId++});
    FRows = std::move(rows);
    Changed();
}

void TWatchGrid::Changed() const {
    if (FOnChange) {
        FOnChange();
    }
}

}  // namespace perdurix
