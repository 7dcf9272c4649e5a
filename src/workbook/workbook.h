// The workbook the interpreter runs against: its sheets of cells keyed by
// lower-case name, in tab order and with their names as written, the active
// sheet, the occupancy index behind the End searches, defined names,
// protected sheets, the calculation mode and each sheet's formulas
// (recalc.h), which every change of cells goes past. It
// knows nothing of macros; the `Vm` owns one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "types/calc_mode.h"
#include "types/cell_map.h"
#include "types/result.h"
#include "types/variant.h"
#include "types/work_budget.h"
#include "workbook/occupancy.h"
#include "workbook/recalc.h"
#include "workbook/sheet_rows.h"

namespace morvane::vm {

inline constexpr std::string_view kSheetNotFound = "Sheet '{}' not found";

}  // namespace morvane::vm

namespace morvane {

// The name rules Excel keeps, which a sheet made or renamed here follows:
// 1 to 31 characters, none of [ ] : * ? / \, no apostrophe at either end.
// The message says which rule the name breaks.
Result<void> check_sheet_name(std::string_view name);
// The same rules but the length, which OpenDocument files do not have.
bool sheet_name_chars_ok(std::string_view name);

class Workbook {
public:
    // One empty sheet, "sheet1", active.
    Workbook();
    // The active sheet is held by address.
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;

    // ------------------------------------------------ sheets
    // Keys (lower-case names) in tab order.
    const std::vector<std::string>& sheet_names() const { return order_; }
    // The name as written when the sheet was made or last renamed.
    const std::string& display_name(const std::string& key) const;
    // Adds a sheet after the last one, named as written, unless one of that
    // name (in any letter case) exists.
    void ensure_sheet(std::string_view name);
    // Moves sheet `key` to place `index` (0-based, at most the last) in tab order.
    void move_sheet(const std::string& key, size_t index);
    // Renames sheet `key`: the name must pass check_sheet_name and be no
    // other sheet's name in any letter case.
    Result<void> rename_sheet(const std::string& key, std::string_view name);
    // Removes a sheet; the active one hands over to its right neighbour (or
    // its left, when it is the last). The only sheet cannot go.
    Result<void> delete_sheet(const std::string& key);
    Result<void> set_active_sheet(std::string_view name);
    // The key (lower-case name) of the active sheet.
    const std::string& active_sheet() const { return active_sheet_; }
    const SheetMap& sheets() const {
        settle_formulas();
        return sheets_;
    }
    bool has_sheet(const std::string& key) const { return sheets_.contains(key); }
    // By name, in any letter case; null when absent.
    const CellMap* get_sheet_cells(std::string_view name) const;
    // By key (already lower case); null when absent.
    const CellMap* sheet_by_key(const std::string& key) const;
    // The same, to change in any way; marks the sheet's formulas stale (and
    // the occupancy index, when it is the active sheet).
    CellMap* sheet_cells_mut(const std::string& key);
    // The same, for a change of values (no formula stored) inside `changed`.
    CellMap* sheet_cells_mut(const std::string& key, const CellRange& changed);
    // The same, for a change of formula texts alone: every formula of the
    // sheet is looked at again, the cells that hold a value stay.
    CellMap* sheet_formulas_mut(const std::string& key);
    // Inserts or deletes a block of sheet `key`'s cells as vm::shift_cells
    // does (false when a cell would leave the sheet, nothing changed); its
    // formulas' record follows the cells (SheetFormulas::follow_shift), or,
    // when it cannot, they are all looked at again, and the End searches'
    // index moves with the cells. Whole rows and columns move through the
    // cells' line maps, renumbering no cell.
    Result<bool> shift_cells(const std::string& key, const vm::CellShift& shift, WorkBudget& work);
    // Formulas anywhere in the workbook follow the cells that `shift` moved
    // on sheet `key`. Their texts are rewritten when a formula or the cells
    // are next looked at (every road here but value_cells and get_cell),
    // all shifts in one walk: a loop of row deletes that reads only values
    // between them rewrites each formula once. Past the most shifts that may
    // wait, the texts follow those first; stopped by Ctrl-C, they wait on
    // with this one, and the stop is returned.
    Result<void> follow_shift_in_formulas(const std::string& key, const vm::CellShift& shift);
    // The formula texts follow the waiting shifts now, as any road that
    // looks at them does first; unlike those, Ctrl-C may stop it, leaving
    // every shift waiting. Writes call it before they settle the texts.
    Result<void> catch_up() { return deferred_.empty() ? Result<void>{} : apply_deferred_shifts(interrupt_); }
    // Removes a sheet that is not active; false when it is active or absent.
    bool remove_sheet(std::string_view key);
    // Drops every sheet but those in `keep` (keys), for a workbook that
    // holds exactly what was loaded. The active sheet must be kept.
    void keep_only(const std::vector<std::string>& keep);

