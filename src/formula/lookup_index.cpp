// Look-up indexes: their keys, their building and the cache that keeps them.
#include "formula/lookup_index.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

#include "formula/args.h"
#include "formula/eval.h"
#include "types/compare.h"

namespace morvane::eval {

namespace {

// Below this many cells a range is read as quickly as its index is asked.
constexpr uint64_t kMinCells = 32;
// Ranges followed at once, indexed or waiting for their second use.
constexpr size_t kMaxEntries = 64;
// Positions all indexes of a sheet hold together (four bytes each).
constexpr size_t kMaxHeld = size_t{1} << 24;
// Largest range whose positions keep their keys for refiling.
constexpr uint64_t kMaxRefiled = uint64_t{1} << 20;
// Cells of one range refiled before the next use rather than built again.
constexpr uint64_t kMaxRefiledCells = 4096;
// Uses of a range that no index will serve (too large to hold).
constexpr uint32_t kNeverIndexed = UINT32_MAX;

// The key of a number: -0 is 0; a NaN equals nothing and has none.
std::optional<uint64_t> number_key(double x) {
    // A NaN is the only value unequal to itself; it gets no key, so number() and number_id() find
    // nothing for it and file_key files no cell under it.
    if (x != x) return std::nullopt;
    // -0 == 0 holds, so this turns -0 into +0; without it the two zeros differ in their bits and
    // would be filed under two keys.
    if (x == 0) x = 0;
    // With -0 folded and NaN excluded, two doubles are equal exactly when their bits are, so a map
    // on these bits matches by exact value: 1.0 and the next double above it get two keys.
    return std::bit_cast<uint64_t>(x);
}

// Filing and asking both fold through this, so a text asked for meets the texts filed under the
// same folded form, whatever the case of the letters ascii_lower folds.
std::string folded(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

// Two rectangles overlap, edges included on both sides: rows 1–5 and rows 5–9 meet at row 5, and
// both rows and columns must overlap.
bool meets(const CellRange& x, const CellRange& r) {
    return x.first.row <= r.last.row && r.first.row <= x.last.row && x.first.col <= r.last.col &&
           r.first.col <= x.last.col;
}

// The ascending positions of `all` below `limit`.
std::span<const uint32_t> within(std::span<const uint32_t> all, uint64_t limit) {
    // Groups are ascending, so lower_bound gives the count of positions below `limit`: {3, 10, 40}
    // with limit 20 gives {3, 10}. serve's limit uses this to let a longer one-column index answer
    // a shorter range.
    return all.first(static_cast<size_t>(std::ranges::lower_bound(all, limit) - all.begin()));
}

// Orders past which a key index keeps no more orders by other ranges.
constexpr size_t kMaxOrders = 8;

// The part of `in_order` (positions in the order of their values in
// `range`, all of the kind the comparison `crit` looks at) whose values
// pass it: a prefix for "<" and "<=", a suffix for ">" and ">=". The
// criterion's own test decides, so the order only saves asking the rest.
std::span<const uint32_t> passing_part(std::span<const uint32_t> in_order, const ParsedCriteria& crit,
                                       const CellMap& cells, const CellRange& range) {
    // The criterion's own test, asked of the value at each position, is what partition_point
    // splits on.
    auto pass = [&](uint32_t p) { return matches_parsed(value_at(cells, range, p), crit); };
    const auto* n = std::get_if<ParsedCriteria::NumCmp>(&crit.test);
    // A criterion that is not NumCmp is read as TextCmp; callers check ordered_criterion first, so
    // only <, <=, > and >= arrive here.
    const CritOp op = n ? n->op : std::get<ParsedCriteria::TextCmp>(crit.test).op;
    // Values ascend along in_order, so for < and <= the passing ones come first: values 1, 3, 5, 7
    // with "<4" give a split at 2 and the prefix of the first two.
    if (op == CritOp::Lt || op == CritOp::Le)
        return in_order.first(static_cast<size_t>(std::ranges::partition_point(in_order, pass) - in_order.begin()));
    // For > and >= the failing ones come first, so the split on !pass marks where the passing
    // suffix begins.
    return in_order.subspan(static_cast<size_t>(
        std::ranges::partition_point(in_order, [&](uint32_t p) { return !pass(p); }) - in_order.begin()));
}

// Orders of a number and of a text as the sheet compares them: numbers by
// value (a NaN, which no comparison passes, is left out), texts by
// variant_cmp, equal ones by their places.
void sort_numbers(std::vector<std::pair<double, uint32_t>>& numbers) {
    // Sorts by the number alone through a projection; positions travel with their numbers.
    std::ranges::sort(numbers, {}, [](const auto& e) { return e.first; });
}

// Sorts text positions by variant_cmp; ties are broken by position.
void sort_texts(std::vector<std::pair<const Variant*, uint32_t>>& texts) {
    std::ranges::sort(texts, [](const auto& a, const auto& b) {
        // A pair variant_cmp cannot order counts as equal and falls to the position tiebreak,
        // which keeps the order total.
        const Ordering o = variant_cmp(*a.first, *b.first).value_or(Ordering::Equal);
        return o == Ordering::Less || (o == Ordering::Equal && a.second < b.second);
    });
}

// The key an equality criterion asks an index for: a number, or a text
// that is not empty; none for any other criterion.
struct EqualityKey {
    // Which index kind answers the key: CriterionNumber for a number, CriterionText for a text.
    IndexKind kind;
    // Read only when `text` is null.
    double number = 0;
    // Points at the criterion's own text, so the key is good only while that criterion lives.
    const std::string* text = nullptr;
};

// Gives the key an index can answer, or none, in which case every caller returns no positions and
// the range is read instead.
std::optional<EqualityKey> equality_key(const ParsedCriteria& crit) {
    // Blanks are not filed: a criterion they pass reads the range.
    if (matches_parsed(Variant{}, crit)) return std::nullopt;
    // An exact number or a numeric NumEq files by value; both end in the same CriterionNumber
    // index as file_key builds it.
    if (const auto* e = std::get_if<ParsedCriteria::Exact>(&crit.test)) {
        if (is_numeric_kind(e->value)) return EqualityKey{IndexKind::CriterionNumber, numeric_value(e->value)};
    } else if (const auto* n = std::get_if<ParsedCriteria::NumEq>(&crit.test)) {
        if (is_numeric_kind(n->value)) return EqualityKey{IndexKind::CriterionNumber, numeric_value(n->value)};
    } else if (const auto* t = std::get_if<ParsedCriteria::TextEq>(&crit.test)) {
        if (!t->text.empty()) return EqualityKey{IndexKind::CriterionText, 0, &t->text};
    }
    // Any other test (and an Exact or NumEq whose value is not numeric) has no key.
    return std::nullopt;
}

}  // namespace

// Two layouts: after build, one flat_ array with starts_ as offsets (starts {0, 2, 5} gives id 1
// the slice flat_[2..5)); after the first refile, one vector per key in groups_. kNone gives an
// empty group.
std::span<const uint32_t> ValueIndex::group(uint32_t id) const {
    if (id == kNone) return {};
    if (!apart_) return std::span<const uint32_t>(flat_).subspan(starts_[id], starts_[id + 1] - starts_[id]);
    return groups_[id];
}

// Maps a value to its key id, giving a new id on the first sight of a key; ids run 0, 1, 2 … from
// keys_. Returns kNone for a value the kind does not file.
uint32_t ValueIndex::file_key(const Variant& v, IndexKind kind) {
    // In the per-key layout a new id also gets its empty vector, keeping groups_ as long as keys_.
    auto new_id = [&]() {
        if (apart_) groups_.emplace_back();
        return keys_++;
    };
    auto by_number = [&](double x) {
        const std::optional<uint64_t> key = number_key(x);
        if (!key) return kNone;
        // try_emplace inserts a placeholder and new_id runs only when the key is new, so ids stay
        // dense.
        auto [it, fresh] = numbers_.try_emplace(*key, 0);
        if (fresh) it->second = new_id();
        return it->second;
    };
    auto by_text = [&](std::string_view t) {
        std::string key = folded(t);
        auto it = texts_.find(key);
        // The folded key is moved into the map only when it is new.
        if (it == texts_.end()) it = texts_.emplace(std::move(key), new_id()).first;
        return it->second;
    };
    // Blanks are never filed, which is why equality_key refuses any criterion a blank passes.
    if (v.is_empty()) return kNone;
    switch (kind) {
        case IndexKind::CriterionNumber:
            if (is_numeric_kind(v)) return by_number(numeric_value(v));
            // A text counts as the number typed input reads in it.
            if (v.is_str())
                if (Result<double> n = to_float(v)) return by_number(*n);
            return kNone;
        // A value that is not text is filed under the text to_str makes of it.
        case IndexKind::CriterionText: return v.is_str() ? by_text(v.as_str()) : by_text(to_str(v));
        // An Order index keeps no key groups; its orders live in sorted_.
        case IndexKind::Order: return kNone;
        // Numbers, texts and booleans go to three separate maps, so 1, "1" and TRUE never share a
        // key.
        case IndexKind::Lookup:
            if (is_numeric_kind(v)) return by_number(numeric_value(v));
            if (v.is_str()) return by_text(v.as_str());
            if (v.is_bool()) {
                // The slot for this boolean; one still at kNone gets a new id.
                uint32_t& b = bools_[v.as_bool()];
                if (b == kNone) b = new_id();
                return b;
            }
            return kNone;
    }
    return kNone;
}

// Brings the keys of the positions where `area` meets `range` up to date. With no kept keys (a
// range above kMaxRefiled cells) it does nothing and returns false.
bool ValueIndex::refile(const CellMap& cells, const CellRange& range, const CellRange& area) {
    if (key_of_.empty()) return false;
    // The first refile turns the flat layout into one vector per key, so a position can be
    // inserted without moving the whole array; the change is one way.
    if (!apart_) {
        // One array per key from now on, each free to grow.
        groups_.resize(keys_);
        for (uint32_t id = 0; id < keys_; ++id)
            groups_[id].assign(flat_.begin() + starts_[id], flat_.begin() + starts_[id + 1]);
        flat_ = {};
        starts_ = {};
        apart_ = true;
    }
    // The changed area clipped to the indexed range.
    const CellRange a{{std::max(area.first.row, range.first.row), std::max(area.first.col, range.first.col)},
                      {std::min(area.last.row, range.last.row), std::min(area.last.col, range.last.col)}};
    const uint64_t cols = range.cols();
    for (uint64_t r = a.first.row; r <= a.last.row; ++r)
        for (uint64_t c = a.first.col; c <= a.last.col; ++c) {
            // Same row-major numbering as value_at: in B2:D5 (3 columns), C4 is (4-2)*3 + (3-2) =
            // 7.
            const auto p = static_cast<uint32_t>((r - range.first.row) * cols + (c - range.first.col));
            // May make a new key, and with apart_ set that key gets its own vector.
            const uint32_t now = file_key(value_at(cells, range, p), kind_);
            const uint32_t was = key_of_[p];
            // Unchanged key: nothing to move.
            if (now == was) continue;
            if (was != kNone) {
                std::vector<uint32_t>& g = groups_[was];
                // Groups are ascending, so a binary search finds the old entry; count_ drops only
                // when it was there.
                if (auto at = std::ranges::lower_bound(g, p); at != g.end() && *at == p) {
                    g.erase(at);
                    --count_;
                }
            }
            if (now != kNone) {
                std::vector<uint32_t>& g = groups_[now];
                // Inserting at the sorted place keeps the group ascending, which within() and its
                // limit rely on.
                g.insert(std::ranges::lower_bound(g, p), p);
                ++count_;
            }
            key_of_[p] = now;
        }
    return true;
}

// The same key rule as filing: -0 finds the group of 0, a NaN finds nothing.
std::span<const uint32_t> ValueIndex::number(double x) const {
    const std::optional<uint64_t> key = number_key(x);
    if (!key) return {};
    auto it = numbers_.find(*key);
    return it == numbers_.end() ? std::span<const uint32_t>{} : group(it->second);
}

// Folded as in filing, so any case of the same letters finds one group.
std::span<const uint32_t> ValueIndex::text(std::string_view text) const {
    auto it = texts_.find(folded(text));
    return it == texts_.end() ? std::span<const uint32_t>{} : group(it->second);
}

// A boolean never seen leaves its slot at kNone, which group() turns into an empty span.
std::span<const uint32_t> ValueIndex::boolean(bool b) const { return group(bools_[b]); }

// The key id alone, for compared_positions, which needs it to pick a group in KeyOrders.
std::optional<uint32_t> ValueIndex::number_id(double x) const {
    const std::optional<uint64_t> key = number_key(x);
    if (!key) return std::nullopt;
    auto it = numbers_.find(*key);
    if (it == numbers_.end()) return std::nullopt;
    return it->second;
}

std::optional<uint32_t> ValueIndex::text_id(std::string_view text) const {
    auto it = texts_.find(folded(text));
    if (it == texts_.end()) return std::nullopt;
    return it->second;
}

std::span<const uint32_t> ValueIndex::passing(const ParsedCriteria& crit, const CellMap& cells,
                                              const CellRange& range) const {
    // sorted_[0] holds the numbers and sorted_[1] the texts in order, as an Order index fills
    // them; the criterion's kind picks one.
    const Sorted& s = sorted_[std::holds_alternative<ParsedCriteria::TextCmp>(crit.test) ? 1 : 0];
    return passing_part(s.pos, crit, cells, range);
}

// Only <, <=, > and >= pass a contiguous prefix or suffix of ordered values; <> passes values on
// both sides, so it is refused.
bool ordered_criterion(const ParsedCriteria& crit) {
    if (const auto* n = std::get_if<ParsedCriteria::NumCmp>(&crit.test)) return n->op != CritOp::Ne;
    if (const auto* t = std::get_if<ParsedCriteria::TextCmp>(&crit.test)) return t->op != CritOp::Ne;
    return false;
}

// For each key group of `keys`, sorts its positions by the values the same positions hold in
// `range` (the other range), so "key is X and other is below Y" is a prefix of one group. Charges
// one cell per filed position.
Result<std::unique_ptr<KeyOrders>> KeyOrders::build(const ValueIndex& keys, const CellRange& range,
                                                    const EvalCtx& ctx) {
    auto out = std::make_unique<KeyOrders>();
    KeyOrders& x = *out;
    size_t total = 0;
    for (uint32_t id = 0; id < keys.keys(); ++id) total += keys.group(id).size();
    TRY_VOID(charge_cells(ctx, total));
    x.number_starts_.assign(keys.keys() + 1, 0);
    x.text_starts_.assign(keys.keys() + 1, 0);
    std::vector<std::pair<double, uint32_t>> numbers;
    std::vector<std::pair<const Variant*, uint32_t>> texts;
    for (uint32_t id = 0; id < keys.keys(); ++id) {
        numbers.clear();
        texts.clear();
        for (uint32_t p : keys.group(id)) {
            // A position of the key range is read in the other range; orders() passes only another
            // range with at least as many cells, so every position lies inside it.
            const Variant& v = value_at(ctx.cells, range, p);
            // A NaN has no order and is left out; a value neither numeric nor text is in neither
            // list.
            if (is_numeric_kind(v) && !std::isnan(numeric_value(v))) numbers.emplace_back(numeric_value(v), p);
            if (v.is_str()) texts.emplace_back(&v, p);
        }
        sort_numbers(numbers);
        sort_texts(texts);
        for (const auto& e : numbers) x.numbers_.push_back(e.second);
        for (const auto& e : texts) x.texts_.push_back(e.second);
        // Offsets after each group, as starts_ in ValueIndex: groups of 3 and 4 numbers give {0,
        // 3, 7}.
        x.number_starts_[id + 1] = static_cast<uint32_t>(x.numbers_.size());
        x.text_starts_[id + 1] = static_cast<uint32_t>(x.texts_.size());
    }
    return out;
}

// Slices the one key's part (id 1 with starts {0, 3, 7} is [3, 7)) and cuts from it what passes.
std::span<const uint32_t> KeyOrders::passing(uint32_t id, const ParsedCriteria& crit, const CellMap& cells,
                                             const CellRange& range) const {
    const bool text = std::holds_alternative<ParsedCriteria::TextCmp>(crit.test);
    const std::vector<uint32_t>& all = text ? texts_ : numbers_;
    const std::vector<uint32_t>& starts = text ? text_starts_ : number_starts_;
    const std::span<const uint32_t> group(all.data() + starts[id], starts[id + 1] - starts[id]);
    return passing_part(group, crit, cells, range);
}

// max_before[i] is the largest position among pos[0..i], max_from[i] among pos[i..]: pos {5, 2, 9,
// 1} gives {5, 5, 9, 9} and {9, 9, 9, 1}, so the last place of any prefix or suffix is one read.
void ValueIndex::Sorted::fill(std::vector<uint32_t> in_order) {
    pos = std::move(in_order);
    max_before.resize(pos.size());
    max_from.resize(pos.size());
    uint32_t best = 0;
    for (size_t i = 0; i < pos.size(); ++i) max_before[i] = best = std::max(best, pos[i]);
    best = 0;
    for (size_t i = pos.size(); i-- > 0;) max_from[i] = best = std::max(best, pos[i]);
}

// The largest position whose value, of the same kind as `value`, is at or below it (`below`) or at
// or above it. Values 1, 3, 5 at positions 4, 0, 2, asked for 3 below: the split is 2 and
// max_before[1] is 4.
std::optional<uint32_t> ValueIndex::last_within(const Variant& value, bool below, const CellMap& cells,
                                                const CellRange& range) const {
    const Sorted& s = sorted_[value.is_str() ? 1 : value.is_bool() ? 2 : 0];
    // A pair variant_cmp cannot order is taken as equal.
    auto order = [&](uint32_t p) { return variant_cmp(value_at(cells, range, p), value).value_or(Ordering::Equal); };
    // Values of one kind in order: those at or below the value come first.
    if (below) {
        const size_t k = static_cast<size_t>(
            std::ranges::partition_point(s.pos, [&](uint32_t p) { return order(p) != Ordering::Greater; }) -
            s.pos.begin());
        // No value of this kind at or below: none.
        if (k == 0) return std::nullopt;
        return s.max_before[k - 1];
    }
    // Split before the first value not below `value`; everything from there is at or above it.
    const size_t k = static_cast<size_t>(
        std::ranges::partition_point(s.pos, [&](uint32_t p) { return order(p) == Ordering::Less; }) - s.pos.begin());
    if (k == s.pos.size()) return std::nullopt;
    return s.max_from[k];
}

// Reads only the cells the range stores (stored_rows), so a range of mostly blanks costs what it
// holds; a failure there is handed on.
Result<std::unique_ptr<ValueIndex>> ValueIndex::build(const CellRange& range, IndexKind kind, const EvalCtx& ctx) {
    auto out = std::make_unique<ValueIndex>();
    ValueIndex& x = *out;
    const std::vector<StoredCell> cells = TRY(stored_rows(range, ctx));
    if (kind == IndexKind::Order) {
        // Numbers sort by their value, which keeps variant_cmp's order (it
        // calls only numbers within 15 digits of each other equal); a NaN
        // has no order and is left out.
        std::vector<std::pair<double, uint32_t>> numbers;
        std::vector<std::pair<const Variant*, uint32_t>> texts;
        std::vector<std::pair<bool, uint32_t>> bools;
        for (const StoredCell& c : cells) {
            const Variant& v = c.value();
            // The cell's position in the range's row-major numbering.
            const auto p = static_cast<uint32_t>(c.index);
            if (is_numeric_kind(v) && !std::isnan(numeric_value(v))) numbers.emplace_back(numeric_value(v), p);
            if (v.is_str()) texts.emplace_back(&v, p);
            if (v.is_bool()) bools.emplace_back(v.as_bool(), p);
        }
        sort_numbers(numbers);
        // Equal keys keep the order of their places (the tiebreak), which is
        // what a stable sort would give on cells taken in place order.
        sort_texts(texts);
        // Pairs sort false before true, and equal booleans by position.
        std::ranges::sort(bools);
        auto positions = [](const auto& in_order) {
            std::vector<uint32_t> out;
            out.reserve(in_order.size());
            for (const auto& e : in_order) out.push_back(e.second);
            return out;
        };
        x.sorted_[0].fill(positions(numbers));
        x.sorted_[1].fill(positions(texts));
        x.sorted_[2].fill(positions(bools));
        return out;
    }
    // Ranges up to a whole column keep each position's key, so that a
    // change of a few cells refiles them instead of building again.
    x.kind_ = kind;
    // Ranges up to kMaxRefiled cells keep one key per position, all kNone at first; a larger range
    // keeps none and refile() then does nothing.
    if (range.cell_count() <= kMaxRefiled) x.key_of_.assign(range.cell_count(), kNone);
    // A counting sort: count each key, turn counts into offsets, then place each position at its
    // group's cursor.
    std::vector<std::pair<uint32_t, uint32_t>> filed;  // (key id, position)
    filed.reserve(cells.size());
    for (const StoredCell& c : cells) {
        const uint32_t id = x.file_key(c.value(), kind);
        if (id == kNone) continue;
        const auto p = static_cast<uint32_t>(c.index);
        filed.emplace_back(id, p);
        if (!x.key_of_.empty()) x.key_of_[p] = id;
    }
    // One array grouped by key, positions ascending in each group.
    x.count_ = filed.size();
    x.starts_.assign(x.keys_ + 1, 0);
    for (const auto& [id, pos] : filed) ++x.starts_[id + 1];
    for (uint32_t id = 0; id < x.keys_; ++id) x.starts_[id + 1] += x.starts_[id];
    x.flat_.resize(filed.size());
    // One write cursor per key, starting at the group's offset; placing in turn keeps, within a
    // group, the order in which stored_rows gave the cells. Filed (1,0), (0,3), (1,5) give starts
    // {0, 1, 3} and flat {3, 0, 5}.
    std::vector<uint32_t> next(x.starts_.begin(), x.starts_.end() - 1);
    for (const auto& [id, pos] : filed) x.flat_[next[id]++] = pos;
    return out;
}

// The index for `range`, or none: a first use only records an entry, the second builds. A
// one-column range may be served by the entry for its whole column from the same cell, with limit
// set to its own rows, as a position there is a row offset: A2:A100 served that way gets limit 99.
Result<LookupCache::Served> LookupCache::serve(const CellRange& range, IndexKind kind, const EvalCtx& ctx) {
    const uint64_t area = range.cell_count();
    const bool column = range.first.col == range.last.col && kind != IndexKind::Order;
    const CellRange below{range.first, {kMaxRow, range.first.col}};
    auto it = std::ranges::find_if(entries_, [&](const Entry& e) { return e.kind == kind && e.range == range; });
    if (it == entries_.end() && column)
        it = std::ranges::find_if(entries_, [&](const Entry& e) { return e.kind == kind && e.range == below; });
    if (it == entries_.end()) {
        // Tiny ranges read quickly anyway; a range of 2^32 cells or more has positions beyond
        // uint32_t.
        if (area < kMinCells || area >= UINT32_MAX) return Served{};
        // Another one-column entry from the same first cell means the range is being extended
        // (A1:A10, then A1:A11); recording the column down to kMaxRow lets one entry serve every
        // length.
        const bool grows =
            column && std::ranges::any_of(entries_, [&](const Entry& e) {
                return e.kind == kind && e.range.first == range.first && e.range.first.col == e.range.last.col;
            });
        if (entries_.size() >= kMaxEntries) {
            // A range still waiting for its second use goes first.
            auto doomed = std::ranges::find_if(entries_, [](const Entry& e) { return !e.index; });
            if (doomed == entries_.end()) doomed = entries_.begin();
            held_ -= doomed->held;
            entries_.erase(doomed);
        }
        Entry fresh{};
        fresh.range = grows ? below : range;
        fresh.kind = kind;
        fresh.uses = 1;
        entries_.push_back(std::move(fresh));
        // box_ must cover every followed range, or drop_meeting's quick test would skip a change
        // to it.
        widen_box(entries_.back().range);
        return Served{};
    }
    const uint64_t limit = it->range == range ? area : range.rows();
    if (it->index) {
        // Changes noted by drop_meeting are refiled now, before the index answers.
        for (const CellRange& a : it->changed) (void)it->index->refile(ctx.cells, it->range, a);
        it->changed.clear();
        it->changed_cells = 0;
        return Served{it->index.get(), limit};
    }
    // Created with uses 1, so the second use reaches 2 and builds; kNeverIndexed marks a range
    // once found too large.
    if (it->uses == kNeverIndexed || ++it->uses < 2) return Served{};
    std::unique_ptr<ValueIndex> built = TRY(ValueIndex::build(it->range, kind, ctx));
    // An index larger than all indexes may hold together is dropped and never built for this entry
    // again.
    if (built->positions() > kMaxHeld) {
        it->uses = kNeverIndexed;
        return Served{};
    }
    // Past what the sheet's indexes may hold, the others make room.
    if (held_ + built->positions() > kMaxHeld) {
        for (Entry& e : entries_) {
            e.index.reset();
            e.orders.clear();
            e.held = 0;
        }
        held_ = 0;
    }
    it->held = built->positions();
    held_ += it->held;
    it->index = std::move(built);
    it->changed.clear();
    it->changed_cells = 0;
    return Served{it->index.get(), limit};
}

// Orders of an index's groups by another range, built only once walks of those groups without them
// have added up to the index's filed count; null tells the caller to walk.
Result<const KeyOrders*> LookupCache::orders(const CellRange& range, IndexKind kind, const ValueIndex& index,
                                             const CellRange& other, size_t walk, const EvalCtx& ctx) {
    auto it = std::ranges::find_if(entries_, [&](const Entry& e) { return e.kind == kind && e.range == range; });
    // Only the exact entry, holding the very index the caller was served, and another range at
    // least as large, so every position fits in it.
    if (it == entries_.end() || it->index.get() != &index || other.cell_count() < range.cell_count()) return nullptr;
    auto o = std::ranges::find_if(it->orders, [&](const Orders& x) { return x.range == other; });
    if (o == it->orders.end()) {
        // Past kMaxOrders, the oldest order goes first and its positions are given back.
        if (it->orders.size() >= kMaxOrders) {
            if (it->orders.front().orders) {
                it->held -= it->orders.front().orders->positions();
                held_ -= it->orders.front().orders->positions();
            }
            it->orders.erase(it->orders.begin());
        }
        it->orders.push_back(Orders{other, 0, nullptr});
        widen_box(other);
        o = it->orders.end() - 1;
    }
    if (!o->orders) {
        o->walked += walk;
        // Walks of 300 positions on an index filing 1000 leave 300, 600 and 900 below it; the
        // fourth call, at 1200, builds.
        if (o->walked < index.filed() || held_ + index.filed() > kMaxHeld) return nullptr;
        std::unique_ptr<KeyOrders> built = TRY(KeyOrders::build(index, other, ctx));
        it->held += built->positions();
        held_ += built->positions();
        o->orders = std::move(built);
    }
    return o->orders.get();
}

// Gives back the positions an entry's orders hold, then drops them.
void LookupCache::drop_orders(Entry& e) {
    for (const Orders& o : e.orders)
        if (o.orders) {
            e.held -= o.orders->positions();
            held_ -= o.orders->positions();
        }
    e.orders.clear();
}

// box_ is the smallest rectangle around every followed range; the cleared box, {max, max} to {0,
// 0}, takes the first range as it is.
void LookupCache::widen_box(const CellRange& r) {
    box_.first = {std::min(box_.first.row, r.first.row), std::min(box_.first.col, r.first.col)};
    box_.last = {std::max(box_.last.row, r.last.row), std::max(box_.last.col, r.last.col)};
}

// Forgets what a change to `area` makes stale. Orders by another range it meets go; an entry whose
// own range it meets keeps waiting, or queues the changed part for refiling, while the cells
// involved stay within kMaxRefiledCells, and is removed beyond that.
void LookupCache::drop_meeting(const CellRange& area) {
    const CellRange a = area.normalised();
    if (entries_.empty() || !meets(box_, a)) return;
    std::erase_if(entries_, [&](Entry& e) {
        // Orders by a range the change meets go; all of an index's orders go
        // when its own range changes, as its groups are refiled or dropped.
        std::erase_if(e.orders, [&](const Orders& o) {
            if (!meets(o.range, a)) return false;
            if (o.orders) {
                e.held -= o.orders->positions();
                held_ -= o.orders->positions();
            }
            return true;
        });
        if (!meets(e.range, a)) return false;
        drop_orders(e);
        // A few cells changed: an index that keeps each position's key
        // refiles them at its next use, and a range waiting for its second
        // use keeps waiting, so that entering values and formulas in turn
        // builds no index again at every formula.
        const CellRange part{{std::max(a.first.row, e.range.first.row), std::max(a.first.col, e.range.first.col)},
                             {std::min(a.last.row, e.range.last.row), std::min(a.last.col, e.range.last.col)}};
        const uint64_t cells = part.cell_count();
        // A waiting entry survives small changes; a paste of 5000 cells into it removes it, so its
        // uses start again.
        if (!e.index) return cells > kMaxRefiledCells;
        if (e.index->refiles() && e.changed_cells + cells <= kMaxRefiledCells) {
            e.changed.push_back(part);
            e.changed_cells += cells;
            return false;
        }
        held_ -= e.held;
        return true;
    });
    // The box is rebuilt from what remains, so it shrinks after removals.
    box_ = {{UINT32_MAX, UINT32_MAX}, {0, 0}};
    for (const Entry& e : entries_) {
        widen_box(e.range);
        for (const Orders& o : e.orders) widen_box(o.range);
    }
}

// Moved cells change every range's positions, so all entries and results go; totals_ follows the
// shift itself.
void LookupCache::follow_shift(const CellShift& shift, const FollowRange& follow) {
    totals_.follow_shift(shift, follow);
    criteria_results_.clear();
    entries_.clear();
    box_ = {{UINT32_MAX, UINT32_MAX}, {0, 0}};
    held_ = 0;
}

// Drops every cached result and index, and gives back all held positions.
void LookupCache::clear() {
    totals_.clear();
    criteria_results_.clear();
    entries_.clear();
    box_ = {{UINT32_MAX, UINT32_MAX}, {0, 0}};
    held_ = 0;
}

// The ascending positions in `range` that an equality criterion passes, clipped to the served
// limit; an empty optional leaves the caller to read the range. One cell is charged for the
// lookup.
Result<std::optional<std::span<const uint32_t>>> criterion_positions(const FormulaExpr::Range& range,
                                                                     const ParsedCriteria& crit, const EvalCtx& ctx) {
    using Positions = std::optional<std::span<const uint32_t>>;
    if (!ctx.lookups) return Positions();
    const std::optional<EqualityKey> key = equality_key(crit);
    if (!key) return Positions();
    const auto [index, limit] = TRY(ctx.lookups->serve(range.range().normalised(), key->kind, ctx));
    if (!index) return Positions();
    TRY_VOID(charge_cells(ctx, 1));
    return Positions(within(key->text ? index->text(*key->text) : index->number(key->number), limit));
}

// Positions in `range` whose value meets the equality `key_crit` and whose counterpart in `other`
// passes the ordered `crit`, read from one group's order by `other`.
Result<std::optional<std::span<const uint32_t>>> compared_positions(const FormulaExpr::Range& range,
                                                                    const ParsedCriteria& key_crit,
                                                                    const CellRange& other, const ParsedCriteria& crit,
                                                                    const EvalCtx& ctx) {
    using Positions = std::optional<std::span<const uint32_t>>;
    if (!ctx.lookups || !ordered_criterion(crit)) return Positions();
    const std::optional<EqualityKey> key = equality_key(key_crit);
    if (!key) return Positions();
    const CellRange area = range.range().normalised();
    const auto [index, limit] = TRY(ctx.lookups->serve(area, key->kind, ctx));
    // A range served by a longer column entry is refused: orders() looks the entry up by the exact
    // range.
    if (!index || limit != area.cell_count()) return Positions();
    const std::optional<uint32_t> id = key->text ? index->text_id(*key->text) : index->number_id(key->number);
    // The walk counted toward building orders is the size of the key's group.
    const size_t walk = id ? index->group(*id).size() : 0;
    const KeyOrders* orders = TRY(ctx.lookups->orders(area, key->kind, *index, other, walk, ctx));
    if (!orders) return Positions();
    TRY_VOID(charge_cells(ctx, 1));
    // A key never filed: no position passes, and an empty span tells the caller so without
    // reading.
    if (!id) return Positions(std::span<const uint32_t>{});
    return Positions(orders->passing(*id, crit, ctx.cells, other));
}

// Positions in `range` passing an ordered criterion, read from an Order index.
Result<std::optional<std::span<const uint32_t>>> ordered_positions(const CellRange& range, const ParsedCriteria& crit,
                                                                   const EvalCtx& ctx) {
    using Positions = std::optional<std::span<const uint32_t>>;
    if (!ctx.lookups || !ordered_criterion(crit)) return Positions();
    const ValueIndex* index = TRY(ctx.lookups->find(range, IndexKind::Order, ctx));
    if (!index) return Positions();
    TRY_VOID(charge_cells(ctx, 1));
    return Positions(index->passing(crit, ctx.cells, range));
}

// Positions holding a value filed under the same key as `value`, clipped to the limit; values of
// other kinds (errors, blanks) get an empty optional and the range is read.
Result<std::optional<std::span<const uint32_t>>> lookup_candidates(const CellRange& range, const Variant& value,
                                                                   const EvalCtx& ctx) {
    using Positions = std::optional<std::span<const uint32_t>>;
    if (!ctx.lookups || !(is_numeric_kind(value) || value.is_str() || value.is_bool())) return Positions();
    const auto [index, limit] = TRY(ctx.lookups->serve(range, IndexKind::Lookup, ctx));
    if (!index) return Positions();
    TRY_VOID(charge_cells(ctx, 1));
    if (value.is_str()) return Positions(within(index->text(value.as_str()), limit));
    if (value.is_bool()) return Positions(within(index->boolean(value.as_bool()), limit));
    return Positions(within(index->number(numeric_value(value)), limit));
}

// Row-major: with 3 columns, position 7 is two rows down and one column right of the first cell.
const Variant& value_at(const CellMap& cells, const CellRange& range, uint64_t i) {
    const uint64_t cols = range.cols();
    return cell_ref(cells, static_cast<uint32_t>(range.first.row + i / cols),
                    static_cast<uint32_t>(range.first.col + i % cols));
}

}  // namespace morvane::eval
