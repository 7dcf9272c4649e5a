"""User-defined Types and record values: default records, field, member-path
and array-element assignments, and the fields of Range variables, as tables
of macro bodies with the variables they leave behind (types compared)."""
import datetime
import re

import pytest

import morvane
from vmhelp import MISSING, check, outcomes_in_child, run, same, sub

TYPES = """
Type Point
    x As Long
    y As Long
End Type

Type Seg
    a As Point
    b As Point
    tag As String
    d As Date
    w As Double
    ok As Boolean
    v
End Type

Type Node
    value As Long
    next As Node
End Type

Type Husband
    name As String
    wife As Wife
End Type

Type Wife
    name As String
    husband As Husband
End Type
"""


def module(body):
    return TYPES + sub(body)


POINT = {"x": 0, "y": 0}
# A Date field starts at the serial 0, as a Date variable does; that day has
# no calendar date, so Python sees its text.
DATE0 = datetime.time(0, 0)

RECORDS = [
    ("dim gives the defaults", "Dim p As Point\np.x = 5", {"p": {"x": 5, "y": 0}}),
    ("nested Types, texts, dates and doubles", "Dim s As Seg",
     {"s": {"a": POINT, "b": POINT, "tag": "", "d": DATE0, "w": 0.0, "ok": False, "v": None}}),
    ("a member path changes one field", "Dim s As Seg\ns.a.x = 3\nax = s.a.x\nbx = s.b.x",
     {"ax": 3, "bx": 0, "s": {"a": {"x": 3, "y": 0}, "b": POINT, "tag": "", "d": DATE0, "w": 0.0, "ok": False, "v": None}}),
    ("a field replaces a plain value", "x = 5\nx.f = 1", {"x": {"f": 1}}),
    ("a path creates every step", "x.f.g = 1", {"x": {"f": {"g": 1}}}),
    ("a path through a plain value", "x = 1\nx.f.g = 2", {"x": {"f": {"g": 2}}}),
    ("a record is copied whole", "Dim p As Point\nq = p\nq.x = 1", {"p": POINT, "q": {"x": 1, "y": 0}}),
    ("reads of fields", "Dim p As Point\np.y = 2\na = p.y\nb = p.z\nc = nobody.x", {"a": 2, "b": None, "c": None}),
    ("Dim again resets", "Dim p As Point\np.x = 1\nDim p As Point", {"p": POINT}),
    ("arrays of records", "Dim pts(2) As Point\npts(1).x = 7\nv = pts(1).x",
     {"pts": [POINT, {"x": 7, "y": 0}, POINT], "v": 7}),
    ("an element index truncates", "Dim pts(1) As Point\npts(1.9).y = 4", {"pts": [POINT, {"x": 0, "y": 4}]}),
    ("a field of a plain element", "Dim a(1)\na(0) = 5\na(0).f = 1\nb = a(1).f", {"a": [{"f": 1}, None], "b": None}),
    # A Type that holds itself, directly or through another, stops at the
    # repeated field instead of building records without end.
    ("a Type holding itself", "Dim n As Node\nn.next.value = 1",
     {"n": {"value": 0, "next": {"value": 1}}}),
    ("two Types holding each other", "Dim h As Husband\nDim w As Wife",
     {"h": {"name": "", "wife": {"name": "", "husband": None}},
      "w": {"name": "", "husband": {"name": "", "wife": None}}}),
    ("arrays of a Type holding itself", "Dim ns(1) As Node", {"ns": [{"value": 0, "next": None}] * 2}),
]


@pytest.mark.parametrize("name, body, expected", RECORDS, ids=lambda v: v if isinstance(v, str) else "")
def test_records(name, body, expected):
    check(run(module(body)), expected)


ERRORS = [
    ("Dim pts(2) As Point\npts(3).x = 1", "Array 'pts': index 3 out of bounds (len=3)"),
    ("p = 1\np(0).x = 1 / 0", "Division by zero"),
    ("Dim pts(10000000) As Point", "Array 'pts': upper bound 10000000 is beyond the limit of 9999999"),
    ("Set r = Range(\"A1\")\nr.Value = 1 / 0", "Division by zero"),
]


@pytest.mark.parametrize("body, message", ERRORS)
def test_errors(body, message):
    with pytest.raises(RuntimeError, match="(?m)^" + re.escape(message) + "$"):
        run(module(body))


def test_a_failing_assignment_changes_nothing():
    vm = run(module("Dim pts(1) As Point\nOn Error Resume Next\npts(0).x = 1 / 0\npts(5).x = 2\nx = 1"))
    check(vm, {"pts": [POINT, POINT], "x": 1})


