// The workbook model: sheets, the active sheet, cells, the End searches, the
// sheet checks, and the conversion of row and column arguments.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vm/mod.h"
#include "values/values.h"
#include "workbook/workbook.h"

using namespace morvane;

// A fresh Vm starts with exactly one sheet, "sheet1", which is active and holds nothing at (1,1).
// index_dirty reports true because no End search has run yet; the EndSearches test shows the
// searches leave it false.
TEST(VmWorkbook, NewVmHasOneActiveSheet) {
    Vm vm;
    EXPECT_EQ(vm.sheet_names(), std::vector<std::string>{"sheet1"});
    EXPECT_EQ(vm.active_sheet(), "sheet1");
    EXPECT_TRUE(vm.get_cell(1, 1).is_empty());
    EXPECT_TRUE(vm.workbook().index_dirty());
}

// The variable is a Workbook, despite its name. "Data" and "DATA" lower-case to the same key, so
// five sheets exist, not six. Lower-casing reaches non-ASCII letters too ("ÄRGER" becomes
// "ärger"). Names keep creation order, so "sheet10" comes before "sheet2".
TEST(VmWorkbook, SheetsAreKeyedByLowerCaseName) {
    Workbook vm;
    vm.ensure_sheet("Data");
    vm.ensure_sheet("DATA");
    vm.ensure_sheet("sheet10");
    vm.ensure_sheet("sheet2");
    vm.ensure_sheet("ÄRGER");
    // Tab order: creation order, keyed by the lower-case name.
    EXPECT_EQ(vm.sheet_names(), (std::vector<std::string>{"sheet1", "data", "sheet10", "sheet2", "ärger"}));
    // The display name keeps the spelling from the first ensure_sheet call; the later "DATA" call
    // does not overwrite it.
    EXPECT_EQ(vm.display_name("data"), "Data");
    EXPECT_EQ(vm.active_sheet(), "sheet1");
    // set_active_sheet accepts any case and stores the lower-case key. A failed call returns the
    // error text and leaves the previous active sheet in place.
    ASSERT_TRUE(vm.set_active_sheet("DATA").has_value());
    EXPECT_EQ(vm.active_sheet(), "data");
    EXPECT_EQ(vm.set_active_sheet("Nope").error(), "Sheet 'Nope' not found");
    EXPECT_EQ(vm.active_sheet(), "data");
    // Lookup by name lower-cases its argument as well, so "Ärger" finds the sheet created as
    // "ÄRGER". An unknown name gives nullptr rather than an error.
    EXPECT_NE(vm.get_sheet_cells("Ärger"), nullptr);
    EXPECT_EQ(vm.get_sheet_cells("missing"), nullptr);
    EXPECT_FALSE(vm.remove_sheet("data"));  // the active sheet stays
    EXPECT_TRUE(vm.remove_sheet("sheet10"));
}

// get_cell and set_cell_value act on whichever sheet is active. After switching to "other", (1,1)
// reads empty. Switching back shows 5 again. The other sheet's map is still reachable by name
// through get_sheet_cells.
TEST(VmWorkbook, CellsFollowTheActiveSheet) {
    Vm vm;
    vm.set_cell_value(1, 1, Variant(int64_t{5}));
    vm.ensure_sheet("other");
    ASSERT_TRUE(vm.set_active_sheet("other").has_value());
    EXPECT_TRUE(vm.get_cell(1, 1).is_empty());
    vm.set_cell_value(1, 1, Variant("x"));
    ASSERT_TRUE(vm.set_active_sheet("sheet1").has_value());
    EXPECT_EQ(vm.get_cell(1, 1).as_int(), 5);
    EXPECT_EQ(vm.get_sheet_cells("other")->at(CellPos{1, 1}).value.as_str(), "x");
}

