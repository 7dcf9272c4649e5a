// Test-only printer of the VBA syntax tree: a compact one-line text per
// node, so parser tests compare trees as strings.
//   literals   5  1.5  "s"  True  #45000      names   x
//   binary     (a + b)                        calls   f(1, 2)
//   statements Name(field, ...)               bodies  [s1; s2]
#pragma once

#include <charconv>
#include <cstddef>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "parser/ast.h"
#include "parser/mod.h"
#include "types/variant.h"

namespace morvane::testing {

inline std::string dump_steps(const std::vector<ObjStep>& steps);
// #day (VBA's count), and the time of day as a fraction when there is one.
inline std::string dump_date(const Expr::Date& d) {
    std::string out = "#" + std::to_string(d.day);
    if (d.time != 0) out.append(" ").append(float_debug(d.time));
    return out;
}
// Declared up front because expressions, statements, bodies and object expressions nest in one
// another, so each dump must be able to call the others whatever order they are defined in.
inline std::string dump(const Expr& e);
inline std::string dump(const Stmt& s);
inline std::string dump(const Body& b);
inline std::string dump(const ObjectExpr& o);

// Appends `piece`, after `sep` unless `out` is still empty.
inline void append_sep(std::string& out, const char* sep, const std::string& piece) {
    // The test is on `out`, not on a counter, so an empty first piece leaves `out` empty and the
    // next piece gets no separator: pieces "a" then "b" give "a, b", but "" then "b" give just
    // "b".
    if (!out.empty()) out += sep;
    out += piece;
}

// Embedded quotes are neither doubled nor escaped, so a string holding a quote prints with it as
// it stands.
inline std::string quote(const std::string& s) { return "\"" + s + "\""; }

inline std::string dump_float(double v) {
    char buf[64];
    // to_chars with no format gives the shortest text that reads back to the same double, so 1.5
    // prints "1.5" and 0.1 prints "0.1".
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, r.ptr);
    // Marks a float whose text looks like an integer: 2.0 comes out "2.0", so it differs from the
    // Int literal "2". Texts with an exponent ("1e+20") or with an 'n' ("inf", "nan") are left as
    // they are.
    if (s.find_first_of(".en") == std::string::npos) s += ".0";
    return s;
}

inline const char* op_text(BinOp op) {
    // Read by BinOp's integer value, so these 17 entries must stay in the enum's own order; an
    // operator added to BinOp needs its text inserted here at the same position.
    static const char* kOps[] = {"+", "-",  "*", "/",  "mod", "\\",  "^",  "=",  "<>",
                                 "<", "<=", ">", ">=", "&",   "and", "or", "xor"};
    return kOps[static_cast<int>(op)];
}

// Arguments joined with ", "; an empty list gives "", which prints a call with no arguments as
// "f()".
inline std::string dump_list(const std::vector<Expr>& xs) {
    std::string out;
    for (const auto& x : xs) append_sep(out, ", ", dump(x));
    return out;
}

inline std::string dump_path(const std::vector<std::string>& path) {
    std::string out;
    // Every segment gets its own leading dot, so {"a", "b"} gives ".a.b", ready to follow a root
    // name directly as in "Path(x.a.b)".
    for (const auto& p : path) out += "." + p;
    return out;
}

// "-" fills the place of an absent part, so every dump of a node kind has the same number of
// fields and an omitted Step or an absent message string stays visible in tests.
inline std::string opt(const Box<Expr>& e) { return e ? dump(*e) : "-"; }
inline std::string opt(const std::optional<std::string>& s) { return s ? quote(*s) : "-"; }
inline std::string flag(bool b) { return b ? "1" : "0"; }

inline std::string dump_steps(const std::vector<ObjStep>& steps) {
    std::string out;
    for (const auto& st : steps) {
        // Steps join with '.' and only a called step gets parentheses, so a property read "x.f"
        // and a call with no arguments "x.f()" dump differently.
        if (!out.empty()) out += '.';
        out += st.name;
        if (st.called) out += "(" + dump_list(st.args) + ")";
    }
    return out;
}

