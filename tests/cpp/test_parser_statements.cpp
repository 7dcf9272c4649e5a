// Statements inside a procedure body: declarations, simple statements,
// object-model statements, and their messages.
#include <gtest/gtest.h>

#include "parser/mod.h"
#include "tests/cpp/parser_test_util.h"

namespace morvane::parser {
namespace {

using testing::body_of;
using testing::check_rows;
using testing::Row;

// The expected texts show names lower-cased (Pi as pi). Integer, Variant, Long, String and
// Currency give DimScalar, while Range and Point give DimAs. A Dim with no As leaves the type
// empty, as in DimScalar(i, ). A comma list becomes one DimList, or a StaticList after Static,
// holding a node for each name.
TEST(ParserStatements, Declarations) {
    // Const becomes a plain Assign, and Private before it changes nothing. String * 10 keeps only
    // string. ReDim drops its As type, and its last field is 1 with Preserve and 0 without. The
    // rejected forms are two dimensions, To bounds, empty parentheses, New Collection, an
    // initializer after As and ':' after a declaration. Each one's message names what to write
    // instead, so a row here has to quote the whole message.
    const Row rows[] = {
        {"Dim i As Integer", "[DimScalar(i, integer)]"},
        {"Dim i", "[DimScalar(i, )]"},
        {"Dim v As Variant", "[DimScalar(v, variant)]"},
        {"Dim r As Range", "[DimAs(r, range)]"},
        {"Dim p As Point", "[DimAs(p, point)]"},
        {"Dim a(10)", "[DimArray(a, [10])]"},
        {"Dim m(3, 4) As Double",
         "ERR: an array of two dimensions (m(..., ...)) is not supported: arrays have one dimension; declare m(rows * "
         "columns) and index it m((r - 1) * columns + c)"},
        {"Dim pts(5) As Point", "[DimArrayAs(pts, [5], point)]"},
        {"Dim a As Long, b(3), c As Point", "[DimList[DimScalar(a, long); DimArray(b, [3]); DimAs(c, point)]]"},
        {"Dim x As String * 10, y As Long", "[DimList[DimScalar(x, string); DimScalar(y, long)]]"},
        {"Dim n As Long = 5", "ERR: expected the end of the statement, found '='"},
        {"Dim rate As Double: rate = 0.175",
         "ERR: ':' joining two statements on one line (x = 1: y = 2) is not supported: write each statement on a line "
         "of its own"},
        {"Static n As Long: n = 1",
         "ERR: ':' joining two statements on one line (x = 1: y = 2) is not supported: write each statement on a line "
         "of its own"},
        {"ReDim Preserve arr(n + 1)", "[ReDim(arr, [(n + 1)], 1)]"},
        {"ReDim arr(n) As String", "[ReDim(arr, [n], 0)]"},
        {"ReDim m(2, 3)",
         "ERR: an array of two dimensions (m(..., ...)) is not supported: arrays have one dimension; declare m(rows * "
         "columns) and index it m((r - 1) * columns + c)"},
        {"Const Pi As Double = 3.14159", "[Assign(pi, 3.14159)]"},
        {"Private Const K = 3", "[Assign(k, 3)]"},
        {"Static n As Long, a(2)", "[StaticList[DimScalar(n, long); DimArray(a, [2])]]"},
        {"Public Dim q As Currency", "[DimScalar(q, currency)]"},
        {"Dim a(1 To 5)",
         "ERR: array bounds with To (a(... To ...)) are not supported: an array starts at 0, so declare a(n) and use "
         "the indexes 1 to n"},
        {"Dim a()",
         "ERR: a dynamic array declared empty (Dim a()) is not supported: declare Dim a As Variant (or Dim a) and size "
         "it with ReDim a(n)"},
        {"ReDim a(1 To 5)",
         "ERR: array bounds with To (a(... To ...)) are not supported: an array starts at 0, so declare a(n) and use "
         "the indexes 1 to n"},
        {"ReDim a(5), b(5)", "ERR: expected the end of the statement, found ','"},
        {"Dim c As New Collection",
         "ERR: New Collection is not supported: there are no Dictionary or Collection objects; keep keys and values in "
         "arrays (ReDim Preserve a(n)) or in the cells of a sheet"},
        {"Dim 5", "ERR: expected a name, found '5'"},
        {"Dim x As 5", "ERR: expected a name, found '5'"},
        {"Const X", "ERR: expected '=', found the end of the line"},
        {"Const A = 1, B = 2", "ERR: expected the end of the statement, found ','"},
    };
    // Each test in this file passes body_of to check_rows. A message that several rows quote, such
    // as the ':' one or the two-dimension one, must be changed in every such row together.
    check_rows(rows, body_of);
}

// Debug, Range and Exit followed by '=' are ordinary assignable names, not statements. MySub(1, 2)
// and Call MySub(1, 2) read the same, and Call G with no parentheses gets an empty argument list.
// Resume gives 0, Resume Next gives 1, Resume 0 gives 0 and Resume with a label gives (0, label).
// Err.Raise puts named arguments into number, source, description order and writes '-' for any
// that are missing. So Description:="d", Number:=7 reads as (7, -, "d").
TEST(ParserStatements, Simple) {
    const Row rows[] = {
        {"", "[]"},
        {"x = 1", "[Assign(x, 1)]"},
        {"Debug = 5\nRange = 2\nExit = 3", "[Assign(debug, 5); Assign(range, 2); Assign(exit, 3)]"},
        {"start:", "[Label(start)]"},
        {"Debug.Print x\nDebug.Assert y",
         "[Skipped(Debug.Print/Debug.Assert has no effect (no-op)); "
         "Skipped(Debug.Print/Debug.Assert has no effect (no-op))]"},
        {"MySub(1, 2)\nCall MySub(1, 2)\nCall F()\nCall G",
         "[Call(mysub(1, 2)); Call(mysub(1, 2)); Call(f()); Call(g())]"},
        {"Resume\nResume Next\nResume again\nResume 0", "[Resume(0); Resume(1); Resume(0, again); Resume(0)]"},
        {"Erase a, b\nErr.Clear", "[Erase(a, b); ErrClear]"},
        {"Err.Raise 5\nErr.Raise 1000, \"me\", \"bad\"\nErr.Raise Description:=\"d\", Number:=7",
         "[ErrRaise(5, -, -); ErrRaise(1000, \"me\", \"bad\"); ErrRaise(7, -, \"d\")]"},
        {"Err.Raise(9)", "[ErrRaise(9, -, -)]"},
        {"Dim a(3) As Long\nReDim b(2) As String", "[DimArray(a, [3]); ReDim(b, [2], 0)]"},
        {"a(1, 2) = 5", "[IndexAssign(a, [1, 2], 5)]"},
        {"a(1).x = 5", "[IndexedFieldAssign(a, [1], x, 5)]"},
        // A member of an element read as a statement is a path, which fails
        // when it runs unless the element is an object.
        {"a(1).x", "[ObjCall(a(1).x [])]"},
        {"p.x = 1\np.a.b = 1", "[FieldAssign(p, x, 1); PathAssign(p.a.b, 1)]"},
        {"ws.Activate", "[ObjCall(ws.activate [])]"},
        {"obj.Method(1)", "[ObjCall(obj.method(1) [])]"},
        {"ThisWorkbook.Save", "[ObjCall(thisworkbook.save [])]"},
        {"rng.Copy\nrng.Copy Destination:=Range(\"b2\")", "[VarCopy(rng, -); VarCopy(rng, \"b2\")]"},
        {"Exit For\nExit Do\nExit Sub\nExit Function", "[ExitFor; ExitDo; ExitSub; ExitFunction]"},
        {"On Error Resume Next\nOn Error GoTo 0\nOn Error GoTo 10\nOn Error GoTo Handler",
         "[OnError(1); OnError(0); OnError(0); OnErrorGoto(handler)]"},
        {"On Error GoTo",
         "ERR: expected the end of the statement, found 'End'\nline 4: Sub opened on line 1 is not closed: expected "
         "'End Sub', found the end of the module"},
        {"Resume Next\nResume", "[Resume(1); Resume(0)]"},
        {"GoTo done", "[GoTo(done)]"},
        {"Set r = Range(\"a1\")", "[SetObject(r, Range(\"A1\"))]"},
        {"Set ws = Worksheets(\"Data\")", "[SetObject(ws, ObjPath(worksheets(\"Data\")))]"},
        {"MsgBox msg, vbOKOnly, title\nMsgBox(\"Hi\")", "[MsgBox(msg); MsgBox(\"Hi\")]"},
        {"WorksheetFunction.Sum(1, 2)", "[Assign(_, wsf_sum(1, 2))]"},
        {"Application.WorksheetFunction.Max(a)", "[Assign(_, wsf_max(a))]"},
        {"On x GoTo a, b", "[Unsupported('on' as a bare statement (no Call keyword or parentheses) is not supported)]"},
        {"Private Sub Inner()", "[Unsupported('private' inside a procedure declares nothing: use Dim or Static)]"},
    };
    // An empty body gives [], so check_rows also covers the case of no statements at all.
    check_rows(rows, body_of);
}

// The rows here fail, except Set from ws2.Range, which reads as an ObjPath. A message names the
// first token the parser could not take. In start: x = 1 that token is 'x', because a label must
// end its line.
TEST(ParserStatements, SimpleErrors) {
    // Call MySub with no argument is accepted, but adding an argument without parentheses fails on
    // '1'. rng.Copy Destination:= only takes Range with a quoted text, so Sheets(...).Range or
    // Range(c) fails. Exit Property has a message of its own listing the four Exit forms.
    const Row rows[] = {
        {"x = 1: y = 2",
         "ERR: ':' joining two statements on one line (x = 1: y = 2) is not supported: write each statement on a line "
         "of its own"},
        {"start: x = 1", "ERR: expected the end of the statement, found 'x'"},
        {"5 = x", "ERR: a statement cannot start with '5'"},
        {".x = 1",
         "ERR: a line or value starting with '.' outside any With block is not supported: write the object before the "
         "dot (Range(\"A1\").Value = 1)"},
        {"Call MySub\nCall MySub 1", "ERR: expected '(', found '1'"},
        {"Call 5", "ERR: expected a name, found '5'"},
        {"MySub(1) x", "ERR: expected the end of the statement, found 'x'"},
        {"Exit Property", "ERR: Exit Property is not a statement: write Exit For, Exit Do, Exit Sub or Exit Function"},
        {"Exit", "ERR: expected a name, found the end of the line"},
        {"On Error Resume", "ERR: expected 'Next', found the end of the line"},
        {"On Error Foo", "ERR: On Error takes GoTo label, GoTo 0 or Resume Next, found 'Foo'"},
        {"Resume Label x", "ERR: expected the end of the statement, found 'x'"},
        {"GoTo 100", "ERR: expected a name, found '100'"},
        {"Set x Range(\"A1\")", "ERR: expected '=', found 'Range'"},
        {"Set ws = ws2.Range(\"A1\")", "[SetObject(ws, ObjPath(ws2.range(\"A1\")))]"},
        {"MsgBox", "ERR: expected a value, found the end of the line"},
        {"rng.Copy Destination:=Sheets(\"x\").Range(\"C1\")", "ERR: expected 'Range', found 'Sheets'"},
        {"rng.Copy Destination:=Range(c)", "ERR: expected a text in quotes, found 'c'"},
        {"p. = 1", "ERR: expected a name, found '='"},
        {"x = a = Not b", "ERR: expected the end of the statement, found 'b'"},
    };
    // These rows cover the failing forms of the Simple test's statements.
    check_rows(rows, body_of);
}

// The shapes it knows become their own nodes: Range, Cells or Sheets writes, an Offset write,
// Calculation and a bare Worksheets.Add. Other member chains fall back to an ObjCall path that
// keeps its named and positional arguments. RangeWrite and SheetRangeWrite end in 1 for Formula
// and 0 for Value. Font and NumberFormat lines become Skipped because formatting is not kept.
// xlCalculationSemiautomatic reads as Automatic.
TEST(ParserStatements, ObjectModel) {
    // Offset(1, 0) upper-cases the address to "A1". The two Workbooks(1) sheet rows become
    // WorkbookSheet nodes. wb.Sheets and ThisWorkbook.Worksheets drop the workbook and give the
    // same SheetRangeWrite, while ws.Range and ws.Cells stay ObjCall paths. Workbooks(1).Close is
    // Skipped.
    const Row rows[] = {
        {"Range(\"a1\").Value = 5", "[RangeWrite(\"a1\", 5, 0)]"},
        {"Range(\"A1\").Formula = \"=1+2\"", "[RangeWrite(\"A1\", \"=1+2\", 1)]"},
        {"Range(\"a1\").Offset(1, 0).Value = 5", "[RangeOffsetWrite(\"A1\", 1, 0, 5)]"},
        {"Range(\"A1\").Copy Destination:=Range(\"C1\")\nRange(\"A1\").Copy",
         "[ObjCall(range(\"A1\").copy [destination:=range(\"C1\")]); ObjCall(range(\"A1\").copy [])]"},
        {"Range(\"A1\").PasteSpecial Paste:=xlPasteValues, Transpose:=True\nRange(\"A1\").PasteSpecial xlPasteValues\n"
         "Range(\"A1\").Paste",
         "[ObjCall(range(\"A1\").pastespecial [paste:=xlpastevalues, transpose:=True]); "
         "ObjCall(range(\"A1\").pastespecial [xlpastevalues]); ObjCall(range(\"A1\").paste [])]"},
        // Sort's arguments are expressions, read when it runs.
        {"Range(\"A1:C9\").Sort Key1:=Range(\"B1\"), Order1:=xlDescending, Header:=xlYes",
         "[ObjCall(range(\"A1:C9\").sort [key1:=range(\"B1\"), order1:=xldescending, header:=xlyes])]"},
        {"Range(\"A1:C9\").Sort Cells(1, 2), 2, k, , 1",
         "[ObjCall(range(\"A1:C9\").sort [ObjPath(cells(1, 2)), 2, k, , 1])]"},
        {"Range(\"A1:C9\").Sort", "[ObjCall(range(\"A1:C9\").sort [])]"},
        {"Range(\"A1\").Insert Shift:=xlDown", "[ObjCall(range(\"A1\").insert [shift:=xldown])]"},
        {"Range(\"A1\").Clear\nRange(\"A1\").ClearContents\nRange(\"A1\").Delete",
         "[ObjCall(range(\"A1\").clear []); ObjCall(range(\"A1\").clearcontents []); ObjCall(range(\"A1\").delete "
         "[])]"},
        {"Range(\"A1\").EntireRow.Delete\nRange(\"A1\").EntireColumn.ClearContents\nRange(\"A1\").EntireRow.Insert",
         "[ObjCall(range(\"A1\").entirerow.delete []); ObjCall(range(\"A1\").entirecolumn.clearcontents []); "
         "ObjCall(range(\"A1\").entirerow.insert [])]"},
        {"Range(\"A1\").Delete Shift:=xlUp", "[ObjCall(range(\"A1\").delete [shift:=xlup])]"},
        {"Range(\"A1\").EntireColumn.Insert xlToRight", "[ObjCall(range(\"A1\").entirecolumn.insert [xltoright])]"},
        {"Range(\"A1\").Select\nRange(\"A1\").Font.Bold = True\nRange(\"A1\").NumberFormat = \"0.00\"",
         "[ObjCall(range(\"A1\").select []); Skipped('Font' is skipped: formatting is not kept); "
         "Skipped('NumberFormat' is skipped: formatting is not kept)]"},
        {"Range(\"A1\").Name = \"Data\"", "[ObjCall(range(\"A1\").name = \"Data\")]"},
        {"Cells(1, 2).Value = 3", "[CellWrite(1, 2, 3)]"},
        {"Application.Calculation = xlCalculationSemiautomatic\nApplication.Calculation = xlCalculationManual",
         "[SetCalculation(Automatic); SetCalculation(Manual)]"},
        {"Application.ScreenUpdating = False", "[ApplicationSet(screenupdating, False)]"},
        {"Sheets.Add After:=Sheets(Sheets.Count)\nWorksheets.Add\nSheets.Select",
         "[ObjCall(sheets.add [after:=ObjPath(sheets(ObjPath(sheets.count)))]); AddSheet; ObjCall(sheets.select [])]"},
        {"Sheets(\"Data\").Range(\"a1\").Value = 1", "[SheetRangeWrite(\"Data\", \"a1\", 1, 0)]"},
        {"Sheets(\"Data\").Range(\"a1\").Formula = f", "[SheetRangeWrite(\"Data\", \"a1\", f, 1)]"},
        {"Worksheets(2).Cells(1, 1).Value = 1", "[SheetCellWrite(2, 1, 1, 1)]"},
        {"Sheets(\"Data\").Activate", "[ObjCall(sheets(\"Data\").activate [])]"},
        {"Sheets(\"Data\").Protect \"pw\", UserInterfaceOnly:=True\nSheets(\"Data\").Unprotect",
         "[ObjCall(sheets(\"Data\").protect [\"pw\", userinterfaceonly:=True]); ObjCall(sheets(\"Data\").unprotect "
         "[])]"},
        {"Sheets(\"Data\").Paste Destination:=Range(\"B2\")\nSheets(1).Delete",
         "[ObjCall(sheets(\"Data\").paste [destination:=range(\"B2\")]); ObjCall(sheets(1).delete [])]"},
        // A sheet of Workbooks(k) is no path: it keeps its own reading.
        {"Workbooks(1).Sheets(\"Data\").Protect \"pw\"\nWorkbooks(1).Sheets(1).Delete",
         "[SheetProtect(WorkbookSheet(1, \"Data\"), -, 1); SheetDelete(WorkbookSheet(1, 1))]"},
        {"Workbooks(1).Worksheets(\"Data\").Range(\"A1\").Value = 1",
         "[SheetRangeWrite(WorkbookSheet(1, \"Data\"), \"A1\", 1, 0)]"},
        {"Workbooks(1).Close", "[Skipped(Workbooks(...) is only supported followed by .Worksheets(...)/.Sheets(...))]"},
        {"ActiveSheet.Cells(1, 1).Value = 2", "[SheetCellWrite(ActiveSheet, 1, 1, 2)]"},
        {"ws.Range(\"A1\").Value = 1\nws.Cells(1, 2).Value = 2",
         "[ObjCall(ws.range(\"A1\").value = 1); ObjCall(ws.cells(1, 2).value = 2)]"},
        {"wb.Sheets(\"S\").Range(\"A1\").Value = 1\nThisWorkbook.Worksheets(\"S\").Range(\"A1\").Value = 1",
         "[SheetRangeWrite(\"S\", \"A1\", 1, 0); SheetRangeWrite(\"S\", \"A1\", 1, 0)]"},
    };
    // An ObjCall row fixes both the lower-cased path and the argument list exactly as printed.
    check_rows(rows, body_of);
}

// Despite its name, most rows here parse. A write with no .Value, a non-quoted address,
// Cells(...).Formula, Sheets(i) with a variable index or .Text misses the dedicated write forms
// and becomes a generic ObjCall path. Only the numeric Calculation value is refused, because a
// name is expected after '='.
TEST(ParserStatements, ObjectModelErrors) {
    // Range(k) inside Sort's Key1 becomes an ObjPath, unlike the quoted Range("B1") in the
    // ObjectModel test.
    const Row rows[] = {
        {"Range(\"A1\").Offset(1, 0) = 5", "[ObjCall(range(\"A1\").offset(1, 0) = 5)]"},
        {"Range(\"A1\") = 5", "[ObjCall(range(\"A1\") = 5)]"},
        {"Range(x).Value = 5", "[ObjCall(range(x).value = 5)]"},
        {"Range(\"A1\").Copy Range(\"C1\")", "[ObjCall(range(\"A1\").copy [range(\"C1\")])]"},
        {"Range(\"A1\").Name = n", "[ObjCall(range(\"A1\").name = n)]"},
        {"Cells(1, 2) = 3", "[ObjCall(cells(1, 2) = 3)]"},
        {"Cells(1, 2).Formula = \"=1\"", "[ObjCall(cells(1, 2).formula = \"=1\")]"},
        {"Application.Calculation = -4135", "ERR: expected a name, found '-'"},
        // A method of the application is a path, and fails when it runs.
        {"Application.Run \"x\"", "[ObjCall(application.run [\"x\"])]"},
        {"Sheets(\"Data\").Paste", "[ObjCall(sheets(\"Data\").paste [])]"},
        {"Sheets(i).Range(\"A1\").Value = 1", "[ObjCall(sheets(i).range(\"A1\").value = 1)]"},
        {"Sheets(\"D\").Range(\"A1\").Text = 1", "[ObjCall(sheets(\"D\").range(\"A1\").text = 1)]"},
        {"Range(\"A1\").Sort Key1:=Range(k)", "[ObjCall(range(\"A1\").sort [key1:=ObjPath(range(k))])]"},
    };
    // These rows fix which near-miss forms fall back to a path instead of failing while parsing.
    check_rows(rows, body_of);
}

}  // namespace
}  // namespace morvane::parser
