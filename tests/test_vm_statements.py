"""Statements: control flow, variables, arrays, calls and MsgBox, as tables
of macro bodies with the variables they leave behind (types compared)."""
import re
import warnings

import pytest

import morvane
from vmhelp import MISSING, check, run, run_body, same, sub, with_sheets


LOOPS = [
    ("for counts with integers", "Dim s\ns = \"\"\nFor i = 1 To 3\n s = s & i & \",\"\nNext", {"s": "1,2,3,", "i": 4}),
    ("for that never runs", "For i = 3 To 1\nNext", {"i": 3}),
    ("fractional step", "s = \"\"\nFor i = 1 To 2 Step 0.5\n s = s & i & \" \"\nNext\nlast = i", {"s": "1 1.5 2 ", "last": 2.5}),
    ("half step value is a float", "For i = 1 To 1.5 Step 0.5\nlast = i\nNext", {"last": 1.5, "i": 2}),
    ("an assignment to the counter moves the loop", "n = 0\nFor i = 1 To 5\n n = n + 1\n i = 10\nNext", {"n": 1, "i": 11}),
    ("negative step", "s = \"\"\nFor i = 3 To 1 Step -1\n s = s & i\nNext", {"s": "321", "i": 0}),
    ("bounds evaluated once", "e = 3\nn = 0\nFor i = 1 To e\n e = 10\n n = n + 1\nNext", {"n": 3}),
    ("exit for ends only the inner loop",
     "n = 0\nFor i = 1 To 3\n For j = 1 To 3\n  If j = 2 Then Exit For\n  n = n + 1\n Next\nNext", {"n": 3, "i": 4, "j": 2}),
    ("exit do inside for inside do ends both",
     "n = 0\nDo\n For i = 1 To 5\n  n = n + 1\n  Exit Do\n Next\n n = 100\nLoop\nm = 1", {"n": 1, "i": 1, "m": 1}),
    ("do while", "n = 0\nDo While n < 5\n n = n + 1\nLoop", {"n": 5}),
    ("do until", "n = 0\nDo Until n >= 4\n n = n + 2\nLoop", {"n": 4}),
    ("loop while runs once", "n = 10\nDo\n n = n + 1\nLoop While n < 5", {"n": 11}),
    ("loop until", "n = 0\nDo\n n = n + 1\nLoop Until n = 3", {"n": 3}),
    ("while wend", "n = 0\nWhile n < 3\n n = n + 1\nWend", {"n": 3}),
    ("goto leaves the loop at once",
     "n = 0\nFor i = 1 To 3\n n = n + 1\n GoTo done\n n = n + 100\nNext\nn = n + 1000\ndone:\nn = n + 10000",
     {"n": 10001, "i": 1}),
]

BRANCHES = [
    ("if else", "If 1 > 2 Then\n x = 1\nElse\n x = 2\nEnd If", {"x": 2}),
    ("elseif", "v = 5\nIf v < 3 Then\n x = 1\nElseIf v < 6 Then\n x = 2\nElse\n x = 3\nEnd If", {"x": 2}),
    ("single-line if with else", "If False Then x = 1 Else x = 2", {"x": 2}),
    ("text condition", "If \"False\" Then x = 1", {}),
    ("select range and is", "Select Case 5\nCase 1 To 3\n x = 1\nCase Is > 4\n x = 2\nCase Else\n x = 3\nEnd Select", {"x": 2}),
    ("select equates a number and its text", "Select Case \"1\"\nCase 1\n x = 1\nCase Else\n x = 2\nEnd Select", {"x": 1}),
    ("select list and first match", "Select Case \"b\"\nCase \"a\", \"B\"\n x = 1\nCase \"b\"\n x = 2\nEnd Select", {"x": 1}),
    ("select without match", "x = 0\nSelect Case 9\nCase 1\n x = 1\nEnd Select", {"x": 0}),
    ("select is comparisons", "Select Case 3\nCase Is < 3\n x = 1\nCase Is <> 3\n x = 2\nCase Is >= 3\n x = 3\nEnd Select", {"x": 3}),
]

