// Loading a program (load.cpp): the Vm's own copies of its procedures laid
// out in frames, the module variables made, every name in the tree bound to
// an index of its procedure's frame, each call checked against what it
// names, and the bodies compiled. A Loader exists while one program (or one
// definition called from outside) loads, and holds what binding needs
// meanwhile; the Vm reaches it for the names the compiler meets. Included
// only by interpreter units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "parser/mod.h"
#include "vm/mod.h"

namespace morvane {

struct Vm::Loader {
    Vm& vm;
    // Makes itself the Vm's loader, and puts the one before back when done.
    explicit Loader(Vm& v, bool option_explicit = false) : vm(v), outer_(v.loader_), option_explicit_(option_explicit) {
        v.loader_ = this;
    }
    ~Loader() { vm.loader_ = outer_; }
    Loader(const Loader&) = delete;
    Loader& operator=(const Loader&) = delete;

    // Copies the program's procedures and Types, makes its module
    // variables and binds every name; the message when it is refused.
    Result<void> load(const Program& program);
    // The index of `name` in the frame of the procedure being bound:
    // its own, else a module variable's, else a new undeclared local (which
    // Option Explicit refuses, unless `explicit_check` is off).
    uint32_t resolve(const std::string& name, bool explicit_check = true);
    // resolve() for a name written with indices, a use to check as a call.
    uint32_t resolve_indexed(const std::string& name);
    // The module variables `decls` declare, each with its type; those not
    // yet defined get a declaration to run in `module_.proc`.
    void declare_module_vars(const Body& decls);
    // Binds the loaded procedures, the Vm's own copies.
    void bind_program();
    void bind_procedures();
    // Binds a procedure's names (compiling its body is left to the caller).
    void bind_proc(Proc& proc);
    // Compiles a bound procedure's body and parameter defaults.
    void compile_proc(Proc& proc);
    void bind_body(const Body& body);
    void bind_stmt(const Stmt& stmt);
    void bind_expr(const Expr& expr);
    void bind_opt(const Box<Expr>& expr);
    void bind_list(const std::vector<Expr>& exprs);
    void bind_object(const ObjectExpr& object);
    // The declarations of a body, nested blocks included, into `proc`.
    void collect_declared(Proc& proc, const Body& body);
    // Fixes how each index of a bound procedure's frame starts.
    void lay_out_frame(Proc& proc);
    Proc make_proc(const std::vector<Param>& params, const Body& body, const std::string& name, bool is_function,
                   std::string_view result_type = {});

    // The calls by name of the procedure being bound, and the names it uses
    // as plain variables: once all of it is bound, a call must name a
    // procedure (with as many arguments as it takes), a built-in, a known
    // object or a variable (check_calls).
    struct CallSite {
        // Value: name(...) read; Statement: a call line; Indexed: name(...)
        // assigned or read with a member; Path: the called root of a path;
        // Bare: a Function's name read without parentheses; Assigned: a
        // Function's name assigned outside it.
        enum class Kind : uint8_t { Value, Statement, Indexed, Path, Bare, Assigned };
        const std::string* name = nullptr;
        uint32_t at = 0;
        Kind kind = Kind::Value;
        size_t argc = 0;
        const Stmt::Call* call = nullptr;
    };
    void note_call(const std::string& name, CallSite::Kind kind, size_t argc, const Stmt::Call* call = nullptr);
    void note_path(const std::vector<ObjStep>& steps);
    void check_calls(const Proc& proc);

    // The loader this one stands in for, if any.
    Loader* outer_ = nullptr;
    // The procedure whose names are being bound, and where the statement
    // being bound starts.
    Proc* binding_ = nullptr;
    uint32_t binding_at_ = 0;
    std::vector<CallSite> call_sites_;
    std::unordered_set<std::string> plain_uses_;
    // The labels of the procedure being bound, and the GoTo lines naming one.
    std::unordered_set<std::string> labels_;
    std::vector<CallSite> jumps_;
    // Option Explicit of the program being loaded.
    bool option_explicit_ = false;
    // Why the program is refused, and where (characters of the module
    // text; UINT32_MAX when no one place).
    std::string load_error_;
    uint32_t load_error_at_ = UINT32_MAX;
    // Each refusal with its place, in the order found; several make one
    // message listing them by line.
    std::vector<Refusal> refusals_;
    // The procedure each refusal was found in (null outside any).
    std::vector<const Proc*> refused_in_;
    // The names the lines the parser refused declare: no use of them is
    // refused here as well.
    std::unordered_set<std::string> refused_names_;
    // Notes a refusal found at `at` in procedure `in` (the one being bound
    // when null).
    void note_refusal(std::string message, uint32_t at, const Proc* in = nullptr);
};

}  // namespace morvane
