// The interpreter's value rules: numbers, texts, truth, equality, ordering,
// the Sort order and every binary operator, as tables of cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "formula/sort.h"
#include "values/values.h"

using namespace morvane;
using vm::Ordering;

namespace {

// Short builders keep each case to one table cell; each wraps its argument in a Variant of the
// matching kind, and D passes only a day serial, so cases that need a time fraction build
// Date{serial, fraction} directly.
Variant I(int64_t v) { return Variant(v); }
Variant F(double v) { return Variant(v); }
Variant S(const char* v) { return Variant(v); }
Variant B(bool v) { return Variant(v); }
Variant D(int64_t serial) { return Variant(Date{serial}); }
Variant E(ExcelError e) { return Variant(e); }
Variant A(Array a) { return Variant(std::move(a)); }
// Builds a one-field Record; the tables use it only to test how the record kind is converted,
// printed and judged true.
Variant Rec() {
    Record r;
    r.set("x", I(1));
    return Variant(std::move(r));
}

// Same kind and same payload ("1 == 1.0" must not pass).
void expect_same(const Variant& got, const Variant& want, const std::string& what) {
    // The kind check keeps an integer result from matching a float want, as the rule above asks;
    // EXPECT_EQ does not stop the test, so the payload check below still runs and reports its own
    // mismatch.
    EXPECT_EQ(got.kind(), want.kind()) << what << ": got " << got.debug_text() << ", want " << want.debug_text();
    // NaN never equals itself, so a NaN want is met by any float NaN, and the return skips the ==
    // check that would always fail.
    if (got.is_float() && want.is_float() && std::isnan(want.as_float())) {
        EXPECT_TRUE(std::isnan(got.as_float())) << what;
        return;
    }
    EXPECT_TRUE(got == want) << what << ": got " << got.debug_text() << ", want " << want.debug_text();
}

}  // namespace

// to_f64 returns either a number or an error message; good cases dereference it and bad cases read
// error(). The cases pin that "&HFF" reads as 255 and "&H10000" as 65536, while "&hFFFF" reads as
// -1, and that the hex prefix is not case sensitive.
TEST(VmValues, ToF64) {
    // clang-format off
    struct Case { Variant v; double want; };
    const Case cases[] = {
        {I(5), 5}, {F(2.5), 2.5}, {S("12.5"), 12.5}, {S("-1e3"), -1000}, {B(true), 1}, {B(false), 0},
        {D(45000), 45000}, {Variant(), 0}, {Variant(Date{45000, 0.25}), 45000.25},
        // Texts as VBA reads them: blanks, separators, currency, parentheses, &H and &O.
        {S(" 5 "), 5}, {S("1,000"), 1000}, {S("1,234.5"), 1234.5}, {S("$5"), 5}, {S("-$5"), -5},
        {S("(5)"), -5}, {S("&HFF"), 255}, {S("&hFFFF"), -1}, {S("&H10000"), 65536}, {S("&O17"), 15}, {S(".5"), 0.5},
        // clang-format on
    };
    for (const auto& c : cases) EXPECT_EQ(*vm::to_f64(c.v), c.want) << c.v.debug_text();

    // clang-format off
    struct Bad { Variant v; const char* msg; };
    // "1e400" has the form of a number but lies beyond the double range, so it gives Overflow
    // rather than a conversion error; "inf" and "NaN" are refused as texts, and an error value
    // fails with its own display text.
    const Bad bad[] = {
        {S("abc"), "Cannot convert 'abc' to number"}, {S("5 5"), "Cannot convert '5 5' to number"},
        {S("inf"), "Cannot convert 'inf' to number"}, {S("NaN"), "Cannot convert 'NaN' to number"},
        {S("1e400"), "Overflow"}, {S("-1e400"), "Overflow"}, {S(",5"), "Cannot convert ',5' to number"},
        {S("&HG"), "Cannot convert '&HG' to number"},
        {S(""), "Cannot convert '' to number"},       {E(ExcelError::NA), "#N/A"},
        {E(ExcelError::DivZero), "#DIV/0!"},          {A({I(1)}), "Cannot convert array to number"},
        // clang-format on
        {Rec(), "Cannot convert record to number"},
    };
    // The exact message is compared, so rewording any error text in to_f64 breaks these cases.
    for (const auto& c : bad) EXPECT_EQ(vm::to_f64(c.v).error(), c.msg);
}

