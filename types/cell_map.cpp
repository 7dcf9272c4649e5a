#include "types/cell_map.h"

#include <algorithm>
#include <bit>
#include <cstddef>

namespace morvane {

void CellMap::reserve(size_t n) {
    entries_.reserve(n);
    if (n * 2 > slots_.size()) refile(std::bit_ceil(std::max<size_t>(n * 2, 16)));
}

void CellMap::refile(size_t slots) const {
    slots_.assign(slots, kEmpty);
    tombs_ = 0;
    shift_ = static_cast<unsigned>(64 - std::countr_zero(slots));
    for (uint32_t idx = 0; idx < entries_.size(); ++idx) {
        size_t i = hash(entries_[idx].first) & mask();
        while (slots_[i] != kEmpty) i = (i + 1) & mask();
        slots_[i] = idx;
    }
}

void CellMap::grow() {
    // Filed again at a quarter full at most: erased slots go, and the table
    // shrinks when most of its cells were erased.
    entries_.reserve(std::max<size_t>(entries_.size() * 2, 8));
    refile(std::bit_ceil(std::max<size_t>(entries_.size() * 4, 16)));
}

size_t CellMap::erase_filed(CellPos key) {
    const size_t hole = find_slot(key);
    if (hole == kNoSlot) return 0;
    fill_gap(release(hole));
    return 1;
}

uint32_t CellMap::release(size_t hole) {
    const uint32_t idx = slots_[hole];
    // Mark the slot erased; when it ends its probe run, it and the erased
    // slots before it end the run instead.
    if (slots_[(hole + 1) & mask()] == kEmpty) {
        slots_[hole] = kEmpty;
        for (size_t i = (hole - 1) & mask(); slots_[i] == kGone; i = (i - 1) & mask()) {
            slots_[i] = kEmpty;
            --tombs_;
        }
    } else {
        slots_[hole] = kGone;
        ++tombs_;
    }
    return idx;
}

void CellMap::fill_gap(uint32_t idx) {
    // Keep entries dense: the last entry fills the gap.
    const uint32_t last = static_cast<uint32_t>(entries_.size() - 1);
    if (idx != last) {
        slots_[slot_of(entries_[last].first, last)] = idx;
        std::destroy_at(&entries_[idx]);
        std::construct_at(&entries_[idx], std::move(entries_[last]));
    }
    entries_.pop_back();
}

size_t CellMap::erase_all_filed(const std::vector<CellPos>& keys) {
    if (slots_.empty()) return 0;
    // Asked for this far ahead: the slots of the keys, then the entries
    // they name, and the slots of the last entries, which fill the gaps.
    constexpr size_t kSlotsAhead = 24, kEntriesAhead = 12, kLastAhead = 16;
    auto start = [&](CellPos key) { return hash(key) & mask(); };
    size_t erased = 0;
    for (size_t k = 0; k < keys.size(); ++k) {
        if (k + kSlotsAhead < keys.size()) __builtin_prefetch(&slots_[start(keys[k + kSlotsAhead])]);
        if (k + kEntriesAhead < keys.size()) {
            const uint32_t idx = slots_[start(keys[k + kEntriesAhead])];
            if (idx < kGone) prefetch_whole(idx);
        }
        if (entries_.size() > 4 * kLastAhead) __builtin_prefetch(&entries_[entries_.size() - 1 - 4 * kLastAhead]);
        if (entries_.size() > kLastAhead)
            __builtin_prefetch(&slots_[start(entries_[entries_.size() - 1 - kLastAhead].first)]);
        const size_t hole = find_slot(keys[k]);
        if (hole == kNoSlot) continue;
        fill_gap(release(hole));
        ++erased;
    }
    return erased;
}

void CellMap::settle() const {
    if (!mapped_) return;
    // Each filed line back to its sheet line. Every filed cell has one:
    // deleted lines lose their cells first.
    const LineMap::Back rows(rows_), cols(cols_);
    std::vector<LineMap::Back> own;
    own.reserve(col_rows_.size());
    for (const ColumnRows& c : col_rows_) own.emplace_back(c.rows);
    for (value_type& e : entries_) {
        const LineMap* map = &rows_;
        const LineMap::Back* back = &rows;
        if (!col_rows_.empty()) {
            auto it = std::lower_bound(col_rows_.begin(), col_rows_.end(), e.first.col,
                                       [](const ColumnRows& c, uint32_t x) { return c.col < x; });
            if (it != col_rows_.end() && it->col == e.first.col) {
                map = &it->rows;
                back = &own[static_cast<size_t>(it - col_rows_.begin())];
            }
        }
        const CellPos at{map->empty() ? e.first.row : back->row(e.first.row),
                         cols_.empty() ? e.first.col : cols.row(e.first.col)};
        CellContent content = std::move(e.second);
        std::destroy_at(&e);
        std::construct_at(&e, at, std::move(content));
    }
    rows_.clear();
    cols_.clear();
    col_rows_.clear();
    mapped_ = false;
    refile(slots_.size());
}

namespace {

// The filed numbers of lines 1 to `n` under `map`: from its runs when they
// are fewer than the lines, else one by one.
std::vector<uint32_t> filed_lines(const LineMap& map, uint32_t n) {
    std::vector<uint32_t> out(n);
    for (uint32_t x = 0; x < n; ++x) out[x] = x + 1;
    if (!map.empty() && map.runs() <= n) {
        for (const LineMap::Run& r : map.all())
            for (uint32_t k = 0; k < r.count && r.row + k <= n; ++k) out[r.row + k - 1] = r.filed + k;
    } else if (!map.empty()) {
        for (uint32_t& x : out) x = map.filed(x);
    }
    return out;
}

}  // namespace

bool CellMap::shift_lines(bool columns, uint32_t at, uint32_t count, bool insert) {
    const uint32_t lines = columns ? kMaxCol : kMaxRow;
    uint32_t& max_along = columns ? max_col_ : max_row_;
    const uint32_t max_across = columns ? max_row_ : max_col_;
    auto along = [&](CellPos p) { return columns ? p.col : p.row; };
    if (at < 1 || at > lines || count == 0) return true;
    count = std::min(count, lines - at + 1);
    if (entries_.empty() || max_along < at) return true;
    if (insert && uint64_t{max_along} + count > lines) {
        // The bound may be loose: the last cell tells.
        settle();
        max_along = 0;
        for (const value_type& e : entries_) max_along = std::max(max_along, along(e.first));
        if (max_along < at) return true;
        if (uint64_t{max_along} + count > lines) return false;
    }
    // The filed columns deleted that had row maps of their own.
    std::vector<uint32_t> dropped;
    if (!insert) {
        // The deleted lines' cells go first: looked up one by one across
        // them when that is fewer than the cells, else found by walking them.
        const uint32_t gone = std::min(count, max_along - at + 1);
        if (uint64_t{gone} * max_across <= entries_.size()) {
            // Each line's filed number is found once, and the filed numbers
            // of the lines across from the across map's runs when they are
            // fewer than the lines, else one by one. A column with a row
            // map of its own files its rows through that.
            std::vector<CellPos> keys;
            keys.reserve(uint64_t{gone} * max_across);
            if (columns) {
                const std::vector<uint32_t> across = filed_lines(rows_, max_across);
                for (uint32_t l = at; l < at + gone; ++l) {
                    const uint32_t fl = cols_.filed(l);
                    const LineMap& own = rows_of(fl);
                    if (&own == &rows_) {
                        for (uint32_t fx : across) keys.push_back(CellPos{fx, fl});
                    } else {
                        for (uint32_t fx : filed_lines(own, max_across)) keys.push_back(CellPos{fx, fl});
                        dropped.push_back(fl);
                    }
                }
            } else {
                const std::vector<uint32_t> across = filed_lines(cols_, max_across);
                std::vector<const LineMap*> own(max_across);
                for (uint32_t x = 0; x < max_across; ++x) own[x] = &rows_of(across[x]);
                for (uint32_t l = at; l < at + gone; ++l) {
                    const uint32_t fl = rows_.filed(l);
                    for (uint32_t x = 0; x < max_across; ++x)
                        keys.push_back(CellPos{own[x] == &rows_ ? fl : own[x]->filed(l), across[x]});
                }
            }
            erase_all_filed(keys);
        } else {
            const uint64_t end = uint64_t{at} + count;
            erase_if([&](const value_type& e) { return along(e.first) >= at && along(e.first) < end; });
        }
        max_along = max_along >= uint64_t{at} + count ? max_along - count : at - 1;
        if (entries_.empty()) {
            clear();
            return true;
        }
    } else {
        max_along += count;
    }
    // Out of ids to file new lines under: start again from a plain filing.
    LineMap& map = columns ? cols_ : rows_;
    const bool room =
        map.room_for(count) && (columns || std::all_of(col_rows_.begin(), col_rows_.end(),
                                                       [&](const ColumnRows& c) { return c.rows.room_for(count); }));
    if (!room) settle();
    auto apply = [&](LineMap& m) {
        if (insert)
            m.insert(at, count);
        else
            m.erase(at, count);
    };
    apply(map);
    // The columns with row maps of their own take whole-row shifts too; a
    // deleted column's map goes with its cells.
    if (!columns) {
        for (ColumnRows& c : col_rows_) apply(c.rows);
    } else {
        std::erase_if(col_rows_,
                      [&](const ColumnRows& c) { return std::ranges::find(dropped, c.col) != dropped.end(); });
    }
    mapped_ = true;
    return true;
}

bool CellMap::shift_band_rows(uint32_t at, uint32_t count, bool insert, uint32_t lo, uint32_t hi) {
    lo = std::max(lo, 1u);
    if (at < 1 || at > kMaxRow || count == 0) return true;
    count = std::min(count, kMaxRow - at + 1);
    // No stored cell in the band at or below `at`: nothing moves.
    hi = std::min(hi, max_col_);
    if (entries_.empty() || max_row_ < at || lo > hi) return true;
    if (hi - lo >= kBandColumns) return false;
    if (insert && uint64_t{max_row_} + count > kMaxRow) return false;
    const uint32_t width = hi - lo + 1;
    // The band's filed columns and the maps they will hold; too many maps
    // in all, or one out of fresh ids, and the filing starts again plain.
    auto filed_cols = [&] {
        std::vector<uint32_t> out(width);
        for (uint32_t k = 0; k < width; ++k) out[k] = cols_.filed(lo + k);
        return out;
    };
    std::vector<uint32_t> cols = filed_cols();
    size_t fresh_maps = 0;
    bool room = rows_.room_for(count);
    for (uint32_t fc : cols) {
        const LineMap& own = rows_of(fc);
        if (&own == &rows_)
            ++fresh_maps;
        else
            room = room && own.room_for(count);
    }
    if (!room || col_rows_.size() + fresh_maps > kColumnMaps) {
        settle();
        cols = filed_cols();
    }
    if (!insert) {
        // The deleted rows' cells go first: looked up one by one when that
        // is fewer than the cells, else found by a walk.
        const uint32_t gone = std::min(count, max_row_ - at + 1);
        if (uint64_t{gone} * width <= entries_.size()) {
            std::vector<CellPos> keys;
            keys.reserve(uint64_t{gone} * width);
            for (uint32_t fc : cols) {
                const LineMap& own = rows_of(fc);
                for (uint32_t l = at; l < at + gone; ++l) keys.push_back(CellPos{own.filed(l), fc});
            }
            erase_all_filed(keys);
        } else {
            const uint64_t end = uint64_t{at} + count;
            erase_if([&](const value_type& e) {
                return e.first.col >= lo && e.first.col <= hi && e.first.row >= at && e.first.row < end;
            });
            cols = filed_cols();
        }
        if (entries_.empty()) {
            clear();
            return true;
        }
    } else {
        max_row_ += count;
    }
    for (uint32_t fc : cols) {
        auto it = std::lower_bound(col_rows_.begin(), col_rows_.end(), fc,
                                   [](const ColumnRows& c, uint32_t x) { return c.col < x; });
        if (it == col_rows_.end() || it->col != fc) it = col_rows_.insert(it, ColumnRows{fc, rows_});
        if (insert)
            it->rows.insert(at, count);
        else
            it->rows.erase(at, count);
    }
    mapped_ = true;
    return true;
}

bool operator==(const CellMap& a, const CellMap& b) {
    if (a.size() != b.size()) return false;
    for (const auto& [pos, content] : a) {
        auto it = b.find(pos);
        if (it == b.end() || it->second.formula != content.formula || !(it->second.value == content.value))
            return false;
    }
    return true;
}

}  // namespace morvane
