// CellMap against std::map under random inserts, overwrites and erases, and
// the formula texts its cells hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "types/line_map.h"
#include "types/variant.h"
#include "workbook/sheet_rows.h"

using namespace morvane;

namespace {

bool same_contents(const CellMap& cells, const std::map<std::pair<uint32_t, uint32_t>, int64_t>& model) {
    if (cells.size() != model.size()) return false;
    for (const auto& [key, value] : model) {
        auto it = cells.find(CellPos{key.first, key.second});
        if (it == cells.end() || it->second.value.as_int() != value) return false;
    }
    size_t visited = 0;
    for (const auto& [pos, content] : cells) {
        auto it = model.find({pos.row, pos.col});
        if (it == model.end() || it->second != content.value.as_int()) return false;
        ++visited;
    }
    return visited == model.size();
}

}  // namespace

TEST(CellMap, RandomOperationsMatchAnOrderedMap) {
    std::mt19937_64 rng(12345);
    // Small coordinates crowd the probe runs, so erased slots sit inside them.
    for (uint32_t span : {4u, 40u, 70000u}) {
        CellMap cells;
        std::map<std::pair<uint32_t, uint32_t>, int64_t> model;
        for (int step = 0; step < 20000; ++step) {
            uint32_t row = static_cast<uint32_t>(rng() % span), col = static_cast<uint32_t>(rng() % span);
            int64_t value = static_cast<int64_t>(rng() % 1000);
            switch (rng() % 4) {
                case 0:
                case 1:
                    cells[CellPos{row, col}].value = Variant(value);
                    model[{row, col}] = value;
                    break;
                case 2: EXPECT_EQ(cells.erase(CellPos{row, col}), model.erase({row, col})); break;
                case 3: EXPECT_EQ(cells.contains(CellPos{row, col}), model.count({row, col}) == 1); break;
            }
        }
        EXPECT_TRUE(same_contents(cells, model)) << "span " << span;
        cells.erase_if([](const auto& entry) { return entry.first.row % 2 == 0; });
        std::erase_if(model, [](const auto& item) { return item.first.first % 2 == 0; });
        EXPECT_TRUE(same_contents(cells, model)) << "span " << span;
    }
}

// A wide block emptied column by column and filled again, many times: the
// erased slots fill the index until it is filed again, and every cell stays
// found.
TEST(CellMap, WideBlocksErasedAndRefilledStayFound) {
    CellMap cells;
    std::map<std::pair<uint32_t, uint32_t>, int64_t> model;
    for (uint32_t round = 0; round < 6; ++round) {
        for (uint32_t r = 1; r <= 300; ++r)
            for (uint32_t c = 1; c <= 100; ++c) {
                cells[CellPos{r, c}].value = Variant(int64_t{round * 7 + c});
                model[{r, c}] = round * 7 + c;
            }
        for (uint32_t c = 1 + round % 2; c <= 100; c += 2)
            for (uint32_t r = 1; r <= 300; ++r) {
                ASSERT_EQ(cells.erase(CellPos{r, c}), 1u);
                model.erase({r, c});
            }
        ASSERT_TRUE(same_contents(cells, model)) << "round " << round;
        EXPECT_FALSE(cells.contains(CellPos{1, 1 + round % 2}));
    }
}

TEST(CellMap, EmplaceKeepsTheFirstValue) {
    CellMap cells{{CellPos{0, 0}, CellContent{std::nullopt, Variant(1)}}};
    EXPECT_FALSE(cells.emplace(CellPos{0, 0}, CellContent{std::nullopt, Variant(2)}).second);
    EXPECT_EQ(cells.at(CellPos{0, 0}).value, Variant(1));
    cells.insert_or_assign(CellPos{0, 0}, CellContent{"=1", Variant(3)});
    EXPECT_EQ(cells.at(CellPos{0, 0}).formula, "=1");
    CellMap copy = cells;
    EXPECT_TRUE(copy == cells);
    copy.clear();
    EXPECT_TRUE(copy.empty());
    EXPECT_EQ(copy.find(CellPos{0, 0}), copy.end());
}

