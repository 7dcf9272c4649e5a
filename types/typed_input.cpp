#include "types/typed_input.h"

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "types/calendar.h"
#include "types/compare.h"
#include "types/text.h"

namespace morvane {

namespace {

namespace cal = morvane_types;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_space(char c) { return c == ' '; }

// A run of `min` to `max` digits at `at`, moved past; none when the run is
// shorter or longer.
std::optional<uint32_t> read_digits(std::string_view s, size_t& at, size_t min, size_t max) {
    size_t i = at;
    uint32_t n = 0;
    while (i < s.size() && is_digit(s[i]) && i - at < max) n = n * 10 + static_cast<uint32_t>(s[i++] - '0');
    if (i - at < min || (i < s.size() && is_digit(s[i]))) return std::nullopt;
    at = i;
    return n;
}

// Whole digits with thousands separators: no comma, or a first group of one
// to three digits and groups of exactly three after each comma. The digits
// alone go to `out`.
bool read_grouped(std::string_view whole, std::string& out) {
    size_t group = 0;
    bool grouped = false;
    for (char c : whole) {
        if (c != ',') {
            out.push_back(c);
            ++group;
            continue;
        }
        if (group == 0 || group > 3 || (grouped && group != 3)) return false;
        grouped = true;
        group = 0;
    }
    return !grouped || group == 3;
}

// The value of `digits` (an optional "-", decimal digits and at most one
// point) times 10^`scale`, when it is exact without a decimal reader: at most
// 15 digits and a power of ten that is itself an exact double, so one
// correctly rounded operation gives the nearest double. None otherwise.
std::optional<double> exact_decimal(std::string_view digits, int64_t scale) {
    constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                  1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (scale < -22 || scale > 22) return std::nullopt;
    uint64_t m = 0;
    size_t count = 0;
    for (char c : digits) {
        if (!is_digit(c)) continue;
        if (++count > 15) return std::nullopt;
        m = m * 10 + static_cast<uint64_t>(c - '0');
    }
    double x = static_cast<double>(m);
    x = scale < 0 ? x / kPowers[-scale] : x * kPowers[scale];
    return digits[0] == '-' ? -x : x;
}

// A trimmed text as a typed number: "(...)" for a negative, a sign and a "$"
// in either order (no sign inside parentheses), grouped whole digits, a
// point and digits, an exponent, a trailing "%" (never with "$"). At least
// one digit; a value past the Double range is no number.
std::optional<double> read_number(std::string_view t) {
    bool negative = false;
    const bool parens = t.size() > 2 && t.front() == '(' && t.back() == ')';
    if (parens) {
        negative = true;
        t = text::trim(t.substr(1, t.size() - 2));
    }
    const bool percent = !t.empty() && t.back() == '%';
    if (percent) t = text::trim_end(t.substr(0, t.size() - 1));
    bool sign = false, currency = false;
    while (!t.empty()) {
        if (!currency && t[0] == '$') {
            currency = true;
        } else if (!sign && !parens && (t[0] == '+' || t[0] == '-')) {
            sign = true;
            negative = t[0] == '-';
        } else {
            break;
        }
        t.remove_prefix(1);
    }
    if (currency && percent) return std::nullopt;

    size_t i = 0;
    while (i < t.size() && (is_digit(t[i]) || t[i] == ',')) ++i;
    std::string canon = negative ? "-" : "";
    if (!read_grouped(t.substr(0, i), canon)) return std::nullopt;
    const size_t whole_digits = canon.size() - negative;
    size_t fraction_digits = 0;
    if (i < t.size() && t[i] == '.') {
        canon.push_back(t[i++]);
        for (; i < t.size() && is_digit(t[i]); ++i, ++fraction_digits) canon.push_back(t[i]);
    }
    if (whole_digits + fraction_digits == 0) return std::nullopt;
    // The exponent is read here so that a percent can move it by two places
    // instead of dividing, which would round a second time.
    int64_t exponent = 0;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        bool exp_negative = false;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) exp_negative = t[i++] == '-';
        const size_t start = i;
        // Held where the decimal reader holds it: far past any text's digits.
        for (; i < t.size() && is_digit(t[i]); ++i)
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (t[i] - '0');
        if (i == start) return std::nullopt;
        if (exp_negative) exponent = -exponent;
    }
    if (i != t.size()) return std::nullopt;
    if (percent) exponent -= 2;
    if (auto x = exact_decimal(canon, exponent - static_cast<int64_t>(fraction_digits))) return x;
    canon += 'e';
    canon += std::to_string(exponent);
    auto x = text_to_number(canon);
    if (!x || !std::isfinite(*x)) return std::nullopt;
    return x;
}

