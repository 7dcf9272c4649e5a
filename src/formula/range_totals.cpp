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
// Positions all totals of a sheet hold together (about 50 bytes each).
constexpr size_t kMaxHeld = size_t{1} << 22;
// Positions in one run of a range's totals: removing positions costs their
// run and a step for each run after it.
constexpr size_t kRun = 512;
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
    // Each value as SUM, AVERAGE, MIN, MAX and COUNT read it from a range.
    for (const StoredCell& c : TRY(stored_rows(range, ctx))) {
        const Variant& v = c.value();
        if (v.is_empty()) continue;
        std::optional<double> x;
        Kind kind = Kind::Other;
        if (v.is_int()) {
            x = static_cast<double>(v.as_int());
        } else if (v.is_float()) {
            x = v.as_float();
        } else if (Result<std::optional<double>> n = aggregate_number(v, ValueSource::Range); !n) {
            kind = Kind::Error;
            t.errors_.emplace_back(c.index, std::move(n).error());
        } else {
            x = *n;
        }
        if (x) {
            kind = Kind::Number;
            ++t.all_numbers_;
            if (t.exact_) {
                const double m = t.magnitude_ + std::fabs(*x);
                // Whole numbers summing to at most 2^52 in magnitude: each
                // partial sum is exact, whatever the order.
                if (*x != std::trunc(*x) || !(m <= 0x1p52)) {
                    t.exact_ = false;
                } else {
                    t.magnitude_ = m;
                    t.total_ += *x;
                }
            }
        }
        if (t.runs_.empty() || t.runs_.back().positions.size() >= kRun) {
            Run& fresh = t.runs_.emplace_back();
            fresh.positions.reserve(kRun);
            fresh.values.reserve(kRun);
            fresh.kinds.reserve(kRun);
        }
        Run& run = t.runs_.back();
        run.positions.push_back(c.index);
        run.values.push_back(x.value_or(0));
        run.kinds.push_back(kind);
    }
    t.count_runs(0);
    t.catch_up(t.size_, true);
    return out;
}

void RunningTotals::count_runs(size_t from) {
    // The runs before `from` kept their places.
    size_t n = starts_[from];
    starts_.resize(runs_.size() + 1);
    for (size_t r = from; r < runs_.size(); ++r) {
        starts_[r] = n;
        n += runs_[r].positions.size();
    }
    starts_.back() = size_ = n;
    sums_.resize(n);
    mins_.resize(n);
    maxs_.resize(n);
    numbers_.resize(n);
    current_ = std::min(current_, n);
    current_extremes_ = std::min(current_extremes_, n);
}

size_t RunningTotals::below(uint64_t limit) const {
    const auto r = static_cast<size_t>(
        std::ranges::partition_point(runs_, [&](const Run& run) { return run.last() < limit; }) - runs_.begin());
    if (r == runs_.size()) return size_;
    const Run& run = runs_[r];
    const uint64_t stored =
        limit < static_cast<uint64_t>(run.shift) + run.positions.front() ? 0 : limit - static_cast<uint64_t>(run.shift);
    return starts_[r] + static_cast<size_t>(std::ranges::lower_bound(run.positions, stored) - run.positions.begin());
}

size_t RunningTotals::run_of(size_t k) const {
    return static_cast<size_t>(std::ranges::upper_bound(starts_, k) - starts_.begin()) - 1;
}

void RunningTotals::move_from(size_t k, int64_t by) {
    if (k >= size_) return;
    size_t r = run_of(k);
    Run& run = runs_[r];
    for (size_t i = k - starts_[r]; i < run.positions.size(); ++i)
        run.positions[i] = static_cast<uint64_t>(static_cast<int64_t>(run.positions[i]) + by);
    for (++r; r < runs_.size(); ++r) runs_[r].shift += by;
}

