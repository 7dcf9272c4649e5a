// Running compiled expressions: constants and variables, arithmetic,
// joins and comparisons, built-ins and cell reads (exec.h).

#include <array>
#include <new>

#include "types/text.h"
#include "values/values.h"
#include "vm/builtins/builtins.h"
#include "vm/exec.h"
#include "vm/messages.h"
#include "vm/paths.h"

namespace morvane {

using vm::Num;
using vm::NumResult;
using vm::SCode;
using vm::XCode;
using vm::XKind;

namespace {

constexpr std::string_view kUnknownExpression = "Unknown expression";

}  // namespace

bool Vm::Exec::eval_by_num(Vm& vm, const XCode& x, Variant& out) {
    Num n;
    switch (x.num(vm, x, n, out)) {
        case NumResult::Number: out = vm::num_variant(n); return true;
        case NumResult::Other: return true;
        default: return false;
    }
}

int Vm::Exec::truth_by_num(Vm& vm, const XCode& x) {
    Num n;
    Variant other;
    switch (x.num(vm, x, n, other)) {
        case NumResult::Number: return n.is_int ? n.i != 0 : n.d != 0.0;
        case NumResult::Other: {
            auto t = vm::is_truthy(other);
            return take(vm, t) ? *t : -1;
        }
        default: return -1;
    }
}

bool Vm::Exec::eval_missing(Vm& vm, const XCode&, Variant&) { return failed(vm, std::string(kUnknownExpression)); }

bool Vm::Exec::eval_const(Vm&, const XCode& x, Variant& out) {
    out = x.value;
    return true;
}

NumResult Vm::Exec::num_const(Vm&, const XCode& x, Num& n, Variant&) {
    n = x.k;
    return NumResult::Number;
}

// A copy of a defined variable's value. Copying an array counts its
// elements toward the next interrupt check.
bool Vm::Exec::copy_slot(Vm& vm, const Slot& s, Variant& out) {
    // Copies cost what they hold: a loop that copies a huge array or text
    // reaches the interrupt check by its work, not only by its passes.
    if (s.value.is_array()) {
        auto r = vm.charge_work(s.value.as_array().size());
        if (!take(vm, r)) return false;
    } else if (s.value.is_str() && !charge_text(vm, s.value.as_str().size())) {
        return false;
    }
    out = s.value;
    return true;
}

NumResult Vm::Exec::num_slot(Vm& vm, const XCode& x, Num& n, Variant& other) {
    const Slot& s = vm.var(x.slot);
    if (!s.defined) return num_by_eval(vm, x, n, other);
    if (vm::num_of(s.value, n)) return NumResult::Number;
    return copy_slot(vm, s, other) ? NumResult::Other : NumResult::Failed;
}

bool Vm::Exec::eval_slot(Vm& vm, const XCode& x, Variant& out) {
    const Slot& s = vm.var(x.slot);
    // Not a variable: a constant, a clock built-in or an undefined name.
    if (!s.defined) return eval_with<&Vm::Reads::eval_name>(vm, x, out);
    return copy_slot(vm, s, out);
}

namespace {

NumResult binop(const XCode& x, Variant lhs, Variant rhs, Num& n, Variant& other, std::string& error) {
    auto r = vm::eval_binop(x.op, std::move(lhs), std::move(rhs));
    if (!r) {
        error = std::move(r).error();
        return NumResult::Failed;
    }
    other = std::move(*r);
    return vm::num_of(other, n) ? NumResult::Number : NumResult::Other;
}

}  // namespace

NumResult Vm::Exec::arith_rest(Vm& vm, const XCode& x, const Num* ac, NumResult rc, Num& n, Variant& other) {
    // Two numbers build no Variant until the rule declines them.
    if (rc == NumResult::Number) other = vm::num_variant(ac[1]);
    return binop(x, vm::num_variant(ac[0]), std::move(other), n, other, vm.error_);
}

NumResult Vm::Exec::arith_after_other(Vm& vm, const XCode& x, Num& n, Variant& other) {
    const XCode& r = x.kids[1];
    Variant lhs = std::move(other);
    Variant rhs;
    Num c;
    const NumResult rc = r.num(vm, r, c, rhs);
    if (rc == NumResult::Failed) return rc;
    if (rc == NumResult::Number) rhs = vm::num_variant(c);
    return binop(x, std::move(lhs), std::move(rhs), n, other, vm.error_);
}

NumResult Vm::Exec::num_arith(Vm& vm, const XCode& x, Num& n, Variant& other) {
    return num_arith_by(vm, x, x.op, n, other);
}

template <BinOp Op>
NumResult Vm::Exec::num_arith_as(Vm& vm, const XCode& x, Num& n, Variant& other) {
    return num_arith_by(vm, x, Op, n, other);
}

template NumResult Vm::Exec::num_arith_as<BinOp::Add>(Vm&, const XCode&, Num&, Variant&);
template NumResult Vm::Exec::num_arith_as<BinOp::Sub>(Vm&, const XCode&, Num&, Variant&);
template NumResult Vm::Exec::num_arith_as<BinOp::Mul>(Vm&, const XCode&, Num&, Variant&);

bool Vm::Exec::eval_binary(Vm& vm, const XCode& x, Variant& out) {
    Variant lhs, rhs;
    if (!x.kids[0].eval(vm, x.kids[0], lhs) || !x.kids[1].eval(vm, x.kids[1], rhs)) return false;
    auto r = vm::eval_binop(x.op, std::move(lhs), std::move(rhs));
    if (!take(vm, r)) return false;
    out = std::move(*r);
    return true;
}

bool Vm::Exec::no_single_value(Vm& vm) { return failed(vm, std::string(vm::kTypeMismatch)); }

bool Vm::Exec::eval_concat(Vm& vm, const XCode& x, Variant& out) {
    if (!x.kids[0].eval(vm, x.kids[0], out)) return false;
    if (out.is_array()) [[unlikely]]
        return no_single_value(vm);
    if (!out.is_str()) out = Variant(vm::vba_display_text(out));
    TextArg tail;
    if (!text_arg(vm, x.kids[1], tail) || !charge_text(vm, tail.text.size())) return false;
    auto r = vm::append_text(out.as_str(), tail.text);
    return take(vm, r);
}

int Vm::Exec::truth_compare(Vm& vm, const XCode& x) {
    const XCode& l = x.kids[0];
    const XCode& r = x.kids[1];
    // Constants and variables are compared where they are, texts without
    // copies: the right operand always, the left one when nothing is
    // evaluated after it.
    auto compared = [&vm, &x](const Variant& a, const Variant& b) {
        // An array (a range of several cells read as its value) compares
        // with nothing.
        if (a.is_array() || b.is_array()) [[unlikely]]
            return no_single_value(vm) ? 0 : -1;
        // Two texts, the commonest pair, as compare_values compares them.
        if (a.is_str() && b.is_str())
            return int{vm::order_holds(x.op, order_of(text::compare_case_blind(a.as_str(), b.as_str())))};
        auto t = vm::compare_values(x.op, a, b, vm::typed_sides(x.kids[0].typed, x.kids[1].typed));
        return take(vm, t) ? int{*t} : -1;
    };
    if (const Variant* b = in_place(vm, r)) {
        if (const Variant* a = in_place(vm, l)) return compared(*a, *b);
    }
    Num a, c;
    Variant lhs, rhs;
    const NumResult ra = l.num(vm, l, a, lhs);
    if (ra == NumResult::Failed) return -1;
    const Variant* b = in_place(vm, r);
    const NumResult rc = b ? (vm::num_of(*b, c) ? NumResult::Number : NumResult::Other) : r.num(vm, r, c, rhs);
    if (rc == NumResult::Failed) return -1;
    bool t;
    if (ra == NumResult::Number && rc == NumResult::Number && vm::num_compare(x.op, a, c, t)) return t;
    if (ra == NumResult::Number) lhs = vm::num_variant(a);
    if (!b) {
        if (rc == NumResult::Number) rhs = vm::num_variant(c);
        b = &rhs;
    }
    return compared(lhs, *b);
}

bool Vm::Exec::eval_compare(Vm& vm, const XCode& x, Variant& out) {
    // A comparison always gives a Boolean.
    const int t = x.truth(vm, x);
    if (t < 0) return false;
    out = Variant(t == 1);
    return true;
}

NumResult Vm::Exec::num_call(Vm& vm, const XCode& x, Num& n, Variant& other) {
    if (x.proc->returns_object) [[unlikely]] {
        // Read as a value, a Function's object gives its default member.
        vm.returned_object_ = {};
        const NumResult r = call(vm, *x.proc, x.kids, x.refs, x.alias, x.objects, n, other);
        if (r == NumResult::Failed) return r;
        auto o = vm.paths().returned();
        if (!o) return r;
        auto v = vm.paths().path_value(*o, "value");
        if (!take(vm, v)) return NumResult::Failed;
        other = std::move(*v);
        return vm::num_of(other, n) ? NumResult::Number : NumResult::Other;
    }
    return call(vm, *x.proc, x.kids, x.refs, x.alias, x.objects, n, other);
}

bool Vm::Exec::eval_err(Vm& vm, const XCode& x, Variant& out) {
    const Slot& s = vm.var(x.slot);
    auto value = s.defined && s.value.is_record() ? std::nullopt : vm.err_.property(x.src->as<Expr::Field>().field);
    if (!value) return eval_with<&Vm::Reads::eval_field>(vm, x, out);
    out = std::move(*value);
    return true;
}

bool Vm::Exec::eval_err_var(Vm& vm, const XCode& x, Variant& out) {
    const Slot& s = vm.var(x.slot);
    out = s.defined ? s.value : Variant(vm.err_.number);
    return true;
}

bool Vm::Exec::eval_result(Vm& vm, const XCode& x, Variant& out) {
    const Slot& s = vm.var(x.slot);
    if (!s.defined) {
        out = Variant();
        return true;
    }
    return copy_slot(vm, s, out);
}

bool Vm::Exec::run_err_assign(Vm& vm, const SCode& s) {
    Variant value;
    if (!s.x[0].eval(vm, s.x[0], value)) return false;
    auto r = vm.err_.set_property("number", std::move(value));
    return take(vm, r);
}

namespace {

// The values computed for one call's arguments, built only for the
// arguments that need one.
class ArgValues {
public:
    ArgValues() = default;
    ArgValues(const ArgValues&) = delete;
    ArgValues& operator=(const ArgValues&) = delete;
    ~ArgValues() {
        for (size_t i = 0; i < used_; ++i) at(i).~Variant();
    }
    Variant& add() { return *new (raw_[used_++]) Variant(); }

private:
    Variant& at(size_t i) { return *std::launder(reinterpret_cast<Variant*>(raw_[i])); }
    alignas(Variant) unsigned char raw_[Vm::Exec::kInPlaceArgs][sizeof(Variant)];
    size_t used_ = 0;
};

}  // namespace

bool Vm::Exec::eval_builtin_in_place(Vm& vm, const XCode& x, Variant& out) {
    const size_t argc = x.kids.size();
    std::array<const Variant*, kInPlaceArgs> refs;
    ArgValues values;
    for (size_t i = 0; i < argc; ++i) {
        const XCode& a = x.kids[i];
        if (a.kind == XKind::Const || a.kind == XKind::Number) {
            refs[i] = &a.value;
        } else if (a.kind == XKind::Var && vm.var(a.slot).defined) {
            refs[i] = &vm.var(a.slot).value;
        } else {
            Variant& v = values.add();
            if (!a.eval(vm, a, v)) return false;
            refs[i] = &v;
        }
    }
    auto r = x.builtin->reads(std::span(refs.data(), argc), out);
    return take(vm, r);
}

namespace {

// A count argument with a pure path, as the text built-ins read it: a
// whole number from `least` (0 for a length, 1 for a start) to 2^53; one
// below is the built-in's failure, left to it.
bool pure_count(const Vm& vm, const XCode& x, uint64_t& out, int64_t least = 0) {
    Num n;
    if (!x.pure(vm, x, n) || !n.is_int || n.i > vm::k2p53 || n.i < least) return false;
    out = static_cast<uint64_t>(n.i);
    return true;
}

}  // namespace

template <Vm::Exec::TextPart P>
bool Vm::Exec::pure_len(const Vm& vm, const XCode& x, Num& n) {
    auto holds_array = [](const Slot& s) { return s.defined && s.value.is_array(); };
    // The text a leaf holds, when it holds one.
    auto leaf_text = [&vm](const XCode& x) -> const std::string* {
        const Variant* v = nullptr;
        if (x.kind == XKind::Const)
            v = &x.value;
        else if (x.kind == XKind::Var && vm.var(x.slot).defined)
            v = &vm.var(x.slot).value;
        return v && v->is_str() ? &v->as_str() : nullptr;
    };
    // Characters are the bytes that continue none: counted here, inline,
    // as text::char_count counts them.
    auto char_count = [](std::string_view t) {
        size_t n = 0;
        for (unsigned char c : t) n += (c & 0xC0) != 0x80;
        return n;
    };
    if (holds_array(vm.var(x.slot))) return false;
    const XCode& arg = x.kids[0];
    if constexpr (P == TextPart::Whole) {
        const std::string* s = leaf_text(arg);
        if (!s) return false;
        n = Num{true, static_cast<int64_t>(char_count(*s)), 0};
        return true;
    } else {
        if (holds_array(vm.var(arg.slot))) return false;
        const std::string* s = leaf_text(arg.kids[0]);
        uint64_t a, b = UINT64_MAX;
        if (!s || !pure_count(vm, arg.kids[1], a, P == TextPart::Mid ? 1 : 0)) return false;
        if (P == TextPart::Mid && arg.kids.size() > 2 && !pure_count(vm, arg.kids[2], b)) return false;
        const uint64_t total = char_count(*s);
        uint64_t count = std::min(a, total);
        if constexpr (P == TextPart::Mid) {
            const uint64_t skip = a - 1;
            count = std::min(b, total - std::min(skip, total));
        }
        n = Num{true, static_cast<int64_t>(count), 0};
        return true;
    }
}

template bool Vm::Exec::pure_len<Vm::Exec::TextPart::Whole>(const Vm&, const XCode&, Num&);
template bool Vm::Exec::pure_len<Vm::Exec::TextPart::Left>(const Vm&, const XCode&, Num&);
template bool Vm::Exec::pure_len<Vm::Exec::TextPart::Right>(const Vm&, const XCode&, Num&);
template bool Vm::Exec::pure_len<Vm::Exec::TextPart::Mid>(const Vm&, const XCode&, Num&);

bool Vm::Exec::eval_builtin(Vm& vm, const XCode& x, Variant& out) {
    // An array variable of that name is indexed instead.
    const Slot& s = vm.var(x.slot);
    if (s.defined && s.value.is_array()) return eval_with<&Vm::Reads::eval_index_call>(vm, x, out);
    if (x.reads_in_place) return eval_builtin_in_place(vm, x, out);
    ArgList list(vm);
    for (const XCode& a : x.kids) {
        // Constants and defined variables other than arrays are copied in
        // place, the rest evaluated into their entry.
        if (a.kind == XKind::Const || a.kind == XKind::Number) {
            list.args.push_back(a.value);
        } else if (a.kind == XKind::Var && vm.var(a.slot).defined && !vm.var(a.slot).value.is_array()) {
            list.args.push_back(vm.var(a.slot).value);
        } else if (!a.eval(vm, a, list.args.emplace_back())) {
            return false;
        }
    }
    const auto& call = x.src->as<Expr::Call>();
    auto r = x.builtin->fn(vm, call.name, list.args);
    if (!take(vm, r)) return false;
    out = std::move(*r);
    return true;
}

bool Vm::Exec::eval_type_name(Vm& vm, const XCode& x, Variant& out) {
    // TypeName names an object variable's object, or the object an
    // expression written as one denotes; everything else reads its default
    // member.
    if (vm.paths().gives_object(*x.kids[0].src)) {
        auto o = vm.paths().object_form(*x.kids[0].src, x.kids[0].kids);
        if (!take(vm, o)) return false;
        if (*o && !Paths::class_name(**o).empty()) {
            out = Variant(std::string(Paths::class_name(**o)));
            return true;
        }
        if (*o) {
            // A path that ends in a value (.Count, .Value): the value's type.
            ArgList list(vm);
            list.args.push_back(std::move((*o)->value));
            auto r = x.builtin->fn(vm, x.src->as<Expr::Call>().name, list.args);
            if (!take(vm, r)) return false;
            out = std::move(*r);
            return true;
        }
    }
    if (x.kids[0].kind == XKind::Var)
        if (const ObjectRef* o = vm.var(x.kids[0].slot).object.get()) {
            out = Variant(std::string(std::holds_alternative<ObjectRef::Range>(o->node)       ? "Range"
                                      : std::holds_alternative<ObjectRef::Worksheet>(o->node) ? "Worksheet"
                                                                                              : "Workbook"));
            return true;
        }
    if (x.kids[0].kind == XKind::Var && !vm.var(x.kids[0].slot).defined) {
        // A variable declared as a Range, Worksheet or Workbook that holds
        // no object holds Nothing.
        const Declared* d = vm.declared(x.kids[0].slot);
        if (auto v = x.kids[0].src->get_if<Expr::Var>(); !d && v)
            if (auto k = vm.module_.index.find(v->name); k != vm.module_.index.end())
                if (auto m = vm.module_.declared.find(k->second); m != vm.module_.declared.end()) d = &m->second;
        if (d && !d->array && (d->user_type == "range" || d->user_type == "worksheet" || d->user_type == "workbook")) {
            out = Variant(std::string("Nothing"));
            return true;
        }
    }
    return eval_builtin(vm, x, out);
}

bool Vm::Exec::cell_index_general(Vm& vm, const XCode& x, std::string_view label, uint32_t& out) {
    Num n;
    Variant other;
    const NumResult r = x.num(vm, x, n, other);
    if (r == NumResult::Failed) return false;
    uint32_t index = 0;
    if (r == NumResult::Number && n.is_int && n.i >= 1) {
        index = static_cast<uint32_t>(std::min<int64_t>(n.i, UINT32_MAX));
    } else {
        auto got = vm::to_cell_index(r == NumResult::Number ? vm::num_variant(n) : other, label);
        if (!take(vm, got)) return false;
        index = *got;
    }
    if (index > (label.front() == 'r' ? kMaxRow : kMaxCol)) return failed(vm, format_message(vm::kOffSheet, "Cells"));
    out = index;
    return true;
}

bool Vm::Exec::pure_cells(const Vm& vm, const XCode& x, Num& n) {
    CellPos at;
    if (!pure_index(vm, x.kids[0], kMaxRow, at.row) || !pure_index(vm, x.kids[1], kMaxCol, at.col)) return false;
    // A cell without a formula holds its final value; a formula value still
    // to be computed is no pure read.
    const CellMap& cells = vm.book_.value_cells();
    auto it = cells.find(at);
    if (it != cells.end() && it->second.formula && !vm.book_.up_to_date(vm.book_.active_sheet())) return false;
    return it != cells.end() && vm::num_of(it->second.value, n);
}

NumResult Vm::Exec::num_cells(Vm& vm, const XCode& x, Num& n, Variant& other) {
    uint32_t row, col;
    if (!cell_index(vm, x.kids[0], "row", row) || !cell_index(vm, x.kids[1], "col", col)) return NumResult::Failed;
    auto cell = vm.book_.current_cell(CellPos{row, col});
    if (!take(vm, cell)) return NumResult::Failed;
    if (!*cell) {
        other = Variant();
        return NumResult::Other;
    }
    if (vm::num_of((*cell)->value, n)) return NumResult::Number;
    other = (*cell)->value;
    return NumResult::Other;
}

}  // namespace morvane
