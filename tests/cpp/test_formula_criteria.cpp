// Criteria: parsing, matching, wildcards, FILTER's element test, and the
// conditional aggregates built on them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "formula/criteria.h"
#include "formula/eval.h"
#include "tests/cpp/formula_test_util.h"

using namespace morvane;

namespace {

using morvane::testing::run;
using morvane::testing::sheet;

// Turns a ParsedCriteria into a label by switching on the index of its test variant. Indices 0 to
// 4 and 6 are named, and every other index falls to default, which reads the test as NumCmp. So
// NumCmp has to be alternative 5, or std::get throws std::bad_variant_access. For example, ">=10"
// parses to NumCmp with op Ge and value 10, which is labelled "NumCmp Ge 10".
std::string kind_of(const eval::ParsedCriteria& c) {
    using PC = eval::ParsedCriteria;
    // Indexed by static_cast<int>(op), so these labels are right only while the comparison enum
    // keeps the order Gt, Ge, Lt, Le, Ne with values 0 to 4.
    constexpr const char* ops[] = {"Gt", "Ge", "Lt", "Le", "Ne"};
    // The case numbers track the order of the alternatives in ParsedCriteria::test. Reordering
    // that variant changes every label here, even when parsing stays correct.
    switch (c.test.index()) {
        case 0: return "Exact " + std::get<PC::Exact>(c.test).value.debug_text();
        case 1: return "NumEq " + std::get<PC::NumEq>(c.test).value.debug_text();
        case 2: return "TextEq '" + std::get<PC::TextEq>(c.test).text + "'";
        case 3: {
            const auto& ne = std::get<PC::TextNe>(c.test);
            // The pattern flag gets its own wording so that the Parse test can tell "<>abc", a
            // plain text, apart from "<>a*", which negates a wildcard.
            return std::string(ne.pattern ? "TextNe pattern '" : "TextNe '") + ne.text + "'";
        }
        case 4: return "Wildcard '" + std::get<PC::Wildcard>(c.test).pattern + "'";
        case 6: {
            const auto& t = std::get<PC::TextCmp>(c.test);
            // TextCmp keeps its operand as a Variant and prints it through debug_text, so ">x"
            // reads as TextCmp Gt Str("x") and not as a bare string.
            return std::string("TextCmp ") + ops[static_cast<int>(t.op)] + " " + t.text.debug_text();
        }
        default: {
            const auto& n = std::get<PC::NumCmp>(c.test);
            // number_to_text prints the double as it stands. The bare "<" has no operand and shows
            // up as "NumCmp Lt NaN".
            return std::string("NumCmp ") + ops[static_cast<int>(n.op)] + " " + number_to_text(n.value);
        }
    }
}

// Shared fixtures for the tables below. kEmpty is a default Variant, the value Parse labels "Exact
// Empty", and kNA is the #N/A error.
const Variant kNA{ExcelError::NA};
const Variant kEmpty{};

}  // namespace

// A Variant that is not text becomes Exact. A text criterion is split into an optional leading
// operator and an operand, and the operand is read the way typed input is read, so "1,000" gives
// 1000, "50%" gives 0.5, "$100" gives 100 and dates give serial numbers. Wildcard and pattern
// texts come back uppercased ('A*'), while TextEq and TextNe keep the original case ('abc').
TEST(FormulaCriteria, Parse) {
    const std::pair<Variant, const char*> cases[] = {
        {Variant(">=10"), "NumCmp Ge 10"},
        {Variant("<=2.5"), "NumCmp Le 2.5"},
        {Variant("<>5"), "NumCmp Ne 5"},
        {Variant("<>abc"), "TextNe 'abc'"},
        {Variant("<>"), "TextNe ''"},
        {Variant("<3"), "NumCmp Lt 3"},
        {Variant(">x"), "TextCmp Gt Str(\"x\")"},
        {Variant("<=1,000"), "NumCmp Le 1000"},
        {Variant(">50%"), "NumCmp Gt 0.5"},
        {Variant("<$100"), "NumCmp Lt 100"},
        {Variant(">=Jan 1, 2025"), "NumCmp Ge 45658"},
        {Variant(">3/1/2025"), "NumCmp Gt 45717"},
        {Variant("<>a*"), "TextNe pattern 'A*'"},
        {Variant("x~~y"), "Wildcard 'X~~Y'"},
        {Variant("<"), "NumCmp Lt NaN"},
        {Variant("5"), "NumEq Integer(5)"},
        {Variant("1.5"), "NumEq Float(1.5)"},
        {Variant("abc"), "TextEq 'abc'"},
        {Variant(""), "TextEq ''"},
        {Variant("a*"), "Wildcard 'A*'"},
        {Variant("é?"), "Wildcard 'É?'"},
        {Variant("~*"), "Wildcard '~*'"},
        // A leading "=" asks for equality with the rest.
        {Variant("=5"), "NumEq Integer(5)"},
        {Variant("=x"), "TextEq 'x'"},
        {Variant("="), "Exact Empty"},
        {Variant("=a?"), "Wildcard 'A?'"},
        {Variant(int64_t{3}), "Exact Integer(3)"},
        {Variant(true), "Exact Boolean(true)"},
        {Variant(), "Exact Empty"},
    };
    // Each criterion is parsed on its own. Its debug_text goes into the failure message, so a
    // wrong label names the input that caused it.
    for (const auto& [criterion, expected] : cases)
        EXPECT_EQ(kind_of(eval::parse_criteria(criterion)), expected) << criterion.debug_text();
}

