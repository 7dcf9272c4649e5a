"""Range methods as the sheet carries them out: Sort moving formulas and
ordering kinds, arrays of formulas and .Formula of a range, PasteSpecial's
Operation, SkipBlanks and Transpose, Insert right after a Copy, Address
with its arguments, For Each over .Rows and .Columns, and the selection
following inserts and deletes (types compared)."""
import re
import warnings

import pytest

import morvane
from morvane import ExcelError
from vmhelp import check, run, same, sheet, sub


def ids(v):
    return v if isinstance(v, str) else ""


def column(*values, col=1, row=1):
    """Cells of one column from `row` down (None: no cell)."""
    return {(r, col): v for r, v in enumerate(values, start=row) if v is not None}


def raises(body, message, vm):
    with pytest.raises(RuntimeError, match="(?m)^" + re.escape(message) + "$"):
        run(sub(body), vm=vm)


# ---------------------------------------------------------------- Sort moves formulas

# name/q/tot over c/1, a/3, b/2 with tot = q * 10, as the macro writes it.
ORDERS = ('Range("A1:C1").Value = Split("name,q,tot", ",")\n'
          'Range("A2:B4").Value = Split("c,1,a,3,b,2", ",")\n'
          'Range("C2:C4").Formula = "=B2*10"\n')


def test_sort_moves_each_formula_with_its_row():
    vm = run(sub(ORDERS + 'Range("A1:C4").Sort Key1:=Range("A1"), Header:=xlYes\n'
                 'Range("B2").Value = 100\n'
                 'f = Range("C2").Formula & " " & Range("C3").Formula & " " & Range("C4").Formula'))
    assert same(vm.cells(), {(1, 1): "name", (1, 2): "q", (1, 3): "tot", **column("a", "b", "c", row=2),
                             **column(100, 2, 1, col=2, row=2), **column(1000, 20, 10, col=3, row=2)})
    check(vm, {"f": "=B2*10 =B3*10 =B4*10"})


# C2:C4 filled with the formula over rows c/3, a/1, b/2 (E1 = 20), sorted by
# the first column: each row's formula reads its own row again.
SORTED_FORMULAS = [
    ("absolute references stay", "=B2*$E$1", "=B2*$E$1 =B3*$E$1 =B4*$E$1", [20, 40, 60]),
    ("a mixed reference keeps its absolute row", "=B2+B$2", "=B2+B$2 =B3+B$2 =B4+B$2", [2, 3, 4]),
    ("a running sum", "=SUM($B$2:B2)", "=SUM($B$2:B2) =SUM($B$2:B3) =SUM($B$2:B4)", [1, 3, 6]),
]


@pytest.mark.parametrize("name, formula, formulas, values", SORTED_FORMULAS, ids=ids)
def test_sorted_formulas_move_as_a_paste_moves_them(name, formula, formulas, values):
    vm = run(sub('Range("A2:B4").Value = Split("c,3,a,1,b,2", ",")\nRange("E1").Value = 20\n'
                 f'Range("C2:C4").Formula = "{formula}"\n'
                 'Range("A2:C4").Sort Key1:=Range("A2"), Header:=xlNo\n'
                 'f = Range("C2").Formula & " " & Range("C3").Formula & " " & Range("C4").Formula'))
    check(vm, {"f": formulas})
    assert [vm.get_cell(r, 3) for r in (2, 3, 4)] == values


# ---------------------------------------------------------------- Sort orders kinds

KINDS = [
    ("numbers held as text come after the numbers", ["10", 9, "9", 10], [9, 10, "10", "9"]),
    ("numbers, texts, logicals, errors", [2, ExcelError("#N/A"), 1, "x", False],
     [1, 2, "x", False, ExcelError("#N/A")]),
    ("texts that look like marks", [5, "-", 2, "(none)"], [2, 5, "(none)", "-"]),
    ("texts case-blind", ["b", "B", "a", "C"], ["a", "b", "B", "C"]),
    ("logicals False before True", [True, False, 0], [0, False, True]),
    ("blanks last", [None, 3, None, "t", 1], [1, 3, "t"]),
]


