// Typed input: what a cell stores for a typed text, and the number a text
// stands for in arithmetic.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "types/calendar.h"

#include "types/typed_input.h"
#include "types/variant.h"

using namespace morvane;

namespace {

// A time of day as the reader computes it.
double clock(double h, double m, double s = 0) { return (h * 3600.0 + m * 60.0 + s) / 86400.0; }

// Wraps the C string in a std::string, so the expected value is a text Variant; every case that
// should be kept exactly as typed is written with it.
Variant text(const char* s) { return Variant(std::string(s)); }

}  // namespace

// Each typed text goes through typed_entry and must equal what the cell stores. Thousands groups
// after a comma need exactly three digits: "1,234,567" is a number, while "1,23", "1,2345" and
// "12,34.5" stay text.
TEST(TypedInput, Entries) {
    struct Case {
        const char* typed;
        // The expected value can be a number, a Date (day serial plus fraction of a day), a bool,
        // an ExcelError, text, or the empty Variant, which only "" gives.
        Variant stored;
    };
    // Worked serials: 2024-03-15 is 45366 and 1/1/1900 is 1. 2/29/1900 is accepted as 60, so
    // 1900-03-01 is 61. Two-digit years 24 and 29 land in the 2000s, 30 and 99 in the 1900s
    // (11032, 36525). Hours past 24 carry into days: 123:30:15 is 5 days (120 h) plus 3:30:15. "2
    // 6/4" is 2 + 1.5 = 3.5.
    const Case cases[] = {
        // numbers
        {"5", Variant(5)},
        {"  -12  ", Variant(-12)},
        {"+3.5", Variant(3.5)},
        {".5", Variant(0.5)},
        {"5.", Variant(5)},
        {"007", Variant(7)},
        {"1e3", Variant(1000)},
        {"2.5E-1", Variant(0.25)},
        {"1,234.50", Variant(1234.5)},
        {"1,234,567", Variant(1234567)},
        {"123,456", Variant(123456)},
        {"$5", Variant(5)},
        {"$1,234.5", Variant(1234.5)},
        {"-$5", Variant(-5)},
        {"$-5", Variant(-5)},
        {"25%", Variant(0.25)},
        {"12.34%", Variant(0.1234)},
        {"-50 %", Variant(-0.5)},
        {"(5)", Variant(-5)},
        {"($1,234.50)", Variant(-1234.5)},
        {"( 7 )", Variant(-7)},
        {"(5%)", Variant(-0.05)},
        {"1e308", Variant(1e308)},
        // the nearest double, whether read directly or by the decimal reader
        {"0.1", Variant(0.1)},
        {"123456789012345", Variant(int64_t{123456789012345})},
        {"1234567890123456789", Variant(int64_t{1234567890123456768})},
        {"0.30000000000000004", Variant(0.30000000000000004)},
        {"8.5e-22", Variant(8.5e-22)},
        {"1.7976931348623157e308", Variant(1.7976931348623157e308)},
        {"4.9e-324", Variant(4.9e-324)},
        {"1e-400", Variant(0)},
        {"-0", Variant(0)},
        // not numbers: stored as typed
        {"1,23", text("1,23")},
        {"1,2345", text("1,2345")},
        {",5", text(",5")},
        {"1,000,", text("1,000,")},
        {"12,34.5", text("12,34.5")},
        {"1.2.3", text("1.2.3")},
        {"(-5)", text("(-5)")},
        {"$5%", text("$5%")},
        {"$$5", text("$$5")},
        {"- 5", text("- 5")},
        {"5-", text("5-")},
        {"e5", text("e5")},
        {"1e", text("1e")},
        {"1e400", text("1e400")},
        {"inf", text("inf")},
        {"nan", text("nan")},
        {"&H10", text("&H10")},
        {".", text(".")},
        {"$", text("$")},
        {"()", text("()")},
        {"5 apples", text("5 apples")},
        // dates and times
        {"2024-03-15", Variant(Date{45366})},
        {"2024-3-5", Variant(Date{45356})},
        {"2024-03-15 13:45", Variant(Date{45366, clock(13, 45)})},
        {"2024-03-15  8:00 PM", Variant(Date{45366, clock(20, 0)})},
        {"3/15/2024", Variant(Date{45366})},
        {"03/15/2024 8:05:30 am", Variant(Date{45366, clock(8, 5, 30)})},
        {"1/1/1900", Variant(Date{1})},
        {"2/29/1900", Variant(Date{60})},
        {"1900-03-01", Variant(Date{61})},
        {"12/31/9999", Variant(Date{2958465})},
        {"8:00", Variant(Date{0, clock(8, 0)})},
        {"0:00", Variant(Date{0, 0})},
        {"8:5", Variant(Date{0, clock(8, 5)})},
        {"13:45:10", Variant(Date{0, clock(13, 45, 10)})},
        {"13:45:10.5", Variant(Date{0, clock(13, 45, 10.5)})},
        {"8:00 PM", Variant(Date{0, clock(20, 0)})},
        {"8:00pm", Variant(Date{0, clock(20, 0)})},
        {"12:00 AM", Variant(Date{0, 0})},
        {"12:30 PM", Variant(Date{0, clock(12, 30)})},
        {"0:30 AM", Variant(Date{0, clock(0, 30)})},
        {"8 am", Variant(Date{0, clock(8, 0)})},
        {"24:00", Variant(Date{1, 0})},
        {"25:00", Variant(Date{1, clock(1, 0)})},
        {"123:30:15", Variant(Date{5, clock(3, 30, 15)})},
        {"2024/03/15", Variant(Date{45366})},
        {"2024/3/15 13:00", Variant(Date{45366, clock(13, 0)})},
        {"3/15/24", Variant(Date{45366})},
        {"3/15/29", Variant(Date{47192})},
        {"3/15/30", Variant(Date{11032})},
        {"12/31/99", Variant(Date{36525})},
        {"15-Mar-2024", Variant(Date{45366})},
        {"15-MAR-24", Variant(Date{45366})},
        {"15 Mar 2024", Variant(Date{45366})},
        {"15/mar/2024", Variant(Date{45366})},
        {"Mar 15, 2024", Variant(Date{45366})},
        {"Mar 15 , 2024", Variant(Date{45366})},
        {"March 15, 2024", Variant(Date{45366})},
        {"15-March-2024", Variant(Date{45366})},
        {"march 15 24 8:30 pm", Variant(Date{45366, clock(20, 30)})},
        {"Mar-2024", Variant(Date{45352})},
        {"Mar 2024", Variant(Date{45352})},
        {"15-Mar-2024 13:45:10", Variant(Date{45366, clock(13, 45, 10)})},
        {"1 1/2", Variant(1.5)},
        {"0 3/4", Variant(0.75)},
        {"-1  1/4", Variant(-1.25)},
        {"2 6/4", Variant(3.5)},
        {" 23:59:59 ", Variant(Date{0, clock(23, 59, 59)})},
        // not dates or times
        {"2023-02-29", text("2023-02-29")},
        {"2024-13-01", text("2024-13-01")},
        {"2024-00-10", text("2024-00-10")},
        {"1899-12-31", text("1899-12-31")},
        {"10000-01-01", text("10000-01-01")},
        {"24-03-15", text("24-03-15")},
        {"4/31/2024", text("4/31/2024")},
        {"2024-03-15T08:00", text("2024-03-15T08:00")},
        {"2024-03-15 8", text("2024-03-15 8")},
        {"8:60", text("8:60")},
        {"8:00:60", text("8:00:60")},
        {"13:00 PM", text("13:00 PM")},
        {"8:00 XM", text("8:00 XM")},
        {"12345:00", text("12345:00")},
        {"1-2-3", text("1-2-3")},
        {"1-2", text("1-2")},
        {"Mar 45", text("Mar 45")},
        {"Mar", text("Mar")},
        {"Mar 15 2024 8", text("Mar 15 2024 8")},
        {"2/30/2024", text("2/30/2024")},
        {"1/2/345", text("1/2/345")},
        {"1/2/2024/5", text("1/2/2024/5")},
        {"15, Mar 2024", text("15, Mar 2024")},
        {"Ma 15", text("Ma 15")},
        {"Marc 15", text("Marc 15")},
        {"8", Variant(8)},
        {"8 PM", Variant(Date{0, clock(20, 0)})},
        {"8 XM", text("8 XM")},
        {"13 PM", text("13 PM")},
        {"3/15/2024 25:00", text("3/15/2024 25:00")},
        {"1 1/0", text("1 1/0")},
        {"1 1/2/3", text("1 1/2/3")},
        {"1,000 1/2", text("1,000 1/2")},
        {"8:", text("8:")},
        // logicals and error literals
        {"TRUE", Variant(true)},
        {" false ", Variant(false)},
        {"True", Variant(true)},
        {"truth", text("truth")},
        {"#N/A", Variant(ExcelError::NA)},
        {"#n/a", Variant(ExcelError::NA)},
        {"#DIV/0!", Variant(ExcelError::DivZero)},
        {"#VALUE!", Variant(ExcelError::Value)},
        {"#REF!", Variant(ExcelError::Ref)},
        {"#NAME?", Variant(ExcelError::Name)},
        {"#NUM!", Variant(ExcelError::Num)},
        {"#NULL!", Variant(ExcelError::Null)},
        {"#N/A!", text("#N/A!")},
        {"#hashtag", text("#hashtag")},
        // the apostrophe, blanks and the empty text
        {"'123", text("123")},
        {"'TRUE", text("TRUE")},
        {"'#N/A", text("#N/A")},
        {"'", text("")},
        {"''5", text("'5")},
        {" '5", text(" '5")},
        {"", Variant()},
        {"   ", text("   ")},
        {"hello", text("hello")},
        {"=1+1", text("=1+1")},
    };
    // Streaming the typed text names the failing input. EXPECT_EQ keeps going, so one run reports
    // every wrong case.
    for (const auto& c : cases) EXPECT_EQ(typed_entry(c.typed), c.stored) << c.typed;
}