// Traces, with the first argument a column for the row searches and a row for the column searches.
// Column 1 holds rows 1, 2, 3 and 5. From row 5 the first empty row is 6. Searching up from row 10
// skips the stored Empty at row 7 and the gap at 6, then stops at 5. A start cell that is filled
// counts itself. A column with nothing in it gives 1. The "" at (2,3) counts as filled, so row 2's
// first empty column from 3 is 4.
TEST(VmWorkbook, EndSearches) {
    Workbook vm;
    for (uint32_t r : {1u, 2u, 3u, 5u}) vm.set_cell_value(r, 1, Variant(int64_t{r}));
    vm.set_cell_value(7, 1, Variant());    // stored Empty counts as empty
    vm.set_cell_value(2, 3, Variant(""));  // the empty text does not
    // clang-format off
    struct Case { uint32_t got, want; };
    // clang-format on
    const Case cases[] = {
        {vm.first_empty_row(1, 1), 4},    {vm.first_empty_row(1, 4), 4},   {vm.first_empty_row(1, 5), 6},
        {vm.last_nonempty_row(1, 10), 5}, {vm.last_nonempty_row(1, 4), 3}, {vm.last_nonempty_row(1, 3), 3},
        {vm.first_empty_row(2, 9), 9},    {vm.last_nonempty_row(2, 9), 1}, {vm.last_nonempty_row(3, 9), 2},
        {vm.first_empty_col(2, 1), 2},    {vm.first_empty_col(2, 3), 4},   {vm.last_nonempty_col(2, 100), 3},
    };
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
    // Running the searches builds the index, so it is no longer dirty.
    EXPECT_FALSE(vm.index_dirty());
    // A write is followed cell by cell, not rebuilt from the sheet.
    vm.set_cell_value(4, 1, Variant(int64_t{4}));
    EXPECT_FALSE(vm.index_dirty());
    // Row 4 closed the gap, so column 1 is filled from 1 to 5 and both searches reach 6.
    EXPECT_EQ(vm.first_empty_row(1, 1), 6u);
    EXPECT_EQ(vm.first_empty_row(1, 3), 6u);
    // So is a shift: deleting row 2 moves the runs below it up.
    WorkBudget work;
    // After row 2 is deleted, old rows 3 to 5 become rows 2 to 4, so the first empty row is 5. The
    // "" at (2,3) left with its row, so row 2 now ends at column 1.
    ASSERT_TRUE(*vm.shift_cells("sheet1", vm::CellShift{.at = 2}, work));
    EXPECT_FALSE(vm.index_dirty());
    EXPECT_EQ(vm.first_empty_row(1, 1), 5u);
    EXPECT_EQ(vm.last_nonempty_col(1, 100), 1u);
    EXPECT_EQ(vm.last_nonempty_col(2, 100), 1u);
}

// check_sheet_not_protected tests the key against protected_sheets and does not need the sheet to
// exist: "data" is never created here, yet the first check passes. The second argument appears
// only in the error text.
TEST(VmWorkbook, Protection) {
    Workbook book;
    EXPECT_TRUE(book.check_sheet_not_protected("data", "Data").has_value());
    book.protected_sheets.insert("data");
    EXPECT_EQ(book.check_sheet_not_protected("data", "Data").error(), "Cannot edit: sheet 'Data' is protected");
    EXPECT_TRUE(book.check_sheet_not_protected("sheet1", "sheet1").has_value());
    // Both checks take the key first, then the name to show.
    EXPECT_EQ(book.require_sheet_exists("data", "Data").error(), "Sheet 'Data' not found");
    // "sheet1" exists, so any display name passes.
    EXPECT_TRUE(book.require_sheet_exists("sheet1", "x").has_value());
}

// Integers, numeric text, true (as 1) and integral doubles are accepted. Values past the uint32_t
// range are clamped to 4294967295, both 1e12 and 5000000000, rather than refused.
TEST(VmWorkbook, ToCellIndex) {
    // clang-format off
    struct Case { Variant v; uint32_t want; };
    const Case ok[] = {
        {Variant(int64_t{3}), 3}, {Variant("2"), 2}, {Variant(true), 1}, {Variant(4.0), 4},
        // clang-format on
        {Variant(1e12), 4294967295u},
        {Variant(int64_t{5000000000}), 4294967295u},
    };
    // debug_text names the input of a failing case.
    for (const auto& c : ok) EXPECT_EQ(*vm::to_cell_index(c.v, "row"), c.want) << c.v.debug_text();
    // clang-format off
    struct Bad { Variant v; const char* label; const char* msg; };
    // clang-format on
    const Bad bad[] = {
        {Variant(), "row", "Cell row must be a positive integer, got 0"},
        {Variant(int64_t{0}), "row", "Cell row must be a positive integer, got 0"},
        {Variant(2.5), "col", "Cell col must be a positive integer, got 2.5"},
        {Variant(int64_t{-3}), "col", "Cell col must be a positive integer, got -3"},
        {Variant(std::nan("")), "row", "Cell row must be a positive integer, got NaN"},
        {Variant(HUGE_VAL), "row", "Cell row must be a positive integer, got inf"},
        {Variant("x"), "row", "Cannot convert 'x' to number"},
    };
    for (const auto& c : bad) EXPECT_EQ(vm::to_cell_index(c.v, c.label).error(), c.msg);
}
