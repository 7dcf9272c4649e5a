// Operands that may be lists, and their pairing element by element.
#include "formula/elementwise.h"

#include <algorithm>

namespace morvane::eval {

namespace {

const Variant kPadding{ExcelError::NA};

// One side of the pairing: 1 repeats, otherwise the longer side wins.
uint64_t side(uint64_t a, uint64_t b) {
    if (a == 1) return b;
    if (b == 1) return a;
    return std::max(a, b);
}

std::string describe(const Operand& op) {
    if (op.shaped) return "a " + std::to_string(op.rows) + "x" + std::to_string(op.cols) + " range";
    return "a list of " + std::to_string(op.size()) + " values";
}

std::unexpected<std::string> refuse(std::string_view name, const Operand& a, const Operand& b) {
    return fail(std::string(name) + ": " + describe(a) + " against " + describe(b) + " is not supported");
}

std::optional<Pairing> grid_of(const FormulaExpr& expr);

// The grid that lists of these expressions pair into, when any shows one.
std::optional<Pairing> paired_grid(std::span<const FormulaExpr> exprs) {
    std::optional<Pairing> out;
    for (const FormulaExpr& e : exprs) {
        const std::optional<Pairing> g = grid_of(e);
        if (!g) continue;
        out = out ? Pairing{side(out->rows, g->rows), side(out->cols, g->cols)} : g;
    }
    return out;
}

// The grid of the list `expr` gives, as its form shows it: operators, and IF
// and IFERROR, which work element by element, keep the grid of their
// operands. None for a single value or a list made by another function.
std::optional<Pairing> grid_of(const FormulaExpr& expr) {
    switch (expr.kind()) {
        case FormulaExpr::Kind::Range: {
            const CellRange n = expr.get<FormulaExpr::Range>()->range().normalised();
            if (n.rows() == 1 && n.cols() == 1) return std::nullopt;
            return Pairing{n.rows(), n.cols()};
        }
        case FormulaExpr::Kind::Neg: return grid_of(*expr.get<FormulaExpr::Neg>()->operand);
        case FormulaExpr::Kind::Binary: {
            const auto& b = *expr.get<FormulaExpr::Binary>();
            const std::optional<Pairing> l = grid_of(*b.lhs), r = grid_of(*b.rhs);
            if (!l || !r) return l ? l : r;
            return Pairing{side(l->rows, r->rows), side(l->cols, r->cols)};
        }
        case FormulaExpr::Kind::Func: {
            const auto& f = *expr.get<FormulaExpr::Func>();
            // A lifted call has the grid its lifted arguments pair into.
            if (f.lift != 0) {
                std::optional<Pairing> out;
                for (size_t i = 0; i < f.args.size() && i < 64; ++i) {
                    const std::optional<Pairing> g = f.lift >> i & 1 ? grid_of(f.args[i]) : std::nullopt;
                    if (g) out = out ? Pairing{side(out->rows, g->rows), side(out->cols, g->cols)} : g;
                }
                return out;
            }
            if (f.name == "IF") return paired_grid(f.args);
            if (f.name == "IFERROR" && !f.args.empty()) return grid_of(f.args.front());
            return std::nullopt;
        }
        default: return std::nullopt;
    }
}

// Gathers the ranges of several cells in an expression of operators over
// ranges, cells and literals; false for anything else.
bool operator_leaves(const FormulaExpr& e, std::vector<CellRange>& ranges) {
    switch (e.kind()) {
        case FormulaExpr::Kind::Number:
        case FormulaExpr::Kind::Text:
        case FormulaExpr::Kind::Bool:
        case FormulaExpr::Kind::CellRef: return true;
        case FormulaExpr::Kind::Range: {
            const CellRange n = e.get<FormulaExpr::Range>()->range().normalised();
            if (n.rows() > 1 || n.cols() > 1) ranges.push_back(n);
            return true;
        }
        case FormulaExpr::Kind::Binary: {
            const auto& b = *e.get<FormulaExpr::Binary>();
            return operator_leaves(*b.lhs, ranges) && operator_leaves(*b.rhs, ranges);
        }
        case FormulaExpr::Kind::Neg: return operator_leaves(*e.get<FormulaExpr::Neg>()->operand, ranges);
        default: return false;
    }
}

// The element at `index` of an expression that operator_leaves accepted,
// whose ranges all have `index`; none stands for a position where every
// range is blank.
Result<Variant> element_at(const FormulaExpr& e, std::optional<uint64_t> index, const EvalCtx& ctx) {
    switch (e.kind()) {
        case FormulaExpr::Kind::Range: {
            const CellRange n = e.get<FormulaExpr::Range>()->range().normalised();
            if (n.rows() == 1 && n.cols() == 1) return cell_val(ctx.cells, n.first.row, n.first.col);
            if (!index) return Variant{};
            return cell_val(ctx.cells, static_cast<uint32_t>(n.first.row + *index / n.cols()),
                            static_cast<uint32_t>(n.first.col + *index % n.cols()));
        }
        case FormulaExpr::Kind::Binary: {
            // Each side's failure is its error value, as in a list of the operator.
            const auto& b = *e.get<FormulaExpr::Binary>();
            const Variant l = TRY(failure_as_error(element_at(*b.lhs, index, ctx), ctx));
            const Variant r = TRY(failure_as_error(element_at(*b.rhs, index, ctx), ctx));
            return apply_operator(b.op, l, r, ctx);
        }
        case FormulaExpr::Kind::Neg:
            return negate_value(
                TRY(failure_as_error(element_at(*e.get<FormulaExpr::Neg>()->operand, index, ctx), ctx)));
        default: return evaluate(e, ctx);
    }
}

}  // namespace

Result<std::optional<SparseList>> sparse_list(const FormulaExpr& expr, const EvalCtx& ctx) {
    if (expr.kind() != FormulaExpr::Kind::Binary && expr.kind() != FormulaExpr::Kind::Neg) return std::nullopt;
    std::vector<CellRange> ranges;
    if (!operator_leaves(expr, ranges) || ranges.empty()) return std::nullopt;
    const uint64_t rows = ranges.front().rows(), cols = ranges.front().cols();
    for (const CellRange& n : ranges)
        if (n.rows() != rows || n.cols() != cols) return std::nullopt;
    const unsigned __int128 area = static_cast<unsigned __int128>(rows) * cols;
    if (area <= ctx.cells.size() || area > kMaxArrayElements) return std::nullopt;

    // The positions where any range stores a cell, in order.
    std::vector<uint64_t> stored;
    for (const CellRange& n : ranges) {
        const FormulaExpr::Range r{n.first.col, n.first.row, n.last.col, n.last.row};
        for (const StoredCell& c : TRY(stored_cells(r, ctx))) stored.push_back(c.index);
    }
    std::sort(stored.begin(), stored.end());
    stored.erase(std::unique(stored.begin(), stored.end()), stored.end());

    SparseList out;
    out.size = static_cast<uint64_t>(area);
    out.fill = TRY(failure_as_error(element_at(expr, std::nullopt, ctx), ctx));
    out.entries.reserve(stored.size());
    for (uint64_t i : stored) out.entries.emplace_back(i, TRY(failure_as_error(element_at(expr, i, ctx), ctx)));
    return out;
}

Variant Operand::take() && {
    if (cell) return *cell;
    if (!range) return std::move(own);
    std::vector<Variant> values;
    values.reserve(range->size());
    range->for_each([&](const Variant& v) { values.push_back(v); });
    return Variant(std::move(values));
}

Result<void> load_operand_or_error(const FormulaExpr& expr, const EvalCtx& ctx, Operand& out) {
    Result<void> r = load_operand(expr, ctx, out);
    if (r) return r;
    out = Operand{};
    out.own = TRY(failure_as_error(std::unexpected(std::move(r).error()), ctx));
    return {};
}

Result<Variant> range_list(const FormulaExpr& expr, const EvalCtx& ctx) {
    Operand op;
    TRY_VOID(load_operand(expr, ctx, op));
    if (op.range) {
        // The copy holds every list its cells hold again: a chain of formulas
        // each listing the cells above it would otherwise grow without bound.
        uint64_t n = op.range->size();
        op.range->for_each([&](const Variant& v) { n += element_count(v); });
        TRY_VOID(charge_element_count(ctx, n));
    }
    return std::move(op).take();
}

Operand operand_of(const FormulaExpr& expr, Variant value) {
    Operand op;
    op.own = std::move(value);
    take_grid(expr, op);
    return op;
}

Result<Pairing> pair_up(std::string_view name, std::span<const Operand* const> ops) {
    Pairing p;
    const Operand* grid = nullptr;  // the first operand of known shape
    const Operand* list = nullptr;  // the first list of unknown shape
    for (const Operand* op : ops) {
        if (!op->is_list() || op->size() == 1) continue;
        if (!op->shaped) {
            if (list && list->size() != op->size()) return refuse(name, *list, *op);
            list = op;
            continue;
        }
        if (!grid) {
            grid = op;
            p.rows = op->rows;
            p.cols = op->cols;
            continue;
        }
        const uint64_t rows = side(p.rows, op->rows), cols = side(p.cols, op->cols);
        // Two sides that only the pair has: a second dimension no list holds.
        const bool grown =
            rows > 1 && cols > 1 && !(rows == p.rows && cols == p.cols) && !(rows == op->rows && cols == op->cols);
        if (grown) return refuse(name, *grid, *op);
        p.rows = rows;
        p.cols = cols;
    }
    if (!list) return p;
    if (!grid) return Pairing{list->size(), 1};
    // A list of unknown shape follows the grid, in reading order.
    if (list->size() != p.size()) return refuse(name, *grid, *list);
    return p;
}

void take_grid(const FormulaExpr& expr, Operand& op) {
    if (op.range) {
        op.rows = op.range->rows();
        op.cols = op.range->cols();
        op.shaped = true;
    } else if (op.value().is_array()) {
        // A list of another length than its form shows (IF that took one
        // branch) keeps only its length.
        if (std::optional<Pairing> g = grid_of(expr); g && g->size() == op.size()) {
            op.rows = g->rows;
            op.cols = g->cols;
            op.shaped = true;
        }
    }
}

const Variant& element(const Operand& op, const Pairing& p, uint64_t i) {
    if (!op.is_list()) return op.value();
    if (op.size() == 1) return op.at(0);
    if (!op.shaped || (op.rows == p.rows && op.cols == p.cols)) return op.at(i);
    const uint64_t row = op.rows == 1 ? 0 : i / p.cols, col = op.cols == 1 ? 0 : i % p.cols;
    if (row >= op.rows || col >= op.cols) return kPadding;
    return op.at(row * op.cols + col);
}

}  // namespace morvane::eval
