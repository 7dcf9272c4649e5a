// Cell formulas: storing a formula with its computed value, recalculation
// and the calculation mode. The formulas themselves, what they read and
// which are stale, belong to the workbook (workbook/recalc.h).
#include <string_view>

#include "formula/eval.h"
#include "formula/names.h"
#include "formula/parser.h"
#include "formula/shift.h"
#include "types/text.h"
#include "workbook/sheet_rows.h"
#include "vm/messages.h"
#include "vm/mod.h"
#include "vm/slots.h"
#include "vm/statements.h"

namespace morvane {

namespace {

// A formula stored (parsed, evaluated and filed) counts as this many
// elements of a long statement's work toward the interrupt check.
constexpr uint64_t kStoredFormulaWork = 64;

constexpr std::string_view kComputeInMacro =
    "it is a Function of the macro, which a formula cannot call; compute it in the macro and store the value";

// Runs the stores of one fill: the workbook marks its dynamic formulas once
// at the end, also when the fill stops halfway.
template <class Fn>
Result<void> filling(Workbook& book, Fn&& fill) {
    book.begin_fill();
    Result<void> r = fill();
    Result<void> ended = book.end_fill();
    if (!r) return r;
    return ended;
}

// A formula the spreadsheet itself refuses is error 1004, as entering it
// there raises; one it reads but the engine does not is refused by the
// engine's parser as a limit ("not supported"), which no handler catches.
constexpr int64_t kFormulaMalformed = 1004;

}  // namespace

Vm::Vm() { book_.set_formula_interrupt(formula_interrupt()); }

Vm::~Vm() = default;

StopCheck Vm::formula_interrupt() {
    // A stop asked for inside a formula stops the macro too: the Vm's own
    // check point records it, so no On Error handler swallows it.
    return {[](void* arg) {
                auto* vm = static_cast<Vm*>(arg);
                if (!vm->interrupt_check_ || !vm->interrupt_check_()) return false;
                vm->interrupted_ = true;
                return true;
            },
            this};
}

Result<void> Vm::set_cell_formula(uint32_t row, uint32_t col, std::string_view formula) {
    Result<void> stored = book_.set_formula(CellPos{row, col}, formula);
    if (stored) return stored;
    // A formula that calls a Function of the macro's module: the macro is
    // where it runs.
    if (auto name = eval::uncallable_in_message(stored.error()); name && function_named(text::to_lower(*name)))
        return fail(eval::uncallable_message(*name, kComputeInMacro));
    // A failure of a text that parses is its evaluation's: stopped, or past a bound.
    if (formula::parser::parse(formula, formula::parser::Refs::OnSheet)) return stored;
    if (vm::is_limit(stored.error())) return stored;
    return numbered(kFormulaMalformed, std::move(stored));
}

Result<void> Vm::set_rect_formula(const CellRange& area, std::string_view formula) {
    // As filling does: the first cell gets the text as written, every other
    // one with its references moved by that cell's distance from the first.
    auto fill = [&]() -> Result<void> {
        for (uint64_t r = area.first.row; r <= area.last.row; ++r)
            for (uint64_t c = area.first.col; c <= area.last.col; ++c) {
                const int64_t dr = static_cast<int64_t>(r - area.first.row),
                              dc = static_cast<int64_t>(c - area.first.col);
                const std::string text =
                    dr == 0 && dc == 0 ? std::string(formula) : formula::shift_references(formula, dr, dc);
                TRY_VOID(charge_work(kStoredFormulaWork));
                TRY_VOID(set_cell_formula(static_cast<uint32_t>(r), static_cast<uint32_t>(c), text));
            }
        return {};
    };
    return filling(book_, fill);
}

Result<void> Vm::fill_areas(std::span<const CellRange> areas, const Variant& value) {
    if (!vm::holds_formula_text(value)) {
        WorkBudget work = work_budget();
        TRY_VOID(book_.catch_up());
        for (const CellRange& a : areas) TRY_VOID(vm::fill_rect(book_.cells_mut(a), a, value, work));
        return {};
    }
    // One element per cell in reading order, as fill_rect spreads an array;
    // an element written as a formula is entered as one, unmoved.
    const Array& arr = value.as_array();
    auto fill = [&]() -> Result<void> {
        size_t k = 0;
        for (const CellRange& a : areas)
            for (uint64_t r = a.first.row; r <= a.last.row; ++r)
                for (uint64_t c = a.first.col; c <= a.last.col; ++c, ++k) {
                    const CellPos p{static_cast<uint32_t>(r), static_cast<uint32_t>(c)};
                    if (k < arr.size() && vm::is_formula_text(arr[k])) {
                        TRY_VOID(charge_work(kStoredFormulaWork));
                        TRY_VOID(set_cell_formula(p.row, p.col, arr[k].as_str()));
                    } else {
                        vm::enter_value(book_.cells_mut(CellRange::single(p)), p,
                                        k < arr.size() ? arr[k] : Variant(ExcelError::NA));
                    }
                }
        return {};
    };
    return filling(book_, fill);
}

Result<void> Vm::recalculate_all() { return book_.recalculate_all(); }

Result<void> Vm::refresh(const std::string& key) {
    std::lock_guard lock(refresh_mutex_);
    return key.empty() ? book_.update_all() : book_.update(key);
}

Result<Variant> Vm::read_cell(uint32_t row, uint32_t col) {
    const CellContent* cell = TRY(book_.current_cell(CellPos{row, col}));
    return cell ? cell->value : Variant();
}

Result<void> Vm::Statements::set_calc_mode(CalcMode mode) {
    const CalcMode previous = vm.book_.calc_mode;
    // Automatic mode has, as far as anything can tell, computed every
    // formula already: manual mode starts from those values, not from
    // whatever was left for the next read.
    if (mode == CalcMode::Manual && previous == CalcMode::Automatic) TRY_VOID(vm.book_.update_all());
    vm.book_.calc_mode = mode;
    if (mode == CalcMode::Automatic && previous != CalcMode::Automatic) return vm.recalculate_all();
    return {};
}

}  // namespace morvane
