// Formulas of a sheet and their recalculation: which cells each formula
// reads (as rectangles, so a whole-sheet range costs nothing), the
// evaluation order over a list of formulas (Kahn's, with cycles found and
// placed after what they read), and `SheetFormulas`, the per-sheet record of
// formula cells that knows which formulas a changed cell reaches and brings
// exactly those up to date when their values are next read.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "formula/ast.h"
#include "formula/eval.h"
#include "formula/lookup_index.h"
#include "types/cell_map.h"
#include "types/result.h"
#include "workbook/sheet_rows.h"

namespace morvane::vm {

// One formula of a recalculation pass, at its cell, with its parsed tree.
struct FormulaEntry {
    uint32_t row;
    uint32_t col;
    std::shared_ptr<const FormulaExpr> tree;
    // Reads cells it does not name (INDIRECT, OFFSET) or changes on its own
    // (RAND, NOW): ordered after the formulas that are ready with it.
    bool dynamic = false;
    // The rectangles it reads, when already known (the tree may then be
    // null); else taken from the tree.
    const std::vector<CellRange>* reads = nullptr;
};

// The cells `expr` reads, as normalised rectangles: a reference is a 1x1
// rectangle and a range its rectangle, whichever corner is written first. A
// reference that only gives a position (ROW(A1), ROWS(A1:A9), the base of
// OFFSET) reads nothing.
std::vector<CellRange> extract_cell_refs(const FormulaExpr& expr);

// True when the formula reads cells it does not name, or its value changes
// without any cell changing.
bool is_dynamic(const FormulaExpr& expr);
// True when its value changes without any cell changing (RAND, NOW...).
bool is_volatile(const FormulaExpr& expr);
// True when its value may depend on more than the values its references
// read: a position (ROW, CELL...), a formula text, cells found while running.
bool sees_places(const FormulaExpr& expr);

struct EvalOrder {
    // Indices into the formula list: each formula after the formula cells it
    // reads, ties in list order (first-in, first-out), dynamic formulas after
    // the others that are ready; formulas on a cycle or reading one follow,
    // each after what it reads outside its cycle.
    std::vector<uint32_t> order;
    // By index: the formula reads itself, directly or through others.
    std::vector<bool> on_cycle;
    // When no formula is dynamic or on a cycle, any order that puts each
    // after what it reads gives the same values: this one takes the
    // formulas in list order, each after what it reads (depth first), so
    // that neighbouring formulas run together while their cells are still
    // in the cache, not a wave of each dependency level across the whole
    // sheet. Empty otherwise.
    std::vector<uint32_t> local;
    // The order a pass runs the formulas in.
    const std::vector<uint32_t>& run_order() const { return local.empty() ? order : local; }
};

// Fails only when `interrupt` says stop.
// `local` is made for lists of at least `local_from` formulas: a shorter
// list stays in the cache whatever its order.
inline constexpr size_t kLocalOrderFrom = 1024;
Result<EvalOrder> topo_sort_formulas(std::span<const FormulaEntry> formulas, eval::InterruptCheck interrupt = {},
                                     size_t local_from = kLocalOrderFrom);

// Turns a formula's evaluation, in place, into the value its cell keeps: a
// blank shows as 0, and a failure that describes the value becomes an error
// value (the one it names, else #VALUE!). Failures that stop the whole run
// (an interrupt, a bound of the evaluation) stay failures.
void settle_cell_value(Result<Variant>& result, const eval::EvalCtx& ctx);

// Which formulas read a cell: every formula's rectangles, filed in a grid
// whose cell size fits the rectangle, so finding the readers of one cell
// costs a lookup per size in use.
class ReaderIndex {
public:
    void insert(const CellRange& rect, uint32_t id);
    // Removes every rectangle of the ids marked in `dead` (indexed by id), in
    // one pass over all that is filed: a rectangle is not found by itself,
    // since a coarse grid cell may hold most of them.
    void erase_ids(const std::vector<bool>& dead);
    void clear();
    // Calls fn(id) for each rectangle holding `p` (an id may come twice).
    template <class Fn>
    void for_each_reader(CellPos p, Fn&& fn) const;
    // Calls fn(id) for each rectangle meeting `r` (an id may come more than once).
    template <class Fn>
    void for_each_overlapping(const CellRange& r, Fn&& fn) const;

private:
    struct Item {
        CellRange rect;
        uint32_t id;
    };
    static constexpr int kRowLevels = 21;  // 2^20 rows
    static constexpr int kColLevels = 15;  // 2^14 columns
    static uint64_t key(int a, int b, uint64_t br, uint64_t bc) {
        return static_cast<uint64_t>(a) | (static_cast<uint64_t>(b) << 5) | (br << 9) | (bc << 29);
    }
    void count_level(int a, int b, int delta);

