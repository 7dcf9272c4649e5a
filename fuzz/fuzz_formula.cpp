// Fuzz target: a formula's text, stored as a macro or the Python API stores
// it (parsed with its references checked against the sheet's edge, then
// evaluated) in a cell below and in one inside a small sheet of numbers,
// texts, booleans, blanks and error values, and the workbook recalculated.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "formula/shift.h"
#include "vm/mod.h"

namespace {

morvane::CellMap make_sheet() {
    using morvane::Variant;
    morvane::CellMap cells;
    // clang-format off
    const Variant values[] = {Variant(int64_t{1}),  Variant(2.5),        Variant(std::string("abc")),
                              Variant(true),        Variant(int64_t{-7}), Variant(morvane::ExcelError::NA),
                              Variant(std::string("10")), Variant(int64_t{0}), Variant(1e300)};
    // clang-format on
    uint32_t i = 0;
    for (uint32_t row = 1; row <= 6; ++row)
        for (uint32_t col = 1; col <= 3; ++col)
            cells[morvane::CellPos{row, col}] = morvane::CellContent{std::nullopt, values[i++ % std::size(values)]};
    return cells;
}

// Interrupt checks come as the work of a formula accrues: a few hundred of
// them bound every evaluation.
constexpr int kChecks = 20;
thread_local int t_checks_left = 0;
bool budget_spent() { return --t_checks_left < 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const morvane::CellMap kSheet = make_sheet();
    std::string_view text(reinterpret_cast<const char*>(data), size);
    morvane::Vm vm;
    t_checks_left = kChecks;
    vm.set_interrupt_check(budget_spent);
    for (const auto& [pos, cell] : kSheet) vm.set_cell_value(pos.row, pos.col, cell.value);
    // Failures are the expected outcome of most inputs; only crashes,
    // sanitizer reports and hangs are findings. The second cell, moved as
    // filling moves it, lies among the values the first one reads: cycles,
    // also through OFFSET and INDIRECT, come within reach.
    const bool stored = vm.set_cell_formula(10, 10, text).has_value();
    const std::string moved = morvane::formula::shift_references(text, -8, -8);
    if (vm.set_cell_formula(2, 2, moved) || stored) (void)vm.recalculate_all();
    return 0;
}