TEST(CellMap, FormulaTextCopiesAreIndependent) {
    CellMap cells;
    cells.insert_or_assign(CellPos{1, 1}, CellContent{"=A2", Variant(1)});
    cells.insert_or_assign(CellPos{1, 2}, CellContent{std::nullopt, Variant(2)});
    CellMap copy = cells;
    *copy.at(CellPos{1, 1}).formula = "=A3";
    EXPECT_EQ(cells.at(CellPos{1, 1}).formula, "=A2");
    EXPECT_FALSE(copy == cells);
    copy.at(CellPos{1, 1}).formula = cells.at(CellPos{1, 1}).formula;
    EXPECT_TRUE(copy == cells);
    // No formula differs from any formula, the empty text included.
    EXPECT_FALSE(cells.at(CellPos{1, 2}).formula);
    EXPECT_FALSE(cells.at(CellPos{1, 2}).formula == std::string());
    EXPECT_FALSE(cells.at(CellPos{1, 2}).formula == cells.at(CellPos{1, 1}).formula);
    EXPECT_EQ(cells.at(CellPos{1, 2}).formula.value_or("none"), "none");
    EXPECT_EQ(cells.at(CellPos{1, 1}).formula.to_optional(), std::optional<std::string>("=A2"));
}

namespace {

using Model = std::map<std::pair<uint32_t, uint32_t>, int64_t>;

// The slow way: every cell at or below row `at` (right of column `at`)
// renumbered, in the columns (rows) from `lo` to `hi`.
bool model_shift(Model& model, bool columns, uint32_t at, uint32_t count, bool insert, uint32_t lo = 1,
                 uint32_t hi = UINT32_MAX) {
    const uint32_t lines = columns ? kMaxCol : kMaxRow;
    count = std::min(count, lines - at + 1);
    Model out;
    for (const auto& [key, value] : model) {
        uint64_t line = columns ? key.second : key.first;
        const uint32_t across = columns ? key.first : key.second;
        if (line >= at && across >= lo && across <= hi) {
            if (insert) {
                line += count;
                if (line > lines) return false;
            } else if (line < uint64_t{at} + count) {
                continue;
            } else {
                line -= count;
            }
        }
        const auto moved = static_cast<uint32_t>(line);
        out.emplace(columns ? std::pair{key.first, moved} : std::pair{moved, key.second}, value);
    }
    model = std::move(out);
    return true;
}

bool same_by_lookup(const CellMap& cells, const Model& model) {
    if (cells.size() != model.size()) return false;
    for (const auto& [key, value] : model) {
        auto it = cells.find(CellPos{key.first, key.second});
        if (it == cells.end() || it->second.value.as_int() != value) return false;
    }
    return true;
}

}  // namespace

