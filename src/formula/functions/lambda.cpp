// LET and LAMBDA, and the functions that apply a LAMBDA: MAP, REDUCE, SCAN,
// BYROW and BYCOL; a LAMBDA called by a LET name or where it is written.
#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "formula/args.h"
#include "formula/elementwise.h"
#include "formula/eval.h"
#include "formula/names.h"

namespace morvane::eval {

namespace {

constexpr std::string_view kLetArity = "LET requires an odd number of arguments: LET(name, val, ..., result)";
constexpr std::string_view kLetNames = "LET: name arguments must be identifiers";
constexpr std::string_view kNotLambda = "expected a LAMBDA expression";
constexpr std::string_view kLambdaParams = "LAMBDA: parameter names must be identifiers";
constexpr std::string_view kLambdaCount = "LAMBDA: expected {} args, got {}";
constexpr std::string_view kMapLengths = "MAP: all array arguments must have equal length";
constexpr std::string_view kReduceArity = "REDUCE requires 3 arguments: REDUCE(initial, array, LAMBDA(acc,x,body))";
constexpr std::string_view kScanArity = "SCAN requires 3 arguments: SCAN(initial, array, LAMBDA(acc,x,body))";

// The LAMBDA an argument stands for, with its parameter names.
struct Lambda {
    const FormulaExpr::Func* f;
    std::vector<std::string> names;
};

Result<Lambda> open_lambda(const FormulaExpr& arg) {
    const FormulaExpr* lambda = lambda_of(arg);
    if (!lambda) return fail(std::string(kNotLambda));
    const auto* f = lambda->get<FormulaExpr::Func>();
    TRY_VOID(check_arity("LAMBDA", f->args.size(), 2, kNoMax));
    return Lambda{f, TRY(extract_lambda(f->args))};
}

Result<void> check_count(const Lambda& l, size_t given) {
    if (l.names.size() == given) return {};
    return fail(format_message(kLambdaCount, std::to_string(l.names.size()), std::to_string(given)));
}

// BYROW (by_row) or BYCOL: one LAMBDA call per row or column of a range,
// which its one parameter is, as a range, in a copy of the body.
Result<Variant> by_lines(std::span<const FormulaExpr> args, const EvalCtx& ctx, bool by_row) {
    TRY_VOID(check_arity(by_row ? "BYROW" : "BYCOL", args.size(), 2, 2));
    const auto* r = args[0].get<FormulaExpr::Range>();
    if (!r) {
        Variant v = TRY(evaluate(args[0], ctx));
        return call_lambda(args[1], {std::move(v)}, ctx);
    }
    const CellRange n = r->range().normalised();
    const uint64_t lines = by_row ? n.rows() : n.cols();
    const uint64_t cells = by_row ? n.cols() : n.rows();
    // Bounded like every range walk: one call per line, one value per cell.
    TRY_VOID(check_range_size(static_cast<unsigned __int128>(lines) * cells));
    TRY_VOID(charge_cells(ctx, static_cast<unsigned __int128>(lines) * cells));
    const Lambda l = TRY(open_lambda(args[1]));
    TRY_VOID(check_count(l, 1));
    auto line_at = [&](uint64_t i) {
        const auto at = static_cast<uint32_t>(i);
        return by_row ? FormulaExpr::Range{n.first.col, n.first.row + at, n.last.col, n.first.row + at}
                      : FormulaExpr::Range{n.first.col + at, n.first.row, n.first.col + at, n.last.row};
    };
    // The body is copied once; the line its parameter names moves from call to call.
    FormulaExpr body = clone(l.f->args.back());
    std::vector<FormulaExpr*> placed;
    put_in_place(body, l.names[0], FormulaExpr{line_at(0)}, &placed);
    std::vector<Variant> results;
    results.reserve(lines);
    for (uint64_t i = 0; i < lines; ++i) {
        for (FormulaExpr* p : placed) p->node = line_at(i);
        TRY_VOID(charge_step(ctx));
        Variant v = TRY(evaluate_list(body, ctx));
        TRY_VOID(charge_elements(ctx, v));
        TRY_VOID(charge_text(ctx, v));
        results.push_back(std::move(v));
    }
    return list_result(std::move(results));
}

// REDUCE (keep_steps false) or SCAN (true).
Result<Variant> fold(std::span<const FormulaExpr> args, const EvalCtx& ctx, bool keep_steps) {
    Variant acc = TRY(evaluate(args[0], ctx));
    std::vector<Variant> items = TRY(collect_values(args[1], ctx));
    std::vector<Variant> steps;
    for (Variant& item : items) {
        acc = TRY(call_lambda(args[2], {std::move(acc), std::move(item)}, ctx));
        if (keep_steps) {
            steps.push_back(acc);
            TRY_VOID(charge_text(ctx, acc));
        }
    }
    if (keep_steps) return list_result(std::move(steps));
    return acc;
}

}  // namespace

Result<std::vector<std::string>> extract_lambda(std::span<const FormulaExpr> lambda_args) {
    std::vector<std::string> names;
    for (size_t i = 0; i + 1 < lambda_args.size(); ++i) {
        if (!lambda_args[i].is_identifier()) return fail(std::string(kLambdaParams));
        names.push_back(lambda_args[i].get<FormulaExpr::Func>()->name);
    }
    return names;
}

namespace {

// Applies `l` to `values` (one per parameter not put in place) with
// `body` as its body.
Result<Variant> apply(Lambda l, const FormulaExpr& body, std::vector<Variant> values,
                      std::span<const FormulaExpr* const> lambdas, const EvalCtx& ctx) {
    TRY_VOID(charge_step(ctx));
    Scope scope;
    for (size_t i = 0; i < l.names.size(); ++i)
        scope.set(std::move(l.names[i]), std::move(values[i]), lambdas.empty() ? nullptr : lambdas[i]);
    ScopeGuard guard(std::move(scope));
    // A body that is a range (a parameter given one) gives its cells.
    Variant result = TRY(evaluate_list(body, ctx));
    // Loops keep one result per call: an array result counts as built.
    TRY_VOID(charge_elements(ctx, result));
    return result;
}

}  // namespace

Result<Variant> call_lambda(const FormulaExpr& lambda, std::vector<Variant> values, const EvalCtx& ctx) {
    Lambda l = TRY(open_lambda(lambda));
    TRY_VOID(check_count(l, values.size()));
    const FormulaExpr& body = l.f->args.back();
    return apply(std::move(l), body, std::move(values), {}, ctx);
}

Result<Variant> call_named_lambda(const FormulaExpr& lambda, std::span<const FormulaExpr> args, const EvalCtx& ctx) {
    Lambda l = TRY(open_lambda(lambda));
    TRY_VOID(check_count(l, args.size()));
    // A parameter given a range is that range in a copy of the body; the
    // others are the values of their arguments, a LAMBDA passed on callable.
    std::optional<FormulaExpr> copy;
    std::vector<Variant> values(args.size());
    std::vector<const FormulaExpr*> lambdas(args.size());
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i].kind() == FormulaExpr::Kind::Range) {
            if (!copy) copy = clone(l.f->args.back());
            put_in_place(*copy, l.names[i], args[i]);
            continue;
        }
        values[i] = TRY(evaluate(args[i], ctx));
        lambdas[i] = lambda_of(args[i]);
    }
    const FormulaExpr& body = copy ? *copy : l.f->args.back();
    return apply(std::move(l), body, std::move(values), lambdas, ctx);
}

