"""The commonest VBA lines the dialect does not take are refused before the
macro runs, each naming the construct and the form to write instead, in a
VBA user's words (never a token's internal name); every refused line of a
module comes in one SyntaxError."""
import datetime
import re
import warnings

import pytest

import morvane
from vmhelp import run, sub

# Internal names of tokens, which no message may show.
TOKEN_NAMES = re.compile(r"\b(RParen|LParen|Ident\(|Int\(|Str\(|ColonEq|Colon\b|Newline|Eof|Comma|Dot\b|Eq\b)")

# (name, body lines, the refused line within them, words naming the
# construct, words of the form to write).
FORMS = [
    ("a dynamic array of a type", "Dim a() As Long", 1, "dynamic array declared empty", "ReDim a(n)"),
    ("a dynamic array", "Dim b()", 1, "dynamic array declared empty", "Dim b As Variant"),
    ("bounds with To", "Dim a(1 To 12)", 1, "bounds with To", "declare a(n)"),
    ("ReDim with To", "n = 3\nReDim a(1 To n)", 2, "bounds with To", "declare a(n)"),
    ("two dimensions", "Dim a(1, 1)", 1, "two dimensions", "a((r - 1) * columns + c)"),
    ("an omitted Resize argument", "x = Range(\"A1\").Resize(, 2).Address", 1, "argument left out of Resize",
     "every argument up to the last"),
    ("an omitted Address argument", "x = Range(\"A1\").Address(, False)", 1, "argument left out of Address",
     "every argument up to the last"),
    ("omitted Replace arguments", "x = Replace(\"abc\", \"a\", \"x\", , , vbTextCompare)", 1,
     "argument left out of Replace", "every argument up to the last"),
    ("a dotted line in a For within a With", "With Sheets(\"Sheet1\")\nFor i = 1 To 2\n.Cells(i, 1).Value = i\nNext\n"
     "End With", 3, "inside a For block within With Sheets(\"Sheet1\")",
     "write Sheets(\"Sheet1\").Cells(i, 1).Value = i"),
    ("a dotted line in an If within a With", "With Range(\"A1\")\nIf True Then\n.Value = 1\nEnd If\nEnd With", 3,
     "inside an If block within With Range(\"A1\")", "write Range(\"A1\").Value = 1"),
    ("a named argument in an expression", "x = F(1, b:=2)", 1, "named argument (b:=)",
     "only a call written as a statement takes names"),
    ("the Mid statement", "s = \"abc\"\nMid(s, 2, 1) = \"x\"", 2, "Mid statement", "Left(s, 1) & \"x\" & Mid(s, 3)"),
    ("Like", "If \"abc\" Like \"a*\" Then x = 1", 1, "Like operator", "InStr"),
    ("a colon between statements", "x = 1: y = 2", 1, "':' joining two statements",
     "each statement on a line of its own"),
    ("Is Nothing", "Set r = Range(\"A1\")\nIf r Is Nothing Then x = 1", 2, "x Is Nothing", "keep a Boolean"),
    ("an exponent", "x = 1E5", 1, "exponent (1E5)", "write its digits"),
    ("a signed exponent", "x = 2.5E-3 + 1", 1, "exponent (2.5E-3)", "write its digits"),
    ("a type character", "Dim s$", 1, "type character after a name (s$)", "Dim s As String"),
    ("a Long type character", "Dim n&, m", 1, "type character after a name (n&)", "Dim n As Long"),
    ("a Dictionary", "Set d = CreateObject(\"Scripting.Dictionary\")", 1, "CreateObject(\"Scripting.Dictionary\")",
     "in arrays"),
    ("a New Collection", "Dim c As New Collection", 1, "New Collection", "in arrays"),
    ("Set to New Collection", "Set c = New Collection", 1, "New Collection", "in arrays"),
    ("the recorder's sort", "ActiveSheet.Sort.SortFields.Clear", 1, "Sort.SortFields",
     "Range(\"A1:C20\").Sort Key1:=Range(\"A1\")"),
    ("Find on a range", "Set f = Range(\"A1:A9\").Find(\"x\")", 1, "Find is supported only",
     "Cells.Find(What:=\"x\").Row"),
    ("Find by position", "x = Cells.Find(\"x\").Row", 1, "Find is supported only", "Cells.Find(What:="),
    ("CurrentRegion", "Range(\"A1\").CurrentRegion.Select", 1, "CurrentRegion", "Range(\"A1\", Cells("),
    ("FormulaR1C1", "Range(\"B2\").FormulaR1C1 = \"=R[-1]C\"", 1, "FormulaR1C1", ".Formula"),
    ("a VBA built-in the dialect lacks", "x = Month(Now)", 1, "Month is a VBA built-in function",
     "this dialect lacks"),
    ("another", "x = DateSerial(2024, 1, 31)", 1, "DateSerial is a VBA built-in function", "this dialect lacks"),
    ("Array", "a = Array(1, 2)", 1, "Array is a VBA built-in function", "this dialect lacks"),
    ("StrComp", "x = StrComp(\"a\", \"b\")", 1, "StrComp is a VBA built-in function", "this dialect lacks"),
    ("Space", "x = Space(3)", 1, "Space is a VBA built-in function", "this dialect lacks"),
    ("String", "x = String(3, \"a\")", 1, "String is a VBA built-in function", "this dialect lacks"),
    ("a hexadecimal literal", "x = &HFF", 1, "hexadecimal literal (&HFF)", "write the number 255"),
    ("a hexadecimal Integer", "x = &HFFFF", 1, "hexadecimal literal (&HFFFF)", "write the number -1"),
    ("a hexadecimal Long", "x = &HFFFF& + 1", 1, "hexadecimal literal (&HFFFF&)", "write the number 65535"),
    ("an octal literal", "x = &O17 + 1", 1, "octal literal (&O17)", "write the number 15"),
    ("a Long type character on a number", "x = 100& + 1", 1, "type character after a number (100&)",
     "write the number 100"),
    ("a literal in a branch", "If True Then x = &H10", 1, "hexadecimal literal (&H10)", "write the number 16"),
    ("a WorksheetFunction member not modelled", "x = WorksheetFunction.VLookup(1, Range(\"A1:B3\"), 2, False)", 1,
     "WorksheetFunction.VLOOKUP is not supported", "Range(\"Z1\").Formula = \"=VLOOKUP(...)\""),
    ("through the Application", "x = Application.WorksheetFunction.VLookup(1, Range(\"A1:B3\"), 2, False)", 1,
     "WorksheetFunction.VLOOKUP is not supported", "x = Range(\"Z1\").Value"),
    ("a function the engine lacks", "x = WorksheetFunction.IfNa(Range(\"A1\"), 0)", 1,
     "WorksheetFunction.IFNA is not supported, and no worksheet function of that name is", "write IFERROR("),
    ("a WorksheetFunction in a branch", "n = 3\nIf WorksheetFunction.IsOdd(n) Then x = 1", 2, "WorksheetFunction.ISODD",
     "MOD(number, 2) = 1"),
    ("Application.Sum", "x = Application.Sum(Range(\"A1:A3\"))", 1, "Application.Sum is not supported",
     "write WorksheetFunction.Sum(...)"),
    ("Application.Max", "x = Application.Max(1, 2) + 1", 1, "Application.Max is not supported",
     "write WorksheetFunction.Max(...)"),
    ("Application.Transpose", "v = Application.Transpose(Range(\"A1:A3\"))", 1,
     "Application.Transpose is not supported, and WorksheetFunction has no Transpose",
     "Range(\"Z1\").Formula = \"=TRANSPOSE(...)\""),
    ("Application.IfNa", "x = Application.IfNa(1, 2)", 1, "Application.IfNa is not supported", "write IFERROR("),
    ("MsgBox's answer", "ans = MsgBox(\"Continue?\", vbYesNo)", 1,
     "MsgBox is a statement here and its answer cannot be read", "MsgBox \"...\" on a line of its own"),
    ("a leading dot outside any With", "x = 1\n.Value = 1", 2, "starting with '.' outside any With",
     "write the object before the dot"),
    ("a leading dot in a branch outside any With", "On Error Resume Next\nIf True Then .Value = 1", 2,
     "starting with '.' outside any With", "write the object before the dot"),
]