// Whole rows and columns inserted and deleted through the line maps, between
// writes, erases and look-ups, and walks now and then (each settles the
// filing), against the same edits made by renumbering every cell. With
// `bands`, half the shifts move a band: a band of a few lines through the
// lines' own maps, a wider one cell by cell.
TEST(CellMap, LineShiftsMatchRenumberingEveryCell) {
    std::mt19937_64 rng(777);
    struct Case {
        uint32_t lines;
        bool walks;
        uint32_t writes;  // in 100 steps
        // Now and then the sheet's last lines, where an insert can push a
        // cell off; without, deleted lines' cells are mostly looked up one
        // by one (the lines across are few) rather than found by a walk.
        bool edges = true;
        bool bands = false;
    };
    for (auto [lines, walks, writes, edges, bands] : {Case{12, true, 35},
                                                      {300, true, 35},
                                                      {kMaxRow, true, 35},
                                                      {300, false, 35},
                                                      {kMaxRow, false, 35},
                                                      {3000, false, 4},
                                                      {40, true, 35, false},
                                                      {40, false, 35, false},
                                                      {12, true, 35, true, true},
                                                      {300, true, 35, true, true},
                                                      {300, false, 35, true, true},
                                                      {kMaxRow, false, 35, true, true},
                                                      {3000, false, 4, true, true},
                                                      {100, false, 35, false, true},
                                                      {12, false, 35, false, true},
                                                      {12, true, 35, false, true},
                                                      {100, true, 20, false, true}}) {
        CellMap cells;
        Model model;
        auto pick = [&](bool columns) {
            const uint32_t last = columns ? kMaxCol : kMaxRow;
            if (edges && rng() % 10 == 0) return last - static_cast<uint32_t>(rng() % 8);
            return 1 + static_cast<uint32_t>(rng() % std::min(lines, last));
        };
        for (int step = 0; step < 6000; ++step) {
            const uint32_t op = rng() % 100;
            const CellPos p{pick(false), pick(true)};
            if (op < writes) {
                const auto v = static_cast<int64_t>(rng() % 1000);
                cells.insert_or_assign(p, CellContent{std::nullopt, Variant(v)});
                model[{p.row, p.col}] = v;
            } else if (op < 45) {
                EXPECT_EQ(cells.erase(p), model.erase({p.row, p.col}));
            } else if (op < 75) {
                const bool columns = rng() % 3 == 0;
                const uint32_t at = pick(columns);
                // With few writes, every shift moves a line or three, so runs gather.
                const bool big = edges && writes > 10 && rng() % 20 == 0;
                const uint32_t count =
                    big ? static_cast<uint32_t>(rng() % kMaxRow) + 1 : 1 + static_cast<uint32_t>(rng() % 3);
                const bool insert = rng() % 2 == 0;
                // A band across from its first line: mostly a few lines,
                // now and then wider than a row map per column takes, or
                // reaching the sheet's edge.
                const bool band = bands && rng() % 2 == 0;
                const uint32_t lo = pick(!columns);
                const uint32_t width =
                    rng() % 8 == 0 ? 60 + static_cast<uint32_t>(rng() % 20) : 1 + static_cast<uint32_t>(rng() % 4);
                const uint32_t hi = rng() % 10 == 0 ? (columns ? kMaxRow : kMaxCol)
                                                    : std::min(lo + width - 1, columns ? kMaxRow : kMaxCol);
                Model before = model;
                const bool ok = band ? model_shift(model, columns, at, count, insert, lo, hi)
                                     : model_shift(model, columns, at, count, insert);
                if (!ok) model = std::move(before);
                if (!band) {
                    ASSERT_EQ(cells.shift_lines(columns, at, count, insert), ok) << "step " << step;
                } else if (cells.shift_band(columns, at, count, insert, lo, hi)) {
                    ASSERT_TRUE(ok) << "step " << step;
                } else {
                    // Left to the move cell by cell: only a wide band or an
                    // insert that may push a cell off.
                    ASSERT_TRUE(insert || hi - lo >= CellMap::kBandLines) << "step " << step;
                    ASSERT_EQ(vm::shift_cells(cells, vm::CellShift{columns, insert, at, count, lo, hi}), ok)
                        << "step " << step;
                }
            } else if (op < 97) {
                auto it = model.find({p.row, p.col});
                auto got = cells.find(p);
                ASSERT_EQ(got == cells.end(), it == model.end()) << "step " << step;
                if (it != model.end()) {
                    ASSERT_EQ(got->second.value.as_int(), it->second);
                }
            } else if (op < 99) {
                if (walks) {
                    ASSERT_TRUE(same_contents(cells, model)) << "step " << step;
                }
            } else {
                // A copy carries the line maps with it.
                CellMap copy = cells;
                ASSERT_TRUE(same_by_lookup(copy, model)) << "step " << step;
            }
            ASSERT_EQ(cells.size(), model.size()) << "step " << step;
        }
        EXPECT_TRUE(same_by_lookup(cells, model));
        EXPECT_TRUE(same_contents(cells, model));
    }
}

// Rows deleted from a narrow sheet whose columns were shifted often, so that
// the column map holds more runs than the sheet has columns.
TEST(CellMap, RowDeletesAfterManyColumnShiftsMatchRenumbering) {
    std::mt19937_64 rng(5);
    CellMap cells;
    Model model;
    auto write = [&](uint32_t row, uint32_t col) {
        const auto v = static_cast<int64_t>(rng() % 1000);
        cells.insert_or_assign(CellPos{row, col}, CellContent{std::nullopt, Variant(v)});
        model[{row, col}] = v;
    };
    for (uint32_t row = 1; row <= 60; ++row)
        for (uint32_t col = 1; col <= 8; ++col) write(row, col);
    for (int step = 0; step < 600; ++step) {
        const bool columns = step % 5 != 4;
        const uint32_t at = 1 + static_cast<uint32_t>(rng() % (columns ? 8 : 60));
        const bool insert = columns && rng() % 2 == 0;
        ASSERT_TRUE(model_shift(model, columns, at, 1, insert));
        ASSERT_TRUE(cells.shift_lines(columns, at, 1, insert));
        write(1 + static_cast<uint32_t>(rng() % 60), 1 + static_cast<uint32_t>(rng() % 8));
        ASSERT_TRUE(same_by_lookup(cells, model)) << "step " << step;
    }
    EXPECT_TRUE(same_contents(cells, model));
}

