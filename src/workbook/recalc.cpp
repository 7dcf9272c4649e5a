#include "workbook/recalc.h"

#include <algorithm>
#include <cstddef>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "formula/parser.h"
#include "formula/names.h"
#include "types/address.h"
#include "workbook/sheet_rows.h"

namespace morvane::vm {

namespace {

// Functions whose reference arguments give a position, not values: ROW(A1)
// in A1 reads nothing, so it is no cycle. OFFSET's base is where it starts;
// what it reads is found only when it runs.
bool position_only(std::string_view name, size_t arg) {
    return name == "ROW" || name == "COLUMN" || name == "ROWS" || name == "COLUMNS" || (name == "OFFSET" && arg == 0);
}

bool is_reference(const FormulaExpr& e) {
    return e.kind() == FormulaExpr::Kind::CellRef || e.kind() == FormulaExpr::Kind::Range;
}

void collect_rects(const FormulaExpr& e, std::vector<CellRange>& out) {
    switch (e.kind()) {
        case FormulaExpr::Kind::CellRef: {
            out.push_back(CellRange::single(e.get<FormulaExpr::CellRef>()->pos()));
            break;
        }
        case FormulaExpr::Kind::Range: {
            out.push_back(e.get<FormulaExpr::Range>()->range().normalised());
            break;
        }
        case FormulaExpr::Kind::Binary: {
            const auto& b = *e.get<FormulaExpr::Binary>();
            collect_rects(*b.lhs, out);
            collect_rects(*b.rhs, out);
            break;
        }
        case FormulaExpr::Kind::Neg: collect_rects(*e.get<FormulaExpr::Neg>()->operand, out); break;
        case FormulaExpr::Kind::Func: {
            const auto& f = *e.get<FormulaExpr::Func>();
            for (size_t i = 0; i < f.args.size(); ++i)
                if (!(is_reference(f.args[i]) && position_only(f.name, i))) collect_rects(f.args[i], out);
            break;
        }
        default: break;
    }
}

bool dynamic_name(std::string_view name) {
    return name == "INDIRECT" || name == "OFFSET" || name == "RAND" || name == "RANDBETWEEN" || name == "RANDARRAY" ||
           name == "NOW" || name == "TODAY";
}

// Where the formula cells are: by position for single cells, and by column
// (rows sorted) for rectangles, so a range query visits formula cells only.
class FormulaIndex {
public:
    explicit FormulaIndex(std::span<const FormulaEntry> formulas) {
        by_pos_.reserve(formulas.size());
        for (uint32_t i = 0; i < formulas.size(); ++i) by_pos_.emplace(CellPos{formulas[i].row, formulas[i].col}, i);
        std::unordered_map<uint32_t, std::vector<std::pair<uint32_t, uint32_t>>> by_col;
        for (uint32_t i = 0; i < formulas.size(); ++i) by_col[formulas[i].col].push_back({formulas[i].row, i});
        for (const auto& [col, cells] : by_col) sorted_cols_.push_back(col);
        std::sort(sorted_cols_.begin(), sorted_cols_.end());
        columns_.reserve(sorted_cols_.size());
        for (uint32_t col : sorted_cols_) {
            auto& cells = by_col[col];
            std::sort(cells.begin(), cells.end());
            bool dense = true;
            for (size_t k = 1; k < cells.size() && dense; ++k) dense = cells[k].first == cells[k - 1].first + 1;
            dense_.push_back(dense);
            columns_.push_back(std::move(cells));
        }
    }