@pytest.mark.parametrize("name, body, line, construct, form", FORMS, ids=[f[0] for f in FORMS])
def test_a_refused_form_names_itself_and_what_to_write(name, body, line, construct, form):
    vm = morvane.Vm()
    with pytest.raises(SyntaxError) as info:
        vm.run(sub(body), "Main")
    error = info.value
    assert construct in error.msg and form in error.msg, error.msg
    assert not TOKEN_NAMES.search(error.msg), error.msg
    assert "\n" not in error.msg  # one refusal, one line
    assert (error.lineno, error.text) == (line + 1, body.splitlines()[line - 1])
    # Nothing ran.
    assert vm.variables() == {}


GENERIC = [
    ("a stray parenthesis", "x = (1 + 2))", "expected the end of the statement, found ')'"),
    ("a missing parenthesis", "x = (1 + 2", "expected ')', found the end of the line"),
    ("no value", "x = ", "expected a value, found the end of the line"),
    ("a missing Then", "If x > 1\nEnd If", "expected 'Then', found the end of the line"),
    ("For without To", "For i = 1 2\nNext", "expected 'To', found '2'"),
    ("a word after a call", "x = Len(\"a\") Range", "expected the end of the statement, found 'Range'"),
    ("a Next too many", "x = 1\nNext", "'Next' without 'For'"),
    ("an End If too many", "End If", "'End If' without 'If'"),
]