    // The buckets by key, in open addressing with linear probing, at most
    // half full: a change that reaches no formula still looks up every level
    // in use, and a chained map pays a pointer chase for each.
    struct Bucket {
        uint64_t key;
        std::vector<Item> items;
    };
    static constexpr uint64_t kNoKey = UINT64_MAX;  // key() stays below 2^44
    static size_t home(uint64_t k, size_t mask) {
        return static_cast<size_t>((k * 0x9E3779B97F4A7C15ULL) >> 32) & mask;
    }
    const std::vector<Item>* find(uint64_t k) const {
        if (buckets_.empty()) return nullptr;
        const size_t mask = buckets_.size() - 1;
        for (size_t i = home(k, mask);; i = (i + 1) & mask) {
            if (buckets_[i].key == k) return &buckets_[i].items;
            if (buckets_[i].key == kNoKey) return nullptr;
        }
    }
    // The bucket of `k`, made empty when absent.
    std::vector<Item>& bucket(uint64_t k);

    std::vector<Bucket> buckets_;
    size_t bucket_count_ = 0;
    uint32_t level_use_[kRowLevels][kColLevels] = {};
    // The levels with at least one rectangle, as (a, b).
    std::vector<std::pair<uint8_t, uint8_t>> levels_;
};

template <class Fn>
void ReaderIndex::for_each_reader(CellPos p, Fn&& fn) const {
    const uint64_t r = p.row - uint64_t{1}, c = p.col - uint64_t{1};
    for (auto [a, b] : levels_) {
        const std::vector<Item>* items = find(key(a, b, r >> a, c >> b));
        if (!items) continue;
        for (const Item& item : *items)
            if (item.rect.contains(p)) fn(item.id);
    }
}

template <class Fn>
void ReaderIndex::for_each_overlapping(const CellRange& r, Fn&& fn) const {
    auto meets = [&](const CellRange& x) {
        return x.first.row <= r.last.row && r.first.row <= x.last.row && x.first.col <= r.last.col &&
               r.first.col <= x.last.col;
    };
    const uint64_t r1 = r.first.row - uint64_t{1}, r2 = r.last.row - uint64_t{1};
    const uint64_t c1 = r.first.col - uint64_t{1}, c2 = r.last.col - uint64_t{1};
    bool scan_all = false;
    for (auto [a, b] : levels_) {
        const uint64_t rows = (r2 >> a) - (r1 >> a) + 1, cols = (c2 >> b) - (c1 >> b) + 1;
        if (rows * cols > 64) {
            scan_all = true;
            continue;
        }
        for (uint64_t br = r1 >> a; br <= r2 >> a; ++br)
            for (uint64_t bc = c1 >> b; bc <= c2 >> b; ++bc) {
                const std::vector<Item>* items = find(key(a, b, br, bc));
                if (!items) continue;
                for (const Item& item : *items)
                    if (meets(item.rect)) fn(item.id);
            }
    }
    // A wide area over fine levels: every filed rectangle is cheaper to test
    // than every grid cell of the area.
    if (scan_all)
        for (const Bucket& bucket : buckets_)
            for (const Item& item : bucket.items)
                if (meets(item.rect)) fn(item.id);
}

// Formula ids by cell position, in open addressing with linear probing, at
// most half full: every stored formula and every changed cell asks, and a
// chained map pays a pointer chase for each.
class PosIds {
public:
    static constexpr uint32_t kNone = UINT32_MAX;  // no formula id reaches it

