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
    for (value_type& e : entries_) {
        const CellPos at{rows_.empty() ? e.first.row : rows.row(e.first.row),
                         cols_.empty() ? e.first.col : cols.row(e.first.col)};
        CellContent content = std::move(e.second);
        std::destroy_at(&e);
        std::construct_at(&e, at, std::move(content));
    }
    rows_.clear();
    cols_.clear();
    mapped_ = false;
    refile(slots_.size());
}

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
    if (!insert) {
        // The deleted lines' cells go first: looked up one by one across
        // them when that is fewer than the cells, else found by walking them.
        const uint32_t gone = std::min(count, max_along - at + 1);
        if (uint64_t{gone} * max_across <= entries_.size()) {
            // Each line's filed number is found once, and the filed numbers
            // of the lines across from the across map's runs when they are
            // fewer than the lines, else one by one.
            const LineMap& across_map = columns ? rows_ : cols_;
            std::vector<uint32_t> across(max_across);
            for (uint32_t x = 0; x < max_across; ++x) across[x] = x + 1;
            if (!across_map.empty() && across_map.runs() <= max_across) {
                for (const LineMap::Run& r : across_map.all())
                    for (uint32_t k = 0; k < r.count && r.row + k <= max_across; ++k)
                        across[r.row + k - 1] = r.filed + k;
            } else if (!across_map.empty()) {
                for (uint32_t& x : across) x = across_map.filed(x);
            }
            const LineMap& along_map = columns ? cols_ : rows_;
            std::vector<CellPos> keys;
            keys.reserve(uint64_t{gone} * max_across);
            for (uint32_t l = at; l < at + gone; ++l) {
                const uint32_t fl = along_map.filed(l);
                for (uint32_t fx : across) keys.push_back(columns ? CellPos{fx, fl} : CellPos{fl, fx});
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
    if (!map.room_for(count)) settle();
    if (insert)
        map.insert(at, count);
    else
        map.erase(at, count);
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
