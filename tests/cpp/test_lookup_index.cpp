// The look-up cache: an index comes at the second use of its range, a
// change of a few cells inside it is refiled at its next use (an order
// index is dropped), a column range growing from a fixed cell is served by the
// index of the column below that cell, and small ranges are always read
// directly. Running totals follow rows deleted and inserted as totals built
// afresh over the moved cells read them.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "formula/eval.h"
#include "formula/lookup_index.h"
#include "types/cell_map.h"
#include "workbook/sheet_rows.h"

using namespace morvane;

namespace {

TEST(LookupCache, IndexComesAtSecondUseAndRefilesAFewCellsChanged) {
    CellMap cells;
    for (uint32_t r = 1; r <= 40; ++r) cells[CellPos{r, 1}].value = Variant(int64_t{r % 5});
    eval::LookupCache cache;
    const eval::EvalCtx ctx{cells};
    const CellRange column{{1, 1}, {40, 1}};
    const auto kind = eval::IndexKind::CriterionNumber;
    auto find = [&] { return *cache.find(column, kind, ctx); };

    EXPECT_EQ(find(), nullptr);
    const eval::ValueIndex* index = find();
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->number(3).size(), 8u);
    EXPECT_EQ(*cache.find(column, eval::IndexKind::Lookup, ctx), nullptr);  // another kind is another index
    cache.changed(CellRange{{1, 2}, {40, 2}});
    EXPECT_EQ(find(), index);
    cells[CellPos{40, 1}].value = Variant(int64_t{3});  // was 0
    cache.changed(CellRange{{40, 1}, {40, 1}});
    EXPECT_EQ(find(), index);
    EXPECT_EQ(index->number(3).size(), 9u);
    EXPECT_EQ(index->number(0).size(), 7u);
    // An order index keeps no key per position: a change drops it.
    const auto order = eval::IndexKind::Order;
    EXPECT_EQ(*cache.find(column, order, ctx), nullptr);
    EXPECT_NE(*cache.find(column, order, ctx), nullptr);
    cache.changed(CellRange{{5, 1}, {6, 1}});
    EXPECT_EQ(*cache.find(column, order, ctx), nullptr);
    EXPECT_EQ(find(), index);
    cache.clear();
    EXPECT_EQ(find(), nullptr);

    const CellRange few{{1, 1}, {10, 1}};
    EXPECT_EQ(*cache.find(few, kind, ctx), nullptr);
    EXPECT_EQ(*cache.find(few, kind, ctx), nullptr);
}

TEST(LookupCache, AGrowingColumnRangeIsServedByTheColumnBelowItsFirstCell) {
    CellMap cells;
    for (uint32_t r = 1; r <= 100; ++r) cells[CellPos{r, 1}].value = Variant(int64_t{r % 5});
    eval::LookupCache cache;
    const eval::EvalCtx ctx{cells};
    const auto kind = eval::IndexKind::CriterionNumber;
    auto serve = [&](uint32_t last) { return *cache.serve(CellRange{{1, 1}, {last, 1}}, kind, ctx); };
    EXPECT_EQ(serve(40).index, nullptr);
    EXPECT_EQ(serve(41).index, nullptr);  // a second length: the column below A1 is followed
    const eval::LookupCache::Served at42 = serve(42);
    ASSERT_NE(at42.index, nullptr);
    EXPECT_EQ(at42.limit, 42u);
    const eval::LookupCache::Served at90 = serve(90);
    EXPECT_EQ(at90.index, at42.index);
    EXPECT_EQ(at90.limit, 90u);
}