    // ------------------------------------------------ cells of the active sheet
    const CellMap& cells() const {
        settle_formulas();
        return *active_cells_;
    }
    // The same for reading values alone: a formula's text there may still
    // wait for a shift (follow_shift_in_formulas), and its value for an update.
    const CellMap& value_cells() const { return *active_cells_; }
    // Any change goes through here, which marks the occupancy index stale,
    // and the formulas of the sheet: they are all parsed and computed again.
    CellMap& cells_mut() {
        settle_formulas();
        ++edits_;
        drop_index();
        active_formulas_->invalidate();
        return *active_cells_;
    }
    // A change of values (no formula stored) inside `changed`: only the
    // formulas those cells reach are computed again, and the occupancy
    // index looks at those cells again before the next End search.
    CellMap& cells_mut(const CellRange& changed) {
        settle_formulas();
        ++edits_;
        note_occupancy(changed);
        active_formulas_->changed(changed, interrupt_);
        return *active_cells_;
    }
    // The same for a change of values whose areas are known only as it is
    // made: the cells first, then each area written to note_changed.
    CellMap& cells_to_change() {
        settle_formulas();
        ++edits_;
        drop_index();
        return *active_cells_;
    }
    void note_changed(const CellRange& changed) { active_formulas_->changed(changed, interrupt_); }
    // The value alone, as value_cells holds it.
    Variant get_cell(uint32_t row, uint32_t col) const;
    // The active sheet's cell at `at` (null when empty) with a current
    // value: only a formula's value may wait for an update, which runs
    // first; any other cell is read as it is, without computing the sheet.
    Result<const CellContent*> current_cell(CellPos at);
    // Stores a value cell (no formula).
    void set_cell_value(uint32_t row, uint32_t col, Variant value);

    // ------------------------------------------------ formulas (recalc.h)
    // Asked by every formula evaluation whether to stop (Ctrl-C).
    void set_formula_interrupt(eval::InterruptCheck check) { interrupt_ = check; }
    // Parses, evaluates and stores a formula at `pos` of the active sheet;
    // in Automatic mode what it reads is brought up to date first. A text
    // that does not parse, an interrupt or a bound of the evaluation stores
    // nothing and returns the message; any other failure is an error value.
    Result<void> set_formula(CellPos pos, std::string_view text);
    // Around the stores of one fill of the active sheet: its dynamic
    // formulas are marked once at the end instead of at every store.
    void begin_fill() { active_formulas_->defer_dynamic(); }
    Result<void> end_fill() { return active_formulas_->end_deferred(interrupt_); }
    // In Automatic mode, computes the formulas of sheet `key` that the
    // changes since its last update reach, so that every value read from it
    // is current. Manual mode reads the values as they are. Fails only when
    // an evaluation is stopped (an interrupt, a bound).
    Result<void> update(const std::string& key);
    Result<void> update_active() { return update(active_sheet_); }
    Result<void> update_all();
    // Nothing to compute before reading sheet `key`.
    bool up_to_date(const std::string& key) const;
    // Sheet `key` is known to hold no formula (its record is current and
    // empty), so no walk of its cells would find one.
    bool holds_no_formulas(const std::string& key) const {
        auto it = formulas_.find(key);
        return it != formulas_.end() && it->second.holds_none();
    }
    // Computes every formula of every sheet, of one sheet, or inside an
    // area of the active sheet (from the values the other cells hold).
    Result<void> recalculate_all();
    Result<void> recalculate_sheet(const std::string& key);
    Result<void> recalculate_area(const CellRange& area);

