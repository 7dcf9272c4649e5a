// Values, their text forms, number conversions, addresses and day serials.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "types/address.h"
#include "types/text.h"
#include "types/variant.h"

using namespace morvane;
using namespace morvane::morvane_types;

namespace {

// Sets each pair in list order. The case with "b" before "a" expects the text "{a: 2, b: 1}", so a
// Record prints its keys sorted, not in the order they were set.
Record make_record(std::initializer_list<std::pair<const char*, Variant>> fields) {
    Record r;
    for (const auto& [k, v] : fields) r.set(k, v);
    return r;
}

}  // namespace

// Each case gives a value with its expected to_string and debug_text. A null pointer skips that
// check, as for 1.5e300's long text and the debug form of a date with a time. A Date with serial 0
// prints only a clock time. Its second field is a fraction of a day: 0.75 of 24 hours prints as
// 18:00:00.
TEST(TypesText, DisplayAndDebugForms) {
    struct Case {
        Variant value;
        const char* text;
        const char* debug;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {Variant(2.5), "2.5", "Float(2.5)"},
        {Variant(2.0), "2", "Float(2.0)"},
        {Variant(int64_t{-7}), "-7", "Integer(-7)"},
        {Variant(1e16), "10000000000000000", "Float(1e16)"},
        {Variant(1e-5), "0.00001", "Float(1e-5)"},
        {Variant(0.1), "0.1", "Float(0.1)"},
        {Variant(1.5e300), nullptr, "Float(1.5e300)"},
        {Variant(-0.0), "-0", "Float(-0.0)"},
        {Variant(std::nan("")), "NaN", "Float(NaN)"},
        {Variant(-inf), "-inf", "Float(-inf)"},
        {Variant(true), "True", "Boolean(true)"},
        {Variant(Date{45000}), "2023-03-15", "Date(45000)"},
        {Variant(Date{1}), "1900-01-01", "Date(1)"},
        {Variant(Date{0}), "00:00:00", "Date(0)"},
        {Variant(Date{0, 0.75}), "18:00:00", nullptr},
        {Variant(ExcelError::Name), "#NAME?", "Error(Name)"},
        {Variant(), "", "Empty"},
        {Variant(Array{Variant("a"), Variant(1), Variant()}), "[a, 1, ]", "Array([Str(\"a\"), Integer(1), Empty])"},
        {Variant(Array{}), "[]", "Array([])"},
        {Variant(Array{Variant(1), Variant(Array{Variant(2), Variant(3)})}), "[1, [2, 3]]", nullptr},
        {Variant("q\"\\\n"), "q\"\\\n", "Str(\"q\\\"\\\\\\n\")"},
        {Variant(make_record({{"b", Variant(1)}, {"a", Variant(2)}})), "{a: 2, b: 1}", nullptr},
        {Variant(Record{}), "{}", "Record({})"},
        {Variant(Array{Variant(make_record({{"a", Variant(2)}}))}), "[{a: 2}]", "Array([Record({\"a\": Integer(2)})])"},
    };
    // The debug text is streamed into each failure message, so a wrong display form also shows
    // which value produced it.
    for (const auto& c : cases) {
        if (c.text) {
            EXPECT_EQ(c.value.to_string(), c.text) << c.value.debug_text();
        }
        if (c.debug) {
            EXPECT_EQ(c.value.debug_text(), c.debug);
        }
    }
    // 1e300 is not exactly ten to the 300th as a double, yet the text is a 1 and 300 zeros. So the
    // text uses the shortest digits that read back to the same double, padded with zeros rather
    // than written with an exponent.
    EXPECT_EQ(Variant(1e300).to_string(), "1" + std::string(300, '0'));
    EXPECT_EQ(Variant(1e21).to_string(), "1" + std::string(21, '0'));
    EXPECT_EQ(Variant(1e-7).to_string(), "0.0000001");
    // The sum is not the double nearest 0.3, so 17 significant digits are needed to name it, where
    // 0.1 needs one.
    EXPECT_EQ(Variant(0.1 + 0.2).to_string(), "0.30000000000000004");
}

