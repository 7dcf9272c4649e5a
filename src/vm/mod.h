// The macro interpreter. `Vm` owns the workbook (workbook.h) and the macro
// state that persists between runs (variables, object variables,
// procedures, Types, the error, jump and exit state). Its members are
// defined by unit: run.cpp (procedures and run control), load.cpp (the
// variables seen by name; Loader, load.h, binds names to slots, then
// compiles bodies), compile.cpp and the exec units (the compiled form of
// bodies and of every expression: exec.cpp the check points,
// exec_expressions.cpp, exec_calls.cpp and exec_statements.cpp), stmt.cpp
// (the statement dispatcher, variables, arrays), stmt_cells.cpp (cell,
// range and sheet statements), expr.cpp (evaluation), builtins.cpp (VBA
// built-in functions), objects.cpp (range and sheet resolution),
// formulas.cpp (cell formulas). Nested structs, each in a header that only
// the units using it include, hold the rest: the views Statements
// (statements.h: the dispatcher's other arms, in stmt.cpp, records.cpp,
// stmt_sheets.cpp, objects.cpp), Paths (paths.h: object-model paths) and
// Clipboard (clipboard.h: copy and paste), and Reads (reads.h: the reads
// compiled nodes run, expr.cpp). The inline bodies of variable stores, of
// opening and closing frames and of the check points are in slots.h, which
// only the units that run them include; what object variables refer to is
// in objects.h, the module's variables in module_vars.h, what a load leaves
// in loaded.h (and a Dim's default value in module_vars.h), the Err object
// and the pending jump in error_state.h.
//
// Each procedure activation has a frame of its own (frame.h): a loaded
// program binds every name of a body to an index of its procedure's frame,
// so the hot path indexes an array instead of hashing a name. A name is
// the procedure's parameter or local first, then a module variable (Dim,
// Private or Public at module level, or one set from outside), else an
// undeclared local of that procedure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "parser/ast.h"
#include "types/result.h"
#include "types/variant.h"
#include "types/work_budget.h"
#include "vm/code.h"
#include "vm/error_state.h"
#include "vm/frame.h"
#include "vm/loaded.h"
#include "vm/module_vars.h"
#include "vm/objects.h"
#include "workbook/areas.h"
#include "values/num.h"
#include "values/var_type.h"
#include "workbook/paste.h"
#include "workbook/sheet_rows.h"
#include "workbook/workbook.h"

namespace morvane {

namespace vm {
struct Builtin;
struct WsfArg;
}  // namespace vm

class Vm {
public:
    // Largest number of nested procedure activations; one more fails with
    // "Out of stack space".
    static constexpr uint32_t kMaxCallDepth = 2000;
    // Largest array a Dim or ReDim may create.
    static constexpr uint64_t kMaxArrayLen = 10'000'000;
    static constexpr std::string_view kMultiDim =
        "an array with two indexes is not supported: arrays have one dimension, and a range read into a variable "
        "is a list of its cells row by row from 1 (v((i - 1) * columns + j) for v(i, j))";

    // One empty active sheet, "sheet1", automatic calculation.
    Vm();
    ~Vm();
    Vm(const Vm&) = delete;
    Vm& operator=(const Vm&) = delete;

    // ------------------------------------------------ the workbook
    const Workbook& workbook() const { return book_; }
    std::vector<std::string> sheet_names() const { return book_.sheet_names(); }
    void ensure_sheet(std::string_view name) { book_.ensure_sheet(name); }
    Result<void> set_active_sheet(std::string_view name) { return book_.set_active_sheet(name); }
    const std::string& active_sheet() const { return book_.active_sheet(); }
    const CellMap* get_sheet_cells(std::string_view name) const { return book_.get_sheet_cells(name); }
    void keep_only_sheets(const std::vector<std::string>& keys) { book_.keep_only(keys); }
    // The stored values; in Automatic mode call refresh first.
    const CellMap& cells() const { return book_.cells(); }
    Variant get_cell(uint32_t row, uint32_t col) const { return book_.get_cell(row, col); }
    // In Automatic mode, computes the formulas of sheet `key` (every sheet
    // when empty) that changed cells reach, so that what is read next is
    // current. Callers with shared use of the Vm may call it at the same
    // time: the first one computes, the others find nothing left to do.
    Result<void> refresh(const std::string& key = {});
    // A cell of the active sheet, its formula brought up to date first.
    Result<Variant> read_cell(uint32_t row, uint32_t col);
    void set_cell_value(uint32_t row, uint32_t col, Variant value) { book_.set_cell_value(row, col, std::move(value)); }
    // The active sheet's cells, for storing a loaded sheet in one pass.
    CellMap& active_cells_mut() { return book_.cells_mut(); }