// The cases fix where the exponent form starts: 123456789012345 (15 digits) prints in full but
// 1e15 prints as "1E+15", and 0.0001 prints in full but 0.00001 prints as "1E-05", with at least
// two exponent digits. A Date with serial 0 and a time part prints the time alone.
TEST(VmValues, VbaToStr) {
    // clang-format off
    struct Case { Variant v; const char* want; };
    const Case cases[] = {
        {I(-42), "-42"},   {F(2.5), "2.5"},     {F(3.0), "3"},       {F(0.1), "0.1"},
        {F(1e21), "1E+21"}, {F(NAN), "NaN"}, {F(-INFINITY), "-inf"},
        // Fifteen significant digits, as VBA prints a Double.
        {F(0.1 + 0.2), "0.3"}, {F(1.1 * 3), "3.3"}, {F(2.0 / 3), "0.666666666666667"}, {F(-1.5e-7), "-1.5E-07"},
        {F(1e15), "1E+15"}, {F(123456789012345.0), "123456789012345"}, {F(1234567890123456789.0), "1.23456789012346E+18"},
        {F(0.0001), "0.0001"}, {F(0.00001), "1E-05"}, {F(1e100), "1E+100"},
        {Variant(Date{45000, 0.5}), "2023-03-15 12:00:00"}, {Variant(Date{0, 0.75}), "18:00:00"},
        {S("x"), "x"},     {B(true), "True"},   {B(false), "False"}, {D(45000), "2023-03-15"},
        {E(ExcelError::Ref), "#REF!"},          {Variant(), ""},     {A({I(1), S("a"), B(true)}), "1, a, True"},
        // clang-format on
        {Rec(), "[Record]"},
    };
    // The array case shows elements joined by ", " with no brackets, unlike Concat below.
    for (const auto& c : cases) EXPECT_EQ(vm::vba_to_str(c.v), c.want) << c.v.debug_text();
}

// Integers and floats compare by value, but a Boolean equals no number, not even -1. Empty equals
// 0, "", False and D(0), but not "0" or " ". Errors, arrays and NaN never equal anything, even
// themselves.
TEST(VmValues, Equality) {
    // clang-format off
    struct Case { Variant a, b; bool eq; };
    // Under the date rule below, D(3) lies before 1 March 1900, so its day count is 4: I(4) equals
    // it and I(3) does not, while D(100) lies after that date and equals 100.
    const Case cases[] = {
        {I(1), I(1), true},       {I(1), F(1.0), true},     {F(1.5), F(1.5), true},    {I(3), D(3), false},
        {D(3), D(3), true},       {F(3.0), D(3), false},    {S("abc"), S("ABC"), true}, {S("straße"), S("STRASSE"), true},
        {S("1"), I(1), true},     {B(true), I(-1), false},  {B(true), I(1), false},    {B(true), B(true), true},
        {S(" 2 "), F(2.0), true}, {S("1,001"), I(1001), true}, {S("x"), I(0), false},  {D(3), S("4"), true},
        {Variant(), Variant(), true}, {Variant(), I(0), true}, {Variant(), S(""), true}, {Variant(), F(0.0), true},
        {Variant(), B(false), true}, {Variant(), S("0"), false}, {Variant(), I(1), false}, {Variant(), S(" "), false},
        {Variant(), D(0), true},
        // A Date is VBA's count of days, a day more than its serial before 1 March 1900.
        {I(100), D(100), true},   {F(100.0), D(100), true}, {I(4), D(3), true},        {D(100), S("100"), true},
        {E(ExcelError::NA), E(ExcelError::NA), false},     {A({}), A({}), false},       {F(NAN), F(NAN), false},
        // clang-format on
    };
    // Each case runs in both orders, so vba_eq must give the same answer whichever side a value is
    // on.
    for (const auto& c : cases) {
        EXPECT_EQ(vm::vba_eq(c.a, c.b), c.eq) << c.a.debug_text() << " = " << c.b.debug_text();
        EXPECT_EQ(vm::vba_eq(c.b, c.a), c.eq) << "symmetric: " << c.a.debug_text();
    }
}