// typed_number gives the number a text stands for in arithmetic, which differs from what a cell
// stores. Dates give their serial: "2024-03-15 12:00" is 45366 + 0.5, and "6:00 PM" is 18/24 =
// 0.75. "TRUE", error literals, apostrophe text and blanks give no number, even though typed_entry
// stores TRUE as a bool.
TEST(TypedInput, Numbers) {
    struct Case {
        const char* typed;
        // nullopt means the text has no number value at all.
        std::optional<double> number;
    };
    const Case cases[] = {
        {"1,234.50", 1234.5},   {" $5 ", 5.0},           {"25%", 0.25},
        {"(3)", -3.0},          {"2024-03-15", 45366.0}, {"2024-03-15 12:00", 45366.5},
        {"3/15/2024", 45366.0}, {"6:00", 0.25},          {"6:00 PM", 0.75},
        {"TRUE", std::nullopt}, {"#N/A", std::nullopt},  {"'5", std::nullopt},
        {"", std::nullopt},     {" ", std::nullopt},     {"abc", std::nullopt},
        {"inf", std::nullopt},  {"1,23", std::nullopt},
    };
    // The doubles are compared exactly, so 0.25 and 0.75 must come out with no rounding.
    for (const auto& c : cases) EXPECT_EQ(typed_number(c.typed), c.number) << c.typed;
}

