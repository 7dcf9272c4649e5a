// Forms where plain VBA must not run silently wrong: single-line If
// branches, bare calls, With-block members and relative addressing, typed
// Dim, End/Stop, date literals, Unicode names, multi-dimensional indices.
#include <gtest/gtest.h>

#include <string>

#include "parser/mod.h"
#include "tests/cpp/parser_test_util.h"

namespace morvane::parser {
namespace {

using testing::body_of;
using testing::check_rows;
using testing::Row;

// Message body for a single-line If branch that opens a block; rows build their expected dumps
// around it.
constexpr const char* kShape = "Unsupported(single-line 'If ... Then ...' branch isn't a recognized statement shape)";

// Each branch after Then or Else is parsed as a full statement. Calls, Set, Dim, On Error, End and
// Debug.Print therefore appear as their usual nodes inside If(cond, then, else).
TEST(ParserMends, SingleLineIf) {
    // Copied into a std::string so rows can join it with "+" when building expected dumps.
    const std::string shape = kShape;
    // An Else belongs to the innermost single-line If that lacks one, so "If c Then If d Then x =
    // 1 Else x = 2" puts that Else under d, and a second Else goes to c. "Else" followed by "=" is
    // read as an assignment to a variable named else.
    const Row rows[] = {
        {"If c Then Range(\"A1\").Value = 1", "[If(c, [RangeWrite(\"A1\", 1, 0)], [])]"},
        {"If c Then Call F(1) Else Call G(2)", "[If(c, [Call(f(1))], [Call(g(2))])]"},
        {"If c Then Set x = Range(\"A1\")", "[If(c, [SetObject(x, Range(\"A1\"))], [])]"},
        {"If c Then MsgBox m Else y = 1", "[If(c, [MsgBox(m)], [Assign(y, 1)])]"},
        {"If c Then Cells(1, 1).Value = 2 Else Exit For", "[If(c, [CellWrite(1, 1, 2)], [ExitFor])]"},
        {"If c Then Debug.Print x Else y = 1",
         "[If(c, [Skipped(Debug.Print/Debug.Assert has no effect (no-op))], [Assign(y, 1)])]"},
        {"If c Then a.Activate Else y = 1", "[If(c, [ObjCall(a.activate [])], [Assign(y, 1)])]"},
        {"If c Then DoWork a, b Else Beep", "[If(c, [BareCall(dowork(a, b))], [BareCall(beep())])]"},
        {"If c Then Dim n As Long", "[If(c, [DimScalar(n, long)], [])]"},
        {"If c Then On Error Resume Next", "[If(c, [OnError(1)], [])]"},
        {"If c Then End", "[If(c, [End], [])]"},
        {"If c Then Else y = 1", "[If(c, [], [Assign(y, 1)])]"},
        {"If c Then If d Then Else y = 1", "[If(c, [If(d, [], [Assign(y, 1)])], [])]"},
        {"If c Then Else = 1", "[If(c, [Assign(else, 1)], [])]"},
        {"If c Then x = 1 Else If d Then x = 2 Else x = 3",
         "[If(c, [Assign(x, 1)], [If(d, [Assign(x, 2)], [Assign(x, 3)])])]"},
        {"If c Then If d Then x = 1 Else x = 2", "[If(c, [If(d, [Assign(x, 1)], [Assign(x, 2)])], [])]"},
        {"If c Then If d Then x = 1 Else x = 2 Else x = 3",
         "[If(c, [If(d, [Assign(x, 1)], [Assign(x, 2)])], [Assign(x, 3)])]"},
        {"If c Then Sheets(\"S\").Activate Else x = 1",
         "[If(c, [ObjCall(sheets(\"S\").activate [])], [Assign(x, 1)])]"},
        {"If c Then Range(\"A1\").Select Else x = 1", "[If(c, [ObjCall(range(\"A1\").select [])], [Assign(x, 1)])]"},
        // Block forms are not branches.
        {"If c Then For i = 1 To 2", "[If(c, [" + shape + "], [])]"},
        {"If c Then Do While x Else y = 1", "[If(c, [" + shape + "], [Assign(y, 1)])]"},
        {"If c Then If d Then\nx = 1", "[If(c, [" + shape + "], []); Assign(x, 1)]"},
        {"If c Then .Value = 1", std::string("ERR: ") + std::string(kDotOutsideWith)},
        // Dotted branches follow the enclosing With.
        {"With Range(\"A1\")\nIf c Then .Value = 1 Else .Formula = \"=B1\"\nEnd With",
         "[Block([SetObject(with 0, ObjPath(range(\"A1\"))); Block([If(c, [FieldAssign(with 0, value, 1)], "
         "[FieldAssign(with 0, formula, \"=B1\")])])])]"},
        {"With p\nIf c Then .x = 1 Else .y.z = 2\nEnd With",
         "[WithVar(p, [If(c, [FieldAssign(p, x, 1)], [PathAssign(p.y.z, 2)])])]"},
        {"With Range(\"A1\")\nFor i = 1 To 2\nIf c Then .Value = i\nNext\nEnd With",
         "[Block([SetObject(with 0, ObjPath(range(\"A1\"))); Block([For(i, 1, 2, -, [If(c, [FieldAssign(with 0, value, "
         "i)], [])])])])]"},
        {"With Range(\"A1\")\nIf c Then .Font.Bold = True Else x = 1\nEnd With",
         "[Block([SetObject(with 0, ObjPath(range(\"A1\"))); Block([If(c, [PathAssign(with 0.font.bold, True)], "
         "[Assign(x, 1)])])])]"},
    };
    // A dotted branch with no With fails with kDotOutsideWith. Inside a With it resolves against
    // that With: a Range target writes through "with 0", a variable target writes through its
    // name, and a chain longer than one field becomes PathAssign.
    check_rows(rows, body_of);
    // All but the first row end in errors. "Call F" without parentheses yields a call with no
    // arguments. Leftover text after an Else branch, a MsgBox with no argument and an unfinished
    // expression in a nested branch each fail.
    const Row errors[] = {
        {"If c Then Call F", "[If(c, [Call(f())], [])]"},
        {"If c Then x = 1 Else y = 2 z", "ERR: expected the end of the statement, found 'z'"},
        {"If c Then MsgBox", "ERR: expected a value, found the end of the line"},
        {"If c Then If d Then x = (", "ERR: expected a value, found the end of the line"},
    };
    check_rows(errors, body_of);
}

// A name followed by arguments without parentheses becomes a BareCall with a lowered name. "#"
// before a file number is dropped, and left-out arguments show as "_".
TEST(ParserMends, BareCalls) {
    // Let is accepted as a plain assignment prefix, including indexed targets. Some lines have a
    // remainder that does not parse as an argument list, such as Open ... For Input As #1, a
    // trailing comma, or Let followed by a number; these become Unsupported statements instead of
    // errors.
    const Row rows[] = {
        {"DoWork", "[BareCall(dowork())]"},
        {"DoWork a, b + 1", "[BareCall(dowork(a, (b + 1)))]"},
        {"MySub 1, 2", "[BareCall(mysub(1, 2))]"},
        {"DoEvents\nBeep", "[BareCall(doevents()); BareCall(beep())]"},
        {"Foo -1", "[BareCall(foo(Neg(1)))]"},
        {"Print #1, x", "[BareCall(print(1, x))]"},
        {"Close #1", "[BareCall(close(1))]"},
        {"Let x = 1\nLet a(1) = 2", "[Assign(x, 1); IndexAssign(a, [1], 2)]"},
        // Lines whose rest is no list of expressions stay skipped words.
        {"Open f For Input As #1",
         "[Unsupported('open' as a bare statement (no Call keyword or parentheses) is not supported)]"},
        {"Line Input #1, s",
         "[Unsupported('line' as a bare statement (no Call keyword or parentheses) is not supported)]"},
        // Named and left-out arguments.
        {"Foo x:=1", "[BareCall(foo(x:=1))]"},
        {"Foo 1, , 3\nFoo , b:=2", "[BareCall(foo(1, _, 3)); BareCall(foo(_, b:=2))]"},
        {"Call Foo(1, , c:=3)", "[Call(foo(1, _, c:=3))]"},
        {"Foo Cells(1, 1)", "[BareCall(foo(ObjPath(cells(1, 1))))]"},
        {"Foo a,", "[Unsupported('foo' as a bare statement (no Call keyword or parentheses) is not supported)]"},
        // A name with parentheses is the call form, which must end its line.
        {"Foo (1), 2", "ERR: expected the end of the statement, found ','"},
        {"Foo (", "ERR: expected a value, found the end of the line"},
        {"Let 5", "[Unsupported('let' as a bare statement (no Call keyword or parentheses) is not supported)]"},
    };
    check_rows(rows, body_of);
}

TEST(ParserMends, EndAndStop) {
    const Row rows[] = {
        {"End", "[End]"},
        {"Stop", "[Stop]"},
        {"x = 1\nEnd\nx = 2", "[Assign(x, 1); End; Assign(x, 2)]"},
        {"End Function", "ERR: Sub opened on line 1 is not closed: expected 'End Sub', found 'End Function'"},
        {"Stop 1", "[Unsupported('stop' as a bare statement (no Call keyword or parentheses) is not supported)]"},
        {"end = 3", "[Assign(end, 3)]"},
    };
    check_rows(rows, body_of);
}

// Three With shapes are told apart. A Range or ActiveSheet target becomes a Block that binds the
// object to "with 0" once. A plain variable becomes WithVar. Sheets or Worksheets with a literal
// name becomes WithSheet, whose members are rewritten onto sheets("S").
TEST(ParserMends, WithBlocks) {
    // NumberFormat assignments become Skipped statements in each With shape shown. Other member
    // writes become ObjCall on the rewritten chain, and method calls list their arguments in
    // brackets, such as destination:= for Copy.
    const Row rows[] = {
        // Formatting is passed over; any other property is the path's, which
        // fails when it runs if the interpreter does not model it.
        {"With Range(\"A1\")\n.Range(\"A1\").NumberFormat = \"0.00\"\n.Range(\"A1\").Text = 1\nEnd With",
         "[Block([SetObject(with 0, ObjPath(range(\"A1\"))); Block([Skipped('NumberFormat' is skipped: formatting is "
         "not kept); ObjCall(with 0.range(\"A1\").text = 1)])])]"},
        {"With Sheets(\"S\")\n.Range(\"C3\").NumberFormat = \"0.00\"\n.Range(\"C3\").Formula = \"=1\"\nEnd With",
         "[WithSheet(S, [Skipped('NumberFormat' is skipped: formatting is not kept); "
         "ObjCall(sheets(\"S\").range(\"C3\").formula = \"=1\")])]"},
        {"With ws\n.Range(\"A1\").NumberFormat = \"0.00\"\nEnd With",
         "[WithVar(ws, [Skipped('NumberFormat' is skipped: formatting is not kept)])]"},
        // With Range takes its range once; Cells and Range inside are its
        // members, relative to its first cell when they run.
        {"With Range(\"B2:D5\")\n.Cells(1, 1).Value = 1\n.Range(\"A1\").Value = 2\n.Range(\"a1:b2\").ClearContents\n"
         ".Range(\"$A$1,C3\").Formula = f\nEnd With",
         "[Block([SetObject(with 0, ObjPath(range(\"B2:D5\"))); Block([ObjCall(with 0.cells(1, 1).value = 1); "
         "ObjCall(with 0.range(\"A1\").value = 2); ObjCall(with 0.range(\"a1:b2\").clearcontents []); "
         "ObjCall(with 0.range(\"$A$1,C3\").formula = f)])])]"},
        {"With Range(\"B2:D5\")\nx = .Cells(r, 3).Value + .Range(\"b1\").Value\nEnd With",
         "[Block([SetObject(with 0, ObjPath(range(\"B2:D5\"))); Block([Assign(x, (ObjPath(with 0.cells(r, 3).value) + "
         "ObjPath(with 0.range(\"b1\").value)))])])]"},
        {"With Range(\"C1\")\nx = .Cells(1, 1).End(xlDown).Row\nEnd With",
         "[Block([SetObject(with 0, ObjPath(range(\"C1\"))); Block([Assign(x, ObjPath(with 0.cells(1, "
         "1).end(xldown).row))])])]"},
        {"With Range(\"A1:C3\")\n.Cells(i, j).Value = 0\nEnd With",
         "[Block([SetObject(with 0, ObjPath(range(\"A1:C3\"))); Block([ObjCall(with 0.cells(i, j).value = 0)])])]"},
        {"With Range(\"Data!C3\")\n.Cells(1, 1).Value = 1\n.Range(\"A2\").Value = 2\nEnd With",
         "[Block([SetObject(with 0, ObjPath(range(\"Data!C3\"))); Block([ObjCall(with 0.cells(1, 1).value = 1); "
         "ObjCall(with 0.range(\"A2\").value = 2)])])]"},
        {"With Range(\"'My Sheet'!B2\")\nx = .Cells(1, 1).Value\nEnd With",
         "[Block([SetObject(with 0, ObjPath(range(\"'My Sheet'!B2\"))); Block([Assign(x, ObjPath(with 0.cells(1, "
         "1).value))])])]"},
        {"With Range(\"MyName\")\n.Cells(1, 1).Value = 1\n.Range(\"A1\").Value = 2\nEnd With",
         "[Block([SetObject(with 0, ObjPath(range(\"MyName\"))); Block([ObjCall(with 0.cells(1, 1).value = 1); "
         "ObjCall(with 0.range(\"A1\").value = 2)])])]"},
        {"With Range(\"B2\")\n.Range(\"Total\").Value = 1\n.Range(\"S!A1\").Value = 2\nEnd With",
         "[Block([SetObject(with 0, ObjPath(range(\"B2\"))); Block([ObjCall(with 0.range(\"Total\").value = 1); "
         "ObjCall(with 0.range(\"S!A1\").value = 2)])])]"},
        // Other Range members apply to the With range itself.
        {"With Range(\"B2:D5\")\n.ClearContents\n.Offset(1, 0).Value = 5\n.Copy Destination:=Range(\"F1\")\nEnd With",
         "[Block([SetObject(with 0, ObjPath(range(\"B2:D5\"))); Block([ObjCall(with 0.clearcontents []); ObjCall(with "
         "0.offset(1, 0).value = 5); ObjCall(with 0.copy [destination:=range(\"F1\")])])])]"},
        // Inside With v, Cells and Range name cells of v's sheet.
        {"With ws\n.Range(\"A1\").Value = 1\n.Cells(2, 3).Value = 2\nx = .Range(\"b1\").Value + .Cells(1, "
         "1).Value\nEnd With",
         "[WithVar(ws, [ObjCall(ws.range(\"A1\").value = 1); ObjCall(ws.cells(2, 3).value = 2); "
         "Assign(x, (ObjPath(ws.range(\"b1\").value) + ObjPath(ws.cells(1, 1).value)))])]"},
        {"With ActiveSheet\nx = .Range(\"A1\").Value\nEnd With",
         "[Block([SetObject(with 0, ObjPath(activesheet)); Block([Assign(x, ObjPath(with 0.range(\"A1\").value))])])]"},
        // Inside With Sheets, Cells and Range name cells of that sheet, even
        // when an outer With Range or With variable block is in force.
        {"With Range(\"B2\")\nWith Sheets(\"S\")\n.Cells(1, 1).Value = 1\n.Range(\"A1\").Value = 2\n"
         "x = .Cells(1, 1).Value + .Range(\"b1\").Value\n.Value = 3\nEnd With\n.Cells(1, 1).Value = 4\nEnd With",
         "[Block([SetObject(with 0, ObjPath(range(\"B2\"))); Block([WithSheet(S, [ObjCall(sheets(\"S\").cells(1, "
         "1).value = 1); ObjCall(sheets(\"S\").range(\"A1\").value = 2); Assign(x, (ObjPath(sheets(\"S\").cells(1, "
         "1).value) + ObjPath(sheets(\"S\").range(\"b1\").value))); ObjCall(sheets(\"S\").value = 3)]); "
         "ObjCall(with 0.cells(1, 1).value = 4)])])]"},
        {"With ws\nWith Sheets(\"S\")\n.Range(\"A1\").Value = 1\n.Cells(1, 2).Value = 2\n.Name = n\nEnd With\nEnd With",
         "[WithVar(ws, [WithSheet(S, [ObjCall(sheets(\"S\").range(\"A1\").value = 1); ObjCall(sheets(\"S\").cells(1, "
         "2).value = 2); ObjCall(sheets(\"S\").name = n)])])]"},
        {"With Sheets(\"S\")\nWith Range(\"C3\")\n.Cells(1, 1).Value = 1\nEnd With\nEnd With",
         "[WithSheet(S, [Block([SetObject(with 0, ObjPath(range(\"C3\"))); Block([ObjCall(with 0.cells(1, 1).value = "
         "1)])])])]"},
        {"With Worksheets(\"S\")\nIf c Then .Range(\"A1\").Value = 1 Else .Cells(1, 1).Value = 2\nEnd With",
         "[WithSheet(S, [If(c, [ObjCall(sheets(\"S\").range(\"A1\").value = 1)], [ObjCall(sheets(\"S\").cells(1, "
         "1).value = 2)])])]"},
    };
    // An inner With Sheets takes over Cells, Range and plain dotted members until its End With,
    // after which the outer "with 0" is used again. A With Range inside With Sheets still binds
    // its own "with 0".
    check_rows(rows, body_of);
}

// Names are lowered with Unicode case folding, so CAFÉ and Café name one variable. Date literals
// become "#" values, and a time part adds a second number after the date.
TEST(ParserMends, NamesDatesAndArrays) {
    // A two-dimensional Dim or index is an error. The result then holds more than one message
    // separated by a newline, and the later message is prefixed with its line.
    const Row rows[] = {
        {"größe = 1\nCafé = CAFÉ + 1", "[Assign(größe, 1); Assign(café, (café + 1))]"},
        {"Dim Straße As String", "[DimScalar(straße, string)]"},
        {"d = #12/31/1999#", "[Assign(d, #36525)]"},
        {"If d > #2020-01-01# Then x = 1", "[If((d > #43831), [Assign(x, 1)], [])]"},
        {"Dim m(3, 4)\nm(1, 2) = 5\nx = m(1, 3)\nReDim Preserve m(5, 6)",
         "ERR: an array of two dimensions (m(..., ...)) is not supported: arrays have one dimension; declare m(rows * "
         "columns) and index it m((r - 1) * columns + c)\nline 5: an array of two dimensions (m(..., ...)) is not "
         "supported: arrays have one dimension; declare m(rows * columns) and index it m((r - 1) * columns + c)"},
        {"d = #1/2/2020 9:00#", "[Assign(d, #43832 0.375)]"},
    };
    check_rows(rows, body_of);
}

}  // namespace
}  // namespace morvane::parser
