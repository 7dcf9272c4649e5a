/*
 * Copy and paste over a CellMap. take_snapshot records each copied area's shape and its non-Empty
 * or formula cells as offsets from the area's first corner. paste resolves the destination, sends
 * several areas or targets to paste_areas, and otherwise sizes one target from the copy, or from a
 * range when one copied cell fills it. Every check (shape, sheet edge, size, operation) runs
 * before the first write. write_area then either clears the target and puts each copied cell, or
 * hands it to land, which uses Landing to find the copied cell at each offset and combine to merge
 * it with what is there.
 */
#include "workbook/paste.h"

#include <cmath>
#include <optional>
#include <string>
#include <unordered_map>

#include "formula/shift.h"
#include "types/address.h"
#include "types/compare.h"
#include "workbook/sheet_rows.h"

namespace morvane::vm {

namespace {

// Each {} is filled in order by format_message at the call that raises the message.
constexpr std::string_view kInvalidRange = "Paste error: invalid destination range '{}'";
constexpr std::string_view kInvalidAddress = "Paste error: invalid destination address '{}'";
constexpr std::string_view kShapeMismatch =
    "Paste error: shape mismatch (source {}x{}, destination {}x{}): paste at the first cell of the block "
    "(Range(\"D1\").PasteSpecial) or into a block of the copied size";
constexpr std::string_view kMultiNotSupported =
    "Paste error: multi-area paste is not yet supported by morvane (diagnosed, not executed)";
constexpr std::string_view kDisjointToSingle =
    "Paste error: source has {} disjoint areas but the destination is a single area";
constexpr std::string_view kAreaCount = "Paste error: source has {} areas but destination has {} areas";
constexpr std::string_view kAreaShape = "Paste error: area {} shape mismatch (source {}x{}, destination {}x{})";
constexpr std::string_view kOperationFormula =
    "Paste error: Operation:={} combines values only; a formula copied or pasted onto is not supported";
constexpr std::string_view kPastEdge = "Paste error: destination '{}' runs past the last row or column";

std::string num(uint64_t n) { return std::to_string(n); }

// last - first + 1 as a signed count: 0 or less for a reversed pair.
int64_t span(uint32_t first, uint32_t last) { return int64_t{last} - first + 1; }

// Compares counts, not corners: C3:D4 matches A1:B2, since both are 2 rows by 2 columns.
bool same_shape(const CellRange& a, const CellRange& b) {
    return span(a.first.row, a.last.row) == span(b.first.row, b.last.row) &&
           span(a.first.col, a.last.col) == span(b.first.col, b.last.col);
}

// Writes a copied cell at (row, col): a formula with its references moved
// from the cell it was copied from at (from_row, from_col), transposed with
// the cells when they are.
void put(CellMap& sheet, uint64_t row, uint64_t col, const CopiedCell& cell, uint64_t from_row, uint64_t from_col,
         const PasteHow& how) {
    // Stays empty, so only the value is stored, when the copied cell has no formula or values
    // alone travel.
    std::optional<std::string> formula;
    // Signed, so the shift r - fr is negative when pasting above or left of the copied cell:
    // copied at (5,3) and pasted at (2,3), the references move by -3 rows and 0 columns.
    const auto r = static_cast<int64_t>(row), c = static_cast<int64_t>(col);
    const auto fr = static_cast<int64_t>(from_row), fc = static_cast<int64_t>(from_col);
    if (cell.formula && !how.values_only)
        formula = how.transpose ? formula::transpose_references(*cell.formula, fr, fc, r, c)
                                : formula::shift_references(*cell.formula, r - fr, c - fc);
    // Replaces whatever the cell held; the copied value is stored next to any moved formula.
    sheet.insert_or_assign(CellPos{static_cast<uint32_t>(row), static_cast<uint32_t>(col)},
                           CellContent{std::move(formula), cell.value});
}

// The cell an operation leaves where `copied` lands on `dest`; none leaves
// the destination as it was (a text, logical or error there, or blank on
// blank).
std::optional<Variant> combine(PasteOp op, const Variant& dest, const Variant& copied) {
    // A blank counts as a number (0), so an operation can land on or with blank cells.
    auto number = [](const Variant& v) { return v.is_empty() || is_numeric_kind(v); };
    if (!number(dest)) return std::nullopt;
    // A copied text, logical or error lands as it is, over a number or blank.
    if (!number(copied)) return copied;
    // Blank on blank leaves the cell absent rather than writing a 0.
    if (dest.is_empty() && copied.is_empty()) return std::nullopt;
    const double x = dest.is_empty() ? 0 : numeric_value(dest), y = copied.is_empty() ? 0 : numeric_value(copied);
    double r = 0;
    switch (op) {
        case PasteOp::Add: r = x + y; break;
        case PasteOp::Subtract: r = x - y; break;
        case PasteOp::Multiply: r = x * y; break;
        // Only Divide gets here: land calls combine only when the operation is not None.
        default:
            // A blank copied cell is 0 too, so 6 divided by a blank gives the division error.
            if (y == 0) return Variant(ExcelError::DivZero);
            r = x / y;
    }
    // Catches overflow, e.g. 1e308 multiplied by 10 is infinite and lands as the Num error.
    if (!std::isfinite(r)) return Variant(ExcelError::Num);
    // A date moved by a number of days is still a date.
    if (dest.is_date() && !copied.is_date() && (op == PasteOp::Add || op == PasteOp::Subtract))
        return Variant(date_of_value(r));
    return number_variant(r);
}

std::string_view op_name(PasteOp op) {
    switch (op) {
        case PasteOp::Add: return "xlAdd";
        case PasteOp::Subtract: return "xlSubtract";
        case PasteOp::Multiply: return "xlMultiply";
        // None never reaches this, since check_operation returns before naming the operation.
        default: return "xlDivide";
    }
}

// The copied cell that lands at offset (i, j) of the target: none for a
// blank one.
class Landing {
public:
    // Keeps a reference to `src` and pointers into its `values`, so `src` must outlive this and
    // its values must not change.
    Landing(const CopiedArea& src, bool transpose) : src_(src), transpose_(transpose) {
        // A 1 x 1 copy answers every offset with its one cell, which is how one cell fills a
        // larger target.
        single_ = src.rows == 1 && src.cols == 1;
        for (const CopiedCell& c : src.values) at_.emplace(key(c.at.row, c.at.col), &c);
    }
    const CopiedCell* operator()(uint64_t i, uint64_t j) const {
        if (single_) return src_.values.empty() ? nullptr : &src_.values.front();
        // Transposed, target offset (i, j) reads the copied cell at (j, i).
        auto it = at_.find(transpose_ ? key(j, i) : key(i, j));
        return it == at_.end() ? nullptr : it->second;
    }

private:
    // Packs row into the high 32 bits and column into the low; offsets are 32-bit cell positions,
    // so keys do not collide.
    static uint64_t key(uint64_t r, uint64_t c) { return (r << 32) | c; }
    const CopiedArea& src_;
    bool transpose_;
    bool single_ = false;
    std::unordered_map<uint64_t, const CopiedCell*> at_;
};

// An operation combines values only: a formula copied (unless values alone
// travel) or one in the target is refused before anything is written.
Result<void> check_operation(const CellMap& sheet, const CopiedArea& src, const CellRange& target,
                             const PasteHow& how) {
    if (how.op == PasteOp::None) return {};
    bool formula = false;
    if (!how.values_only)
        for (const CopiedCell& c : src.values) formula = formula || c.formula.has_value();
    if (!formula) {
        // Walks whichever is smaller: a 1000 x 1000 target over a sheet of 50 cells reads the 50
        // cells, not a million positions.
        if (target.cell_count() > sheet.size()) {
            for (const auto& [pos, content] : sheet) formula = formula || (content.formula && target.contains(pos));
        } else {
            target.for_each_cell([&](CellPos p) {
                auto it = sheet.find(p);
                formula = formula || (it != sheet.end() && it->second.formula);
            });
        }
    }
    if (formula) return fail(format_message(kOperationFormula, op_name(how.op)));
    return {};
}

// Writes the copied area over `target` with an operation or skipping
// blanks: cell by cell, each landing on what the target holds.
Result<void> land(CellMap& sheet, const CopiedArea& src, const CellRange& target, const PasteHow& how,
                  WorkBudget& work) {
    const Landing landing(src, how.transpose);
    return target.for_each_cell([&](CellPos p) -> Result<void> {
        TRY_VOID(work.tick());
        // The offset from the target's corner, turned back to copied coordinates by Landing.
        const CopiedCell* cell = landing(p.row - target.first.row, p.col - target.first.col);
        // A blank copied cell with skip_blanks set leaves the target cell untouched.
        if (!cell && how.skip_blanks) return {};
        // Without an operation land runs only when skip_blanks is set, so a blank was already
        // skipped above and `cell` is not null here.
        if (how.op == PasteOp::None) {
            // The copied cell's own position, copied corner plus offset, is what its formula's
            // references move from.
            put(sheet, p.row, p.col, *cell, uint64_t{src.area.first.row} + cell->at.row,
                uint64_t{src.area.first.col} + cell->at.col, how);
            return {};
        }
        auto it = sheet.find(p);
        static const Variant kBlank;
        // A missing target cell or a blank copied cell is passed as kBlank, which combine treats
        // as 0.
        auto landed = combine(how.op, it == sheet.end() ? kBlank : it->second.value, cell ? cell->value : kBlank);
        // The result is stored as a value with no formula; check_operation has refused any formula
        // on either side.
        if (landed) sheet.insert_or_assign(p, CellContent{std::nullopt, std::move(*landed)});
        return {};
    });
}

// Writes one copied area with its first corner at (row, col), after
// clearing the rows x cols it covers (or landing on them, with an operation
// or skipping blanks).
Result<void> write_area(CellMap& sheet, const CopiedArea& src, uint64_t row, uint64_t col, const PasteHow& how,
                        WorkBudget& work, std::vector<CellRange>* written) {
    // Transposed, a 2 x 5 copy covers 5 rows and 2 columns.
    const uint64_t rows = how.transpose ? src.cols : src.rows, cols = how.transpose ? src.rows : src.cols;
    // An area with no rows or columns writes nothing and is not added to `written`.
    if (rows == 0 || cols == 0) return {};
    const CellRange target{{static_cast<uint32_t>(row), static_cast<uint32_t>(col)},
                           {static_cast<uint32_t>(row + rows - 1), static_cast<uint32_t>(col + cols - 1)}};
    if (written) written->push_back(target);
    // Operations and skip_blanks land on what the target holds, so it is not cleared first.
    if (how.op != PasteOp::None || how.skip_blanks) return land(sheet, src, target, how, work);
    // Clearing first makes every target cell absent from the snapshot end Empty, as the copied
    // cell was.
    clear_rect(sheet, target);
    for (const CopiedCell& cell : src.values) {
        TRY_VOID(work.tick());
        const uint64_t from_row = uint64_t{src.area.first.row} + cell.at.row;
        const uint64_t from_col = uint64_t{src.area.first.col} + cell.at.col;
        if (how.transpose)
            put(sheet, row + cell.at.col, col + cell.at.row, cell, from_row, from_col, how);
        else
            put(sheet, row + cell.at.row, col + cell.at.col, cell, from_row, from_col, how);
    }
    return {};
}

Result<void> paste_areas(const ClipboardState& clip, std::string_view dest, const PasteHow& how,
                         const std::optional<std::vector<CellRange>>& targets, CellMap& sheet, WorkBudget& work,
                         std::vector<CellRange>* written) {
    const bool transpose = how.transpose;
    const size_t n = clip.areas.size();
    auto shapes_match = [&] {
        for (size_t i = 0; i < n; ++i)
            if (!same_shape(clip.areas[i].area, (*targets)[i])) return false;
        return true;
    };
    // The one supported multi-area case: at least two areas, not transposed, and a target of the
    // same shape for each, in order.
    if (n >= 2 && !transpose && targets && targets->size() == n && shapes_match()) {
        // All areas are checked before any is written, so a formula refused in the third area
        // leaves the first two unwritten.
        for (size_t i = 0; i < n; ++i) TRY_VOID(check_operation(sheet, clip.areas[i], (*targets)[i], how));
        for (size_t i = 0; i < n; ++i)
            TRY_VOID(
                write_area(sheet, clip.areas[i], (*targets)[i].first.row, (*targets)[i].first.col, how, work, written));
        return {};
    }
    // One copied area into several targets is refused.
    if (n == 1) return fail(std::string(kMultiNotSupported));
    if (!targets) return fail(format_message(kInvalidRange, dest));
    if (targets->size() == 1) return fail(format_message(kDisjointToSingle, num(n)));
    if (targets->size() != n) return fail(format_message(kAreaCount, num(n), num(targets->size())));
    // Names the first area whose shape differs, counting from 1.
    for (size_t i = 0; i < n; ++i) {
        const CellRange& s = clip.areas[i].area;
        const CellRange& d = (*targets)[i];
        if (!same_shape(s, d))
            return fail(format_message(kAreaShape, num(i + 1), std::to_string(span(s.first.row, s.last.row)),
                                       std::to_string(span(s.first.col, s.last.col)),
                                       std::to_string(span(d.first.row, d.last.row)),
                                       std::to_string(span(d.first.col, d.last.col))));
    }
    // What reaches here matches in count and shape but is transposed, which is refused too.
    return fail(std::string(kMultiNotSupported));
}

}  // namespace

Result<ClipboardState> take_snapshot(const CellMap* sheet, const std::vector<CellRange>& areas, WorkBudget& work) {
    ClipboardState clip;
    clip.areas.reserve(areas.size());
    for (const CellRange& area : areas) {
        // The area is kept even with no cells or no sheet, so paste still knows the shape and the
        // order of the areas.
        CopiedArea& copy = clip.areas.emplace_back(CopiedArea{area, area.rows(), area.cols(), {}});
        if (!sheet || copy.rows == 0 || copy.cols == 0) continue;
        auto keep = [&](CellPos pos, const CellContent& content) {
            // A formula is kept even when its value is Empty.
            if (!content.value.is_empty() || content.formula)
                copy.values.push_back(CopiedCell{CellPos{pos.row - area.first.row, pos.col - area.first.col},
                                                 content.value, content.formula.to_optional()});
        };
        // Walk whichever is smaller: the stored cells or the rectangle, cut
        // to the lines cells were put in.
        const CellRange held = sheet->within_bounds(area);
        // The copied area and the filled part of the sheet do not meet: nothing to keep.
        if (held.last.row < held.first.row || held.last.col < held.first.col) continue;
        // Walks whichever is smaller: a 1000 x 100 rectangle (100000 positions) over a sheet of
        // 2000 cells walks the 2000 cells.
        if (held.cell_count() > sheet->size()) {
            for (const auto& [pos, content] : *sheet) {
                TRY_VOID(work.tick());
                // Offsets stay measured from the copied area's corner, whichever walk finds the
                // cell.
                if (area.contains(CellPos{pos.row, pos.col})) keep(pos, content);
            }
            continue;
        }
        for (uint64_t r = held.first.row; r <= held.last.row; ++r)
            for (uint64_t c = held.first.col; c <= held.last.col; ++c) {
                TRY_VOID(work.tick());
                CellPos pos{static_cast<uint32_t>(r), static_cast<uint32_t>(c)};
                if (auto it = sheet->find(pos); it != sheet->end()) keep(pos, it->second);
            }
    }
    return clip;
}

bool pastes_formulas(const ClipboardState& clip, const PasteHow& how) {
    // Values alone never store a formula, whatever was copied.
    if (how.values_only) return false;
    for (const CopiedArea& area : clip.areas)
        for (const CopiedCell& cell : area.values)
            if (cell.formula) return true;
    return false;
}

Result<void> paste(const ClipboardState& clip, std::string_view dest, const PasteHow& how, const NameMap& names,
                   CellMap& sheet, WorkBudget& work, std::vector<CellRange>* written) {
    auto targets = resolve_multi_area_addr(dest, names);
    // With one copied area and a destination of one area (or none resolved), the single-area path
    // below handles it.
    if (clip.areas.size() > 1 || (targets && targets->size() > 1))
        return paste_areas(clip, dest, how, targets, sheet, work, written);
    const bool transpose = how.transpose;

    // The snapshot holds at least one area, so front() is valid.
    const CopiedArea& src = clip.areas.front();
    const uint64_t want_rows = transpose ? src.cols : src.rows, want_cols = transpose ? src.rows : src.cols;
    // A 1 x 1 copy fills whatever range it is pasted into; any other copy must fit the range
    // exactly.
    const bool single = src.rows == 1 && src.cols == 1;
    uint64_t row = 0, col = 0, rows = want_rows, cols = want_cols;
    if (dest.find(':') != std::string_view::npos) {
        auto corners = resolve_range_addr(dest, names);
        if (!corners) return fail(format_message(kInvalidRange, dest));
        const CellRange r = *corners;
        // Copying 2 x 3 and pasting into D1:F2 fits; D1:E2 is refused unless one cell was copied.
        row = r.first.row, col = r.first.col, rows = r.rows(), cols = r.cols();
        if (!single && (rows != want_rows || cols != want_cols))
            return fail(format_message(kShapeMismatch, num(want_rows), num(want_cols), num(rows), num(cols)));
    } else {
        auto cell = morvane_types::parse_cell_addr(dest);
        if (!cell) return fail(format_message(kInvalidAddress, dest));
        row = cell->row, col = cell->col;
    }
    // A reversed or empty copy writes nothing and reports success.
    if (rows == 0 || cols == 0) return {};
    // Summed in 64 bits, so a block starting at the last row with two rows is refused rather than
    // wrapping.
    if (row + rows - 1 > kMaxRow || col + cols - 1 > kMaxCol) return fail(format_message(kPastEdge, dest));
    const CellRange target{{static_cast<uint32_t>(row), static_cast<uint32_t>(col)},
                           {static_cast<uint32_t>(row + rows - 1), static_cast<uint32_t>(col + cols - 1)}};
    TRY_VOID(check_range_size(dest, target.cell_count(), "paste"));
    // Checked before any write, so a refused operation changes nothing.
    TRY_VOID(check_operation(sheet, src, target, how));
    if (!single) return write_area(sheet, src, row, col, how, work, written);
    if (written) written->push_back(target);
    // Landing answers every offset with the one copied cell, so the operation applies across the
    // whole range.
    if (how.op != PasteOp::None || how.skip_blanks) return land(sheet, src, target, how, work);
    // One copied cell fills the whole destination.
    if (src.values.empty()) {
        clear_rect(sheet, target);
        return {};
    }
    const CopiedCell& cell = src.values.front();
    for (uint64_t r = row; r < row + rows; ++r)
        for (uint64_t c = col; c < col + cols; ++c) {
            TRY_VOID(work.tick());
            // Each copy moves its formula from the copied cell itself: copied from B2 into D1:D3,
            // references move by 2 columns and -1, 0 and +1 rows.
            put(sheet, r, c, cell, src.area.first.row, src.area.first.col, how);
        }
    return {};
}

}  // namespace morvane::vm