    // The id at `p`, or kNone.
    uint32_t find(CellPos p) const {
        if (slots_.empty()) return kNone;
        const size_t mask = slots_.size() - 1;
        for (size_t i = home(p, mask);; i = (i + 1) & mask) {
            const Slot& s = slots_[i];
            if (s.id == kNone || s.pos == p) return s.id;
        }
    }
    void set(CellPos p, uint32_t id);
    void erase(CellPos p);
    void clear() {
        slots_.clear();
        count_ = 0;
    }
    size_t size() const { return count_; }
    // Calls fn(pos, id) for every entry, in no particular order.
    template <class Fn>
    void for_each(Fn&& fn) const {
        for (const Slot& s : slots_)
            if (s.id != kNone) fn(s.pos, s.id);
    }

private:
    struct Slot {
        CellPos pos;
        uint32_t id;
    };
    static size_t home(CellPos p, size_t mask) {
        uint64_t h = ((uint64_t{p.row} << 32) | p.col) * 0x9E3779B97F4A7C15ULL;
        return static_cast<size_t>(h ^ (h >> 32)) & mask;
    }

    std::vector<Slot> slots_;
    size_t count_ = 0;
};

}  // namespace morvane::vm

namespace morvane {

// The box around nothing, which any rectangle widens to itself.
inline constexpr CellRange kNoBox{{UINT32_MAX, UINT32_MAX}, {0, 0}};

// What the results of a workbook's formula cells hold together, in list
// elements, a text counting one for every kKeptTextBytes (each cell's own
// bound is eval::kMaxArrayElements): a formula whose result would go past it
// fails.
inline constexpr uint64_t kMaxKeptElements = 20'000'000;
inline constexpr uint64_t kKeptTextBytes = 64;
inline constexpr std::string_view kTooManyKept =
    "Formula builds too many array elements; the workbook's cells keep at most 20,000,000 in all "
    "(a text counts one for every 64 bytes)";

// The formula cells of one sheet, kept beside its cells: each formula's
// parsed tree and reads, who reads which cell, and which values may be
// stale. Writes are noted as areas and followed lazily: the formulas they
// reach are found when a value is next needed, and only those are computed.
class SheetFormulas {
public:
    explicit SheetFormulas(CellMap& cells) : cells_(&cells) {}

    // The cells changed in ways not described: every formula is parsed
    // again (trees of unchanged texts are kept) and computed at the next update.
    void invalidate() {
        stale_ = true;
        lookups_.clear();
        queued_.clear();
    }
    // The record is current and the sheet holds no formula.
    bool holds_none() const { return !stale_ && by_pos_.size() == 0; }
    // Made stale without ever having held a formula: building it costs a
    // walk of the cells and most likely finds it holds none.
    bool stale_and_never_held() const { return stale_ && !held_formulas_; }
    // Its formulas are parsed again before the next update.
    bool stale() const { return stale_; }
    // Cells moved on a sheet that holds no formula: the changes noted where
    // they were reach nothing, and the look-up indexes go.
    void forget_changes() {
        pending_.clear();
        lookups_.clear();
        queued_.clear();
    }
    // Before the sheet's cells move: true when the record can follow the
    // move itself (follow_shift), its noted changes looked at where they
    // were; false when it is to be built again (it is stale, or a formula
    // reads positions or texts, not only values).
    bool can_follow_shift(eval::InterruptCheck interrupt);
    // After the cells moved as `shift` says: formula cells and the cells
    // they read move with them in the record, by arithmetic alone, when the
    // record is next used. Only the formulas whose reads lost, gained or
    // kept cells that moved apart (and those reading them) are marked; the
    // others keep their values, their texts and trees following at the next
    // catch_up (or at once, for a marked formula whose text was current).
    // Past a few shifts with no use between, building the record again
    // costs less than following each: it is made stale.
    void follow_shift(const vm::CellShift& shift);
    // Follows the shifts waiting (follow_shift) now.
    void settle_shifts() {
        if (!queued_.empty()) follow_queued();
    }
    // The cells' formula texts followed the shifts: every formula behind
    // takes its cell's text. Stopped by `interrupt`, the record is stale.
    Result<void> texts_followed(eval::InterruptCheck interrupt);
    // A value read now may need the texts to follow the shifts first: the
    // record is stale, or a marked formula waits for its text.
    bool needs_texts() const { return stale_ || needs_text_ > 0; }
    // Values were written or cells cleared inside `area`; no formula was
    // stored there (formulas come through store).
    void changed(const CellRange& area, eval::InterruptCheck interrupt);

