// Look-up indexes of ranges, kept between evaluations while their cells do
// not change: for one range and one way of comparing, the positions of its
// values filed by key, so that criteria and exact look-ups over the same
// range find their matches by hashing instead of reading the range again;
// and each key's positions in the order of another range's values, so that
// an equality beside a comparison (">"&x) finds its matches by a binary
// search. The owner of the cells (the sheet's formula record) tells the cache of
// every change; an index is built at the second use of its range since the
// range last changed, so a range read once costs what reading it costs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formula/ast.h"
#include "formula/criteria.h"
#include "formula/range_totals.h"
#include "types/result.h"
#include "types/variant.h"

namespace morvane::eval {

struct EvalCtx;

// How an index files the values of its range.
enum class IndexKind : uint8_t {
    // Numbers and dates by their number, and texts typed input reads as a
    // number by that number: the equality of a criterion with a number.
    CriterionNumber,
    // Every filled value by its text, ASCII letters folded: the equality of
    // a criterion with a text.
    CriterionText,
    // Numbers and dates by their number, texts by their folded text,
    // booleans: the candidates of an exact look-up, which the caller checks
    // with variant_eq (a Float and a Date of one number share a key).
    Lookup,
    // Numbers and dates, texts and booleans, each kind in the order
    // variant_cmp gives it: approximate matches over the whole range.
    Order,
};

// Positions are 0-based and row-major in the range, ascending under a key.
class ValueIndex {
public:
    std::span<const uint32_t> number(double x) const;
    // `text` as written; its ASCII letters are folded here.
    std::span<const uint32_t> text(std::string_view text) const;
    std::span<const uint32_t> boolean(bool b) const;
    // The key id of a number or of a text (as written) and the positions
    // filed under an id; none for a value not filed.
    std::optional<uint32_t> number_id(double x) const;
    std::optional<uint32_t> text_id(std::string_view text) const;
    uint32_t keys() const { return keys_; }
    std::span<const uint32_t> group(uint32_t id) const;
    // Positions filed under every key.
    size_t filed() const { return count_; }
    // What it holds, in positions (a key kept per cell counts one).
    size_t positions() const {
        return count_ + key_of_.size() + sorted_[0].pos.size() + sorted_[1].pos.size() + sorted_[2].pos.size();
    }
    // Files again the cells of `area` inside `range` (the range it was built
    // for) from their values in `cells` now; false, with nothing done, for
    // an index that keeps no key per position (an Order index, a range
    // larger than a column).
    bool refile(const CellMap& cells, const CellRange& range, const CellRange& area);
    bool refiles() const { return !key_of_.empty(); }
    // Of an Order index of `range`: the greatest position whose value is of
    // the kind of `value` (a number that is no NaN, a text or a boolean) and
    // at or below it in variant_cmp's order (at or above, without `below`);
    // none when no value is. Reads the cells it compares.
    std::optional<uint32_t> last_within(const Variant& value, bool below, const CellMap& cells,
                                        const CellRange& range) const;
    // Of an Order index of `range`: the positions whose values pass the
    // comparison `crit` (see ordered_criterion), in the order of the values.
    std::span<const uint32_t> passing(const ParsedCriteria& crit, const CellMap& cells, const CellRange& range) const;

    // Files the stored values of `range` (normalised, at most 2^32 - 1
    // cells) read from ctx.cells, charging what it reads to ctx.
    static Result<std::unique_ptr<ValueIndex>> build(const CellRange& range, IndexKind kind, const EvalCtx& ctx);

private:
    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    static constexpr uint32_t kNone = UINT32_MAX;
    // The key id of `v`, made when new; kNone when `v` is not filed.
    uint32_t file_key(const Variant& v, IndexKind kind);

    // One kind of an Order index: positions in order, and the greatest
    // position up to and from each place.
    struct Sorted {
        std::vector<uint32_t> pos, max_before, max_from;
        void fill(std::vector<uint32_t> in_order);
    };
    Sorted sorted_[3];  // numbers, texts, booleans

