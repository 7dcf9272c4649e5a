// Typed input: what a cell stores when a text is typed into it, and the
// number such a text stands for in arithmetic. One reader for the macro
// interpreter's cell writes and the formula engine's text coercion, so the
// two agree on every text.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "types/variant.h"

namespace morvane {

// What a cell stores when `text` is typed into it, as the en-US spreadsheet
// reads typed input: a number (thousands separators, a leading currency sign,
// a trailing percent, a negative in parentheses, blanks around it, or a whole
// and a fraction such as 1 1/2), a Date, TRUE or FALSE, an error literal, or
// else the text itself; a leading apostrophe keeps the rest as text and is
// dropped. The empty text stores nothing (Empty). The dates are read month
// first: m/d/yyyy, m/d/yy, m/d (the current year), yyyy-mm-dd, yyyy/mm/dd,
// and with the month in words or its first three letters 15-Mar-2024,
// 15 Mar 24, Mar 15, 2024, March 15 2024, 15-Mar and Mar 15 (the current
// year), Mar-2024 and Mar 2024 (its first day); two-digit years 00-29 are
// 2000-2029, 30-99 1930-1999. A time may follow a date after a blank or
// stand alone: 8:30, 13:45:10.5, 8 AM, 8:30 pm, and past 23 hours alone
// (25:00 is a day and an hour).
Variant typed_entry(std::string_view text);
// typed_entry of `text` when it is not the text itself; none when the cell
// would store `text` unchanged, so a caller holding the text can keep it.
std::optional<Variant> typed_value(std::string_view text);
// The number `text` stands for in arithmetic: a number, or a date or time as
// its serial; none for logicals, error literals and other texts.
std::optional<double> typed_number(std::string_view text);

// How typed_date_time reads a text: the first year a date may fall in,
// whether a time alone may count past 23 hours, and whether the day is
// VBA's count from 1899-12-30 (which has no 29 February 1900) instead of
// the sheet's serial.
struct DateTextRules {
    int64_t min_year = 1900;
    bool long_hours = true;
    bool vba_days = false;
};
// A date, a time, or both, read from a text by the forms of typed_entry.
struct TypedDateTime {
    int64_t serial;  // the day (as the rules count); for a time alone, the whole days of its hours
    double time;     // the time of day, 0 <= time < 1
    bool has_date;   // false for a time alone
};
// The date and time `text` names by typed_entry's forms; none for a number
// or any other text.
std::optional<TypedDateTime> typed_date_time(std::string_view text, const DateTextRules& rules = {});

}  // namespace morvane