// Whole doubles become Integer and -0.0 loses its sign. 2^63 is one past INT64_MAX but still maps
// to INT64_MAX. -2^63 is exactly INT64_MIN.
TEST(TypesNumbers, NumberVariant) {
    EXPECT_EQ(number_variant(-0.0), Variant(int64_t{0}));
    EXPECT_EQ(number_variant(3.0), Variant(int64_t{3}));
    EXPECT_EQ(number_variant(9223372036854775808.0), Variant(int64_t{9223372036854775807}));
    EXPECT_EQ(number_variant(-9223372036854775808.0), Variant(std::numeric_limits<int64_t>::min()));
    // The next double above 2^63 is 2^63 + 2048, the first value this test expects to stay Float.
    EXPECT_TRUE(number_variant(std::nextafter(9223372036854775808.0, 1e300)).is_float());
    EXPECT_TRUE(number_variant(0.5).is_float());
    EXPECT_TRUE(number_variant(std::numeric_limits<double>::infinity()).is_float());
    EXPECT_TRUE(number_variant(std::nan("")).is_float());
}

// The whole text must be a number: no spaces, separators, hex or underscores. A sign and a dot are
// allowed if digits stand on at least one side of the dot. An exponent needs digits. Infinity
// names ignore case. Overflow gives infinity, underflow gives zero, and a zero mantissa with a
// huge exponent stays 0.
TEST(TypesNumbers, TextToNumber) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* text;
        std::optional<double> want;
    };
    const Case cases[] = {
        // clang-format off
        {"1e3", 1000.0}, {"+.5", 0.5},    {"5.", 5.0},   {"-INF", -inf},     {"Infinity", inf},
        {"-12.25", -12.25}, {"1E-2", 0.01}, {"1e400", inf}, {"-1e400", -inf}, {"1e-400", 0.0},
        {"0.000e999999999999", 0.0}, {"007", 7.0},
        {" 1", std::nullopt}, {"1 ", std::nullopt}, {"", std::nullopt}, {".", std::nullopt},
        {"e5", std::nullopt}, {"1e", std::nullopt}, {"1,000", std::nullopt}, {"0x10", std::nullopt},
        {"1_0", std::nullopt}, {"+", std::nullopt}, {"1e+", std::nullopt}, {"infx", std::nullopt},
        // clang-format on
    };
    for (const auto& c : cases) {
        auto got = text_to_number(c.text);
        // ASSERT ends the case on a presence mismatch, so c.want is dereferenced only when both
        // sides hold a value.
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.text;
        if (got) {
            EXPECT_EQ(*got, *c.want) << c.text;
        }
    }
    // NaN is checked on its own because NaN never compares equal, which would fail EXPECT_EQ.
    auto nan = text_to_number("NaN");
    ASSERT_TRUE(nan && std::isnan(*nan));
}