// Each row parses a criterion and tests one candidate against it through matches_parsed. The point
// is how every kind of criterion treats empty cells, booleans, errors, numeric texts and dates.
TEST(FormulaCriteria, Match) {
    struct MatchCase {
        Variant criterion;
        Variant candidate;
        bool matches;
    };
    // The next double above 0.1. "<>0.1" is expected to reject it, so the Ne test counts a number
    // one step away from 0.1 as equal to it.
    const double near_tenth = std::nextafter(0.1, 1.0);
    // Note the asymmetries the table pins down. Ordering operators skip texts that read as numbers
    // (">=10" rejects "15"), but equality takes them ("=5" and "5" both accept "5"). "" accepts
    // both an empty cell and the empty text, while "=" accepts only the empty cell. A criterion
    // holding the #N/A error matches nothing, not even #N/A, whereas the text "#N/A" does.
    const MatchCase cases[] = {
        {Variant(">=10"), Variant(int64_t{10}), true},
        {Variant(">=10"), Variant(12.0), true},
        {Variant(">=10"), Variant(Date{45000}), true},
        // Numeric comparisons see numbers and dates only.
        {Variant(">=10"), Variant("15"), false},
        {Variant(">=10"), kEmpty, false},
        {Variant("<5"), kEmpty, false},
        {Variant("<5"), Variant(false), false},
        {Variant("<5"), Variant("3"), false},
        {Variant("<5"), Variant(int64_t{4}), true},
        {Variant("<5"), Variant(Date{3}), true},
        {Variant("<5"), Variant(int64_t{5}), false},
        {Variant("<=5"), Variant(int64_t{5}), true},
        {Variant(">5"), Variant(5.5), true},
        // "<>n" accepts everything that is not that number.
        {Variant("<>5"), Variant(int64_t{4}), true},
        {Variant("<>5"), kEmpty, true},
        {Variant("<>5"), Variant(true), true},
        {Variant("<>5"), Variant("abc"), true},
        {Variant("<>5"), kNA, true},
        {Variant("<>5"), Variant(int64_t{5}), false},
        {Variant("<>5"), Variant(5.0), false},
        {Variant("<>5"), Variant(Date{5}), false},
        {Variant("<>0.1"), Variant(near_tenth), false},
        {Variant("<>0.1"), Variant(0.2), true},
        {Variant("<>"), Variant(int64_t{0}), true},
        {Variant("<>"), Variant(false), true},
        {Variant("<>"), kNA, true},
        {Variant("<>"), Variant("x"), true},
        // "<>" alone asks for a cell that is not empty; the empty text is in one.
        {Variant("<>"), kEmpty, false},
        {Variant("<>"), Variant(""), true},
        {Variant("<>abc"), Variant("ABC"), false},
        {Variant("<>abc"), kEmpty, true},
        {Variant(""), kEmpty, true},
        {Variant(""), Variant(""), true},
        {Variant(""), Variant(int64_t{0}), false},
        {Variant(""), Variant("x"), false},
        {Variant("=5"), Variant(int64_t{5}), true},
        {Variant("=5"), Variant("=5"), false},
        // An equality with a number takes the texts that read as it too.
        {Variant("=5"), Variant("5"), true},
        {Variant("=5"), Variant("5x"), false},
        {Variant("<>5"), Variant("5"), false},
        {Variant("<>5"), Variant("5.0"), false},
        {Variant("=x"), Variant("X"), true},
        {Variant("="), kEmpty, true},
        {Variant("="), Variant(""), false},
        {Variant("="), Variant(int64_t{0}), false},
        {Variant("5"), Variant(int64_t{5}), true},
        {Variant("5"), Variant(5.0), true},
        {Variant("5"), Variant("5"), true},
        {Variant("5"), Variant("05"), true},
        {Variant("5"), Variant(true), false},
        {Variant("5*"), Variant(int64_t{5}), false},
        {Variant("5*"), Variant(int64_t{50}), false},
        {Variant("5*"), Variant("5.5"), true},
        {Variant("5*"), Variant("5x"), true},
        {Variant("5*"), Variant(int64_t{6}), false},
        {Variant(">abc"), Variant(int64_t{1}), false},
        {Variant(">abc"), Variant("abc"), false},
        // Ordering operators before a text compare texts, case-blind.
        {Variant(">abc"), Variant("ABD"), true},
        {Variant(">=abc"), Variant("ABC"), true},
        {Variant("<b"), Variant("a"), true},
        {Variant("<b"), Variant("B"), false},
        {Variant("<b"), kEmpty, false},
        {Variant("<b"), Variant(true), false},
        {Variant("<=b"), Variant("5"), true},
        // "<>" before a pattern: what does not match it.
        {Variant("<>a*"), Variant("ABC"), false},
        {Variant("<>a*"), Variant("b"), true},
        {Variant("<>a*"), kEmpty, true},
        {Variant("<>a*"), Variant(int64_t{1}), true},
        {Variant("<>?"), Variant("x"), false},
        // "~" takes the next wildcard or "~" as itself, anywhere.
        {Variant("a~*c"), Variant("a*c"), true},
        {Variant("a~*c"), Variant("abc"), false},
        {Variant("~?"), Variant("?"), true},
        {Variant("~?"), Variant("x"), false},
        {Variant("x~~y"), Variant("x~y"), true},
        {Variant("x~~y"), Variant("x~~y"), false},
        {Variant("a~b"), Variant("a~b"), true},
        {Variant("<>~*"), Variant("*"), false},
        // The operand is read as typed input reads it.
        {Variant(">=Jan 1, 2025"), Variant(Date{45658}), true},
        {Variant(">=Jan 1, 2025"), Variant(Date{45657}), false},
        {Variant("<$100"), Variant(int64_t{99}), true},
        {Variant(">50%"), Variant(0.6), true},
        {Variant("<=1,000"), Variant(int64_t{1000}), true},
        {Variant("1 1/2"), Variant(1.5), true},
        {Variant(">"), kEmpty, false},
        {Variant("<"), Variant(int64_t{-1}), false},
        {Variant("a?c"), Variant("ABC"), true},
        {Variant("a?c"), Variant("abc"), true},
        {Variant("a?c"), Variant("AC"), false},
        {Variant("a?c"), Variant("ABBC"), false},
        {Variant("a*c"), Variant("AC"), true},
        {Variant("a*c"), Variant("ABBC"), true},
        {Variant("a*c"), Variant("ab"), false},
        {Variant("*"), kEmpty, false},
        {Variant("*"), Variant(int64_t{1}), false},
        {Variant("*"), Variant(""), true},
        {Variant("*"), Variant(true), false},
        {Variant("?*"), Variant(""), false},
        {Variant("?"), kEmpty, false},
        {Variant("?"), Variant("x"), true},
        {Variant("é*"), Variant("été"), true},
        {Variant("true"), Variant(true), true},
        {Variant("true"), Variant("True"), true},
        {Variant("true"), Variant(false), false},
        {Variant("#N/A"), kNA, true},
        {Variant(true), Variant(true), true},
        {Variant(true), Variant("TRUE"), false},
        {Variant(true), Variant(int64_t{1}), false},
        {Variant(int64_t{5}), Variant(Date{5}), true},
        {Variant(int64_t{5}), Variant("5"), true},
        {Variant(int64_t{5}), Variant("five"), false},
        {kEmpty, kEmpty, true},
        {kEmpty, Variant(""), false},
        {kEmpty, Variant(int64_t{0}), false},
        {kNA, kNA, false},
    };
    // A fresh parse for every row keeps the rows independent. The message prints both the
    // criterion and the candidate.
    for (const MatchCase& c : cases) {
        EXPECT_EQ(eval::matches_parsed(c.candidate, eval::parse_criteria(c.criterion)), c.matches)
            << c.criterion.debug_text() << " vs " << c.candidate.debug_text();
    }
}