// A date typed without a year falls in the current year (UTC); the
// expected serials are computed for whatever year that is.
TEST(TypedInput, DatesWithoutAYear) {
    namespace cal = morvane_types;
    // system_clock counts from the Unix epoch in UTC. Casting to whole days gives the day number
    // that civil_from_days turns into a calendar date.
    const auto today =
        std::chrono::duration_cast<std::chrono::days>(std::chrono::system_clock::now().time_since_epoch());
    const int64_t year = cal::civil_from_days(today.count()).year;
    // The expectation is built for the year found above, so the test passes whatever year it runs
    // in.
    const Variant march15(Date{cal::serial_from_civil(year, 3, 15)});
    // Numeric month/day with or without a leading zero, day before month name, month name before
    // day, and any letter case all give March 15.
    for (const char* typed : {"3/15", "03/15", "15-Mar", "15 march", "Mar 15", "MARCH 15"})
        EXPECT_EQ(typed_entry(typed), march15) << typed;
    // A time after a yearless date adds its fraction of a day to the same serial: 8:00 is 8/24.
    EXPECT_EQ(typed_entry("Mar 15 8:00"), Variant(Date{cal::serial_from_civil(year, 3, 15), clock(8, 0)}));
    // March has no day 32, so the text is kept, as "Mar 45" is in the table above.
    EXPECT_EQ(typed_entry("Mar 32"), text("Mar 32"));
}

