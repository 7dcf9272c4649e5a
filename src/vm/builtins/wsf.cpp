#include "vm/builtins/wsf.h"

#include <string>
#include <utility>
#include <vector>

#include "formula/args.h"
#include "formula/ast.h"
#include "formula/eval.h"
#include "formula/lifting.h"
#include "formula/lookup_index.h"
#include "formula/scope.h"
#include "values/values.h"

namespace morvane::vm {

namespace {

constexpr std::string_view kNotImplemented = "WorksheetFunction.{} is not implemented";
constexpr std::string_view kErrorResult = "WorksheetFunction.{}: the result is {} (Error 1004)";

// A member: its lower-case name, as VBA writes it, and the engine's function.
struct Member {
    std::string_view name;
    std::string_view shown;
    std::string_view function;
};

constexpr Member kMembers[] = {
    {"abs", "Abs", "ABS"},
    {"average", "Average", "AVERAGE"},
    {"count", "Count", "COUNT"},
    {"counta", "CountA", "COUNTA"},
    {"countblank", "CountBlank", "COUNTBLANK"},
    {"countif", "CountIf", "COUNTIF"},
    {"index", "Index", "INDEX"},
    {"log", "Log", "LOG"},
    {"match", "Match", "MATCH"},
    {"max", "Max", "MAX"},
    {"min", "Min", "MIN"},
    {"power", "Power", "POWER"},
    {"round", "Round", "ROUND"},
    {"sqrt", "Sqrt", "SQRT"},
    {"sum", "Sum", "SUM"},
    {"sumif", "SumIf", "SUMIF"},
    {"text", "Text", "TEXT"},
};

const Member* find_member(std::string_view name) {
    for (const Member& m : kMembers)
        if (m.name == name) return &m;
    return nullptr;
}

// The name a value argument is bound to while the function runs: no formula
// can spell it, so it meets no name of the engine's.
std::string bound_name(size_t i) {
    std::string name(1, '\x02');
    name += std::to_string(i);
    return name;
}

// One argument as the engine's expression: a range as a reference (one cell
// as a cell reference, as A1 is written), a number, text or boolean as the
// literal a formula would type, anything else (Empty, an array, a Date, an
// error value) as a name bound to the value.
FormulaExpr expression_of(const WsfArg& arg, size_t i, eval::Scope& scope) {
    if (arg.area) {
        const CellRange& a = *arg.area;
        if (a.first == a.last) return FormulaExpr{FormulaExpr::CellRef{a.first.col, a.first.row}};
        return FormulaExpr{FormulaExpr::Range{a.first.col, a.first.row, a.last.col, a.last.row}};
    }
    const Variant& v = arg.value;
    if (v.is_int()) return FormulaExpr{FormulaExpr::Number{static_cast<double>(v.as_int())}};
    if (v.is_float()) return FormulaExpr{FormulaExpr::Number{v.as_float()}};
    if (v.is_str()) return FormulaExpr{FormulaExpr::Text{v.as_str()}};
    if (v.is_bool()) return FormulaExpr{FormulaExpr::Bool{v.as_bool()}};
    std::string name = bound_name(i);
    // A Date is what a cell would hold of it.
    scope.set(name, v.is_date() ? Variant(v.as_date().on_sheet()) : v);
    return FormulaExpr{FormulaExpr::Func{std::move(name), {}}};
}

// The engine's message about its function ("TEXT: ...", "ROUND requires 2
// arguments") told of the member the macro called.
std::string as_member(const std::string& message, const Member& m) {
    const std::string_view rest = std::string_view(message).substr(m.function.size());
    if (!message.starts_with(m.function) || !(rest.starts_with(' ') || rest.starts_with(':'))) return message;
    return "WorksheetFunction." + std::string(m.shown) + std::string(rest);
}

}  // namespace

std::optional<std::string_view> wsf_member(std::string_view name) {
    if (const Member* m = find_member(name)) return m->shown;
    return std::nullopt;
}

Result<Variant> eval_wsf(std::string_view name, std::span<const WsfArg> args, const CellMap& cells,
                         StopCheck interrupt) {
    const Member* m = find_member(name);
    if (!m) return fail(wsf_unknown_message(name));
    eval::Scope scope;
    std::vector<FormulaExpr> exprs;
    exprs.reserve(args.size());
    for (size_t i = 0; i < args.size(); ++i) exprs.push_back(expression_of(args[i], i, scope));
    FuncHandler handler = eval::find_function(m->function);
    const uint64_t lift = eval::lifted_args(handler, exprs);
    const FormulaExpr call{FormulaExpr::Func{std::string(m->function), std::move(exprs), handler, lift}};
    eval::ScopeGuard bound(std::move(scope));
    eval::LookupCache lookups;
    eval::EvalCtx ctx{cells, CellPos{}, interrupt};
    ctx.lookups = &lookups;
    Result<Variant> r = eval::evaluate(call, ctx);
    if (!r) {
        // A call whose shape the function refuses says so; any other
        // failure is the error value a cell would show.
        if (eval::is_shape_failure(r.error(), m->function) || eval::stops_evaluation(r.error(), ctx))
            return fail(as_member(r.error(), *m));
        r = Variant(error_from_text(r.error()).value_or(ExcelError::Value));
    }
    return r;
}

std::string wsf_error_message(std::string_view name, ExcelError e) {
    return format_message(kErrorResult, wsf_member(name).value_or(name), error_text(e));
}

std::string wsf_unknown_message(std::string_view name) { return format_message(kNotImplemented, name); }

}  // namespace morvane::vm
