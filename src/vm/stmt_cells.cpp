// Statements that change cells and ranges: the fast forms of value and
// formula writes to cells and ranges of the active sheet or of a named
// sheet, and the moves of deleting and inserting cells and of sorting that
// the object paths call. Checks come
// before evaluation and evaluation before writing, so a failing statement
// has written nothing (formula writes keep the cells written before the
// failing one).
#include <cmath>

#include "types/address.h"
#include "types/text.h"
#include "vm/slots.h"
#include "workbook/sheet_rows.h"
#include "values/values.h"

namespace morvane {

namespace {

constexpr std::string_view kRangeWriteInvalid = "RangeWrite: invalid address '{}'";
constexpr std::string_view kOffsetWriteInvalid = "RangeOffsetWrite: invalid address '{}'";
constexpr std::string_view kInsertPastEnd = "RangeInsert: inserting rows at '{}' would push cells past the last row";
constexpr std::string_view kInsertPastRight =
    "RangeInsert: inserting columns at '{}' would push cells past the last column";
constexpr std::string_view kBadShift = "{}: Shift must be xlUp, xlDown, xlToLeft or xlToRight, not {}";
constexpr std::string_view kSortGuess =
    "Sort: Header:=xlGuess cannot tell whether row {} is a header; give Header:=xlYes or Header:=xlNo";
constexpr std::string_view kSheetWriteInvalid = "SheetRangeWrite: invalid address '{}'";

// An offset truncated toward zero, NaN as 0, saturated to 64 bits.
Result<int64_t> offset_of(const Variant& v) {
    const double x = TRY(vm::to_f64(v));
    return std::isnan(x) ? 0 : saturate_i64(std::trunc(x));
}

}  // namespace

// ---------------------------------------------------------------- the active sheet

Result<void> Vm::check_active_not_protected() const {
    return book_.check_sheet_not_protected(book_.active_sheet(), book_.active_sheet());
}

Result<void> Vm::exec_range_write(const Stmt::RangeWrite& s, const vm::SCode& c) {
    TRY_VOID(check_active_not_protected());
    Variant value = TRY(evaluate(operand(c, *s.value)));
    auto area = resolve_range(s.addr, s.range);
    if (!area) return fail(format_message(kRangeWriteInvalid, s.addr));
    TRY_VOID(vm::check_range_size(s.addr, area->cell_count(), "write"));
    TRY_VOID(charge_work(area->cell_count()));
    // What is entered depends on the text, not on .Value or .Formula: "=..."
    // is a formula, anything else the value it reads as.
    if (vm::is_formula_text(value)) return set_rect_formula(*area, value.as_str());
    return fill_areas(std::span(&*area, 1), value);
}

Result<void> Vm::exec_range_offset_write(const Stmt::RangeOffsetWrite& s, const vm::SCode& c) {
    TRY_VOID(check_active_not_protected());
    Variant value = TRY(evaluate(operand(c, *s.value)));
    auto base = literal_cell(s.addr, s.range);
    if (!base) return fail(format_message(kOffsetWriteInvalid, s.addr));
    const int64_t dr = TRY(offset_of(TRY(evaluate(operand(c, *s.row_offset)))));
    const int64_t dc = TRY(offset_of(TRY(evaluate(operand(c, *s.col_offset)))));
    // A target off the sheet fails instead of wrapping round to a far cell.
    int64_t row = 0, col = 0;
    if (__builtin_add_overflow(int64_t{base->row}, dr, &row) || __builtin_add_overflow(int64_t{base->col}, dc, &col) ||
        row < 1 || col < 1 || row > kMaxRow || col > kMaxCol)
        return fail(format_message(kOffsetWriteInvalid, s.addr));
    const CellPos at{static_cast<uint32_t>(row), static_cast<uint32_t>(col)};
    // A text that starts with "=" is entered as a formula, as the path enters it.
    if (vm::is_formula_text(value)) return set_cell_formula(at.row, at.col, value.as_str());
    TRY_VOID(book_.catch_up());
    vm::enter_value(book_.cells_mut(CellRange::single(at)), at, std::move(value));
    return {};
}

Result<void> Vm::move_cells(const std::string& key, CellRange a, bool insert, const Variant& shift_arg,
                            std::string_view text, vm::CellShift* done) {
    a = a.normalised();
    // Whole rows move rows and whole columns move columns, whatever Shift
    // says; any other range moves the cells below it (or, with xlToLeft or
    // xlToRight, to its right) in its own band. Without Shift the shape
    // decides, as in the spreadsheet: a range taller than it is wide moves
    // the cells to its right.
    bool sideways = a.rows() > a.cols();
    if (!shift_arg.is_empty()) {
        sideways = false;
        const double code = TRY(vm::to_f64(shift_arg));
        if (code == -4159 || code == -4161)
            sideways = true;
        else if (code != -4162 && code != -4121)
            return fail(format_message(kBadShift, insert ? "RangeInsert" : "RangeDelete", shift_arg.to_string()));
    }
    const bool whole_rows = a.first.col == 1 && a.last.col >= kMaxCol;
    const bool whole_cols = a.first.row == 1 && a.last.row >= kMaxRow;
    vm::CellShift m;
    m.insert = insert;
    m.columns = !whole_rows && (whole_cols || sideways);
    if (m.columns) {
        m.at = a.first.col, m.count = a.last.col - a.first.col + 1;
        m.band_lo = a.first.row, m.band_hi = a.last.row;
    } else {
        m.at = a.first.row, m.count = a.last.row - a.first.row + 1;
        m.band_lo = a.first.col, m.band_hi = a.last.col;
    }
    // Every cell moved counts toward the interrupt check; a stop leaves the sheet as it was.
    WorkBudget work = work_budget();
    if (!TRY(book_.shift_cells(key, m, work)))
        return fail(format_message(m.columns ? kInsertPastRight : kInsertPastEnd, text));
    if (done) *done = m;
    // Formulas anywhere in the workbook follow the cells they read. A stop
    // while their texts catch up is told once the rest has followed.
    Result<void> texts = book_.follow_shift_in_formulas(key, m);
    // So do the names given on the moved sheet.
    for (const auto& [name, sheet] : book_.defined_name_sheets) {
        if (sheet != key) continue;
        std::string& addr = book_.defined_names[name];
        std::string moved = vm::follow_shift("=" + addr, true, key, m);
        if (moved.size() > 1 && moved != "=" + addr) addr = moved.substr(1);
    }
    // And Range variables: an area whose cells were all deleted goes, and a
    // variable left with none fails when it is used.
    for_each_object([&](ObjectRef& ref) {
        auto r = std::get_if<ObjectRef::Range>(&ref.node);
        if (!r || r->range.sheet != key) return;
        std::vector<CellRange> kept;
        for (const CellRange& area : r->range.areas)
            if (auto moved = vm::follow_shift(area, m)) kept.push_back(*moved);
        r->range.areas = std::move(kept);
    });
    // The selection follows as well; one whose cells all went stays where it was.
    if (auto it = selection_.find(key); it != selection_.end()) {
        std::vector<CellRange> kept;
        for (const CellRange& area : it->second.areas)
            if (auto moved = vm::follow_shift(area, m)) kept.push_back(*moved);
        if (!kept.empty()) it->second.areas = std::move(kept);
    }
    return texts;
}

Result<void> Vm::sort_area(const CellRange& area, std::span<const vm::SortKey> keys, std::optional<bool> header) {
    // The rows are sorted by the values their formulas give now.
    TRY_VOID(book_.update_active());
    if (!header) header = vm::guess_header(book_.cells(), area);
    if (!header) return fail(format_message(kSortGuess, std::to_string(area.first.row)));
    // The header row stays where it is; the rows below it are sorted.
    CellRange rows = area;
    if (*header) {
        if (area.first.row >= area.last.row) return {};
        rows.first.row = area.first.row + 1;
    }
    // A formula that moved reads other cells now: the sheet's formulas are
    // all looked at again. A sort stopped by Ctrl-C leaves the rows as they were.
    WorkBudget work = work_budget();
    if (TRY(vm::sort_rows(book_.cells_mut(rows), rows, keys, work))) book_.cells_mut();
    return {};
}

// ---------------------------------------------------------------- a named sheet

Result<void> Vm::exec_sheet_cell_write(const Stmt::SheetCellWrite& s, const vm::SCode& c) {
    auto [key, label] = TRY(resolve_sheet_expr(operand(c, *s.sheet)));
    TRY_VOID(book_.check_sheet_not_protected(key, label));
    const uint32_t row = TRY(eval_cell_index(operand(c, *s.row), "row"));
    const uint32_t col = TRY(eval_cell_index(operand(c, *s.col), "col"));
    Variant value = TRY(evaluate(operand(c, *s.value)));
    if (vm::is_formula_text(value)) return on_sheet(key, [&] { return set_cell_formula(row, col, value.as_str()); });
    const CellPos pos{row, col};
    TRY_VOID(book_.catch_up());
    vm::enter_value(*book_.sheet_cells_mut(key, CellRange::single(pos)), pos, std::move(value));
    return {};
}

Result<void> Vm::exec_sheet_range_write(const Stmt::SheetRangeWrite& s, const vm::SCode& c) {
    auto [key, label] = TRY(resolve_sheet_expr(operand(c, *s.sheet)));
    TRY_VOID(book_.check_sheet_not_protected(key, label));
    // Plain A1 only: a defined name belongs to no sheet.
    auto literal = s.range ? s.range : morvane_types::parse_area_addr(s.addr);
    if (literal) *literal = literal->normalised();
    if (!literal) return fail(format_message(kSheetWriteInvalid, s.addr));
    Variant value = TRY(evaluate(operand(c, *s.value)));
    const CellRange area = *literal;
    TRY_VOID(vm::check_range_size(s.addr, area.cell_count(), "write"));
    TRY_VOID(charge_work(area.cell_count()));
    if (vm::holds_formula_text(value)) return on_sheet(key, [&] { return fill_areas(std::span(&area, 1), value); });
    if (!vm::is_formula_text(value)) {
        WorkBudget work = work_budget();
        TRY_VOID(book_.catch_up());
        return vm::fill_rect(*book_.sheet_cells_mut(key, area), area, value, work);
    }
    const std::string formula = vm::vba_to_str(value);
    // Formulas evaluate against the active sheet: the target, meanwhile.
    return on_sheet(key, [&] { return set_rect_formula(area, formula); });
}

}  // namespace morvane
