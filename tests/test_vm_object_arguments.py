"""Objects handed on: a Range or sheet expression passed to a procedure
arrives as that object, whatever the parameter's declaration (typed as the
object, Object, Variant or untyped, ByRef or ByVal), the call's form (bare,
Call, a Function) and the way the argument names the object; a parameter
of a value type reads the object's default member."""
import pytest

import morvane
from vmhelp import with_sheets

# What the callee sees: TypeName, Count and Address of a range.
RANGE_FORMS = [
    ('Range("A1:A3")', "Range:3:$A$1:$A$3"),
    ("Cells(5, 2)", "Range:1:$B$5"),
    ('Range("D1").Offset(1, 0)', "Range:1:$D$2"),
    ('Range("A1").Resize(2, 3)', "Range:6:$A$1:$C$2"),
    ('Range("A1:B2").Cells(2, 1)', "Range:1:$A$2"),
    ("Rows(2)", "Range:1:$2:$2"),
    ('Columns("B:C")', "Range:2:$B:$C"),
    ('Range("C3").EntireRow', "Range:16384:$3:$3"),
    ('Sheets("Data").Range("B2:B3")', "Range:2:$B$2:$B$3"),
    ("Worksheets(1).Cells(2, 2)", "Range:1:$B$2"),
    ("ActiveCell", "Range:1:$A$1"),
    ("Selection", "Range:1:$A$1"),
    ("rv", "Range:4:$A$1:$B$2"),
    ('Below(Range("C3"))', "Range:1:$C$4"),
    ("Below(rv)", "Range:1:$A$2"),
]

RANGE_PARAMS = ["r As Range", "ByVal r As Range", "r", "ByVal r As Variant", "r As Object"]
CALLS = ["P {}", "Call P({})", "x = F({})"]


def run_passing(param, call, arg, shown):
    vm = with_sheets("Data")
    vm.run(f"""
Sub P({param})
    Cells(20, 1).Value = {shown}
End Sub
Function F({param})
    F = {shown}
End Function
Function Below(c As Range) As Range
    Set Below = c.Cells(1, 1).Offset(1, 0)
End Function
Sub Main()
    Set rv = Range("A1:B2")
    {call.format(arg)}
    If Cells(20, 1).Value <> "" Then x = Cells(20, 1).Value
End Sub
""", "Main")
    return vm.variables()["x"]


@pytest.mark.parametrize("arg, want", RANGE_FORMS)
def test_a_range_argument_arrives_as_its_range(arg, want):
    shown = 'TypeName(r) & ":" & r.Count & ":" & r.Address'
    got = {(p, c): run_passing(p, c, arg, shown) for p in RANGE_PARAMS for c in CALLS}
    assert got == {k: want for k in got}


SHEET_FORMS = [
    ("ActiveSheet", "Worksheet:Sheet1:1"),
    ("Sheets(1)", "Worksheet:Sheet1:1"),
    ('Worksheets("Data")', "Worksheet:Data:2"),
    ("ThisWorkbook.Worksheets(2)", "Worksheet:Data:2"),
]


@pytest.mark.parametrize("arg, want", SHEET_FORMS)
def test_a_sheet_argument_arrives_as_its_sheet(arg, want):
    shown = 'TypeName(r) & ":" & r.Name & ":" & r.Index'
    params = ["r As Worksheet", "ByVal r As Worksheet", "r", "r As Object"]
    got = {(p, c): run_passing(p, c, arg, shown) for p in params for c in CALLS}
    assert got == {k: want for k in got}


def test_the_callee_writes_and_reads_the_cells_it_is_given():
    vm = morvane.Vm()
    vm.run("""
Sub Mark(r As Range)
    r.Value = r.Count
End Sub
Function Addr(r As Range)
    Addr = r.Address
End Function
Function Total(r)
    For Each c In r
        Total = Total + c.Value
    Next c
End Function
Sub Main()
    Mark Range("A1:A3")
    Mark Cells(5, 2)
    Call Mark(Range("D1").Offset(1, 0))
    Cells(1, 8).Value = Addr(Range("B2:C3"))
    Cells(2, 8).Value = Total(Range("A1:A3"))
End Sub
""", "Main")
    assert vm.cells() == {(1, 1): 3, (2, 1): 3, (3, 1): 3, (5, 2): 1, (2, 4): 1, (1, 8): "$B$2:$C$3", (2, 8): 9}


def test_value_parameters_read_the_default_member():
    vm = morvane.Vm()
    vm.set_cell(1, 1, 5)
    vm.run("""
Function L(n As Long)
    L = TypeName(n) & n
End Function
Function U(v)
    U = TypeName(v)
End Function
Sub Main()
    a = L(Range("A1"))
    b = L(Cells(1, 1))
    c = U(Cells(1, 1).Value)
    d = U(Range("A1").Offset(0, 0).Value)
    e = U(Range("A1").Count)
End Sub
""", "Main")
    assert {k: vm.variables()[k] for k in "abcde"} == {
        "a": "Long5", "b": "Long5", "c": "Long", "d": "Long", "e": "Long"}


@pytest.mark.parametrize("param, arg", [
    ("r As Range", "5"),
    ("r As Range", "n"),
    ("ByVal r As Range", "n"),
    ("r As Range", "ActiveSheet"),
    ("r As Worksheet", 'Range("A1")'),
    ("r As Worksheet", "rv"),
    ("r As Object", '"text"'),
])
def test_an_argument_that_does_not_fit_an_object_parameter_is_a_type_mismatch(param, arg):
    vm = morvane.Vm()
    vm.run(f"""
Sub P({param})
    Cells(9, 9).Value = "ran"
End Sub
Sub Main()
    On Error Resume Next
    n = 5
    Set rv = Range("A1")
    P {arg}
    e = Err.Number
End Sub
""", "Main")
    assert vm.variables()["e"] == 13
    assert vm.cells() == {}