    // Calls fn(index) for every formula cell inside `r`.
    template <class Fn>
    void for_each_in(const CellRange& r, Fn&& fn) const {
        if (r.is_single()) {
            auto it = by_pos_.find(r.first);
            if (it != by_pos_.end()) fn(it->second);
            return;
        }
        auto first = std::lower_bound(sorted_cols_.begin(), sorted_cols_.end(), r.first.col);
        for (auto c = first; c != sorted_cols_.end() && *c <= r.last.col; ++c) {
            const size_t at = static_cast<size_t>(c - sorted_cols_.begin());
            const auto& cells = columns_[at];
            // A column holding every row from its top to its bottom finds
            // the first row sought by its distance from the top, with no search.
            const uint32_t top = cells.front().first, bottom = cells.back().first;
            auto lo = cells.begin();
            if (r.first.row > top) {
                if (dense_[at])
                    lo = r.first.row > bottom ? cells.end() : cells.begin() + (r.first.row - top);
                else
                    lo = std::lower_bound(cells.begin(), cells.end(), std::pair<uint32_t, uint32_t>{r.first.row, 0});
            }
            for (auto it = lo; it != cells.end() && it->first <= r.last.row; ++it) fn(it->second);
        }
    }

private:
    std::unordered_map<CellPos, uint32_t, CellPosHash> by_pos_;
    // The formula columns in order, and beside each its (row, index) pairs by row.
    std::vector<uint32_t> sorted_cols_;
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> columns_;
    std::vector<bool> dense_;  // the column's rows follow one another
};

// The rectangles of entry `i`, from the entry or its tree.
const std::vector<CellRange>& reads_of(const FormulaEntry& f, std::vector<CellRange>& scratch) {
    if (f.reads) return *f.reads;
    scratch.clear();
    collect_rects(*f.tree, scratch);
    return scratch;
}

// Strongly connected components of the formulas Kahn's pass could not
// place (`rest`), each emitted after the components it reads: the order in
// which they can be computed. A component of more than one formula is a cycle.
Result<void> order_cycles(std::span<const FormulaEntry> formulas, const FormulaIndex& index,
                          const std::vector<uint32_t>& rest, EvalOrder& out, eval::InterruptCheck interrupt) {
    const auto n = static_cast<uint32_t>(rest.size());
    std::unordered_map<uint32_t, uint32_t> local;  // formula index -> position in rest
    for (uint32_t k = 0; k < n; ++k) local.emplace(rest[k], k);
    // What each reads among the rest (itself excluded: that is flagged already).
    std::vector<uint32_t> first(n + 1, 0), reads;
    std::vector<CellRange> scratch;
    for (uint32_t k = 0; k < n; ++k) {
        uint64_t visits = 1;
        for (const CellRange& r : reads_of(formulas[rest[k]], scratch))
            index.for_each_in(r, [&](uint32_t j) {
                ++visits;
                auto it = local.find(j);
                if (it != local.end() && it->second != k) reads.push_back(it->second);
            });
        first[k + 1] = static_cast<uint32_t>(reads.size());
        TRY_VOID(eval::charge_work(interrupt, visits));
    }
    // Tarjan's algorithm without recursion: a cycle may be 100,000 cells long.
    constexpr uint32_t kUnseen = UINT32_MAX;
    std::vector<uint32_t> number(n, kUnseen), low(n, 0), stack;
    std::vector<bool> on_stack(n, false);
    std::vector<std::pair<uint32_t, uint32_t>> calls;  // (node, next edge)
    uint32_t counter = 0;
    for (uint32_t root = 0; root < n; ++root) {
        if (number[root] != kUnseen) continue;
        calls.push_back({root, first[root]});
        number[root] = low[root] = counter++;
        stack.push_back(root);
        on_stack[root] = true;
        while (!calls.empty()) {
            auto& [v, edge] = calls.back();
            if (edge < first[v + 1]) {
                const uint32_t w = reads[edge++];
                if (number[w] == kUnseen) {
                    number[w] = low[w] = counter++;
                    stack.push_back(w);
                    on_stack[w] = true;
                    calls.push_back({w, first[w]});
                } else if (on_stack[w]) {
                    low[v] = std::min(low[v], number[w]);
                }
                continue;
            }
            const uint32_t done = v;
            calls.pop_back();
            if (!calls.empty()) low[calls.back().first] = std::min(low[calls.back().first], low[done]);
            if (low[done] != number[done]) continue;
            // `done` roots a component: it is what the stack holds above it.
            auto from = std::find(stack.rbegin(), stack.rend(), done).base() - 1;
            const bool cycle = stack.end() - from > 1;
            for (auto it = from; it != stack.end(); ++it) {
                on_stack[*it] = false;
                out.order.push_back(rest[*it]);
                if (cycle) out.on_cycle[rest[*it]] = true;
            }
            stack.erase(from, stack.end());
        }
    }
    return {};
}

}  // namespace

std::vector<CellRange> extract_cell_refs(const FormulaExpr& expr) {
    std::vector<CellRange> out;
    collect_rects(expr, out);
    return out;
}

namespace {

// Whether a function of the formula, at any depth, has a name `pred` accepts.
template <class Pred>
bool any_function(const FormulaExpr& expr, const Pred& pred) {
    switch (expr.kind()) {
        case FormulaExpr::Kind::Binary: {
            const auto& b = *expr.get<FormulaExpr::Binary>();
            return any_function(*b.lhs, pred) || any_function(*b.rhs, pred);
        }
        case FormulaExpr::Kind::Neg: return any_function(*expr.get<FormulaExpr::Neg>()->operand, pred);
        case FormulaExpr::Kind::Func: {
            const auto& f = *expr.get<FormulaExpr::Func>();
            if (pred(std::string_view(f.name))) return true;
            return std::any_of(f.args.begin(), f.args.end(),
                               [&](const FormulaExpr& a) { return any_function(a, pred); });
        }
        default: return false;
    }
}

bool finds_cells_name(std::string_view name) { return name == "INDIRECT" || name == "OFFSET"; }

}  // namespace

bool is_volatile(const FormulaExpr& expr) {
    return any_function(expr, [](std::string_view name) { return dynamic_name(name) && !finds_cells_name(name); });
}

bool is_dynamic(const FormulaExpr& expr) { return any_function(expr, dynamic_name); }

// Its value may depend on more than the values its references read: a
// position (its own or a reference's), a formula text, cells found while
// running.
bool sees_places(const FormulaExpr& expr) {
    return any_function(expr, [](std::string_view name) {
        return dynamic_name(name) || name == "ROW" || name == "COLUMN" || name == "ROWS" || name == "COLUMNS" ||
               name == "CELL" || name == "FORMULATEXT";
    });
}

Result<EvalOrder> topo_sort_formulas(std::span<const FormulaEntry> formulas, eval::InterruptCheck interrupt,
                                     size_t local_from) {
    const auto n = static_cast<uint32_t>(formulas.size());
    FormulaIndex index(formulas);
    EvalOrder out;
    out.on_cycle.assign(n, false);
    std::vector<uint32_t> pending(n, 0);
    // Edges (read formula j -> reader i), generated with i ascending; a
    // stable bucket pass by j then gives each j its readers in ascending order.
    std::vector<std::pair<uint32_t, uint32_t>> edges;
    // seen[j] == i + 1 when formula j was already counted as a read of i.
    std::vector<uint32_t> seen(n, 0);
    std::vector<CellRange> scratch;
    for (uint32_t i = 0; i < n; ++i) {
        // The rectangles of each formula live apart from the list: fetch a
        // few formulas ahead so that the walk does not wait on each.
        constexpr uint32_t kAhead = 8;
        if (i + kAhead < n && formulas[i + kAhead].reads) __builtin_prefetch(formulas[i + kAhead].reads->data());
        uint64_t visits = 1;
        for (const CellRange& r : reads_of(formulas[i], scratch)) {
            index.for_each_in(r, [&](uint32_t j) {
                ++visits;
                if (seen[j] == i + 1) return;
                seen[j] = i + 1;
                // Reading one's own cell is a cycle of one; it holds up nothing.
                if (j == i) {
                    out.on_cycle[i] = true;
                    return;
                }
                edges.emplace_back(j, i);
                ++pending[i];
            });
        }
        // Formulas over ranges full of formulas make many edges.
        TRY_VOID(eval::charge_work(interrupt, visits));
    }
    std::vector<uint32_t> first(n + 1, 0);  // dependents of j: readers[first[j] .. first[j+1])
    for (const auto& e : edges) ++first[e.first + 1];
    for (uint32_t j = 0; j < n; ++j) first[j + 1] += first[j];
    std::vector<uint32_t> readers(edges.size());
    {
        std::vector<uint32_t> fill(first.begin(), first.end() - 1);
        for (const auto& [j, i] : edges) readers[fill[j]++] = i;
    }
    std::vector<uint32_t>& order = out.order;
    order.reserve(n);
    // Dynamic formulas wait until nothing else is ready: what they read is
    // unknown, so as much as possible is computed before them.
    std::vector<uint32_t> later;
    size_t later_head = 0;
    // The flags side by side: the pass below visits formulas out of list order.
    std::vector<uint8_t> dynamic(n);
    for (uint32_t i = 0; i < n; ++i) dynamic[i] = formulas[i].dynamic;
    auto ready = [&](uint32_t i) {
        if (dynamic[i])
            later.push_back(i);
        else
            order.push_back(i);
    };
    for (uint32_t i = 0; i < n; ++i)
        if (pending[i] == 0) ready(i);
    // `order` doubles as the FIFO queue: its unread tail is the queue.
    for (size_t head = 0;; ++head) {
        if (head == order.size()) {
            if (later_head == later.size()) break;
            order.push_back(later[later_head++]);
        }
        const uint32_t j = order[head];
        for (uint32_t k = first[j]; k < first[j + 1]; ++k)
            if (--pending[readers[k]] == 0) ready(readers[k]);
    }
    if (n >= local_from && order.size() == n && later.empty() &&
        std::find(out.on_cycle.begin(), out.on_cycle.end(), true) == out.on_cycle.end()) {
        // What each formula reads, from the edges, which come by reader in
        // ascending order.
        std::vector<uint32_t> from(n + 1, 0);
        for (const auto& e : edges) ++from[e.second + 1];
        for (uint32_t i = 0; i < n; ++i) from[i + 1] += from[i];
        std::vector<uint8_t> state(n, 0);                  // 0 not met, 1 waiting on what it reads, 2 placed
        std::vector<std::pair<uint32_t, uint32_t>> stack;  // (formula, its next read)
        out.local.reserve(n);
        for (uint32_t root = 0; root < n; ++root) {
            if (state[root] != 0) continue;
            state[root] = 1;
            stack.emplace_back(root, from[root]);
            while (!stack.empty()) {
                auto& [i, next] = stack.back();
                if (next < from[i + 1]) {
                    const uint32_t j = edges[next++].first;
                    if (state[j] == 0) {
                        state[j] = 1;
                        stack.emplace_back(j, from[j]);
                    }
                    continue;
                }
                state[i] = 2;
                out.local.push_back(i);
                stack.pop_back();
            }
        }
        TRY_VOID(eval::charge_work(interrupt, edges.size()));
    }
    if (order.size() < n) {
        std::vector<bool> placed(n, false);
        for (uint32_t i : order) placed[i] = true;
        std::vector<uint32_t> rest;
        for (uint32_t i = 0; i < n; ++i)
            if (!placed[i]) rest.push_back(i);
        TRY_VOID(order_cycles(formulas, index, rest, out, interrupt));
    }
    return out;
}

void settle_cell_value(Result<Variant>& result, const eval::EvalCtx& ctx) {
    if (result) {
        if (result->is_empty()) *result = Variant(int64_t{0});
    } else {
        result = eval::failure_as_error(std::move(result), ctx);
    }
}

// ---------------------------------------------------------------- ReaderIndex

namespace {

// The finest level at which the span [lo, hi] (counted from 0) covers at
// most two grid cells.
int level_of(uint64_t lo, uint64_t hi) {
    int a = 0;
    while ((hi >> a) - (lo >> a) > 1) ++a;
    return a;
}

// `r` normalised and cut to the sheet; false when nothing of it is on the sheet.
bool on_sheet_part(const CellRange& r, CellRange& out) {
    out = r.normalised();
    out.first.row = std::max<uint32_t>(out.first.row, 1);
    out.first.col = std::max<uint32_t>(out.first.col, 1);
    out.last.row = std::min(out.last.row, kMaxRow);
    out.last.col = std::min(out.last.col, kMaxCol);
    return out.first.row <= out.last.row && out.first.col <= out.last.col;
}

}  // namespace

void ReaderIndex::count_level(int a, int b, int delta) {
    uint32_t& use = level_use_[a][b];
    const bool was = use != 0;
    use = static_cast<uint32_t>(static_cast<int64_t>(use) + delta);
    if (was == (use != 0)) return;
    levels_.clear();
    for (int i = 0; i < kRowLevels; ++i)
        for (int j = 0; j < kColLevels; ++j)
            if (level_use_[i][j]) levels_.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(j)});
}

void ReaderIndex::insert(const CellRange& rect, uint32_t id) {
    const uint64_t r1 = rect.first.row - uint64_t{1}, r2 = rect.last.row - uint64_t{1};
    const uint64_t c1 = rect.first.col - uint64_t{1}, c2 = rect.last.col - uint64_t{1};
    const int a = level_of(r1, r2), b = level_of(c1, c2);
    for (uint64_t br = r1 >> a; br <= r2 >> a; ++br)
        for (uint64_t bc = c1 >> b; bc <= c2 >> b; ++bc) bucket(key(a, b, br, bc)).push_back({rect, id});
    count_level(a, b, 1);
}

void ReaderIndex::erase_ids(const std::vector<bool>& dead) {
    auto is_dead = [&](const Item& x) { return x.id < dead.size() && dead[x.id]; };
    bool emptied = false;
    for (Bucket& b : buckets_) {
        if (b.key == kNoKey) continue;
        for (const Item& x : b.items) {
            if (!is_dead(x)) continue;
            // A rectangle counts toward its level once, in its first grid cell.
            const uint64_t r1 = x.rect.first.row - uint64_t{1}, r2 = x.rect.last.row - uint64_t{1};
            const uint64_t c1 = x.rect.first.col - uint64_t{1}, c2 = x.rect.last.col - uint64_t{1};
            const int a = level_of(r1, r2), lb = level_of(c1, c2);
            if (key(a, lb, r1 >> a, c1 >> lb) == b.key) count_level(a, lb, -1);
        }
        std::erase_if(b.items, is_dead);
        emptied = emptied || b.items.empty();
    }
    if (!emptied) return;
    // Emptied buckets go, and the rest are placed again without them.
    std::vector<Bucket> kept;
    for (Bucket& b : buckets_)
        if (b.key != kNoKey && !b.items.empty()) kept.push_back(std::move(b));
    buckets_.clear();
    bucket_count_ = 0;
    for (Bucket& b : kept) bucket(b.key) = std::move(b.items);
}

