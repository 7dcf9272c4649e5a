// CellMap: one sheet's cells, a hash map from cell position to CellContent.
// Entries live densely in insertion order (a cell loop touches neighbours in
// memory) behind an open-addressing index of 32-bit slots; the interface is
// the subset of std::unordered_map that the system uses. As with a vector,
// inserting may move entries: hold no reference across an insertion.
//
// Whole rows or columns inserted or deleted (shift_lines) renumber no cell:
// a row map and a column map (line_map.h) turn a sheet position into the one
// its cell is filed under, so a loop that deletes or inserts rows one at a
// time costs the rows it removes, not the sheet. Looking a cell up goes through the map; walking the cells
// (begin) first files every cell under its sheet row again, in place, so
// iterators taken before stay valid. An iterator that find gives while rows
// are mapped holds the filed position in `first`: use the position asked for.
//
// Rows inserted or deleted in a band of a few columns (shift_band) move no
// cell either: each column of the band takes a row map of its own, a copy
// of the sheet's, which its cells are filed through from then on and which
// follows every later whole-row shift too. Columns shifted in a band of a
// few rows likewise give those rows column maps of their own; the maps of
// one kind are settled before the other kind is made.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "types/address.h"
#include "types/line_map.h"
#include "types/variant.h"

namespace morvane {

class CellMap {
public:
    using key_type = CellPos;
    using mapped_type = CellContent;
    using value_type = std::pair<const CellPos, CellContent>;
    using iterator = std::vector<value_type>::iterator;
    using const_iterator = std::vector<value_type>::const_iterator;

    CellMap() = default;
    CellMap(std::initializer_list<value_type> items) {
        for (const auto& item : items) try_emplace(item.first, item.second);
    }

    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    void clear() {
        entries_.clear();
        slots_.clear();
        tombs_ = 0;
        rows_.clear();
        cols_.clear();
        own_.clear();
        mapped_ = false;
        max_row_ = max_col_ = 0;
    }
    void reserve(size_t n);

    // Walking the cells files each under its sheet row first (settle),
    // which moves no entry: end() is the same before and after.
    iterator begin() {
        settle();
        return entries_.begin();
    }
    iterator end() { return entries_.end(); }
    const_iterator begin() const {
        settle();
        return entries_.begin();
    }
    const_iterator end() const { return entries_.end(); }

    iterator find(CellPos key) {
        uint32_t idx = lookup(filed(key));
        return entries_.begin() + (idx == kEmpty ? entries_.size() : idx);
    }
    const_iterator find(CellPos key) const {
        uint32_t idx = lookup(filed(key));
        return entries_.begin() + (idx == kEmpty ? entries_.size() : idx);
    }
    bool contains(CellPos key) const { return lookup(filed(key)) != kEmpty; }
    // Asks the memory for the index slot `key` starts at: a loop that knows
    // its next cells early finds them without waiting on each.
    void prefetch(CellPos key) const {
        if (!slots_.empty()) __builtin_prefetch(&slots_[hash(filed(key)) & mask()]);
    }
    // Asks for the entry the slot of `key` names, once the slot is at hand.
    void prefetch_entry(CellPos key) const {
        if (slots_.empty()) return;
        const uint32_t idx = slots_[hash(filed(key)) & mask()];
        if (idx < kGone) __builtin_prefetch(&entries_[idx]);
    }
    size_t count(CellPos key) const { return contains(key) ? 1 : 0; }

    // Calls fn(const CellContent&) for every stored cell of sheet row `row`
    // from column `c1` to `c2`, left to right, until fn returns false (then
    // false). A row's cells sit in neighbouring index slots: the walk hashes
    // the row once and reads the index in order.
    template <class Fn>
    bool for_each_in_row(uint32_t row, uint32_t c1, uint32_t c2, Fn&& fn) const {
        if (slots_.empty()) return true;
        if (mapped_) [[unlikely]] {
            for (uint64_t c = c1; c <= c2; ++c)
                if (auto it = find(CellPos{row, static_cast<uint32_t>(c)}); it != entries_.end() && !fn(it->second))
                    return false;
            return true;
        }
        const uint64_t base = hash(CellPos{row, 0});
        const size_t m = mask();
        for (uint64_t c = c1; c <= c2; ++c) {
            // Both halves of the position compared at once.
            const uint64_t key = std::bit_cast<uint64_t>(CellPos{row, static_cast<uint32_t>(c)});
            for (size_t i = (base + c) & m;; i = (i + 1) & m) {
                const uint32_t idx = slots_[i];
                if (idx == kEmpty) break;
                if (idx == kGone) continue;
                const value_type& e = entries_[idx];
                if (std::bit_cast<uint64_t>(e.first) == key) {
                    if (!fn(e.second)) return false;
                    break;
                }
            }
        }
        return true;
    }

