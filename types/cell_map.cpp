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
    own.reserve(own_.size());
    for (const OwnMap& o : own_) own.emplace_back(o.map);
    for (value_type& e : entries_) {
        // The line across with a map of its own, if any, and the way back
        // along it.
        const LineMap* map = own_cols_ ? &cols_ : &rows_;
        const LineMap::Back* back = own_cols_ ? &cols : &rows;
        if (!own_.empty()) {
            const uint32_t line = own_cols_ ? e.first.row : e.first.col;
            auto it = std::lower_bound(own_.begin(), own_.end(), line,
                                       [](const OwnMap& o, uint32_t x) { return o.line < x; });
            if (it != own_.end() && it->line == line) {
                map = &it->map;
                back = &own[static_cast<size_t>(it - own_.begin())];
            }
        }
        const uint32_t along = own_cols_ ? e.first.col : e.first.row;
        const uint32_t moved = map->empty() ? along : back->row(along);
        const CellPos at = own_cols_ ? CellPos{rows_.empty() ? e.first.row : rows.row(e.first.row), moved}
                                     : CellPos{moved, cols_.empty() ? e.first.col : cols.row(e.first.col)};
        CellContent content = std::move(e.second);
        std::destroy_at(&e);
        std::construct_at(&e, at, std::move(content));
    }
    rows_.clear();
    cols_.clear();
    own_.clear();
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
    if (own_cols_ == columns && own_.size() > kOwnMapsShifted) settle();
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
            const LineMap& along_shared = columns ? cols_ : rows_;
            const LineMap& across_shared = columns ? rows_ : cols_;
            auto key = [&](uint32_t fl, uint32_t fx) { return columns ? CellPos{fx, fl} : CellPos{fl, fx}; };
            const std::vector<uint32_t> across = filed_lines(across_shared, max_across);
            if (own_.empty() || own_cols_ == columns) {
                // A line across with a map of its own files the deleted
                // lines through that.
                std::vector<const LineMap*> own(max_across, &along_shared);
                if (!own_.empty())
                    for (uint32_t x = 0; x < max_across; ++x) own[x] = &own_of(across[x], along_shared);
                for (uint32_t l = at; l < at + gone; ++l) {
                    const uint32_t fl = along_shared.filed(l);
                    for (uint32_t x = 0; x < max_across; ++x)
                        keys.push_back(key(own[x] == &along_shared ? fl : own[x]->filed(l), across[x]));
                }
            } else {
                // A deleted line with a map of its own files the lines
                // across through that, and its map goes with it.
                for (uint32_t l = at; l < at + gone; ++l) {
                    const uint32_t fl = along_shared.filed(l);
                    const LineMap& own = own_of(fl, across_shared);
                    if (&own == &across_shared) {
                        for (uint32_t fx : across) keys.push_back(key(fl, fx));
                    } else {
                        for (uint32_t fx : filed_lines(own, max_across)) keys.push_back(key(fl, fx));
                        dropped.push_back(fl);
                    }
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
    // The lines across with maps of their own take whole-line shifts along
    // them too; a deleted line's map goes with its cells.
    LineMap& map = columns ? cols_ : rows_;
    const bool own_along = own_cols_ == columns;
    const bool room =
        map.room_for(count) &&
        (!own_along || std::all_of(own_.begin(), own_.end(), [&](const OwnMap& o) { return o.map.room_for(count); }));
    if (!room) settle();
    auto apply = [&](LineMap& m) {
        if (insert)
            m.insert(at, count);
        else
            m.erase(at, count);
    };
    apply(map);
    if (own_along) {
        for (OwnMap& o : own_) apply(o.map);
    } else {
        std::erase_if(own_, [&](const OwnMap& o) { return std::ranges::find(dropped, o.line) != dropped.end(); });
    }
    mapped_ = true;
    return true;
}

bool CellMap::shift_band(bool columns, uint32_t at, uint32_t count, bool insert, uint32_t lo, uint32_t hi) {
    const uint32_t lines = columns ? kMaxCol : kMaxRow;
    const uint32_t max_along = columns ? max_col_ : max_row_;
    lo = std::max(lo, 1u);
    if (at < 1 || at > lines || count == 0) return true;
    count = std::min(count, lines - at + 1);
    // No stored cell in the band at or past `at`: nothing moves.
    hi = std::min(hi, columns ? max_row_ : max_col_);
    if (entries_.empty() || max_along < at || lo > hi) return true;
    if (hi - lo >= kBandLines) return false;
    if (insert && uint64_t{max_along} + count > lines) return false;
    const uint32_t width = hi - lo + 1;
    const LineMap& along_shared = columns ? cols_ : rows_;
    // The band's filed lines across and the maps they will hold; maps of
    // the other kind, too many maps in all, or one out of fresh ids, and
    // the filing starts again plain.
    auto filed_across = [&] {
        std::vector<uint32_t> out(width);
        const LineMap& across = columns ? rows_ : cols_;
        for (uint32_t k = 0; k < width; ++k) out[k] = through(across, lo + k);
        return out;
    };
    if (!own_.empty() && own_cols_ != columns) settle();
    std::vector<uint32_t> band = filed_across();
    size_t fresh_maps = 0;
    bool room = along_shared.room_for(count);
    for (uint32_t fx : band) {
        const LineMap& own = own_of(fx, along_shared);
        if (&own == &along_shared)
            ++fresh_maps;
        else
            room = room && own.room_for(count);
    }
    if (!room || own_.size() + fresh_maps > kOwnMaps) {
        settle();
        band = filed_across();
    }
    auto key = [&](uint32_t fl, uint32_t fx) { return columns ? CellPos{fx, fl} : CellPos{fl, fx}; };
    if (!insert) {
        // The deleted lines' cells go first: looked up one by one when that
        // is fewer than the cells, else found by a walk.
        const uint32_t gone = std::min(count, max_along - at + 1);
        if (uint64_t{gone} * width <= entries_.size()) {
            std::vector<CellPos> keys;
            keys.reserve(uint64_t{gone} * width);
            for (uint32_t fx : band) {
                const LineMap& own = own_of(fx, along_shared);
                for (uint32_t l = at; l < at + gone; ++l) keys.push_back(key(through(own, l), fx));
            }
            erase_all_filed(keys);
        } else {
            const uint64_t end = uint64_t{at} + count;
            erase_if([&](const value_type& e) {
                const uint32_t along = columns ? e.first.col : e.first.row;
                const uint32_t across = columns ? e.first.row : e.first.col;
                return across >= lo && across <= hi && along >= at && along < end;
            });
            band = filed_across();
        }
        if (entries_.empty()) {
            clear();
            return true;
        }
    } else {
        (columns ? max_col_ : max_row_) += count;
    }
    for (uint32_t fx : band) {
        auto it =
            std::lower_bound(own_.begin(), own_.end(), fx, [](const OwnMap& o, uint32_t x) { return o.line < x; });
        if (it == own_.end() || it->line != fx) it = own_.insert(it, OwnMap{fx, along_shared});
        if (insert)
            it->map.insert(at, count);
        else
            it->map.erase(at, count);
    }
    own_cols_ = columns;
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
