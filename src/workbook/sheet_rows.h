// Edits of one sheet's cells by area and by whole rows: filling and
// clearing an area, deleting and inserting rows, and the row sort of
// Range.Sort. Clearing, deleting, inserting and sorting walk the cells the
// sheet stores (clearing walks the rectangle instead when it is smaller), so
// an edit over a million empty rows costs what the sheet holds; whole rows
// and columns move through the cells' line maps instead
// (CellMap::shift_lines). Formulas
// move with their cells (a sorted one is rewritten as a paste rewrites it).
// Pure functions of a CellMap: no Vm in sight.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <unordered_map>
#include <vector>

#include "types/address.h"
#include "types/cell_map.h"
#include "types/line_map.h"
#include "types/work_budget.h"
#include "workbook/areas.h"

namespace morvane::vm {

// A macro's write of `value` to the cell at `at`, the one road of every
// value a macro writes: the cell holds what vm::entered_value enters (a
// text is stored as typing it stores it), no formula; a
// write that enters Empty (the empty text too) removes the cell.
void enter_value(CellMap& cells, CellPos at, Variant value);

// A text that starts with "=" (and has more after it): written to a cell,
// it is entered as a formula, as typing it is.
inline bool is_formula_text(const Variant& v) { return v.is_str() && v.as_str().size() > 1 && v.as_str()[0] == '='; }

// An array holding at least one formula text: written to cells, those
// elements are entered as formulas.
inline bool holds_formula_text(const Variant& v) {
    if (!v.is_array()) return false;
    for (const Variant& e : v.as_array())
        if (is_formula_text(e)) return true;
    return false;
}

// enter_value of `value` in every cell of the area; an Array fills the cells
// in reading order, one element each, and cells past its end get #N/A. No
// cell ever holds an Array (one cell gets the first element), and a Record
// is stored as its text form. The caller bounds the area's size. Each cell
// is ticked into `work`; a stop leaves the cells before it written.
Result<void> fill_rect(CellMap& cells, const CellRange& area, const Variant& value, WorkBudget& work);
inline void fill_rect(CellMap& cells, const CellRange& area, const Variant& value) {
    WorkBudget work;
    (void)fill_rect(cells, area, value, work);
}

// Removes every cell of the area (positions become absent). Each cell
// walked is ticked into `work`; a stop leaves the cells before it removed.
Result<void> clear_rect(CellMap& cells, const CellRange& area, WorkBudget& work);
inline void clear_rect(CellMap& cells, const CellRange& area) {
    WorkBudget work;
    (void)clear_rect(cells, area, work);
}

// The values of the area's cells in reading order (Empty where `cells`
// holds none, or is null), as an Array indexed from 1 like every array
// read from a range. Each cell is ticked into `work`. The caller bounds the
// area's size.
Result<Array> read_rect(const CellMap* cells, const CellRange& area, WorkBudget& work);

// Removes the rows from `first` to `last` (either order) and moves every
// row below them up to close the gap.
void delete_rows(CellMap& cells, uint32_t first, uint32_t last);

// Moves every cell at or below row min(first, last) down by the number of
// rows from `first` to `last`, leaving those rows empty. False, with nothing
// changed, when a cell would land beyond the last row a position can hold.
bool insert_rows(CellMap& cells, uint32_t first, uint32_t last);

// The shift of a block of cells (types/address.h), by the name the sheet's
// operations use.
using CellShift = morvane::CellShift;

// Inserts or deletes the block: the band's cells from `at` on move by
// `count` (deleted cells go first). No other cell changes. False, with
// nothing changed, when a cell would be pushed past the sheet's last row
// (1,048,576) or column (16,384). Each cell walked is ticked into `work`;
// when it stops (kInterrupted) nothing has changed either.
Result<bool> shift_cells(CellMap& cells, const CellShift& shift, WorkBudget& work);
inline bool shift_cells(CellMap& cells, const CellShift& shift) {
    WorkBudget work;
    return *shift_cells(cells, shift, work);
}

// `formula` with its references to the moved sheet following their cells:
// `on_moved_sheet` says whether the formula's own sheet is the one moved,
// `moved_key` is that sheet's key (lower case). A reference into deleted
// cells becomes #REF!; a range keeps what is left of it. A range that only
// partly covers the band stays as written, and so does one from the first
// to the last row (or column): the whole line. A range reaching the sheet's
// last row (or column) keeps reaching it through an insert.
std::string follow_shift(std::string_view formula, bool on_moved_sheet, std::string_view moved_key,
                         const CellShift& shift);

// One shift of the cells of the sheet keyed `key` (lower case).
struct SheetShift {
    std::string key;
    CellShift shift;
};

// A run of shifts, in order, that many formulas follow at once: each formula
// ends as follow_shift would leave it taken one shift at a time. Where every
// shift of a sheet moves whole rows or columns, or only rows (only columns),
// whole or in bands of a few lines, a single reference moves through the
// shifts composed (a look-up, whatever their number); a range,
// whose ends follow rules of their own at each step, takes them in turn.
class ShiftRun {
public:
    explicit ShiftRun(std::vector<SheetShift> shifts);
    // `formula`, on the sheet keyed `own_key`, after the run.
    std::string follow(std::string_view formula, std::string_view own_key) const;

private:
    // Where each row (column) of a sheet went: the shifts played on a map of
    // the lines, each old line filed under its own number; none when no
    // shift moved that way.
    struct Composed {
        std::optional<LineMap::Back> rows, cols;
        // Where the lines of each line across a band moved went, by that
        // line: the rows of columns, or the columns of rows when `own_cols`.
        std::vector<std::pair<uint32_t, LineMap::Back>> own;
        bool own_cols = false;
    };
    // The most lines moved by bands that a whole-line shift is composed
    // after (it plays on each line's map).
    static constexpr size_t kComposedLines = 256;
    std::vector<SheetShift> shifts_;
    // By sheet key, for the sheets whose every shift moves whole lines, or
    // rows (columns) whole or in bands of a few lines.
    std::unordered_map<std::string, Composed> composed_;
};

// An area of the moved sheet after the shift, by the same rules; none when
// all its cells were deleted or pushed off the sheet.
std::optional<CellRange> follow_shift(const CellRange& area, const CellShift& shift);

// One key of a row sort: the column `index` places right of the area's
// first column (a key beyond the area reads Empty), and its order.
struct SortKey {
    uint64_t index = 0;
    bool descending = false;
};

// Sorts the area's rows stably by the keys, the first deciding first, in
// the order of kinds a sheet sorts by (numbers and dates, texts case-blind,
// logicals, errors; descending reverses it); in each key an Empty value
// comes last whatever the order. A formula moves with its row, its relative
// references moved by the rows it travelled; Empty cells are left absent.
// Mixed numbers compare at 15 digits, which is no strict weak ordering, so
// it goes through the merge sort that stays in bounds whatever the
// comparator. An area with a reversed row or column pair is left alone.
// True when a formula moved. Each cell walked and each comparison is
// ticked into `work`; when it stops (kInterrupted) nothing has changed.
Result<bool> sort_rows(CellMap& cells, const CellRange& area, std::span<const SortKey> keys, WorkBudget& work);
inline bool sort_rows(CellMap& cells, const CellRange& area, std::span<const SortKey> keys) {
    WorkBudget work;
    return *sort_rows(cells, area, keys, work);
}

// Sort's Header:=xlGuess: whether the area's first row is a header, read
// from the values as the application reads them (a row of texts over a row
// that holds a number, a date or a Boolean beneath one of them is a header;
// a row that holds a number is data); none when the values cannot tell.
std::optional<bool> guess_header(const CellMap& cells, const CellRange& area);

}  // namespace morvane::vm
