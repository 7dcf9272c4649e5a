// The members that compiled nodes run through Exec::eval_with (expr.cpp,
// and paths.cpp for an object path): minus, Not, names without a variable,
// array elements and reads of ranges, sheets, objects and records, each on
// its node's operands. Reads is a view of the Vm. Included only by
// interpreter units.
#pragma once

#include "vm/code.h"
#include "vm/mod.h"

namespace morvane {

struct Vm::Reads {
    Vm& vm;

    Result<Variant> eval_neg(const vm::XCode& x);
    Result<Variant> eval_not(const vm::XCode& x);
    // A name without a value: an object variable's default member, a
    // constant, a clock built-in or undefined.
    Result<Variant> eval_name(const vm::XCode& x);
    // A name called with arguments that is no Function: an array element,
    // else a WorksheetFunction or an unknown name.
    Result<Variant> eval_index_call(const vm::XCode& x);
    Result<Variant> eval_range_value(const vm::XCode& x);
    Result<Variant> eval_offset_value(const vm::XCode& x);
    Result<Variant> eval_find(const vm::XCode& x);
    Result<Variant> eval_end(const vm::XCode& x);
    Result<Variant> eval_sheet_cells(const vm::XCode& x);
    Result<Variant> eval_sheet_range(const vm::XCode& x);
    Result<Variant> eval_workbook_sheet(const vm::XCode& x);
    Result<Variant> eval_active_sheet(const vm::XCode& x);
    Result<Variant> eval_sheet_var(const vm::XCode& x);
    Result<Variant> eval_field(const vm::XCode& x);
    Result<Variant> eval_member_path(const vm::XCode& x);
    Result<Variant> eval_indexed_field(const vm::XCode& x);
    Result<Variant> eval_obj_path(const vm::XCode& x);
};

}  // namespace morvane
