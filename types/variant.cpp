/*
 * Serves the Variant value type: error literals looked up by their text, Records kept as a list of
 * name and value pairs, doubles written and read as decimal text, coercion to a number or a truth
 * value, casts that saturate instead of overflowing, and dates built from a day count and written
 * as text. Two text forms share one shape: to_string and text_with_floats go through append_text,
 * and debug_text goes through append_debug. Each recurses into arrays and records. Record equality
 * ignores entry order, and record_text sorts its entries, so records that compare equal also give
 * the same text.
 */
#include "types/variant.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstddef>
#include <limits>
#include <system_error>

#include "types/address.h"

namespace morvane {

// A linear scan where a text's index in kExcelErrorTexts is its ExcelError value. Matching is
// exact and case-sensitive, which is why typed_value upper-cases the literal before calling this.
std::optional<ExcelError> error_from_text(std::string_view text) {
    for (size_t i = 0; i < std::size(kExcelErrorTexts); ++i)
        if (kExcelErrorTexts[i] == text) return static_cast<ExcelError>(i);
    return std::nullopt;
}

// A linear search that returns the first entry with the name. Because set never appends a name
// already present, that first entry is the only one.
const Variant* Record::find(std::string_view name) const {
    for (const auto& [k, v] : entries_)
        if (k == name) return &v;
    return nullptr;
}

Variant* Record::find(std::string_view name) {
    for (auto& [k, v] : entries_)
        if (k == name) return &v;
    return nullptr;
}

// An existing name keeps its position and takes the new value. A new name is appended, so the
// entries stay in insertion order and each name appears at most once.
void Record::set(std::string name, Variant value) {
    if (Variant* slot = find(name)) {
        *slot = std::move(value);
        return;
    }
    entries_.emplace_back(std::move(name), std::move(value));
}

// Order-blind: with equal sizes and unique names, finding every key of `a` in `b` with an equal
// value means both hold the same pairs.
bool operator==(const Record& a, const Record& b) {
    if (a.size() != b.size()) return false;
    for (const auto& [k, v] : a) {
        const Variant* other = b.find(k);
        if (!other || !(*other == v)) return false;
    }
    return true;
}

bool operator==(const Variant& a, const Variant& b) {
    return static_cast<const VariantBase&>(a) == static_cast<const VariantBase&>(b);
}

// ---------------------------------------------------------------- numbers

namespace {

// Shortest round-trip digits of a finite x as (negative, digits, exponent),
// meaning 0.d1d2... x 10^(exponent + 1).
struct Shortest {
    bool negative;
    std::string digits;
    int exponent;
};

// to_chars in scientific form with no precision gives the shortest digits that read back to the
// same double. For example, 1234.5 gives "1.2345e+03", which becomes digits "12345" and exponent
// 3.
Shortest shortest_digits(double x) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    std::string_view s(buf, static_cast<size_t>(res.ptr - buf));
    Shortest out{false, {}, 0};
    size_t i = 0;
    if (s[i] == '-') {
        out.negative = true;
        ++i;
    }
    for (; i < s.size() && s[i] != 'e'; ++i)
        if (s[i] != '.') out.digits.push_back(s[i]);
    int exp = 0;
    // s[i] is the 'e'. A '+' is skipped because from_chars takes no '+' sign for an integer, while
    // a '-' is left for it to read.
    std::from_chars(s.data() + i + 1 + (s[i + 1] == '+'), s.data() + s.size(), exp);
    out.exponent = exp;
    return out;
}

}  // namespace

std::string number_to_text(int64_t x) { return std::to_string(x); }