inline std::string dump(const Expr& e) {
    using E = Expr;
    // Visits the node variant and picks the branch by the alternative's exact type; the last else
    // takes whatever alternative no branch tested and hands it to dump_date, so a new Expr
    // alternative needs its own branch above.
    return std::visit(
        [](const auto& n) -> std::string {
            using T = std::decay_t<decltype(n)>;
            // clang-format off
            if constexpr (std::is_same_v<T, E::Int>) return std::to_string(n.value);
            else if constexpr (std::is_same_v<T, E::Float>) return dump_float(n.value);
            else if constexpr (std::is_same_v<T, E::Str>) return quote(n.value);
            else if constexpr (std::is_same_v<T, E::Bool>) return n.value ? "True" : "False";
            else if constexpr (std::is_same_v<T, E::Var>) return n.name;
            else if constexpr (std::is_same_v<T, E::Binary>)
                return "(" + dump(*n.lhs) + " " + op_text(n.op) + " " + dump(*n.rhs) + ")";
            else if constexpr (std::is_same_v<T, E::Neg>) return "Neg(" + dump(*n.operand) + ")";
            else if constexpr (std::is_same_v<T, E::Not>) return "Not(" + dump(*n.operand) + ")";
            else if constexpr (std::is_same_v<T, E::CellsValue>) return "Cells(" + dump(*n.row) + ", " + dump(*n.col) + ")";
            else if constexpr (std::is_same_v<T, E::Call>) return n.name + "(" + dump_list(n.args) + ")";
            else if constexpr (std::is_same_v<T, E::RangeValue>) return "RangeValue(" + quote(n.addr) + ")";
            else if constexpr (std::is_same_v<T, E::RangeOffsetValue>)
                return "RangeOffsetValue(" + quote(n.addr) + ", " + dump(*n.row_offset) + ", " + dump(*n.col_offset) + ")";
            // clang-format on
            else if constexpr (std::is_same_v<T, E::CellsFind>)
                return "CellsFind(" + dump(*n.what) + ", " + (n.want_row ? "row" : "col") + ")";
            else if constexpr (std::is_same_v<T, E::SheetCellsValue>)
                return "SheetCells(" + dump(*n.sheet) + ", " + dump(*n.row) + ", " + dump(*n.col) + ")";
            else if constexpr (std::is_same_v<T, E::SheetRangeValue>)
                return "SheetRange(" + dump(*n.sheet) + ", " + quote(n.addr) + ")";
            else if constexpr (std::is_same_v<T, E::WorkbookSheet>)
                return "WorkbookSheet(" + dump(*n.workbook) + ", " + dump(*n.sheet) + ")";
            // clang-format off
            else if constexpr (std::is_same_v<T, E::RowsCount>) return "RowsCount";
            else if constexpr (std::is_same_v<T, E::ColumnsCount>) return "ColumnsCount";
            // clang-format on
            else if constexpr (std::is_same_v<T, E::CellsEndPosition>) {
                // Indexed by the direction's integer value, so these four names must keep the
                // order of the direction enum.
                static const char* kDirs[] = {"Up", "Down", "ToLeft", "ToRight"};
                // The last field tells which coordinate the expression yields: "col" when
                // want_column is set, "row" otherwise.
                return "CellsEnd(" + dump(*n.row) + ", " + dump(*n.col) + ", " + kDirs[static_cast<int>(n.direction)] +
                       ", " + (n.want_column ? "col" : "row") + ")";
                // clang-format off
            } else if constexpr (std::is_same_v<T, E::ActiveSheet>) return "ActiveSheet";
            else if constexpr (std::is_same_v<T, E::SheetVar>) return "SheetVar(" + n.var + ")";
            else if constexpr (std::is_same_v<T, E::Field>) return "Field(" + n.var + "." + n.field + ")";
            else if constexpr (std::is_same_v<T, E::MemberPath>) return "Path(" + n.root + dump_path(n.path) + ")";
            else if constexpr (std::is_same_v<T, E::IndexedField>)
                return "IndexedField(" + n.name + "(" + dump_list(n.args) + ")." + n.field + ")";
            else if constexpr (std::is_same_v<T, E::ObjPath>) return "ObjPath(" + dump_steps(n.steps) + ")";
            else return dump_date(n);
            // clang-format on
        },
        e.node);
}