// The date and time parts DATEVALUE, TIMEVALUE and CDate take, under their
// rules: CDate's years start at 100 and its times stop short of a day.
TEST(TypedInput, DateTimeParts) {
    // typed_date_time returns the parts separately: day serial, time of day, and whether a date
    // was written. Jan 15, 2024 is 60 days before Mar 15 (31 + 29 in a leap year), so 45366 - 60 =
    // 45306.
    auto read = typed_date_time("Jan 15, 2024 10:30");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->serial, 45306);
    EXPECT_DOUBLE_EQ(read->time, clock(10, 30));
    EXPECT_TRUE(read->has_date);
    // With no date, 30 hours splits into one whole day (serial 1) and 6:15. has_date stays false,
    // so the caller can tell the two apart.
    read = typed_date_time("30:15");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->serial, 1);
    EXPECT_DOUBLE_EQ(read->time, clock(6, 15));
    EXPECT_FALSE(read->has_date);
    // These rules allow years from 100 and refuse hours of a day or more, so "30:15" fails under
    // them.
    const DateTextRules vba{.min_year = 100, .long_hours = false};
    EXPECT_FALSE(typed_date_time("30:15", vba));
    // The default rules refuse years before 1900, while min_year 100 admits 1899. 2/29/1900 is the
    // reverse: the sheet's calendar has that day, but the vba rules do not.
    EXPECT_FALSE(typed_date_time("1/1/1899"));
    EXPECT_TRUE(typed_date_time("1/1/1899", vba));
    EXPECT_TRUE(typed_date_time("2/29/1900"));
    EXPECT_FALSE(typed_date_time("2/29/1900", vba));
    // Counted as VBA counts: 1899-12-31 is day 1, 1900-01-01 day 2; the sheet's serials start a day later.
    const DateTextRules vba_days{.min_year = 100, .long_hours = false, .vba_days = true};
    // Each text is paired with its day number as VBA counts, used to check both counting modes.
    const std::pair<const char*, int64_t> days[] = {{"1899-12-30", 0}, {"12/31/1899", 1},  {"1900-01-01", 2},
                                                    {"2/28/1900", 60}, {"1900-03-01", 61}, {"12/29/1899", -1}};
    for (const auto& [text, day] : days) {
        EXPECT_EQ(typed_date_time(text, vba_days)->serial, day) << text;
        // Without vba_days the same texts give sheet serials. VBA day 1 maps to 0, and days 2 to
        // 60 move down one, so 1900-01-01 (2) is 1 and 2/28/1900 (60) is 59. From 1900-03-01 (61)
        // on, and at 0 or below, both counts agree.
        EXPECT_EQ(typed_date_time(text, vba)->serial, day == 1 ? 0 : day >= 2 && day <= 60 ? day - 1 : day) << text;
    }
    // Counting VBA days does not bring back the sheet's 2/29/1900.
    EXPECT_FALSE(typed_date_time("2/29/1900", vba_days));
    // Plain numbers, fractions, percentages, words, the empty text and "1-2-3" are no date or time
    // for this reader.
    for (const char* s : {"5", "1 1/2", "50%", "apple", "", "1-2-3"}) EXPECT_FALSE(typed_date_time(s)) << s;
}
