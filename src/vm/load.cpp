// Loading a program: the module variables are made, and every name in the
// tree is bound to an index of its procedure's frame and procedure names to
// their definitions, so that a run never hashes a name. The variables seen
// by name are here too.
#include <algorithm>
#include <optional>
#include <type_traits>

#include "formula/eval.h"
#include "formula/lacking.h"
#include "types/address.h"
#include "types/text.h"
#include "vm/builtins/builtins.h"
#include "vm/builtins/wsf.h"
#include "vm/exec.h"
#include "vm/load.h"
#include "vm/messages.h"

namespace morvane {

// Names that read as constants when no variable of that name exists.
namespace {

// One row of the constant table: a lower-case name and the value it reads as. The name views a
// string literal, so it stays valid for the whole run and can key the index in find_constant.
struct Constant {
    std::string_view name;
    Variant value;
};

// The table is built once, on the first call, and never changes after that. The index in
// find_constant can therefore keep pointers to its values. Several names share one value, and
// "empty", "null" and "nothing" all read as a default Variant.
const std::vector<Constant>& constants() {
    static const std::vector<Constant> table = {
        {"xlup", Variant(int64_t{-4162})},
        {"xldown", Variant(int64_t{-4121})},
        {"xltoleft", Variant(int64_t{-4159})},
        {"xltoright", Variant(int64_t{-4161})},
        {"xlpasteall", Variant(int64_t{-4104})},
        {"xlpasteallexceptborders", Variant(int64_t{7})},
        {"xlpasteformulas", Variant(int64_t{-4123})},
        {"xlpasteformulasandnumberformats", Variant(int64_t{11})},
        {"xlpastevalues", Variant(int64_t{-4163})},
        {"xlpastevaluesandnumberformats", Variant(int64_t{12})},
        {"xlpasteformats", Variant(int64_t{-4122})},
        {"xlpastecomments", Variant(int64_t{-4144})},
        {"xlpastecolumnwidths", Variant(int64_t{8})},
        {"xlpastevalidation", Variant(int64_t{6})},
        {"xlnone", Variant(int64_t{-4142})},
        {"xlpastespecialoperationnone", Variant(int64_t{-4142})},
        {"xlpastespecialoperationadd", Variant(int64_t{2})},
        {"xlpastespecialoperationsubtract", Variant(int64_t{3})},
        {"xlpastespecialoperationmultiply", Variant(int64_t{4})},
        {"xlpastespecialoperationdivide", Variant(int64_t{5})},
        {"xladd", Variant(int64_t{2})},
        {"xlsubtract", Variant(int64_t{3})},
        {"xlmultiply", Variant(int64_t{4})},
        {"xldivide", Variant(int64_t{5})},
        {"xla1", Variant(int64_t{1})},
        {"xlr1c1", Variant(int64_t{-4150})},
        {"xlshiftup", Variant(int64_t{-4162})},
        {"xlshiftdown", Variant(int64_t{-4121})},
        {"xlshifttoleft", Variant(int64_t{-4159})},
        {"xlshifttoright", Variant(int64_t{-4161})},
        {"xlascending", Variant(int64_t{1})},
        {"xldescending", Variant(int64_t{2})},
        {"xlguess", Variant(int64_t{0})},
        {"xlyes", Variant(int64_t{1})},
        {"xlno", Variant(int64_t{2})},
        {"xltoptobottom", Variant(int64_t{1})},
        {"xllefttoright", Variant(int64_t{2})},
        {"xlsortcolumns", Variant(int64_t{1})},
        {"xlsortrows", Variant(int64_t{2})},
        {"xlsortnormal", Variant(int64_t{0})},
        {"xlsorttextasnumbers", Variant(int64_t{1})},
        {"xlpinyin", Variant(int64_t{1})},
        {"xlstroke", Variant(int64_t{2})},
        {"xlsortvalues", Variant(int64_t{1})},
        {"xlsortlabels", Variant(int64_t{2})},
        {"xlcalculationautomatic", Variant(int64_t{-4105})},
        {"xlcalculationmanual", Variant(int64_t{-4135})},
        {"xlcalculationsemiautomatic", Variant(int64_t{2})},
        {"xldefault", Variant(int64_t{1})},
        {"xlwait", Variant(int64_t{2})},
        {"xlibeam", Variant(int64_t{3})},
        {"xlnorthwestarrow", Variant(int64_t{4})},
        // MsgBox's buttons, icons and options, and what it returns.
        {"vbokonly", Variant(int64_t{0})},
        {"vbokcancel", Variant(int64_t{1})},
        {"vbabortretryignore", Variant(int64_t{2})},
        {"vbyesnocancel", Variant(int64_t{3})},
        {"vbyesno", Variant(int64_t{4})},
        {"vbretrycancel", Variant(int64_t{5})},
        {"vbcritical", Variant(int64_t{16})},
        {"vbquestion", Variant(int64_t{32})},
        {"vbexclamation", Variant(int64_t{48})},
        {"vbinformation", Variant(int64_t{64})},
        {"vbdefaultbutton1", Variant(int64_t{0})},
        {"vbdefaultbutton2", Variant(int64_t{256})},
        {"vbdefaultbutton3", Variant(int64_t{512})},
        {"vbdefaultbutton4", Variant(int64_t{768})},
        {"vbapplicationmodal", Variant(int64_t{0})},
        {"vbsystemmodal", Variant(int64_t{4096})},
        {"vbmsgboxhelpbutton", Variant(int64_t{16384})},
        {"vbmsgboxsetforeground", Variant(int64_t{65536})},
        {"vbmsgboxright", Variant(int64_t{524288})},
        {"vbmsgboxrtlreading", Variant(int64_t{1048576})},
        {"vbok", Variant(int64_t{1})},
        {"vbcancel", Variant(int64_t{2})},
        {"vbabort", Variant(int64_t{3})},
        {"vbretry", Variant(int64_t{4})},
        {"vbignore", Variant(int64_t{5})},
        {"vbyes", Variant(int64_t{6})},
        {"vbno", Variant(int64_t{7})},
        {"vbtrue", Variant(true)},
        {"vbfalse", Variant(false)},
        {"vbusedefault", Variant(int64_t{-2})},
        // Texts.
        {"vbcr", Variant("\r")},
        {"vblf", Variant("\n")},
        {"vbcrlf", Variant("\r\n")},
        {"vbnewline", Variant("\r\n")},
        {"vbtab", Variant("\t")},
        {"vbback", Variant("\b")},
        {"vbformfeed", Variant("\f")},
        {"vbverticaltab", Variant("\v")},
        {"vbnullchar", Variant(std::string(1, '\0'))},
        {"vbnullstring", Variant("")},
        {"vbobjecterror", Variant(int64_t{-2147221504})},
        // The compare modes of InStr, Replace and Split.
        {"vbbinarycompare", Variant(int64_t{0})},
        {"vbtextcompare", Variant(int64_t{1})},
        {"vbdatabasecompare", Variant(int64_t{2})},
        // What VarType returns.
        {"vbempty", Variant(int64_t{0})},
        {"vbnull", Variant(int64_t{1})},
        {"vbinteger", Variant(int64_t{2})},
        {"vblong", Variant(int64_t{3})},
        {"vbsingle", Variant(int64_t{4})},
        {"vbdouble", Variant(int64_t{5})},
        {"vbcurrency", Variant(int64_t{6})},
        {"vbdate", Variant(int64_t{7})},
        {"vbstring", Variant(int64_t{8})},
        {"vbobject", Variant(int64_t{9})},
        {"vberror", Variant(int64_t{10})},
        {"vbboolean", Variant(int64_t{11})},
        {"vbvariant", Variant(int64_t{12})},
        {"vbdataobject", Variant(int64_t{13})},
        {"vbdecimal", Variant(int64_t{14})},
        {"vbbyte", Variant(int64_t{17})},
        {"vblonglong", Variant(int64_t{20})},
        {"vbuserdefinedtype", Variant(int64_t{36})},
        {"vbarray", Variant(int64_t{8192})},
        {"empty", Variant()},
        {"null", Variant()},
        {"nothing", Variant()},
    };
    // Returned by reference: callers see the one static vector, never a copy.
    return table;
}

}  // namespace

// Looks a name up exactly as given, so callers pass it in lower case, as the table spells it. It
// returns a pointer into the static table that stays valid for the rest of the run, or nullptr
// when no constant has that name.
const Variant* vm::find_constant(std::string_view name) {
    // A name read in a loop looks its constant up every pass.
    static const std::unordered_map<std::string_view, const Variant*> index = [] {
        // The index is built once from constants() and maps each name to the address of its value
        // in that table. When a key repeats, emplace keeps the first entry.
        std::unordered_map<std::string_view, const Variant*> out;
        for (const Constant& c : constants()) out.emplace(c.name, &c.value);
        return out;
    }();
    // The lookup runs in constant time on average, so a name checked on every pass of a loop costs
    // no scan of the table.
    auto it = index.find(name);
    return it == index.end() ? nullptr : it->second;
}

namespace {

// Message patterns for format_message: each {} is filled in order with the arguments that follow
// the pattern.
constexpr std::string_view kAmbiguousName = "Ambiguous name detected: '{}'";
constexpr std::string_view kNotDefined = "Variable not defined: '{}'";
constexpr std::string_view kTypeNotDefined = "User-defined type not defined: '{}'";
constexpr std::string_view kArgNotOptional = "Argument not optional: '{}'";
constexpr std::string_view kLabelNotDefined = "Label not defined: '{}'";
constexpr std::string_view kWrongArgCount = "Wrong number of arguments or invalid property assignment: '{}'";
constexpr std::string_view kSubInExpression = "Expected Function or variable: '{}'";
// Both placeholders take the same name: once for the name as written, and once for the call form
// it should be written as, with parentheses added.
constexpr std::string_view kFunctionWithoutParens =
    "Function '{}' called without parentheses is not supported: write {}()";

// Names Option Explicit lets a procedure use undeclared: constants,
// built-ins, the Err object, WorksheetFunction calls and bare Range reads.
bool needs_no_declaration(const std::string& name) {
    // Checked only after the procedure's own index and the module's variables have failed to
    // match. A name such as "vbcrlf" passes through find_constant, and any "wsf_" name passes on
    // its prefix alone. A name that matches none of these, and no procedure, is refused under
    // Option Explicit.
    return name == "err" || name == "range" || name.starts_with("wsf_") || is_with_object_name(name) ||
           vm::find_constant(name) || vm::find_builtin(name) || vm::find_bare_builtin(name);
}

// Words an object expression names that are no variable.
bool is_object_word(std::string_view name) {
    // bind_object leaves these words without a frame index, so an object expression that only
    // names the sheet, the workbook or Nothing creates no variable.
    return name == "activesheet" || name == "thisworkbook" || name == "activeworkbook" || name == "nothing";
}

// A fold over the listed kinds: it is true when T is the same type as any one of them.
template <class T, class... Kinds>
inline constexpr bool is_one_of = (std::is_same_v<T, Kinds> || ...);

// Kinds that hold no name, expression or address to bind.
template <class T>
inline constexpr bool binds_nothing_expr = is_one_of<T, Expr::Int, Expr::Float, Expr::Str, Expr::Bool, Expr::Date,
                                                     Expr::RowsCount, Expr::ColumnsCount, Expr::ActiveSheet>;
// Named in the static_assert that closes bind_stmt. A new statement kind must either be bound
// there or be listed here, or the code does not compile.
template <class T>
inline constexpr bool binds_nothing_stmt =
    is_one_of<T, Stmt::SetCalculation, Stmt::ExitFor, Stmt::ExitDo, Stmt::ExitSub, Stmt::ExitFunction, Stmt::OnError,
              Stmt::OnErrorGoto, Stmt::Label, Stmt::GoTo, Stmt::ResumeNext, Stmt::Nop, Stmt::AddSheet, Stmt::Skipped,
              Stmt::End, Stmt::ErrClear>;
// False for every T, but it depends on T. The static_assert in bind_object therefore fires only
// when a branch is instantiated for an object kind that no branch handles.
template <class T>
inline constexpr bool always_false = false;

// An address literal's cells, parsed once; a defined name stays unbound.
// Put in order: B2:A1 names the cells of A1:B2.
void bind_range(const std::string& addr, LiteralRange& out) {
    // An address that does not parse, such as a defined name, leaves `out` empty. The literal then
    // stays unbound, and its range is worked out when the statement runs.
    out = morvane_types::parse_area_addr(addr);
    // Only a parsed range is put in order. Normalising an empty optional would dereference
    // nothing.
    if (out) *out = out->normalised();
}
// A one-cell address literal (the base of an Offset).
void bind_cell(const std::string& addr, LiteralRange& out) {
    // The base of an Offset must be one cell. A text that parse_cell_addr rejects leaves `out` as
    // nullopt, as bind_range does.
    auto cell = morvane_types::parse_cell_addr(addr);
    out = cell ? LiteralRange(CellRange::single(*cell)) : std::nullopt;
}

}  // namespace

namespace vm {

// Used for a declared variable's starting value: an unknown or object type name falls back to
// VarType::Variant before type_default is asked.
Variant default_for_type(std::string_view type_name) {
    // Variant, Object, no type, or a name that is no built-in type: Empty.
    return type_default(builtin_var_type(type_name).value_or(VarType::Variant));
}

}  // namespace vm

// ---------------------------------------------------------------- names

namespace {

// The object types the model knows besides the built-in types.
bool known_object_type(std::string_view name) { return name == "worksheet" || name == "range" || name == "workbook"; }

// What a parameter takes of an object argument: an array or a ParamArray
// takes values only.
vm::ParamObject param_object(const Param& p) {
    using enum vm::ParamObject;
    // Checked first: an array parameter, even one declared As Range, takes no object, only an
    // array of values.
    if (p.is_array || p.is_param_array) return None;
    // The comparisons below match only lower-case spellings, and the empty string means the
    // parameter has no As clause.
    const std::string& t = p.type_name;
    if (t.empty() || t == "variant") return Any;
    if (t == "object") return Object;
    if (t == "range") return Range;
    if (t == "worksheet") return Sheet;
    if (t == "workbook") return Book;
    // Any other type, such as a numeric type, String or a user Type, takes an object through its
    // default member (None).
    return None;
}

}  // namespace

// A plain map lookup that returns nullptr when no Function has that name. The Proc it points to
// lives in loaded_.procs until the next bind_procedures.
const Vm::Proc* Vm::function_named(const std::string& name) const {
    auto it = loaded_.function_procs.find(name);
    return it == loaded_.function_procs.end() ? nullptr : it->second;
}

// Functions are looked up before Subs. Load refuses a program in which a Sub and a Function share
// a name, so after a successful load at most one of the two maps holds a given name.
const Vm::Proc* Vm::procedure_named(const std::string& name) const {
    if (const Proc* f = function_named(name)) return f;
    auto it = loaded_.sub_procs.find(name);
    return it == loaded_.sub_procs.end() ? nullptr : it->second;
}

namespace {

// A new index of `proc`'s frame for `name`, its own slot.
uint32_t add_index(vm::Proc& proc, const std::string& name) {
    // Appends to names, index and entries together, so index i addresses the i-th entry of all
    // three. It returns the size before the increment: a frame of 3 names gets index 3 and grows
    // to 4. Callers check `index` first: emplace would keep an older mapping for a repeated name.
    const uint32_t i = proc.size++;
    proc.names.push_back(name);
    proc.index.emplace(name, i);
    proc.entries.emplace_back();
    return i;
}

}  // namespace

// The loader binds into whichever procedure its binding_ points at, which is the one being bound
// or compiled at the time.
uint32_t Vm::resolve(const std::string& name) { return loader_->resolve(name); }

// Returns the name's index in the procedure being bound and gives it one on first sight. A name
// the procedure already has, a local among them, wins over a module variable of that name. A new
// name that is a module variable shares the module's slot. Any other new name is the activation's
// own slot, undefined at each start.
uint32_t Vm::Loader::resolve(const std::string& name, bool explicit_check) {
    Proc& proc = *binding_;
    // Recorded before the early return, so every plain use counts, not only the first. check_calls
    // treats a name used plainly as a variable.
    if (explicit_check) plain_uses_.insert(name);
    if (auto it = proc.index.find(name); it != proc.index.end()) return it->second;
    const uint32_t i = add_index(proc, name);
    // The index shares the module's slot, so every procedure that uses the name reads and writes
    // one Slot. lay_out_frame then marks the frame as not plain.
    if (auto m = vm.module_.index.find(name); m != vm.module_.index.end()) {
        proc.entries[i].shared = &vm.module_.slots[m->second];
        proc.entries[i].module = true;
        // The module's declaration of the variable is copied, so checks that read proc.declared
        // see the module's type and array shape.
        if (auto d = vm.module_.declared.find(m->second); d != vm.module_.declared.end())
            proc.declared.emplace(i, d->second);
        return i;
    }
    // Under Option Explicit a name must be declared, a built-in, a
    // constant or a procedure.
    if (explicit_check && option_explicit_ && !needs_no_declaration(name) && !vm.procedure_named(name) &&
        !refused_names_.contains(name)) {
        // The refusal is placed at the start of the statement being bound. A later use of the same
        // name returns early at the index lookup above, so the name is refused once per procedure.
        note_refusal(format_message(kNotDefined, name), binding_at_);
    }
    return i;
}

// Returns the variable the running frame's cell stands for: its own slot, a module slot, a Static
// or a caller's aliased variable. It is null when nothing runs or the running procedure has no
// index for the name. The lookup builds a std::string on every call.
vm::Slot* Vm::running_var(std::string_view name) const {
    if (!proc_ || !vars_) return nullptr;
    auto it = proc_->index.find(std::string(name));
    return it == proc_->index.end() ? nullptr : vars_[it->second].var;
}

// The running frame is tried first, so a local of a name hides a module variable of the same name.
vm::Slot* Vm::object_slot(const std::string& name) const {
    if (Slot* s = running_var(name)) return s;
    return const_cast<Slot*>(module_.find(name));
}

// The new ObjectRef is owned by the slot. Assigning the unique_ptr frees any object the slot held
// before, through ObjectDeleter.
void Vm::set_object(Slot& slot, ObjectRef ref) {
    slot.object = vm::ObjectPtr(new ObjectRef(std::move(ref)));
    // The name now means the object, whatever value it held before.
    slot.defined = false;
    // Skipped when the value is already empty, which saves a write. Together with `defined =
    // false`, find_var now returns nullptr for this name's value.
    if (!slot.value.is_empty()) slot.value = Variant();
}

// Defined here, where ObjectRef is a complete type, so frame.h can hold ObjectPtr with only a
// forward declaration.
void vm::ObjectDeleter::operator()(ObjectRef* object) const { delete object; }

// Searched in order: the running frame, then the entry variables, then the module. A name in the
// running frame that is undefined returns nullptr without falling through, so it hides outer
// variables of that name.
const Variant* Vm::find_var(std::string_view name) const {
    if (const Slot* s = running_var(name)) return s->defined ? &s->value : nullptr;
    for (const auto& [n, value] : entry_vars_)
        if (n == name) return &value;
    const Slot* s = module_.find(name);
    return s && s->defined ? &s->value : nullptr;
}

// When the running frame has no such name, the value goes to a module variable. Entry variables of
// that name are erased first, so find_var cannot find an older entry before the module slot.
void Vm::set_var(std::string_view name, Variant value) {
    Slot* s = running_var(name);
    if (!s) {
        std::erase_if(entry_vars_, [&](const auto& e) { return e.first == name; });
        s = &module_.slots[module_.add(std::string(name))];
    }
    // Marked defined after the move. A slot that a Set made into an object keeps its object here,
    // because only the value changes.
    s->value = std::move(value);
    s->defined = true;
}

// Slot::clear frees an owned value or object and leaves the slot undefined. Outside a running
// frame, the name is also dropped from the entry variables and cleared in the module, if the
// module has it.
void Vm::remove_var(std::string_view name) {
    if (Slot* s = running_var(name)) return s->clear();
    std::erase_if(entry_vars_, [&](const auto& e) { return e.first == name; });
    if (Slot* s = module_.find(name)) s->clear();
}

// ---------------------------------------------------------------- calls

namespace {

// Words a path may start with that name an object of the model.
bool is_root_word(std::string_view name) {
    // A path root counts as known if it is one of these words, or if unmodeled_object_name accepts
    // it. check_calls uses this for Path call sites.
    for (std::string_view k :
         {"range", "cells", "rows", "columns", "sheets", "worksheets", "activesheet", "union", "activecell",
          "selection", "thisworkbook", "activeworkbook", "application", "workbooks", "worksheetfunction"})
        if (k == name) return true;
    return unmodeled_object_name(name);
}

// VBA's own functions that the dialect does not have, as VBA spells them.
// clang-format off
constexpr std::string_view kVbaLacking[] = {
    "Array", "AscB", "AscW", "Atn", "CallByName", "Choose", "ChrB", "ChrW", "Cos", "CreateObject", "CurDir", "CVar",
    "CVErr", "DateAdd", "DateDiff", "DatePart", "DateSerial", "DateValue", "Day", "Dir", "Environ", "EOF", "Error",
    "FileDateTime", "FileLen", "Filter", "FormatCurrency", "FormatDateTime", "FormatNumber", "FormatPercent",
    "FreeFile", "GetAttr", "GetObject", "Hex", "Hour", "InputBox", "InStrB", "InStrRev", "IsDate", "IsError",
    "IsMissing", "IsObject", "LeftB", "LenB", "LOF", "MidB", "Minute", "Month", "MonthName", "Oct", "Partition",
    "QBColor", "RGB", "RightB", "Rnd", "Second", "Shell", "Sin", "Space", "StrComp", "StrConv", "String",
    "StrReverse", "Switch", "Tan", "Timer", "TimeSerial", "TimeValue", "Weekday", "WeekdayName", "Year"};
// clang-format on
constexpr std::string_view kVbaBuiltinLacking = "{} is a VBA built-in function that this dialect lacks";
// Used only for a Value call of "msgbox" that nothing else defines: reading an answer from it is
// refused with this message.
constexpr std::string_view kMsgBoxAnswer =
    "MsgBox is a statement here and its answer cannot be read: write MsgBox \"...\" on a line of its own, and give "
    "the macro the answer it should act on (ans = vbYes)";

// Both placeholders take the upper-case function name: once for the member as written, and once
// inside the example formula.
constexpr std::string_view kWsfInCell =
    "WorksheetFunction.{} is not supported: write the formula in a cell and read its value, Range(\"Z1\").Formula "
    "= \"={}(...)\" then x = Range(\"Z1\").Value";
constexpr std::string_view kWsfInstead =
    "WorksheetFunction.{} is not supported, and no worksheet function of that name is: in a cell formula write {}";
constexpr std::string_view kWsfNowhere =
    "WorksheetFunction.{} is not supported, and no worksheet function of that name is: the README lists what to "
    "write instead";
// The first placeholder is the name as the macro spelled it; the second is WorksheetFunction's own
// spelling, which wsf_member returns.
constexpr std::string_view kApplicationWsf = "Application.{} is not supported: write WorksheetFunction.{}(...)";
// Three placeholders: the spelled name twice, then the upper-case name for the example formula.
constexpr std::string_view kApplicationInCell =
    "Application.{} is not supported, and WorksheetFunction has no {}: write the formula in a cell and read its "
    "value, Range(\"Z1\").Formula = \"={}(...)\" then x = Range(\"Z1\").Value";
constexpr std::string_view kApplicationInstead =
    "Application.{} is not supported, and no worksheet function of that name is: in a cell formula write {}";
constexpr std::string_view kApplicationNowhere =
    "Application.{} is not supported, and no worksheet function of that name is: the README lists what to write "
    "instead";

// The refusal of WorksheetFunction.`member` (lower case) when WorksheetFunction
// lacks it: through a cell formula when the engine has the function.
std::optional<std::string> wsf_refusal(std::string_view member) {
    // nullopt means WorksheetFunction has the member and nothing is refused. Otherwise the message
    // depends on the formula engine: it has the function (use a cell formula), it names a
    // substitute (use that), or neither.
    if (vm::wsf_member(member)) return std::nullopt;
    const std::string upper = text::to_upper(member);
    // Functions of the formula engine are looked up by their upper-case name.
    if (eval::find_function(upper)) return format_message(kWsfInCell, upper, upper);
    if (auto instead = eval::instead_of(upper); !instead.empty()) return format_message(kWsfInstead, upper, instead);
    return format_message(kWsfNowhere, upper);
}

// The refusal of Application.`spelled`(...), a worksheet function called
// through the application, which the dialect reaches as WorksheetFunction.
std::string application_refusal(std::string_view spelled) {
    // A name that WorksheetFunction has gets the advice to call it there instead. Only when it
    // lacks the name does the same three-way choice as wsf_refusal follow, keyed on the upper-case
    // name.
    const std::string lower = text::to_lower(spelled);
    if (auto shown = vm::wsf_member(lower)) return format_message(kApplicationWsf, spelled, *shown);
    const std::string upper = text::to_upper(spelled);
    if (eval::find_function(upper)) return format_message(kApplicationInCell, spelled, spelled, upper);
    if (auto instead = eval::instead_of(upper); !instead.empty())
        return format_message(kApplicationInstead, spelled, instead);
    return format_message(kApplicationNowhere, spelled);
}

// The refusal of a call of a name nothing defines: a VBA built-in the
// dialect lacks says so.
std::string not_defined(const std::string& name) {
    // A call written through the application has the kApplicationCall prefix in its name.
    // Everything after the prefix is passed on as the macro spelled it.
    if (name.starts_with(parser::kApplicationCall))
        return application_refusal(name.substr(parser::kApplicationCall.size()));
    // Names here are lower case, while kVbaLacking is spelled as VBA writes it. Each letter of the
    // spelled name is lowered by OR-ing 0x20: 'I' (0x49) becomes 'i' (0x69), so "instrb" matches
    // "InStrB". The sizes are compared first, so std::equal never reads past the end of `spelled`.
    for (std::string_view spelled : kVbaLacking)
        if (spelled.size() == name.size() &&
            std::equal(name.begin(), name.end(), spelled.begin(), [](char a, char b) { return a == (b | 0x20); }))
            return format_message(kVbaBuiltinLacking, spelled);
    // Any other name falls back to the plain message that the Sub or Function is not defined.
    return format_message(vm::kSubNotDefined, name);
}

// Why a call of `proc` with these arguments cannot bind to its parameters,
// if it cannot: a parameter neither Optional nor given, more arguments than
// parameters, or a name no parameter has.
std::optional<std::string> arity_fault(const vm::Proc& proc, size_t argc, const Stmt::Call* call) {
    // Example with parameters (a, Optional b, ParamArray rest): param_array is true and fixed is
    // 2. One positional argument marks `given` as [true, false], and b is Optional, so the call
    // binds. Four positional arguments also bind, because the ParamArray takes the last two.
    // Without the ParamArray, a third argument returns kWrongArgCount.
    const std::vector<Param>& params = *proc.params;
    const bool param_array = !params.empty() && params.back().is_param_array;
    const size_t fixed = params.size() - (param_array ? 1 : 0);
    std::vector<bool> given(fixed, false);
    for (size_t i = 0; i < argc; ++i) {
        // Named and omitted arguments are known only when the Stmt::Call is given. Value calls
        // pass nullptr, so all of their arguments count as positional and present.
        const bool named = call && i < call->arg_names.size() && !call->arg_names[i].empty();
        const bool omitted = call && i < call->omitted.size() && call->omitted[i];
        if (named) {
            const std::string& name = call->arg_names[i];
            auto at = std::ranges::find_if(params, [&](const Param& p) { return p.name == name; });
            // Naming the ParamArray is refused like a name no parameter has. Every other parameter
            // comes before a trailing ParamArray, so the index below is always less than `fixed`.
            if (at == params.end() || at->is_param_array) return format_message(vm::kNamedArgNotFound, name);
            given[static_cast<size_t>(at - params.begin())] = true;
        } else if (i < fixed) {
            // A positional argument left out, as in F(1, , 3), leaves its parameter not given. The
            // check below then requires that parameter to be Optional.
            given[i] = !omitted;
        } else if (!param_array) {
            return format_message(kWrongArgCount, proc.name);
        }
    }
    // A missing parameter that is not Optional is refused even when the call has too few arguments
    // overall, so both cases give kArgNotOptional.
    for (size_t k = 0; k < fixed; ++k)
        if (!given[k] && !params[k].is_optional) return format_message(kArgNotOptional, proc.name);
    return std::nullopt;
}

}  // namespace

// If the name was not a plain use before this call, the insertion that resolve makes is undone. In
// that case `a(1)` alone does not make `a` count as a variable in check_calls, which then relies
// on a declaration of `a`.
uint32_t Vm::Loader::resolve_indexed(const std::string& name) {
    // An indexed name is an array (or a call); it is no plain use of the name.
    const bool used = plain_uses_.contains(name);
    const uint32_t i = resolve(name);
    if (!used) plain_uses_.erase(name);
    note_call(name, CallSite::Kind::Indexed, 0);
    return i;
}

// Roots written without arguments are skipped. check_calls later tests a noted root against the
// path words, the built-ins and the procedures.
void Vm::Loader::note_path(const std::vector<ObjStep>& steps) {
    // Only a root called with arguments reads as a call: Worksheet(1).Range(...).
    if (!steps.empty() && steps[0].called) note_call(steps[0].name, CallSite::Kind::Path, steps[0].args.size());
}

// Keeps a pointer to the name inside the loaded tree, not a copy. The tree outlives call_sites_,
// which bind_proc clears for each procedure.
void Vm::Loader::note_call(const std::string& name, CallSite::Kind kind, size_t argc, const Stmt::Call* call) {
    call_sites_.push_back(CallSite{&name, binding_at_, kind, argc, call});
}

// Runs right after bind_proc of the same procedure. It reads the call sites, plain uses, labels
// and jumps that the bind gathered, all of which the next bind_proc clears.
void Vm::Loader::check_calls(const Proc& proc) {
    auto refuse = [&](std::string message, const CallSite& c) { note_refusal(std::move(message), c.at, &proc); };
    auto is_declared = [&](const std::string& name) {
        // Declared means declared in this procedure (a parameter, local, result or module variable
        // it uses) or present as a module variable at all.
        if (auto it = proc.index.find(name); it != proc.index.end() && proc.declared.contains(it->second)) return true;
        return vm.module_.index.contains(name);
    };
    auto is_variable = [&](const std::string& name) { return is_declared(name) || plain_uses_.contains(name); };
    // A GoTo reaches any label of its procedure, in a block or not.
    for (const CallSite& j : jumps_)
        if (!labels_.contains(*j.name)) refuse(format_message(kLabelNotDefined, *j.name), j);
    for (const CallSite& c : call_sites_) {
        const std::string& name = *c.name;
        // Names the parser has already refused are skipped, so one mistake does not give two
        // messages.
        if (refused_names_.contains(name)) continue;
        using enum CallSite::Kind;
        // Assigned sites are only evidence for the Bare check below, and have nothing of their own
        // to check.
        if (c.kind == Assigned) continue;
        // A Bare site is noted only for another Function's name. It is accepted when the procedure
        // declares the name or assigns to it anywhere, earlier or later, because then it is the
        // procedure's own variable.
        if (c.kind == Bare) {
            // A read of a Function's name outside it: VBA calls it, the dialect does not (a
            // name the procedure assigns is its own variable).
            auto assigned = [&](const CallSite& a) { return a.kind == Assigned && *a.name == name; };
            if (!is_declared(name) && std::ranges::none_of(call_sites_, assigned))
                refuse(format_message(kFunctionWithoutParens, name, name), c);
            continue;
        }
        // A Call statement may reach a Sub or a Function, while a value call reaches only
        // Functions. So a Sub read as a value leaves target null here and is caught further down.
        const Proc* target = c.kind == Statement ? vm.procedure_named(name) : vm.function_named(name);
        // Only direct calls are checked for arity. Indexed and Path sites that name a Function are
        // accepted by the next line without a count check.
        if (target && c.kind != Indexed && c.kind != Path) {
            if (auto fault = arity_fault(*target, c.argc, c.call)) refuse(*fault, c);
            continue;
        }
        if (is_variable(name) || target) continue;
        // A name that is a procedure but no target is a Sub read as a value. Any other kind of
        // site with that name is accepted.
        if (vm.procedure_named(name)) {
            // A Sub gives no value to read.
            if (c.kind == Value) refuse(format_message(kSubInExpression, name), c);
            continue;
        }
        bool known = false;
        switch (c.kind) {
            case Value:
                // The four-character "wsf_" prefix is dropped to get the member's name. `continue`
                // skips the general refusal below whether or not wsf_refusal returned a message.
                if (name.starts_with("wsf_")) {
                    if (auto refused = wsf_refusal(std::string_view(name).substr(4))) refuse(std::move(*refused), c);
                    continue;
                }
                known = vm::find_builtin(name) || vm::find_bare_builtin(name);
                break;
            // c.call is always set for Statement sites, because bind_stmt passes the statement. A
            // built-in called with named arguments is not known here and is refused.
            case Statement:
                // As run_call runs them: Calculate only as a line of its own.
                known = (c.call->bare &&
                         (name == "calculate" || name == "application.calculate" || name == "range.calculate")) ||
                        std::ranges::find(vm::kNoOpStatements, name) != std::end(vm::kNoOpStatements) ||
                        (vm::find_builtin(name) && c.call->arg_names.empty());
                break;
            case Indexed:
            case Bare:
            case Assigned: break;
            // A path root is known if it is a model word or a built-in. A root that is a variable
            // or a procedure has already passed above.
            case Path: known = is_root_word(name) || vm::find_builtin(name); break;
        }
        // Every site that is still unknown is refused once, with a message chosen by not_defined.
        if (!known) refuse(c.kind == Value && name == "msgbox" ? std::string(kMsgBoxAnswer) : not_defined(name), c);
    }
}

// ---------------------------------------------------------------- binding

Result<void> Vm::load_program(const Program& program) {
    // A Loader lives only for this load. Its error position is copied out even when the load
    // succeeds.
    refused_ = false;
    Loader loader(*this, program.option_explicit);
    auto loaded = loader.load(program);
    load_error_at_ = loader.load_error_at_;
    return loaded;
}

Result<void> Vm::Loader::load(const Program& program) {
    // Own copies: binding writes slot numbers into the tree, and the
    // program may be run by another Vm too. Two procedures of one name
    // leave no way to tell which one a call means.
    vm.loaded_.functions.clear();
    vm.loaded_.subs.clear();
    // A Function and a Sub cannot share a name either, because both maps are checked. On a clash,
    // both maps are emptied and rebound, which leaves procedure_named finding nothing. The load
    // then returns at once, before the module variables or any body is bound.
    auto ambiguous = [&](const std::string& proc) {
        if (!vm.loaded_.functions.contains(proc) && !vm.loaded_.subs.contains(proc)) return false;
        load_error_ = format_message(kAmbiguousName, proc);
        // Nothing of the refused program stays callable.
        vm.loaded_.functions.clear();
        vm.loaded_.subs.clear();
        bind_procedures();
        return true;
    };
    for (const FuncDef& f : program.functions) {
        if (ambiguous(f.name)) return fail(load_error_);
        // deep_copy gives the Vm its own tree, into which binding writes slot numbers.
        vm.loaded_.functions.emplace(f.name, deep_copy(f));
    }
    for (const SubDef& s : program.subs) {
        if (ambiguous(s.name)) return fail(load_error_);
        vm.loaded_.subs.emplace(s.name, deep_copy(s));
    }
    // A later Type of the same name replaces an earlier one. This load does not clear user_types.
    for (const TypeDef& t : program.types) vm.loaded_.user_types.insert_or_assign(t.name, t.fields);
    // These names are skipped both by the Option Explicit check in resolve and by check_calls.
    refused_names_.insert(program.refused_names.begin(), program.refused_names.end());
    vm.loaded_.module_warnings.clear();
    vm.loaded_.passed.clear();
    for (const Warning& w : program.warnings) vm.loaded_.module_warnings.push_back(SkipNote{w.span, w.message});
    vm.loaded_.skipped.clear();
    vm.loaded_.skipped_ran.clear();
    // The Static values of the procedures of the same text, by procedure:
    // its layout is the same again. Another text starts the module's
    // variables afresh.
    std::unordered_map<std::string, std::pair<uint32_t, std::unique_ptr<Slot[]>>> statics;
    // Only with the same text is each procedure's layout the same again. A different text forgets
    // the module's declarations, and the old procedures' Statics are not carried over.
    if (program.text == vm.module_.text) {
        for (auto& proc : vm.loaded_.procs)
            if (proc->static_count)
                statics.emplace(proc->name, std::pair{proc->static_count, std::move(proc->statics)});
    } else {
        vm.module_.forget_declared();
        vm.module_.text = program.text;
    }
    // Declared before bind_program, so resolve already finds module names when the bodies are
    // bound.
    declare_module_vars(program.variables);
    bind_program();
    for (auto& proc : vm.loaded_.procs) {
        auto it = statics.find(proc->name);
        // Values are restored by procedure name only when the number of Statics matches. A
        // procedure that had 2 Statics and now has 3 starts them all afresh.
        if (it == statics.end() || it->second.first != proc->static_count) continue;
        for (uint32_t i = 0; i < proc->static_count; ++i) {
            // lay_out_frame has already pointed the frame entries at the new statics array, so
            // moving into it puts the values where the calls will read them.
            Slot& from = it->second.second[i];
            Slot& to = proc->statics[i];
            to.value = std::move(from.value);
            to.defined = from.defined;
            to.object = std::move(from.object);
        }
    }
    // Every refused line at once, the parser's and the loader's, in the
    // order of the text. A refusal with no one place stands alone, unless
    // the parser refused lines: it may follow from those.
    if (!program.refusals.empty()) {
        // The loader's refusals so far may include a message with no place, set directly in
        // load_error_. If the loader has no refusal with a place, that message is dropped, since
        // it may follow from the parser's refusals.
        if (refusals_.empty()) load_error_.clear();
        refusals_.insert(refusals_.end(), program.refusals.begin(), program.refusals.end());
    }
    // A single loader refusal stays as it is in load_error_. Two or more, or any from the parser,
    // are sorted by place, capped at kMaxRefusals, joined into one message, and placed at the
    // first of them.
    if (refusals_.size() > 1 || !program.refusals.empty()) {
        parser::order_refusals(refusals_);
        if (refusals_.size() > parser::kMaxRefusals) refusals_.resize(parser::kMaxRefusals);
        load_error_ = parser::join_refusals(refusals_, program.text);
        load_error_at_ = refusals_[0].at;
    }
    if (!load_error_.empty()) return fail(load_error_);
    return {};
}

void Vm::Loader::note_refusal(std::string message, uint32_t at, const Proc* in) {
    // A name refused in a procedure is refused where that procedure first
    // uses it.
    if (!in) in = binding_;
    // The same message in the same procedure is noted once, even when several sites raise it.
    for (size_t i = 0; i < refusals_.size(); ++i)
        if (refusals_[i].message == message && refused_in_[i] == in) return;
    if (refusals_.size() >= parser::kMaxRefusals) return;
    // The first refusal sets both the load error and its place, and is also kept in refusals_ for
    // a later join.
    if (load_error_.empty()) {
        load_error_ = message;
        load_error_at_ = at;
    } else if (refusals_.empty()) {
        // Example: collect_declared sets kTypeNotDefined directly, so load_error_ is not empty
        // while refusals_ is. Every later refusal then returns here, and the type message is
        // reported alone.
        return;  // refused already with no one place: that message stands alone
    }
    refused_in_.push_back(in);
    refusals_.push_back(Refusal{std::move(message), at});
}

// Frame indices are laid out in this order: the parameters in order, then the Function's result,
// then the locals that collect_declared finds. Names used later get their indices from resolve.
// Example: Function F(a, b) with Dim x gives a→0, b→1, F→2, x→3.
Vm::Proc Vm::Loader::make_proc(const std::vector<Param>& params, const Body& body, const std::string& name,
                               bool is_function, std::string_view result_type) {
    Proc p;
    p.params = &params;
    p.body = &body;
    p.name = name;
    p.is_function = is_function;
    // Decided here from the As clause only. collect_declared also sets it when the body Sets the
    // Function's name.
    p.returns_object = is_function && known_object_type(result_type);
    // Numbers bind to parameters of no type or of a numeric one.
    bool numeric = true;
    for (const Param& param : params) {
        // A parameter named twice keeps its first place.
        auto it = p.index.find(param.name);
        // A repeated parameter name reuses the first one's index. (a, a) gives param_slots [0, 0],
        // so params_first becomes false at k = 1.
        const uint32_t slot = it != p.index.end() ? it->second : add_index(p, param.name);
        p.param_slots.push_back(slot);
        if (param.is_param_array) p.plain_params = false;
        // An array or ParamArray parameter is typed Variant, whatever its As clause says.
        const vm::VarType type = param.is_param_array || param.is_array
                                     ? vm::VarType::Variant
                                     : vm::builtin_var_type(param.type_name).value_or(vm::VarType::Variant);
        p.param_types.push_back(type);
        p.param_fits.push_back(vm::whole_range(type));
        const vm::ParamObject takes = param_object(param);
        p.param_objects.push_back(takes);
        // Numbers never bind to a parameter typed as an object.
        numeric =
            numeric && type <= vm::VarType::Double && (takes == vm::ParamObject::None || takes == vm::ParamObject::Any);
        p.plain_types = p.plain_types && type == vm::VarType::Variant;
        // A parameter's declaration is never marked fixed; only its array flag is kept.
        p.declared.emplace(slot, Declared{type, param.is_array, false, {}});
    }
    // If a parameter has the Function's name, the result shares that parameter's index. emplace
    // then keeps the parameter's declaration, not the result type.
    if (is_function) {
        auto it = p.index.find(name);
        p.name_slot = it != p.index.end() ? it->second : add_index(p, name);
        p.result_type = vm::builtin_var_type(result_type).value_or(vm::VarType::Variant);
        p.declared.emplace(p.name_slot, Declared{p.result_type, false, false, {}});
    }
    // Run after the parameters and the result are laid out, so a Dim of one of their names does
    // not make a second index.
    collect_declared(p, body);
    for (size_t k = 0; k < p.param_slots.size(); ++k) p.params_first = p.params_first && p.param_slots[k] == k;
    // Computed after collect_declared, so a body that Sets the Function's name to an object rules
    // out num_call.
    p.num_call = is_function && !p.returns_object && p.plain_params && p.params_first && numeric &&
                 params.size() <= Exec::kMaxNumArgs;
    return p;
}

void Vm::Loader::collect_declared(Proc& proc, const Body& body) {
    // A name declared twice keeps its first declaration. A Static variable
    // is a local whose value waits in the procedure from call to call.
    bool in_static = false;
    auto declare = [&](const std::string& name, Declared d, bool scalar) {
        // A name already indexed keeps what it has, whether it is a parameter, the result or an
        // earlier Dim. A module variable's name is not indexed yet, so a Dim of it makes a local
        // that hides it.
        if (proc.index.contains(name)) return;
        // The check does not go through note_refusal, so the message has no place, and only the
        // first undefined type is kept.
        if (!d.user_type.empty() && !known_object_type(d.user_type) && !vm.loaded_.user_types.contains(d.user_type) &&
            load_error_.empty())
            load_error_ = format_message(kTypeNotDefined, d.user_type);
        const uint32_t slot = add_index(proc, name);
        proc.declared.emplace(slot, d);
        // The post-increment gives the first Static place 0, the next 1, and so on. A non-Static
        // local gets -1.
        proc.locals.push_back(
            vm::Local{slot, d.type, scalar, in_static ? static_cast<int32_t>(proc.static_count++) : -1});
    };
    auto type_of = [](const std::string& name) { return vm::builtin_var_type(name).value_or(vm::VarType::Variant); };
    auto visit = [&](auto& self, const Stmt& stmt) -> void {
        if (auto d = stmt.get_if<Stmt::DimScalar>()) {
            declare(d->name, Declared{type_of(d->type_name), false, false, {}}, true);
        } else if (auto c = stmt.get_if<Stmt::Assign>(); c && c->is_const) {
            declare(c->name, Declared{}, true);
        } else if (auto d = stmt.get_if<Stmt::DimArray>()) {
            // Fixed only with bounds: Dim a(10) is fixed, Dim a() is dynamic.
            declare(d->name, Declared{type_of(d->type_name), true, !d->bounds.empty(), {}}, false);
        } else if (auto d = stmt.get_if<Stmt::ReDim>()) {
            // ReDim sizes a module array again; any other name it makes local.
            if (!vm.module_.index.contains(d->name))
                declare(d->name, Declared{type_of(d->type_name), true, false, {}}, false);
        } else if (auto d = stmt.get_if<Stmt::DimAs>()) {
            // An As clause naming an object type or a user Type is kept as a name, and the
            // variable starts undefined because it is not scalar.
            declare(d->name, Declared{vm::VarType::Variant, false, false, d->type_name}, false);
        } else if (auto d = stmt.get_if<Stmt::DimArrayAs>()) {
            declare(d->name, Declared{vm::VarType::Variant, true, !d->bounds.empty(), d->type_name}, false);
        } else if (auto d = stmt.get_if<Stmt::DimList>()) {
            // in_static is set for the list's own declarators and reset after them. A Static
            // applies only to the names in its own statement.
            in_static = d->is_static;
            for (const Stmt& one : d->decls) self(self, one);
            in_static = false;
        } else if (auto set = stmt.get_if<Stmt::SetObject>()) {
            // This walk covers nested blocks too, so a Set of the result inside an If still marks
            // the Function as returning an object.
            if (proc.is_function && set->name == proc.name) proc.returns_object = true;
        } else if (auto b = stmt.get_if<Stmt::If>()) {
            for (const auto& s : b->then_body) self(self, s.stmt);
            for (const auto& s : b->else_body) self(self, s.stmt);
        } else if (auto b = stmt.get_if<Stmt::SelectCase>()) {
            for (const CaseClause& c : b->cases)
                for (const auto& s : c.body) self(self, s.stmt);
            for (const auto& s : b->else_body) self(self, s.stmt);
        } else {
            const Body* inner = nullptr;
            // Only these statement kinds hold bodies that are walked this way. Any other kind
            // declares nothing and is passed over.
            if (auto b = stmt.get_if<Stmt::For>()) inner = &b->body;
            if (auto b = stmt.get_if<Stmt::ForEach>()) inner = &b->body;
            if (auto b = stmt.get_if<Stmt::DoLoop>()) inner = &b->body;
            if (auto b = stmt.get_if<Stmt::WithSheet>()) inner = &b->body;
            if (auto b = stmt.get_if<Stmt::Block>()) inner = &b->body;
            if (auto b = stmt.get_if<Stmt::WithVar>()) inner = &b->body;
            if (inner)
                for (const auto& s : *inner) self(self, s.stmt);
        }
    };
    // Walks the whole body before any name is bound, so locals get their indices ahead of the
    // names that resolve meets.
    for (const auto& s : body) visit(visit, s.stmt);
}

// Runs after the body is bound, so entries covers every name. The statics array is allocated
// afresh, and load moves any saved values in afterward.
void Vm::Loader::lay_out_frame(Proc& proc) {
    proc.statics = proc.static_count ? std::make_unique<Slot[]>(proc.static_count) : nullptr;
    for (const vm::Local& l : proc.locals) {
        vm::FrameEntry& e = proc.entries[l.slot];
        // A Static entry points at its place in the procedure's statics, so all activations,
        // recursive ones included, share one Slot.
        if (l.static_at >= 0) {
            e.shared = &proc.statics[static_cast<size_t>(l.static_at)];
        } else if (l.scalar) {
            e.starts_defined = true;
            e.type = l.type;
        }
    }
    // Only a typed result starts defined: Function F() As Long starts its result at its type's
    // default, while an untyped one starts undefined.
    if (proc.is_function && proc.result_type != vm::VarType::Variant) {
        proc.entries[proc.name_slot].starts_defined = true;
        proc.entries[proc.name_slot].type = proc.result_type;
    }
    proc.plain_frame = true;
    proc.starts_defined.clear();
    // Example: Function F() As Long with Dim i As Integer and Static s gives starts_defined for F
    // and i. The entry for s is shared, so plain_frame is false.
    for (uint32_t i = 0; i < proc.frame_size(); ++i) {
        const vm::FrameEntry& e = proc.entries[i];
        proc.plain_frame = proc.plain_frame && !e.shared;
        if (e.starts_defined && !e.shared) proc.starts_defined.push_back({i, e.type});
    }
    proc.plain_start = proc.plain_frame && proc.starts_defined.empty();
}

void Vm::Loader::declare_module_vars(const Body& decls) {
    // Static, so the module procedure's params pointer stays valid after this function returns.
    static const std::vector<Param> kNoParams;
    // What each declarator declares, checked as a procedure's Dim is.
    auto declare = [&](const Stmt& d) {
        std::string name;
        Declared decl;
        auto type_of = [](const std::string& t) { return vm::builtin_var_type(t).value_or(vm::VarType::Variant); };
        if (auto x = d.get_if<Stmt::DimScalar>()) {
            name = x->name, decl.type = type_of(x->type_name);
        } else if (auto x = d.get_if<Stmt::DimArray>()) {
            name = x->name, decl = Declared{type_of(x->type_name), true, !x->bounds.empty(), {}};
        } else if (auto x = d.get_if<Stmt::DimAs>()) {
            name = x->name, decl.user_type = x->type_name;
        } else if (auto x = d.get_if<Stmt::DimArrayAs>()) {
            name = x->name, decl = Declared{vm::VarType::Variant, true, !x->bounds.empty(), x->type_name};
        } else if (auto x = d.get_if<Stmt::Assign>(); x && x->is_const) {
            // A constant takes its value at every load.
            vm.module_.declared.insert_or_assign(vm.module_.add(x->name), Declared{});
            return true;
        } else {
            return false;
        }
        // Handled as in collect_declared: the message has no place, and only the first one is
        // kept.
        if (!decl.user_type.empty() && !known_object_type(decl.user_type) &&
            !vm.loaded_.user_types.contains(decl.user_type) && load_error_.empty())
            load_error_ = format_message(kTypeNotDefined, decl.user_type);
        const uint32_t k = vm.module_.add(name);
        vm.module_.declared.insert_or_assign(k, decl);
        // A module variable keeps its value from run to run.
        return !vm.module_.slots[k].defined;
    };
    // Only the declarators that should run are kept. A Dim list is cut down to those, and a list
    // with none left is dropped.
    std::vector<SpannedStmt> fresh;
    for (const SpannedStmt& line : decls) {
        if (auto list = line.stmt.get_if<Stmt::DimList>()) {
            Stmt::DimList kept;
            for (const Stmt& d : list->decls)
                if (declare(d)) kept.decls.push_back(d);
            if (!kept.decls.empty()) fresh.push_back(SpannedStmt{Stmt{std::move(kept)}, line.span});
        } else if (declare(line.stmt)) {
            fresh.push_back(line);
        }
    }
    // The old module procedure points at the old decls, so it is dropped before they are replaced.
    vm.module_.proc.reset();
    vm.module_.decls = Body(std::move(fresh));
    // With nothing to run there is no module procedure, and bind_program binds and compiles
    // nothing for the module.
    if (vm.module_.decls.empty()) return;
    // Their statements run as a procedure whose every name is a module
    // variable.
    vm.module_.proc = std::make_unique<Proc>();
    vm.module_.proc->params = &kNoParams;
    vm.module_.proc->body = &vm.module_.decls;
    vm.module_.proc->name = "(module)";
}

// Keyed by the address of a FuncDef or SubDef in loaded_.functions or loaded_.subs. It returns
// nullptr for a definition that is not loaded.
const Vm::Proc* Vm::proc_for(const void* def) const {
    auto it = loaded_.proc_of.find(def);
    return it == loaded_.proc_of.end() ? nullptr : it->second;
}

// Each Proc points at params and a body inside loaded_.functions and loaded_.subs, so those maps
// must stay as they are while the Procs are used.
void Vm::Loader::bind_procedures() {
    vm.loaded_.procs.clear();
    vm.loaded_.proc_of.clear();
    vm.loaded_.function_procs.clear();
    vm.loaded_.sub_procs.clear();
    for (const auto& [name, f] : vm.loaded_.functions) {
        // Functions are made first, and each gets its result type from the definition's As clause.
        vm.loaded_.procs.push_back(std::make_unique<Proc>(make_proc(f.params, f.body, name, true, f.type_name)));
        vm.loaded_.function_procs[name] = vm.loaded_.procs.back().get();
        vm.loaded_.proc_of[&f] = vm.loaded_.procs.back().get();
    }
    for (const auto& [name, s] : vm.loaded_.subs) {
        vm.loaded_.procs.push_back(std::make_unique<Proc>(make_proc(s.params, s.body, name, false)));
        vm.loaded_.sub_procs[name] = vm.loaded_.procs.back().get();
        vm.loaded_.proc_of[&s] = vm.loaded_.procs.back().get();
    }
}

// Seeded with the module variables that already hold objects. Binding adds every name that a Set
// or For Each assigns.
void Vm::Loader::bind_program() {
    // Names that hold objects now, and those the program may Set.
    vm.loaded_.object_names.clear();
    for (size_t i = 0; i < vm.module_.slots.size(); ++i)
        if (vm.module_.slots[i].object) vm.loaded_.object_names.insert(vm.module_.names[i]);
    bind_procedures();
    // Every body is bound before any is compiled: the names Set anywhere are
    // known when assignments compile.
    for (const auto& proc : vm.loaded_.procs) {
        // Each procedure is checked right after its bind, while the per-procedure sets are still
        // filled. check_calls does not run for the module procedure.
        bind_proc(*proc);
        check_calls(*proc);
    }
    if (vm.module_.proc) bind_proc(*vm.module_.proc);
    // Compiled only after every body is bound, so object_names is complete when assignments
    // compile.
    for (const auto& proc : vm.loaded_.procs) compile_proc(*proc);
    if (vm.module_.proc) compile_proc(*vm.module_.proc);
}

void Vm::Loader::bind_proc(Proc& proc) {
    // The per-procedure sets are cleared here, so check_calls sees only this procedure's sites,
    // uses, labels and jumps.
    binding_ = &proc;
    call_sites_.clear();
    plain_uses_.clear();
    labels_.clear();
    jumps_.clear();
    for (const Param& p : *proc.params)
        if (p.default_value) bind_expr(*p.default_value);
    bind_body(*proc.body);
    // Runs after the body is bound, so a name first met while binding also gets a frame entry.
    lay_out_frame(proc);
    binding_ = nullptr;
}

void Vm::Loader::compile_proc(Proc& proc) {
    vm.compiling_ = &proc;
    // A name first met here gets a slot of its own, undefined at each call.
    binding_ = &proc;
    proc.code = Exec::compile_body(vm, *proc.body);
    proc.one_statement = proc.code.size() == 1;
    // holds_traps decides whether a call keeps the caller's error mode and label (Proc::traps).
    proc.traps = Exec::holds_traps(*proc.body);
    Exec::skip_needless_starts(proc);
    proc.defaults.clear();
    for (const Param& p : *proc.params)
        proc.defaults.push_back(p.default_value ? Exec::compile_expr(vm, *p.default_value) : vm::XCode{});
    vm.compiling_ = nullptr;
    binding_ = nullptr;
}

void Vm::Loader::bind_body(const Body& body) {
    for (const SpannedStmt& s : body) {
        // Set for each statement, so a refusal or call site noted while binding it is placed at
        // that statement's start. A nested body sets it again for each of its own lines.
        binding_at_ = s.span.start;
        bind_stmt(s.stmt);
    }
}

void Vm::Loader::bind_object(const ObjectExpr& object) {
    std::visit(
        [&](const auto& o) {
            using T = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<T, ObjectExpr::Var>) {
                // Object words take no index, so ActiveSheet in a Set adds no variable to the
                // frame.
                if (!is_object_word(o.name)) o.slot = resolve(o.name);
            } else if constexpr (std::is_same_v<T, ObjectExpr::Union>) {
                for (const ObjectExpr& p : o.parts) bind_object(p);
            } else if constexpr (std::is_same_v<T, ObjectExpr::Areas>) {
                if (o.base) bind_object(*o.base);
                if (o.index) bind_expr(*o.index);
            } else if constexpr (std::is_same_v<T, ObjectExpr::SpecialCellsVisible>) {
                if (o.base) bind_object(*o.base);
            } else if constexpr (std::is_same_v<T, ObjectExpr::Path>) {
                // A literal Range needs no binding and falls through to no branch. Every other
                // unhandled kind fails the static_assert.
                note_path(o.steps);
                for (const ObjStep& st : o.steps) bind_list(st.args);
            } else if constexpr (!std::is_same_v<T, ObjectExpr::Range>) {
                static_assert(always_false<T>, "an object kind the loader does not bind");
            }
        },
        object.node);
}