// Two texts compare as text, so "10" sorts before "9". A text against a number compares as a
// number when the text reads as one, and otherwise sorts after the number. Letters are folded to
// lower case first: "file_a" is less than "FILEB" because '_' comes before 'b', which would not
// hold if they were folded to upper case.
TEST(VmValues, Ordering) {
    // clang-format off
    struct Case { Variant a, b; Ordering want; };
    const Case cases[] = {
        {S("abc"), S("ABD"), Ordering::Less},  {S("10"), S("9"), Ordering::Less},
        {S("10"), I(9), Ordering::Greater},    {S("1"), I(1), Ordering::Equal},
        {S("abc"), I(5), Ordering::Greater},   {S("abc"), S("ABC"), Ordering::Equal},
        {F(2.5), S("a"), Ordering::Less},      {S("file_a"), S("FILEB"), Ordering::Less},
        {S("straße"), S("STRASSE"), Ordering::Equal}, {S("Zed"), S("a`"), Ordering::Greater},
        {I(2), F(2.5), Ordering::Less},        {B(true), I(0), Ordering::Greater},
        {E(ExcelError::NA), S("ERROR(NA)"), Ordering::Equal}, {Variant(), I(0), Ordering::Equal},
        {Variant(), S("a"), Ordering::Less},   {S(""), Variant(), Ordering::Equal},
        {S(" 10 "), I(9), Ordering::Greater},  {Variant(), I(-1), Ordering::Greater},
    };
    // An error value compares by its text form, as "ERROR(NA)" shows, and Empty acts as 0, so it
    // is greater than -1.
    for (const auto& c : cases) EXPECT_EQ(*vm::vba_cmp(c.a, c.b), c.want) << c.a.debug_text() << " vs " << c.b.debug_text();
    // clang-format on
    EXPECT_EQ(vm::vba_cmp(F(NAN), I(1)).error(), "Cannot compare NaN values");
    // A typed number against a text that reads as no number is a Type
    // mismatch; a text that reads as one, or a number on the Variant side,
    // compares.
    EXPECT_EQ(vm::vba_cmp(I(5), S("abc"), vm::Typed::Left).error(), "Type mismatch");
    // Typed names the side that was declared with a type; here the typed Date on the right cannot
    // meet the text "abc".
    EXPECT_EQ(vm::vba_cmp(S("abc"), D(5), vm::Typed::Right).error(), "Type mismatch");
    // With the number on the Variant side, "abc" no longer mismatches; the number sorts before the
    // text, so the result is Less.
    EXPECT_EQ(*vm::vba_cmp(I(5), S("abc"), vm::Typed::Right), Ordering::Less);
    EXPECT_EQ(*vm::vba_cmp(I(5), S("10"), vm::Typed::Both), Ordering::Less);
    // compare_values applies the same Typed rule to the comparison operators: with I(0) typed, "x"
    // mismatches, but with the text side typed the two compare and are unequal, so Ne gives true.
    EXPECT_EQ(vm::compare_values(BinOp::Eq, S("x"), I(0), vm::Typed::Right).error(), "Type mismatch");
    EXPECT_EQ(*vm::compare_values(BinOp::Ne, S("x"), I(0), vm::Typed::Left), true);
}

// cmp_variants is the Sort order, not vba_cmp: Empty comes first, numbers precede texts without
// reading the text "9" as a number, and Booleans come last.
TEST(VmValues, SortOrder) {
    std::vector<Variant> values = {I(10), S("9"), Variant(), B(true), S("apple")};
    std::vector<Variant> want = {Variant(), I(10), S("9"), S("apple"), B(true)};
    // Stable merge sort with a strict Less predicate keeps values that compare Equal in their
    // input order.
    eval::stable_merge_sort(
        values, [](const Variant& a, const Variant& b) { return vm::cmp_variants(a, b) == Ordering::Less; });
    // expect_same is used so that a text "10" or a float could not stand in for the integer 10 in
    // this position.
    for (size_t i = 0; i < want.size(); ++i) expect_same(values[i], want[i], "sorted[" + std::to_string(i) + "]");
    // Unlike vba_cmp, the Sort order does not fail on NaN; it treats NaN as equal to a number, and
    // it orders one error before another.
    EXPECT_EQ(vm::cmp_variants(F(NAN), I(3)), Ordering::Equal);
    EXPECT_EQ(vm::cmp_variants(E(ExcelError::NA), E(ExcelError::Ref)), Ordering::Less);
}

