// User-defined Types: Dim of record variables and arrays of records, and
// assignments to their fields (one level, a member path, an array element's
// field). Records are loose: a field assignment creates the record and the
// field, and turns any other value into a record; the declared Type only
// shapes the defaults made at Dim time.
#include "values/nesting.h"
#include "vm/slots.h"
#include "values/record_values.h"
#include "vm/builtins/builtins.h"
#include "vm/paths.h"
#include "vm/statements.h"

namespace morvane {

namespace {

// A record holding only `field`.
Variant record_with(const std::string& field, Variant value) {
    Record record;
    record.set(field, std::move(value));
    return Variant(std::move(record));
}

// Sets `field` of a record, or replaces any other value by a record of it.
void set_field(Variant& target, const std::string& field, Variant value) {
    if (target.is_record())
        target.as_record().set(field, std::move(value));
    else
        target = record_with(field, std::move(value));
}

}  // namespace

// A field of a variable declared with a Type holds the field's type.
Result<Variant> Vm::to_field_type(uint32_t slot, std::string_view field, Variant value) const {
    const Declared* d = declared(slot);
    if (!d || d->user_type.empty()) return value;
    auto type = loaded_.user_types.find(d->user_type);
    if (type == loaded_.user_types.end()) return value;
    for (const TypeField& f : type->second)
        if (f.name == field)
            if (auto builtin = vm::builtin_var_type(f.type_name); builtin && *builtin != vm::VarType::Variant)
                return vm::convert_to(*builtin, std::move(value));
    return value;
}

Result<void> Vm::Statements::exec_dim_as(const Stmt::DimAs& s) {
    // An undeclared Type creates nothing: a later field assignment makes the record.
    if (!vm.loaded_.user_types.contains(s.type_name)) return {};
    vm.set_slot(vm.slot_of(s.name, s.slot), vm::make_record_default(s.type_name, vm.loaded_.user_types));
    return {};
}

Result<void> Vm::Statements::exec_dim_array_as(const Stmt::DimArrayAs& s, const vm::SCode& c) {
    const uint32_t slot = vm.slot_of(s.name, s.slot);
    if (s.bounds.empty()) {
        vm.set_slot(slot, Variant(Array{}));
        return {};
    }
    const uint64_t len = TRY(vm.eval_array_len(s.name, c, s.bounds));
    vm.set_slot(slot, Variant(Array(len, vm::make_record_default(s.type_name, vm.loaded_.user_types))));
    return {};
}

Result<void> Vm::Statements::pass_formatting(const vm::SCode& c, const std::string& member) {
    // One note per line, however often a loop runs it.
    for (const SkipNote& note : vm.loaded_.passed)
        if (note.span.start == c.at) return {};
    vm.loaded_.passed.push_back(SkipNote{SourceSpan{c.at, c.at}, parser::skipped_member(member)});
    return {};
}

Result<void> Vm::Statements::exec_field_assign(const Stmt::FieldAssign& s, const vm::SCode& c) {
    // A member of an object variable: r.Value = 1, ws.Name = "Report".
    if (vm.object_ref(s.var)) {
        if (parser::passable_member(s.field)) return pass_formatting(c, s.field);
        return vm.paths().object_field_write(s.var, {s.field}, vm.operand(c, *s.value));
    }
    // F.Value = 1 of a Function that returns an object.
    if (const Proc* fn = vm.function_named(s.var); fn && fn->returns_object) {
        Variant value = TRY(vm.evaluate(vm.operand(c, *s.value)));
        static const std::vector<Expr> kNoArgs;
        return vm.paths().member_write(TRY(vm.paths().call_for_object(*fn, kNoArgs)), s.field, value);
    }
    Variant value = TRY(vm.evaluate(vm.operand(c, *s.value)));
    const uint32_t slot = vm.slot_of(s.var, s.slot);
    // Err.Number = 0 sets the Err object unless a record variable is named err.
    if (s.var == "err" && !(vm.var(slot).defined && vm.var(slot).value.is_record()))
        return vm.err_.set_property(s.field, std::move(value));
    value = TRY(vm.to_field_type(slot, s.field, std::move(value)));
    TRY_VOID(vm::check_nesting(value));
    if (vm.var(slot).defined)
        set_field(vm.var(slot).value, s.field, std::move(value));
    else
        vm.set_slot(slot, record_with(s.field, std::move(value)));
    return {};
}

Result<void> Vm::Statements::exec_member_path_assign(const Stmt::MemberPathAssign& s, const vm::SCode& c) {
    if (vm.object_ref(s.root)) {
        // r.Font.Bold = True: formatting passes, as it does written on a range.
        for (const std::string& member : s.path)
            if (parser::passable_member(member)) return pass_formatting(c, member);
        return vm.paths().object_field_write(s.root, s.path, vm.operand(c, *s.value));
    }
    Variant value = TRY(vm.evaluate(vm.operand(c, *s.value)));
    TRY_VOID(vm::check_nesting(value));
    const uint32_t slot = vm.slot_of(s.root, s.slot);
    if (!vm.var(slot).defined) vm.set_slot(slot, Variant(Record()));
    vm::nested_set(vm.var(slot).value, s.path, std::move(value));
    return {};
}

Result<void> Vm::Statements::exec_indexed_field_assign(const Stmt::IndexedFieldAssign& s, const vm::SCode& c) {
    Variant value = TRY(vm.evaluate(vm.operand(c, *s.value)));
    // F(ws).Value = 5 of a Function that returns an object.
    if (const Proc* fn = vm.function_named(s.name); fn && fn->returns_object) {
        PathOps ops(vm, c.x);
        return vm.paths().member_write(TRY(vm.paths().call_for_object(*fn, s.indices)), s.field, value);
    }
    // r(2, 1).Value = 9 on a Range variable writes that cell.
    if (vm.var(vm.slot_of(s.name, s.slot)).object) {
        std::vector<const vm::XCode*> indices;
        for (const Expr& e : s.indices) indices.push_back(&vm.operand(c, e));
        if (auto o = TRY(vm.paths().indexed_object(s.name, indices)))
            return vm.paths().member_write(*o, s.field, value);
    }
    TRY_VOID(vm.check_one_index(s.name, s.indices.size()));
    const uint64_t index = TRY(vm.eval_index(vm.operand(c, s.indices[0])));
    value = TRY(vm.to_field_type(vm.slot_of(s.name, s.slot), s.field, std::move(value)));
    TRY_VOID(vm::check_nesting(value));
    set_field(*TRY(vm.array_element(vm.slot_of(s.name, s.slot), s.name, index)), s.field, std::move(value));
    return {};
}

}  // namespace morvane
