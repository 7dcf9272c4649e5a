"""WorksheetFunction: the members a macro can call, each computed by the
formula engine's function of the same name with a range passed as a range,
so that a macro and a cell formula agree (Log's base, which cells of a range
the aggregates take, the criteria of CountIf and SumIf, Round's halves,
Match's wildcards); only a worksheet error is VBA's 1004. And a macro that
cleans a column end to end."""
import math
import re

import pytest

import morvane
from morvane import ExcelError
from vmhelp import same, sub, value_of

# Column A: a number, a numeric text, an empty cell, a boolean.
# Column B: 2, 4, empty.   Column C: -1, -2, empty.   Column D: texts only.
# Column E: the criteria range.   Columns F and G: SumIf ranges.
CELLS = {
    "A": [1, "2", None, True],
    "B": [2, 4, None],
    "C": [-1, -2, None],
    "D": ["x", "y"],
    "E": ["apple", "Apricot", "banana", 5, 5.0, "5", None, "a*"],
    "F": [1, 2, 3, 4],
    "G": [10, "20", True, 40],
    "H": [None, 1],
}


@pytest.fixture(scope="module")
def vm():
    vm = morvane.Vm()
    for col, values in CELLS.items():
        for row, value in enumerate(values, 1):
            if value is not None:
                vm.set_cell(row, ord(col) - 64, value)
    vm.run(sub("Cells(1, 8).Value = #1/1/2000#"), "Main")  # a Date cell
    return vm


def wsf(vm, call):
    return value_of(f"WorksheetFunction.{call}", vm=vm)


VALUES = [
    # From a range only numbers count; single values count as the worksheet reads them.
    ('Sum(Range("A1:A4"))', 1), ("Sum()", 0), ('Sum(1, "2", True)', 4), ('Sum(1, "2", Empty)', 3),
    ('Sum(Range("A1:A4"), 10)', 11), ('Sum(Range("H1:H2"))', 36527),
    ('Average(Range("B1:B3"))', 3.0), ("Average(2, 4, Empty)", 3.0), ('Average(Range("B1:B3"), "6")', 4.0),
    ('Max(Range("C1:C3"))', -1), ('Min(Range("C1:C3"))', -2), ('Min(3, "1")', 1),
    ('Min(Range("A1:A4"), 0.5)', 0.5),
    # No numbers give 0, as =MAX and =MIN do; dates count as numbers.
    ('Max(Range("D1:D2"))', 0), ('Count(Range("H1:H2"))', 2), ('Count(1, "x")', 1),
    # Empty is a blank value, which the counts and averages pass over.
    ('Count(Range("A1:A4"))', 1), ('Count(1, "2", True, Empty)', 3), ('CountA(1, "", Empty)', 2),
    ('CountA(Range("A1:A4"))', 3), ('CountBlank("", Empty)', 2), ('CountBlank(Range("B1:B3"))', 1),
    # Criteria as on a worksheet: wildcards match texts, comparisons numbers.
    ('CountIf(Range("E1:E8"), "a*")', 3), ('CountIf(Range("E1:E8"), "?anana")', 1),
    # An equality with a number matches the text of that number too.
    ('CountIf(Range("E1:E8"), "=5")', 3), ('CountIf(Range("E1:E8"), 5)', 3), ('CountIf(Range("E1:E8"), ">=5")', 2),
    ('CountIf(Range("E1:E8"), ">4")', 2), ('CountIf(Range("E1:E8"), "<>5")', 5),
    ('CountIf(Range("E1:E8"), "BANANA")', 1), ('CountIf(Range("E1:E8"), "<>apple")', 7),
    # the sheet's criteria rules: texts ordered case-blind, a pattern after
    # "<>" excluded, escaped wildcards
    ('CountIf(Range("E1:E8"), "<B")', 4), ('CountIf(Range("E1:E8"), "<>*an*")', 7),
    ('CountIf(Range("E1:E8"), "a~*")', 1),
    ('CountIf(Range("E1:E8"), "")', 1), ('CountIf(5, 5)', 1),
    ('SumIf(Range("F1:F4"), ">2")', 7), ('SumIf(Range("F1:F4"), ">2", Range("G1:G4"))', 40),
    ('SumIf(Range("F1:F4"), ">0", Range("G1:G2"))', 10), ('SumIf(Range("F1:F4"), "<>3")', 7),
    ('SumIf(Range("F1:F4"), 2, Range("G1:G4"))', 0), ('SumIf(Range("E1:E8"), "a*", Range("F1:F8"))', 3),
    # Match type 1 (the default) takes the last of an ascending run at most the value,
    # -1 the last of a descending run at least it, 0 an equal one.
    ('Match("B", Split("a,b,c", ","))', 2), ('Match(2.5, Range("F1:F4"))', 2), ('Match(9, Range("F1:F4"), 1)', 4),
('Match("c", Split("c,b,a", ","), -1)', 1),
    ('Match("a", Split("c,b,a", ","), -1)', 3), ('Match("b", Split("c,b,a", ","), 0)', 2),
    ('Match(2, Range("F1:F4"))', 2), ("Match(1, 1)", 1),
    # Index 0 is the whole row, as on a worksheet.
    ('Index(Split("a,b,c", ","), 0)', ["a", "b", "c"]), ('Index(Split("a,b,c", ","), 2.9)', "b"),
    ('Index(Range("F1:G4"), 2, 2)', "20"), ('Index(Range("F1:G4"), 4, 1)', 4),
    ('Index(Split("a,b,c", ","), 1, 3)', "c"),
    ('Index(Range("G1:G4"), 2)', "20"),
    ("Abs(-2)", 2), ("Abs(-2.5)", 2.5), ("Sqrt(4)", 2),
    # Log is base 10 without a base, as on a worksheet.
    ("Log(100)", 2.0), ("Log(1000)", 3.0), ("Log(8, 2)", 3.0),
    ("Power(2, 10)", 1024), ("Power(2, 0.5)", math.sqrt(2)),
    # Halves away from zero on the decimal value, unlike VBA's Round.
    ("Round(2.5, 0)", 3), ("Round(-2.5, 0)", -3), ("Round(1.25, 1)", 1.3), ("Round(1234, -2)", 1200),
    ("Round(1.005, 2)", 1.01), ("Round(0.285, 2)", 0.29), ("Round(-0.285, 2)", -0.29),
    # Match type 0 takes the worksheet's wildcards.
    ('Match("b*", Range("E1:E8"), 0)', 3), ('Match("?pri*", Range("E1:E8"), 0)', 2),
    # A one-cell range where a single value is expected stands for its cell.
    ('Round(Range("G4"), -1)', 40), ('Abs(Range("C2"))', 2), ('Power(Range("F2"), Range("F3"))', 8),
    ('CountIf(Range("F1:F4"), Range("F2"))', 1), ('Match(Range("F3"), Range("F1:F4"))', 3),
    ('Index(Range("F1:F4"), Range("F2"))', 2),
]