// Calls wildcard_match directly with uppercase texts and patterns, in the same form parse_criteria
// leaves patterns. "?" takes one whole character, so a multibyte É counts as one: "AÉB" matches
// "A?B" but "AÉÉB" does not.
TEST(FormulaCriteria, Wildcards) {
    struct WildCase {
        const char* text;
        const char* pattern;
        bool matches;
    };
    // A "*" may match nothing ("" against "**", "AC" against "A*C"). A "*" is retried one
    // character at a time, so for "ABABAC" against "*AB?C" the first "AB" fails and the one at
    // position 2 succeeds.
    const WildCase cases[] = {
        // clang-format off
        {"ABC", "A*C", true},   {"AC", "A*C", true},     {"A", "A*A", false},     {"AA", "A*A", true},
        {"AXBXC", "A*B*C", true}, {"ACB", "A*C*C*B", false}, {"ABCB", "*B", true},   {"", "*", true},
        {"", "**", true},       {"AXYB", "A**B", true},  {"", "?", false},        {"AB", "A?", true},
        {"ABC", "A?", false},   {"ABC", "?B*", true},    {"ÉTÉ", "?T?", true},    {"ÉTÉ", "É*É", true},
        {"XABCX", "*ABC*", true}, {"XABX", "*ABC*", false}, {"A*", "A?", true},   {"AB", "*?*?*", true},
        {"A", "*?*?*", false},
        // A star retried character by character, with "?" taking whole characters.
        {"ABABAC", "*AB?C", true}, {"ABABAD", "*AB?C", false}, {"AÉB", "A?B", true}, {"AÉÉB", "A?B", false},
        {"XÉYÉZ", "*É?É*", true}, {"ÉÉX", "*?X", true}, {"ÉX", "??X", false}, {"AB", "A?*", true},
        {"AB", "A??*", false}, {"B", "*?", true},
        // clang-format on
    };
    for (const WildCase& c : cases)
        EXPECT_EQ(eval::wildcard_match(c.text, c.pattern), c.matches) << c.text << " ~ " << c.pattern;
    // A long text against a long pattern without a star is settled at once.
    const std::string text(1'000'000, 'Z');
    const std::string pattern = "?" + std::string(1'000'000, 'A');
    // A thousand calls finish promptly only if each call stops at that first mismatch and does not
    // walk the whole million characters. ASSERT stops the loop at the first wrong result.
    for (int i = 0; i < 1000; ++i) ASSERT_FALSE(eval::wildcard_match(text, pattern));
}

