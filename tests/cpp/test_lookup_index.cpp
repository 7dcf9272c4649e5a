// The look-up cache: an index comes at the second use of its range, a
// change of a few cells inside it is refiled at its next use (an order
// index is dropped), a column range growing from a fixed cell is served by the
// index of the column below that cell, and small ranges are always read
// directly.
#include <gtest/gtest.h>

#include <cstdint>

#include "formula/eval.h"
#include "formula/lookup_index.h"
#include "types/cell_map.h"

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

}  // namespace
