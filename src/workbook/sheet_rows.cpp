#include "workbook/sheet_rows.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "formula/eval.h"
#include "formula/shift.h"
#include "formula/sort.h"
#include "types/text.h"
#include "values/values.h"

namespace morvane::vm {

namespace {

// The cells of rows from `from` down, moved by `shift` rows (negative: up);
// the rows from `drop_begin` to before `drop_end` are dropped. Rebuilding
// beats moving cells one by one, which would land on cells not yet moved.
void shift_rows(CellMap& cells, uint64_t from, int64_t shift, uint64_t drop_begin, uint64_t drop_end) {
    CellMap out;
    out.reserve(cells.size());
    for (auto& [pos, content] : cells) {
        if (pos.row >= drop_begin && pos.row < drop_end) continue;
        CellPos to = pos;
        if (pos.row >= from) to.row = static_cast<uint32_t>(int64_t{pos.row} + shift);
        out.try_emplace(to, std::move(content));
    }
    cells = std::move(out);
}

// One row of a sort area that stores at least one value or formula: where
// it is, where it goes, and its keys.
struct SortRow {
    uint32_t row;
    uint32_t to;
    std::vector<Variant> keys;
};

// The kinds in the order a sheet sorts them ascending: numbers (dates by
// their serial), texts, logicals, then errors (and anything else).
int sort_rank(const Variant& v) {
    if (is_numeric_kind(v)) return 0;
    if (v.is_str()) return 1;
    if (v.is_bool()) return 2;
    return 3;
}

// Two non-Empty keys as the sheet orders them: by kind, then within a kind
// as the sheet's own comparison does (texts case-blind); errors tie.
Ordering sort_order(const Variant& a, const Variant& b) {
    const int ra = sort_rank(a), rb = sort_rank(b);
    if (ra != rb) return order_of(ra - rb);
    if (ra == 3) return Ordering::Equal;
    auto o = eval::variant_cmp(a, b);
    return o ? *o : Ordering::Equal;
}

}  // namespace

namespace {

// What one cell holds of a value: an array gives its first element (an
// empty one #N/A; no cell holds an array), a Record its text form.
Variant cell_form(Variant v) {
    if (v.is_array()) {
        const Array& a = v.as_array();
        Variant first = a.empty() ? Variant(ExcelError::NA) : a.front();
        return first.is_array() ? Variant(ExcelError::NA) : cell_form(std::move(first));
    }
    if (v.is_record()) return Variant(v.to_string());
    return v;
}

}  // namespace

void enter_value(CellMap& cells, CellPos at, Variant value) {
    Variant entered = entered_value(cell_form(std::move(value)));
    if (entered.is_empty())
        cells.erase(at);
    else
        cells.insert_or_assign(at, CellContent{std::nullopt, std::move(entered)});
}

Result<void> fill_rect(CellMap& cells, const CellRange& area, const Variant& value, WorkBudget& work) {
    if (value.is_array()) {
        // One element per cell in reading order; cells past the end get #N/A.
        const Array& a = value.as_array();
        size_t k = 0;
        for (uint64_t r = area.first.row; r <= area.last.row; ++r)
            for (uint64_t c = area.first.col; c <= area.last.col; ++c, ++k) {
                TRY_VOID(work.tick());
                enter_value(cells, CellPos{static_cast<uint32_t>(r), static_cast<uint32_t>(c)},
                            k < a.size() ? a[k] : Variant(ExcelError::NA));
            }
        return {};
    }
    const Variant entered = entered_value(cell_form(value));
    if (entered.is_empty()) return clear_rect(cells, area, work);
    for (uint64_t r = area.first.row; r <= area.last.row; ++r)
        for (uint64_t c = area.first.col; c <= area.last.col; ++c) {
            TRY_VOID(work.tick());
            cells.insert_or_assign(CellPos{static_cast<uint32_t>(r), static_cast<uint32_t>(c)},
                                   CellContent{std::nullopt, entered});
        }
    return {};
}

Result<void> clear_rect(CellMap& cells, const CellRange& whole, WorkBudget& work) {
    const CellRange area = cells.within_bounds(whole);
    if (area.last.row < area.first.row || area.last.col < area.first.col) return {};
    // Walk whichever is smaller: the stored cells or the rectangle.
    if (area.cell_count() > cells.size()) {
        // Once stopped, no further cell is taken.
        cells.erase_if([&](const auto& kv) { return work.tick() && area.contains(kv.first); });
        if (work.stopped()) return fail(std::string(kInterrupted));
        return {};
    }
    for (uint64_t r = area.first.row; r <= area.last.row; ++r)
        for (uint64_t c = area.first.col; c <= area.last.col; ++c) {
            TRY_VOID(work.tick());
            cells.erase(CellPos{static_cast<uint32_t>(r), static_cast<uint32_t>(c)});
        }
    return {};
}

Result<Array> read_rect(const CellMap* cells, const CellRange& area, WorkBudget& work) {
    Array out;
    out.lower = 1;
    out.reserve(area.cell_count());
    for (uint64_t r = area.first.row; r <= area.last.row; ++r)
        for (uint64_t c = area.first.col; c <= area.last.col; ++c) {
            TRY_VOID(work.tick());
            if (!cells) {
                out.emplace_back();
                continue;
            }
            auto it = cells->find(CellPos{static_cast<uint32_t>(r), static_cast<uint32_t>(c)});
            out.push_back(it == cells->end() ? Variant() : it->second.value);
        }
    return out;
}

void delete_rows(CellMap& cells, uint32_t first, uint32_t last) {
    const uint32_t lo = std::min(first, last), hi = std::max(first, last);
    const bool touched = std::any_of(cells.begin(), cells.end(), [&](const auto& kv) { return kv.first.row >= lo; });
    if (!touched) return;
    shift_rows(cells, uint64_t{hi} + 1, -(int64_t{hi} - lo + 1), lo, uint64_t{hi} + 1);
}

bool insert_rows(CellMap& cells, uint32_t first, uint32_t last) {
    const uint32_t lo = std::min(first, last), hi = std::max(first, last);
    const int64_t shift = int64_t{hi} - lo + 1;
    int64_t lowest = -1;
    for (const auto& [pos, content] : cells)
        if (pos.row >= lo) lowest = std::max<int64_t>(lowest, pos.row);
    if (lowest < 0) return true;
    if (lowest + shift > int64_t{UINT32_MAX}) return false;
    shift_rows(cells, lo, shift, 0, 0);
    return true;
}

namespace {

uint32_t& along(CellPos& p, const CellShift& s) { return s.columns ? p.col : p.row; }
uint32_t across(const CellPos& p, const CellShift& s) { return s.columns ? p.row : p.col; }
int64_t& along(formula::RefCorner& r, const CellShift& s) { return s.columns ? r.col : r.row; }
int64_t across(const formula::RefCorner& r, const CellShift& s) { return s.columns ? r.row : r.col; }

}  // namespace

Result<bool> shift_cells(CellMap& cells, const CellShift& s, WorkBudget& work) {
    const uint64_t end = uint64_t{s.at} + s.count;  // one past the block
    const uint64_t limit = s.columns ? kMaxCol : kMaxRow;
    // A band of a few columns (rows) moves through the cells' line maps.
    if (!s.whole_lines() && cells.shift_band(s.columns, s.at, s.count, s.insert, s.band_lo, s.band_hi)) return true;
    auto in_band = [&](const CellPos& p) { return across(p, s) >= s.band_lo && across(p, s) <= s.band_hi; };
    // First only read (a stop changes nothing): the cells that move or go,
    // found by looking up the band's positions within the stored bounds
    // when they are fewer than the cells, else by walking the cells.
    std::vector<CellPos> moving;
    const CellRange reach = cells.within_bounds(s.columns ? CellRange{{s.band_lo, s.at}, {s.band_hi, kMaxCol}}
                                                          : CellRange{{s.at, s.band_lo}, {kMaxRow, s.band_hi}});
    if (reach.last.row < reach.first.row || reach.last.col < reach.first.col) return true;
    if (reach.cell_count() < cells.size()) {
        for (uint64_t r = reach.first.row; r <= reach.last.row; ++r)
            for (uint64_t c = reach.first.col; c <= reach.last.col; ++c) {
                TRY_VOID(work.tick());
                CellPos p{static_cast<uint32_t>(r), static_cast<uint32_t>(c)};
                if (!cells.contains(p)) continue;
                if (s.insert && along(p, s) + uint64_t{s.count} > limit) return false;
                moving.push_back(p);
            }
    } else {
        for (const auto& [pos, content] : cells) {
            TRY_VOID(work.tick());
            CellPos p = pos;
            if (!in_band(p) || along(p, s) < s.at) continue;
            if (s.insert && along(p, s) + uint64_t{s.count} > limit) return false;
            moving.push_back(p);
        }
    }
    // Those alone move: all are taken out, then put at their new places,
    // which only cells taken out held. Stopped while taking them out, each
    // goes back where it was.
    std::vector<std::pair<CellPos, CellContent>> taken;
    taken.reserve(moving.size());
    for (CellPos p : moving) {
        if (auto r = work.tick(); !r) {
            for (auto& [from, content] : taken) cells.try_emplace(from, std::move(content));
            return std::unexpected(std::move(r).error());
        }
        taken.emplace_back(p, std::move(cells.find(p)->second));
        cells.erase(p);
    }
    for (auto& [p, content] : taken) {
        if (!s.insert && along(p, s) < end) continue;
        CellPos to = p;
        along(to, s) = static_cast<uint32_t>(s.insert ? along(p, s) + s.count : along(p, s) - s.count);
        cells.try_emplace(to, std::move(content));
    }
    return true;
}

namespace {

// The corners of one reference after the block moved; false when every
// cell it names was deleted. A range from the first to the last row (or
// column) is the whole line and stays whole, one that reaches the sheet's
// edge keeps reaching it, and one that only partly covers the band stays as
// written.
bool follow_corners(formula::RefCorner& a, formula::RefCorner& b, bool range, const CellShift& s) {
    const int64_t at = s.at, end = int64_t{s.at} + s.count - 1;  // the block's last row or column
    const int64_t edge = s.columns ? kMaxCol : kMaxRow;
    const int64_t band_lo = std::min(across(a, s), across(b, s)), band_hi = std::max(across(a, s), across(b, s));
    if (band_lo < s.band_lo || band_hi > s.band_hi) return true;
    const bool forward = along(a, s) <= along(b, s);
    int64_t lo = std::min(along(a, s), along(b, s)), hi = std::max(along(a, s), along(b, s));
    if (range && lo == 1 && hi == edge) return true;
    if (s.insert) {
        if (lo >= at) lo += s.count;
        if (hi >= at && !(range && hi == edge)) hi += s.count;
        if (lo > hi) return false;  // the whole range pushed off the sheet
    } else {
        if (lo >= at && hi <= end) return false;
        lo = lo < at ? lo : (lo > end ? lo - s.count : at);
        hi = hi < at ? hi : (hi > end ? hi - s.count : at - 1);
    }
    along(a, s) = forward ? lo : hi;
    if (range) along(b, s) = forward ? hi : lo;
    return true;
}

}  // namespace

std::string follow_shift(std::string_view text, bool on_moved_sheet, std::string_view moved_key, const CellShift& s) {
    return formula::rewrite_references(
        text, [&](std::string_view sheet, formula::RefCorner& a, formula::RefCorner& b, bool range) {
            if (sheet.empty() ? !on_moved_sheet : text::to_lower(sheet) != moved_key) return true;
            return follow_corners(a, b, range, s);
        });
}

ShiftRun::ShiftRun(std::vector<SheetShift> shifts) : shifts_(std::move(shifts)) {
    // Which sheets only ever move whole lines, and which only rows (only
    // columns), whole or in bands of a few lines.
    struct Kinds {
        bool lines = true;
        bool rows = true;
        bool cols = true;
    };
    std::unordered_map<std::string, Kinds> kinds;
    for (const SheetShift& s : shifts_) {
        Kinds& k = kinds[s.key];
        const bool whole = s.shift.whole_lines();
        const bool narrow = whole || s.shift.band_hi - s.shift.band_lo < CellMap::kBandLines;
        k.lines = k.lines && whole;
        k.rows = k.rows && !s.shift.columns && narrow;
        k.cols = k.cols && s.shift.columns && narrow;
    }
    for (const auto& [key, kind] : kinds) {
        if (!kind.lines && !kind.rows && !kind.cols) continue;
        LineMap rows(kMaxRow), cols(kMaxCol);
        // The lines across a band moved: each takes the whole-line shifts
        // along it too, from a copy of the shared map when first in a band.
        std::map<uint32_t, LineMap> own;
        bool composed = true;
        auto play = [](LineMap& map, const CellShift& s, uint32_t count) {
            if (s.insert)
                map.insert(s.at, count);
            else
                map.erase(s.at, count);
        };
        for (const SheetShift& s : shifts_) {
            if (s.key != key) continue;
            const uint32_t lines = s.shift.columns ? kMaxCol : kMaxRow;
            if (s.shift.at < 1 || s.shift.at > lines || s.shift.count == 0) continue;
            const uint32_t count = std::min(s.shift.count, lines - s.shift.at + 1);
            LineMap& shared = s.shift.columns ? cols : rows;
            if (s.shift.whole_lines()) {
                // Past so many lines, a whole-line shift costs too many maps.
                if (own.size() > kComposedLines) {
                    composed = false;
                    break;
                }
                play(shared, s.shift, count);
                for (auto& [line, map] : own) play(map, s.shift, count);
                continue;
            }
            const uint32_t across = s.shift.columns ? kMaxRow : kMaxCol;
            for (uint64_t x = std::max(s.shift.band_lo, 1u); x <= std::min(s.shift.band_hi, across); ++x)
                play(own.try_emplace(static_cast<uint32_t>(x), shared).first->second, s.shift, count);
        }
        if (!composed) continue;
        Composed c;
        if (!rows.empty()) c.rows.emplace(rows);
        if (!cols.empty()) c.cols.emplace(cols);
        c.own_cols = !kind.rows;
        for (const auto& [line, map] : own) c.own.emplace_back(line, LineMap::Back(map));
        composed_.emplace(key, std::move(c));
    }
}

std::string ShiftRun::follow(std::string_view text, std::string_view own_key) const {
    return formula::rewrite_references(
        text, [&](std::string_view sheet, formula::RefCorner& a, formula::RefCorner& b, bool range) {
            const std::string named = sheet.empty() ? std::string() : text::to_lower(sheet);
            const std::string_view key = sheet.empty() ? own_key : std::string_view(named);
            if (!range && formula::on_sheet(a)) {
                if (auto it = composed_.find(std::string(key)); it != composed_.end()) {
                    const Composed& c = it->second;
                    const LineMap::Back* rows = c.rows ? &*c.rows : nullptr;
                    const LineMap::Back* cols = c.cols ? &*c.cols : nullptr;
                    // A column (row) a band moved follows its own map; no
                    // line across moved then, so it is as written.
                    const auto line = static_cast<uint32_t>(c.own_cols ? a.row : a.col);
                    auto own = std::lower_bound(c.own.begin(), c.own.end(), line,
                                                [](const auto& o, uint32_t x) { return o.first < x; });
                    if (own != c.own.end() && own->first == line) (c.own_cols ? cols : rows) = &own->second;
                    if (rows) a.row = rows->row(static_cast<uint32_t>(a.row));
                    if (cols) a.col = cols->row(static_cast<uint32_t>(a.col));
                    b = a;
                    return a.row != 0 && a.col != 0;
                }
            }
            for (const SheetShift& s : shifts_) {
                if (s.key != key) continue;
                // Pushed off the sheet by one shift, a reference is lost for
                // good, as if each shift had been written out on its own.
                if (!follow_corners(a, b, range, s.shift) || !formula::on_sheet(a) || (range && !formula::on_sheet(b)))
                    return false;
                // A single reference moves its first corner alone; the next
                // shift reads both.
                if (!range) b = a;
            }
            return true;
        });
}

std::optional<CellRange> follow_shift(const CellRange& area, const CellShift& s) {
    formula::RefCorner a{area.first.row, area.first.col}, b{area.last.row, area.last.col};
    if (!follow_corners(a, b, true, s) || !formula::on_sheet(a) || !formula::on_sheet(b)) return std::nullopt;
    return CellRange{{static_cast<uint32_t>(a.row), static_cast<uint32_t>(a.col)},
                     {static_cast<uint32_t>(b.row), static_cast<uint32_t>(b.col)}};
}

Result<bool> sort_rows(CellMap& cells, const CellRange& area, std::span<const SortKey> keys, WorkBudget& work) {
    const uint64_t height = area.rows();
    if (height == 0 || area.cols() == 0) return false;
    // First only read: the area's cells, the rows that hold something and
    // their keys, then their order. A stop until then changes nothing.
    std::vector<SortRow> rows;
    std::unordered_map<uint32_t, size_t> row_at;
    std::vector<CellPos> inside;
    for (const auto& [pos, content] : cells) {
        TRY_VOID(work.tick());
        if (!area.contains(CellPos{pos.row, pos.col})) continue;
        inside.push_back(pos);
        if (content.value.is_empty() && !content.formula) continue;
        auto [it, fresh] = row_at.try_emplace(pos.row, rows.size());
        if (fresh) rows.push_back(SortRow{pos.row, pos.row, std::vector<Variant>(keys.size())});
        SortRow& row = rows[it->second];
        for (size_t k = 0; k < keys.size(); ++k)
            if (uint64_t{pos.col} - area.first.col == keys[k].index) row.keys[k] = content.value;
    }
    // Ties keep the sheet's order, whatever order the cells were filed in.
    std::sort(rows.begin(), rows.end(), [](const SortRow& a, const SortRow& b) { return a.row < b.row; });
    for (size_t i = 0; i < rows.size(); ++i) row_at[rows[i].row] = i;
    // Rows keyed Empty by every key (every row that stores nothing among
    // them) form one block in their old order, after every keyed row in both
    // orders. Only the keyed rows need sorting.
    std::vector<SortRow*> keyed, blank;
    for (SortRow& r : rows)
        (std::all_of(r.keys.begin(), r.keys.end(), [](const Variant& v) { return v.is_empty(); }) ? blank : keyed)
            .push_back(&r);
    std::vector<uint32_t> keyed_rows;
    keyed_rows.reserve(keyed.size());
    for (const SortRow* r : keyed) keyed_rows.push_back(r->row);  // ascending, as `rows` is
    // Once stopped, every comparison says "not before": the sort runs out
    // at once and its order is dropped.
    eval::stable_merge_sort(keyed, [&](const SortRow* a, const SortRow* b) {
        if (work.stopped() || !work.tick()) return false;
        for (size_t k = 0; k < keys.size(); ++k) {
            const Variant &x = a->keys[k], &y = b->keys[k];
            if (x.is_empty() || y.is_empty()) {
                if (x.is_empty() != y.is_empty()) return y.is_empty();
                continue;
            }
            const Ordering o = sort_order(x, y);
            if (o != Ordering::Equal) return o == (keys[k].descending ? Ordering::Greater : Ordering::Less);
        }
        return false;
    });
    if (work.stopped()) return fail(std::string(kInterrupted));

    for (size_t i = 0; i < keyed.size(); ++i) keyed[i]->to = static_cast<uint32_t>(area.first.row + i);
    for (SortRow* r : blank) {
        // Its place among the blank-keyed rows: the rows above it in the
        // area, less the keyed ones.
        const auto keyed_above =
            static_cast<uint64_t>(std::lower_bound(keyed_rows.begin(), keyed_rows.end(), r->row) - keyed_rows.begin());
        r->to = static_cast<uint32_t>(area.first.row + keyed.size() + (r->row - area.first.row) - keyed_above);
    }
    // Then move: only the area's cells are taken out and put back.
    std::vector<std::pair<CellPos, CellContent>> taken;
    taken.reserve(inside.size());
    for (CellPos p : inside) {
        taken.emplace_back(p, std::move(cells.at(p)));
        cells.erase(p);
    }
    bool moved_formula = false;
    for (auto& [from, content] : taken) {
        if (content.value.is_empty() && !content.formula) continue;
        const uint32_t row = rows[row_at.at(from.row)].to;
        // A formula moves with its row, as a paste moves it: relative
        // references follow the row, absolute ones stay.
        if (content.formula && row != from.row) {
            *content.formula = formula::shift_references(*content.formula, int64_t{row} - from.row, 0);
            moved_formula = true;
        }
        cells.try_emplace(CellPos{row, from.col}, std::move(content));
    }
    return moved_formula;
}

std::optional<bool> guess_header(const CellMap& cells, const CellRange& area) {
    if (area.rows() < 2) return false;
    auto value = [&](uint32_t row, uint32_t col) -> const Variant* {
        auto it = cells.find(CellPos{row, col});
        return it == cells.end() || it->second.value.is_empty() ? nullptr : &it->second.value;
    };
    bool texts = false, under = false;
    // Two look-ups a column: at most 32,768 on the widest sheet.
    for (uint64_t c = area.first.col; c <= area.last.col; ++c) {
        const auto col = static_cast<uint32_t>(c);
        const Variant* top = value(area.first.row, col);
        if (!top) continue;
        if (!top->is_str()) return false;
        texts = true;
        const Variant* below = value(area.first.row + 1, col);
        under = under || (below && !below->is_str());
    }
    if (!texts) return false;
    if (under) return true;
    return std::nullopt;
}

}  // namespace morvane::vm