@pytest.mark.parametrize("name, values, ascending", KINDS, ids=ids)
def test_sort_orders_kinds_as_the_sheet_does(name, values, ascending):
    # Texts set from Python stay texts, "10" included.
    cells = {(r, 1): v for r, v in enumerate(values, start=1) if v is not None}
    n = len(values)
    up = run(sub(f'Range("A1:A{n}").Sort Key1:=Range("A1"), Header:=xlNo'), vm=sheet(cells))
    assert same(up.cells(), column(*ascending))
    # Descending reverses the kinds and keeps blanks last; ties keep their order.
    down = run(sub(f'Range("A1:A{n}").Sort Key1:=Range("A1"), Order1:=xlDescending, Header:=xlNo'),
               vm=sheet(cells))
    got = [down.get_cell(r, 1) for r in range(1, len(ascending) + 1)]
    kinds = [(type(v), v if not isinstance(v, str) else v.lower()) for v in ascending]
    assert [(type(v), v if not isinstance(v, str) else v.lower()) for v in got] == kinds[::-1]


def test_dates_sort_among_numbers_by_their_serial():
    vm = run(sub('Range("A1").Value = CDate("2024-03-01")\nRange("A2").Value = 45000\nRange("A3").Value = 46000\n'
                 'Range("A1:A3").Sort Key1:=Range("A1"), Header:=xlNo\n'
                 'k = TypeName(Range("A2").Value)\nv = Range("A1").Value + Range("A3").Value'))
    check(vm, {"k": "Date", "v": 91000})


@pytest.mark.parametrize("key, shown", [('Range("A1")', "Key1"), ('Range("D1")', "Key1"),
                                        ('Range("B1"), Key2:=Range("E2")', "Key2")])
def test_a_key_outside_the_sorted_range_is_refused(key, shown):
    cells = {**column(3, 1, 2, col=2), **column(9, 8, 7, col=3)}
    vm = sheet(cells)
    raises(f'Range("B1:C3").Sort Key1:={key}', f"Sort: {shown} is outside the range it sorts", vm)
    assert same(vm.cells(), cells)
    vm = run(sub(f'On Error Resume Next\nRange("B1:C3").Sort Key1:={key}\nn = Err.Number'), vm=sheet(cells))
    check(vm, {"n": 1004})


# ---------------------------------------------------------------- arrays of formulas, .Formula of a range

# On A1:A2 = 1, 2; the cells once A1 is set to 10, which the formulas follow.
FORMULA_ARRAYS = [
    ("Split through .Formula", 'Range("D1:F1").Formula = Split("=A1+1,=A2*3,7", ",")',
     {(1, 4): 11, (1, 5): 6, (1, 6): 7}),
    ("an array through .Value", 'a = Split("=A1+A2;x;=D1*2", ";")\nRange("D1:F1").Value = a',
     {(1, 4): 12, (1, 5): "x", (1, 6): 24}),
    ("through a Range variable", 'Set r = Range("D1:E1")\nr.Value = Split("=A2,5", ",")', {(1, 4): 2, (1, 5): 5}),
    ("through a sheet's Range", 'ActiveSheet.Range("D1:D2").Formula = Split("=A1*10 =D1+1")',
     {(1, 4): 100, (2, 4): 101}),
    ("through a named sheet", 'Sheets("Sheet1").Range("D1:E1").Formula = Split("=A2 =SUM(A1:A2)")',
     {(1, 4): 2, (1, 5): 12}),
    # Written as written: references are not moved from cell to cell.
    ("a range's formulas copied", 'Range("B1:B2").Formula = "=A1*2"\nRange("C1").Formula = "=$A$2"\n'
     'Range("D1:E2").Formula = Range("B1:C2").Formula', {(1, 2): 20, (2, 2): 4, (1, 3): 2, (1, 4): 20, (2, 4): 4,
                                                         (1, 5): 2}),
]


@pytest.mark.parametrize("name, body, cells", FORMULA_ARRAYS, ids=ids)
def test_texts_starting_with_equals_in_an_array_are_formulas(name, body, cells):
    vm = run(sub(body + '\nf = Range("D1").Formula\nRange("A1").Value = 10'), vm=sheet(column(1, 2)))
    assert same(vm.cells(), {**column(10, 2), **cells}), vm.cells()
    assert vm.variables()["f"].startswith("=")


def test_formula_of_a_range_is_each_cells_formula_or_value():
    vm = run(sub('Range("A1").Value = 5\nRange("B1").Formula = "=A1*2"\nRange("A2").Value = "t"\n'
                 'f = Range("A1:B2").Formula\nn = UBound(f)\none = Range("B1").Formula'))
    check(vm, {"f": ["5", "=A1*2", "t", ""], "n": 4, "one": "=A1*2"})


