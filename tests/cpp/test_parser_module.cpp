// Module level: procedures, Types, parameters, warnings, module name, spans.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "parser/mod.h"
#include "tests/cpp/parser_test_util.h"

namespace morvane::parser {
namespace {

using testing::body_of;
using testing::check_rows;
using testing::dump;
using testing::parse_dump;
using testing::Row;

// parse_dump prints each Sub, Function and Type, joined by " | ". It prints nothing for module
// variables, Option, Declare or comments, so those rows expect an empty or partial string.
TEST(ParserModule, Table) {
    // Duplicate procedure names are both kept, and a missing or trailing comma in a parameter list
    // is tolerated. A fixed-length String field loses its length, and an array field becomes
    // variant. Text after End Sub on the same line is dropped. ByVal and ByRef are dropped while
    // Optional defaults and ParamArray stay, and a lone optional or byval is a plain name.
    const Row rows[] = {
        {"", ""},
        {"\n\n' only a comment\n   \n", ""},
        {"Sub S(a, b)\nEnd Sub", "Sub s(a, b) []"},
        {"Private Sub Tidy(a, b)\nEnd Sub\n", "Sub tidy(a, b) []"},
        {"Public Function F(x) As Double\nF = x\nEnd Function", "Function f(x) As double [Assign(f, x)]"},
        {"Function G()\nEnd Function", "Function g() []"},
        {"Sub A()\nEnd Sub\nSub A()\nx = 1\nEnd Sub", "Sub a() [] | Sub a() [Assign(x, 1)]"},
        {"Sub A(a b,)\nEnd Sub", "Sub a(a, b) []"},
        {"Type Point\n  x As Double\n  y\n  s As String * 20\n  arr(1 To 5) As Long\nEnd Type",
         "Type point(x As double, y As variant, s As string, arr As variant)"},
        {"Option Explicit\nDim x As Long\nPublic y As Long\nPrivate Declare PtrSafe Function F Lib \"k\" ()\n"
         "Sub S()\nEnd Sub",
         "Sub s() []"},
        {"Sub S() ' comment\nEnd Sub x = 1\n", "Sub s() []"},
        // Two modifiers are not read: the Sub line is skipped, its body read as module lines.
        {"Private Static Sub S()\nx = 1\nEnd Sub", ""},
        // Parameter modifiers are words, not names; array and typed
        // parameters and Optional defaults are kept.
        {"Sub S(ByVal n As Long, ByRef m)\nEnd Sub", "Sub s(n As long, m) []"},
        {"Sub S(Optional x As Long = 1, Optional ByVal s As String = \"a\" & \"b\")\nEnd Sub",
         "Sub s(Optional x As long = 1, Optional s As string = (\"a\" & \"b\")) []"},
        {"Sub S(a() As Variant, ParamArray rest())\nEnd Sub", "Sub s(a() As variant, ParamArray rest()) []"},
        {"Sub S(d As Scripting.Dictionary)\nEnd Sub", "Sub s(d As scripting.dictionary) []"},
        {"Sub S(optional, byval As Long)\nEnd Sub", "Sub s(optional, byval As long) []"},
        {"Function F(Optional n = -1) As Long\nEnd Function", "Function f(Optional n = Neg(1)) As long []"},
        {"Sub Größe(café)\nEnd Sub", "Sub größe(café) []"},
    };
    check_rows(rows, parse_dump);
}

// Procedure headers need parentheses, and only a Function may carry an As type, which must be a
// plain or dotted name. Unclosed blocks report the line where they opened, counting a leading
// blank line. Misspelled closers such as "Nxet" or "EndIf" do not close anything.
TEST(ParserModule, Errors) {
    const Row rows[] = {
        {"Sub Main\nEnd Sub", "ERR: expected '(', found the end of the line"},
        {"Sub 5()\nEnd Sub", "ERR: expected a name, found '5'"},
        {"Sub f() As Long\nEnd Sub", "ERR: expected the end of the statement, found 'As'"},
        {"Function F(x) As Variant()\nEnd Function", "ERR: expected the end of the statement, found '('"},
        {"Function F(x) As String * 10\nEnd Function", "ERR: expected the end of the statement, found '*'"},
        {"Function F(x) As 5\nEnd Function", "ERR: expected a name, found '5'"},
        {"Sub S()\nx = 1\n",
         "ERR: Sub opened on line 1 is not closed: expected 'End Sub', found the end of the module"},
        {"Sub S()\nx = 1\nEnd Function",
         "ERR: Sub opened on line 1 is not closed: expected 'End Sub', found 'End Function'"},
        {"Type T\nx As Long\n",
         "ERR: Type opened on line 1 is not closed: expected 'End Type', found the end of the module"},
        {"\nSub S()\nFor i = 1 To 2\nNxet i\nEnd Sub",
         "ERR: For opened on line 3 is not closed: expected 'Next', found 'End Sub'"},
        {"Sub S()\nIf x Then\ny = 1\nEndIf\nEnd Sub",
         "ERR: If opened on line 2 is not closed: expected 'End If', found 'End Sub'"},
        {"Function F()\nWith r\nEnd Function",
         "ERR: With opened on line 2 is not closed: expected 'End With', found 'End Function'"},
        {"Type T\nx As 5\nEnd Type", "ERR: expected a name, found '5'"},
        {"Type 5\nEnd Type", "ERR: expected a name, found '5'"},
        {"Sub S(5)\nEnd Sub", "ERR: expected a name, found '5'"},
        {"Sub S(x As 5)\nEnd Sub", "ERR: expected a name, found '5'"},
        {"Sub S(Optional x = )\nEnd Sub", "ERR: expected a value, found ')'"},
    };
    check_rows(rows, parse_dump);
}

// VB_Name sets the module name only when its value is a string; the other Attribute line raises no
// warning.
TEST(ParserModule, NameAndWarnings) {
    auto p = parse("Attribute VB_Name = \"Module1\"\nAttribute VB_Exposed = True\n");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->name, "Module1");
    EXPECT_TRUE(p->warnings.empty());
    p = parse("Attribute VB_Name = 5\n");
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->name.has_value());

