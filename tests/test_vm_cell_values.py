"""A cell read where VBA reads it: every form naming a range gives its
default member (the value .Value gives) in every place an expression reads
it, a For Each cell is read when it is read, a ByRef argument comes back in
the caller's type, and a For counter keeps its declared type."""
import datetime

import pytest

import morvane
from vmhelp import check, run, same, sub

FUNCTIONS = "Function Twice(v)\n    Twice = v * 2\nEnd Function\n"

# ---------------------------------------------------------------- the default member

# Each form names B2 of the active sheet (its other sheet, "Other", holds 5 there).
ONE_CELL = [
    'Range("B2")', 'Range("b2")', 'Range("B" & k)', "Cells(2, 2)", "Cells(k, 2)", 'ActiveSheet.Range("B2")',
    "ActiveSheet.Cells(k, 2)", 'Worksheets(1).Range("B2")', 'ws.Range("B" & k)', "ws.Cells(2, 2)", "r", "ActiveCell",
    'Range("A1").Offset(1, 1)', 'Range("A1").Offset(k - 1, 1)', 'Range("B2:C3").Resize(1, 1)',
    'Range("A1:C3").Cells(2, 2)', "c",
]

# Each place an expression reads the form in, and what it gives of 7.
PLACES = [
    ("x = {f}", 7), ("x = {f} * 2", 14), ("x = -{f} + 10", 3), ('x = {f} & "!"', "7!"), ("x = Len({f})", 1),
    ("x = IsEmpty({f})", False), ("x = ({f} > 5)", True), ("x = Twice({f})", 14), ("x = CStr({f})", "7"),
    ("If {f} = 7 Then x = 1 Else x = 0", 1), ("If {f} > 5 And {f} < 8 Then x = 1 Else x = 0", 1),
    ("Select Case {f}\nCase 7\nx = 1\nCase Else\nx = 0\nEnd Select", 1), ("x = 0\nDo While {f} > x\nx = x + 1\nLoop", 7),
    ("Cells(9, 9).Value = {f}\nx = Cells(9, 9).Value", 7),
    # The shapes the compiler gives a road of its own when the form is a
    # variable (r, c): each must read the cell as the general road does.
    ("x = {f} + 1", 8), ("x = {f} - k", 5), ("x = {f} Mod 4", 3), ("x = {f} \\ 2", 3), ("If {f} < 8 Then x = 1 Else x = 0", 1),
    ("If {f} = k Then x = 1 Else x = 0", 0), ("If {f} Mod 7 = 0 Then x = 1 Else x = 0", 1), ("x = Twice({f} + 1)", 16),
    ("x = Twice({f}) + Twice({f} - 1)", 26), ('x = "a"\nx = x & {f}', "a7"), ('s = "a"\nx = s & {f} & "b"', "a7b"),
    ("Dim y As Long\ny = {f}\nx = y", 7), ("Dim y As Long\ny = {f} + 1\nx = y", 8), ("Dim y As Double\ny = {f}\nx = y", 7.0),
    ("x = 0\nFor i = 1 To {f}\nx = x + 1\nNext i", 7), ("x = Abs({f})", 7), ("x = {f} ^ 2", 49),
]

SETUP = 'k = 2\nSet r = Range("B2")\nSet ws = ActiveSheet\nRange("B2").Select\n'


def seven():
    vm = morvane.Vm()
    vm.set_cell(2, 2, 7)
    vm.set_sheet("Other")
    vm.set_cell(2, 2, 5)
    vm.set_sheet("Sheet1")
    return vm


@pytest.mark.parametrize("form", ONE_CELL)
@pytest.mark.parametrize("place, want", PLACES)
def test_every_form_naming_one_cell_reads_as_its_value_in_every_place(form, place, want):
    body = place.format(f=form)
    if form == "c":
        body = f'For Each c In Range("B2")\n{body}\nNext c'
    vm = run(FUNCTIONS + sub(SETUP + body), vm=seven())
    assert same(vm.variables()["x"], want)


@pytest.mark.parametrize("form", ['Range("C3")', 'Range("C" & k + 1)', "Cells(3, 3)", "r2", "Range(\"A1\").Offset(2, 2)"])
@pytest.mark.parametrize("place, want", [
    ('x = ({f} = "")', True), ("x = ({f} = 0)", True), ("x = IsEmpty({f})", True), ("x = Len({f})", 0),
    ('x = {f} & "!"', "!"), ("x = {f} + 1", 1),
])
def test_a_blank_cell_reads_as_empty(form, place, want):
    vm = run(sub('k = 2\nSet r2 = Range("C3")\n' + place.format(f=form)))
    assert same(vm.variables()["x"], want)