VARIABLES = [
    ("dim declares defaults", "Dim a As Integer, b As String, c As Boolean, d As Variant, e\nDim f As Currency",
     {"a": 0, "b": "", "c": False, "d": None, "e": None, "f": 0.0}),
    ("dim keeps an existing value", "x = 5\nDim x As Long", {"x": 5}),
    ("date literal", "d = #1/2/2020#\ne = #2020-01-03#", {"d": __import__("datetime").date(2020, 1, 2),
                                                         "e": __import__("datetime").date(2020, 1, 3)}),
    ("constants", "a = xlUp\nb = vbCrLf\nc = vbNullString\nd = Null\ne = vbTrue\nf = xlToRight",
     {"a": -4162, "b": "\r\n", "c": "", "d": None, "e": True, "f": -4161}),
    ("a variable hides a constant", "xlup = 5\nx = xlUp", {"x": 5}),
    ("const", "Const k = 3\nx = k * 2", {"x": 6}),
]

ARRAYS = [
    ("dim gives empty elements", "Dim a(2)\nn = a(2)", {"a": [None, None, None], "n": None}),
    ("element writes and reads", "Dim a(2)\na(0) = 1\na(2.9) = \"z\"\na(-1) = a(0) + 1\nx = a(2)", {"a": [2, None, "z"], "x": "z"}),
    ("redim preserve grows", "Dim a(2)\na(0) = 1\na(1) = 2\na(2) = 3\nReDim Preserve a(4)", {"a": [1, 2, 3, None, None]}),
    ("redim preserve shrinks", "Dim a(2)\na(0) = 1\na(1) = 2\nReDim Preserve a(0)", {"a": [1]}),
    ("redim resets", "Dim a(2)\na(0) = 1\nReDim a(1)", {"a": [None, None]}),
    ("redim creates an array", "ReDim a(1)\na(1) = 4", {"a": [None, 4]}),
    ("reads copy the array", "Dim a(1)\nb = a\nb(0) = 1", {"a": [None, None], "b": [1, None]}),
]

CALLS = """
Dim x, total, greeting, got, left_early, worked

Function Twice(n)
    Twice = n * 2
End Function

Function NoResult()
    x = 1
End Function

Sub Bump(a, b)
    a = a + 1
    total = a + b
End Sub

Sub Greet(Optional who As String = "world", Optional n As Long)
    greeting = "hello " & who & n
End Sub

Sub Many(first, ParamArray rest())
    got = rest
End Sub

Sub Leave(n)
    If n > 0 Then
        Exit Sub
    End If
    left_early = False
End Sub

Function Fact(n)
    If n <= 1 Then
        Fact = 1
    Else
        Fact = n * Fact(n - 1)
    End If
End Function

Function Forever(n)
    Forever = Forever(n + 1)
End Function

Sub DoWork(a, b)
    worked = a + b
End Sub

Sub Main()
    t = Twice(21)
    twice = "mine"
    u = Twice(1)
    v = NoResult()
    a = 10
    Call Bump(1, 2)
    Bump 5, 1
    Call Twice(3)
    Greet
    g1 = greeting
    Greet "you", 7
    Many 1, 2, "x"
    Many 1
    Leave 1
    after_leave = True
    f = Fact(10)
    DoWork 2, 3
    DoEvents
    Beep
End Sub
"""


@pytest.mark.parametrize("name, body, expected", LOOPS + BRANCHES + VARIABLES + ARRAYS, ids=lambda v: v if isinstance(v, str) else "")
def test_bodies(name, body, expected):
    check(run_body(body), expected)


def test_procedure_calls():
    vm = run(CALLS)
    check(vm, {
        "t": 42, "twice": "mine", "u": 2, "v": None, "x": 1, "a": 10, "b": MISSING, "total": 7,
        "greeting": "hello you7", "g1": "hello world0", "who": MISSING, "n": MISSING,
        "got": [], "rest": MISSING, "after_leave": True, "left_early": None, "f": 3628800, "worked": 5,
    })