void RunningTotals::erase(size_t i, size_t j) {
    if (i >= j) return;
    const size_t touched = run_of(i);
    size_t r = touched;
    for (; r < runs_.size() && starts_[r] < j; ++r) {
        Run& run = runs_[r];
        const size_t a = std::max(i, starts_[r]) - starts_[r], b = std::min(j, starts_[r + 1]) - starts_[r];
        for (size_t p = a; p < b; ++p) {
            if (run.kinds[p] != Kind::Number) continue;
            --all_numbers_;
            // Whole numbers within the bound: so are the differences.
            if (exact_) {
                total_ -= run.values[p];
                magnitude_ -= std::fabs(run.values[p]);
            }
        }
        const auto from = static_cast<std::ptrdiff_t>(a), to = static_cast<std::ptrdiff_t>(b);
        run.positions.erase(run.positions.begin() + from, run.positions.begin() + to);
        run.values.erase(run.values.begin() + from, run.values.begin() + to);
        run.kinds.erase(run.kinds.begin() + from, run.kinds.begin() + to);
    }
    const auto runs = [&](size_t k) { return runs_.begin() + static_cast<std::ptrdiff_t>(k); };
    runs_.erase(std::remove_if(runs(touched), runs(r), [](const Run& run) { return run.positions.empty(); }), runs(r));
    // The totals before the first removed position stay as they were.
    current_ = std::min(current_, i);
    current_extremes_ = std::min(current_extremes_, i);
    count_runs(touched);
}

void RunningTotals::catch_up(size_t k, bool extremes) {
    if (k > current_) {
        size_t i = current_;
        double sum = i ? sums_[i - 1] : 0;
        uint64_t numbers = i ? numbers_[i - 1] : 0;
        for (size_t r = run_of(i); i < k; ++r) {
            const Run& run = runs_[r];
            for (size_t p = i - starts_[r]; p < run.positions.size() && i < k; ++p, ++i) {
                if (run.kinds[p] == Kind::Number) {
                    sum += run.values[p];
                    ++numbers;
                }
                sums_[i] = sum;
                numbers_[i] = numbers;
            }
        }
        current_ = k;
    }
    if (!extremes || k <= current_extremes_) return;
    size_t i = current_extremes_;
    double min = i ? mins_[i - 1] : 0, max = i ? maxs_[i - 1] : 0;
    for (size_t r = run_of(i); i < k; ++r) {
        const Run& run = runs_[r];
        for (size_t p = i - starts_[r]; p < run.positions.size() && i < k; ++p, ++i) {
            if (run.kinds[p] == Kind::Number) {
                const double x = run.values[p];
                // As fmax and fmin: a NaN is passed over.
                const bool first = (i ? numbers_[i - 1] : 0) == 0;
                max = first || std::isnan(max) || x > max ? x : max;
                min = first || std::isnan(min) || x < min ? x : min;
            }
            mins_[i] = min;
            maxs_[i] = max;
        }
    }
    current_extremes_ = k;
}

Result<Variant> RunningTotals::answer(AggregateFn fn, uint64_t limit) {
    const size_t k = below(limit);
    if (fn == AggregateFn::CountA) return Variant(static_cast<int64_t>(k));
    const bool whole = k == size_;
    // Over every position the count, and while exact the sum, are kept
    // through changes; the rest is made current up to `k`.
    const bool kept =
        whole && (fn == AggregateFn::Count || (exact_ && (fn == AggregateFn::Sum || fn == AggregateFn::Average)));
    if (!kept) catch_up(k, fn == AggregateFn::Min || fn == AggregateFn::Max);
    const uint64_t numbers = whole ? all_numbers_ : k ? numbers_[k - 1] : 0;
    if (fn == AggregateFn::Count) return Variant(static_cast<int64_t>(numbers));
    if (!errors_.empty() && errors_.front().first < limit) return fail(errors_.front().second);
    const double sum = kept ? total_ : k ? sums_[k - 1] : 0;
    switch (fn) {
        case AggregateFn::Sum: return number_variant(sum);
        case AggregateFn::Average:
            if (numbers == 0) return Variant(ExcelError::DivZero);
            return Variant(sum / static_cast<double>(numbers));
        case AggregateFn::Min: return number_variant(numbers ? mins_[k - 1] : 0);
        case AggregateFn::Max: return number_variant(numbers ? maxs_[k - 1] : 0);
        default: return Variant();
    }
}

void RunningTotals::remove(uint64_t from, uint64_t to) {
    const size_t i = below(from);
    erase(i, below(to));
    const uint64_t gap = to - from;
    move_from(i, -static_cast<int64_t>(gap));
    const auto e = std::ranges::lower_bound(errors_, from, {}, &std::pair<uint64_t, std::string>::first);
    const auto f = std::ranges::lower_bound(errors_, to, {}, &std::pair<uint64_t, std::string>::first);
    for (auto it = errors_.erase(e, f); it != errors_.end(); ++it) it->first -= gap;
}

