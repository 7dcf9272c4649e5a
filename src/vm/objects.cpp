// Sheet, range and object resolution: sheet expressions to sheet keys,
// address texts (several areas, or a defined name) to areas, the object
// expressions of Set, Union, Areas and SpecialCells to object references,
// and reads and writes of whole ranges through Range object variables.
#include <cmath>

#include "types/address.h"
#include "types/text.h"
#include "vm/slots.h"
#include "vm/messages.h"
#include "vm/mod.h"
#include "vm/paths.h"
#include "vm/statements.h"
#include "workbook/sheet_rows.h"
#include "values/values.h"

namespace morvane {

namespace {

// Each template's {} slots are filled in order by format_message; kWorkbookNotSheet takes the
// variable's name twice, once as the object and once in the suggested Worksheets call.
constexpr std::string_view kRangeNotSheet = "'{}' is a Range object, not a Worksheet";
constexpr std::string_view kWorkbookNotSheet =
    "'{}' is a Workbook object — use '{}.Worksheets(name)', not '.Range(...)'/'.Cells(...)' directly";
constexpr std::string_view kWorkbookNotFound = "Workbook '{}' not found";
constexpr std::string_view kSheetIndex = "Subscript out of range: there is no sheet number {}";
constexpr std::string_view kObjectNotSet =
    "Object variable '{}' is not set (Set was never called, or it holds Nothing)";
constexpr std::string_view kNotAnObjectPath = "Set: '{}' gives no object";
constexpr std::string_view kUnionSheets = "Union: all ranges must be on the same sheet";
constexpr std::string_view kAreasIndex = "Areas: index {} out of range (range has {} area{})";
constexpr std::string_view kNoVisibleCells = "SpecialCells: no visible cells were found (Error 1004)";
constexpr std::string_view kGotWorksheet = "{}: expected a Range object, got a Worksheet reference";
constexpr std::string_view kGotWorkbook = "{}: expected a Range object, got a Workbook reference";
constexpr std::string_view kMultiAreaRead =
    "Range.Value: multi-area range has no single .Value — read through .Areas(n) instead";

}  // namespace

// ---------------------------------------------------------------- addresses

// Every address is put in order (B2:A1 is A1:B2), whatever names it.
std::optional<CellRange> Vm::resolve_range_addr(std::string_view addr) const {
    // The text may be a defined name, looked up in the workbook's defined names; only after it
    // resolves are the corners put in order.
    auto r = vm::resolve_range_addr(addr, book_.defined_names);
    if (r) *r = r->normalised();
    return r;
}

std::optional<CellRange> Vm::resolve_range(std::string_view addr, const LiteralRange& literal) const {
    // A literal parsed ahead of time skips the look-up, and is ordered the same way so both paths
    // give the same corners.
    if (literal) return literal->normalised();
    return resolve_range_addr(addr);
}

std::optional<CellPos> Vm::literal_cell(std::string_view addr, const LiteralRange& literal) {
    // Only the first corner of a literal counts, so a literal "B2:C3" gives B2; without one the
    // text is parsed as a single cell.
    if (literal) return literal->first;
    return morvane_types::parse_cell_addr(addr);
}

std::optional<std::vector<CellRange>> Vm::resolve_multi_area_addr(std::string_view addr) const {
    // Each area of a comma-separated list is ordered on its own; the areas keep their order and
    // are neither merged nor deduplicated.
    auto areas = vm::resolve_multi_area_addr(addr, book_.defined_names);
    if (areas)
        for (CellRange& a : *areas) a = a.normalised();
    return areas;
}

// ---------------------------------------------------------------- sheets

Result<std::pair<std::string, std::string>> Vm::resolve_sheet_expr(const vm::XCode& code) {
    // Only an operand the statement lacks has no source; evaluating it fails.
    if (!code.src) return fail(evaluate(code).error());
    // The sheet forms are tried in turn: the active sheet, an object variable, a Workbooks(...)
    // sheet, and last any value, which sheet_by_value reads as a number or a name.
    const Expr& sheet = *code.src;
    if (sheet.is<Expr::ActiveSheet>()) return std::pair{book_.active_sheet(), book_.active_sheet()};
    if (auto v = sheet.get_if<Expr::SheetVar>()) {
        const ObjectRef* object = object_ref(v->var);
        // A variable with no object stops here with the kNothing message instead of being read as
        // a value.
        if (!object) return fail(format_message(vm::kNothing, v->var));
        const auto& node = object->node;
        if (auto ws = std::get_if<ObjectRef::Worksheet>(&node)) {
            // A Worksheet variable keeps its key after its sheet is deleted, so the key is checked
            // again on every use.
            if (!book_.has_sheet(ws->sheet)) return fail(format_message(vm::kNoSuchSheet, ws->sheet));
            // The pair is the lower-case key and the name as displayed.
            return std::pair{ws->sheet, book_.display_name(ws->sheet)};
        }
        if (std::holds_alternative<ObjectRef::Range>(node)) return fail(format_message(kRangeNotSheet, v->var));
        return fail(format_message(kWorkbookNotSheet, v->var, v->var));
    }
    if (sheet.is<Expr::WorkbookSheet>()) {
        // The workbook has no name, so no Workbooks(...) reference matches.
        Variant book = TRY(evaluate(code.kids[0]));
        return fail(format_message(kWorkbookNotFound, vm::vba_to_str(book)));
    }
    return sheet_by_value(TRY(evaluate(code)));
}

Result<std::pair<std::string, std::string>> Vm::sheet_by_value(const Variant& key) const {
    // A whole number (of any type) counts in tab order; anything else is a name.
    if (key.is_int() || key.is_float()) {
        // Every number passes through a double; e.g. with three sheets 2.6 passes the range test
        // and llround picks names[2], the third sheet, while 0.6 and 3.4 fail the test.
        const double x = key.is_int() ? static_cast<double>(key.as_int()) : key.as_float();
        const auto& names = book_.sheet_names();
        // Written as a negated test so a NaN fails it too and reports the index instead of
        // rounding.
        if (!(x >= 1 && x <= static_cast<double>(names.size())))
            return fail(format_message(kSheetIndex, vm::vba_to_str(key)));
        const std::string& k = names[static_cast<size_t>(std::llround(x)) - 1];
        return std::pair{k, book_.display_name(k)};
    }
    std::string label = vm::vba_to_str(key);
    // Sheet keys are lower-case, so "Data" and "DATA" find the same sheet; the label keeps the
    // caller's spelling for messages.
    std::string k = text::to_lower(label);
    if (!book_.has_sheet(k)) return fail(format_message(vm::kNoSuchSheet, label));
    return std::pair{std::move(k), std::move(label)};
}

// ---------------------------------------------------------------- objects

Result<ObjectRef> Vm::Statements::eval_object_expr(const ObjectExpr& object, const vm::SCode& c) {
    const auto& n = object.node;
    // The range a part of Union, Areas or SpecialCells names.
    auto range_of = [&](const ObjectExpr& part, std::string_view operation) -> Result<RangeRef> {
        return vm::expect_range_ref(TRY(eval_object_expr(part, c)), operation);
    };
    if (auto o = std::get_if<ObjectExpr::Range>(&n)) {
        // The areas are put on whatever sheet is active when the expression runs, not when the Set
        // was compiled.
        auto areas = vm.resolve_multi_area_addr(o->addr);
        if (!areas) return fail(format_message(vm::kRangeInvalid, o->addr));
        for (CellRange& a : *areas) a = a.normalised();
        return ObjectRef{ObjectRef::Range{RangeRef{vm.book_.active_sheet(), std::move(*areas)}}};
    }
    if (auto o = std::get_if<ObjectExpr::Var>(&n)) {
        // object_var fails for a Range variable whose sheet or cells are gone; a variable holding
        // no object comes back null and gets the not-set message.
        const ObjectRef* ref = TRY(vm.object_var(o->name));
        if (!ref) return fail(format_message(kObjectNotSet, o->name));
        return *ref;
    }
    if (auto o = std::get_if<ObjectExpr::Union>(&n)) {
        // The first part fixes the sheet and later parts must match it; areas are appended in
        // order, so Union(A1, A1:B2) keeps two areas.
        RangeRef joined;
        for (size_t i = 0; i < o->parts.size(); ++i) {
            RangeRef part = TRY(range_of(o->parts[i], "Union"));
            if (i == 0)
                joined.sheet = std::move(part.sheet);
            else if (part.sheet != joined.sheet)
                return fail(std::string(kUnionSheets));
            joined.areas.insert(joined.areas.end(), part.areas.begin(), part.areas.end());
        }
        return ObjectRef{ObjectRef::Range{std::move(joined)}};
    }
    if (auto o = std::get_if<ObjectExpr::Areas>(&n)) {
        RangeRef base = TRY(range_of(*o->base, "Areas"));
        // The index is evaluated through the statement's compiled operand and truncated: 2.9 picks
        // area 2, and NaN becomes 0, which fails the range check.
        const double x = TRY(vm::to_f64(TRY(vm.evaluate(vm.operand(c, *o->index)))));
        const int64_t i = std::isnan(x) ? 0 : saturate_i64(std::trunc(x));
        const size_t count = base.areas.size();
        // With three areas only 1 to 3 pass; 0 reports "index 0 out of range (range has 3 areas)",
        // and one area drops the plural s.
        if (i < 1 || static_cast<uint64_t>(i) > count)
            return fail(format_message(kAreasIndex, std::to_string(i), std::to_string(count), count == 1 ? "" : "s"));
        return ObjectRef{
            ObjectRef::Range{RangeRef::single(std::move(base.sheet), base.areas[static_cast<size_t>(i - 1)])}};
    }
    if (auto o = std::get_if<ObjectExpr::Path>(&n)) {
        PathOps ops(vm, c.x);
        // Set ws = Sheets.Add: the new sheet, which is now the active one.
        if (o->steps.size() >= 2 && o->steps.back().name == "add") {
            // The path is walked up to but not including Add; only when that gives the sheet
            // collection is Add run here, with its arguments passed by address together with their
            // names.
            PathObj coll = TRY(vm.paths().walk_path(o->steps, o->steps.size() - 1));
            if (coll.kind == PathObj::Kind::Sheets) {
                const ObjStep& add = o->steps.back();
                std::vector<const Expr*> args;
                for (const Expr& a : add.args) args.push_back(&a);
                return ObjectRef{ObjectRef::Worksheet{TRY(vm.paths().add_sheet(args, add.arg_names))}};
            }
        }
        // Any other path is walked in full; one ending in a plain value such as .Count is no
        // object, and the message names its last step.
        if (auto object = Paths::as_object(TRY(vm.paths().walk_path(o->steps, o->steps.size())))) return *object;
        return fail(format_message(kNotAnObjectPath, o->steps.back().name));
    }
    // SpecialCellsVisible is the only form left after the checks above.
    const auto& o = *std::get_if<ObjectExpr::SpecialCellsVisible>(&n);
    // No row or column is ever hidden: every area that holds cells is visible.
    RangeRef base = TRY(range_of(*o.base, "SpecialCells"));
    // Areas holding no cells are dropped; when none remain the call fails with the
    // no-visible-cells message.
    std::erase_if(base.areas, [](const CellRange& r) { return r.cell_count() == 0; });
    if (base.areas.empty()) return fail(std::string(kNoVisibleCells));
    return ObjectRef{ObjectRef::Range{std::move(base)}};
}

Result<void> Vm::Statements::exec_set_object(const Stmt::SetObject& s, const vm::SCode& c) {
    // The target slot is found from the name and its compiled slot index before anything on the
    // right is evaluated.
    Slot& target = vm.var(vm.slot_of(s.name, s.slot));
    if (auto v = s.object.get_if<ObjectExpr::Var>()) {
        // ActiveSheet is stored as the key of the sheet active now; the variable does not follow
        // later activations.
        if (v->name == "activesheet") {
            set_object(target, ObjectRef{ObjectRef::Worksheet{vm.book_.active_sheet()}});
            return {};
        }
        if (v->name == "thisworkbook" || v->name == "activeworkbook") {
            set_object(target, ObjectRef{ObjectRef::Workbook{}});
            return {};
        }
        // Set x = Nothing empties x; Set x = y with y never set does too.
        if (v->name == "nothing" || !vm.object_ref(v->name)) {
            target.object.reset();
            return {};
        }
    }
    // Every other form goes through eval_object_expr; if that fails the statement stops and the
    // target keeps its old object.
    set_object(target, TRY(eval_object_expr(s.object, c)));
    return {};
}

// ---------------------------------------------------------------- values through Range objects

Result<Variant> Vm::read_range_ref_value(const RangeRef& range) {
    // Several areas are refused before any update or work is charged.
    if (range.areas.size() != 1) return fail(std::string(kMultiAreaRead));
    const CellRange& area = range.areas.front();
    // The sheet is brought up to date first so the read sees current values.
    TRY_VOID(book_.update(range.sheet));
    const CellMap* sheet = book_.sheet_by_key(range.sheet);
    if (area.first.row == area.last.row && area.first.col == area.last.col) {
        // A single cell on a sheet with no cell map, or one with no stored cell, reads as Empty.
        if (!sheet) return Variant();
        auto it = sheet->find(area.first);
        return it == sheet->end() ? Variant() : it->second.value;
    }
    // Larger areas are checked against the size limit and charged as work for every cell before
    // being read into an array.
    TRY_VOID(vm::check_range_size(vm::rect_text(area), area.cell_count(), "read"));
    TRY_VOID(charge_work(area.cell_count()));
    WorkBudget work = work_budget();
    return Variant(TRY(vm::read_rect(sheet, area, work)));
}

namespace vm {

Result<RangeRef> expect_range_ref(ObjectRef object, std::string_view operation) {
    // The range is moved out of the by-value argument; a Worksheet or Workbook reference gets the
    // message naming the operation.
    if (auto r = std::get_if<ObjectRef::Range>(&object.node)) return std::move(r->range);
    if (std::holds_alternative<ObjectRef::Worksheet>(object.node))
        return fail(format_message(kGotWorksheet, operation));
    return fail(format_message(kGotWorkbook, operation));
}

}  // namespace vm

}  // namespace morvane