# ---------------------------------------------------------------- PasteSpecial

# A1:A3 copied (10, blank, "t") onto D1:D3 (100, 7, 5); B1 holds 2.
PASTE_BASE = {**column(10, None, "t"), (1, 2): 2, **column(100, 7, 5, col=4)}

PASTE_SPECIALS = [
    ("xlAdd positionally", 'Range("A1:A3").Copy\nRange("D1").PasteSpecial xlPasteValues, xlAdd',
     column(110, 7, "t", col=4)),
    ("xlSubtract by name", 'Range("A1:A3").Copy\nRange("D1").PasteSpecial Paste:=xlPasteValues, '
     'Operation:=xlSubtract', column(90, 7, "t", col=4)),
    ("xlMultiply, a blank copied is 0", 'Range("A1:A3").Copy\nRange("D1").PasteSpecial Operation:=xlMultiply',
     column(1000, 0, "t", col=4)),
    ("xlDivide, by a blank #DIV/0!", 'Range("A1:A3").Copy\nRange("D1").PasteSpecial xlPasteValues, xlDivide',
     column(10, ExcelError("#DIV/0!"), "t", col=4)),
    ("the long constant names", 'Range("A1").Copy\nRange("D1").PasteSpecial xlPasteValues, '
     'xlPasteSpecialOperationAdd', column(110, 7, 5, col=4)),
    ("xlNone pastes plainly", 'Range("A1:A3").Copy\nRange("D1").PasteSpecial xlPasteValues, xlNone',
     column(10, None, "t", col=4)),
    ("one cell combined into a range", 'Range("B1").Copy\nRange("D1:D3").PasteSpecial xlPasteValues, xlMultiply',
     column(200, 14, 10, col=4)),
    ("a text there stays", 'Range("D2").Value = "keep"\nRange("B1").Copy\nRange("D1:D2").PasteSpecial , xlAdd',
     column(102, "keep", 5, col=4)),
    ("SkipBlanks keeps what a blank lands on", 'Range("A1:A3").Copy\nRange("D1").PasteSpecial SkipBlanks:=True',
     column(10, 7, "t", col=4)),
    ("SkipBlanks positionally", 'Range("A1:A3").Copy\nRange("D1").PasteSpecial xlPasteAll, xlNone, True',
     column(10, 7, "t", col=4)),
    ("SkipBlanks with an operation", 'Range("A1:A3").Copy\nRange("D1").PasteSpecial xlPasteValues, xlMultiply, True',
     column(1000, 7, "t", col=4)),
    ("Transpose positionally", 'Range("A1:A3").Copy\nRange("F1").PasteSpecial xlPasteValues, , , True',
     {(1, 6): 10, (1, 8): "t"}),
    ("Transpose with an operation", 'Range("D1:D2").Copy\nRange("A1").PasteSpecial xlPasteValues, xlAdd, , True',
     {(1, 1): 110, (1, 2): 9}),
    ("through Selection", 'Range("A1").Copy\nRange("D1:D2").Select\nSelection.PasteSpecial Paste:=xlPasteValues, '
     'Operation:=xlAdd, SkipBlanks:=False, Transpose:=False', column(110, 17, 5, col=4)),
    ("through a Range variable", 'Range("B1").Copy\nSet r = Range("D2")\nr.PasteSpecial Operation:=xlSubtract',
     column(100, 5, 5, col=4)),
]


@pytest.mark.parametrize("name, body, changes", PASTE_SPECIALS, ids=ids)
def test_paste_special_operation_skip_blanks_and_transpose(name, body, changes):
    vm = run(sub(body), vm=sheet(PASTE_BASE))
    want = {k: v for k, v in {**PASTE_BASE, **{k: None for k in PASTE_BASE if k[1] == 4}, **changes}.items()
            if v is not None}
    if name.startswith("Transpose"):
        want = {k: v for k, v in {**PASTE_BASE, **changes}.items()}
    assert same(vm.cells(), want), vm.cells()


def test_an_operation_moves_a_date_by_days():
    vm = run(sub('Range("A1").Value = 7\nRange("B1").Value = CDate("2024-03-01")\n'
                 'Range("A1").Copy\nRange("B1").PasteSpecial xlPasteValues, xlAdd\n'
                 'k = TypeName(Range("B1").Value)\nd = CDbl(Range("B1").Value) - CDbl(CDate("2024-03-01"))'))
    check(vm, {"k": "Date", "d": 7})


