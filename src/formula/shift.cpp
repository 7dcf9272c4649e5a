/*
 * Scans formula text once and copies everything but cell references as it stands; a text literal
 * is copied whole. Each reference, or each range of two references, is parsed into rows, columns
 * and "$" flags and handed to a rewriter. It is written back, or written as #REF! when the
 * rewriter refuses it or a corner falls off the sheet. Shifting and transposing are two rewriters
 * over this one scan. A sheet prefix before "!" is passed to the rewriter and stays in the text as
 * it was written.
 */
#include "formula/shift.h"

#include <utility>

#include "types/address.h"

namespace morvane::formula {

namespace {

bool letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool word(char c) { return letter(c) || digit(c) || c == '_' || c == '.'; }

// One reference at `at`: [$]letters[$]digits, not inside a longer word and
// not a function name (no "(" after it).
struct Ref : RefCorner {
    size_t end = 0;
};

bool read_ref(std::string_view s, size_t at, Ref& r) {
    // A reference cannot begin inside a word or right after a "$", so the "B2" of "AB2" or of
    // "A_B2" is never read on its own.
    if (at > 0 && (word(s[at - 1]) || s[at - 1] == '$')) return false;
    size_t i = at;
    if (i < s.size() && s[i] == '$') r.col_abs = true, ++i;
    const size_t letters = i;
    int64_t col = 0;
    // Up to four letters are read so that a fourth one can be seen; more than three letters means
    // the text is no reference. OR-ing with 0x20 lowercases a letter, so "ab" and "AB" both give
    // column 1*26+2 = 28.
    while (i < s.size() && letter(s[i]) && i - letters < 4) {
        col = col * 26 + ((s[i] | 0x20) - 'a' + 1);
        ++i;
    }
    if (i == letters || i - letters > 3) return false;
    if (i < s.size() && s[i] == '$') r.row_abs = true, ++i;
    const size_t digits = i;
    int64_t row = 0;
    while (i < s.size() && digit(s[i]) && i - digits < 10) row = row * 10 + (s[i++] - '0');
    // At most ten digits were read, so an eleventh digit counts like a letter, "_", ".", "$" or
    // "(": any of these right after the row rejects the text as part of a longer name, such as A1B
    // or LOG10(.
    if (i == digits || (i < s.size() && (word(s[i]) || s[i] == '(' || s[i] == '$'))) return false;
    size_t j = i;
    while (j < s.size() && s[j] == ' ') ++j;
    // Spaces may come before a call's "(", so "LOG10 (2)" is read as a call as well.
    if (j < s.size() && s[j] == '(') return false;
    r.col = col;
    r.row = row;
    r.end = i;
    return true;
}

std::string ref_text(const Ref& r) {
    std::string out;
    if (r.col_abs) out += '$';
    out += morvane_types::column_letters(static_cast<uint32_t>(r.col));
    if (r.row_abs) out += '$';
    out += std::to_string(r.row);
    return out;
}

// The sheet name written just before the reference at `at` ("Data!" or
// "'My data'!"), quotes taken off; empty when there is none.
std::string sheet_before(std::string_view s, size_t at) {
    if (at == 0 || s[at - 1] != '!') return {};
    size_t end = at - 1;
    if (end > 0 && s[end - 1] == '\'') {
        std::string name;
        size_t i = end - 1;
        while (i > 0) {
            --i;
            if (s[i] == '\'') {
                // A doubled quote inside a quoted name stands for one quote: "'Q''s data'!" gives
                // Q's data.
                if (i > 0 && s[i - 1] == '\'') {
                    name.insert(name.begin(), '\'');
                    --i;
                    continue;
                }
                return name;
            }
            name.insert(name.begin(), s[i]);
        }
        return {};
    }
    size_t i = end;
    while (i > 0 && word(s[i - 1])) --i;
    return std::string(s.substr(i, end - i));
}

}  // namespace

std::string shift_references(std::string_view s, int64_t rows, int64_t cols) {
    return rewrite_references(s, [&](std::string_view, RefCorner& a, RefCorner& b, bool) {
        for (RefCorner* r : {&a, &b}) {
            // Only the parts without "$" move: shifting A$1 by 2 rows and 1 column gives B$1.
            if (!r->row_abs) r->row += rows;
            if (!r->col_abs) r->col += cols;
        }
        return true;
    });
}

bool on_sheet(const RefCorner& r) { return r.row >= 1 && r.col >= 1 && r.row <= kMaxRow && r.col <= kMaxCol; }

std::string transpose_references(std::string_view s, int64_t from_row, int64_t from_col, int64_t to_row,
                                 int64_t to_col) {
    return rewrite_references(s, [&](std::string_view, RefCorner& a, RefCorner& b, bool range) {
        for (RefCorner* r : {&a, &b}) {
            // The row and column offsets from the formula's cell swap: a reference to C1 in a
            // formula at A1, pasted transposed at A1, reads A3.
            const int64_t row = to_row + (r->col - from_col), col = to_col + (r->row - from_row);
            if (!r->row_abs) r->row = row;
            if (!r->col_abs) r->col = col;
        }
        // Swapping can leave the first corner below, or to the right of, the last one. Each part
        // is swapped together with its "$", so the range stays written from top-left to
        // bottom-right.
        if (range && a.row > b.row) std::swap(a.row, b.row), std::swap(a.row_abs, b.row_abs);
        if (range && a.col > b.col) std::swap(a.col, b.col), std::swap(a.col_abs, b.col_abs);
        return true;
    });
}

std::string rewrite_references(std::string_view s, const RefRewriter& rewrite) {
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '"') {
            // A text literal, doubled quotes included, is copied as it is.
            size_t j = i + 1;
            while (j < s.size()) {
                if (s[j] == '"') {
                    if (j + 1 < s.size() && s[j + 1] == '"') {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // An unclosed literal runs to the end of the text.
            j = j < s.size() ? j + 1 : j;
            out.append(s.substr(i, j - i));
            i = j;
            continue;
        }
        Ref a;
        if ((letter(c) || c == '$') && read_ref(s, i, a)) {
            // A range: both corners move; either one off the sheet loses the whole.
            size_t k = a.end;
            while (k < s.size() && s[k] == ' ') ++k;
            Ref b;
            bool range = false;
            // Spaces may stand around ":"; they are dropped, because the range is written back as
            // "A1:B2". When no second corner follows, the ":" stays in the text as an ordinary
            // character.
            if (k < s.size() && s[k] == ':') {
                size_t m = k + 1;
                while (m < s.size() && s[m] == ' ') ++m;
                range = read_ref(s, m, b);
            }
            const std::string sheet = sheet_before(s, i);
            RefCorner first = a, last = range ? RefCorner(b) : RefCorner(a);
            const bool ok = rewrite(sheet, first, last, range) && on_sheet(first) && on_sheet(last);
            static_cast<RefCorner&>(a) = first;
            static_cast<RefCorner&>(b) = last;
            if (!ok)
                out += "#REF!";
            else if (range)
                out += ref_text(a) + ":" + ref_text(b);
            else
                out += ref_text(a);
            i = range ? b.end : a.end;
            continue;
        }
        out += c;
        ++i;
        // Pass over the rest of a word (a name such as LOG10 or A1B).
        if (letter(c) || digit(c) || c == '_')
            while (i < s.size() && word(s[i])) out += s[i++];
    }
    return out;
}

}  // namespace morvane::formula