// Never uses an exponent; the point goes after exponent + 1 digits. For 0.00123 (digits "123",
// exponent -3), point is -2, giving "0." then "00" then "123". For 1e20, point is 21, giving "1"
// and twenty zeros. For 1234.5, point is 4, giving "1234.5". Zero gives "0", and -0.0 gives "-0".
std::string number_to_text(double x) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
    Shortest s = shortest_digits(x);
    std::string out = s.negative ? "-" : "";
    const int n = static_cast<int>(s.digits.size());
    const int point = s.exponent + 1;  // digits before the decimal point
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-point), '0');
        out += s.digits;
    } else if (point >= n) {
        out += s.digits;
        out.append(static_cast<size_t>(point - n), '0');
    } else {
        out.append(s.digits, 0, static_cast<size_t>(point));
        out.push_back('.');
        out.append(s.digits, static_cast<size_t>(point));
    }
    return out;
}

std::string float_debug(double x) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
    double a = std::fabs(x);
    // Values in this range, and zero, keep the plain form with ".0" added when no point appears.
    // Values outside it use the d.ddd form with an exponent, so 1e20 gives "1e20" and 1.5e-5 gives
    // "1.5e-5".
    if (a == 0 || (a >= 1e-4 && a < 1e16)) {
        std::string t = number_to_text(x);
        if (t.find('.') == std::string::npos) t += ".0";
        return t;
    }
    Shortest s = shortest_digits(x);
    std::string out = s.negative ? "-" : "";
    out.push_back(s.digits[0]);
    if (s.digits.size() > 1) {
        out.push_back('.');
        out.append(s.digits, 1);
    }
    out.push_back('e');
    out += std::to_string(s.exponent);
    return out;
}

namespace {

void append_escaped(std::string& out, std::string_view s) {
    static const char* hex = "0123456789abcdef";
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    out += "\\u{";
                    if (c >= 0x10) out.push_back(hex[c >> 4]);
                    out.push_back(hex[c & 0xf]);
                    out += "}";
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
}

}  // namespace

std::string debug_quote(std::string_view s) {
    std::string out = "\"";
    append_escaped(out, s);
    out += '"';
    return out;
}

// A whole value of at most 2^63 in magnitude becomes an Integer, and 2^63 itself saturates to the
// int64 maximum. For NaN or an infinity, x - trunc(x) is NaN, so they stay Float. -0.0 becomes
// Integer 0.
Variant number_variant(double x) {
    constexpr double two63 = 9223372036854775808.0;
    if (x - std::trunc(x) == 0 && std::fabs(x) <= two63) return Variant(saturate_i64(x));
    return Variant(x);
}