PASTE_REFUSALS = [
    ('Range("A1").Copy\nRange("D1").PasteSpecial Bogus:=True', "PasteSpecial: there is no argument 'bogus'"),
    ('Range("A1").Copy\nRange("D1").PasteSpecial xlPasteValues, xlNone, False, False, 1',
     "PasteSpecial: wrong number of arguments"),
    ('Range("A1").Copy\nRange("D1").PasteSpecial Operation:=7',
     "PasteSpecial: Operation:=7 is not supported (xlNone, xlAdd, xlSubtract, xlMultiply and xlDivide are)"),
    # An operation combines values: formulas on either side are refused, not combined.
    ('Range("A1").Formula = "=B1"\nRange("A1").Copy\nRange("D1").PasteSpecial Operation:=xlAdd',
     "Paste error: Operation:=xlAdd combines values only; a formula copied or pasted onto is not supported"),
    ('Range("D3").Formula = "=B1"\nRange("A1").Copy\nRange("D1:D3").PasteSpecial xlPasteValues, xlMultiply',
     "Paste error: Operation:=xlMultiply combines values only; a formula copied or pasted onto is not supported"),
]


@pytest.mark.parametrize("body, message", PASTE_REFUSALS)
def test_paste_special_refuses_what_it_does_not_model(body, message):
    vm = sheet(PASTE_BASE)
    raises(body, message, vm)
    assert same(vm.get_cell(1, 4), 100)


@pytest.mark.parametrize("body", ['Range("A1").Copy\nRange("D1").PasteSpecial Paste:=xlPasteFormats',
                                  'Range("A1").Copy\nRange("D1").PasteSpecial xlPasteColumnWidths',
                                  'Range("A1").Copy\nSelection.PasteSpecial Paste:=xlPasteFormats, '
                                  'Operation:=xlNone, SkipBlanks:=False, Transpose:=False'])
def test_pasting_formats_or_widths_passes_with_a_warning(body):
    vm = sheet(PASTE_BASE)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        run(sub(body), vm=vm)
    assert [w.category for w in caught] == [morvane.SkippedStatementWarning]
    assert "is skipped: formatting is not kept" in str(caught[0].message)
    assert same(vm.cells(), PASTE_BASE)


# ---------------------------------------------------------------- Insert right after a Copy

# A template row 1 (label, 5, =B1*2) over rows 2 and 3.
TEMPLATE = 'Range("A1").Value = "tpl"\nRange("B1").Value = 5\nRange("C1").Formula = "=B1*2"\n' \
           'Range("A2").Value = "r2"\nRange("A3").Value = "r3"\n'