    // ------------------------------------------------ variables (load.cpp)
    // The variables seen by name: the module variables and the locals the
    // last entry procedure left (which hide a module variable of their
    // name); while a run goes on, the running procedure's variables first.
    const Variant* find_var(std::string_view name) const;
    // Stores into the running procedure's variable of that name, else the
    // module variable (made when there is none).
    void set_var(std::string_view name, Variant value);
    void remove_var(std::string_view name);
    // Calls fn(name, value) for every defined module variable, then every
    // defined local the last entry procedure left.
    template <class Fn>
    void for_each_var(Fn&& fn) const {
        for (size_t i = 0; i < module_.slots.size(); ++i)
            if (module_.slots[i].defined) fn(module_.names[i], module_.slots[i].value);
        for (const auto& [name, value] : entry_vars_) fn(name, value);
    }

    // Calls fn(ObjectRef&) for every object variable a run can reach: the
    // module's, the Static ones of every procedure, and those of every
    // running activation's frame (an aliased parameter is its caller's) (slots.h).
    template <class Fn>
    void for_each_object(Fn&& fn);

    // ------------------------------------------------ run control (run.cpp)
    Result<void> run_sub(const Program& program, std::string_view name);
    Result<void> call_sub_def(const SubDef& sub, std::vector<Variant> args);
    Result<Variant> call_func_def(const FuncDef& func, std::vector<Variant> args);
    // A MsgBox fails the run instead of passing.
    void set_msgbox_error(bool on) { msgbox_error_ = on; }
    // Set by the embedding layer: returns true when the run must stop (a
    // pending Ctrl-C). Called every 256th loop pass, jump and call.
    void set_interrupt_check(bool (*check)()) { interrupt_check_ = check; }
    // A budget for one long piece of work (a shift, a copy, a Replace),
    // stopped by the same check: a stop it meets passes every On Error too.
    WorkBudget work_budget() { return WorkBudget(formula_interrupt()); }
    // True once the interrupt check asked to stop; no On Error handler can
    // swallow that failure.
    bool interrupted() const { return interrupted_; }
    // A line the front end did not model (loaded.h).
    using SkipNote = vm::SkipNote;
    // What the last run passed over, in source order: every module-level
    // warning of its program and each skipped statement that ran, once.
    std::vector<SkipNote> skip_notes() const;
    // Where the last run's failure happened: the procedure's name and the
    // failing statement's start in characters of the module text; nullopt
    // when it failed outside any statement.
    using FailurePlace = vm::FailurePlace;
    std::optional<FailurePlace> failure_place() const;
    // Whether the last run_sub refused its program at load (an ambiguous
    // name, an unknown type, a name Option Explicit does not allow), and
    // where: characters of the module text, SIZE_MAX when no one place.
    std::optional<size_t> refused_at() const;

    // ------------------------------------------------ reads (expr.cpp)
    // The cells of an area of the active sheet, row by row (`addr` names it
    // in the size message).
    Result<Array> read_area(const CellRange& area, std::string_view addr);
    // The default member of a range, which every form naming a range gives
    // where an expression reads it (Range("A1"), Cells(r, c), r, a For Each
    // cell, ActiveCell, .Offset): its cell's value for one cell, the array
    // .Value gives for several, which is a Type mismatch wherever one value
    // is needed.
    Result<Variant> range_value(const RangeRef& range);
    // An address text or a defined name to its cells (objects.cpp).
    std::optional<CellRange> resolve_range_addr(std::string_view addr) const;

    // ------------------------------------------------ formulas (formulas.cpp)
    Result<void> set_cell_formula(uint32_t row, uint32_t col, std::string_view formula);
    // Every formula of every sheet again, in dependency order; only an
    // interrupt or a bound of the evaluation ends the pass, keeping the
    // values computed before it.
    Result<void> recalculate_all();