inline std::string dump(const ObjectExpr& o) {
    using O = ObjectExpr;
    return std::visit(
        [](const auto& n) -> std::string {
            using T = std::decay_t<decltype(n)>;
            // clang-format off
            if constexpr (std::is_same_v<T, O::Range>) return "Range(" + quote(n.addr) + ")";
            else if constexpr (std::is_same_v<T, O::Var>) return n.name;
            // clang-format on
            else if constexpr (std::is_same_v<T, O::Union>) {
                std::string out;
                // Parts of the union joined with ", " inside "Union(...)"; no parts give
                // "Union()".
                for (const auto& p : n.parts) append_sep(out, ", ", dump(p));
                return "Union(" + out + ")";
                // clang-format off
            } else if constexpr (std::is_same_v<T, O::Areas>) return "Areas(" + dump(*n.base) + ", " + dump(*n.index) + ")";
            else if constexpr (std::is_same_v<T, O::Path>) return "ObjPath(" + dump_steps(n.steps) + ")";
            else return "Visible(" + dump(*n.base) + ")";
            // clang-format on
        },
        o.node);
}

inline std::string dump(const CaseMatch& c) {
    // A single value prints bare, a range as "low To high", and anything else is taken to be an Is
    // test, printed as "Is" with its operator, e.g. "Is >= 5".
    if (auto v = c.get_if<CaseMatch::Value>()) return dump(*v->value);
    if (auto r = c.get_if<CaseMatch::Range>()) return dump(*r->low) + " To " + dump(*r->high);
    const auto& i = c.as<CaseMatch::Is>();
    return std::string("Is ") + op_text(i.op) + " " + dump(*i.value);
}

inline std::string dump(const std::optional<LoopCond>& c) {
    // An absent condition prints "-", so a loop with no test before or after reads "Do(-, -,
    // [...])".
    if (!c) return "-";
    return std::string(c->until ? "Until " : "While ") + dump(*c->cond);
}

