// Running compiled statements: assignments, joins in place, If, the loops,
// Select Case, calls as statements and cell writes (exec.h).

#include <array>
#include <cmath>
#include <cstring>

#include "types/text.h"
#include "values/values.h"
#include "vm/builtins/builtins.h"
#include "vm/exec.h"
#include "vm/messages.h"
#include "vm/paths.h"
#include "workbook/sheet_rows.h"

namespace morvane {

using vm::MatchCode;
using vm::Num;
using vm::NumResult;
using vm::SCode;
using vm::XCode;
using vm::XKind;

namespace {

constexpr std::string_view kBadForEachRange = "ForEach: invalid range '{}'";
constexpr std::string_view kBadCalculateRange = "Calculate: invalid range '{}'";
constexpr std::string_view kProcNotFound = "Sub/Function '{}' not found";

// Copies `n` bytes, from sizeof(T) to twice that, as two moves of a T that
// may overlap.
template <class T>
[[gnu::always_inline]] inline void copy_ends(char* to, const char* from, size_t n) {
    T head, tail;
    std::memcpy(&head, from, sizeof(T));
    std::memcpy(&tail, from + n - sizeof(T), sizeof(T));
    std::memcpy(to, &head, sizeof(T));
    std::memcpy(to + n - sizeof(T), &tail, sizeof(T));
}

// Copies a text of up to 16 bytes without a call.
[[gnu::always_inline]] inline void copy_short(char* to, std::string_view from) {
    const size_t n = from.size();
    if (n >= 8)
        copy_ends<uint64_t>(to, from.data(), n);
    else if (n >= 4)
        copy_ends<uint32_t>(to, from.data(), n);
    else if (n >= 2)
        copy_ends<uint16_t>(to, from.data(), n);
    else if (n == 1)
        to[0] = from[0];
}

// `text` becomes `a` followed by `b`, which must not lie in it. Short texts
// no longer than `text` are copied inline, since most texts a macro moves
// are a few bytes and a call costs more than the copy.
[[gnu::always_inline]] inline void set_text(std::string& text, std::string_view a, std::string_view b = {}) {
    const size_t size = a.size() + b.size();
    if (size <= text.size() && a.size() <= 16 && b.size() <= 16) {
        copy_short(text.data(), a);
        copy_short(text.data() + a.size(), b);
        text.resize(size);
    } else {
        text.assign(a).append(b);
    }
}

}  // namespace

bool Vm::Exec::run_dispatched(Vm& vm, const SCode& s) {
    auto r = vm.exec_stmt(s);
    return take(vm, r);
}

bool Vm::Exec::run_nothing(Vm&, const SCode&) { return true; }

bool Vm::Exec::run_skipped(Vm& vm, const SCode& s) {
    vm.loaded_.skipped_ran[s.slot] = true;
    return true;
}

bool Vm::Exec::run_unsupported(Vm& vm, const SCode& s) { return failed(vm, s.src->as<Stmt::Skipped>().message); }

bool Vm::Exec::run_exit(Vm& vm, const SCode& s) {
    vm.err_.exit_flag = s.exit;
    return true;
}

bool Vm::Exec::run_assign(Vm& vm, const SCode& s) {
    const XCode& x = s.x[0];
    Num n;
    vm::Scratch other;
    switch (x.num(vm, x, n, *other)) {
        case NumResult::Number: vm.store_num(s.slot, n); return true;
        case NumResult::Other: vm.set_slot(s.slot, std::move(*other)); return true;
        default: return false;
    }
}

template <BinOp Op, bool Typed, vm::VarType T>
bool Vm::Exec::run_assign_arith(Vm& vm, const SCode& s) {
    const XCode& x = s.x[0];
    const XCode& l = x.kids[0];
    const XCode& r = x.kids[1];
    Num ac[2];
    vm::Scratch other;
    const NumResult ra = l.num(vm, l, ac[0], *other);
    if (ra != NumResult::Number) [[unlikely]]
        return assign_arith_rest<Op, Typed>(vm, s, ra, ra, ac, *other);
    // `other` is free for the right operand.
    const NumResult rc = r.num(vm, r, ac[1], *other);
    int64_t v;
    if (rc == NumResult::Number && ac[0].is_int && ac[1].is_int && vm::int_arith(Op, ac[0].i, ac[1].i, v) &&
        (!Typed || fits_as<T>(s, v))) [[likely]] {
        store_int(vm, s.slot, v);
        return true;
    }
    return assign_arith_rest<Op, Typed>(vm, s, ra, rc, ac, *other);
}

template <BinOp Op, bool Typed>
bool Vm::Exec::assign_arith_rest(Vm& vm, const SCode& s, NumResult ra, NumResult rc, const Num* ac, Variant& other) {
    const XCode& x = s.x[0];
    Num n;
    NumResult got;
    if (ra == NumResult::Failed || (ra == NumResult::Number && rc == NumResult::Failed)) return false;
    if (ra == NumResult::Other)
        got = arith_after_other(vm, x, n, other);
    else if (rc == NumResult::Number && vm::num_arith(Op, ac[0], ac[1], n))
        got = NumResult::Number;
    else
        got = arith_rest(vm, x, ac, rc, n, other);
    if (got != NumResult::Number) return assign_other<Typed>(vm, s, got, other);
    if constexpr (Typed) {
        const auto type = static_cast<vm::VarType>(s.flags);
        if (n.is_int && whole_fits(type, n.i)) {
            store_int(vm, s.slot, n.i);
            return true;
        }
        return store_typed(vm, s.slot, type, n);
    }
    vm.store_num(s.slot, n);
    return true;
}

template <bool Typed>
bool Vm::Exec::assign_other(Vm& vm, const SCode& s, NumResult r, Variant& other) {
    if (r == NumResult::Failed) return false;
    if constexpr (Typed) {
        auto converted = vm::convert_to(static_cast<vm::VarType>(s.flags), std::move(other));
        if (!take(vm, converted)) return false;
        vm.set_slot(s.slot, std::move(*converted));
    } else {
        vm.set_slot(s.slot, std::move(other));
    }
    return true;
}

template bool Vm::Exec::run_assign_arith<BinOp::Add, false>(Vm&, const SCode&);
template bool Vm::Exec::run_assign_arith<BinOp::Sub, false>(Vm&, const SCode&);
template bool Vm::Exec::run_assign_arith<BinOp::Mul, false>(Vm&, const SCode&);
template bool Vm::Exec::run_assign_arith<BinOp::Add, true>(Vm&, const SCode&);
template bool Vm::Exec::run_assign_arith<BinOp::Sub, true>(Vm&, const SCode&);
template bool Vm::Exec::run_assign_arith<BinOp::Mul, true>(Vm&, const SCode&);
template bool Vm::Exec::run_assign_arith<BinOp::Add, true, vm::VarType::Long>(Vm&, const SCode&);
template bool Vm::Exec::run_assign_arith<BinOp::Sub, true, vm::VarType::Long>(Vm&, const SCode&);
template bool Vm::Exec::run_assign_arith<BinOp::Mul, true, vm::VarType::Long>(Vm&, const SCode&);

template <vm::VarType T>
bool Vm::Exec::run_assign_typed(Vm& vm, const SCode& s) {
    const XCode& x = s.x[0];
    const auto type = static_cast<vm::VarType>(s.flags);
    Num n;
    vm::Scratch other;
    switch (x.num(vm, x, n, *other)) {
        case NumResult::Number:
            if (n.is_int && fits_as<T>(s, n.i)) [[likely]] {
                store_int(vm, s.slot, n.i);
                return true;
            }
            return store_typed(vm, s.slot, type, n);
        case NumResult::Other: break;
        default: return false;
    }
    auto r = vm::convert_to(type, std::move(*other));
    if (!take(vm, r)) return false;
    vm.set_slot(s.slot, std::move(*r));
    return true;
}

template bool Vm::Exec::run_assign_typed<vm::VarType::Variant>(Vm&, const SCode&);
template bool Vm::Exec::run_assign_typed<vm::VarType::Byte>(Vm&, const SCode&);
template bool Vm::Exec::run_assign_typed<vm::VarType::Integer>(Vm&, const SCode&);
template bool Vm::Exec::run_assign_typed<vm::VarType::Long>(Vm&, const SCode&);
template bool Vm::Exec::run_assign_typed<vm::VarType::LongLong>(Vm&, const SCode&);

bool Vm::Exec::store_typed(Vm& vm, uint32_t slot, vm::VarType type, const Num& n) {
    // A Double without a Variant; the rest converts (and may overflow).
    if (type == vm::VarType::Double) {
        vm.store_num(slot, Num{false, 0, n.as_double()});
        return true;
    }
    auto r = vm::convert_to(type, vm::num_variant(n));
    if (!take(vm, r)) return false;
    vm.set_slot(slot, std::move(*r));
    return true;
}

bool Vm::Exec::run_assign_object(Vm& vm, const SCode& s) {
    const auto& a = s.src->as<Stmt::Assign>();
    auto found = vm.paths().object_of(a.name);
    if (!take(vm, found)) return false;
    auto& object = *found;
    if (!object) return run_assign(vm, s);
    Variant value;
    if (!s.x[0].eval(vm, s.x[0], value)) return false;
    if (object->kind != PathObj::Kind::Range)
        return failed(vm, format_message("Object variable '{}' holds a {}: use Set to change it", a.name,
                                         object->kind == PathObj::Kind::Sheet ? "Worksheet" : "Workbook"));
    auto r = vm.paths().write_range_values(object->range, value);
    return take(vm, r);
}

[[gnu::always_inline]] inline bool Vm::Exec::append_parts(Vm& vm, uint32_t slot, std::span<TextArg> parts) {
    Variant& value = vm.var(slot).value;
    size_t size = 0;
    for (TextArg& t : parts) {
        // s's own text is copied before s grows.
        if (t.source == &value) {
            t.held = Variant(std::string(t.text));
            t.text = t.held->as_str();
        }
        size += t.text.size();
    }
    std::string& text = value.as_str();
    // Checked whole, so that s grows by all parts or by none.
    if (size > vm::kMaxTextLen - std::min(text.size(), vm::kMaxTextLen))
        return failed(vm, std::string(vm::kOutOfStringSpace));
    if (!charge_text(vm, size)) return false;
    for (const TextArg& t : parts) text += t.text;
    return true;
}

bool Vm::Exec::run_append(Vm& vm, const SCode& s) {
    if (!vm.var(s.slot).defined || !vm.var(s.slot).value.is_str())
        return s.flags ? run_assign_typed(vm, s) : run_assign(vm, s);
    const XCode& x = s.x[0];
    if (x.kids[0].kind != XKind::Var) return append_many(vm, s);
    // s = s & a, the commonest, reads its one part alone.
    TextArg part;
    return text_arg(vm, x.kids[1], part) && append_parts(vm, s.slot, std::span(&part, 1));
}

bool Vm::Exec::append_many(Vm& vm, const SCode& s) {
    // The parts, innermost first: ((s & a) & b) & c gives a, b, c.
    std::array<const XCode*, kAppendParts> parts;
    size_t count = 0;
    for (const XCode* k = &s.x[0]; k->kind == XKind::Binary; k = &k->kids[0]) parts[count++] = &k->kids[1];
    std::array<TextArg, kAppendParts> texts;
    for (size_t i = 0; i < count; ++i)
        if (!text_arg(vm, *parts[count - 1 - i], texts[i])) return false;
    return append_parts(vm, s.slot, std::span(texts.data(), count));
}

bool Vm::Exec::run_assign_text(Vm& vm, const SCode& s) {
    const Variant* from = in_place(vm, s.x[0]);
    if (!from || !from->is_str()) return s.flags ? run_assign_typed(vm, s) : run_assign(vm, s);
    if (!charge_text(vm, from->as_str().size())) return false;
    Slot& to = vm.var(s.slot);
    // Assigned as a string, x keeps its buffer.
    if (to.value.is_str() && from != &to.value)
        set_text(to.value.as_str(), from->as_str());
    else
        to.value = *from;
    to.defined = true;
    return true;
}

bool Vm::Exec::run_assign_concat(Vm& vm, const SCode& s) {
    const XCode& x = s.x[0];
    TextArg head, tail;
    if (!text_arg(vm, x.kids[0], head) || !text_arg(vm, x.kids[1], tail)) return false;
    const size_t size = head.text.size() + tail.text.size();
    if (size > vm::kMaxTextLen) return failed(vm, std::string(vm::kOutOfStringSpace));
    if (!charge_text(vm, size)) return false;
    Slot& to = vm.var(s.slot);
    if (to.value.is_str() && head.source != &to.value && tail.source != &to.value) {
        set_text(to.value.as_str(), head.text, tail.text);
    } else {
        std::string text;
        text.reserve(size);
        text.append(head.text).append(tail.text);
        to.value = std::move(text);
    }
    to.defined = true;
    return true;
}

bool Vm::Exec::run_if(Vm& vm, const SCode& s) {
    const int t = s.x[0].truth(vm, s.x[0]);
    if (t < 0) return condition_failed(vm, s);
    return run_block(vm, t ? s.body : s.other);
}

bool Vm::Exec::condition_failed(Vm& vm, const SCode& s) {
    if (!vm.err_.mode.resume_next || (vm.proc_ && !vm.proc_->traps) || vm.beyond_recovery()) return false;
    vm.err_.record(vm.error_);
    vm.err_.failure_site = {};
    return run_block(vm, s.body);
}

namespace {

// A For bound or step as a number. A typed counter reads a text as its
// type does (a Date counter through the typed-input forms); `date` tells
// whether the value was a Date.
bool to_double(Vm& vm, const XCode& x, vm::VarType type, double& out, std::string& error, bool* date = nullptr) {
    Num n;
    Variant other;
    const NumResult r = x.num(vm, x, n, other);
    if (r == NumResult::Failed) return false;
    if (r == NumResult::Number) {
        out = n.as_double();
        return true;
    }
    if (date) *date = other.is_date();
    if (other.is_str() && type != vm::VarType::Variant) {
        auto typed = vm::convert_to(type, std::move(other));
        if (!typed) {
            error = std::move(typed).error();
            return false;
        }
        other = std::move(*typed);
    }
    auto d = vm::to_f64(other);
    if (!d) {
        error = std::move(d).error();
        return false;
    }
    out = *d;
    return true;
}

bool whole_within(double x, double limit) { return x - std::trunc(x) == 0 && std::fabs(x) <= limit; }

// A For bound or step as the counter's whole type holds it, as the matching
// conversion function gives it; false with Overflow when it does not fit.
bool to_counter_type(vm::VarType type, double& x, std::string& error) {
    auto r = vm::convert_to(type, Variant(x));
    if (!r) {
        error = std::move(r).error();
        return false;
    }
    Num n;
    if (vm::num_of(*r, n)) x = n.as_double();
    return true;
}

}  // namespace

template <bool One, bool Up, bool Watch>
int Vm::Exec::count_passes(Vm& vm, const SCode& s, int64_t& counter, int64_t di, double end) {
    // The last value the loop takes: while i is an exact double, comparing
    // it with this integer gives what comparing it with `end` gives.
    constexpr double kFar = 4611686018427387904.0;  // 2^62, past any counter here
    int64_t last;
    if (std::isnan(end))
        last = Up ? INT64_MIN : INT64_MAX;
    else if (std::fabs(end) >= kFar)
        last = end > 0 ? int64_t{1} << 62 : -(int64_t{1} << 62);
    else
        last = static_cast<int64_t>(Up ? std::floor(end) : std::ceil(end));
    // The body runs in this activation, so the counter's variable stays
    // where it is for the whole loop.
    Slot& c = vm.var(s.slot);
    const SCode* const first = One ? s.body.data() : nullptr;
    // Counted in a register while the body leaves the counter as it was
    // given; a body that moves it (an assignment, a ByRef call, a callee
    // writing a module counter) moves the loop, as Next reads it back.
    // Without that, the counter only moves toward `last` from a start
    // within 2^52, so one bound, the nearer of `last` and 2^53, ends it.
    const int64_t stop = Up ? std::min(last, vm::k2p53) : std::max(last, -vm::k2p53);
    int64_t i = counter;
    for (; (Up ? i <= stop : i >= stop) && (!Watch || (i >= -vm::k2p53 && i <= vm::k2p53)); i += di) {
        if (!tick(vm)) return -1;
        store_int_in(c, i);
        const int k = One ? loop_pass_one(vm, *first, ExitKind::For) : loop_pass(vm, s.body, ExitKind::For);
        if (k != 0) return k;
        if constexpr (Watch) {
            const int64_t* now = c.defined ? std::get_if<int64_t>(&c.value) : nullptr;
            if (!now || *now != i) [[unlikely]] {
                if (!now) return kCounterMoved;
                i = *now;
            }
        }
    }
    // Past 2^53 the loop goes on in floating point; otherwise past `last`
    // it is done.
    if (i < -vm::k2p53 || i > vm::k2p53) {
        counter = i;
        return 0;
    }
    store_int_in(c, i);
    return 1;
}

bool Vm::Exec::read_counter(Vm& vm, uint32_t slot, double& v) {
    const Slot& c = vm.var(slot);
    Num n;
    if (c.defined && vm::num_of(c.value, n)) {
        v = n.as_double();
        return true;
    }
    auto d = vm::to_f64(c.defined ? c.value : Variant());
    if (!take(vm, d)) return false;
    v = *d;
    return true;
}

bool Vm::Exec::run_for(Vm& vm, const SCode& s) {
    double start, end, step = 1.0;
    auto type = static_cast<vm::VarType>(s.flags);
    bool date_start = false;
    if (!to_double(vm, s.x[0], type, start, vm.error_, &date_start) || !to_double(vm, s.x[1], type, end, vm.error_))
        return false;
    if (s.x.size() > 2 && !to_double(vm, s.x[2], type, step, vm.error_)) return false;
    // A counter without a type takes the type of its start: a Date start
    // makes it a Date each pass.
    if (type == vm::VarType::Variant && date_start) [[unlikely]]
        type = vm::VarType::Date;
    if (type != vm::VarType::Variant && !whole_fits(type, 0)) [[unlikely]]
        return run_for_typed(vm, s, type, start, end, step);
    if (type != vm::VarType::Variant) {
        if (!to_counter_type(type, start, vm.error_) || !to_counter_type(type, end, vm.error_) ||
            !to_counter_type(type, step, vm.error_))
            return false;
    }
    if (step == 0) return failed(vm, std::string(vm::kZeroStep));
    if (type == vm::VarType::Variant) return run_for_counted(vm, s, start, end, step);
    if (!run_for_counted(vm, s, start, end, step)) return false;
    // The value past the end must fit the type too, as in VBA (For b = 0 To
    // 255 with a Byte overflows); the counter keeps its last value.
    Num n;
    const Slot& c = vm.var(s.slot);
    if (c.defined && vm::num_of(c.value, n) && n.is_int && !whole_fits(type, n.i)) {
        vm.store_num(s.slot, Num{true, n.i - static_cast<int64_t>(step), 0});
        return failed(vm, std::string(vm::kOverflow));
    }
    return true;
}

bool Vm::Exec::run_for_counted(Vm& vm, const SCode& s, double start, double end, double step) {
    const uint32_t slot = s.slot;
    double v = start;
    // Whole counters count in integers while every value is an exact
    // double, which is what the float loop would compute. A loop that runs
    // out leaves its counter at the first value past the end (its start
    // when it never ran).
    constexpr double k2p52 = 4503599627370496.0;
    if (whole_within(start, k2p52) && whole_within(step, k2p52)) {
        int64_t i = static_cast<int64_t>(start);
        const int64_t di = static_cast<int64_t>(step);
        const bool one = s.body.size() == 1;
        int k;
        if (s.watch_counter)
            k = step > 0 ? (one ? count_passes<true, true, true>(vm, s, i, di, end)
                                : count_passes<false, true, true>(vm, s, i, di, end))
                         : (one ? count_passes<true, false, true>(vm, s, i, di, end)
                                : count_passes<false, false, true>(vm, s, i, di, end));
        else
            k = step > 0 ? (one ? count_passes<true, true, false>(vm, s, i, di, end)
                                : count_passes<false, true, false>(vm, s, i, di, end))
                         : (one ? count_passes<true, false, false>(vm, s, i, di, end)
                                : count_passes<false, false, false>(vm, s, i, di, end));
        if (k == kCounterMoved) {
            if (!read_counter(vm, slot, v)) return false;
            v += step;
        } else if (k != 0) {
            return k > 0;
        } else {
            v = static_cast<double>(i);
        }
    }
    for (; (v <= end && step > 0) || (end <= v && step < 0); v += step) {
        if (!tick(vm)) return false;
        vm.store_num(slot, vm::num_of_double(v));
        const int k = loop_pass(vm, s.body, ExitKind::For);
        if (k != 0) return k > 0;
        if (s.watch_counter && !read_counter(vm, slot, v)) return false;
    }
    vm.store_num(slot, vm::num_of_double(v));
    return true;
}

bool Vm::Exec::run_for_typed(Vm& vm, const SCode& s, vm::VarType type, double start, double end, double step) {
    // The bounds and the step as the type holds them, as VBA converts them.
    auto in_type = [&](double x, Variant& out) {
        auto r = vm::convert_to(type, Variant(x));
        if (!take(vm, r)) return false;
        out = std::move(*r);
        return true;
    };
    auto as_double = [&](const Variant& v, double& out) {
        auto d = vm::to_f64(v);
        if (!take(vm, d)) return false;
        out = *d;
        return true;
    };
    Variant held;
    if (!in_type(end, held) || !as_double(held, end)) return false;
    // A Date counter's step is a number of days, whatever Date it would name.
    if (type != vm::VarType::Date && (!in_type(step, held) || !as_double(held, step))) return false;
    if (step == 0) return failed(vm, std::string(vm::kZeroStep));
    Variant counter;
    double v;
    if (!in_type(start, counter) || !as_double(counter, v)) return false;
    // A loop that runs out leaves its counter at the first value past the end.
    while ((v <= end && step > 0) || (end <= v && step < 0)) {
        if (!tick(vm)) return false;
        vm.set_slot(s.slot, std::move(counter));
        const int k = loop_pass(vm, s.body, ExitKind::For);
        if (k != 0) return k > 0;
        if (s.watch_counter && !read_counter(vm, s.slot, v)) return false;
        if (!in_type(v + step, counter) || !as_double(counter, v)) return false;
    }
    vm.set_slot(s.slot, std::move(counter));
    return true;
}

bool Vm::Exec::run_do(Vm& vm, const SCode& s) {
    const XCode* pre = (s.flags & SCode::kPre) ? &s.x[0] : nullptr;
    const XCode* post = (s.flags & SCode::kPost) ? &s.x.back() : nullptr;
    // 1 when the condition lets the loop go on, 0 when not, -1 on failure.
    auto holds = [&](const XCode* c, bool until) {
        if (!c) return 1;
        const int t = c->truth(vm, *c);
        return t < 0 ? t : (until ? !t : t);
    };
    for (;;) {
        const int go = holds(pre, s.flags & SCode::kPreUntil);
        if (go <= 0) return go == 0;
        if (!tick(vm)) return false;
        const int k = loop_pass(vm, s.body, ExitKind::Do);
        if (k != 0) return k > 0;
        const int again = holds(post, s.flags & SCode::kPostUntil);
        if (again <= 0) return again == 0;
    }
}

// Over a range, the loop variable is each cell in turn (area by area, row
// by row): `c` reads the cell's value, and c.Value, c.Offset(...), c.Row
// reach the cell itself; over its .Rows or .Columns each row or column. Over
// the sheet collection it is each sheet.
bool Vm::Exec::run_for_each(Vm& vm, const SCode& s) {
    const auto& f = s.src->as<Stmt::ForEach>();
    RangeRef range;
    PathObj::View view = PathObj::View::Cells;
    if (!f.path.empty()) {
        Result<PathObj> walked;
        {
            PathOps ops(vm, s.x);
            walked = vm.paths().walk_path(f.path, f.path.size());
        }
        if (!take(vm, walked)) return false;
        if (walked->kind == PathObj::Kind::Sheets) {
            const std::vector<std::string> keys = vm.book_.sheet_names();
            for (const std::string& key : keys) {
                if (!vm.book_.has_sheet(key)) continue;
                if (!tick(vm)) return false;
                set_object(vm.var(s.slot), ObjectRef{ObjectRef::Worksheet{key}});
                const int k = loop_pass(vm, s.body, ExitKind::For);
                if (k != 0) return k > 0;
            }
            return true;
        }
        if (walked->kind != PathObj::Kind::Range)
            return failed(vm, format_message(kBadForEachRange, f.path.back().name));
        range = std::move(walked->range);
        view = walked->view;
    } else if (!f.source_var.empty()) {
        auto found = vm.paths().object_of(f.source_var);
        if (!take(vm, found)) return false;
        auto& object = *found;
        if (!object || object->kind != PathObj::Kind::Range)
            return failed(vm, format_message(kBadForEachRange, f.source_var));
        range = std::move(object->range);
        view = object->view;
    } else {
        auto areas =
            f.range ? std::optional<std::vector<CellRange>>({*f.range}) : vm.resolve_multi_area_addr(f.collection);
        if (!areas) return failed(vm, format_message(kBadForEachRange, f.collection));
        range = RangeRef{vm.book_.active_sheet(), std::move(*areas)};
    }
    if (view != PathObj::View::Cells) {
        // Over .Rows or .Columns: each row (or column) of each area, a Range.
        const bool rows = view == PathObj::View::Rows;
        for (const CellRange& area0 : range.areas) {
            const CellRange area = area0.normalised();
            const uint32_t first = rows ? area.first.row : area.first.col, last = rows ? area.last.row : area.last.col;
            for (uint64_t i = first; i <= last; ++i) {
                if (!tick(vm)) return false;
                const auto n = static_cast<uint32_t>(i);
                const RangeRef line =
                    RangeRef::single(range.sheet, rows ? CellRange{{n, area.first.col}, {n, area.last.col}}
                                                       : CellRange{{area.first.row, n}, {area.last.row, n}});
                auto value = vm.read_range_ref_value(line);
                if (!take(vm, value)) return false;
                set_object(vm.var(s.slot), ObjectRef{ObjectRef::Range{line}});
                vm.set_slot(s.slot, std::move(*value));
                const int k = loop_pass(vm, s.body, ExitKind::For);
                if (k != 0) return k > 0;
            }
        }
        return true;
    }
    for (const CellRange& area0 : range.areas) {
        const CellRange area = area0.normalised();
        for (uint64_t r = area.first.row; r <= area.last.row; ++r) {
            for (uint64_t c = area.first.col; c <= area.last.col; ++c) {
                if (!tick(vm)) return false;
                const CellPos p{static_cast<uint32_t>(r), static_cast<uint32_t>(c)};
                if (!vm.book_.has_sheet(range.sheet)) return failed(vm, format_message(vm::kNoSuchSheet, range.sheet));
                // The variable is the cell: read bare, it gives the cell's
                // value at that moment.
                set_object(vm.var(s.slot),
                           ObjectRef{ObjectRef::Range{RangeRef::single(range.sheet, CellRange::single(p))}});
                const int k = loop_pass(vm, s.body, ExitKind::For);
                if (k != 0) return k > 0;
            }
        }
    }
    return true;
}

int Vm::Exec::case_matches(Vm& vm, const Variant& subject, bool subject_typed, const MatchCode& m) {
    // Constants, the commonest matches, are compared where they are.
    auto value = [&vm](const XCode& x, Variant& held) -> const Variant* {
        if (x.kind == XKind::Const || x.kind == XKind::Number) return &x.value;
        return x.eval(vm, x, held) ? &held : nullptr;
    };
    // Each value is compared with the subject as `subject op value` is.
    auto typed = [subject_typed](const XCode& x) { return vm::typed_sides(subject_typed, x.typed); };
    Variant held_a, held_b;
    const Variant* a = value(m.values[0], held_a);
    if (!a) return -1;
    if (subject.is_array() || a->is_array()) return no_single_value(vm) ? 0 : -1;
    if (m.kind == MatchCode::Kind::Range) {
        // Both bounds are evaluated before either comparison.
        const Variant* b = value(m.values[1], held_b);
        if (!b) return -1;
        if (b->is_array()) return no_single_value(vm) ? 0 : -1;
        auto low = vm::vba_cmp(subject, *a, typed(m.values[0]));
        if (!take(vm, low)) return -1;
        if (*low == vm::Ordering::Less) return 0;
        auto high = vm::vba_cmp(subject, *b, typed(m.values[1]));
        if (!take(vm, high)) return -1;
        return *high != vm::Ordering::Greater;
    }
    auto t = vm::compare_values(m.kind == MatchCode::Kind::Value ? BinOp::Eq : m.op, subject, *a, typed(m.values[0]));
    return take(vm, t) ? *t : -1;
}

// The first case with a matching match runs; later matches and cases are
// not evaluated.
bool Vm::Exec::run_select(Vm& vm, const SCode& s) {
    Variant subject;
    if (!s.x[0].eval(vm, s.x[0], subject)) return false;
    for (const SCode& c : s.body) {
        for (const MatchCode& m : c.matches) {
            const int hit = case_matches(vm, subject, s.x[0].typed, m);
            if (hit < 0) return false;
            if (hit) return run_block(vm, c.body);
        }
    }
    return run_block(vm, s.other);
}

// The block's dotted lines name its sheet themselves; the active sheet stays.
bool Vm::Exec::run_with_sheet(Vm& vm, const SCode& s) {
    const std::string& name = s.src->as<Stmt::WithSheet>().sheet;
    if (!vm.book_.has_sheet(text::to_lower(name))) return failed(vm, format_message(vm::kNoSuchSheet, name));
    return run_block(vm, s.body);
}

// The first named argument of the call that names no parameter.
bool Vm::Exec::bad_name(Vm& vm, const SCode& s) {
    for (const std::string& name : s.src->as<Stmt::Call>().arg_names) {
        bool found = name.empty();
        for (const Param& p : *s.proc->params) found = found || p.name == name;
        if (!found) return failed(vm, format_message(vm::kNamedArgNotFound, name));
    }
    return true;
}

bool Vm::Exec::run_call(Vm& vm, const SCode& s) {
    Num n;
    Variant dropped;
    if (s.proc) {
        if (s.flags == kBadName) return bad_name(vm, s);
        return call(vm, *s.proc, s.x, s.refs, s.alias, s.objects, n, dropped) != NumResult::Failed;
    }
    const auto& c = s.src->as<Stmt::Call>();
    // A Call of a name that is no procedure, no built-in and no statement
    // word evaluates its arguments before it fails.
    const bool no_op = std::ranges::find(vm::kNoOpStatements, c.name) != std::end(vm::kNoOpStatements);
    if (!c.bare && !no_op && !vm::find_builtin(c.name)) {
        for (const XCode& a : s.x)
            if (!a.eval(vm, a, dropped)) return false;
        return failed(vm, format_message(kProcNotFound, c.name));
    }
    // Calculate and Application.Calculate compute every formula of the
    // workbook, Range(...).Calculate those of the range.
    if (s.x.empty() && (c.name == "calculate" || c.name == "application.calculate")) {
        auto r = vm.book_.recalculate_all();
        return take(vm, r);
    }
    if (c.name == "range.calculate" && s.x.size() == 1) {
        if (!s.x[0].eval(vm, s.x[0], dropped)) return false;
        const std::string addr = vm::vba_to_str(dropped);
        auto area = vm.resolve_range_addr(addr);
        if (!area) return failed(vm, format_message(kBadCalculateRange, addr));
        auto r = vm.book_.recalculate_area(area->normalised());
        return take(vm, r);
    }
    // A bare line: a statement of VBA that has nothing to do here, a
    // built-in whose result is dropped, or a name nothing defines.
    if (no_op) return true;
    if (const vm::Builtin* builtin = vm::find_builtin(c.name); builtin && c.arg_names.empty()) {
        ArgList list(vm);
        for (const XCode& a : s.x)
            if (!a.eval(vm, a, list.args.emplace_back())) return false;
        auto r = builtin->fn(vm, c.name, list.args);
        return take(vm, r);
    }
    return failed(vm, format_message(vm::kSubNotDefined, c.name));
}

bool Vm::Exec::run_cell_write(Vm& vm, const SCode& s) {
    if (auto r = vm.check_active_not_protected(); !take(vm, r)) return false;
    if (auto r = vm.book_.catch_up(); !take(vm, r)) return false;
    uint32_t row, col;
    if (!cell_index(vm, s.x[0], "row", row) || !cell_index(vm, s.x[1], "col", col)) return false;
    Num n;
    if (s.x[2].pure && s.x[2].pure(vm, s.x[2], n)) {
        vm.book_.set_cell_value(row, col, vm::num_variant(n));
        return true;
    }
    Variant value;
    switch (s.x[2].num(vm, s.x[2], n, value)) {
        case NumResult::Number: value = vm::num_variant(n); break;
        case NumResult::Other: break;
        default: return false;
    }
    if (vm::is_formula_text(value)) {
        auto r = vm.set_cell_formula(row, col, value.as_str());
        return take(vm, r);
    }
    const CellPos at{row, col};
    vm::enter_value(vm.book_.cells_mut(CellRange::single(at)), at, std::move(value));
    return true;
}

}  // namespace morvane