    // Compiles procedure bodies and runs the compiled form (compile.cpp,
    // the exec units; declared in exec.h, which only the interpreter includes).
    struct Exec;

private:
    using Num = vm::Num;
    using Proc = vm::Proc;
    using Declared = vm::Declared;
    using Slot = vm::Slot;
    using RefArg = vm::RefArg;
    using RefArgs = std::vector<RefArg>;
    // What a failure gives way to: the enclosing statements fail too, the
    // next statement runs, or the failed one runs again.
    enum class Recovery : uint8_t { Fail, Next, Retry };
    using ErrorMode = vm::ErrorMode;
    using ErrorScope = vm::ErrorScope;
    using ResumeKind = vm::ErrorState::ResumeKind;
    // Argument lists of built-in calls, reused from call to call: one per
    // nesting level, as an argument may call a built-in too.
    struct ArgPool {
        std::vector<std::unique_ptr<std::vector<Variant>>> lists;
        size_t used = 0;
    };

    // load.cpp; the rest of loading is Loader's (load.h), which exists
    // while a program loads.
    struct Loader;
    // The index of `name` in the frame of the procedure being bound (Loader::resolve).
    uint32_t resolve(const std::string& name);
    uint32_t slot_of(const std::string& name, uint32_t slot) { return slot != kNoSlot ? slot : resolve(name); }
    // The Function or Sub of the loaded program of that name.
    const Proc* function_named(const std::string& name) const;
    const Proc* procedure_named(const std::string& name) const;
    // Copies the program's procedures and Types, makes its module
    // variables and binds every name; the message when the program is
    // refused.
    Result<void> load_program(const Program& program);
    // Why `name` cannot run as a macro, and which Subs of the program can.
    std::string not_a_macro(std::string_view name) const;
    const Proc* proc_for(const void* def) const;
    // The variable at `slot` of the running frame.
    [[gnu::always_inline]] Slot& var(uint32_t slot) const { return *vars_[slot].var; }
    inline void set_slot(uint32_t slot, Variant value);
    [[gnu::always_inline]] inline void clear_slot(uint32_t slot) { var(slot).clear(); }
    // The variable `name` of the running procedure; null when it has none.
    Slot* running_var(std::string_view name) const;
    // The variable `name` of the running procedure, else the module's; null
    // when neither has one.
    Slot* object_slot(const std::string& name) const;
    // The object the variable `name` holds; null when it holds none.
    inline ObjectRef* object_ref(const std::string& name) const;
    // Makes the slot hold `ref` as its object, and no value.
    static void set_object(Slot& slot, ObjectRef ref);

