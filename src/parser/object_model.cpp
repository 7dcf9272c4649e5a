// The workbook object model: object paths (Range, Cells, sheets, With
// objects and variables followed by members), which the interpreter walks
// when the line runs, and the fast forms read at load for the commonest of
// them (each gives the path's answer; any other text is the path's),
// WorksheetFunction calls, the object expressions of Set, and the Range,
// Cells, Application and sheet statements.
//
//   range-read  = "range" "(" Str ")" [ "." ("value" | "offset" "(" e "," e ")" "." "value") ]
//                 (Offset of one written cell; an address on another sheet is a path)
//   cells-read  = "cells" ( "." "find" "(" {name ":=" e [","]} ")" "." p
//                         | "(" e "," e ")" "." ("value" | "end" "(" ("xlup" | "xldown") ")" "." "row"
//                                                      | "end" "(" ("xltoleft" | "xltoright") ")" "." "column") )
//   sheet-read  = sheet "." ("cells" "(" e "," e ")" | "range" "(" Str ")") "." "value"
//   sheet       = ("sheets" | "worksheets") "(" key ")" | "activesheet" | var
//               | "workbooks" "(" key ")" "." ("worksheets" | "sheets") "(" key ")"
//   object      = ("range" "(" Str ")" | "union" "(" object {"," object} ")" | name)
//                 { "." ("areas" "(" e ")" | "specialcells" "(" visible ")") }
#include <cstddef>
#include <variant>

#include "parser/mod.h"
#include "types/address.h"
#include "types/text.h"

