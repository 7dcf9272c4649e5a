// Tokenizer of VBA module text: code points in, tokens with character spans
// out. Comments, blanks and unknown characters vanish; identifiers are
// lower-cased by the full Unicode mapping.
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <system_error>

#include "parser/mod.h"
#include "types/address.h"
#include "types/calendar.h"
#include "types/text.h"
#include "types/variant.h"

namespace morvane::parser {

// Two tokens are equal when their kinds match and then only the payload that kind carries matches:
// the number for Int, both day and time fraction for Date, the lower-cased or literal text for
// Ident and Str. Punctuation, Newline and Eof compare by kind alone.
bool operator==(const Tok& a, const Tok& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case Tok::Int: return a.i == b.i;
        case Tok::Date: return a.i == b.i && a.f == b.f;
        case Tok::Float: return a.f == b.f;
        case Tok::Str:
        case Tok::Ident: return a.text == b.text;
        default: return true;
    }
}

namespace {

constexpr std::string_view kBadDate = "invalid date literal: {}";
constexpr std::string_view kUnclosedString = "the string opened on line {} has no closing quote";

// Indexed by Tok::Kind in tok_debug, so the order of these names has to follow the enum's order.
constexpr const char* kKindNames[] = {"Int",     "Float",     "Str",     "Ident",  "Eq",     "Ne",    "Lt",
                                      "Le",      "Gt",        "Ge",      "Plus",   "Minus",  "Star",  "Slash",
                                      "Amp",     "Backslash", "Caret",   "LParen", "RParen", "Comma", "Dot",
                                      "ColonEq", "Colon",     "Newline", "Eof",    "Date"};

bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// '_' and digits may continue a word but never start one, which leaves a leading '_' to the
// line-continuation branch of tokenize.
bool is_word_start(char32_t c) { return is_ascii_letter(c) || (c >= 0x80 && text::is_alphabetic(c)); }
bool is_word_char(char32_t c) {
    return is_ascii_letter(c) || is_ascii_digit(c) || c == '_' || (c >= 0x80 && text::is_alphabetic(c));
}

// OR-ing 0x20 folds ASCII upper case onto lower case: 'B' (0x42) becomes 'b' (0x62), so both cases
// pass one range test.
bool is_hex_digit(char32_t c) { return is_ascii_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

// &HFF or &O17 (with a trailing & for a Long) from `start`: an Int token
// holding the number VBA reads, marked as a literal the parser refuses
// naming that number; a digit run that runs into a name (&Hello) is left
// to be read as '&' and the name. Returns where reading goes on.
template <class Push>
size_t based_literal(std::u32string_view s, size_t start, int base, Push& push) {
    // Skips the '&' and the base letter; the caller has already checked that a first digit
    // follows.
    size_t i = start + 2;
    uint64_t v = 0;
    bool too_long = false;
    while (i < s.size() && (base == 16 ? is_hex_digit(s[i]) : s[i] >= '0' && s[i] <= '7')) {
        const char32_t d = s[i] | 0x20;
        v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d <= '9' ? d - '0' : d - 'a' + 10);
        // Once set this stays set, so a run past 32 bits is marked too long even though the digit
        // loop keeps going.
        too_long = too_long || v > 0xFFFFFFFFu;
        ++i;
    }
    const bool long_type = i < s.size() && s[i] == '&';
    if (long_type) ++i;
    // For &Hello the loop reads only 'e', then meets 'l', a word character, so only an Amp token
    // is pushed and reading resumes at 'H', which then becomes the identifier "hello".
    if (i < s.size() && is_word_char(s[i])) {
        Tok amp;
        amp.kind = Tok::Amp;
        push(std::move(amp), start, start + 1);
        return start + 1;
    }
    // As VBA reads them: up to 16 bits an Integer, up to 32 a Long, each
    // with its top bit as the sign (&HFFFF is -1, &HFFFF& 65535).
    Tok t;
    t.kind = Tok::Int;
    // &HFFFF is 65535, fits 16 bits and has no '&', so it becomes int16 -1; &HFFFF& is forced to
    // 32 bits and stays 65535; &H10000 (65536) goes to int32 directly.
    if (v <= 0xFFFF && !long_type)
        t.i = static_cast<int16_t>(static_cast<uint16_t>(v));
    else
        t.i = static_cast<int32_t>(static_cast<uint32_t>(v));
    // The text marks which literal form was read; the number itself is already in t.i.
    t.text = too_long ? kTooLongLiteral : base == 16 ? kHexLiteral : kOctalLiteral;
    push(std::move(t), start, i);
    return i;
}

// ---- date literals

// Reads an unsigned decimal run of 1..max_digits digits at s[i].
bool read_num(std::u32string_view s, size_t& i, int max_digits, int64_t& out, int& ndigits) {
    out = 0;
    ndigits = 0;
    // Reads one digit past the limit so that an over-long run fails the count check: with max 2,
    // "123" gives ndigits 3 and false.
    while (i < s.size() && is_ascii_digit(s[i]) && ndigits < max_digits + 1) {
        out = out * 10 + (s[i] - '0');
        ++i;
        ++ndigits;
    }
    return ndigits >= 1 && ndigits <= max_digits;
}

void skip_blanks(std::u32string_view s, size_t& i) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
}