@pytest.mark.parametrize("name, body, message", GENERIC, ids=[g[0] for g in GENERIC])
def test_any_other_refusal_shows_the_token_as_written(name, body, message):
    with pytest.raises(SyntaxError) as info:
        run(sub(body))
    assert info.value.msg == message


def test_every_refused_line_is_reported_at_once():
    body = ("Dim total As Long\n"
            "Dim a(1 To 12)\n"             # line 3
            "For i = 1 To 3\n"
            "    If Cells(i, 1).Value Like \"x*\" Then\n"   # line 5
            "        total = total + 1E3\n"                 # line 6
            "    End If\n"
            "Next i\n"
            "With 5\n"                     # line 9: its body goes with it
            "    .Value = total\n"
            "    .Font.Bold = True\n"
            "End With\n"
            "x = 1: y = 2\n"               # line 13
            "Range(\"A1\").Value = total")
    with pytest.raises(SyntaxError) as info:
        run(sub(body))
    error = info.value
    assert (error.lineno, error.offset) == (3, 9)
    lines = error.msg.split("\n")
    assert lines[0].startswith("array bounds with To")
    assert [re.match(r"line (\d+): ", m).group(1) for m in lines[1:]] == ["5", "6", "9", "13"]
    assert "Like operator" in lines[1] and "exponent (1E3)" in lines[2]
    assert "With 5 is not supported" in lines[3] and "':' joining" in lines[4]
    assert not TOKEN_NAMES.search(error.msg)


BLOCKS = [
    # A block left open ends at its enclosing block's closer: reported once.
    ("an If left open in a For", "For i = 1 To 2\n If i = 1 Then\n  x = 1\nNext\ny = 1: z = 2",
     ["If opened on line 3 is not closed: expected 'End If', found 'Next'", "line 6: ':' joining"]),
    ("several blocks left open", "For i = 1 To 2\n Do While x\n  If x Then\n   y = 1",
     ["If opened on line 4 is not closed: expected 'End If', found 'End Sub'"]),
    # The lines of a block whose first line is refused are read for their own.
    ("a refused For line", "For i = 1 To 10 Step\n x = 1E2\nNext\ny = 1",
     ["expected a value, found the end of the line", "line 3: a number with an exponent"]),
    ("a refused Select line", "Select Case x Like \"a\"\nCase 1\n y = 1E2\nCase Else\nEnd Select",
     ["the Like operator", "line 4: a number with an exponent"]),
    ("a refused Case line", "Select Case x\nCase Is Nothing\nCase 2\n y = 1: z = 2\nEnd Select",
     ["expected a comparison", "line 5: ':' joining"]),
    ("a refused ElseIf line", "If x Then\nElseIf y Like \"a\" Then\n z = 1: w = 2\nElse\nEnd If",
     ["the Like operator", "line 4: ':' joining"]),
]


@pytest.mark.parametrize("name, body, starts", BLOCKS, ids=[b[0] for b in BLOCKS])
def test_recovery_reads_on_without_follow_on_refusals(name, body, starts):
    with pytest.raises(SyntaxError) as info:
        run(sub(body))
    lines = info.value.msg.split("\n")
    assert len(lines) == len(starts), info.value.msg
    for got, want in zip(lines, starts):
        assert got.startswith(want), info.value.msg