def test_another_sheet_is_read_by_its_own_forms():
    vm = run(sub('Set ws = Sheets("Other")\nx = Sheets("Other").Range("B2") + ws.Cells(2, 2) + Worksheets("Other").Cells(2, 2)'),
             vm=seven())
    assert vm.variables()["x"] == 15


@pytest.mark.parametrize("form", ['Range("A1")', 'Range("A" & 1)', "Cells(1, 1)", "r"])
def test_a_loop_until_the_cell_is_empty_ends_when_the_body_empties_it(form):
    body = f'Set r = Range("A1")\nRange("A1").Value = "ab"\nn = 0\nDo While {form} <> ""\nn = n + 1\nRange("A1").ClearContents\nLoop'
    check(run(sub(body)), {"n": 1})


def test_typename_names_an_object_variables_object_and_the_rest_read_its_value():
    vm = run(sub('Range("A1").Value = 3\nSet r = Range("A1")\nSet ws = ActiveSheet\nFor Each c In Range("A1")\n'
                 "    a = TypeName(r) & TypeName(ws) & TypeName(c)\n    b = TypeName(r.Value) & VarType(r) & IsNumeric(c)\n"
                 "Next c"))
    check(vm, {"a": "RangeWorksheetRange", "b": "Long3True"})


def test_a_sheet_variable_read_bare_has_no_value():
    with pytest.raises(RuntimeError, match="a Worksheet has no value"):
        run(sub("Set ws = ActiveSheet\nx = ws"))


def test_a_range_variable_read_bare_follows_its_cell():
    vm = run(sub('Set r = Range("A1")\nr.Value = 5\nx = r\nIf r = 5 Then y = 1\nr = r + 1\nz = r'))
    check(vm, {"x": 5, "y": 1, "z": 6})
    assert vm.get_cell(1, 1) == 6


# Each form names B2:B3 (several cells).
SEVERAL = ['Range("B2:B3")', 'Range("B" & k & ":B3")', "r", 'Range("B2").Resize(2, 1)', 'ActiveSheet.Range("B2:B3")',
           'Range("B2:B3").Value']


@pytest.mark.parametrize("form", SEVERAL)
@pytest.mark.parametrize("place", [
    'x = {f} & "!"', "x = {f} * 2", "x = {f} + 1", "If {f} = 7 Then x = 1", 'If {f} <> "" Then x = 1',
    "x = ({f} > 1)", "Select Case {f}\nCase 7\nx = 1\nEnd Select", 'x = "a" & {f}',
])
def test_several_cells_where_one_value_is_needed_are_a_type_mismatch(form, place):
    body = 'k = 2\nSet r = Range("B2:B3")\nOn Error Resume Next\n' + place.format(f=form) + "\nn = Err.Number"
    vm = run(sub(body), vm=seven())
    check(vm, {"n": 13})
    # Resume Next goes on into the Then branch of an If whose condition failed.
    assert ("x" in vm.variables()) is place.startswith("If")
    # Arithmetic says which value is no number; the number is VBA's all the same.
    message = "Cannot convert array to number" if "*" in place or "+" in place else "Type mismatch"
    with pytest.raises(RuntimeError, match=f"(?m)^{message}$"):
        run(sub('k = 2\nSet r = Range("B2:B3")\n' + place.format(f=form)), vm=seven())


@pytest.mark.parametrize("form", SEVERAL)
def test_several_cells_assigned_whole_give_their_values(form):
    vm = run(sub('k = 2\nSet r = Range("B2:B3")\nx = ' + form), vm=seven())
    assert same(vm.variables()["x"], [7, None])


# ---------------------------------------------------------------- For Each cells


@pytest.mark.parametrize("read", ["c", "c.Value", "c * 1", 'c & ""', "CStr(c)"])
def test_a_for_each_cell_is_read_when_it_is_read(read):
    body = ("Range(\"A1\").Value = 1\nRange(\"A2\").Value = 2\nFor Each c In Range(\"A1:A2\")\n"
            f"    Cells(c.Row, 1).Value = c.Row * 10\n    Cells(c.Row, 2).Value = {read}\nNext c")
    vm = run(sub(body))
    assert [str(vm.get_cell(r, 2)) for r in (1, 2)] == ["10", "20"]


@pytest.mark.parametrize("source", ['Range("B1:B2")', 'Range("B" & 1 & ":B2")', "src"])
def test_a_for_each_cell_holding_a_formula_is_read_after_its_recalculation(source):
    body = ('Set src = Range("B1:B2")\nRange("B1").Formula = "=A1*2"\nRange("B2").Formula = "=A2*2"\n'
            f"For Each c In {source}\n    Cells(c.Row, 1).Value = c.Row\n    If c = c.Row * 2 Then n = n + 1\n"
            "    Cells(c.Row, 3).Value = c\nNext c")
    vm = run(sub("n = 0\n" + body))
    check(vm, {"n": 2})
    assert [vm.get_cell(r, 3) for r in (1, 2)] == [2, 4]


