// Formula parser: trees for accepted texts, exact messages for refused ones.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "formula/eval.h"
#include "formula/parser.h"
#include "tests/cpp/formula_test_util.h"

using namespace morvane;
namespace parser = morvane::formula::parser;

namespace {

using morvane::testing::Case;

// Spellings of the binary operators. show picks one by the integer value of a Binary node's op, so
// their order has to follow the order of that enum; a shift there would print the wrong sign in
// every expected tree that holds an operator.
constexpr const char* kOpText[] = {"+", "-", "*", "/", "=", "<>", "<", "<=", ">", ">=", "&"};

// A compact text of a tree: cells as C(col,row), calls as NAME[args].
void show(const FormulaExpr& e, std::string& out) {
    // Appends a number and then the separator after it, a "," between coordinates or the closing
    // ")", so A1 prints as C(1,1).
    auto num = [&](uint32_t n, const char* after) {
        out += std::to_string(n);
        out += after;
    };
    switch (e.kind()) {
        // Numbers print through number_to_text, which is why "1." and "007" read back as 1 and 7
        // in the expected trees.
        case FormulaExpr::Kind::Number: out += number_to_text(e.get<FormulaExpr::Number>()->value); return;
        // Text is printed between quotes with no escaping added back, so the literal "a""b" shows
        // as "a"b", proving the parser kept one quote from the doubled pair.
        case FormulaExpr::Kind::Text:
            out += '"';
            out += e.get<FormulaExpr::Text>()->value;
            out += '"';
            return;
        case FormulaExpr::Kind::Bool: out += e.get<FormulaExpr::Bool>()->value ? "TRUE" : "FALSE"; return;
        // Column comes before row, both as numbers from 1: B2 gives C(2,2) and XFD1048576 gives
        // C(16384,1048576).
        case FormulaExpr::Kind::CellRef: {
            auto c = *e.get<FormulaExpr::CellRef>();
            out += "C(";
            num(c.col, ",");
            num(c.row, ")");
            return;
        }
        // Corners print in the order written, with no swap, so B2:A1 stays R(2,2,1,1); a bare row
        // end as in A1:5 shows column 0, giving R(1,1,0,5).
        case FormulaExpr::Kind::Range: {
            auto r = *e.get<FormulaExpr::Range>();
            out += "R(";
            num(r.col1, ",");
            num(r.row1, ",");
            num(r.col2, ",");
            num(r.row2, ")");
            return;
        }
        // Every binary node is wrapped in parentheses so the grouping shows in the text: 1-2-3
        // prints ((1-2)-3), proving left association.
        case FormulaExpr::Kind::Binary: {
            const auto* b = e.get<FormulaExpr::Binary>();
            out += '(';
            show(*b->lhs, out);
            out += kOpText[static_cast<int>(b->op)];
            show(*b->rhs, out);
            out += ')';
            return;
        }
        // Negation prints a bare minus with no parentheses, so --1 shows two nested Neg nodes and
        // -A1*2 prints (-C(1,1)*2), the sign binding tighter than "*".
        case FormulaExpr::Kind::Neg:
            out += '-';
            show(*e.get<FormulaExpr::Neg>()->operand, out);
            return;
        // Calls print the name as the node stores it, upper-cased in the expected trees. A call
        // with no arguments prints NAME[], which is also how a bare name such as PI or a LET
        // variable appears.
        case FormulaExpr::Kind::Func: {
            const auto* f = e.get<FormulaExpr::Func>();
            out += f->name;
            out += '[';
            for (size_t i = 0; i < f->args.size(); ++i) {
                if (i) out += ',';
                show(f->args[i], out);
            }
            out += ']';
            return;
        }
    }
}

// Turns a parse into one string, either the tree text or "error: " and the message, so accepted
// and refused inputs both compare as plain strings.
std::string parsed(std::string_view text) {
    auto r = parser::parse(text);
    if (!r) return "error: " + r.error();
    std::string out;
    show(*r, out);
    return out;
}

}  // namespace