// A time of day: h:mm[:ss] [AM|PM], or h AM/PM; `day_part` receives it as
// a fraction of a day, or -1 when its numbers are out of range (25:00,
// 13 PM).
bool read_time(std::u32string_view s, size_t& i, double& day_part) {
    // Works on the copy j so that i moves only when a time is actually found.
    size_t j = i;
    int64_t h = 0, m = 0, sec = 0;
    int nd;
    if (!read_num(s, j, 2, h, nd)) return false;
    bool any = false;
    if (j < s.size() && s[j] == ':') {
        ++j;
        if (!read_num(s, j, 2, m, nd)) return false;
        if (j < s.size() && s[j] == ':') {
            ++j;
            if (!read_num(s, j, 2, sec, nd)) return false;
        }
        any = true;
    }
    // AM/PM may follow after blanks; k is a lookahead and only replaces j when the suffix is
    // there.
    size_t k = j;
    skip_blanks(s, k);
    int half = 0;  // 1 for AM, 2 for PM
    if (k + 1 < s.size() && (s[k] == 'a' || s[k] == 'A' || s[k] == 'p' || s[k] == 'P') &&
        (s[k + 1] == 'm' || s[k + 1] == 'M')) {
        half = s[k] == 'a' || s[k] == 'A' ? 1 : 2;
        j = k + 2;
        any = true;
    }
    // A lone number with neither a colon nor AM/PM is not a time, so "12" falls back to the
    // caller's date reading.
    if (!any) return false;
    i = j;
    // Out-of-range numbers still count as a time and are consumed, so the caller reports the
    // literal as invalid rather than not a date: "13 PM" has half 2 and h 13, outside 1..12.
    const bool fits = half ? h >= 1 && h <= 12 : h <= 23;
    if (!fits || m > 59 || sec > 59) {
        day_part = -1;
        return true;
    }
    // 12 AM maps to hour 0, 12 PM to 12 and 3 PM to 15; "3:30 PM" gives (15*3600 + 30*60) / 86400
    // ≈ 0.6458.
    if (half) h = h % 12 + (half == 2 ? 12 : 0);
    day_part = static_cast<double>(h * 3600 + m * 60 + sec) / 86400.0;
    return true;
}

// NotDate leaves the '#' to be skipped, Invalid is a tokenizer error, and Date becomes a token.
enum class DateShape { NotDate, Date, Invalid };