INSERTS = [
    ("Rows(n).Copy then Rows(m).Insert", 'Rows(1).Copy\nRows(2).Insert Shift:=xlDown',
     {**column("tpl", "tpl", "r2", "r3"), **column(5, 5, col=2), **column(10, 10, col=3)}, "=B2*2"),
    ("without Shift", 'Rows(1).Copy\nRows(3).Insert',
     {**column("tpl", "r2", "tpl", "r3"), **column(5, None, 5, col=2), **column(10, None, 10, col=3)}, "=B3*2"),
    ("what the recorder writes", 'Rows("1:1").Select\nSelection.Copy\nRows("3:3").Select\n'
     'Selection.Insert Shift:=xlDown\nApplication.CutCopyMode = False',
     {**column("tpl", "r2", "tpl", "r3"), **column(5, None, 5, col=2), **column(10, None, 10, col=3)}, "=B3*2"),
    ("two copied rows insert two", 'Rows("1:2").Copy\nRange("A3").EntireRow.Insert',
     {**column("tpl", "r2", "tpl", "r2", "r3"), **column(5, None, 5, col=2), **column(10, None, 10, col=3)},
     "=B3*2"),
    ("Range(...).Copy then Range(...).Insert", 'Range("B1:C1").Copy\nRange("B3").Insert Shift:=xlDown',
     {**column("tpl", "r2", "r3"), **column(5, None, 5, col=2), **column(10, None, 10, col=3)}, "=B3*2"),
    ("a Range variable's copy", 'Set r = Range("A1:C1")\nr.Copy\nRange("A2:C2").Insert',
     {**column("tpl", "tpl", "r2", "r3"), **column(5, 5, col=2), **column(10, 10, col=3)}, "=B2*2"),
    ("cells inserted to the right", 'Range("B1").Copy\nRange("A2").Insert Shift:=xlToRight',
     {**column("tpl", 5, "r3"), (1, 2): 5, (2, 2): "r2", (1, 3): 10}, "=B1*2"),
    # Any change of cells in between ends the copy: blank rows are inserted.
    ("a write in between", 'Rows(1).Copy\nRange("E9").Value = 1\nRows(2).Insert',
     {**column("tpl", None, "r2", "r3"), (1, 2): 5, (1, 3): 10, (10, 5): 1}, "=B1*2"),
    ("CutCopyMode = False in between", 'Rows(1).Copy\nApplication.CutCopyMode = False\nRows(2).Insert',
     {**column("tpl", None, "r2", "r3"), (1, 2): 5, (1, 3): 10}, "=B1*2"),
    ("a copy to a destination", 'Range("A1").Copy Destination:=Range("E1")\nRows(2).Insert',
     {**column("tpl", None, "r2", "r3"), (1, 2): 5, (1, 3): 10, (1, 5): "tpl"}, "=B1*2"),
    ("the second insert is blank", 'Rows(1).Copy\nRows(2).Insert\nRows(2).Insert',
     {**column("tpl", None, "tpl", "r2", "r3"), **column(5, None, 5, col=2), **column(10, None, 10, col=3)},
     "=B1*2"),
    # A paste leaves the copy in place (as the application's marching ants stay).
    ("a paste in between", 'Rows(1).Copy\nRange("A9").PasteSpecial xlPasteValues\nRows(2).Insert',
     {**column("tpl", "tpl", "r2", "r3"), **column(5, 5, col=2), **column(10, 10, col=3), (10, 1): "tpl",
      (10, 2): 5, (10, 3): 10}, "=B2*2"),
]


@pytest.mark.parametrize("name, body, cells, formula", INSERTS, ids=ids)
def test_insert_right_after_a_copy_inserts_the_copied_cells(name, body, cells, formula):
    vm = run(sub(TEMPLATE + body + '\nf = Range("C' + formula[2] + '").Formula\nRange("B1").Value = 6'))
    check(vm, {"f": formula})
    # The template's formula and its inserted copies read their own rows.
    want = {k: (12 if v == 10 and k[0] == 1 and k[1] == 3 else v) for k, v in cells.items()}
    if (1, 2) in want and want[(1, 2)] == 5:
        want[(1, 2)] = 6
    assert same(vm.cells(), want), vm.cells()


def test_an_inserted_copy_reads_the_cells_it_read_before():
    # Row 3's formula reads row 5, which the insert moves to row 6.
    vm = run(sub('Range("A5").Value = 4\nRange("B3").Formula = "=$A$5*2+A3"\nRows(3).Copy\nRows(2).Insert\n'
                 'f = Range("B2").Formula & " " & Range("B4").Formula'))
    check(vm, {"f": "=$A$6*2+A2 =$A$6*2+A4"})
    assert vm.get_cell(2, 2) == 8 and vm.get_cell(4, 2) == 8


def test_copied_cells_of_another_sheet_are_inserted():
    vm = morvane.Vm()
    vm.set_sheet("Other")
    vm.set_cell(1, 1, "o")
    vm.set_sheet("Sheet1")
    run(sub('Range("A1:A2").Value = Split("a b")\nSheets("Other").Rows(1).Copy\nRows(2).Insert'), vm=vm)
    assert same(vm.cells(), column("a", "o", "b"))
    assert same(vm.get_sheet("Other"), {(1, 1): "o"})


@pytest.mark.parametrize("body, message", [
    ('Rows(1).Copy\nRange("B2").Insert', "Paste error: copied whole rows insert only where whole rows are selected"),
    ('Columns(1).Copy\nRows(2).Insert', "Paste error: copied whole columns insert only where whole columns are selected"),
    ('Range("A1:B2").Copy\nRange("D1:D3").Insert',
     "Paste error: the copied cells (2x2) do not fit the insertion range (3x1); select one cell or the same shape"),
    ('Range("A1,C1").Copy\nRange("D1").Insert', "Paste error: inserting the copied cells of several areas is not supported"),
])
def test_insert_of_copied_cells_refuses_what_does_not_fit(body, message):
    vm = sheet(column(1, 2))
    raises(body, message, vm)
    assert same(vm.cells(), column(1, 2))