// Any nonzero number is true, NaN included, and so is D(0), while I(0) is false. An error is
// false, an empty array is false and a one-element array is true. Texts count only as True/False
// or as numbers.
TEST(VmValues, Truth) {
    // clang-format off
    struct Case { Variant v; bool want; };
    const Case cases[] = {
        {I(0), false}, {I(-1), true},  {F(0.0), false}, {F(NAN), true},
        {S("False"), false}, {S(" TRUE "), true}, {S("0"), false}, {S("2.5"), true}, {B(false), false},
        {D(0), true}, {E(ExcelError::NA), false},
        {Variant(), false}, {A({}), false}, {A({I(0)}), true}, {Rec(), true},
        // clang-format on
    };
    for (const auto& c : cases) EXPECT_EQ(*vm::is_truthy(c.v), c.want) << c.v.debug_text();
    // Any other text is no condition.
    for (const char* text : {"", "yes", "nan"}) EXPECT_EQ(vm::is_truthy(S(text)).error(), "Type mismatch") << text;
}

// Floats round half to even: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. NaN becomes 0, and values
// out of range clamp to the int64 limits instead of failing.
TEST(VmValues, BitwiseOperand) {
    // clang-format off
    struct Case { Variant v; int64_t want; };
    const Case cases[] = {
        {B(true), -1}, {B(false), 0}, {F(2.5), 2}, {F(3.5), 4}, {F(-2.5), -2}, {F(NAN), 0},
        {F(1e300), std::numeric_limits<int64_t>::max()}, {F(-1e300), std::numeric_limits<int64_t>::min()},
        // clang-format on
        {S("7"), 7},
    };
    for (const auto& c : cases) EXPECT_EQ(*vm::to_i64_bitwise(c.v), c.want) << c.v.debug_text();
}

