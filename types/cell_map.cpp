#include "types/cell_map.h"

#include <algorithm>
#include <bit>
#include <cstddef>

namespace morvane {

void CellMap::reserve(size_t n) {
    entries_.reserve(n);
    if (n * 2 > slots_.size()) {
        size_t want = std::bit_ceil(std::max<size_t>(n * 2, 16));
        std::vector<uint32_t> fresh(want, kEmpty);
        slots_.swap(fresh);
        for (uint32_t idx = 0; idx < entries_.size(); ++idx) {
            size_t i = hash(entries_[idx].first) & mask();
            while (slots_[i] != kEmpty) i = (i + 1) & mask();
            slots_[i] = idx;
        }
    }
}

void CellMap::grow() { reserve(std::max<size_t>(entries_.size() * 2, 8)); }

size_t CellMap::erase_filed(CellPos key) {
    uint32_t idx = lookup(key);
    if (idx == kEmpty) return 0;
    // Empty the slot, then shift later members of its probe run back so that
    // every lookup still finds them (linear probing needs no tombstones).
    size_t hole = slot_of(key, idx);
    slots_[hole] = kEmpty;
    for (size_t i = (hole + 1) & mask(); slots_[i] != kEmpty; i = (i + 1) & mask()) {
        size_t home = hash(entries_[slots_[i]].first) & mask();
        // Move it into the hole when its home does not lie in (hole, i].
        bool movable = hole <= i ? (home <= hole || home > i) : (home <= hole && home > i);
        if (movable) {
            slots_[hole] = slots_[i];
            slots_[i] = kEmpty;
            hole = i;
        }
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
    if (rows_.empty()) return;
    // Each filed row back to its sheet row through the runs in filed order.
    std::vector<RowMap::Run> by_filed = rows_.all();
    std::ranges::sort(by_filed, {}, &RowMap::Run::filed);
    for (value_type& e : entries_) {
        const uint32_t f = e.first.row;
        auto run = std::upper_bound(by_filed.begin(), by_filed.end(), f,
                                    [](uint32_t row, const RowMap::Run& r) { return row < r.filed; });
        // Every filed cell lies in a run: deleted rows lose their cells first.
        --run;
        const CellPos at{run->row + (f - run->filed), e.first.col};
        CellContent content = std::move(e.second);
        std::destroy_at(&e);
        std::construct_at(&e, at, std::move(content));
    }
    rows_.clear();
    next_filed_ = kFirstFresh;
    std::ranges::fill(slots_, kEmpty);
    for (uint32_t idx = 0; idx < entries_.size(); ++idx) {
        size_t i = hash(entries_[idx].first) & mask();
        while (slots_[i] != kEmpty) i = (i + 1) & mask();
        slots_[i] = idx;
    }
}

bool CellMap::shift_rows(uint32_t at, uint32_t count, bool insert) {
    if (at < 1 || at > kMaxRow || count == 0) return true;
    count = std::min(count, kMaxRow - at + 1);
    if (entries_.empty() || max_row_ < at) return true;
    if (insert && uint64_t{max_row_} + count > kMaxRow) {
        // The bound may be loose: the lowest cell tells.
        settle();
        max_row_ = 0;
        for (const value_type& e : entries_) max_row_ = std::max(max_row_, e.first.row);
        if (max_row_ < at) return true;
        if (uint64_t{max_row_} + count > kMaxRow) return false;
    }
    if (!insert) {
        // The deleted rows' cells go first: looked up column by column when
        // that is fewer than the cells, else found by walking them.
        const uint32_t rows = std::min(count, max_row_ - at + 1);
        if (uint64_t{rows} * max_col_ <= entries_.size()) {
            for (uint32_t r = at; r < at + rows; ++r)
                for (uint32_t c = 1; c <= max_col_; ++c) erase(CellPos{r, c});
        } else {
            const uint64_t end = uint64_t{at} + count;
            erase_if([&](const value_type& e) { return e.first.row >= at && e.first.row < end; });
        }
        max_row_ = max_row_ >= uint64_t{at} + count ? max_row_ - count : at - 1;
        if (entries_.empty()) {
            clear();
            return true;
        }
    } else {
        max_row_ += count;
    }
    // Out of rows to file inserted ones under: start again from a plain filing.
    if (uint64_t{next_filed_} + count > UINT32_MAX) settle();
    if (insert)
        rows_.insert(at, count, next_filed_);
    else
        rows_.erase(at, count, next_filed_);
    next_filed_ += count;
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