// Bands of a few lines shifted in a small table, 60 lines along the bands
// and 8 across, between whole lines inserted and deleted both ways and now
// and then a band the other way (which settles the maps of the first kind):
// the lines with maps of their own lose them with their cells, and the cells
// of deleted lines are looked up through the maps their lines hold.
TEST(CellMap, BandShiftsInASmallTableMatchRenumbering) {
    for (bool columns : {false, true}) {
        std::mt19937_64 rng(8);
        CellMap cells;
        Model model;
        auto pos = [&](uint32_t along, uint32_t across) {
            return columns ? CellPos{across, along} : CellPos{along, across};
        };
        auto write = [&](uint32_t along, uint32_t across) {
            const auto v = static_cast<int64_t>(rng() % 1000);
            const CellPos p = pos(along, across);
            cells.insert_or_assign(p, CellContent{std::nullopt, Variant(v)});
            model[{p.row, p.col}] = v;
        };
        auto draw = [&](uint32_t n) { return 1 + static_cast<uint32_t>(rng() % n); };
        for (uint32_t along = 1; along <= 60; ++along)
            for (uint32_t across = 1; across <= 8; ++across) write(along, across);
        for (int step = 0; step < 2000; ++step) {
            const uint32_t kind = static_cast<uint32_t>(rng() % 12);
            const bool insert = rng() % 2 == 0;
            if (kind < 7) {
                const uint32_t at = draw(60), lo = draw(8), hi = lo + draw(3) - 1, count = draw(2);
                ASSERT_TRUE(model_shift(model, columns, at, count, insert, lo, hi));
                ASSERT_TRUE(cells.shift_band(columns, at, count, insert, lo, hi)) << columns << " step " << step;
            } else if (kind < 8) {
                const uint32_t at = draw(8), lo = draw(60), hi = lo + draw(3) - 1;
                ASSERT_TRUE(model_shift(model, !columns, at, 1, insert, lo, hi));
                ASSERT_TRUE(cells.shift_band(!columns, at, 1, insert, lo, hi)) << columns << " step " << step;
            } else {
                // Whole lines across the bands, inserted or deleted, or whole
                // lines along them deleted.
                const bool across = kind < 11;
                const bool way = across ? !columns : columns;
                const uint32_t at = draw(across ? 8 : 60);
                ASSERT_TRUE(model_shift(model, way, at, 1, insert && across));
                ASSERT_TRUE(cells.shift_lines(way, at, 1, insert && across));
            }
            write(draw(60), draw(8));
            ASSERT_TRUE(same_by_lookup(cells, model)) << columns << " step " << step;
        }
        EXPECT_TRUE(same_contents(cells, model)) << columns;
    }
}

// The row map against a list of every sheet row's filed row, through enough
// single-row shifts to fill and halve its blocks many times.
TEST(LineMap, ShiftsMatchAListOfEveryRow) {
    std::mt19937_64 rng(99);
    LineMap map(kMaxRow);
    std::vector<uint32_t> model(kMaxRow);
    for (uint32_t r = 0; r < kMaxRow; ++r) model[r] = r + 1;
    // The map files new rows under ids from 2^31 on, in the order it takes them.
    uint32_t fresh = 0x80000000u;
    for (int step = 0; step < 3000; ++step) {
        // Mostly near the top, so runs gather in few blocks.
        const uint32_t at =
            rng() % 50 == 0 ? kMaxRow - static_cast<uint32_t>(rng() % 4) : 1 + static_cast<uint32_t>(rng() % 2000);
        uint32_t count =
            rng() % 100 == 0 ? static_cast<uint32_t>(rng() % 5000) + 1 : 1 + static_cast<uint32_t>(rng() % 2);
        count = std::min(count, kMaxRow - at + 1);
        std::vector<uint32_t> ids(count);
        for (uint32_t i = 0; i < count; ++i) ids[i] = fresh + i;
        if (rng() % 2 == 0) {
            map.insert(at, count);
            model.insert(model.begin() + (at - 1), ids.begin(), ids.end());
            model.resize(kMaxRow);
        } else {
            map.erase(at, count);
            model.erase(model.begin() + (at - 1), model.begin() + (at - 1 + count));
            model.insert(model.end(), ids.begin(), ids.end());
        }
        fresh += count;
        for (int k = 0; k < 20; ++k) {
            const uint32_t row = 1 + static_cast<uint32_t>(rng() % (k < 15 ? 2500 : kMaxRow));
            ASSERT_EQ(map.filed(row), model[row - 1]) << "step " << step << " row " << row;
        }
        if (step % 500 == 0) {
            uint32_t next = 1;
            for (const LineMap::Run& run : map.all()) {
                ASSERT_EQ(run.row, next);
                for (uint32_t i = 0; i < run.count; i += std::max<uint32_t>(1, run.count / 7))
                    ASSERT_EQ(run.filed + i, model[run.row - 1 + i]);
                next += run.count;
            }
            ASSERT_EQ(next, kMaxRow + 1);
        }
    }
    EXPECT_GT(map.runs(), 1000u);
}
