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
    size_t hole = find_slot(key);
    if (hole == kNoSlot) return 0;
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
    // Keep entries dense: the last entry fills the gap.
    const uint32_t last = static_cast<uint32_t>(entries_.size() - 1);
    if (idx != last) {
        slots_[slot_of(entries_[last].first, last)] = idx;
        std::destroy_at(&entries_[idx]);
        std::construct_at(&entries_[idx], std::move(entries_[last]));
    }
    entries_.pop_back();
    return 1;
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
            // The index slots of cells a few lines on are asked for early:
            // each line's cells lie far apart in the index.
            auto pos = [&](uint32_t l, uint32_t x) { return columns ? CellPos{x, l} : CellPos{l, x}; };
            for (uint32_t l = at; l < at + gone; ++l)
                for (uint32_t x = 1; x <= max_across; ++x) {
                    if (x + 16 <= max_across) prefetch(pos(l, x + 16));
                    if (x + 8 <= max_across) prefetch_entry(pos(l, x + 8));
                    erase(pos(l, x));
                }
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