// Classifies the text between two '#' signs: a date, a date and a time, or
// a time alone (on day 0). `day` is VBA's count from 1899-12-30.
DateShape classify_date(std::u32string_view s, int64_t& day, double& day_part) {
    size_t i = 0;
    skip_blanks(s, i);
    day = 0;
    day_part = 0;
    size_t j = i;
    // A time alone is tried first on a scratch index; if text remains after it, the date form is
    // read from i with day_part reset.
    if (read_time(s, j, day_part)) {
        skip_blanks(s, j);
        if (j == s.size()) return day_part < 0 ? DateShape::Invalid : DateShape::Date;
    }
    day_part = 0;
    int64_t a, b, c;
    int na, nb, nc;
    // The first field takes up to 4 digits; the separator found after it, '/' or '-', must also be
    // the second one.
    if (!read_num(s, i, 4, a, na) || i >= s.size()) return DateShape::NotDate;
    char32_t sep = s[i];
    if (sep != '/' && sep != '-') return DateShape::NotDate;
    ++i;
    if (!read_num(s, i, 2, b, nb) || i >= s.size() || s[i] != sep) return DateShape::NotDate;
    ++i;
    if (!read_num(s, i, 4, c, nc)) return DateShape::NotDate;
    int64_t y, m, d;
    // A 3- or 4-digit first field means year first. Otherwise the order is month/day/year, and a
    // 1- or 2-digit year is windowed: #1/2/29# is 2029 and #1/2/30# is 1930.
    if (na == 4 || na == 3) {
        if (nc > 2) return DateShape::NotDate;
        y = a, m = b, d = c;  // yyyy-mm-dd
    } else {
        if (nc == 3) return DateShape::NotDate;
        m = a, d = b, y = c;  // m/d/yyyy
        if (nc <= 2) y += y < 30 ? 2000 : 1900;
    }
    size_t k = i;
    skip_blanks(s, k);
    // A time after the date needs at least one blank before it (k > i). An out-of-range time makes
    // the whole literal invalid, and text that is not a time fails the end check below.
    if (k > i && read_time(s, k, day_part) && day_part < 0) return DateShape::Invalid;
    skip_blanks(s, k);
    if (k != s.size()) return DateShape::NotDate;
    // VBA's dates run from the year 100 (#12/30/1899#, day 0, is the usual
    // "no date") and have no 29 February 1900.
    if (m < 1 || m > 12 || d < 1 || d > morvane_types::month_length(y, static_cast<uint32_t>(m)) || y < 100 || y > 9999)
        return DateShape::Invalid;
    // The day number is the civil day count minus kSerialEpochDays, so the epoch date maps to day
    // 0.
    day = morvane_types::days_from_civil(y, static_cast<uint32_t>(m), static_cast<uint32_t>(d)) -
          morvane_types::kSerialEpochDays;
    return DateShape::Date;
}

}  // namespace

// Compares against lower-case words only, which works because tokenize lower-cases every
// identifier.
bool opens_block(const Tok& t) {
    if (!t.is(Tok::Ident)) return false;
    const std::string& w = t.text;
    return w == "do" || w == "if" || w == "for" || w == "with" || w == "while" || w == "select";
}

std::string tok_debug(const Tok& t) {
    std::string name = kKindNames[t.kind];
    switch (t.kind) {
        case Tok::Int: return name + "(" + std::to_string(t.i) + ")";
        case Tok::Date: {
            std::string out = name + "(" + std::to_string(t.i);
            // The time fraction is printed only when it is nonzero, so a pure date shows just its
            // day number.
            if (t.f != 0) out.append(" ").append(float_debug(t.f));
            return out + ")";
        }
        case Tok::Float: return name + "(" + float_debug(t.f) + ")";
        case Tok::Str:
        case Tok::Ident: return name + "(" + debug_quote(t.text) + ")";
        default: return name;
    }
}

