// The members that compiled nodes run through Exec::eval_with (expr.cpp,
// and paths.cpp for an object path): minus, Not, names without a variable,
// array elements and reads of ranges, sheets, objects and records, each on
// its node's operands, as static members of Vm::Reads so that they reach
// the interpreter's state. Included only by interpreter units.
#pragma once

#include "vm/code.h"
#include "vm/mod.h"

namespace morvane {

struct Vm::Reads {
    static Result<Variant> eval_neg(Vm& vm, const vm::XCode& x);
    static Result<Variant> eval_not(Vm& vm, const vm::XCode& x);
    // A name without a value: an object variable's default member, a
    // constant, a clock built-in or undefined.
    static Result<Variant> eval_name(Vm& vm, const vm::XCode& x);
    // A name called with arguments that is no Function: an array element,
    // else a WorksheetFunction or an unknown name.
    static Result<Variant> eval_index_call(Vm& vm, const vm::XCode& x);
    static Result<Variant> eval_range_value(Vm& vm, const vm::XCode& x);
    static Result<Variant> eval_offset_value(Vm& vm, const vm::XCode& x);
    static Result<Variant> eval_find(Vm& vm, const vm::XCode& x);
    static Result<Variant> eval_end(Vm& vm, const vm::XCode& x);
    static Result<Variant> eval_sheet_cells(Vm& vm, const vm::XCode& x);
    static Result<Variant> eval_sheet_range(Vm& vm, const vm::XCode& x);
    static Result<Variant> eval_workbook_sheet(Vm& vm, const vm::XCode& x);
    static Result<Variant> eval_active_sheet(Vm& vm, const vm::XCode& x);
    static Result<Variant> eval_sheet_var(Vm& vm, const vm::XCode& x);
    static Result<Variant> eval_field(Vm& vm, const vm::XCode& x);
    static Result<Variant> eval_member_path(Vm& vm, const vm::XCode& x);
    static Result<Variant> eval_indexed_field(Vm& vm, const vm::XCode& x);
    static Result<Variant> eval_obj_path(Vm& vm, const vm::XCode& x);
};

}  // namespace morvane