    // run.cpp
    // Once per loop pass, jump and call: every 256th asks the interrupt
    // check whether the run must stop (Ctrl-C).
    inline Result<void> check_deadline();
    // Long statements (array copies, range reads and writes) count the
    // elements they handle: every kWorkPerCheck of them ask the interrupt
    // check too, so a slow pass cannot hold Ctrl-C off for 256 passes.
    // Reading methods count their work too, so the interrupt bookkeeping is
    // mutable: it is no part of the workbook.
    inline Result<void> charge_work(uint64_t elements) const;
    static constexpr uint64_t kWorkPerCheck = uint64_t{1} << 16;
    // Bytes of text that count as one element of work when copied.
    static constexpr size_t kTextBytesPerUnit = 64;
    Result<void> poll_interrupt() const;
    // The interrupt check handed to formula evaluation (formulas.cpp).
    StopCheck formula_interrupt();
    // One activation's walk over the compiled body: jumps, exits, On Error.
    // False with the message in `error_`.
    bool run_code_loop(const Proc& proc, size_t start = 0);
    // A statement failed with `error_`: On Error Resume Next, the armed
    // handler (run where the failure happened), or nothing takes it.
    Recovery on_failure(const vm::SCode& s);
    // on_failure for a statement of a nested body, running it again when the
    // handler asks to.
    bool recover(const vm::SCode& s);
    // The failure in error_ passes every On Error: an interrupt, a failure
    // in a handler, or a limit of the project.
    bool beyond_recovery() const;
    // The failure `r` carries becomes VBA's error `number` with the same
    // description, as the application's own errors are, unless it is a
    // limit of the project or has a VBA number of its own (run.cpp).
    template <class T>
    Result<T> numbered(int64_t number, Result<T> r) {
        if (!r) number_failure(number, r.error());
        return r;
    }
    void number_failure(int64_t number, const std::string& failure);
    // Clears the Err object (slots.h).
    [[gnu::always_inline]] inline void clear_error();
    // Makes `frame` the running activation with a fresh error scope, and
    // puts the caller's back (slots.h).
    [[gnu::always_inline]] inline ErrorScope enter_scope(const vm::Activation& frame);
    [[gnu::always_inline]] inline void leave_scope(ErrorScope& outer);
    // Moves the caller's label to `err_.outer_labels`, and back (or clears the
    // callee's).
    void push_label(ErrorScope& outer);
    void pop_label(const ErrorScope& outer);
    // Pushes a frame for `proc` on the frame stacks, each index pointing
    // where it starts (own slots undefined, typed scalars at their default).
    [[gnu::always_inline]] inline vm::Activation open_frame(const Proc& proc);
    // Clears the own slots of the top frame and pops it.
    [[gnu::always_inline]] inline void close_frame(const vm::Activation& frame);
    // Keeps the locals of the entry procedure's frame, readable by name
    // after the run.
    void keep_entry_vars(const vm::Activation& frame);
    // The declaration of `slot` in the procedure being compiled or run.
    const Declared* declared(uint32_t slot) const;
    // `value` converted to the declared type of `slot`, when it has one.
    Result<Variant> to_declared(uint32_t slot, Variant value) const;
    // Writes the values of by-reference parameters back to the caller, each
    // converted to its storage's declared type; the first that does not fit
    // is the failure.
    Result<void> write_back(const RefArgs& refs, std::vector<Variant>& values);
    // Takes the label out of `label` and finds it among the top-level
    // statements, for `at`; false (with `not_found` as the message) when
    // the body has no such label.
    bool take_jump(const Body& body, std::optional<std::string>& label, std::string_view not_found, size_t& at);
    // Runs a procedure on the `argc` arguments at the top of the argument
    // stack (from `base`), which it pops.
    // `missing` marks arguments left out (bit i for argument i); `refs`
    // names the caller's storage of arguments passed by reference.
    Result<Variant> invoke(const Proc& proc, size_t base, uint64_t missing = 0, const RefArgs* refs = nullptr);
    template <class Def>
    Result<Variant> call_def(const Def& def, bool is_function, std::vector<Variant> args);
    Result<Variant> call_with_args(const Proc& proc, std::vector<Variant> args);
    Result<void> bind_params(const Proc& proc, size_t base, size_t argc, uint64_t missing, uint64_t aliased);
    // The objects `refs` pass to parameters, and the variables aliased by
    // parameters typed as objects: Type mismatch where one does not fit.
    Result<void> bind_objects(const Proc& proc, const RefArgs& refs);
    // "Out of stack space" past the depth limit or near the end of the
    // native stack. A call is also a check point: recursion without any
    // loop (fib(50)) must be interruptible too.
    inline Result<void> enter_call();
    static Result<void> out_of_stack();

    // stmt.cpp: the dispatcher (one arm per kind without a compiled function
    // of its own), error modes, jumps, variables, arrays, MsgBox. Control
    // flow, assignments, calls and exits run compiled (exec_statements.cpp).
    Result<void> exec_stmt(const vm::SCode& c);
    // The compiled operand of `c` that came from `e`; one that fails with
    // "Unknown expression" if `c` has none.
    const vm::XCode& operand(const vm::SCode& c, const Expr& e) const;
    // The statements the dispatcher runs by unit (stmt.cpp, records.cpp,
    // stmt_sheets.cpp, objects.cpp), by Statements (statements.h), a view of
    // the Vm that only those units include.
    struct Statements;
    inline Statements statements();
    // An array access takes one index: none fails with "requires index",
    // more with the multi-dimensional message.
    Result<void> check_one_index(std::string_view name, size_t count);
    // Element `index` of the array held by `slot`; fails when the slot holds
    // no array or the index is past its end.
    Result<Variant*> array_element(uint32_t slot, std::string_view name, uint64_t index);
    Result<uint64_t> eval_index(const vm::XCode& x);
    Result<uint64_t> eval_array_len(const std::string& name, const vm::SCode& c, const std::vector<Expr>& bounds);

