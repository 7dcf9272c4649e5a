// Block statements: statement lists, If (block and single-line), Select
// Case, For, For Each, Do, While and With, which are resolved here into
// explicit statements.
//
//   if       = "if" expr "then" ( eol body {elseif} ["else" eol body] "end" "if"
//                                | branch ["else" branch] )
//   select   = "select" "case" expr eol { "case" ("else" | test {"," test}) eol body } "end" "select"
//   test     = "is" cmp expr | expr ["to" expr]
//   for      = "for" name "=" expr "to" expr ["step" expr] eol body "next" [name]
//   foreach  = "for" "each" name "in" ("range" "(" Str ")" | name) eol body "next" [name]
//   do       = "do" [("while" | "until") expr] eol body "loop" [("while" | "until") expr]
//   while    = "while" expr eol body "wend"
//   with     = "with" (range | sheets | name | other) eol with-body "end" "with"
#include <cstddef>
#include <utility>

#include "parser/mod.h"
#include "types/text.h"

namespace morvane::parser {

namespace {

constexpr std::string_view kExpectedCase = "expected 'Case' in Select Case, found {}";
constexpr std::string_view kExpectedComparison = "expected a comparison (=, <>, <, <=, >, >=) after Case Is, found {}";
constexpr std::string_view kWithMemberSkipped = "'.{}' is skipped: formatting is not kept";
constexpr std::string_view kWithDottedSkipped = "a dotted line of a With block over formatting is skipped";
constexpr std::string_view kWithTarget =
    "With {} is not supported: With takes an object, such as Range(\"A1:B5\"), Cells(r, c), Sheets(\"Name\") or "
    "an object variable";
constexpr std::string_view kDotInBlock =
    "'{}' inside {} {} block within With {} is not supported: only the lines directly inside a With start with "
    "its dot; write {}{}";

constexpr std::string_view kBranchShape = "single-line 'If ... Then ...' branch isn't a recognized statement shape";

bool stop_then(const Parser& p) {
    return p.is_elseif() || p.is_ident("else") || (p.is_ident("end") && p.is_ident_at(1, "if"));
}
bool stop_else(const Parser& p) { return p.is_ident("end") && p.is_ident_at(1, "if"); }
bool stop_case(const Parser& p) { return p.is_ident("case") || (p.is_ident("end") && p.is_ident_at(1, "select")); }
bool stop_next(const Parser& p) { return p.is_ident("next"); }
bool stop_loop(const Parser& p) { return p.is_ident("loop"); }
bool stop_wend(const Parser& p) { return p.is_ident("wend"); }

// Sets `slot` to a value while a body is read, and gives it back after.
template <class T>
struct Scoped {
    T& slot;
    T saved;
    Scoped(T& s, T inner) : slot(s), saved(std::exchange(s, std::move(inner))) {}
    ~Scoped() { slot = std::move(saved); }
    Scoped(const Scoped&) = delete;
    Scoped& operator=(const Scoped&) = delete;
};

// What follows the condition line of a block If or an ElseIf: the statements
// up to the next ElseIf, Else or End If, then the other branch (an ElseIf
// chain reads as one nested If).
Result<std::pair<Body, Body>> parse_branches(Parser& p) {
    Body then_body = TRY(p.parse_stmts(stop_then));
    Body else_body;
    if (p.is_elseif()) {
        else_body = TRY(p.parse_elseif_chain());
    } else if (p.is_ident("else")) {
        const size_t line = p.pos;
        p.advance();
        // A statement after Else on the line of a block If: noted, and the
        // Else branch read on.
        if (auto eol = p.eat_eol(); !eol && !p.recover(line, std::move(eol).error())) return fail(std::string());
        else_body = TRY(p.parse_stmts(stop_else));
    }
    return std::pair{std::move(then_body), std::move(else_body)};
}

// Whether the If line starting at token `opened` is a single-line If: a
// statement follows its Then.
bool single_line_if(const Parser& p, size_t opened) {
    bool then_seen = false;
    for (size_t k = opened; k < p.toks.size(); ++k) {
        const Tok& t = p.toks[k];
        if (t.is(Tok::Newline) || t.is(Tok::Eof)) return false;
        if (then_seen) return true;
        then_seen = t.is_ident("then");
    }
    return false;
}

}  // namespace

Result<Body> Parser::parse_stmts(bool (*stop)(const Parser&)) {
    std::vector<SpannedStmt> body;
    for (;;) {
        skip_nl();
        if (cur().is(Tok::Eof) || stop(*this) || at_procedure_end() || at_outer_closer()) return Body(std::move(body));
        const uint32_t start = cur_start();
        const size_t first = pos;
        if (!keep_stmt(body, first, start, parse_stmt())) return fail(std::string());
    }
}

bool Parser::keep_stmt(std::vector<SpannedStmt>& body, size_t first, uint32_t start, Result<std::optional<Stmt>> stmt) {
    if (!stmt) return recover(first, std::move(stmt).error());
    if (*stmt && !(*stmt)->get_if<Stmt::Skipped>())
        if (auto literal = refused_literal(first)) return refuse(std::move(literal->message), literal->at);
    if (*stmt) body.push_back(SpannedStmt{std::move(**stmt), SourceSpan{start, cur_start()}});
    return true;
}

bool Parser::skip_failed_block(size_t opened) {
    const Tok& opener = toks[opened];
    // The first line was read up to the failure; the block's lines follow it.
    pos = opened;
    skip_to_eol();
    if (opener.is_ident("if") && single_line_if(*this, opened)) return true;
    auto body = [&](bool (*stop)(const Parser&)) { return static_cast<bool>(parse_stmts(stop)); };
    auto read = [&]() -> Result<bool> {
        const std::string& w = opener.text;
        if (w == "if") {
            OpenBlock block(*this, kEndIf, "If");
            for (;;) {
                if (!body(stop_then)) return false;
                if (!is_elseif() && !is_ident("else")) break;
                skip_to_eol();
            }
            close_block(opened, "If", "end", "if");
        } else if (w == "select") {
            OpenBlock block(*this, kEndSelect, "Select Case");
            for (;;) {
                if (!body(stop_case)) return false;
                if (!is_ident("case")) break;
                skip_to_eol();
            }
            close_block(opened, "Select Case", "end", "select");
        } else if (w == "with") {
            OpenBlock block(*this, kEndWith, "");
            // Its dotted lines name an object that was refused: they pass.
            Scoped<bool> format(with_format_, true);
            if (!parse_with_body()) return false;
            close_block(opened, "With", "end", "with");
        } else {
            const bool loop = w == "do";
            const bool wend = w == "while";
            OpenBlock block(*this, loop ? kLoop : wend ? kWend : kNext, loop ? "Do" : wend ? "While" : "For");
            if (!body(loop ? stop_loop : wend ? stop_wend : stop_next)) return false;
            // Next i, Loop While c: the closer's line goes with it.
            if (close_block(opened, loop ? "Do" : wend ? "While" : "For", loop ? "loop" : wend ? "wend" : "next"))
                skip_to_eol();
        }
        return true;
    };
    auto done = nested(kBlockCost, read);
    if (!done) {
        refuse(std::move(done).error(), cur_start());
        gave_up_ = true;
        return false;
    }
    return *done && !gave_up_;
}

// ---------------------------------------------------------------- If

Result<Stmt> Parser::parse_if() {
    const size_t opened = pos;
    TRY_VOID(expect_ident("if"));
    Expr cond = TRY(parse_expr());
    TRY_VOID(expect_ident("then"));
    if (!cur().is(Tok::Newline) && !cur().is(Tok::Eof)) {
        std::vector<SpannedStmt> then_body, else_body;
        // If c Then Else s: the Then branch is empty.
        if (!is_ident("else") || peek(1).is(Tok::Eq)) then_body.push_back(TRY(parse_single_line_if_branch()));
        if (is_ident("else")) {
            advance();
            else_body.push_back(TRY(parse_single_line_if_branch()));
        }
        // A single-line If nested in a branch leaves the line to the outer one.
        if (!single_line_) TRY_VOID(eat_eol());
        return Stmt{Stmt::If{box(std::move(cond)), Body(std::move(then_body)), Body(std::move(else_body))}};
    }
    if (single_line_) {
        // Not a statement of a single-line branch: the branch skips it.
        block_if_in_branch_ = true;
        return fail(std::string(kBranchShape));
    }
    if (cur().is(Tok::Newline)) advance();
    OpenBlock block(*this, kEndIf, "If");
    auto [then_body, else_body] = TRY(parse_branches(*this));
    close_block(opened, "If", "end", "if");
    skip_nl();
    return Stmt{Stmt::If{box(std::move(cond)), std::move(then_body), std::move(else_body)}};
}

Result<Body> Parser::parse_elseif_chain() {
    return nested(2, [&]() -> Result<Body> {
        uint32_t start = cur_start();
        const size_t line = pos;
        pos += is_ident("elseif") ? 1 : 2;
        // A refused condition is noted and the branch read on.
        auto head = [&]() -> Result<Expr> {
            Expr cond = TRY(parse_expr());
            TRY_VOID(expect_ident("then"));
            TRY_VOID(eat_eol());
            return cond;
        };
        Result<Expr> cond = head();
        if (!cond) {
            if (!recover(line, std::move(cond).error())) return fail(std::string());
            cond = Expr{Expr::Bool{false}};
        }
        auto [then_body, else_body] = TRY(parse_branches(*this));
        std::vector<SpannedStmt> out;
        out.push_back(SpannedStmt{Stmt{Stmt::If{box(std::move(*cond)), std::move(then_body), std::move(else_body)}},
                                  SourceSpan{start, cur_start()}});
        return Body(std::move(out));
    });
}

// One branch of a single-line If: any statement of a block line except the
// block forms (a nested single-line If is allowed), ending at Else or at
// the line end, which is left for the If.
Result<SpannedStmt> Parser::parse_single_line_if_branch() {
    const uint32_t start = cur_start();
    const bool saved = single_line_;
    single_line_ = true;
    auto stmt = parse_branch_stmt();
    single_line_ = saved;
    if (!stmt) return fail(std::move(stmt).error());
    return SpannedStmt{std::move(*stmt), SourceSpan{start, cur_start()}};
}

Result<Stmt> Parser::parse_branch_stmt() {
    const Tok& t = cur();
    if (t.is(Tok::Dot)) {
        if (in_with()) return parse_with_dotted();
        return fail(std::string(kDotOutsideWith));
    }
    if (!t.is(Tok::Ident)) {
        skip_rest_of_line();
        return Stmt{Stmt::Skipped{std::string(kBranchShape), true}};
    }
    if (opens_block(t) && !peek(1).is(Tok::Eq)) {
        if (t.is_ident("if")) {
            const size_t saved_pos = pos;
            const int saved_depth = depth_;
            block_if_in_branch_ = false;
            auto nested_if = nested(kBlockCost, [&] { return parse_if(); });
            if (nested_if) return std::move(*nested_if);
            if (!std::exchange(block_if_in_branch_, false)) return fail(std::move(nested_if).error());
            pos = saved_pos;
            depth_ = saved_depth;
        }
        skip_rest_of_line();
        return Stmt{Stmt::Skipped{std::string(kBranchShape), true}};
    }
    return parse_simple_stmt();
}

// ---------------------------------------------------------------- Select Case

Result<Stmt> Parser::parse_select_case() {
    const size_t opened = pos;
    TRY_VOID(expect_ident("select"));
    TRY_VOID(expect_ident("case"));
    Expr subject = TRY(parse_expr());
    TRY_VOID(eat_eol());
    skip_nl();
    OpenBlock block(*this, kEndSelect, "Select Case");
    std::vector<CaseClause> cases;
    Body else_body;
    // A refused Case line or a line before the first Case is noted; the
    // clauses after it are read on.
    auto refused = [&](size_t line, std::string message) -> Result<void> {
        if (!recover(line, std::move(message))) return fail(std::string());
        return {};
    };
    for (;;) {
        skip_nl();
        const size_t line = pos;
        if (is_ident("case")) {
            advance();
            if (is_ident("else")) {
                advance();
                if (auto eol = eat_eol(); !eol) TRY_VOID(refused(line, std::move(eol).error()));
                else_body = TRY(parse_stmts(stop_case));
                continue;
            }
            auto head = [&]() -> Result<CaseClause> {
                CaseClause clause;
                clause.matches.push_back(TRY(parse_case_match()));
                while (cur().is(Tok::Comma)) {
                    advance();
                    clause.matches.push_back(TRY(parse_case_match()));
                }
                TRY_VOID(eat_eol());
                return clause;
            };
            Result<CaseClause> clause = head();
            if (!clause) {
                TRY_VOID(refused(line, std::move(clause).error()));
                clause = CaseClause{};
            }
            clause->body = TRY(parse_stmts(stop_case));
            cases.push_back(std::move(*clause));
        } else if ((is_ident("end") && is_ident_at(1, "select")) || cur().is(Tok::Eof) || at_procedure_end() ||
                   at_outer_closer()) {
            break;
        } else {
            TRY_VOID(refused(line, format_message(kExpectedCase, shown_cur())));
        }
    }
    close_block(opened, "Select Case", "end", "select");
    skip_nl();
    return Stmt{Stmt::SelectCase{box(std::move(subject)), std::move(cases), std::move(else_body)}};
}

Result<CaseMatch> Parser::parse_case_match() {
    if (is_ident("is")) {
        advance();
        const Tok& t = cur();
        if (t.kind < Tok::Eq || t.kind > Tok::Ge) return fail(format_message(kExpectedComparison, shown_cur()));
        BinOp op = static_cast<BinOp>(advance().kind + 3);
        Expr value = TRY(parse_expr());
        return CaseMatch{CaseMatch::Is{op, box(std::move(value))}};
    }
    Expr e = TRY(parse_expr());
    if (is_ident("to")) {
        advance();
        Expr high = TRY(parse_expr());
        return CaseMatch{CaseMatch::Range{box(std::move(e)), box(std::move(high))}};
    }
    return CaseMatch{CaseMatch::Value{box(std::move(e))}};
}

// ---------------------------------------------------------------- loops

Result<Stmt> Parser::parse_for() {
    const size_t opened = pos;
    TRY_VOID(expect_ident("for"));
    std::string var = TRY(consume_ident());
    TRY_VOID(expect_tok(Tok::Eq));
    Expr start = TRY(parse_expr());
    TRY_VOID(expect_ident("to"));
    Expr end = TRY(parse_expr());
    Box<Expr> step;
    if (is_ident("step")) {
        advance();
        step = box(TRY(parse_expr()));
    }
    TRY_VOID(eat_eol());
    Body body;
    {
        OpenBlock block(*this, kNext, "For");
        body = TRY(parse_stmts(stop_next));
    }
    // Next j closes any For.
    if (close_block(opened, "For", "next") && cur().is(Tok::Ident)) advance();
    skip_nl();
    Stmt::For f;
    f.var = std::move(var);
    f.start = box(std::move(start));
    f.end = box(std::move(end));
    f.step = std::move(step);
    f.body = std::move(body);
    return Stmt{std::move(f)};
}

Result<Stmt> Parser::parse_for_each() {
    const size_t opened = pos;
    TRY_VOID(expect_ident("for"));
    TRY_VOID(expect_ident("each"));
    std::string var = TRY(consume_ident());
    TRY_VOID(expect_ident("in"));
    Stmt::ForEach f;
    f.var = std::move(var);
    const bool literal = is_ident("range") && peek(1).is(Tok::LParen) && peek(2).is(Tok::Str) &&
                         peek(3).is(Tok::RParen) && !peek(4).is(Tok::Dot);
    if (literal) {
        advance();
        TRY_VOID(expect_tok(Tok::LParen));
        f.collection = text::to_upper(TRY(consume_str()));
        TRY_VOID(expect_tok(Tok::RParen));
    } else if (cur().is(Tok::Ident) && !is_ident("range") && !is_ident("sheets") && !is_ident("worksheets") &&
               !is_ident("selection") && !peek(1).is(Tok::Dot) && !peek(1).is(Tok::LParen)) {
        f.source_var = TRY(consume_ident());
    } else {
        f.path = TRY(parse_obj_steps());
    }
    TRY_VOID(eat_eol());
    {
        OpenBlock block(*this, kNext, "For Each");
        f.body = TRY(parse_stmts(stop_next));
    }
    if (close_block(opened, "For Each", "next") && cur().is(Tok::Ident)) advance();
    skip_nl();
    return Stmt{std::move(f)};
}

Result<LoopCond> Parser::parse_do_cond() {
    bool until = advance().is_ident("until");
    Expr cond = TRY(parse_expr());
    return LoopCond{until, box(std::move(cond))};
}

Result<Stmt> Parser::parse_do_loop() {
    const size_t opened = pos;
    TRY_VOID(expect_ident("do"));
    Stmt::DoLoop d;
    if (is_ident("while") || is_ident("until")) d.pre_cond = TRY(parse_do_cond());
    TRY_VOID(eat_eol());
    {
        OpenBlock block(*this, kLoop, "Do");
        d.body = TRY(parse_stmts(stop_loop));
    }
    if (close_block(opened, "Do", "loop") && (is_ident("while") || is_ident("until")))
        d.post_cond = TRY(parse_do_cond());
    skip_nl();
    return Stmt{std::move(d)};
}

Result<Stmt> Parser::parse_while_wend() {
    const size_t opened = pos;
    TRY_VOID(expect_ident("while"));
    Expr cond = TRY(parse_expr());
    TRY_VOID(eat_eol());
    Stmt::DoLoop d;
    d.pre_cond = LoopCond{false, box(std::move(cond))};
    {
        OpenBlock block(*this, kWend, "While");
        d.body = TRY(parse_stmts(stop_wend));
    }
    close_block(opened, "While", "wend");
    skip_nl();
    return Stmt{std::move(d)};
}

// ---------------------------------------------------------------- With

Result<Stmt> Parser::parse_with() {
    const size_t opened = pos;
    TRY_VOID(expect_ident("with"));
    // The object as written names the With in messages about its lines.
    std::string target = written(pos, line_end(pos));
    // Any With over another object, or a target that does not read: what
    // With takes, and how to write the lines without it.
    auto refused = [&]() -> Result<Stmt> {
        const std::string& t = target.empty() ? std::string("...") : target;
        return fail(format_message(kWithTarget, t));
    };
    // TRY stays out of the braced initialisers below: leaving a statement
    // expression early would skip the destruction of members built before it.
    auto finish = [&](Body body) -> Result<Body> {
        close_block(opened, "With", "end", "with");
        skip_nl();
        return body;
    };
    // The body up to its End With, read with the innermost With marked as a
    // sheet or not; the caller sets any With object or range around it.
    auto marked_body = [&](bool sheet) -> Result<Body> {
        Body body;
        {
            Scoped<bool> sheet_scope(with_sheet_, sheet);  // the innermost With is a sheet, or not
            Scoped<std::string> target_scope(with_target_, target);
            OpenBlock block(*this, kEndWith, "");
            body = TRY(parse_with_body());
        }
        return finish(std::move(body));
    };
    // An inner With block of any other kind reads its dotted lines itself.
    Scoped<bool> format_scope(with_format_, false);
    // With Selection.Font, With Range("A1").Interior, With r.Borders(...):
    // the recorder's blocks over formatting, whose dotted lines change only
    // what nothing reads. They pass with a warning each, unrun. Inside another
    // With, With .Font is one too.
    const bool dotted = cur().is(Tok::Dot) && peek(1).is(Tok::Ident) && in_with();
    if (cur().is(Tok::Ident) || dotted) {
        const auto start = mark();
        if (dotted) advance();
        auto steps = parse_obj_steps();
        // Nesting too deep to read the object stops reading, as it does anywhere.
        if (!steps && steps.error().ends_with("nesting is too deep")) return fail(std::move(steps).error());
        bool formatting = false;
        if (steps && at_line_end())
            for (size_t i = dotted ? 0 : 1; i < steps->size(); ++i)
                formatting = formatting || passable_member((*steps)[i].name);
        if (formatting) {
            TRY_VOID(eat_eol());
            Scoped<bool> inner(with_format_, true);
            Body body;
            {
                Scoped<std::string> target_scope(with_target_, target);
                OpenBlock block(*this, kEndWith, "");
                body = TRY(parse_with_body());
            }
            body = TRY(finish(std::move(body)));
            return Stmt{Stmt::Block{std::move(body)}};
        }
        // Any other object (With .Range("B2"), With ActiveSheet, With
        // Sheets(i), With Cells(r, 1).Offset(0, 1)): taken once into a
        // variable of the block's own, whose members the dotted lines are.
        if (steps && at_line_end() && with_takes_object(*steps, dotted)) {
            std::vector<ObjStep> full;
            if (dotted) {
                if (with_sheet_ && with_sheet_key_) {
                    std::vector<Expr> key;
                    key.push_back(*with_sheet_key_);
                    full.push_back(ObjStep{"sheets", std::move(key), true});
                } else {
                    full.push_back(ObjStep{*with_object, {}, false});
                }
            }
            for (ObjStep& st : *steps) full.push_back(std::move(st));
            const SourceSpan line{spans[opened].start, cur_start()};
            TRY_VOID(eat_eol());
            std::string var = format_message("{} {}", kWithObject, std::to_string(with_count_++));
            Stmt set{Stmt::SetObject{var, ObjectExpr{ObjectExpr::Path{std::move(full)}}}};
            Body body;
            {
                Scoped<std::optional<std::string>> scope(with_object, var);
                auto read = marked_body(false);
                if (!read) return fail(std::move(read).error());
                body = std::move(*read);
            }
            std::vector<SpannedStmt> both;
            both.push_back(SpannedStmt{std::move(set), line});
            both.push_back(SpannedStmt{Stmt{Stmt::Block{std::move(body)}}, line});
            return Stmt{Stmt::Block{Body(std::move(both))}};
        }
        reset(start);
    }
    if ((is_ident("sheets") || is_ident("worksheets")) && peek(1).is(Tok::LParen)) {
        advance();
        auto name = [&]() -> Result<std::string> {
            advance();
            std::string n = TRY(consume_str());
            TRY_VOID(expect_tok(Tok::RParen));
            TRY_VOID(eat_eol());
            return n;
        }();
        if (!name) return refused();
        std::string sheet = std::move(*name);
        std::optional<Expr> outer = std::exchange(with_sheet_key_, Expr{Expr::Str{sheet}});
        auto body = marked_body(true);
        with_sheet_key_ = std::move(outer);
        if (!body) return fail(std::move(body).error());
        return Stmt{Stmt::WithSheet{std::move(sheet), std::move(*body)}};
    }
    if (cur().is(Tok::Ident) && !is_ident("sheets") && !is_ident("worksheets") &&
        (peek(1).is(Tok::Newline) || peek(1).is(Tok::Eof))) {
        std::string var = advance().text;
        TRY_VOID(eat_eol());
        Scoped<std::optional<std::string>> scope(with_object, var);
        Body body = TRY(marked_body(false));
        return Stmt{Stmt::WithVar{std::move(var), std::move(body)}};
    }
    return refused();
}

bool Parser::with_takes_object(const std::vector<ObjStep>& steps, bool dotted) const {
    if (dotted) return true;
    const ObjStep& root = steps.front();
    const std::string& n = root.name;
    const bool literal = root.called && root.args.size() == 1 && root.args[0].is<Expr::Str>();
    // With Sheets("Data") alone keeps its own block, and so does a variable
    // alone. With Range("A1") is taken once, as VBA takes it: an edit inside
    // the block leaves it on the cells it named.
    if (steps.size() == 1 && literal && (n == "sheets" || n == "worksheets")) return false;
    // With Selection and With ActiveCell keep the variable road, which passes
    // over their formatting lines.
    const bool word = n == "activesheet" || n == "thisworkbook" || n == "activeworkbook";
    const bool root_call =
        n == "range" || n == "cells" || n == "sheets" || n == "worksheets" || n == "rows" || n == "columns";
    if (steps.size() == 1) return word || (root.called && root_call);
    return word || root_call || !root.called;
}

Result<Body> Parser::parse_with_body() {
    std::vector<SpannedStmt> body;
    for (;;) {
        skip_nl();
        if (cur().is(Tok::Eof) || (is_ident("end") && is_ident_at(1, "with")) || at_procedure_end() ||
            at_outer_closer())
            return Body(std::move(body));
        const uint32_t start = cur_start();
        const size_t first = pos;
        auto dotted = [&]() -> Result<std::optional<Stmt>> {
            Stmt s = TRY(parse_with_dotted());
            TRY_VOID(eat_eol());
            return s;
        };
        if (!keep_stmt(body, first, start, cur().is(Tok::Dot) ? dotted() : parse_stmt())) return fail(std::string());
    }
}

std::string Parser::dotted_line_refusal() const {
    if (!in_with()) return std::string(kDotOutsideWith);
    const std::string line = written(pos, line_end(pos));
    const std::string_view block = inner_block_.empty() ? std::string_view("nested") : inner_block_;
    return format_message(kDotInBlock, line, block.starts_with('I') ? "an" : "a", block, with_target_, with_target_,
                          line);
}

// A line of a With body that starts with a dot (current token), without its
// line end.
Result<Stmt> Parser::parse_with_dotted() {
    advance();
    const Tok& m = cur();
    if (!m.is(Tok::Ident)) {
        skip_rest_of_line();
        return Stmt{Stmt::Skipped{std::string(kWithDottedSkipped)}};
    }
    if (with_format_) {
        std::string member = written(pos, pos + 1);
        skip_rest_of_line();
        return Stmt{Stmt::Skipped{format_message(kWithMemberSkipped, member)}};
    }
    // Every line of a With Sheets block names that sheet.
    if (with_sheet_ && with_sheet_key_) {
        --pos;
        std::vector<ObjStep> steps;
        std::vector<Expr> key;
        key.push_back(*with_sheet_key_);
        steps.push_back(ObjStep{"sheets", std::move(key), true});
        steps = TRY(parse_obj_tail(std::move(steps)));
        return pass_over_formatting(TRY(parse_obj_stmt_rest(std::move(steps))));
    }
    // A With variable (a sheet or a range) or With ActiveSheet: every dotted
    // line is a member of that object.
    if (with_object) {
        --pos;
        return parse_var_member_stmt(*with_object);
    }
    --pos;
    return fail(dotted_line_refusal());
}

}  // namespace morvane::parser
