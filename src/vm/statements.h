// The statements the dispatcher (Vm::exec_stmt) runs that have no compiled
// function of their own, by unit: stmt.cpp (error modes, jumps, Dim and
// arrays, MsgBox), records.cpp (user-defined Types), stmt_sheets.cpp (sheets
// and application settings), objects.cpp (Set), formulas.cpp (the
// calculation mode). Statements is a view of the Vm (vm.statements()).
// Included only by interpreter units.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vm/mod.h"

namespace morvane {

struct Vm::Statements {
    Vm& vm;

    // stmt.cpp: error modes, jumps, variables, arrays, MsgBox
    Result<void> exec_on_error(const Stmt::OnError& s);
    Result<void> exec_on_error_goto(const Stmt::OnErrorGoto& s);
    Result<void> exec_goto(const Stmt::GoTo& s);
    Result<void> exec_msgbox(const Stmt::MsgBox& s, const vm::SCode& c);
    Result<void> exec_dim_scalar(const Stmt::DimScalar& s);
    Result<void> exec_dim_list(const vm::SCode& c);
    Result<void> exec_dim_array(const Stmt::DimArray& s, const vm::SCode& c);
    Result<void> exec_redim(const Stmt::ReDim& s, const vm::SCode& c);
    Result<void> exec_index_assign(const Stmt::IndexAssign& s, const vm::SCode& c);
    Result<void> exec_resume(const Stmt::ResumeNext& s);
    Result<void> exec_err_raise(const Stmt::ErrRaise& s, const vm::SCode& c);
    Result<void> exec_erase(const Stmt::Erase& s);
    // A new array of `len` elements of the declared element type of `slot`.
    Variant new_array(uint32_t slot, uint64_t len, std::string_view type_name) const;

    // records.cpp: user-defined Types
    Result<void> exec_field_assign(const Stmt::FieldAssign& s, const vm::SCode& c);
    Result<void> exec_dim_as(const Stmt::DimAs& s);
    Result<void> exec_dim_array_as(const Stmt::DimArrayAs& s, const vm::SCode& c);
    Result<void> exec_member_path_assign(const Stmt::MemberPathAssign& s, const vm::SCode& c);
    Result<void> exec_indexed_field_assign(const Stmt::IndexedFieldAssign& s, const vm::SCode& c);
    // The formatting member `member` of an object variable passed over, noted once per statement.
    Result<void> pass_formatting(const vm::SCode& c, const std::string& member);

    // stmt_sheets.cpp: sheets and application settings
    Result<void> exec_add_sheet(const Stmt::AddSheet& s);
    // A new empty sheet after the last, named Sheet<n>, made active.
    Result<void> append_new_sheet();
    Result<void> exec_sheet_delete(const Stmt::SheetDelete& s, const vm::SCode& c);
    Result<void> exec_sheet_protect(const Stmt::SheetProtect& s, const vm::SCode& c);
    Result<void> exec_application_set(const Stmt::ApplicationSet& s, const vm::SCode& c);
    Result<void> exec_set_calculation(const Stmt::SetCalculation& s);
    // Manual -> Automatic recalculates; every other change only stores the
    // mode (formulas.cpp).
    Result<void> set_calc_mode(CalcMode mode);
    // Unprotects a sheet when `password` is the one it was protected with.
    Result<void> unprotect_sheet(const std::string& key, const std::string& password);

    // objects.cpp
    Result<void> exec_set_object(const Stmt::SetObject& s, const vm::SCode& c);
    // The right-hand side of Set, and the bases of Union, Areas, SpecialCells;
    // the Areas indices are operands of the Set statement `c`.
    Result<ObjectRef> eval_object_expr(const ObjectExpr& object, const vm::SCode& c);
};

inline Vm::Statements Vm::statements() { return Statements{*this}; }

}  // namespace morvane
