// Aggregates of ranges kept between evaluations while their cells do not
// change: for one range, the running totals of its values in row-major order
// (sum, count, least and greatest number, the first error), so that SUM,
// COUNT, COUNTA, AVERAGE, MIN and MAX of the same range in many formulas
// read it once, and a column range growing from a fixed first cell
// (`$D$1:D9`) is answered from the totals of the column below that cell by
// a binary search. Totals are built at the second use of their range since
// it last changed; the owner of the cells tells the cache of every change.
#pragma once

#include <cstdint>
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
    Result<Variant> answer(AggregateFn fn, uint64_t limit) const;
    size_t size() const { return positions_.size(); }

private:
    // Non-blank positions ascending, and after each: the numbers' sum,
    // count, least and greatest so far.
    std::vector<uint64_t> positions_;
    std::vector<double> sums_, mins_, maxs_;
    std::vector<uint64_t> numbers_;
    // The first error a number-reading function meets, and where.
    uint64_t error_at_ = UINT64_MAX;
    std::string error_;
};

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
    void changed(const CellRange& area);
    void clear() {
        groups_.clear();
        next_out_ = 0;
    }

private:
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
    void changed(const CellRange& area);
    void clear();

private:
    struct Entry {
        CellRange range;
        uint32_t uses = 0;
        std::unique_ptr<RunningTotals> totals;
    };
    void widen_box(const CellRange& r);

    std::vector<Entry> entries_;
    CellRange box_{{UINT32_MAX, UINT32_MAX}, {0, 0}};
    size_t held_ = 0;
};

}  // namespace morvane::eval
