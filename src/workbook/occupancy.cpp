#include "workbook/occupancy.h"

#include <algorithm>
#include <iterator>

namespace morvane {

namespace {

// Cells a search may look at again beyond what the sheet holds before a
// rebuild is cheaper.
constexpr uint64_t kMargin = 4096;

}  // namespace

void Occupancy::note(const CellRange& changed, size_t sheet_size) {
    if (stale_) return;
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

const Occupancy::Both& Occupancy::current(const CellMap& cells) {
    if (stale_) {
        rebuild(cells);
        return index_;
    }
    for (const CellRange& area : pending_)
        for (uint64_t r = area.first.row; r <= area.last.row; ++r)
            for (uint64_t c = area.first.col; c <= area.last.col; ++c) {
                const auto row = static_cast<uint32_t>(r), col = static_cast<uint32_t>(c);
                auto it = cells.find(CellPos{row, col});
                if (it != cells.end() && !it->second.value.is_empty()) {
                    add(index_.rows, row, col);
                    add(index_.cols, col, row);
                } else {
                    remove(index_.rows, row, col);
                    remove(index_.cols, col, row);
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
    pending_.clear();
    pending_cells_ = 0;
}

void Occupancy::add(Lines& lines, uint32_t line, uint32_t member) {
    Runs& runs = lines[line];
    auto next = runs.upper_bound(member);
    const bool joins_next = next != runs.end() && next->first == uint64_t{member} + 1;
    if (next != runs.begin()) {
        auto prev = std::prev(next);
        if (prev->second >= member) return;
        if (uint64_t{prev->second} + 1 == member) {
            prev->second = joins_next ? next->second : member;
            if (joins_next) runs.erase(next);
            return;
        }
    }
    if (joins_next) {
        const uint32_t last = next->second;
        runs.emplace_hint(runs.erase(next), member, last);
        return;
    }
    runs.emplace_hint(next, member, member);
}

void Occupancy::remove(Lines& lines, uint32_t line, uint32_t member) {
    auto at = lines.find(line);
    if (at == lines.end()) return;
    Runs& runs = at->second;
    auto next = runs.upper_bound(member);
    if (next == runs.begin()) return;
    auto run = std::prev(next);
    const uint32_t first = run->first, last = run->second;
    if (last < member) return;
    if (first == member)
        runs.erase(run);
    else
        run->second = member - 1;
    if (last > member) runs.emplace_hint(next, member + 1, last);
    if (runs.empty()) lines.erase(at);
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

}  // namespace morvane
