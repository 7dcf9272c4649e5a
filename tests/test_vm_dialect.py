"""What the dialect lacks is refused before a macro runs, and never swallowed
by the macro's own error handler: calls VBA refuses when it compiles, the
project's own limits under On Error, formatting through object variables,
VBA's constants, and the messages that point at the fault."""
import re
import warnings

import pytest

import morvane
from vmhelp import check, run, sub


def refusal(code, macro="Main"):
    with pytest.raises(SyntaxError) as info:
        run(code, macro)
    return info.value


def warned_run(code, vm=None):
    """The Vm after the run and the texts of the warnings it gave."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        vm = run(code, vm=vm)
    return vm, [str(w.message) for w in caught if w.category is morvane.SkippedStatementWarning]


F2 = "Function F(a As Double, b As Double)\n F = a + b\nEnd Function\n"
S3 = "Sub S(a, b, c)\nEnd Sub\n"

# ---------------------------------------------------------------- refusals at load

REFUSED = [
    # A name that is no procedure, built-in, known object or variable.
    ("Month", sub("d = 5\nx = Month(d)"), 3, "Month is a VBA built-in function that this dialect lacks"),
    ("DateSerial", sub("x = DateSerial(2024, 1, 31)"), 2, "DateSerial is a VBA built-in function that this dialect lacks"),
    ("StrComp", sub("x = StrComp(\"a\", \"b\")"), 2, "StrComp is a VBA built-in function that this dialect lacks"),
    ("a misspelt Function", "Function Total(x)\n Total = x\nEnd Function\n" + sub("y = Totl(2)"), 5,
     "Sub or Function not defined: 'totl'"),
    ("a bare call", sub("x = 1\nNowhere 1, 2"), 3, "Sub or Function not defined: 'nowhere'"),
    ("Call", sub("Call Nowhere(1 / 0)"), 2, "Sub or Function not defined: 'nowhere'"),
    # MsgBox is a statement of the dialect, not a function.
    ("MsgBox as a function", sub("x = 1\nIf MsgBox(\"Go?\", vbYesNo) = vbYes Then y = 1"), 3,
     "MsgBox is a statement here and its answer cannot be read: write MsgBox \"...\" on a line of its own, and "
     "give the macro the answer it should act on (ans = vbYes)"),
    ("Call MsgBox", sub("Call MsgBox(\"x\")"), 2, "Sub or Function not defined: 'msgbox'"),
    ("a line that never runs", sub("If False Then\n x = Totl(1)\nEnd If"), 3, "Sub or Function not defined: 'totl'"),
    ("under On Error Resume Next", sub("On Error Resume Next\nx = Month(1)"), 3,
     "Month is a VBA built-in function that this dialect lacks"),
    ("a member read of an unknown call", sub("x = Totl(1).Value"), 2, "Sub or Function not defined: 'totl'"),
    # Misspelt collections.
    ("Worksheet(1)", sub("Worksheet(1).Range(\"A1\").Value = 1"), 2, "Sub or Function not defined: 'worksheet'"),
    ("Sheet(\"x\")", sub("Sheet(\"Sheet1\").Range(\"A1\").Value = 5"), 2, "Sub or Function not defined: 'sheet'"),
    ("Cels(1, 1)", sub("Cels(1, 1).Value = 1"), 2, "Sub or Function not defined: 'cels'"),
    ("Set of a misspelt collection", sub("Set ws = Worksheet(\"x\")"), 2, "Sub or Function not defined: 'worksheet'"),
    ("a read through a misspelt collection", sub("x = Worksheet(1).Range(\"A1\").Value"), 2,
     "Sub or Function not defined: 'worksheet'"),
    ("For Each over a misspelt collection", sub("For Each c In Sheet(1).Range(\"A1:A2\")\nNext"), 2,
     "Sub or Function not defined: 'sheet'"),
    # Argument counts of the module's procedures.
    ("too few", F2 + sub("x = F(3)"), 5, "Argument not optional: 'f'"),
    ("too many", F2 + sub("x = F(3, 4, 5)"), 5, "Wrong number of arguments or invalid property assignment: 'f'"),
    ("too many to a Sub", S3 + sub("S 1, 2, 3, 4"), 4, "Wrong number of arguments or invalid property assignment: 's'"),
    ("one left out", S3 + sub("S 1, , 3"), 4, "Argument not optional: 's'"),
    ("one not named", S3 + sub("Call S(c:=1, a:=2)"), 4, "Argument not optional: 's'"),
    ("Call with too few", S3 + sub("Call S(1)"), 4, "Argument not optional: 's'"),
    ("a name no parameter has", S3 + sub("S 1, 2, d:=3"), 4, "Named argument not found: 'd'"),
    ("a Function called as a statement", F2 + sub("F 1"), 5, "Argument not optional: 'f'"),
    # What a name of the module is used for.
    ("a Sub read as a value", S3 + sub("x = S(1, 2, 3)"), 4, "Expected Function or variable: 's'"),
    ("a Function read without parentheses", "Function G()\n G = 1\nEnd Function\n" + sub("x = G + 1"), 5,
     "Function 'g' called without parentheses is not supported: write g()"),
]


@pytest.mark.parametrize("name, code, lineno, message", REFUSED, ids=[r[0] for r in REFUSED])
def test_calls_vba_refuses_are_refused_at_load(name, code, lineno, message):
    vm = morvane.Vm()
    with pytest.raises(SyntaxError) as info:
        vm.run(code, "Main")
    assert (info.value.msg, info.value.lineno) == (message, lineno)
    # Nothing ran: the line before the call wrote nothing.
    assert vm.variables() == {}


ACCEPTED = [
    ("Optional parameters left out",
     "Function G(a, Optional b = 2)\n G = a + b\nEnd Function\n" + sub("x = G(1)\ny = G(1, 5)"), {"x": 3, "y": 6}),
    ("a ParamArray",
     "Function H(ParamArray xs())\n H = UBound(xs)\nEnd Function\n" + sub("x = H(1, 2, 3)\ny = H()"),
     {"x": 2, "y": -1}),
    ("named arguments in any order", "Dim d\nSub S(a, b)\n d = a - b\nEnd Sub\n" + sub("S b:=1, a:=3"), {"d": 2}),
    ("recursion", "Function F(n)\n If n <= 1 Then F = 1 Else F = n * F(n - 1)\nEnd Function\n" + sub("x = F(5)"),
     {"x": 120}),
    ("a declared array", sub("Dim a(3)\na(1) = 2\nx = a(1)"), {"a": [None, 2, None, None], "x": 2}),
    # The read comes before the assignment that makes the name a variable.
    ("an undeclared variable holding an array",
     sub("For i = 1 To 2\n If i = 2 Then y = v(1)\n v = Split(\"a,b\", \",\")\nNext"), {"y": "b"}),
    ("a parameter holding an array", "Dim got\nSub S(arr)\n got = arr(1)\nEnd Sub\n"
     + sub("v = Split(\"a,b\", \",\")\nS v"), {"got": "b"}),
    ("a module array", "Dim m(2)\n" + sub("m(1) = 5\nx = m(1)"), {"x": 5}),
    ("a built-in or a statement word called with Call or parentheses",
     sub("Call Len(\"x\")\nLen (\"y\")\nDoEvents()\nCall Beep\nx = 1"), {"x": 1}),
    ("a Function's name assigned in another procedure is a variable there",
     "Function G()\n G = 1\nEnd Function\n" + sub("G = 3\nx = G + G()"), {"x": 4}),
    ("a path from an element of a Range variable",
     sub("Range(\"A2\").Value = 7\nSet r = Range(\"A1:B2\")\nx = r(1).Offset(1, 0).Value"), {"x": 7}),
    ("a member of Union", sub("Union(Range(\"A1\"), Range(\"B2\")).Value = 5\nx = Range(\"B2\").Value\n"
                               "a = Union(Range(\"A1\"), Range(\"B2\")).Address\n"
                               "Union(Range(\"A1\"), Range(\"B2\")).ClearContents\ny = IsEmpty(Range(\"A1\").Value)"),
     {"x": 5, "a": "$A$1,$B$2", "y": True}),
    ("built-ins and objects", sub("x = Len(Mid(\"abc\", 2)) + WorksheetFunction.Sum(1, 2)\nRange(\"A1\").Value = x\n"
                                  "Cells(1, 2).Value = Range(\"A1\").Value\nSheets(1).Range(\"A2\").Value = 1\n"
                                  "DoEvents\nCalculate"), {"x": 5}),
]


@pytest.mark.parametrize("name, code, expected", ACCEPTED, ids=[r[0] for r in ACCEPTED])
def test_calls_vba_accepts_still_load(name, code, expected):
    vm = run(code)
    for k, v in expected.items():
        assert vm.variables()[k] == v


# ---------------------------------------------------------------- the project's limits

HANDLER_GOTO = "On Error GoTo h\n{}\nExit Sub\nh:\nRange(\"B1\").Value = Err.Number"
HANDLER_NEXT = "On Error Resume Next\n{}\nRange(\"B1\").Value = Err.Number"

LIMITS = [
    ("a member not modelled", "ActiveWindow.Zoom = 80", "Application member 'activewindow' is not supported"),
    ("a member through an object variable", "Set r = Range(\"A1\")\nr.Merge", "Range member 'merge' is not supported"),
    ("a second index", "Dim m(3)\nx = m(1, 2)", "an array with two indexes is not supported: arrays have one "
     "dimension, and a range read into a variable is a list of its cells row by row from 1 (v((i - 1) * columns + "
     "j) for v(i, j))"),
    ("a Range method", "Range(\"A1:A2\").Merge", "Range member 'merge' is not supported"),
    ("a sheet method", "Sheets(1).Move", "Worksheet member 'move' is not supported"),
]


@pytest.mark.parametrize("handler", [HANDLER_GOTO, HANDLER_NEXT], ids=["On Error GoTo", "On Error Resume Next"])
@pytest.mark.parametrize("name, body, message", LIMITS, ids=[r[0] for r in LIMITS])
def test_a_limit_of_the_project_passes_every_handler(handler, name, body, message):
    code = sub(handler.format(body))
    vm = morvane.Vm()
    with pytest.raises(RuntimeError) as info:
        vm.run(code, "Main")
    assert str(info.value) == message
    # The failing line is reported; the handler never ran, so Err never held it.
    assert info.value.lineno == 1 + code.splitlines().index(body.splitlines()[-1])
    assert vm.get_cell(1, 2) is None


def test_a_limit_in_a_callee_passes_the_callers_handler():
    code = ("Sub Inner()\n ActiveWindow.Zoom = 80\nEnd Sub\n"
            + sub("On Error GoTo h\nInner\nExit Sub\nh:\nRange(\"B1\").Value = Err.Number"))
    vm = morvane.Vm()
    with pytest.raises(RuntimeError, match="(?m)^Application member 'activewindow' is not supported$") as info:
        vm.run(code, "Main")
    assert (info.value.procedure, info.value.lineno) == ("inner", 2)
    assert vm.get_cell(1, 2) is None


VBA_ERRORS = [
    ("x = 1 / 0", 11), ("x = CInt(\"a\")", 13), ("Dim a(1)\na(5) = 1", 9), ("Range(\"ZZZ\").Value = 1", 1004),
    ("Dim i As Integer\ni = 99999", 6),
    # A description the macro raises itself is its own error, whatever it says.
    ("Err.Raise 5, , \"feature not supported\"", 5),
]


@pytest.mark.parametrize("handler", [HANDLER_GOTO, HANDLER_NEXT], ids=["On Error GoTo", "On Error Resume Next"])
@pytest.mark.parametrize("body, number", VBA_ERRORS)
def test_vbas_own_errors_stay_catchable(handler, body, number):
    vm = run(sub(handler.format(body)))
    assert vm.get_cell(1, 2) == number


# ---------------------------------------------------------------- formatting

FORMATTING = [
    ("a Worksheet variable", "Set ws = ActiveSheet\nws.Cells(1, 1).NumberFormat = \"0%\"", 3,
     "'NumberFormat' is skipped: formatting is not kept"),
    ("a Range variable's Font", "Set r = Range(\"A1\")\nr.Font.Bold = True", 3,
     "'Font' is skipped: formatting is not kept"),
    ("a Range variable's NumberFormat", "Set r = Range(\"A1\")\nr.NumberFormat = \"0\"", 3,
     "'NumberFormat' is skipped: formatting is not kept"),
    ("a Range variable's Interior", "Set r = Range(\"A1\")\nr.Interior = 1", 3,
     "'Interior' is skipped: formatting is not kept"),
    ("a sheet's tab", "Set ws = ActiveSheet\nws.Tab.Color = 5", 3, "'Tab' is skipped: formatting is not kept"),
    ("a path from a variable", "Set ws = Worksheets(1)\nws.Range(\"A1\").Borders(xlEdgeBottom).LineStyle = 1", 3,
     "'Borders' is skipped: formatting is not kept"),
    ("With a variable", "Set r = Range(\"A1\")\nWith r\n.NumberFormat = \"0\"\nEnd With", 4,
     "'NumberFormat' is skipped: formatting is not kept"),
    ("the selection", "Selection.Font.Bold = True", 2, "'Font' is skipped: formatting is not kept"),
    ("With Selection", "With Selection\n.HorizontalAlignment = xlCenter\nEnd With", 3,
     "'HorizontalAlignment' is skipped: formatting is not kept"),
    ("With Selection.Font", "With Selection.Font\n.Bold = True\n.Name = \"Arial\"\nEnd With", 3,
     "'.Bold' is skipped: formatting is not kept"),
    ("With Range(...).Interior", "With Range(\"A1\").Interior\n.Color = 65535\nEnd With", 3,
     "'.Color' is skipped: formatting is not kept"),
    ("With .Font inside With Selection", "With Selection\nWith .Font\n.Bold = True\nEnd With\nEnd With", 4,
     "'.Bold' is skipped: formatting is not kept"),
    ("With Range(...).Borders(...)", "With Range(\"A1:B2\").Borders(xlEdgeBottom)\n.LineStyle = xlContinuous\n"
     ".Weight = xlThin\nEnd With", 3, "'.LineStyle' is skipped: formatting is not kept"),
]


@pytest.mark.parametrize("name, body, lineno, message", FORMATTING, ids=[r[0] for r in FORMATTING])
def test_formatting_passes_with_the_warning_on_every_road(name, body, lineno, message):
    # Under Option Explicit too: the passed lines' names are never bound.
    code = "Option Explicit\nDim ws, r\n" + sub("Range(\"A1\").Value = 1\n" + body + "\nRange(\"A2\").Value = 2")
    vm, warned = warned_run(code)
    assert (vm.get_cell(1, 1), vm.get_cell(2, 1)) == (1, 2)
    assert warned[0].startswith(f"line {lineno + 3} (") and warned[0].endswith("): " + message)


def test_a_formatting_line_in_a_loop_warns_once():
    vm, warned = warned_run(sub("Set r = Range(\"A1\")\nFor i = 1 To 3\n r.Font.Bold = True\nNext"))
    assert warned == ["line 4 (r.Font.Bold = True): 'Font' is skipped: formatting is not kept"]


def test_a_formatting_line_through_a_parameter_passes():
    code = "Sub Fmt(c As Range)\n c.Font.Bold = True\n c.Value = 3\nEnd Sub\n" + sub("Set r = Range(\"A1\")\nFmt r")
    vm, warned = warned_run(code)
    assert vm.get_cell(1, 1) == 3
    assert warned == ["line 2 (c.Font.Bold = True): 'Font' is skipped: formatting is not kept"]


def test_a_record_field_named_like_a_format_is_still_a_field():
    vm = run("Type T\n Style As String\nEnd Type\n" + sub("Dim t As T\nt.Style = \"x\"\ns = t.Style"))
    assert vm.variables()["s"] == "x"


# ---------------------------------------------------------------- constants

CONSTANTS = [
    ("vbNewLine", "\r\n"), ("vbCr", "\r"), ("vbLf", "\n"), ("vbCrLf", "\r\n"), ("vbTab", "\t"),
    ("vbNullString", ""), ("vbNullChar", "\0"), ("vbBack", "\b"), ("vbFormFeed", "\f"), ("vbVerticalTab", "\v"),
    ("vbOKOnly", 0), ("vbOKCancel", 1), ("vbAbortRetryIgnore", 2), ("vbYesNoCancel", 3), ("vbYesNo", 4),
    ("vbRetryCancel", 5), ("vbCritical", 16), ("vbQuestion", 32), ("vbExclamation", 48), ("vbInformation", 64),
    ("vbDefaultButton2", 256), ("vbSystemModal", 4096),
    ("vbOK", 1), ("vbCancel", 2), ("vbAbort", 3), ("vbRetry", 4), ("vbIgnore", 5), ("vbYes", 6), ("vbNo", 7),
    ("vbEmpty", 0), ("vbNull", 1), ("vbInteger", 2), ("vbLong", 3), ("vbSingle", 4), ("vbDouble", 5),
    ("vbCurrency", 6), ("vbDate", 7), ("vbString", 8), ("vbObject", 9), ("vbError", 10), ("vbBoolean", 11),
    ("vbVariant", 12), ("vbDecimal", 14), ("vbByte", 17), ("vbLongLong", 20), ("vbArray", 8192),
    ("vbBinaryCompare", 0), ("vbTextCompare", 1), ("vbDatabaseCompare", 2),
]


@pytest.mark.parametrize("name, value", CONSTANTS)
def test_vbas_constants_are_declared_names(name, value):
    vm = run("Option Explicit\nDim x\n" + sub(f"If False Then\nEnd If\nx = {name}"))
    assert vm.variables()["x"] == value


def test_constants_work_where_vba_uses_them():
    code = "Option Explicit\nDim s, t, k\n" + sub(
        "s = \"a\" & vbNewLine & \"b\"\nt = VarType(\"x\") = vbString\nk = InStr(1, \"aBc\", \"b\", vbTextCompare)")
    check(run(code), {"s": "a\r\nb", "t": True, "k": 2})


def test_an_unknown_constant_is_still_refused_naming_it():
    error = refusal("Option Explicit\n" + sub("If False Then MsgBox vbFoo"))
    assert (error.msg, error.lineno) == ("Variable not defined: 'vbfoo'", 3)


# ---------------------------------------------------------------- messages

OPEN_BLOCKS = [
    # The misspelt closer reads as a call: refused first, with the block it leaves open.
    ("Nxet", sub("For i = 1 To 3\n x = i\nNxet i"), 4, "Sub or Function not defined: 'nxet'\nline 5: For opened "
     "on line 2 is not closed: expected 'Next', found 'End Sub'"),
    ("EndIf", sub("If x Then\n y = 1\nEndIf"), 4, "Sub or Function not defined: 'endif'\nline 5: If opened on "
     "line 2 is not closed: expected 'End If', found 'End Sub'"),
    ("Loop", sub("Do While x\n y = 1"), 4, "Do opened on line 2 is not closed: expected 'Loop', found 'End Sub'"),
    ("End With", sub("With Range(\"A1\")\n .Value = 1"), 4,
     "With opened on line 2 is not closed: expected 'End With', found 'End Sub'"),
    ("End Select", sub("Select Case x\nCase 1\n y = 1"), 5,
     "Select Case opened on line 2 is not closed: expected 'End Select', found 'End Sub'"),
    ("End Function closing a Sub", "Sub Main()\n x = 1\nEnd Function\n", 3,
     "Sub opened on line 1 is not closed: expected 'End Sub', found 'End Function'"),
    ("the end of the module", "Sub A()\nEnd Sub\n\nFunction F()\n F = 1\n", 6,
     "Function opened on line 4 is not closed: expected 'End Function', found the end of the module"),
    ("an unclosed string", sub("x = \"abc\ny = 2"), 2, "the string opened on line 2 has no closing quote"),
]


@pytest.mark.parametrize("name, code, lineno, message", OPEN_BLOCKS, ids=[r[0] for r in OPEN_BLOCKS])
def test_an_open_block_names_itself_and_its_line(name, code, lineno, message):
    error = refusal(code)
    assert (error.msg, error.lineno) == (message, lineno)


MODULE = "Function F()\n F = 1\nEnd Function\nSub WithArgs(a)\nEnd Sub\nSub Second()\nEnd Sub\nSub First()\nEnd Sub\n"
RUNNABLE = "; the Subs that can run are: first, second"
NOT_MACROS = [
    ("F", "'F' is a Function, not a Sub: only a Sub runs as a macro" + RUNNABLE),
    ("WithArgs", "Sub 'WithArgs' takes parameters: only a Sub without parameters runs as a macro" + RUNNABLE),
    ("Nope", "Sub 'Nope' not found" + RUNNABLE),
]


@pytest.mark.parametrize("macro, message", NOT_MACROS)
def test_running_what_is_no_macro_says_which_subs_can_run(macro, message):
    with pytest.raises(RuntimeError) as info:
        morvane.run_macro(MODULE, macro)
    assert str(info.value) == message


def test_a_sub_with_parameters_is_not_run():
    vm = morvane.Vm()
    with pytest.raises(RuntimeError, match="takes parameters"):
        vm.run("Sub S(a)\n Range(\"A1\").Value = IsEmpty(a)\nEnd Sub\n", "S")
    assert vm.get_cell(1, 1) is None


def test_a_module_without_macros_says_so():
    with pytest.raises(RuntimeError, match=re.escape("; the module has no Sub without parameters to run")):
        morvane.run_macro("Sub S(a)\nEnd Sub\n", "Main")


@pytest.mark.parametrize("formula, shown", [
    ("=Sheet1!A1", "Sheet1!A1"), ("=SUM(Sheet1!A1:A2)", "Sheet1!A1:A2"), ("='My data'!$B$2", "'My data'!$B$2"),
])
def test_a_reference_to_another_sheet_says_it_is_not_supported(formula, shown):
    with pytest.raises(ValueError) as info:
        morvane.Vm().set_cell_formula(1, 1, formula)
    assert str(info.value).startswith(f"a reference to another sheet ({shown}) is not supported in a formula: bring "
                                      "the values onto this sheet")


# A formula the spreadsheet reads but the engine does not, stored by a macro:
# a limit no handler catches, whichever road stores it.
@pytest.mark.parametrize("formula, form", [
    ("=A2^2", "the operator ^ (A2^2)"), ("=SUM(C:C)", "a whole column (C:C)"),
    ("=SUM($2:$3)", "a whole row ($2:$3)"), ("={1,2}", "an array constant"),
    ("=SUM({1,2})", "an array constant"), ("=1E3", "a number with an exponent (1E3)"),
    ("=2.5e-3*A1", "a number with an exponent (2.5e-3)"), ("=5%", "a percent sign after a number (5%)"),
    ("=SUM(1,)", "an empty argument"), ('=IF(A1="x",A2^2,"^")', "the operator ^ (A2^2)"),
    ("=Sheet2!A1", "a reference to another sheet (Sheet2!A1)"),
])
@pytest.mark.parametrize("store", ['Range("B1").Formula = "{}"', 'Range("B1:B3").Formula = "{}"',
                                   'Cells(1, 2).Value = "{}"', 'Worksheets("Sheet1").Range("B1").Formula = "{}"'])
def test_a_formula_outside_the_engine_is_a_limit_no_handler_catches(formula, form, store):
    vm = morvane.Vm()
    code = sub("On Error Resume Next\n" + store.format(formula.replace('"', '""')) + "\nx = 1")
    with pytest.raises(RuntimeError) as info:
        vm.run(code, "Main")
    assert form in str(info.value) and "is not supported in a formula: " in str(info.value)
    assert vm.get_cell(1, 2) is None and "x" not in vm.variables()


def failure(formula):
    """The message storing `formula` from Python fails with."""
    with pytest.raises(ValueError) as info:
        morvane.Vm().set_cell_formula(1, 1, formula)
    return str(info.value)


@pytest.mark.parametrize("formula", ["=SUM(A1", "=A1+", "=1+*2", '="abc', "=SUM(A1))"])
def test_a_formula_the_spreadsheet_refuses_is_error_1004(formula):
    vm = run(sub("On Error Resume Next\n" + f'Range("B1").Formula = "{formula.replace(chr(34), chr(34) * 2)}"\n'
                 "n = Err.Number\nd = Err.Description"))
    assert vm.variables()["n"] == 1004 and vm.variables()["d"] == failure(formula)
    assert vm.get_cell(1, 2) is None


@pytest.mark.parametrize("formula, value", [("=LOG10(100)", 2.0), ("=ATAN2(1, 1)", 0.7853981633974483)])
def test_a_name_with_digits_is_a_function_name(formula, value):
    vm = morvane.Vm()
    vm.set_cell_formula(1, 1, formula)
    assert vm.get_cell(1, 1) == value


@pytest.mark.parametrize("formula, name", [("=SUMX2PY2(1, 2)", "SUMX2PY2"), ("=DEC2BIN(5)", "DEC2BIN")])
def test_a_name_with_digits_the_engine_lacks_is_refused_by_its_whole_name(formula, name):
    with pytest.raises(ValueError, match=f"^Function '{name}' is not supported in formulas$"):
        morvane.Vm().set_cell_formula(1, 1, formula)