    // Parses and evaluates `text` and stores it at `pos` with its value.
    // With `automatic`, the formulas it reads are brought up to date first.
    // A text that does not parse, or an evaluation stopped by an interrupt
    // or a bound, stores nothing and returns the message.
    Result<void> store(CellPos pos, std::string_view text, bool automatic, eval::InterruptCheck interrupt);
    // A fill stores many formulas in one statement: between these two, a
    // store leaves the dynamic formulas unmarked and the end marks them
    // all once, so that filling a column of them is linear, not quadratic.
    void defer_dynamic() { deferred_ = true; }
    Result<void> end_deferred(eval::InterruptCheck interrupt);
    // Computes the formulas the changes since the last update reach.
    Result<void> update(eval::InterruptCheck interrupt);
    // Computes every formula of the sheet.
    Result<void> recalculate(eval::InterruptCheck interrupt);
    // Computes the formulas inside `area`, from the values the cells hold.
    Result<void> recalculate_area(const CellRange& area, eval::InterruptCheck interrupt);
    // Nothing to compute: reading any value gives what its formula gives.
    bool up_to_date() const { return !stale_ && pending_.empty() && dirty_.empty() && queued_.empty(); }

    // The elements of the list results its formula cells hold, as last
    // counted: exact once the record is up to date (recount).
    uint64_t kept() const { return kept_; }
    // How many elements its formula cells may keep in all: the workbook's
    // bound less what the other sheets keep. A stored formula past it
    // fails; a recomputed one holds #VALUE! and the pass reports it.
    void set_room(uint64_t room) { room_ = room; }
    // Counts again what is kept after cells changed: formula cells
    // overwritten or cleared drop out; a record made stale is built again
    // (its values are computed at the next update).
    Result<void> recount(eval::InterruptCheck interrupt);

private:
    struct Node {
        // What a shift walks over comes first, in one cache line.
        CellPos pos;
        std::vector<CellRange> reads;
        bool dynamic = false;
        bool dirty = false;
        bool live = false;
        std::string text;
        std::shared_ptr<const FormulaExpr> tree;
        // The elements of the list its cell holds.
        uint64_t kept = 0;
        // A dynamic formula's blocks read at positions found while running
        // (OFFSET, INDIRECT) at its last evaluation, and, when there are
        // any, `reads` with them: what orders it and finds its cycles.
        // They are filed in seen_by_ too: a change reaches it through them.
        std::vector<CellRange> seen;
        std::vector<CellRange> order_reads;
        // `seen` comes from a run since the formula was filed.
        bool seen_known = false;
        // Changes without any cell changing (RAND, NOW...).
        bool changes_alone = false;
        // Its value comes from the values its references read alone (no
        // position, no text, no cell found while running): cells moved
        // together under its references leave it as it is.
        bool plain = true;
        // Its text and tree have yet to follow a shift that moved its
        // references; `pos` and `reads` are current.
        bool behind = false;
        // Behind and marked: its tree is parsed again from its cell's text
        // once the texts follow, before it is computed.
        bool needs_text = false;
        // Its text follows the shifts but its tree does not yet: parsed
        // again before it is next computed.
        bool reparse = false;
        // Its text followed a shift before its cell's did: the cell's is
        // taken at the catch-up, should they read differently.
        bool ahead = false;
        // The serial of the last shift that moved its references, and of
        // the one that put it behind: a formula marked while a shift is
        // followed knows whether that shift moved its references and
        // whether it was behind before.
        uint64_t moved_at = 0;
        uint64_t behind_from = 0;
        // Bit i: reads[i] (of the first 64) is filed in its block's box of
        // far reads.
        uint64_t far = 0;
    };

