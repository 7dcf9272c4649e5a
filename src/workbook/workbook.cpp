// The workbook model: sheets, the active sheet, single cells, the occupancy
// index behind the End searches, and the sheet checks.
#include "workbook/workbook.h"

#include <algorithm>
#include <iterator>

#include "types/text.h"
#include "types/work_budget.h"

namespace morvane {

namespace {

constexpr std::string_view kSheetProtected = "Cannot edit: sheet '{}' is protected";
constexpr std::string_view kBadSheetNameLength = "Sheet name '{}' must be 1 to 31 characters long";
constexpr std::string_view kBadSheetNameChar = "Sheet name '{}' may not contain any of [ ] : * ? / \\";
constexpr std::string_view kBadSheetNameQuote = "Sheet name '{}' may not begin or end with an apostrophe";
constexpr std::string_view kSheetNameTaken = "Sheet name '{}' is already taken by another sheet";
constexpr std::string_view kLastSheet = "Cannot delete the only sheet of the workbook";
constexpr size_t kMaxSheetName = 31;
constexpr std::string_view kSheetNameForbidden = "[]:*?/\\";

}  // namespace

bool sheet_name_chars_ok(std::string_view name) {
    return !name.empty() && name.find_first_of(kSheetNameForbidden) == std::string_view::npos && name.front() != '\'' &&
           name.back() != '\'';
}

Result<void> check_sheet_name(std::string_view name) {
    if (name.empty() || text::char_count(name) > kMaxSheetName) return fail(format_message(kBadSheetNameLength, name));
    if (name.find_first_of(kSheetNameForbidden) != std::string_view::npos)
        return fail(format_message(kBadSheetNameChar, name));
    if (name.front() == '\'' || name.back() == '\'') return fail(format_message(kBadSheetNameQuote, name));
    return {};
}

Workbook::Workbook() {
    active_cells_ = &sheets_[active_sheet_];
    order_.push_back(active_sheet_);
    display_.emplace(active_sheet_, "Sheet1");
    active_formulas_ = &formulas_of(active_sheet_);
}

SheetFormulas& Workbook::formulas_of(const std::string& key) {
    auto it = formulas_.find(key);
    if (it == formulas_.end()) it = formulas_.emplace(key, SheetFormulas(sheets_.at(key))).first;
    return it->second;
}

const std::string& Workbook::display_name(const std::string& key) const {
    auto it = display_.find(key);
    return it == display_.end() ? key : it->second;
}

void Workbook::ensure_sheet(std::string_view name) {
    settle_formulas();
    std::string key = text::to_lower(name);
    if (!sheets_.try_emplace(key).second) return;
    // A new sheet starts without formulas, whatever an earlier one of that name held.
    formulas_.erase(key);
    order_.push_back(key);
    display_.insert_or_assign(std::move(key), std::string(name));
}

void Workbook::move_sheet(const std::string& key, size_t index) {
    auto at = std::find(order_.begin(), order_.end(), key);
    if (at == order_.end()) return;
    order_.erase(at);
    order_.insert(order_.begin() + static_cast<std::ptrdiff_t>(std::min(index, order_.size())), key);
}

Result<void> Workbook::rename_sheet(const std::string& key, std::string_view name) {
    settle_formulas();
    if (!sheets_.contains(key)) return fail(format_message(vm::kSheetNotFound, key));
    TRY_VOID(check_sheet_name(name));
    std::string new_key = text::to_lower(name);
    if (new_key != key && sheets_.contains(new_key)) return fail(format_message(kSheetNameTaken, name));
    if (new_key != key) {
        // The node moves whole, so the active sheet's cells stay where they are.
        auto node = sheets_.extract(key);
        node.key() = new_key;
        sheets_.insert(std::move(node));
        // Its formulas move with it, held where they were.
        if (auto f = formulas_.extract(key)) {
            f.key() = new_key;
            formulas_.insert(std::move(f));
        }
        std::replace(order_.begin(), order_.end(), key, new_key);
        display_.erase(key);
        if (protected_sheets.erase(key)) protected_sheets.insert(new_key);
        for (auto& [name, sheet] : defined_name_sheets)
            if (sheet == key) sheet = new_key;
        if (active_sheet_ == key) active_sheet_ = new_key;
    }
    display_.insert_or_assign(new_key, std::string(name));
    return {};
}

Result<void> Workbook::delete_sheet(const std::string& key) {
    settle_formulas();
    auto at = std::find(order_.begin(), order_.end(), key);
    if (at == order_.end()) return fail(format_message(vm::kSheetNotFound, key));
    if (order_.size() == 1) return fail(std::string(kLastSheet));
    if (key == active_sheet_) {
        const std::string& next = at + 1 != order_.end() ? *(at + 1) : *(at - 1);
        auto it = sheets_.find(next);
        active_sheet_ = it->first;
        active_cells_ = &it->second;
        active_formulas_ = &formulas_of(it->first);
        drop_index();
    }
    formulas_.erase(key);
    order_.erase(at);
    display_.erase(key);
    protected_sheets.erase(key);
    sheets_.erase(key);
    return {};
}

void Workbook::keep_only(const std::vector<std::string>& keep) {
    std::vector<std::string> drop;
    for (const std::string& key : order_)
        if (key != active_sheet_ && std::find(keep.begin(), keep.end(), key) == keep.end()) drop.push_back(key);
    for (const std::string& key : drop) (void)remove_sheet(key);
}

Result<void> Workbook::set_active_sheet(std::string_view name) {
    auto it = sheets_.find(text::to_lower(name));
    if (it == sheets_.end()) return fail(format_message(vm::kSheetNotFound, name));
    if (&it->second == active_cells_) return {};
    active_sheet_ = it->first;
    active_cells_ = &it->second;
    active_formulas_ = &formulas_of(it->first);
    drop_index();
    return {};
}

const CellMap* Workbook::get_sheet_cells(std::string_view name) const { return sheet_by_key(text::to_lower(name)); }

const CellMap* Workbook::sheet_by_key(const std::string& key) const {
    settle_formulas();
    auto it = sheets_.find(key);
    return it == sheets_.end() ? nullptr : &it->second;
}

CellMap* Workbook::sheet_cells_mut(const std::string& key) {
    settle_formulas();
    ++edits_;
    auto it = sheets_.find(key);
    if (it == sheets_.end()) return nullptr;
    if (&it->second == active_cells_) drop_index();
    formulas_of(key).invalidate();
    return &it->second;
}

CellMap* Workbook::sheet_cells_mut(const std::string& key, const CellRange& changed) {
    settle_formulas();
    ++edits_;
    auto it = sheets_.find(key);
    if (it == sheets_.end()) return nullptr;
    if (&it->second == active_cells_) note_occupancy(changed);
    formulas_of(key).changed(changed, interrupt_);
    return &it->second;
}

CellMap* Workbook::sheet_formulas_mut(const std::string& key) {
    settle_formulas();
    ++edits_;
    auto it = sheets_.find(key);
    if (it == sheets_.end()) return nullptr;
    formulas_of(key).invalidate();
    return &it->second;
}

Result<bool> Workbook::shift_cells(const std::string& key, const vm::CellShift& shift, WorkBudget& work) {
    ++edits_;
    auto it = sheets_.find(key);
    if (it == sheets_.end()) return fail(format_message(vm::kSheetNotFound, key));
    const bool active = &it->second == active_cells_;
    // Areas noted before the move are looked at where they were.
    if (active) occupancy_.settle(it->second);
    const bool whole_lines = shift.whole_lines();
    SheetFormulas& formulas = formulas_of(key);
    // A sheet without formulas has nothing to follow the rows but its
    // cells; one never looked at is looked at once to tell, and formula
    // cells overwritten since the last look drop out first (the next update
    // would follow those changes anyway).
    if (whole_lines && formulas.stale_and_never_held()) {
        // Built from texts that follow the shifts made so far.
        settle_formulas();
        (void)formulas.recount(interrupt_);
    } else if (whole_lines && !formulas.stale()) {
        (void)formulas.recount(interrupt_);
    }
    // A record that holds formulas follows the cells itself when it can.
    const bool follow = !formulas.holds_none() && formulas.can_follow_shift(interrupt_);
    if (formulas.holds_none())
        formulas.forget_changes();
    else if (!follow)
        formulas.invalidate();
    // Whole rows and columns move through the cells' line maps, renumbering none of them.
    Result<bool> moved = whole_lines
                             ? Result<bool>(it->second.shift_lines(shift.columns, shift.at, shift.count, shift.insert))
                             : vm::shift_cells(it->second, shift, work);
    if (follow && moved && *moved) formulas.follow_shift(shift);
    if (active && moved && *moved)
        occupancy_.shift(shift.columns, shift.insert, shift.at, shift.count, shift.band_lo, shift.band_hi);
    return moved;
}

Result<void> Workbook::follow_shift_in_formulas(const std::string& key, const vm::CellShift& shift) {
    Result<void> caught;
    if (deferred_.size() >= kMaxDeferredShifts) {
        size_t cells = 0;
        for (const auto& [name, sheet] : sheets_) cells += sheet.size();
        if (deferred_.size() >= std::clamp(cells, kMaxDeferredShifts, kMostDeferredShifts))
            caught = apply_deferred_shifts(interrupt_);
    }
    deferred_.push_back(vm::SheetShift{key, shift});
    return caught;
}

Result<void> Workbook::apply_deferred_shifts(StopCheck stop) {
    // First only read, so that a stop leaves every shift waiting and no text
    // changed; the texts are then put in place where they were found (no
    // cell is added or removed in between, so none moves).
    const vm::ShiftRun shifts(deferred_);
    WorkBudget work(stop);
    std::vector<const std::string*> touched;
    std::vector<std::pair<FormulaText*, std::string>> changed;
    for (const std::string& sheet : order_) {
        if (holds_no_formulas(sheet)) continue;
        const size_t before = changed.size();
        for (auto& [pos, content] : sheets_.at(sheet)) {
            TRY_VOID(work.tick());
            if (!content.formula) continue;
            TRY_VOID(work.tick(kFollowUnits));
            std::string moved = shifts.follow(*content.formula, sheet);
            if (moved != *content.formula) changed.emplace_back(&content.formula, std::move(moved));
        }
        if (changed.size() != before) touched.push_back(&sheet);
    }
    deferred_.clear();
    for (auto& [formula, text] : changed) *formula = std::move(text);
    // The formula records followed the cells at each shift: they take the
    // texts, which now read as they do. Stopped there, the records left are
    // built again when next used.
    Result<void> stopped;
    for (const std::string* sheet : touched) {
        ++edits_;
        SheetFormulas& f = formulas_of(*sheet);
        if (stopped)
            stopped = f.texts_followed(stop);
        else
            f.invalidate();
    }
    return stopped;
}

bool Workbook::remove_sheet(std::string_view key) {
    settle_formulas();
    if (key == active_sheet_) return false;
    const std::string k(key);
    formulas_.erase(k);
    if (sheets_.erase(k) == 0) return false;
    std::erase(order_, k);
    display_.erase(k);
    protected_sheets.erase(k);
    return true;
}

Variant Workbook::get_cell(uint32_t row, uint32_t col) const {
    auto it = active_cells_->find(CellPos{row, col});
    return it == active_cells_->end() ? Variant() : it->second.value;
}

Result<const CellContent*> Workbook::current_cell(CellPos at) {
    auto it = active_cells_->find(at);
    if (it != active_cells_->end() && it->second.formula) {
        TRY_VOID(update_active());
        it = active_cells_->find(at);
    }
    return it == active_cells_->end() ? nullptr : &it->second;
}

void Workbook::set_cell_value(uint32_t row, uint32_t col, Variant value) {
    settle_formulas();
    const CellPos pos{row, col};
    CellContent& cell = cells_mut(CellRange::single(pos))[pos];
    cell.formula.reset();
    cell.value = std::move(value);
}

SheetFormulas& Workbook::with_room(SheetFormulas& f) {
    uint64_t others = 0;
    for (const auto& [key, g] : formulas_)
        if (&g != &f) others += g.kept();
    f.set_room(others >= kMaxKeptElements ? 0 : kMaxKeptElements - others);
    return f;
}

bool Workbook::recount_others(const SheetFormulas& f) {
    bool counted = false;
    for (auto& [key, g] : formulas_) {
        if (&g == &f || g.up_to_date()) continue;
        const uint64_t before = g.kept();
        if (g.recount(interrupt_) && g.kept() != before) counted = true;
    }
    return counted;
}

Result<void> Workbook::set_formula(CellPos pos, std::string_view text) {
    TRY_VOID(catch_up());
    ++edits_;
    note_occupancy(CellRange::single(pos));
    const bool automatic = calc_mode == CalcMode::Automatic;
    auto stored = with_room(*active_formulas_).store(pos, text, automatic, interrupt_);
    // Past the bound, what other sheets keep may be counted from before
    // their cells were cleared or deleted: counted again, the room may do.
    if (stored || stored.error() != kTooManyKept || !recount_others(*active_formulas_)) return stored;
    return with_room(*active_formulas_).store(pos, text, automatic, interrupt_);
}

bool Workbook::values_wait_for_texts(const std::string& key) const {
    if (deferred_.empty()) return false;
    auto it = formulas_.find(key);
    return it == formulas_.end() || it->second.needs_texts();
}

Result<void> Workbook::update(const std::string& key) {
    // The texts catch up first when the values need them, which Ctrl-C may
    // stop with every shift still waiting: the records follow the shifts
    // themselves, so mostly they do not.
    SheetFormulas* own = key == active_sheet_ ? active_formulas_ : nullptr;
    if (!own)
        if (auto it = formulas_.find(key); it != formulas_.end()) own = &it->second;
    if (own) own->settle_shifts();
    if (!deferred_.empty() && (!own || own->needs_texts())) TRY_VOID(catch_up());
    if (calc_mode != CalcMode::Automatic) return {};
    if (key == active_sheet_) {
        if (active_formulas_->up_to_date()) return {};
        return with_room(*active_formulas_).update(interrupt_);
    }
    if (!sheets_.contains(key)) return {};
    SheetFormulas& f = formulas_of(key);
    if (f.up_to_date()) return {};
    return with_room(f).update(interrupt_);
}

Result<void> Workbook::update_all() {
    for (const auto& [key, cells] : sheets_) TRY_VOID(update(key));
    return {};
}

bool Workbook::up_to_date(const std::string& key) const {
    if (values_wait_for_texts(key)) return false;
    if (calc_mode != CalcMode::Automatic) return true;
    if (key == active_sheet_) return active_formulas_->up_to_date();
    auto it = formulas_.find(key);
    // A sheet never looked at may hold formulas (written before it was
    // seen here, or loaded): it is looked at once.
    return it == formulas_.end() ? !sheets_.contains(key) : it->second.up_to_date();
}

Result<void> Workbook::recalculate_all() {
    for (const auto& [key, cells] : sheets_) TRY_VOID(recalculate_sheet(key));
    return {};
}

Result<void> Workbook::recalculate_sheet(const std::string& key) {
    settle_formulas();
    if (!sheets_.contains(key)) return {};
    return with_room(formulas_of(key)).recalculate(interrupt_);
}

Result<void> Workbook::recalculate_area(const CellRange& area) {
    settle_formulas();
    return with_room(*active_formulas_).recalculate_area(area, interrupt_);
}

Result<void> Workbook::check_sheet_not_protected(std::string_view key, std::string_view display) const {
    if (protected_sheets.empty() || !protected_sheets.contains(std::string(key))) return {};
    return fail(format_message(kSheetProtected, display));
}

Result<void> Workbook::require_sheet_exists(std::string_view key, std::string_view display) const {
    if (sheets_.contains(std::string(key))) return {};
    return fail(format_message(vm::kSheetNotFound, display));
}

}  // namespace morvane
