/*
 * Keeps a LineMap's runs in blocks whose first rows count on from 1. Each edit first splits runs
 * so that the edited rows start and end on run borders (split). It then drops the runs in the way
 * (remove), renumbers the blocks and places a run of fresh ids. balance cuts a block that grows
 * past twice kBlockRuns runs. A look-up (filed, locate) binary-searches the blocks and then the
 * block's runs. Back re-sorts every run by filed id to go the other way.
 */
#include "types/line_map.h"

#include <algorithm>
#include <utility>

namespace morvane {

// Built only on the first edit: one run files sheet rows 1 to lines_ under themselves, so an
// untouched map stays empty and filed answers without a search.
void LineMap::start() {
    if (!blocks_.empty()) return;
    blocks_.push_back(Block{1, lines_, {Run{0, lines_, 1}}});
    runs_ = 1;
}

// Both searches take the last element starting at or before `row`: first the block, then the run
// within it, by its row relative to the block's first.
std::pair<size_t, size_t> LineMap::locate(uint32_t row) const {
    auto b =
        std::upper_bound(blocks_.begin(), blocks_.end(), row, [](uint32_t r, const Block& x) { return r < x.first; });
    if (b != blocks_.begin()) --b;
    const uint32_t rel = row - b->first;
    auto r = std::upper_bound(b->runs.begin(), b->runs.end(), rel, [](uint32_t x, const Run& y) { return x < y.row; });
    if (r != b->runs.begin()) --r;
    return {static_cast<size_t>(b - blocks_.begin()), static_cast<size_t>(r - b->runs.begin())};
}

uint32_t LineMap::filed(uint32_t row) const {
    if (blocks_.empty()) return row;
    auto [b, k] = locate(row);
    const Block& block = blocks_[b];
    const Run& run = block.runs[k];
    // Example: a run {row 4, count 7, filed 6} in a block starting at row 1 holds sheet rows 5 to
    // 11, so row 8 is filed under 6 + (8 - 1 - 4) = 9.
    return run.filed + (row - block.first - run.row);
}

void LineMap::rebase(Block& b) {
    uint32_t at = 0;
    for (Run& r : b.runs) {
        r.row = at;
        at += r.count;
    }
    b.rows = at;
}

void LineMap::balance(size_t b) {
    // With more than 2 * kBlockRuns runs, the first kBlockRuns stay and the rest become a new
    // block right after, whose first row follows on from this block's last.
    if (blocks_[b].runs.size() <= 2 * kBlockRuns) return;
    Block tail;
    auto& runs = blocks_[b].runs;
    tail.runs.assign(runs.begin() + static_cast<std::ptrdiff_t>(kBlockRuns), runs.end());
    runs.resize(kBlockRuns);
    rebase(blocks_[b]);
    rebase(tail);
    tail.first = blocks_[b].first + blocks_[b].rows;
    blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(b) + 1, std::move(tail));
}

void LineMap::renumber() {
    std::erase_if(blocks_, [](const Block& b) { return b.runs.empty(); });
    uint32_t first = 1;
    for (Block& b : blocks_) {
        b.first = first;
        first += b.rows;
    }
}

void LineMap::split(uint32_t row) {
    auto [b, k] = locate(row);
    Block& block = blocks_[b];
    Run& run = block.runs[k];
    const uint32_t rel = row - block.first;
    // Already starting here: nothing to cut. Otherwise the run keeps its first `head` rows and a
    // new run, filed `head` further on, takes the rest. For example, {0, 10, 1} cut at relative
    // row 3 gives {0, 3, 1} and {3, 7, 4}.
    if (run.row == rel) return;
    const uint32_t head = rel - run.row;
    const Run tail{rel, run.count - head, run.filed + head};
    run.count = head;
    block.runs.insert(block.runs.begin() + static_cast<std::ptrdiff_t>(k) + 1, tail);
    ++runs_;
    balance(b);
}