# ---------------------------------------------------------------- Address

ADDRESSES = [
    ('Range("B2").Address', "$B$2"),
    ('Range("B2").Address(False, False)', "B2"),
    ('Range("B2:C3").Address(True, False)', "B$2:C$3"),
    ('Range("B2").Address(False)', "$B2"),
    ('Range("B2").Address(RowAbsolute:=False)', "$B2"),
    ('Range("B2").Address(ColumnAbsolute:=False)', "B$2"),
    ('Range("B2").Address(ReferenceStyle:=xlR1C1)', "R2C2"),
    ('Range("B2:C3").Address(True, True, xlR1C1)', "R2C2:R3C3"),
    ('Range("B2").Address(True, True, xlA1)', "$B$2"),
    ('Range("C4").Address(False, False, xlR1C1, False, Range("B2"))', "R[2]C[1]"),
    ('Range("A1").Address(False, True, xlR1C1, RelativeTo:=Range("B2"))', "R[-1]C1"),
    ('Range("B2").Address(False, False, xlR1C1, RelativeTo:=Range("B2"))', "RC"),
    ('Range("B2").Address(External:=False)', "$B$2"),
    ('Columns(3).Address', "$C:$C"),
    ('Columns("B:D").Address(False, False)', "B:D"),
    ('Rows(2).Address', "$2:$2"),
    ('Rows("2:4").Address(False, False)', "2:4"),
    ('Rows(2).Address(ReferenceStyle:=xlR1C1)', "R2"),
    ('Columns(3).Address(ReferenceStyle:=xlR1C1)', "C3"),
    ('Range("A1,C3:D4").Address(False, False)', "A1,C3:D4"),
    ('Cells.Address', "$1:$1048576"),
]


@pytest.mark.parametrize("expr, want", ADDRESSES)
def test_address_with_its_arguments(expr, want):
    vm = run(sub(f"x = {expr}\nSet r = Range(\"B2\")\ny = r.Address(0, 0)"))
    check(vm, {"x": want, "y": "B2"})


@pytest.mark.parametrize("expr, message", [
    ('Range("B2").Address(Bogus:=True)', "Range.Address: there is no argument 'bogus'"),
    ('Range("B2").Address(True, True, 3)', "Range.Address: ReferenceStyle must be xlA1 or xlR1C1, not 3"),
    ('Range("B2").Address(External:=True)', "Range.Address: External:=True is not supported"),
    ('Range("B2").Address(False, False, xlR1C1)',
     "Range.Address: a relative R1C1 address needs RelativeTo:= (the cell it counts from)"),
    ('Range("B2").Address(True, True, xlA1, False, Range("A1"), 1)', "Range.Address: wrong number of arguments"),
])
def test_address_refuses_what_it_does_not_model(expr, message):
    raises(f"x = {expr}", message, morvane.Vm())


# ---------------------------------------------------------------- For Each over rows and columns

FOR_EACH_LINES = [
    ("rows, each a Range", 'For Each r In Range("A1:B3").Rows\n n = n + 1\n s = s & r.Row & ":" & r.Count & ";"\n'
     ' r.Cells(1, 3).Value = r.Cells(1, 1).Value + r.Cells(1, 2).Value\nNext',
     {"n": 3, "s": "1:2;2:2;3:2;"}, {(1, 3): 3, (2, 3): 7, (3, 3): 11}),
    ("columns, each a Range", 'For Each c In Range("A1:B3").Columns\n n = n + 1\n s = s & c.Address(False, False) & ";"\n'
     ' c.Cells(4, 1).Value = WorksheetFunction.Sum(c)\nNext',
     {"n": 2, "s": "A1:A3;B1:B3;"}, {(4, 1): 9, (4, 2): 12}),
    ("a row's value is the row's values", 'For Each r In Range("A2:B3").Rows\n v = r.Value\n s = s & v(1) & v(2)\nNext',
     {"s": "3456"}, {}),
    ("through a Range variable", 'Set t = Range("A1:B3")\nFor Each r In t.Rows\n n = n + r.Cells(1, 2).Value\nNext',
     {"n": 12}, {}),
    ("rows of each area", 'For Each r In Union(Range("A1:B1"), Range("A3:A4")).Rows\n s = s & r.Address & ";"\nNext',
     {"s": "$A$1:$B$1;$A$3;$A$4;"}, {}),
    ("Exit For leaves", 'For Each r In Range("A1:B3").Rows\n n = n + 1\n If r.Row = 2 Then Exit For\nNext',
     {"n": 2}, {}),
    ("cells are still cells", 'For Each c In Range("A1:B3").Cells\n n = n + 1\nNext\n'
     'For Each c In Range("A1:B3")\n m = m + 1\nNext', {"n": 6, "m": 6}, {}),
]


