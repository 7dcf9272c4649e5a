// Conditional aggregates: SUMIF, SUMIFS, COUNTIF, COUNTIFS, AVERAGEIF,
// AVERAGEIFS, MAXIFS, MINIFS and COUNTBLANK. An equality criterion over a
// range used again while its cells stay the same finds its positions in the
// sheet's index of the range (lookup_index.h) instead of reading it, a
// comparison beside it or alone its positions in the order of the compared
// values, and a question asked again of unchanged ranges is answered from the sheet's
// kept results (range_totals.h).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <optional>
#include <vector>

#include "formula/args.h"
#include "formula/criteria.h"
#include "formula/eval.h"
#include "formula/lookup_index.h"

namespace morvane::eval {

namespace {

constexpr std::string_view kCountifsPairs = "COUNTIFS requires pairs of (range,criteria)";
constexpr std::string_view kSumifsPairs = "SUMIFS requires sum_range then pairs of (range,criteria)";
constexpr std::string_view kAverageifsPairs = "AVERAGEIFS requires avg_range then pairs";
constexpr std::string_view kMaxifsPairs = "MAXIFS requires max_range then pairs";
constexpr std::string_view kMinifsPairs = "MINIFS requires min_range then pairs";

// An empty cell given as the criterion asks for 0, not for blank cells.
Result<ParsedCriteria> criterion(const FormulaExpr& arg, const EvalCtx& ctx) {
    const Variant v = TRY(evaluate(arg, ctx));
    if (v.is_empty()) return parse_criteria(Variant(int64_t{0}));
    return parse_criteria(v);
}

// A (range, criterion) pair as written, its criterion read once.
struct Pair {
    const FormulaExpr* range;
    ParsedCriteria crit;
};

Result<std::vector<Pair>> read_pairs(std::span<const FormulaExpr> pairs, const EvalCtx& ctx) {
    std::vector<Pair> out;
    for (size_t i = 0; i + 1 < pairs.size(); i += 2) out.push_back({&pairs[i], TRY(criterion(pairs[i + 1], ctx))});
    return out;
}

// A pair with its range opened. Ranges are read sparsely: a whole column
// costs its stored cells, and the blanks between them are counted, not
// visited.
struct Condition {
    SparseValues values;
    ParsedCriteria crit;
    bool blank_matches = false;
    size_t cursor = 0;

    // Whether position i passes (positions are visited in ascending order);
    // a position the range does not reach passes.
    bool passes(uint64_t i) {
        if (i >= values.size()) return true;
        return matches_parsed(values.at(i, cursor), crit);
    }
};

Result<std::vector<Condition>> open_conditions(const std::vector<Pair>& pairs, const EvalCtx& ctx) {
    std::vector<Condition> out;
    for (const Pair& p : pairs) {
        Condition c{TRY(SparseValues::open(*p.range, ctx)), p.crit};
        c.blank_matches = matches_parsed(Variant{}, c.crit);
        out.push_back(std::move(c));
    }
    return out;
}

// The area of an argument that is a range reference, normalised; none for
// any other argument.
std::optional<CellRange> area_of(const FormulaExpr& arg) {
    const auto* r = arg.get<FormulaExpr::Range>();
    if (!r) return std::nullopt;
    return r->range().normalised();
}

// The positions below `limit` an index narrows the pairs to, and the pairs
// still to test there.
struct Narrowed {
    std::span<const uint32_t> positions;
    // Ascending, or in the order of a compared range's values.
    bool ascending = true;
    std::vector<std::pair<CellRange, const ParsedCriteria*>> rest;

