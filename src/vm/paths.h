// Object-model paths (paths.cpp): Range(...).Offset(...), ws.Name, r.Count
// and the like walked from their root, read as values, written and called,
// with the arguments of Sheets.Add, Copy and Paste that name objects. Paths
// is a view of the Vm (vm.paths()); the selection and the operands of the
// path being walked stay with the Vm. Included only by interpreter units.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vm/mod.h"

namespace morvane {

struct Vm::Paths {
    Vm& vm;

    Result<PathObj> walk_path(const std::vector<ObjStep>& steps, size_t count);
    Result<PathObj> path_root(const ObjStep& root);
    // The member `step` of `base`; `as` names it instead of the step's own
    // name (r(1, 2) is r.Item(1, 2)). The step's arguments are compiled
    // operands of the path: pass the step itself, never a copy.
    Result<PathObj> path_member(PathObj base, const ObjStep& step, std::string_view as = {});
    // r.Item(row, col), or r.Item(k) counting the cells row by row (down
    // the columns of a Columns view, whole rows of a Rows view).
    Result<PathObj> item(const PathObj& base, const Variant& row, const Variant* col);
    // r(i) or r(i, j) of the range an object variable holds, its indices
    // evaluated here; none when `name` holds no object.
    Result<std::optional<PathObj>> indexed_object(const std::string& name, std::span<const vm::XCode* const> indices);
    // Calls the Function `f` that returns an object with `args` (the
    // operands of the path being walked), objects passed as objects: the
    // object it Set, which Nothing fails.
    Result<PathObj> call_for_object(const Proc& f, const std::vector<Expr>& args);
    // The object the Function just called from here Set, taken; none when it Set none.
    std::optional<PathObj> returned();
    // The member `what` of `obj` read as a value; any member but Formula
    // and Text of a range is its default member, range_value.
    Result<Variant> path_value(const PathObj& obj, std::string_view what);
    Result<void> exec_obj_call(const Stmt::ObjCall& s, const vm::SCode& c);
    // A path's argument, from the compiled operands of the path being walked.
    Result<Variant> path_arg(const Expr& e);
    const vm::XCode* find_op(const Expr& e) const;
    // `member = value` on an object (a Range's Value, Formula or Name, a sheet's Name).
    Result<void> member_write(const PathObj& target, const std::string& member, const Variant& value);
    Result<void> member_call(const PathObj& target, const std::string& member, const std::vector<MethodArg>& args);
    // The object a name holds, as a path object; none when it holds none.
    Result<std::optional<PathObj>> object_of(const std::string& name) const;
    // Field reads and writes through an object variable (r.Count, ws.Name = "x").
    Result<Variant> object_field_read(const PathObj& obj, const std::vector<std::string>& path);
    Result<void> object_field_write(const std::string& var, const std::vector<std::string>& path,
                                    const vm::XCode& value);
    // Cell positions of one area of a range object, on its own sheet.
    Result<void> write_range_values(const RangeRef& range, const Variant& value);
    Result<void> select_range(const RangeRef& range);
    RangeRef selection_of(const std::string& sheet) const;
    // The object an argument names, its operands among those of the path
    // being walked: object_form.
    Result<std::optional<PathObj>> object_arg(const Expr& e);
    // What an expression written as an object denotes, `ops` its compiled
    // operands: a path walked (which may end in a value, such as .Count),
    // Range("A1") on the active sheet, ActiveSheet, ThisWorkbook, or the
    // object a variable holds; none for any other expression and for a
    // variable that holds no object. Every road that hands an object on
    // (a procedure's argument, a method's) reads it here.
    Result<std::optional<PathObj>> object_form(const Expr& e, const std::vector<vm::XCode>& ops);
    // Whether object_form may find an object in `e` without a variable.
    static bool written_as_object(const Expr& e);
    // written_as_object, or a call of a Function that returns an object.
    bool gives_object(const Expr& e) const;
    // The class of a path object ("Range", "Worksheet", ...); empty for a value.
    static std::string_view class_name(const PathObj& o);
    // The object a path object stands for; none for a value.
    static std::optional<ObjectRef> as_object(PathObj o);
    // The range an argument names (Range("B2") or a Range variable), for Destination:=.
    Result<RangeRef> range_arg(const Expr& e);
    // The key of the sheet an argument names (Sheets(1), ActiveSheet, a sheet
    // variable, a name or an index), for Before:= and After:=.
    Result<std::string> sheet_arg(const Expr& e);
    // Sheets.Add with its arguments by position or name (`names` empty when
    // none is named): the new sheet, active, placed Before or After the sheet
    // given, else after the last. Its key.
    Result<std::string> add_sheet(const std::vector<const Expr*>& args, const std::vector<std::string>& names);
    // Range.Sort with its arguments by position or name.
    Result<void> sort_call(const CellRange& area, const std::vector<MethodArg>& args);
};

inline Vm::Paths Vm::paths() { return Paths{*this}; }

// Makes `ops` the operands of the path being walked, for its lifetime.
struct Vm::PathOps {
    Vm& vm;
    const std::vector<vm::XCode>* saved;
    PathOps(Vm& v, const std::vector<vm::XCode>& ops) : vm(v), saved(v.path_ops_) { v.path_ops_ = &ops; }
    ~PathOps() { vm.path_ops_ = saved; }
    PathOps(const PathOps&) = delete;
    PathOps& operator=(const PathOps&) = delete;
};

}  // namespace morvane
