// Procedures and run control: loading a program and running its Sub, one
// activation per call (parameters, GoTo, On Error, Exit), the recursion
// guard and the interrupt check point.
#include <algorithm>
#include <array>
#include <cstddef>
#include <expected>
#include <type_traits>

#include "formula/sort.h"
#include "types/stack.h"
#include "values/nesting.h"
#include "vm/builtins/builtins.h"
#include "types/text.h"
#include "vm/exec.h"
#include "vm/load.h"
#include "vm/slots.h"
#include "vm/messages.h"

namespace morvane {

namespace {

constexpr std::string_view kSubNotFound = "Sub '{}' not found";
constexpr std::string_view kFunctionNotMacro = "'{}' is a Function, not a Sub: only a Sub runs as a macro";
constexpr std::string_view kSubTakesParams = "Sub '{}' takes parameters: only a Sub without parameters runs as a macro";
// Every label a GoTo names exists (a module that lacks one is refused at
// load): one not found here lies inside a block the GoTo is outside of.
constexpr std::string_view kGotoLabelNotFound = "GoTo into the block that holds label '{}' is not supported";
constexpr std::string_view kOnErrorLabelNotFound = "On Error GoTo: label '{}' not found";

constexpr std::string_view kOutOfStack = "Out of stack space";
// Err.Source of a failure that names none, as VBA names the project.
constexpr std::string_view kErrSource = "VBAProject";
// The number of a failure VBA gives none of its own.
constexpr int64_t kUnnumbered = 5;
// The VBA error number of a failure, from its message: the failures that
// have one in VBA get it, the object model's 1004, any other 5.
int64_t error_number(std::string_view message) {
    struct Known {
        std::string_view prefix;
        int64_t number;
    };
    static constexpr Known kKnown[] = {
        {"Overflow", 6},
        {"Integer division overflow", 6},
        {"Subscript out of range", 9},
        {"Division by zero", 11},
        {"Type mismatch", 13},
        {"Cannot convert", 13},
        {"Out of string space", 14},
        {"Out of stack space", 28},
        {"Sub or Function not defined", 35},
        {"Object variable", 91},
        {"Object required", 424},
        {"Range", 1004},
        {"Sheet", 1004},
        {"Workbook '", 1004},
        {"Cell", 1004},
        {"Union:", 1004},
        {"Areas:", 1004},
        {"Sort:", 1004},
        {"SpecialCells:", 1004},
        {"Paste error:", 1004},
        {"Cannot edit: sheet", 1004},
        {"ForEach: invalid range", 1004},
    };
    for (const Known& k : kKnown)
        if (message.starts_with(k.prefix)) return k.number;
    // "Array 'a': index 5 out of bounds (len=3)"
    if (message.starts_with("Array '") && message.find("out of bounds") != std::string_view::npos) return 9;
    if (message.ends_with("is Nothing — Set was never called")) return 91;
    return kUnnumbered;
}

std::optional<size_t> find_label(const Body& body, const std::string& label) {
    for (size_t i = 0; i < body.size(); ++i)
        if (auto l = body[i].stmt.get_if<Stmt::Label>(); l && l->name == label) return i;
    return std::nullopt;
}

}  // namespace

Result<void> Vm::poll_interrupt() const {
    if (interrupted_ || (interrupt_check_ && interrupt_check_())) {
        interrupted_ = true;
        return fail(std::string(vm::kInterrupted));
    }
    return {};
}

Result<void> Vm::run_sub(const Program& program, std::string_view name) {
    // A run starts clean: leftovers of an earlier run neither end this one
    // early nor swallow its errors.
    err_.exit_flag = ExitKind::None;
    err_.pending_goto.reset();
    err_.mode.resume_next = false;
    err_.on_error_label.reset();
    err_.outer_labels.clear();
    err_.mode.handling = false;
    proc_ = nullptr;
    vars_ = nullptr;
    err_.failure_site = {};
    clear_error();
    err_.raised_description.clear();
    interrupted_ = false;
    depth_ = 0;
    arg_stack_.clear();
    stack_limit_ = stack_limit_of_this_thread();

    if (auto loaded = load_program(program); !loaded) {
        refused_ = true;
        return loaded;
    }
    auto it = loaded_.subs.find(text::to_lower(name));
    if (it == loaded_.subs.end() || !it->second.params.empty()) return fail(not_a_macro(name));
    // The module variables a declaration makes start before the entry.
    if (module_.proc) TRY(call_with_args(*module_.proc, {}));
    auto result = call_sub_def(it->second, {});
    if (err_.exit_flag == ExitKind::End) err_.exit_flag = ExitKind::None;
    return result;
}

std::string Vm::not_a_macro(std::string_view name) const {
    // Only a Sub without parameters is a macro: one with parameters would
    // run with none of its arguments.
    const std::string key = text::to_lower(name);
    std::string message;
    if (auto it = loaded_.subs.find(key); it != loaded_.subs.end())
        message = format_message(kSubTakesParams, name);
    else if (loaded_.functions.contains(key))
        message = format_message(kFunctionNotMacro, name);
    else
        message = format_message(kSubNotFound, name);
    std::vector<std::string> runnable;
    for (const auto& [sub_name, sub] : loaded_.subs)
        if (sub.params.empty()) runnable.push_back(sub_name);
    std::ranges::sort(runnable);
    if (runnable.empty()) return message + "; the module has no Sub without parameters to run";
    message += "; the Subs that can run are: ";
    for (size_t i = 0; i < runnable.size(); ++i) {
        if (i) message.append(", ");
        message.append(runnable[i]);
    }
    return message;
}

std::vector<Vm::SkipNote> Vm::skip_notes() const {
    std::vector<SkipNote> out = loaded_.module_warnings;
    out.insert(out.end(), loaded_.passed.begin(), loaded_.passed.end());
    for (size_t i = 0; i < loaded_.skipped.size(); ++i)
        if (loaded_.skipped_ran[i]) out.push_back(loaded_.skipped[i]);
    eval::stable_merge_sort(out, [](const SkipNote& a, const SkipNote& b) { return a.span.start < b.span.start; });
    // A statement compiled twice is still one statement.
    out.erase(
        std::unique(out.begin(), out.end(),
                    [](const SkipNote& a, const SkipNote& b) { return a.span == b.span && a.message == b.message; }),
        out.end());
    return out;
}

Result<void> Vm::out_of_stack() { return fail(std::string(kOutOfStack)); }

void Vm::push_label(ErrorScope& outer) {
    err_.outer_labels.push_back(std::move(*err_.on_error_label));
    err_.on_error_label.reset();
    outer.has_label = true;
}

void Vm::pop_label(const ErrorScope& outer) {
    if (outer.has_label) {
        err_.on_error_label = std::move(err_.outer_labels.back());
        err_.outer_labels.pop_back();
    } else {
        err_.on_error_label.reset();
    }
}

// Binds each parameter the caller did not alias to its variable. A typed
// parameter converts its argument; a missing one takes its default.
Result<void> Vm::bind_params(const Proc& proc, size_t base, size_t argc, uint64_t missing, uint64_t aliased) {
    const std::vector<Param>& params = *proc.params;
    for (size_t i = 0; i < params.size(); ++i) {
        if (i < 64 && (aliased >> i & 1)) continue;
        const Param& p = params[i];
        const bool given = i < argc && !(i < 64 && (missing >> i & 1));
        Variant value;
        if (p.is_param_array) {
            Array rest;
            for (size_t k = i; k < argc; ++k) {
                TRY_VOID(vm::check_nesting(arg_stack_[base + k]));
                rest.push_back(std::move(arg_stack_[base + k]));
            }
            value = Variant(std::move(rest));
        } else if (given) {
            value = std::move(arg_stack_[base + i]);
            // A value given where only an object goes (Nothing is Empty).
            if (proc.param_objects[i] > vm::ParamObject::Any && !value.is_empty())
                return fail(std::string(vm::kTypeMismatch));
            if (proc.param_types[i] != vm::VarType::Variant)
                value = TRY(vm::convert_to(proc.param_types[i], std::move(value)));
        } else if (p.is_optional && p.default_value) {
            value = TRY(evaluate(proc.defaults[i]));
            if (proc.param_types[i] != vm::VarType::Variant)
                value = TRY(vm::convert_to(proc.param_types[i], std::move(value)));
        } else {
            value = vm::type_default(proc.param_types[i]);
        }
        set_slot(proc.param_slots[i], std::move(value));
    }
    return {};
}

namespace {

// Whether a parameter that takes only `kind` of object may hold `object`.
bool object_fits(vm::ParamObject kind, const ObjectRef& object) {
    switch (kind) {
        case vm::ParamObject::Range: return std::holds_alternative<ObjectRef::Range>(object.node);
        case vm::ParamObject::Sheet: return std::holds_alternative<ObjectRef::Worksheet>(object.node);
        case vm::ParamObject::Book: return std::holds_alternative<ObjectRef::Workbook>(object.node);
        default: return kind != vm::ParamObject::None;
    }
}

}  // namespace

Result<void> Vm::bind_objects(const Proc& proc, const RefArgs& refs) {
    for (const RefArg& ref : refs) {
        const vm::ParamObject kind = proc.param_objects[ref.param];
        if (ref.kind == RefArg::Kind::Object) {
            if (!object_fits(kind, *ref.object)) return fail(std::string(vm::kTypeMismatch));
            set_object(var(proc.param_slots[ref.param]), *ref.object);
        } else if (ref.kind == RefArg::Kind::Alias && kind > vm::ParamObject::Any) {
            // A variable passed where only an object goes holds one, or nothing.
            const Slot& s = *ref.target;
            if (s.object ? !object_fits(kind, *s.object) : s.defined && !s.value.is_empty())
                return fail(std::string(vm::kTypeMismatch));
        }
    }
    return {};
}

void Vm::keep_entry_vars(const vm::Activation& frame) {
    const Proc& proc = *frame.proc;
    entry_vars_.clear();
    std::vector<bool> param(proc.frame_size(), false);
    for (uint32_t p : proc.param_slots) param[p] = true;
    for (uint32_t i = 0; i < proc.frame_size(); ++i) {
        const Slot& s = *frame.cells[i].var;
        if (param[i] || proc.entries[i].module || !s.defined) continue;
        entry_vars_.emplace_back(proc.names[i], s.value);
    }
}

const Vm::Declared* Vm::declared(uint32_t slot) const {
    const Proc* proc = compiling_ ? compiling_ : proc_;
    if (!proc) return nullptr;
    auto it = proc->declared.find(slot);
    return it == proc->declared.end() ? nullptr : &it->second;
}

Result<Variant> Vm::to_declared(uint32_t slot, Variant value) const {
    const Declared* d = declared(slot);
    if (!d || d->array || d->type == vm::VarType::Variant) return value;
    return vm::convert_to(d->type, std::move(value));
}

Result<void> Vm::write_back(const RefArgs& refs, std::vector<Variant>& values) {
    // Each value goes back in its storage's declared type; a value that
    // does not fit leaves that storage as it was and fails the call.
    Result<void> outcome;
    for (size_t k = 0; k < refs.size(); ++k) {
        const RefArg& r = refs[k];
        if (!r.writes_back()) continue;
        Slot& target = var(r.slot);
        Result<Variant> value = std::move(values[k]);
        switch (r.kind) {
            case RefArg::Kind::Alias:
            case RefArg::Kind::Object:
            case RefArg::Kind::Shared: break;
            case RefArg::Kind::Var: value = to_declared(r.slot, std::move(*value)); break;
            case RefArg::Kind::Element:
                if (const Declared* d = declared(r.slot); d && d->array && d->type != vm::VarType::Variant)
                    value = vm::convert_to(d->type, std::move(*value));
                break;
            case RefArg::Kind::Field:
            case RefArg::Kind::ElementField: value = to_field_type(r.slot, *r.field, std::move(*value)); break;
        }
        if (!value) {
            if (outcome) outcome = fail(std::move(value).error());
            continue;
        }
        // The array may have changed shape meanwhile: only an element still
        // there is written.
        Variant* element = r.kind == RefArg::Kind::Element || r.kind == RefArg::Kind::ElementField
                               ? (target.defined && target.value.is_array() && r.index < target.value.as_array().size()
                                      ? &target.value.as_array()[r.index]
                                      : nullptr)
                               : nullptr;
        switch (r.kind) {
            case RefArg::Kind::Alias:
            case RefArg::Kind::Object:
            case RefArg::Kind::Shared: break;
            case RefArg::Kind::Var: set_slot(r.slot, std::move(*value)); break;
            case RefArg::Kind::Element:
                if (element && vm::check_nesting(*value)) *element = std::move(*value);
                break;
            case RefArg::Kind::Field:
                if (target.defined && target.value.is_record() && vm::check_nesting(*value))
                    target.value.as_record().set(*r.field, std::move(*value));
                break;
            case RefArg::Kind::ElementField:
                if (element && element->is_record() && vm::check_nesting(*value))
                    element->as_record().set(*r.field, std::move(*value));
                break;
        }
    }
    return outcome;
}

bool Vm::take_jump(const Body& body, std::optional<std::string>& label, std::string_view not_found, size_t& at) {
    std::string name = std::move(*label);
    label.reset();
    // Jumps count as loop steps so that a loop made of them can be interrupted.
    if (auto r = check_deadline(); !r) {
        error_ = std::move(r).error();
        return false;
    }
    auto found = find_label(body, name);
    if (!found) {
        error_ = format_message(not_found, name);
        return false;
    }
    at = *found;
    return true;
}

bool Vm::run_code_loop(const Proc& proc, size_t start) {
    const vm::Code& code = proc.code;
    const size_t n = code.size();
    size_t i = start;
    for (;;) {
        if (err_.pending_goto) [[unlikely]] {
            if (err_.exit_flag == ExitKind::GoTo) err_.exit_flag = ExitKind::None;
            if (!take_jump(*proc.body, err_.pending_goto, kGotoLabelNotFound, i)) return false;
            continue;
        }
        if (err_.exit_flag != ExitKind::None) {
            if (err_.exit_flag == ExitKind::Sub || (proc.is_function && err_.exit_flag == ExitKind::Function))
                err_.exit_flag = ExitKind::None;
            return true;
        }
        if (i >= n) return true;
        const vm::SCode& s = code[i++];
        if (s.run(*this, s)) [[likely]]
            continue;
        switch (on_failure(s)) {
            case Recovery::Fail: return false;
            case Recovery::Next: break;
            case Recovery::Retry: --i; break;
        }
    }
}

bool Vm::beyond_recovery() const {
    if (interrupted_ || err_.mode.handling) return true;
    // A description the macro raised itself is its own error, whatever it says.
    return vm::is_limit(error_) && !(!err_.raised_description.empty() && err_.raised_description == error_);
}

void Vm::number_failure(int64_t number, const std::string& failure) {
    // A limit of the project stays one, and a failure VBA numbers itself
    // (a Type mismatch of an argument, an Overflow) keeps its number.
    if (vm::is_limit(failure) || error_number(failure) != kUnnumbered) return;
    err_.raised_number = number;
    err_.raised_source = kErrSource;
    err_.raised_description = failure;
}

void vm::ErrorState::record(const std::string& failure) {
    if (!raised_description.empty() && raised_description == failure) {
        number = raised_number;
        source = raised_source;
        raised_description.clear();
    } else {
        number = error_number(failure);
        source = kErrSource;
    }
    description = failure;
}

std::optional<Vm::FailurePlace> Vm::failure_place() const {
    if (!err_.failure_site.proc) return std::nullopt;
    return FailurePlace{err_.failure_site.proc->name, err_.failure_site.at};
}

std::optional<size_t> Vm::refused_at() const {
    if (!refused_) return std::nullopt;
    return load_error_at_ == UINT32_MAX ? SIZE_MAX : size_t{load_error_at_};
}

Vm::Recovery Vm::on_failure(const vm::SCode& s) {
    // The innermost statement sees the failure first; the statements that
    // hold it, and the callers, keep its place.
    if (!err_.failure_site.proc) err_.failure_site = {proc_, s.at};
    // A failure inside the handler itself goes to the caller, and so does
    // an interrupt or a limit of the project.
    if (beyond_recovery()) return Recovery::Fail;
    if (err_.mode.resume_next) {
        err_.record(error_);
        err_.failure_site = {};
        return Recovery::Next;
    }
    if (!err_.on_error_label || !proc_) return Recovery::Fail;
    const Proc& proc = *proc_;
    // Taking the handler counts as a jump: a handler that resumes the
    // failing statement for ever can be interrupted.
    if (auto r = check_deadline(); !r) {
        error_ = std::move(r).error();
        return Recovery::Fail;
    }
    auto at = find_label(*proc.body, *err_.on_error_label);
    if (!at) {
        error_ = format_message(kOnErrorLabelNotFound, *err_.on_error_label);
        return Recovery::Fail;
    }
    err_.record(error_);
    err_.failure_site = {};
    // The handler runs here, where the failure happened, so that Resume
    // Next and Resume find every enclosing loop as it was.
    err_.mode.handling = true;
    const bool ok = run_code_loop(proc, *at);
    err_.mode.handling = false;
    if (!ok) return Recovery::Fail;
    if (err_.exit_flag == ExitKind::Resume) {
        err_.exit_flag = ExitKind::None;
        switch (err_.resume) {
            case ResumeKind::Next: return Recovery::Next;
            case ResumeKind::Retry: return Recovery::Retry;
            case ResumeKind::Label:
                err_.pending_goto = std::move(err_.resume_label);
                err_.exit_flag = ExitKind::GoTo;
                return Recovery::Next;
        }
    }
    // The handler ran to the end of the procedure or left it: the
    // activation ends with it.
    if (err_.exit_flag == ExitKind::None) err_.exit_flag = proc.is_function ? ExitKind::Function : ExitKind::Sub;
    return Recovery::Next;
}

bool Vm::recover(const vm::SCode& s) {
    for (;;) {
        switch (on_failure(s)) {
            case Recovery::Fail: return false;
            case Recovery::Next: return true;
            case Recovery::Retry:
                // A statement retried for ever can still be interrupted.
                if (auto r = check_deadline(); !r) {
                    error_ = std::move(r).error();
                    return false;
                }
                if (s.run(*this, s)) return true;
        }
    }
}

Result<Variant> Vm::invoke(const Proc& proc, size_t base, uint64_t missing, const RefArgs* refs) {
    const size_t argc = arg_stack_.size() - base;
    if (auto r = enter_call(); !r) {
        arg_stack_.resize(base);
        return fail(std::move(r).error());
    }
    vm::DepthGuard guard(depth_);
    // The locals of the procedure a run or a caller outside starts stay
    // readable after it.
    const bool keep = depth_ == 1;
    vm::Activation frame = open_frame(proc);
    // A parameter passed a variable by reference is that variable; one
    // passed the variable an earlier parameter holds is that parameter.
    uint64_t aliased = 0;
    if (refs)
        for (const RefArg& ref : *refs) {
            if (ref.writes_back()) continue;
            if (ref.kind == RefArg::Kind::Alias)
                frame.cells[proc.param_slots[ref.param]].var = ref.target;
            else if (ref.kind == RefArg::Kind::Shared)
                frame.cells[proc.param_slots[ref.param]].var = &frame.cells[proc.param_slots[ref.index]].own;
            if (ref.param < 64) aliased |= uint64_t{1} << ref.param;
        }
    ErrorScope outer = enter_scope(frame);
    auto r = bind_params(proc, base, argc, missing, aliased);
    if (r && refs) r = bind_objects(proc, *refs);
    arg_stack_.resize(base);
    bool ok = static_cast<bool>(r);
    if (!ok) error_ = std::move(r).error();
    Variant result;
    if (ok) {
        ok = run_code_loop(proc);
        if (proc.is_function) {
            Slot& s = var(proc.name_slot);
            if (s.defined) result = std::move(s.value);
            if (proc.returns_object) returned_object_ = {std::move(s.object), depth_};
        }
    }
    // Arguments written back go to the caller however the call ended.
    std::vector<Variant> out;
    if (refs && !refs->empty()) {
        out.reserve(refs->size());
        for (const RefArg& ref : *refs) {
            Slot& s = var(proc.param_slots[ref.param]);
            out.push_back(ref.writes_back() && s.defined ? std::move(s.value) : Variant());
        }
    }
    if (keep) keep_entry_vars(frame);
    leave_scope(outer);
    close_frame(frame);
    if (refs && !refs->empty())
        if (auto back = write_back(*refs, out); !back && ok) {
            ok = false;
            error_ = std::move(back).error();
        }
    if (!ok) return fail(std::move(error_));
    clear_error();
    return result;
}

Result<Variant> Vm::call_with_args(const Proc& proc, std::vector<Variant> args) {
    const size_t base = arg_stack_.size();
    for (Variant& v : args) arg_stack_.push_back(std::move(v));
    return invoke(proc, base);
}

// A definition of the loaded program runs as loaded. Any other (one the
// caller holds, or another interpreter's) runs as this Vm's own bound copy,
// for this call only: the caller's tree is never written.
template <class Def>
Result<Variant> Vm::call_def(const Def& def, bool is_function, std::vector<Variant> args) {
    if (const Proc* proc = proc_for(&def)) return call_with_args(*proc, std::move(args));
    const Def own = deep_copy(def);
    std::string_view result_type;
    if constexpr (std::is_same_v<Def, FuncDef>) result_type = own.type_name;
    Loader loader(*this);
    Proc proc = loader.make_proc(own.params, own.body, own.name, is_function, result_type);
    loader.bind_proc(proc);
    loader.compile_proc(proc);
    return call_with_args(proc, std::move(args));
}

Result<void> Vm::call_sub_def(const SubDef& sub, std::vector<Variant> args) {
    TRY(call_def(sub, false, std::move(args)));
    return {};
}

Result<Variant> Vm::call_func_def(const FuncDef& func, std::vector<Variant> args) {
    return call_def(func, true, std::move(args));
}

}  // namespace morvane