// Runs each formula against a small sheet. run yields the result's debug text, or "fail: "
// followed by the error message. Some worked figures: SUMIF(A1:A3,">1") is 2+3=5, and
// AVERAGEIF(A1:A4,"<5") skips the empty A4 to give (1+2+3)/3=2.0. COUNTIF(A1:D3,"*") counts only
// the texts C1 "5" and D2 "", giving 2.
TEST(FormulaConditional, Aggregates) {
    const CellMap cells = sheet({
        // clang-format off
        {"A1", Variant(int64_t{1})},   {"A2", Variant(int64_t{2})},  {"A3", Variant(int64_t{3})},
        {"B1", Variant(int64_t{10})},  {"B2", Variant(int64_t{20})}, {"B3", Variant(int64_t{30})},
        {"C1", Variant("5")},          {"C2", Variant(true)},        {"D2", Variant("")},
        {"D3", Variant(int64_t{0})},   {"E1", Variant(std::nan(""))}, {"E2", Variant(int64_t{3})},
        {"F1", Variant(Date{45000})},  {"F2", Variant(Date{45001})}, {"G1", Variant(ExcelError::NA)},
        {"G2", Variant(int64_t{2})},   {"H1", Variant(int64_t{2})},  {"H2", Variant(int64_t{4})},
        // clang-format on
    });
    // Mismatched ranges follow different rules. SUMIF(A1:A3,">0",B1:B2) adds only 10+20=30, but
    // COUNTIFS(A1:A3,">0",B1:B2,">10") gives 2, which counts B3's 30. AVERAGEIFS(B1:B3,A1:A2,">1")
    // gives (20+30)/2=25 through A3. COUNTBLANK(D1:D3,D9,"") is 4: empty D1, empty-text D2, the
    // empty D9 and the "" argument. MAXIFS over C1:C2, which hold no numbers, gives 0.
    const std::pair<const char*, const char*> cases[] = {
        {"=SUMIF(A1:A3,\">1\")", "Integer(5)"},
        {"=SUMIF(A1:A3,\">9\")", "Integer(0)"},
        {"=SUMIF(A1:A3,\">0\",B1:B2)", "Integer(30)"},
        {"=SUMIF(A1:A3,2,B1:B3)", "Integer(20)"},
        {"=SUMIF(C1:C2,\"<>x\")", "Integer(0)"},
        {"=SUMIF(C1:C2,\"*\")", "Integer(0)"},
        {"=COUNTIF(A1:D3,\"*\")", "Integer(2)"},
        {"=SUMIF(G1:G2,\"<>x\")", "Error(NA)"},
        {"=SUMIF(A1)", "fail: SUMIF requires 2 or 3 arguments"},
        {"=SUMIF(A1:A3,1+\"x\")", "fail: Cannot convert 'x' to a number"},
        {"=AVERAGEIF(A1:A4,\"<5\")", "Float(2.0)"},
        {"=AVERAGEIF(H1:H2,\">0\")", "Float(3.0)"},
        {"=AVERAGEIF(A1:A3,\">0\",B1:B3)", "Float(20.0)"},
        {"=AVERAGEIF(A1:A3,\">9\")", "Error(DivZero)"},
        {"=AVERAGEIF(A1)", "fail: AVERAGEIF requires 2 or 3 arguments"},
        {"=COUNTIF(A1:A100,\"<5\")", "Integer(3)"},
        {"=COUNTIF(A1:A5,\"<>2\")", "Integer(4)"},
        {"=COUNTIF(A1:A3,\"=2\")", "Integer(1)"},
        {"=COUNTIF(D1:D3,\"=\")", "Integer(1)"},
        {"=COUNTIF(D1:D3,\"\")", "Integer(2)"},
        {"=COUNTIF(D1:D3,D9)", "Integer(1)"},
        {"=COUNTIF(G1:G2,\"#N/A\")", "Integer(1)"},
        {"=COUNTIF(G1:G2,NA())", "Integer(0)"},
        {"=COUNTIF(F1:F2,\">=45000\")", "Integer(2)"},
        {"=COUNTIF(MAP(A1:A3,LAMBDA(x,x*2)),\">2\")", "Integer(2)"},
        {"=COUNTIF(A1:A3)", "fail: COUNTIF requires 2 arguments"},
        {"=COUNTIFS(A1:A3,\">0\",B1:B2,\">0\")", "Integer(3)"},
        {"=COUNTIFS(A1:A3,\">0\",B1:B2,\">10\")", "Integer(2)"},
        {"=COUNTIFS(A1:A2,\">0\",B1:B5,\">0\")", "Integer(2)"},
        {"=COUNTIFS(A1:A3,\">1\",B1:B3,\"<30\")", "Integer(1)"},
        {"=COUNTIFS(A1:A3,\">0\",B1:B3)", "fail: COUNTIFS requires pairs of (range,criteria)"},
        {"=SUMIFS(B1:B3,A1:A3,\">1\")", "Integer(50)"},
        {"=SUMIFS(B1:B3,A1:A3,\">1\",A1:A3,\"<3\")", "Integer(20)"},
        {"=SUMIFS(B1:B3,A1:A3)", "fail: SUMIFS requires sum_range then pairs of (range,criteria)"},
        {"=AVERAGEIFS(B1:B3,A1:A3,\">1\")", "Float(25.0)"},
        {"=AVERAGEIFS(B1:B3,A1:A2,\">1\")", "Float(25.0)"},
        {"=AVERAGEIFS(B1:B3,A1:A3,\">5\")", "Error(DivZero)"},
        {"=AVERAGEIFS(B1:B3,A1:A3)", "fail: AVERAGEIFS requires avg_range then pairs"},
        {"=MAXIFS(B1:B3,A1:A3,\"<3\")", "Integer(20)"},
        {"=MINIFS(B1:B3,A1:A3,\">1\")", "Integer(20)"},
        {"=MAXIFS(E1:E2,E1:E2,\"<>x\")", "Integer(3)"},
        {"=MINIFS(E1:E2,E1:E2,\"<>x\")", "Integer(3)"},
        {"=MAXIFS(E1:E1,E1:E1,\"<>x\")", "Error(Num)"},  // no cell keeps NaN
        {"=MAXIFS(F1:F2,F1:F2,\">0\")", "Integer(45001)"},
        {"=MAXIFS(C1:C2,C1:C2,\"<>x\")", "Integer(0)"},
        {"=MINIFS(C1:C2,C1:C2,\"<>x\")", "Integer(0)"},
        {"=MAXIFS(A1:A3,A1:A3)", "fail: MAXIFS requires max_range then pairs"},
        {"=MINIFS(A1:A3,A1:A3)", "fail: MINIFS requires min_range then pairs"},
        {"=COUNTBLANK(D1:D3)", "Integer(2)"},
        {"=COUNTBLANK(D1:D3,D9,\"\")", "Integer(4)"},
        {"=COUNTBLANK()", "Integer(0)"},
    };
    // Structured bindings pair each formula with its expected text, and the formula goes into the
    // failure message.
    for (const auto& [formula, expected] : cases) EXPECT_EQ(run(formula, cells), expected) << formula;
}
