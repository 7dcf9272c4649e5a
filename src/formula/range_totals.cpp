// Running totals of ranges and the cache that keeps them.
#include "formula/range_totals.h"

#include <algorithm>
#include <cmath>

#include "formula/args.h"
#include "formula/eval.h"

namespace morvane::eval {

namespace {

// Below this many cells a range is read as quickly as its totals are asked.
constexpr uint64_t kMinCells = 32;
// Ranges followed at once, with totals or waiting for their second use.
constexpr size_t kMaxEntries = 64;
// Positions all totals of a sheet hold together (40 bytes each).
constexpr size_t kMaxHeld = size_t{1} << 22;
// Uses of a range no totals will serve (too large to hold).
constexpr uint32_t kNeverKept = UINT32_MAX;
// Lists of ranges whose criteria results are kept at once, and results kept
// for one list.
constexpr size_t kMaxGroups = 64;
constexpr size_t kMaxResults = 1 << 16;

bool meets(const CellRange& x, const CellRange& r) {
    return x.first.row <= r.last.row && r.first.row <= x.last.row && x.first.col <= r.last.col &&
           r.first.col <= x.last.col;
}

bool single_column(const CellRange& r) { return r.first.col == r.last.col; }

}  // namespace

Result<std::unique_ptr<RunningTotals>> RunningTotals::build(const CellRange& range, const EvalCtx& ctx) {
    auto out = std::make_unique<RunningTotals>();
    RunningTotals& t = *out;
    double sum = 0, min = 0, max = 0;
    uint64_t numbers = 0;
    // Each value as SUM, AVERAGE, MIN, MAX and COUNT read it from a range.
    for (const StoredCell& c : TRY(stored_rows(range, ctx))) {
        const Variant& v = c.value();
        if (v.is_empty()) continue;
        std::optional<double> x;
        if (v.is_int()) {
            x = static_cast<double>(v.as_int());
        } else if (v.is_float()) {
            x = v.as_float();
        } else if (Result<std::optional<double>> n = aggregate_number(v, ValueSource::Range); !n) {
            if (t.error_at_ == UINT64_MAX) {
                t.error_at_ = c.index;
                t.error_ = std::move(n).error();
            }
        } else {
            x = *n;
        }
        if (x) {
            sum += *x;
            // fmax and fmin pass over a NaN.
            max = numbers ? std::fmax(max, *x) : *x;
            min = numbers ? std::fmin(min, *x) : *x;
            ++numbers;
        }
        t.positions_.push_back(c.index);
        t.sums_.push_back(sum);
        t.mins_.push_back(min);
        t.maxs_.push_back(max);
        t.numbers_.push_back(numbers);
    }
    return out;
}

Result<Variant> RunningTotals::answer(AggregateFn fn, uint64_t limit) const {
    const auto k = static_cast<size_t>(std::ranges::lower_bound(positions_, limit) - positions_.begin());
    const uint64_t numbers = k ? numbers_[k - 1] : 0;
    switch (fn) {
        case AggregateFn::Count: return Variant(static_cast<int64_t>(numbers));
        case AggregateFn::CountA: return Variant(static_cast<int64_t>(k));
        default: break;
    }
    if (error_at_ < limit) return fail(error_);
    switch (fn) {
        case AggregateFn::Sum: return number_variant(k ? sums_[k - 1] : 0);
        case AggregateFn::Average:
            if (numbers == 0) return Variant(ExcelError::DivZero);
            return Variant(sums_[k - 1] / static_cast<double>(numbers));
        case AggregateFn::Min: return number_variant(numbers ? mins_[k - 1] : 0);
        case AggregateFn::Max: return number_variant(numbers ? maxs_[k - 1] : 0);
        default: return Variant();
    }
}

Result<std::optional<Variant>> RangeTotalsCache::answer(AggregateFn fn, const CellRange& range, const EvalCtx& ctx) {
    using Answer = std::optional<Variant>;
    const uint64_t area = range.cell_count();
    // A column range growing from a fixed first cell is answered from the
    // totals of the column below that cell, once two lengths were seen.
    const CellRange below{range.first, {kMaxRow, range.first.col}};
    auto it = std::ranges::find_if(entries_, [&](const Entry& e) { return e.range == range; });
    if (it == entries_.end() && single_column(range))
        it = std::ranges::find_if(entries_, [&](const Entry& e) { return e.range == below; });
    if (it == entries_.end()) {
        if (area < kMinCells) return Answer();
        const bool grows = single_column(range) && std::ranges::any_of(entries_, [&](const Entry& e) {
                               return single_column(e.range) && e.range.first == range.first;
                           });
        if (entries_.size() >= kMaxEntries) {
            // A range still waiting for its second use goes first.
            auto doomed = std::ranges::find_if(entries_, [](const Entry& e) { return !e.totals; });
            if (doomed == entries_.end()) doomed = entries_.begin();
            if (doomed->totals) held_ -= doomed->totals->size();
            entries_.erase(doomed);
        }
        entries_.push_back(Entry{grows ? below : range, 1, nullptr});
        widen_box(entries_.back().range);
        return Answer();
    }
    const uint64_t limit = it->range == range ? area : range.rows();
    if (!it->totals) {
        if (it->uses == kNeverKept || ++it->uses < 2) return Answer();
        std::unique_ptr<RunningTotals> built = TRY(RunningTotals::build(it->range, ctx));
        if (built->size() > kMaxHeld) {
            it->uses = kNeverKept;
            return Answer();
        }
        // Past what the sheet's totals may hold, the others make room.
        if (held_ + built->size() > kMaxHeld) {
            for (Entry& e : entries_) e.totals.reset();
            held_ = 0;
        }
        held_ += built->size();
        it->totals = std::move(built);
    }
    TRY_VOID(charge_cells(ctx, 1));
    return Answer(TRY(it->totals->answer(fn, limit)));
}

uint64_t CriteriaResults::hash_of(std::string_view fn, const std::vector<CellRange>& ranges) {
    uint64_t h = 0xcbf29ce484222325ULL;
    auto mix = [&h](uint64_t v) { h = (h ^ v) * 0x100000001b3ULL; };
    for (char c : fn) mix(static_cast<unsigned char>(c));
    for (const CellRange& r : ranges) {
        mix((uint64_t{r.first.row} << 32) | r.first.col);
        mix((uint64_t{r.last.row} << 32) | r.last.col);
    }
    return h;
}

const CriteriaResults::Group* CriteriaResults::group(uint64_t hash, std::string_view fn,
                                                     const std::vector<CellRange>& ranges) const {
    for (const Group& g : groups_)
        if (g.hash == hash && g.fn == fn && g.ranges == ranges) return &g;
    return nullptr;
}

const Variant* CriteriaResults::find(std::string_view fn, const std::vector<CellRange>& ranges,
                                     const std::string& values) const {
    const Group* g = group(hash_of(fn, ranges), fn, ranges);
    if (!g) return nullptr;
    auto it = g->results.find(values);
    return it == g->results.end() ? nullptr : &it->second;
}

void CriteriaResults::remember(std::string_view fn, const std::vector<CellRange>& ranges, std::string values,
                               Variant result) {
    const uint64_t hash = hash_of(fn, ranges);
    auto* g = const_cast<Group*>(group(hash, fn, ranges));
    if (!g) {
        Group fresh{hash, std::string(fn), ranges, {{UINT32_MAX, UINT32_MAX}, {0, 0}}, {}};
        for (const CellRange& r : ranges) {
            fresh.box.first = {std::min(fresh.box.first.row, r.first.row), std::min(fresh.box.first.col, r.first.col)};
            fresh.box.last = {std::max(fresh.box.last.row, r.last.row), std::max(fresh.box.last.col, r.last.col)};
        }
        if (groups_.size() < kMaxGroups) {
            groups_.push_back(std::move(fresh));
            g = &groups_.back();
        } else {
            // Replaced in turn, in place: no other group moves.
            next_out_ %= groups_.size();
            g = &groups_[next_out_++];
            *g = std::move(fresh);
        }
    }
    if (g->results.size() >= kMaxResults) g->results.clear();
    g->results.insert_or_assign(std::move(values), std::move(result));
}

void CriteriaResults::changed(const CellRange& area) {
    if (groups_.empty()) return;
    const CellRange a = area.normalised();
    std::erase_if(groups_, [&](const Group& g) {
        if (!meets(g.box, a)) return false;
        return std::ranges::any_of(g.ranges, [&](const CellRange& r) { return meets(r, a); });
    });
}

void RangeTotalsCache::widen_box(const CellRange& r) {
    box_.first = {std::min(box_.first.row, r.first.row), std::min(box_.first.col, r.first.col)};
    box_.last = {std::max(box_.last.row, r.last.row), std::max(box_.last.col, r.last.col)};
}

void RangeTotalsCache::changed(const CellRange& area) {
    const CellRange a = area.normalised();
    if (entries_.empty() || !meets(box_, a)) return;
    std::erase_if(entries_, [&](const Entry& e) {
        if (!meets(e.range, a)) return false;
        if (e.totals) held_ -= e.totals->size();
        return true;
    });
    box_ = {{UINT32_MAX, UINT32_MAX}, {0, 0}};
    for (const Entry& e : entries_) widen_box(e.range);
}

void RangeTotalsCache::clear() {
    entries_.clear();
    box_ = {{UINT32_MAX, UINT32_MAX}, {0, 0}};
    held_ = 0;
}

}  // namespace morvane::eval
