// Argument collection and the scalar argument readers.
#include "formula/args.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <iterator>

namespace morvane::eval {

namespace {

// Its "{}" is filled with the count as text from u128_text, because std::to_string has no overload
// for __int128.
constexpr std::string_view kRangeTooLarge = "Range too large ({} cells); maximum is 1,000,000";

// Builds the digits least significant first by repeated division, then reverses them. For example,
// 1,000,001 becomes "1000001". Zero is handled apart because the loop would not run for it.
std::string u128_text(unsigned __int128 n) {
    if (n == 0) return "0";
    std::string out;
    while (n > 0) {
        out.push_back(static_cast<char>('0' + static_cast<int>(n % 10)));
        n /= 10;
    }
    std::reverse(out.begin(), out.end());
    return out;
}

}  // namespace

// The wording depends on the bounds: max 0 gives "takes no arguments", kNoMax gives "at least N",
// equal bounds give "N argument(s)", bounds one apart give "1 or 2 arguments", and anything else
// gives "1 to 3 arguments". Every message is the name, a space and the ending, which is the shape
// is_arity_failure tests for.
Result<void> check_arity(std::string_view name, size_t count, size_t min, size_t max) {
    if (count >= min && count <= max) return {};
    std::string ending;
    if (max == 0) {
        ending = "takes no arguments";
    } else if (max == kNoMax) {
        ending = "requires at least " + std::to_string(min) + (min == 1 ? " argument" : " arguments");
    } else if (min == max) {
        ending = "requires " + std::to_string(min) + (min == 1 ? " argument" : " arguments");
    } else if (max == min + 1) {
        ending = "requires " + std::to_string(min) + " or " + std::to_string(max) + " arguments";
    } else {
        ending = "requires " + std::to_string(min) + " to " + std::to_string(max) + " arguments";
    }
    return fail(std::string(name) + " " + ending);
}

namespace {

// Whether `message` starts with the function's name, in any case.
bool names_function(std::string_view message, std::string_view name) {
    // Only the first name.size() characters are compared, and the message may go on after them.
    if (message.size() < name.size()) return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(message[i])) != std::toupper(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

// Whether `message` is check_arity's failure for the function `name` (any case).
bool is_arity_failure(std::string_view message, std::string_view name) {
    // A space must follow the name, so "SUMX requires 1 argument" is not taken as SUM's failure.
    if (message.size() <= name.size() || message[name.size()] != ' ' || !names_function(message, name)) return false;
    const std::string_view ending = message.substr(name.size() + 1);
    return ending == "takes no arguments" ||
           (ending.starts_with("requires ") && (ending.ends_with(" argument") || ending.ends_with(" arguments")));
}

}  // namespace

// kTableNotRange.substr(2) drops the "{}" and leaves ": table argument must be a range". The
// message must be exactly the name followed by that tail.
bool is_shape_failure(std::string_view message, std::string_view name) {
    if (is_arity_failure(message, name)) return true;
    const std::string_view ending = kTableNotRange.substr(2);
    return message.size() == name.size() + ending.size() && message.ends_with(ending) && names_function(message, name);
}

unsigned __int128 range_cell_count(const FormulaExpr::Range& r) {
    // Exact, past 2^64 too, for the message.
    const CellRange n = r.range().normalised();
    return static_cast<unsigned __int128>(n.rows()) * n.cols();
}

Result<void> check_range_size(unsigned __int128 cells) {
    // The limit is inclusive: exactly 1,000,000 cells pass.
    if (cells > kMaxRangeCells) return fail(format_message(kRangeTooLarge, u128_text(cells)));
    return {};
}

bool is_error_signal(std::string_view message) { return error_from_text(message).has_value(); }

// The size message is only reached when the count exceeds max_cells. With a larger max_cells,
// counts up to it pass here, and only charge_cells can then stop them.
Result<RangeView> RangeView::open(const FormulaExpr::Range& r, const EvalCtx& ctx, uint64_t max_cells) {
    unsigned __int128 count = range_cell_count(r);
    if (count > max_cells) TRY_VOID(check_range_size(count));
    TRY_VOID(charge_cells(ctx, count));
    // Both sides are at most 10,000,000 now, so they fit in 32 bits.
    const CellRange n = r.range().normalised();
    return RangeView(ctx.cells, n.first.row, n.first.col, static_cast<uint32_t>(n.rows()),
                     static_cast<uint32_t>(n.cols()));
}

// Chooses the cheaper walk. If the area is no larger than the number of stored cells, it looks up
// every position. Otherwise it scans the stored cells and keeps those inside the range. Either way
// the charge is the smaller of the two amounts.
Result<std::vector<StoredCell>> stored_cells(const FormulaExpr::Range& r, const EvalCtx& ctx) {
    const CellRange n = r.range().normalised();
    const uint64_t cols = n.cols();
    const unsigned __int128 area = static_cast<unsigned __int128>(n.rows()) * cols;
    std::vector<StoredCell> out;
    if (area <= ctx.cells.size()) {
        TRY_VOID(charge_cells(ctx, area));
        uint64_t index = 0;
        // The counters are 64-bit, so ++row after a last row of UINT32_MAX ends the loop instead
        // of wrapping to 0.
        for (uint64_t row = n.first.row; row <= n.last.row; ++row)
            for (uint64_t col = n.first.col; col <= n.last.col; ++col, ++index) {
                auto it = ctx.cells.find(CellPos{static_cast<uint32_t>(row), static_cast<uint32_t>(col)});
                if (it != ctx.cells.end()) out.push_back({index, &it->second});
            }
        return out;
    }
    TRY_VOID(charge_cells(ctx, ctx.cells.size()));
    for (const auto& [pos, content] : ctx.cells)
        if (n.contains(pos))
            out.push_back({uint64_t{pos.row - n.first.row} * cols + (pos.col - n.first.col), &content});
    // The sort by index makes the output row-major, whatever order the map iterates in.
    std::sort(out.begin(), out.end(), [](const StoredCell& a, const StoredCell& b) { return a.index < b.index; });
    return out;
}

Result<std::vector<StoredCell>> stored_rows(const CellRange& range, const EvalCtx& ctx) {
    // Clamps the bottom row to within_bounds. If that falls above the top row, the result is empty
    // and nothing is charged. The top and the columns are kept, so the indices match the unclamped
    // range.
    const uint32_t last = std::min(range.last.row, ctx.cells.within_bounds(range).last.row);
    if (last < range.first.row) return std::vector<StoredCell>();
    return stored_cells(FormulaExpr::Range{range.first.col, range.first.row, range.last.col, last}, ctx);
}

Result<SparseValues> SparseValues::open(const FormulaExpr& arg, const EvalCtx& ctx) {
    SparseValues out;
    if (const auto* r = arg.get<FormulaExpr::Range>()) {
        out.size_ = r->range().normalised().cell_count();
        for (const StoredCell& c : TRY(stored_cells(*r, ctx)))
            if (!c.value().is_empty()) out.entries_.push_back({c.index, &c.value(), c.cell});
        return out;
    }
    // The value is held on the heap so that the entries' pointers survive when a SparseValues is
    // moved.
    out.owned_ = std::make_unique<Variant>(TRY(evaluate(arg, ctx)));
    const Variant& v = *out.owned_;
    if (!v.is_array()) {
        out.size_ = 1;
        if (!v.is_empty()) out.entries_.push_back({0, &v, nullptr});
        return out;
    }
    out.size_ = v.as_array().size();
    for (size_t i = 0; i < v.as_array().size(); ++i)
        if (!v.as_array()[i].is_empty()) out.entries_.push_back({i, &v.as_array()[i], nullptr});
    return out;
}

// Example: with entries at 2, 5 and 9 and from = 0, at(5) moves from to 1 and returns that value.
// at(7) then moves from to 2, finds 9 and returns blank. from never moves back, so later calls
// must ask for ascending indices.
const Variant& SparseValues::at(uint64_t index, size_t& from) const {
    static const Variant kBlank{};
    // Short steps walk; a long way ahead is halved.
    if (from < entries_.size() && entries_[from].index < index) {
        auto it = std::lower_bound(entries_.begin() + static_cast<std::ptrdiff_t>(from), entries_.end(), index,
                                   [](const Entry& e, uint64_t i) { return e.index < i; });
        from = static_cast<size_t>(it - entries_.begin());
    }
    if (from < entries_.size() && entries_[from].index == index) return *entries_[from].value;
    // A static blank, so the returned reference outlives the call.
    return kBlank;
}

Result<std::vector<Variant>> collect_values(const FormulaExpr& arg, const EvalCtx& ctx) {
    std::vector<Variant> out;
    if (const auto* r = arg.get<FormulaExpr::Range>()) {
        RangeView view = TRY(RangeView::open(*r, ctx));
        // With no stored cells every value is Empty, so default Variants fill the list without any
        // lookups.
        if (ctx.cells.empty()) {
            out.resize(view.size());
            return out;
        }
        out.reserve(view.size());
        view.for_each([&](const Variant& v) { out.push_back(v); });
        return out;
    }
    Variant v = TRY(evaluate(arg, ctx));
    // A list made by a function is a list of values, like a range.
    if (v.is_array()) return std::move(v.as_array());
    out.push_back(std::move(v));
    return out;
}

Result<std::vector<Variant>> collect_all(std::span<const FormulaExpr> args, const EvalCtx& ctx) {
    std::vector<Variant> out;
    for (const FormulaExpr& a : args) {
        std::vector<Variant> part = TRY(collect_values(a, ctx));
        // The first part is moved in whole, and the rest are appended by move, so no element is
        // copied.
        if (out.empty()) {
            out = std::move(part);
        } else {
            out.insert(out.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
        }
    }
    return out;
}

Result<std::pair<std::vector<double>, std::vector<double>>> collect_paired(std::span<const FormulaExpr> args,
                                                                           const EvalCtx& ctx, std::string_view name) {
    // The arity is checked before any argument is evaluated.
    if (args.size() != 2) return fail(format_message(kRequiresTwo, name));
    std::vector<double> xs = collect_nums(TRY(collect_values(args[0], ctx)));
    std::vector<double> ys = collect_nums(TRY(collect_values(args[1], ctx)));
    // Each list drops its non-numbers on its own, so text in one range can leave the lengths
    // unequal, which fails just as an empty list does.
    if (xs.empty() || xs.size() != ys.size()) return fail(format_message(kUnequalArrays, name));
    return std::pair{std::move(xs), std::move(ys)};
}

std::optional<double> as_f64(const Variant& v) {
    if (v.is_int()) return static_cast<double>(v.as_int());
    if (v.is_float()) return v.as_float();
    // A date counts as its serial value(). Booleans, text and blanks give nothing.
    if (v.is_date()) return v.as_date().value();
    return std::nullopt;
}

std::vector<double> collect_nums(std::vector<Variant> values) {
    std::vector<double> out;
    out.reserve(values.size());
    for (const Variant& v : values)
        if (auto x = as_f64(v)) out.push_back(*x);
    return out;
}

std::vector<Variant> flatten_array_vals(std::vector<Variant> values) {
    std::vector<Variant> out;
    out.reserve(values.size());
    for (Variant& v : values) {
        if (v.is_array()) {
            for (Variant& e : v.as_array()) out.push_back(std::move(e));
        } else {
            out.push_back(std::move(v));
        }
    }
    return out;
}

Variant list_result(std::vector<Variant> values) {
    if (values.empty()) return Variant{};
    if (values.size() == 1) return std::move(values.front());
    return Variant(std::move(values));
}

// Order of the tests: a number is always taken, then an error value propagates. Only after that
// does the source matter: Range or Array values, or any array or record, give nothing. A lone
// Scalar goes through to_float, and a failed conversion becomes #VALUE!.
Result<std::optional<double>> aggregate_number(const Variant& v, ValueSource src) {
    if (auto x = as_f64(v)) return x;
    if (v.is_error()) return propagate(v.as_error());
    if (src != ValueSource::Scalar || v.is_array() || v.is_record()) return std::nullopt;
    Result<double> x = to_float(v);
    if (!x) return propagate(ExcelError::Value);
    return *x;
}

ValueSource source_of(const FormulaExpr& arg) {
    if (arg.get<FormulaExpr::CellRef>()) return ValueSource::Range;
    if (const auto* f = arg.get<FormulaExpr::Func>())
        if (f->name == "INDEX" || f->name == "OFFSET" || f->name == "INDIRECT") return ValueSource::Range;
    return ValueSource::Scalar;
}

Result<double> arg_number(const FormulaExpr& arg, const EvalCtx& ctx) {
    Variant v = TRY(evaluate(arg, ctx));
    return to_float(v);
}

Result<std::string> arg_text(const FormulaExpr& arg, const EvalCtx& ctx) {
    Variant v = TRY(evaluate(arg, ctx));
    // An error value fails before to_str, so it leaves the function as itself rather than as its
    // text.
    if (v.is_error()) return propagate(v.as_error());
    return to_str(v);
}

Result<bool> arg_truth(const FormulaExpr& arg, const EvalCtx& ctx) {
    Variant v = TRY(evaluate(arg, ctx));
    if (v.is_error()) return propagate(v.as_error());
    // An error is checked before is_truthy, for the same reason as in arg_text.
    return is_truthy(v);
}

}  // namespace morvane::eval