// "a b/c": a whole number, blanks, and a fraction of digits, as 1 1/2 or
// 0 3/4 are typed; an optional sign before the whole. A lone "b/c" is a
// date (1/2 is the second of January), never a fraction.
std::optional<double> read_fraction(std::string_view t) {
    bool negative = false;
    if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
        negative = t[0] == '-';
        t.remove_prefix(1);
    }
    size_t i = 0;
    auto whole = read_digits(t, i, 1, 9);
    if (!whole || i >= t.size() || t[i] != ' ') return std::nullopt;
    while (i < t.size() && t[i] == ' ') ++i;
    auto numerator = read_digits(t, i, 1, 9);
    if (!numerator || i >= t.size() || t[i++] != '/') return std::nullopt;
    auto denominator = read_digits(t, i, 1, 9);
    if (!denominator || *denominator == 0 || i != t.size()) return std::nullopt;
    const double x = *whole + static_cast<double>(*numerator) / *denominator;
    return negative ? -x : x;
}

// Whether `t` at `i` reads "am" or "pm" (any case) and nothing after it.
std::optional<bool> read_meridiem(std::string_view t, size_t i) {
    const std::string_view rest = t.substr(i);
    if (ascii_ieq(rest, "am")) return false;
    if (ascii_ieq(rest, "pm")) return true;
    return std::nullopt;
}

// A time: "h:mm", "h:mm:ss" or "h:mm:ss.fff" (one or two digits each),
// optionally followed by AM or PM (blanks before it allowed), or an hour
// alone with AM or PM ("8 AM"), as a fraction of a day. Minutes and seconds
// run to 59, hours to 12 with AM or PM (12 AM is midnight) and to 23
// otherwise; with `long_hours` an hour of up to four digits counts on past a
// day ("25:00" is 1 day and 1 hour), the whole days going to `days`.
std::optional<double> read_time(std::string_view t, bool long_hours, int64_t* days = nullptr) {
    size_t i = 0;
    auto hours = read_digits(t, i, 1, long_hours ? 4 : 2);
    if (!hours || i >= t.size()) return std::nullopt;
    const bool colon = t[i] == ':';
    uint32_t minutes = 0;
    double seconds = 0;
    if (colon) {
        auto m = read_digits(t, ++i, 1, 2);
        if (!m || *m > 59) return std::nullopt;
        minutes = *m;
        if (i < t.size() && t[i] == ':') {
            const size_t start = ++i;
            auto whole = read_digits(t, i, 1, 2);
            if (!whole || *whole > 59) return std::nullopt;
            if (i < t.size() && t[i] == '.')
                for (++i; i < t.size() && is_digit(t[i]);) ++i;
            seconds = *text_to_number(t.substr(start, i - start));
        }
    }
    while (i < t.size() && t[i] == ' ') ++i;
    if (i < t.size()) {
        auto pm = read_meridiem(t, i);
        if (!pm || *hours > 12) return std::nullopt;
        *hours = *hours % 12 + (*pm ? 12 : 0);
    } else if (!colon || (*hours > 23 && !long_hours)) {
        return std::nullopt;  // an hour alone needs AM or PM
    }
    if (days) *days = *hours / 24;
    *hours %= 24;
    return (*hours * 3600.0 + minutes * 60.0 + seconds) / 86400.0;
}

// Whether a time starts at `i`: digits then ":", or digits, blanks and AM
// or PM ending the text.
bool starts_time(std::string_view t, size_t i) {
    const size_t start = i;
    while (i < t.size() && is_digit(t[i])) ++i;
    if (i == start || i == t.size()) return false;
    if (t[i] == ':') return true;
    while (i < t.size() && is_space(t[i])) ++i;
    return read_meridiem(t, i).has_value();
}

constexpr std::string_view kMonthNames[] = {"january", "february", "march",     "april",   "may",      "june",
                                            "july",    "august",   "september", "october", "november", "december"};

// The month (1..12) a word names: its full name or its first three letters,
// any case.
std::optional<uint32_t> month_of_word(std::string_view word) {
    if (word.size() < 3) return std::nullopt;
    for (uint32_t m = 0; m < 12; ++m) {
        const std::string_view name = kMonthNames[m];
        if ((word.size() == 3 || word.size() == name.size()) && ascii_ieq(word, name.substr(0, word.size())))
            return m + 1;
    }
    return std::nullopt;
}

// Three letters folded to lower case and packed in one word.
constexpr uint32_t packed3(char a, char b, char c) {
    return static_cast<uint32_t>(static_cast<unsigned char>(a | 0x20)) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(b | 0x20)) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(c | 0x20));
}