// Totals kept through random shifts of rows and bands, over ranges spanning
// many runs of positions (inside, reaching the last row, a whole column,
// two columns, growing from a fixed cell), answer as totals built afresh
// over the moved cells, to the last bit: the values step by 0.1.
TEST(RangeTotalsCache, TotalsFollowShiftsAsAFreshBuildReadsThem) {
    std::mt19937 rng(7);
    CellMap cells;
    for (uint32_t r = 1; r <= 3000; ++r) {
        const uint32_t k = rng() % 20;
        if (k == 1) cells[CellPos{r, 1}].value = Variant(std::string("x"));
        // Falling in A and rising in B, so that the least and greatest so
        // far change at most positions.
        if (k > 1 && k < 12) cells[CellPos{r, 1}].value = Variant(static_cast<double>(4000 - r + rng() % 20) * 0.1);
        if (k >= 12) cells[CellPos{r, 1}].value = Variant(static_cast<int64_t>(400 - r / 10 + rng() % 4));
        if (k != 0) cells[CellPos{r, 2}].value = Variant(static_cast<int64_t>(r + rng() % 4));
    }
    cells[CellPos{2600, 1}].value = Variant(ExcelError::NA);
    const eval::EvalCtx ctx{cells};
    eval::RangeTotalsCache cache;
    std::vector<CellRange> ranges = {
        {{3, 1}, {2990, 1}}, {{5, 2}, {2900, 2}}, {{1, 1}, {kMaxRow, 1}}, {{10, 1}, {kMaxRow, 1}}, {{7, 1}, {2000, 2}}};
    const std::vector<CellRange> first = ranges;
    const eval::AggregateFn fns[] = {eval::AggregateFn::Sum,     eval::AggregateFn::Count, eval::AggregateFn::CountA,
                                     eval::AggregateFn::Average, eval::AggregateFn::Min,   eval::AggregateFn::Max};
    auto same = [](const Result<Variant>& a, const Result<Variant>& b) {
        return a.has_value() == b.has_value() && (a ? *a == *b : a.error() == b.error());
    };
    size_t served = 0;
    for (int step = 0; step < 150; ++step) {
        vm::CellShift s;
        s.insert = rng() % 2 == 0;
        s.at = 1 + rng() % (rng() % 4 == 0 ? 12 : 3100);  // often at the ranges' first rows
        s.count = 1 + rng() % (rng() % 8 == 0 ? 1000 : 5);
        // Now and then a band: the first column alone, or both.
        if (rng() % 4 == 0) s.band_hi = 1 + rng() % 2;
        ASSERT_TRUE(vm::shift_cells(cells, s));
        cache.follow_shift({s.columns, s.insert, s.at, s.count, s.band_lo, s.band_hi},
                           [&s](const CellRange& r) { return vm::follow_shift(r, s); });
        for (size_t i = 0; i < ranges.size(); ++i) ranges[i] = vm::follow_shift(ranges[i], s).value_or(first[i]);
        if (rng() % 5 == 0) {
            const CellPos p{1 + static_cast<uint32_t>(rng() % 3000), 1};
            cells[p].value = Variant(static_cast<double>(rng() % 200) * 0.1);
            cache.changed(CellRange::single(p));
        }
        std::vector<CellRange> asked = ranges;
        // Ranges growing from the first row and from the second.
        for (int g = 0; g < 4; ++g)
            asked.push_back(
                CellRange{{1 + static_cast<uint32_t>(g % 2), 1}, {static_cast<uint32_t>(40 + rng() % 3000), 1}});
        for (const CellRange& r : asked) {
            auto fresh = *eval::RunningTotals::build(r, ctx);
            for (eval::AggregateFn fn : fns) {
                // None while the range waits for its second use.
                auto ask = [&]() -> std::optional<Result<Variant>> {
                    Result<std::optional<Variant>> kept = cache.answer(fn, r, ctx);
                    if (!kept) return Result<Variant>(fail(kept.error()));
                    if (!*kept) return std::nullopt;
                    return Result<Variant>(**kept);
                };
                std::optional<Result<Variant>> got = ask();
                if (!got)
                    got = ask();
                else if (fn == fns[0])
                    ++served;
                ASSERT_TRUE(got);
                const uint64_t limit = r.first.col == r.last.col ? r.rows() : r.cell_count();
                EXPECT_TRUE(same(*got, fresh->answer(fn, limit)))
                    << step << " " << static_cast<int>(fn) << " " << r.first.row << ":" << r.last.row;
            }
        }
    }
    // Most answers after a shift came from totals that followed it.
    EXPECT_GT(served, 600u) << served;
}

}  // namespace
