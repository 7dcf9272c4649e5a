// Object-model paths: Range(...), Cells(...), Sheets(...), ActiveSheet,
// ActiveCell, Selection or an object variable, followed by members
// (.Offset(1, 0), .Cells(i, j), .Rows.Count, .Name, ...). A path is walked
// step by step into a PathObj; its last member is read, assigned or called.
// Members the interpreter does not model fail with a message naming them.
#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>
#include <utility>

#include "types/address.h"
#include "types/text.h"
#include "vm/slots.h"
#include "vm/clipboard.h"
#include "vm/messages.h"
#include "vm/mod.h"
#include "vm/paths.h"
#include "vm/reads.h"
#include "vm/statements.h"
#include "values/values.h"
#include "workbook/sheet_rows.h"

namespace morvane {

namespace {

// Message templates for format_message; each {} takes the next argument in order.
constexpr std::string_view kNotAnObject = "Object required: '{}' holds no object";
constexpr std::string_view kCellsDeleted = "Object required: the cells of '{}' were deleted";
constexpr std::string_view kNoValue = "{}: a {} has no value";
constexpr std::string_view kArgCount = "{}: wrong number of arguments";
constexpr std::string_view kPasteNoDestination =
    "ActiveSheet.Paste without a Destination is not supported: write ActiveSheet.Paste Destination:=Range(\"D1\"), "
    "or Range(\"D1\").PasteSpecial";
constexpr std::string_view kNotAssignable = "{} member '{}': assigning it is not supported";
constexpr std::string_view kMultiArea = "{}: a range of several areas is not supported here";
constexpr std::string_view kNeedRange = "{}: expected a Range";
constexpr std::string_view kNeedSheet = "{}: expected a sheet";
constexpr std::string_view kNamedArgs = "{} member '{}': named arguments are not supported";
constexpr std::string_view kAddArg = "Sheets.Add: the argument '{}' is not supported";
constexpr std::string_view kAddCount = "Sheets.Add: adding {} sheets at once is not supported";
constexpr std::string_view kAddBoth = "Sheets.Add: Before and After cannot both be given (Error 1004)";
constexpr std::string_view kUnionSheets = "Union: all ranges must be on the same sheet";
constexpr std::string_view kSortNoArg = "Sort: there is no argument '{}'";
constexpr std::string_view kSortArgValue = "Sort: {}:={} is not supported";
constexpr std::string_view kSortKeySheet = "Sort: {} is not on the sheet of the range it sorts";
constexpr std::string_view kSortKeyOutside = "Sort: {} is outside the range it sorts";
constexpr std::string_view kSortOrder = "Sort: {} must be xlAscending or xlDescending, not {}";
constexpr std::string_view kSortHeaderValue = "Sort: Header must be xlYes, xlNo or xlGuess, not {}";
constexpr std::string_view kObjectGone = "Object required: the sheet of '{}' was deleted";

// The class name used in messages; Value is also the fallback for any kind not listed.
std::string_view kind_name(const PathObj& o) {
    switch (o.kind) {
        case PathObj::Kind::Range: return "Range";
        case PathObj::Kind::Sheet: return "Worksheet";
        case PathObj::Kind::Sheets: return "Sheets";
        case PathObj::Kind::Workbook: return "Workbook";
        case PathObj::Kind::Application: return "Application";
        default: return "Value";
    }
}

// These builders set the kind and the one field that kind uses; the other fields keep their
// defaults, so view stays Cells.
PathObj range_obj(std::string sheet, std::vector<CellRange> areas) {
    PathObj o;
    o.kind = PathObj::Kind::Range;
    o.range = RangeRef{std::move(sheet), std::move(areas)};
    return o;
}

PathObj sheet_obj(std::string key) {
    PathObj o;
    o.kind = PathObj::Kind::Sheet;
    o.sheet = std::move(key);
    return o;
}

PathObj value_obj(Variant v) {
    PathObj o;
    o.kind = PathObj::Kind::Value;
    o.value = std::move(v);
    return o;
}

// A whole number from an argument, truncated toward zero. Past 2^53 either
// way it stays at 2^53: that is off every sheet already, and leaves room to
// add a position or another index without overflow.
Result<int64_t> whole(const Variant& v) {
    // 2^53, past which doubles stop holding every whole number: 1e20 becomes 9007199254740992,
    // -3.7 becomes -3, NaN becomes 0, and a text that is not a number fails in to_f64.
    constexpr double kFar = 9007199254740992.0;
    const double x = TRY(vm::to_f64(v));
    return std::isnan(x) ? 0 : static_cast<int64_t>(std::clamp(std::trunc(x), -kFar, kFar));
}

// The first and last row ("2" or "2:3") or column ("B" or "B:D") a text of
// Rows or Columns names, in order; none for any other text.
std::optional<std::pair<int64_t, int64_t>> band_of(std::string_view text, bool rows) {
    // A lone "2" or "B" is doubled into "2:2" or "B:B" so a single row or column parses as a band.
    const std::string both =
        text.find(':') == std::string_view::npos ? std::string(text) + ":" + std::string(text) : std::string(text);
    auto band = morvane_types::parse_area_addr(both);
    // The parse must span the sheet the other way: a Rows text must cover columns 1 to kMaxCol, a
    // Columns text rows 1 to kMaxRow, so "B:D" given to Rows is refused.
    if (!band ||
        (rows ? band->first.col != 1 || band->last.col != kMaxCol : band->first.row != 1 || band->last.row != kMaxRow))
        return std::nullopt;
    const int64_t x = rows ? band->first.row : band->first.col, y = rows ? band->last.row : band->last.col;
    // Reversed bands are put in order: "3:2" gives (2, 3).
    return std::pair{std::min(x, y), std::max(x, y)};
}

// The rectangle from (r1, c1) to (r2, c2), or the off-sheet message.
Result<CellRange> rect(int64_t r1, int64_t c1, int64_t r2, int64_t c2, std::string_view what) {
    // Both corners must be on the sheet; they are not reordered, so callers pass the top-left
    // first.
    auto ok = [](int64_t r, int64_t c) { return r >= 1 && c >= 1 && r <= kMaxRow && c <= kMaxCol; };
    if (!ok(r1, c1) || !ok(r2, c2)) return fail(format_message(vm::kOffSheet, what));
    return CellRange{{static_cast<uint32_t>(r1), static_cast<uint32_t>(c1)},
                     {static_cast<uint32_t>(r2), static_cast<uint32_t>(c2)}};
}

// How Range.Address writes an area: which parts are absolute, A1 or R1C1,
// and the cell relative R1C1 parts count from.
struct AddressForm {
    bool row_abs = true, col_abs = true, r1c1 = false;
    CellPos origin{1, 1};
};

// One area's address: whole rows as "$2:$3" (R1C1 "R2:R3"), whole columns
// as "$C:$D" ("C3:C4"), a cell alone, else its two corners.
std::string address_text(const CellRange& r, const AddressForm& f) {
    // In R1C1 an absolute part is "R5"; a relative one counts from the origin, so row 5 with
    // origin row 3 is "R[2]" and the origin's own row is just "R". In A1 a row is its number and a
    // column its letters, with "$" when absolute.
    auto part = [&](char letter, uint32_t n, bool abs, uint32_t base) {
        if (f.r1c1) {
            if (abs) return std::string(1, letter) + std::to_string(n);
            const int64_t d = int64_t{n} - base;
            return d == 0 ? std::string(1, letter) : std::string(1, letter) + "[" + std::to_string(d) + "]";
        }
        return std::string(abs ? "$" : "") + (letter == 'R' ? std::to_string(n) : morvane_types::column_letters(n));
    };
    auto row = [&](uint32_t n) { return part('R', n, f.row_abs, f.origin.row); };
    auto col = [&](uint32_t n) { return part('C', n, f.col_abs, f.origin.col); };
    const bool whole_rows = r.first.col == 1 && r.last.col == kMaxCol;
    const bool whole_cols = r.first.row == 1 && r.last.row == kMaxRow;
    // Whole rows are written "$2:$3"; the whole sheet, which is both, goes here in A1 but falls to
    // the column form in R1C1. A single whole row in R1C1 is just "R2".
    if (whole_rows && (!whole_cols || !f.r1c1)) {
        if (f.r1c1 && r.first.row == r.last.row) return row(r.first.row);
        return row(r.first.row) + ":" + row(r.last.row);
    }
    if (whole_cols) {
        if (f.r1c1 && r.first.col == r.last.col) return col(r.first.col);
        return col(r.first.col) + ":" + col(r.last.col);
    }
    // A1 puts the column first ("$B$3"), R1C1 the row first ("R3C2").
    auto cell = [&](CellPos p) { return f.r1c1 ? row(p.row) + col(p.col) : col(p.col) + row(p.row); };
    return r.is_single() ? cell(r.first) : cell(r.first) + ":" + cell(r.last);
}

// The name of a constant argument (xlDown, xlYes) or its number.
std::string const_text(const Expr& e) {
    // A bare name is returned as the parser wrote it; a negated integer comes back with its sign,
    // e.g. "-4162".
    if (auto v = e.get_if<Expr::Var>()) return v->name;
    if (auto i = e.get_if<Expr::Int>()) return std::to_string(i->value);
    if (auto n = e.get_if<Expr::Neg>())
        if (auto i = n->operand->get_if<Expr::Int>()) return std::to_string(-i->value);
    return {};
}

// A name match wins; otherwise position counts only unnamed arguments, so in (x, Shift:=y, z) z is
// position 1. An argument left empty gives null.
const Expr* find_arg(const std::vector<MethodArg>& args, std::string_view name, size_t position) {
    for (const MethodArg& a : args)
        if (a.name == name) return a.value.empty() ? nullptr : &a.value[0];
    size_t k = 0;
    for (const MethodArg& a : args) {
        if (!a.name.empty()) continue;
        if (k++ == position) return a.value.empty() ? nullptr : &a.value[0];
    }
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------- arguments

const vm::XCode* Vm::Paths::find_op(const Expr& e) const {
    // The current path's compiled operands are matched by the address of their source expression;
    // with no operand list set nothing is found.
    if (!vm.path_ops_) return nullptr;
    for (const vm::XCode& x : *vm.path_ops_)
        if (x.src == &e) return &x;
    return nullptr;
}

Result<Variant> Vm::Paths::path_arg(const Expr& e) {
    const vm::XCode* x = find_op(e);
    // An argument with no compiled operand is reported as a wrong argument count.
    if (!x) return fail(format_message(kArgCount, "argument"));
    return vm.evaluate(*x);
}

Result<std::optional<PathObj>> Vm::Paths::object_arg(const Expr& e) {
    // Only object paths and calls carry kids to hand on; other forms get the empty list.
    static const std::vector<vm::XCode> kNone;
    const vm::XCode* x = e.is<Expr::ObjPath>() || e.is<Expr::Call>() ? find_op(e) : nullptr;
    return object_form(e, x ? x->kids : kNone);
}

// Decided by syntax alone: a Range call counts only with exactly one literal string, so Range(s)
// with a variable s does not.
bool Vm::Paths::written_as_object(const Expr& e) {
    if (e.is<Expr::ObjPath>() || e.is<Expr::ActiveSheet>()) return true;
    if (auto v = e.get_if<Expr::Var>())
        return v->name == "activesheet" || v->name == "thisworkbook" || v->name == "activeworkbook";
    auto c = e.get_if<Expr::Call>();
    return c && c->name == "range" && c->args.size() == 1 && c->args[0].is<Expr::Str>();
}

bool Vm::Paths::gives_object(const Expr& e) const {
    if (written_as_object(e)) return true;
    auto c = e.get_if<Expr::Call>();
    // A call also gives an object when it names a Function declared to return one.
    const Proc* f = c ? vm.function_named(c->name) : nullptr;
    return f && f->returns_object;
}

// Returns an empty optional when e is not an object form, letting callers evaluate it as a value
// instead; ops are handed to a PathOps for the nested walk or call.
Result<std::optional<PathObj>> Vm::Paths::object_form(const Expr& e, const std::vector<vm::XCode>& ops) {
    // F(ws) of a Function that returns an object: that object.
    if (auto c = e.get_if<Expr::Call>())
        if (const Proc* f = vm.function_named(c->name); f && f->returns_object) {
            PathOps own(vm, ops);
            return std::optional<PathObj>(TRY(call_for_object(*f, c->args)));
        }
    if (auto p = e.get_if<Expr::ObjPath>()) {
        PathOps own(vm, ops);
        return std::optional<PathObj>(TRY(walk_path(p->steps, p->steps.size())));
    }
    if (e.is<Expr::ActiveSheet>()) return std::optional<PathObj>(sheet_obj(vm.book_.active_sheet()));
    if (auto v = e.get_if<Expr::Var>()) {
        if (v->name == "activesheet") return std::optional<PathObj>(sheet_obj(vm.book_.active_sheet()));
        if (v->name == "thisworkbook" || v->name == "activeworkbook") {
            PathObj o;
            o.kind = PathObj::Kind::Workbook;
            return std::optional<PathObj>(std::move(o));
        }
        // Any other name is taken as an object variable; one holding no object gives an empty
        // result, not an error.
        return object_of(v->name);
    }
    // Range("A1:B2"): a literal address, or a defined name, on the active sheet.
    if (auto c = e.get_if<Expr::Call>(); c && written_as_object(e) && !vm.function_named(c->name)) {
        const std::string& text = c->args[0].as<Expr::Str>().value;
        auto areas = vm.resolve_multi_area_addr(text);
        if (!areas) return fail(format_message(vm::kRangeInvalid, text));
        for (CellRange& a : *areas) a = a.normalised();
        return std::optional<PathObj>(range_obj(vm.book_.active_sheet(), std::move(*areas)));
    }
    return std::optional<PathObj>();
}

std::string_view Vm::Paths::class_name(const PathObj& o) {
    // A plain value has no class name, so this gives an empty view for it.
    return o.kind == PathObj::Kind::Value ? std::string_view() : kind_name(o);
}

// Application turns into a Workbook reference, the same as ThisWorkbook; a plain value gives no
// object.
std::optional<ObjectRef> Vm::Paths::as_object(PathObj o) {
    switch (o.kind) {
        case PathObj::Kind::Range:
            // A range keeps its own corners in reading order.
            for (CellRange& a : o.range.areas) a = a.normalised();
            return ObjectRef{ObjectRef::Range{std::move(o.range), o.view}};
        case PathObj::Kind::Sheet: return ObjectRef{ObjectRef::Worksheet{std::move(o.sheet)}};
        case PathObj::Kind::Workbook:
        case PathObj::Kind::Application: return ObjectRef{ObjectRef::Workbook{}};
        default: return std::nullopt;
    }
}

Result<std::string> Vm::Paths::sheet_arg(const Expr& e) {
    // A sheet object gives its key; an object path that is not a sheet fails; any other expression
    // is evaluated and read as a sheet number or name.
    if (e.is<Expr::ActiveSheet>()) return vm.book_.active_sheet();
    if (auto o = TRY(object_arg(e))) {
        if (o->kind == PathObj::Kind::Sheet) return o->sheet;
        if (e.is<Expr::ObjPath>()) return fail(format_message(kNeedSheet, "Sheets.Add"));
    }
    auto [key, label] = TRY(vm.sheet_by_value(TRY(path_arg(e))));
    return key;
}

Result<std::string> Vm::Paths::add_sheet(const std::vector<const Expr*>& args, const std::vector<std::string>& names) {
    // Unnamed arguments take these names by position: Before, After, Count, Type; a fifth
    // positional argument has no name and fails below.
    static constexpr std::string_view kOrder[] = {"before", "after", "count", "type"};
    const Expr* before = nullptr;
    const Expr* after = nullptr;
    for (size_t i = 0; i < args.size(); ++i) {
        if (!args[i]) continue;  // left out between commas
        // The name list may be empty when nothing was named, or hold "" for positional entries.
        std::string_view name = names.empty() || names[i].empty() ? std::string_view() : std::string_view(names[i]);
        if (name.empty() && i < std::size(kOrder)) name = kOrder[i];
        if (name == "before") {
            before = args[i];
        } else if (name == "after") {
            after = args[i];
        } else if (name == "count") {
            // One sheet is all this workbook model adds at a time.
            const int64_t n = TRY(whole(TRY(path_arg(*args[i]))));
            // Count:=2 fails naming 2; Count:=1.9 truncates to 1 and passes.
            if (n != 1) return fail(format_message(kAddCount, std::to_string(n)));
        } else if (name != "type") {
            // Type:= is a worksheet here: the only kind of sheet there is.
            return fail(format_message(kAddArg, name));
        }
    }
    if (before && after) return fail(std::string(kAddBoth));
    // The anchor is resolved before the new sheet exists, so an anchor that fails to resolve adds
    // nothing.
    const std::string anchor = before ? TRY(sheet_arg(*before)) : after ? TRY(sheet_arg(*after)) : std::string();
    // The new sheet is read back as the active sheet, which append_new_sheet leaves it as.
    TRY_VOID(vm.statements().append_new_sheet());
    const std::string key = vm.book_.active_sheet();
    if (anchor.empty()) return key;
    const auto& order = vm.book_.sheet_names();
    // The anchor's index in tab order; Before hands that index to move_sheet, After one past it,
    // e.g. an anchor at index 0 with After gives 1.
    const size_t at = static_cast<size_t>(std::find(order.begin(), order.end(), anchor) - order.begin());
    vm.book_.move_sheet(key, after ? at + 1 : at);
    return key;
}

// ---------------------------------------------------------------- selection

RangeRef Vm::Paths::selection_of(const std::string& sheet) const {
    // A sheet with no recorded selection reports A1.
    auto it = vm.selection_.find(sheet);
    if (it != vm.selection_.end()) return it->second;
    return RangeRef::single(sheet, CellRange::single(CellPos{1, 1}));
}

Result<void> Vm::Paths::select_range(const RangeRef& range) {
    // Selecting activates the range's sheet and replaces that sheet's recorded selection with the
    // whole range, all areas included.
    if (!vm.book_.has_sheet(range.sheet)) return fail(format_message(vm::kNoSuchSheet, range.sheet));
    TRY_VOID(vm.book_.set_active_sheet(range.sheet));
    vm.selection_.insert_or_assign(range.sheet, range);
    return {};
}

// ---------------------------------------------------------------- walking

Result<const ObjectRef*> Vm::object_var(const std::string& name) const {
    // A Range variable is checked on each read, as its sheet or all its cells may have gone since
    // it was Set; a Worksheet variable is not checked here.
    const ObjectRef* ref = object_ref(name);
    if (!ref) return nullptr;
    if (auto r = std::get_if<ObjectRef::Range>(&ref->node)) {
        if (!book_.has_sheet(r->range.sheet)) return fail(format_message(kObjectGone, name));
        if (r->range.areas.empty()) return fail(format_message(kCellsDeleted, name));
    }
    return ref;
}

// Converts the variable's reference into a PathObj, keeping a Range's view so Rows or Columns
// carry through.
Result<std::optional<PathObj>> Vm::Paths::object_of(const std::string& name) const {
    const ObjectRef* ref = TRY(vm.object_var(name));
    if (!ref) return std::optional<PathObj>();
    if (auto r = std::get_if<ObjectRef::Range>(&ref->node)) {
        PathObj o = range_obj(r->range.sheet, r->range.areas);
        o.view = r->view;
        return std::optional<PathObj>(std::move(o));
    }
    if (auto w = std::get_if<ObjectRef::Worksheet>(&ref->node)) return std::optional<PathObj>(sheet_obj(w->sheet));
    PathObj o;
    o.kind = PathObj::Kind::Workbook;
    return std::optional<PathObj>(std::move(o));
}

Result<RangeRef> Vm::Paths::range_arg(const Expr& e) {
    // Object forms come first; only an object path that is not a Range fails here, while other
    // non-range objects fall through to be evaluated as address text.
    if (auto o = TRY(object_arg(e))) {
        if (o->kind == PathObj::Kind::Range) return o->range;
        if (e.is<Expr::ObjPath>()) return fail(format_message(kNeedRange, "Range"));
    }
    const std::string text = vm::vba_to_str(TRY(path_arg(e)));
    // "Data!A1" or "'My Data'!A1" names cells of that sheet.
    std::string sheet = vm.book_.active_sheet();
    std::string_view addr = text;
    // The last "!" splits sheet from address: "'A!B'!C1" takes "'A!B'", drops the quotes to "A!B",
    // and leaves "C1".
    if (const size_t bang = text.rfind('!'); bang != std::string::npos) {
        std::string_view name = addr.substr(0, bang);
        if (name.size() >= 2 && name.front() == '\'' && name.back() == '\'') name = name.substr(1, name.size() - 2);
        // The sheet part is passed as text, so "2!A1" looks for a sheet named "2", not the second
        // sheet.
        sheet = TRY(vm.sheet_by_value(Variant(std::string(name)))).first;
        addr = addr.substr(bang + 1);
    }
    auto areas = vm.resolve_multi_area_addr(addr);
    if (!areas) return fail(format_message(vm::kRangeInvalid, text));
    for (CellRange& a : *areas) a = a.normalised();
    return RangeRef{std::move(sheet), std::move(*areas)};
}

namespace {

// Range(a) or Range(a, b) on `sheet`, or on the sheet `a` names when
// `sheet` is empty.
template <class Vm_, class ArgRange>
Result<PathObj> range_on(const std::string& sheet, const ObjStep& step, ArgRange&& arg_range) {
    // One or two arguments only.
    if (step.args.empty() || step.args.size() > 2) return fail(format_message(kArgCount, "Range"));
    // With `sheet` empty the result uses the sheet the first argument resolved to, e.g.
    // Range("Data!A1").
    RangeRef a = TRY(arg_range(step.args[0]));
    if (step.args.size() == 1) return range_obj(sheet.empty() ? a.sheet : sheet, std::move(a.areas));
    RangeRef b = TRY(arg_range(step.args[1]));
    // Range(a, b) spans a's first area and b's last: Range("C3", "A1:B2") gives A1:C3 after taking
    // the smaller and larger corners.
    CellRange x = a.areas.front(), y = b.areas.back();
    CellRange joined{{std::min(x.first.row, y.first.row), std::min(x.first.col, y.first.col)},
                     {std::max(x.last.row, y.last.row), std::max(x.last.col, y.last.col)}};
    // The joined box takes a's sheet; b's sheet is not compared.
    return range_obj(sheet.empty() ? a.sheet : sheet, {joined});
}

}  // namespace

Result<PathObj> Vm::Paths::path_root(const ObjStep& root) {
    const std::string& n = root.name;
    // The active sheet is read once, before any argument runs.
    const std::string active = vm.book_.active_sheet();
    // Range("Data!A1") written alone names cells of its own sheet.
    if (n == "range") return range_on<Vm>(std::string(), root, [&](const Expr& e) { return range_arg(e); });
    if (n == "cells" || n == "rows" || n == "columns") {
        // Cells, Rows and Columns at the root act on the active sheet, as ActiveSheet.Cells would.
        return path_member(sheet_obj(active), root);
    }
    if (n == "sheets" || n == "worksheets") {
        // Sheets without an index is the collection; Sheets(x) is the sheet x names by number or
        // name.
        if (!root.called || root.args.empty()) {
            PathObj o;
            o.kind = PathObj::Kind::Sheets;
            return o;
        }
        auto [key, label] = TRY(vm.sheet_by_value(TRY(path_arg(root.args[0]))));
        return sheet_obj(key);
    }
    if (n == "activesheet") return sheet_obj(active);
    if (n == "union") {
        // The areas of every part, in order, all on one sheet.
        PathObj joined;
        for (size_t i = 0; i < root.args.size(); ++i) {
            RangeRef part = TRY(range_arg(root.args[i]));
            // clang-format off
            if (i == 0) joined = range_obj(part.sheet, {});
            else if (part.sheet != joined.range.sheet) return fail(std::string(kUnionSheets));
            // clang-format on
            joined.range.areas.insert(joined.range.areas.end(), part.areas.begin(), part.areas.end());
        }
        // Union with no arguments has no areas and is reported as a wrong argument count.
        if (joined.range.areas.empty()) return fail(format_message(kArgCount, "Union"));
        return joined;
    }
    if (n == "activecell") {
        // ActiveCell is the first corner of the active sheet's first selected area, A1 when
        // nothing was selected there.
        RangeRef sel = selection_of(active);
        return range_obj(active, {CellRange::single(sel.areas.front().first)});
    }
    if (n == "selection") {
        RangeRef sel = selection_of(active);
        return range_obj(active, sel.areas);
    }
    if (n == "thisworkbook" || n == "activeworkbook" || n == "application") {
        PathObj o;
        o.kind = n == "application" ? PathObj::Kind::Application : PathObj::Kind::Workbook;
        return o;
    }
    // A Function returning an object is called unless a variable of the same name holds an object,
    // which then wins.
    if (const Proc* f = vm.function_named(n); f && f->returns_object && !vm.object_ref(n))
        return call_for_object(*f, root.args);
    if (auto o = TRY(object_of(n))) {
        if (!root.called) return *o;
        // r(i, j) is r.Item(i, j).
        return path_member(*o, root, "item");
    }
    // Known object names the model lacks get kNotModeled; a variable holding a non-empty value
    // gets the holds-no-object message; anything else the kNothing message.
    if (unmodeled_object_name(n)) return fail(format_message(vm::kNotModeled, "Application", n));
    if (const Variant* v = vm.find_var(n); v && !v->is_empty()) return fail(format_message(kNotAnObject, n));
    return fail(format_message(vm::kNothing, n));
}

Result<PathObj> Vm::Paths::call_for_object(const Proc& f, const std::vector<Expr>& args) {
    // The stack height before the arguments, so a failed pass can pop back to it and invoke knows
    // where they start.
    const size_t base = vm.arg_stack_.size();
    RefArgs refs;
    auto pass = [&]() -> Result<void> {
        for (size_t k = 0; k < args.size(); ++k) {
            const Expr& a = args[k];
            // An object goes to a parameter that takes one as the object.
            const bool takes = k < f.param_objects.size() && f.param_objects[k] != vm::ParamObject::None;
            // For such a parameter, an argument that resolves to an object is pushed as an empty
            // slot plus a RefArg holding a new ObjectRef; a non-object argument, or any for a
            // plain parameter, is evaluated and pushed as a value.
            if (auto o = takes ? TRY(object_arg(a)) : std::nullopt)
                if (auto object = as_object(std::move(*o))) {
                    vm.arg_stack_.emplace_back();
                    refs.push_back(RefArg{static_cast<uint32_t>(k), RefArg::Kind::Object, 0, 0, nullptr, nullptr,
                                          vm::ObjectPtr(new ObjectRef(std::move(*object)))});
                    continue;
                }
            Variant v = TRY(path_arg(a));
            vm.arg_stack_.push_back(std::move(v));
        }
        return {};
    };
    // On a failed argument every value pushed so far is popped, leaving the stack as before.
    if (auto passed = pass(); !passed) {
        vm.arg_stack_.resize(base);
        return fail(std::move(passed).error());
    }
    // Cleared before the call so an object left by an earlier call cannot be read as this one's
    // result.
    vm.returned_object_ = {};
    TRY(vm.invoke(f, base, 0, refs.empty() ? nullptr : &refs));
    auto o = returned();
    // A Function that sets no object fails naming itself.
    if (!o) return fail(format_message(vm::kNothing, f.name));
    return std::move(*o);
}

std::optional<PathObj> Vm::Paths::returned() {
    // Taking and clearing in one step means a returned object is read at most once.
    auto [object, depth] = std::move(vm.returned_object_);
    vm.returned_object_ = {};
    // Only an object set one frame below the caller counts, the frame of the call just made; one
    // left at another depth is discarded.
    if (!object || depth != vm.depth_ + 1) return std::nullopt;
    if (auto r = std::get_if<ObjectRef::Range>(&object->node)) {
        PathObj o = range_obj(r->range.sheet, r->range.areas);
        o.view = r->view;
        return o;
    }
    if (auto w = std::get_if<ObjectRef::Worksheet>(&object->node)) return sheet_obj(w->sheet);
    PathObj o;
    o.kind = PathObj::Kind::Workbook;
    return o;
}

// Walks the root and then each member on the previous result; a count below steps.size() stops
// short so the caller can write or call the last member.
Result<PathObj> Vm::Paths::walk_path(const std::vector<ObjStep>& steps, size_t count) {
    PathObj o = TRY(path_root(steps[0]));
    for (size_t i = 1; i < count; ++i) o = TRY(path_member(std::move(o), steps[i]));
    return o;
}

namespace {

constexpr std::string_view kAddressNoArg = "Range.Address: there is no argument '{}'";
constexpr std::string_view kAddressStyle = "Range.Address: ReferenceStyle must be xlA1 or xlR1C1, not {}";
constexpr std::string_view kAddressExternal = "Range.Address: External:=True is not supported";
constexpr std::string_view kAddressRelative =
    "Range.Address: a relative R1C1 address needs RelativeTo:= (the cell it counts from)";

// Range.Address's arguments by position or name; `value` evaluates one,
// `range` reads one as a Range.
template <class Value, class RangeOf>
Result<AddressForm> address_form(const ObjStep& step, Value&& value, RangeOf&& range) {
    // The five arguments in positional order; a named one finds its slot by name, and a later
    // positional one still takes its own index.
    static constexpr std::string_view kNames[] = {"rowabsolute", "columnabsolute", "referencestyle", "external",
                                                  "relativeto"};
    const Expr* given[std::size(kNames)] = {};
    for (size_t i = 0; i < step.args.size(); ++i) {
        size_t at = i;
        if (!step.arg_names.empty() && !step.arg_names[i].empty()) {
            at = static_cast<size_t>(std::find(std::begin(kNames), std::end(kNames), step.arg_names[i]) -
                                     std::begin(kNames));
            if (at == std::size(kNames)) return fail(format_message(kAddressNoArg, step.arg_names[i]));
        }
        // A sixth positional argument fails as a wrong count.
        if (at >= std::size(kNames)) return fail(format_message(kArgCount, "Range.Address"));
        given[at] = &step.args[i];
    }
    AddressForm f;
    // RowAbsolute and ColumnAbsolute default to True, so the plain form is "$A$1".
    if (given[0]) f.row_abs = TRY(vm::is_truthy(TRY(value(*given[0]))));
    if (given[1]) f.col_abs = TRY(vm::is_truthy(TRY(value(*given[1]))));
    if (given[2]) {
        const Variant style = TRY(value(*given[2]));
        const double k = TRY(vm::to_f64(style));
        // Only 1 and -4150 pass; -4150 switches to R1C1, 1 keeps A1.
        if (k != 1 && k != -4150) return fail(format_message(kAddressStyle, vm::vba_to_str(style)));
        f.r1c1 = k == -4150;
    }
    if (given[3] && TRY(vm::is_truthy(TRY(value(*given[3]))))) return fail(std::string(kAddressExternal));
    if (given[4]) {
        // The top-left of RelativeTo's first area becomes the origin that relative R1C1 parts
        // count from.
        f.origin = TRY(range(*given[4])).areas.front().normalised().first;
    } else if (f.r1c1 && !(f.row_abs && f.col_abs)) {
        return fail(std::string(kAddressRelative));
    }
    return f;
}

}  // namespace

// Indexes count from the first area's top-left, even for a range of several areas.
Result<PathObj> Vm::Paths::item(const PathObj& base, const Variant& row, const Variant* col) {
    const RangeRef& r = base.range;
    const CellRange first = r.areas.front().normalised();
    int64_t i = TRY(whole(row));
    int64_t j = 1;
    if (col) {
        // The column as a number or as its letters (r.Cells(1, "B")).
        auto letters = col->is_str() ? morvane_types::parse_column_letters(col->as_str()) : std::nullopt;
        // A column may be letters: Cells(2, "C") gives j = 3.
        j = letters ? int64_t{*letters} : TRY(whole(*col));
    } else if (base.view != PathObj::View::Rows) {
        // One index counts cells row by row (or down a column view).
        const int64_t width = base.view == PathObj::View::Columns ? 1 : int64_t(first.cols());
        if (base.view == PathObj::View::Columns) {
            // In a Columns view item(i) is the i-th column of the area: item 2 of B2:D4 is C2:C4.
            CellRange a = TRY(rect(first.first.row, int64_t{first.first.col} + i - 1, first.last.row,
                                   int64_t{first.first.col} + i - 1, "Cells"));
            return range_obj(r.sheet, {a});
        }
        // Indexes below 1 are refused here, before the division, where they would give wrong
        // positions.
        if (i < 1) return fail(format_message(vm::kOffSheet, "Cells"));
        j = (i - 1) % width + 1;
        i = (i - 1) / width + 1;
    } else {
        // In a Rows view item(i) is the i-th row across the area's columns: item 2 of B2:D4 is
        // B3:D3.
        CellRange a = TRY(rect(int64_t{first.first.row} + i - 1, first.first.col, int64_t{first.first.row} + i - 1,
                               first.last.col, "Rows"));
        return range_obj(r.sheet, {a});
    }
    // The cell is not held inside the area: Range("A1:B2").Cells(3, 3) gives C3; rect only refuses
    // positions off the sheet.
    CellRange a = TRY(rect(int64_t{first.first.row} + i - 1, int64_t{first.first.col} + j - 1,
                           int64_t{first.first.row} + i - 1, int64_t{first.first.col} + j - 1, "Cells"));
    return range_obj(r.sheet, {a});
}

Result<std::optional<PathObj>> Vm::Paths::indexed_object(const std::string& name,
                                                         std::span<const vm::XCode* const> indices) {
    // An unset name gives an empty result so the caller can read it another way; errors from
    // object_var propagate.
    if (!TRY(vm.object_var(name))) return std::optional<PathObj>();
    auto o = TRY(object_of(name));
    // Only a Range variable with one or two indexes can be indexed.
    if (o->kind != PathObj::Kind::Range || indices.empty() || indices.size() > 2)
        return fail(format_message(kArgCount, name));
    const Variant row = TRY(vm.evaluate(*indices[0]));
    if (indices.size() == 1) return std::optional<PathObj>(TRY(item(*o, row, nullptr)));
    const Variant col = TRY(vm.evaluate(*indices[1]));
    return std::optional<PathObj>(TRY(item(*o, row, &col)));
}

Result<PathObj> Vm::Paths::path_member(PathObj base, const ObjStep& step, std::string_view as) {
    // `as` renames the member, so a called variable r(i, j) is walked as r.Item(i, j).
    const std::string m = as.empty() ? step.name : std::string(as);
    auto arg = [&](size_t i) -> Result<Variant> { return path_arg(step.args[i]); };
    // Named arguments are accepted only for Sheets.Add and Range.Address, and are refused before
    // any argument is evaluated.
    if (!step.arg_names.empty() && !(base.kind == PathObj::Kind::Sheets && m == "add") &&
        !(base.kind == PathObj::Kind::Range && m == "address"))
        return fail(format_message(kNamedArgs, kind_name(base), m));
    switch (base.kind) {
        case PathObj::Kind::Sheet: {
            const std::string& sheet = base.sheet;
            // A sheet reference can outlive its sheet, so every sheet member checks it first.
            if (!vm.book_.has_sheet(sheet)) return fail(format_message(vm::kNoSuchSheet, sheet));
            if (m == "range") {
                // Addresses name cells of this sheet, whatever sheet is active.
                return range_on<Vm>(sheet, step, [&](const Expr& e) -> Result<RangeRef> {
                    RangeRef r = TRY(range_arg(e));
                    // The sheet part of a "Data!A1" text is replaced: ws.Range("Other!A1") gives
                    // A1 of ws.
                    r.sheet = sheet;
                    return r;
                });
            }
            if (m == "cells" || m == "rows" || m == "columns") {
                // The whole sheet, from A1 to the last row and column.
                PathObj all = range_obj(sheet, {CellRange{{1, 1}, {kMaxRow, kMaxCol}}});
                if (!step.called || step.args.empty()) {
                    // clang-format off
                    all.view = m == "rows" ? PathObj::View::Rows : m == "columns" ? PathObj::View::Columns
                                                                                  : PathObj::View::Cells;
                    // clang-format on
                    return all;
                }
                // ws.Cells(i, j) indexes into the whole sheet, so Cells(2, 3) is C2.
                return path_member(std::move(all), step);
            }
            if (m == "name") return value_obj(Variant(vm.book_.display_name(sheet)));
            // Index is the sheet's 1-based place in tab order.
            if (m == "index") {
                const auto& names = vm.book_.sheet_names();
                auto at = std::find(names.begin(), names.end(), sheet);
                return value_obj(Variant(static_cast<int64_t>(at - names.begin() + 1)));
            }
            if (m == "usedrange") {
                const CellMap* cells = vm.book_.sheet_by_key(sheet);
                // Without formulas the End index's bounds are the used area
                // (an update builds a stale formula record, once).
                if (sheet == vm.book_.active_sheet()) TRY_VOID(vm.book_.update(sheet));
                if (sheet == vm.book_.active_sheet() && vm.book_.holds_no_formulas(sheet))
                    return range_obj(sheet, {vm.book_.filled_bounds().value_or(CellRange::single({1, 1}))});
                // Otherwise the box around every cell holding a value or a formula: values at B2
                // and D5 give B2:D5; with none, A1 alone.
                CellRange used = CellRange::single({1, 1});
                bool any = false;
                for (const auto& [pos, c] : *cells) {
                    if (c.value.is_empty() && !c.formula) continue;
                    if (!any) used = CellRange::single(pos);
                    used.first = {std::min(used.first.row, pos.row), std::min(used.first.col, pos.col)};
                    used.last = {std::max(used.last.row, pos.row), std::max(used.last.col, pos.col)};
                    any = true;
                }
                return range_obj(sheet, {used});
            }
            if (m == "parent") {
                // A sheet's parent is the workbook.
                PathObj o;
                o.kind = PathObj::Kind::Workbook;
                return o;
            }
            break;
        }
        case PathObj::Kind::Sheets: {
            if (m == "count") return value_obj(Variant(static_cast<int64_t>(vm.book_.sheet_names().size())));
            if (m == "add") {
                std::vector<const Expr*> args;
                for (const Expr& a : step.args) args.push_back(&a);
                return sheet_obj(TRY(add_sheet(args, step.arg_names)));
            }
            // Sheets.Item(x) with one argument, read as a sheet number or name.
            if (m == "item" && step.args.size() == 1) {
                auto [key, label] = TRY(vm.sheet_by_value(TRY(arg(0))));
                return sheet_obj(key);
            }
            break;
        }
        case PathObj::Kind::Workbook:
        case PathObj::Kind::Application: {
            // Workbook.Sheets and Application.Worksheets are walked as if written at the root,
            // arguments and all.
            if (m == "sheets" || m == "worksheets") return path_root(step);
            if (m == "activesheet") return sheet_obj(vm.book_.active_sheet());
            if (m == "worksheetfunction") break;
            break;
        }
        case PathObj::Kind::Range: {
            RangeRef& r = base.range;
            // Most members below use only the first area, ordered.
            const CellRange first = r.areas.front().normalised();
            if (m == "value" || m == "value2") return value_obj(TRY(path_value(base, m)));
            if (m == "formula" || m == "text") return value_obj(TRY(path_value(base, m)));
            // Count follows the view: Range("A1:C2").Rows.Count is 2, .Columns.Count 3, and .Count
            // 6, the last summed over all areas; the result is capped at INT64_MAX.
            if (m == "count") {
                uint64_t n = 0;
                // clang-format off
                if (base.view == PathObj::View::Rows) n = first.rows();
                else if (base.view == PathObj::View::Columns) n = first.cols();
                else n = vm::total_cells(r.areas);
                // clang-format on
                return value_obj(Variant(static_cast<int64_t>(std::min<uint64_t>(n, INT64_MAX))));
            }
            // Row and Column report the first area's top-left only.
            if (m == "row") return value_obj(Variant(static_cast<int64_t>(first.first.row)));
            if (m == "column") return value_obj(Variant(static_cast<int64_t>(first.first.col)));
            // Areas are joined with commas, e.g. "$A$1:$B$2,$D$4".
            if (m == "address") {
                const AddressForm form = TRY(address_form(
                    step, [&](const Expr& e) { return path_arg(e); }, [&](const Expr& e) { return range_arg(e); }));
                std::string text;
                for (const CellRange& a : r.areas) {
                    if (!text.empty()) text += ',';
                    text += address_text(a.normalised(), form);
                }
                return value_obj(Variant(std::move(text)));
            }
            if (m == "areas") {
                if (!step.called || step.args.empty()) {
                    if (base.view == PathObj::View::Cells) base.view = PathObj::View::Cells;
                    // Without an index Areas is its count as a Value, tagged through the sheet
                    // field as "areas" so a following .Count returns it: Union(A1, C3).Areas.Count
                    // gives 2.
                    PathObj o = value_obj(Variant(static_cast<int64_t>(r.areas.size())));
                    // r.Areas.Count: the count is all a path asks of the collection.
                    o.kind = PathObj::Kind::Value;
                    o.sheet = "areas";
                    return o;
                }
                // Areas(i) picks one area as written, corners unordered; with three areas 4 fails.
                const int64_t i = TRY(whole(TRY(arg(0))));
                if (i < 1 || static_cast<uint64_t>(i) > r.areas.size())
                    return fail(format_message("Areas: index {} out of range (range has {} area{})", std::to_string(i),
                                               std::to_string(r.areas.size()), r.areas.size() == 1 ? "" : "s"));
                return range_obj(r.sheet, {r.areas[static_cast<size_t>(i - 1)]});
            }
            if (m == "rows" || m == "columns") {
                const bool rows = m == "rows";
                // Without an argument the areas stay and only the view changes.
                if (!step.called || step.args.empty()) {
                    base.view = rows ? PathObj::View::Rows : PathObj::View::Columns;
                    return base;
                }
                // A number picks one row or column; a text such as "2:3" or
                // "B:D" a band of them, counted within the range.
                const Variant which = TRY(arg(0));
                // The band counts within the first area: Range("B2:D9").Rows("2:3") gives lo = 2,
                // hi = 3 and so B3:D4. It may reach past the area, up to the sheet's edge.
                int64_t lo = 0, hi = 0;
                if (which.is_str()) {
                    auto band = band_of(which.as_str(), rows);
                    if (!band) return fail(format_message(vm::kRangeInvalid, which.as_str()));
                    std::tie(lo, hi) = *band;
                } else {
                    lo = hi = TRY(whole(which));
                }
                CellRange a = rows ? TRY(rect(int64_t{first.first.row} + lo - 1, first.first.col,
                                              int64_t{first.first.row} + hi - 1, first.last.col, "Rows"))
                                   : TRY(rect(first.first.row, int64_t{first.first.col} + lo - 1, first.last.row,
                                              int64_t{first.first.col} + hi - 1, "Columns"));
                // Rows("2:5") is a collection of four rows: its Count is 4.
                PathObj band = range_obj(r.sheet, {a});
                band.view = rows ? PathObj::View::Rows : PathObj::View::Columns;
                return band;
            }
            if (m == "offset") {
                // Missing offsets are 0, and every area moves: B2:C3 with Offset(1, -1) becomes
                // A3:B4.
                const int64_t dr = step.args.size() > 0 ? TRY(whole(TRY(arg(0)))) : 0;
                const int64_t dc = step.args.size() > 1 ? TRY(whole(TRY(arg(1)))) : 0;
                std::vector<CellRange> moved;
                for (const CellRange& a0 : r.areas) {
                    const CellRange a = a0.normalised();
                    // The size guard keeps the sums small before rect refuses anything off the
                    // sheet.
                    if (std::abs(dr) > int64_t{kMaxRow} || std::abs(dc) > int64_t{kMaxCol})
                        return fail(format_message(vm::kOffSheet, "Offset"));
                    moved.push_back(
                        TRY(rect(a.first.row + dr, a.first.col + dc, a.last.row + dr, a.last.col + dc, "Offset")));
                }
                return range_obj(r.sheet, std::move(moved));
            }
            if (m == "resize") {
                // A missing size keeps the first area's size; only the first area is kept. B2 with
                // Resize(2, 3) gives B2:D3.
                const int64_t rows = step.args.size() > 0 ? TRY(whole(TRY(arg(0)))) : int64_t(first.rows());
                const int64_t cols = step.args.size() > 1 ? TRY(whole(TRY(arg(1)))) : int64_t(first.cols());
                if (rows < 1 || cols < 1 || rows > kMaxRow || cols > kMaxCol)
                    return fail(format_message(vm::kOffSheet, "Resize"));
                CellRange a = TRY(rect(first.first.row, first.first.col, first.first.row + rows - 1,
                                       first.first.col + cols - 1, "Resize"));
                return range_obj(r.sheet, {a});
            }
            if (m == "cells" || m == "item") {
                // Without arguments Item leaves base as it was, view included.
                if (!step.called || step.args.empty()) {
                    // r.Cells counts and walks cells, whatever r was.
                    if (m == "cells") base.view = PathObj::View::Cells;
                    return base;
                }
                const Variant row = TRY(arg(0));
                if (step.args.size() == 1) return item(base, row, nullptr);
                const Variant col = TRY(arg(1));
                return item(base, row, &col);
            }
            if (m == "range") {
                // Relative to the range's first cell.
                // The argument itself: its compiled operand is found by its address.
                if (step.args.empty()) return fail(format_message(kArgCount, "Range"));
                // The relative address is shifted by the first cell less one:
                // Range("B2:C3").Range("A1") is B2, and Range("B2").Range("B2") is C3.
                RangeRef rel = TRY(range_arg(step.args[0]));
                std::vector<CellRange> out;
                for (const CellRange& a : rel.areas)
                    // clang-format off
                    out.push_back(TRY(rect(int64_t{a.first.row} + first.first.row - 1, int64_t{a.first.col} + first.first.col - 1,
                                           int64_t{a.last.row} + first.first.row - 1, int64_t{a.last.col} + first.first.col - 1,
                                           "Range")));
                return range_obj(r.sheet, std::move(out));
            }
            // EntireRow covers the first area's rows across every column; EntireColumn the first
            // area's columns down every row.
            if (m == "entirerow") return range_obj(r.sheet, {CellRange{{first.first.row, 1}, {first.last.row, kMaxCol}}});
            // clang-format on
            if (m == "entirecolumn")
                return range_obj(r.sheet, {CellRange{{1, first.first.col}, {kMaxRow, first.last.col}}});
            if (m == "end") {
                // The direction comes from the constant's name or its number as const_text writes
                // it; no argument, or any other, fails.
                std::string dir = step.args.empty() ? std::string() : const_text(step.args[0]);
                const CellMap* cells = vm.book_.sheet_by_key(r.sheet);
                // A Function called by an argument on the way may have deleted it.
                if (!cells) return fail(format_message(vm::kNoSuchSheet, r.sheet));
                auto filled = [&](uint32_t row, uint32_t col) {
                    auto it = cells->find(CellPos{row, col});
                    return it != cells->end() && !it->second.value.is_empty();
                };
                // End starts from the first area's top-left.
                CellPos p = first.first;
                int dr = 0, dc = 0;
                // clang-format off
                if (dir == "xlup" || dir == "-4162") dr = -1;
                else if (dir == "xldown" || dir == "-4121") dr = 1;
                else if (dir == "xltoleft" || dir == "-4159") dc = -1;
                else if (dir == "xltoright" || dir == "-4161") dc = 1;
                else return fail(format_message("unknown xl_dir: {}", dir));
                // clang-format on
                auto next = [&](CellPos q, CellPos& out) {
                    // One step in the direction; false at the sheet's edge.
                    int64_t rr = int64_t{q.row} + dr, cc = int64_t{q.col} + dc;
                    if (rr < 1 || cc < 1 || rr > kMaxRow || cc > kMaxCol) return false;
                    out = {static_cast<uint32_t>(rr), static_cast<uint32_t>(cc)};
                    return true;
                };
                // The active sheet's End index answers with a look-up.
                if (r.sheet == vm.book_.active_sheet())
                    return range_obj(r.sheet, {CellRange::single(vm.book_.end_from(p, dr, dc))});
                // As the application moves: along a block of filled cells to its
                // end, or across blanks to the next filled cell (or the edge).
                CellPos q;
                // At the edge End stays where it is.
                if (!next(p, q)) return range_obj(r.sheet, {CellRange::single(p)});
                // From a filled cell into a filled neighbour, walk to the last filled cell of the
                // block.
                if (filled(p.row, p.col) && filled(q.row, q.col)) {
                    CellPos n;
                    while (next(q, n) && filled(n.row, n.col)) q = n;
                    p = q;
                } else {
                    // Sparse sheets: jump to the nearest stored cell in the direction.
                    std::optional<CellPos> best;
                    // Otherwise scan every stored cell for the nearest non-empty one in line: Down
                    // from A1 with A2 empty and values at A5 and A9 gives A5; with none it stops
                    // at the edge.
                    for (const auto& [pos, c] : *cells) {
                        if (c.value.is_empty()) continue;
                        if (dr != 0 && pos.col == p.col && (dr > 0 ? pos.row > p.row : pos.row < p.row))
                            if (!best || (dr > 0 ? pos.row < best->row : pos.row > best->row)) best = pos;
                        if (dc != 0 && pos.row == p.row && (dc > 0 ? pos.col > p.col : pos.col < p.col))
                            if (!best || (dc > 0 ? pos.col < best->col : pos.col > best->col)) best = pos;
                    }
                    // clang-format off
                    if (best) p = *best;
                    else p = dr > 0 ? CellPos{kMaxRow, p.col} : dr < 0 ? CellPos{1, p.col}
                           : dc > 0 ? CellPos{p.row, kMaxCol} : CellPos{p.row, 1};
                    // clang-format on
                }
                return range_obj(r.sheet, {CellRange::single(p)});
            }
            // A range's Worksheet and Parent are its sheet.
            if (m == "worksheet" || m == "parent") return sheet_obj(r.sheet);
            break;
        }
        case PathObj::Kind::Value: {
            // Only the count tagged by Areas answers Count; other plain values have no members.
            if (base.sheet == "areas" && m == "count") return value_obj(base.value);
            break;
        }
    }
    // Every member not matched above ends here, named with its owner's class.
    return fail(format_message(vm::kNotModeled, kind_name(base), m));
}

// ---------------------------------------------------------------- values

Result<Variant> Vm::Paths::path_value(const PathObj& obj, std::string_view what) {
    // A plain value is returned as it is; other kinds than Range have no value.
    if (obj.kind == PathObj::Kind::Value) return obj.value;
    if (obj.kind != PathObj::Kind::Range) return fail(format_message(kNoValue, what, kind_name(obj)));
    if (what == "formula" || what == "text") {
        if (!vm.book_.has_sheet(obj.range.sheet)) return fail(format_message(vm::kNoSuchSheet, obj.range.sheet));
        // Formula and Text work on one area only.
        if (obj.range.areas.size() != 1) return fail(format_message(kMultiArea, what));
        const CellRange a = obj.range.areas.front().normalised();
        TRY_VOID(vm.book_.update(obj.range.sheet));
        const CellMap* cells = vm.book_.sheet_by_key(obj.range.sheet);
        // A missing cell gives ""; a formula is returned only for Formula, otherwise the value's
        // text.
        auto text_at = [&](CellPos p) {
            auto it = cells->find(p);
            if (it == cells->end()) return std::string();
            if (what == "formula" && it->second.formula) return *it->second.formula;
            return vm::vba_to_str(it->second.value);
        };
        // Text reads only the first cell, even of a larger area.
        if (what == "text" || a.is_single()) return Variant(text_at(a.first));
        // Each cell's formula, or the value of one that holds none, row by
        // row and indexed from 1 as every array read from a range.
        TRY_VOID(vm::check_range_size(vm::rect_text(a), a.cell_count(), "read"));
        TRY_VOID(vm.charge_work(a.cell_count()));
        Array out;
        out.lower = 1;
        // A flat array from 1, filled in reading order.
        out.reserve(a.cell_count());
        a.for_each_cell([&](CellPos p) { out.push_back(Variant(text_at(p))); });
        return Variant(std::move(out));
    }
    if (what == "value2") {
        // Value2 gives a date as its serial number.
        Variant v = TRY(vm.range_value(obj.range));
        auto serial = [](Variant& x) {
            if (x.is_date()) x = Variant(x.as_date().value());
        };
        if (v.is_array())
            for (Variant& x : v.as_array()) serial(x);
        else
            serial(v);
        return v;
    }
    return vm.range_value(obj.range);
}

Result<Variant> Vm::range_value(const RangeRef& range) {
    // A single area is ordered before reading; several go on unchanged and are refused by
    // read_range_ref_value.
    if (!book_.has_sheet(range.sheet)) return fail(format_message(vm::kNoSuchSheet, range.sheet));
    if (range.areas.size() != 1) return read_range_ref_value(range);
    return read_range_ref_value(RangeRef::single(range.sheet, range.areas.front().normalised()));
}

Result<Variant> Vm::Reads::eval_obj_path(Vm& vm, const vm::XCode& x) {
    const auto& e = x.src->as<Expr::ObjPath>();
    // The expression's compiled operands are handed to a PathOps for the walk.
    PathOps ops(vm, x.kids);
    PathObj o = TRY(vm.paths().walk_path(e.steps, e.steps.size()));
    // The value is read under the last step's name, so a path ending in .Formula or .Text reads
    // that, and one ending in a plain value returns it as computed.
    return vm.paths().path_value(o, e.steps.back().name);
}

Result<Variant> Vm::Paths::object_field_read(const PathObj& obj, const std::vector<std::string>& path) {
    PathObj o = obj;
    // Each name is walked as an uncalled step with no arguments, then the last read as a value.
    for (const std::string& name : path) o = TRY(path_member(std::move(o), ObjStep{name, {}, false}));
    return path_value(o, path.back());
}

Result<void> Vm::Paths::object_field_write(const std::string& var, const std::vector<std::string>& path,
                                           const vm::XCode& value) {
    // All members but the last are walked first, then the value is evaluated and written to the
    // last member.
    PathObj o = *TRY(object_of(var));
    for (size_t i = 0; i + 1 < path.size(); ++i) o = TRY(path_member(std::move(o), ObjStep{path[i], {}, false}));
    Variant v = TRY(vm.evaluate(value));
    return member_write(o, path.back(), v);
}

// ---------------------------------------------------------------- writes

Result<void> Vm::Paths::write_range_values(const RangeRef& range, const Variant& value) {
    // Protection, the size limit and the work charge for every cell all come before anything is
    // written, so a refused write changes no cell.
    TRY_VOID(vm.book_.check_sheet_not_protected(range.sheet, range.sheet));
    if (!vm.book_.has_sheet(range.sheet)) return fail(format_message(vm::kNoSuchSheet, range.sheet));
    std::vector<CellRange> areas;
    for (const CellRange& a : range.areas) areas.push_back(a.normalised());
    const uint64_t total = vm::total_cells(areas);
    TRY_VOID(vm::check_range_size(vm::rect_text(areas.front()), total, "write"));
    TRY_VOID(vm.charge_work(total));
    // A text that starts with "=" is entered as a formula, as typing it is.
    if (vm::is_formula_text(value)) {
        const std::string formula = value.as_str();
        return vm.on_sheet(range.sheet, [&]() -> Result<void> {
            for (const CellRange& a : areas) TRY_VOID(vm.set_rect_formula(a, formula));
            return {};
        });
    }
    if (vm::holds_formula_text(value)) return vm.on_sheet(range.sheet, [&] { return vm.fill_areas(areas, value); });
    CellMap* sheet = nullptr;
    TRY_VOID(vm.book_.catch_up());
    // sheet_cells_mut is called once per area after catch_up; the map from the last call is the
    // one written.
    for (const CellRange& a : areas) sheet = vm.book_.sheet_cells_mut(range.sheet, a);
    CellMap& cells = *sheet;
    WorkBudget work = vm.work_budget();
    if (value.is_array()) {
        // One element per cell in reading order; cells past the end get #N/A.
        const Array& arr = value.as_array();
        // k runs on across areas: a four-element array over A1:B1 and D1:E1 fills A1, B1, D1, E1;
        // a three-element one leaves E1 #N/A.
        size_t k = 0;
        for (const CellRange& a : areas)
            for (uint64_t r = a.first.row; r <= a.last.row; ++r)
                for (uint64_t c = a.first.col; c <= a.last.col; ++c, ++k) {
                    TRY_VOID(work.tick());
                    vm::enter_value(cells, CellPos{static_cast<uint32_t>(r), static_cast<uint32_t>(c)},
                                    k < arr.size() ? arr[k] : Variant(ExcelError::NA));
                }
        return {};
    }
    // A single value fills every cell of every area.
    for (const CellRange& a : areas) TRY_VOID(vm::fill_rect(cells, a, value, work));
    return {};
}

Result<void> Vm::Paths::member_write(const PathObj& target, const std::string& member, const Variant& value) {
    if (target.kind == PathObj::Kind::Range) {
        // Value and Value2 write the same way; a text starting with "=" becomes a formula.
        if (member == "value" || member == "value2") return write_range_values(target.range, value);
        if (member == "formula") {
            // A text without "=" is entered as the value it reads as, as .Value enters it.
            return write_range_values(target.range, value);
        }
        if (member == "name") {
            // Name defines a name for the addresses of all areas, e.g. "A1:B2,D4", stored
            // lower-case with the range's sheet and replacing any earlier name of the same
            // spelling.
            std::string text;
            for (const CellRange& a : target.range.areas) {
                if (!text.empty()) text += ',';
                text += vm::rect_text(a.normalised());
            }
            std::string name = text::to_lower(vm::vba_to_str(value));
            vm.book_.defined_name_sheets.insert_or_assign(name, target.range.sheet);
            vm.book_.defined_names.insert_or_assign(std::move(name), std::move(text));
            return {};
        }
        return fail(format_message(kNotAssignable, "Range", member));
    }
    if (target.kind == PathObj::Kind::Sheet && member == "name") {
        // The sheet's key becomes the lower-case new name; object references and the selection
        // holding the old key are moved to the new one.
        const std::string old = target.sheet;
        TRY_VOID(vm.book_.rename_sheet(old, vm::vba_to_str(value)));
        const std::string now = text::to_lower(vm::vba_to_str(value));
        // Variables and selections keep following the sheet.
        vm.for_each_object([&](ObjectRef& ref) {
            if (auto r = std::get_if<ObjectRef::Range>(&ref.node); r && r->range.sheet == old) r->range.sheet = now;
            if (auto w = std::get_if<ObjectRef::Worksheet>(&ref.node); w && w->sheet == old) w->sheet = now;
        });
        // When only the case changes the key stays the same, so the selection is left in place.
        if (auto it = vm.selection_.find(old); it != vm.selection_.end() && old != now) {
            RangeRef sel = it->second;
            sel.sheet = now;
            vm.selection_.erase(it);
            vm.selection_.insert_or_assign(now, std::move(sel));
        }
        return {};
    }
    return fail(format_message(kNotAssignable, kind_name(target), member));
}

// ---------------------------------------------------------------- statements

Result<void> Vm::Paths::exec_obj_call(const Stmt::ObjCall& s, const vm::SCode& c) {
    PathOps ops(vm, c.x);
    const ObjStep& last = s.steps.back();
    if (s.value) {
        // These four properties are written on their owner when written without parentheses after
        // at least one step.
        const bool property =
            !last.called && s.steps.size() > 1 &&
            (last.name == "value" || last.name == "value2" || last.name == "formula" || last.name == "name");
        if (property) {
            PathObj target = TRY(walk_path(s.steps, s.steps.size() - 1));
            Variant v = TRY(path_arg(*s.value));
            return member_write(target, last.name, v);
        }
        // The default property: Cells(1, 2) = 3, r.Offset(1, 0) = 5.
        // The object before the last member names the message when the
        // member is a value (r.Text = 1).
        const bool one = s.steps.size() == 1;
        // A single step such as Cells(1, 2) = 3 is its own target; otherwise the last member is
        // walked on its owner and must give a Range.
        PathObj owner = TRY(walk_path(s.steps, one ? 1 : s.steps.size() - 1));
        PathObj target = one ? owner : TRY(path_member(owner, last));
        if (target.kind != PathObj::Kind::Range)
            return fail(format_message(kNotAssignable, kind_name(one ? target : owner), last.name));
        Variant v = TRY(path_arg(*s.value));
        return member_write(target, "value", v);
    }
    // A call with no owner object, a single step, is not modelled.
    if (s.steps.size() == 1) return fail(format_message(vm::kNotModeled, "Object", last.name));
    PathObj target = TRY(walk_path(s.steps, s.steps.size() - 1));
    // The owner is walked and the last member called with its raw arguments, evaluated by
    // member_call as it needs them.
    return member_call(target, last.name, s.args);
}

namespace {

// Range.Sort's arguments in VBA's order, with the value each takes when
// left out; the ones past Header are not modelled beyond that value.
struct SortArg {
    // The lower-case name for matching, the spelling shown in messages, and the constant taken
    // when left out.
    std::string_view name, shown;
    double default_value;
};
// clang-format off
constexpr SortArg kSortArgs[] = {
    {"key1", "Key1", 0},         {"order1", "Order1", 1},           {"key2", "Key2", 0},
    {"type", "Type", 0},         {"order2", "Order2", 1},           {"key3", "Key3", 0},
    {"order3", "Order3", 1},     {"header", "Header", 2},           {"ordercustom", "OrderCustom", 1},
    {"matchcase", "MatchCase", 0}, {"orientation", "Orientation", 1}, {"sortmethod", "SortMethod", 1},
    {"dataoption1", "DataOption1", 0}, {"dataoption2", "DataOption2", 0}, {"dataoption3", "DataOption3", 0},
};
// clang-format on
constexpr size_t kSortHeader = 7;

}  // namespace

Result<void> Vm::Paths::sort_call(const CellRange& area, const std::vector<MethodArg>& args) {
    // Each argument, by its place in kSortArgs.
    const Expr* given[std::size(kSortArgs)] = {};
    // position counts every argument, named ones too: in (Key1, Header:=x, y) y lands in slot 2,
    // Key2.
    size_t position = 0;
    for (const MethodArg& a : args) {
        size_t i = position++;
        if (!a.name.empty()) {
            i = 0;
            while (i < std::size(kSortArgs) && kSortArgs[i].name != a.name) ++i;
            if (i == std::size(kSortArgs)) return fail(format_message(kSortNoArg, a.name));
        }
        if (i >= std::size(kSortArgs)) return fail(format_message(kArgCount, "Sort"));
        // An argument left empty keeps its default.
        if (!a.value.empty()) given[i] = &a.value[0];
    }
    // The constant an argument gives (MatchCase: 1 for True; -1 for what is
    // none), and its text for a message.
    auto code = [&](size_t i) -> Result<std::pair<double, std::string>> {
        // A value that is not a number, or for MatchCase not a truth value, becomes -1, which no
        // check below accepts.
        if (!given[i]) return std::pair{kSortArgs[i].default_value, std::string()};
        const Variant v = TRY(path_arg(*given[i]));
        double x = -1;
        if (kSortArgs[i].name == "matchcase") {
            if (auto b = vm::is_truthy(v)) x = *b ? 1 : 0;
        } else if (auto n = vm::to_f64(v); n && !std::isnan(*n)) {
            x = *n;
        }
        return std::pair{x, vm::vba_to_str(v)};
    };
    // Type only applies to pivot tables; the rest must ask for what is done.
    for (size_t i = kSortHeader + 1; i < std::size(kSortArgs); ++i) {
        // OrderCustom through DataOption3 must equal their defaults; MatchCase:=True gives 1 and
        // fails against 0.
        auto [x, text] = TRY(code(i));
        if (x != kSortArgs[i].default_value) return fail(format_message(kSortArgValue, kSortArgs[i].shown, text));
    }
    // Key1 (the range's first column when left out), then Key2 and Key3 when given.
    static constexpr size_t kKeyAt[] = {0, 2, 5}, kOrderAt[] = {1, 4, 6};
    std::vector<vm::SortKey> keys;
    for (size_t k = 0; k < std::size(kKeyAt); ++k) {
        const Expr* key = given[kKeyAt[k]];
        if (k > 0 && !key) continue;
        // Key1 left out uses the area's first column; Key2 and Key3 left out add no key.
        int64_t col = area.first.col;
        if (key) {
            RangeRef r = TRY(range_arg(*key));
            // Sorting runs under on_sheet for the range's sheet, so a key on another sheet fails.
            if (r.sheet != vm.book_.active_sheet())
                return fail(format_message(kSortKeySheet, kSortArgs[kKeyAt[k]].shown));
            col = r.areas.front().first.col;
            if (col < area.first.col || col > area.last.col)
                return fail(format_message(kSortKeyOutside, kSortArgs[kKeyAt[k]].shown));
        }
        auto [order, text] = TRY(code(kOrderAt[k]));
        if (order != 1 && order != 2) return fail(format_message(kSortOrder, kSortArgs[kOrderAt[k]].shown, text));
        // Columns are counted from the area's left edge: sorting B1:D9 by Key1:=C1 gives offset 1;
        // order 2 makes the key descending.
        keys.push_back(vm::SortKey{static_cast<uint64_t>(col - int64_t{area.first.col}), order == 2});
    }
    auto [header, text] = TRY(code(kSortHeader));
    // Header 0 passes no choice, 1 passes true and 2 false; other values fail.
    if (header != 0 && header != 1 && header != 2) return fail(format_message(kSortHeaderValue, text));
    return vm.sort_area(area, keys, header == 0 ? std::nullopt : std::optional<bool>(header == 1));
}

Result<void> Vm::Paths::member_call(const PathObj& target, const std::string& m, const std::vector<MethodArg>& args) {
    if (target.kind == PathObj::Kind::Sheets) {
        // Sheets.Add as a statement: empty arguments become null and names are kept in step with
        // them.
        if (m == "add") {
            std::vector<const Expr*> values;
            std::vector<std::string> names;
            for (const MethodArg& a : args) {
                values.push_back(a.value.empty() ? nullptr : &a.value[0]);
                names.push_back(a.name);
            }
            TRY(add_sheet(values, names));
            return {};
        }
    }
    if (target.kind == PathObj::Kind::Sheet) {
        const std::string& key = target.sheet;
        if (!vm.book_.has_sheet(key)) return fail(format_message(vm::kNoSuchSheet, key));
        // Activate and Select both make the sheet active.
        if (m == "activate" || m == "select") return vm.book_.set_active_sheet(key);
        if (m == "calculate") return vm.book_.recalculate_sheet(key);
        if (m == "delete") {
            TRY_VOID(vm.book_.check_sheet_not_protected(key, vm.book_.display_name(key)));
            return vm.book_.delete_sheet(key);
        }
        if (m == "protect" || m == "unprotect") {
            // Password is taken by name or as the first positional argument.
            const Expr* pw = find_arg(args, "password", 0);
            std::string password = pw ? vm::vba_to_str(TRY(path_arg(*pw))) : std::string();
            if (m == "unprotect") return vm.statements().unprotect_sheet(key, password);
            // UserInterfaceOnly is looked up by name; a true value returns without protecting the
            // sheet.
            const Expr* ui = find_arg(args, "userinterfaceonly", 99);
            if (ui && TRY(vm::is_truthy(TRY(path_arg(*ui))))) return {};
            // Protecting an already protected sheet keeps its first password.
            if (vm.book_.protected_sheets.insert(key).second)
                vm.sheet_passwords_.insert_or_assign(key, std::move(password));
            return {};
        }
        if (m == "paste") {
            const Expr* dest = find_arg(args, "destination", 0);
            if (!dest) return fail(std::string(kPasteNoDestination));
            RangeRef d = TRY(range_arg(*dest));
            // The paste goes to the destination's first area, on the target sheet.
            return vm.on_sheet(key, [&] { return vm.clipboard().do_paste(vm::rect_text(d.areas.front()), {}); });
        }
    }
    if (target.kind == PathObj::Kind::Range) {
        const RangeRef& r = target.range;
        if (!vm.book_.has_sheet(r.sheet)) return fail(format_message(vm::kNoSuchSheet, r.sheet));
        // The comma-joined addresses of all areas, used by copy, paste, insert and delete.
        std::string text;
        for (const CellRange& a : r.areas) {
            if (!text.empty()) text += ',';
            text += vm::rect_text(a.normalised());
        }
        if (m == "select" || m == "activate") return select_range(r);
        if (m == "calculate") {
            // The formulas inside, from the values the other cells hold.
            return vm.on_sheet(r.sheet, [&]() -> Result<void> {
                for (const CellRange& a : r.areas) TRY_VOID(vm.book_.recalculate_area(a.normalised()));
                return {};
            });
        }
        // Each area is cleared in its own cell map, fetched after catch_up, under one work budget.
        if (m == "clear" || m == "clearcontents") {
            TRY_VOID(vm.book_.check_sheet_not_protected(r.sheet, r.sheet));
            WorkBudget work = vm.work_budget();
            TRY_VOID(vm.book_.catch_up());
            for (const CellRange& a : r.areas)
                TRY_VOID(vm::clear_rect(*vm.book_.sheet_cells_mut(r.sheet, a.normalised()), a.normalised(), work));
            return {};
        }
        if (m == "copy") {
            const Expr* dest = find_arg(args, "destination", 0);
            // The last flag is true only without Destination; with one the copy is pasted straight
            // there.
            TRY_VOID(vm.clipboard().copy_areas_to_clipboard(r.sheet, r.areas, text, !dest));
            if (dest) {
                RangeRef d = TRY(range_arg(*dest));
                return vm.on_sheet(d.sheet,
                                   [&] { return vm.clipboard().do_paste(vm::rect_text(d.areas.front()), {}); });
            }
            return {};
        }
        if (m == "paste") return vm.on_sheet(r.sheet, [&] { return vm.clipboard().do_paste(text, {}); });
        if (m == "pastespecial") return vm.on_sheet(r.sheet, [&] { return vm.clipboard().paste_special(text, args); });
        // These need a single area, checked before the range's sheet is made current.
        if (m == "delete" || m == "insert" || m == "sort") {
            if (r.areas.size() != 1) return fail(format_message(kMultiArea, m));
            const CellRange a = r.areas.front().normalised();
            return vm.on_sheet(r.sheet, [&]() -> Result<void> {
                TRY_VOID(vm.check_active_not_protected());
                if (m == "delete" || m == "insert") {
                    // Shift is taken by name or as the first positional argument; left out it is
                    // Empty.
                    const Expr* sh = find_arg(args, "shift", 0);
                    const Variant shift = sh ? TRY(path_arg(*sh)) : Variant();
                    if (m == "insert") return vm.insert_cells(r.sheet, a, shift, text);
                    return vm.move_cells(r.sheet, a, false, shift, text);
                }
                return sort_call(a, args);
            });
        }
    }
    // Any other member, and any kind with no calls, fails naming class and member.
    return fail(format_message(vm::kNotModeled, kind_name(target), m));
}

}  // namespace morvane