// A float result that is whole comes back as an integer (0.5 + 0.5 gives I(1), 4 * 2.5 gives
// I(10)), but Div always gives a float, so 10 / 5 is F(2). Adding 2^53 + 1 and 0 gives 2^53, so
// Add passes integers through doubles.
TEST(VmValues, BinaryOperators) {
    const int64_t kMin = std::numeric_limits<int64_t>::min();
    const int64_t kMax = std::numeric_limits<int64_t>::max();
    // clang-format off
    struct Case { BinOp op; Variant a, b, want; };
    // 2^63 is just past int64 and comes back as kMax, while 2^64 stays a float. IntDiv and Mod
    // round float operands first (2.5 to 2, 3.5 to 4, 5.5 to 6, so 6 Mod 2 is 0), IntDiv truncates
    // toward zero, and Mod takes the sign of the dividend.
    const Case cases[] = {
        {BinOp::Add, I(2), I(3), I(5)},              {BinOp::Add, S("2"), I(3), I(5)},
        {BinOp::Add, S("2"), S("3"), S("23")},       {BinOp::Add, Variant(), I(1), I(1)},
        {BinOp::Add, B(true), I(0), I(1)},           {BinOp::Add, I((1LL << 53) + 1), I(0), I(1LL << 53)},
        {BinOp::Add, F(0.5), F(0.5), I(1)},          {BinOp::Sub, I(5), F(7.5), F(-2.5)},
        {BinOp::Mul, I(4), F(2.5), I(10)},           {BinOp::Div, I(10), I(4), F(2.5)},
        {BinOp::Div, I(10), I(5), F(2)},             {BinOp::Pow, I(2), I(10), I(1024)},
        {BinOp::Pow, I(2), F(0.5), F(std::sqrt(2.0))}, {BinOp::Pow, I(2), I(63), I(kMax)},
        {BinOp::Pow, I(2), I(64), F(18446744073709551616.0)},
        {BinOp::IntDiv, I(7), I(2), I(3)},           {BinOp::IntDiv, I(-7), I(2), I(-3)},
        {BinOp::IntDiv, F(2.5), I(1), I(2)},         {BinOp::IntDiv, F(3.5), I(1), I(4)},
        {BinOp::Mod, I(-7), I(2), I(-1)},            {BinOp::Mod, I(7), I(-2), I(1)},
        {BinOp::Mod, F(5.5), I(2), I(0)},            {BinOp::Mod, I(kMin), I(1), I(0)},
        {BinOp::Eq, S("1"), I(1), B(true)},          {BinOp::Le, S("1"), I(1), B(true)},
        {BinOp::Eq, Variant(), S(""), B(true)},      {BinOp::Ne, Variant(), I(0), B(false)},
        {BinOp::Ge, S("1"), I(1), B(true)},          {BinOp::Lt, S("1"), I(2), B(true)},
        {BinOp::Ne, S("a"), S("A"), B(false)},       {BinOp::Gt, S("abc"), I(5), B(true)} ,
        {BinOp::Concat, S("2"), S("3"), S("23")},    {BinOp::Concat, B(true), S(""), S("True")},
        {BinOp::Concat, A({I(1), S("a"), B(true)}), S(""), S("[1, a, True]")},
        {BinOp::Concat, I(1), F(2.5), S("12.5")},  {BinOp::Concat, S("Total: "), F(1.1 * 3), S("Total: 3.3")},
        {BinOp::Concat, A({F(0.1 + 0.2)}), S(""), S("[0.3]")},
        // A Date moved by days stays a Date; two Dates differ by days.
        {BinOp::Add, D(43832), I(1), D(43833)},    {BinOp::Add, I(30), D(43832), D(43862)},
        {BinOp::Sub, D(43832), I(2), D(43830)},    {BinOp::Sub, D(43833), D(43832), I(1)},
        // clang-format on
        {BinOp::Add, Variant(Date{43832, 0.5}), I(1), Variant(Date{43833, 0.5})},
        {BinOp::Add, D(43832), F(0.25), Variant(Date{43832, 0.25})},
        {BinOp::Sub, Variant(Date{43832, 0.5}), D(43832), F(0.5)},
        // clang-format off
        {BinOp::And, S("True"), S("False"), B(false)}, {BinOp::Or, S("false"), B(true), B(true)},
        {BinOp::And, S("6"), I(3), I(2)},
        {BinOp::And, B(true), I(7), I(7)},           {BinOp::And, I(6), I(3), I(2)},
        {BinOp::Or, I(1), I(2), I(3)},               {BinOp::Xor, B(true), I(1), I(-2)},
        {BinOp::And, B(true), B(false), B(false)},   {BinOp::Xor, B(true), B(false), B(true)},
        // clang-format on
    };
    // Each case checks both the result's kind and its value through expect_same.
    for (const auto& c : cases) {
        auto got = vm::eval_binop(c.op, c.a, c.b);
        // ASSERT stops the test here, since reading *got from a failed result would not be valid.
        ASSERT_TRUE(got.has_value()) << int(c.op) << " " << c.a.debug_text() << ": " << got.error();
        expect_same(*got, c.want, std::to_string(int(c.op)) + " " + c.a.debug_text() + " " + c.b.debug_text());
    }

    // clang-format off
    struct Bad { BinOp op; Variant a, b; const char* msg; };
    // -0.0 counts as zero, and a divisor of 0.4 fails because it rounds to 0 before Mod. kMin
    // divided by -1 has no int64 result. Adding one day to D(2958465) leaves the Date range.
    const Bad bad[] = {
        {BinOp::Div, I(1), I(0), "Division by zero"},       {BinOp::Div, I(0), F(-0.0), "Division by zero"},
        {BinOp::IntDiv, I(5), I(0), "Division by zero"},    {BinOp::Mod, I(5), F(0.4), "Division by zero"},
        // clang-format on
        {BinOp::IntDiv, I(kMin), I(-1), "Integer division overflow"},
        {BinOp::Mod, I(kMin), I(-1), "Integer division overflow"},
        {BinOp::Add, S("a"), I(1), "Cannot convert 'a' to number"},
        {BinOp::Add, S("5 5"), I(0), "Cannot convert '5 5' to number"},
        {BinOp::And, S("yes"), B(true), "Type mismatch"},
        {BinOp::Add, D(2958465), I(1), "Overflow"},
        {BinOp::Pow, I(10), I(309), "Overflow"},
        {BinOp::Pow, F(-1e200), I(3), "Overflow"},
        {BinOp::Pow, I(0), I(-1), "Invalid procedure call or argument"},
        {BinOp::Pow, I(-8), F(1.0 / 3), "Invalid procedure call or argument"},
        {BinOp::Sub, S("x"), S("y"), "Cannot convert 'x' to number"},
        {BinOp::Add, E(ExcelError::NA), I(1), "#N/A"},
        {BinOp::Lt, F(NAN), I(1), "Cannot compare NaN values"},
        {BinOp::And, A({}), I(1), "Cannot convert array to number"},
    };
    for (const auto& c : bad) {
        auto got = vm::eval_binop(c.op, c.a, c.b);
        ASSERT_FALSE(got.has_value()) << c.msg;
        EXPECT_EQ(got.error(), c.msg);
    }
    // Dividing by NaN is not an error; the NaN passes through as the result.
    EXPECT_TRUE(std::isnan(vm::eval_binop(BinOp::Div, I(1), F(NAN))->as_float()));
}