def test_refusals_stop_at_twenty():
    with pytest.raises(SyntaxError) as info:
        run(sub("\n".join(f"x{i} = 1: y = 2" for i in range(40))))
    lines = info.value.msg.split("\n")
    assert len(lines) == 21 and lines[-1] == "(reading stopped after 20 refused lines)"
    assert lines[-2].startswith("line 21: ")


def test_refusals_at_load_come_together_too():
    with pytest.raises(SyntaxError) as info:
        run(sub("x = Month(Now)\ny = Nowhere(1)\nz = Month(Now)\nw = Weekday(Now)"))
    error = info.value
    assert error.lineno == 2
    # A name refused in a procedure is refused where the procedure first uses it.
    assert error.msg == ("Month is a VBA built-in function that this dialect lacks\n"
                         "line 3: Sub or Function not defined: 'nowhere'\n"
                         "line 5: Weekday is a VBA built-in function that this dialect lacks")


def refused_lines(code, macro="Main"):
    """The first refused line and the line number of each further one."""
    with pytest.raises(SyntaxError) as info:
        morvane.Vm().run(code, macro)
    lines = info.value.msg.split("\n")
    return info.value.lineno, lines[0], [(int(m.group(1)), m.group(2)) for m in
                                         (re.match(r"line (\d+): (.*)", x) for x in lines[1:]) if m]


def test_refusals_of_the_parser_and_the_loader_come_in_one_round():
    code = ("Sub MonthlyTotals()\n"
            "    Dim r As Long, m As Integer\n"
            "    Dim totals(1 To 12) As Double\n"
            "    For r = 2 To 10\n"
            "        m = Month(Cells(r, 1).Value)\n"
            "        totals(m) = totals(m) + Cells(r, 2).Value\n"
            "    Next r\n"
            "    Cells(1, 5).Value = MonthName(3)\n"
            "    x = StrConv(\"a\", 1): y = 2\n"
            "    Cells(1, 6).Value = Evaluate(\"1+1\")\n"
            "End Sub\n")
    lineno, first, rest = refused_lines(code, "MonthlyTotals")
    assert lineno == 3 and first.startswith("array bounds with To")
    # The array the refused Dim declares is not refused again where it is used.
    assert [n for n, _ in rest] == [5, 8, 9, 10]
    assert "Month is a VBA built-in" in rest[0][1] and "MonthName is a VBA built-in" in rest[1][1]
    assert "':' joining" in rest[2][1] and "'evaluate'" in rest[3][1]


def test_a_name_refused_in_several_procedures_is_refused_in_each_first_first():
    code = ("Sub A()\n    Cels(1, 1).Value = 1\nEnd Sub\n"
            "Sub B()\n    x = 1\n    Cels(2, 1).Value = 2\n    Cels(3, 1).Value = 2\nEnd Sub\n"
            "Sub C()\n    Cels(4, 1).Value = 2\nEnd Sub\n")
    lineno, first, rest = refused_lines(code, "A")
    assert (lineno, first) == (2, "Sub or Function not defined: 'cels'")
    assert rest == [(6, "Sub or Function not defined: 'cels'"), (10, "Sub or Function not defined: 'cels'")]


def test_names_a_refused_line_declares_are_not_refused_again():
    code = ("Option Explicit\n"
            "Sub Main()\n"
            "    Dim a(1 To 3) As Long, n As Long\n"
            "    a(1) = 2\n"
            "    n = Twice(3)\n"
            "    q = 1\n"
            "End Sub\n"
            "Function Twice(x As Long) As Long Step\n"
            "    Twice = 2 * x\n"
            "End Function\n")
    lineno, first, rest = refused_lines(code)
    assert lineno == 3 and first.startswith("array bounds with To")
    assert [n for n, _ in rest] == [6, 8] and rest[0][1] == "Variable not defined: 'q'"


def test_twenty_refusals_of_both_kinds_at_most():
    body = "\n".join(f"x{i} = Nowhere{i}(1)" if i % 2 else f"x{i} = 1: y = 2" for i in range(30))
    with pytest.raises(SyntaxError) as info:
        run(sub(body))
    lines = info.value.msg.split("\n")
    assert len(lines) == 21 and lines[-1] == "(reading stopped after 20 refused lines)"
    assert lines[1] == "line 3: Sub or Function not defined: 'nowhere1'" and "':' joining" in lines[2]
    assert lines[-2] == "line 21: Sub or Function not defined: 'nowhere19'"


