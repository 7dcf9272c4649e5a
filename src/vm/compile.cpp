// Compiling a procedure body: each statement and expression to the node
// whose function fits its shape (see code.h). A statement without a
// function of its own gets its operands compiled for the dispatcher.
#include <algorithm>
#include <initializer_list>
#include <type_traits>
#include <variant>

#include "types/address.h"
#include "vm/builtins/builtins.h"
#include "vm/exec.h"
#include "vm/paths.h"

namespace morvane {

using vm::SCode;
using vm::XCode;

namespace {

// True when `T` is one of `Kinds`. compile_operands uses it to treat statement kinds whose
// operands share member names with one branch.
template <class T, class... Kinds>
inline constexpr bool is_one_of = (std::is_same_v<T, Kinds> || ...);

// The two operand shapes the leaf-specialised functions read inline: a variable slot (Leaf::Slot)
// or a numeric constant (Leaf::Const). A text or truth constant is not a leaf.
bool is_leaf(const XCode& x) { return x.kind == vm::XKind::Var || x.kind == vm::XKind::Number; }

// An expression that runs no procedure of the macro: constants, variables,
// operators, built-ins (none calls back into the macro) and cell reads on
// such operands.
bool runs_no_procedure(const XCode& x) {
    // Call, Index and Read are treated as able to run a procedure. Every other kind is decided by
    // its operands alone.
    switch (x.kind) {
        case vm::XKind::Call:
        case vm::XKind::Index:
        case vm::XKind::Read: return false;
        default: break;
    }
    // A node is free of procedures only if every operand is. Constants and variables have no kids
    // and come out true.
    for (const XCode& k : x.kids)
        if (!runs_no_procedure(k)) return false;
    return true;
}

// A variable counts whatever its declared type, since its value may be text at run time. A
// constant counts only when it holds a string, so a numeric constant is not a text leaf.
bool is_text_leaf(const XCode& x) {
    return x.kind == vm::XKind::Var || (x.kind == vm::XKind::Const && x.value.is_str());
}

// s = s & a (& b ...) appends in place: up to Vm::Exec::kAppendParts parts,
// none of which can run code.
bool appends_to(const XCode& v, uint32_t slot) {
    // The walk takes each join's left kid as the nested join and checks the right part at each
    // step. For `s = s & a & b` the first step checks `b` and moves to `s & a`, and the second
    // checks `a` and reaches `s`. That is a Var in the assigned slot, so the result is true. A
    // chain longer than kAppendParts, or one whose leftmost part is another variable, gives false.
    const XCode* x = &v;
    for (size_t parts = 1; parts <= Vm::Exec::kAppendParts; ++parts) {
        if (x->kind != vm::XKind::Binary || x->op != BinOp::Concat || !runs_no_procedure(x->kids[1])) return false;
        x = &x->kids[0];
        if (x->kind == vm::XKind::Var) return x->slot == slot;
    }
    return false;
}

// The assignment of a value that is text by its shape (a text constant or
// variable, a join whose right side runs no procedure), else `other`.
SCode::Run text_assign(const XCode& v, SCode::Run other) {
    // Only the right side of a join is checked. The left side may be any expression, and
    // run_assign_concat is trusted to evaluate it.
    if (is_text_leaf(v)) return &Vm::Exec::run_assign_text;
    if (v.kind == vm::XKind::Binary && v.op == BinOp::Concat && runs_no_procedure(v.kids[1]))
        return &Vm::Exec::run_assign_concat;
    return other;
}

}  // namespace

// The pure path of Len on `arg`, for the shapes Len counts without
// building a text; null for any other.
XCode::Pure Vm::Exec::len_of(const XCode& arg) {
    // A bare text constant or variable is counted whole.
    if (is_text_leaf(arg)) return &pure_len<TextPart::Whole>;
    // Left, Right or Mid qualify only when they are applied directly to a text leaf.
    if (arg.kind != XKind::Builtin || arg.kids.empty() || !is_text_leaf(arg.kids[0])) return nullptr;
    // The length and start arguments need a pure path, so their numbers can be had without side
    // effects while the text is never built.
    for (size_t i = 1; i < arg.kids.size(); ++i)
        if (!arg.kids[i].pure) return nullptr;
    const std::string_view name = arg.builtin->name;
    const size_t argc = arg.kids.size();
    // Built-in names are compared in lower case. Only the argument counts accepted here have a
    // specialised counter; Mid accepts 2 or 3 arguments.
    if (name == "left" && argc == 2) return &pure_len<TextPart::Left>;
    if (name == "right" && argc == 2) return &pure_len<TextPart::Right>;
    if (name == "mid" && (argc == 2 || argc == 3)) return &pure_len<TextPart::Mid>;
    return nullptr;
}

namespace {

// Whether `x` may change the variable at `slot`: a call given it (by
// reference, maybe), or with `shared` any call or read that may run one.
bool expr_may_write(const XCode& x, uint32_t slot, bool shared) {
    // Without `shared`, a call or read can change the variable only when the variable is one of
    // its direct operands, so it may have been passed by reference. With `shared`, any call or
    // read may reach it through the procedure it runs.
    if (x.kind == vm::XKind::Call || x.kind == vm::XKind::Read) {
        if (shared) return true;
        for (const XCode& k : x.kids)
            if (k.kind == vm::XKind::Var && k.slot == slot) return true;
    }
    for (const XCode& k : x.kids)
        if (expr_may_write(k, slot, shared)) return true;
    return false;
}

// The same for statements: one that names the variable, a call given it,
// and with `shared` any call.
bool code_may_write(const vm::Code& code, uint32_t slot, bool shared) {
    // The Var operands of a Call statement are counted because they may be passed by reference.
    // Case values and both nested bodies are searched at any depth.
    for (const SCode& s : code) {
        const bool names_it = std::visit(
            [&](const auto& n) {
                // Any statement whose tree node has a `slot` member naming this variable counts as
                // writing it. An assignment to it and a loop on it as counter are examples.
                if constexpr (requires { n.slot; }) return n.slot == slot;
                return false;
            },
            s.src->node);
        // Any statement with a resolved procedure (a Call) may write a shared variable.
        if (names_it || (s.proc && shared)) return true;
        for (const XCode& x : s.x)
            if ((s.proc && x.kind == vm::XKind::Var && x.slot == slot) || expr_may_write(x, slot, shared)) return true;
        for (const vm::MatchCode& m : s.matches)
            for (const XCode& x : m.values)
                if (expr_may_write(x, slot, shared)) return true;
        if (code_may_write(s.body, slot, shared) || code_may_write(s.other, slot, shared)) return true;
    }
    return false;
}

// Whether a body holds a statement of one of the kinds `Kinds`, at any depth.
template <class... Kinds>
bool holds_any(const Body& body) {
    for (const SpannedStmt& s : body) {
        // A statement of a wanted kind at this level ends the search. Otherwise each nested body
        // the node has is searched: a loop body, the If branches, and every Case clause.
        if ((s.stmt.is<Kinds>() || ...)) return true;
        const bool inner = std::visit(
            [](const auto& n) {
                bool found = false;
                if constexpr (requires { n.body; }) found = found || holds_any<Kinds...>(n.body);
                if constexpr (requires { n.then_body; }) found = found || holds_any<Kinds...>(n.then_body);
                if constexpr (requires { n.else_body; }) found = found || holds_any<Kinds...>(n.else_body);
                if constexpr (requires { n.cases; })
                    for (const CaseClause& c : n.cases) found = found || holds_any<Kinds...>(c.body);
                return found;
            },
            s.stmt.node);
        if (inner) return true;
    }
    return false;
}

// Whether a body holds an On Error GoTo: its handler may run in the middle
// of a loop and change anything.
bool has_handler(const Body& body) { return holds_any<Stmt::OnErrorGoto>(body); }

// Whether `x` may read the variable at `slot`. Only shapes whose operands
// are all among the kids can say no.
bool may_read(const XCode& x, uint32_t slot) {
    // Var and Builtin nodes carry the slot of their name, so a Builtin on a name that holds an
    // array also reads that variable. Index and Read find some of their operands again through the
    // tree, so they always answer yes.
    switch (x.kind) {
        case vm::XKind::Number:
        case vm::XKind::Const:
        case vm::XKind::Arith:
        case vm::XKind::Compare:
        case vm::XKind::Binary:
        case vm::XKind::Neg:
        case vm::XKind::Not:
        case vm::XKind::Call:
        case vm::XKind::Cells: break;
        case vm::XKind::Var:
        case vm::XKind::Builtin:
            if (x.slot == slot) return true;
            break;
        case vm::XKind::Index:
        case vm::XKind::Read: return true;
    }
    for (const XCode& k : x.kids)
        if (may_read(k, slot)) return true;
    return false;
}

// Whether the first thing `code` does is give `slot` a value it does not
// read first: an assignment to it, or an If whose two branches both start
// so.
bool assigns_first(const vm::Code& code, uint32_t slot) {
    // An empty body assigns nothing, so the variable's start value could still be read later.
    if (code.empty()) return false;
    const SCode& s = code.front();
    // The right side must not read the variable itself. `r = r + 1` needs the start value, while
    // `r = 0` does not.
    if (s.src->is<Stmt::Assign>()) return s.slot == slot && !may_read(s.x[0], slot);
    // An If with no Else has an empty `other`, so it fails the test. `If c Then r = 1 Else r = 2`
    // passes as long as `c` does not read `r`.
    if (s.src->is<Stmt::If>())
        return !may_read(s.x[0], slot) && assigns_first(s.body, slot) && assigns_first(s.other, slot);
    return false;
}

}  // namespace

// On Error in any form, On Error GoTo and Resume Next all let a statement run after a failure.
bool Vm::Exec::holds_traps(const Body& body) {
    return holds_any<Stmt::OnError, Stmt::OnErrorGoto, Stmt::ResumeNext>(body);
}

void Vm::Exec::skip_needless_starts(Proc& proc) {
    // A typed variable (a Function result, most often) starts at its type's
    // default only for a body that could read it first. Without an error
    // trap, no statement runs after a failure, so one that assigns it first
    // leaves nothing to read.
    if (proc.starts_defined.empty()) return;
    // With a trap, a statement that fails while assigning may be resumed past, so the default
    // value must already be in place.
    if (proc.traps) return;
    // Only the starts of variables that the body assigns before any read are dropped.
    std::erase_if(proc.starts_defined, [&](const Proc::Start& s) { return assigns_first(proc.code, s.index); });
    // A frame that was plain and now has no typed starts left can begin without setting any of
    // them.
    proc.plain_start = proc.plain_frame && proc.starts_defined.empty();
}

bool Vm::Exec::counter_may_change(Vm& vm, const SCode& s) {
    // `compiling_` is the procedure whose body is being compiled. Without one, for a slot outside
    // its frame, or with a GoTo handler anywhere in the body, the counter is assumed to change.
    const Proc* proc = vm.compiling_;
    if (!proc || s.slot >= proc->frame_size() || has_handler(*proc->body)) return true;
    // A module or Static counter, or a parameter that may be a caller's
    // variable, may change in any procedure the body calls.
    const bool param = std::ranges::find(proc->param_slots, s.slot) != proc->param_slots.end();
    // A slot with a `shared` entry is one that other procedures can also reach.
    const bool shared = proc->entries[s.slot].shared != nullptr || param;
    // The answer sets `watch_counter`, which makes each pass of the For loop read the counter
    // back.
    return code_may_write(s.body, s.slot, shared);
}

vm::Code Vm::Exec::compile_body(Vm& vm, const Body& body) {
    vm::Code code;
    // One node per statement keeps the indices of the compiled body the same as those of the tree.
    code.reserve(body.size());
    for (const SpannedStmt& s : body) {
        code.push_back(compile_stmt(vm, s.stmt));
        // `at` is where a failure of this statement is reported.
        code.back().at = s.span.start;
        // A skipped statement does nothing but note that it ran; one that
        // may change what the macro reads fails instead.
        if (const auto* skipped = s.stmt.get_if<Stmt::Skipped>(); skipped && !skipped->fails) {
            // `slot` indexes the statement's note in `skipped`. `skipped_ran` is pushed alongside,
            // so that index also names the flag run_skipped sets.
            code.back().slot = static_cast<uint32_t>(vm.loaded_.skipped.size());
            code.back().run = &run_skipped;
            vm.loaded_.skipped.push_back(SkipNote{s.span, skipped->message});
            vm.loaded_.skipped_ran.push_back(false);
        }
    }
    return code;
}

namespace {

// A numeric constant node.
XCode number(const Expr& src, vm::Num k) {
    // Every function of the node reads `k` directly, so a numeric constant never needs a Variant
    // to be read as a number. `value` keeps the same number for eval.
    XCode x;
    x.src = &src;
    x.kind = vm::XKind::Number;
    x.k = k;
    x.value = vm::num_variant(k);
    x.eval = &Vm::Exec::eval_const;
    x.num = &Vm::Exec::num_const;
    x.truth = &Vm::Exec::truth_by_num;
    x.pure = &Vm::Exec::pure_const;
    return x;
}

// Any other constant: a text, a truth value, a date.
XCode constant(const Expr& src, Variant value) {
    // A non-numeric constant has no pure path. Its number comes through its value, so arithmetic
    // on it is never folded at compile time.
    XCode x;
    x.src = &src;
    x.kind = vm::XKind::Const;
    x.value = std::move(value);
    x.eval = &Vm::Exec::eval_const;
    x.num = &Vm::Exec::num_by_eval;
    x.truth = &Vm::Exec::truth_by_num;
    return x;
}

// The left operand's shape is fixed by `L` and the right one's is chosen here, so each of the four
// combinations has its own instantiation.
template <Vm::Exec::Leaf L>
XCode::EvalNum arith_with(bool rhs_slot) {
    using Leaf = Vm::Exec::Leaf;
    return rhs_slot ? &Vm::Exec::num_arith_leaves<L, Leaf::Slot> : &Vm::Exec::num_arith_leaves<L, Leaf::Const>;
}

template <Vm::Exec::Leaf L>
XCode::Pure pure_arith_with(bool rhs_slot) {
    using Leaf = Vm::Exec::Leaf;
    return rhs_slot ? &Vm::Exec::pure_arith_leaves<L, Leaf::Slot> : &Vm::Exec::pure_arith_leaves<L, Leaf::Const>;
}

// A sum gets its own instantiation (`true`), apart from the other operators.
template <Vm::Exec::Leaf L>
SCode::Run assign_with(bool rhs_slot, bool add) {
    using Leaf = Vm::Exec::Leaf;
    if (add)
        return rhs_slot ? &Vm::Exec::run_assign_leaves<L, Leaf::Slot, true>
                        : &Vm::Exec::run_assign_leaves<L, Leaf::Const, true>;
    return rhs_slot ? &Vm::Exec::run_assign_leaves<L, Leaf::Slot> : &Vm::Exec::run_assign_leaves<L, Leaf::Const>;
}

// A sum into a Long or a LongLong (the commonest) has its type's bounds
// fixed in its function.
template <Vm::Exec::Leaf L, vm::VarType T>
SCode::Run typed_add_with(bool rhs_slot) {
    using Leaf = Vm::Exec::Leaf;
    // Long and LongLong each get an instantiation with their own bounds.
    return rhs_slot ? &Vm::Exec::run_assign_typed_leaves<L, Leaf::Slot, true, T>
                    : &Vm::Exec::run_assign_typed_leaves<L, Leaf::Const, true, T>;
}

// x = a + b (- or *) where an operand may run a procedure; null for any
// other value.
SCode::Run arith_assign(const XCode& v, bool typed, vm::VarType type) {
    using Exec = Vm::Exec;
    // A node with a pure path is left to the pure-based assignments. Only +, - and * get a
    // dedicated function; Long has its own instantiation, and any other declared type uses the
    // generic typed one.
    if (v.kind != vm::XKind::Arith || v.pure) return nullptr;
    const bool as_long = type == vm::VarType::Long;
    switch (v.op) {
        case BinOp::Add:
            return !typed    ? &Exec::run_assign_arith<BinOp::Add, false>
                   : as_long ? &Exec::run_assign_arith<BinOp::Add, true, vm::VarType::Long>
                             : &Exec::run_assign_arith<BinOp::Add, true>;
        case BinOp::Sub:
            return !typed    ? &Exec::run_assign_arith<BinOp::Sub, false>
                   : as_long ? &Exec::run_assign_arith<BinOp::Sub, true, vm::VarType::Long>
                             : &Exec::run_assign_arith<BinOp::Sub, true>;
        case BinOp::Mul:
            return !typed    ? &Exec::run_assign_arith<BinOp::Mul, false>
                   : as_long ? &Exec::run_assign_arith<BinOp::Mul, true, vm::VarType::Long>
                             : &Exec::run_assign_arith<BinOp::Mul, true>;
        // Division, \, Mod and ^ give null, so the caller keeps the function it had already
        // chosen.
        default: return nullptr;
    }
}

// x = x + a leaf: into a variable of a whole type (`typed`) or of none.
template <Vm::Exec::Leaf R>
SCode::Run add_to_self_with(bool typed, vm::VarType type) {
    using Exec = Vm::Exec;
    // Long and LongLong keep their bounds in the instantiation, and other whole types share the
    // generic one.
    if (!typed) return &Exec::run_add_to_self<R, false>;
    if (type == vm::VarType::Long) return &Exec::run_add_to_self<R, true, vm::VarType::Long>;
    if (type == vm::VarType::LongLong) return &Exec::run_add_to_self<R, true, vm::VarType::LongLong>;
    return &Exec::run_add_to_self<R, true>;
}

// The same as an assignment of a sum of two leaves, when the left one is
// the variable assigned; null otherwise.
SCode::Run add_to_self(const SCode& s, const XCode& v, bool typed, vm::VarType type) {
    // Only `x = x + leaf` qualifies. The callers pass only sums of two leaves, so a right side
    // that is not a Var is a numeric constant.
    if (v.op != BinOp::Add || v.kids[0].kind != vm::XKind::Var || v.kids[0].slot != s.slot) return nullptr;
    return v.kids[1].kind == vm::XKind::Var ? add_to_self_with<Vm::Exec::Leaf::Slot>(typed, type)
                                            : add_to_self_with<Vm::Exec::Leaf::Const>(typed, type);
}

template <Vm::Exec::Leaf L>
SCode::Run typed_assign_with(bool rhs_slot, bool add, vm::VarType type) {
    using Leaf = Vm::Exec::Leaf;
    // Long and LongLong sums get their own bounds. Any other type's sum is the generic `add` form,
    // and the remaining operators use the non-add form.
    if (add && type == vm::VarType::Long) return typed_add_with<L, vm::VarType::Long>(rhs_slot);
    if (add && type == vm::VarType::LongLong) return typed_add_with<L, vm::VarType::LongLong>(rhs_slot);
    if (add)
        return rhs_slot ? &Vm::Exec::run_assign_typed_leaves<L, Leaf::Slot, true>
                        : &Vm::Exec::run_assign_typed_leaves<L, Leaf::Const, true>;
    return rhs_slot ? &Vm::Exec::run_assign_typed_leaves<L, Leaf::Slot>
                    : &Vm::Exec::run_assign_typed_leaves<L, Leaf::Const>;
}

template <vm::VarType T>
SCode::Run typed_assign_as(const XCode& v) {
    using Exec = Vm::Exec;
    // A plain copy of a variable gets run_assign_typed_slot. Another value with a pure path gets
    // run_assign_typed_pure, and anything else the full evaluation.
    return v.pure == &Exec::pure_slot ? &Exec::run_assign_typed_slot<T>
           : v.pure                   ? &Exec::run_assign_typed_pure<T>
                                      : &Exec::run_assign_typed<T>;
}

// An assignment of `v` to a variable of the type `type`, a whole type's
// bounds fixed in its function.
SCode::Run typed_assign(vm::VarType type, const XCode& v) {
    // Byte, Integer, Long and LongLong each have an instantiation with their bounds. Every other
    // declared type, such as Double or String, uses the Variant instantiation; the caller keeps
    // the type in `flags`.
    switch (type) {
        case vm::VarType::Byte: return typed_assign_as<vm::VarType::Byte>(v);
        case vm::VarType::Integer: return typed_assign_as<vm::VarType::Integer>(v);
        case vm::VarType::Long: return typed_assign_as<vm::VarType::Long>(v);
        case vm::VarType::LongLong: return typed_assign_as<vm::VarType::LongLong>(v);
        default: return typed_assign_as<vm::VarType::Variant>(v);
    }
}

template <Vm::Exec::Branches B>
SCode::Run if_leaves_with(bool l_slot, bool r_slot) {
    using Exec = Vm::Exec;
    using Leaf = Exec::Leaf;
    // Each side of the comparison is either a slot or a numeric constant, which gives four
    // instantiations, each for the branch shape `B`.
    return l_slot ? (r_slot ? &Exec::run_if_leaves<Leaf::Slot, Leaf::Slot, B>
                            : &Exec::run_if_leaves<Leaf::Slot, Leaf::Const, B>)
                  : (r_slot ? &Exec::run_if_leaves<Leaf::Const, Leaf::Slot, B>
                            : &Exec::run_if_leaves<Leaf::Const, Leaf::Const, B>);
}

// An If on a variable compared with a whole constant; null for an operator
// that is no comparison.
template <Vm::Exec::Branches B>
SCode::Run if_slot_int_with(BinOp op) {
    using Exec = Vm::Exec;
    // The six comparison operators map to their instantiations, and anything else gets null.
    switch (op) {
        case BinOp::Eq: return &Exec::run_if_slot_int<BinOp::Eq, B>;
        case BinOp::Ne: return &Exec::run_if_slot_int<BinOp::Ne, B>;
        case BinOp::Lt: return &Exec::run_if_slot_int<BinOp::Lt, B>;
        case BinOp::Le: return &Exec::run_if_slot_int<BinOp::Le, B>;
        case BinOp::Gt: return &Exec::run_if_slot_int<BinOp::Gt, B>;
        case BinOp::Ge: return &Exec::run_if_slot_int<BinOp::Ge, B>;
        default: return nullptr;
    }
}

// The If function `Pick` gives for what the two branches of `s` hold.
template <template <Vm::Exec::Branches> class Pick, class... Args>
SCode::Run by_branches(const SCode& s, Args... args) {
    using enum Vm::Exec::Branches;
    // One means each branch holds exactly one statement. Short means each holds at most one, as in
    // `If a = b Then x = 1` with no Else. Any covers the rest.
    if (s.body.size() == 1 && s.other.size() == 1) return Pick<One>::get(args...);
    if (s.body.size() <= 1 && s.other.size() <= 1) return Pick<Short>::get(args...);
    return Pick<Any>::get(args...);
}

// Adapters let by_branches instantiate one picker per Branches value. IfLeaves takes the two leaf
// shapes, and IfSlotInt takes the operator.
template <Vm::Exec::Branches B>
struct IfLeaves {
    static SCode::Run get(bool l_slot, bool r_slot) { return if_leaves_with<B>(l_slot, r_slot); }
};

template <Vm::Exec::Branches B>
struct IfSlotInt {
    static SCode::Run get(BinOp op) { return if_slot_int_with<B>(op); }
};

// The same leaf-shape choice as arith_with, for a comparison's truth.
template <Vm::Exec::Leaf L>
XCode::Truth compare_with(bool rhs_slot) {
    using Leaf = Vm::Exec::Leaf;
    return rhs_slot ? &Vm::Exec::truth_compare_leaves<L, Leaf::Slot> : &Vm::Exec::truth_compare_leaves<L, Leaf::Const>;
}

}  // namespace

namespace {

// A node whose value a Reads member gives, on the operands `kids`.
template <Result<Variant> (*F)(Vm&, const XCode&)>
XCode read(Vm& vm, const Expr& src, vm::XKind kind, std::initializer_list<const Box<Expr>*> kids) {
    // Value, number and truth all go through F. The given operands are compiled as kids, in order.
    // No pure path is set, so the node never takes a numeric shortcut.
    XCode x;
    x.src = &src;
    x.kind = kind;
    x.eval = &Vm::Exec::eval_with<F>;
    x.num = &Vm::Exec::num_by_eval;
    x.truth = &Vm::Exec::truth_by_num;
    for (const Box<Expr>* k : kids) x.kids.push_back(Vm::Exec::compile_expr(vm, **k));
    return x;
}

}  // namespace

// `typed` drives VBA's Type mismatch on comparing a typed number with text that is not numeric.
// Constants count as typed. A variable counts only when it is a declared scalar that is neither
// Variant nor a user type.
bool Vm::Exec::has_type(Vm& vm, const XCode& x) {
    switch (x.kind) {
        case XKind::Number:
        case XKind::Const: return true;
        case XKind::Var: {
            const Declared* d = vm.declared(x.slot);
            return d && !d->array && d->user_type.empty() && d->type != vm::VarType::Variant;
        }
        case XKind::Arith:
        case XKind::Compare:
        // An operator is typed only when both of its operands are. The kids' `typed` is already
        // set, because compile_expr compiles the kids first.
        case XKind::Binary: return x.kids[0].typed && x.kids[1].typed;
        case XKind::Neg:
        case XKind::Not: return x.kids[0].typed;
        case XKind::Call: return x.proc->result_type != vm::VarType::Variant;
        case XKind::Builtin: {
            // Built-ins listed here return a fixed type. Any other built-in, like Index, Read or
            // Cells, is untyped.
            static constexpr std::string_view kTyped[] = {"asc",  "cbool", "cbyte",   "ccur", "cdate", "cdbl", "cint",
                                                          "clng", "csng",  "clnglng", "cstr", "len",   "val"};
            return std::ranges::find(kTyped, x.builtin->name) != std::end(kTyped);
        }
        default: return false;
    }
}

XCode Vm::Exec::compile_expr(Vm& vm, const Expr& expr) {
    // `typed` and `shape` are derived after the node is built, because both look at the finished
    // kids.
    XCode x = compile_node(vm, expr);
    x.typed = has_type(vm, x);
    x.shape = shape_of(x);
    // A SlotPlus node stores its constant signed: `i + 1` stores 1, and `i - 3` stores -3.
    if (x.shape == XCode::Shape::SlotPlus) x.offset = x.op == BinOp::Add ? x.kids[1].k.i : -x.kids[1].k.i;
    return x;
}

XCode Vm::Exec::compile_node(Vm& vm, const Expr& expr) {
    XCode x;
    x.src = &expr;
    // The defaults: numbers and truth follow from the value.
    x.num = &num_by_eval;
    x.truth = &truth_by_num;
    if (auto e = expr.get_if<Expr::Int>()) return number(expr, {true, e->value, 0});
    if (auto e = expr.get_if<Expr::Float>()) return number(expr, {false, 0, e->value});
    if (auto e = expr.get_if<Expr::Str>()) return constant(expr, Variant(e->value));
    if (auto e = expr.get_if<Expr::Bool>()) return constant(expr, Variant(e->value));
    if (auto e = expr.get_if<Expr::Date>()) return constant(expr, Variant(vm::vba_date(e->day, e->time)));
    // Rows.Count and Columns.Count fold to the sheet's fixed bounds.
    if (expr.is<Expr::RowsCount>()) return number(expr, {true, int64_t{kMaxRow}, 0});
    if (expr.is<Expr::ColumnsCount>()) return number(expr, {true, int64_t{kMaxCol}, 0});
    if (auto e = expr.get_if<Expr::Var>()) {
        x.kind = XKind::Var;
        x.slot = vm.slot_of(e->name, e->slot);
        // An undeclared `err` becomes a Read. It gets no pure path, and runs_no_procedure then
        // treats it as able to run code.
        if (e->name == "err" && !vm.declared(x.slot)) {
            x.kind = XKind::Read;
            x.eval = &eval_err_var;
            return x;
        }
        // A Function's own name reads its result, Empty until assigned.
        if (vm.compiling_ && vm.compiling_->is_function && x.slot == vm.compiling_->name_slot) {
            x.eval = &eval_result;
            x.num = &num_slot;
            x.pure = &pure_slot;
            return x;
        }
        x.eval = &eval_slot;
        x.num = &num_slot;
        x.pure = &pure_slot;
        return x;
    }
    if (auto e = expr.get_if<Expr::Neg>()) {
        // The minus of a literal is a literal.
        if (auto k = e->operand->get_if<Expr::Int>(); k && k->value != INT64_MIN)
            return number(expr, {true, -k->value, 0});
        if (auto k = e->operand->get_if<Expr::Float>()) return number(expr, {false, 0, -k->value});
        return read<&Vm::Reads::eval_neg>(vm, expr, XKind::Neg, {&e->operand});
    }
    if (auto e = expr.get_if<Expr::Not>()) return read<&Vm::Reads::eval_not>(vm, expr, XKind::Not, {&e->operand});
    if (auto e = expr.get_if<Expr::Binary>()) {
        x.op = e->op;
        x.kids.push_back(compile_expr(vm, *e->lhs));
        x.kids.push_back(compile_expr(vm, *e->rhs));
        const XCode& l = x.kids[0];
        const XCode& r = x.kids[1];
        const bool leaves = is_leaf(l) && is_leaf(r);
        const bool l_slot = l.kind == XKind::Var, r_slot = r.kind == XKind::Var;
        if (vm::is_arithmetic(e->op)) {
            vm::Num folded;
            // Two numeric constants fold when num_arith gives a result. Otherwise the node
            // computes at run time.
            if (l.kind == XKind::Number && r.kind == XKind::Number && vm::num_arith(e->op, l.k, r.k, folded))
                return number(expr, folded);
            x.kind = XKind::Arith;
            x.eval = &eval_by_num;
            const bool by_const = (e->op == BinOp::Mod || e->op == BinOp::IntDiv) && r.kind == XKind::Number &&
                                  r.k.is_int && vm::is_magic_divisor(r.k.i) && l.pure;
            if (by_const) {
                x.magic = vm::divisor_magic(r.k.i);
                x.pure = l_slot ? &pure_div_const<true> : &pure_div_const<false>;
                // num_pure_first tries the pure path first and falls back to num_arith, which by
                // the Pure contract gives the same number.
                x.num = &num_pure_first<&num_arith>;
            } else if (leaves) {
                x.num = l_slot ? arith_with<Leaf::Slot>(r_slot) : arith_with<Leaf::Const>(r_slot);
                x.pure = l_slot ? pure_arith_with<Leaf::Slot>(r_slot) : pure_arith_with<Leaf::Const>(r_slot);
            } else if (l.pure && r.pure) {
                // When both sides are pure but not both leaves, the first leaf found is read
                // inline. Left slot, left constant, right slot and right constant are tried in
                // that order, otherwise generic pure_arith.
                x.num = &num_pure_first<&num_arith>;
                // A leaf on either side is read inline.
                x.pure = l_slot                    ? &pure_arith_leaf<Leaf::Slot, true>
                         : l.kind == XKind::Number ? &pure_arith_leaf<Leaf::Const, true>
                         : r_slot                  ? &pure_arith_leaf<Leaf::Slot, false>
                         : r.kind == XKind::Number ? &pure_arith_leaf<Leaf::Const, false>
                                                   : &pure_arith;
            } else {
                // A side without a pure path, such as a Function call, leaves `pure` null. +, -
                // and * still get their own numeric function.
                x.num = e->op == BinOp::Add   ? &num_arith_as<BinOp::Add>
                        : e->op == BinOp::Sub ? &num_arith_as<BinOp::Sub>
                        : e->op == BinOp::Mul ? &num_arith_as<BinOp::Mul>
                                              : &num_arith;
            }
            return x;
        }
        if (vm::is_comparison(e->op)) {
            x.kind = XKind::Compare;
            x.truth =
                leaves ? (l_slot ? compare_with<Leaf::Slot>(r_slot) : compare_with<Leaf::Const>(r_slot))
                : l.pure && r.kind == XKind::Number
                    ? (l.pure != &pure_div_const<true> ? &truth_compare_pure_const<false>
                       : l.op == BinOp::Mod && r.k.is_int && r.k.i == 0 && (e->op == BinOp::Eq || e->op == BinOp::Ne)
                           ? &truth_compare_pure_const<true, true>
                           : &truth_compare_pure_const<true>)
                : l.pure && r.pure ? &truth_compare_pure
                                   : &truth_compare;
            x.eval = &eval_compare;
            return x;
        }
        x.kind = XKind::Binary;
        // & builds text, while And, Or and Xor share eval_binary. No pure path is set.
        x.eval = e->op == BinOp::Concat ? &eval_concat : &eval_binary;
        return x;
    }
    if (auto e = expr.get_if<Expr::Call>()) {
        // A Function of the macro hides a built-in of the same name, because the built-in is
        // looked up only when no Function is found.
        const Proc* func = vm.function_named(e->name);
        const vm::Builtin* builtin = func ? nullptr : vm::find_builtin(e->name);
        // The slot lets may_read see a Builtin on the name, and lets an Index read an array
        // element.
        if (!func) x.slot = vm.slot_of(e->name, e->slot);
        for (const Expr& a : e->args) x.kids.push_back(compile_expr(vm, a));
        if (func) {
            x.kind = XKind::Call;
            x.proc = func;
            x.eval = &eval_by_num;
            // Object arguments are removed from the by-reference set, as are arguments in their
            // own parentheses (`by_value`). The aliased ones are then taken out of `refs`, so
            // `refs` and `alias` never share a bit.
            x.objects = object_args(vm, *func, x.kids);
            x.refs = ref_args(vm, *func, x.kids) & ~e->by_value & ~x.objects;
            x.alias = alias_args(vm, *func, x.kids, x.refs);
            x.refs &= ~x.alias;
            x.num = &num_call;
            // The lean calls are only for calls without object arguments that lean_fits accepts,
            // indexed by argument count. With zero arguments there is no parameter to type, so
            // both tables hold the Untyped form there.
            if (x.objects == 0 && lean_fits(*func, x.kids, x.refs)) {
                using enum ParamTypes;
                constexpr std::array<XCode::EvalNum, kLeanArgs + 1> lean = {
                    &num_call_lean<0, Untyped>, &num_call_lean<1, Untyped>, &num_call_lean<2, Untyped>,
                    &num_call_lean<3, Untyped>, &num_call_lean<4, Untyped>};
                constexpr std::array<XCode::EvalNum, kLeanArgs + 1> lean_typed = {
                    &num_call_lean<0, Untyped>, &num_call_lean<1, Typed>, &num_call_lean<2, Typed>,
                    &num_call_lean<3, Typed>, &num_call_lean<4, Typed>};
                x.num = (func->plain_types ? lean : lean_typed)[x.kids.size()];
            }
        } else if (builtin) {
            x.kind = XKind::Builtin;
            x.builtin = builtin;
            x.eval = &eval_builtin;
            // In-place reading also requires that no argument can run a procedure, which is
            // checked over the whole node.
            x.reads_in_place = builtin->reads && x.kids.size() <= kInPlaceArgs && runs_no_procedure(x);
            // TypeName of a variable or of an object expression gets its own evaluator.
            if (builtin->name == "typename" && x.kids.size() == 1 &&
                (x.kids[0].kind == XKind::Var || vm.paths().gives_object(*x.kids[0].src)))
                x.eval = &eval_type_name;
            if (builtin->name == "len" && x.kids.size() == 1) {
                x.pure = len_of(x.kids[0]);
                // Len's number tries the pure counter first and falls back to evaluating the
                // built-in.
                if (x.pure) x.num = &num_pure_first<&num_by_eval>;
            }
        } else {
            // The name is neither a Function nor a built-in. eval_index_call resolves it at run
            // time, using the slot set above.
            x.kind = XKind::Index;
            x.eval = &eval_with<&Vm::Reads::eval_index_call>;
        }
        return x;
    }
    if (auto e = expr.get_if<Expr::CellsValue>()) {
        x.kind = XKind::Cells;
        x.kids.push_back(compile_expr(vm, *e->row));
        x.kids.push_back(compile_expr(vm, *e->col));
        x.num = &num_cells;
        x.eval = &eval_by_num;
        // A Cells read is pure only when both its row and its column are.
        if (x.kids[0].pure && x.kids[1].pure) {
            x.num = &num_pure_first<&num_cells>;
            x.pure = &pure_cells;
        }
        return x;
    }
    constexpr XKind kRead = XKind::Read;
    if (expr.is<Expr::RangeValue>()) return read<&Vm::Reads::eval_range_value>(vm, expr, kRead, {});
    if (auto e = expr.get_if<Expr::RangeOffsetValue>())
        return read<&Vm::Reads::eval_offset_value>(vm, expr, kRead, {&e->row_offset, &e->col_offset});
    if (auto e = expr.get_if<Expr::CellsFind>()) return read<&Vm::Reads::eval_find>(vm, expr, kRead, {&e->what});
    if (auto e = expr.get_if<Expr::SheetCellsValue>())
        return read<&Vm::Reads::eval_sheet_cells>(vm, expr, kRead, {&e->sheet, &e->row, &e->col});
    if (auto e = expr.get_if<Expr::SheetRangeValue>())
        return read<&Vm::Reads::eval_sheet_range>(vm, expr, kRead, {&e->sheet});
    if (auto e = expr.get_if<Expr::WorkbookSheet>())
        return read<&Vm::Reads::eval_workbook_sheet>(vm, expr, kRead, {&e->workbook, &e->sheet});
    if (auto e = expr.get_if<Expr::CellsEndPosition>())
        return read<&Vm::Reads::eval_end>(vm, expr, kRead, {&e->row, &e->col});
    if (expr.is<Expr::ActiveSheet>()) return read<&Vm::Reads::eval_active_sheet>(vm, expr, kRead, {});
    if (expr.is<Expr::SheetVar>()) return read<&Vm::Reads::eval_sheet_var>(vm, expr, kRead, {});
    if (auto e = expr.get_if<Expr::Field>()) {
        x = read<&Vm::Reads::eval_field>(vm, expr, kRead, {});
        // Any field of `err` reads the Err object through eval_err, whether or not a variable of
        // that name is declared.
        if (e->var == "err") {
            x.slot = vm.slot_of(e->var, e->slot);
            x.eval = &eval_err;
        }
        return x;
    }
    if (expr.is<Expr::MemberPath>()) return read<&Vm::Reads::eval_member_path>(vm, expr, kRead, {});
    if (auto e = expr.get_if<Expr::ObjPath>()) {
        // Every argument of every step, found again by its source when the path is walked.
        x = read<&Vm::Reads::eval_obj_path>(vm, expr, kRead, {});
        for (const ObjStep& st : e->steps)
            for (const Expr& a : st.args) x.kids.push_back(compile_expr(vm, a));
        return x;
    }
    // Every expression kind not handled above is taken as an IndexedField, and its index arguments
    // become its kids.
    const auto& f = expr.as<Expr::IndexedField>();
    x = read<&Vm::Reads::eval_indexed_field>(vm, expr, kRead, {});
    for (const Expr& a : f.args) x.kids.push_back(compile_expr(vm, a));
    return x;
}

vm::MatchCode Vm::Exec::compile_match(Vm& vm, const CaseMatch& match) {
    MatchCode m;
    if (auto v = match.get_if<CaseMatch::Value>()) {
        m.kind = MatchCode::Kind::Value;
        // Value keeps one operand, Range keeps the low then the high bound, and Is keeps the
        // operator plus one operand.
        m.values.push_back(compile_expr(vm, *v->value));
    } else if (auto r = match.get_if<CaseMatch::Range>()) {
        m.kind = MatchCode::Kind::Range;
        m.values.push_back(compile_expr(vm, *r->low));
        m.values.push_back(compile_expr(vm, *r->high));
    } else {
        const auto& is = match.as<CaseMatch::Is>();
        m.kind = MatchCode::Kind::Is;
        m.op = is.op;
        m.values.push_back(compile_expr(vm, *is.value));
    }
    return m;
}

namespace {

// Every expression an object expression holds (the indices of Areas).
void object_operands(Vm& vm, const ObjectExpr& object, std::vector<XCode>& out) {
    // Unions and bases are walked recursively. Only Areas indices and Path step arguments yield
    // operands; other object forms add none.
    if (auto u = object.get_if<ObjectExpr::Union>()) {
        for (const ObjectExpr& part : u->parts) object_operands(vm, part, out);
    } else if (auto a = object.get_if<ObjectExpr::Areas>()) {
        if (a->base) object_operands(vm, *a->base, out);
        if (a->index) out.push_back(Vm::Exec::compile_expr(vm, *a->index));
    } else if (auto v = object.get_if<ObjectExpr::SpecialCellsVisible>()) {
        if (v->base) object_operands(vm, *v->base, out);
    } else if (auto p = object.get_if<ObjectExpr::Path>()) {
        for (const ObjStep& st : p->steps)
            for (const Expr& a : st.args) out.push_back(Vm::Exec::compile_expr(vm, a));
    }
}

}  // namespace

void Vm::Exec::compile_operands(Vm& vm, const Stmt& stmt, SCode& s) {
    // An absent optional operand adds nothing, so `x` holds only the operands that were written.
    auto add = [&](const Box<Expr>& e) {
        if (e) s.x.push_back(compile_expr(vm, *e));
    };
    auto add_list = [&](const std::vector<Expr>& list) {
        for (const Expr& e : list) s.x.push_back(compile_expr(vm, e));
    };
    std::visit(
        [&](const auto& n) {
            using T = std::decay_t<decltype(n)>;
            if constexpr (is_one_of<T, Stmt::ApplicationSet, Stmt::RangeWrite, Stmt::FieldAssign,
                                    Stmt::MemberPathAssign>) {
                add(n.value);
            } else if constexpr (is_one_of<T, Stmt::SheetPaste, Stmt::SheetDelete>) {
                add(n.sheet);
            } else if constexpr (std::is_same_v<T, Stmt::SheetProtect>) {
                add(n.sheet), add(n.user_interface_only), add(n.password);
            } else if constexpr (std::is_same_v<T, Stmt::ObjCall>) {
                for (const ObjStep& st : n.steps) add_list(st.args);
                for (const MethodArg& a : n.args) add_list(a.value);
                add(n.value);
            } else if constexpr (std::is_same_v<T, Stmt::RangeOffsetWrite>) {
                add(n.row_offset), add(n.col_offset), add(n.value);
            } else if constexpr (std::is_same_v<T, Stmt::SheetCellWrite>) {
                add(n.sheet), add(n.row), add(n.col), add(n.value);
            } else if constexpr (std::is_same_v<T, Stmt::SheetRangeWrite>) {
                add(n.sheet), add(n.value);
            } else if constexpr (std::is_same_v<T, Stmt::SetObject>) {
                object_operands(vm, n.object, s.x);
            } else if constexpr (is_one_of<T, Stmt::DimArray, Stmt::ReDim, Stmt::DimArrayAs>) {
                add_list(n.bounds);
            } else if constexpr (is_one_of<T, Stmt::IndexAssign, Stmt::IndexedFieldAssign>) {
                add_list(n.indices), add(n.value);
            } else if constexpr (std::is_same_v<T, Stmt::MsgBox>) {
                add(n.prompt);
            } else if constexpr (std::is_same_v<T, Stmt::ErrRaise>) {
                add(n.number), add(n.source), add(n.description);
            } else if constexpr (std::is_same_v<T, Stmt::DimList>) {
                // The declarations of a Dim list are compiled as statements in `body`, not as
                // operands.
                for (const Stmt& d : n.decls) s.body.push_back(compile_stmt(vm, d));
            }
        },
        stmt.node);
}

SCode Vm::Exec::compile_stmt(Vm& vm, const Stmt& stmt) {
    SCode s;
    s.src = &stmt;
    // The node's `slot` is the variable assigned, and x[0] is its value.
    if (auto a = stmt.get_if<Stmt::Assign>()) {
        s.slot = vm.slot_of(a->name, a->slot);
        s.x.push_back(compile_expr(vm, *a->value));
        // An assignment to an undeclared `err` is handled by run_err_assign alone.
        if (a->name == "err" && !vm.declared(s.slot)) {
            s.run = &run_err_assign;
            return s;
        }
        const XCode& v = s.x[0];
        // The type is kept in `flags`. Each later check that matches replaces the function chosen
        // before it, so an append into a String wins over everything else.
        if (const Declared* d = vm.declared(s.slot); d && !d->array && d->type != vm::VarType::Variant) {
            s.flags = static_cast<uint8_t>(d->type);
            s.run = typed_assign(d->type, v);
            if (SCode::Run arith = arith_assign(v, true, d->type)) s.run = arith;
            // The leaf forms apply only to arithmetic on two leaves, and only when
            // whole_fits(d->type, 0) holds.
            if (v.kind == XKind::Arith && is_leaf(v.kids[0]) && is_leaf(v.kids[1]) && whole_fits(d->type, 0)) {
                const bool r_slot = v.kids[1].kind == XKind::Var;
                const bool add = v.op == BinOp::Add;
                s.run = v.kids[0].kind == XKind::Var ? typed_assign_with<Leaf::Slot>(r_slot, add, d->type)
                                                     : typed_assign_with<Leaf::Const>(r_slot, add, d->type);
                if (SCode::Run self = add_to_self(s, v, true, d->type)) s.run = self;
            }
            // For a String the text forms take precedence, keeping the earlier choice as their
            // fallback.
            if (d->type == vm::VarType::String) s.run = text_assign(v, s.run);
            if (d->type == vm::VarType::String && appends_to(v, s.slot)) s.run = &run_append;
            return s;
        }
        // Arithmetic on two leaves, whole in this statement's function.
        const bool leaf_arith = v.kind == XKind::Arith && is_leaf(v.kids[0]) && is_leaf(v.kids[1]);
        // An untyped sum of two leaves, such as `x = y + 1`, computes in the statement's own
        // function.
        if (leaf_arith) {
            const bool r_slot = v.kids[1].kind == XKind::Var;
            const bool add = v.op == BinOp::Add;
            s.run = v.kids[0].kind == XKind::Var ? assign_with<Leaf::Slot>(r_slot, add)
                                                 : assign_with<Leaf::Const>(r_slot, add);
            if (SCode::Run self = add_to_self(s, v, false, vm::VarType::Variant)) s.run = self;
        } else {
            // Otherwise a plain copy of a variable, a pure value, a text value or the general
            // assignment is chosen, in that order.
            s.run = v.kind == XKind::Var && v.pure == &pure_slot ? &run_assign_slot
                    : v.pure                                     ? &run_assign_pure
                                                                 : text_assign(v, &run_assign);
            if (SCode::Run arith = arith_assign(v, false, vm::VarType::Variant)) s.run = arith;
        }
        // A name in `object_names` is assigned as an object, overriding every choice above,
        // including an append.
        if (vm.loaded_.object_names.contains(a->name)) {
            s.run = &run_assign_object;
            return s;
        }
        if (appends_to(v, s.slot)) s.run = &run_append;
        return s;
    }
    if (auto i = stmt.get_if<Stmt::If>()) {
        s.x.push_back(compile_expr(vm, *i->cond));
        s.body = compile_body(vm, i->then_body);
        s.other = compile_body(vm, i->else_body);
        s.run = &run_if;
        // A comparison of two leaves uses the If forms for its branch shape.
        const XCode& c = s.x[0];
        if (c.kind == XKind::Compare && is_leaf(c.kids[0]) && is_leaf(c.kids[1])) {
            const bool l_slot = c.kids[0].kind == XKind::Var, r_slot = c.kids[1].kind == XKind::Var;
            s.run = by_branches<IfLeaves>(s, l_slot, r_slot);
            const vm::Num& k = c.kids[1].k;
            // The variable-against-integer form applies only to a constant strictly within ±2^53,
            // where a double holds every integer exactly. When it applies, the variable goes in
            // `slot` and the constant in `k`.
            if (l_slot && !r_slot && k.is_int && k.i > -vm::k2p53 && k.i < vm::k2p53)
                if (SCode::Run run = by_branches<IfSlotInt>(s, c.op)) {
                    s.run = run;
                    s.slot = c.kids[0].slot;
                    s.k = k.i;
                }
        }
        return s;
    }
    if (auto f = stmt.get_if<Stmt::For>()) {
        s.slot = vm.slot_of(f->var, f->slot);
        // x[2] exists only when a Step was written, so the operand count tells whether one was.
        s.x.push_back(compile_expr(vm, *f->start));
        s.x.push_back(compile_expr(vm, *f->end));
        if (f->step) s.x.push_back(compile_expr(vm, *f->step));
        s.body = compile_body(vm, f->body);
        s.run = &run_for;
        // Called after `body` is compiled, since it searches the body.
        s.watch_counter = counter_may_change(vm, s);
        // A counter declared with a numeric type or Date counts in that type.
        if (const Declared* d = vm.declared(s.slot);
            d && !d->array && d->user_type.empty() && d->type != vm::VarType::String && d->type != vm::VarType::Boolean)
            s.flags = static_cast<uint8_t>(d->type);
        return s;
    }
    if (auto d = stmt.get_if<Stmt::DoLoop>()) {
        // x[0] and x[1]: the conditions before and after, when there are.
        if (d->pre_cond) {
            // When only a post condition exists, it is x[0]. `Do ... Loop Until done` sets flags
            // to kPost | kPostUntil (12), with x[0] holding `done`.
            s.flags |= SCode::kPre | (d->pre_cond->until ? SCode::kPreUntil : 0);
            s.x.push_back(compile_expr(vm, *d->pre_cond->cond));
        }
        if (d->post_cond) {
            s.flags |= SCode::kPost | (d->post_cond->until ? SCode::kPostUntil : 0);
            s.x.push_back(compile_expr(vm, *d->post_cond->cond));
        }
        s.body = compile_body(vm, d->body);
        s.run = &run_do;
        return s;
    }
    if (auto f = stmt.get_if<Stmt::ForEach>()) {
        s.slot = vm.slot_of(f->var, f->slot);
        // The arguments of every step of the collection's path are compiled as operands.
        for (const ObjStep& st : f->path)
            for (const Expr& a : st.args) s.x.push_back(compile_expr(vm, a));
        s.body = compile_body(vm, f->body);
        s.run = &run_for_each;
        return s;
    }
    if (auto c = stmt.get_if<Stmt::SelectCase>()) {
        // x[0] the subject; one node per case in `body`, with its matches.
        s.x.push_back(compile_expr(vm, *c->subject));
        for (const CaseClause& clause : c->cases) {
            // Each case node points to the Select statement as its source and keeps its own
            // matches and body. The Else body goes in `other`.
            SCode& k = s.body.emplace_back();
            k.src = &stmt;
            for (const CaseMatch& m : clause.matches) k.matches.push_back(compile_match(vm, m));
            k.body = compile_body(vm, clause.body);
        }
        s.other = compile_body(vm, c->else_body);
        s.run = &run_select;
        return s;
    }
    if (auto w = stmt.get_if<Stmt::WithSheet>()) {
        s.body = compile_body(vm, w->body);
        s.run = &run_with_sheet;
        return s;
    }
    if (auto c = stmt.get_if<Stmt::Call>()) {
        s.proc = vm.procedure_named(c->name);
        // Arguments in parentheses of their own, by parameter position.
        uint64_t by_value = c->by_value;
        // With no named arguments, or no procedure found, the arguments keep their written order.
        if (!s.proc || c->arg_names.empty()) {
            for (const Expr& a : c->args) s.x.push_back(compile_expr(vm, a));
        } else {
            by_value = 0;
            // Arguments in parameter order; one left out has no `eval`.
            const std::vector<Param>& params = *s.proc->params;
            // Named arguments are placed at their parameter's index. After an unknown name sets
            // kBadName, no further argument is compiled. If two parameters share a name, the last
            // one wins.
            for (size_t i = 0; i < c->args.size() && !s.flags; ++i) {
                size_t at = i;
                if (!c->arg_names[i].empty()) {
                    at = params.size();
                    for (size_t k = 0; k < params.size(); ++k)
                        if (params[k].name == c->arg_names[i]) at = k;
                    // A name that is no parameter fails when the call runs.
                    if (at == params.size()) s.flags = kBadName;
                }
                // Placing an argument beyond the current end leaves holes without `eval`. `Call
                // P(b:=2)` with parameters (a, b) leaves x[0] empty and fills x[1].
                if (at >= s.x.size()) s.x.resize(at + 1);
                if (!s.flags && !c->omitted[i]) s.x[at] = compile_expr(vm, c->args[i]);
                // A parenthesised argument's by-value bit moves from its written position to its
                // parameter's index, within the 64 bits of the mask.
                if (i < 64 && at < 64 && (c->by_value >> i & 1)) by_value |= uint64_t{1} << at;
            }
            // Trailing arguments left out are no arguments.
            while (!s.x.empty() && !s.x.back().eval) s.x.pop_back();
        }
        // The masks are built as for a Function call: objects, by reference minus by value, then
        // aliases kept apart from `refs`.
        if (s.proc) {
            s.objects = object_args(vm, *s.proc, s.x);
            s.refs = ref_args(vm, *s.proc, s.x) & ~by_value & ~s.objects;
            s.alias = alias_args(vm, *s.proc, s.x, s.refs);
            s.refs &= ~s.alias;
        }
        s.run = &run_call;
        return s;
    }
    if (auto w = stmt.get_if<Stmt::CellWrite>()) {
        // Row, column and value are kept in that order in x.
        s.x.push_back(compile_expr(vm, *w->row));
        s.x.push_back(compile_expr(vm, *w->col));
        s.x.push_back(compile_expr(vm, *w->value));
        s.run = &run_cell_write;
        return s;
    }
    if (auto b = stmt.get_if<Stmt::Block>()) {
        s.body = compile_body(vm, b->body);
        s.run = &run_body_stmt;
        return s;
    }
    if (auto b = stmt.get_if<Stmt::WithVar>()) {
        s.body = compile_body(vm, b->body);
        s.run = &run_body_stmt;
        return s;
    }
    // Every Exit form and End share run_exit, which reads `exit` to know what to end.
    auto exit = [&](ExitKind kind) {
        s.exit = kind;
        s.run = &run_exit;
        return s;
    };
    if (stmt.is<Stmt::ExitFor>()) return exit(ExitKind::For);
    if (stmt.is<Stmt::ExitDo>()) return exit(ExitKind::Do);
    if (stmt.is<Stmt::ExitSub>()) return exit(ExitKind::Sub);
    if (stmt.is<Stmt::ExitFunction>()) return exit(ExitKind::Function);
    if (stmt.is<Stmt::End>()) return exit(ExitKind::End);
    // A skipped statement that may change what the macro reads fails when it runs.
    if (auto skipped = stmt.get_if<Stmt::Skipped>(); skipped && skipped->fails) {
        s.run = &run_unsupported;
        return s;
    }
    // A non-failing Skipped gets run_nothing here, and compile_body replaces it with run_skipped.
    if (stmt.is<Stmt::Label>() || stmt.is<Stmt::Nop>() || stmt.is<Stmt::Skipped>()) {
        s.run = &run_nothing;
        return s;
    }
    // Every other statement goes through the dispatcher, with only its operands compiled.
    s.run = &run_dispatched;
    compile_operands(vm, stmt, s);
    return s;
}

}  // namespace morvane
