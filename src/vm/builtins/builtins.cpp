// VBA built-in functions_: the merged look-up over the family tables (the
// loader resolves each name once), Range (the one built-in that reads the
// workbook), and the call paths: arguments first, then the built-in; for a
// name that is none, the WorksheetFunction subset for "wsf_" names or the
// unknown-name message.
#include <span>
#include <string_view>

#include "workbook/areas.h"
#include "vm/builtins/builtins.h"
#include "vm/messages.h"
#include "vm/mod.h"
#include "vm/builtins/wsf.h"
#include "vm/paths.h"

namespace morvane {

namespace vm {

namespace {

constexpr std::string_view kUnknownFunction = "Unknown VBA function: '{}'";
constexpr std::string_view kRangeNeedsAddress = "Range: requires a string address argument";
constexpr std::string_view kWsfPrefix = "wsf_";

// Range(address) read as a value: the range's default member.
Result<Variant> range(Vm& vm, std::string_view, std::vector<Variant>& args) {
    if (args.empty() || !args[0].is_str()) return fail(std::string(kRangeNeedsAddress));
    const std::string& addr = args[0].as_str();
    auto area = vm.resolve_range_addr(addr);
    if (!area) return fail(format_message(kRangeInvalid, addr));
    return vm.range_value(RangeRef{vm.active_sheet(), {*area}});
}

constexpr Builtin kOwnTable[] = {
    {"range", range},
};

}  // namespace

const Builtin* find_builtin(std::string_view name) {
    for (auto family : {std::span<const Builtin>(kOwnTable), math_builtins(), conversion_builtins(), text_builtins(),
                        info_builtins(), datetime_builtins(), format_builtins()})
        for (const Builtin& b : family)
            if (b.name == name) return &b;
    return nullptr;
}

}  // namespace vm

Result<Variant> Vm::eval_vba_func(const std::string& name, const std::vector<vm::XCode>& args) {
    // Arguments first: their failure wins over an unknown name.
    if (name.starts_with(vm::kWsfPrefix)) {
        const std::string_view member = std::string_view(name).substr(vm::kWsfPrefix.size());
        if (!vm::wsf_member(member)) return numbered(1004, Result<Variant>(fail(vm::wsf_unknown_message(member))));
        std::string sheet;
        std::vector<vm::WsfArg> values = TRY(eval_wsf_args(args, sheet));
        if (sheet.empty()) sheet = active_sheet();
        TRY_VOID(book_.update(sheet));
        static const CellMap kNoCells;
        const CellMap* cells = book_.sheet_by_key(sheet);
        Variant out = TRY(vm::eval_wsf(member, values, cells ? *cells : kNoCells, formula_interrupt()));
        // Only a worksheet error is the application's 1004.
        if (out.is_error()) return numbered(1004, Result<Variant>(fail(vm::wsf_error_message(member, out.as_error()))));
        return out;
    }
    for (const vm::XCode& a : args) TRY(evaluate(a));
    return fail(format_message(vm::kUnknownFunction, name));
}

// A range named as a WorksheetFunction argument (a Range variable, whatever
// its Dim, or a path such as ws.Range("A1:B3")) reaches the function as a
// range, as one written in a formula does. The engine reads one sheet: a
// range of another, or of several areas, gives the values of its cells.
Result<std::vector<vm::WsfArg>> Vm::eval_wsf_args(const std::vector<vm::XCode>& args, std::string& sheet) {
    std::vector<vm::WsfArg> out(args.size());
    for (size_t i = 0; i < args.size(); ++i) {
        const vm::XCode& a = args[i];
        std::optional<PathObj> object;
        if (const auto* var = a.src->get_if<Expr::Var>()) object = TRY(paths().object_of(var->name));
        if (const auto* path = a.src->get_if<Expr::ObjPath>()) {
            PathOps ops(*this, a.kids);
            object = TRY(paths().walk_path(path->steps, path->steps.size()));
        }
        if (const auto* call = a.src->get_if<Expr::Call>(); call && call->name == "range" && call->args.size() == 1)
            if (const auto* text = call->args[0].get_if<Expr::Str>())
                if (auto area = resolve_range_addr(text->value)) {
                    PathObj o;
                    o.kind = PathObj::Kind::Range;
                    o.range = RangeRef{active_sheet(), {*area}};
                    object = std::move(o);
                }
        if (object && object->kind == PathObj::Kind::Range) {
            const RangeRef& r = object->range;
            if (sheet.empty()) sheet = r.sheet;
            if (r.areas.size() == 1 && r.sheet == sheet) {
                out[i].area = r.areas.front().normalised();
            } else if (r.areas.size() == 1) {
                out[i].value = TRY(read_range_ref_value(r));
            } else {
                out[i].value = Variant(TRY(range_cells(r)));
            }
        } else if (object && object->kind == PathObj::Kind::Value) {
            out[i].value = std::move(object->value);
        } else {
            out[i].value = TRY(evaluate(a));
        }
    }
    return out;
}

Result<Array> Vm::range_cells(const RangeRef& range) {
    std::string text;
    for (const CellRange& area : range.areas) {
        if (!text.empty()) text += ',';
        text += vm::rect_text(area);
    }
    TRY_VOID(vm::check_range_size(text, vm::total_cells(range.areas), "read"));
    Array out;
    out.reserve(vm::total_cells(range.areas));
    for (const CellRange& area : range.areas) {
        Variant cells = TRY(read_range_ref_value(RangeRef::single(range.sheet, area)));
        if (!cells.is_array()) {
            out.push_back(std::move(cells));
            continue;
        }
        for (Variant& v : cells.as_array()) out.push_back(std::move(v));
    }
    return out;
}

}  // namespace morvane