std::vector<ReaderIndex::Item>& ReaderIndex::bucket(uint64_t k) {
    if ((bucket_count_ + 1) * 2 > buckets_.size()) {
        std::vector<Bucket> old = std::move(buckets_);
        buckets_.assign(std::max<size_t>(16, old.size() * 2), Bucket{kNoKey, {}});
        const size_t mask = buckets_.size() - 1;
        for (Bucket& b : old) {
            if (b.key == kNoKey) continue;
            size_t i = home(b.key, mask);
            while (buckets_[i].key != kNoKey) i = (i + 1) & mask;
            buckets_[i] = std::move(b);
        }
    }
    const size_t mask = buckets_.size() - 1;
    size_t i = home(k, mask);
    for (; buckets_[i].key != kNoKey; i = (i + 1) & mask)
        if (buckets_[i].key == k) return buckets_[i].items;
    buckets_[i].key = k;
    ++bucket_count_;
    return buckets_[i].items;
}

void PosIds::set(CellPos p, uint32_t id) {
    if ((count_ + 1) * 2 > slots_.size()) {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(std::max<size_t>(16, old.size() * 2), Slot{{}, kNone});
        const size_t mask = slots_.size() - 1;
        for (const Slot& s : old) {
            if (s.id == kNone) continue;
            size_t i = home(s.pos, mask);
            while (slots_[i].id != kNone) i = (i + 1) & mask;
            slots_[i] = s;
        }
    }
    const size_t mask = slots_.size() - 1;
    size_t i = home(p, mask);
    for (; slots_[i].id != kNone; i = (i + 1) & mask) {
        if (slots_[i].pos == p) {
            slots_[i].id = id;
            return;
        }
    }
    slots_[i] = Slot{p, id};
    ++count_;
}

void PosIds::erase(CellPos p) {
    if (slots_.empty()) return;
    const size_t mask = slots_.size() - 1;
    size_t hole = home(p, mask);
    for (; slots_[hole].id != kNone; hole = (hole + 1) & mask)
        if (slots_[hole].pos == p) break;
    if (slots_[hole].id == kNone) return;
    slots_[hole].id = kNone;
    --count_;
    // Later members of the probe run move back into the hole when their home
    // allows, so that every look-up still finds them without tombstones.
    for (size_t i = (hole + 1) & mask; slots_[i].id != kNone; i = (i + 1) & mask) {
        const size_t h = home(slots_[i].pos, mask);
        const bool movable = hole <= i ? (h <= hole || h > i) : (h <= hole && h > i);
        if (movable) {
            slots_[hole] = slots_[i];
            slots_[i].id = kNone;
            hole = i;
        }
    }
}

void ReaderIndex::clear() {
    buckets_.clear();
    bucket_count_ = 0;
    levels_.clear();
    for (auto& row : level_use_)
        for (auto& use : row) use = 0;
}

}  // namespace morvane::vm