namespace morvane::parser {

namespace {

constexpr std::string_view kUnknownDirection = "unknown xl_dir: {}";
constexpr std::string_view kAfterRange = "unexpected property after Range(...): {}";
constexpr std::string_view kAfterCells = "unexpected property after Cells(...): {}";
constexpr std::string_view kExpectedSheet = "expected a sheet name in quotes or a sheet number, found {}";
constexpr std::string_view kAfterSheet = "unexpected property after sheet reference: {}";
constexpr std::string_view kExpectedSheetsAfterWorkbooks =
    "expected Worksheets(...) or Sheets(...) after Workbooks(...), found {}";
constexpr std::string_view kPasteFormatsSkipped = "PasteSpecial Paste:={} is skipped: formatting is not kept";
// Worded as the interpreter words it: the message a line gets when it is not
// even readable as a path.
constexpr std::string_view kNotModeled = "{} member '{}' is not supported";
constexpr std::string_view kChainGoesOn = "expected the end of the statement";
constexpr std::string_view kWorkbooksAlone =
    "Workbooks(...) is only supported followed by .Worksheets(...)/.Sheets(...)";

Result<EndDirection> end_direction(const std::string& d) {
    if (d == "xlup") return EndDirection::Up;
    if (d == "xldown") return EndDirection::Down;
    if (d == "xltoleft") return EndDirection::ToLeft;
    if (d == "xltoright") return EndDirection::ToRight;
    return fail(format_message(kUnknownDirection, d));
}

// "(" e "," e ")": the row and column of Cells(r, c).
Result<std::pair<Expr, Expr>> parse_row_col(Parser& p) {
    TRY_VOID(p.expect_tok(Tok::LParen));
    Expr row = TRY(p.parse_expr());
    TRY_VOID(p.expect_tok(Tok::Comma));
    Expr col = TRY(p.parse_expr());
    TRY_VOID(p.expect_tok(Tok::RParen));
    return std::pair{std::move(row), std::move(col)};
}

// "(" row "," col ")" "." "value": the value of Cells(...) or Offset(...).
Result<std::pair<Expr, Expr>> parse_row_col_value(Parser& p) {
    auto row_col = TRY(parse_row_col(p));
    TRY_VOID(p.expect_tok(Tok::Dot));
    TRY_VOID(p.expect_ident("value"));
    return row_col;
}

// "(" Str ")": the literal address of Range(...), as written.
Result<std::string> parse_addr_arg(Parser& p) {
    TRY_VOID(p.expect_tok(Tok::LParen));
    std::string addr = TRY(p.consume_str());
    TRY_VOID(p.expect_tok(Tok::RParen));
    return addr;
}

// A cell reference on the sheet ("$" markers allowed).
std::optional<CellPos> strict_cell(std::string_view s) {
    auto cell = morvane_types::parse_cell_addr(s);
    if (!cell || !on_sheet(*cell)) return std::nullopt;
    return cell;
}

// Members the interpreter knows on ranges, sheets and the sheet collection.
bool modeled_member(std::string_view m) {
    for (std::string_view k :
         {"value",   "formula",       "text",      "count",     "row",    "column",   "address",      "rows",
          "columns", "offset",        "cells",     "range",     "item",   "resize",   "entirerow",    "entirecolumn",
          "end",     "areas",         "worksheet", "parent",    "name",   "index",    "activate",     "select",
          "clear",   "clearcontents", "delete",    "insert",    "copy",   "paste",    "pastespecial", "sort",
          "protect", "unprotect",     "add",       "usedrange", "value2", "calculate"})
        if (k == m) return true;
    return false;
}

// The first member of a path statement the interpreter does not model, if any.
std::optional<std::string> unmodeled_member(const Stmt& s) {
    auto call = s.get_if<Stmt::ObjCall>();
    if (!call) return std::nullopt;
    for (size_t i = 1; i < call->steps.size(); ++i)
        if (!modeled_member(call->steps[i].name)) return call->steps[i].name;
    return std::nullopt;
}

// PasteSpecial of formats or column widths: formatting, passed over as
// formatting members are. The kind as written (the first argument or
// Paste:=), when it is one of those.
std::optional<std::string_view> pasted_formatting(const Stmt& s) {
    auto call = s.get_if<Stmt::ObjCall>();
    if (!call || call->value || call->steps.size() < 2 || call->steps.back().name != "pastespecial")
        return std::nullopt;
    const Expr* what = nullptr;
    for (const MethodArg& a : call->args)
        if (a.name == "paste" && !a.value.empty()) what = &a.value[0];
    if (!what && !call->args.empty() && call->args[0].name.empty() && !call->args[0].value.empty())
        what = &call->args[0].value[0];
    if (!what) return std::nullopt;
    int64_t k = 0;
    if (auto v = what->get_if<Expr::Var>()) {
        if (v->name == "xlpasteformats") return "xlPasteFormats";
        if (v->name == "xlpastecolumnwidths") return "xlPasteColumnWidths";
    } else if (auto i = what->get_if<Expr::Int>()) {
        k = i->value;
    } else if (auto n = what->get_if<Expr::Neg>()) {
        if (auto j = n->operand->get_if<Expr::Int>()) k = -j->value;
    }
    if (k == -4122) return "xlPasteFormats";
    if (k == 8) return "xlPasteColumnWidths";
    return std::nullopt;
}

}  // namespace

Stmt pass_over_formatting(Stmt s) {
    if (auto m = unmodeled_member(s); m && passable_member(*m)) return Stmt{Stmt::Skipped{skipped_member(*m)}};
    if (auto kind = pasted_formatting(s)) return Stmt{Stmt::Skipped{format_message(kPasteFormatsSkipped, *kind)}};
    return s;
}

// ---------------------------------------------------------------- paths

Result<std::vector<ObjStep>> Parser::parse_obj_steps() {
    std::vector<ObjStep> steps;
    ObjStep root;
    root.name = TRY(consume_ident());
    if (cur().is(Tok::LParen)) {
        advance();
        root.args = TRY(parse_arg_list());
        TRY_VOID(expect_tok(Tok::RParen));
        root.called = true;
    }
    steps.push_back(std::move(root));
    return parse_obj_tail(std::move(steps));
}

Result<void> Parser::parse_step_args(ObjStep& step) {
    if (cur().is(Tok::RParen)) return {};
    for (;;) {
        std::string name;
        if (cur().is(Tok::Ident) && peek(1).is(Tok::ColonEq)) {
            name = advance().text;
            advance();
        }
        if (!name.empty() || !step.arg_names.empty()) {
            step.arg_names.resize(step.args.size());
            step.arg_names.push_back(std::move(name));
        }
        step.args.push_back(TRY(parse_expr()));
        if (!cur().is(Tok::Comma)) return {};
        advance();
    }
}

Result<std::vector<ObjStep>> Parser::parse_obj_tail(std::vector<ObjStep> steps) {
    // Inside a With, a blank before a dot after a member starts an argument
    // (.Copy .Offset(0, 2)).
    while (cur().is(Tok::Dot) && !(in_with() && steps.size() > 1 && spans[pos].start > spans[pos - 1].end)) {
        advance();
        // A dot with no member after it is outside the grammar.
        if (!cur().is(Tok::Ident)) TRY(consume_ident());
        ObjStep step;
        if (auto refused = refused_step(); !refused.empty()) return fail(std::string(refused));
        step.name = advance().text;
        if (cur().is(Tok::LParen)) {
            advance();
            TRY_VOID(parse_step_args(step));
            TRY_VOID(expect_tok(Tok::RParen));
            step.called = true;
        }
        steps.push_back(std::move(step));
    }
    return steps;
}

Result<Expr> Parser::parse_obj_path_expr() {
    std::vector<ObjStep> steps = TRY(parse_obj_steps());
    return Expr{Expr::ObjPath{std::move(steps)}};
}

Result<Stmt> Parser::parse_obj_stmt_rest(std::vector<ObjStep> steps) {
    Stmt::ObjCall call{std::move(steps), nullptr, {}};
    if (cur().is(Tok::Eq)) {
        advance();
        call.value = box(TRY(parse_expr()));
        return Stmt{std::move(call)};
    }
    while (!at_line_end()) {
        MethodArg arg;
        if (cur().is(Tok::Ident) && peek(1).is(Tok::ColonEq)) {
            arg.name = advance().text;
            advance();
        } else if (cur().is(Tok::Comma)) {
            advance();
            call.args.push_back(std::move(arg));
            continue;
        }
        arg.value.push_back(TRY(parse_expr()));
        call.args.push_back(std::move(arg));
        if (!cur().is(Tok::Comma)) break;
        advance();
    }
    return Stmt{std::move(call)};
}

Result<Stmt> Parser::parse_obj_stmt() {
    std::vector<ObjStep> steps = TRY(parse_obj_steps());
    return pass_over_formatting(TRY(parse_obj_stmt_rest(std::move(steps))));
}

namespace {

// Runs `old` from the current position; when it fails, the same tokens are
// read again as a path, which the interpreter resolves when it runs (and
// where a member it does not model fails). The old reading's message stands
// when the path does not read either.
template <class T, class Old, class Path>
Result<T> or_path(Parser& p, Old old, Path path) {
    const auto start = p.mark();
    Result<T> first = old();
    // A fixed form that stops before the chain does (ActiveSheet.Paste
    // Destination:=Range("E3").Offset(1, 0)) leaves the chain to the path.
    if (first && !p.cur().is(Tok::Dot) && !p.cur().is(Tok::LParen)) return first;
    if (first) first = fail(std::string(kChainGoesOn));
    const auto after = p.mark();
    p.reset(start);
    Result<T> second = path();
    if constexpr (std::is_same_v<T, Stmt>) {
        if (second && p.at_line_end()) return second;
    } else {
        if (second) return second;
    }
    // The reading that went further says more, and a member the dialect
    // refuses says what to write (Cells.Find has a reading of its own).
    if (!second && (p.pos > after.first || (second.error() == p.refused_step() && !p.is_ident("find")))) return second;
    p.reset(after);
    return first;
}

}  // namespace

namespace {

// The members passed over, as VBA spells them, and whether they format
// (else they show or print).
struct Passable {
    std::string_view spelled;
    bool formatting;
};
// clang-format off
constexpr Passable kPassable[] = {
    {"Font", true}, {"Interior", true}, {"Borders", true}, {"BorderAround", true}, {"NumberFormat", true},
    {"NumberFormatLocal", true}, {"Style", true}, {"HorizontalAlignment", true}, {"VerticalAlignment", true},
    {"WrapText", true}, {"ShrinkToFit", true}, {"IndentLevel", true}, {"AddIndent", true}, {"Orientation", true},
    {"ReadingOrder", true}, {"ColumnWidth", true}, {"RowHeight", true}, {"AutoFit", true},
    {"FormatConditions", true}, {"ClearFormats", true}, {"Tab", true}, {"StandardWidth", true},
    {"Show", false}, {"PrintOut", false}, {"PrintPreview", false}, {"PageSetup", false},
    {"DisplayPageBreaks", false}, {"HPageBreaks", false}, {"VPageBreaks", false}, {"ResetAllPageBreaks", false}};
// clang-format on

const Passable* find_passable(std::string_view m) {
    for (const Passable& k : kPassable)
        if (k.spelled.size() == m.size() &&
            std::equal(m.begin(), m.end(), k.spelled.begin(), [](char a, char b) { return a == (b | 0x20); }))
            return &k;
    return nullptr;
}

}  // namespace

bool passable_member(std::string_view m) { return find_passable(m) != nullptr; }

std::string skipped_member(std::string_view m) {
    const Passable* k = find_passable(m);
    if (!k) return format_message("'{}' is skipped", m);
    return format_message(
        k->formatting ? "'{}' is skipped: formatting is not kept" : "'{}' is skipped: nothing is shown or printed",
        k->spelled);
}

Result<Expr> Parser::parse_object_read(Result<Expr> (Parser::*old)()) {
    return or_path<Expr>(*this, [&] { return (this->*old)(); }, [&] { return parse_obj_path_expr(); });
}

Result<Stmt> Parser::parse_object_stmt(Result<Stmt> (Parser::*old)()) {
    return or_path<Stmt>(*this, [&] { return (this->*old)(); }, [&] { return parse_obj_stmt(); });
}

// ---------------------------------------------------------------- reads

Result<Expr> Parser::parse_range_expr() {
    TRY_VOID(expect_ident("range"));
    std::string addr = text::to_upper(TRY(parse_addr_arg(*this)));
    // An address on another sheet is the path's.
    if (addr.find('!') != std::string::npos) return fail(format_message(kAfterRange, addr));
    if (!cur().is(Tok::Dot)) {
        std::vector<Expr> args;
        args.push_back(Expr{Expr::Str{std::move(addr)}});
        return Expr{Expr::Call{"range", std::move(args)}};
    }
    advance();
    std::string p = TRY(consume_ident());
    if (p == "value") return Expr{Expr::RangeValue{std::move(addr)}};
    if (p == "offset" && strict_cell(addr)) {
        auto [r, c] = TRY(parse_row_col_value(*this));
        return Expr{Expr::RangeOffsetValue{std::move(addr), box(std::move(r)), box(std::move(c))}};
    }
    return fail(format_message(kAfterRange, p));
}

Result<Expr> Parser::parse_cells_expr() {
    TRY_VOID(expect_ident("cells"));
    if (cur().is(Tok::Dot)) {
        advance();
        TRY_VOID(expect_ident("find"));
        TRY_VOID(expect_tok(Tok::LParen));
        // Its arguments go by name only.
        if (!cur().is(Tok::RParen) && !(cur().is(Tok::Ident) && peek(1).is(Tok::ColonEq)))
            return fail(std::string(refused_member("find")));
        Expr what{Expr::Str{""}};
        while (!cur().is(Tok::RParen) && !cur().is(Tok::Eof)) {
            std::string name = TRY(consume_ident());
            TRY_VOID(expect_tok(Tok::ColonEq));
            Expr value = TRY(parse_expr());
            if (name == "what") what = std::move(value);
            if (cur().is(Tok::Comma)) advance();
        }
        TRY_VOID(expect_tok(Tok::RParen));
        TRY_VOID(expect_tok(Tok::Dot));
        std::string p = TRY(consume_ident());
        // Where the cell lies is all this reading gives (0 when none is found).
        if (p != "row" && p != "column") return fail(std::string(refused_member("find")));
        return Expr{Expr::CellsFind{box(std::move(what)), p == "row"}};
    }
    auto [row, col] = TRY(parse_row_col(*this));
    TRY_VOID(expect_tok(Tok::Dot));
    std::string p = TRY(consume_ident());
    if (p == "value") return Expr{Expr::CellsValue{box(std::move(row)), box(std::move(col))}};
    if (p == "end") {
        // The load-time fast case of the commonest searches, .End(xlUp).Row
        // and the like (the position along the move), and nothing after
        // them; every other End chain is the path's.
        TRY_VOID(expect_tok(Tok::LParen));
        EndDirection dir = TRY(end_direction(TRY(consume_ident())));
        TRY_VOID(expect_tok(Tok::RParen));
        TRY_VOID(expect_tok(Tok::Dot));
        std::string q = TRY(consume_ident());
        const bool column = dir == EndDirection::ToLeft || dir == EndDirection::ToRight;
        if (q != (column ? "column" : "row") || cur().is(Tok::Dot) || cur().is(Tok::LParen))
            return fail(format_message(kAfterCells, q));
        return Expr{Expr::CellsEndPosition{box(std::move(row)), box(std::move(col)), dir, column}};
    }
    return fail(format_message(kAfterCells, p));
}

Result<Expr> Parser::parse_rows_cols_count(std::string_view word, Expr prepared) {
    TRY_VOID(expect_ident(word));
    TRY_VOID(expect_tok(Tok::Dot));
    TRY_VOID(expect_ident("count"));
    return prepared;
}

Result<Expr> Parser::parse_sheet_key() {
    if (cur().is(Tok::Int)) return Expr{Expr::Int{advance().i}};
    if (cur().is(Tok::Str)) return Expr{Expr::Str{advance().text}};
    return fail(format_message(kExpectedSheet, shown_cur()));
}

namespace {

// "(" key ")" after Sheets, Worksheets or Workbooks.
Result<Expr> parse_key_arg(Parser& p) {
    TRY_VOID(p.expect_tok(Tok::LParen));
    Expr key = TRY(p.parse_sheet_key());
    TRY_VOID(p.expect_tok(Tok::RParen));
    return key;
}

}  // namespace

Result<Expr> Parser::parse_sheet_cell_read() {
    TRY(consume_ident());
    Expr key = TRY(parse_key_arg(*this));
    return parse_sheet_property_read(std::move(key));
}

Result<Expr> Parser::parse_sheet_property_read(Expr sheet) {
    TRY_VOID(expect_tok(Tok::Dot));
    std::string p = TRY(consume_ident());
    if (p == "cells") {
        auto [row, col] = TRY(parse_row_col_value(*this));
        return Expr{Expr::SheetCellsValue{box(std::move(sheet)), box(std::move(row)), box(std::move(col))}};
    }
    if (p == "range") {
        std::string addr = text::to_upper(TRY(parse_addr_arg(*this)));
        TRY_VOID(expect_tok(Tok::Dot));
        TRY_VOID(expect_ident("value"));
        return Expr{Expr::SheetRangeValue{box(std::move(sheet)), std::move(addr)}};
    }
    return fail(format_message(kAfterSheet, p));
}

Result<Expr> Parser::parse_workbook_qualified_read() {
    TRY_VOID(expect_ident("workbooks"));
    Expr book = TRY(parse_key_arg(*this));
    TRY_VOID(expect_tok(Tok::Dot));
    if (!is_ident("worksheets") && !is_ident("sheets"))
        return fail(format_message(kExpectedSheetsAfterWorkbooks, shown_cur()));
    advance();
    Expr sheet = TRY(parse_key_arg(*this));
    return parse_sheet_property_read(Expr{Expr::WorkbookSheet{box(std::move(book)), box(std::move(sheet))}});
}

Result<Expr> Parser::parse_wsf_expr() {
    if (is_ident("worksheetfunction")) advance();
    TRY_VOID(expect_tok(Tok::Dot));
    std::string f = TRY(consume_ident());
    TRY_VOID(expect_tok(Tok::LParen));
    std::vector<Expr> args = TRY(parse_arg_list());
    TRY_VOID(expect_tok(Tok::RParen));
    return Expr{Expr::Call{format_message("wsf_{}", f), std::move(args)}};
}

Result<Expr> Parser::parse_application_wsf_expr() {
    TRY_VOID(expect_ident("application"));
    TRY_VOID(expect_tok(Tok::Dot));
    if (cur().is(Tok::Ident) && !is_ident("worksheetfunction") && peek(1).is(Tok::LParen)) {
        // Application.Sum(...): a call the loader refuses, naming what to write.
        std::string name = std::string(kApplicationCall) + written(pos, pos + 1);
        pos += 2;
        std::vector<Expr> args = TRY(parse_arg_list());
        TRY_VOID(expect_tok(Tok::RParen));
        return Expr{Expr::Call{std::move(name), std::move(args)}};
    }
    TRY_VOID(expect_ident("worksheetfunction"));
    return parse_wsf_expr();
}

// ---------------------------------------------------------------- Set operands

Result<std::optional<ObjectExpr>> Parser::parse_object_expr() {
    if (!cur().is(Tok::Ident)) return std::optional<ObjectExpr>{};
    // Range("literal") with nothing after it but Areas or SpecialCells keeps
    // its fixed form; any other path (Worksheets("Data"), r.Offset(1, 0),
    // Sheets.Add, ActiveCell, ...) is resolved when the Set runs.
    const bool fixed_range = is_ident("range") && peek(1).is(Tok::LParen) && peek(2).is(Tok::Str) &&
                             peek(2).text.find('!') == std::string::npos && peek(3).is(Tok::RParen) &&
                             (!peek(4).is(Tok::Dot) || is_ident_at(5, "areas") || is_ident_at(5, "specialcells"));
    const bool plain_name = !is_ident("union") && !is_ident("range") && !peek(1).is(Tok::LParen) &&
                            (!peek(1).is(Tok::Dot) || is_ident_at(2, "areas") || is_ident_at(2, "specialcells"));
    if (!fixed_range && !plain_name && !is_ident("union")) {
        std::vector<ObjStep> steps = TRY(parse_obj_steps());
        return std::optional<ObjectExpr>{ObjectExpr{ObjectExpr::Path{std::move(steps)}}};
    }
    if (is_ident("range")) {
        advance();
        std::string addr = text::to_upper(TRY(parse_addr_arg(*this)));
        return parse_object_suffix(ObjectExpr{ObjectExpr::Range{std::move(addr)}});
    }
    if (is_ident("union")) {
        advance();
        TRY_VOID(expect_tok(Tok::LParen));
        std::vector<ObjectExpr> parts;
        for (;;) {
            auto part = TRY(nested(kExprCost, [&] { return parse_object_expr(); }));
            if (!part) return std::optional<ObjectExpr>{};
            parts.push_back(std::move(*part));
            if (cur().is(Tok::Comma)) {
                advance();
                continue;
            }
            TRY_VOID(expect_tok(Tok::RParen));
            break;
        }
        return parse_object_suffix(ObjectExpr{ObjectExpr::Union{std::move(parts)}});
    }
    std::string name = advance().text;
    if (cur().is(Tok::LParen)) return std::optional<ObjectExpr>{};
    return parse_object_suffix(ObjectExpr{ObjectExpr::Var{std::move(name)}});
}

Result<std::optional<ObjectExpr>> Parser::parse_object_suffix(ObjectExpr base) {
    while (cur().is(Tok::Dot) && (is_ident_at(1, "areas") || is_ident_at(1, "specialcells"))) {
        bool areas = is_ident_at(1, "areas");
        pos += 2;
        TRY_VOID(expect_tok(Tok::LParen));
        if (areas) {
            Expr index = TRY(parse_expr());
            TRY_VOID(expect_tok(Tok::RParen));
            base = ObjectExpr{ObjectExpr::Areas{box(std::move(base)), box(std::move(index))}};
            continue;
        }
        if ((cur().is(Tok::Int) && cur().i == 12) || is_ident("xlcelltypevisible")) {
            advance();
            TRY_VOID(expect_tok(Tok::RParen));
            base = ObjectExpr{ObjectExpr::SpecialCellsVisible{box(std::move(base))}};
            continue;
        }
        return fail(std::string(refused_member("specialcells")));
    }
    return std::optional<ObjectExpr>{std::move(base)};
}

// ---------------------------------------------------------------- statements

Result<void> Parser::parse_named_args(std::initializer_list<NamedArg> kept) {
    while (!at_line_end()) {
        if (cur().is(Tok::Ident) && peek(1).is(Tok::ColonEq)) {
            std::string name = advance().text;
            advance();
            Expr v = TRY(parse_expr());
            for (const NamedArg& k : kept)
                if (name == k.name) *k.value = box(std::move(v));
            if (cur().is(Tok::Comma)) advance();
        } else {
            advance();
        }
    }
    return {};
}

Result<void> Parser::parse_first_then_named(Box<Expr>& first, std::initializer_list<NamedArg> kept) {
    if (!at_line_end() && !(cur().is(Tok::Ident) && peek(1).is(Tok::ColonEq))) {
        first = box(TRY(parse_expr()));
        if (cur().is(Tok::Comma)) advance();
    }
    return parse_named_args(kept);
}

Result<Box<Expr>> Parser::parse_shift_arg() {
    Box<Expr> shift;
    if (at_line_end()) return shift;
    // Written first, a later Shift:= does not replace it.
    if (cur().is(Tok::Ident) && peek(1).is(Tok::ColonEq)) {
        TRY(parse_named_args({{"shift", &shift}}));
    } else {
        shift = box(TRY(parse_expr()));
        TRY(parse_named_args({}));
    }
    return shift;
}

Result<Stmt> Parser::parse_range_stmt() {
    TRY_VOID(expect_ident("range"));
    std::string addr = TRY(parse_addr_arg(*this));
    // An address on another sheet is the path's.
    if (addr.find('!') != std::string::npos) return fail(format_message(kAfterRange, addr));
    return parse_range_stmt_at(std::move(addr));
}

// The member of Range("addr") (current token: the dot after it).
Result<Stmt> Parser::parse_range_stmt_at(std::string addr) {
    const auto dot = mark();
    TRY_VOID(expect_tok(Tok::Dot));
    std::string m = TRY(consume_ident());
    if (m == "value" || m == "formula") {
        TRY_VOID(expect_tok(Tok::Eq));
        Expr value = TRY(parse_expr());
        return Stmt{Stmt::RangeWrite{std::move(addr), box(std::move(value)), m == "formula"}};
    }
    // Computes the formulas of the range: a call by a name no procedure can
    // take, with the address as its argument.
    if (m == "calculate" && at_line_end()) {
        std::vector<Expr> args;
        args.push_back(Expr{Expr::Str{std::move(addr)}});
        return Stmt{Stmt::Call{"range.calculate", std::move(args), kNoSlot, true, {}, {}}};
    }
    // The fast form of Offset moves one written cell; a range, or a chain
    // after Offset, is the path's.
    if (m == "offset" && strict_cell(addr)) {
        auto [r, c] = TRY(parse_row_col_value(*this));
        TRY_VOID(expect_tok(Tok::Eq));
        Expr value = TRY(parse_expr());
        return Stmt{
            Stmt::RangeOffsetWrite{text::to_upper(addr), box(std::move(r)), box(std::move(c)), box(std::move(value))}};
    }
    if (m == "entirerow" || m == "entirecolumn") {
        TRY_VOID(expect_tok(Tok::Dot));
        const std::string n = TRY(consume_ident());
        if (passable_member(n)) {
            skip_rest_of_line();
            return Stmt{Stmt::Skipped{skipped_member(n)}};
        }
    } else if (passable_member(m)) {
        skip_rest_of_line();
        return Stmt{Stmt::Skipped{skipped_member(m)}};
    }
    // Any other member is the path's: it runs if the interpreter knows it
    // and fails naming it if not.
    reset(dot);
    return parse_range_path(std::move(addr));
}

// Range("addr") followed by members (current token: the dot after it), as a path.
Result<Stmt> Parser::parse_range_path(std::string addr) {
    std::vector<ObjStep> steps(1);
    steps[0].name = "range";
    steps[0].args.push_back(Expr{Expr::Str{std::move(addr)}});
    steps[0].called = true;
    return pass_over_formatting(TRY(parse_obj_stmt_rest(TRY(parse_obj_tail(std::move(steps))))));
}

Result<Stmt> Parser::parse_cell_write_stmt() {
    TRY_VOID(expect_ident("cells"));
    auto [row, col] = TRY(parse_row_col_value(*this));
    TRY_VOID(expect_tok(Tok::Eq));
    Expr value = TRY(parse_expr());
    return Stmt{Stmt::CellWrite{box(std::move(row)), box(std::move(col)), box(std::move(value))}};
}

Result<Stmt> Parser::parse_application_stmt() {
    const auto start = mark();
    TRY_VOID(expect_ident("application"));
    TRY_VOID(expect_tok(Tok::Dot));
    std::string p = TRY(consume_ident());
    if (p == "calculation") {
        TRY_VOID(expect_tok(Tok::Eq));
        std::string v = TRY(consume_ident());
        bool automatic = v.find("automatic") != std::string::npos;
        return Stmt{Stmt::SetCalculation{automatic ? CalcMode::Automatic : CalcMode::Manual}};
    }
    if (p == "worksheetfunction") {
        --pos;  // parse_wsf_call_stmt starts at the word or at the dot after it
        return parse_wsf_call_stmt();
    }
    // The application's own Calculate: a name no procedure of the module can take.
    if (p == "calculate" && at_line_end()) return Stmt{Stmt::Call{"application.calculate", {}, kNoSlot, true, {}, {}}};
    // Application.Goto ..., Application.ActiveSheet.Range(...) = ...: a path.
    if (!cur().is(Tok::Eq)) {
        reset(start);
        return parse_obj_stmt();
    }
    advance();
    Expr value = TRY(parse_expr());
    return Stmt{Stmt::ApplicationSet{std::move(p), box(std::move(value))}};
}

Result<Stmt> Parser::parse_sheets_stmt() {
    TRY(consume_ident());
    if (cur().is(Tok::Dot)) {
        advance();
        std::string m = TRY(consume_ident());
        if (m == "add" && at_line_end()) return Stmt{Stmt::AddSheet{}};
        if (passable_member(m)) {
            skip_rest_of_line();
            return Stmt{Stmt::Skipped{skipped_member(m)}};
        }
        // Sheets.Add Before:=..., Sheets.Add(After:=...).Name = ... and any
        // member not modelled: the path reading takes these.
        return fail(format_message(kNotModeled, "Sheets", m));
    }
    Expr key = TRY(parse_key_arg(*this));
    return parse_sheet_property_write(std::move(key));
}

Result<Stmt> Parser::parse_sheet_property_write(Expr sheet) {
    TRY_VOID(expect_tok(Tok::Dot));
    std::string m = TRY(consume_ident());
    if (m == "cells") {
        auto [row, col] = TRY(parse_row_col_value(*this));
        TRY_VOID(expect_tok(Tok::Eq));
        Expr value = TRY(parse_expr());
        return Stmt{Stmt::SheetCellWrite{box(std::move(sheet)), box(std::move(row)), box(std::move(col)),
                                         box(std::move(value))}};
    }
    if (m == "range") {
        std::string addr = TRY(parse_addr_arg(*this));
        TRY_VOID(expect_tok(Tok::Dot));
        std::string p = TRY(consume_ident());
        if (p != "value" && p != "formula") return fail(format_message(kAfterRange, p));
        TRY_VOID(expect_tok(Tok::Eq));
        Expr value = TRY(parse_expr());
        return Stmt{
            Stmt::SheetRangeWrite{box(std::move(sheet)), std::move(addr), box(std::move(value)), p == "formula"}};
    }
    // A sheet of Workbooks(k) is no path: its paste, delete and protection
    // are read here. Any other sheet's go through the path.
    const bool book = sheet.is<Expr::WorkbookSheet>();
    if (book && m == "paste") {
        TRY_VOID(expect_ident("destination"));
        TRY_VOID(expect_tok(Tok::ColonEq));
        TRY_VOID(expect_ident("range"));
        std::string dest = TRY(parse_addr_arg(*this));
        return Stmt{Stmt::SheetPaste{box(std::move(sheet)), std::move(dest)}};
    }
    if (book && m == "delete") return Stmt{Stmt::SheetDelete{box(std::move(sheet))}};
    if (book && (m == "protect" || m == "unprotect")) {
        // The password comes first or as Password:=; the rest are named.
        Box<Expr> password, ui;
        TRY_VOID(parse_first_then_named(password, {{"password", &password}, {"userinterfaceonly", &ui}}));
        return Stmt{Stmt::SheetProtect{box(std::move(sheet)), std::move(ui), m == "protect", std::move(password)}};
    }
    if (passable_member(m)) {
        skip_rest_of_line();
        return Stmt{Stmt::Skipped{skipped_member(m)}};
    }
    // The path reading takes any other member.
    return fail(format_message(kNotModeled, "Worksheet", m));
}

Result<Stmt> Parser::parse_workbook_qualified_stmt() {
    TRY_VOID(expect_ident("workbooks"));
    Expr book = TRY(parse_key_arg(*this));
    TRY_VOID(expect_tok(Tok::Dot));
    if (is_ident("worksheets") || is_ident("sheets")) {
        advance();
        Expr sheet = TRY(parse_key_arg(*this));
        return parse_sheet_property_write(Expr{Expr::WorkbookSheet{box(std::move(book)), box(std::move(sheet))}});
    }
    skip_rest_of_line();
    return Stmt{Stmt::Skipped{std::string(kWorkbooksAlone)}};
}

}  // namespace morvane::parser