inline std::string dump(const Stmt& s) {
    using S = Stmt;
    // Same visitor pattern as for expressions; the final else is the remaining alternative,
    // printed "Stop" when is_stop is set and "End" otherwise.
    return std::visit(
        [](const auto& n) -> std::string {
            using T = std::decay_t<decltype(n)>;
            // clang-format off
            if constexpr (std::is_same_v<T, S::Assign>) return "Assign(" + n.name + ", " + dump(*n.value) + ")";
            // clang-format on
            else if constexpr (std::is_same_v<T, S::CellWrite>)
                return "CellWrite(" + dump(*n.row) + ", " + dump(*n.col) + ", " + dump(*n.value) + ")";
            else if constexpr (std::is_same_v<T, S::SetCalculation>)
                return std::string("SetCalculation(") + (n.mode == CalcMode::Automatic ? "Automatic" : "Manual") + ")";
            else if constexpr (std::is_same_v<T, S::ApplicationSet>)
                return "ApplicationSet(" + n.property + ", " + dump(*n.value) + ")";
            else if constexpr (std::is_same_v<T, S::RangeWrite>)
                return "RangeWrite(" + quote(n.addr) + ", " + dump(*n.value) + ", " + flag(n.is_formula) + ")";
            // clang-format off
            else if constexpr (std::is_same_v<T, S::VarCopy>) return "VarCopy(" + n.var + ", " + opt(n.dest) + ")";
            else if constexpr (std::is_same_v<T, S::SetObject>) return "SetObject(" + n.name + ", " + dump(n.object) + ")";
            else if constexpr (std::is_same_v<T, S::SheetPaste>) return "SheetPaste(" + dump(*n.sheet) + ", " + quote(n.dest) + ")";
            else if constexpr (std::is_same_v<T, S::SheetProtect>)
                return "SheetProtect(" + dump(*n.sheet) + ", " + opt(n.user_interface_only) + ", " + flag(n.protect) + ")";
            else if constexpr (std::is_same_v<T, S::RangeOffsetWrite>)
                return "RangeOffsetWrite(" + quote(n.addr) + ", " + dump(*n.row_offset) + ", " + dump(*n.col_offset) + ", " +
                       dump(*n.value) + ")";
            else if constexpr (std::is_same_v<T, S::SheetCellWrite>)
                return "SheetCellWrite(" + dump(*n.sheet) + ", " + dump(*n.row) + ", " + dump(*n.col) + ", " + dump(*n.value) + ")";
            // clang-format on
            else if constexpr (std::is_same_v<T, S::SheetRangeWrite>)
                return "SheetRangeWrite(" + dump(*n.sheet) + ", " + quote(n.addr) + ", " + dump(*n.value) + ", " +
                       flag(n.is_formula) + ")";
            // clang-format off
            else if constexpr (std::is_same_v<T, S::WithSheet>) return "WithSheet(" + n.sheet + ", " + dump(n.body) + ")";
            else if constexpr (std::is_same_v<T, S::AddSheet>) return "AddSheet";
            else if constexpr (std::is_same_v<T, S::SheetDelete>) return "SheetDelete(" + dump(*n.sheet) + ")";
            else if constexpr (std::is_same_v<T, S::For>)
                return "For(" + n.var + ", " + dump(*n.start) + ", " + dump(*n.end) + ", " + opt(n.step) + ", " + dump(n.body) + ")";
            else if constexpr (std::is_same_v<T, S::ForEach>)
                return "ForEach(" + n.var + ", " + quote(n.collection) + (n.source_var.empty() ? "" : " " + n.source_var) +
                      // clang-format on
                      (n.path.empty() ? "" : " " + dump_steps(n.path)) + ", " + dump(n.body) + ")";
            else if constexpr (std::is_same_v<T, S::If>)
                return "If(" + dump(*n.cond) + ", " + dump(n.then_body) + ", " + dump(n.else_body) + ")";
            else if constexpr (std::is_same_v<T, S::DoLoop>)
                return "Do(" + dump(n.pre_cond) + ", " + dump(n.post_cond) + ", " + dump(n.body) + ")";
            else if constexpr (std::is_same_v<T, S::SelectCase>) {
                // Each case appends ", Case(tests) body", and the Else part is always written,
                // empty or not: one case and no Else gives "Select(x, Case(1, 2 To 3) [...], Else
                // [])".
                std::string out = "Select(" + dump(*n.subject);
                for (const auto& c : n.cases) {
                    std::string tests;
                    for (const auto& m : c.matches) append_sep(tests, ", ", dump(m));
                    out += ", Case(" + tests + ") " + dump(c.body);
                }
                return out + ", Else " + dump(n.else_body) + ")";
                // clang-format off
            } else if constexpr (std::is_same_v<T, S::ExitFor>) return "ExitFor";
            else if constexpr (std::is_same_v<T, S::ExitDo>) return "ExitDo";
            else if constexpr (std::is_same_v<T, S::ExitSub>) return "ExitSub";
            else if constexpr (std::is_same_v<T, S::ExitFunction>) return "ExitFunction";
            else if constexpr (std::is_same_v<T, S::OnError>) return "OnError(" + flag(n.resume_next) + ")";
            else if constexpr (std::is_same_v<T, S::OnErrorGoto>) return "OnErrorGoto(" + n.label + ")";
            else if constexpr (std::is_same_v<T, S::Label>) return "Label(" + n.name + ")";
            else if constexpr (std::is_same_v<T, S::GoTo>) return "GoTo(" + n.label + ")";
            // clang-format on
            else if constexpr (std::is_same_v<T, S::ResumeNext>)
                return "Resume(" + flag(n.next) + (n.label.empty() ? "" : ", " + n.label) + ")";
            else if constexpr (std::is_same_v<T, S::Call>) {
                std::string args;
                for (size_t i = 0; i < n.args.size(); ++i) {
                    // An empty `omitted` or `arg_names` vector means no argument is skipped or
                    // named; otherwise both are indexed by argument position, so they must be at
                    // least as long as `args`. A skipped argument prints "_" and a named one
                    // "name:=value".
                    std::string a = !n.omitted.empty() && n.omitted[i] ? std::string("_") : dump(n.args[i]);
                    if (!n.arg_names.empty() && !n.arg_names[i].empty()) a = n.arg_names[i] + ":=" + a;
                    append_sep(args, ", ", a);
                }
                // A call written without Call and parentheses is told apart by its "BareCall("
                // prefix.
                return std::string(n.bare ? "BareCall(" : "Call(") + n.name + "(" + args + "))";
                // clang-format off
            }
            else if constexpr (std::is_same_v<T, S::Nop>) return "Nop";
            else if constexpr (std::is_same_v<T, S::DimArray>) return "DimArray(" + n.name + ", [" + dump_list(n.bounds) + "])";
            // clang-format on
            else if constexpr (std::is_same_v<T, S::ReDim>)
                return "ReDim(" + n.name + ", [" + dump_list(n.bounds) + "], " + flag(n.preserve) + ")";
            else if constexpr (std::is_same_v<T, S::IndexAssign>)
                return "IndexAssign(" + n.name + ", [" + dump_list(n.indices) + "], " + dump(*n.value) + ")";
            // clang-format off
            else if constexpr (std::is_same_v<T, S::Block>) return "Block(" + dump(n.body) + ")";
            else if constexpr (std::is_same_v<T, S::MsgBox>) return "MsgBox(" + dump(*n.prompt) + ")";
            else if constexpr (std::is_same_v<T, S::FieldAssign>)
                return "FieldAssign(" + n.var + ", " + n.field + ", " + dump(*n.value) + ")";
            else if constexpr (std::is_same_v<T, S::DimAs>) return "DimAs(" + n.name + ", " + n.type_name + ")";
            // clang-format on
            else if constexpr (std::is_same_v<T, S::DimArrayAs>)
                return "DimArrayAs(" + n.name + ", [" + dump_list(n.bounds) + "], " + n.type_name + ")";
            else if constexpr (std::is_same_v<T, S::DimList>) {
                std::string out;
                // Declarations of one Dim or Static line join with "; ", and the prefix tells
                // Static from Dim.
                for (const auto& d : n.decls) append_sep(out, "; ", dump(d));
                return (n.is_static ? "StaticList[" : "DimList[") + out + "]";
            } else if constexpr (std::is_same_v<T, S::MemberPathAssign>)
                return "PathAssign(" + n.root + dump_path(n.path) + ", " + dump(*n.value) + ")";
            else if constexpr (std::is_same_v<T, S::IndexedFieldAssign>)
                // clang-format off
                return "IndexedFieldAssign(" + n.name + ", [" + dump_list(n.indices) + "], " + n.field + ", " + dump(*n.value) + ")";
            else if constexpr (std::is_same_v<T, S::WithVar>) return "WithVar(" + n.var + ", " + dump(n.body) + ")";
            else if constexpr (std::is_same_v<T, S::Skipped>)
                return (n.fails ? "Unsupported(" : "Skipped(") + n.message + ")";
            else if constexpr (std::is_same_v<T, S::DimScalar>) return "DimScalar(" + n.name + ", " + n.type_name + ")";
            else if constexpr (std::is_same_v<T, S::ObjCall>) {
                std::string args;
                // Each argument shows "name:=" when named and only the first element of its value
                // list; an argument with neither prints as an empty piece.
                for (const auto& a : n.args) append_sep(args, ", ", (a.name.empty() ? "" : a.name + ":=") + (a.value.empty() ? "" : dump(a.value[0])));
                // clang-format on
                return "ObjCall(" + dump_steps(n.steps) + (n.value ? " = " + dump(*n.value) : " [" + args + "]") + ")";
            } else if constexpr (std::is_same_v<T, S::ErrRaise>)
                return "ErrRaise(" + dump(*n.number) + ", " + opt(n.source) + ", " + opt(n.description) + ")";
            // clang-format off
            else if constexpr (std::is_same_v<T, S::ErrClear>) return "ErrClear";
            // clang-format on
            else if constexpr (std::is_same_v<T, S::Erase>) {
                std::string names;
                // Names of the erased arrays, comma-separated, in their source order.
                for (const auto& name : n.names) append_sep(names, ", ", name);
                return "Erase(" + names + ")";
                // clang-format off
            } else return n.is_stop ? "Stop" : "End";
            // clang-format on
        },
        s.node);
}

