// Statements: the dispatcher, one arm per kind without a compiled function
// of its own, and the arms for error modes, jumps, variables, arrays and
// MsgBox. The other arms live by area:
// stmt_cells.cpp (cells and ranges), stmt_sheets.cpp (sheets and settings),
// clipboard.cpp (copy and paste), records.cpp (user Types), objects.cpp (Set).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <type_traits>
#include <variant>

#include "vm/exec.h"
#include "vm/clipboard.h"
#include "vm/messages.h"
#include "values/nesting.h"
#include "values/record_values.h"
#include "values/values.h"
#include "vm/builtins/builtins.h"
#include "vm/paths.h"
#include "vm/statements.h"

namespace morvane {

namespace {

// Each template's {} slots are filled in order by format_message. kBoundTooLarge reports
// kMaxArrayLen - 1, the greatest upper bound eval_array_len accepts.
constexpr std::string_view kArrayNeedsIndex = "Array '{}' requires index";
constexpr std::string_view kNotAnArray = "'{}' is not an array";
constexpr std::string_view kIndexOutOfBounds = "Array '{}': index {} out of bounds (len={})";
constexpr std::string_view kUnknownStatement = "Unknown statement";
constexpr std::string_view kBoundTooLarge = "Array '{}': upper bound {} is beyond the limit of {}";
constexpr std::string_view kReDimNeedsBound = "ReDim '{}' requires a bound";
constexpr std::string_view kMsgBox = "MsgBox: {}";
constexpr std::string_view kResumeWithoutError = "Resume without error";
constexpr std::string_view kDefaultErrDescription = "Application-defined or object-defined error";

// The description Err.Raise gives a number it was given none for.
std::string_view raise_description(int64_t number) {
    // Only the numbers listed get a text of their own. For example, Err.Raise 11 with no
    // description gives "Division by zero", while Err.Raise 1000 gives the application-defined
    // text.
    switch (number) {
        case 5: return "Invalid procedure call or argument";
        case 6: return "Overflow";
        case 7: return "Out of memory";
        case 9: return "Subscript out of range";
        case 11: return "Division by zero";
        case 13: return "Type mismatch";
        default: return kDefaultErrDescription;
    }
}

// A fold over ||, so this is true when T is the same type as any of Kinds and false for an empty
// pack. runs_compiled uses it to list, at compile time, the kinds that the dispatcher below may
// leave without an arm.
template <class T, class... Kinds>
inline constexpr bool is_one_of = (std::is_same_v<T, Kinds> || ...);

// The kinds the compiler gives a function of their own (compile.cpp,
// exec_statements.cpp), which never reach the dispatcher.
template <class T>
inline constexpr bool runs_compiled =
    is_one_of<T, Stmt::Assign, Stmt::If, Stmt::For, Stmt::ForEach, Stmt::DoLoop, Stmt::SelectCase, Stmt::Block,
              Stmt::WithVar, Stmt::WithSheet, Stmt::CellWrite, Stmt::Call, Stmt::ExitFor, Stmt::ExitDo, Stmt::ExitSub,
              Stmt::ExitFunction, Stmt::End, Stmt::Label, Stmt::Nop, Stmt::Skipped>;

}  // namespace

// The statements the compiler leaves to this dispatcher, their operands
// compiled in `c`. A kind with neither an arm here nor a compiled function
// fails to compile.
Result<void> Vm::exec_stmt(const vm::SCode& c) {
    // Every arm is an if constexpr branch, so only the one matching the node's alternative is
    // instantiated. Most arms forward to the Statements, Paths or Clipboard helpers, and they pass
    // `c` wherever operands must be evaluated. The (void)s keeps arms that ignore s, such as
    // ErrClear and DimList, free of unused-variable warnings.
    return std::visit(
        [&](const auto& s) -> Result<void> {
            using T = std::decay_t<decltype(s)>;
            (void)s;
            if constexpr (std::is_same_v<T, Stmt::OnError>) {
                return statements().exec_on_error(s);
            } else if constexpr (std::is_same_v<T, Stmt::OnErrorGoto>) {
                return statements().exec_on_error_goto(s);
            } else if constexpr (std::is_same_v<T, Stmt::ResumeNext>) {
                return statements().exec_resume(s);
            } else if constexpr (std::is_same_v<T, Stmt::GoTo>) {
                return statements().exec_goto(s);
            } else if constexpr (std::is_same_v<T, Stmt::ErrRaise>) {
                return statements().exec_err_raise(s, c);
            } else if constexpr (std::is_same_v<T, Stmt::ErrClear>) {
                // Err.Clear has no helper of its own: it only clears the current error and never
                // fails.
                clear_error();
                return {};
            } else if constexpr (std::is_same_v<T, Stmt::Erase>) {
                return statements().exec_erase(s);
            } else if constexpr (std::is_same_v<T, Stmt::MsgBox>) {
                return statements().exec_msgbox(s, c);
            } else if constexpr (std::is_same_v<T, Stmt::DimArray>) {
                return statements().exec_dim_array(s, c);
            } else if constexpr (std::is_same_v<T, Stmt::ReDim>) {
                return statements().exec_redim(s, c);
            } else if constexpr (std::is_same_v<T, Stmt::IndexAssign>) {
                return statements().exec_index_assign(s, c);
            } else if constexpr (std::is_same_v<T, Stmt::DimScalar>) {
                return statements().exec_dim_scalar(s);
            } else if constexpr (std::is_same_v<T, Stmt::DimList>) {
                // The helper reads the declaration list from c.src and each declaration's compiled
                // code from c.body, so it needs `c` alone.
                return statements().exec_dim_list(c);
            } else if constexpr (std::is_same_v<T, Stmt::FieldAssign>) {
                return statements().exec_field_assign(s, c);
            } else if constexpr (std::is_same_v<T, Stmt::DimAs>) {
                return statements().exec_dim_as(s);
            } else if constexpr (std::is_same_v<T, Stmt::DimArrayAs>) {
                return statements().exec_dim_array_as(s, c);
            } else if constexpr (std::is_same_v<T, Stmt::MemberPathAssign>) {
                return statements().exec_member_path_assign(s, c);
            } else if constexpr (std::is_same_v<T, Stmt::IndexedFieldAssign>) {
                return statements().exec_indexed_field_assign(s, c);
            } else if constexpr (std::is_same_v<T, Stmt::RangeWrite>) {
                return exec_range_write(s, c);
            } else if constexpr (std::is_same_v<T, Stmt::RangeOffsetWrite>) {
                return exec_range_offset_write(s, c);
            } else if constexpr (std::is_same_v<T, Stmt::ObjCall>) {
                return paths().exec_obj_call(s, c);
            } else if constexpr (std::is_same_v<T, Stmt::SheetCellWrite>) {
                return exec_sheet_cell_write(s, c);
            } else if constexpr (std::is_same_v<T, Stmt::SheetRangeWrite>) {
                return exec_sheet_range_write(s, c);
            } else if constexpr (std::is_same_v<T, Stmt::AddSheet>) {
                return statements().exec_add_sheet(s);
            } else if constexpr (std::is_same_v<T, Stmt::SheetDelete>) {
                return statements().exec_sheet_delete(s, c);
            } else if constexpr (std::is_same_v<T, Stmt::SheetProtect>) {
                return statements().exec_sheet_protect(s, c);
            } else if constexpr (std::is_same_v<T, Stmt::ApplicationSet>) {
                return statements().exec_application_set(s, c);
            } else if constexpr (std::is_same_v<T, Stmt::SetCalculation>) {
                return statements().exec_set_calculation(s);
            } else if constexpr (std::is_same_v<T, Stmt::VarCopy>) {
                return clipboard().exec_var_copy(s);
            } else if constexpr (std::is_same_v<T, Stmt::SheetPaste>) {
                return clipboard().exec_sheet_paste(s, c);
            } else if constexpr (std::is_same_v<T, Stmt::SetObject>) {
                return statements().exec_set_object(s, c);
            } else {
                // The static_assert stops the build for any kind that has no arm and is not in
                // runs_compiled. The fail is reached only if a compiled kind is dispatched here
                // anyway.
                static_assert(runs_compiled<T>, "a statement kind with no arm here and no compiled function");
                return fail(std::string(kUnknownStatement));
            }
        },
        c.src->node);
}

// Operands are matched by the address of their source expression, not by equality, in a linear
// scan of c.x. If no operand matches, the result is one shared static XCode whose eval is
// eval_missing, with num and truth derived from eval. That static is built once, on first use.
const vm::XCode& Vm::operand(const vm::SCode& c, const Expr& e) const {
    for (const vm::XCode& x : c.x)
        if (x.src == &e) return x;
    static const vm::XCode missing = [] {
        vm::XCode x;
        x.eval = &Exec::eval_missing;
        x.num = &Exec::num_by_eval;
        x.truth = &Exec::truth_by_num;
        return x;
    }();
    return missing;
}

// ---------------------------------------------------------------- simple arms

Result<void> Vm::Statements::exec_on_error(const Stmt::OnError& s) {
    // The label is dropped, so resume-next and a handler label are never both set. Any current
    // error is cleared.
    vm.err_.mode.resume_next = s.resume_next;
    vm.err_.on_error_label.reset();
    vm.clear_error();
    return {};
}

// Resume-next is turned off, so only the label decides where a failure goes. Any current error is
// cleared.
Result<void> Vm::Statements::exec_on_error_goto(const Stmt::OnErrorGoto& s) {
    vm.err_.on_error_label = s.label;
    vm.err_.mode.resume_next = false;
    vm.clear_error();
    return {};
}

// Leaves the running handler; the failure point picks the way on
// (Vm::on_failure).
Result<void> Vm::Statements::exec_resume(const Stmt::ResumeNext& s) {
    // Resume is accepted only while a handler runs. Resume Next gives Next, Resume with no label
    // gives Retry, and Resume with a label gives Label. ExitKind::Resume then unwinds the handler.
    if (!vm.err_.mode.handling) return fail(std::string(kResumeWithoutError));
    vm.clear_error();
    vm.err_.resume = s.next ? ResumeKind::Next : s.label.empty() ? ResumeKind::Retry : ResumeKind::Label;
    vm.err_.resume_label = s.label;
    vm.err_.exit_flag = ExitKind::Resume;
    return {};
}

// Every enclosing block and loop stops; the procedure's body loop jumps.
Result<void> Vm::Statements::exec_goto(const Stmt::GoTo& s) {
    // No jump happens here: the label and the exit flag are only recorded for the body loop to act
    // on.
    vm.err_.pending_goto = s.label;
    vm.err_.exit_flag = ExitKind::GoTo;
    return {};
}

Result<void> Vm::Statements::exec_err_raise(const Stmt::ErrRaise& s, const vm::SCode& c) {
    // All operands are evaluated before err_ is touched, so a failing operand leaves the raised
    // fields as they were. The number is forced to Long, and the source defaults to "VBAProject".
    // An empty description, whether given or not, takes raise_description's text. For example,
    // Err.Raise 9 stores 9 and "Subscript out of range", then fails with that text.
    const Variant number = TRY(vm::convert_to(vm::VarType::Long, TRY(vm.evaluate(vm.operand(c, *s.number)))));
    std::string source = s.source ? TRY(vm.evaluate(vm.operand(c, *s.source))).to_string() : std::string("VBAProject");
    std::string description =
        s.description ? TRY(vm.evaluate(vm.operand(c, *s.description))).to_string() : std::string();
    vm.err_.raised_number = number.as_int();
    if (description.empty()) description = raise_description(vm.err_.raised_number);
    vm.err_.raised_source = std::move(source);
    vm.err_.raised_description = description;
    return fail(std::move(description));
}

// Names are compared as given, so only the lowercase spellings match. Any other name gives
// nullopt.
std::optional<Variant> vm::ErrorState::property(std::string_view name) const {
    if (name == "number") return Variant(number);
    if (name == "description") return Variant(description);
    if (name == "source") return Variant(source);
    return std::nullopt;
}

// A number that cannot become a Long fails and leaves number unchanged. Description and source
// store the display text of any value.
Result<void> vm::ErrorState::set_property(std::string_view name, Variant value) {
    if (name == "number") {
        number = TRY(vm::convert_to(vm::VarType::Long, std::move(value))).as_int();
    } else if (name == "description") {
        description = vm::vba_display_text(value);
    } else if (name == "source") {
        source = vm::vba_display_text(value);
    } else {
        return fail(format_message(vm::kNotModeled, "Err", name));
    }
    return {};
}

Result<void> Vm::Statements::exec_msgbox(const Stmt::MsgBox& s, const vm::SCode& c) {
    // The prompt is always evaluated, so its side effects and errors still happen. Nothing is
    // shown. Only when msgbox_error_ is set does the statement fail, with the prompt in the
    // message.
    Variant prompt = TRY(vm.evaluate(vm.operand(c, *s.prompt)));
    if (vm.msgbox_error_) return fail(format_message(kMsgBox, vm::vba_display_text(prompt)));
    return {};
}

Result<void> Vm::Statements::exec_dim_list(const vm::SCode& c) {
    const auto& list = c.src->as<Stmt::DimList>();
    // c.body[i] runs the declaration at list.decls[i], so the two sequences are walked in step.
    // For a Static list, a declaration node with no slot member yields kNoSlot and always runs. A
    // run that returns false hands vm.error_ on as the failure.
    for (size_t i = 0; i < c.body.size(); ++i) {
        // A Static variable is made once; later passes keep what it holds.
        if (list.is_static) {
            const uint32_t slot = std::visit(
                [](const auto& n) -> uint32_t {
                    if constexpr (requires { n.slot; }) return n.slot;
                    return kNoSlot;
                },
                list.decls[i].node);
            if (slot != kNoSlot && vm.var(slot).defined) continue;
        }
        const vm::SCode& d = c.body[i];
        if (!d.run(vm, d)) return fail(std::move(vm.error_));
    }
    return {};
}

// ---------------------------------------------------------------- variables

Result<void> Vm::Statements::exec_dim_scalar(const Stmt::DimScalar& s) {
    // Only an undefined variable gets its type's default. Running the same Dim again keeps the
    // value it holds.
    const uint32_t slot = vm.slot_of(s.name, s.slot);
    if (!vm.var(slot).defined) vm.set_slot(slot, vm::default_for_type(s.type_name));
    return {};
}

// ---------------------------------------------------------------- arrays

Result<uint64_t> Vm::eval_index(const vm::XCode& x) {
    // The value is converted to double, truncated toward zero and saturated to 64 bits, so 3.7
    // gives index 3.
    double d = TRY(vm::to_f64(TRY(evaluate(x))));
    return saturate_u64(std::trunc(d));
}

Result<uint64_t> Vm::eval_array_len(const std::string& name, const vm::SCode& c, const std::vector<Expr>& bounds) {
    // Only one bound is allowed, and bound n gives n + 1 elements, indices 0 to n; Dim a(5) makes
    // six. A bound of kMaxArrayLen or more fails, so a length never exceeds kMaxArrayLen.
    if (bounds.size() > 1) return fail(std::string(kMultiDim));
    uint64_t n = TRY(eval_index(operand(c, bounds[0])));
    if (n >= kMaxArrayLen)
        return fail(format_message(kBoundTooLarge, name, std::to_string(n), std::to_string(kMaxArrayLen - 1)));
    return n + 1;
}

Variant Vm::Statements::new_array(uint32_t slot, uint64_t len, std::string_view type_name) const {
    // A name that is not a built-in type gives Variant elements. With no name at all, the slot's
    // declared type, if it has one, wins. Every element starts as that type's default.
    vm::VarType type = vm::builtin_var_type(type_name).value_or(vm::VarType::Variant);
    if (const Declared* d = vm.declared(slot); d && type_name.empty()) type = d->type;
    return Variant(Array(len, vm::type_default(type)));
}

Result<void> Vm::Statements::exec_dim_array(const Stmt::DimArray& s, const vm::SCode& c) {
    const uint32_t slot = vm.slot_of(s.name, s.slot);
    // Dim a() declares an array without elements, to be sized by ReDim.
    if (s.bounds.empty()) {
        // No bound is evaluated and no type applies to an array with no elements.
        vm.set_slot(slot, Variant(Array{}));
        return {};
    }
    uint64_t len = TRY(vm.eval_array_len(s.name, c, s.bounds));
    vm.set_slot(slot, new_array(slot, len, s.type_name));
    return {};
}

Result<void> Vm::Statements::exec_redim(const Stmt::ReDim& s, const vm::SCode& c) {
    // The bound is checked and evaluated before the slot is looked at. With Preserve, the lower
    // bound and the first min(old, new) elements move across: ten elements under ReDim Preserve
    // a(3) keep the first four. Without Preserve, or if the variable is undefined or not an array,
    // every element is a default.
    if (s.bounds.empty()) return fail(format_message(kReDimNeedsBound, s.name));
    uint64_t len = TRY(vm.eval_array_len(s.name, c, s.bounds));
    const uint32_t slot = vm.slot_of(s.name, s.slot);
    Variant fresh = new_array(slot, len, s.type_name);
    Slot& v = vm.var(slot);
    if (s.preserve && v.defined && v.value.is_array()) {
        Array& a = v.value.as_array();
        const size_t kept = std::min<size_t>(a.size(), len);
        fresh.as_array().lower = a.lower;
        Array& b = fresh.as_array();
        for (size_t i = 0; i < kept; ++i) b[i] = std::move(a[i]);
    }
    vm.set_slot(slot, std::move(fresh));
    return {};
}

// A fixed array keeps its size, its elements back at their default; a
// dynamic one is emptied.
Result<void> Vm::Statements::exec_erase(const Stmt::Erase& s) {
    for (size_t i = 0; i < s.names.size(); ++i) {
        // A precomputed slot is used when there is one, otherwise the name is resolved. Undefined
        // names are skipped. A defined non-array fails with a type mismatch, leaving the names
        // before it already erased.
        const uint32_t slot = i < s.slots.size() ? s.slots[i] : vm.resolve(s.names[i]);
        Slot& v = vm.var(slot);
        if (!v.defined) continue;
        if (!v.value.is_array()) return fail(std::string(vm::kTypeMismatch));
        const Declared* d = vm.declared(slot);
        if (!d || !d->fixed) {
            v.value = Variant(Array{});
            continue;
        }
        const Variant blank = d->user_type.empty() ? vm::type_default(d->type)
                                                   : vm::make_record_default(d->user_type, vm.loaded_.user_types);
        for (Variant& e : v.value.as_array()) e = blank;
    }
    return {};
}

Result<void> Vm::check_one_index(std::string_view name, size_t count) {
    // Zero indices and more than one index fail with different messages. Exactly one index passes.
    if (count == 0) return fail(format_message(kArrayNeedsIndex, name));
    if (count > 1) return fail(std::string(kMultiDim));
    return {};
}

Result<Variant*> Vm::array_element(uint32_t slot, std::string_view name, uint64_t index) {
    Slot& s = var(slot);
    if (!s.defined || !s.value.is_array()) return fail(format_message(kNotAnArray, name));
    Array& arr = s.value.as_array();
    // An array read from a range starts at 1: index 0 lies before it.
    const uint64_t first = static_cast<uint64_t>(std::max<int64_t>(arr.lower, 0));
    if (index < first || index - first >= arr.size())
        return fail(format_message(kIndexOutOfBounds, name, std::to_string(index), std::to_string(arr.size())));
    return &arr[index - first];
}

Result<void> Vm::Statements::exec_index_assign(const Stmt::IndexAssign& s, const vm::SCode& c) {
    // r(3) = 8 on a Range variable writes that cell.
    if (vm.var(vm.slot_of(s.name, s.slot)).object) {
        Variant value = TRY(vm.evaluate(vm.operand(c, *s.value)));
        std::vector<const vm::XCode*> indices;
        for (const Expr& e : s.indices) indices.push_back(&vm.operand(c, e));
        if (auto o = TRY(vm.paths().indexed_object(s.name, indices)))
            return vm.paths().member_write(*o, "value", value);
    }
    // The index count is checked first, then the value and then the index are evaluated. A typed
    // array converts the value to its element type, while a Variant array stores it as it is. Only
    // after the nesting check is the element looked up, so any failure leaves the element
    // untouched.
    TRY_VOID(vm.check_one_index(s.name, s.indices.size()));
    Variant value = TRY(vm.evaluate(vm.operand(c, *s.value)));
    uint64_t index = TRY(vm.eval_index(vm.operand(c, s.indices[0])));
    const uint32_t slot = vm.slot_of(s.name, s.slot);
    if (const Declared* d = vm.declared(slot); d && d->array && d->type != vm::VarType::Variant)
        value = TRY(vm::convert_to(d->type, std::move(value)));
    TRY_VOID(vm::check_nesting(value));
    *TRY(vm.array_element(slot, s.name, index)) = std::move(value);
    return {};
}

}  // namespace morvane