def test_missing_argument_is_empty_and_the_callers_value_stays():
    code = "Dim seen\nSub S(a, Optional b)\n seen = IsEmpty(b)\n b = 0\nEnd Sub\n" + sub("b = 7\nCall S(1)")
    check(run(code), {"seen": True, "b": 7, "a": MISSING})


def test_recursion_past_the_limit_is_out_of_stack_space():
    code = CALLS.replace("Sub Main()", "Sub Deep()\n    y = Forever(1)\nEnd Sub\n\nSub Main0()")
    with pytest.raises(RuntimeError, match="(?m)^Out of stack space$"):
        run(code, "Deep")
    # The failure is an ordinary one: Resume Next drops it where it happens.
    caught = CALLS.replace("Sub Main()", "Sub Deep()\n    On Error Resume Next\n    y = Forever(1)\n    ok = 1\nEnd Sub\n\nSub Main0()")
    check(run(caught, "Deep"), {"ok": 1, "y": MISSING})


def test_run_control_with_labels():
    check(run_body("x = 0\nretry:\nx = x + 1\nIf x < 3 Then\n GoTo retry\nEnd If"), {"x": 3})
    check(run_body("On Error Resume Next\nx = 1 / 0\nIf True Then\n y = nope\n z = 2\nEnd If\nw = 3"),
          {"x": MISSING, "z": 2, "w": 3})
    check(run_body("On Error GoTo h\nFor i = 1 To 3\n x = i / 0\nNext\nExit Sub\nh:\nhandled = i"), {"handled": 1})
    check(run_body("On Error GoTo h\nx = 1\nh:\ny = 2"), {"x": 1, "y": 2})
    check(run_body("On Error Resume Next\nOn Error GoTo 0\nOn Error GoTo h\nz = 1 / 0\nh:\nResume Next\nw = 1"), {"w": 1})


def test_end_and_stop_end_the_run_successfully():
    vm = run(sub("x = 1\nIf True Then\n End\nEnd If\nx = 2"))
    check(vm, {"x": 1})
    run(sub("y = 1\nStop\ny = 2", "Again"), "Again", vm=vm)
    check(vm, {"y": 1})
    code = "Dim i\nSub Inner()\n For i = 1 To 3\n  End\n Next\nEnd Sub\n" + sub("Inner\nafter = 1")
    check(run(code), {"after": MISSING, "i": 1})


def test_a_run_starts_clean():
    vm = run(sub("On Error Resume Next\nExit For"))
    run(sub("x = 1"), vm=vm)  # the leftover exit does not end this run
    check(vm, {"x": 1})
    with pytest.raises(RuntimeError, match="(?m)^Division by zero$"):
        run(sub("y = 1 / 0"), vm=vm)  # nor does the leftover Resume Next swallow this failure
    vm = run(sub("On Error GoTo h\nExit Sub\nh:\nz = 1"))
    with pytest.raises(RuntimeError, match="(?m)^Division by zero$"):
        run(sub("w = 1 / 0\nh:\nz = 2"), vm=vm)
    check(vm, {"z": MISSING})


def test_exit_for_outside_a_loop_ends_the_run():
    vm = run(sub("x = 1\nExit For\nx = 2"))
    check(vm, {"x": 1})


def test_two_procedures_of_one_name_are_refused():
    with pytest.raises(SyntaxError, match=re.escape("Ambiguous name detected: 'main'")):
        run(sub("x = 1") + sub("x = 2"))


def test_callee_handler_and_resume_next_are_shared():
    code = "Sub Callee()\n x = 1 / 0\nEnd Sub\n" + sub("On Error Resume Next\nCallee\nafter = 1")
    check(run(code), {"after": 1})


def test_for_each_visits_rows_then_columns():
    code = sub('Range("A1").Value = 1\nRange("B1").Value = 2\nRange("A2").Value = 3\nRange("B2").Value = 4\n'
               's = ""\nFor Each c In Range("A1:B2")\n s = s & c\nNext\nn = 0\nFor Each c In Range("B2:A1")\n n = n + 1\nNext')
    # A reversed address names the same four cells. The variable is a cell,
    # no value the run leaves behind.
    check(run(code), {"s": "1234", "c": MISSING, "n": 4})