// Not turns the text "False" into the Boolean True, but turns a number into its bitwise
// complement, so 0 gives -1.
TEST(VmValues, Not) {
    expect_same(*vm::eval_not(S("False")), B(true), "Not \"False\"");
    expect_same(*vm::eval_not(I(0)), I(-1), "Not 0");
    EXPECT_EQ(vm::eval_not(S("maybe")).error(), "Type mismatch");
}

// What a macro's write enters in a cell, as typing the text would.
TEST(VmValues, EnteredValue) {
    // clang-format off
    struct Case { Variant v, want; };
    // "1e3" becomes the integer 1000 and "25%" becomes 0.25. "inf" and "1e400" stay texts here
    // even though to_f64 refuses them. A single space stays text while "" becomes Empty, "#N/A"
    // becomes an error, and a leading apostrophe keeps "5" as text.
    const Case cases[] = {
        {S("10"), I(10)},    {S(" -2.5 "), F(-2.5)}, {S("1e3"), I(1000)},  {S("007"), I(7)},
        {S("true"), B(true)}, {S(" FALSE"), B(false)}, {S(""), Variant()}, {S("1,000"), I(1000)},
        {S("$5"), I(5)},    {S("inf"), S("inf")},   {S("1e400"), S("1e400")}, {S("abc"), S("abc")},
        {S(" "), S(" ")},    {I(5), I(5)},           {Variant(), Variant()},
        {S("#N/A"), E(ExcelError::NA)}, {S("'5"), S("5")}, {S("25%"), F(0.25)},
        // clang-format on
    };
    for (const auto& c : cases) expect_same(vm::entered_value(c.v), c.want, c.v.debug_text());
}

// Joined texts stop at kMaxTextLen with "Out of string space" instead of
// growing until memory runs out.
TEST(VmValues, JoinedTextLimit) {
    // Two halves join to exactly kMaxTextLen, which must still succeed; one more character must
    // fail. Add is tested too because Add on two texts joins them.
    const Variant half(std::string(vm::kMaxTextLen / 2, 'x'));
    for (BinOp op : {BinOp::Concat, BinOp::Add}) {
        auto full = vm::eval_binop(op, half, half);
        ASSERT_TRUE(full.has_value()) << full.error();
        EXPECT_EQ(full->as_str().size(), vm::kMaxTextLen);
        auto over = vm::eval_binop(op, *full, S("y"));
        ASSERT_FALSE(over.has_value());
        EXPECT_EQ(over.error(), "Out of string space");
    }
    // append_text grows text in place: from one below the limit, the first append reaches it and
    // the second fails, leaving the text at the limit size.
    std::string text(vm::kMaxTextLen - 1, 'x');
    EXPECT_TRUE(vm::append_text(text, "y").has_value());
    auto over = vm::append_text(text, "y");
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error(), "Out of string space");
    EXPECT_EQ(text.size(), vm::kMaxTextLen);
}