// The "(" decides between reference and call: LOG10 alone is a cell at column 12*676 + 15*26 + 7 =
// 8509, row 10, while LOG10(100) is a call, and x1() is a call named X1.
TEST(FormulaParser, Trees) {
    const Case cases[] = {
        // literals and leading "="
        {"1", "1"},
        {"==1+2", "(1+2)"},
        {"  =1", "1"},
        {"= 1", "1"},
        {"1.", "1"},
        {"1.25", "1.25"},
        {"007", "7"},
        {"\"a\"\"b\"", "\"a\"b\""},
        {"\" x\t\"", "\" x\t\""},
        {"true", "TRUE"},
        {"False", "FALSE"},
        {"TRUE()", "TRUE[]"},
        // precedence and associativity
        {"1-2-3", "((1-2)-3)"},
        {"1<2<3", "((1<2)<3)"},
        {"1+2&3", "((1+2)&3)"},
        {"1&2=12", "((1&2)=12)"},
        {"1+2*3", "(1+(2*3))"},
        {"(1+2)*3", "((1+2)*3)"},
        {"1<=2", "(1<=2)"},
        {"1<>2", "(1<>2)"},
        {"1>=2", "(1>=2)"},
        {"1>2", "(1>2)"},
        {"-A1*2", "(-C(1,1)*2)"},
        {"+5", "5"},
        {"- 5", "-5"},
        // signs repeat; "+" leaves no node
        {"--1", "--1"},
        {"+-1", "-1"},
        {"-+1", "-1"},
        {"- -A1", "--C(1,1)"},
        {"--A1*2", "(--C(1,1)*2)"},
        {"2*-1", "(2*-1)"},
        {"1 + 2 * 3", "(1+(2*3))"},
        // references
        {"a1", "C(1,1)"},
        {"B2:A1", "R(2,2,1,1)"},
        {"A1 : B2", "R(1,1,2,2)"},
        {"A1:5", "R(1,1,0,5)"},
        {"A0", "C(1,0)"},
        {"XFD1048576", "C(16384,1048576)"},
        {"A4294967295", "C(1,4294967295)"},
        {"LOG10", "C(8509,10)"},
        // "$" markers are accepted and ignored
        {"$A$1", "C(1,1)"},
        {"A$1", "C(1,1)"},
        {"$A1", "C(1,1)"},
        {"SUM($A$1:B$3)", "SUM[R(1,1,2,3)]"},
        {"$B$2:$A$1", "R(2,2,1,1)"},
        // calls and names
        {"LOG10(100)", "LOG10[100]"},
        {"log10 (100)", "LOG10[100]"},
        // Digits followed by letters belong to a name, not to a cell.
        {"DEC2BIN(5)", "DEC2BIN[5]"},
        {"SUMX2PY2(1,2)", "SUMX2PY2[1,2]"},
        {"sum( 1 , 2 )", "SUM[1,2]"},
        {"NORM.S.DIST(1,TRUE)", "NORM.S.DIST[1,TRUE]"},
        {"PI", "PI[]"},
        {"pi()", "PI[]"},
        {"PI( )", "PI[]"},
        {"x1()", "X1[]"},
        {"LET(x, 2, x*3)", "LET[X[],2,(X[]*3)]"},
        {"IF(A1>0,\"p\",-1)", "IF[(C(1,1)>0),\"p\",-1]"},
    };
    // The formula is streamed after a failing comparison so the report names the case that failed.
    for (const Case& c : cases) EXPECT_EQ(parsed(c.formula), c.expected) << c.formula;
}

// The position in "Unexpected input" counts characters of the text after its leading "=": in "=1
// 2" the 2 is at 2, and in "\"é\"x" the x is at 3 though é takes two bytes in UTF-8. Hints quote
// the user's own text back, as POWER((A1+1), B$2) does.
TEST(FormulaParser, Messages) {
    const Case cases[] = {
        {"", "Unexpected end of formula"},
        {"=", "Unexpected end of formula"},
        {"   ", "Unexpected end of formula"},
        {"1+", "Unexpected end of formula"},
        {"F(1,", "Unexpected end of formula"},
        {"\"abc", "Unterminated string literal"},
        {"(1", "Expected ')'"},
        {"(1 2)", "Expected ')'"},
        {"SUM(1", "Expected ')' after arguments of 'SUM'"},
        {"ATAN2(1 2)", "Expected ')' after arguments of 'ATAN2'"},
        {"SUM(1,)",
         "an empty argument is not supported in a formula: write every argument up to the last one given (0 or \"\" "
         "where one is left out)"},
        {"F(,1)",
         "an empty argument is not supported in a formula: write every argument up to the last one given (0 or \"\" "
         "where one is left out)"},
        {"-", "Unexpected end of formula"},
        {"1*-", "Unexpected end of formula"},
        {".5", "Unexpected character: '.'"},
        {"1=<2", "Unexpected character: '<'"},
        {"{1,2}",
         "an array constant ({...}) is not supported in a formula: write the values in cells and refer to them "
         "(A1:A3)"},
        {"#N/A!", "Unexpected input at position 4: '!'"},
        {"#NOPE", "Unexpected character: '#'"},
        {"é", "Unexpected character: 'é'"},
        {"1\n+2", "Unexpected input at position 1: '\n+2'"},
        {"1+\n2", "Unexpected character: '\n'"},
        {"=1 2", "Unexpected input at position 2: '2'"},
        {"2^3", "the operator ^ (2^3) is not supported in a formula: write POWER(2, 3)"},
        {"SUM((A1+1)^B$2)", "the operator ^ ((A1+1)^B$2) is not supported in a formula: write POWER((A1+1), B$2)"},
        {"5%", "a percent sign after a number (5%) is not supported in a formula: write 5/100"},
        {"1.5.2", "Unexpected input at position 3: '.2'"},
        {"1E5", "a number with an exponent (1E5) is not supported in a formula: write its digits (100000)"},
        {"A:A", "a whole column (A:A) is not supported in a formula: write its cells, A1:A1048576"},
        {"SUM($2:3)", "a whole row ($2:3) is not supported in a formula: write its cells, A2:XFD3"},
        {"T.INV.2T(0.5,3)", "Unexpected input at position 5: '.2T(0.5,3)'"},
        {"Sheet1!A1",
         "a reference to another sheet (Sheet1!A1) is not supported in a formula: bring the values onto this sheet and "
         "refer to "
         "them there, or read them in the macro (Sheets(\"Data\").Range(\"A1\").Value)"},
        {"SUM(Data!$A$1:A2)",
         "a reference to another sheet (Data!$A$1:A2) is not supported in a formula: bring the values onto this sheet "
         "and refer to "
         "them there, or read them in the macro (Sheets(\"Data\").Range(\"A1\").Value)"},
        {"'My sheet'!A1",
         "a reference to another sheet ('My sheet'!A1) is not supported in a formula: bring the values onto this sheet "
         "and refer to "
         "them there, or read them in the macro (Sheets(\"Data\").Range(\"A1\").Value)"},
        {"'My sheet", "Unexpected character: '''"},
        {"\"é\"x", "Unexpected input at position 3: 'x'"},
        {"A4294967296", "number too large to fit in target type"},
        {"A1:B99999999999", "number too large to fit in target type"},
        {"A1:B", "cannot parse integer from empty string"},
        {"A1:", "cannot parse integer from empty string"},
        {"$", "Unexpected character: '$'"},
        {"$A", "Unexpected character: '$'"},
        {"$A$1(2)", "Unexpected character: '$'"},
        {"A$", "Unexpected input at position 1: '$'"},
    };
    // Each expected message gets the "error: " prefix that parsed adds to a refusal.
    for (const Case& c : cases) EXPECT_EQ(parsed(c.formula), std::string("error: ") + c.expected) << c.formula;
}