@pytest.mark.parametrize("call, want", VALUES)
def test_values(vm, call, want):
    got = wsf(vm, call)
    assert same(got, want), f"{call}: {got!r}"


def test_range_variables_give_the_cells_of_their_areas():
    vm = morvane.Vm()
    for (row, col), value in {(1, 1): 5, (2, 1): "x", (1, 3): 2.5, (2, 3): True}.items():
        vm.set_cell(row, col, value)
    code = ("Dim r As Range\n" + sub('Set r = Range("A1:A2,C1:C2")\nSet one = Range("C1")\na = WorksheetFunction.Sum(r)\n'
                                     'b = WorksheetFunction.CountA(r)\nc = WorksheetFunction.CountIf(r, ">1")\n'
                                     'd = WorksheetFunction.Max(one)\nSheets.Add') +
            sub('e = WorksheetFunction.Sum(r)\nf = WorksheetFunction.Sum(Range("A1:A2"))', "Later"))
    vm.run(code, "Main")
    v = vm.variables()
    assert same([v[k] for k in "abcd"], [7.5, 4, 2, 2.5])
    # The module's variable keeps its own sheet when another one becomes active.
    vm.set_sheet("sheet2")
    vm.run(code, "Later")
    v = vm.variables()
    assert same([v[k] for k in "ef"], [7.5, 0])


def test_an_ordinary_variable_wins_over_a_range_variable_of_the_same_name():
    vm = morvane.Vm()
    vm.set_cell(1, 1, 5)
    vm.run(sub('Set r = Range("A1")'), "Main")
    assert same(value_of("WorksheetFunction.Sum(r)", setup="r = 2", vm=vm), 2)


def test_application_prefix_and_statement_form(vm):
    assert same(value_of("Application.WorksheetFunction.Sum(1, 2)", vm=vm), 3)


