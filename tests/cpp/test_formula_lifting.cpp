// Lifting at the call site: which arguments of a parsed call are marked as
// bringing a list where the function takes one value. A call marked with
// none runs its handler directly, so the marks are what keeps calls on
// single values at their old cost.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "formula/ast.h"
#include "formula/lifting.h"
#include "formula/parser.h"

using namespace morvane;

namespace {

// The marks of the outermost call of `formula`.
uint64_t lift_of(const std::string& formula) {
    auto tree = formula::parser::parse(formula);
    EXPECT_TRUE(tree.has_value()) << formula;
    if (!tree) return 0;
    const auto* f = tree->get<FormulaExpr::Func>();
    EXPECT_NE(f, nullptr) << formula;
    return f ? f->lift : 0;
}

struct LiftCase {
    const char* formula;
    uint64_t lift;
};

TEST(Lifting, CallsMarkTheOneValueArgumentsThatMayBringAList) {
    const LiftCase cases[] = {
        // Single values: no mark, the handler runs as before.
        {"=ROUND(A1*2,1)", 0},
        {"=LEN(C9)", 0},
        {"=LEN(A1:A1)", 0},              // one cell is one value
        {"=MOD(SUM(A1:A9),7)", 0},       // SUM gives one value
        {"=LEFT(IF(A1>0,B1,C1),2)", 0},  // IF hands on single values
        {"=PI()", 0},
        // Arguments read whole are never marked.
        {"=SUM(A1:A9,B1:B9)", 0},
        {"=COUNTIF(A1:A9,\"x\")", 0},
        {"=VLOOKUP(1,A1:C9,2,FALSE)", 0},
        {"=SUMPRODUCT(LEN(A1:A9))", 0},
        // Ranges, lists and what may give one.
        {"=LEN(A1:A9)", 0b1},
        {"=MID(A1:A9,1,B1:B9)", 0b101},
        {"=ISNUMBER(SEARCH(\"x\",A1:A9))", 0b1},
        {"=NOT(A1:A9>1)", 0b1},
        {"=COUNTIF(A1:A9,B1:B2)", 0b10},
        {"=LARGE(A1:A9,SEQUENCE(3))", 0b10},
        {"=CHOOSE(B1:B3,\"a\",\"b\")", 0},  // CHOOSE picks for each index itself
        {"=IFS(A1:A3>1,1,TRUE,0)", 0b1},
        {"=LEFT(IF(A1>0,B1:B3,C1),2)", 0b1},  // IF hands a range on
        {"=ROUND(INDEX(A1:C9,0,2),1)", 0b1},  // INDEX may give a column
        {"=LEN(x)", 0b1},                     // a LET or LAMBDA name may hold a list
        {"=LEN(UNKNOWNFN(1))", 0b1},
    };
    for (const LiftCase& c : cases) EXPECT_EQ(lift_of(c.formula), c.lift) << c.formula;
}

TEST(Lifting, ExpressionsThatMayGiveAList) {
    struct Case {
        const char* formula;
        bool list;
    };
    const Case cases[] = {
        {"=A1", false},         {"=A1:A1", false},     {"=A1:B1", true},    {"=-A1:A2", true},      {"=1+A1", false},
        {"=A1:A2&\"x\"", true}, {"=LEN(A1:A2)", true}, {"=LEN(A1)", false}, {"=SEQUENCE(2)", true}, {"=NOW()", false},
    };
    for (const Case& c : cases) {
        auto tree = formula::parser::parse(c.formula);
        ASSERT_TRUE(tree.has_value()) << c.formula;
        EXPECT_EQ(eval::may_give_list(*tree), c.list) << c.formula;
    }
}

}  // namespace
