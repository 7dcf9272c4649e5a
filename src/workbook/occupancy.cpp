#include "workbook/occupancy.h"

#include <algorithm>
#include <iterator>

namespace morvane {

namespace {

// Cells a search may look at again beyond what the sheet holds before a
// rebuild is cheaper.
constexpr uint64_t kMargin = 4096;

}  // namespace

void Occupancy::note_built(const CellRange& changed, size_t sheet_size) {
    const CellRange area = changed.normalised();
    // A loop down a column (or along a row), or at one cell, notes one area.
    if (!pending_.empty()) {
        CellRange& last = pending_.back();
        if (area == last) return;
        if (area.first.col == last.first.col && area.last.col == last.last.col &&
            uint64_t{area.first.row} == uint64_t{last.last.row} + 1) {
            last.last.row = area.last.row;
        } else if (area.first.row == last.first.row && area.last.row == last.last.row &&
                   uint64_t{area.first.col} == uint64_t{last.last.col} + 1) {
            last.last.col = area.last.col;
        } else {
            pending_.push_back(area);
        }
    } else {
        pending_.push_back(area);
    }
    pending_cells_ += area.cell_count();
    if (pending_cells_ > sheet_size + kMargin) drop();
}

const Occupancy::Both& Occupancy::current(const CellMap& cells, int need) {
    if (stale_ || (dropped_ & need)) {
        rebuild(cells);
        return index_;
    }
    for (const CellRange& area : pending_)
        for (uint64_t r = area.first.row; r <= area.last.row; ++r)
            for (uint64_t c = area.first.col; c <= area.last.col; ++c) {
                const auto row = static_cast<uint32_t>(r), col = static_cast<uint32_t>(c);
                auto it = cells.find(CellPos{row, col});
                const bool rows = !(dropped_ & kRows), cols = !(dropped_ & kCols);
                if (it != cells.end() && !it->second.value.is_empty()) {
                    if (rows) add(index_.rows, row, col);
                    if (cols) add(index_.cols, col, row);
                } else {
                    if (rows) remove(index_.rows, row, col);
                    if (cols) remove(index_.cols, col, row);
                }
            }
    pending_.clear();
    pending_cells_ = 0;
    return index_;
}

void Occupancy::rebuild(const CellMap& cells) {
    // Members by line, sorted, then each line's runs from its sorted members.
    std::unordered_map<uint32_t, std::vector<uint32_t>> by_row, by_col;
    for (const auto& [pos, cell] : cells) {
        if (cell.value.is_empty()) continue;
        by_row[pos.row].push_back(pos.col);
        by_col[pos.col].push_back(pos.row);
    }
    auto runs_of = [](std::unordered_map<uint32_t, std::vector<uint32_t>>& members, Lines& lines) {
        lines.clear();
        for (auto& [line, list] : members) {
            std::sort(list.begin(), list.end());
            Runs& runs = lines[line];
            for (size_t i = 0; i < list.size();) {
                size_t j = i;
                while (j + 1 < list.size() && list[j + 1] == list[j] + 1) ++j;
                runs.emplace_hint(runs.end(), list[i], list[j]);
                i = j + 1;
            }
        }
    };
    runs_of(by_row, index_.rows);
    runs_of(by_col, index_.cols);
    stale_ = false;
    dropped_ = 0;
    pending_.clear();
    pending_cells_ = 0;
}

void Occupancy::add(Runs& runs, uint32_t first, uint32_t last) {
    // Every run that overlaps or touches [first, last] joins it.
    auto it = runs.upper_bound(first);
    if (it != runs.begin() && uint64_t{std::prev(it)->second} + 1 >= first) --it;
    while (it != runs.end() && it->first <= uint64_t{last} + 1) {
        first = std::min(first, it->first);
        last = std::max(last, it->second);
        it = runs.erase(it);
    }
    runs.emplace_hint(it, first, last);
}

std::vector<Occupancy::Span> Occupancy::take(Runs& runs, uint32_t lo, uint32_t hi) {
    std::vector<Span> out;
    auto it = runs.upper_bound(lo);
    if (it != runs.begin() && std::prev(it)->second >= lo) --it;
    std::vector<Span> kept;  // the parts of cut runs outside [lo, hi]
    while (it != runs.end() && it->first <= hi) {
        const auto [first, last] = *it;
        out.emplace_back(std::max(first, lo), std::min(last, hi));
        if (first < lo) kept.emplace_back(first, lo - 1);
        if (last > hi) kept.emplace_back(hi + 1, last);
        it = runs.erase(it);
    }
    for (const auto& [first, last] : kept) runs.emplace(first, last);
    return out;
}

void Occupancy::remove(Lines& lines, uint32_t line, uint32_t member) {
    auto at = lines.find(line);
    if (at == lines.end()) return;
    (void)take(at->second, member, member);
    if (at->second.empty()) lines.erase(at);
}

void Occupancy::shift(bool columns, bool insert, uint32_t at, uint32_t count, uint32_t band_lo, uint32_t band_hi) {
    if (stale_) return;
    // Moving the runs visits every line across the move: past a few
    // thousand, that half is dropped (built again by the next search that
    // needs it), since a loop of deletes after one End search may never
    // search across again; the lines along the move, few, still move.
    const int across_half = columns ? kCols : kRows;
    if (!(dropped_ & across_half) && (columns ? index_.cols : index_.rows).size() > kMaxLinesMoved) {
        dropped_ |= across_half;
        (columns ? index_.cols : index_.rows).clear();
    }
    if (dropped_ == (kRows | kCols)) {
        drop();
        return;
    }
    const uint64_t end = uint64_t{at} + count;  // one past the block
    // Where a span at or past `at` goes; an empty span when deleted.
    auto moved = [&](Span s) -> Span {
        if (insert) return {s.first + count, s.second + count};
        if (s.second < end) return {1, 0};
        return {static_cast<uint32_t>(std::max<uint64_t>(s.first, end) - count), s.second - count};
    };
    // Lines along the move (columns for a row move): each in the band moves
    // its members from `at` on.
    Lines& along = columns ? index_.rows : index_.cols;
    for (auto it = along.begin(); it != along.end();) {
        if (it->first < band_lo || it->first > band_hi) {
            ++it;
            continue;
        }
        for (Span s : take(it->second, at, UINT32_MAX))
            if (Span to = moved(s); to.first <= to.second) add(it->second, to.first, to.second);
        it = it->second.empty() ? along.erase(it) : std::next(it);
    }
    // Lines across it (rows for a row move): from `at` on, each hands the
    // band's members to the line it moves to, all taken out before any goes
    // back. A line wholly inside the band moves whole.
    if (dropped_ & across_half) return;
    Lines& across = columns ? index_.cols : index_.rows;
    std::vector<Lines::node_type> whole;
    std::vector<std::pair<uint32_t, std::vector<Span>>> parts;
    for (auto it = across.begin(); it != across.end();) {
        const Runs& runs = it->second;
        if (it->first < at) {
            ++it;
        } else if (runs.begin()->first >= band_lo && std::prev(runs.end())->second <= band_hi) {
            auto next = std::next(it);
            whole.push_back(across.extract(it));
            it = next;
        } else {
            auto taken = take(it->second, band_lo, band_hi);
            if (!taken.empty()) parts.emplace_back(it->first, std::move(taken));
            it = it->second.empty() ? across.erase(it) : std::next(it);
        }
    }
    for (auto& node : whole) {
        const Span to = moved({node.key(), node.key()});
        if (to.first > to.second) continue;
        node.key() = to.first;
        auto placed = across.insert(std::move(node));
        if (!placed.inserted)
            for (const auto& [first, last] : placed.node.mapped()) add(placed.position->second, first, last);
    }
    for (auto& [line, spans] : parts) {
        const Span to = moved({line, line});
        if (to.first > to.second) continue;
        Runs& runs = across[to.first];
        for (const auto& [first, last] : spans) add(runs, first, last);
    }
}

uint32_t Occupancy::run_end(const Lines& lines, uint32_t line, uint32_t start) {
    auto at = lines.find(line);
    if (at == lines.end()) return start;
    auto next = at->second.upper_bound(start);
    if (next == at->second.begin()) return start;
    const uint32_t last = std::prev(next)->second;
    return last >= start ? last + 1 : start;
}

uint32_t Occupancy::last_member(const Lines& lines, uint32_t line, uint32_t bound) {
    auto at = lines.find(line);
    if (at == lines.end()) return 1;
    auto next = at->second.upper_bound(bound);
    if (next == at->second.begin()) return 1;
    return std::min(std::prev(next)->second, bound);
}

uint32_t Occupancy::end_move(const Lines& lines, uint32_t line, uint32_t from, bool forward, uint32_t edge) {
    if (from == edge) return from;
    auto at = lines.find(line);
    if (at == lines.end()) return edge;
    const Runs& runs = at->second;
    // The run holding `from`, if any.
    auto holder = runs.upper_bound(from);
    const bool held = holder != runs.begin() && std::prev(holder)->second >= from;
    if (forward) {
        if (held && std::prev(holder)->second > from) return std::prev(holder)->second;
        // The first member past `from`: the first run starting after it.
        return holder == runs.end() ? edge : holder->first;
    }
    if (held && std::prev(holder)->first < from) return std::prev(holder)->first;
    // The last member before `from`: the last run starting before it.
    auto before = runs.lower_bound(from);
    return before == runs.begin() ? edge : std::prev(before)->second;
}

std::optional<CellRange> Occupancy::bounds(const CellMap& cells) {
    const Both& both = current(cells, 0);
    const bool by_cols = (dropped_ & kRows) || (!(dropped_ & kCols) && both.cols.size() <= both.rows.size());
    const Lines& lines = by_cols ? both.cols : both.rows;
    if (lines.empty()) return std::nullopt;
    uint32_t line_lo = UINT32_MAX, line_hi = 0, member_lo = UINT32_MAX, member_hi = 0;
    for (const auto& [line, runs] : lines) {
        line_lo = std::min(line_lo, line);
        line_hi = std::max(line_hi, line);
        member_lo = std::min(member_lo, runs.begin()->first);
        member_hi = std::max(member_hi, std::prev(runs.end())->second);
    }
    if (by_cols) return CellRange{{member_lo, line_lo}, {member_hi, line_hi}};
    return CellRange{{line_lo, member_lo}, {line_hi, member_hi}};
}

}  // namespace morvane