ERRORS = [
    ("Average()", "WorksheetFunction.Average: the result is #DIV/0! (Error 1004)"),
    # A text typed as an argument that is no number is #VALUE!, as in a formula.
    ('Average("x")', "WorksheetFunction.Average: the result is #VALUE! (Error 1004)"),
    ('Sum(1, "x", Empty)', "WorksheetFunction.Sum: the result is #VALUE! (Error 1004)"),
    ('Min("x")', "WorksheetFunction.Min: the result is #VALUE! (Error 1004)"),
    # An error value as the result fails, naming the function and the error.
    ('Match(5, Split("5"))', "WorksheetFunction.Match: the result is #N/A (Error 1004)"),
    ('Match(2.5, Range("F1:F4"), 0)', "WorksheetFunction.Match: the result is #N/A (Error 1004)"),
    ('Index(Split("a,b,c", ","), 4)', "WorksheetFunction.Index: the result is #REF! (Error 1004)"),
    ('Index(Split("a,b,c", ","), -1)', "WorksheetFunction.Index: the result is #VALUE! (Error 1004)"),
    ("Sqrt(-1)", "WorksheetFunction.Sqrt: the result is #NUM! (Error 1004)"),
    ("Log(0)", "WorksheetFunction.Log: the result is #NUM! (Error 1004)"),
    ("Log(-1)", "WorksheetFunction.Log: the result is #NUM! (Error 1004)"),
    ("Log(8, 1)", "WorksheetFunction.Log: the result is #DIV/0! (Error 1004)"),
    # A count of arguments the function refuses is no worksheet error.
    ("CountIf(1)", "WorksheetFunction.CountIf requires 2 arguments"),
    ("SumIf(1)", "WorksheetFunction.SumIf requires 2 or 3 arguments"),
    ("Match(1)", "WorksheetFunction.Match requires 2 or 3 arguments"),
    ("Index(1)", "WorksheetFunction.Index requires 2 or 3 arguments"),
    ("Abs()", "WorksheetFunction.Abs requires 1 argument"), ("Log()", "WorksheetFunction.Log requires at least 1 argument"),
    ("Power(1)", "WorksheetFunction.Power requires 2 arguments"), ("Round(2.5)", "WorksheetFunction.Round requires 2 arguments"),
    # A text that is no number is #VALUE!, as in a formula.
    ('Abs("x")', "WorksheetFunction.Abs: the result is #VALUE! (Error 1004)"),
    ('Log(10, "b")', "WorksheetFunction.Log: the result is #VALUE! (Error 1004)"),
    ('Index(Split("a"), "x")', "WorksheetFunction.Index: the result is #VALUE! (Error 1004)"),
]


@pytest.mark.parametrize("call, message", ERRORS)
def test_errors(vm, call, message):
    with pytest.raises(RuntimeError, match="(?m)^" + re.escape(message) + "$"):
        wsf(vm, call)


# Every member, both ways: WorksheetFunction.X(...) in a macro and =X(...) in
# a cell give the same value, or the cell's error value as VBA's 1004.
MEMBERS = ["Abs", "Average", "Count", "CountA", "CountBlank", "CountIf", "Index", "Log", "Match", "Max", "Min",
           "Power", "Round", "Sqrt", "Sum", "SumIf", "Text"]
BOTH_WAYS = [
    ("Abs", "C2"), ("Abs", "-2.5"), ("Abs", '"x"'),
    ("Average", '"7", 1'), ("Average", "A1:A4, 3"), ("Average", "B1:B3, C1:C2"), ("Average", "D1:D2"),
    ("Count", '"5", TRUE, 3'), ("Count", "A1:A4"), ("Count", "H1:H2"),
    ("CountA", "A1:A4"), ("CountA", '1, ""'), ("CountBlank", "B1:B3"), ("CountBlank", "A1:B4"),
    ("CountIf", 'E1:E8, "a*"'), ("CountIf", 'E1:E8, ">=5"'), ("CountIf", 'E1:E8, "<>*an*"'), ("CountIf", "F1:F4, F2"),
    ("Index", "F1:G4, 2, 2"), ("Index", "F1:F4, 3"), ("Index", "F1:G4, 5, 1"), ("Index", "G1:G4, F2"),
    ("Log", "100"), ("Log", "8, 2"), ("Log", "0"), ("Log", "8, 1"),
    ("Match", 'B1, F1:F4'), ("Match", '"b*", E1:E8, 0'), ("Match", '"?pri*", E1:E8, 0'), ("Match", "2.5, F1:F4"),
    ("Match", "2.5, F1:F4, 0"), ("Match", '"BANANA", E1:E8, 0'), ("Match", "9, F1:F4, 1"),
    ("Max", "C1:C3"), ("Max", "D1:D2"), ("Max", 'A1:A4, "3"'), ("Min", "A2, A4, 4"), ("Min", '3, "1"'),
    ("Power", "F2, F3"), ("Power", "2, 0.5"), ("Power", "0, -1"),
    ("Round", "1.005, 2"), ("Round", "0.285, 2"), ("Round", "-0.285, 2"), ("Round", "2.5, 0"), ("Round", "G4, -1"),
    ("Round", "1234, -2"),
    ("Sqrt", "4"), ("Sqrt", "-1"), ("Sqrt", "F3"),
    ("Sum", "A1:A4, 10"), ("Sum", '1, "2", TRUE'), ("Sum", "H1:H2"), ("Sum", '1, "x"'),
    ("SumIf", 'F1:F4, ">2"'), ("SumIf", 'F1:F4, ">2", G1:G4'), ("SumIf", 'E1:E8, "a*", F1:F8'),
    ("Text", 'H1, "yyyy-mm-dd"'), ("Text", '1234.5, "#,##0.00"'), ("Text", '"3/15/2024", "dd-mmm-yyyy"'),
]


