// Block statements: If, Select Case, loops, With, and their messages.
#include <gtest/gtest.h>

#include "parser/mod.h"
#include "tests/cpp/parser_test_util.h"

namespace morvane::parser {
namespace {

using testing::body_of;
using testing::check_rows;
using testing::parse_dump;
using testing::Row;

// ElseIf, and Else If written as two words, nest as an If inside the else branch. An ElseIf after
// Else is kept there as an Unsupported statement, and a single-line If whose branch is not a
// statement keeps an Unsupported branch instead of failing the parse.
TEST(ParserBlocks, If) {
    // Text after End If, End Select or Next on the same line is taken as the next statement. In
    // Select Case the Else arm always prints last and an empty one is added when none is written;
    // of two Case Else arms the later one is kept, giving Else [Assign(x, 2)].
    const Row rows[] = {
        {"If a Then\nx = 1\nEnd If", "[If(a, [Assign(x, 1)], [])]"},
        {"If a Then\nx = 1\nElseIf b Then\ny = 2\nElse\nz = 3\nEnd If",
         "[If(a, [Assign(x, 1)], [If(b, [Assign(y, 2)], [Assign(z, 3)])])]"},
        {"If a Then\nx = 1\nElse If b Then\ny = 2\nEnd If", "[If(a, [Assign(x, 1)], [If(b, [Assign(y, 2)], [])])]"},
        {"If a Then\nElseIf b Then\nElseIf c Then\nEnd If", "[If(a, [], [If(b, [], [If(c, [], [])])])]"},
        {"If a Then\nElse\nElseIf b Then\nEnd If",
         "[If(a, [], [Unsupported('elseif' as a bare statement (no Call keyword or parentheses) is not supported)])]"},
        {"If a Then\nx = 1\nEnd If x = 2", "[If(a, [Assign(x, 1)], []); Assign(x, 2)]"},
        {"If a Then x = 1", "[If(a, [Assign(x, 1)], [])]"},
        {"If a Then x = 1 Else x = 2", "[If(a, [Assign(x, 1)], [Assign(x, 2)])]"},
        {"If a Then Exit Sub", "[If(a, [ExitSub], [])]"},
        {"If a Then GoTo done", "[If(a, [GoTo(done)], [])]"},
        // clang-format off
        {"If a Then 5", "[If(a, [Unsupported(single-line 'If ... Then ...' branch isn't a recognized statement shape)], [])]"},
        {"If a Then x = 1 Else", "[If(a, [Assign(x, 1)], [Unsupported(single-line 'If ... Then ...' branch isn't a recognized statement shape)])]"},
        // clang-format on
        {"Select Case n\nCase 1, 2\nx = 1\nCase 3 To 5\nCase Is >= 10\nx = 2\nCase Else\nx = 3\nEnd Select",
         "[Select(n, Case(1, 2) [Assign(x, 1)], Case(3 To 5) [], Case(Is >= 10) [Assign(x, 2)], Else [Assign(x, 3)])]"},
        {"Select Case n\nCase Is = 1\nEnd Select", "[Select(n, Case(Is = 1) [], Else [])]"},
        {"Select Case n\n\nCase Else\nx = 1\nCase Else\nx = 2\nCase 7\nEnd Select",
         "[Select(n, Case(7) [], Else [Assign(x, 2)])]"},
        {"Select Case n\nEnd Select x = 1", "[Select(n, Else []); Assign(x, 1)]"},
    };
    check_rows(rows, body_of);
}

// In a block If, an ElseIf ... Then or Else line takes nothing after it, and GoTo takes a label
// name but not a number. EndIf written as one word does not close the block, which then runs on to
// End Sub.
TEST(ParserBlocks, IfErrors) {
    // The ':' message always quotes the sample x = 1: y = 2, whatever statements were joined, as
    // the Case 1: x = 2 row shows.
    const Row rows[] = {
        {"If a\nEnd If", "ERR: expected 'Then', found the end of the line"},
        {"If a Then\nx = 1\nElseIf b Then x = 1\nEnd If", "ERR: expected the end of the statement, found 'x'"},
        {"If a Then\nElse x = 1\nEnd If", "ERR: expected the end of the statement, found 'x'"},
        {"If a Then GoTo 10", "ERR: expected a name, found '10'"},
        {"If a Then x = 1: y = 2",
         "ERR: ':' joining two statements on one line (x = 1: y = 2) is not supported: write each statement on a line "
         "of its own"},
        {"If a Then\nx = 1\nEndIf", "ERR: If opened on line 2 is not closed: expected 'End If', found 'End Sub'"},
        {"Select Case x\ny = 1\nCase 1\nEnd Select", "ERR: expected 'Case' in Select Case, found 'y'"},
        {"Select Case x\nCase Is Like \"a*\"\nEnd Select",
         "ERR: expected a comparison (=, <>, <, <=, >, >=) after Case Is, found 'Like'"},
        {"Select Case x\nCase 1: x = 2\nEnd Select",
         "ERR: ':' joining two statements on one line (x = 1: y = 2) is not supported: write each statement on a line "
         "of its own"},
        {"Select Case x\nCase 1",
         "ERR: Select Case opened on line 2 is not closed: expected 'End Select', found 'End Sub'"},
    };
    check_rows(rows, body_of);
    // When the module ends inside a block, the message names the end of the module in place of a
    // found token.
    EXPECT_EQ(parse_dump("Sub t()\nIf a Then"),
              "ERR: If opened on line 2 is not closed: expected 'End If', found the end of the module");
    EXPECT_EQ(parse_dump("Sub t()\nSelect Case x\nCase 1\n"),
              "ERR: Select Case opened on line 2 is not closed: expected 'End Select', found the end of the module");
}

// For keeps Step -2 as Neg(2) and prints a missing Step as "-". The name after Next is not checked
// against the loop variable, so Next j closes For i. While ... Wend gives the same Do node as Do
// While ... Loop.
TEST(ParserBlocks, Loops) {
    // For Each over Range with a literal address stores the address upper-cased, as in B2; any
    // other source prints with an empty address and its text lower-cased. In "Next x = 1" the x is
    // read as Next's name, which leaves "= 1" as a statement of its own.
    const Row rows[] = {
        {"For i = 1 To 10 Step -2\nx = i\nNext i", "[For(i, 1, 10, Neg(2), [Assign(x, i)])]"},
        {"For i = 1 To n\n\n\nNext", "[For(i, 1, n, -, [])]"},
        {"For i = 1 To 3\nNext j", "[For(i, 1, 3, -, [])]"},
        {"For i = 1 To 3\nNext i x = 1", "[For(i, 1, 3, -, []); Assign(x, 1)]"},
        {"For i = 1 To 3\nNext x = 1", "ERR: a statement cannot start with '='"},
        {"For Each c In Range(\"b2\")\nNext", "[ForEach(c, \"B2\", [])]"},
        {"For Each ws In Worksheets\nNext ws", "[ForEach(ws, \"\" worksheets, [])]"},
        {"For Each c In rng\nx = c\nNext", "[ForEach(c, \"\" rng, [Assign(x, c)])]"},
        {"Do\nLoop", "[Do(-, -, [])]"},
        {"Do While a < 3\nLoop", "[Do(While (a < 3), -, [])]"},
        {"Do\nLoop Until done", "[Do(-, Until done, [])]"},
        {"Do Until a\nx = 1\nLoop While b", "[Do(Until a, While b, [Assign(x, 1)])]"},
        {"While x = 1\nx = 2\nWend", "[Do(While (x = 1), -, [Assign(x, 2)])]"},
        {"Do While x = 1\nx = 2\nLoop", "[Do(While (x = 1), -, [Assign(x, 2)])]"},
    };
    check_rows(rows, body_of);
}

// Next names one variable only, so ", j" starts a statement of its own and fails.
// Range("b2").Cells and Range(x) fall to the general lowered form rather than a fixed address.
TEST(ParserBlocks, LoopErrors) {
    const Row rows[] = {
        {"For i = 1 To 3\nNext i, j", "ERR: a statement cannot start with ','"},
        {"For i = 1 To 3: x = i\nNext",
         "ERR: ':' joining two statements on one line (x = 1: y = 2) is not supported: write each statement on a line "
         "of its own"},
        {"For 5 = 1 To 2\nNext", "ERR: expected a name, found '5'"},
        {"For i 1 To 2\nNext", "ERR: expected '=', found '1'"},
        {"For i = 1 2\nNext", "ERR: expected 'To', found '2'"},
        {"For Each x In 5\nNext", "ERR: expected a name, found '5'"},
        {"For Each x Of r\nNext", "ERR: expected 'In', found 'Of'"},
        {"For Each c In Range(\"b2\").Cells\nNext", "[ForEach(c, \"\" range(\"b2\").cells, [])]"},
        {"For Each c In Range(x)\nNext", "[ForEach(c, \"\" range(x), [])]"},
        {"Do While\nLoop", "ERR: expected a value, found the end of the line"},
        {"Do x\nLoop", "ERR: expected the end of the statement, found 'x'"},
    };
    check_rows(rows, body_of);
    // Each unclosed block names its own closer: Next for For and For Each, Loop for Do, and Wend
    // for While.
    EXPECT_EQ(parse_dump("Sub t()\nFor i = 1 To 2\n"),
              "ERR: For opened on line 2 is not closed: expected 'Next', found the end of the module");
    EXPECT_EQ(parse_dump("Sub t()\nDo\n"),
              "ERR: Do opened on line 2 is not closed: expected 'Loop', found the end of the module");
    EXPECT_EQ(parse_dump("Sub t()\nWhile x\n"),
              "ERR: While opened on line 2 is not closed: expected 'Wend', found the end of the module");
    // The misspelled Nxet is not a Next, so the For Each stays open until End Sub.
    EXPECT_EQ(parse_dump("Sub t()\nFor Each c In r\nNxet c\nEnd Sub"),
              "ERR: For Each opened on line 2 is not closed: expected 'Next', found 'End Sub'");
}

// With over a Range or ActiveSheet becomes a Block that first stores the object in the slot shown
// as with 0, then runs the dotted lines against it. Over a variable it is WithVar, using the
// variable itself; over Sheets("...") it is WithSheet, with each dotted call rebuilt on that
// sheet.
TEST(ParserBlocks, With) {
    // An inner With Range inside WithVar also takes slot with 0, and after its End With the dotted
    // lines go back to the outer variable. Bare Sheets and a literal 5 are refused as With
    // objects, and a line of only a dot, or a dot and a number, becomes Skipped.
    const Row rows[] = {
        {"With Range(\"a1\")\n.Value = 5\n.Formula = f\nEnd With",
         "[Block([SetObject(with 0, ObjPath(range(\"a1\"))); Block([FieldAssign(with 0, value, 5); FieldAssign(with 0, "
         "formula, f)])])]"},
        {"With ws\n.Name = n\n.Activate\nEnd With",
         "[WithVar(ws, [FieldAssign(ws, name, n); ObjCall(ws.activate [])])]"},
        // clang-format off
        {"With p\n.a.b = 1\nx = .a.b + .c\nEnd With", "[WithVar(p, [PathAssign(p.a.b, 1); Assign(x, (Path(p.a.b) + Field(p.c)))])]"},
        {"With Sheets(\"Data\")\n.Range(\"b2\").Value = 1\n.Cells(2, 3).Value = 2\nEnd With",
         "[WithSheet(Data, [ObjCall(sheets(\"Data\").range(\"b2\").value = 1); ObjCall(sheets(\"Data\").cells(2, 3).value = 2)])]"},
        {"With Sheets\nx = 1\nEnd With", "ERR: With Sheets is not supported: With takes an object, such as Range(\"A1:B5\"), Cells(r, c), Sheets(\"Name\") or an object variable"},
        {"With ActiveSheet\n.Cells(1, 1).Value = 2\nEnd With", "[Block([SetObject(with 0, ObjPath(activesheet)); Block([ObjCall(with 0.cells(1, 1).value = 2)])])]"},
        // clang-format on
        {"With v\nWith Range(\"B1\")\n.Value = 1\nEnd With\n.Value = 1\nEnd With",
         "[WithVar(v, [Block([SetObject(with 0, ObjPath(range(\"B1\"))); Block([FieldAssign(with 0, value, 1)])]); "
         "FieldAssign(v, value, 1)])]"},
        {"With Range(\"A1\")\nWith Sheets(\"S\")\n.Value = 1\nEnd With\nEnd With",
         "[Block([SetObject(with 0, ObjPath(range(\"A1\"))); Block([WithSheet(S, [ObjCall(sheets(\"S\").value = "
         "1)])])])]"},
        {"With Sheets(\"S\")\n.Value = 1\nEnd With", "[WithSheet(S, [ObjCall(sheets(\"S\").value = 1)])]"},
        {"With Range(\"A1\")\n.Font.Bold = True\n.Interior.Color = c\nEnd With",
         // Members of the range taken once; formatting passes over when the line runs.
         "[Block([SetObject(with 0, ObjPath(range(\"A1\"))); Block([PathAssign(with 0.font.bold, True); "
         "PathAssign(with 0.interior.color, c)])])]"},
        {"With x\n.\n. 5\nEnd With",
         "[WithVar(x, [Skipped(a dotted line of a With block over formatting is skipped); Skipped(a dotted line of a "
         "With block over formatting is skipped)])]"},
        {"With 5\nx = 1\nEnd With",
         "ERR: With 5 is not supported: With takes an object, such as Range(\"A1:B5\"), Cells(r, c), "
         "Sheets(\"Name\") or an object variable"},
        {"With Range(\"a1\")\nx = .Value\nEnd With",
         "[Block([SetObject(with 0, ObjPath(range(\"a1\"))); Block([Assign(x, Field(with 0.value))])])]"},
        {"With Range(\"A1\")\nEnd With x = 1",
         "[Block([SetObject(with 0, ObjPath(range(\"A1\"))); Block([])]); Assign(x, 1)]"},
    };
    check_rows(rows, body_of);
}

// Most rows here parse. A With over a formatting member such as Font or Borders keeps its plain
// lines and turns each dotted line into a Skipped note naming the member, while a With over a
// variable nested inside such a block works as usual.
TEST(ParserBlocks, WithErrors) {
    // Selection alone is treated as a variable, WithVar(selection), and a With .Borders inside it
    // is skipped. A dotted line inside an If or For within a With is refused, with the full
    // reference spelled out in the message.
    const Row rows[] = {
        {"With Range(\"a1\")\n.Value\nEnd With",
         "[Block([SetObject(with 0, ObjPath(range(\"a1\"))); Block([ObjCall(with 0.value [])])])]"},
        // A block over a formatting object passes its dotted lines over.
        {"With Range(\"a1\").Font\nEnd With", "[Block([])]"},
        {"With Selection.Font\n.Bold = True\nx = 1\nEnd With",
         "[Block([Skipped('.Bold' is skipped: formatting is not kept); Assign(x, 1)])]"},
        {"With r.Borders(xlEdgeBottom)\n.LineStyle = 1\nEnd With",
         "[Block([Skipped('.LineStyle' is skipped: formatting is not kept)])]"},
        {"With Selection.Font\nWith v\n.x = 1\nEnd With\nEnd With", "[Block([WithVar(v, [FieldAssign(v, x, 1)])])]"},
        {"With Selection\nWith .Borders(xlEdgeTop)\n.Weight = 2\nEnd With\nEnd With",
         "[WithVar(selection, [Block([Skipped('.Weight' is skipped: formatting is not kept)])])]"},
        {"With Range(x)\nEnd With", "[Block([SetObject(with 0, ObjPath(range(x))); Block([])])]"},
        {"With Sheets(1)\nEnd With", "[Block([SetObject(with 0, ObjPath(sheets(1))); Block([])])]"},
        {"With a.b\nEnd With", "[Block([SetObject(with 0, ObjPath(a.b)); Block([])])]"},
        {"With Range(\"a1\")\nx = .Formula\nEnd With",
         "[Block([SetObject(with 0, ObjPath(range(\"a1\"))); Block([Assign(x, Field(with 0.formula))])])]"},
        {"With v\n.Cells(1, 1) = 5\nEnd With", "[WithVar(v, [ObjCall(v.cells(1, 1) = 5)])]"},
        {"With v\n.Cells(1, 1).Text = 5\nEnd With", "[WithVar(v, [ObjCall(v.cells(1, 1).text = 5)])]"},
        {"With v\n.Range(\"A1\").\nEnd With", "ERR: expected a name, found the end of the line"},
        {"With v\n.x = 1 y\nEnd With", "ERR: expected the end of the statement, found 'y'"},
        // clang-format off
        {"With Range(\"A1\")\nIf c Then\n.Value = 1\nEnd If\nEnd With", "ERR: '.Value = 1' inside an If block within With Range(\"A1\") is not supported: only the lines directly inside a With start with its dot; write Range(\"A1\").Value = 1"},
        {"With Range(\"A1\")\nFor i = 1 To 2\n.Value = i\nNext\nEnd With", "ERR: '.Value = i' inside a For block within With Range(\"A1\") is not supported: only the lines directly inside a With start with its dot; write Range(\"A1\").Value = i"},
        // clang-format on
    };
    check_rows(rows, body_of);
    EXPECT_EQ(parse_dump("Sub t()\nWith v\n.x = 1\n"),
              "ERR: With opened on line 2 is not closed: expected 'End With', found the end of the module");
}

// Spans are offsets into the module text. "Sub t()\n" is 8 characters, so the With starts at 8;
// its lines take 7 + 9 + 8 characters and the final newline one more, which brings its end to 33.
TEST(ParserBlocks, WithSpans) {
    auto p = parse("Sub t()\nWith v\n  .x = 1\nEnd With\nEnd Sub\n");
    ASSERT_TRUE(p);
    const auto& with = p->subs[0].body[0];
    EXPECT_EQ(with.span, (SourceSpan{8, 33}));
    // The dotted line starts at 17, after "With v\n" and two spaces, and ends at 24, just past its
    // newline, where End With begins.
    EXPECT_EQ(with.stmt.as<Stmt::WithVar>().body[0].span, (SourceSpan{17, 24}));
}

}  // namespace
}  // namespace morvane::parser