void Vm::Loader::bind_opt(const Box<Expr>& expr) {
    if (expr) bind_expr(*expr);
}

void Vm::Loader::bind_list(const std::vector<Expr>& exprs) {
    for (const Expr& e : exprs) bind_expr(e);
}

void Vm::Loader::bind_expr(const Expr& expr) {
    std::visit(
        [&](const auto& e) {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, Expr::Var>) {
                // Every Var takes an index, even a Function's name. A Bare site is noted only for
                // another Function, because inside its own body the name is the result.
                e.slot = resolve(e.name);
                if (binding_->name != e.name && vm.function_named(e.name)) note_call(e.name, CallSite::Kind::Bare, 0);
            } else if constexpr (std::is_same_v<T, Expr::Binary>) {
                bind_opt(e.lhs), bind_opt(e.rhs);
            } else if constexpr (std::is_same_v<T, Expr::Neg> || std::is_same_v<T, Expr::Not>) {
                bind_opt(e.operand);
            } else if constexpr (std::is_same_v<T, Expr::CellsValue>) {
                bind_opt(e.row), bind_opt(e.col);
            } else if constexpr (std::is_same_v<T, Expr::Call>) {
                // A Function's name is no variable; any other name called
                // with arguments is an array or fails as an unknown function.
                if (!vm.function_named(e.name)) e.slot = resolve(e.name, false);
                note_call(e.name, CallSite::Kind::Value, e.args.size());
                bind_list(e.args);
            } else if constexpr (std::is_same_v<T, Expr::RangeValue>) {
                bind_range(e.addr, e.range);
            } else if constexpr (std::is_same_v<T, Expr::RangeOffsetValue>) {
                bind_cell(e.addr, e.range);
                bind_opt(e.row_offset), bind_opt(e.col_offset);
            } else if constexpr (std::is_same_v<T, Expr::CellsFind>) {
                bind_opt(e.what);
            } else if constexpr (std::is_same_v<T, Expr::SheetCellsValue>) {
                bind_opt(e.sheet), bind_opt(e.row), bind_opt(e.col);
            } else if constexpr (std::is_same_v<T, Expr::SheetRangeValue>) {
                bind_range(e.addr, e.range);
                bind_opt(e.sheet);
            } else if constexpr (std::is_same_v<T, Expr::WorkbookSheet>) {
                bind_opt(e.workbook), bind_opt(e.sheet);
            } else if constexpr (std::is_same_v<T, Expr::CellsEndPosition>) {
                bind_opt(e.row), bind_opt(e.col);
            } else if constexpr (std::is_same_v<T, Expr::SheetVar>) {
                // Each of these reads a variable, so the variable takes an index like a plain
                // name.
                e.slot = resolve(e.var);
            } else if constexpr (std::is_same_v<T, Expr::Field>) {
                e.slot = resolve(e.var);
            } else if constexpr (std::is_same_v<T, Expr::MemberPath>) {
                e.slot = resolve(e.root);
            } else if constexpr (std::is_same_v<T, Expr::IndexedField>) {
                // resolve_indexed leaves the name's plain-use record as it was, and notes an
                // Indexed site for check_calls.
                e.slot = resolve_indexed(e.name);
                bind_list(e.args);
            } else if constexpr (std::is_same_v<T, Expr::ObjPath>) {
                note_path(e.steps);
                for (const ObjStep& st : e.steps) bind_list(st.args);
            } else {
                static_assert(binds_nothing_expr<T>, "an expression kind the loader does not bind");
            }
        },
        expr.node);
}