// Whether `t` starts with the first three letters of a month, any case: the
// one test a text starting with a letter must pass before it is read as a
// date, so a switch on the first letter and one or three comparisons.
// (Folding with 0x20 maps no other ASCII character onto a lower-case letter.)
bool starts_with_month(std::string_view t) {
    if (t.size() < 3) return false;
    const uint32_t w = packed3(t[0], t[1], t[2]);
    switch (t[0] | 0x20) {
        case 'j': return w == packed3('j', 'a', 'n') || w == packed3('j', 'u', 'n') || w == packed3('j', 'u', 'l');
        case 'f': return w == packed3('f', 'e', 'b');
        case 'm': return w == packed3('m', 'a', 'r') || w == packed3('m', 'a', 'y');
        case 'a': return w == packed3('a', 'p', 'r') || w == packed3('a', 'u', 'g');
        case 's': return w == packed3('s', 'e', 'p');
        case 'o': return w == packed3('o', 'c', 't');
        case 'n': return w == packed3('n', 'o', 'v');
        case 'd': return w == packed3('d', 'e', 'c');
        default: return false;
    }
}

// The year, UTC, that dates typed without one fall in.
int64_t current_year() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return cal::civil_from_days(std::chrono::duration_cast<std::chrono::days>(now).count()).year;
}

// One piece of a typed date: digits (how many, and their value) or a month
// named in words.
struct DatePiece {
    uint32_t value = 0;
    uint8_t digits = 0;  // 0 for a month name
};

// A year of two or four digits; two-digit years 00 to 29 are 2000 to 2029,
// 30 to 99 are 1930 to 1999.
std::optional<int64_t> year_of(DatePiece p) {
    if (p.digits == 4) return p.value;
    if (p.digits == 2) return p.value + (p.value < 30 ? 2000 : 1900);
    return std::nullopt;
}

bool is_day(DatePiece p) { return p.digits >= 1 && p.digits <= 2; }

struct Ymd {
    int64_t year;
    uint32_t month, day;
};

// The day the pieces of a date name, by the en-US forms: m/d/y, m/d, y/m/d,
// y-m-d, then with the month in words d-Mon-y, Mon d y, d-Mon, Mon d (the
// current year) and Mon y (its first day, four-digit years only).
std::optional<Ymd> date_of_pieces(const DatePiece* p, size_t n, const char* seps) {
    auto numeric = [&](size_t k) { return p[k].digits > 0; };
    if (numeric(0) && (n < 2 || numeric(1)) && (n < 3 || numeric(2))) {
        if (n == 3 && seps[0] == seps[1] && p[0].digits == 4 && (seps[0] == '-' || seps[0] == '/')) {
            if (!is_day(p[1]) || !is_day(p[2])) return std::nullopt;
            return Ymd{p[0].value, p[1].value, p[2].value};
        }
        if (seps[0] != '/' || !is_day(p[0]) || !is_day(p[1])) return std::nullopt;
        if (n == 2) return Ymd{current_year(), p[0].value, p[1].value};
        if (seps[1] != '/') return std::nullopt;
        auto year = year_of(p[2]);
        if (!year) return std::nullopt;
        return Ymd{*year, p[0].value, p[1].value};
    }
    // A month in words: the comma only after the day that follows it.
    if (seps[0] == ',') return std::nullopt;
    if (!numeric(0) && n == 2 && numeric(1)) {
        if (p[1].digits == 4) return Ymd{p[1].value, p[0].value, 1};
        if (!is_day(p[1])) return std::nullopt;
        return Ymd{current_year(), p[0].value, p[1].value};
    }
    if (!numeric(0) && n == 3 && numeric(1) && numeric(2) && is_day(p[1])) {
        auto year = year_of(p[2]);
        if (!year) return std::nullopt;
        return Ymd{*year, p[0].value, p[1].value};
    }
    if (numeric(0) && !numeric(1) && is_day(p[0])) {
        if (n == 2) return Ymd{current_year(), p[1].value, p[0].value};
        if (!numeric(2)) return std::nullopt;
        auto year = year_of(p[2]);
        if (!year) return std::nullopt;
        return Ymd{*year, p[1].value, p[0].value};
    }
    return std::nullopt;
}

// The serial of a calendar day from the rules' first year to 9999, or
// VBA's day; 2/29/1900 is the phantom day the sheet's serials count (60),
// a day only where they start.
std::optional<int64_t> day_serial(Ymd d, const DateTextRules& rules) {
    if (d.year < rules.min_year || d.year > 9999 || d.month < 1 || d.month > 12 || d.day < 1) return std::nullopt;
    if (d.year == 1900 && d.month == 2 && d.day == 29 && rules.min_year == 1900 && !rules.vba_days) return 60;
    if (d.day > cal::month_length(d.year, d.month)) return std::nullopt;
    if (rules.vba_days) return cal::days_from_civil(d.year, d.month, d.day) - cal::kSerialEpochDays;
    return cal::serial_from_civil(d.year, d.month, d.day);
}