def test_a_for_each_cell_assigned_bare_writes_its_cell():
    vm = run(sub('Range("A1:A3").Value = 2\nFor Each c In Range("A1:A3")\n    c = c * c + 1\nNext c'))
    assert [vm.get_cell(r, 1) for r in (1, 2, 3)] == [5, 5, 5]


# ---------------------------------------------------------------- ByRef arguments come back in the caller's type

CALLEES = """Type Line
    qty As Long
    note As String
    v
End Type

Type Small
    i As Integer
End Type

Dim gRecs(3) As Line
Dim gLongs(2) As Long

Sub Third(p)
    p = p / 3
End Sub

Sub ThirdTyped(p As Double)
    p = p / 3
End Sub

Sub Big(p)
    p = 100000
End Sub

Sub SetA(p)
    p = 42
End Sub

Sub SetATyped(p As Long)
    p = 42
End Sub
"""

# Each row: the caller's lines (n starts at 10), what n (or the storage
# read into x) holds after, and its TypeName.
BY_REF = [
    ("Dim n As Long\nn = 10\nThird n\nx = n", 3, "Long"),
    ("Dim n As Long\nn = 10\nThirdTyped n\nx = n", 3, "Long"),
    ("Dim n As Integer\nn = 10\nThird n\nx = n", 3, "Long"),
    ("Dim n As String\nn = 10\nThird n\nx = n", "3.33333333333333", "String"),
    ("Dim n As Currency\nn = 10\nThird n\nx = n", 3.3333, "Currency"),
    ("Dim n As Boolean\nn = True\nThird n\nx = n", True, "Boolean"),
    ("Dim n\nn = 10\nThird n\nx = n", 10 / 3, "Double"),
    ("Dim n As Double\nn = 10\nThird n\nx = n", 10 / 3, "Double"),
    ("Dim a(2) As Long\na(1) = 10\nThird a(1)\nx = a(1)", 3, "Long"),
    ("Dim a(2) As String\na(1) = 10\nThird a(1)\nx = a(1)", "3.33333333333333", "String"),
    ("gLongs(2) = 10\nThird gLongs(2)\nx = gLongs(2)", 3, "Long"),
    ("Dim t As Line\nt.qty = 10\nThird t.qty\nx = t.qty", 3, "Long"),
    ("Dim t As Line\nt.v = 10\nThird t.v\nx = t.v", 10 / 3, "Double"),
    ("Dim recs(3) As Line\nrecs(2).qty = 10\nThird recs(2).qty\nx = recs(2).qty", 3, "Long"),
    ("Dim recs(3) As Line\nrecs(2).qty = 10\nThirdTyped recs(2).qty\nx = recs(2).qty", 3, "Long"),
    ("Dim recs(3) As Line\nrecs(2).note = 10\nThird recs(2).note\nx = recs(2).note", "3.33333333333333", "String"),
    ("Dim recs(3) As Line\nSetA recs(2).qty\nx = recs(2).qty", 42, "Long"),
    ("Dim recs(3) As Line\nSetATyped recs(2).qty\nx = recs(2).qty", 42, "Long"),
    ("Dim recs(3) As Line\ni = 2\nSetA recs(i).v\nx = recs(2).v", 42, "Long"),
    ("SetA gRecs(1).qty\nx = gRecs(1).qty", 42, "Long"),
    ("SetATyped gRecs(1).qty\nx = gRecs(1).qty", 42, "Long"),
    ("Call SetA(gRecs(3).note)\nx = gRecs(3).note", "42", "String"),
    ("y = F(gRecs(3).qty)\nx = gRecs(3).qty", 42, "Long"),
]


@pytest.mark.parametrize("body, want, type_name", BY_REF)
def test_a_byref_argument_comes_back_in_the_callers_type(body, want, type_name):
    code = CALLEES + "Function F(p)\n    p = 42\n    F = 1\nEnd Function\n" + sub(body + "\nt = TypeName(x)")
    got = run(code).variables()
    assert same(got["x"], want) and got["t"] == type_name


@pytest.mark.parametrize("body", [
    "Dim n As Integer\nBig n", "Dim n As Byte\nBig n", "Dim a(1) As Integer\nBig a(1)", "Dim t As Small\nBig t.i",
    "Dim recs(1) As Small\nBig recs(1).i",
])
def test_a_byref_value_the_callers_type_cannot_hold_overflows(body):
    with pytest.raises(RuntimeError, match="(?m)^Overflow$"):
        run(CALLEES + sub(body))
    vm = run(CALLEES + sub("On Error Resume Next\n" + body + "\ne = Err.Number"))
    assert vm.variables()["e"] == 6


