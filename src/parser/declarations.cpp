// Declarations inside a procedure body: Dim, ReDim and Const.
//
//   dim        = "dim" declarator { "," declarator }
//   declarator = name "(" expr ")" ["as" type]
//              | name ["as" type ["*" length]]
//   redim      = "redim" ["preserve"] name "(" expr ")" ["as" type]
//   const      = "const" name ["as" type] "=" expr
#include <array>

#include "parser/mod.h"

namespace morvane::parser {

// Reads Dim, Static, ReDim and Const lines into statements, with Dim and Static sharing one
// declarator parser. A declarator whose name is followed by an opening parenthesis is an array
// with exactly one bound expression; any other declarator is a scalar. The type after As is
// checked against the thirteen names listed here, matched exactly and so only in their lowercase
// spelling. A listed type, or none, gives DimScalar or DimArray, and any other name gives DimAs or
// DimArrayAs. ReDim drops an unlisted type, and Const reads its type and discards it.
bool Parser::is_vba_builtin_type(std::string_view name) {
    static constexpr std::array<std::string_view, 13> kBuiltins = {
        "long",    "date",    "byte",    "single",  "double",   "string",  "object",
        "integer", "boolean", "variant", "decimal", "longlong", "currency"};
    for (auto b : kBuiltins)
        if (b == name) return true;
    return false;
}

namespace {

constexpr std::string_view kEmptyArray =
    "a dynamic array declared empty (Dim {}()) is not supported: declare Dim {} As Variant (or Dim {}) and size "
    "it with ReDim {}(n)";
constexpr std::string_view kBoundsTo =
    "array bounds with To ({}(... To ...)) are not supported: an array starts at 0, so declare {}(n) and use "
    "the indexes 1 to n";
constexpr std::string_view kTwoDimensions =
    "an array of two dimensions ({}(..., ...)) is not supported: arrays have one dimension; declare {}(rows * "
    "columns) and index it {}((r - 1) * columns + c)";
constexpr std::string_view kNewObject = "New {}";

// "(" expr { "," expr } ")": the bounds of an array declarator whose name
// is the token at `name_at`.
Result<std::vector<Expr>> parse_bounds(Parser& p, size_t name_at) {
    // The name is taken as written in the source, so every message below shows it the way the user
    // spelled it.
    const std::string name = p.written(name_at, name_at + 1);
    TRY_VOID(p.expect_tok(Tok::LParen));
    // Dim a() is refused before any bound is read; the message names the array once per
    // placeholder, four times.
    if (p.cur().is(Tok::RParen)) return fail(format_message(kEmptyArray, name, name, name, name));
    std::vector<Expr> bounds;
    bounds.push_back(TRY(p.parse_expr()));
    // These checks run only after the first bound: Dim a(1 To 5) reads 1 and stops at To, and Dim
    // a(3, 4) reads 3 and stops at the comma.
    if (p.is_ident("to")) return fail(format_message(kBoundsTo, name, name));
    if (p.cur().is(Tok::Comma)) return fail(format_message(kTwoDimensions, name, name, name));
    TRY_VOID(p.expect_tok(Tok::RParen));
    return bounds;
}

// After a declarator's As: the type's name, refusing the objects the
// dialect does not have.
Result<std::string> parse_type_name(Parser& p) {
    const size_t at = p.pos;
    std::string type = TRY(p.consume_ident());
    if (type == "new") {
        // For As New Scripting.Dictionary, end walks over identifier and dot tokens after New, so
        // the message shows the whole dotted name up to the first other token.
        size_t end = p.pos;
        while (p.toks[end].is(Tok::Ident) || p.toks[end].is(Tok::Dot)) ++end;
        return fail(no_objects(format_message(kNewObject, p.written(p.pos, end))));
    }
    // When Scripting is followed by a dot, the message spans the name, the dot and the next token;
    // otherwise it shows only the consumed name.
    if (type == "collection" || type == "dictionary" || (type == "scripting" && p.cur().is(Tok::Dot)))
        return fail(no_objects(p.written(at, p.cur().is(Tok::Dot) ? p.pos + 2 : p.pos)));
    return type;
}

}  // namespace

Result<std::vector<Stmt>> Parser::parse_declarators() {
    std::vector<Stmt> decls;
    decls.push_back(TRY(parse_dim_declarator()));
    while (cur().is(Tok::Comma)) {
        advance();
        decls.push_back(TRY(parse_dim_declarator()));
    }
    return decls;
}

Result<Stmt> Parser::parse_dim() {
    TRY_VOID(expect_ident("dim"));
    std::vector<Stmt> decls = TRY(parse_declarators());
    // A lone declarator is returned bare, so Dim x yields one DimScalar rather than a one-item
    // list.
    if (decls.size() == 1) return std::move(decls[0]);
    return Stmt{Stmt::DimList{std::move(decls)}};
}

// Reads declarators from the current token; the true flag marks the list as Static, and even a
// single declarator stays wrapped in a list.
Result<Stmt> Parser::parse_static() { return Stmt{Stmt::DimList{TRY(parse_declarators()), true}}; }

Result<Stmt> Parser::parse_dim_declarator() {
    const size_t name_at = pos;
    if (cur().is(Tok::Ident) && peek(1).is(Tok::LParen)) {
        std::string name = advance().text;
        // The type-character check looks at the name token by its saved index, after the name has
        // been consumed.
        if (auto refused = type_character(name_at); !refused.empty()) return fail(std::move(refused));
        std::vector<Expr> bounds = TRY(parse_bounds(*this, name_at));
        std::string type;
        if (is_ident("as")) {
            advance();
            type = TRY(parse_type_name(*this));
            if (!is_vba_builtin_type(type))
                return Stmt{Stmt::DimArrayAs{std::move(name), std::move(bounds), std::move(type)}};
        }
        return Stmt{Stmt::DimArray{std::move(name), std::move(bounds), kNoSlot, std::move(type)}};
    }
    std::string name = TRY(consume_ident());
    if (auto refused = type_character(name_at); !refused.empty()) return fail(std::move(refused));
    std::string type;
    if (is_ident("as")) {
        advance();
        type = TRY(parse_type_name(*this));
        if (!is_vba_builtin_type(type)) return Stmt{Stmt::DimAs{std::move(name), std::move(type)}};
    }
    // A fixed length (String * 20) is read and not modelled; anything else
    // left on the line is the caller's end-of-line failure.
    if (type == "string" && cur().is(Tok::Star) && (peek(1).is(Tok::Int) || peek(1).is(Tok::Ident))) pos += 2;
    return Stmt{Stmt::DimScalar{std::move(name), std::move(type)}};
}

Result<Stmt> Parser::parse_redim() {
    TRY_VOID(expect_ident("redim"));
    bool preserve = false;
    if (is_ident("preserve")) {
        advance();
        preserve = true;
    }
    const size_t name_at = pos;
    std::string name = TRY(consume_ident());
    std::vector<Expr> bounds = TRY(parse_bounds(*this, name_at));
    std::string type;
    if (is_ident("as")) {
        advance();
        type = TRY(consume_ident());
        // Unlike Dim, this reads a plain identifier, so As New or As Collection gets no dedicated
        // refusal here.
        if (!is_vba_builtin_type(type)) type.clear();
    }
    return Stmt{Stmt::ReDim{std::move(name), std::move(bounds), preserve, kNoSlot, std::move(type)}};
}

Result<Stmt> Parser::parse_const() {
    TRY_VOID(expect_ident("const"));
    std::string name = TRY(consume_ident());
    if (is_ident("as")) {
        advance();
        // The type name is consumed and discarded, so Const x As Long = 5 and Const x = 5 give the
        // same Assign, flagged true.
        TRY(consume_ident());
    }
    TRY_VOID(expect_tok(Tok::Eq));
    Expr value = TRY(parse_expr());
    return Stmt{Stmt::Assign{std::move(name), box(std::move(value)), kNoSlot, true}};
}

}  // namespace morvane::parser