// Accepts an optional sign, then either the words inf, infinity or nan in any case, or digits with
// an optional point and an optional exponent. ".5" and "5." are read, but ".", blanks, thousands
// separators and currency signs are not. Out of range values give an infinity or a zero rather
// than none.
std::optional<double> text_to_number(std::string_view s) {
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    std::string_view rest = s.substr(i);
    auto word_is = [&](std::string_view w) {
        if (rest.size() != w.size()) return false;
        for (size_t k = 0; k < w.size(); ++k)
            if ((rest[k] | 0x20) != w[k]) return false;
        return true;
    };
    if (word_is("inf") || word_is("infinity"))
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    if (word_is("nan"))
        return negative ? -std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::quiet_NaN();

    auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    size_t int_start = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    std::string_view int_part = s.substr(int_start, i - int_start);
    std::string_view frac_part;
    if (i < s.size() && s[i] == '.') {
        size_t f = ++i;
        while (i < s.size() && is_digit(s[i])) ++i;
        frac_part = s.substr(f, i - f);
    }
    if (int_part.empty() && frac_part.empty()) return std::nullopt;
    int64_t exp = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool exp_negative = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) exp_negative = s[i++] == '-';
        size_t e = i;
        while (i < s.size() && is_digit(s[i])) {
            // The exponent stops growing once it passes a billion. That keeps the int64 from
            // overflowing and is still far past any double's range.
            if (exp < 1'000'000'000) exp = exp * 10 + (s[i] - '0');
            ++i;
        }
        if (i == e) return std::nullopt;
        if (exp_negative) exp = -exp;
    }
    if (i != s.size()) return std::nullopt;

    // A canonical literal for from_chars, which takes no '+' and no bare '.'.
    std::string canon;
    canon.reserve(s.size() + 24);
    if (negative) canon.push_back('-');
    // A bare fraction gets a "0" in front, so ".5" reaches from_chars as "0.5e0".
    canon.append(int_part.empty() ? std::string_view("0") : int_part);
    if (!frac_part.empty()) {
        canon.push_back('.');
        canon.append(frac_part);
    }
    canon.push_back('e');
    canon += std::to_string(exp);
    double value = 0;
    auto res = std::from_chars(canon.data(), canon.data() + canon.size(), value);
    // The decimal position of the first significant digit decides the result. In "123e400", lead
    // is 0, so magnitude is 3 - 0 - 1 + 400 = 402, which gives infinity. In "0.001e-400", f is 2,
    // so magnitude is -3 - 400, which gives zero.
    if (res.ec == std::errc::result_out_of_range) {
        // Decide overflow or underflow from the position of the first
        // significant digit.
        size_t lead = int_part.find_first_not_of('0');
        int64_t magnitude;
        if (lead != std::string_view::npos) {
            magnitude = static_cast<int64_t>(int_part.size() - lead) - 1 + exp;
        } else {
            size_t f = frac_part.find_first_not_of('0');
            if (f == std::string_view::npos) return negative ? -0.0 : 0.0;
            magnitude = -static_cast<int64_t>(f) - 1 + exp;
        }
        if (magnitude > 0)
            value = std::numeric_limits<double>::infinity();
        else
            value = 0.0;
        return negative ? -value : value;
    }
    if (res.ec != std::errc()) return std::nullopt;
    return value;
}

// A string is read by text_to_number alone, not by the typed-input reader, so "$1,000" fails with
// not_a_number formatted with the text. A Date gives its value().
Result<double> to_number(const Variant& v, std::string_view not_a_number) {
    switch (v.kind()) {
        case Kind::Integer: return static_cast<double>(v.as_int());
        case Kind::Float: return v.as_float();
        case Kind::Str:
            if (auto x = text_to_number(v.as_str())) return *x;
            return fail(format_message(not_a_number, v.as_str()));
        case Kind::Boolean: return v.as_bool() ? 1.0 : 0.0;
        case Kind::Date: return v.as_date().value();
        case Kind::Error: return fail(std::string(error_text(v.as_error())));
        case Kind::Empty: return 0.0;
        case Kind::Array: return fail("Cannot convert array to number");
        case Kind::Record: return fail("Cannot convert record to number");
    }
    return 0.0;
}

// Only Integer, Float, Str, Boolean and Array can be false. A Date or a Record is always true, and
// an Error or Empty is always false.
bool truth_of(const Variant& v) {
    switch (v.kind()) {
        case Kind::Integer: return v.as_int() != 0;
        case Kind::Float: return v.as_float() != 0.0;
        case Kind::Str: return !v.as_str().empty();
        case Kind::Boolean: return v.as_bool();
        case Kind::Date: return true;
        case Kind::Error: return false;
        case Kind::Empty: return false;
        case Kind::Array: return !v.as_array().empty();
        case Kind::Record: return true;
    }
    return false;
}

std::string join_texts(const Array& items, std::string (*text_of)(const Variant&)) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        out += text_of(items[i]);
    }
    return out;
}

