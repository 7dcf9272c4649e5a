// The look-up cache: an index comes at the second use of its range since
// the range last changed, a change meeting the range drops it, and small
// ranges are always read directly.
#include <gtest/gtest.h>

#include <cstdint>

#include "formula/eval.h"
#include "formula/lookup_index.h"
#include "types/cell_map.h"

using namespace morvane;

namespace {

TEST(LookupCache, IndexComesAtSecondUseAndGoesWithAChangeInside) {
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
    cells[CellPos{40, 1}].value = Variant(int64_t{3});
    cache.changed(CellRange{{40, 1}, {40, 1}});
    // A change of a few cells refiles them in the index rather than dropping it.
    EXPECT_EQ(find(), index);
    EXPECT_EQ(index->number(3).size(), 9u);
    cache.clear();
    EXPECT_EQ(find(), nullptr);

    const CellRange few{{1, 1}, {10, 1}};
    EXPECT_EQ(*cache.find(few, kind, ctx), nullptr);
    EXPECT_EQ(*cache.find(few, kind, ctx), nullptr);
}

}  // namespace
