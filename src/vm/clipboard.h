// Copy and paste (clipboard.cpp): the Copy, Paste and PasteSpecial
// statements and members, on the clipboard the Vm holds (what the last Copy
// took, and whether a following Insert inserts it). Clipboard is a view of
// the Vm (vm.clipboard()). Included only by interpreter units.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vm/mod.h"

namespace morvane {

struct Vm::Clipboard {
    Vm& vm;

    Result<void> exec_var_copy(const Stmt::VarCopy& s);
    Result<void> exec_sheet_paste(const Stmt::SheetPaste& s, const vm::SCode& c);
    // Replaces the clipboard with the values of `areas` on `sheet` (a missing
    // sheet reads empty); `source` names them in the too-large message.
    // `copy_mode`: a Copy without a Destination, which a following Insert
    // inserts until a change of cells ends it.
    Result<void> copy_areas_to_clipboard(const std::string& sheet, const std::vector<CellRange>& areas,
                                         std::string_view source, bool copy_mode = false);
    bool in_copy_mode() const;
    // Pastes the clipboard at `dest` on the active sheet.
    Result<void> do_paste(std::string_view dest, const vm::PasteHow& how);
    // PasteSpecial at `dest` with its arguments by position or name.
    Result<void> paste_special(std::string_view dest, const std::vector<MethodArg>& args);
};

inline Vm::Clipboard Vm::clipboard() { return Clipboard{*this}; }

}  // namespace morvane