    // records.cpp: user-defined Types
    Result<Variant> to_field_type(uint32_t slot, std::string_view field, Variant value) const;

    // stmt_cells.cpp: cells and ranges, of the active sheet or a named one
    Result<void> check_active_not_protected() const;
    Result<void> exec_range_write(const Stmt::RangeWrite& s, const vm::SCode& c);
    Result<void> exec_range_offset_write(const Stmt::RangeOffsetWrite& s, const vm::SCode& c);
    Result<void> exec_sheet_cell_write(const Stmt::SheetCellWrite& s, const vm::SCode& c);
    Result<void> exec_sheet_range_write(const Stmt::SheetRangeWrite& s, const vm::SCode& c);
    // Deletes or inserts the cells of `area` on sheet `key` (whole rows,
    // whole columns, or the range's band by `shift`, an xlUp..xlToRight
    // code or Empty), and moves every formula's references with them.
    Result<void> move_cells(const std::string& key, CellRange area, bool insert, const Variant& shift,
                            std::string_view text, vm::CellShift* done = nullptr);
    // Insert: move_cells, or right after a Copy the copied cells inserted
    // at the range's first cell (values and formulas, moved as a paste
    // moves them).
    Result<void> insert_cells(const std::string& key, CellRange area, const Variant& shift, std::string_view text);
    // Sorts the rows of an area of the active sheet by the keys; with a
    // header its first row stays, and none lets the rows decide (xlGuess).
    Result<void> sort_area(const CellRange& area, std::span<const vm::SortKey> keys, std::optional<bool> header);

    // Stores a number in a slot, in place when the slot already holds one.
    inline void store_num(uint32_t slot, const Num& n);

    // expr.cpp: the value of a compiled expression; the members that
    // compiled nodes run through Exec::eval_with are Reads' (reads.h).
    Result<Variant> evaluate(const vm::XCode& x);
    struct Reads;
    Result<uint32_t> eval_cell_index(const vm::XCode& x, std::string_view label);
    // builtins.cpp
    // A name that is no built-in: WorksheetFunction ("wsf_" names) or unknown.
    Result<Variant> eval_vba_func(const std::string& name, const std::vector<vm::XCode>& args);
    // The arguments of a WorksheetFunction call, the ranges of sheet `sheet`
    // (the first range's) as ranges; `sheet` stays empty when none is one.
    Result<std::vector<vm::WsfArg>> eval_wsf_args(const std::vector<vm::XCode>& args, std::string& sheet);
    // The cells of every area of a range, row by row, area after area.
    Result<Array> range_cells(const RangeRef& range);

    // objects.cpp
    // The range bound at load when the text is a literal, else as
    // resolve_range_addr.
    std::optional<CellRange> resolve_range(std::string_view addr, const LiteralRange& literal) const;
    // One cell address (no names), taking the one bound at load if any.
    static std::optional<CellPos> literal_cell(std::string_view addr, const LiteralRange& literal);
    // Comma-separated A1 areas, or a defined name standing for them.
    std::optional<std::vector<CellRange>> resolve_multi_area_addr(std::string_view addr) const;
    // (key, label) of the sheet an expression names, which must exist.
    Result<std::pair<std::string, std::string>> resolve_sheet_expr(const vm::XCode& sheet);
    // The same for a key already evaluated: a number counts in tab order.
    Result<std::pair<std::string, std::string>> sheet_by_value(const Variant& key) const;
    // .Value of a Range object: one cell's value, or a flat row-major Array.
    Result<Variant> read_range_ref_value(const RangeRef& range);
    // Runs `fn` with the sheet `key` (which must exist) active, then makes
    // the sheet active before active again, on success and failure alike,
    // unless `fn` deleted it or activated another: then the current one stays (slots.h).
    template <class Fn>
    Result<void> on_sheet(const std::string& key, Fn&& fn);