    // Inserts (`insert`) or deletes `count` whole rows (columns, when
    // `columns`) from row `at`: the cells of deleted rows go, and every row
    // below moves by `count`. False, with nothing changed, when an insert
    // would push a cell past the sheet's last row.
    bool shift_lines(bool columns, uint32_t at, uint32_t count, bool insert);
    bool shift_rows(uint32_t at, uint32_t count, bool insert) { return shift_lines(false, at, count, insert); }
    // Inserts or deletes `count` rows from row `at` in columns `lo` to `hi`
    // alone (columns from column `at` in rows `lo` to `hi`, when `columns`):
    // the band's cells of deleted lines go, the band's cells past them move
    // by `count`, no other cell moves. False, with nothing changed, when it
    // leaves the move to the caller: a band wider than kBandLines, or an
    // insert that might push a cell past the sheet's edge.
    bool shift_band(bool columns, uint32_t at, uint32_t count, bool insert, uint32_t lo, uint32_t hi);
    // The widest band shift_band takes, and how many lines may hold a map
    // of their own (past it, the filing is settled first). Each map costs
    // every whole-line shift along it an update: past kOwnMapsShifted maps,
    // such a shift settles the filing first instead.
    static constexpr uint32_t kBandLines = 64;
    static constexpr size_t kOwnMaps = 1024;
    static constexpr size_t kOwnMapsShifted = 64;

    template <class... Args>
    std::pair<iterator, bool> try_emplace(CellPos key, Args&&... args);
    std::pair<iterator, bool> emplace(CellPos key, CellContent value) { return try_emplace(key, std::move(value)); }
    std::pair<iterator, bool> insert_or_assign(CellPos key, CellContent value) {
        auto [it, inserted] = try_emplace(key);
        it->second = std::move(value);
        return {it, inserted};
    }
    CellContent& operator[](CellPos key) { return try_emplace(key).first->second; }
    // The cell at `key`, which must be present.
    CellContent& at(CellPos key) { return find(key)->second; }
    const CellContent& at(CellPos key) const { return find(key)->second; }

    // The part of `area` (normalised) inside the rows and columns cells were
    // put in, first corner kept; an empty range (last before first) when
    // none is: a walk of whole lines costs the lines' stored extent.
    CellRange within_bounds(const CellRange& area) const {
        return {area.first, {std::min(area.last.row, max_row_), std::min(area.last.col, max_col_)}};
    }
    // Removes the cell at `key`; the last entry takes its place in the order.
    size_t erase(CellPos key) { return erase_filed(filed(key)); }
    // Removes every cell for which pred(entry) holds; returns how many.
    template <class Pred>
    size_t erase_if(Pred pred) {
        settle();
        std::vector<CellPos> doomed;
        for (const auto& entry : entries_)
            if (pred(entry)) doomed.push_back(entry.first);
        return erase_all_filed(doomed);
    }

    friend bool operator==(const CellMap& a, const CellMap& b);

private:
    static constexpr uint32_t kEmpty = 0xFFFFFFFFu;
    // A slot whose entry was erased: probes pass over it, an insert may
    // take it. Erasing marks the slot instead of moving the rest of its
    // probe run back, which on a wide sheet (rows of neighbouring slots
    // packed into long runs) cost the run, not the cell.
    static constexpr uint32_t kGone = 0xFFFFFFFEu;
    static constexpr size_t kNoSlot = ~size_t{0};

    // Row neighbours land in neighbouring slots; rows are spread by the top
    // bits of a multiplicative hash (as many as the index has), which spaces
    // consecutive rows evenly over the whole index: on a wide sheet their
    // runs of slots do not pile into long probe chains.
    uint64_t hash(CellPos p) const { return ((uint64_t{p.row} * 0x9E3779B97F4A7C15ULL) >> shift_) + p.col; }
    size_t mask() const { return slots_.size() - 1; }
    uint32_t lookup(CellPos key) const {
        const size_t slot = find_slot(key);
        return slot == kNoSlot ? kEmpty : slots_[slot];
    }
    // The slot whose entry is at `key`, or kNoSlot.
    size_t find_slot(CellPos key) const {
        if (slots_.empty()) return kNoSlot;
        for (size_t i = hash(key) & mask();; i = (i + 1) & mask()) {
            uint32_t idx = slots_[i];
            if (idx == kEmpty) return kNoSlot;
            if (idx != kGone && entries_[idx].first == key) return i;
        }
    }
    // The slot that holds entry `idx` (which must be present).
    size_t slot_of(CellPos key, uint32_t idx) const {
        size_t i = hash(key) & mask();
        while (slots_[i] != idx) i = (i + 1) & mask();
        return i;
    }
    void grow();
    // Files every entry in the index again, which is `slots` long.
    void refile(size_t slots) const;
    size_t erase_filed(CellPos key);
    // Asks for both ends of entry `idx`, which may straddle two cache lines.
    void prefetch_whole(uint32_t idx) const {
        __builtin_prefetch(&entries_[idx]);
        __builtin_prefetch(reinterpret_cast<const char*>(&entries_[idx] + 1) - 1);
    }
    // Marks slot `hole` erased; returns the entry it named.
    uint32_t release(size_t hole);
    // The last entry fills the gap of erased entry `idx`.
    void fill_gap(uint32_t idx);
    // Removes the cells filed at `keys` (those present); returns how many.
    // The index slots and entries of keys a few on, and the slots of the
    // last entries, which fill the gaps, are asked for early: the cells of a
    // deleted column, far apart in the index, are not waited on one by one.
    size_t erase_all_filed(const std::vector<CellPos>& keys);

