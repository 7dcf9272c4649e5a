// Copy and paste through the one clipboard of the Vm: Range(...).Copy and
// the Copy of a Range variable (with or without a Destination), Paste and
// PasteSpecial, a sheet's Paste, and Insert right after a Copy, which
// inserts the copied cells. The snapshot and the paste itself are the
// clipboard model's (workbook/paste.h).
#include <algorithm>
#include <iterator>

#include "vm/clipboard.h"
#include "vm/messages.h"
#include "vm/mod.h"
#include "vm/slots.h"
#include "vm/paths.h"
#include "values/values.h"

namespace morvane {

namespace {

constexpr std::string_view kClipboardEmpty = "Paste error: Clipboard is empty";
constexpr std::string_view kPasteKind =
    "PasteSpecial: Paste:={} is not supported (xlPasteAll, xlPasteFormulas and xlPasteValues are)";
constexpr std::string_view kPasteNoArg = "PasteSpecial: there is no argument '{}'";
constexpr std::string_view kPasteArgCount = "PasteSpecial: wrong number of arguments";
constexpr std::string_view kPasteOperation =
    "PasteSpecial: Operation:={} is not supported (xlNone, xlAdd, xlSubtract, xlMultiply and xlDivide are)";
constexpr std::string_view kInsertAreas = "Paste error: inserting the copied cells of several areas is not supported";
constexpr std::string_view kInsertWhole = "Paste error: copied whole {} insert only where whole {} are selected";
constexpr std::string_view kInsertShape =
    "Paste error: the copied cells ({}x{}) do not fit the insertion range ({}x{}); select one cell or the same shape";

// Whether PasteSpecial's Paste argument pastes values alone: the formula
// kinds paste formulas, the value kinds values; formats, comments, widths
// and validation are not modelled, so they fail rather than paste nothing.
Result<bool> values_only(const Variant& what) {
    if (what.is_empty()) return false;
    const double k = TRY(vm::to_f64(what));
    if (k == -4104 || k == -4123 || k == 7 || k == 11 || k == 13 || k == 14) return false;
    if (k == -4163 || k == 12) return true;
    return fail(format_message(kPasteKind, what.to_string()));
}

Result<vm::PasteOp> paste_op(const Variant& v) {
    if (v.is_empty()) return vm::PasteOp::None;
    const double k = TRY(vm::to_f64(v));
    if (k == -4142) return vm::PasteOp::None;
    if (k == 2) return vm::PasteOp::Add;
    if (k == 3) return vm::PasteOp::Subtract;
    if (k == 4) return vm::PasteOp::Multiply;
    if (k == 5) return vm::PasteOp::Divide;
    return fail(format_message(kPasteOperation, vm::vba_to_str(v)));
}

std::string num(uint64_t n) { return std::to_string(n); }

constexpr uint64_t kNoCopyMark = UINT64_MAX;

}  // namespace

Result<void> Vm::Clipboard::copy_areas_to_clipboard(const std::string& sheet, const std::vector<CellRange>& areas,
                                                    std::string_view source, bool copy_mode) {
    TRY_VOID(vm::check_range_size(source, vm::total_cells(areas), "copy"));
    TRY_VOID(vm.charge_work(vm::total_cells(areas)));
    TRY_VOID(vm.book_.update(sheet));
    WorkBudget work = vm.work_budget();
    vm.clipboard_ = TRY(vm::take_snapshot(vm.book_.sheet_by_key(sheet), areas, work));
    vm.clipboard_->sheet = sheet;
    vm.copy_mark_ = copy_mode ? vm.book_.edits() : kNoCopyMark;
    return {};
}

bool Vm::Clipboard::in_copy_mode() const { return vm.clipboard_ && vm.copy_mark_ == vm.book_.edits(); }

Result<void> Vm::Clipboard::do_paste(std::string_view dest, const vm::PasteHow& how) {
    TRY_VOID(vm.book_.check_sheet_not_protected(vm.book_.active_sheet(), vm.book_.active_sheet()));
    if (!vm.clipboard_) return fail(std::string(kClipboardEmpty));
    uint64_t copied = 0;
    for (const vm::CopiedArea& a : vm.clipboard_->areas) copied += a.rows * a.cols;
    TRY_VOID(vm.charge_work(copied));
    // An operation reads the values it lands on.
    if (how.op != vm::PasteOp::None) TRY_VOID(vm.book_.update_active());
    // A paste leaves the copy ready to paste (or insert) again.
    const bool copy_mode = in_copy_mode();
    WorkBudget work = vm.work_budget();
    TRY_VOID(vm.book_.catch_up());
    if (vm::pastes_formulas(*vm.clipboard_, how)) {
        TRY_VOID(vm::paste(*vm.clipboard_, dest, how, vm.book_.defined_names, vm.book_.cells_mut(), work));
    } else {
        // Values alone: only the formulas that read the cells written are
        // computed again, not every formula of the sheet.
        std::vector<CellRange> written;
        Result<void> pasted =
            vm::paste(*vm.clipboard_, dest, how, vm.book_.defined_names, vm.book_.cells_to_change(), work, &written);
        for (const CellRange& area : written) vm.book_.note_changed(area);
        TRY_VOID(std::move(pasted));
    }
    if (copy_mode) vm.copy_mark_ = vm.book_.edits();
    return {};
}

Result<void> Vm::Clipboard::paste_special(std::string_view dest, const std::vector<MethodArg>& args) {
    // Paste, Operation, SkipBlanks, Transpose: by position or by name.
    static constexpr std::string_view kNames[] = {"paste", "operation", "skipblanks", "transpose"};
    const Expr* given[std::size(kNames)] = {};
    size_t position = 0;
    for (const MethodArg& a : args) {
        size_t at = position++;
        if (!a.name.empty()) {
            at = static_cast<size_t>(std::find(std::begin(kNames), std::end(kNames), a.name) - std::begin(kNames));
            if (at == std::size(kNames)) return fail(format_message(kPasteNoArg, a.name));
        }
        if (at >= std::size(kNames)) return fail(std::string(kPasteArgCount));
        if (!a.value.empty()) given[at] = &a.value[0];
    }
    auto value = [&](size_t i) -> Result<Variant> {
        return given[i] ? vm.paths().path_arg(*given[i]) : Result<Variant>(Variant());
    };
    auto flag = [&](size_t i) -> Result<bool> {
        return given[i] ? vm::is_truthy(TRY(vm.paths().path_arg(*given[i]))) : false;
    };
    vm::PasteHow how;
    how.values_only = TRY(values_only(TRY(value(0))));
    how.op = TRY(paste_op(TRY(value(1))));
    how.skip_blanks = TRY(flag(2));
    how.transpose = TRY(flag(3));
    return do_paste(dest, how);
}

Result<void> Vm::insert_cells(const std::string& key, CellRange a, const Variant& shift, std::string_view text) {
    if (!clipboard().in_copy_mode()) return move_cells(key, a, true, shift, text);
    // Right after a Copy, Insert inserts the copied cells: room for them at
    // the range's first cell, then a paste there.
    if (clipboard_->areas.size() != 1) return fail(std::string(kInsertAreas));
    const vm::CopiedArea& src = clipboard_->areas.front();
    const CellRange from = src.area.normalised();
    a = a.normalised();
    const bool rows = from.first.col == 1 && from.last.col == kMaxCol;
    const bool cols = !rows && from.first.row == 1 && from.last.row == kMaxRow;
    CellRange block = a;
    if (rows) {
        if (a.first.col != 1 || a.last.col != kMaxCol) return fail(format_message(kInsertWhole, "rows", "rows"));
        block.last.row = a.first.row + static_cast<uint32_t>(src.rows) - 1;
    } else if (cols) {
        if (a.first.row != 1 || a.last.row != kMaxRow) return fail(format_message(kInsertWhole, "columns", "columns"));
        block.last.col = a.first.col + static_cast<uint32_t>(src.cols) - 1;
    } else {
        if (!a.is_single() && (a.rows() != src.rows || a.cols() != src.cols))
            return fail(format_message(kInsertShape, num(src.rows), num(src.cols), num(a.rows()), num(a.cols())));
        block.last = {a.first.row + static_cast<uint32_t>(src.rows) - 1,
                      a.first.col + static_cast<uint32_t>(src.cols) - 1};
    }
    if (block.last.row > kMaxRow || block.last.col > kMaxCol) return fail(format_message(vm::kOffSheet, "Insert"));
    vm::CellShift moved;
    TRY_VOID(move_cells(key, block, true, shift, text, &moved));
    // The copied cells moved with the insert when they lie on this sheet:
    // copy them from where they are now, so that their formulas read what
    // they read before, as the application's copy follows them.
    if (clipboard_->sheet == key)
        if (auto now = vm::follow_shift(src.area, moved); now && now->rows() == src.rows && now->cols() == src.cols) {
            WorkBudget work = work_budget();
            clipboard_->areas.front() = TRY(vm::take_snapshot(book_.sheet_by_key(key), {*now}, work)).areas.front();
        }
    TRY_VOID(on_sheet(key, [&] { return clipboard().do_paste(vm::rect_text(block), {}); }));
    // The insert ends the copy mode, as any edit does.
    copy_mark_ = kNoCopyMark;
    return {};
}

Result<void> Vm::Clipboard::exec_var_copy(const Stmt::VarCopy& s) {
    const ObjectRef* ref = TRY(vm.object_var(s.var));
    if (!ref) return fail(format_message(vm::kNothing, s.var));
    RangeRef range = TRY(vm::expect_range_ref(*ref, "Copy"));
    TRY_VOID(copy_areas_to_clipboard(range.sheet, range.areas, "<" + s.var + ">", !s.dest));
    if (s.dest) return do_paste(*s.dest, {});
    return {};
}

Result<void> Vm::Clipboard::exec_sheet_paste(const Stmt::SheetPaste& s, const vm::SCode& c) {
    auto [key, label] = TRY(vm.resolve_sheet_expr(vm.operand(c, *s.sheet)));
    return vm.on_sheet(key, [&] { return do_paste(s.dest, {}); });
}

}  // namespace morvane
