// The bounds a workbook file may hold, shared by the reader (which refuses a
// file past them) and the writer (which does not write one the reader would
// refuse): the last row and column (types/address.h), the copies .ods
// repeats may make, the number of sheets, and the messages past each.
#pragma once

#include <cstdint>
#include <string_view>

#include "types/address.h"

namespace morvane {

// Copies made by .ods repeats, as many as one statement writes.
inline constexpr uint64_t kMaxRepeatedCells = 10'000'000;
inline constexpr uint64_t kMaxSheets = 10'000;

inline constexpr std::string_view kTooManyRepeats = "workbook repeats cells more than 10000000 times";
inline constexpr std::string_view kTooManySheets = "workbook holds more than 10000 sheets";
// A cell past the last row or column: read ({} the cell, {} the sheet) and saved
// ({} row, {} column, {} sheet, {} last row, {} last column).
inline constexpr std::string_view kCellPastSheet =
    "cell {} of sheet '{}' lies past the last row (1048576) or column (XFD) of a sheet";
inline constexpr std::string_view kSaveCellPastSheet =
    "cannot save the cell at row {}, column {} of sheet '{}': beyond the last row {} or column {}";

}  // namespace morvane
