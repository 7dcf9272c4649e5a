// VBA value rules of the macro interpreter: the number, text and truth of a
// value, equality and ordering, the Sort order, and every binary operator.
// Pure functions; they hold no state and touch no workbook.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "parser/ast.h"
#include "types/result.h"
#include "types/compare.h"
#include "types/variant.h"
#include "values/var_type.h"

namespace morvane::vm {

using morvane::Ordering;

// Messages of the value rules, word for word.
inline constexpr std::string_view kCannotConvert = "Cannot convert '{}' to number";
inline constexpr std::string_view kDivisionByZero = "Division by zero";
inline constexpr std::string_view kIntDivOverflow = "Integer division overflow";
// A joined text longer than this fails instead of exhausting memory (a
// doubling loop reaches any size in a few dozen passes).
inline constexpr size_t kMaxTextLen = size_t{1} << 28;
inline constexpr std::string_view kOutOfStringSpace = "Out of string space";
inline constexpr std::string_view kTypeMismatch = "Type mismatch";

// A text as VBA reads a number from it (Val aside): blanks around it, a
// sign, a leading currency sign, parentheses for a negative, thousands
// separators, a point and an exponent, or &H / &O digits. None for any other
// text, for "inf" and "nan", and for a number beyond the Double range.
std::optional<double> read_vba_number(std::string_view s);
// A float as VBA prints it: at most 15 significant digits, without trailing
// zeros, in the E form from 1E+15 up and below 0.0001.
std::string vba_float_text(double x);

// The text `&`, CStr and Str make of a value: Variant::to_string with
// floats as vba_float_text prints them (arrays in brackets).
std::string vba_display_text(const Variant& v);
// Room for the digits of any 64-bit Integer, with its sign.
using IntText = std::array<char, 24>;
// An Integer's text as `&` shows it, written into `buf`.
std::string_view int_text(int64_t n, IntText& buf);

// The number of a value; a text by read_vba_number, a Date by VBA's count.
Result<double> to_f64(const Variant& v);
// VBA counts its days from 1899-12-30 (day 0; 1 is 1899-12-31, 2 is
// 1900-01-01) without the sheet's 29 February 1900, which a Date's serial
// counts from 1900-01-01 on; before day 0 the day counts back and the time
// forward (-1.25 is 1899-12-29 06:00).
double vba_days(Date d);
// The Date of a number of VBA's days.
Date date_of_vba_days(double days);
// VBA's whole day of a Date, and the Date of VBA's day `day` at `time` (a
// fraction of a day; before day 0 it counts forward from the day).
int64_t vba_day(Date d);
Date vba_date(int64_t day, double time = 0);
std::string vba_to_str(const Variant& v);
// Which operands of a comparison have a declared type other than Variant:
// a literal, a variable declared with a type, an expression of such. A
// number so typed against a text that reads as no number is a Type
// mismatch, where a Variant number is less than every such text.
enum class Typed : uint8_t { Neither = 0, Left = 1, Right = 2, Both = 3 };
constexpr Typed typed_sides(bool left, bool right) {
    return static_cast<Typed>(static_cast<uint8_t>(left) | static_cast<uint8_t>(right) << 1);
}
// `=`: a blank (Empty) equals "" and 0 (and False); a number equals a text
// that reads as the same number; other texts and numbers never meet.
bool vba_eq(const Variant& a, const Variant& b);
// `<` and the other orderings: texts as texts, case-blind; a blank against a
// text as ""; numbers and texts that read as numbers as numbers; any
// other number below any other text (`typed` as for Typed).
Result<Ordering> vba_cmp(const Variant& a, const Variant& b, Typed typed = Typed::Neither);
// A Type mismatch when a typed number of the pair meets a text that reads
// as no number (Typed); none otherwise.
Result<void> check_typed_pair(const Variant& a, const Variant& b, Typed typed);
// Total order of the Sort statement; never fails.
Ordering cmp_variants(const Variant& a, const Variant& b);
// The truth of a condition. A text converts as CBool converts it: "True"
// and "False" in any case, or a number (true unless 0); any other text is a
// Type mismatch.
Result<bool> is_truthy(const Variant& v);
// `Not`: the logical negation of a Boolean, else the bitwise one.
Result<Variant> eval_not(Variant v);
// What a macro's write of `v` to a cell enters, as typing it would: a text
// is read by typed_entry (a number, a Date, TRUE or FALSE, an error literal,
// the apostrophe dropped), and the empty text becomes Empty, which empties
// the cell; a Date enters as the sheet's serial (VBA's day 1, 1899-12-31,
// as 0). Any other value is entered as it is.
Variant entered_value(Variant v);
// The integer operand of And, Or, Xor, Not, Mod and the backslash.
Result<int64_t> to_i64_bitwise(const Variant& v);
// Rounds half to even and saturates; NaN gives 0.
int64_t round_even_saturate(double x);
Result<Variant> eval_binop(BinOp op, Variant lhs, Variant rhs);
// Whether the ordering `o` satisfies the comparison operator `op`.
constexpr bool order_holds(BinOp op, Ordering o) {
    switch (op) {
        case BinOp::Eq: return o == Ordering::Equal;
        case BinOp::Ne: return o != Ordering::Equal;
        case BinOp::Lt: return o == Ordering::Less;
        case BinOp::Le: return o != Ordering::Greater;
        case BinOp::Gt: return o == Ordering::Greater;
        default: return o != Ordering::Less;
    }
}
// A comparison operator (= <> < <= > >=) on two values, read in place: the
// Boolean eval_binop gives (where both are Variants), or with `typed` as
// the compiler knows the operands.
Result<bool> compare_values(BinOp op, const Variant& a, const Variant& b, Typed typed = Typed::Neither);
// Appends `tail` to `text` (what `&` does), within kMaxTextLen.
Result<void> append_text(std::string& text, std::string_view tail);
// Appends the text `&` makes of `v`, within kMaxTextLen.
Result<void> append_display_text(std::string& text, const Variant& v);
// A row or column argument to a cell index ("row" or "col" in the message).
Result<uint32_t> to_cell_index(const Variant& v, std::string_view label);

}  // namespace morvane::vm