    // Whether position p passes the pairs left to test.
    bool passes(uint64_t p, const CellMap& cells) const {
        for (const auto& [area, crit] : rest)
            if (p < area.cell_count() && !matches_parsed(value_at(cells, area, p), *crit)) return false;
        return true;
    }
};

// Narrows the pairs by an index: the positions of the most selective
// equality that an index serves, and among them those a comparison (">",
// "<=", ...) of another pair passes when the key's positions are kept in the
// order of that pair's values; with no equality served, the positions a
// comparison passes, from its range's order. None when no index serves (a
// pair whose range is no range reference, criteria no index files, ranges
// at their first use). Positions past a range's end pass its pair: an
// index must reach the limit.
Result<std::optional<Narrowed>> narrow(const std::vector<Pair>& pairs, uint64_t limit, const EvalCtx& ctx) {
    if (!ctx.lookups) return std::nullopt;
    std::vector<CellRange> areas;
    for (const Pair& p : pairs) {
        std::optional<CellRange> a = area_of(*p.range);
        if (!a) return std::nullopt;
        areas.push_back(*a);
    }
    auto rest_without = [&](size_t k, size_t j) {
        std::vector<std::pair<CellRange, const ParsedCriteria*>> rest;
        for (size_t i = 0; i < pairs.size(); ++i)
            if (i != k && i != j) rest.emplace_back(areas[i], &pairs[i].crit);
        return rest;
    };
    auto range_of = [&](size_t k) -> const FormulaExpr::Range& { return *pairs[k].range->get<FormulaExpr::Range>(); };
    // Sizes only: asking the next range's index may drop an index asked before.
    std::optional<size_t> key;
    size_t fewest = 0;
    for (size_t k = 0; k < pairs.size(); ++k) {
        if (areas[k].cell_count() < limit) continue;
        auto found = TRY(criterion_positions(range_of(k), pairs[k].crit, ctx));
        if (found && (!key || found->size() < fewest)) {
            key = k;
            fewest = found->size();
        }
    }
    if (key) {
        // A comparison among the key's positions, by their order in its range.
        if (areas[*key].cell_count() == limit)
            for (size_t j = 0; j < pairs.size(); ++j) {
                if (j == *key || !ordered_criterion(pairs[j].crit) || areas[j].cell_count() < limit) continue;
                auto found = TRY(compared_positions(range_of(*key), pairs[*key].crit, areas[j], pairs[j].crit, ctx));
                if (found) return Narrowed{*found, false, rest_without(*key, j)};
            }
        auto picks = TRY(criterion_positions(range_of(*key), pairs[*key].crit, ctx));
        if (!picks) return std::nullopt;
        const auto below = static_cast<size_t>(std::ranges::lower_bound(*picks, limit) - picks->begin());
        return Narrowed{picks->first(below), true, rest_without(*key, *key)};
    }
    for (size_t j = 0; j < pairs.size(); ++j) {
        if (!ordered_criterion(pairs[j].crit) || areas[j].cell_count() != limit) continue;
        if (auto found = TRY(ordered_positions(areas[j], pairs[j].crit, ctx)))
            return Narrowed{*found, false, rest_without(j, j)};
    }
    return std::nullopt;
}

// Calls fn(position) -> Result<void>, ascending, for every position below
// `limit` that every pair passes, when an index narrows them (narrow()):
// the other ranges are read at its positions only. False, with nothing
// called, when no index serves.
template <class F>
Result<bool> for_each_indexed(const std::vector<Pair>& pairs, uint64_t limit, const EvalCtx& ctx, F&& fn) {
    const std::optional<Narrowed> narrowed = TRY(narrow(pairs, limit, ctx));
    if (!narrowed) return false;
    TRY_VOID(charge_cells(ctx, narrowed->positions.size() * narrowed->rest.size()));
    if (narrowed->ascending) {
        for (uint32_t p : narrowed->positions)
            if (narrowed->passes(p, ctx.cells)) TRY_VOID(fn(uint64_t{p}));
        return true;
    }
    // Values are taken in place order, as reading the ranges takes them:
    // a sum or the first error does not depend on the order of the index.
    std::vector<uint32_t> taken;
    for (uint32_t p : narrowed->positions)
        if (narrowed->passes(p, ctx.cells)) taken.push_back(p);
    std::ranges::sort(taken);
    for (uint32_t p : taken) TRY_VOID(fn(uint64_t{p}));
    return true;
}

bool all_pass(std::vector<Condition>& conditions, uint64_t i) {
    for (Condition& c : conditions)
        if (!c.passes(i)) return false;
    return true;
}

// How many of the positions [0, n) pass every condition. Positions some range
// stores are tested one by one; the blank positions between them are counted
// by stretches, in which every range is either blank or out of reach.
uint64_t count_passing(std::vector<Condition>& conditions, uint64_t n) {
    std::vector<uint64_t> stored;
    for (const Condition& c : conditions)
        for (const SparseValues::Entry& e : c.values.entries())
            if (e.index < n) stored.push_back(e.index);
    std::sort(stored.begin(), stored.end());
    stored.erase(std::unique(stored.begin(), stored.end()), stored.end());
    uint64_t count = 0;
    for (uint64_t i : stored) count += all_pass(conditions, i);
    std::vector<uint64_t> edges{0, n};
    for (const Condition& c : conditions) edges.push_back(std::min(c.values.size(), n));
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    for (size_t k = 0; k + 1 < edges.size(); ++k) {
        const uint64_t a = edges[k], b = edges[k + 1];
        bool blank_passes = true;
        for (const Condition& c : conditions) blank_passes = blank_passes && (a >= c.values.size() || c.blank_matches);
        if (!blank_passes) continue;
        const auto lo = std::lower_bound(stored.begin(), stored.end(), a);
        const auto hi = std::lower_bound(stored.begin(), stored.end(), b);
        count += (b - a) - static_cast<uint64_t>(hi - lo);
    }
    return count;
}

Variant count_result(uint64_t n) {
    if (n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return Variant(static_cast<double>(n));
    return Variant(static_cast<int64_t>(n));
}

Result<void> check_ifs_arity(std::span<const FormulaExpr> args, std::string_view message) {
    if (args.size() < 3 || args.size() % 2 == 0) return fail(std::string(message));
    return {};
}

// Sum and count of the selected numbers (dates included). Texts, booleans
// and blanks in the summed range add nothing; an error value that would be
// added is the result.
struct Totals {
    double sum = -0.0;
    size_t count = 0;
};

// Calls fn(value) for each non-blank value of `taken_arg` at a position
// that passes every pair, in order: below the size of `taken_arg` and, with
// `clip`, of the first pair's range too.
template <class F>
Result<void> for_each_selected(const FormulaExpr& taken_arg, const std::vector<Pair>& pairs, bool clip,
                               const EvalCtx& ctx, F&& fn) {
    const std::optional<CellRange> taken_area = area_of(taken_arg), first_area = area_of(*pairs[0].range);
    if (taken_area && first_area) {
        uint64_t limit = taken_area->cell_count();
        if (clip) limit = std::min(limit, first_area->cell_count());
        const bool served = TRY(for_each_indexed(pairs, limit, ctx, [&](uint64_t p) -> Result<void> {
            const Variant& v = value_at(ctx.cells, *taken_area, p);
            if (v.is_empty()) return {};
            return fn(v);
        }));
        if (served) return {};
    }
    std::vector<Condition> conditions = TRY(open_conditions(pairs, ctx));
    std::optional<SparseValues> opened;
    // SUMIF of two arguments sums its criteria range: it is read once.
    if (&taken_arg != pairs[0].range) opened = TRY(SparseValues::open(taken_arg, ctx));
    const SparseValues& taken = opened ? *opened : conditions[0].values;
    uint64_t limit = taken.size();
    if (clip) limit = std::min(limit, conditions[0].values.size());
    for (const SparseValues::Entry& e : taken.entries()) {
        if (e.index >= limit) break;
        if (all_pass(conditions, e.index)) TRY_VOID(fn(*e.value));
    }
    return {};
}

Result<Totals> selected_totals(const FormulaExpr& taken_arg, const std::vector<Pair>& pairs, bool clip,
                               const EvalCtx& ctx) {
    Totals t;
    TRY_VOID(for_each_selected(taken_arg, pairs, clip, ctx, [&](const Variant& v) -> Result<void> {
        if (v.is_error()) return propagate(v.as_error());
        if (auto x = as_f64(v)) {
            t.sum += *x;
            ++t.count;
        }
        return {};
    }));
    return t;
}

// The totals of SUMIF and AVERAGEIF: values of the third argument (or of
// the range itself) at the positions whose range value matches.
Result<Totals> one_criterion_totals(std::span<const FormulaExpr> args, const EvalCtx& ctx, std::string_view name) {
    TRY_VOID(check_arity(name, args.size(), 2, 3));
    const std::vector<Pair> pairs = TRY(read_pairs(args.first(2), ctx));
    return selected_totals(args.size() == 3 ? args[2] : args[0], pairs, true, ctx);
}

// The totals of SUMIFS and AVERAGEIFS: values of the first range at the
// positions every pair selects.
Result<Totals> pairs_totals(std::span<const FormulaExpr> args, const EvalCtx& ctx, std::string_view arity) {
    TRY_VOID(check_ifs_arity(args, arity));
    const std::vector<Pair> pairs = TRY(read_pairs(args.subspan(1), ctx));
    return selected_totals(args[0], pairs, false, ctx);
}

// How many positions of the first pair's range pass every pair.
Result<Variant> count_ifs(std::span<const FormulaExpr> args, const EvalCtx& ctx) {
    const std::vector<Pair> pairs = TRY(read_pairs(args, ctx));
    if (const std::optional<CellRange> first = area_of(*pairs[0].range)) {
        if (const std::optional<Narrowed> narrowed = TRY(narrow(pairs, first->cell_count(), ctx))) {
            // What the index leaves to test is tested; the rest is its count.
            if (narrowed->rest.empty()) return count_result(narrowed->positions.size());
            TRY_VOID(charge_cells(ctx, narrowed->positions.size() * narrowed->rest.size()));
            uint64_t count = 0;
            for (uint32_t p : narrowed->positions) count += narrowed->passes(p, ctx.cells);
            return count_result(count);
        }
    }
    std::vector<Condition> conditions = TRY(open_conditions(pairs, ctx));
    return count_result(count_passing(conditions, conditions[0].values.size()));
}

// AVERAGEIF and AVERAGEIFS: the mean of what was selected; #DIV/0! when
// nothing was, the average of nothing.
Variant average(const Totals& t) {
    if (t.count == 0) return Variant(ExcelError::DivZero);
    return Variant(t.sum / static_cast<double>(t.count));
}

// MAXIFS (want_max) or MINIFS: numbers and dates only; a NaN is passed over
// unless every value taken is NaN. No number selected gives 0.
Result<Variant> extreme_ifs(std::span<const FormulaExpr> args, const EvalCtx& ctx, bool want_max,
                            std::string_view arity) {
    TRY_VOID(check_ifs_arity(args, arity));
    const std::vector<Pair> pairs = TRY(read_pairs(args.subspan(1), ctx));
    std::optional<double> best;
    TRY_VOID(for_each_selected(args[0], pairs, false, ctx, [&](const Variant& v) -> Result<void> {
        auto x = as_f64(v);
        if (x && (!best || std::isnan(*best) || (want_max ? *x > *best : *x < *best))) best = *x;
        return {};
    }));
    return number_variant(best.value_or(0));
}

// An argument that is no range but a value every evaluation gives alike:
// literals and cell references joined by operators, no function call.
bool plain_value(const FormulaExpr& e) {
    switch (e.kind()) {
        case FormulaExpr::Kind::Number:
        case FormulaExpr::Kind::Text:
        case FormulaExpr::Kind::Bool:
        case FormulaExpr::Kind::CellRef: return true;
        case FormulaExpr::Kind::Binary: {
            const auto& b = *e.get<FormulaExpr::Binary>();
            return plain_value(*b.lhs) && plain_value(*b.rhs);
        }
        case FormulaExpr::Kind::Neg: return plain_value(*e.get<FormulaExpr::Neg>()->operand);
        default: return false;
    }
}

// Appends `v` to a key, kind and contents: a key matches only a value of
// the same kind and bits.
bool append_key(std::string& key, const Variant& v) {
    auto bytes = [&](const auto& x) { key.append(reinterpret_cast<const char*>(&x), sizeof x); };
    key.push_back(static_cast<char>(v.kind()));
    if (v.is_int()) {
        bytes(v.as_int());
    } else if (v.is_float()) {
        bytes(v.as_float());
    } else if (v.is_str()) {
        bytes(v.as_str().size());
        key += v.as_str();
    } else if (v.is_bool()) {
        key.push_back(v.as_bool() ? '1' : '0');
    } else if (v.is_date()) {
        bytes(v.as_date().serial);
        bytes(v.as_date().time);
    } else if (v.is_error()) {
        key.push_back(static_cast<char>(v.as_error()));
    } else if (!v.is_empty()) {
        return false;  // a list or a record
    }
    return true;
}

// `compute()` of the criteria function `fn`, or the result kept for the
// same ranges and argument values while those ranges stay unchanged. Only
// calls whose arguments are ranges and plain values are kept.
template <class F>
Result<Variant> remembered(std::string_view fn, std::span<const FormulaExpr> args, const EvalCtx& ctx, F&& compute) {
    if (!ctx.lookups) return compute();
    std::vector<CellRange> ranges;
    std::string key;
    for (const FormulaExpr& a : args) {
        if (const auto* r = a.get<FormulaExpr::Range>()) {
            ranges.push_back(r->range().normalised());
            key.push_back('R');
            continue;
        }
        if (!plain_value(a)) return compute();
        const Result<Variant> v = evaluate(a, ctx);
        if (!v || !append_key(key, *v)) return compute();
    }
    CriteriaResults& kept = ctx.lookups->criteria_results();
    if (const Variant* hit = kept.find(fn, ranges, key)) {
        TRY_VOID(charge_cells(ctx, 1));
        return *hit;
    }
    Variant result = TRY(compute());
    kept.remember(fn, ranges, std::move(key), result);
    return result;
}

}  // namespace

Result<Variant> func_sumif(std::span<const FormulaExpr> args, const EvalCtx& ctx) {
    return remembered("SUMIF", args, ctx, [&]() -> Result<Variant> {
        Totals t = TRY(one_criterion_totals(args, ctx, "SUMIF"));
        return number_variant(t.sum);
    });
}

Result<Variant> func_averageif(std::span<const FormulaExpr> args, const EvalCtx& ctx) {
    return remembered("AVERAGEIF", args, ctx,
                      [&]() -> Result<Variant> { return average(TRY(one_criterion_totals(args, ctx, "AVERAGEIF"))); });
}

Result<Variant> func_countif(std::span<const FormulaExpr> args, const EvalCtx& ctx) {
    TRY_VOID(check_arity("COUNTIF", args.size(), 2, 2));
    return remembered("COUNTIF", args, ctx, [&] { return count_ifs(args, ctx); });
}

Result<Variant> func_countifs(std::span<const FormulaExpr> args, const EvalCtx& ctx) {
    if (args.size() < 2 || args.size() % 2 != 0) return fail(std::string(kCountifsPairs));
    return remembered("COUNTIFS", args, ctx, [&] { return count_ifs(args, ctx); });
}

Result<Variant> func_sumifs(std::span<const FormulaExpr> args, const EvalCtx& ctx) {
    return remembered("SUMIFS", args, ctx, [&]() -> Result<Variant> {
        Totals t = TRY(pairs_totals(args, ctx, kSumifsPairs));
        return number_variant(t.sum);
    });
}

Result<Variant> func_averageifs(std::span<const FormulaExpr> args, const EvalCtx& ctx) {
    return remembered("AVERAGEIFS", args, ctx,
                      [&]() -> Result<Variant> { return average(TRY(pairs_totals(args, ctx, kAverageifsPairs))); });
}

Result<Variant> func_maxifs(std::span<const FormulaExpr> args, const EvalCtx& ctx) {
    return remembered("MAXIFS", args, ctx, [&] { return extreme_ifs(args, ctx, true, kMaxifsPairs); });
}

Result<Variant> func_minifs(std::span<const FormulaExpr> args, const EvalCtx& ctx) {
    return remembered("MINIFS", args, ctx, [&] { return extreme_ifs(args, ctx, false, kMinifsPairs); });
}

Result<Variant> func_countblank(std::span<const FormulaExpr> args, const EvalCtx& ctx) {
    uint64_t n = 0;
    // A blank is an absent or empty cell, or an empty text.
    for (const FormulaExpr& arg : args) {
        SparseValues values = TRY(SparseValues::open(arg, ctx));
        n += values.size() - values.entries().size();
        for (const SparseValues::Entry& e : values.entries()) n += e.value->is_str() && e.value->as_str().empty();
    }
    return count_result(n);
}

namespace {
constexpr FuncEntry kTable[] = {
    {"AVERAGEIF", func_averageif}, {"AVERAGEIFS", func_averageifs}, {"COUNTBLANK", func_countblank},
    {"COUNTIF", func_countif},     {"COUNTIFS", func_countifs},     {"MAXIFS", func_maxifs},
    {"MINIFS", func_minifs},       {"SUMIF", func_sumif},           {"SUMIFS", func_sumifs},
};
}  // namespace

std::span<const FuncEntry> conditional_functions() { return kTable; }

}  // namespace morvane::eval