Result<Variant> func_lambda_call(std::span<const FormulaExpr> args, const EvalCtx& ctx) {
    return call_named_lambda(args[0], args.subspan(1), ctx);
}

const FormulaExpr* lambda_of(const FormulaExpr& arg) {
    const auto* f = arg.get<FormulaExpr::Func>();
    if (!f) return nullptr;
    if (f->name == "LAMBDA" && !f->args.empty()) return &arg;
    if (f->args.empty() && has_bindings()) return find_lambda_binding(f->name);
    return nullptr;
}

Result<Variant> func_let(std::span<const FormulaExpr> args, const EvalCtx& ctx) {
    if (args.size() < 3 || args.size() % 2 == 0) return fail(std::string(kLetArity));
    // Each value sees the names bound before it in the same LET.
    ScopeGuard guard(Scope{});
    for (size_t i = 0; i + 1 < args.size(); i += 2) {
        if (!args[i].is_identifier()) return fail(std::string(kLetNames));
        // A name bound twice in one LET is #VALUE!, as in spreadsheets.
        for (size_t j = 0; j < i; j += 2)
            if (args[j].get<FormulaExpr::Func>()->name == args[i].get<FormulaExpr::Func>()->name)
                return Variant(ExcelError::Value);
        // A range or a cell is already in place of its name.
        if (is_placed_reference(args[i + 1])) continue;
        Variant value = TRY(evaluate(args[i + 1], ctx));
        bind_innermost(args[i].get<FormulaExpr::Func>()->name, std::move(value), lambda_of(args[i + 1]));
    }
    // A result that is a range (a name bound to one) gives its cells.
    return evaluate_list(args.back(), ctx);
}

// A LAMBDA is applied only where a function takes it; alone it is a marker.
Result<Variant> func_lambda(std::span<const FormulaExpr>, const EvalCtx&) { return Variant("#LAMBDA"); }

Result<Variant> func_map(std::span<const FormulaExpr> args, const EvalCtx& ctx) {
    TRY_VOID(check_arity("MAP", args.size(), 2, kNoMax));
    std::vector<std::vector<Variant>> lists;
    for (size_t i = 0; i + 1 < args.size(); ++i) lists.push_back(TRY(collect_values(args[i], ctx)));
    size_t n = lists.front().size();
    for (const auto& l : lists)
        if (l.size() != n) return fail(std::string(kMapLengths));
    std::vector<Variant> results;
    results.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        std::vector<Variant> values;
        values.reserve(lists.size());
        for (const auto& l : lists) values.push_back(l[i]);
        results.push_back(TRY(call_lambda(args.back(), std::move(values), ctx)));
        TRY_VOID(charge_text(ctx, results.back()));
    }
    return list_result(std::move(results));
}

Result<Variant> func_reduce(std::span<const FormulaExpr> args, const EvalCtx& ctx) {
    if (args.size() < 3) return fail(std::string(kReduceArity));
    return fold(args, ctx, false);
}

Result<Variant> func_scan(std::span<const FormulaExpr> args, const EvalCtx& ctx) {
    if (args.size() < 3) return fail(std::string(kScanArity));
    return fold(args, ctx, true);
}

Result<Variant> func_byrow(std::span<const FormulaExpr> args, const EvalCtx& ctx) { return by_lines(args, ctx, true); }

Result<Variant> func_bycol(std::span<const FormulaExpr> args, const EvalCtx& ctx) { return by_lines(args, ctx, false); }

namespace {
constexpr FuncEntry kTable[] = {
    {"BYCOL", func_bycol}, {"BYROW", func_byrow},   {"LAMBDA", func_lambda}, {"LET", func_let},
    {"MAP", func_map},     {"REDUCE", func_reduce}, {"SCAN", func_scan},
};
}  // namespace

std::span<const FuncEntry> lambda_functions() { return kTable; }

}  // namespace morvane::eval
