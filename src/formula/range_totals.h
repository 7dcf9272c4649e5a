// Aggregates of ranges kept between evaluations while their cells do not
// change: for one range, the running totals of its values in row-major order
// (sum, count, least and greatest number, the first error), so that SUM,
// COUNT, COUNTA, AVERAGE, MIN and MAX of the same range in many formulas
// read it once, and a column range growing from a fixed first cell
// (`$D$1:D9`) is answered from the totals of the column below that cell by
// a binary search. Totals are built at the second use of their range since
// it last changed; the owner of the cells tells the cache of every change,
// and totals follow rows deleted or inserted inside their range instead of
// being built again.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "types/address.h"
#include "types/result.h"
#include "types/variant.h"

namespace morvane::eval {

struct EvalCtx;

enum class AggregateFn : uint8_t { Sum, Count, CountA, Average, Min, Max };

// The running totals of one range's values, position by position.
class RunningTotals {
public:
    // Reads the stored cells of `range` (normalised) from ctx.cells.
    static Result<std::unique_ptr<RunningTotals>> build(const CellRange& range, const EvalCtx& ctx);
    // `fn` over the positions below `limit`, as the function computes it
    // reading those cells in order.
    Result<Variant> answer(AggregateFn fn, uint64_t limit);
    size_t size() const { return size_; }
    // The positions from `from` up to `to` were removed; those after them
    // move back by the gap.
    void remove(uint64_t from, uint64_t to);
    // `count` blank positions were put in at `at`; those from `at` on move
    // on by `count`, and any reaching `size` (the range's new size) leaves.
    void insert(uint64_t at, uint64_t count, uint64_t size);

private:
    enum class Kind : uint8_t { Number, Other, Error };
    // Consecutive non-blank positions, ascending, each one's kind and number
    // (0 for others); a position is the one stored plus `shift`. Kept in
    // runs so that removing positions costs their run and a step per run
    // after it, not every position after them.
    struct Run {
        int64_t shift = 0;
        std::vector<uint64_t> positions;
        std::vector<double> values;
        std::vector<Kind> kinds;
        uint64_t last() const { return positions.back() + static_cast<uint64_t>(shift); }
    };
    // How many positions lie below `limit`.
    size_t below(uint64_t limit) const;
    // The run holding the `k`th position.
    size_t run_of(size_t k) const;
    // The positions from the `k`th on move by `by`.
    void move_from(size_t k, int64_t by);
    // The `i`th up to the `j`th positions go.
    void erase(size_t i, size_t j);
    // The starts counted again from run `from` on.
    void count_runs(size_t from);
    // The running sums and counts made current for the first `k`
    // positions, and with `extremes` the least and greatest too.
    void catch_up(size_t k, bool extremes);

    std::vector<Run> runs_;
    // The index of each run's first position, and of the one past the last.
    std::vector<size_t> starts_{0};
    size_t size_ = 0;
    // Errors with their messages, by position ascending.
    std::vector<std::pair<uint64_t, std::string>> errors_;
    // After each of the first `current_` positions: the numbers' sum and
    // count so far, and after each of the first `current_extremes_` their
    // least and greatest. Past those they are made again when asked, from
    // the values, in order: the same additions a fresh read makes.
    size_t current_ = 0, current_extremes_ = 0;
    std::vector<double> sums_, mins_, maxs_;
    std::vector<uint64_t> numbers_;
    // Of every position: the numbers' count, and while each number is a
    // whole number and the sum of their magnitudes at most 2^52, their sum
    // and that of the magnitudes. Every partial sum is then exact in any
    // order, so a sum kept through removals equals the one read in order.
    uint64_t all_numbers_ = 0;
    bool exact_ = true;
    double total_ = 0, magnitude_ = 0;
};

// Where a reference to a range goes through the shift, as formula texts
// follow it; none when it is lost.
using FollowRange = std::function<std::optional<CellRange>(const CellRange&)>;

// Results of the criteria functions (SUMIFS, COUNTIF...) kept while their
// ranges do not change, by the function, its ranges and the values of its
// other arguments: a column of formulas that ask the same few questions of
// the same ranges computes each answer once. Not shared between threads.
class CriteriaResults {
public:
    // The result kept for `fn` over `ranges` (normalised) with the other
    // arguments' values written as `values`; null when none is.
    const Variant* find(std::string_view fn, const std::vector<CellRange>& ranges, const std::string& values) const;
    void remember(std::string_view fn, const std::vector<CellRange>& ranges, std::string values, Variant result);
    // Cells inside `area` changed: every result over a range meeting it goes.
    // Every cell write asks: with none kept, it costs a test.
    void changed(const CellRange& area) {
        if (!groups_.empty()) drop_meeting(area);
    }
    void clear() {
        groups_.clear();
        next_out_ = 0;
    }

private:
    void drop_meeting(const CellRange& area);
    // The results of one function over one list of ranges.
    struct Group {
        // Of `fn` and `ranges`: a column of formulas over growing ranges
        // makes a group each, and the look-up compares this first.
        uint64_t hash;
        std::string fn;
        std::vector<CellRange> ranges;
        CellRange box;
        std::unordered_map<std::string, Variant> results;
    };
    static uint64_t hash_of(std::string_view fn, const std::vector<CellRange>& ranges);
    const Group* group(uint64_t hash, std::string_view fn, const std::vector<CellRange>& ranges) const;
    std::vector<Group> groups_;
    // The group a new one replaces once kMaxGroups are kept.
    size_t next_out_ = 0;
};

// The totals of one sheet's ranges. Not shared between threads.
class RangeTotalsCache {
public:
    // `fn` of the single range `range` (normalised), from kept totals; none
    // when the range is to be read directly (its first use since it last
    // changed, too small to gain, too large to hold).
    Result<std::optional<Variant>> answer(AggregateFn fn, const CellRange& range, const EvalCtx& ctx);
    // Cells inside `area` changed: every total meeting it is dropped.
    void changed(const CellRange& area) {
        if (!entries_.empty()) drop_meeting(area);
    }
    // Cells moved by `shift`: a range it does not reach stays, one whose
    // cells moved together moves, one that lost whole rows or gained blank
    // ones inside keeps its totals, renumbered; any other goes.
    void follow_shift(const CellShift& shift, const FollowRange& follow);
    void clear();

private:
    void drop_meeting(const CellRange& area);
    struct Entry {
        CellRange range;
        uint32_t uses = 0;
        std::unique_ptr<RunningTotals> totals;
        // The column below a fixed first cell, serving the ranges growing
        // from it: it reaches the sheet's last row whatever moves.
        bool below = false;
    };
    // `e` after the shift; false when it cannot follow.
    static bool follow(Entry& e, const CellShift& s, const FollowRange& follow);
    void widen_box(const CellRange& r);

    std::vector<Entry> entries_;
    CellRange box_{{UINT32_MAX, UINT32_MAX}, {0, 0}};
    size_t held_ = 0;
};

}  // namespace morvane::eval
