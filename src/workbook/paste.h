// The clipboard model: what Copy keeps (a snapshot of the values and
// formulas of one or more areas) and how Paste writes it into a sheet,
// whole, transposed or area by area. A formula is pasted with its references
// moved by the distance from the copied cell (as filling does; transposed, a
// reference moves as the cell it reads would in the transposed block), or
// only its value travels when values alone are pasted. The snapshot keeps
// only the non-Empty cells with their offsets, so copying a large, mostly
// empty area costs what it stores; a paste clears its target
// first, which gives every target cell the copied value, Empty included.
// Pure functions of a CellMap: no Vm in sight.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "types/cell_map.h"
#include "types/result.h"
#include "types/work_budget.h"
#include "workbook/areas.h"

namespace morvane::vm {

// One copied cell: its (row, column) offset from the area's first corner,
// its value and its formula, if any.
struct CopiedCell {
    CellPos at;
    Variant value;
    std::optional<std::string> formula;
};

// One copied area: its non-Empty cells. A reversed area has no rows or no
// columns and keeps nothing.
struct CopiedArea {
    CellRange area;
    uint64_t rows = 0;
    uint64_t cols = 0;
    std::vector<CopiedCell> values;
};

struct ClipboardState {
    // At least one, in the order copied.
    std::vector<CopiedArea> areas;
    // The key of the sheet they were copied from.
    std::string sheet;
};

// The values of `areas` on `sheet` (none: a sheet that does not exist reads
// empty). The caller bounds the areas' size; each cell walked is ticked
// into `work`, which may stop the copy (kInterrupted).
Result<ClipboardState> take_snapshot(const CellMap* sheet, const std::vector<CellRange>& areas, WorkBudget& work);
inline ClipboardState take_snapshot(const CellMap* sheet, const std::vector<CellRange>& areas) {
    WorkBudget work;
    return *take_snapshot(sheet, areas, work);
}

// PasteSpecial's Operation: how a copied number meets the one it lands on.
enum class PasteOp : uint8_t { None, Add, Subtract, Multiply, Divide };

struct PasteHow {
    bool transpose = false;
    // Values alone travel, not formulas.
    bool values_only = false;
    // A blank copied cell leaves the cell it lands on as it was.
    bool skip_blanks = false;
    // With an operation, a number lands as the destination's number (a blank
    // as 0) combined with it; a text, logical or error in the destination
    // stays, and one copied lands as it is.
    PasteOp op = PasteOp::None;
};

// Pastes `clip` at the destination text `dest` (A1 areas or a defined name)
// into `sheet` as `how` says, formulas moved to their new cells. Every check
// comes before the first write, so a failing paste changes nothing; only
// `work` stopping it (kInterrupted, ticked a cell at a time) leaves it
// written in part. With `written`, each rectangle is added to it before any
// of its cells is written.
Result<void> paste(const ClipboardState& clip, std::string_view dest, const PasteHow& how, const NameMap& names,
                   CellMap& sheet, WorkBudget& work, std::vector<CellRange>* written = nullptr);
inline Result<void> paste(const ClipboardState& clip, std::string_view dest, const PasteHow& how, const NameMap& names,
                          CellMap& sheet) {
    WorkBudget work;
    return paste(clip, dest, how, names, sheet, work);
}

// Whether pasting `clip` as `how` says stores any formula.
bool pastes_formulas(const ClipboardState& clip, const PasteHow& how);

}  // namespace morvane::vm