Result<Tokens> tokenize(std::string_view source, size_t* error_at) {
    // Decoding to code points makes every span and line start count characters rather than UTF-8
    // bytes.
    std::u32string s = text::decode_utf8(source);
    const size_t n = s.size();
    Tokens out;
    out.toks.reserve(n / 3 + 2);
    out.spans.reserve(n / 3 + 2);
    out.line_starts.push_back(0);
    // Keeps toks and spans parallel: the k-th span belongs to the k-th token.
    auto push = [&](Tok t, size_t a, size_t b) {
        out.toks.push_back(std::move(t));
        out.spans.push_back(SourceSpan{static_cast<uint32_t>(a), static_cast<uint32_t>(b)});
    };
    auto simple = [&](Tok::Kind k, size_t a, size_t b) {
        Tok t;
        t.kind = k;
        push(std::move(t), a, b);
    };
    size_t i = 0;
    while (i < n) {
        const char32_t c = s[i];
        const size_t start = i;
        if (c == ' ' || c == '\t') {
            ++i;
        } else if (c == '\n' || c == '\r') {
            ++i;
            if (c == '\r' && i < n && s[i] == '\n') ++i;
            out.line_starts.push_back(static_cast<uint32_t>(i));
            // Consecutive breaks, such as blank or comment-only lines, collapse into a single
            // Newline token, yet each still records its line start.
            if (out.toks.empty() || !out.toks.back().is(Tok::Newline)) simple(Tok::Newline, start, i);
        } else if (c == '\'') {
            while (i < n && s[i] != '\n' && s[i] != '\r') ++i;
        } else if (c == '_') {
            // A '_' reaching this branch never starts a word. Followed by blanks and a line break,
            // it joins the lines without a Newline token; otherwise only the '_' and the blanks
            // are dropped.
            ++i;
            while (i < n && (s[i] == ' ' || s[i] == '\t')) ++i;
            if (i < n && (s[i] == '\n' || s[i] == '\r')) {
                if (s[i] == '\r' && i + 1 < n && s[i + 1] == '\n') ++i;
                ++i;
                out.line_starts.push_back(static_cast<uint32_t>(i));
            }
        } else if (c == '"') {
            ++i;
            std::u32string lit;
            while (true) {
                // A text ends on its line.
                if (i == n || s[i] == '\n' || s[i] == '\r') {
                    if (error_at) *error_at = start;
                    return fail(format_message(kUnclosedString, std::to_string(out.line_starts.size())));
                }
                if (s[i] == '"') {
                    // A doubled quote inside the text stands for one quote character.
                    if (i + 1 < n && s[i + 1] == '"') {
                        lit.push_back('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                lit.push_back(s[i++]);
            }
            Tok t;
            t.kind = Tok::Str;
            // Text keeps its case, unlike identifiers.
            t.text = text::encode_utf8(lit);
            push(std::move(t), start, i);
        } else if (is_ascii_digit(c)) {
            while (i < n && is_ascii_digit(s[i])) ++i;
            // A dot counts as decimal only when a digit follows, so "1." reads as Int 1 and then
            // Dot.
            bool decimal = i + 1 < n && s[i] == '.' && is_ascii_digit(s[i + 1]);
            if (decimal) {
                ++i;
                while (i < n && is_ascii_digit(s[i])) ++i;
            }
            std::string digits;
            digits.reserve(i - start);
            for (size_t k = start; k < i; ++k) digits.push_back(static_cast<char>(s[k]));
            Tok t;
            int64_t v = 0;
            auto r = decimal ? std::from_chars_result{digits.data(), std::errc::invalid_argument}
                             : std::from_chars(digits.data(), digits.data() + digits.size(), v);
            if (!decimal && r.ec == std::errc{}) {
                t.kind = Tok::Int;
                t.i = v;
            } else {
                // A decimal, or a digit run beyond the 64-bit range.
                t.kind = Tok::Float;
                // If any digit other than 0 comes before the '.' (or anywhere, when there is no
                // '.'), the overflow becomes infinity; otherwise the value is too small and
                // becomes 0.
                auto fr = std::from_chars(digits.data(), digits.data() + digits.size(), t.f);
                // Past the float range the nearest value is infinity (a
                // decimal too small for a float keeps 0).
                if (fr.ec == std::errc::result_out_of_range)
                    t.f = digits.find_first_not_of("0.") < digits.find('.') ? HUGE_VAL : 0.0;
            }
            // 100& is the number with a type character, which the parser
            // refuses naming the number (100 & x keeps its spaces).
            if (t.kind == Tok::Int && i < n && s[i] == '&' && (i + 1 == n || !is_word_char(s[i + 1]))) {
                // The '&' is taken as a type suffix only when no word character follows it, so
                // 100&x stays 100, '&' and x.
                ++i;
                t.text = kSuffixedLiteral;
            }
            push(std::move(t), start, i);
        } else if (c == '&' && i + 2 < n && (s[i + 1] | 0x20) == 'h' && is_hex_digit(s[i + 2])) {
            i = based_literal(s, i, 16, push);
        } else if (c == '&' && i + 2 < n && (s[i + 1] | 0x20) == 'o' && s[i + 2] >= '0' && s[i + 2] <= '7') {
            i = based_literal(s, i, 8, push);
        } else if (is_word_start(c)) {
            // Pure-ASCII words take a byte-wise lower-casing fast path; any other word goes
            // through the full Unicode to_lower.
            bool ascii = true;
            while (i < n && is_word_char(s[i])) {
                ascii = ascii && s[i] < 0x80;
                ++i;
            }
            Tok t;
            t.kind = Tok::Ident;
            if (ascii) {
                t.text.reserve(i - start);
                for (size_t k = start; k < i; ++k) {
                    char ch = static_cast<char>(s[k]);
                    t.text.push_back(ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + 32) : ch);
                }
            } else {
                t.text = text::to_lower(text::encode_utf8(std::u32string_view(s).substr(start, i - start)));
            }
            push(std::move(t), start, i);
        } else if (c == '#') {
            // A date literal runs to the next '#' on the same line; any other
            // '#' (file numbers: Print #1, x) is skipped.
            size_t j = i + 1;
            while (j < n && s[j] != '#' && s[j] != '\n' && s[j] != '\r') ++j;
            DateShape shape = DateShape::NotDate;
            int64_t day = 0;
            double day_part = 0;
            if (j < n && s[j] == '#')
                shape = classify_date(std::u32string_view(s).substr(i + 1, j - i - 1), day, day_part);
            // Skipping only the '#' lets its contents be read as ordinary tokens: in Print #1, x
            // the 1 becomes an Int.
            if (shape == DateShape::NotDate) {
                ++i;
                continue;
            }
            // error_at points at the opening '#', and the message quotes the literal with both '#'
            // signs.
            if (shape == DateShape::Invalid) {
                if (error_at) *error_at = start;
                return fail(format_message(kBadDate, text::encode_utf8(std::u32string_view(s).substr(i, j + 1 - i))));
            }
            i = j + 1;
            Tok t;
            t.kind = Tok::Date;
            t.i = day;
            t.f = day_part;
            push(std::move(t), start, i);
        } else {
            // i has already moved past c, so s[i] is the lookahead for the two-character operators
            // :=, <>, <= and >=.
            ++i;
            Tok::Kind k;
            switch (c) {
                case '=': k = Tok::Eq; break;
                case '+': k = Tok::Plus; break;
                case '-': k = Tok::Minus; break;
                case '*': k = Tok::Star; break;
                case '/': k = Tok::Slash; break;
                case '&': k = Tok::Amp; break;
                case '\\': k = Tok::Backslash; break;
                case '^': k = Tok::Caret; break;
                case '(': k = Tok::LParen; break;
                case ')': k = Tok::RParen; break;
                case ',': k = Tok::Comma; break;
                case '.': k = Tok::Dot; break;
                case ':':
                    // clang-format off
                    if (i < n && s[i] == '=') ++i, k = Tok::ColonEq;
                    else k = Tok::Colon;
                    break;
                case '<':
                    if (i < n && s[i] == '>') ++i, k = Tok::Ne;
                    else if (i < n && s[i] == '=') ++i, k = Tok::Le;
                    else k = Tok::Lt;
                    break;
                case '>':
                    if (i < n && s[i] == '=') ++i, k = Tok::Ge;
                    else k = Tok::Gt;
                    // clang-format on
                    break;
                // continue skips the simple() call, so an unknown character yields no token and
                // leaves no trace in the spans.
                default: continue;  // any other character is dropped
            }
            simple(k, start, i);
        }
    }
    // Every successful run ends with an Eof token whose span is empty at the text's end; the
    // decoded text is kept so the spans can be resolved against it.
    simple(Tok::Eof, n, n);
    out.text = std::move(s);
    return out;
}

}  // namespace morvane::parser