// NaN gives 0 and out-of-range values clamp to the target type's bounds. In-range values truncate
// toward zero, so -2.9 gives -2, and an unsigned target turns negatives into 0.
TEST(TypesNumbers, Saturation) {
    EXPECT_EQ(saturate_i64(std::nan("")), 0);
    EXPECT_EQ(saturate_i64(1e300), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(saturate_i64(-1e300), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(saturate_i64(-2.9), -2);
    EXPECT_EQ(saturate_u64(-1.0), 0u);
    EXPECT_EQ(saturate_u64(1e30), std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(saturate_i32(3e9), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(saturate_u32(5e9), std::numeric_limits<uint32_t>::max());
}

// CellPos lists the row first, so b12 is {12, 2}. Columns are case-blind bijective base 26: XFD is
// 24*676 + 6*26 + 4 = 16384, and JLLLL is 10*26^4 + 12*26^3 + 12*26^2 + 12*26 + 12 = 4789108. Rows
// allow leading zeros and run from 0 to 4294967295. Outer spaces, including no-break and
// ideographic ones, are trimmed, but an inner space rejects the text.
TEST(TypesAddress, CellAddresses) {
    using Cell = std::optional<CellPos>;
    struct Case {
        const char* text;
        Cell want;
    };
    const Case cases[] = {
        {"A1", CellPos{1u, 1u}},
        {" b12 ", CellPos{12u, 2u}},
        {"XFD1048576", CellPos{1048576u, 16384u}},
        {"AA10", CellPos{10u, 27u}},
        {"A007", CellPos{7u, 1u}},
        {"A0", CellPos{0u, 1u}},
        {"A4294967295", CellPos{4294967295u, 1u}},
        {"$A$1", CellPos{1u, 1u}},
        {"A$1", CellPos{1u, 1u}},
        {"$A1", CellPos{1u, 1u}},
        {"$c$7", CellPos{7u, 3u}},
        {"\u00a0A1\u3000", CellPos{1u, 1u}},
        {"A4294967296", std::nullopt},
        {"12", std::nullopt},
        {"AB", std::nullopt},
        {"A1B", std::nullopt},
        {"", std::nullopt},
        {"$", std::nullopt},
        {"$$A1", std::nullopt},
        {"A$$1", std::nullopt},
        {"A-1", std::nullopt},
        {"A 1", std::nullopt},
        {"_A1", std::nullopt},
        {"\u00e91", std::nullopt},
        {"ZZZZZZZZ1", std::nullopt},  // column beyond 32 bits
        {"A1048577", CellPos{1048577u, 1u}},
        {"XFE1", CellPos{1u, 16385u}},
        {"JLLLL2", CellPos{2u, 4789108u}},
    };
    // parse_cell_ref reads any position; parse_cell_addr only a cell of the sheet.
    for (const auto& c : cases) {
        EXPECT_EQ(parse_cell_ref(c.text), c.want) << c.text;
        // Cases that parse as refs but fail on_sheet, such as A0, A1048577, XFE1 and JLLLL2, must
        // give nullopt here.
        EXPECT_EQ(parse_cell_addr(c.text), c.want && on_sheet(*c.want) ? c.want : std::nullopt) << c.text;
    }
}

// Corners stay as written, so B2:A1 is not reordered, and a single cell becomes a one-cell range.
// Spaces may surround the colon. Unlike parse_cell_ref, both corners must be sheet cells, so
// JLLLL2 and A1048577 reject the whole range.
TEST(TypesAddress, RangeAddresses) {
    using P = CellPos;
    using R = std::optional<CellRange>;
    struct Case {
        const char* text;
        R want;
    };
    const Case cases[] = {
        {"A1:B2", CellRange{P{1, 1}, P{2, 2}}},
        {"B2:A1", CellRange{P{2, 2}, P{1, 1}}},
        {"C3", CellRange{P{3, 3}, P{3, 3}}},
        {"A1 : B2", CellRange{P{1, 1}, P{2, 2}}},
        {"$A$1:B$3", CellRange{P{1, 1}, P{3, 2}}},
        {"A1:", std::nullopt},
        {"A:B", std::nullopt},
        {"A1:B2:C3", std::nullopt},
        {"JLLLL2:J2", std::nullopt},
        {"A1:A1048577", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_range_addr(c.text), c.want) << c.text;
}

// Each axis is sized on its own: end minus start plus one, or 0 when reversed. So {1,3} to {2,1}
// has 2 rows and 0 columns. The count is their product, and normalised sorts each axis into
// ascending order.
TEST(TypesAddress, CellRanges) {
    using P = CellPos;
    struct Case {
        CellRange range;
        uint64_t rows, cols, count;
        CellRange normalised;
    };
    const Case cases[] = {
        {{P{1, 1}, P{2, 3}}, 2, 3, 6, {P{1, 1}, P{2, 3}}},
        {{P{2, 3}, P{1, 1}}, 0, 0, 0, {P{1, 1}, P{2, 3}}},  // reversed: no cell as written
        {{P{1, 3}, P{2, 1}}, 2, 0, 0, {P{1, 1}, P{2, 3}}},
        {CellRange::single(P{5, 5}), 1, 1, 1, {P{5, 5}, P{5, 5}}},
        {{P{1, 1}, P{kMaxRow, kMaxCol}}, kMaxRow, kMaxCol, uint64_t{kMaxRow} * kMaxCol, {P{1, 1}, P{kMaxRow, kMaxCol}}},
        // The whole 32-bit grid has 2^64 cells: the count saturates, never wraps to 0.
        // clang-format off
        {{P{0, 0}, P{UINT32_MAX, UINT32_MAX}}, uint64_t{1} << 32, uint64_t{1} << 32, UINT64_MAX,
         // clang-format on
         {P{0, 0}, P{UINT32_MAX, UINT32_MAX}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.range.rows(), c.rows);
        EXPECT_EQ(c.range.cols(), c.cols);
        EXPECT_EQ(c.range.cell_count(), c.count);
        EXPECT_EQ(c.range.normalised(), c.normalised);
    }
    // contains checks both axes against inclusive bounds.
    const CellRange r{P{2, 2}, P{3, 4}};
    EXPECT_TRUE(r.contains(P{3, 4}));
    EXPECT_FALSE(r.contains(P{1, 2}));
    EXPECT_FALSE(r.contains(P{2, 5}));
    std::vector<std::pair<uint32_t, uint32_t>> seen;
    // The walk is row-major: (2,2), (2,3), (2,4), then row 3.
    r.for_each_cell([&](CellPos p) { seen.emplace_back(p.row, p.col); });
    EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, uint32_t>>{{2, 2}, {2, 3}, {2, 4}, {3, 2}, {3, 3}, {3, 4}}));
    // A Result from the callback stops the walk at the first failure.
    int calls = 0;
    // The first call visits (2,2) and succeeds. The second visits (2,3) and fails, so the walk
    // returns that error after exactly two calls.
    auto stopped = r.for_each_cell([&](CellPos p) -> Result<void> {
        ++calls;
        if (p.col == 3) return fail("stop");
        return {};
    });
    EXPECT_EQ(stopped.error(), "stop");
    EXPECT_EQ(calls, 2);
    // Reversed corners walk nothing; a walk at the last row does not wrap.
    int none = 0;
    CellRange{P{3, 1}, P{2, 1}}.for_each_cell([&](CellPos) { ++none; });
    EXPECT_EQ(none, 0);
    int edge = 0;
    // A one-cell range at the largest row and column must call back exactly once.
    CellRange{P{UINT32_MAX, UINT32_MAX}, P{UINT32_MAX, UINT32_MAX}}.for_each_cell([&](CellPos) { ++edge; });
    EXPECT_EQ(edge, 1);
    // on_sheet needs both row and column at least 1 and no larger than kMaxRow and kMaxCol.
    EXPECT_TRUE(on_sheet(P{kMaxRow, kMaxCol}));
    EXPECT_FALSE(on_sheet(P{kMaxRow + 1, 1}));
    EXPECT_FALSE(on_sheet(P{1, 0}));
}

// Serial 1 is 1900-01-01, and serials 60 and 61 both show 1900-03-01. Serial 0 shows as day 0 of
// January 1900. Years past 9999 come out as five digits.
TEST(TypesDates, SerialWalk) {
    struct Case {
        int64_t serial;
        Ymd want;
        const char* text;
    };
    const Case cases[] = {
        {1, {1900, 1, 1}, "1900-01-01"},         {59, {1900, 2, 28}, "1900-02-28"},
        {60, {1900, 3, 1}, "1900-03-01"},        {61, {1900, 3, 1}, "1900-03-01"},
        {366, {1900, 12, 31}, "1900-12-31"},     {367, {1901, 1, 1}, "1901-01-01"},
        {36585, {2000, 2, 29}, "2000-02-29"},    {45000, {2023, 3, 15}, "2023-03-15"},
        {2958465, {9999, 12, 31}, "9999-12-31"}, {2958466, {10000, 1, 1}, "10000-01-01"},
        {0, {1900, 1, 0}, "1900-01-00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(serial_to_ymd(c.serial), c.want) << c.serial;
        EXPECT_EQ(serial_to_display(c.serial), c.text) << c.serial;
    }
    // Far serials are computed by whole cycles, not walked day by day.
    EXPECT_EQ(serial_to_ymd(2958465 + 146097).year, 10399);
}

TEST(TypesDates, CivilDays) {
    using namespace morvane_types;
    // Day 0 is 1970-01-01 in the proleptic Gregorian calendar, and earlier dates are negative.
    EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
    EXPECT_EQ(days_from_civil(2000, 3, 1), 11017);
    EXPECT_EQ(days_from_civil(1969, 12, 31), -1);
    // Round trips across leap days, century years and negative years.
    for (int64_t z : {-800000LL, -719468LL, -1LL, 0LL, 11016LL, 11017LL, 2932896LL, 50000000LL}) {
        CivilDate c = civil_from_days(z);
        EXPECT_EQ(days_from_civil(c.year, c.month, c.day), z) << z;
    }
    EXPECT_EQ(civil_from_days(11016), (CivilDate{2000, 2, 29}));
    // A leap year is divisible by 4, except century years not divisible by 400: 2000 is one and
    // 1900 is not.
    EXPECT_TRUE(is_leap(2000));
    EXPECT_FALSE(is_leap(1900));
    EXPECT_EQ(month_length(2024, 2), 29u);
    EXPECT_EQ(month_length(2023, 2), 28u);
    // Serials count the phantom 1900-02-29.
    EXPECT_EQ(serial_from_civil(1900, 1, 1), 1);
    EXPECT_EQ(serial_from_civil(1900, 2, 28), 59);
    // 1900-03-01 is 61 because 60 is taken by the 1900-02-29 that the calendar lacks.
    EXPECT_EQ(serial_from_civil(1900, 3, 1), 61);
    EXPECT_EQ(serial_from_civil(2023, 3, 15), 45000);
    // The largest serials neither overflow nor loop.
    EXPECT_EQ(serial_to_ymd(INT64_MAX).month, 7u);
    // Display shows VBA's day a negative serial counts back to, and years
    // of any size; before 1900 serials and days agree both ways.
    EXPECT_EQ(serial_to_display(-1), "1899-12-29");
    EXPECT_EQ(serial_to_display(-693593), "0001-01-01");
    // -1 is 1899-12-29, so 1899-12-28 is -2. Before 1900 each serial is one calendar day, with no
    // gap.
    EXPECT_EQ(serial_from_civil(1899, 12, 28), -2);
    EXPECT_EQ(serial_from_civil(100, 1, 1), -657434);
    EXPECT_EQ(serial_to_display(0), "1900-01-00");
    // INT64_MAX shows a year of five or more digits beginning with 25252.
    EXPECT_EQ(serial_to_display(INT64_MAX).substr(0, 5), "25252");
    EXPECT_FALSE(serial_to_display(INT64_MIN).empty());
}

// date_of_value splits a number into a whole-day serial and a day fraction. The lambda turns the
// fraction into microseconds at 86,400,000,000 per day.
TEST(TypesDates, SerialsRoundToTheMicrosecond) {
    constexpr int64_t kMicrosPerDay = 86'400'000'000;
    auto micros = [](Date d) { return std::llround(d.time * 86400e6); };
    // 14:30 written with 16 digits falls 0.8 microseconds short: within the digits, it is 14:30.
    EXPECT_EQ(date_of_value(45352.60416666666).serial, 45352);
    EXPECT_EQ(micros(date_of_value(45352.60416666666)), 52'200'000'000);
    // Away from a whole millisecond, the nearest microsecond.
    EXPECT_EQ(micros(date_of_value(45352 + (43200 + 0.000123) / 86400)), 43'200'000'123);
    // 0.1 day is 8,640,000,000 microseconds. The added 0.4 microseconds rounds away.
    EXPECT_EQ(micros(date_of_value(0.1 + 1e-6 / 86400 * 0.4)), 8'640'000'000);
    // Rounding up to midnight is the next day; a negative serial's time still runs forward.
    EXPECT_EQ(date_of_value(45352.99999999999), (Date{45353, 0}));
    // The serial is the floor, not the truncation: -1.25 is -2 plus 0.75 of a day.
    EXPECT_EQ(date_of_value(-1.25), (Date{-2, 0.75}));
    EXPECT_EQ(date_of_value(7), (Date{7, 0}));
    // 0.99999999 day is 864 microseconds before midnight, so it must stay below a full day.
    EXPECT_LT(micros(date_of_value(0.99999999)), kMicrosPerDay);
    // NaN input leaves the time NaN; the serial is not checked.
    EXPECT_TRUE(std::isnan(date_of_value(std::nan("")).time));
}

TEST(TypesText, UnicodeHelpers) {
    // Full case mapping may change the length: ß upper-cases to SS. to_lower keeps ß.
    EXPECT_EQ(text::to_upper("straße"), "STRASSE");
    EXPECT_EQ(text::to_lower("GRÖßE"), "größe");
    // Unicode spaces such as EM SPACE are trimmed along with tab and newline, but the inner space
    // is kept.
    EXPECT_EQ(text::trim("\u2003 x y\t\n"), "x y");
    EXPECT_TRUE(text::is_alphabetic(U'é'));
    EXPECT_FALSE(text::is_alphabetic(U'1'));
    // Characters are code points, not bytes: ñ takes two bytes in UTF-8, so the 4 bytes count as
    // 3.
    EXPECT_EQ(text::char_count("añb"), 3u);
    // An invalid byte such as 0xff decodes to U+FFFD, and decoding goes on after it.
    EXPECT_EQ(text::decode_utf8("a\xff"), std::u32string(U"a\uFFFD"));
    EXPECT_EQ(morvane_types::column_letters(16384), "XFD");
    EXPECT_EQ(morvane_types::column_letters(27), "AA");
}

// The lead of the full upper-case mapping: one character for one character.
TEST(TypesText, UpperLead) {
    // Each character maps to the first code point of its full upper-case form: ß gives SS so S, ﬁ
    // gives FI so F, and ŉ gives ʼN so ʼ. ǆ maps to Ǆ rather than the title case ǅ. Digits and
    // emoji map to themselves.
    struct Case {
        char32_t in, want;
    };
    const Case cases[] = {
        // clang-format off
        {U'a', U'A'}, {U'Z', U'Z'}, {U'1', U'1'}, {U'ß', U'S'},          {U'é', U'É'},
        {U'ﬁ', U'F'}, {U'ŉ', U'ʼ'}, {U'ǆ', U'Ǆ'}, {U'\U0001F600', U'\U0001F600'}, {U'ω', U'Ω'},
        // clang-format on
    };
    // char32_t is printed as a number so a failure shows the code point.
    for (const Case& c : cases) EXPECT_EQ(text::upper_lead(c.in), c.want) << static_cast<uint32_t>(c.in);
}

// The case-blind comparisons give the sign of comparing the mapped copies,
// on the ASCII road and across it.
TEST(TypesText, CompareFolded) {
    // The texts mix ASCII with non-ASCII forms, an invalid byte, DEL, ß against SS and ss, and
    // long s. Every ordered pair is compared, each text with itself included.
    const char* texts[] = {"",       "a",       "A",       "ab",     "AB", "abc", "_",    "k0", "K0", "k01",
                           "straße", "STRASSE", "strasse", "strasZ", "é",  "É",   "e",    "aé", "AÉ", "Aé",
                           "aéb",    "a\xff",   "ß",       "SS",     "ss", "ſ",   "\x7f", "Z"};
    // Only the sign of a comparison is compared, since the functions promise no particular
    // magnitude.
    auto sign = [](int c) { return (c > 0) - (c < 0); };
    for (const char* a : texts)
        for (const char* b : texts) {
            EXPECT_EQ(sign(text::compare_upper(a, b)), sign(text::to_upper(a).compare(text::to_upper(b))))
                << a << " / " << b;
            EXPECT_EQ(sign(text::compare_lower(a, b)), sign(text::to_lower(a).compare(text::to_lower(b))))
                << a << " / " << b;
            // Equal by the upper-case mappings, else ordered by the lower-case ones.
            const int blind = text::to_upper(a) == text::to_upper(b) ? 0 : sign(text::compare_lower(a, b));
            // For example, ß and SS have equal upper-case forms, so the case-blind result is 0
            // even though their lower-case forms ß and ss differ.
            EXPECT_EQ(sign(text::compare_case_blind(a, b)), blind) << a << " / " << b;
        }
}
