// Areas and their sizes, whole-row edits, the row sort and the clipboard,
// each on a bare CellMap written and read by A1 address.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/cpp/formula_test_util.h"
#include "types/address.h"
#include "workbook/areas.h"
#include "workbook/paste.h"
#include "workbook/sheet_rows.h"

using namespace morvane;

namespace {

using morvane::testing::sheet;

// Parses a sheet cell address for the tests; a text that fails to parse is reported as a failure
// naming that text.
CellPos at(const char* a1) {
    auto p = morvane_types::parse_cell_addr(a1);
    EXPECT_TRUE(p.has_value()) << a1;
    return *p;
}

// Corners are kept as written, so "B2:A1" yields the reversed range the reversed-area cases need.
CellRange area(const char* a1) {
    auto c = morvane_types::parse_range_addr(a1);
    EXPECT_TRUE(c.has_value()) << a1;
    return *c;
}

// A1 address -> the formula text of a formula cell, else the value's text;
// cells holding Empty are left out, as every reader does.
std::map<std::string, std::string> dump(const CellMap& m) {
    std::map<std::string, std::string> out;
    for (const auto& [pos, cell] : m) {
        // A formula cell is kept even when its value is Empty.
        if (cell.value.is_empty() && !cell.formula) continue;
        // Column letters then row: column 3, row 7 gives "C7".
        std::string key = morvane_types::column_letters(pos.col) + std::to_string(pos.row);
        // Formula text takes precedence over the stored value, so tests compare formulas as
        // written.
        out[key] = cell.formula ? *cell.formula : cell.value.to_string();
    }
    return out;
}

using Cells = std::map<std::string, std::string>;

}  // namespace

// ------------------------------------------------------------------ areas