    // Each unrecognised line warns once, with a span covering the line and its newline. "Const K =
    // 1\n" is 12 bytes, "Public Const K2 = 2\n" is 20 and "Global g As Long\n" is 17, so "5 x"
    // runs from 49 to 53. "Property Get P()\n" then runs from 53 to 70, and "End Property\n" from
    // 70 to 83.
    p = parse("Const K = 1\nPublic Const K2 = 2\nGlobal g As Long\n5 x\nProperty Get P()\nEnd Property\n");
    ASSERT_TRUE(p);
    // The first message names no word because its line starts with a number; the others name the
    // lowered first word.
    std::vector<std::pair<std::string, std::pair<uint32_t, uint32_t>>> want = {
        {"Module-level statement is not recognized and was skipped", {49, 53}},
        {"Module-level statement starting with 'property' is not recognized and was skipped", {53, 70}},
        {"Module-level statement starting with 'end' is not recognized and was skipped", {70, 83}},
    };
    ASSERT_EQ(p->warnings.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(p->warnings[i].message, want[i].first);
        EXPECT_EQ(p->warnings[i].span.start, want[i].second.first) << i;
        EXPECT_EQ(p->warnings[i].span.end, want[i].second.second) << i;
    }
    // Consts and Global declare module variables.
    ASSERT_EQ(p->variables.size(), 3u);
    EXPECT_EQ(p->variables[0].stmt.as<Stmt::Assign>().name, "k");
    EXPECT_EQ(p->variables[1].stmt.as<Stmt::Assign>().name, "k2");
    EXPECT_EQ(p->variables[2].stmt.as<Stmt::DimScalar>().name, "g");
}

TEST(ParserModule, Spans) {
    // Each span runs from the statement's first token to the start of the
    // token after its line end.
    auto p = parse("Sub s()\nx = 1\n\n  Dim a, b\nIf c Then\ny = 2\nEnd If\nEnd Sub\n");
    ASSERT_TRUE(p);
    const Body& body = p->subs[0].body;
    ASSERT_EQ(body.size(), 3u);
    // "Sub s()\n" is 8 bytes, so x starts at 8. The next token is Dim at 17, past the empty line
    // and the two spaces, and that is where this span ends.
    EXPECT_EQ(body[0].span, (SourceSpan{8, 17}));
    EXPECT_EQ(body[1].span, (SourceSpan{17, 26}));
    // The block If spans from 26 through its End If line to 49, and its inner "y = 2\n" covers 36
    // to 42.
    EXPECT_EQ(body[2].span, (SourceSpan{26, 49}));
    const auto& inner = body[2].stmt.as<Stmt::If>().then_body;
    EXPECT_EQ(inner[0].span, (SourceSpan{36, 42}));
    // A body that ends the text ends at Eof.
    p = parse("Sub s()\nx = 1\nEnd Sub");
    // Here the token after "x = 1\n" is End, at 14.
    EXPECT_EQ(p->subs[0].body[0].span, (SourceSpan{8, 14}));
}

// A SubDef copy shares its body storage with the original, whereas copying a Stmt clones its
// expressions.
TEST(ParserModule, CopiesShareBodiesAndDeepCopyExpressions) {
    auto p = parse("Sub s()\nFor i = 1 To 3 Step 2\nx = i\nNext\nEnd Sub\n");
    ASSERT_TRUE(p);
    SubDef copy = p->subs[0];
    EXPECT_EQ(&copy.body[0], &p->subs[0].body[0]);  // bodies are shared, immutable
    Stmt loop = copy.body[0].stmt;                  // a Stmt copy is deep
    // Replacing the copy's start expression must leave the parser's tree unchanged, as the two
    // dumps check.
    std::get<Stmt::For>(loop.node).start = box(Expr{Expr::Int{7}});
    EXPECT_EQ(dump(p->subs[0].body[0].stmt), "For(i, 1, 3, 2, [Assign(x, i)])");
    EXPECT_EQ(dump(loop), "For(i, 7, 3, 2, [Assign(x, i)])");
    // The parser leaves every slot unfilled.
    EXPECT_EQ(loop.as<Stmt::For>().slot, kNoSlot);
}

// ByVal is dropped from the first parameter. A parameter binds to a const std::string& of its name
// and also exposes .name.
TEST(ParserModule, ParamsReadAsNames) {
    auto p = parse("Sub s(ByVal a, b)\nEnd Sub\n");
    ASSERT_TRUE(p);
    const std::string& first = p->subs[0].params[0];
    EXPECT_EQ(first, "a");
    EXPECT_EQ(p->subs[0].params[1].name, "b");
}

}  // namespace
}  // namespace morvane::parser
