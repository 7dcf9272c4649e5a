// The occupancy index behind the End searches of one sheet: for each
// column the runs of rows that hold a value, and for each row the runs of
// columns (a cell counts when its value is not Empty). A write notes the
// area it changed and the next search looks at just those cells again; an
// insert or delete moves the runs it moves (a dense column is one run); a
// change it cannot follow (a paste of formulas, a change from Python) drops
// the index, which the next search builds again from the cells. Every
// search is a logarithm of the line's runs.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "types/address.h"
#include "types/cell_map.h"

namespace morvane {

class Occupancy {
public:
    // Built again from the cells at the next search.
    void drop() {
        stale_ = true;
        pending_.clear();
        pending_cells_ = 0;
    }
    // The cells of `changed` may hold other values now; `sheet_size` is how
    // many cells the sheet holds. Noting more cells than that (and a margin)
    // drops the index: a rebuild costs less than looking at them all.
    void note(const CellRange& changed, size_t sheet_size) {
        if (!stale_) note_built(changed, sheet_size);
    }
    // True until a search builds the index after it was dropped.
    bool stale() const { return stale_; }
    // Looks at the noted areas now, before the cells move: they were noted
    // where the cells are before the move.
    // A dropped index is built from the moved cells instead.
    void settle(const CellMap& cells) {
        if (!stale_) (void)current(cells, 0);
    }
    // The cells moved: `count` rows from row `at` (columns when `columns`)
    // were inserted or deleted within the band of columns (rows) from
    // `band_lo` to `band_hi`, as shift_cells moves them. settle first.
    void shift(bool columns, bool insert, uint32_t at, uint32_t count, uint32_t band_lo, uint32_t band_hi);

    // The first empty row at or below `start` in column `col` (or column
    // right of `start` in row `row`), as End(xlDown) and End(xlToRight)
    // look for it.
    uint32_t first_empty_row(const CellMap& cells, uint32_t col, uint32_t start) {
        return run_end(current(cells, kCols).cols, col, start);
    }
    uint32_t first_empty_col(const CellMap& cells, uint32_t row, uint32_t start) {
        return run_end(current(cells, kRows).rows, row, start);
    }
    // The last row at or above `bound` in column `col` (or column left of it
    // in row `row`) that holds a value; 1 when none does.
    uint32_t last_nonempty_row(const CellMap& cells, uint32_t col, uint32_t bound) {
        return last_member(current(cells, kCols).cols, col, bound);
    }
    uint32_t last_nonempty_col(const CellMap& cells, uint32_t row, uint32_t bound) {
        return last_member(current(cells, kRows).rows, row, bound);
    }

    // Where End moves from `from` in column `col` (down when `forward`) or
    // in row `row` (right): along a block of filled cells to its end, or
    // across blanks to the next filled cell, or to the sheet's edge.
    uint32_t end_in_col(const CellMap& cells, uint32_t col, uint32_t from, bool forward, uint32_t edge) {
        return end_move(current(cells, kCols).cols, col, from, forward, edge);
    }
    uint32_t end_in_row(const CellMap& cells, uint32_t row, uint32_t from, bool forward, uint32_t edge) {
        return end_move(current(cells, kRows).rows, row, from, forward, edge);
    }
    // The smallest area holding every filled cell; none when no cell is.
    // Reads the lines of the shorter direction (a tall table's columns).
    std::optional<CellRange> bounds(const CellMap& cells);

private:
    // Most lines across a move whose runs are moved rather than dropped.
    static constexpr size_t kMaxLinesMoved = 4096;
    // The runs of one line: first member -> last member; no two touch.
    using Runs = std::map<uint32_t, uint32_t>;
    using Lines = std::unordered_map<uint32_t, Runs>;
    struct Both {
        Lines rows;  // columns held, by row
        Lines cols;  // rows held, by column
    };

    void note_built(const CellRange& changed, size_t sheet_size);
    // The halves a search needs: the rows' runs of columns, the columns'
    // runs of rows.
    static constexpr int kRows = 1, kCols = 2;
    // The index brought up to date with `cells`, built again when a half in
    // `need` is not kept.
    const Both& current(const CellMap& cells, int need);
    void rebuild(const CellMap& cells);
    using Span = std::pair<uint32_t, uint32_t>;  // first, last
    // Adds the members from `first` to `last`, joining the runs they touch.
    static void add(Runs& runs, uint32_t first, uint32_t last);
    // Takes out the members from `lo` to `hi` and returns them as runs.
    static std::vector<Span> take(Runs& runs, uint32_t lo, uint32_t hi);
    static void add(Lines& lines, uint32_t line, uint32_t member) { add(lines[line], member, member); }
    static void remove(Lines& lines, uint32_t line, uint32_t member);
    static uint32_t run_end(const Lines& lines, uint32_t line, uint32_t start);
    static uint32_t last_member(const Lines& lines, uint32_t line, uint32_t bound);
    static uint32_t end_move(const Lines& lines, uint32_t line, uint32_t from, bool forward, uint32_t edge);

    Both index_;
    // Areas noted since the index was last brought up to date, and their cells.
    std::vector<CellRange> pending_;
    uint64_t pending_cells_ = 0;
    bool stale_ = true;
    // Halves not kept since a shift across more lines than are moved (a
    // row shift moves each column's runs, which are few, and would refile
    // every row): searches along the other half go on without a rebuild.
    int dropped_ = 0;
};

}  // namespace morvane