void RunningTotals::insert(uint64_t at, uint64_t count, uint64_t size) {
    // Blank positions change no running total by their place: only those
    // pushed past the end go.
    move_from(below(at), static_cast<int64_t>(count));
    for (auto it = std::ranges::lower_bound(errors_, at, {}, &std::pair<uint64_t, std::string>::first);
         it != errors_.end(); ++it)
        it->first += count;
    erase(below(size), size_);
    std::erase_if(errors_, [&](const auto& e) { return e.first >= size; });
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
        entries_.push_back(Entry{grows ? below : range, 1, nullptr, grows});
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

void CriteriaResults::drop_meeting(const CellRange& area) {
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

void RangeTotalsCache::drop_meeting(const CellRange& area) {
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

bool RangeTotalsCache::follow(Entry& e, const CellShift& s, const FollowRange& follow_range) {
    const CellRange r = e.range;
    const bool cols = s.columns;
    const uint64_t lo = cols ? r.first.col : r.first.row, hi = cols ? r.last.col : r.last.row;
    const uint64_t side_lo = cols ? r.first.row : r.first.col, side_hi = cols ? r.last.row : r.last.col;
    if (side_hi < s.band_lo || side_lo > s.band_hi || hi < s.at) return true;
    // Partly in the band: its cells moved apart.
    if (side_lo < s.band_lo || side_hi > s.band_hi) return false;
    const uint64_t edge = cols ? kMaxCol : kMaxRow;
    const uint64_t at = s.at, count = s.count, end = at + count - 1;
    // Through rows, a column below a fixed cell follows that cell, as the
    // growing ranges it serves do, and keeps reaching the last row; any
    // other range written from the first to the last line stays as written.
    const bool below = e.below && !cols;
    const bool whole = lo == 1 && hi == edge && !below;
    // Where its first and last lines go, and its lines, counted from its
    // first, that go (from gap_from up to gap_to) or come (that many before
    // gap_from).
    uint64_t first = 0, last = 0, gap_from = 0, gap_to = 0;
    if (!s.insert) {
        if (lo >= at && hi <= end) return false;
        first = whole ? lo : lo < at ? lo : lo > end ? lo - count : at;
        if (lo <= end) {
            gap_from = std::max(lo, at) - lo;
            gap_to = std::min(hi, end) - lo + 1;
        }
        // The rows that come in at the bottom of the sheet are blank.
        last = whole || below ? hi : first + (hi - lo + 1) - (gap_to - gap_from) - 1;
    } else {
        first = whole || lo < at ? lo : lo + count;
        last = hi == edge ? edge : hi + count;
        if (last > edge || first > last) return false;
        if (whole || lo < at) {
            gap_from = at - lo;
            gap_to = gap_from + count;
        }
    }
    // Columns follow only when they move together, as many as before.
    if (cols && (gap_to != gap_from || last - first != hi - lo)) return false;
    CellRange moved = r;
    (cols ? moved.first.col : moved.first.row) = static_cast<uint32_t>(first);
    (cols ? moved.last.col : moved.last.row) = static_cast<uint32_t>(last);
    // Kept only as the formulas will ask for it.
    if (!below) {
        const std::optional<CellRange> written = follow_range(r);
        if (!written || *written != moved) return false;
    }
    e.range = moved;
    if (!e.totals || cols) return true;
    const uint64_t width = r.cols();
    if (s.insert)
        e.totals->insert(gap_from * width, (gap_to - gap_from) * width, moved.cell_count());
    else if (gap_to > gap_from)
        e.totals->remove(gap_from * width, gap_to * width);
    return true;
}

void RangeTotalsCache::follow_shift(const CellShift& shift, const FollowRange& follow_range) {
    if (entries_.empty()) return;
    std::erase_if(entries_, [&](Entry& e) { return !follow(e, shift, follow_range); });
    // Two ranges the shift made one: the one with totals stays.
    for (size_t i = 0; i < entries_.size(); ++i)
        for (size_t j = i + 1; j < entries_.size(); ++j) {
            if (entries_[j].range != entries_[i].range) continue;
            if (entries_[j].totals && !entries_[i].totals) std::swap(entries_[i], entries_[j]);
            entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(j--));
        }
    box_ = {{UINT32_MAX, UINT32_MAX}, {0, 0}};
    held_ = 0;
    for (const Entry& e : entries_) {
        widen_box(e.range);
        if (e.totals) held_ += e.totals->size();
    }
}

void RangeTotalsCache::clear() {
    entries_.clear();
    box_ = {{UINT32_MAX, UINT32_MAX}, {0, 0}};
    held_ = 0;
}

}  // namespace morvane::eval