    // The position `key` (a sheet position) is filed under.
    CellPos filed(CellPos key) const {
        if (!mapped_) [[likely]]
            return key;
        return filed_mapped(key);
    }
    // Kept apart so that every look-up of an unmapped sheet inlines the one test.
    [[gnu::noinline]] CellPos filed_mapped(CellPos key) const {
        if (own_.empty()) [[likely]]
            return CellPos{through(rows_, key.row), through(cols_, key.col)};
        if (own_cols_) {
            const uint32_t row = through(rows_, key.row);
            return CellPos{row, through(own_of(row, cols_), key.col)};
        }
        const uint32_t col = through(cols_, key.col);
        return CellPos{through(own_of(col, rows_), key.row), col};
    }
    static uint32_t through(const LineMap& map, uint32_t line) { return map.empty() ? line : map.filed(line); }
    // The map of the line across filed under `line`: its own, else `shared`.
    const LineMap& own_of(uint32_t line, const LineMap& shared) const {
        if (own_.empty()) [[likely]]
            return shared;
        auto it =
            std::lower_bound(own_.begin(), own_.end(), line, [](const OwnMap& o, uint32_t x) { return o.line < x; });
        return it != own_.end() && it->line == line ? it->map : shared;
    }
    // The map the filed line `across` files the lines along `columns`
    // (columns when true) through.
    const LineMap& along_map(bool columns, uint32_t across) const {
        const LineMap& shared = columns ? cols_ : rows_;
        return own_cols_ == columns ? own_of(across, shared) : shared;
    }
    // Files every cell under its sheet row again; the row maps go.
    void settle() const;

    // Mutable so that a const walk can settle the filing first: the
    // entries stay where they are, only their keys and slots change.
    mutable std::vector<value_type> entries_;
    mutable std::vector<uint32_t> slots_;  // entry index, kEmpty or kGone; at most half not empty
    mutable size_t tombs_ = 0;             // slots holding kGone
    mutable unsigned shift_ = 63;          // 64 less the bits of an index slot number
    // The row and column maps; empty when each line is filed under itself.
    mutable LineMap rows_{kMaxRow};
    mutable LineMap cols_{kMaxCol};
    // The lines (by filed line) whose cells are filed through a map of their
    // own, in the order of their filed line: columns with row maps, or rows
    // with column maps when `own_cols_`.
    struct OwnMap {
        uint32_t line;
        LineMap map;
    };
    mutable std::vector<OwnMap> own_;
    mutable bool own_cols_ = false;
    // Any map holds runs: the one test a look-up pays when none does.
    mutable bool mapped_ = false;
    // Bounds on the rows (sheet rows) and columns cells were put in.
    uint32_t max_row_ = 0;
    uint32_t max_col_ = 0;
};

template <class... Args>
std::pair<CellMap::iterator, bool> CellMap::try_emplace(CellPos at, Args&&... args) {
    if ((entries_.size() + tombs_ + 1) * 2 > slots_.size()) grow();
    const CellPos key = filed(at);
    size_t i = hash(key) & mask();
    size_t gone = kNoSlot;
    for (;; i = (i + 1) & mask()) {
        uint32_t idx = slots_[i];
        if (idx == kEmpty) break;
        if (idx == kGone) {
            if (gone == kNoSlot) gone = i;
        } else if (entries_[idx].first == key) {
            return {entries_.begin() + idx, false};
        }
    }
    if (gone != kNoSlot) {
        i = gone;
        --tombs_;
    }
    slots_[i] = static_cast<uint32_t>(entries_.size());
    max_row_ = std::max(max_row_, at.row);
    max_col_ = std::max(max_col_, at.col);
    entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                          std::forward_as_tuple(std::forward<Args>(args)...));
    return {entries_.end() - 1, true};
}

template <class Pred>
size_t erase_if(CellMap& map, Pred pred) {
    return map.erase_if(std::move(pred));
}

// The workbook's sheets by lower-case name.
using SheetMap = std::unordered_map<std::string, CellMap>;

}  // namespace morvane
