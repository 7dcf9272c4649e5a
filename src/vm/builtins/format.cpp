#include "vm/builtins/format.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "formula/number_format.h"
#include "types/text.h"
#include "types/typed_input.h"
#include "vm/builtins/builtins.h"
#include "values/values.h"

namespace morvane::vm {

namespace {

// A number under General, as VBA prints it.
std::string vba_general(double x) { return vba_to_str(number_variant(x)); }

constexpr numfmt::Style kStyle{numfmt::Dialect::Vba, vba_general};

Result<std::string> shown(numfmt::Rendered r) {
    if (r) return std::move(*r);
    return fail("Format: " + r.error().message);
}

// ---- Text sections ---------------------------------------------------
//
// A pattern of VBA's text codes: `@` a character or a space, `&` a
// character or nothing, `<` lower case, `>` upper case, `!` fill from the
// left; any other character, a quoted text and a character after a
// backslash show as they are. Placeholders take the text's characters from
// the right, so a short text is right-aligned and a long one keeps its
// extra characters on the left, before the first placeholder; with `!`
// they fill from the left and the extra characters follow the last one.
// A second section (after ";") shows the empty text.

// The bytes of the UTF-8 character starting at `at`.
size_t utf8_length(std::string_view s, size_t at) {
    const auto c = static_cast<unsigned char>(s[at]);
    const size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    return std::min(n, s.size() - at);
}

struct TextPiece {
    char placeholder = 0;  // '@' or '&'; 0 for a literal
    std::string_view literal;
};

struct TextPattern {
    std::vector<TextPiece> pieces;
    size_t placeholders = 0;
    char case_code = 0;  // '<', '>' or 0
    bool from_left = false;
};

// Calls `each(piece)` for the pieces of one section, up to its ";"; returns
// where the section ends.
template <class F>
size_t scan_text_section(std::string_view p, size_t i, F&& each) {
    while (i < p.size() && p[i] != ';') {
        const char c = p[i];
        if (c == '"') {
            const size_t end = p.find('"', i + 1);
            const size_t stop = end == std::string_view::npos ? p.size() : end;
            each(TextPiece{0, p.substr(i + 1, stop - i - 1)});
            i = end == std::string_view::npos ? p.size() : end + 1;
        } else if (c == '\\' && i + 1 < p.size()) {
            const size_t n = utf8_length(p, i + 1);
            each(TextPiece{0, p.substr(i + 1, n)});
            i += 1 + n;
        } else if (c == '@' || c == '&' || c == '<' || c == '>' || c == '!') {
            each(TextPiece{c, {}});
            ++i;
        } else {
            const size_t n = utf8_length(p, i);
            each(TextPiece{0, p.substr(i, n)});
            i += n;
        }
    }
    return i;
}

// Whether VBA reads the pattern as a text pattern: a text code (@ & < >)
// and no digit placeholder (0 # ?) outside quotes and escapes. Such a
// pattern shows any value as its text.
bool is_text_pattern(std::string_view pattern) {
    bool text_code = false, digit = false;
    size_t i = 0;
    while (i < pattern.size()) {
        i = scan_text_section(pattern, i, [&](const TextPiece& piece) {
            text_code |= piece.placeholder != 0 && piece.placeholder != '!';
            if (piece.placeholder == 0 && piece.literal.size() == 1) {
                const char c = piece.literal[0];
                digit |= c == '0' || c == '#' || c == '?';
            }
        });
        ++i;
    }
    return text_code && !digit;
}

TextPattern read_text_section(std::string_view pattern, size_t section) {
    size_t i = 0;
    for (size_t k = 0; k < section && i < pattern.size(); ++k) {
        i = scan_text_section(pattern, i, [](const TextPiece&) {});
        ++i;
    }
    TextPattern t;
    if (i > pattern.size()) return t;
    scan_text_section(pattern, i, [&t](const TextPiece& piece) {
        switch (piece.placeholder) {
            case '<':
            case '>': t.case_code = piece.placeholder; break;
            case '!': t.from_left = true; break;
            case '@':
            case '&':
                ++t.placeholders;
                t.pieces.push_back(piece);
                break;
            default: t.pieces.push_back(piece); break;
        }
    });
    return t;
}

bool has_second_section(std::string_view pattern) {
    return scan_text_section(pattern, 0, [](const TextPiece&) {}) < pattern.size();
}

std::string render_text_pattern(std::string_view pattern, std::string_view text) {
    const TextPattern t = read_text_section(pattern, text.empty() && has_second_section(pattern) ? 1 : 0);
    const std::string cased = t.case_code == '>'   ? text::to_upper(text)
                              : t.case_code == '<' ? text::to_lower(text)
                                                   : std::string(text);
    std::string out;
    out.reserve(cased.size() + pattern.size());
    if (t.placeholders == 0) {
        for (const TextPiece& piece : t.pieces) out += piece.literal;
        return out + cased;
    }
    const size_t chars = text::char_count(cased);
    const size_t n = t.placeholders;
    // The characters are taken in order, a whole character at a time.
    size_t at = 0;
    auto take = [&](size_t count) {
        const size_t from = at;
        for (; count > 0 && at < cased.size(); --count) at += utf8_length(cased, at);
        return std::string_view(cased).substr(from, at - from);
    };
    // Filling from the right, the first placeholders of a short text stay
    // empty and a long text's first characters come before them.
    const size_t empty = t.from_left || chars >= n ? 0 : n - chars;
    size_t k = 0;
    for (const TextPiece& piece : t.pieces) {
        if (piece.placeholder == 0) {
            out += piece.literal;
            continue;
        }
        if (k == 0 && !t.from_left && chars > n) out += take(chars - n);
        if (k >= empty && at < cased.size())
            out += take(1);
        else if (piece.placeholder == '@')
            out.push_back(' ');
        if (++k == n) out += take(chars);
    }
    return out;
}

bool names_truth(std::string_view pattern) {
    return text::equals_ignore_case(pattern, "yes/no") || text::equals_ignore_case(pattern, "true/false") ||
           text::equals_ignore_case(pattern, "on/off");
}

}  // namespace

Result<std::string> format_vba(const Variant& value, std::string_view pattern) {
    // The plain text of a value stays VBA's own, whatever its kind.
    if (numfmt::is_general_name(pattern)) return vba_to_str(value);
    // A text pattern shows every value as its text, numbers too.
    if (is_text_pattern(pattern)) {
        if (value.is_array() || value.is_record()) return fail(std::string(kTypeMismatch));
        if (value.is_str()) return render_text_pattern(pattern, value.as_str());
        return render_text_pattern(pattern, vba_to_str(value));
    }
    switch (value.kind()) {
        case Kind::Integer: return shown(numfmt::render_integer(pattern, value.as_int(), kStyle));
        // A negative zero shows as 0.
        case Kind::Float: return shown(numfmt::render_number(pattern, value.as_float() + 0.0, kStyle));
        // A Date is its number of VBA's days, under a date pattern as under
        // a number pattern (#1/1/1900# is 2).
        case Kind::Date: return shown(numfmt::render_number(pattern, vba_days(value.as_date()), kStyle));
        case Kind::Str: {
            // A text that reads as a number is formatted as that number.
            if (auto x = to_f64(value)) return shown(numfmt::render_number(pattern, *x + 0.0, kStyle));
            // One that reads as a date or time, as CDate reads it, is that Date.
            if (auto read = typed_date_time(value.as_str(), kVbaDateText))
                return format_vba(Variant(vba_date(read->serial, read->time)), pattern);
            return shown(numfmt::render_text(pattern, value.as_str(), kStyle));
        }
        case Kind::Boolean:
            if (names_truth(pattern)) return shown(numfmt::render_integer(pattern, value.as_bool() ? -1 : 0, kStyle));
            return vba_to_str(value);
        default: return vba_to_str(value);
    }
}

}  // namespace morvane::vm