@pytest.mark.parametrize("literal, value", [
    ("#3/15/2024 2:30 PM#", datetime.datetime(2024, 3, 15, 14, 30)),
    ("#2024-03-15 08:05:09#", datetime.datetime(2024, 3, 15, 8, 5, 9)),
    ("#12:00 AM#", datetime.time(0, 0)),
    ("#11:59:59 PM#", datetime.time(23, 59, 59)),
    ("#1/2/2020 12 PM#", datetime.datetime(2020, 1, 2, 12, 0)),
])
def test_a_date_literal_with_a_time_is_that_date_and_time(literal, value):
    assert run(sub(f"x = {literal}")).variables()["x"] == value


@pytest.mark.parametrize("literal", ["#1/2/2020 25:00#", "#13 PM#", "#1/2/2020 10:61#"])
def test_a_time_out_of_range_is_refused(literal):
    with pytest.raises(SyntaxError, match="invalid date literal"):
        run(sub(f"x = {literal}"))


@pytest.mark.parametrize("line", ["Cells(1, 1).Interior.Color = &HFFFF00", "Range(\"A1\").Interior.Color = &H00FFFF",
                                  "Cells(2, 2).Font.Color = &HFF&", "ActiveCell.Interior.Color = RGB(255, 255, 0)"])
def test_a_formatting_line_is_passed_over_whatever_its_value(line):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        vm = run(sub(line + "\nx = 1"))
    assert vm.variables() == {"x": 1}
    assert [w.category for w in caught] == [morvane.SkippedStatementWarning]


def test_a_module_constant_written_in_hexadecimal_is_refused_naming_its_number():
    with pytest.raises(SyntaxError) as info:
        run("Const kYellow = &HFFFF&\n" + sub("x = kYellow\ny = &O10"))
    assert info.value.lineno == 1
    assert info.value.msg == ("a hexadecimal literal (&HFFFF&) is not supported: write the number 65535\n"
                              "line 4: an octal literal (&O10) is not supported: write the number 8")


def test_a_skipped_formatting_line_warns_as_a_skip():
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        run(sub("Range(\"A1\").Font.Bold = True\nRange(\"A1\").PrintOut"))
    texts = [str(w.message) for w in caught if w.category is morvane.SkippedStatementWarning]
    assert [t.split("): ", 1)[1] for t in texts] == ["'Font' is skipped: formatting is not kept",
                                                      "'PrintOut' is skipped: nothing is shown or printed"]


# A formula outside the engine's grammar names the construct and the form to write.
FORMULAS = [
    ("=A2^2", "the operator ^ (A2^2)", "write POWER(A2, 2)"),
    ("=SUM(B1:B3)^0.5", "the operator ^ (SUM(B1:B3)^0.5)", "write POWER(SUM(B1:B3), 0.5)"),
    ("=SUM(C:C)", "a whole column (C:C)", "write its cells, C1:C1048576"),
    ("=COUNTA($A:$B)", "a whole column ($A:$B)", "A1:B1048576"),
    ("=SUM(1:2)", "a whole row (1:2)", "write its cells, A1:XFD2"),
    ("=SUM({1,2,3})", "an array constant", "write the values in cells"),
    ("=1.5E3*A1", "a number with an exponent (1.5E3)", "write its digits (1500)"),
    ("=A1*10%", "a percent sign after a number (10%)", "write 10/100"),
    ("=SUM(A1,,A2)", "an empty argument", "write every argument"),
    ("=IF(A1>0,)", "an empty argument", "write every argument"),
    ("=Sheet2!A1*2", "a reference to another sheet (Sheet2!A1)", "bring the values onto this sheet"),
]


@pytest.mark.parametrize("formula, construct, form", FORMULAS, ids=[f[0] for f in FORMULAS])
def test_a_formula_outside_the_grammar_says_what_to_write(formula, construct, form):
    with pytest.raises(ValueError) as info:
        morvane.Vm().set_cell_formula(1, 1, formula)
    assert construct in str(info.value) and form in str(info.value), str(info.value)
    with pytest.raises(RuntimeError) as info:
        run(sub(f'Range("D1").Formula = "{formula}"'))
    assert construct in str(info.value) and form in str(info.value), str(info.value)
