// Running compiled calls of the macro's own procedures: the lean road that
// binds numbers straight into the frame, and the general one with the
// argument stack, by-reference write-back and defaults (exec.h).

#include <array>
#include <bit>

#include "values/values.h"
#include "vm/builtins/builtins.h"
#include "vm/exec.h"
#include "vm/paths.h"

namespace morvane {

using vm::Num;
using vm::NumResult;
using vm::XCode;
using vm::XKind;

namespace {

// A variable, a record field, a field of an array's element, or what may
// be an array element.
bool may_be_storage(const Vm::Exec::XCode& a) {
    if (!a.eval || !a.src) return false;
    // Err alone reads the Err object, which no call writes back to.
    if (a.src->is<Expr::Var>()) return a.kind == vm::XKind::Var;
    if (a.src->is<Expr::Field>() || a.src->is<Expr::IndexedField>()) return true;
    // A name that is no Function: an element when it holds an array.
    return (a.kind == vm::XKind::Index || a.kind == vm::XKind::Builtin) && a.kids.size() == 1;
}

// Where `element` lies in `array`, counted from its first element whatever
// its lower bound.
uint64_t element_position(const Array& array, const Variant* element) {
    return static_cast<uint64_t>(element - array.data());
}

}  // namespace

uint64_t Vm::Exec::ref_args(Vm&, const Proc& proc, const std::vector<XCode>& args) {
    const std::vector<Param>& params = *proc.params;
    uint64_t refs = 0;
    for (size_t i = 0; i < args.size() && i < params.size() && i < 64; ++i) {
        const Param& p = params[i];
        if (p.is_param_array) break;
        if (!p.by_val && may_be_storage(args[i])) refs |= uint64_t{1} << i;
    }
    return refs;
}

uint64_t Vm::Exec::alias_args(Vm& vm, const Proc& proc, const std::vector<XCode>& args, uint64_t refs) {
    uint64_t alias = 0;
    for (uint64_t r = refs; r; r &= r - 1) {
        const size_t i = static_cast<size_t>(std::countr_zero(r));
        const XCode& a = args[i];
        if (a.kind != XKind::Var || !a.src->is<Expr::Var>()) continue;
        const Declared* d = vm.declared(a.slot);
        const vm::VarType type = d && !d->array && d->user_type.empty() ? d->type : vm::VarType::Variant;
        if (type == proc.param_types[i]) alias |= uint64_t{1} << i;
    }
    return alias;
}

uint64_t Vm::Exec::object_args(Vm& vm, const Proc& proc, const std::vector<XCode>& args) {
    uint64_t objects = 0;
    // A call of a Function that returns an object hands on that object.
    for (size_t i = 0; i < args.size() && i < proc.param_objects.size() && i < 64; ++i)
        if (proc.param_objects[i] != vm::ParamObject::None && args[i].eval && args[i].src &&
            vm.paths().gives_object(*args[i].src))
            objects |= uint64_t{1} << i;
    return objects;
}

int Vm::Exec::push_object(Vm& vm, const XCode& a, uint32_t k, RefArgs& refs) {
    auto found = vm.paths().object_form(*a.src, a.kids);
    if (!take(vm, found)) return -1;
    if (!*found) return 0;
    if (auto object = Paths::as_object(std::move(**found))) {
        vm.arg_stack_.emplace_back();
        refs.push_back(
            RefArg{k, RefArg::Kind::Object, 0, 0, nullptr, nullptr, vm::ObjectPtr(new ObjectRef(std::move(*object)))});
        return 1;
    }
    // A path that ends in a value (r.Count, ws.Name) passes that value.
    const ObjStep& last = a.src->as<Expr::ObjPath>().steps.back();
    auto value = vm.paths().path_value(**found, last.name);
    if (!take(vm, value)) return -1;
    vm.arg_stack_.push_back(std::move(*value));
    return 1;
}

bool Vm::Exec::holds_object_for(Vm& vm, const Proc& proc, const XCode& a, size_t k) {
    return a.kind == XKind::Var && k < proc.param_objects.size() && proc.param_objects[k] != vm::ParamObject::None &&
           vm.var(a.slot).object;
}

bool Vm::Exec::push_ref(Vm& vm, const XCode& a, uint32_t i, RefArgs& refs) {
    if (auto e = a.src->get_if<Expr::Call>()) {
        // An element of an array variable, its index evaluated once.
        const Slot& s = vm.var(a.src->as<Expr::Call>().slot);
        if (s.defined && s.value.is_array()) {
            auto index = vm.eval_index(a.kids[0]);
            if (!take(vm, index)) return false;
            auto element = vm.array_element(e->slot, e->name, *index);
            if (!take(vm, element)) return false;
            vm.arg_stack_.push_back(**element);
            refs.push_back(RefArg{i, RefArg::Kind::Element, e->slot,
                                  element_position(vm.var(e->slot).value.as_array(), *element), nullptr, nullptr});
            return true;
        }
    }
    if (auto f = a.src->get_if<Expr::IndexedField>()) {
        // A field of an array's element (items(i).Total), its index
        // evaluated once.
        const uint32_t slot = vm.slot_of(f->name, f->slot);
        auto one = vm.check_one_index(f->name, f->args.size());
        if (!take(vm, one)) return false;
        auto index = vm.eval_index(a.kids[0]);
        if (!take(vm, index)) return false;
        auto element = vm.array_element(slot, f->name, *index);
        if (!take(vm, element)) return false;
        const Variant* field = (*element)->is_record() ? (*element)->as_record().find(f->field) : nullptr;
        vm.arg_stack_.push_back(field ? *field : Variant());
        refs.push_back(RefArg{i, RefArg::Kind::ElementField, slot,
                              element_position(vm.var(slot).value.as_array(), *element), &f->field, nullptr});
        return true;
    }
    Variant value;
    if (a.kind != XKind::Var || !define_passed(vm, a)) {
        if (!a.eval(vm, a, value)) return false;
    }
    vm.arg_stack_.push_back(std::move(value));
    if (auto v = a.src->get_if<Expr::Var>())
        refs.push_back(RefArg{i, RefArg::Kind::Var, vm.slot_of(v->name, v->slot), 0, nullptr, nullptr});
    else if (auto f = a.src->get_if<Expr::Field>(); f && f->var != "err")
        refs.push_back(RefArg{i, RefArg::Kind::Field, vm.slot_of(f->var, f->slot), 0, &f->field, nullptr});
    return true;
}

void Vm::Exec::share_repeated(Vm& vm, RefArgs& targets) {
    for (size_t k = 0; k < targets.size(); ++k) {
        RefArg& r = targets[k];
        if (r.kind != RefArg::Kind::Var) continue;
        const Slot* mine = &vm.var(r.slot);
        for (size_t j = 0; j < targets.size(); ++j) {
            const RefArg& o = targets[j];
            if (o.kind == RefArg::Kind::Alias && o.target == mine) {
                r.kind = RefArg::Kind::Alias;
                r.target = o.target;
                break;
            }
            if (j < k && o.kind == RefArg::Kind::Var && &vm.var(o.slot) == mine) {
                r.kind = RefArg::Kind::Shared;
                r.index = o.param;
                break;
            }
        }
    }
}

bool Vm::Exec::define_passed(Vm& vm, const XCode& a) {
    Slot& s = vm.var(a.slot);
    if (s.defined || s.object) return false;
    const std::string& name = a.src->as<Expr::Var>().name;
    if (vm::find_constant(name) || vm::find_bare_builtin(name)) return false;
    s.value = Variant();
    s.defined = true;
    return true;
}

namespace {

// Every argument is there.
bool lean_fits_all(const std::vector<Vm::Exec::XCode>& args) {
    for (const Vm::Exec::XCode& a : args)
        if (!a.eval) return false;
    return true;
}

}  // namespace

NumResult Vm::Exec::call(Vm& vm, const Proc& proc, const std::vector<XCode>& args, uint64_t refs, uint64_t alias,
                         uint64_t objects, Num& n, Variant& other) {
    // The common call: a Function whose arguments all have a pure path
    // (evaluating them twice changes nothing when one gives no number).
    if (objects == 0 && lean_fits(proc, args, refs)) {
        std::array<Num, kLeanArgs> nums;
        size_t k = 0;
        while (k < args.size() && (is_alias(vm, args, alias, k) || arg_number(vm, args[k], nums[k]))) ++k;
        if (k == args.size()) return call_lean<kLeanArgs>(vm, proc, nums.data(), k, args.data(), alias, n, other);
    }
    return call_general(vm, proc, args, refs, alias, objects, n, other);
}

bool Vm::Exec::lean_fits(const Proc& proc, const std::vector<XCode>& args, uint64_t refs) {
    return proc.num_call && refs == 0 && args.size() == proc.param_slots.size() && args.size() <= kLeanArgs &&
           lean_fits_all(args);
}

template <size_t N, Vm::Exec::ParamTypes P>
NumResult Vm::Exec::num_call_lean(Vm& vm, const XCode& x, Num& n, Variant& other) {
    const XCode* args = x.kids.data();
    std::array<Num, N + 1> nums;
    // Unrolled: each argument's shape test is a branch of its own, which
    // the call site's fixed shapes make predictable.
#pragma GCC unroll 4
    for (size_t k = 0; k < N; ++k)
        if (!is_alias(vm, x.kids, x.alias, k) && !arg_number(vm, args[k], nums[k])) [[unlikely]]
            return call_general(vm, *x.proc, x.kids, x.refs, x.alias, x.objects, n, other);
    return call_lean<N, P>(vm, *x.proc, nums.data(), N, args, x.alias, n, other);
}

template NumResult Vm::Exec::num_call_lean<0, Vm::Exec::ParamTypes::Untyped>(Vm&, const XCode&, Num&, Variant&);
template NumResult Vm::Exec::num_call_lean<1, Vm::Exec::ParamTypes::Untyped>(Vm&, const XCode&, Num&, Variant&);
template NumResult Vm::Exec::num_call_lean<2, Vm::Exec::ParamTypes::Untyped>(Vm&, const XCode&, Num&, Variant&);
template NumResult Vm::Exec::num_call_lean<3, Vm::Exec::ParamTypes::Untyped>(Vm&, const XCode&, Num&, Variant&);
template NumResult Vm::Exec::num_call_lean<4, Vm::Exec::ParamTypes::Untyped>(Vm&, const XCode&, Num&, Variant&);
template NumResult Vm::Exec::num_call_lean<1, Vm::Exec::ParamTypes::Typed>(Vm&, const XCode&, Num&, Variant&);
template NumResult Vm::Exec::num_call_lean<2, Vm::Exec::ParamTypes::Typed>(Vm&, const XCode&, Num&, Variant&);
template NumResult Vm::Exec::num_call_lean<3, Vm::Exec::ParamTypes::Typed>(Vm&, const XCode&, Num&, Variant&);
template NumResult Vm::Exec::num_call_lean<4, Vm::Exec::ParamTypes::Typed>(Vm&, const XCode&, Num&, Variant&);

bool Vm::Exec::fit_param(Vm& vm, const Proc& proc, size_t k, Num& num) {
    const vm::VarType type = proc.param_types[k];
    if (type == vm::VarType::Variant) return true;
    if (type == vm::VarType::Double) {
        num = Num{false, 0, num.as_double()};
        return true;
    }
    auto r = vm::convert_to(type, vm::num_variant(num));
    if (!take(vm, r)) return false;
    if (!vm::num_of(*r, num)) return failed(vm, std::string(vm::kTypeMismatch));
    return true;
}

template <size_t N, Vm::Exec::ParamTypes P>
[[gnu::always_inline]] inline NumResult Vm::Exec::call_lean(Vm& vm, const Proc& proc, Num* nums, size_t argc,
                                                            const XCode* args, uint64_t alias, Num& n, Variant& other) {
    // A typed parameter takes its argument as its type holds it; only a
    // number it does not hold as it is gets converted, in place. An
    // aliased argument's number is never read.
    // The numbers are copied for the calls out of line, so that they can
    // stay in registers here.
    if (P == ParamTypes::Typed || (P == ParamTypes::Unknown && !proc.plain_types)) {
        const vm::WholeRange* fits = proc.param_fits.data();
        for (size_t k = 0; k < N && k < argc; ++k)
            if (!(alias >> k & 1) && !(nums[k].is_int && nums[k].i >= fits[k].lo && nums[k].i <= fits[k].hi))
                [[unlikely]] {
                Num fitted = nums[k];
                if (!fit_param(vm, proc, k, fitted)) return NumResult::Failed;
                nums[k] = fitted;
            }
    }
    if (!enter(vm)) [[unlikely]]
        return NumResult::Failed;
    if (proc.traps) [[unlikely]] {
        std::array<Num, N> copy;
        for (size_t k = 0; k < N && k < argc; ++k) copy[k] = nums[k];
        return call_trapping(vm, proc, copy.data(), argc, args, alias, n, other);
    }
    // A body without On Error or Resume runs in the caller's error scope
    // (Vm::enter_scope): the call sets only the running activation.
    vm::Cell* cells;
    if (!vm.frames_.try_push(proc.frame_size(), cells)) [[unlikely]]
        cells = new_frame_chunk(vm, proc);
    if (!proc.plain_start) [[unlikely]]
        vm::start_frame(proc, cells);
    // The caller's variables are taken before its frame gives way. A
    // Function that takes numbers has its parameters first in its frame.
    for (size_t k = 0; k < N && k < argc; ++k) {
        if (alias >> k & 1) [[unlikely]]
            cells[k].var = &vm.var(args[k].slot);
        else
            vm::store_num_in(cells[k].own, nums[k]);
    }
    ++vm.depth_;
    const Proc* const caller = vm.proc_;
    vm::Cell* const caller_vars = vm.vars_;
    vm.proc_ = &proc;
    vm.vars_ = cells;
    const bool ok = run_proc(vm, proc);
    // The body leaves its procedure running: read back, not kept across it.
    const Proc& ran = *vm.proc_;
    NumResult r = NumResult::Failed;
    if (ok) [[likely]] {
        // The result is always the activation's own slot.
        Slot& s = cells[ran.name_slot].own;
        r = s.defined && vm::num_of(s.value, n) ? NumResult::Number : NumResult::Other;
        if (r == NumResult::Other) [[unlikely]]
            other = s.defined ? std::move(s.value) : Variant();
        vm.clear_error();
    }
    vm.proc_ = caller;
    vm.vars_ = caller_vars;
    --vm.depth_;
    // Only the aliased parameters and the shared indices point elsewhere
    // than their own slots.
    if (alias != 0 || !ran.plain_frame) [[unlikely]]
        unlink_frame(ran, cells);
    // The frame is the top of the stack again: its end is the top, which
    // keeps the frame's size out of the registers the body needs.
    for (vm::Cell* c = cells; c != vm.frames_.top(); ++c) c->own.clear();
    vm.frames_.pop_to(cells);
    return r;
}

vm::Cell* Vm::Exec::new_frame_chunk(Vm& vm, const Proc& proc) { return vm.frames_.push_new_chunk(proc.frame_size()); }

void Vm::Exec::unlink_frame(const Proc& proc, vm::Cell* cells) {
    for (uint32_t i = 0; i < proc.frame_size(); ++i) cells[i].var = &cells[i].own;
}

NumResult Vm::Exec::call_trapping(Vm& vm, const Proc& proc, Num* nums, size_t argc, const XCode* args, uint64_t alias,
                                  Num& n, Variant& other) {
    vm::DepthGuard guard(vm.depth_);
    const vm::Activation frame = vm.open_frame(proc);
    const uint32_t* params = proc.param_slots.data();
    for (size_t k = 0; k < argc; ++k) {
        if (alias >> k & 1)
            frame.cells[params[k]].var = &vm.var(args[k].slot);
        else
            vm::store_num_in(frame.cells[params[k]].own, nums[k]);
    }
    ErrorScope outer = vm.enter_scope(frame);
    const bool ok = run_proc(vm, proc);
    bool is_num = false;
    if (ok) {
        Slot& s = frame.cells[proc.name_slot].own;
        is_num = s.defined && vm::num_of(s.value, n);
        if (!is_num) other = s.defined ? std::move(s.value) : Variant();
    }
    vm.leave_scope(outer);
    vm.close_frame(frame);
    if (!ok) return NumResult::Failed;
    vm.clear_error();
    return is_num ? NumResult::Number : NumResult::Other;
}

NumResult Vm::Exec::call_general(Vm& vm, const Proc& proc, const std::vector<XCode>& args, uint64_t refs,
                                 uint64_t alias, uint64_t objects, Num& n, Variant& other) {
    const size_t argc = args.size();
    // A name not yet defined becomes the caller's new Empty variable, as an
    // assignment would make it; a constant's name or a clock built-in's
    // passes what it reads as instead.
    uint64_t aliased = 0;
    for (uint64_t r = alias; r; r &= r - 1) {
        const auto k = static_cast<size_t>(std::countr_zero(r));
        if (is_alias(vm, args, alias, k) || define_passed(vm, args[k])) aliased |= r & -r;
    }
    alias = aliased;
    std::array<Num, kMaxNumArgs> nums{};
    size_t numbers = 0;
    bool stopped = false;      // `other` holds argument `numbers`, which is no number
    bool object_seen = false;  // argument `numbers` passes an object
    if (objects == 0 && proc.num_call && argc == proc.param_slots.size() && refs == 0 && lean_fits_all(args)) {
        for (; numbers < argc && !stopped; ++numbers) {
            if (alias >> numbers & 1) continue;
            const XCode& a = args[numbers];
            if (a.pure && a.pure(vm, a, nums[numbers])) continue;
            // A variable holding an object passes it to a parameter that takes one.
            if (holds_object_for(vm, proc, a, numbers)) {
                object_seen = true;
                break;
            }
            const NumResult r = a.num(vm, a, nums[numbers], other);
            if (r == NumResult::Failed) return r;
            stopped = r == NumResult::Other;
        }
        if (!stopped && !object_seen)
            return call_lean<kMaxNumArgs>(vm, proc, nums.data(), argc, args.data(), alias, n, other);
        if (stopped) --numbers;
    }
    // The argument stack: the numbers evaluated so far, the value that
    // stopped them, then the rest; nothing is read for an aliased variable.
    const size_t base = vm.arg_stack_.size();
    RefArgs targets;
    for (size_t k = 0; k < numbers; ++k) vm.arg_stack_.push_back(vm::num_variant(nums[k]));
    size_t next = numbers;
    if (stopped) vm.arg_stack_.push_back(std::move(other)), ++next;
    for (uint64_t r = alias; r; r &= r - 1) {
        const auto k = static_cast<uint32_t>(std::countr_zero(r));
        targets.push_back(RefArg{k, RefArg::Kind::Alias, args[k].slot, 0, nullptr, &vm.var(args[k].slot)});
    }
    // Both masks cover the first 64 arguments: an omitted one further on
    // passes Empty, and one further on is passed by value.
    uint64_t missing = 0;
    for (; next < argc; ++next) {
        const XCode& a = args[next];
        if (!a.eval) {
            if (next < 64) missing |= uint64_t{1} << next;
            vm.arg_stack_.emplace_back();
            continue;
        }
        if (next < 64 && (alias >> next & 1)) {
            vm.arg_stack_.emplace_back();
            continue;
        }
        if ((next < 64 && (objects >> next & 1)) || holds_object_for(vm, proc, a, next)) {
            const int pushed = push_object(vm, a, static_cast<uint32_t>(next), targets);
            if (pushed < 0) {
                vm.arg_stack_.resize(base);
                return NumResult::Failed;
            }
            if (pushed > 0) continue;
        }
        if (next < 64 && (refs >> next & 1)) {
            if (!push_ref(vm, a, static_cast<uint32_t>(next), targets)) {
                vm.arg_stack_.resize(base);
                return NumResult::Failed;
            }
            continue;
        }
        // Evaluated aside, then pushed: an argument that calls a procedure
        // grows the argument stack, which would move an entry taken first.
        Variant value;
        if (!a.eval(vm, a, value)) {
            vm.arg_stack_.resize(base);
            return NumResult::Failed;
        }
        vm.arg_stack_.push_back(std::move(value));
    }
    if (targets.size() > 1) share_repeated(vm, targets);
    auto r = vm.invoke(proc, base, missing, targets.empty() ? nullptr : &targets);
    if (!take(vm, r)) return NumResult::Failed;
    other = std::move(*r);
    return vm::num_of(other, n) ? NumResult::Number : NumResult::Other;
}

}  // namespace morvane