    // The records in blocks of kBlockIds ids, each with a box around its
    // formulas' cells and two around the cells they read (those sharing a
    // row or a column with their formula, and the far ones, such as a rate
    // in $F$1): a shift that cannot reach a box passes it by, and one that
    // moves all of a box's cells together by the count only moves the box
    // and notes the translation, which the block's records take when one of
    // them is next looked at (node). Only the blocks a shift cuts through
    // are walked record by record.
    static constexpr uint32_t kBlockBits = 6;
    static constexpr uint32_t kBlockIds = 1u << kBlockBits;
    struct Block {
        CellRange at = kNoBox;
        CellRange reads[2] = {kNoBox, kNoBox};  // near, far
        // The translation its records have yet to take, of their cells and
        // of the reads in each box.
        int64_t at_rows = 0, at_cols = 0;
        int64_t read_rows[2] = {0, 0}, read_cols[2] = {0, 0};
        // The serials of the first and last shift that moved the reads of
        // each box while they waited (0: none).
        uint64_t moved_first[2] = {0, 0}, moved_last[2] = {0, 0};
        bool pending = false;
        // What it held has taken the waiting translation: none waits now.
        void taken() {
            at_rows = at_cols = 0;
            for (int k = 0; k < 2; ++k) {
                read_rows[k] = read_cols[k] = 0;
                moved_first[k] = moved_last[k] = 0;
            }
            pending = false;
        }
    };

    // Most changed areas held before they are followed.
    static constexpr size_t kMaxPending = 4096;
    // Fewest removed formulas swept out of the reader index at once.
    static constexpr size_t kMinSweep = 1024;

    // The blocks in groups of kGroupBlocks, each a Block whose boxes hold
    // its blocks' boxes: a shift passes a group by, or moves it whole,
    // as it does a block, so that a shift costs the groups of the sheet
    // and the blocks of the groups it cuts through, not every block.
    static constexpr uint32_t kGroupBits = 6;
    static constexpr uint32_t kGroupBlocks = 1u << kGroupBits;
    static size_t group_of(uint32_t id) { return id >> (kBlockBits + kGroupBits); }

    // Formula `id`'s record, its group's and block's waiting translation
    // taken first: every look at a record's cells, reads or place behind
    // goes through it (or follows settle_all).
    Node& node(uint32_t id) {
        take_waiting(id);
        return nodes_[id];
    }
    const Node& node(uint32_t id) const {
        take_waiting(id);
        return nodes_[id];
    }
    void take_waiting(uint32_t id) const {
        // Most often nothing waits: one test, not two look-ups.
        if ((pending_groups_ | pending_blocks_) == 0) [[likely]]
            return;
        if (groups_[group_of(id)].pending) settle_group(group_of(id));
        if (blocks_[id >> kBlockBits].pending) settle(id >> kBlockBits);
    }
    // Block `b`'s records take its waiting translation.
    void settle(size_t b) const;
    // Group `g`'s blocks take its waiting translation (their records wait on).
    void settle_group(size_t g) const;
    // Every group's and block's records do.
    void settle_all() const;
    // When no box of `blk` is cut by `s`: the boxes the shift moves whole are
    // moved and the translation noted for what they hold (pending); true.
    static bool move_whole(Block& blk, const vm::CellShift& s, uint64_t serial);
    // `to`, one of the blocks of a group, takes the group's waiting
    // translation `from`: its boxes move, and its records wait for both.
    static void take_move(const Block& from, Block& to);
    // Follows shift `s` record by record in block `b`, which it cuts through:
    // the records on deleted lines are listed in `gone`, those whose reads
    // lost, gained or split cells in `marked`.
    void walk_block(size_t b, const vm::CellShift& s, uint64_t serial, std::vector<uint32_t>& gone,
                    std::vector<uint32_t>& marked);
    // Widens the boxes of formula `id`'s block to hold its cell and reads,
    // each read in the box its place says.
    void widen_block(uint32_t id);
    static void file_in_block(Node& n, Block& b);