def test_for_each_over_a_defined_name_and_exit_for():
    code = sub('Range("A1:A3").Value = 5\nRange("A1:A3").Name = "nums"\nn = 0\nFor Each c In Range("nums")\n'
               ' n = n + c\n If n > 6 Then Exit For\nNext')
    check(run(code), {"n": 10})


KMULTI = ("an array with two indexes is not supported: arrays have one dimension, and a range read into a "
          "variable is a list of its cells row by row from 1 (v((i - 1) * columns + j) for v(i, j))")
ERRORS = [
    ("For i = 1 To 3 Step 0\nNext", "For loop: step cannot be zero"),
    ("Dim arr(3)\nFor Each x In arr\nNext", "ForEach: invalid range 'arr'"),
    ("Dim a(2)\na(3) = 1", "Array 'a': index 3 out of bounds (len=3)"),
    ("Dim a(2)\nx = a(3)", "Array 'a': index 3 out of bounds (len=3)"),
    ("x = 1\nx(0) = 1", "'x' is not an array"),
    ("If True Then\ninner:\nEnd If\nGoTo inner", "GoTo into the block that holds label 'inner' is not supported"),
    ("On Error GoTo h\nx = 1 / 0", "On Error GoTo: label 'h' not found"),
    ("On Error GoTo h\nx = 1 / 0\nh:\ny = 1 / 0", "Division by zero"),
    # Declared with two dimensions, an array is refused when the macro loads.
    ("Dim a(3)\na(1, 2) = 5", KMULTI),
    ("Dim a(3)\nx = a(1, 2)", KMULTI),
    ("Dim a(100000000)", "Array 'a': upper bound 100000000 is beyond the limit of 9999999"),
    ("Dim a(\"x\")", "Cannot convert 'x' to number"),
    ("x = nope", "Undefined variable: 'nope'"),
]


@pytest.mark.parametrize("body, message", ERRORS)
def test_errors(body, message):
    with pytest.raises(RuntimeError, match="(?m)^" + re.escape(message) + "$"):
        run_body(body)


def test_failure_keeps_earlier_effects():
    vm = __import__("morvane").Vm()
    with pytest.raises(RuntimeError):
        run(sub("For i = 1 To 5\n If i = 3 Then x = 1 / 0\n n = i\nNext"), vm=vm)
    check(vm, {"i": 3, "n": 2})


def test_msgbox():
    with pytest.raises(RuntimeError, match="(?m)^MsgBox: True$"):
        run_body("MsgBox True", on_msgbox="error")
    with pytest.raises(RuntimeError, match="(?m)^MsgBox: \\[1, a\\]$"):
        run_body("Dim a(1)\na(0) = 1\na(1) = \"a\"\nMsgBox a", on_msgbox="error")
    with pytest.raises(RuntimeError, match="(?m)^Division by zero$"):
        run_body("MsgBox 1 / 0")
    check(run_body("MsgBox \"hi\", vbOKOnly, \"title\"\nx = 1"), {"x": 1})


# With blocks over a range, a variable and the active sheet, as they run:
# the body, then the cells of the active sheet and the variables it leaves.
WITH_BLOCKS = [
    ("range value and formula", 'With Range("B1")\n.Value = 4\nEnd With\nWith Range("C1")\n.Formula = "=B1*2"\nEnd With',
     {(1, 2): 4, (1, 3): 8}, {}),
    ("range read", 'Range("A2").Value = "t"\nWith Range("A2")\nx = .Value\nEnd With', {(2, 1): "t"}, {"x": "t"}),
    ("range block with unsupported members", 'With Range("A1")\n.Font.Bold = True\n.Value = 1\nEnd With',
     {(1, 1): 1}, {}),
    ("variable fields", "With p\n.a = 2\n.b = .a + 1\nEnd With\nx = p.a * 10 + p.b", {}, {"x": 23}),
    ("variable member path", "With p\n.q.r = 5\nx = .q.r\nEnd With", {}, {"x": 5, "p": {"q": {"r": 5}}}),
    ("active sheet cells", "With ActiveSheet\n.Cells(2, 3).Value = 6\nEnd With\nx = Cells(2, 3).Value",
     {(2, 3): 6}, {"x": 6}),
    ("nested range in a variable block", 'With v\nWith Range("B2")\n.Value = 1\nEnd With\n.Value = 2\nEnd With',
     {(2, 2): 1}, {"v": {"value": 2}}),
    ("named sheet block writes there",
     'Sheets.Add\nActiveSheet.Name = "Data"\nSheets(1).Activate\nWith Sheets("Data")\n.Range("B2").Value = 1\n'
     '.Cells(1, 1).Value = 2\nEnd With',
     {}, {}),
    ("range block inside a loop", 'For i = 1 To 3\nWith Range("A1")\n.Value = i\nEnd With\nNext', {(1, 1): 3}, {"i": 4}),
]