    // ------------------------------------------------ End searches
    // Of the active sheet (occupancy.h).
    uint32_t first_empty_row(uint32_t col, uint32_t start) {
        return occupancy_.first_empty_row(*active_cells_, col, start);
    }
    uint32_t first_empty_col(uint32_t row, uint32_t start) {
        return occupancy_.first_empty_col(*active_cells_, row, start);
    }
    uint32_t last_nonempty_row(uint32_t col, uint32_t bound) {
        return occupancy_.last_nonempty_row(*active_cells_, col, bound);
    }
    uint32_t last_nonempty_col(uint32_t row, uint32_t bound) {
        return occupancy_.last_nonempty_col(*active_cells_, row, bound);
    }
    // Where End moves from `from` by one of (dr, dc) = (1, 0), (-1, 0),
    // (0, 1), (0, -1), as the application moves.
    CellPos end_from(CellPos from, int dr, int dc) {
        if (dr != 0)
            return {occupancy_.end_in_col(*active_cells_, from.col, from.row, dr > 0, dr > 0 ? kMaxRow : 1), from.col};
        return {from.row, occupancy_.end_in_row(*active_cells_, from.row, from.col, dc > 0, dc > 0 ? kMaxCol : 1)};
    }
    // The smallest area of the active sheet holding every cell with a value;
    // none when no cell holds one.
    std::optional<CellRange> filled_bounds() { return occupancy_.bounds(*active_cells_); }
    // True until an End search rebuilds the index after a change it could
    // not follow cell by cell.
    bool index_dirty() const { return occupancy_.stale(); }
    // Counts the changes of cells: equal counts, no cell changed between.
    uint64_t edits() const { return edits_; }

    // ------------------------------------------------ checks
    // `key` is looked up, `display` is shown in the message.
    Result<void> check_sheet_not_protected(std::string_view key, std::string_view display) const;
    Result<void> require_sheet_exists(std::string_view key, std::string_view display) const;

    // ------------------------------------------------ settings (no invariant to keep)
    // Lower-case name -> address text.
    std::unordered_map<std::string, std::string> defined_names;
    // Lower-case name -> the key of the sheet it was given on, whose moved
    // cells it follows.
    std::unordered_map<std::string, std::string> defined_name_sheets;
    // Keys of protected sheets.
    std::unordered_set<std::string> protected_sheets;
    CalcMode calc_mode = CalcMode::Automatic;

private:
    // Rewrites the formulas that wait for shifts, before anything looks at
    // a formula or the cells. Const for the const roads: a Vm runs one call
    // at a time, and the texts only catch up with cells already moved.
    void settle_formulas() const {
        if (!deferred_.empty()) (void)const_cast<Workbook*>(this)->apply_deferred_shifts({});
    }
    // Shifts wait and the formulas of sheet `key` cannot be computed before
    // their texts follow them.
    bool values_wait_for_texts(const std::string& key) const;
    // Fails only when `stop` says stop: with every shift still waiting, or,
    // once the texts moved, with the formula records left to be built again.
    Result<void> apply_deferred_shifts(StopCheck stop);
    // Work counted for following the shifts in one formula's text.
    static constexpr uint64_t kFollowUnits = 32;
    // Most shifts waiting: as many as the workbook holds cells, so that the
    // walk of every formula a catch-up costs is paid once for that many
    // shifts, within these bounds (a range in a text takes every shift in
    // turn, whatever their number).
    static constexpr size_t kMaxDeferredShifts = 4096;
    static constexpr size_t kMostDeferredShifts = size_t{1} << 18;
    // The index is built again from every cell at the next End search.
    void drop_index() { occupancy_.drop(); }
    // The cells of `area` of the active sheet may have changed.
    void note_occupancy(const CellRange& area) { occupancy_.note(area, active_cells_->size()); }
    SheetFormulas& formulas_of(const std::string& key);
    // `f`, told how many list elements its cells may keep: the workbook's
    // bound less what the other sheets keep.
    SheetFormulas& with_room(SheetFormulas& f);
    // Counts again what the other sheets keep, where cells changed in ways
    // not described; true when one was counted again.
    bool recount_others(const SheetFormulas& f);

    SheetMap sheets_;
    // Keys in tab order, and the names as written.
    std::vector<std::string> order_;
    std::unordered_map<std::string, std::string> display_;
    std::string active_sheet_ = "sheet1";
    // The active sheet's cells; node-based maps keep it valid until that
    // sheet is erased, which never happens to the active sheet.
    CellMap* active_cells_ = nullptr;
    // Each sheet's formulas, by key; the active sheet's, held by address.
    std::unordered_map<std::string, SheetFormulas> formulas_;
    SheetFormulas* active_formulas_ = nullptr;
    eval::InterruptCheck interrupt_{};
    // The End searches' index of the active sheet.
    Occupancy occupancy_;
    uint64_t edits_ = 0;
    // Shifts the formula texts have yet to follow, in order.
    std::vector<vm::SheetShift> deferred_;
};

}  // namespace morvane