inline std::string dump(const Body& b) {
    std::string out;
    // Only each entry's statement is dumped, joined with "; " in brackets; an empty body gives
    // "[]".
    for (const auto& s : b) append_sep(out, "; ", dump(s.stmt));
    return "[" + out + "]";
}

inline std::string dump(const Param& p) {
    std::string out;
    // Parts follow VBA's own order: "Optional n As Long = 5" or "ParamArray xs() As Variant".
    if (p.is_optional) out += "Optional ";
    if (p.is_param_array) out += "ParamArray ";
    out += p.name;
    if (p.is_array) out += "()";
    if (!p.type_name.empty()) out += " As " + p.type_name;
    if (p.default_value) out += " = " + dump(*p.default_value);
    return out;
}

inline std::string dump_params(const std::vector<Param>& ps) {
    std::string out;
    // The list always has its parentheses, so a procedure with no parameters shows "()".
    for (const auto& p : ps) append_sep(out, ", ", dump(p));
    return "(" + out + ")";
}

inline std::string dump(const Program& p) {
    std::string out;
    // clang-format off
    auto sep = [&] { if (!out.empty()) out += " | "; };
    // clang-format on
    for (const auto& s : p.subs) sep(), out += "Sub " + s.name + dump_params(s.params) + " " + dump(s.body);
    // Output groups Subs first, then Functions, then Types, whatever order they have in the
    // source, so tests compare by kind and not by position.
    for (const auto& f : p.functions) {
        sep();
        // clang-format off
        out += "Function " + f.name + dump_params(f.params) + (f.type_name.empty() ? "" : " As " + f.type_name) + " " + dump(f.body);
        // clang-format on
    }
    for (const auto& t : p.types) {
        sep();
        out += "Type " + t.name + "(";
        for (size_t i = 0; i < t.fields.size(); ++i)
            out += (i ? ", " : "") + t.fields[i].name + " As " + t.fields[i].type_name;
        out += ")";
    }
    return out;
}