void LineMap::remove(uint64_t lo, uint64_t hi) {
    // The runs lie in sheet order, so those to go are one stretch.
    for (size_t b = locate(static_cast<uint32_t>(lo)).first; b < blocks_.size(); ++b) {
        Block& block = blocks_[b];
        // Block first rows are renumbered only afterwards, so every test here measures rows as
        // they stood before the removal; renumber must follow.
        if (block.first >= hi) break;
        const size_t before = block.runs.size();
        std::erase_if(block.runs, [&](const Run& r) {
            const uint64_t at = uint64_t{block.first} + r.row;
            return at >= lo && at < hi;
        });
        runs_ -= before - block.runs.size();
        rebase(block);
    }
}

void LineMap::erase(uint32_t at, uint32_t count) {
    start();
    // Fresh ids are handed out in order, so consecutive deletes take ids that follow on and
    // lengthen one bottom run instead of adding runs.
    const uint32_t fresh = std::exchange(next_fresh_, next_fresh_ + count);
    const uint64_t end = uint64_t{at} + count;
    split(at);
    // When `end` lies past the last row (a delete through the bottom), no second cut is needed:
    // remove takes every run from `at` to the end.
    if (end <= lines_) split(static_cast<uint32_t>(end));
    remove(at, end);
    renumber();
    // Empty rows enter at the bottom, after the last run, or lengthen it.
    if (blocks_.empty()) blocks_.push_back(Block{});
    // When every row was deleted, the empty Block pushed just before (first row 1) receives the
    // fresh rows.
    Block& last = blocks_.back();
    if (!last.runs.empty() && last.runs.back().filed + last.runs.back().count == fresh) {
        last.runs.back().count += count;
    } else {
        last.runs.push_back(Run{last.rows, count, fresh});
        ++runs_;
    }
    last.rows += count;
    balance(blocks_.size() - 1);
}

void LineMap::insert(uint32_t at, uint32_t count) {
    start();
    const uint32_t fresh = std::exchange(next_fresh_, next_fresh_ + count);
    // For example, inserting 3 rows into a sheet of 10 pushes rows 8 to 10 off the bottom; their
    // runs are removed before the new run goes in.
    const uint32_t bottom = lines_ - count + 1;  // the first row pushed off
    split(at);
    if (bottom > at) split(bottom);
    remove(std::max(bottom, at), uint64_t{lines_} + 1);
    renumber();
    // The new run goes where the run now starting at `at` starts, or last.
    size_t b = blocks_.size(), k = 0;
    // If `at` still falls among the remaining rows, the split made a run start there and the new
    // run goes right before it; otherwise the new run is appended after the last run.
    if (!blocks_.empty() && blocks_.back().first + blocks_.back().rows > at) {
        auto [lb, lk] = locate(at);
        b = lb, k = lk;
    }
    if (b == blocks_.size()) {
        if (blocks_.empty()) blocks_.push_back(Block{});
        b = blocks_.size() - 1;
        k = blocks_[b].runs.size();
    }
    Block& block = blocks_[b];
    block.runs.insert(block.runs.begin() + static_cast<std::ptrdiff_t>(k), Run{0, count, fresh});
    ++runs_;
    rebase(block);
    balance(b);
    renumber();
}

std::vector<LineMap::Run> LineMap::all() const {
    std::vector<Run> out;
    out.reserve(runs_);
    for (const Block& b : blocks_)
        for (const Run& r : b.runs) out.push_back(Run{b.first + r.row, r.count, r.filed});
    return out;
}

// Sorted by filed id so that row() can take the last run filed at or before an id.
LineMap::Back::Back(const LineMap& map) : by_filed_(map.all()) { std::ranges::sort(by_filed_, {}, &Run::filed); }

uint32_t LineMap::Back::row(uint32_t filed) const {
    auto run = std::upper_bound(by_filed_.begin(), by_filed_.end(), filed,
                                [](uint32_t x, const Run& r) { return x < r.filed; });
    if (run == by_filed_.begin()) return 0;
    --run;
    // An id before the first run, or past the end of the run it falls after, belongs to no sheet
    // row; 0 says so, as sheet rows count from 1.
    return filed - run->filed < run->count ? run->row + (filed - run->filed) : 0;
}

}  // namespace morvane
