// Lookup functions: VLOOKUP, HLOOKUP, LOOKUP, MATCH, XLOOKUP and XMATCH.
//
// Tables and lists are read in place, never copied: an exact VLOOKUP visits
// the key column's cells one by one until it finds the value, an approximate
// one halves the column. Approximate matches order values as the comparison
// operators do (numbers before texts, texts without regard to case), so a
// sorted column of text keys finds its row; a text only ever matches a text.
// A range looked up again while its cells stay the same is searched through
// the sheet's index of it instead (lookup_index.h), with the same answers.
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formula/args.h"
#include "formula/criteria.h"
#include "formula/eval.h"
#include "formula/lists.h"
#include "formula/lookup_index.h"

namespace morvane::eval {

namespace {

constexpr std::string_view kBadMatchType = "MATCH: invalid match_type {}";
constexpr std::string_view kXlookupMode = "XLOOKUP: unsupported match_mode {}";
constexpr std::string_view kXmatchMode = "XMATCH: unsupported match_mode {}";

// The order of a key against the looked-up value in an approximate match;
// none when the two cannot be ordered (an error value, an array, a NaN). A
// blank key has no order either, so a range written past the end of a
// sorted table searches only its filled part.
std::optional<Ordering> key_order(const Variant& key, const Variant& value) {
    if (key.is_empty()) return std::nullopt;
    Result<Ordering> o = variant_cmp(key, value);
    // A comparison that fails only means the two have no order.
    if (!o) return std::nullopt;
    return *o;
}

// A key that cannot be ordered sends the halving towards the start.
bool past_value(const Variant& key, const Variant& value) {
    std::optional<Ordering> o = key_order(key, value);
    return !o || *o == Ordering::Greater;
}

// The kinds an approximate match keeps apart: numbers (dates, and a blank
// looked up, among them), texts and booleans; -1 for what has no kind.
int lookup_kind(const Variant& v) {
    if (is_numeric_kind(v) || v.is_empty()) return 0;
    if (v.is_str()) return 1;
    if (v.is_bool()) return 2;
    return -1;
}

// An approximate match takes a key of the value's own kind only: a text
// finds a text, a number a number, a boolean a boolean, whatever a text
// holds. Keys of other kinds still steer the search, numbers sorting before
// texts and texts before booleans.
bool same_kind(const Variant& value, const Variant& key) {
    const int k = lookup_kind(key);
    return k >= 0 && k == lookup_kind(value);
}

// Runs scan(test) with the exact-match test of a lookup value that is not
// blank: a text holding *, ? or ~ is a pattern over texts; any other value
// finds what variant_eq calls equal to it.
template <class Scan>
auto exact_search(const Variant& value, Scan&& scan) {
    if (std::optional<std::string> pattern = lookup_pattern(value))
        return scan([&](const Variant& c) { return matches_lookup_pattern(c, *pattern); });
    return scan([&](const Variant& c) { return variant_eq(c, value); });
}

// The first position of `area` (the last, with `last`) holding what
// variant_eq finds equal to `value`, from the area's index: the outer none
// when no index serves (the caller reads the area), the inner none when the
// value is not there. `value` is no blank and no pattern.
Result<std::optional<std::optional<uint64_t>>> indexed_position(const CellRange& area, const Variant& value, bool last,
                                                                const EvalCtx& ctx) {
    using Found = std::optional<std::optional<uint64_t>>;
    const auto candidates = TRY(lookup_candidates(area, value, ctx));
    if (!candidates) return Found();
    // Candidates share the value's key; a Float and a Date of one number
    // do too, and are told apart here.
    const size_t n = candidates->size();
    for (size_t k = 0; k < n; ++k) {
        const uint32_t p = (*candidates)[last ? n - 1 - k : k];
        if (variant_eq(value_at(ctx.cells, area, p), value)) {
            TRY_VOID(charge_cells(ctx, k));
            return Found(std::optional<uint64_t>(p));
        }
    }
    TRY_VOID(charge_cells(ctx, n));
    return Found(std::optional<uint64_t>());
}

// The same for the exact match of a list argument as XLOOKUP and XMATCH
// search it (mode 0, or 2 for a value that is no pattern; backwards for
// search mode -1): none when the list is no range reference or no index
// serves.
Result<std::optional<std::optional<uint64_t>>> indexed_x_position(const FormulaExpr& list, const Variant& value,
                                                                  int32_t mode, int32_t search, const EvalCtx& ctx) {
    using Found = std::optional<std::optional<uint64_t>>;
    const auto* range = list.get<FormulaExpr::Range>();
    if (!range || value.is_empty() || !(mode == 0 || mode == 2) || lookup_pattern(value)) return Found();
    return indexed_position(range->range().normalised(), value, search == -1, ctx);
}

// MATCH's approximate answer (the greatest position of a value of the
// kind of `value` at or below it, at or above it without `below`) from
// the Order index of `list`: the outer none when no index serves.
Result<std::optional<std::optional<uint64_t>>> indexed_nearest(const FormulaExpr& list, const Variant& value,
                                                               bool below, const EvalCtx& ctx) {
    using Found = std::optional<std::optional<uint64_t>>;
    const auto* range = list.get<FormulaExpr::Range>();
    const bool ordered =
        value.is_str() || value.is_bool() || (is_numeric_kind(value) && !std::isnan(numeric_value(value)));
    if (!range || !ctx.lookups || !ordered) return Found();
    const CellRange area = range->range().normalised();
    const ValueIndex* index = TRY(ctx.lookups->find(area, IndexKind::Order, ctx));
    if (!index) return Found();
    TRY_VOID(charge_cells(ctx, 1 + std::bit_width(area.cell_count())));
    const std::optional<uint32_t> p = index->last_within(value, below, ctx.cells, area);
    return Found(p ? std::optional<uint64_t>(*p) : std::nullopt);
}

// The last position i in [0, n) whose key(i) is at or before `value` and of
// its kind, found by halving: the keys are taken to be in ascending order.
// Blank keys are passed over: a probe that lands on one steps back to the
// nearest key that is not blank (or, when there is none down to the lower
// end, searches the upper half), so a blank inside the keys never sends the
// search toward the start.
template <class Key>
Result<std::optional<uint64_t>> approximate_position(uint64_t n, const Variant& value, const EvalCtx& ctx, Key&& key) {
    std::optional<uint64_t> best;
    int64_t low = 0, high = static_cast<int64_t>(n) - 1;
    while (low <= high) {
        const int64_t mid = low + (high - low) / 2;
        int64_t j = mid;
        TRY_VOID(charge_cells(ctx, 1));
        while (j >= low && key(static_cast<uint64_t>(j)).is_empty()) {
            --j;
            TRY_VOID(charge_cells(ctx, 1));
        }
        if (j < low) {
            low = mid + 1;
            continue;
        }
        const Variant& k = key(static_cast<uint64_t>(j));
        if (past_value(k, value)) {
            high = j - 1;
        } else {
            if (same_kind(value, k)) best = static_cast<uint64_t>(j);
            low = mid + 1;
        }
    }
    return best;
}

// A key line longer than the sheet's stored cells, read as its stored keys:
// a whole column costs what it holds.
Result<std::optional<uint64_t>> sparse_key_position(const FormulaExpr::Range& line, const Variant& value,
                                                    bool approximate, const EvalCtx& ctx) {
    std::vector<StoredCell> cells = TRY(stored_cells(line, ctx));
    if (!approximate) {
        return exact_search(value, [&](auto hit) -> Result<std::optional<uint64_t>> {
            for (const StoredCell& c : cells)
                if (hit(c.value())) return std::optional<uint64_t>(c.index);
            return std::optional<uint64_t>();
        });
    }
    std::erase_if(cells, [](const StoredCell& c) { return c.value().is_empty(); });
    auto found = TRY(
        approximate_position(cells.size(), value, ctx, [&](uint64_t i) -> const Variant& { return cells[i].value(); }));
    if (!found) return found;
    return std::optional<uint64_t>(cells[*found].index);
}

// VLOOKUP (vertical) and HLOOKUP: the key line is the table's first column
// (first row); the answer is read `index` columns (rows) into the table.
Result<Variant> table_lookup(Args args, const EvalCtx& ctx, std::string_view name, bool vertical) {
    TRY_VOID(check_arity(name, args.size(), 3, 4));
    Variant value = TRY(evaluate(args[0], ctx));
    if (value.is_error()) return value;
    const auto* range = args[1].get<FormulaExpr::Range>();
    if (!range) return fail(format_message(kTableNotRange, name));
    const uint32_t index = saturate_u32(TRY(arg_number(args[2], ctx)));
    if (index == 0) return Variant(ExcelError::Value);
    const bool approximate = args.size() == 3 || TRY(arg_truth(args[3], ctx));
    const Table t = Table::of(*range);
    const uint64_t keys = vertical ? t.rows : t.cols, depth = vertical ? t.cols : t.rows;
    if (index > depth) return Variant(ExcelError::Ref);
    // A blank looked up exactly finds nothing, not even a blank key.
    if (!approximate && value.is_empty()) return Variant(ExcelError::NA);

    auto key = [&](uint64_t i) -> const Variant& { return vertical ? t.at(ctx.cells, i, 0) : t.at(ctx.cells, 0, i); };
    std::optional<uint64_t> found;
    const CellRange n = range->range().normalised();
    const CellRange line{n.first, {vertical ? n.last.row : n.first.row, vertical ? n.first.col : n.last.col}};
    if (!approximate && !lookup_pattern(value)) {
        if (auto indexed = TRY(indexed_position(line, value, false, ctx))) {
            if (!*indexed) return Variant(ExcelError::NA);
            return vertical ? t.at(ctx.cells, **indexed, index - 1) : t.at(ctx.cells, index - 1, **indexed);
        }
    }
    if (keys > ctx.cells.size()) {
        const FormulaExpr::Range key_line{line.first.col, line.first.row, line.last.col, line.last.row};
        found = TRY(sparse_key_position(key_line, value, approximate, ctx));
    } else if (approximate) {
        found = TRY(approximate_position(keys, value, ctx, key));
    } else {
        found = TRY(exact_search(
            value, [&](auto hit) { return find_first(keys, ctx, [&](uint64_t i) { return hit(key(i)); }); }));
    }
    if (!found) return Variant(ExcelError::NA);
    return vertical ? t.at(ctx.cells, *found, index - 1) : t.at(ctx.cells, index - 1, *found);
}

// The match_type / match_mode / search_mode arguments: whole numbers
// truncated toward zero, saturated to 32 bits.
Result<int32_t> arg_mode(Args args, size_t i, int32_t fallback, const EvalCtx& ctx) {
    if (args.size() <= i) return fallback;
    return saturate_i32(TRY(arg_number(args[i], ctx)));
}

// The winning position of XLOOKUP and XMATCH in `list`: exact (mode 0) in
// the search direction, or the nearest value of its kind at or below (-1)
// or at or above (1) it, the earliest among equals.
Result<std::optional<size_t>> x_position(const ValueList& list, const Variant& value, int32_t mode, int32_t search,
                                         std::string_view mode_message) {
    // Exact (0) or, for a text holding *, ? or ~, a pattern (2) as MATCH reads it.
    auto exact = [&](auto hit) -> std::optional<size_t> {
        if (search != -1) return list.find(hit);
        std::optional<size_t> found;
        list.for_each_filled(
            [&](size_t i, const Variant& v) {
                if (hit(v)) found = i;
                return !found;
            },
            true);
        if (value.is_empty()) {
            auto blank = list.blank_at_end(true);
            if (blank && (!found || *blank > *found)) found = blank;
        }
        return found;
    };
    if (mode == 2) {
        if (std::optional<std::string> pattern = lookup_pattern(value))
            return exact([&](const Variant& v) { return matches_lookup_pattern(v, *pattern); });
        mode = 0;
    }
    if (mode == 0) return exact([&](const Variant& v) { return variant_eq(v, value); });
    if (mode != -1 && mode != 1) return fail(format_message(mode_message, std::to_string(mode)));
    // The nearest element of the value's own kind on the asked side (a
    // text looked up among numbers finds nothing): one `beyond` the best so
    // far is nearer, as long as it is not beyond the value.
    const Ordering beyond = mode == -1 ? Ordering::Greater : Ordering::Less;
    std::optional<size_t> best;
    const Variant* best_value = nullptr;
    auto consider = [&](size_t i, const Variant& v) {
        if (!same_kind(value, v)) return;
        const std::optional<Ordering> side = key_order(v, value);
        if (!side || *side == beyond) return;
        if (best) {
            // Among equals the earliest wins.
            const std::optional<Ordering> o = key_order(v, *best_value);
            if (!o || (*o != beyond && !(*o == Ordering::Equal && i < *best))) return;
        }
        best = i;
        best_value = &v;
    };
    list.for_each_filled([&](size_t i, const Variant& v) {
        consider(i, v);
        return true;
    });
    // Blanks read as 0; the first of them stands for them all.
    static const Variant kZero{int64_t{0}};
    if (auto blank = list.blank_at_end(false)) consider(*blank, kZero);
    return best;
}

// The answer of XLOOKUP at position i: the element of the return list, or
// the whole row (column) of a return range whose rows (columns) line up with
// the lookup list, a column when the lookup list is a row of the sheet
// (`across`); Empty past the end of the return list.
Result<Variant> return_value(const ValueList& keys, const ValueList& results, size_t i, bool across,
                             const EvalCtx& ctx) {
    if (const auto& view = results.range(); view && view->size() != keys.size()) {
        if (!across && view->rows() == keys.size() && view->cols() > 1)
            return block_values(ctx, uint64_t{view->top()} + i, view->left(), 1, view->cols());
        if (view->cols() == keys.size() && view->rows() > 1)
            return block_values(ctx, view->top(), uint64_t{view->left()} + i, view->rows(), 1);
    }
    if (i >= results.size()) return Variant{};
    return results[i];
}

}  // namespace

namespace {

// The area a range argument names, normalised; one cell for any other.
CellRange area_shape(const FormulaExpr& arg) {
    if (const auto* r = arg.get<FormulaExpr::Range>()) return r->range().normalised();
    return CellRange::single({1, 1});
}

// A list to search that is a block of several rows and columns, which MATCH
// and XMATCH do not search.
bool spans_rows_and_columns(const FormulaExpr& arg) {
    const CellRange a = area_shape(arg);
    return a.rows() > 1 && a.cols() > 1;
}

}  // namespace

Result<Variant> func_vlookup(Args args, const EvalCtx& ctx) { return table_lookup(args, ctx, "VLOOKUP", true); }

Result<Variant> func_hlookup(Args args, const EvalCtx& ctx) { return table_lookup(args, ctx, "HLOOKUP", false); }

namespace {

// LOOKUP over a key list and, when given, a result list: the last key of
// the value's kind not past it. Blank keys and error values are passed
// over, so LOOKUP(2,1/(A1:A9="x"),B1:B9) finds the last row holding "x".
Result<Variant> lookup_in(const Variant& value, const FormulaExpr& key_list, const FormulaExpr* result_list,
                          const EvalCtx& ctx) {
    // The keys MATCH's type 1 takes: a range's index serves them.
    if (auto indexed = TRY(indexed_nearest(key_list, value, true, ctx))) {
        const auto* from = (result_list ? *result_list : key_list).get<FormulaExpr::Range>();
        if (from) {
            const CellRange area = from->range().normalised();
            if (!*indexed || **indexed >= area.cell_count()) return Variant(ExcelError::NA);
            return value_at(ctx.cells, area, **indexed);
        }
    }
    ValueList keys = TRY(ValueList::open_sparse(key_list, ctx));
    std::optional<ValueList> results;
    if (result_list) results = TRY(ValueList::open_sparse(*result_list, ctx));
    std::optional<size_t> answer;
    keys.for_each_filled([&](size_t i, const Variant& k) {
        if (same_kind(value, k) && !past_value(k, value)) answer = i;
        return true;
    });
    const ValueList& from = results ? *results : keys;
    if (!answer || *answer >= from.size()) return Variant(ExcelError::NA);
    return from[*answer];
}

}  // namespace

// LOOKUP(value, list, [results]), or LOOKUP(value, table): a table of several
// rows and columns is searched down its first column and answers from its
// last one, or, when it is wider than tall, along its first row and answers
// from its last row.
Result<Variant> func_lookup(Args args, const EvalCtx& ctx) {
    TRY_VOID(check_arity("LOOKUP", args.size(), 2, 3));
    Variant value = TRY(evaluate(args[0], ctx));
    if (value.is_error()) return value;
    if (args.size() == 3) return lookup_in(value, args[1], &args[2], ctx);
    if (const auto* r = args[1].get<FormulaExpr::Range>()) {
        const CellRange n = r->range().normalised();
        if (n.rows() > 1 && n.cols() > 1) {
            const bool down = n.rows() >= n.cols();
            const FormulaExpr keys{FormulaExpr::Range{n.first.col, n.first.row, down ? n.first.col : n.last.col,
                                                      down ? n.last.row : n.first.row}};
            const FormulaExpr results{FormulaExpr::Range{down ? n.last.col : n.first.col,
                                                         down ? n.first.row : n.last.row, n.last.col, n.last.row}};
            return lookup_in(value, keys, &results, ctx);
        }
    }
    return lookup_in(value, args[1], nullptr, ctx);
}

// MATCH(value, list, [match_type]): 0 the first equal element; 1 the last
// element at or below the value, -1 the last at or above it, over the whole
// list whatever its order.
Result<Variant> func_match_fn(Args args, const EvalCtx& ctx) {
    TRY_VOID(check_arity("MATCH", args.size(), 2, 3));
    Variant value = TRY(evaluate(args[0], ctx));
    if (value.is_error()) return value;
    const int32_t type = TRY(arg_mode(args, 2, 1, ctx));
    if (type < -1 || type > 1) return fail(format_message(kBadMatchType, std::to_string(type)));
    if (spans_rows_and_columns(args[1])) return Variant(ExcelError::NA);
    if (auto indexed = TRY(type == 0 ? indexed_x_position(args[1], value, 0, 1, ctx)
                                     : indexed_nearest(args[1], value, type == 1, ctx))) {
        if (!*indexed) return Variant(ExcelError::NA);
        return Variant(static_cast<int64_t>(**indexed + 1));
    }
    ValueList list = TRY(ValueList::open_sparse(args[1], ctx));
    std::optional<size_t> found;
    if (type == 0) {
        if (!value.is_empty()) found = exact_search(value, [&](auto hit) { return list.find(hit); });
    } else {
        const Ordering beyond = type == 1 ? Ordering::Greater : Ordering::Less;
        list.for_each_filled([&](size_t i, const Variant& v) {
            // Elements that cannot be ordered against the value are passed over.
            std::optional<Ordering> o = key_order(v, value);
            if (o && *o != beyond && same_kind(value, v)) found = i;
            return true;
        });
    }
    if (!found) return Variant(ExcelError::NA);
    return Variant(static_cast<int64_t>(*found + 1));
}

Result<Variant> func_xlookup(Args args, const EvalCtx& ctx) {
    TRY_VOID(check_arity("XLOOKUP", args.size(), 3, 6));
    Variant value = TRY(evaluate(args[0], ctx));
    if (value.is_error()) return value;
    ValueList keys = TRY(ValueList::open_sparse(args[1], ctx));
    ValueList results = TRY(ValueList::open_sparse(args[2], ctx));
    std::optional<Variant> if_not_found;
    if (args.size() >= 4) if_not_found = TRY(evaluate(args[3], ctx));
    const int32_t mode = TRY(arg_mode(args, 4, 0, ctx));
    const int32_t search = TRY(arg_mode(args, 5, 1, ctx));
    if (search == 0) return Variant(ExcelError::Value);
    std::optional<size_t> found;
    if (auto indexed = TRY(indexed_x_position(args[1], value, mode, search, ctx)))
        found = *indexed;
    else
        found = TRY(x_position(keys, value, mode, search, kXlookupMode));
    if (!found) return if_not_found ? std::move(*if_not_found) : Variant(ExcelError::NA);
    const CellRange shape = area_shape(args[1]);
    return return_value(keys, results, *found, shape.rows() == 1 && shape.cols() > 1, ctx);
}

Result<Variant> func_xmatch(Args args, const EvalCtx& ctx) {
    TRY_VOID(check_arity("XMATCH", args.size(), 2, 4));
    Variant value = TRY(evaluate(args[0], ctx));
    if (value.is_error()) return value;
    const int32_t mode = TRY(arg_mode(args, 2, 0, ctx));
    const int32_t search = TRY(arg_mode(args, 3, 1, ctx));
    // A search mode of 0 names no direction.
    if (search == 0 || spans_rows_and_columns(args[1])) return Variant(ExcelError::Value);
    if (auto indexed = TRY(indexed_x_position(args[1], value, mode, search, ctx))) {
        if (!*indexed) return Variant(ExcelError::NA);
        return Variant(static_cast<int64_t>(**indexed + 1));
    }
    ValueList keys = TRY(ValueList::open_sparse(args[1], ctx));
    std::optional<size_t> found = TRY(x_position(keys, value, mode, search, kXmatchMode));
    if (!found) return Variant(ExcelError::NA);
    return Variant(static_cast<int64_t>(*found + 1));
}

namespace {
constexpr FuncEntry kTable[] = {
    {"HLOOKUP", func_hlookup}, {"LOOKUP", func_lookup},   {"MATCH", func_match_fn},
    {"VLOOKUP", func_vlookup}, {"XLOOKUP", func_xlookup}, {"XMATCH", func_xmatch},
};
}  // namespace

std::span<const FuncEntry> lookup_functions() { return kTable; }

}  // namespace morvane::eval
