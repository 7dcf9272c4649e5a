// LineMap: which row (or column) a sheet row's cells are filed under, once
// whole rows (columns) were inserted or deleted without renumbering the cells
// (CellMap::shift_rows, shift_cols). It holds runs of sheet lines filed under
// consecutive lines, covering every line of the sheet, in blocks of a bounded
// number of runs: a shift touches one block's runs and each block's first
// line, so a long loop of single-row deletes costs about the square root of
// its runs a shift, and a look-up two binary searches. The comments say rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace morvane {

class LineMap {
public:
    // A run of `count` sheet rows from `row`, filed from `filed` on.
    struct Run {
        uint32_t row;
        uint32_t count;
        uint32_t filed;
    };

    // Over a sheet of `lines` rows; every row is filed under its own number,
    // rows inserted (or entering at the bottom) under ids past every row.
    explicit LineMap(uint32_t lines) : lines_(lines) {}

    // Every row filed under itself.
    bool empty() const { return blocks_.empty(); }
    void clear() {
        blocks_.clear();
        runs_ = 0;
        next_fresh_ = kFirstFresh;
    }
    // How many runs it holds.
    size_t runs() const { return runs_; }

    // The row sheet row `row` is filed under.
    uint32_t filed(uint32_t row) const;

    // Deletes `count` rows from `at`: the rows below move up, and as many
    // empty rows, filed under fresh ids, enter at the sheet's last row.
    void erase(uint32_t at, uint32_t count);
    // Inserts `count` rows at `at`, filed under fresh ids; the rows pushed
    // past the sheet's last row go.
    void insert(uint32_t at, uint32_t count);
    // Fresh ids (past every sheet row) remain for `count` more rows.
    bool room_for(uint32_t count) const { return uint64_t{next_fresh_} + count <= UINT32_MAX; }

    // Every run, in the order of the sheet's rows.
    std::vector<Run> all() const;

    // The way back from a filed row to the sheet row it is filed for.
    class Back {
    public:
        explicit Back(const LineMap& map);
        // The sheet row filed under `filed`; 0 when none is (a deleted row,
        // or one pushed off the sheet).
        uint32_t row(uint32_t filed) const;

    private:
        std::vector<Run> by_filed_;
    };

private:
    // Runs whose `row` counts from the block's first row (the first run's is 0).
    struct Block {
        uint32_t first = 1;
        uint32_t rows = 0;
        std::vector<Run> runs;
    };
    static constexpr size_t kBlockRuns = 128;

    // The block and the run holding sheet row `row`.
    std::pair<size_t, size_t> locate(uint32_t row) const;
    // Makes a run start at `row` (at most the last row).
    void split(uint32_t row);
    // Removes the runs starting from `lo` to before `hi`.
    void remove(uint64_t lo, uint64_t hi);
    // Sets each run's row from the counts before it, and the block's rows.
    static void rebase(Block& b);
    // Halves block `b` when it holds too many runs.
    void balance(size_t b);
    // Drops empty blocks and sets every block's first row.
    void renumber();

    void start();

    static constexpr uint32_t kFirstFresh = 0x80000000u;

    uint32_t lines_;
    std::vector<Block> blocks_;
    size_t runs_ = 0;
    uint32_t next_fresh_ = kFirstFresh;
};

}  // namespace morvane