    // formulas.cpp
    // set_cell_formula for every cell of the area, row by row, the references
    // of each moved by its distance from the first cell, as filling does; the
    // first failure ends it, the cells written before keeping their formulas.
    Result<void> set_rect_formula(const CellRange& area, std::string_view formula);
    // A value written to the areas of the active sheet, as fill_rect writes
    // it, except that an array's texts that start with "=" are formulas.
    Result<void> fill_areas(std::span<const CellRange> areas, const Variant& value);

    // clipboard.cpp: copy and paste, by Clipboard (clipboard.h), a view of
    // the Vm that only the units using it include.
    struct Clipboard;
    inline Clipboard clipboard();

    // paths.cpp: object-model paths (Range(...).Offset(...), ws.Name, r.Count,
    // ...) are walked, read, written and called by Paths (paths.h), a view
    // of the Vm that only the units using it include.
    struct Paths;
    inline Paths paths();
    // Makes `ops` the operands of the path being walked, for its lifetime (paths.h).
    struct PathOps;
    // The object variable `name`, null when it holds none; a Range whose
    // sheet was deleted, or whose cells all were, is no object any more
    // ("Object required"). Every use of an object variable looks it up here.
    Result<const ObjectRef*> object_var(const std::string& name) const;

    // ------------------------------------------------ state
    Workbook book_;
    // The compiled arguments of the path being walked (paths.cpp).
    const std::vector<vm::XCode>* path_ops_ = nullptr;
    // The selected range of each sheet that has one (A1 otherwise).
    std::unordered_map<std::string, RangeRef> selection_;
    // The password each protected sheet was given ("" for none).
    std::unordered_map<std::string, std::string> sheet_passwords_;
    // Held while a reading method brings values up to date: readers that
    // share the Vm may do so at the same time (formulas.cpp).
    std::mutex refresh_mutex_;

    // What the last Copy took; none before any Copy and after CutCopyMode = False.
    std::optional<vm::ClipboardState> clipboard_;
    // The workbook's count of edits when the clipboard's copy was made
    // without a Destination; UINT64_MAX when it was not.
    uint64_t copy_mark_ = UINT64_MAX;
    bool msgbox_error_ = false;
    // The procedure of the running activation; the one being compiled while
    // a program loads.
    const Proc* proc_ = nullptr;
    const Proc* compiling_ = nullptr;
    // The Err object, the On Error labels and mode, the pending jump or
    // exit (error_state.h).
    vm::ErrorState err_;
    bool (*interrupt_check_)() = nullptr;

    // The running activation's frame (frame.h).
    vm::Cell* vars_ = nullptr;
    // The activations running, by depth from 1 to depth_: every variable a
    // run can reach is in one of their frames or in the module.
    std::unique_ptr<vm::Activation[]> active_ = std::make_unique<vm::Activation[]>(kMaxCallDepth + 1);
    vm::ChunkStack<vm::Cell> frames_;
    // The module variables (module_vars.h).
    vm::ModuleVars module_;
    // The loaded program's procedures, Subs, Functions and Types, its object
    // names and the lines it passes over (loaded.h).
    vm::Loaded loaded_;
    // The program being loaded, while it loads.
    Loader* loader_ = nullptr;
    // Whether the last program was refused at load, and where (characters
    // of the module text; UINT32_MAX when no one place).
    uint32_t load_error_at_ = UINT32_MAX;
    bool refused_ = false;
    // The locals the last entry procedure left, readable by name.
    std::vector<std::pair<std::string, Variant>> entry_vars_;
    std::vector<Variant> arg_stack_;
    // The object the last Function that returns one Set, and the depth it ran at.
    std::pair<vm::ObjectPtr, uint32_t> returned_object_;
    ArgPool arg_pool_;
    // The message of the latest failure inside compiled code, until the
    // procedure boundary returns it.
    std::string error_;
    uint32_t depth_ = 0;
    uint64_t steps_ = 0;
    mutable uint64_t work_ = 0;
    mutable bool interrupted_ = false;
    // Lowest address the native stack may reach during a run; 0, which
    // every address passes, where the thread's stack is unknown.
    uintptr_t stack_limit_ = 0;
};

}  // namespace morvane