def test_types_persist_and_later_ones_only_shape_later_dims():
    vm = run(module("Dim p As Point"))
    check(vm, {"p": POINT})
    vm.run("Type Point\n  z As String\nEnd Type\nSub Main()\nDim q As Point\nDim s As Seg\nEnd Sub\n", "Main")
    check(vm, {"q": {"z": ""}, "s": {"a": {"z": ""}, "b": {"z": ""}, "tag": "", "d": DATE0, "w": 0.0,
                                      "ok": False, "v": None}})


@pytest.mark.parametrize("body", ["Dim q As Widget", "Dim q As Widget\nq.n = 1", "Dim v(1) As Widget\nv(0).n = 1",
                                  "Static q As Widget"])
def test_an_undeclared_type_refuses_the_module(body):
    with pytest.raises(SyntaxError, match=re.escape("User-defined type not defined: 'widget'")):
        run(module(body))


RANGE_FIELDS = [
    ("value writes every cell", "Set r = Range(\"A1:B2\")\nr.Value = 5", {(1, 1): 5, (1, 2): 5, (2, 1): 5, (2, 2): 5}),
    ("an array spreads over the cells", "Dim a(1)\na(0) = \"a\"\na(1) = \"b\"\nSet r = Range(\"A1:C1\")\nr.Value = a",
     {(1, 1): "a", (1, 2): "b", (1, 3): morvane.ExcelError("#N/A")}),
    ("a value fills every area", "Set r = Range(\"A1,B1\")\nr.Value = 1", {(1, 1): 1, (1, 2): 1}),
    ("formula fills every cell", "Range(\"C1:C2\").Value = 2\nSet r = Range(\"A1:A2\")\nr.Formula = \"=C1+$C$1\"",
     {(1, 1): 4, (2, 1): 4, (1, 3): 2, (2, 3): 2}),
    ("reversed corners are put in order", "Set r = Range(\"B2:A1\")\nr.Value = 1",
     {(1, 1): 1, (1, 2): 1, (2, 1): 1, (2, 2): 1}),
    ("one area of a union", "Set u = Union(Range(\"A1\"), Range(\"C1:C2\"))\nSet a = u.Areas(2)\na.Value = \"x\"",
     {(1, 3): "x", (2, 3): "x"}),
]


@pytest.mark.parametrize("name, body, cells", RANGE_FIELDS, ids=lambda v: v if isinstance(v, str) else "")
def test_range_fields(name, body, cells):
    vm = run(module(body))
    assert same(vm.cells(), cells)


def test_range_variables_write_their_own_sheet():
    vm = morvane.Vm()
    vm.set_sheet("Data")
    vm.set_cell(1, 2, 20)
    vm.set_sheet("sheet1")
    vm.set_cell(1, 2, 10)
    run(module("Set r = Worksheets(\"Data\").Range(\"A1:A2\")\nr.Formula = \"=$B$1*2\"\nSet v = r\n"
               "Set c = Range(\"C1\")\nc.Value = r.Value"), vm=vm)
    assert same(vm.get_sheet("data"), {(1, 1): 40, (2, 1): 40, (1, 2): 20})
    # c.Value got the first element of r's two-cell Array.
    assert same(vm.cells(), {(1, 2): 10, (1, 3): 40})
    assert vm.active_sheet() == "sheet1"


def test_range_variable_writes_on_protected_sheets_change_nothing():
    vm = morvane.Vm()
    vm.set_cell(1, 1, "kept")
    for prop in ("Value = 1", "Formula = \"=2\""):
        with pytest.raises(RuntimeError, match="(?m)^Cannot edit: sheet 'sheet1' is protected$"):
            run(module(f"Set r = Range(\"A1:A2\")\nActiveSheet.Protect\nr.{prop}"), vm=vm)
        run(module("ActiveSheet.Unprotect"), vm=vm)
        assert vm.cells() == {(1, 1): "kept"}


def test_a_failing_formula_through_a_variable_restores_the_active_sheet():
    vm = morvane.Vm()
    vm.set_sheet("Data")
    vm.set_sheet("sheet1")
    with pytest.raises(RuntimeError):
        run(module("Set r = Worksheets(\"Data\").Range(\"A1\")\nr.Formula = \"=1+\""), vm=vm)
    assert vm.active_sheet() == "sheet1" and vm.get_sheet("data") == {}


def test_a_range_variable_whose_sheet_was_deleted():
    vm = morvane.Vm()
    vm.set_sheet("Data")
    vm.set_sheet("sheet1")
    uses = ("x = r.Value", "r.Value = 1", "r.Formula = \"=1\"")
    code = "Dim r As Range\n" + module("Worksheets(\"Data\").Range(\"A1\").Value = 1\n"
                                      "Set r = Worksheets(\"Data\").Range(\"A1:A2\")\nSheets(\"Data\").Delete")
    code += "".join(sub(stmt, f"Use{i}") for i, stmt in enumerate(uses))
    run(code, vm=vm)
    # Reading or writing neither brings the sheet back nor leaves a missing sheet active.
    for i in range(len(uses)):
        with pytest.raises(RuntimeError, match="(?m)^Object required: the sheet of 'r' was deleted$"):
            run(code, f"Use{i}", vm=vm)
        assert vm.sheet_names() == ["sheet1"] and vm.active_sheet() == "sheet1"