    IndexKind kind_ = IndexKind::Lookup;
    // Positions ascending, by key id: one array grouped by key as built
    // (flat_, from starts_[id]), one array per key once refiled (apart_);
    // how many in all; each position's key id (kNone when not filed), or
    // nothing when not kept.
    uint32_t keys_ = 0;
    std::vector<uint32_t> flat_;
    std::vector<uint32_t> starts_;
    bool apart_ = false;
    std::vector<std::vector<uint32_t>> groups_;
    size_t count_ = 0;
    std::vector<uint32_t> key_of_;
    std::unordered_map<uint64_t, uint32_t> numbers_;
    std::unordered_map<std::string, uint32_t, TextHash, std::equal_to<>> texts_;
    uint32_t bools_[2] = {kNone, kNone};
};

// Whether `crit` is a comparison (">", ">=", "<", "<=") that only numbers or
// only texts pass, as an order of the values answers: blanks, booleans and
// errors never pass it.
bool ordered_criterion(const ParsedCriteria& crit);

// The positions of each key of an equality index, put in the order of
// their values in another range of the same size (its numbers, then its
// texts), so that a key's positions whose other value passes a comparison
// are found by a binary search.
class KeyOrders {
public:
    // Orders the groups of `keys` by the values of `range` (normalised),
    // read from ctx.cells.
    static Result<std::unique_ptr<KeyOrders>> build(const ValueIndex& keys, const CellRange& range, const EvalCtx& ctx);
    // The positions of key `id` whose values in `range` pass the comparison
    // `crit`, in the order of those values.
    std::span<const uint32_t> passing(uint32_t id, const ParsedCriteria& crit, const CellMap& cells,
                                      const CellRange& range) const;
    size_t positions() const { return numbers_.size() + texts_.size(); }

private:
    // Positions grouped by key id, each group in the order of its values;
    // a group starts at starts[id].
    std::vector<uint32_t> numbers_, texts_, number_starts_, text_starts_;
};

// The indexes of one sheet's ranges. Not shared between threads.
class LookupCache {
public:
    // The index of `range` (normalised) for `kind`; null when the range is
    // to be read directly: at its first use since it last changed, when it
    // is too small to gain or too large to hold.
    Result<const ValueIndex*> find(const CellRange& range, IndexKind kind, const EvalCtx& ctx) {
        return TRY(serve(range, kind, ctx)).index;
    }
    // The same, except that a column range growing from a fixed first cell
    // (`$A$1:A9`, every length in turn) is served, once two lengths were
    // seen, by the index of the column below that cell: its positions from
    // `limit` on lie past the range. Not for Order indexes.
    struct Served {
        const ValueIndex* index = nullptr;
        uint64_t limit = 0;
    };
    Result<Served> serve(const CellRange& range, IndexKind kind, const EvalCtx& ctx);
    // The key orders of `index`, the index of `range` (normalised) for
    // `kind` as serve() just gave it whole, by the values of `other`
    // (normalised, at least as large); null until the positions read
    // without them (`walk` at each call) since either range last changed
    // reach what building them reads, so that ranges changed between a few
    // reads are not ordered again at each change.
    Result<const KeyOrders*> orders(const CellRange& range, IndexKind kind, const ValueIndex& index,
                                    const CellRange& other, size_t walk, const EvalCtx& ctx);
    // Cells inside `area` changed: every index meeting it is dropped. Every
    // cell write asks: with nothing kept, it costs a few tests.
    void changed(const CellRange& area) {
        totals_.changed(area);
        criteria_results_.changed(area);
        if (!entries_.empty()) drop_meeting(area);
    }
    // Cells moved by `shift`: the indexes go, the running totals follow
    // where they can (RangeTotalsCache::follow_shift).
    void follow_shift(const CellShift& shift, const FollowRange& follow);
    // Cells changed in ways not described.
    void clear();
    // The running totals of the same sheet's ranges, told of the same changes.
    RangeTotalsCache& totals() { return totals_; }
    CriteriaResults& criteria_results() { return criteria_results_; }

private:
    void drop_meeting(const CellRange& area);
    // The key orders of an index by the values of another range.
    struct Orders {
        CellRange range;
        size_t walked = 0;
        std::unique_ptr<KeyOrders> orders;
    };
    struct Entry {
        CellRange range;
        IndexKind kind;
        uint32_t uses = 0;
        std::unique_ptr<ValueIndex> index;
        // Positions counted into held_ when it was built.
        size_t held = 0;
        // Areas changed since, to refile at the next use, and their cells.
        std::vector<CellRange> changed;
        uint64_t changed_cells = 0;
        // Held in `held` too.
        std::vector<Orders> orders;
    };
    void widen_box(const CellRange& r);
    void drop_orders(Entry& e);

    std::vector<Entry> entries_;
    // A box around every entry's range: a change outside it drops nothing.
    CellRange box_{{UINT32_MAX, UINT32_MAX}, {0, 0}};
    size_t held_ = 0;  // positions held by all indexes
    RangeTotalsCache totals_;
    CriteriaResults criteria_results_;
};

// The positions of `range` (as written) whose values pass `crit`, ascending,
// read from the range's index in ctx.lookups; none when no index serves it
// (no cache, a pattern or an order, a criterion a blank passes, a range at
// its first use). Charges one cell per position given.
Result<std::optional<std::span<const uint32_t>>> criterion_positions(const FormulaExpr::Range& range,
                                                                     const ParsedCriteria& crit, const EvalCtx& ctx);

// The positions of `range` (as written) whose values pass the equality
// `key` and whose values in `other` (normalised, at least as large) pass
// the comparison `crit`, in the order of the latter values, from the key
// orders of the index of `range`; none when they do not serve (as for
// criterion_positions, and at their first use). Charges one cell.
Result<std::optional<std::span<const uint32_t>>> compared_positions(const FormulaExpr::Range& range,
                                                                    const ParsedCriteria& key, const CellRange& other,
                                                                    const ParsedCriteria& crit, const EvalCtx& ctx);

// The positions of `range` (normalised) whose values pass the comparison
// `crit`, in the order of their values, from the range's Order index; none
// when no index serves. Charges one cell.
Result<std::optional<std::span<const uint32_t>>> ordered_positions(const CellRange& range, const ParsedCriteria& crit,
                                                                   const EvalCtx& ctx);

// The positions of `range` (normalised) that may hold `value` (not blank,
// no pattern) for an exact look-up, ascending: the caller keeps those
// variant_eq finds equal. None when no index serves it.
Result<std::optional<std::span<const uint32_t>>> lookup_candidates(const CellRange& range, const Variant& value,
                                                                   const EvalCtx& ctx);

// The value at row-major position `i` of `range` (normalised).
const Variant& value_at(const CellMap& cells, const CellRange& range, uint64_t i);

}  // namespace morvane::eval
