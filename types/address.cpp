/*
 * Reads A1-style text into cell positions and rectangles, and writes column letters and cell
 * addresses back. parse_cell_ref does the scanning, letters then digits, bounded only by 32 bits.
 * parse_cell_addr adds the sheet's limits, and parse_range_addr splits at the first colon and
 * reads each corner through it. parse_area_addr tries that range first and only then whole columns
 * or rows.
 */
#include "types/address.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "types/text.h"

namespace morvane::morvane_types {

namespace {

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<CellPos> parse_cell_addr(std::string_view text) {
    auto cell = parse_cell_ref(text);
    if (!cell || !on_sheet(*cell)) return std::nullopt;
    return cell;
}

std::optional<CellPos> parse_cell_ref(std::string_view text) {
    std::string_view s = text::trim(text);
    size_t i = 0;
    // "$" markers before the column and before the row are accepted and ignored.
    if (i < s.size() && s[i] == '$') ++i;
    uint64_t col = 0;
    size_t letters = 0;
    for (; i < s.size() && is_ascii_letter(s[i]); ++i, ++letters) {
        // Masking 0x20 upper-cases the letter; letters count 1..26 with no zero, so "AB" gives 1,
        // then 1*26+2 = 28.
        col = col * 26 + static_cast<uint64_t>((s[i] & ~0x20) - 'A' + 1);
        // Checked after each letter, so the running value stays far below uint64 overflow.
        if (col > 0xFFFFFFFFu) return std::nullopt;
    }
    if (letters == 0) return std::nullopt;
    if (i < s.size() && s[i] == '$') ++i;
    // A column with no row digits, such as "B" or "B$", is no reference.
    if (i == s.size()) return std::nullopt;
    uint64_t row = 0;
    for (; i < s.size(); ++i) {
        if (!is_ascii_digit(s[i])) return std::nullopt;
        row = row * 10 + static_cast<uint64_t>(s[i] - '0');
        if (row > 0xFFFFFFFFu) return std::nullopt;
    }
    return CellPos{static_cast<uint32_t>(row), static_cast<uint32_t>(col)};
}

std::optional<uint32_t> parse_column_letters(std::string_view text) {
    if (text.empty()) return std::nullopt;
    uint64_t col = 0;
    for (char c : text) {
        if (!is_ascii_letter(c)) return std::nullopt;
        // Clamping each step keeps col within 32 bits however many letters follow; past that it
        // stays at UINT32_MAX.
        col = std::min<uint64_t>(col * 26 + static_cast<uint64_t>((c & ~0x20) - 'A' + 1), 0xFFFFFFFFu);
    }
    return static_cast<uint32_t>(col);
}

std::optional<CellRange> parse_area_addr(std::string_view text) {
    // A pair of cells is tried first, so "A1:B2" never reaches the column or row forms.
    if (auto cells = parse_range_addr(text)) return cells;
    std::string_view s = text::trim(text);
    const size_t colon = s.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    auto part = [](std::string_view p) {
        p = text::trim(p);
        if (!p.empty() && p.front() == '$') p.remove_prefix(1);
        return p;
    };
    const std::string_view lo = part(s.substr(0, colon)), hi = part(s.substr(colon + 1));
    auto a = parse_column_letters(lo), b = parse_column_letters(hi);
    if (a && b) {
        if (*a < 1 || *a > kMaxCol || *b < 1 || *b > kMaxCol) return std::nullopt;
        return CellRange{{1, *a}, {kMaxRow, *b}};
    }
    uint32_t rows[2];
    const std::string_view ends[2] = {lo, hi};
    for (int k = 0; k < 2; ++k) {
        uint64_t n = 0;
        // kMaxRow has seven digits, so the length cap keeps n small before the bound check.
        if (ends[k].empty() || ends[k].size() > 7) return std::nullopt;
        for (char c : ends[k]) {
            if (!is_ascii_digit(c)) return std::nullopt;
            n = n * 10 + static_cast<uint64_t>(c - '0');
        }
        if (n < 1 || n > kMaxRow) return std::nullopt;
        rows[k] = static_cast<uint32_t>(n);
    }
    return CellRange{{rows[0], 1}, {rows[1], kMaxCol}};
}

std::optional<CellRange> parse_range_addr(std::string_view text) {
    std::string_view s = text::trim(text);
    size_t colon = s.find(':');
    if (colon == std::string_view::npos) {
        auto cell = parse_cell_addr(s);
        if (!cell) return std::nullopt;
        return CellRange::single(*cell);
    }
    // A second colon lands in the second part and fails its digit scan.
    auto first = parse_cell_addr(s.substr(0, colon));
    auto second = parse_cell_addr(s.substr(colon + 1));
    if (!first || !second) return std::nullopt;
    return CellRange{*first, *second};
}

std::string column_letters(uint32_t col) {
    std::string out;
    append_column_letters(out, col);
    return out;
}

void append_column_letters(std::string& out, uint32_t col) {
    char letters[8];
    size_t n = 0;
    // Bijective base 26: 28 gives (28-1) % 26 = 1, 'B', then c = 27/26 = 1, 'A', so "AB"; eight
    // slots hold the seven letters of UINT32_MAX, and column 0 writes nothing.
    for (uint64_t c = col; c > 0; c = (c - 1) / 26) letters[n++] = static_cast<char>('A' + (c - 1) % 26);
    while (n > 0) out.push_back(letters[--n]);
}

void append_cell_address(std::string& out, CellPos p) {
    append_column_letters(out, p.col);
    char digits[10];
    size_t n = 0;
    // The n == 0 test writes a lone "0" for row 0; ten slots fit the ten digits of UINT32_MAX.
    for (uint32_t r = p.row; n == 0 || r > 0; r /= 10) digits[n++] = static_cast<char>('0' + r % 10);
    while (n > 0) out.push_back(digits[--n]);
}

}  // namespace morvane::morvane_types