@pytest.mark.parametrize("name, body, cells, expected", WITH_BLOCKS, ids=[w[0] for w in WITH_BLOCKS])
def test_with_blocks(name, body, cells, expected):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        vm = run_body(body)
    assert same(vm.cells(), cells)
    check(vm, expected)
    # A member the block does not model is passed over, with a warning.
    assert len(caught) == ("unsupported" in name)


def test_with_sheet_block_fills_that_sheet_and_keeps_the_active_one():
    vm = with_sheets("Data")
    run_body('With Sheets("Data")\n.Range("B2").Value = 1\n.Cells(1, 1).Value = 2\nEnd With', vm=vm)
    assert vm.active_sheet() == "sheet1"
    vm.set_sheet("data")
    assert same(vm.cells(), {(2, 2): 1, (1, 1): 2})


GOTO_IN_BLOCKS = [
    ("the continue idiom of a For loop",
     "n = 0\nFor i = 1 To 10\n If i Mod 2 = 0 Then GoTo NextI\n n = n + i\nNextI:\nNext i", {"n": 25, "i": 11}),
    ("a Do loop", "n = 0\ni = 0\nDo While i < 6\n i = i + 1\n If i = 3 Then GoTo Skip\n n = n + i\nSkip:\nLoop",
     {"n": 18}),
    ("back within a loop body", "n = 0\nFor i = 1 To 2\n k = 0\nAgain:\n k = k + 1\n n = n + 1\n"
     " If k < 3 Then GoTo Again\nNext i", {"n": 6}),
    ("out of an inner loop to the outer body",
     "n = 0\nFor i = 1 To 3\n For j = 1 To 3\n  If j = 2 Then GoTo NextOuter\n  n = n + 1\n Next j\nNextOuter:\nNext i",
     {"n": 3}),
    ("within an If body", "n = 0\nIf True Then\n GoTo Later\n n = 100\nLater:\n n = n + 1\nEnd If", {"n": 1}),
    ("within a Case body", "n = 0\nSelect Case 2\nCase 2\n GoTo Done\n n = 100\nDone:\n n = n + 1\nEnd Select",
     {"n": 1}),
    ("within a With body", "n = 0\nWith Range(\"A1\")\n GoTo Done\n n = 100\nDone:\n n = n + 1\nEnd With", {"n": 1}),
]


@pytest.mark.parametrize("name, body, expected", GOTO_IN_BLOCKS, ids=[c[0] for c in GOTO_IN_BLOCKS])
def test_goto_reaches_a_label_in_its_block(name, body, expected):
    check(run_body(body), expected)


def test_goto_to_a_missing_label_refuses_the_module():
    with pytest.raises(SyntaxError, match="Label not defined: 'nowhere'") as e:
        run(sub("x = 1\nIf x = 2 Then\n GoTo nowhere\nEnd If"))
    assert e.value.lineno == 4


def test_goto_into_a_block_from_outside_is_a_limit_no_handler_swallows():
    vm = morvane.Vm()
    with pytest.raises(RuntimeError, match="GoTo into the block that holds label 'inner' is not supported"):
        vm.run(sub("On Error Resume Next\nGoTo inner\nFor i = 1 To 2\ninner:\n Cells(i, 1).Value = i\nNext i"), "Main")
    assert vm.cells() == {}