@pytest.mark.parametrize("name, body, variables, cells", FOR_EACH_LINES, ids=ids)
def test_for_each_over_rows_and_columns(name, body, variables, cells):
    grid = {**column(1, 3, 5), **column(2, 4, 6, col=2)}
    vm = run(sub('n = 0\nm = 0\ns = ""\n' + body), vm=sheet(grid))
    check(vm, variables)
    assert same(vm.cells(), {**grid, **cells})


# ---------------------------------------------------------------- the selection follows edits

SELECTIONS = [
    ("a row inserted above", 'Range("B2").Select\nRows(1).Insert', (3, 2)),
    ("a column inserted left", 'Range("B2").Select\nColumns(1).Insert', (2, 3)),
    ("a row deleted above", 'Range("B3").Select\nRows(1).Delete', (2, 2)),
    ("cells inserted in its band", 'Range("B2").Select\nRange("B1").Insert Shift:=xlDown', (3, 2)),
    ("cells inserted beside it stay put", 'Range("B2").Select\nRange("C1").Insert Shift:=xlDown', (2, 2)),
    ("its own row deleted: it stays where it was", 'Range("B2").Select\nRows(2).Delete', (2, 2)),
    ("ActiveCell follows too", 'Range("B2").Select\nRows(1).Insert\nActiveCell.Offset(0, 1).Value = 5', (3, 3)),
    ("an insert of copied rows", 'Range("B2").Select\nRows(1).Copy\nRows(1).Insert', (3, 2)),
]


@pytest.mark.parametrize("name, body, cell", SELECTIONS, ids=ids)
def test_the_selection_follows_inserts_and_deletes(name, body, cell):
    write = "" if "ActiveCell" in body else "\nSelection.Value = 5"
    vm = run(sub(body + write))
    assert vm.get_cell(*cell) == 5


# ---------------------------------------------------------------- Sort keeps ties in sheet order

# Keys 2,1,2,1,2,1,2 tagged a-g in A:B (C all "x"), written top-down or
# bottom-up, then rows moved before the sort: tied rows keep the sheet's order.
TIES = [
    ("after a row delete", False, "Rows(3).Delete", 'Range("A1:C6").Sort Key1:=Range("A1")', "bdfaeg"),
    ("descending", False, "Rows(3).Delete", 'Range("A1:C6").Sort Key1:=Range("A1"), Order1:=xlDescending',
     "aegbdf"),
    ("with a header", False, "Rows(3).Delete", 'Range("A1:C6").Sort Key1:=Range("A1"), Header:=xlYes', "abdfeg"),
    ("two tied keys", False, "Rows(3).Delete",
     'Range("A1:C6").Sort Key1:=Range("A1"), Key2:=Range("C1"), Order2:=xlDescending', "bdfaeg"),
    ("after a row insert", False, "Rows(1).Insert", 'Range("A2:C8").Sort Key1:=Range("A2")', "bdfaceg"),
    ("after a column delete", False, "Columns(1).Insert\nColumns(1).Delete",
     'Range("A1:C7").Sort Key1:=Range("A1")', "bdfaceg"),
    ("written bottom-up", True, "", 'Range("A1:C7").Sort Key1:=Range("A1")', "bdfaceg"),
]


@pytest.mark.parametrize("name, bottom_up, moves, sort, want", TIES, ids=[t[0] for t in TIES])
def test_sort_keeps_tied_rows_in_sheet_order(name, bottom_up, moves, sort, want):
    vm = morvane.Vm()
    rows = range(7, 0, -1) if bottom_up else range(1, 8)
    for r in rows:
        vm.set_cell(r, 1, [2, 1][r % 2 == 0])
        vm.set_cell(r, 2, "abcdefg"[r - 1])
        vm.set_cell(r, 3, "x")
    run(sub(f"{moves}\n{sort}"), vm=vm)
    tags = "".join(vm.get_cell(r, 2) or "" for r in range(1, 9))
    assert tags == want