// A trimmed text as a date, a time, or a date and a time after blanks.
// The date is two or three pieces (digits, or a month in words) joined by
// "/", "-", blanks, or a comma before a year.
std::optional<TypedDateTime> read_date_time(std::string_view t, const DateTextRules& rules) {
    if (t.empty()) return std::nullopt;
    if (is_digit(t[0]) && starts_time(t, 0)) {
        int64_t days = 0;
        auto time = read_time(t, rules.long_hours, &days);
        if (!time) return std::nullopt;
        return TypedDateTime{days, *time, false};
    }
    DatePiece pieces[3];
    char seps[2] = {0, 0};
    size_t n = 0, i = 0, time_at = 0;
    while (true) {
        const size_t start = i;
        if (is_digit(t[i])) {
            auto v = read_digits(t, i, 1, 4);
            if (!v) return std::nullopt;
            pieces[n] = {*v, static_cast<uint8_t>(i - start)};
        } else {
            while (i < t.size() && is_letter(t[i])) ++i;
            auto month = month_of_word(t.substr(start, i - start));
            if (!month) return std::nullopt;
            pieces[n] = {*month, 0};
        }
        ++n;
        if (i == t.size()) break;
        char sep = t[i];
        if (sep == '-' || sep == '/') {
            ++i;
        } else if (is_space(sep) || sep == ',') {
            sep = ' ';
            while (i < t.size() && is_space(t[i])) ++i;
            if (i < t.size() && t[i] == ',') {
                sep = ',';
                for (++i; i < t.size() && is_space(t[i]);) ++i;
            }
            if (sep == ' ' && starts_time(t, i)) {
                time_at = i;
                break;
            }
        } else {
            return std::nullopt;
        }
        if (n == 3 || i == t.size()) return std::nullopt;
        seps[n - 1] = sep;
    }
    if (n < 2) return std::nullopt;
    auto ymd = date_of_pieces(pieces, n, seps);
    if (!ymd) return std::nullopt;
    auto serial = day_serial(*ymd, rules);
    if (!serial) return std::nullopt;
    if (time_at == 0) return TypedDateTime{*serial, 0, true};
    auto time = read_time(t.substr(time_at), false);
    if (!time) return std::nullopt;
    return TypedDateTime{*serial, *time, true};
}

// Whether a trimmed text could be a number, date or time without a month in
// words; most characters never start one, which spares the readers.
bool may_be_numeric(std::string_view t) {
    const char c = t[0];
    return is_digit(c) || c == '$' || c == '(' || c == '+' || c == '-' || c == '.';
}

// Whether a trimmed text may be read at all: the quick rejection of most
// texts, inlined at the call.
inline bool may_be_typed(std::string_view t) { return may_be_numeric(t) || starts_with_month(t); }

// The number or date a trimmed text that passed may_be_typed stands for.
std::optional<Variant> read_typed(std::string_view t) {
    if (may_be_numeric(t)) {
        if (auto x = read_number(t)) return number_variant(*x);
        if (auto x = read_fraction(t)) return number_variant(*x);
    }
    if (auto d = read_date_time(t, DateTextRules{})) return Variant(Date{d->serial, d->time});
    return std::nullopt;
}

}  // namespace

std::optional<Variant> typed_value(std::string_view text) {
    if (text.empty()) return Variant();
    if (text[0] == '\'') return Variant(text.substr(1));
    const std::string_view t = text::trim(text);
    if (t.empty()) return std::nullopt;
    if (ascii_ieq(t, "true")) return Variant(true);
    if (ascii_ieq(t, "false")) return Variant(false);
    // Typed in any case, an error literal is stored as the error.
    if (t[0] == '#') {
        if (auto e = error_from_text(text::ascii_upper(t))) return Variant(*e);
        return std::nullopt;
    }
    if (!may_be_typed(t)) return std::nullopt;
    return read_typed(t);
}

Variant typed_entry(std::string_view text) {
    if (auto v = typed_value(text)) return std::move(*v);
    return Variant(text);
}

std::optional<double> typed_number(std::string_view text) {
    const std::string_view t = text::trim(text);
    if (t.empty() || !may_be_typed(t)) return std::nullopt;
    auto v = read_typed(t);
    if (!v) return std::nullopt;
    return numeric_value(*v);
}

std::optional<TypedDateTime> typed_date_time(std::string_view text, const DateTextRules& rules) {
    const std::string_view t = text::trim(text);
    if (t.empty() || !(is_digit(t[0]) || starts_with_month(t))) return std::nullopt;
    return read_date_time(t, rules);
}

}  // namespace morvane