// Letters count in bijective base 26 with A as 1: AA is 26 + 1 = 27 and XFD is 24*676 + 6*26 + 4 =
// 16384. The empty string gives 0, and twelve A's, past 32 bits, give 4294967295, the uint32_t
// maximum.
TEST(FormulaParser, ColumnLetters) {
    const std::pair<const char*, uint32_t> cases[] = {
        {"", 0}, {"A", 1}, {"Z", 26}, {"AA", 27}, {"XFD", 16384}, {"ZZZZZZ", 321272406}, {"AAAAAAAAAAAA", 4294967295u},
    };
    for (auto [letters, n] : cases) EXPECT_EQ(parser::col_letters_to_num(letters), n) << letters;
}

// The Func node carries a handler pointer bound while parsing: SUM gets the very pointer
// eval::find_function returns, while an unknown name like FOO still parses and holds nullptr.
TEST(FormulaParser, HandlersAreResolvedOnce) {
    auto tree = parser::parse("SUM(1)+FOO()");
    ASSERT_TRUE(tree);
    const auto* b = tree->get<FormulaExpr::Binary>();
    EXPECT_EQ(b->lhs->get<FormulaExpr::Func>()->handler, eval::find_function("SUM"));
    EXPECT_NE(b->lhs->get<FormulaExpr::Func>()->handler, nullptr);
    EXPECT_EQ(b->rhs->get<FormulaExpr::Func>()->handler, nullptr);
}

// Nesting is bounded so that neither the parser nor the evaluator can
// exhaust the stack.
TEST(FormulaParser, NestingIsBounded) {
    const std::string deep = "Formula is nested too deeply";
    // Builds n opening pieces, a 1 and n closing pieces; for example, nested(2, "(", ")") gives
    // "((1))".
    auto nested = [](int n, std::string open, std::string close) {
        std::string s;
        for (int i = 0; i < n; ++i) s += open;
        s += "1";
        for (int i = 0; i < n; ++i) s += close;
        return s;
    };
    // A depth of 100 is accepted. 100000 is refused whether the levels come from parentheses,
    // calls, signed groups or bare signs, even "+", which leaves no node, so the bound counts
    // nesting in the text, not nodes in the tree.
    EXPECT_EQ(parsed(nested(100, "(", ")")), "1");
    EXPECT_EQ(parsed(nested(100000, "(", ")")), "error: " + deep);
    EXPECT_EQ(parsed(nested(100000, "ABS(", ")")), "error: " + deep);
    EXPECT_EQ(parsed(nested(100000, "-(", ")")), "error: " + deep);
    EXPECT_EQ(parsed(nested(100000, "-", "")), "error: " + deep);
    EXPECT_EQ(parsed(nested(100000, "+", "")), "error: " + deep);
    // 400 additions pass, but a left-associative chain deepens its tree with each term, so 100400
    // terms hit the same bound.
    std::string chain = "1";
    for (int i = 0; i < 400; ++i) chain += "+1";
    EXPECT_TRUE(parser::parse(chain));
    for (int i = 0; i < 100000; ++i) chain += "+1";
    EXPECT_EQ(parsed(chain), "error: " + deep);
}