    // Every step that can be stopped leaves the record stale when it is.
    Result<void> rebuild(eval::InterruptCheck interrupt);
    // Files every formula again in by_pos_ and readers_ when a shift left
    // them behind: a loop of shifts and reads of values files them once.
    void ensure_index();
    // Follows one shift of the cells, or every one queued.
    void apply_shift(const vm::CellShift& shift);
    void follow_queued();
    // Most shifts waiting to be followed.
    static constexpr size_t kMaxQueuedShifts = 16;
    // Parses the trees of the formulas `ids` whose texts followed shifts;
    // one that no longer parses leaves the record and `ids`.
    void fresh_trees(std::vector<uint32_t>& ids);
    // A formula marked by a shift gets a tree for where its references are now.
    void refresh_marked(uint32_t id, const vm::CellShift& shift);
    // `plain`: the tree does not see places (vm::sees_places), which no
    // dynamic one is.
    uint32_t add_node(CellPos pos, std::string text, std::shared_ptr<const FormulaExpr> tree,
                      std::vector<CellRange> reads, bool dynamic, bool plain, uint64_t kept);
    void remove_node(uint32_t id);
    // Drops the removed formulas' rectangles from the reader index and lets
    // their ids be used again.
    void sweep();
    // Follows the noted changes: drops formulas that are no longer there and
    // marks every formula the changed cells reach.
    Result<void> propagate(eval::InterruptCheck interrupt);
    void mark(uint32_t id, std::vector<CellPos>& queue);
    // Formula `id` is no longer marked (or is new): listed while the list
    // of unmarked formulas is kept, which stops past kMaxClean of them.
    void note_clean(uint32_t id);
    // Lists the unmarked formulas again, when there are few.
    void know_clean();
    // dirty_ grows and empties through these, which keep dirty_box_.
    void add_dirty(uint32_t id);
    void clear_dirty();
    // Marks the readers of every cell in `queue`, and theirs, until it is
    // empty: the formulas naming the cell, and the dynamic formulas whose
    // blocks read at their last run hold it.
    Result<void> spread(std::vector<CellPos>& queue, eval::InterruptCheck interrupt);
    // Calls fn(id) for each dynamic formula whose blocks hold `p`.
    template <class Fn>
    void for_each_seen_reader(CellPos p, Fn&& fn) const;
    // Gives formula `id` the blocks it read (sorted, on the sheet), filed.
    void set_seen(uint32_t id, std::vector<CellRange> blocks);
    // Calls fn(id) for every formula cell inside `area`.
    template <class Fn>
    void for_each_node_in(const CellRange& area, Fn&& fn) const;
    // A stale formula lies in one of `reads` (or anywhere, for a dynamic one).
    bool reads_stale(const std::vector<CellRange>& reads, bool dynamic) const;
    // Evaluates the formulas `ids` in dependency order and stores their values.
    Result<void> compute(const std::vector<uint32_t>& ids, eval::InterruptCheck interrupt);
    // The same for every formula of the sheet, in an order kept while the
    // sheet's formulas stay the same.
    Result<void> compute_all(eval::InterruptCheck interrupt);
    // The order's view of the formulas `ids`.
    std::vector<vm::FormulaEntry> entries_of(const std::vector<uint32_t>& ids) const;
    // What a pass learnt of the blocks its dynamic formulas read.
    struct PassNews {
        // One read formula cells it had not read before.
        bool replan = false;
        // One read a formula of the pass not yet computed in it, off a cycle:
        // it holds a value computed from a stale one.
        bool misordered = false;
    };
    // Evaluates ids[plan.order[k]] for each k; on a failure, what is left
    // is marked stale.
    Result<void> run_plan(const std::vector<uint32_t>& ids, const vm::EvalOrder& plan, eval::InterruptCheck interrupt,
                          PassNews& news);
    // Runs `plan` over `ids`; when the blocks read while running make or
    // break a cycle the plan did not know of, or were read before their
    // formulas were computed, orders them again and runs once more (a few
    // times at most), so that exactly the cycles' cells hold #REF! and every
    // other value is computed from current ones.
    Result<void> run_and_check(const std::vector<uint32_t>& ids, const vm::EvalOrder& plan,
                               eval::InterruptCheck interrupt);
    // Notes the blocks dynamic formula `id` read; true when they changed
    // and hold another formula cell, or the order had put it on a cycle.
    bool note_blocks(uint32_t id, std::vector<CellRange>& blocks, bool on_cycle);
    // Stores `v` in `slot`, the cell of formula `n`, keeping the count; past
    // the room left, #VALUE! instead, and false.
    bool keep_value(Node& n, Variant& slot, Variant v);
    // Marks every formula stale and lists them all in dirty_, in id order.
    void mark_all();