def test_a_byref_value_that_is_no_number_is_a_type_mismatch_for_a_number():
    code = CALLEES + "Sub Word(p)\n    p = \"abc\"\nEnd Sub\n" + sub("Dim n As Long\nn = 5\nOn Error Resume Next\nWord n\ne = Err.Number\nx = n")
    check(run(code), {"e": 13, "x": 5})


def test_an_element_of_an_array_read_from_a_range_is_written_back_in_its_place():
    code = CALLEES + sub('Range("A1:A3").Value = 1\nv = Range("A1:A3").Value\nSetA v(1)\nSetA v(3)')
    assert run(code).variables()["v"] == [42, 1, 42]


# ---------------------------------------------------------------- typed For counters

# Each row: the declaration, the loop head, the values the body writes
# (one a row) and the TypeName of the counter inside the loop.
FOR_TYPED = [
    ("Dim d As Date", "For d = #1/1/2024# To #1/3/2024#",
     [datetime.date(2024, 1, 1), datetime.date(2024, 1, 2), datetime.date(2024, 1, 3)], "Date"),
    ("Dim d As Date", "For d = #1/3/2024# To #1/1/2024# Step -1",
     [datetime.date(2024, 1, 3), datetime.date(2024, 1, 2), datetime.date(2024, 1, 1)], "Date"),
    ("Dim d As Date", 'For d = #1/1/2024# To #1/2/2024# + 0.5 Step 0.5',
     [datetime.date(2024, 1, 1), datetime.datetime(2024, 1, 1, 12), datetime.date(2024, 1, 2),
      datetime.datetime(2024, 1, 2, 12)], "Date"),
    ("Dim c As Currency", "For c = 0 To 1 Step 0.1", [0.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0], "Currency"),
    ("Dim c As Currency", "For c = 1 To 0.5 Step -0.1", [1.0, 0.9, 0.8, 0.7, 0.6, 0.5], "Currency"),
    ("Dim c As Currency", "For c = 0.00004 To 0.0003 Step 0.00011", [0.0, 0.0001, 0.0002, 0.0003], "Currency"),
    ("Dim c As Double", "For c = 1 To 3", [1.0, 2.0, 3.0], "Double"),
    ("Dim c As Single", "For c = 0 To 1 Step 0.5", [0.0, 0.5, 1.0], "Double"),
    ("Dim c As Long", "For c = 1 To 3", [1, 2, 3], "Long"),
    ("Dim c As Long", "For c = 1 To 2 Step 0.6", [1, 2], "Long"),
    ("Dim c", "For c = 1 To 3", [1, 2, 3], "Long"),
    ("Dim c", "For c = 1.5 To 3", [1.5, 2.5], "Double"),
]


@pytest.mark.parametrize("decl, head, want, type_name", FOR_TYPED)
def test_a_for_counter_keeps_its_declared_type(decl, head, want, type_name):
    vm = run(sub(f"{decl}\nk = 0\n{head}\n    k = k + 1\n    Cells(k, 1).Value = c0\n    t = TypeName(c0)\nNext".replace(
        "c0", head.split()[1])))
    assert same([vm.get_cell(r, 1) for r in range(1, len(want) + 1)], want)
    assert vm.get_cell(len(want) + 1, 1) is None
    assert vm.variables()["t"] == type_name


@pytest.mark.parametrize("decl, head, after", [
    ("Dim d As Date", "For d = #1/1/2024# To #1/3/2024#", datetime.date(2024, 1, 4)),
    ("Dim c As Currency", "For c = 0 To 1 Step 0.1", 1.1),
    ("Dim c As Currency", "For c = 5 To 1", 5.0),
])
def test_a_typed_counter_ends_past_its_end_in_its_type(decl, head, after):
    var = head.split()[1]
    vm = run(sub(f"{decl}\n{head}\nNext\nx = {var}"))
    assert same(vm.variables()["x"], after)


def test_a_typed_counter_the_body_moves_goes_on_from_its_value():
    body = "Dim d As Date\nk = 0\nFor d = #1/1/2024# To #1/9/2024#\n    k = k + 1\n    Cells(k, 1).Value = d\n    d = d + 2\nNext d"
    vm = run(sub(body))
    assert [vm.get_cell(r, 1) for r in (1, 2, 3, 4)] == [
        datetime.date(2024, 1, 1), datetime.date(2024, 1, 4), datetime.date(2024, 1, 7), None]


def test_a_date_counter_past_the_calendar_overflows():
    with pytest.raises(RuntimeError, match="(?m)^Overflow$"):
        run(sub("Dim d As Date\nFor d = #12/30/9999# To #12/31/9999#\nNext d"))