def vba_args(formula_args):
    """The formula's arguments as a macro writes them: a reference as Range("..."), TRUE as True."""
    out = re.sub(r"\b([A-H]\d(?::[A-H]\d)?)\b", r'Range("\1")', formula_args)
    return out.replace("TRUE", "True")


def test_every_member_is_in_the_table():
    assert sorted({m for m, _ in BOTH_WAYS}) == sorted(MEMBERS)


@pytest.mark.parametrize("member, args", BOTH_WAYS)
def test_a_macro_and_a_formula_give_one_answer(vm, member, args):
    vm.set_cell_formula(50, 1, f"={member.upper()}({args})")
    cell = vm.get_cell(50, 1)
    call = f"{member}({vba_args(args)})"
    if isinstance(cell, ExcelError):
        message = f"WorksheetFunction.{member}: the result is {cell.code} (Error 1004)"
        with pytest.raises(RuntimeError, match="(?m)^" + re.escape(message) + "$"):
            wsf(vm, call)
    else:
        got = wsf(vm, call)
        assert got == cell and type(got) is type(cell), f"{call}: {got!r}, the cell {cell!r}"


def test_a_worksheet_error_is_vbas_1004_which_on_error_takes(vm):
    got = value_of('Err.Number', setup='On Error Resume Next\ny = WorksheetFunction.Match("zz", Range("E1:E8"), 0)', vm=vm)
    assert same(got, 1004)


CLEAN_COLUMN = """
Sub CleanColumn()
    Dim i, s, p, words
    For i = 1 To 5
        s = UCase(Trim(Cells(i, 1).Value))
        s = Replace(s, "-", " ")
        p = InStr(s, " ")
        If p > 0 Then
            Cells(i, 3).Value = Mid(s, 1, p - 1)
        Else
            Cells(i, 3).Value = s
        End If
        words = Split(s, " ")
        Cells(i, 2).Value = Join(words, "_")
        Cells(i, 5).Value = Format(Cells(i, 4).Value, "#,##0.00")
    Next
    Cells(1, 6).Value = WorksheetFunction.Sum(Range("D1:D6"))
    Cells(2, 6).Value = WorksheetFunction.CountIf(Range("B1:B5"), "B*")
    Cells(3, 6).Value = WorksheetFunction.CountIf(Range("D1:D6"), ">=2")
End Sub
"""


def test_a_macro_cleans_a_column_end_to_end():
    vm = morvane.Vm()
    rows = [("  apple pie ", 1234.5), ("Banana-split", 1000000), ("\u00a0cherry tart\t", -0.125),
            ("blueberry", 2), ("straße", 7.005)]
    for i, (text, number) in enumerate(rows, 1):
        vm.set_cell(i, 1, text)
        vm.set_cell(i, 4, number)
    vm.set_cell(6, 4, "n/a")
    vm.run(CLEAN_COLUMN, "CleanColumn")
    column = lambda c: [vm.get_cell(r, c) for r in range(1, 6)]
    assert column(2) == ["APPLE_PIE", "BANANA_SPLIT", "CHERRY_TART", "BLUEBERRY", "STRASSE"]
    assert column(3) == ["APPLE", "BANANA", "CHERRY", "BLUEBERRY", "STRASSE"]
    # Halves round away from zero on the decimal value, as a report shows them;
    # texts that read as numbers (separators too) are entered as numbers, as
    # typing them would.
    assert column(5) == [1234.5, 1000000, -0.13, 2, 7.01]
    assert vm.get_cell(1, 6) == pytest.approx(1234.5 + 1000000 - 0.125 + 2 + 7.005)
    assert same(vm.get_cell(2, 6), 2) and same(vm.get_cell(3, 6), 4)


@pytest.mark.parametrize("dim", ["Dim rng", "Dim rng As Variant", "Dim rng As Object", "Dim rng As Range", ""])
def test_a_range_variable_works_whatever_its_dim(vm, dim):
    got = value_of("WorksheetFunction.Sum(rng) + WorksheetFunction.Count(ws.Range(\"F1:F4\"))",
                   setup=f"{dim}\nSet rng = Range(\"F1:F4\")\nSet ws = ActiveSheet", vm=vm)
    assert same(got, 14)