// Whole module: its dump, or "ERR: " and the message.
inline std::string parse_dump(const std::string& text) {
    // A failed parse turns into a string, so a test can expect an error text through the same
    // string comparison it uses for trees.
    auto r = parser::parse(text);
    if (!r) return "ERR: " + r.error();
    return dump(*r);
}

// The body of one Sub made of `lines`, or "ERR: " and the message.
inline std::string body_of(const std::string& lines) {
    // Wraps the lines in a Sub named t so a test can parse bare statements; at(0) throws
    // std::out_of_range if the parse yields no Sub.
    auto r = parser::parse("Sub t()\n" + lines + "\nEnd Sub\n");
    if (!r) return "ERR: " + r.error();
    return dump(r->subs.at(0).body);
}

// The expression `e` as the right-hand side of an assignment.
inline std::string expr_of(const std::string& e) {
    // Puts the text on the right of "x = " so it parses as an expression inside a statement.
    auto r = parser::parse("Sub t()\nx = " + e + "\nEnd Sub\n");
    if (!r) return "ERR: " + r.error();
    const auto& body = r->subs.at(0).body;
    // Input that doesn't parse to exactly one assignment, such as text that ends the statement
    // early or splits it in two, returns this message with the whole body instead of some other
    // expression.
    if (body.size() != 1 || !body[0].stmt.is<Stmt::Assign>()) return "not one assignment: " + dump(body);
    return dump(*body[0].stmt.as<Stmt::Assign>().value);
}

}  // namespace morvane::testing