namespace morvane {

namespace {

// What a formula on a cycle holds: no value can be computed for it.
constexpr ExcelError kCycleError = ExcelError::Ref;

// What a value keeps toward the workbook's bound: each element of a list,
// and a text one unit for every kKeptTextBytes of it, so that cells of long
// texts (lists shown as text, reading lists below them) cannot fill memory
// where lists could not. Texts shorter than that count nothing.
uint64_t kept_units(const Variant& v) {
    if (v.is_str()) return v.as_str().size() / kKeptTextBytes;
    if (!v.is_array()) return 0;
    uint64_t n = v.as_array().size();
    for (const Variant& e : v.as_array())
        if (e.is_array() || e.is_str()) n += kept_units(e);
    return n;
}

// Whether a value keeps nothing toward the bound, seen without a walk.
bool keeps_nothing(const Variant& v) { return !v.is_array() && !(v.is_str() && v.as_str().size() >= kKeptTextBytes); }

// Widens `box` to hold `r` too.
void widen(CellRange& box, const CellRange& r) {
    box.first = {std::min(box.first.row, r.first.row), std::min(box.first.col, r.first.col)};
    box.last = {std::max(box.last.row, r.last.row), std::max(box.last.col, r.last.col)};
}

// Whether the rectangle `r` shares a cell with `box`.
bool meets(const CellRange& box, const CellRange& r) {
    return r.last.row >= box.first.row && r.first.row <= box.last.row && r.last.col >= box.first.col &&
           r.first.col <= box.last.col;
}

// Most blocks kept apart for one dynamic formula: past it, the rest are
// kept as the one rectangle around them.
constexpr size_t kMaxSeenBlocks = 64;

}  // namespace

uint32_t SheetFormulas::add_node(CellPos pos, std::string text, std::shared_ptr<const FormulaExpr> tree,
                                 std::vector<CellRange> reads, bool dynamic, bool plain, uint64_t kept) {
    held_formulas_ = true;
    uint32_t id;
    if (!free_.empty()) {
        id = free_.back();
        free_.pop_back();
    } else {
        id = static_cast<uint32_t>(nodes_.size());
        nodes_.emplace_back();
        if ((id >> kBlockBits) >= blocks_.size()) blocks_.emplace_back();
        if (group_of(id) >= groups_.size()) groups_.emplace_back();
    }
    ++shape_;
    Node& n = node(id);
    // Field by field: no whole record is built and thrown away.
    n.pos = pos;
    n.text = std::move(text);
    n.tree = std::move(tree);
    n.reads = std::move(reads);
    n.dynamic = dynamic;
    n.dirty = false;
    n.live = true;
    n.kept = kept;
    n.seen.clear();
    n.order_reads.clear();
    n.seen_known = false;
    n.changes_alone = dynamic && vm::is_volatile(*n.tree);
    n.plain = plain;
    n.behind = n.needs_text = n.reparse = n.ahead = false;
    n.moved_at = n.behind_from = 0;
    if (!n.plain) ++unplain_;
    kept_ += kept;
    note_clean(id);
    widen(reach_, CellRange::single(pos));
    for (const CellRange& r : n.reads) widen(reach_, r);
    widen_block(id);
    if (dynamic) dynamic_.push_back(id);
    // A stale index files every live formula at its next use.
    if (!index_stale_) {
        for (const CellRange& r : n.reads) readers_.insert(r, id);
        by_pos_.set(pos, id);
    }
    return id;
}

void SheetFormulas::remove_node(uint32_t id) {
    ++shape_;
    Node& n = node(id);
    if (!index_stale_) by_pos_.erase(n.pos);
    kept_ -= n.kept;
    seen_held_ -= n.seen.size();
    if (!n.plain) --unplain_;
    if (n.needs_text) --needs_text_;
    n = Node{};
    // Its rectangles stay filed, read past as dead, until as many are dead
    // as live: then one sweep drops them all, so removing formulas costs
    // what they were, however many share a grid cell.
    retired_.push_back(id);
    if (!index_stale_ && retired_.size() >= std::max(kMinSweep, by_pos_.size())) sweep();
}

void SheetFormulas::sweep() {
    std::vector<bool> dead(nodes_.size(), false);
    for (uint32_t id : retired_) dead[id] = true;
    readers_.erase_ids(dead);
    std::erase_if(dynamic_, [&](uint32_t id) { return dead[id]; });
    std::erase_if(dirty_, [&](uint32_t id) { return dead[id]; });
    // Only now may the ids name other formulas.
    free_.insert(free_.end(), retired_.begin(), retired_.end());
    retired_.clear();
}

void SheetFormulas::ensure_index() {
    if (!index_stale_) return;
    index_stale_ = false;
    std::vector<bool> dead(nodes_.size(), false);
    for (uint32_t id : retired_) dead[id] = true;
    std::erase_if(dynamic_, [&](uint32_t id) { return dead[id]; });
    std::erase_if(dirty_, [&](uint32_t id) { return dead[id]; });
    free_.insert(free_.end(), retired_.begin(), retired_.end());
    retired_.clear();
    by_pos_.clear();
    readers_.clear();
    seen_by_.clear();
    seen_filed_ = 0;
    settle_all();
    // The blocks' boxes are made tight again on the way.
    for (Block& b : blocks_) b.at = b.reads[0] = b.reads[1] = kNoBox;
    for (Block& g : groups_) g.at = g.reads[0] = g.reads[1] = kNoBox;
    for (uint32_t id = 0; id < nodes_.size(); ++id) {
        const Node& n = nodes_[id];
        if (!n.live) continue;
        by_pos_.set(n.pos, id);
        for (const CellRange& r : n.reads) readers_.insert(r, id);
        for (const CellRange& r : n.seen) seen_by_.insert(r, id);
        seen_filed_ += n.seen.size();
        widen_block(id);
    }
}

void SheetFormulas::settle(size_t b) const {
    Block& blk = blocks_[b];
    if (!blk.pending) return;
    const auto first = static_cast<uint32_t>(b << kBlockBits);
    const auto last = static_cast<uint32_t>(std::min<size_t>(nodes_.size(), first + size_t{kBlockIds}));
    const bool moves_at = blk.at_rows != 0 || blk.at_cols != 0;
    const bool moved[2] = {blk.moved_last[0] != 0, blk.moved_last[1] != 0};
    for (uint32_t id = first; id < last; ++id) {
        Node& n = nodes_[id];
        if (!n.live) continue;
        if (moves_at) {
            n.pos.row = static_cast<uint32_t>(n.pos.row + blk.at_rows);
            n.pos.col = static_cast<uint32_t>(n.pos.col + blk.at_cols);
        }
        if (n.reads.empty() || !(moved[0] || moved[1])) continue;
        bool holds[2] = {false, false};
        for (size_t i = 0; i < n.reads.size(); ++i) {
            const int k = i < 64 && ((n.far >> i) & 1) ? 1 : 0;
            holds[k] = true;
            if (!moved[k]) continue;
            CellRange& r = n.reads[i];
            r.first.row = static_cast<uint32_t>(r.first.row + blk.read_rows[k]);
            r.last.row = static_cast<uint32_t>(r.last.row + blk.read_rows[k]);
            r.first.col = static_cast<uint32_t>(r.first.col + blk.read_cols[k]);
            r.last.col = static_cast<uint32_t>(r.last.col + blk.read_cols[k]);
        }
        // Those shifts moved the references in a box that moved, as a walk
        // would have said.
        uint64_t first_moved = 0, last_moved = 0;
        for (int k = 0; k < 2; ++k) {
            if (!holds[k] || !moved[k]) continue;
            if (first_moved == 0 || blk.moved_first[k] < first_moved) first_moved = blk.moved_first[k];
            last_moved = std::max(last_moved, blk.moved_last[k]);
        }
        if (last_moved == 0) continue;
        n.moved_at = last_moved;
        if (!n.behind) {
            n.behind = true;
            n.behind_from = first_moved;
        }
    }
    blk.taken();
    --pending_blocks_;
}

void SheetFormulas::settle_group(size_t g) const {
    Block& grp = groups_[g];
    if (!grp.pending) return;
    const size_t first = g << kGroupBits, last = std::min(blocks_.size(), first + kGroupBlocks);
    for (size_t b = first; b < last; ++b) {
        const bool was = blocks_[b].pending;
        take_move(grp, blocks_[b]);
        if (!was && blocks_[b].pending) ++pending_blocks_;
    }
    grp.taken();
    --pending_groups_;
}

void SheetFormulas::settle_all() const {
    for (size_t g = 0; g < groups_.size() && pending_groups_ > 0; ++g) settle_group(g);
    for (size_t b = 0; b < blocks_.size() && pending_blocks_ > 0; ++b) settle(b);
}

void SheetFormulas::file_in_block(Node& n, Block& b) {
    widen(b.at, CellRange::single(n.pos));
    n.far = 0;
    for (size_t i = 0; i < n.reads.size(); ++i) {
        const CellRange& r = n.reads[i];
        // A read sharing no row and no column with its formula stays where
        // it is under most shifts that move the formula (a rate in $F$1).
        const bool far = i < 64 && !(r.first.row <= n.pos.row && n.pos.row <= r.last.row) &&
                         !(r.first.col <= n.pos.col && n.pos.col <= r.last.col);
        if (far) n.far |= uint64_t{1} << i;
        widen(b.reads[far ? 1 : 0], r);
    }
}

void SheetFormulas::widen_block(uint32_t id) {
    Block& blk = blocks_[id >> kBlockBits];
    file_in_block(node(id), blk);
    // node() took the group's waiting move: its boxes are current.
    Block& grp = groups_[group_of(id)];
    widen(grp.at, blk.at);
    widen(grp.reads[0], blk.reads[0]);
    widen(grp.reads[1], blk.reads[1]);
}

namespace {

uint32_t& along(CellPos& p, bool columns) { return columns ? p.col : p.row; }
uint32_t across(CellPos p, bool columns) { return columns ? p.row : p.col; }

// What a shift did to one rectangle a formula reads.
enum class ReadMove : uint8_t {
    Same,        // no cell of it moved: written and read as before
    Translated,  // all its cells moved together: the same cells, elsewhere
    Changed,     // it lost, gained or kept cells that moved apart
    Gone,        // every cell of it was deleted: the reference is #REF!
};

// `r` (normalised) follows the shift as a reference's text does.
ReadMove follow_read(CellRange& r, const vm::CellShift& s) {
    const bool cols = s.columns;
    const uint32_t lo = along(r.first, cols), hi = along(r.last, cols);
    const uint32_t side_lo = across(r.first, cols), side_hi = across(r.last, cols);
    if (side_hi < s.band_lo || side_lo > s.band_hi || hi < s.at) return ReadMove::Same;
    const uint64_t edge = cols ? kMaxCol : kMaxRow;
    // Most often all its cells moved by the count, staying on the sheet.
    if (side_lo >= s.band_lo && side_hi <= s.band_hi && !(lo == 1 && hi == edge)) {
        if (!s.insert && lo >= uint64_t{s.at} + s.count) {
            along(r.first, cols) = lo - s.count;
            along(r.last, cols) = hi - s.count;
            return ReadMove::Translated;
        }
        if (s.insert && lo >= s.at && hi < edge && uint64_t{hi} + s.count <= edge) {
            along(r.first, cols) = lo + s.count;
            along(r.last, cols) = hi + s.count;
            return ReadMove::Translated;
        }
    }
    const std::optional<CellRange> moved = vm::follow_shift(r, s);
    if (!moved) return ReadMove::Gone;
    const uint64_t end = uint64_t{s.at} + s.count - 1;
    const bool whole = side_lo >= s.band_lo && side_hi <= s.band_hi && (s.insert ? lo >= s.at : lo > end);
    CellRange t = r;
    if (whole) {
        along(t.first, cols) = s.insert ? lo + s.count : lo - s.count;
        along(t.last, cols) = s.insert ? hi + s.count : hi - s.count;
    }
    const bool same_cells = whole && *moved == t;
    r = *moved;
    return same_cells ? ReadMove::Translated : ReadMove::Changed;
}

// What a shift does to every cell of a box: the box around a block's
// formula cells, or around the rectangles they read.
enum class BoxMove : uint8_t {
    Same,        // no cell of it moves
    Translated,  // every cell of it moves by the count, staying on the sheet
    Mixed,       // anything else: its records are followed one by one
};

BoxMove follow_box(const CellRange& box, const vm::CellShift& s) {
    if (box.first.row > box.last.row) return BoxMove::Same;  // around nothing
    const bool cols = s.columns;
    const uint32_t lo = cols ? box.first.col : box.first.row, hi = cols ? box.last.col : box.last.row;
    const uint32_t side_lo = across(box.first, cols), side_hi = across(box.last, cols);
    if (side_hi < s.band_lo || side_lo > s.band_hi || hi < s.at) return BoxMove::Same;
    if (side_lo < s.band_lo || side_hi > s.band_hi) return BoxMove::Mixed;
    // Past the deleted lines, or from the inserted ones on with room to
    // move: no whole line is read in it (it starts past line 1 or ends
    // before the last), so every rectangle moves as its cells do.
    const uint64_t edge = cols ? kMaxCol : kMaxRow;
    if (!s.insert && lo >= uint64_t{s.at} + s.count) return BoxMove::Translated;
    if (s.insert && lo >= s.at && uint64_t{hi} + s.count <= edge) return BoxMove::Translated;
    return BoxMove::Mixed;
}

void move_box(CellRange& box, bool columns, int64_t step) {
    along(box.first, columns) = static_cast<uint32_t>(along(box.first, columns) + step);
    along(box.last, columns) = static_cast<uint32_t>(along(box.last, columns) + step);
}

// A box around something moved by `rows` and `cols`; one around nothing stays.
void translate_box(CellRange& box, int64_t rows, int64_t cols) {
    if (box.first.row > box.last.row) return;
    if (rows != 0) move_box(box, false, rows);
    if (cols != 0) move_box(box, true, cols);
}

}  // namespace

bool SheetFormulas::move_whole(Block& blk, const vm::CellShift& s, uint64_t serial) {
    const BoxMove at_move = follow_box(blk.at, s);
    const BoxMove read_move[2] = {follow_box(blk.reads[0], s), follow_box(blk.reads[1], s)};
    if (at_move == BoxMove::Mixed || read_move[0] == BoxMove::Mixed || read_move[1] == BoxMove::Mixed) return false;
    // Passed by, or moved whole: what it holds takes the move when next
    // looked at. Every reference in a moved box moved, and none changed.
    const bool cols = s.columns;
    const int64_t step = s.insert ? int64_t{s.count} : -int64_t{s.count};
    if (at_move == BoxMove::Translated) {
        move_box(blk.at, cols, step);
        (cols ? blk.at_cols : blk.at_rows) += step;
        blk.pending = true;
    }
    for (int k = 0; k < 2; ++k) {
        if (read_move[k] != BoxMove::Translated) continue;
        move_box(blk.reads[k], cols, step);
        (cols ? blk.read_cols[k] : blk.read_rows[k]) += step;
        if (blk.moved_first[k] == 0) blk.moved_first[k] = serial;
        blk.moved_last[k] = serial;
        blk.pending = true;
    }
    return true;
}

void SheetFormulas::take_move(const Block& from, Block& to) {
    // A block's boxes lie inside its group's, so each moved as the group's
    // did; an empty one holds nothing to move.
    if ((from.at_rows != 0 || from.at_cols != 0) && to.at.first.row <= to.at.last.row) {
        translate_box(to.at, from.at_rows, from.at_cols);
        to.at_rows += from.at_rows;
        to.at_cols += from.at_cols;
        to.pending = true;
    }
    for (int k = 0; k < 2; ++k) {
        if (from.moved_last[k] == 0 || to.reads[k].first.row > to.reads[k].last.row) continue;
        translate_box(to.reads[k], from.read_rows[k], from.read_cols[k]);
        to.read_rows[k] += from.read_rows[k];
        to.read_cols[k] += from.read_cols[k];
        // The group's moves all came after any the block waits for.
        if (to.moved_first[k] == 0) to.moved_first[k] = from.moved_first[k];
        to.moved_last[k] = from.moved_last[k];
        to.pending = true;
    }
}

bool SheetFormulas::can_follow_shift(eval::InterruptCheck interrupt) {
    if (stale_ || unplain_ > 0) return false;
    if (pending_.empty()) return true;
    settle_shifts();
    // The noted changes name cells where they are now.
    return propagate(interrupt).has_value() && !stale_;
}

void SheetFormulas::follow_shift(const vm::CellShift& s) {
    if (stale_) return;
    if (queued_.size() >= kMaxQueuedShifts) return invalidate();
    queued_.push_back(s);
}

void SheetFormulas::follow_queued() {
    std::vector<vm::CellShift> shifts;
    shifts.swap(queued_);
    for (const vm::CellShift& s : shifts) apply_shift(s);
}

void SheetFormulas::walk_block(size_t b, const vm::CellShift& s, uint64_t serial, std::vector<uint32_t>& gone,
                               std::vector<uint32_t>& marked) {
    Block& blk = blocks_[b];
    settle(b);
    blk.at = blk.reads[0] = blk.reads[1] = kNoBox;
    const bool cols = s.columns;
    const uint64_t end = uint64_t{s.at} + s.count - 1;
    const auto first = static_cast<uint32_t>(b << kBlockBits);
    const auto last = static_cast<uint32_t>(std::min<size_t>(nodes_.size(), first + size_t{kBlockIds}));
    for (uint32_t id = first; id < last; ++id) {
        // The records come in order; the rectangles each points to are
        // fetched a few records ahead.
        if (id + 8 < last) __builtin_prefetch(nodes_[id + 8].reads.data());
        Node& n = nodes_[id];
        if (!n.live) continue;
        const uint32_t side = across(n.pos, cols);
        uint32_t& at = along(n.pos, cols);
        if (side >= s.band_lo && side <= s.band_hi && at >= s.at) {
            if (!s.insert && at <= end) {
                gone.push_back(id);
                continue;
            }
            at = s.insert ? at + s.count : at - s.count;
        }
        bool moved = false, lost = false, changed = false;
        for (CellRange& r : n.reads) {
            const ReadMove m = follow_read(r, s);
            if (m == ReadMove::Same) continue;
            moved = true;
            if (m == ReadMove::Gone) {
                // Read no more: the reference is #REF! now.
                r.first.row = 0;
                lost = true;
            }
            changed = changed || m != ReadMove::Translated;
        }
        if (lost) std::erase_if(n.reads, [](const CellRange& r) { return r.first.row == 0; });
        if (moved) {
            n.moved_at = serial;
            if (!n.behind) {
                n.behind = true;
                n.behind_from = serial;
            }
        }
        if (changed) marked.push_back(id);
        file_in_block(n, blk);
    }
}

void SheetFormulas::apply_shift(const vm::CellShift& s) {
    if (stale_) return;
    lookups_.follow_shift(s, [&s](const CellRange& r) { return vm::follow_shift(r, s); });
    // Positions change: the filed ones, a kept order and the boxes are made again.
    index_stale_ = true;
    ++shape_;
    const uint64_t serial = ++shift_serial_;
    reach_ = kNoBox;
    std::vector<uint32_t> gone, marked;
    // Around every cell a formula reads: a marked formula outside it has no reader.
    CellRange read_box = kNoBox;
    for (size_t g = 0; g < groups_.size(); ++g) {
        Block& grp = groups_[g];
        const bool was_pending = grp.pending;
        if (move_whole(grp, s, serial)) {
            if (!was_pending && grp.pending) ++pending_groups_;
            widen(reach_, grp.at);
            widen(read_box, grp.reads[0]);
            widen(read_box, grp.reads[1]);
            continue;
        }
        settle_group(g);
        grp.at = grp.reads[0] = grp.reads[1] = kNoBox;
        const size_t first_block = g << kGroupBits;
        const size_t last_block = std::min(blocks_.size(), first_block + kGroupBlocks);
        for (size_t b = first_block; b < last_block; ++b) {
            Block& blk = blocks_[b];
            const bool block_pending = blk.pending;
            if (!move_whole(blk, s, serial)) {
                walk_block(b, s, serial, gone, marked);
            } else if (!block_pending && blk.pending) {
                ++pending_blocks_;
            }
            widen(grp.at, blk.at);
            widen(grp.reads[0], blk.reads[0]);
            widen(grp.reads[1], blk.reads[1]);
        }
        widen(reach_, grp.at);
        widen(read_box, grp.reads[0]);
        widen(read_box, grp.reads[1]);
    }
    widen(reach_, read_box);
    for (uint32_t id : gone) remove_node(id);
    // What reads a marked formula is marked too. Few formulas read those a
    // shift marks (a total of the moved rows): a pass or two over the
    // blocks whose reads meet them finds them without filing every formula
    // again; a longer chain is followed through the index.
    std::vector<CellPos> queue;
    std::vector<CellPos> fresh;
    for (uint32_t id : marked) {
        if (nodes_[id].dirty) continue;
        mark(id, queue);
    }
    std::erase_if(queue, [&](CellPos p) { return !read_box.contains(p); });
    constexpr int kMaxScans = 2;
    for (int scan = 0; scan < kMaxScans && !queue.empty(); ++scan) {
        fresh.swap(queue);
        queue.clear();
        CellRange box = kNoBox;
        for (CellPos p : fresh) widen(box, CellRange::single(p));
        for (size_t g = 0; g < groups_.size(); ++g) {
            if (!meets(box, groups_[g].reads[0]) && !meets(box, groups_[g].reads[1])) continue;
            settle_group(g);
            const size_t last_block = std::min(blocks_.size(), (g + 1) << kGroupBits);
            for (size_t b = g << kGroupBits; b < last_block; ++b) {
                if (!meets(box, blocks_[b].reads[0]) && !meets(box, blocks_[b].reads[1])) continue;
                settle(b);
                const auto first = static_cast<uint32_t>(b << kBlockBits);
                const auto last = static_cast<uint32_t>(std::min<size_t>(nodes_.size(), first + size_t{kBlockIds}));
                for (uint32_t id = first; id < last; ++id) {
                    const Node& n = nodes_[id];
                    if (!n.live || n.dirty) continue;
                    for (const CellRange& r : n.reads) {
                        if (!meets(box, r)) continue;
                        if (std::any_of(fresh.begin(), fresh.end(), [&](CellPos p) { return r.contains(p); })) {
                            mark(id, queue);
                            break;
                        }
                    }
                }
            }
        }
    }
    if (!queue.empty()) (void)spread(queue, {});
    // dirty_ holds the marked formulas, at their new places.
    std::vector<uint32_t> ids;
    ids.swap(dirty_);
    clear_dirty();
    for (uint32_t id : ids) {
        if (!node(id).live || !node(id).dirty) continue;
        add_dirty(id);
        refresh_marked(id, s);
    }
}

void SheetFormulas::refresh_marked(uint32_t id, const vm::CellShift& s) {
    Node& n = node(id);
    if (n.needs_text) return;
    const bool was_behind = n.behind && n.behind_from < shift_serial_;
    if (n.moved_at != shift_serial_) {
        // Its references did not move now, but may have before.
        if (was_behind) {
            n.needs_text = true;
            ++needs_text_;
        }
        return;
    }
    if (was_behind) {
        n.needs_text = true;
        ++needs_text_;
        return;
    }
    // Its text was current before this shift: followed alone and parsed, it
    // gives the tree, as the cell's text will read once it follows.
    std::string text = vm::follow_shift(n.text, true, {}, s);
    auto parsed = formula::parser::parse(text, formula::parser::Refs::OnSheet);
    if (!parsed) {
        n.needs_text = true;
        ++needs_text_;
        return;
    }
    n.tree = std::make_shared<const FormulaExpr>(std::move(*parsed));
    n.text = std::move(text);
    n.behind = n.reparse = false;
    n.ahead = true;
    // The reads followed as the text did; the tree's own are the ones kept.
    std::vector<CellRange> reads;
    for (const CellRange& r : vm::extract_cell_refs(*n.tree)) {
        CellRange part;
        if (vm::on_sheet_part(r, part)) reads.push_back(part);
    }
    if (reads != n.reads) {
        for (const CellRange& r : reads) widen(reach_, r);
        n.reads = std::move(reads);
        widen_block(id);
    }
}

Result<void> SheetFormulas::texts_followed(eval::InterruptCheck interrupt) {
    settle_shifts();
    if (stale_) return {};
    // The formulas behind take their cells' texts now, their trees parsed
    // when next computed: a catch-up after many shifts parses none of the
    // formulas it leaves alone. The others' texts did not change.
    constexpr uint32_t kStep = 256;
    for (uint32_t id = 0; id < nodes_.size(); ++id) {
        if (id % kStep == 0) {
            // Stopped, the record is built again from the texts.
            if (auto r = eval::charge_work(interrupt, kStep); !r) {
                invalidate();
                return r;
            }
        }
        Node& n = node(id);
        if (!n.live || !(n.behind || n.needs_text || n.ahead)) continue;
        auto cell = cells_->find(n.pos);
        if (cell == cells_->end() || !cell->second.formula) {
            invalidate();
            return {};
        }
        if (n.ahead && !n.behind && !n.needs_text && n.text == *cell->second.formula) {
            n.ahead = false;
            continue;
        }
        n.text = *cell->second.formula;
        n.reparse = true;
        n.behind = n.ahead = false;
        if (n.needs_text) {
            n.needs_text = false;
            --needs_text_;
        }
    }
    return {};
}

void SheetFormulas::fresh_trees(std::vector<uint32_t>& ids) {
    std::erase_if(ids, [&](uint32_t id) {
        Node& n = node(id);
        if (!n.reparse) return false;
        auto parsed = formula::parser::parse(n.text, formula::parser::Refs::OnSheet);
        // As when the record is built: a text that no longer parses leaves
        // its cell with the value it has.
        if (!parsed) {
            remove_node(id);
            return true;
        }
        n.tree = std::make_shared<const FormulaExpr>(std::move(*parsed));
        n.reparse = false;
        return false;
    });
}

Result<void> SheetFormulas::rebuild(eval::InterruptCheck interrupt) {
    // Trees of texts that did not change are kept. The old records are
    // found through their position index, not copied into a map of their
    // own: a million formulas cost no million allocations before the first
    // interrupt check, nor after a stop.
    settle_all();
    if (index_stale_) {
        // Filed where they were before the shifts followed since: a record
        // found there would lend its reads to the formula that moved in.
        by_pos_.clear();
        for (uint32_t id = 0; id < nodes_.size(); ++id)
            if (nodes_[id].live) by_pos_.set(nodes_[id].pos, id);
    }
    std::vector<Node> old = std::move(nodes_);
    vm::PosIds old_ids = std::move(by_pos_);
    nodes_.clear();
    blocks_.clear();
    pending_blocks_ = 0;
    groups_.clear();
    pending_groups_ = 0;
    free_.clear();
    retired_.clear();
    // Every id now names another formula, or none: a kept order is void.
    ++shape_;
    by_pos_.clear();
    readers_.clear();
    seen_by_.clear();
    seen_filed_ = seen_held_ = 0;
    lookups_.clear();
    reach_ = kNoBox;
    dynamic_.clear();
    clear_dirty();
    pending_.clear();
    kept_ = 0;
    index_stale_ = false;
    queued_.clear();
    unplain_ = needs_text_ = 0;
    clean_.clear();
    clean_known_ = true;
    for (const auto& [pos, cell] : *cells_) {
        // Stopped here, the record stays stale and is built again next time.
        // The value cells walked past count too: a sheet may hold millions.
        TRY_VOID(eval::charge_work(interrupt, cell.formula ? 16 : 1));
        if (!cell.formula) continue;
        const uint32_t old_id = old_ids.find(pos);
        if (old_id != vm::PosIds::kNone && old[old_id].text == *cell.formula && !old[old_id].reparse) {
            Node& o = old[old_id];
            const uint32_t id = add_node(pos, std::move(o.text), std::move(o.tree), std::move(o.reads), o.dynamic,
                                         o.plain, kept_units(cell.value));
            // What it read last time orders it until it runs again.
            set_seen(id, std::move(o.seen));
            continue;
        }
        // The record it replaces goes now, counted with the formula.
        if (old_id != vm::PosIds::kNone) old[old_id] = Node{};
        auto tree = formula::parser::parse(*cell.formula, formula::parser::Refs::OnSheet);
        if (!tree) continue;  // no longer parses: the cell keeps its value
        auto shared = std::make_shared<const FormulaExpr>(std::move(*tree));
        std::vector<CellRange> reads;
        for (const CellRange& r : vm::extract_cell_refs(*shared)) {
            CellRange part;
            if (vm::on_sheet_part(r, part)) reads.push_back(part);
        }
        // Seeing places is the rarer property, and every dynamic formula has it.
        const bool plain = !vm::sees_places(*shared);
        const bool dynamic = !plain && vm::is_dynamic(*shared);
        add_node(pos, *cell.formula, std::move(shared), std::move(reads), dynamic, plain, kept_units(cell.value));
    }
    stale_ = false;
    return {};
}

template <class Fn>
void SheetFormulas::for_each_node_in(const CellRange& area, Fn&& fn) const {
    const CellRange r = area.normalised();
    if (r.cell_count() <= by_pos_.size()) {
        r.for_each_cell([&](CellPos p) {
            if (const uint32_t id = by_pos_.find(p); id != vm::PosIds::kNone) fn(id);
        });
        return;
    }
    std::vector<uint32_t> inside;
    by_pos_.for_each([&](CellPos pos, uint32_t id) {
        if (r.contains(pos)) inside.push_back(id);
    });
    for (uint32_t id : inside) fn(id);
}

template <class Fn>
void SheetFormulas::for_each_seen_reader(CellPos p, Fn&& fn) const {
    seen_by_.for_each_reader(p, [&](uint32_t id) {
        const Node& n = node(id);
        if (n.live && std::any_of(n.seen.begin(), n.seen.end(), [&](const CellRange& r) { return r.contains(p); }))
            fn(id);
    });
}

void SheetFormulas::set_seen(uint32_t id, std::vector<CellRange> blocks) {
    Node& n = node(id);
    seen_held_ = seen_held_ - n.seen.size() + blocks.size();
    n.seen = std::move(blocks);
    n.order_reads.clear();
    if (!n.seen.empty()) {
        n.order_reads = n.reads;
        n.order_reads.insert(n.order_reads.end(), n.seen.begin(), n.seen.end());
    }
    for (const CellRange& r : n.seen) seen_by_.insert(r, id);
    seen_filed_ += n.seen.size();
    if (seen_filed_ <= std::max(kMinSweep, 2 * seen_held_)) return;
    seen_by_.clear();
    seen_filed_ = 0;
    for (uint32_t d : dynamic_) {
        if (!node(d).live) continue;
        for (const CellRange& r : node(d).seen) seen_by_.insert(r, d);
        seen_filed_ += node(d).seen.size();
    }
}

void SheetFormulas::changed(const CellRange& area, eval::InterruptCheck interrupt) {
    settle_shifts();
    lookups_.changed(area);
    if (stale_) return;
    const CellRange a = area.normalised();
    if (dynamic_.empty() && !meets(reach_, a)) return;
    // Stopped there, the caller's own check point reports the stop.
    if (pending_.size() >= kMaxPending) (void)propagate(interrupt);
    pending_.push_back(area);
}

void SheetFormulas::mark(uint32_t id, std::vector<CellPos>& queue) {
    Node& n = node(id);
    if (n.dirty || !n.live) return;
    n.dirty = true;
    add_dirty(id);
    queue.push_back(n.pos);
}

void SheetFormulas::note_clean(uint32_t id) {
    if (!clean_known_) return;
    if (clean_.size() < kMaxClean) {
        clean_.push_back(id);
    } else {
        clean_known_ = false;
        clean_.clear();
    }
}

void SheetFormulas::know_clean() {
    clean_.clear();
    clean_known_ = true;
    for (uint32_t id = 0; id < nodes_.size() && clean_known_; ++id)
        if (node(id).live && !node(id).dirty) note_clean(id);
}

void SheetFormulas::add_dirty(uint32_t id) {
    dirty_.push_back(id);
    widen(dirty_box_, CellRange::single(node(id).pos));
}

void SheetFormulas::clear_dirty() {
    dirty_.clear();
    dirty_box_ = kNoBox;
}

Result<void> SheetFormulas::propagate(eval::InterruptCheck interrupt) {
    if (pending_.empty()) return {};
    ensure_index();
    // Stopped halfway, what the changes reach is not known: every formula
    // is looked at again at the next update.
    auto stopped = [&](Result<void> r) {
        if (!r) stale_ = true;
        return r;
    };
    std::vector<CellPos> queue;
    for (const CellRange& area : pending_) {
        // Formula cells overwritten or cleared there are formulas no more.
        std::vector<uint32_t> gone;
        for_each_node_in(area, [&](uint32_t id) {
            auto cell = cells_->find(node(id).pos);
            if (cell == cells_->end() || cell->second.formula != node(id).text) gone.push_back(id);
        });
        for (uint32_t id : gone) remove_node(id);
        uint64_t reached = 0;
        CellRange part;
        if (vm::on_sheet_part(area, part)) {
            if (clean_known_) {
                // Only a formula not yet marked can be marked: the few
                // known are tested, not every reader of the area.
                for (uint32_t id : clean_) {
                    const Node& n = node(id);
                    ++reached;
                    if (n.live && !n.dirty &&
                        std::ranges::any_of(n.reads, [&](const CellRange& r) { return meets(r, part); }))
                        mark(id, queue);
                }
                std::erase_if(clean_, [&](uint32_t id) { return !node(id).live || node(id).dirty; });
            } else {
                readers_.for_each_overlapping(part, [&](uint32_t id) {
                    ++reached;
                    mark(id, queue);
                });
                // As many readers visited as there are formulas: listing
                // those left unmarked costs no more, and lets the next
                // changes test just them.
                if (reached >= by_pos_.size()) know_clean();
            }
        }
        TRY_VOID(stopped(eval::charge_work(interrupt, gone.size() + reached + 1)));
    }
    pending_.clear();
    // Formulas that read cells they do not name may read any changed cell.
    for (uint32_t id : dynamic_) mark(id, queue);
    return spread(queue, interrupt);
}

Result<void> SheetFormulas::spread(std::vector<CellPos>& queue, eval::InterruptCheck interrupt) {
    ensure_index();
    while (!queue.empty()) {
        const CellPos p = queue.back();
        queue.pop_back();
        if (p.row == 0 || p.col == 0 || p.row > kMaxRow || p.col > kMaxCol) continue;
        uint64_t reached = 1;
        auto reach = [&](uint32_t id) {
            ++reached;
            mark(id, queue);
        };
        readers_.for_each_reader(p, reach);
        for_each_seen_reader(p, reach);
        if (auto r = eval::charge_work(interrupt, reached); !r) {
            stale_ = true;
            return r;
        }
    }
    return {};
}

bool SheetFormulas::reads_stale(const std::vector<CellRange>& reads, bool dynamic) const {
    if (dirty_.empty()) return false;
    if (dynamic) return true;
    for (const CellRange& r : reads) {
        if (!meets(dirty_box_, r)) continue;
        if (r.cell_count() <= dirty_.size()) {
            bool hit = false;
            for_each_node_in(r, [&](uint32_t id) { hit = hit || node(id).dirty; });
            if (hit) return true;
        } else {
            for (uint32_t id : dirty_)
                if (node(id).live && node(id).dirty && r.contains(node(id).pos)) return true;
        }
    }
    return false;
}

std::vector<vm::FormulaEntry> SheetFormulas::entries_of(const std::vector<uint32_t>& ids) const {
    std::vector<vm::FormulaEntry> entries;
    entries.reserve(ids.size());
    for (uint32_t id : ids) {
        const Node& n = node(id);
        // The order needs only the rectangles: no tree is shared for it.
        entries.push_back({n.pos.row, n.pos.col, nullptr, n.dynamic, n.seen.empty() ? &n.reads : &n.order_reads});
    }
    return entries;
}

Result<void> SheetFormulas::compute(const std::vector<uint32_t>& ids, eval::InterruptCheck interrupt) {
    const vm::EvalOrder plan = TRY(vm::topo_sort_formulas(entries_of(ids), interrupt));
    for (uint32_t id : ids) {
        node(id).dirty = false;
        note_clean(id);
    }
    return run_and_check(ids, plan, interrupt);
}

Result<void> SheetFormulas::run_and_check(const std::vector<uint32_t>& ids, const vm::EvalOrder& plan,
                                          eval::InterruptCheck interrupt) {
    over_room_ = false;
    PassNews news;
    TRY_VOID(run_plan(ids, plan, interrupt, news));
    // A few passes at most: what a dynamic formula reads may change at every pass.
    constexpr int kMaxPasses = 4;
    std::vector<bool> cycles;
    for (int pass = 1; pass < kMaxPasses && news.replan; ++pass) {
        vm::EvalOrder again = TRY(vm::topo_sort_formulas(entries_of(ids), interrupt));
        const std::vector<bool>& before = pass == 1 ? plan.on_cycle : cycles;
        if (again.on_cycle == before && !news.misordered) break;
        news = {};
        TRY_VOID(run_plan(ids, again, interrupt, news));
        cycles = std::move(again.on_cycle);
    }
    if (over_room_) return fail(std::string(kTooManyKept));
    return {};
}

Result<void> SheetFormulas::compute_all(eval::InterruptCheck interrupt) {
    std::vector<uint32_t> behind;
    for (uint32_t id = 0; id < nodes_.size(); ++id)
        if (node(id).live && node(id).reparse) behind.push_back(id);
    fresh_trees(behind);
    if (full_shape_ != shape_) {
        full_ids_.clear();
        for (uint32_t id = 0; id < nodes_.size(); ++id)
            if (node(id).live) full_ids_.push_back(id);
        full_plan_ = TRY(vm::topo_sort_formulas(entries_of(full_ids_), interrupt));
        full_shape_ = shape_;
    }
    // Every formula is computed now: no pass marks them all first; the
    // marks left by changes go, and a failure marks what it leaves.
    for (uint32_t id : dirty_) {
        node(id).dirty = false;
        note_clean(id);
    }
    clear_dirty();
    // New blocks read while running change the shape: the kept order is
    // made again next time, and stays as it is while it runs.
    return run_and_check(full_ids_, full_plan_, interrupt);
}

bool SheetFormulas::note_blocks(uint32_t id, std::vector<CellRange>& blocks, bool on_cycle) {
    std::erase_if(blocks, [](CellRange& r) { return !vm::on_sheet_part(r, r); });
    std::sort(blocks.begin(), blocks.end(), [](const CellRange& a, const CellRange& b) {
        return std::tie(a.first.row, a.first.col, a.last.row, a.last.col) <
               std::tie(b.first.row, b.first.col, b.last.row, b.last.col);
    });
    blocks.erase(std::unique(blocks.begin(), blocks.end()), blocks.end());
    if (blocks.size() > kMaxSeenBlocks) {
        CellRange box = blocks[kMaxSeenBlocks - 1];
        for (size_t k = kMaxSeenBlocks; k < blocks.size(); ++k) {
            box.first = {std::min(box.first.row, blocks[k].first.row), std::min(box.first.col, blocks[k].first.col)};
            box.last = {std::max(box.last.row, blocks[k].last.row), std::max(box.last.col, blocks[k].last.col)};
        }
        blocks.resize(kMaxSeenBlocks);
        blocks.back() = box;
    }
    Node& n = node(id);
    n.seen_known = true;
    if (blocks == n.seen) return false;
    set_seen(id, blocks);
    // A kept full order no longer holds.
    ++shape_;
    // A formula the order put on a cycle may have left it.
    if (on_cycle) return true;
    bool other = false;
    for (const CellRange& r : n.seen) for_each_node_in(r, [&](uint32_t j) { other = other || j != id; });
    return other;
}

bool SheetFormulas::keep_value(Node& n, Variant& slot, Variant v) {
    const uint64_t elements = kept_units(v);
    if (elements > n.kept && kept_ - n.kept + elements > room_) {
        kept_ -= n.kept;
        n.kept = 0;
        slot = Variant(ExcelError::Value);
        return false;
    }
    kept_ = kept_ - n.kept + elements;
    n.kept = elements;
    slot = std::move(v);
    return true;
}

Result<void> SheetFormulas::run_plan(const std::vector<uint32_t>& ids, const vm::EvalOrder& plan,
                                     eval::InterruptCheck interrupt, PassNews& news) {
    std::vector<CellRange> blocks;
    const std::vector<uint32_t>& order = plan.run_order();
    const size_t count = order.size();
    // Each formula's step in this pass, by id, made when first asked.
    std::vector<uint32_t> step_of;
    constexpr uint32_t kNotInPass = UINT32_MAX;
    auto computed_later = [&](size_t k, uint32_t self) {
        if (step_of.empty()) {
            step_of.assign(nodes_.size(), kNotInPass);
            for (size_t j = 0; j < count; ++j) step_of[ids[order[j]]] = static_cast<uint32_t>(j);
        }
        bool later = false;
        for (const CellRange& r : node(self).seen)
            for_each_node_in(r, [&](uint32_t j) { later = later || (step_of[j] != kNotInPass && step_of[j] > k); });
        return later;
    };
    for (size_t k = 0; k < count; ++k) {
        // The order jumps about the list of formulas: fetch the records of
        // those coming next, and their trees a little later, ahead of use.
        // The cells each reads and its own are fetched likewise: slots first, entries next.
        if (k + 16 < count) __builtin_prefetch(&node(ids[order[k + 16]]));
        if (k + 8 < count) {
            const Node& next = node(ids[order[k + 8]]);
            __builtin_prefetch(next.tree.get());
            cells_->prefetch(next.pos);
            for (size_t r = 0; r < next.reads.size() && r < 2; ++r) cells_->prefetch(next.reads[r].first);
        }
        if (k + 4 < count) {
            const Node& next = node(ids[order[k + 4]]);
            cells_->prefetch_entry(next.pos);
            for (size_t r = 0; r < next.reads.size() && r < 2; ++r) cells_->prefetch_entry(next.reads[r].first);
        }
        const uint32_t i = order[k];
        Node& n = node(ids[i]);
        const bool on_cycle = plan.on_cycle[i];
        if (on_cycle && !n.dynamic) {
            auto cell = cells_->find(n.pos);
            if (cell != cells_->end()) keep_value(n, cell->second.value, Variant(kCycleError));
            lookups_.changed(CellRange::single(n.pos));
            continue;
        }
        eval::EvalCtx ctx{*cells_, n.pos, interrupt};
        ctx.lookups = &lookups_;
        // A dynamic formula on a cycle runs all the same, only to learn
        // what it reads now: the cycle may be gone at the next pass.
        if (n.dynamic) [[unlikely]] {
            blocks.clear();
            ctx.blocks_read = &blocks;
        }
        // Each formula counts, so that a pass over many that read nothing
        // reaches the check too.
        Result<Variant> v = Variant();
        if (auto go_on = eval::charge_work(interrupt, 1); !go_on) {
            v = fail(std::move(go_on).error());
        } else {
            v = eval::evaluate(*n.tree, ctx);
            vm::settle_cell_value(v, ctx);
        }
        if (!v) {
            // What was not computed stays to be computed.
            clear_dirty();
            for (size_t rest = k; rest < count; ++rest) {
                const uint32_t id = ids[order[rest]];
                node(id).dirty = true;
                add_dirty(id);
            }
            return fail(std::move(v).error());
        }
        // Only a dynamic formula can read its own cell here: any other
        // that names it is on a cycle, and was not evaluated.
        if (n.dynamic) [[unlikely]] {
            if (note_blocks(ids[i], blocks, on_cycle)) {
                news.replan = true;
                if (!on_cycle && !news.misordered) news.misordered = computed_later(k, ids[i]);
            }
            if (on_cycle || ctx.read_self) *v = Variant(kCycleError);
        }
        lookups_.changed(CellRange::single(n.pos));
        auto cell = cells_->find(n.pos);
        if (cell == cells_->end()) continue;
        // Most values are no list and no long text, in a cell that held none.
        if (n.kept == 0 && keeps_nothing(*v))
            cell->second.value = std::move(*v);
        else if (!keep_value(n, cell->second.value, std::move(*v)))
            over_room_ = true;
    }
    clear_dirty();
    return {};
}

Result<void> SheetFormulas::recount(eval::InterruptCheck interrupt) {
    // Shifts waiting are followed when changes noted since need them.
    if (!pending_.empty()) settle_shifts();
    // Formula cells overwritten or cleared since are formulas no more.
    if (!stale_) TRY_VOID(propagate(interrupt));
    if (!stale_) return {};
    TRY_VOID(rebuild(interrupt));
    // Every value may be stale; the next update computes them all.
    mark_all();
    return {};
}

void SheetFormulas::mark_all() {
    clear_dirty();
    clean_.clear();
    clean_known_ = true;
    for (uint32_t id = 0; id < nodes_.size(); ++id) {
        if (!node(id).live) continue;
        node(id).dirty = true;
        add_dirty(id);
    }
}

Result<void> SheetFormulas::update(eval::InterruptCheck interrupt) {
    settle_shifts();
    if (needs_text_ > 0) stale_ = true;
    if (!stale_) TRY_VOID(propagate(interrupt));
    // A propagation stopped halfway leaves the record stale, too.
    if (stale_) {
        TRY_VOID(rebuild(interrupt));
        return compute_all(interrupt);
    }
    if (dirty_.empty()) return {};
    std::vector<uint32_t> ids(dirty_.size());
    size_t kept_ids = 0;
    for (uint32_t id : dirty_)
        if (node(id).live && node(id).dirty) ids[kept_ids++] = id;
    ids.resize(kept_ids);
    fresh_trees(ids);
    return compute(ids, interrupt);
}

Result<void> SheetFormulas::recalculate(eval::InterruptCheck interrupt) {
    settle_shifts();
    if (needs_text_ > 0) stale_ = true;
    if (!stale_) TRY_VOID(propagate(interrupt));
    if (stale_) TRY_VOID(rebuild(interrupt));
    return compute_all(interrupt);
}

Result<void> SheetFormulas::recalculate_area(const CellRange& area, eval::InterruptCheck interrupt) {
    settle_shifts();
    ensure_index();
    if (needs_text_ > 0) stale_ = true;
    if (!stale_) TRY_VOID(propagate(interrupt));
    if (stale_) {
        TRY_VOID(rebuild(interrupt));
        // Every value may be stale; the next update computes them all.
        mark_all();
    }
    std::vector<uint32_t> ids;
    for_each_node_in(area, [&](uint32_t id) { ids.push_back(id); });
    fresh_trees(ids);
    // Those computed here keep their marks: what they read may itself be stale.
    std::vector<uint32_t> saved = dirty_;
    std::vector<bool> was(ids.size());
    for (size_t k = 0; k < ids.size(); ++k) was[k] = node(ids[k]).dirty;
    auto r = compute(ids, interrupt);
    clear_dirty();
    for (uint32_t id : saved) add_dirty(id);
    for (size_t k = 0; k < ids.size(); ++k) {
        node(ids[k]).dirty = was[k];
        if (!was[k]) note_clean(ids[k]);
    }
    return r;
}

Result<void> SheetFormulas::store(CellPos pos, std::string_view text, bool automatic, eval::InterruptCheck interrupt) {
    settle_shifts();
    ensure_index();
    // Values are computed from trees that follow the shifts: a formula still
    // waiting for its text has the record built again.
    if (needs_text_ > 0) stale_ = true;
    std::shared_ptr<const FormulaExpr> tree;
    std::vector<CellRange> reads;
    bool dynamic = false, plain = true;
    uint32_t at = by_pos_.find(pos);
    if (!stale_ && at != vm::PosIds::kNone && node(at).text == text && !node(at).reparse) {
        const Node& n = node(at);
        tree = n.tree;
        reads = n.reads;
        dynamic = n.dynamic;
        plain = n.plain;
    } else {
        auto parsed = formula::parser::parse(text, formula::parser::Refs::OnSheet);
        if (!parsed) return fail(std::move(parsed).error());
        if (auto name = eval::uncallable_name(*parsed)) return fail(eval::uncallable_message(*name));
        tree = std::make_shared<const FormulaExpr>(std::move(*parsed));
        for (const CellRange& r : vm::extract_cell_refs(*tree)) {
            CellRange part;
            if (vm::on_sheet_part(r, part)) reads.push_back(part);
        }
        plain = !vm::sees_places(*tree);
        dynamic = !plain && vm::is_dynamic(*tree);
    }
    if (automatic) {
        if (stale_) {
            TRY_VOID(update(interrupt));
        } else {
            TRY_VOID(propagate(interrupt));
            // The cells it finds while running are looked at once it has run.
            if (stale_ || reads_stale(reads, false)) TRY_VOID(update(interrupt));
        }
    } else {
        // What the sheet's formula cells keep is counted before more is added.
        TRY_VOID(recount(interrupt));
    }
    // The target still holds its previous content while the formula runs.
    std::vector<CellRange> blocks;
    bool read_self = false;
    auto run = [&]() {
        eval::EvalCtx ctx{*cells_, pos, interrupt};
        ctx.lookups = &lookups_;
        blocks.clear();
        if (dynamic) ctx.blocks_read = &blocks;
        auto evaluated = eval::evaluate(*tree, ctx);
        vm::settle_cell_value(evaluated, ctx);
        read_self = ctx.read_self;
        return evaluated;
    };
    Result<Variant> evaluated = run();
    // A cell found while running that holds a formula not yet brought up to
    // date: once more, after the update. Known beforehand, every stale
    // formula would be computed before each dynamic one stored.
    if (evaluated && automatic && !stale_ && reads_stale(blocks, false)) {
        TRY_VOID(update(interrupt));
        evaluated = run();
    }
    Variant value = TRY(std::move(evaluated));
    if (read_self) value = Variant(kCycleError);
    const uint64_t elements = kept_units(value);
    if (elements > 0) {
        const uint32_t old = stale_ ? vm::PosIds::kNone : by_pos_.find(pos);
        const uint64_t before = old == vm::PosIds::kNone ? 0 : node(old).kept;
        if (elements > before && kept_ - before + elements > room_) return fail(std::string(kTooManyKept));
    }
    cells_->insert_or_assign(pos, CellContent{std::string(text), std::move(value)});
    lookups_.changed(CellRange::single(pos));
    // Stopped from here on, the record is left stale (all is looked at
    // again); the caller's own check point reports the stop.
    if (stale_ || !propagate(interrupt)) return {};
    // A formula stored over another one replaces it; its readers (and the
    // formula itself, when it reads its own cell) are now stale.
    at = by_pos_.find(pos);
    if (at != vm::PosIds::kNone) remove_node(at);
    at = add_node(pos, std::string(text), std::move(tree), std::move(reads), dynamic, plain, elements);
    if (dynamic) (void)note_blocks(at, blocks, false);
    // Its readers are marked at once: the cell holds the formula just added,
    // so there is nothing for a later propagate to check there. The spread
    // from its cell reaches the formulas naming it and the dynamic formulas
    // whose blocks read last time hold it, as it does from each it marks.
    std::vector<CellPos> queue{pos};
    // So are the dynamic formulas that change on their own or have not run
    // since they were filed: storing a row of them costs each once, not
    // each again.
    if (deferred_) {
        deferred_marks_ = true;
    } else {
        for (uint32_t id : dynamic_) {
            const Node& d = node(id);
            if (d.changes_alone || !d.seen_known) mark(id, queue);
        }
    }
    (void)spread(queue, interrupt);
    return {};
}

Result<void> SheetFormulas::end_deferred(eval::InterruptCheck interrupt) {
    settle_shifts();
    deferred_ = false;
    if (!std::exchange(deferred_marks_, false) || stale_) return {};
    // Any of the cells filled may be one a dynamic formula reads.
    std::vector<CellPos> queue;
    for (uint32_t id : dynamic_) mark(id, queue);
    return spread(queue, interrupt);
}

}  // namespace morvane