// NaN gives 0. Values at or above 2^63 give the maximum and values below -2^63 the minimum; -2^63
// itself converts exactly. Everything else is truncated toward zero.
int64_t saturate_i64(double x) {
    if (std::isnan(x)) return 0;
    if (x >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
    if (x < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(x);
}

uint64_t saturate_u64(double x) {
    // Zero, negatives and NaN all give 0; a value between 0 and 1 truncates to 0 as well.
    if (std::isnan(x) || x <= 0) return 0;
    if (x >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(x);
}

int32_t saturate_i32(double x) {
    if (std::isnan(x)) return 0;
    if (x >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (x <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(x);
}

uint32_t saturate_u32(double x) {
    if (std::isnan(x) || x <= 0) return 0;
    if (x >= 4294967295.0) return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(x);
}

// ---------------------------------------------------------------- text forms

namespace {

using FloatText = std::string (*)(double);

// Declared ahead because record_text and append_text call each other for records nested in arrays
// and the other way round.
void append_text(std::string& out, const Variant& v, FloatText float_text);

// Builds each entry as "name: text" and sorts the finished strings. The result is therefore
// independent of insertion order, just as Record equality is.
std::string record_text(const Record& r, FloatText float_text) {
    std::vector<std::string> entries;
    entries.reserve(r.size());
    for (const auto& [k, v] : r) {
        std::string e = k + ": ";
        append_text(e, v, float_text);
        entries.push_back(std::move(e));
    }
    // Equal entries are equal texts, so an unstable sort gives the same text.
    std::sort(entries.begin(), entries.end());
    std::string out = "{";
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i) out += ", ";
        out += entries[i];
    }
    return out + "}";
}

// Empty appends nothing, and booleans read "True" and "False". Only floats go through float_text,
// so to_string writes them with number_to_text, without an exponent.
void append_text(std::string& out, const Variant& v, FloatText float_text) {
    switch (v.kind()) {
        case Kind::Integer: out += number_to_text(v.as_int()); break;
        case Kind::Float: out += float_text(v.as_float()); break;
        case Kind::Str: out += v.as_str(); break;
        case Kind::Boolean: out += v.as_bool() ? "True" : "False"; break;
        case Kind::Date: out += date_text(v.as_date()); break;
        case Kind::Error: out += error_text(v.as_error()); break;
        case Kind::Empty: break;
        case Kind::Array: {
            out += "[";
            bool first = true;
            for (const Variant& e : v.as_array()) {
                if (!first) out += ", ";
                first = false;
                append_text(out, e, float_text);
            }
            out += "]";
            break;
        }
        case Kind::Record: out += record_text(v.as_record(), float_text); break;
    }
}

// Unlike record_text, this keeps entries in stored order and escapes strings and keys, so the text
// shows exactly what is held.
void append_debug(std::string& out, const Variant& v) {
    switch (v.kind()) {
        case Kind::Integer: out += "Integer(" + std::to_string(v.as_int()) + ")"; break;
        case Kind::Float: out += "Float(" + float_debug(v.as_float()) + ")"; break;
        case Kind::Str:
            out += "Str(\"";
            append_escaped(out, v.as_str());
            out += "\")";
            break;
        case Kind::Boolean: out += v.as_bool() ? "Boolean(true)" : "Boolean(false)"; break;
        case Kind::Date:
            // The ternary picks between "Date(vba 1" and "Date(" followed by the serial. A time is
            // added after a '+' only when it is nonzero.
            out += v.as_date().vba_day_one ? "Date(vba 1" : "Date(" + std::to_string(v.as_date().serial);
            if (v.as_date().time != 0) {
                out.push_back('+');
                out += float_debug(v.as_date().time);
            }
            out += ")";
            break;
        case Kind::Error: out += "Error(" + std::string(error_name(v.as_error())) + ")"; break;
        case Kind::Empty: out += "Empty"; break;
        case Kind::Array: {
            out += "Array([";
            bool first = true;
            for (const Variant& e : v.as_array()) {
                if (!first) out += ", ";
                first = false;
                append_debug(out, e);
            }
            out += "])";
            break;
        }
        case Kind::Record: {
            out += "Record({";
            bool first = true;
            for (const auto& [k, e] : v.as_record()) {
                if (!first) out += ", ";
                first = false;
                out += "\"";
                append_escaped(out, k);
                out += "\": ";
                append_debug(out, e);
            }
            out += "})";
            break;
        }
    }
}

}  // namespace

std::string Variant::to_string() const { return text_with_floats(*this, number_to_text); }

std::string text_with_floats(const Variant& v, std::string (*float_text)(double)) {
    std::string out;
    append_text(out, v, float_text);
    return out;
}

// Splits a serial into its whole day (the floor, so -0.5 is day -1 plus a half) and its fraction
// of a day.
Date date_of_value(double days) {
    double day = std::floor(days);
    const double fraction = days - day;
    if (!(fraction > 0)) return Date{saturate_i64(day), fraction};  // a whole day, or no number
    // A serial carries about 16 significant digits, and writers round it to
    // that many: a time within those digits of a whole millisecond is that
    // millisecond (14:30 written as 45352.60416666666 stays 14:30), any
    // other the nearest microsecond; a time that rounds up to midnight is
    // the next day's.
    constexpr double kMicrosPerDay = 86400e6;
    const double us = fraction * kMicrosPerDay;
    const double ms = std::round(us / 1000) * 1000;
    const double size = std::fabs(days);
    // One unit in the sixteenth significant digit of the serial, plus two steps of the double's
    // spacing at that size. For 45352.60416666666, this is about 1e-11 plus 1.5e-11 days, roughly
    // 2 microseconds; the 0.6 microsecond gap to 52,200,000,000 microseconds (14:30) lies inside
    // it.
    const double digits = std::pow(10.0, std::floor(std::log10(size)) - 15);
    const double slack = (digits + 2 * (std::nextafter(size, HUGE_VAL) - size)) * kMicrosPerDay;
    double rounded = std::fabs(us - ms) <= slack ? ms : std::round(us);
    // For example, 23:59:59.9999996 rounds to 86,400,000,000 microseconds, which becomes the
    // following day at time 0.
    if (rounded >= kMicrosPerDay) {
        day += 1;
        rounded = 0;
    }
    return Date{saturate_i64(day), rounded / kMicrosPerDay};
}

// Gives 0 when time is outside (0, 1). Otherwise it is rounded to whole microseconds and capped at
// the day's last microsecond, so it never reaches a full day.
int64_t Date::microseconds() const {
    constexpr int64_t kLastOfDay = 86'400'000'000 - 1;
    return time > 0 && time < 1 ? std::min<int64_t>(std::llround(time * 86400e6), kLastOfDay) : 0;
}

// The day comes from serial_to_display, or from the fixed 1899-12-31 for vba_day_one, and the time
// is written as hh:mm:ss. A time of 0.5 on serial 0 gives "12:00:00", and the same time on another
// day gives that day, a blank, and the clock.
std::string date_text(Date d) {
    const bool has_time = d.time > 0 && d.time < 1;
    // Day 0 is no calendar day: it holds a time of day alone, midnight when
    // it holds none.
    if (!has_time && d.vba_day_one) return "1899-12-31";
    if (!has_time && d.serial != 0) return morvane_types::serial_to_display(d.serial);
    // Rounded to the second; a time that rounds up to midnight stays 23:59:59.
    const int64_t seconds = has_time ? std::min<int64_t>(std::llround(d.time * 86400.0), 86399) : 0;
    char clock[16];
    std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", static_cast<int>(seconds / 3600),
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
    if (d.serial == 0 && !d.vba_day_one) return clock;
    std::string day = d.vba_day_one ? "1899-12-31" : morvane_types::serial_to_display(d.serial);
    day.push_back(' ');
    day.append(clock);
    return day;
}

// Writes the tagged form built by append_debug, such as Integer(3) or Str("a\n"), so values of
// different kinds never print alike.
std::string Variant::debug_text() const {
    std::string out;
    append_debug(out, *this);
    return out;
}

}  // namespace morvane