void Vm::Loader::bind_stmt(const Stmt& stmt) {
    std::visit(
        [&](const auto& s) {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, Stmt::Assign>) {
                // An assignment to another Function's name is noted as Assigned, which lets a Bare
                // read of that name count as a variable.
                s.slot = resolve(s.name);
                if (binding_->name != s.name && vm.function_named(s.name))
                    note_call(s.name, CallSite::Kind::Assigned, 0);
                bind_opt(s.value);
            } else if constexpr (std::is_same_v<T, Stmt::CellWrite>) {
                bind_opt(s.row), bind_opt(s.col), bind_opt(s.value);
            } else if constexpr (std::is_same_v<T, Stmt::ApplicationSet>) {
                bind_opt(s.value);
            } else if constexpr (std::is_same_v<T, Stmt::RangeWrite>) {
                bind_range(s.addr, s.range);
                bind_opt(s.value);
            } else if constexpr (std::is_same_v<T, Stmt::VarCopy>) {
                s.slot = resolve(s.var);
            } else if constexpr (std::is_same_v<T, Stmt::SetObject>) {
                s.slot = resolve(s.name);
                // Added during binding, so every procedure compiled later knows this name may hold
                // an object.
                vm.loaded_.object_names.insert(s.name);
                bind_object(s.object);
            } else if constexpr (std::is_same_v<T, Stmt::ObjCall>) {
                note_path(s.steps);
                for (const ObjStep& st : s.steps) bind_list(st.args);
                for (const MethodArg& a : s.args) bind_list(a.value);
                bind_opt(s.value);
            } else if constexpr (std::is_same_v<T, Stmt::SheetPaste> || std::is_same_v<T, Stmt::SheetDelete>) {
                bind_opt(s.sheet);
            } else if constexpr (std::is_same_v<T, Stmt::SheetProtect>) {
                bind_opt(s.sheet), bind_opt(s.user_interface_only), bind_opt(s.password);
            } else if constexpr (std::is_same_v<T, Stmt::RangeOffsetWrite>) {
                bind_cell(s.addr, s.range);
                bind_opt(s.row_offset), bind_opt(s.col_offset), bind_opt(s.value);
            } else if constexpr (std::is_same_v<T, Stmt::SheetCellWrite>) {
                bind_opt(s.sheet), bind_opt(s.row), bind_opt(s.col), bind_opt(s.value);
            } else if constexpr (std::is_same_v<T, Stmt::SheetRangeWrite>) {
                bind_range(s.addr, s.range);
                bind_opt(s.sheet), bind_opt(s.value);
            } else if constexpr (std::is_same_v<T, Stmt::WithSheet> || std::is_same_v<T, Stmt::Block> ||
                                 std::is_same_v<T, Stmt::WithVar>) {
                bind_body(s.body);
            } else if constexpr (std::is_same_v<T, Stmt::For>) {
                s.slot = resolve(s.var);
                bind_opt(s.start), bind_opt(s.end), bind_opt(s.step);
                bind_body(s.body);
            } else if constexpr (std::is_same_v<T, Stmt::ForEach>) {
                s.slot = resolve(s.var);
                // The loop variable may hold a cell object, so it is added to the names that may
                // hold objects.
                vm.loaded_.object_names.insert(s.var);
                note_path(s.path);
                for (const ObjStep& st : s.path) bind_list(st.args);
                // The collection is bound like an address literal. A collection that does not
                // parse leaves the range empty.
                bind_range(s.collection, s.range);
                bind_body(s.body);
            } else if constexpr (std::is_same_v<T, Stmt::If>) {
                bind_opt(s.cond);
                bind_body(s.then_body);
                bind_body(s.else_body);
            } else if constexpr (std::is_same_v<T, Stmt::DoLoop>) {
                if (s.pre_cond) bind_opt(s.pre_cond->cond);
                if (s.post_cond) bind_opt(s.post_cond->cond);
                bind_body(s.body);
            } else if constexpr (std::is_same_v<T, Stmt::SelectCase>) {
                bind_opt(s.subject);
                for (const CaseClause& c : s.cases) {
                    for (const CaseMatch& m : c.matches) {
                        if (auto v = m.get_if<CaseMatch::Value>()) bind_opt(v->value);
                        if (auto r = m.get_if<CaseMatch::Range>()) bind_opt(r->low), bind_opt(r->high);
                        if (auto i = m.get_if<CaseMatch::Is>()) bind_opt(i->value);
                    }
                    bind_body(c.body);
                }
                bind_body(s.else_body);
            } else if constexpr (std::is_same_v<T, Stmt::Call>) {
                // The statement itself is kept with the site, so arity_fault and check_calls can
                // read its named and omitted arguments.
                note_call(s.name, CallSite::Kind::Statement, s.args.size(), &s);
                bind_list(s.args);
            } else if constexpr (std::is_same_v<T, Stmt::DimArray> || std::is_same_v<T, Stmt::ReDim> ||
                                 std::is_same_v<T, Stmt::DimArrayAs>) {
                s.slot = resolve(s.name);
                bind_list(s.bounds);
            } else if constexpr (std::is_same_v<T, Stmt::IndexAssign>) {
                s.slot = resolve_indexed(s.name);
                bind_list(s.indices);
                bind_opt(s.value);
            } else if constexpr (std::is_same_v<T, Stmt::MsgBox>) {
                bind_opt(s.prompt);
            } else if constexpr (std::is_same_v<T, Stmt::FieldAssign>) {
                s.slot = resolve(s.var);
                bind_opt(s.value);
            } else if constexpr (std::is_same_v<T, Stmt::DimAs> || std::is_same_v<T, Stmt::DimScalar>) {
                s.slot = resolve(s.name);
            } else if constexpr (std::is_same_v<T, Stmt::ErrRaise>) {
                bind_opt(s.number), bind_opt(s.source), bind_opt(s.description);
            } else if constexpr (std::is_same_v<T, Stmt::Erase>) {
                // Cleared first, so binding the same tree again does not append a second set of
                // slots.
                s.slots.clear();
                for (const std::string& name : s.names) s.slots.push_back(resolve(name));
            } else if constexpr (std::is_same_v<T, Stmt::DimList>) {
                // Each declarator is bound through bind_stmt, not bind_body, so binding_at_ stays
                // at the list's own line.
                for (const Stmt& d : s.decls) bind_stmt(d);
            } else if constexpr (std::is_same_v<T, Stmt::MemberPathAssign>) {
                s.slot = resolve(s.root);
                bind_opt(s.value);
            } else if constexpr (std::is_same_v<T, Stmt::IndexedFieldAssign>) {
                s.slot = resolve_indexed(s.name);
                bind_list(s.indices);
                bind_opt(s.value);
            } else if constexpr (std::is_same_v<T, Stmt::Label>) {
                // Labels are gathered for the whole procedure and compared against jumps_ only
                // after the body is bound.
                labels_.insert(s.name);
            } else if constexpr (std::is_same_v<T, Stmt::GoTo>) {
                // The label's name in the tree is kept by pointer, and the Kind value is not read
                // for jumps.
                jumps_.push_back(CallSite{&s.label, binding_at_, CallSite::Kind::Statement, 0, nullptr});
            } else {
                static_assert(binds_nothing_stmt<T>, "a statement kind the loader does not bind");
            }
        },
        stmt.node);
}

}  // namespace morvane