    CellMap* cells_;
    // The look-up indexes of the sheet's ranges: every change of a cell,
    // told here or made by a formula's result, drops those it meets.
    eval::LookupCache lookups_;
    // A record's place may wait in its block (node): looking at one is
    // logically const.
    mutable std::vector<Node> nodes_;
    mutable std::vector<Block> blocks_;
    mutable size_t pending_blocks_ = 0;
    mutable std::vector<Block> groups_;
    mutable size_t pending_groups_ = 0;
    // Counts the shifts followed (serials start at 1).
    uint64_t shift_serial_ = 0;
    std::vector<uint32_t> free_;
    // Removed, with their rectangles still in readers_ until the next sweep.
    std::vector<uint32_t> retired_;
    vm::PosIds by_pos_;
    vm::ReaderIndex readers_;
    std::vector<uint32_t> dynamic_;
    // The dynamic formulas' blocks read, by id. Blocks a formula no longer
    // holds stay filed, read past, until as many are filed as held: then
    // all are filed again.
    vm::ReaderIndex seen_by_;
    size_t seen_filed_ = 0;
    size_t seen_held_ = 0;
    std::vector<uint32_t> dirty_;
    // A box around every formula listed in dirty_ (it may hold more): a read
    // outside it reads no stale formula, which a fill of formulas that each
    // read a wide block (their own cells too) asks at every store.
    CellRange dirty_box_ = kNoBox;
    std::vector<CellRange> pending_;
    bool stale_ = true;
    // by_pos_ and readers_ (and the removed formulas' ids) wait for a
    // shift's positions: filed again at their next use.
    bool index_stale_ = false;
    // Shifts of the cells the record has yet to follow, in order.
    std::vector<vm::CellShift> queued_;
    // Live formulas that are not plain, and those that need their text.
    size_t unplain_ = 0;
    size_t needs_text_ = 0;
    // A box around every formula cell and every cell a formula reads (it
    // grows as formulas come and shrinks only when all are rebuilt): a value
    // written outside it reaches no formula, unless one reads cells it does
    // not name.
    CellRange reach_ = kNoBox;
    // Counts the formulas added and removed: the order of a full pass is
    // kept while it stays the same, so recalculating again costs no sort.
    uint64_t shape_ = 0;
    uint64_t full_shape_ = UINT64_MAX;
    std::vector<uint32_t> full_ids_;  // the live formulas, in id order
    vm::EvalOrder full_plan_;
    uint64_t kept_ = 0;
    // Inside a fill (defer_dynamic), and whether a store in it left the
    // dynamic formulas to be marked at its end.
    bool deferred_ = false;
    bool deferred_marks_ = false;
    uint64_t room_ = kMaxKeptElements;
    // A value went past the room in the pass just run.
    bool over_room_ = false;
    // A formula was ever filed here.
    bool held_formulas_ = false;
    // While clean_known_, every live formula not marked is in clean_ (which
    // may hold marked or removed ones too): a change tests those alone for
    // marking, as when values and formulas are entered in turn, each value
    // reaching every formula before.
    static constexpr size_t kMaxClean = 32;
    std::vector<uint32_t> clean_;
    bool clean_known_ = false;
};

}  // namespace morvane