# Every member reached through a Range variable whose sheet is gone.
USES_OF_A_RANGE_ON_A_DELETED_SHEET = [
    "x = r.End(xlDown).Row", "x = r.Value", "r.Value = 3", "r = 3", "x = r.Row", "x = r.Address",
    "x = r.Offset(1, 0).Value", "x = r.Cells(1, 1).Value", "r.Offset(1, 0).Value = 2", "r.Formula = \"=1\"",
    "r.ClearContents", "r.Copy", "r.Delete", "r.EntireRow.Insert", "r.Select", "r.Name = \"block\"",
    "x = r.Worksheet.Name", "x = r.Areas.Count", "Set a = r.Areas(1)", "Set u = Union(r, Range(\"A1\"))",
    "x = Range(r, r).Count", "Range(\"A1\").Copy Destination:=r", "For Each c In r\nNext",
    "x = WorksheetFunction.Sum(r)", "With r\n.Value = 1\nEnd With",
]


def test_a_range_variable_whose_sheet_was_deleted_is_no_object():
    # End on such a variable once read through a dangling sheet; in a child
    # process, so that a crash fails only this test.
    codes = [sub(f"Set r = Range(\"B2\")\nSheets.Add\nSheets(1).Delete\n{use}") for use in
             USES_OF_A_RANGE_ON_A_DELETED_SHEET]
    codes.append(sub("Set r = Range(\"B2\")\nSheets.Add\nSheets(1).Delete\nOn Error Resume Next\n"
                     "x = r.End(xlDown).Row\nn = Err.Number"))
    *uses, caught = outcomes_in_child(codes)
    gone = repr(("RuntimeError: Object required: the sheet of 'r' was deleted", {"sheet2": []}, []))
    uses_seen = dict(zip(USES_OF_A_RANGE_ON_A_DELETED_SHEET, uses))
    assert uses_seen == {use: gone for use in USES_OF_A_RANGE_ON_A_DELETED_SHEET}
    assert caught == repr((None, {"sheet2": []}, [("n", 424)]))


def test_a_worksheet_variable_name_renames_the_sheet():
    vm = run(module("Set ws = ActiveSheet\nws.Name = \"Report\"\nws.Range(\"A1\").Value = 1"))
    check(vm, {"ws": MISSING})
    assert vm.sheet_names() == ["report"] and vm.cells() == {(1, 1): 1}


# Currency keeps its type wherever its value goes, and its sums stay exact.
CURRENCY = [
    ("a declared variable", "Dim c As Currency\nc = 3", "c"),
    ("a variable not yet set", "Dim c As Currency", "c"),
    ("CCur", "", "CCur(1)"),
    ("a Variant holding CCur", "v = CCur(1.23456)", "v"),
    ("a copy", "v = CCur(1)\nw = v", "w"),
    ("an element of a Currency array", "Dim a(2) As Currency\na(1) = 5", "a(1)"),
    ("an element given CCur", "Dim a(2)\na(1) = CCur(5)", "a(1)"),
    ("a cell's Value", "Cells(1, 1).Value = CCur(2.5)", "Cells(1, 1).Value"),
    ("a cell's Value2", "Range(\"A1\").Value = CCur(2.5)", "Range(\"A1\").Value2"),
    ("a variable passed ByRef", "Dim c As Currency\nc = 2\nTwice c", "c"),
    ("a For counter", "Dim c As Currency\nFor c = 1 To 3\nNext", "c"),
]


@pytest.mark.parametrize("name, setup, expr", CURRENCY, ids=[c[0] for c in CURRENCY])
def test_currency_keeps_its_type(name, setup, expr):
    code = f"Sub Main()\n{setup}\nt = TypeName({expr})\nk = VarType({expr})\nEnd Sub\n" \
           "Sub Twice(ByRef z As Currency)\nz = z * 2\nEnd Sub\n"
    got = run(code).variables()
    assert (got["t"], got["k"]) == ("Currency", 6)


def test_currency_sums_are_exact_and_a_plain_value_is_no_currency():
    got = run(sub("Dim c As Currency\nFor i = 1 To 3\nc = c + 0.1\nNext\nok = (c = 0.3)\nv = CCur(1)\nv = 2.5\n"
                  "t = TypeName(v)\nDim d As Double\nd = CCur(1)\nu = TypeName(d)")).variables()
    assert (got["c"], got["ok"], got["t"], got["u"]) == (0.3, True, "Double", "Double")