TEST(VmAreas, MultiAreaAddresses) {
    // The four-number CellRange form is start row, start column, end row, end column, so C3:D4 is
    // {3,3,4,4}. Areas split on commas with spaces allowed after them. Duplicate and reversed
    // areas are kept. An empty piece, a name or empty text rejects the whole list.
    struct Case {
        const char* text;
        std::optional<std::vector<CellRange>> want;
    };
    const Case cases[] = {
        {"A1", std::vector<CellRange>{{1, 1, 1, 1}}},
        {"A1, C3:D4", std::vector<CellRange>{{1, 1, 1, 1}, {3, 3, 4, 4}}},
        {"B2:A1", std::vector<CellRange>{{2, 2, 1, 1}}},
        {"A1,A1", std::vector<CellRange>{{1, 1, 1, 1}, {1, 1, 1, 1}}},
        {"A1,", std::nullopt},
        {",A1", std::nullopt},
        {"A1,,B2", std::nullopt},
        {"A1,block", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(vm::parse_multi_area_addr(c.text), c.want) << c.text;
}

TEST(VmAreas, DefinedNamesAreFollowedOneLevel) {
    // Names match without case. Each is resolved one level only: alias names block, which is a
    // name, not an address, so it gives nullopt. A list mixing a name with an address is not
    // resolved either.
    vm::NameMap names{{"block", "A1:B2"}, {"pair", "A1,C1:C2"}, {"alias", "block"}};
    EXPECT_EQ(vm::resolve_range_addr("Block", names), (CellRange{{1, 1}, {2, 2}}));
    EXPECT_EQ(vm::resolve_range_addr("alias", names), std::nullopt);
    EXPECT_EQ(vm::resolve_multi_area_addr("PAIR", names), (std::vector<CellRange>{{1, 1, 1, 1}, {1, 3, 2, 3}}));
    EXPECT_EQ(vm::resolve_multi_area_addr("pair,A1", names), std::nullopt);
}

TEST(VmAreas, SizesNeverWrap) {
    EXPECT_EQ(area("A1:B3").cell_count(), 6u);
    EXPECT_EQ(area("B2:A1").cell_count(), 0u);
    EXPECT_EQ(area("A3:B1").rows(), 0u);
    EXPECT_EQ(area("A3:B1").cols(), 2u);
    // The whole 32-bit square: 2^64 - 2^33 + 1 cells, counted exactly.
    const CellRange huge{{1, 1}, {UINT32_MAX, UINT32_MAX}};
    EXPECT_EQ(huge.cell_count(), uint64_t{UINT32_MAX} * UINT32_MAX);
    // Row and column 0 parse, so 2^32 x 2^32 saturates instead of wrapping to 0.
    EXPECT_EQ((CellRange{{0, 0}, {UINT32_MAX, UINT32_MAX}}).cell_count(), UINT64_MAX);
    // total_cells saturates too: two squares of almost 2^64 cells each give UINT64_MAX.
    EXPECT_EQ(vm::total_cells({huge, huge}), UINT64_MAX);
    // The message gives the address, the verb, the cell count and the limit. A1:XFD1048576 is
    // 16384 columns by 1048576 rows, which is 17179869184 cells.
    EXPECT_EQ(vm::check_range_size("A1:XFD1048576", area("A1:XFD1048576").cell_count(), "copy").error(),
              "Range 'A1:XFD1048576' is too large to copy (17179869184 cells; the limit is 10000000)");
    // A count equal to the 10,000,000 limit passes; only counts above it fail.
    EXPECT_TRUE(vm::check_range_size("x", 10'000'000, "copy").has_value());
}

// ------------------------------------------------------------------ rows

TEST(VmSheetRows, DeleteClosesTheGap) {
    CellMap m = sheet({{"A1", 1}, {"A2", 2}, {"A3", 3}, {"A4", 4}, {"B6", 6}, {"C3", "x"}});
    // Rows 2 and 3 go away with every column in them, C3 included. Rows below move up by two: A4
    // to A2, B6 to B4.
    vm::delete_rows(m, 2, 3);
    EXPECT_EQ(dump(m), (Cells{{"A1", "1"}, {"A2", "4"}, {"B4", "6"}}));
    // Rows written last-first delete the same rows.
    CellMap r = sheet({{"A1", 1}, {"A2", 2}, {"A3", 3}, {"A4", 4}});
    vm::delete_rows(r, 3, 2);
    EXPECT_EQ(dump(r), (Cells{{"A1", "1"}, {"A2", "4"}}));
    // Every row to the last one a position can hold: a 2^32 - 1 row span.
    CellMap all = sheet({{"A1", 1}, {"B2", 2}});
    all.insert_or_assign(CellPos{UINT32_MAX, 1}, CellContent{std::nullopt, Variant(int64_t{3})});
    // Rows 2 to UINT32_MAX are written last-first. The last-row cell and B2 both lie in that span,
    // so only A1 stays.
    vm::delete_rows(all, UINT32_MAX, 2);
    EXPECT_EQ(dump(all), (Cells{{"A1", "1"}}));
}

TEST(VmSheetRows, DeleteMovesFormulasUnchanged) {
    CellMap m = sheet({{"A5", 10}});
    m.insert_or_assign(at("B5"), CellContent{"=A5*2", Variant(int64_t{20})});
    // B5 moves to B4, but its formula text is kept as =A5*2; delete_rows does not rewrite
    // references.
    vm::delete_rows(m, 1, 1);
    EXPECT_EQ(dump(m), (Cells{{"A4", "10"}, {"B4", "=A5*2"}}));
}

TEST(VmSheetRows, InsertNeverOverwrites) {
    CellMap m = sheet({{"A1", 1}, {"A2", 2}, {"A3", 3}, {"B4", 4}});
    // Rows 2 and 3 are inserted, so rows from 2 down move by two: A2 to A4, A3 to A5, B4 to B6.
    // True reports success.
    ASSERT_TRUE(vm::insert_rows(m, 2, 3));
    EXPECT_EQ(dump(m), (Cells{{"A1", "1"}, {"A4", "2"}, {"A5", "3"}, {"B6", "4"}}));
    // Reversed rows insert the same two rows instead of shifting by -1 onto
    // rows that still hold data.
    CellMap r = sheet({{"A1", 1}, {"A2", 2}, {"A3", 3}, {"B4", 4}});
    ASSERT_TRUE(vm::insert_rows(r, 3, 2));
    EXPECT_EQ(dump(r), dump(m));
}

TEST(VmSheetRows, InsertPastTheLastRowChangesNothing) {
    CellMap m = sheet({{"A1", 1}});
    m.insert_or_assign(CellPos{UINT32_MAX - 1, 1}, CellContent{std::nullopt, Variant(int64_t{2})});
    const Cells before = dump(m);
    // Two inserted rows would push the cell at UINT32_MAX - 1 beyond UINT32_MAX, so the insert
    // returns false before moving anything.
    EXPECT_FALSE(vm::insert_rows(m, 1, 2));
    EXPECT_EQ(dump(m), before);
    // The shift itself is 64-bit: rows 1 to 4294967295 is 2^32 rows.
    CellMap n = sheet({{"A1", 1}});
    EXPECT_FALSE(vm::insert_rows(n, 1, UINT32_MAX));
    // Cells above the inserted rows do not move.
    CellMap k = sheet({{"A1", 1}});
    // No stored cell is at or below row 2, so the huge insert succeeds without moving anything.
    EXPECT_TRUE(vm::insert_rows(k, 2, UINT32_MAX));
    EXPECT_EQ(dump(k), (Cells{{"A1", "1"}}));
}

// As these cases use a CellShift: columns rather than rows, insert rather than delete, first line,
// line count, then the low and high bounds of the band on the other axis. Only cells inside the
// band move.
TEST(VmSheetRows, ShiftsMoveOnlyTheirBand) {
    const CellMap grid = sheet({{"A1", 1}, {"B1", 2}, {"A2", 3}, {"B2", 4}, {"C2", 5}, {"A3", 6}});
    struct Case {
        const char* name;
        vm::CellShift shift;
        Cells want;
    };
    const Case cases[] = {
        {"whole rows deleted", {false, false, 1, 1, 1, kMaxCol}, {{"A1", "3"}, {"B1", "4"}, {"C1", "5"}, {"A2", "6"}}},
        // clang-format off
        {"whole rows inserted", {false, true, 2, 2, 1, kMaxCol},
         {{"A1", "1"}, {"B1", "2"}, {"A4", "3"}, {"B4", "4"}, {"C4", "5"}, {"A5", "6"}}},
        {"a column's cells moved up", {false, false, 1, 1, 2, 2},
         {{"A1", "1"}, {"B1", "4"}, {"A2", "3"}, {"C2", "5"}, {"A3", "6"}}},
        {"whole columns deleted", {true, false, 1, 2, 1, kMaxRow}, {{"A2", "5"}}},
        {"a row's cells moved right", {true, true, 1, 1, 2, 2},
         // clang-format on
         {{"A1", "1"}, {"B1", "2"}, {"B2", "3"}, {"C2", "4"}, {"D2", "5"}, {"A3", "6"}}},
    };
    for (const Case& c : cases) {
        CellMap m = grid;
        ASSERT_TRUE(vm::shift_cells(m, c.shift)) << c.name;
        EXPECT_EQ(dump(m), c.want) << c.name;
    }
    // A cell pushed past the sheet's edge fails and nothing moves.
    CellMap edge = sheet({{"A1", 1}, {"XFD2", 2}});
    // Inserting column A over every row would push XFD2 past the last column, so it fails and A1
    // stays. With the band limited to row 1, only A1 moves, to B1.
    EXPECT_FALSE(vm::shift_cells(edge, {true, true, 1, 1, 1, kMaxRow}));
    EXPECT_TRUE(vm::shift_cells(edge, {true, true, 1, 1, 1, 1}));
    EXPECT_EQ(dump(edge), (Cells{{"B1", "1"}, {"XFD2", "2"}}));
    CellMap bottom = sheet({{"A1048576", 1}});
    // One row inserted at row 5 would push the last-row cell off the sheet, so it fails and the
    // cell stays put.
    EXPECT_FALSE(vm::shift_cells(bottom, {false, true, 5, 1, 1, kMaxCol}));
    EXPECT_EQ(dump(bottom), (Cells{{"A1048576", "1"}}));
}

TEST(VmSheetRows, FormulasFollowTheShift) {
    const vm::CellShift rows_2_3_deleted{false, false, 2, 2, 1, kMaxCol};
    const vm::CellShift row_2_inserted{false, true, 2, 1, 1, kMaxCol};
    const vm::CellShift b_down{false, true, 1, 1, 2, 2};
    struct Case {
        const char* formula;
        const vm::CellShift* shift;
        bool own_sheet;
        const char* want;
    };
    // References inside deleted rows become #REF!. A range losing rows shrinks: A1:A5 becomes
    // A1:A3, and A3:A9, starting in the deleted band, becomes A2:A7. Absolute references move too.
    // When own_sheet is false, only references qualified with the sheet name given to follow_shift
    // move. With only column B shifted, A3:B3 straddles the band and stays as written.
    const Case cases[] = {
        {"=SUM(A1:A5)+A4", &rows_2_3_deleted, true, "=SUM(A1:A3)+A2"},
        {"=SUM(A2:A3)+A3", &rows_2_3_deleted, true, "=SUM(#REF!)+#REF!"},
        {"=SUM(A3:A9)+SUM(A1:A2)", &rows_2_3_deleted, true, "=SUM(A2:A7)+SUM(A1:A1)"},
        {"=SUM(A5:A1)", &rows_2_3_deleted, true, "=SUM(A3:A1)"},
        {"=$A$3+A1", &row_2_inserted, true, "=$A$4+A1"},
        {"=A3+Other!A3+data!A3", &row_2_inserted, false, "=A3+Other!A3+data!A4"},
        {"=A3+B3+SUM(A3:B3)", &b_down, true, "=A3+B4+SUM(A3:B3)"},
    };
    // The formula's own sheet flag, that sheet's name "data", and the shift are passed on every
    // call.
    for (const Case& c : cases)
        EXPECT_EQ(vm::follow_shift(c.formula, c.own_sheet, "data", *c.shift), c.want) << c.formula;
}

TEST(VmSheetRows, AreasFollowTheShift) {
    const vm::CellShift rows_2_3_deleted{false, false, 2, 2, 1, kMaxCol};
    const vm::CellShift row_2_inserted{false, true, 2, 1, 1, kMaxCol};
    const vm::CellShift column_1_inserted{true, true, 1, 1, 1, kMaxRow};
    const vm::CellShift b_down{false, true, 1, 1, 2, 2};
    struct Case {
        const char* area;
        const vm::CellShift* shift;
        const char* want;  // "" when the area is gone
    };
    // A fully deleted area gives no result. An area already ending on the last row keeps that end
    // while its start moves. A lone cell on the last row is pushed off and gone. A1:XFC1 with
    // column A inserted becomes B1:XFD1, but A1:XFD1 keeps its text.
    const Case cases[] = {
        {"A5", &rows_2_3_deleted, "A3"},
        {"A1:B6", &rows_2_3_deleted, "A1:B4"},
        {"A2:C3", &rows_2_3_deleted, ""},
        {"A1:A1048576", &row_2_inserted, "A1:A1048576"},
        {"A1048576", &row_2_inserted, ""},
        {"A3:A1048576", &row_2_inserted, "A4:A1048576"},
        {"A1:XFD1", &column_1_inserted, "A1:XFD1"},
        {"A1:XFC1", &column_1_inserted, "B1:XFD1"},
        {"B3", &b_down, "B4"},
        {"A3", &b_down, "A3"},
    };
    for (const Case& c : cases) {
        auto got = vm::follow_shift(area(c.area), *c.shift);
        // rect_text writes a one-cell area without a colon, as A3.
        EXPECT_EQ(got ? vm::rect_text(*got) : "", c.want) << c.area;
    }
}

TEST(VmSheetRows, ClearRemovesTheAreaOnly) {
    CellMap m = sheet({{"A1", 1}, {"B2", 2}, {"C3", 3}});
    // Only A1 and B2 lie in A1:B2; C3 is outside and stays.
    vm::clear_rect(m, area("A1:B2"));
    EXPECT_EQ(dump(m), (Cells{{"C3", "3"}}));
    CellMap big = sheet({{"A1", 1}, {"XFD1048576", 2}});
    vm::clear_rect(big, area("A2:XFD1048576"));
    EXPECT_EQ(dump(big), (Cells{{"A1", "1"}}));
}

TEST(VmSheetRows, Sort) {
    struct Case {
        const char* name;
        CellMap cells;
        const char* area;
        std::vector<vm::SortKey> keys;
        Cells want;
    };
    // A SortKey is a column offset within the area and a descending flag. Sorts are stable, and
    // rows blank in the key come last in their old order. In "blank keys last ascending", keyed
    // rows 4 and 1 fill rows 1 and 2. Blank rows 2, 3 and 5 then fill rows 3 to 5, so x lands in
    // B3. Ascending kinds run numbers, texts, then logicals. Text ignores case. Numbers held as
    // text compare as texts, so "10" comes before "9".
    Case cases[] = {
        {"ascending by the second column, ties keep their order",
         // clang-format off
         sheet({{"A1", "a"}, {"B1", 2}, {"A2", "b"}, {"B2", 1}, {"A3", "c"}, {"B3", 2}}), "A1:B3", {{1, false}},
         {{"A1", "b"}, {"B1", "1"}, {"A2", "a"}, {"B2", "2"}, {"A3", "c"}, {"B3", "2"}}},
        {"descending, ties keep their order",
         sheet({{"A1", "a"}, {"B1", 2}, {"A2", "b"}, {"B2", 1}, {"A3", "c"}, {"B3", 2}}), "A1:B3", {{1, true}},
         {{"A1", "a"}, {"B1", "2"}, {"A2", "c"}, {"B2", "2"}, {"A3", "b"}, {"B3", "1"}}},
        {"blank keys last ascending, in their old order",
         sheet({{"A1", 3}, {"B2", "x"}, {"A4", 1}, {"B5", "y"}}), "A1:B5", {{0, false}},
         {{"A1", "1"}, {"A2", "3"}, {"B3", "x"}, {"B5", "y"}}},
        {"blank keys last descending",
         sheet({{"A1", 3}, {"B2", "x"}, {"A4", 1}, {"B5", "y"}}), "A1:B5", {{0, true}},
         {{"A1", "3"}, {"A2", "1"}, {"B3", "x"}, {"B5", "y"}}},
        {"a key right of the area keeps the order",
         sheet({{"A1", 2}, {"A2", 1}}), "A1:A2", {{5, false}}, {{"A1", "2"}, {"A2", "1"}}},
        {"cells outside the area stay", sheet({{"A1", 2}, {"A2", 1}, {"C1", "out"}, {"A3", 0}}), "A1:A2", {{0, false}},
         {{"A1", "1"}, {"A2", "2"}, {"C1", "out"}, {"A3", "0"}}},
        {"reversed area is left alone", sheet({{"A1", 2}, {"A2", 1}}), "A2:A1", {{0, false}}, {{"A1", "2"}, {"A2", "1"}}},
        {"a second key orders the ties of the first, in its own order",
         sheet({{"A1", 1}, {"B1", 1}, {"A2", 2}, {"B2", 5}, {"A3", 1}, {"B3", 3}}), "A1:B3", {{0, false}, {1, true}},
         {{"A1", "1"}, {"B1", "3"}, {"A2", "1"}, {"B2", "1"}, {"A3", "2"}, {"B3", "5"}}},
        {"rows blank in the first key come last, ordered by the second",
         sheet({{"B1", 2}, {"A2", 9}, {"B3", 1}, {"C4", "x"}}), "A1:C4", {{0, false}, {1, false}},
         {{"A1", "9"}, {"B2", "1"}, {"B3", "2"}, {"C4", "x"}}},
        {"text orders without case", sheet({{"A1", "b"}, {"A2", "A"}, {"A3", "a"}}), "A1:A3", {{0, false}},
         {{"A1", "A"}, {"A2", "a"}, {"A3", "b"}}},
        {"numbers, texts, logicals, errors ascending", sheet({{"A1", "x"}, {"A2", true}, {"A3", 2}, {"A4", -1.5}}),
         "A1:A4", {{0, false}}, {{"A1", "-1.5"}, {"A2", "2"}, {"A3", "x"}, {"A4", "True"}}},
        {"numbers held as text sort as texts", sheet({{"A1", "10"}, {"A2", 9}, {"A3", "9"}, {"A4", 10}}), "A1:A4",
         {{0, false}}, {{"A1", "9"}, {"A2", "10"}, {"A3", "10"}, {"A4", "9"}}},
        {"descending reverses the kinds, blanks still last",
         sheet({{"A1", 1}, {"B2", "b"}, {"A3", "x"}, {"A4", false}, {"A5", 3}}), "A1:B5", {{0, true}},
         // clang-format on
         {{"A1", "False"}, {"A2", "x"}, {"A3", "3"}, {"A4", "1"}, {"B5", "b"}}},
    };
    // The loop takes each case by non-const reference because sort_rows rewrites its cells in
    // place.
    for (Case& c : cases) {
        vm::sort_rows(c.cells, area(c.area), c.keys);
        EXPECT_EQ(dump(c.cells), c.want) << c.name;
    }
}

TEST(VmSheetRows, SortMovesFormulasWithTheirRows) {
    // Relative references follow the row, absolute ones stay; a row that
    // stays keeps its formula as written.
    CellMap m = sheet({{"A1", 5}, {"B1", 7}, {"A2", 2}, {"B2", 1}, {"A3", 9}});
    m.insert_or_assign(at("C1"), CellContent{"=A1*$B$1", Variant(int64_t{35})});
    m.insert_or_assign(at("C2"), CellContent{"=A2+B$3", Variant(int64_t{2})});
    m.insert_or_assign(at("C3"), CellContent{"=SUM($A$1:A3)", Variant(int64_t{16})});
    // Ordered by A, rows 2, 1, 3 become rows 1, 2, 3. The formula from row 2 moves up one, so A2
    // becomes A1 while B$3 stays. The formula from row 1 moves down one, so A1 becomes A2 while
    // $B$1 stays.
    EXPECT_TRUE(vm::sort_rows(m, area("A1:C3"), {{{0, false}}}));
    EXPECT_EQ(dump(m), (Cells{{"A1", "2"},
                              {"B1", "1"},
                              {"C1", "=A1+B$3"},
                              {"A2", "5"},
                              {"B2", "7"},
                              {"C2", "=A2*$B$1"},
                              {"A3", "9"},
                              {"C3", "=SUM($A$1:A3)"}}));
    CellMap values = sheet({{"A1", 2}, {"A2", 1}});
    // The sort returns true for the area with formulas above and false here, where there are only
    // values.
    EXPECT_FALSE(vm::sort_rows(values, area("A1:A2"), {{{0, false}}}));
}

TEST(VmSheetRows, SortSurvivesAnInconsistentOrder) {
    // Numbers compare at 15 digits and NaN ties with every number: no
    // strict weak ordering. Many rows of such keys must sort in bounds and
    // keep every value.
    CellMap m;
    const Variant keys[] = {Variant(int64_t{9}), Variant(int64_t{10}),  Variant("9"), Variant(0.5),
                            Variant("10"),       Variant(std::nan("")), Variant(true)};
    for (uint32_t r = 1; r <= 500; ++r) {
        // 7919 % 7 is 2, so row r gets key (2r) % 7, which cycles through all seven keys every
        // seven rows.
        m.insert_or_assign(CellPos{r, 1}, CellContent{std::nullopt, keys[(r * 7919u) % 7]});
        // Column B holds each row's own number, so after the sort every number from 1 to 500 must
        // still be found in column B.
        m.insert_or_assign(CellPos{r, 2}, CellContent{std::nullopt, Variant(int64_t{r})});
    }
    vm::sort_rows(m, CellRange{{1, 1}, {500, 2}}, {{{0, false}}});
    std::vector<bool> seen(501, false);
    for (const auto& [pos, cell] : m) {
        ASSERT_TRUE(pos.row >= 1 && pos.row <= 500 && pos.col <= 2);
        if (pos.col == 2) seen[cell.value.as_int()] = true;
    }
    EXPECT_EQ(std::count(seen.begin() + 1, seen.end(), true), 500);
}

TEST(VmSheetRows, SortOfAHugeAreaCostsWhatItStores) {
    CellMap m = sheet({{"A1048576", 1}, {"A2", 3}, {"B7", "z"}});
    // Descending by A, row 2 (3) and row 1048576 (1) take rows 1 and 2. Blank rows 1 and 3 to 7
    // follow in order, so row 7 is sixth of them and lands on row 8.
    vm::sort_rows(m, area("A1:XFD1048576"), {{{0, true}}});
    // Row 7 comes after the two keyed rows and the five blank rows above it.
    EXPECT_EQ(dump(m), (Cells{{"A1", "3"}, {"A2", "1"}, {"B8", "z"}}));
}

TEST(VmSheetRows, GuessHeader) {
    struct Case {
        const char* name;
        CellMap cells;
        const char* area;
        std::optional<bool> want;
    };
    // The result is optional: true for a header, false for data, nullopt when the rows cannot
    // tell. A top row all text over a row with a number is a header. A number or a blank top row
    // means data, text over text cannot tell, and a one-row area has no header.
    Case cases[] = {
        // clang-format off
        {"texts over a number", sheet({{"A1", "name"}, {"B1", "v"}, {"A2", "c"}, {"B2", 1}}), "A1:B3", true},
        {"a number on top is data", sheet({{"A1", "name"}, {"B1", 2020}, {"A2", "c"}, {"B2", 1}}), "A1:B3", false},
        {"texts over texts cannot tell", sheet({{"A1", "name"}, {"A2", "c"}, {"A3", "a"}}), "A1:A3", std::nullopt},
        {"a blank top row is data", sheet({{"A2", "c"}, {"A3", 1}}), "A1:A3", false},
        {"one row has no header", sheet({{"A1", "name"}}), "A1:B1", false},
        // clang-format on
    };
    for (Case& c : cases) EXPECT_EQ(vm::guess_header(c.cells, area(c.area)), c.want) << c.name;
}

// ------------------------------------------------------------------ clipboard

namespace {

// The sheet is taken by value, so each call pastes into its own copy. Any paste error is returned
// through TRY_VOID instead of the dump.
Result<Cells> copy_paste(CellMap m, std::vector<const char*> from, const char* to, bool transpose,
                         const vm::NameMap& names = {}) {
    std::vector<CellRange> areas;
    for (const char* a : from) areas.push_back(area(a));
    vm::ClipboardState clip = vm::take_snapshot(&m, areas);
    TRY_VOID(vm::paste(clip, to, vm::PasteHow{transpose, false}, names, m));
    return dump(m);
}

}  // namespace

TEST(VmPaste, Pastes) {
    const CellMap grid = sheet({{"A1", 1}, {"B1", 2}, {"A2", 3}, {"B2", 4}});
    struct Case {
        const char* name;
        CellMap cells;
        std::vector<const char*> from;
        const char* to;
        bool transpose;
        Cells want;
    };
    // Transposing sends source offset (r, c) to (c, r), so B1's 2 lands on D2. One copied cell
    // fills a whole destination. Empty source cells erase what they land on. A reversed source or
    // destination pastes nothing, yet still succeeds.
    const Case cases[] = {
        // clang-format off
        {"plain", grid, {"A1:B2"}, "D1", false,
         {{"A1", "1"}, {"B1", "2"}, {"A2", "3"}, {"B2", "4"}, {"D1", "1"}, {"E1", "2"}, {"D2", "3"}, {"E2", "4"}}},
        {"transposed", grid, {"A1:B2"}, "D1", true,
         {{"A1", "1"}, {"B1", "2"}, {"A2", "3"}, {"B2", "4"}, {"D1", "1"}, {"E1", "3"}, {"D2", "2"}, {"E2", "4"}}},
        {"transposed into a range of the swapped shape", sheet({{"A1", 1}, {"B3", 6}}), {"A1:B3"}, "D1:F2", true,
         {{"A1", "1"}, {"B3", "6"}, {"D1", "1"}, {"F2", "6"}}},
        {"one cell fills the destination", sheet({{"A1", "v"}}), {"A1"}, "D1:E2", false,
         {{"A1", "v"}, {"D1", "v"}, {"E1", "v"}, {"D2", "v"}, {"E2", "v"}}},
        {"empty cells overwrite", sheet({{"A1", 1}, {"D2", "old"}, {"E1", "old"}}), {"A1:B2"}, "D1", false,
         {{"A1", "1"}, {"D1", "1"}}},
        {"an empty cell clears a filled range", sheet({{"D1", 1}, {"D2", 2}}), {"A1"}, "D1:D2", false, {}},
        {"two areas to two areas", sheet({{"A1", "a"}, {"C1", "c1"}, {"C2", "c2"}}), {"A1", "C1:C2"}, "E1,G1:G2", false,
         {{"A1", "a"}, {"C1", "c1"}, {"C2", "c2"}, {"E1", "a"}, {"G1", "c1"}, {"G2", "c2"}}},
        {"a reversed source pastes nothing", sheet({{"A1", 1}, {"D1", "keep"}}), {"B2:A1"}, "D1", false,
         // clang-format on
         {{"A1", "1"}, {"D1", "keep"}}},
        {"a reversed destination receives nothing", sheet({{"A1", 1}}), {"A1"}, "D2:D1", false, {{"A1", "1"}}},
    };
    for (const Case& c : cases) {
        auto got = copy_paste(c.cells, c.from, c.to, c.transpose);
        ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error();
        EXPECT_EQ(*got, c.want) << c.name;
    }
}

// A1:B3 is 3 rows by 2 columns. Transposed, the source reports as 2x3, which differs from the 3x2
// destination. Multi-area destinations work only for a multi-area source without transpose. Areas
// are numbered from 1 in messages. The size limit is checked on the destination area.
TEST(VmPaste, PasteErrors) {
    const CellMap m = sheet({{"A1", 1}, {"B1", 2}, {"A3", 3}});
    struct Case {
        std::vector<const char*> from;
        const char* to;
        bool transpose;
        const char* want;
    };
    const Case cases[] = {
        {{"A1:B3"},
         "D1:E3",
         true,
         "Paste error: shape mismatch (source 2x3, destination 3x2): paste at the first cell of the block "
         "(Range(\"D1\").PasteSpecial) or into a block of the copied size"},
        {{"A1:B3"}, "D1:ZZ", false, "Paste error: invalid destination range 'D1:ZZ'"},
        {{"A1:B3"}, "ZZ", false, "Paste error: invalid destination address 'ZZ'"},
        // clang-format off
        {{"A1"}, "E1,G1", false,
         // clang-format on
         "Paste error: multi-area paste is not yet supported by morvane (diagnosed, not executed)"},
        {{"A1", "C1:C2"}, "E1", false, "Paste error: source has 2 disjoint areas but the destination is a single area"},
        {{"A1", "C1:C2"}, "E1,G1,H1", false, "Paste error: source has 2 areas but destination has 3 areas"},
        // clang-format off
        {{"A1", "C1:C2"}, "E1:E2,G1:G2", false,
         "Paste error: area 1 shape mismatch (source 1x1, destination 2x1)"},
        {{"A1", "C1:C2"}, "E1,G1:G2", true,
         "Paste error: multi-area paste is not yet supported by morvane (diagnosed, not executed)"},
        {{"A1", "C1:C2"}, "nowhere", false, "Paste error: invalid destination range 'nowhere'"},
        {{"A1"}, "A1:XFD1048576", false,
         // clang-format on
         "Range 'A1:XFD1048576' is too large to paste (17179869184 cells; the limit is 10000000)"},
    };
    for (const Case& c : cases) {
        CellMap cells = m;
        const Cells before = dump(cells);
        std::vector<CellRange> areas;
        for (const char* a : c.from) areas.push_back(area(a));
        vm::ClipboardState clip = vm::take_snapshot(&cells, areas);
        auto r = vm::paste(clip, c.to, vm::PasteHow{c.transpose, false}, {}, cells);
        ASSERT_FALSE(r.has_value()) << c.to;
        EXPECT_EQ(r.error(), c.want);
        // Every failing paste must leave the sheet exactly as it was before.
        EXPECT_EQ(dump(cells), before) << c.to;
    }
}

TEST(VmPaste, FormulasMoveWithTheirCells) {
    struct Case {
        const char* name;
        const char* from;
        const char* to;
        bool transpose;
        bool values_only;
        const char* cell;
        const char* want;  // the formula, or "" for a value cell
    };
    // A1 and A2 both hold =B1*2+$B$1. Moving A2 to C4 shifts by two rows and two columns, so B1
    // becomes D3. Transposed, A2 lands on D3, and its offset to B1 (one row up, one column right)
    // becomes one row down, one column left: C4. Moving A2 to A1 puts B1 on row 0, which is #REF!.
    const Case cases[] = {
        {"moved by the distance", "A1:A2", "C3", false, false, "C4", "=D3*2+$B$1"},
        {"one cell filled over the destination", "A1", "C3:D4", false, false, "D4", "=E4*2+$B$1"},
        {"transposed: the offsets to what it reads swap", "A1:A2", "C3", true, false, "D3", "=C4*2+$B$1"},
        {"off the sheet is #REF!", "A2", "A1", false, false, "A1", "=#REF!*2+$B$1"},
        {"values only", "A1:A2", "C3", false, true, "C4", ""},
    };
    for (const Case& c : cases) {
        CellMap m = sheet({{"B1", 1}, {"B2", 2}});
        m.insert_or_assign(at("A1"), CellContent{"=B1*2+$B$1", Variant(int64_t{3})});
        m.insert_or_assign(at("A2"), CellContent{"=B1*2+$B$1", Variant(int64_t{3})});
        vm::ClipboardState clip = vm::take_snapshot(&m, {area(c.from)});
        ASSERT_TRUE(vm::paste(clip, c.to, vm::PasteHow{c.transpose, c.values_only}, {}, m).has_value()) << c.name;
        const CellContent& got = m.at(at(c.cell));
        EXPECT_EQ(got.formula.value_or(""), c.want) << c.name;
        // Values only drops the formula but keeps the computed value.
        EXPECT_FALSE(got.value.is_empty()) << c.name;
    }
}

TEST(VmPaste, PastesStopAtTheSheetsEdge) {
    CellMap m = sheet({{"A1", 1}, {"B1", 2}});
    vm::ClipboardState clip = vm::take_snapshot(&m, {area("A1:B1")});
    // Two columns pasted at XFC1 just fit, and B1's 2 lands on XFD1.
    EXPECT_TRUE(vm::paste(clip, "XFC1", vm::PasteHow{false, false}, {}, m).has_value());
    EXPECT_EQ(m.at(at("XFD1")).value.as_int(), 2);
    EXPECT_EQ(vm::paste(clip, "XFD1", vm::PasteHow{false, false}, {}, m).error(),
              "Paste error: destination 'XFD1' runs past the last row or column");
    // Transposed, the 1x2 copy becomes 2x1, which starting on the last row runs one row past it.
    EXPECT_EQ(vm::paste(clip, "A1048576", vm::PasteHow{true, false}, {}, m).error(),
              "Paste error: destination 'A1048576' runs past the last row or column");
    EXPECT_EQ(vm::paste(clip, "A1048577", vm::PasteHow{false, false}, {}, m).error(),
              "Paste error: invalid destination address 'A1048577'");
}

TEST(VmPaste, DefinedNamesAsDestinations) {
    const vm::NameMap names{{"pair", "E1,G1:G2"}, {"block", "D1:E1"}};
    CellMap m = sheet({{"A1", "a"}, {"C1", "c1"}, {"C2", "c2"}});
    // Pair matches the name pair without case, so two areas paste onto E1 and G1:G2.
    auto two = copy_paste(m, {"A1", "C1:C2"}, "Pair", false, names);
    ASSERT_TRUE(two.has_value()) << two.error();
    EXPECT_EQ(two->at("G2"), "c2");
    // Without a colon a single-area paste reads a cell address only.
    auto named = copy_paste(m, {"A1:B1"}, "block", false, names);
    EXPECT_EQ(named.error(), "Paste error: invalid destination address 'block'");
}

TEST(VmPaste, TheSnapshotIsTakenAtCopy) {
    CellMap m = sheet({{"A1", 1}});
    m.insert_or_assign(at("A2"), CellContent{"=A1+1", Variant(int64_t{2})});
    vm::ClipboardState clip = vm::take_snapshot(&m, {area("A1:A2")});
    // A1 changes after the copy, but the snapshot still holds 1.
    m.insert_or_assign(at("A1"), CellContent{std::nullopt, Variant(int64_t{9})});
    ASSERT_TRUE(vm::paste(clip, "B1", vm::PasteHow{false, false}, {}, m).has_value());
    // Values only pastes the cached values from the snapshot, so C2 gets 2, not a formula.
    ASSERT_TRUE(vm::paste(clip, "C1", vm::PasteHow{false, true}, {}, m).has_value());
    // The formula moves with its cell; values alone paste the copied value.
    EXPECT_EQ(dump(m), (Cells{{"A1", "9"}, {"A2", "=A1+1"}, {"B1", "1"}, {"B2", "=B1+1"}, {"C1", "1"}, {"C2", "2"}}));
    // A sheet that does not exist copies as empty.
    vm::ClipboardState none = vm::take_snapshot(nullptr, {area("A1:A2")});
    // B1 held 1 from the first paste, and pasting the empty snapshot erases it.
    ASSERT_TRUE(vm::paste(none, "B1", vm::PasteHow{false, false}, {}, m).has_value());
    EXPECT_FALSE(m.contains(at("B1")));
}
