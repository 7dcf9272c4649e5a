// Worksheet functions users reach for that the engine lacks, each with what
// to write instead: the refusal of a formula that calls one, the loader's
// refusal of a WorksheetFunction member and the README name them alike.
#pragma once

#include <string_view>

namespace morvane::eval {

struct LackingFunction {
    std::string_view name;     // upper case, as a formula writes it
    std::string_view instead;  // what to write instead
};

// clang-format off
inline constexpr LackingFunction kLackingFunctions[] = {
    {"IFNA", "IFERROR(value, alternative), which takes every error value, not only #N/A"},
    {"RANK.EQ", "RANK(number, range)"},
    {"RANK_EQ", "RANK(number, range)"},
    {"ROWS", "ROW(last cell) - ROW(first cell) + 1, or r.Rows.Count in a macro"},
    {"COLUMNS", "COLUMN(last cell) - COLUMN(first cell) + 1, or r.Columns.Count in a macro"},
    {"ISODD", "MOD(number, 2) = 1"},
    {"ISEVEN", "MOD(number, 2) = 0"},
    {"MODE.SNGL", "the value COUNTIF counts most often in the range"},
    {"MODE_SNGL", "the value COUNTIF counts most often in the range"},
    {"MODE", "the value COUNTIF counts most often in the range"},
    {"YEARFRAC", "(end - start) / 365 for actual days over a 365-day year"},
    {"CUMIPMT", "the sum of IPMT(rate, p, nper, pv) over the periods p from start to end"},
    {"CUMPRINC", "the sum of PPMT(rate, p, nper, pv) over the periods p from start to end"},
    {"QUARTILE", "PERCENTILE(range, quart / 4)"},
    {"QUARTILE.INC", "PERCENTILE(range, quart / 4)"},
};
// clang-format on

// What to write instead of the function `upper_name`; empty when none is listed.
inline std::string_view instead_of(std::string_view upper_name) {
    for (const LackingFunction& f : kLackingFunctions)
        if (f.name == upper_name) return f.instead;
    return {};
}

}  // namespace morvane::eval
