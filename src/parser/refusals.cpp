// The refusals that name a construct of VBA the dialect does not take and
// the form it takes instead, in words a VBA user knows; each shows the
// macro's own text where it can.
#include <cstddef>

#include "parser/mod.h"
#include "types/text.h"

namespace morvane::parser {

namespace {

constexpr std::string_view kLike =
    "the Like operator is not supported: compare with InStr, Left or Right instead (InStr(s, \"abc\") > 0)";
constexpr std::string_view kIs =
    "'Is' comparing objects (x Is Nothing) is not supported: keep a Boolean set beside the Set, or test a value "
    "(Cells.Find(What:=...).Row is 0 when nothing is found)";
constexpr std::string_view kExponent =
    "a number with an exponent ({}) is not supported: write its digits or a power of ten (1.5 * 10 ^ 5)";
constexpr std::string_view kNamedInExpression =
    "a named argument ({}:=) in a call inside an expression is not supported: pass the arguments by position "
    "(F(1, 2)); only a call written as a statement takes names (Call F(1, b:=2))";
// The {} is either empty or " of Name(...)", as built by left_out_argument.
constexpr std::string_view kLeftOut =
    "an argument left out{} is not supported: write every argument up to the last one given";
constexpr std::string_view kTypeCharacter =
    "a type character after a name ({}{}) is not supported: declare the type with As (Dim {} As {})";
// The first {} is " hexadecimal" or "n octal", completing "a" into "a hexadecimal" or "an octal".
constexpr std::string_view kBasedLiteral = "a{} literal ({}) is not supported: write the number {}";
constexpr std::string_view kLiteralTooLong =
    "a literal ({}) past 32 bits is not supported: write the number in decimal digits";
constexpr std::string_view kSuffixedNumber =
    "a type character after a number ({}) is not supported: write the number {}, and declare the variable's type "
    "with As";
constexpr std::string_view kNoObjects =
    "{} is not supported: there are no Dictionary or Collection objects; keep keys and values in arrays (ReDim "
    "Preserve a(n)) or in the cells of a sheet";

// The member of a path the dialect refuses when it reads the line, and why.
struct RefusedMember {
    // The lowercase member name, compared exactly with the token text by refused_member.
    std::string_view name;
    std::string_view message;
};
// clang-format off
constexpr RefusedMember kRefusedMembers[] = {
    {"currentregion",
     "CurrentRegion is not supported: name the range by its corners, Range(\"A1\", Cells(Cells(Rows.Count, "
     "1).End(xlUp).Row, 3))"},
    {"formular1c1",
     "FormulaR1C1 is not supported: write the formula in A1 style with .Formula (Range(\"B2\").Formula = "
     "\"=B1+1\")"},
    {"sortfields",
     "the recorder's Sort.SortFields ... .Apply is not supported: sort with one statement, Range(\"A1:C20\").Sort "
     "Key1:=Range(\"A1\"), Order1:=xlAscending, Header:=xlYes"},
    {"find",
     "Find is supported only as Cells.Find(What:=...) followed by .Row or .Column (Cells.Find(What:=\"x\").Row)"},
    {"cut",
     "Cut is not supported: copy the cells and clear them, Range(\"A1:B2\").Copy Destination:=Range(\"D1\") then "
     "Range(\"A1:B2\").ClearContents"},
    {"replace",
     "the Range's Replace method is not supported: loop over the cells and replace in each value with the Replace "
     "function (For Each c In Range(\"A1:A9\"): c.Value = Replace(c.Value, \"a\", \"b\"))"},
    {"autofilter",
     "AutoFilter is not supported: loop over the rows and test each one's cells (If Cells(r, 1).Value = \"x\" "
     "Then ...)"},
    {"advancedfilter",
     "AdvancedFilter is not supported: loop over the rows and test each one's cells (If Cells(r, 1).Value = \"x\" "
     "Then ...)"},
    {"hasformula",
     "HasFormula is not supported: test the cell's formula text, Left(Range(\"A1\").Formula, 1) = \"=\""},
    {"specialcells",
     "SpecialCells is supported only as SpecialCells(xlCellTypeVisible): for blank cells, constants or formulas loop "
     "over the cells and test each (If IsEmpty(c.Value) Then ...)"},
    {"filldown",
     "FillDown is not supported: write the formula to the whole range at once, Range(\"B2:B10\").Formula = "
     "\"=A2*2\" (each row's references move as filling moves them)"},
    {"fillright",
     "FillRight is not supported: write the formula to the whole range at once, Range(\"B2:F2\").Formula = "
     "\"=B1*2\" (each column's references move as filling moves them)"},
    {"autofill",
     "AutoFill is not supported: write the formula to the whole destination at once, Range(\"B2:B10\").Formula = "
     "\"=A2*2\" (each cell's references move as filling moves them)"},
    {"texttocolumns",
     "TextToColumns is not supported: split each cell's text with Split and write the parts (parts = Split(c.Value, "
     "\",\"))"},
    {"formula2", "Formula2 is not supported: write the formula with .Formula (Range(\"B2\").Formula = \"=B1+1\")"},
    {"removeduplicates",
     "RemoveDuplicates is not supported: loop over the rows from the last up and delete a row whose key was seen "
     "(Rows(r).Delete)"},
};
// clang-format on

}  // namespace

// Spans count characters in the UTF-32 text. The result runs from the start of token `from` to the
// end of token `to - 1`, including whatever lies between them, and is cut to `chars` characters
// with "..." added. An empty or out-of-range span gives an empty string.
std::string Parser::written(size_t from, size_t to, size_t chars) const {
    if (from >= to || to > spans.size()) return {};
    const uint32_t a = spans[from].start, b = spans[to - 1].end;
    if (a >= b || b > text.size()) return {};
    std::u32string_view w = std::u32string_view(text).substr(a, b - a);
    std::string out = text::encode_utf8(w.substr(0, chars));
    if (w.size() > chars) out += "...";
    return out;
}

// Returns the refusal for a construct the dialect names on its own, or an empty string for
// anything else: ':=' after a name in an expression, the words Like or Is, or an exponent.
std::string Parser::refused_word() const {
    const Tok& t = cur();
    if (t.is(Tok::ColonEq) && pos > 0 && toks[pos - 1].is(Tok::Ident))
        return format_message(kNamedInExpression, written(pos - 1, pos));
    if (!t.is(Tok::Ident)) return {};
    if (t.text == "like") return std::string(kLike);
    if (t.text == "is") return std::string(kIs);
    // 1E5 reads as the number 1 and the name E5 written against it.
    if (pos > 0 && (toks[pos - 1].is(Tok::Int) || toks[pos - 1].is(Tok::Float)) &&
        spans[pos - 1].end == spans[pos].start && t.text.size() >= 1 && t.text[0] == 'e') {
        size_t end = pos + 1;
        if (t.text.size() == 1 && (peek(1).is(Tok::Plus) || peek(1).is(Tok::Minus)) && peek(2).is(Tok::Int)) end += 2;
        return format_message(kExponent, written(pos - 1, end));
    }
    return {};
}

// Walking backward, each ')' skips one closed group. In "F(G(1), , 2)" the search passes G(1) and
// finds F, giving " of F(...)". At a line start or at the first token, the callee stays empty.
std::string Parser::left_out_argument() const {
    // The name before the innermost parenthesis still open on this line.
    size_t depth = 0;
    std::string callee;
    for (size_t k = pos; k-- > 0;) {
        const Tok& t = toks[k];
        if (t.is(Tok::Newline)) break;
        if (t.is(Tok::RParen)) ++depth;
        if (t.is(Tok::LParen) && depth-- == 0) {
            if (k > 0 && toks[k - 1].is(Tok::Ident)) callee = format_message(" of {}(...)", written(k - 1, k));
            break;
        }
    }
    return format_message(kLeftOut, callee);
}

// Reads the character right after the name in the source, so "x$" gives "Dim x As String". A name
// at the end of the text, or one followed by any other character, gives an empty string.
std::string Parser::type_character(size_t name_at) const {
    if (name_at >= spans.size()) return {};
    const uint32_t end = spans[name_at].end;
    if (end >= text.size()) return {};
    std::string_view type;
    switch (text[end]) {
        case '$': type = "String"; break;
        case '%': type = "Integer"; break;
        case '&': type = "Long"; break;
        case '!': type = "Single"; break;
        case '#': type = "Double"; break;
        case '@': type = "Currency"; break;
        default: return {};
    }
    const std::string name = written(name_at, name_at + 1);
    return format_message(kTypeCharacter, name, text::encode_utf8(std::u32string(1, text[end])), name, type);
}

// Expects the current token to be a member name after '.'. The modelled forms pass: Find only with
// '(' after it, and SpecialCells only with exactly the number 12 or xlcelltypevisible inside its
// parentheses.
std::string_view Parser::refused_step() const {
    const std::string& m = cur().text;
    std::string_view refused = refused_member(m);
    // Cells.Find(What:=...) and SpecialCells(xlCellTypeVisible) are modelled.
    if (m == "find" && !peek(1).is(Tok::LParen)) return {};
    if (m == "specialcells" && peek(1).is(Tok::LParen) &&
        ((peek(2).is(Tok::Int) && peek(2).i == 12) || peek(2).is_ident("xlcelltypevisible")) && peek(3).is(Tok::RParen))
        return {};
    return refused;
}

// Scans from `from` to the end of the line for the first Int token that carries text. Suffixed and
// too-long literals get their own messages, a text equal to kHexLiteral is reported as
// hexadecimal, and any other text as octal. The refusal points at that token's start.
std::optional<Refusal> Parser::refused_literal(size_t from) const {
    for (size_t k = from; k < toks.size() && !toks[k].is(Tok::Newline) && !toks[k].is(Tok::Eof); ++k) {
        const Tok& t = toks[k];
        if (!t.is(Tok::Int) || t.text.empty()) continue;
        const std::string shown = written(k, k + 1), number = std::to_string(t.i);
        std::string message;
        if (t.text == kSuffixedLiteral)
            message = format_message(kSuffixedNumber, shown, number);
        else if (t.text == kTooLongLiteral)
            message = format_message(kLiteralTooLong, shown);
        else
            message = format_message(kBasedLiteral, t.text == kHexLiteral ? " hexadecimal" : "n octal", shown, number);
        return Refusal{std::move(message), spans[k].start};
    }
    return std::nullopt;
}

// A linear search by exact name. A name not in the table gives an empty view.
std::string_view refused_member(std::string_view name) {
    for (const RefusedMember& m : kRefusedMembers)
        if (m.name == name) return m.message;
    return {};
}

// `what` fills the leading {}, so the message begins with the construct the caller names.
std::string no_objects(std::string_view what) { return format_message(kNoObjects, what); }

}  // namespace morvane::parser
