// The expressions compiled nodes run through a Vm member: minus and Not,
// names without a variable, array elements and calls that are no
// Function, and the reads of ranges, sheets, objects and records. Each
// takes its operands from the node's compiled kids.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string_view>

#include "types/address.h"
#include "vm/builtins/builtins.h"
#include "vm/exec.h"
#include "vm/paths.h"
#include "vm/reads.h"
#include "values/values.h"

namespace morvane {

using vm::XCode;

namespace {

constexpr std::string_view kWorkbookSheetAlone =
    "Workbooks(...).Worksheets(...) is only valid as part of a Cells/Range access";
constexpr std::string_view kNotWorksheetVar = "'{}' is not a Worksheet object variable";
constexpr std::string_view kUndefinedVariable = "Undefined variable: '{}'";
constexpr std::string_view kBadReadAddr = "RangeRead: invalid address '{}'";
constexpr std::string_view kBadOffsetReadAddr = "RangeOffsetRead: invalid address '{}'";
constexpr std::string_view kBadSheetReadAddr = "SheetRangeRead: invalid address '{}'";

}  // namespace

// ---------------------------------------------------------------- values

Result<Variant> Vm::evaluate(const XCode& x) {
    Variant out;
    if (!x.eval(*this, x, out)) return fail(std::move(error_));
    return out;
}

Result<uint32_t> Vm::eval_cell_index(const XCode& x, std::string_view label) {
    uint32_t out;
    if (!Exec::cell_index(*this, x, label, out)) return fail(std::move(error_));
    return out;
}

Result<Variant> Vm::Reads::eval_neg(Vm& vm, const XCode& x) {
    Variant v = TRY(vm.evaluate(x.kids[0]));
    // -(-2^63) has no Integer; the float rule saturates it.
    if (v.is_int()) return v.as_int() == INT64_MIN ? number_variant(9223372036854775808.0) : Variant(-v.as_int());
    if (v.is_float()) return Variant(-v.as_float());
    // Anything else converts as it does in 0 - x: Empty is 0, a text its
    // number (or a Type mismatch), True 1.
    return vm::eval_binop(BinOp::Sub, Variant(int64_t{0}), std::move(v));
}

Result<Variant> Vm::Reads::eval_not(Vm& vm, const XCode& x) { return vm::eval_not(TRY(vm.evaluate(x.kids[0]))); }

Result<Variant> Vm::Reads::eval_name(Vm& vm, const XCode& x) {
    const auto& v = x.src->as<Expr::Var>();
    // An object variable read bare: its default member, read now (a For
    // Each cell after the body wrote it, too).
    if (vm.var(x.slot).object)
        if (auto object = TRY(vm.paths().object_of(v.name))) return vm.paths().path_value(*object, "value");
    if (const Variant* constant = vm::find_constant(v.name)) return *constant;
    if (const vm::Builtin* clock = vm::find_bare_builtin(v.name)) {
        std::vector<Variant> none;
        return clock->fn(vm, v.name, none);
    }
    return fail(format_message(kUndefinedVariable, v.name));
}

namespace {

// The compiled indices of r(i, j), for Paths::indexed_object.
std::vector<const XCode*> index_ops(const std::vector<XCode>& kids) {
    std::vector<const XCode*> out;
    for (const XCode& k : kids) out.push_back(&k);
    return out;
}

}  // namespace

Result<Variant> Vm::Reads::eval_index_call(Vm& vm, const XCode& x) {
    const auto& c = x.src->as<Expr::Call>();
    // r(2, 1) of a Range variable is r.Item(2, 1), read for its value.
    if (vm.var(x.slot).object)
        if (auto o = TRY(vm.paths().indexed_object(c.name, index_ops(x.kids))))
            return vm.paths().path_value(*o, "value");
    if (vm.var(x.slot).defined && vm.var(x.slot).value.is_array()) {
        TRY_VOID(vm.check_one_index(c.name, c.args.size()));
        uint64_t index = TRY(vm.eval_index(x.kids[0]));
        // The index may have run a Function that changed the variable:
        // array_element looks again.
        return *TRY(vm.array_element(x.slot, c.name, index));
    }
    // A built-in name was compiled to its own node (Exec::eval_builtin),
    // which comes here only for an array.
    return vm.eval_vba_func(c.name, x.kids);
}

Result<Variant> Vm::Reads::eval_workbook_sheet(Vm&, const XCode&) { return fail(std::string(kWorkbookSheetAlone)); }

Result<Variant> Vm::Reads::eval_active_sheet(Vm& vm, const XCode&) { return Variant(vm.active_sheet()); }

Result<Variant> Vm::Reads::eval_sheet_var(Vm& vm, const XCode& x) {
    const auto& e = x.src->as<Expr::SheetVar>();
    if (const ObjectRef* object = vm.object_ref(e.var))
        if (auto ws = std::get_if<ObjectRef::Worksheet>(&object->node)) return Variant(ws->sheet);
    return fail(format_message(kNotWorksheetVar, e.var));
}

// ---------------------------------------------------------------- cell reads

Result<Variant> Vm::Reads::eval_range_value(Vm& vm, const XCode& x) {
    const auto& r = x.src->as<Expr::RangeValue>();
    auto range = vm.resolve_range(r.addr, r.range);
    if (!range) return fail(format_message(kBadReadAddr, r.addr));
    if (range->is_single()) return vm.read_cell(range->first.row, range->first.col);
    return Variant(TRY(vm.read_area(*range, r.addr)));
}

Result<Array> Vm::read_area(const CellRange& area, std::string_view addr) {
    TRY_VOID(vm::check_range_size(addr, area.cell_count(), "read"));
    TRY_VOID(charge_work(area.cell_count()));
    TRY_VOID(book_.update_active());
    WorkBudget work = work_budget();
    return vm::read_rect(&book_.cells(), area, work);
}

Result<Variant> Vm::Reads::eval_offset_value(Vm& vm, const XCode& x) {
    const auto& r = x.src->as<Expr::RangeOffsetValue>();
    auto base = literal_cell(r.addr, r.range);
    if (!base) return fail(format_message(kBadOffsetReadAddr, r.addr));
    int64_t dr = saturate_i64(std::trunc(TRY(vm::to_f64(TRY(vm.evaluate(x.kids[0]))))));
    int64_t dc = saturate_i64(std::trunc(TRY(vm::to_f64(TRY(vm.evaluate(x.kids[1]))))));
    // A target off the sheet fails, as writing there does.
    int64_t row = 0, col = 0;
    if (__builtin_add_overflow(int64_t{base->row}, dr, &row) || __builtin_add_overflow(int64_t{base->col}, dc, &col) ||
        row < 1 || col < 1 || row > kMaxRow || col > kMaxCol)
        return fail(format_message(kBadOffsetReadAddr, r.addr));
    return vm.read_cell(static_cast<uint32_t>(row), static_cast<uint32_t>(col));
}

Result<Variant> Vm::Reads::eval_find(Vm& vm, const XCode& x) {
    const auto& f = x.src->as<Expr::CellsFind>();
    Variant what = TRY(vm.evaluate(x.kids[0]));
    TRY_VOID(vm.book_.update_active());
    std::vector<CellPos> positions;
    positions.reserve(vm.cells().size());
    for (const auto& [pos, cell] : vm.cells()) positions.push_back(pos);
    std::sort(positions.begin(), positions.end(),
              [](CellPos a, CellPos b) { return a.row != b.row ? a.row < b.row : a.col < b.col; });
    for (CellPos p : positions)
        if (vm::vba_eq(vm.get_cell(p.row, p.col), what)) return Variant(int64_t{f.want_row ? p.row : p.col});
    return Variant(int64_t{0});
}

Result<Variant> Vm::Reads::eval_end(Vm& vm, const XCode& x) {
    // The path's End move on the active sheet, one look-up in its index.
    const auto& e = x.src->as<Expr::CellsEndPosition>();
    const uint32_t row = TRY(vm.eval_cell_index(x.kids[0], "row"));
    const uint32_t col = TRY(vm.eval_cell_index(x.kids[1], "col"));
    const int dr = e.direction == EndDirection::Up ? -1 : e.direction == EndDirection::Down ? 1 : 0;
    const int dc = e.direction == EndDirection::ToLeft ? -1 : e.direction == EndDirection::ToRight ? 1 : 0;
    const CellPos to = vm.book_.end_from(CellPos{row, col}, dr, dc);
    return Variant(int64_t{e.want_column ? to.col : to.row});
}

Result<Variant> Vm::Reads::eval_sheet_cells(Vm& vm, const XCode& x) {
    auto [key, label] = TRY(vm.resolve_sheet_expr(x.kids[0]));
    uint32_t row = TRY(vm.eval_cell_index(x.kids[1], "row"));
    uint32_t col = TRY(vm.eval_cell_index(x.kids[2], "col"));
    TRY_VOID(vm.book_.update(key));
    const CellMap* sheet = vm.book_.sheet_by_key(key);
    if (!sheet) return Variant();
    auto cell = sheet->find(CellPos{row, col});
    return cell == sheet->end() ? Variant() : cell->second.value;
}

Result<Variant> Vm::Reads::eval_sheet_range(Vm& vm, const XCode& x) {
    const auto& e = x.src->as<Expr::SheetRangeValue>();
    auto [key, label] = TRY(vm.resolve_sheet_expr(x.kids[0]));
    auto range = e.range ? e.range : morvane_types::parse_area_addr(e.addr);
    if (range) *range = range->normalised();
    if (!range) return fail(format_message(kBadSheetReadAddr, e.addr));
    TRY_VOID(vm.book_.update(key));
    const CellMap* sheet = vm.book_.sheet_by_key(key);
    if (range->is_single()) {
        if (!sheet) return Variant();
        auto cell = sheet->find(range->first);
        return cell == sheet->end() ? Variant() : cell->second.value;
    }
    TRY_VOID(vm::check_range_size(e.addr, range->cell_count(), "read"));
    TRY_VOID(vm.charge_work(range->cell_count()));
    WorkBudget work = vm.work_budget();
    return Variant(TRY(vm::read_rect(sheet, *range, work)));
}

// ---------------------------------------------------------------- objects and records

namespace {

// ThisWorkbook and ActiveWorkbook name the workbook where no variable takes
// the name: a member read of it goes where a sheet's does, so one the model
// lacks (a misspelling too) is refused rather than read as Empty.
std::optional<PathObj> workbook_word(std::string_view name) {
    if (name != "thisworkbook" && name != "activeworkbook") return std::nullopt;
    PathObj o;
    o.kind = PathObj::Kind::Workbook;
    return o;
}

}  // namespace

Result<Variant> Vm::Reads::eval_field(Vm& vm, const XCode& x) {
    const auto& f = x.src->as<Expr::Field>();
    if (auto o = TRY(vm.paths().object_of(f.var))) return vm.paths().object_field_read(*o, {f.field});
    if (auto o = workbook_word(f.var)) return vm.paths().object_field_read(*o, {f.field});
    // F.Row of a Function that returns an object.
    if (const Proc* fn = vm.function_named(f.var); fn && fn->returns_object) {
        static const std::vector<Expr> kNoArgs;
        return vm.paths().object_field_read(TRY(vm.paths().call_for_object(*fn, kNoArgs)), {f.field});
    }
    const Slot& s = vm.var(vm.slot_of(f.var, f.slot));
    if (s.defined && s.value.is_record())
        if (const Variant* v = s.value.as_record().find(f.field)) return *v;
    return Variant();
}

Result<Variant> Vm::Reads::eval_member_path(Vm& vm, const XCode& x) {
    const auto& m = x.src->as<Expr::MemberPath>();
    if (auto o = TRY(vm.paths().object_of(m.root))) return vm.paths().object_field_read(*o, m.path);
    if (auto o = workbook_word(m.root)) return vm.paths().object_field_read(*o, m.path);
    const Slot& s = vm.var(vm.slot_of(m.root, m.slot));
    const Variant* at = s.defined ? &s.value : nullptr;
    for (const std::string& field : m.path) {
        if (!at || !at->is_record()) return Variant();
        at = at->as_record().find(field);
    }
    return at ? *at : Variant();
}

Result<Variant> Vm::Reads::eval_indexed_field(Vm& vm, const XCode& x) {
    const auto& f = x.src->as<Expr::IndexedField>();
    // F(ws).Row of a Function that returns an object: a member of its object.
    if (const Proc* fn = vm.function_named(f.name); fn && fn->returns_object) {
        PathOps ops(vm, x.kids);
        return vm.paths().object_field_read(TRY(vm.paths().call_for_object(*fn, f.args)), {f.field});
    }
    if (vm.var(vm.slot_of(f.name, f.slot)).object)
        if (auto o = TRY(vm.paths().indexed_object(f.name, index_ops(x.kids))))
            return vm.paths().object_field_read(*o, {f.field});
    TRY_VOID(vm.check_one_index(f.name, f.args.size()));
    uint64_t index = TRY(vm.eval_index(x.kids[0]));
    const Variant& element = *TRY(vm.array_element(vm.slot_of(f.name, f.slot), f.name, index));
    if (!element.is_record()) return element;
    const Variant* v = element.as_record().find(f.field);
    return v ? *v : Variant();
}

}  // namespace morvane
