"""Every object expression is one object whatever names it: End chains
against a plain search written here, With blocks that name their cells
once, TypeName of objects, Offset writes, With-dot arguments, a Function
returning a Range and a Range variable indexed."""
import itertools

import pytest

import morvane
from vmhelp import run, sub

EDGE_ROW, EDGE_COL = 1048576, 16384

# ---------------------------------------------------------------- End

# Column A: a title, a blank, a block of two, blanks, one cell; row 1 across:
# a block of three, a blank, one cell. Column C is empty.
END_CELLS = {(1, 1): "Title", (3, 1): 10, (4, 1): 20, (8, 1): 80, (1, 2): "b", (1, 3): "c", (1, 5): "e"}


def plain_end(held, row, col, direction):
    """Where End moves: along a block to its last cell from a filled cell whose
    neighbour is filled, else to the next filled cell, else to the edge."""
    dr, dc = {"xlUp": (-1, 0), "xlDown": (1, 0), "xlToLeft": (0, -1), "xlToRight": (0, 1)}[direction]

    def on(r, c):
        return 1 <= r <= EDGE_ROW and 1 <= c <= EDGE_COL

    nxt = (row + dr, col + dc)
    if not on(*nxt):
        return row, col
    if (row, col) in held and nxt in held:
        at = nxt
        while on(at[0] + dr, at[1] + dc) and (at[0] + dr, at[1] + dc) in held:
            at = (at[0] + dr, at[1] + dc)
        return at
    along = [p for p in held if (p[1] == col if dr else p[0] == row)]
    ahead = [p for p in along if (p[0] - row) * dr + (p[1] - col) * dc > 0]
    if ahead:
        return min(ahead, key=lambda p: abs(p[0] - row) + abs(p[1] - col))
    if dr:
        return (EDGE_ROW if dr > 0 else 1), col
    return row, (EDGE_COL if dc > 0 else 1)


STARTS = [(1, 1), (2, 1), (3, 1), (4, 1), (5, 1), (8, 1), (9, 1), (EDGE_ROW, 1), (1, 3), (5, 3), (EDGE_ROW, 3),
          (1, 2), (1, 4), (1, 5), (1, 6), (1, EDGE_COL), (2, 2), (EDGE_ROW, EDGE_COL)]
DIRECTIONS = ["xlUp", "xlDown", "xlToLeft", "xlToRight"]


def end_vm():
    vm = morvane.Vm()
    for (r, c), v in END_CELLS.items():
        vm.set_cell(r, c, v)
    return vm


@pytest.mark.parametrize("direction", DIRECTIONS)
def test_end_chains_match_a_plain_search(direction):
    # Every form of the chain, read in an expression, from every start.
    lines, want = [], {}
    for i, (row, col) in enumerate(STARTS):
        r, c = plain_end(set(END_CELLS), row, col, direction)
        start = f"Cells({row}, {col}).End({direction})"
        forms = {"row": (f"{start}.Row", r), "col": (f"{start}.Column", c),
                 "adr": (f"{start}.Address", f"${morvane_col(c)}${r}"),
                 "val": (f"{start}.Value", END_CELLS.get((r, c))),
                 "rng": (f'Range("{morvane_col(col)}{row}").End({direction}).Row', r),
                 "off": (f"{start}.Offset(0, 0).Row", r)}
        if row == EDGE_ROW:
            forms["cnt"] = (f"Cells(Rows.Count, {col}).End({direction}).Row", r)
        if col == EDGE_COL:
            forms["cct"] = (f"Cells({row}, Columns.Count).End({direction}).Column", c)
        for key, (text, value) in forms.items():
            lines.append(f"{key}{i} = {text}")
            want[f"{key}{i}"] = value
    vm = end_vm()
    vm.run(sub("\n".join(lines)), "Main")
    got = vm.variables()
    assert {k: got.get(k) for k in want} == want


def morvane_col(c):
    s = ""
    while c:
        c, k = divmod(c - 1, 26)
        s = chr(65 + k) + s
    return s


def test_the_issue_examples_of_end():
    vm = run(sub('Range("A1").Value = "Title"\nRange("A3").Value = 10\nRange("A4").Value = 20\n'
                 'Range("A8").Value = 80\nx = Cells(Rows.Count, 1).End(xlUp).Value\n'
                 "y = Cells(Rows.Count, 1).End(xlUp).Address\nr1 = Cells(1, 1).End(xlDown).Row\n"
                 "r2 = Cells(4, 1).End(xlDown).Row\nr3 = Cells(8, 1).End(xlUp).Row\n"
                 "r4 = Cells(1, 3).End(xlDown).Row\n"
                 "n = Cells(Rows.Count, 1).End(xlUp).Offset(1, 0).Row"))
    v = vm.variables()
    assert [v[k] for k in ("x", "y", "r1", "r2", "r3", "r4", "n")] == [80, "$A$8", 3, 8, 4, EDGE_ROW, 9]


def test_a_loop_walks_blocks_separated_by_blanks():
    # Each End(xlDown) from a block's last cell lands on the next block.
    vm = end_vm()
    vm.run(sub("r = 1\nn = 0\nDo While r < Rows.Count\nn = n + 1\nr = Cells(r, 1).End(xlDown).Row\nLoop"), "Main")
    # 1 -> 3 -> 4 -> 8 -> edge
    assert vm.variables()["n"] == 4


# ---------------------------------------------------------------- TypeName

@pytest.mark.parametrize("written, want", [
    ("Selection", "Range"), ("ActiveCell", "Range"), ('Range("A1:B2")', "Range"), ("Cells(1, 1)", "Range"),
    ('Range("A1").Offset(1, 0)', "Range"), ("Rows(2)", "Range"), ("ActiveSheet", "Worksheet"),
    ("Sheets(1)", "Worksheet"), ('Worksheets("Sheet1")', "Worksheet"), ("ActiveSheet.Cells(2, 2)", "Range"),
    ('Range("A1:B2").Count', "Long"), ('Range("A1").Offset(0, 0).Value', "String"), ("Cells(1, 1).Value", "String"),
])
def test_typename_of_an_object_is_its_class(written, want):
    vm = morvane.Vm()
    vm.set_cell(1, 1, "t")
    vm.run(sub(f"x = TypeName({written})"), "Main")
    assert vm.variables()["x"] == want


# An object variable that holds no object, declared in the procedure or the module.
@pytest.mark.parametrize("module, body, want", [
    ("", "Dim r As Range", "Nothing"),
    ("", "Dim w As Worksheet", "Nothing"),
    ("", 'Dim r As Range\nSet r = Range("A1")\nSet r = Nothing', "Nothing"),
    ("Dim r As Range", "", "Nothing"),
    ("Dim r As Range", 'Set r = Range("A1")', "Range"),
    ("", "Dim r", "Empty"),
])
def test_typename_of_an_object_variable_set_to_nothing(module, body, want):
    vm = morvane.Vm()
    vm.run(f"{module}\nSub Main()\n{body}\nx = TypeName({'w' if 'Worksheet' in body else 'r'})\nEnd Sub\n", "Main")
    assert vm.variables()["x"] == want


def test_the_selection_guard_lets_a_range_through():
    vm = run(sub('Range("B2:C3").Select\nIf TypeName(Selection) <> "Range" Then Exit Sub\nSelection.Value = 7'))
    assert vm.get_cell(3, 3) == 7


# ---------------------------------------------------------------- With

WITH_FORMS = ['Range("C5:C6")', 'Range("C5").Resize(2, 1)', "Cells(5, 3).Resize(2)", 'Range("C5:C6").Offset(0, 0)',
              'ActiveSheet.Range("C5:C6")']
# An edit inside the block, and where the cells the block named are after it.
WITH_EDITS = [
    ('Rows("1:2").Delete', "$C$3:$C$4"),
    ("Rows(1).Insert", "$C$6:$C$7"),
    ('Columns("A").Delete', "$B$5:$B$6"),
    ('Range("C1:D1").Delete Shift:=xlUp', "$C$4:$C$5"),
    ('Range("A5:B6").Insert Shift:=xlToRight', "$E$5:$E$6"),
    ('Sheets("Data").Activate', "$C$5:$C$6"),
]


def cell_of(address):
    letters = address.strip("$").split("$")[0]
    return sum((ord(ch) - 64) * 26 ** k for k, ch in enumerate(reversed(letters)))


@pytest.mark.parametrize("form", WITH_FORMS)
@pytest.mark.parametrize("edit, landed", WITH_EDITS)
def test_a_with_block_names_its_cells_once(form, edit, landed):
    vm = morvane.Vm()
    vm.set_sheet("Data")
    vm.set_sheet("Sheet1")
    vm.run(sub(f"With {form}\n{edit}\n.Value = 9\na = .Address\nr = .Row\nc = .Column\nn = .Count\n"
               "k = .Rows.Count\no = .Offset(1, 0).Address\nz = .Resize(1, 2).Address\n"
               'End With\nSheets("Sheet1").Activate'), "Main")
    first, last = landed.split(":")
    row, col = int(first.split("$")[2]), cell_of(first)
    v = vm.variables()
    assert (v["a"], v["r"], v["c"], v["n"], v["k"]) == (landed, row, col, 2, 2)
    assert v["o"] == f"${first.split('$')[1]}${row + 1}:${first.split('$')[1]}${row + 2}"
    assert v["z"] == f"{first}:${chr(64 + col + 1)}${row}"
    assert {p for p, x in vm.cells().items() if x == 9} == {(row, col), (row + 1, col)}


def test_the_issue_with_block_clears_the_cells_it_named():
    vm = run(sub('Range("C5").Value = 1\nRange("C6").Value = 2\nRange("C7").Value = 3\nRange("C8").Value = 4\n'
                 'With Range("C5:C6")\nRows("1:2").Delete\n.ClearContents\nEnd With'))
    assert vm.cells() == {(5, 3): 3, (6, 3): 4}


@pytest.mark.parametrize("body, want", [
    ('With Range("A2")\nx = .End(xlDown).Row\nEnd With', 3),
    ('With Range("A2:B3")\nx = .Resize(.Rows.Count, 3).Address\nEnd With', "$A$2:$C$3"),
    ('With Range("A2:B3")\nx = .Cells(.Rows.Count, 1).Address\nEnd With', "$A$3"),
    ('With Range("A2:B3")\n.Offset(0, 1).Resize(3, 1).Value = 2\nx = Range("B4").Value\nEnd With', 2),
    ('With Range("A2")\n.Offset(0, 1).Value = 5\nx = .Offset(0, 1).Value\nEnd With', 5),
    ('With Range("B2:C3")\nx = .Cells(2, 1).Address & .Range("B1").Address\nEnd With', "$B$3$C$2"),
])
def test_members_of_a_with_over_a_written_address(body, want):
    vm = morvane.Vm()
    vm.set_cell(2, 1, 1)
    vm.set_cell(3, 1, 2)
    vm.run(sub(body), "Main")
    assert vm.variables()["x"] == want


@pytest.mark.parametrize("line", [".Copy Destination:=.Offset(0, 2)", ".Copy .Offset(0, 2)"])
def test_with_dot_arguments_of_copy(line):
    vm = run(sub(f'With Range("A1:A2")\n.Value = 4\n{line}\nEnd With'))
    assert vm.cells() == {(1, 1): 4, (2, 1): 4, (1, 3): 4, (2, 3): 4}


def test_with_dot_keys_of_sort():
    vm = morvane.Vm()
    for (r, c), v in {(1, 1): "n", (1, 2): "k", (2, 1): 1, (2, 2): "b", (3, 1): 2, (3, 2): "a"}.items():
        vm.set_cell(r, c, v)
    vm.run(sub('With Range("A1:B3")\n.Sort Key1:=.Cells(1, 2), Header:=xlYes\nEnd With'), "Main")
    assert vm.cells() == {(1, 1): "n", (1, 2): "k", (2, 1): 2, (2, 2): "a", (3, 1): 1, (3, 2): "b"}


def test_a_with_over_another_sheets_address_writes_there():
    vm = morvane.Vm()
    vm.set_sheet("My Data")
    vm.set_sheet("Sheet1")
    vm.run(sub("With Range(\"'My Data'!C3\")\n.Cells(1, 1).Value = 1\n.Range(\"A2\").Value = 2\n"
               ".Offset(0, 1).Value = 3\nx = .Cells(2, 1).Value\nEnd With"), "Main")
    assert vm.variables()["x"] == 2
    assert vm.cells() == {}
    vm.set_sheet("My Data")
    assert vm.cells() == {(3, 3): 1, (4, 3): 2, (3, 4): 3}


# ---------------------------------------------------------------- Offset and sheet-qualified addresses

def test_offset_of_a_written_range_writes_under_on_error():
    vm = run(sub('On Error Resume Next\nRange("E4:E7").Offset(3, 0).Value = 5\n'
                 'x = Range("E4:E7").Offset(3, 0).Address\ny = Err.Number'))
    assert vm.cells() == {(r, 5): 5 for r in range(7, 11)}
    assert (vm.variables()["x"], vm.variables()["y"]) == ("$E$7:$E$10", 0)


@pytest.mark.parametrize("body", [
    'Range("Data!B2").Value = 1', "Range(\"'Data'!B2\").Value = 1", 'Range("Data!A1").Offset(1, 1).Value = 1',
    'Set r = Range("Data!B2")\nr.Value = 1', 'Range("Data!B2:B2").Cells(1, 1).Value = 1',
])
def test_an_address_on_another_sheet_names_its_cells(body):
    vm = morvane.Vm()
    vm.set_sheet("Data")
    vm.set_sheet("Sheet1")
    vm.run(sub(body + '\nx = Range("Data!B2").Value + Range("Data!A1").Offset(1, 1).Value'), "Main")
    assert vm.cells() == {}
    assert vm.variables()["x"] == 2
    vm.set_sheet("Data")
    assert vm.cells() == {(2, 2): 1}


# ---------------------------------------------------------------- a Range variable indexed

def test_a_range_variable_indexed_is_its_item():
    # r(2, 1) is r.Cells(2, 1); r(3) the third cell counting across the rows.
    vm = run(sub('Set r = Range("B2:C3")\nr(2, 1).Value = 9\nr(2) = 8\na = r(2, 1).Value\nb = r(2)\n'
                 "c = r(1, 2).Address\nr(2, 2).ClearContents\nd = r(4).Row"))
    v = vm.variables()
    assert vm.cells() == {(3, 2): 9, (2, 3): 8}
    assert (v["a"], v["b"], v["c"], v["d"]) == (9, 8, "$C$2", 3)


# ---------------------------------------------------------------- a Function that returns a Range

LAST_CELL = """
Function LastCell(ws As Worksheet) As Range
    Set LastCell = ws.Cells(ws.Rows.Count, 1).End(xlUp)
End Function

Function NextFree()
    Set NextFree = LastCell(ActiveSheet).Offset(1, 0)
End Function

Sub Main()
    Range("A1").Value = 1
    Range("A4").Value = 4
    Set c = LastCell(ActiveSheet)
    a = c.Row
    b = LastCell(Sheets("Data")).Address
    LastCell(ActiveSheet).Offset(1, 0).Value = 5
    n = NextFree().Row
    NextFree.Value = 6
    LastCell(ActiveSheet).Value = 7
    r = LastCell(ActiveSheet).Row
    t = TypeName(LastCell(ActiveSheet))
    w = LastCell(ActiveSheet) + 1
    Range("A1").Copy Destination:=LastCell(Sheets("Data"))
End Sub
"""


def test_a_function_returns_a_range():
    vm = morvane.Vm()
    vm.set_sheet("Data")
    vm.set_sheet("Sheet1")
    vm.run(LAST_CELL, "Main")
    v = vm.variables()
    # Read as a value, the Function's range gives its default member.
    assert (v["a"], v["b"], v["n"], v["r"], v["t"], v["w"]) == (4, "$A$1", 6, 6, "Range", 8)
    assert vm.cells() == {(1, 1): 1, (4, 1): 4, (5, 1): 5, (6, 1): 7}
    vm.set_sheet("Data")
    assert vm.cells() == {(1, 1): 1}


def test_a_function_that_sets_nothing_is_error_91():
    vm = run("Function Pick() As Range\nEnd Function\n"
             + sub("On Error Resume Next\nx = Pick().Row\ne = Err.Number"))
    assert vm.variables()["e"] == 91


# ---------------------------------------------------------------- fast forms against the path

def a1(r, c):
    return f"{morvane_col(c)}{r}"


# Each form read at load as a fast form, beside the same chain through the
# path (an Offset(0, 0) keeps it off the fast form).
FAST_READS = [
    lambda r, c: (f"Cells({r}, {c}).Value", f"Cells({r}, {c}).Offset(0, 0).Value"),
    lambda r, c: (f'Range("{a1(r, c)}").Value', f'Range("{a1(r, c)}").Offset(0, 0).Value'),
    lambda r, c: (f'Range("A1").Offset({r - 1}, {c - 1}).Value',
                  f'Range("A1").Offset(0, 0).Offset({r - 1}, {c - 1}).Value'),
    lambda r, c: (f"Cells({r}, {c}).End(xlUp).Row", f"Cells({r}, {c}).Offset(0, 0).End(xlUp).Row"),
    lambda r, c: (f"Cells({r}, {c}).End(xlToLeft).Column", f"Cells({r}, {c}).Offset(0, 0).End(xlToLeft).Column"),
    lambda r, c: (f"Cells({r}, {c}).End(xlDown).Row", f"Cells({r}, {c}).Offset(0, 0).End(xlDown).Row"),
    lambda r, c: (f"Cells({r}, {c}).End(xlToRight).Column", f"Cells({r}, {c}).Offset(0, 0).End(xlToRight).Column"),
    lambda r, c: (f"Cells(Rows.Count, {c}).End(xlUp).Row", f"Cells(Rows.Count, {c}).Offset(0, 0).End(xlUp).Row"),
    lambda r, c: (f'Sheets("Data").Cells({r}, {c}).Value', f'Sheets("Data").Cells({r}, {c}).Offset(0, 0).Value'),
    lambda r, c: (f'Sheets("Data").Range("{a1(r, c)}").Value',
                  f'Sheets("Data").Range("{a1(r, c)}").Offset(0, 0).Value'),
]
FAST_WRITES = [
    lambda r, c, k: (f"Cells({r}, {c}).Value = {k}", f"Cells({r}, {c}).Offset(0, 0).Value = {k}"),
    lambda r, c, k: (f'Range("{a1(r, c)}").Value = {k}', f'Range("{a1(r, c)}").Offset(0, 0).Value = {k}'),
    lambda r, c, k: (f'Range("A1").Offset({r - 1}, {c - 1}).Value = {k}',
                     f'Range("A1").Offset(0, 0).Offset({r - 1}, {c - 1}).Value = {k}'),
    lambda r, c, k: (f'Sheets("Data").Cells({r}, {c}).Value = {k}',
                     f'Sheets("Data").Cells({r}, {c}).Offset(0, 0).Value = {k}'),
]


@pytest.mark.parametrize("seed", range(4))
def test_fast_forms_give_the_paths_answer(seed):
    import random
    rng = random.Random(seed)
    rows, cols = 12, 8
    fast, path = morvane.Vm(), morvane.Vm()
    for vm in (fast, path):
        vm.set_sheet("Data")
        vm.set_sheet("Sheet1")
    for sheet in ("Data", "Sheet1"):
        for vm in (fast, path):
            vm.set_sheet(sheet)
        for r in range(1, rows + 1):
            for c in range(1, cols + 1):
                if rng.random() < 0.45:
                    v = rng.choice([rng.randint(1, 99), "t", 2.5])
                    fast.set_cell(r, c, v)
                    path.set_cell(r, c, v)
    for step in range(30):
        r, c = rng.randint(1, rows + 2), rng.randint(1, cols + 2)
        write = rng.choice(FAST_WRITES)(r, c, step)
        reads = [rng.choice(FAST_READS)(rng.randint(1, rows + 2), rng.randint(1, cols + 2)) for _ in range(8)]
        fast.run(sub("\n".join([write[0]] + [f"q{i} = {f}" for i, (f, _) in enumerate(reads)])), "Main")
        path.run(sub("\n".join([write[1]] + [f"q{i} = {p}" for i, (_, p) in enumerate(reads)])), "Main")
        assert fast.variables() == path.variables(), (write, reads)
        assert fast.cells() == path.cells()
    fast.set_sheet("Data")
    path.set_sheet("Data")
    assert fast.cells() == path.cells()


@pytest.mark.parametrize("line", [
    "Rows(2).Hidden = True", "Sheets(1).Visible = False", 'Range("A1").Foo = 1', 'Set r = Range("A1")\nr.Foo = 1',
    'With Range("A1")\n.Foo = 1\nEnd With', 'x = Cells(1, 1).End(xlUp).Foo',
])
def test_a_member_not_modelled_is_a_limit_no_handler_catches(line):
    with pytest.raises(RuntimeError, match="not supported"):
        run(sub("On Error Resume Next\n" + line + "\ny = 1"))


# Members written literally that the model lacks are refused at load, before
# anything runs.
@pytest.mark.parametrize("line, member", [
    ('x = Range("A1").HasFormula', "HasFormula"), ('Set r = Range("A1:B3").SpecialCells(xlCellTypeBlanks)', "SpecialCells"),
    ('x = Cells.Find(What:="b").Address', "followed by .Row or .Column"),
    ('x = Cells.Find(What:="b").Value', "followed by .Row or .Column"),
])
def test_a_member_not_modelled_written_literally_is_refused_at_load(line, member):
    with pytest.raises(SyntaxError, match=member):
        run(sub("On Error Resume Next\n" + line + "\ny = 1"))


# Statements read at load as fixed forms, beside the same statement through
# the path: the cells, formulas and variables they leave are the same.
FIXED_STATEMENTS = [
    ('Range("A1:B2").Copy Destination:=Range("E1")',
     'Range("A1:B2").Offset(0, 0).Copy Destination:=Range("E1").Offset(0, 0)'),
    ('Range("A1:B2").Copy\nRange("E3").Paste', 'Range("A1:B2").Offset(0, 0).Copy\nRange("E3").Offset(0, 0).Paste'),
    ('Range("A1:B2").Copy\nActiveSheet.Paste Destination:=Range("E3")',
     'Range("A1:B2").Offset(0, 0).Copy\nActiveSheet.Paste Destination:=Range("E3").Offset(0, 0)'),
    ('Range("B2:B5").Delete', 'Range("B2:B5").Offset(0, 0).Delete'),
    ('Range("B2:C2").Delete', 'Range("B2:C2").Offset(0, 0).Delete'),
    ('Range("B2:B3").Delete Shift:=xlUp', 'Range("B2:B3").Offset(0, 0).Delete Shift:=xlUp'),
    ('Range("B2:B3").Insert Shift:=xlToRight', 'Range("B2:B3").Offset(0, 0).Insert Shift:=xlToRight'),
    ('Range("B2:C3").Insert', 'Range("B2:C3").Offset(0, 0).Insert'),
    ('Range("B2:C3").ClearContents', 'Range("B2:C3").Offset(0, 0).ClearContents'),
    ('Range("B2:C3").Clear', 'Range("B2:C3").Offset(0, 0).Clear'),
    ('Range("B2:C3").EntireRow.Delete', 'Range("B2:C3").Offset(0, 0).EntireRow.Delete'),
    ('Range("B2:C3").EntireColumn.Insert', 'Range("B2:C3").Offset(0, 0).EntireColumn.Insert'),
    ('Range("B2:C3").EntireRow.ClearContents', 'Range("B2:C3").Offset(0, 0).EntireRow.ClearContents'),
    ('Range("B2:C3").Name = "blk"\nx = Range("blk").Address',
     'Range("B2:C3").Offset(0, 0).Name = "blk"\nx = Range("blk").Address'),
    ('Range("B2").Formula = "=A1+1"\nx = Range("B2").Formula',
     'Range("B2").Offset(0, 0).Formula = "=A1+1"\nx = Range("B2").Offset(0, 0).Formula'),
    ('Range("B2:C3").Value = "=A1"', 'Range("B2:C3").Offset(0, 0).Value = "=A1"'),
    ('Cells(2, 2).Value = "=A1"', 'Cells(2, 2).Offset(0, 0).Value = "=A1"'),
    ('Cells(2, 2).Formula = 5', 'Cells(2, 2).Offset(0, 0).Formula = 5'),
    ('Sheets("Data").Range("A1").Value = 3', 'Sheets("Data").Range("A1").Offset(0, 0).Value = 3'),
    ('Sheets("Data").Range("A1:B2").Formula = "=1"', 'Sheets("Data").Range("A1:B2").Offset(0, 0).Formula = "=1"'),
    ('x = Sheets("Data").Range("A1:B2").Value', 'x = Sheets("Data").Range("A1:B2").Offset(0, 0).Value'),
    ('Range("A1:C6").Sort Key1:=Range("B1"), Order1:=xlDescending',
     'Range("A1:C6").Offset(0, 0).Sort Key1:=Range("B1").Offset(0, 0), Order1:=xlDescending'),
    ('Range("B2").Calculate', 'Range("B2").Offset(0, 0).Calculate'),
    ('Range("B2").Value = ""', 'Range("B2").Offset(0, 0).Value = ""'),
    ('Range("B2").Value = Empty', 'Range("B2").Offset(0, 0).Value = Empty'),
    ('Cells(2, 2).Value = Empty', 'Cells(2, 2).Offset(0, 0).Value = Empty'),
    ('Range("A1").Offset(1, 1).Value = "=A1"', 'Range("A1").Offset(0, 0).Offset(1, 1).Value = "=A1"'),
    ('Range("B2").Value = Split("1,2", ",")', 'Range("B2").Offset(0, 0).Value = Split("1,2", ",")'),
    ('Range("B2:C2").Value = Split("1,2", ",")', 'Range("B2:C2").Offset(0, 0).Value = Split("1,2", ",")'),
    ('Cells(2, 2).Value = Split("1,2", ",")', 'Cells(2, 2).Offset(0, 0).Value = Split("1,2", ",")'),
    ('x = Range("A1:B2")', 'x = Range("A1:B2").Offset(0, 0)'),
    ('x = Range("A4").Text', 'x = Range("A4").Offset(0, 0).Text'),
    ('Range("B2").Value = "12"\nx = TypeName(Range("B2").Value)',
     'Range("B2").Offset(0, 0).Value = "12"\nx = TypeName(Range("B2").Offset(0, 0).Value)'),
    ('Cells(2, 2).Value = "12"\nx = TypeName(Cells(2,2).Value)',
     'Cells(2, 2).Offset(0, 0).Value = "12"\nx = TypeName(Cells(2, 2).Offset(0, 0).Value)'),
    ('Range("B2").Value = "1/2/2024"\nx = TypeName(Range("B2").Value)',
     'Range("B2").Offset(0, 0).Value = "1/2/2024"\nx = TypeName(Range("B2").Offset(0, 0).Value)'),
    ('Range("B2").Value = "\'5"\nx = Range("B2").Value',
     'Range("B2").Offset(0, 0).Value = "\'5"\nx = Range("B2").Offset(0, 0).Value'),
    ('Range("A1").Offset(1, 1).Value = Split("1,2", ",")',
     'Range("A1").Offset(0, 0).Offset(1, 1).Value = Split("1,2", ",")'),
    ('Sheets("Data").Cells(2, 2).Value = "=A1"', 'Sheets("Data").Cells(2, 2).Offset(0, 0).Value = "=A1"'),
    ('Sheets("Data").Cells(2, 2).Value = Split("1,2", ",")',
     'Sheets("Data").Cells(2, 2).Offset(0, 0).Value = Split("1,2", ",")'),
    ('x = Sheets("Data").Cells(1, 1).Value + Cells(4, 1).Value',
     'x = Sheets("Data").Cells(1, 1).Offset(0, 0).Value + Cells(4, 1).Offset(0, 0).Value'),
    ('Range("A1").Offset(2, 0).Value = "\'7"', 'Range("A1").Offset(0, 0).Offset(2, 0).Value = "\'7"'),
]


@pytest.mark.parametrize("fixed, path", FIXED_STATEMENTS)
def test_fixed_statements_give_the_paths_answer(fixed, path):
    setup = ('Range("A1:C6").Value = 1\nRange("B2").Value = 5\nRange("A4").Formula = "=B2*2"\n'
             'Range("D1").Formula = "=SUM(A1:C6)"\n')
    after = '\nf = Range("A1:F6").Formula\ng = Sheets("Data").Range("A1:B2").Formula'

    def state(body):
        vm = morvane.Vm()
        vm.set_sheet("Data")
        vm.set_sheet("Sheet1")
        vm.run(sub(setup + body + after), "Main")
        here = vm.cells()
        vm.set_sheet("Data")
        return here, vm.variables(), vm.cells()

    assert state(fixed) == state(path)


# Sheet statements written on the sheet and on a chain that ends in it: the
# sheets, cells, protection and errors they leave are the same.
W = 'Range("A1").Worksheet'
SHEET_STATEMENTS = [
    'Sheets("Data").Delete', "Worksheets(2).Delete", "ActiveSheet.Delete", 'ThisWorkbook.Sheets("Data").Delete',
    'Set wb = ThisWorkbook\nwb.Sheets("Data").Delete', 'On Error Resume Next\nSheets("Nope").Delete',
    'Sheets("Data").Protect\nOn Error Resume Next\nSheets("Data").Delete',
    'Sheets("Data").Protect "pw"\nOn Error Resume Next\nSheets("Data").Range("A1").Value = 1',
    'Sheets("Data").Protect Password:="pw", UserInterfaceOnly:=True\nSheets("Data").Range("A1").Value = 1',
    'ActiveSheet.Protect "pw"\nActiveSheet.Unprotect "pw"\nRange("A1").Value = 2',
    'ActiveSheet.Protect "pw"\nOn Error Resume Next\nActiveSheet.Unprotect "no"\nRange("A1").Value = 2',
    'ActiveWorkbook.Worksheets(2).Unprotect',
    'Range("A1:B2").Copy\nSheets("Data").Paste Destination:=Range("E3")',
    'Range("A1:B2").Copy\nActiveSheet.Paste Destination:=Range("E3")',
    'Range("A1:B2").Copy\nSheets("Data").Paste Destination:=Range("blk")',
    'Range("A1:B2").Copy\nOn Error Resume Next\nSheets("Data").Paste Destination:=Range("Q")',
]


def sheets_after(body):
    vm = morvane.Vm()
    vm.set_sheet("Data")
    vm.set_sheet("Sheet1")
    vm.run(sub('Range("A1:C6").Value = 1\nRange("G1:H2").Name = "blk"\n' + body +
               "\ne = Err.Number\nd = Err.Description"), "Main")
    return vm.sheet_names(), vm.variables(), [vm.get_sheet(n) for n in vm.sheet_names()]


@pytest.mark.parametrize("body", SHEET_STATEMENTS)
def test_sheet_statements_are_the_paths(body):
    through = body
    for m in (".Delete", ".Protect", ".Unprotect", ".Paste"):
        through = through.replace(f"){m}", f").{W}{m}").replace(f"ActiveSheet{m}", f"ActiveSheet.{W}{m}")
    assert through != body
    assert sheets_after(body) == sheets_after(through)


def test_a_sheet_pastes_onto_a_defined_name():
    vm = morvane.Vm()
    vm.set_sheet("Data")
    vm.set_sheet("Sheet1")
    vm.run(sub('Range("A1").Value = 4\nRange("G1").Name = "blk"\nRange("A1").Copy\n'
               'Sheets("Data").Paste Destination:=Range("blk")'), "Main")
    assert vm.get_sheet("Data") == {(1, 7): 4}


def test_a_fixed_form_before_a_colon_keeps_the_colons_message():
    with pytest.raises(SyntaxError, match="':' joining two statements"):
        run(sub("Cells(1, 1).Value = 1: Cells(1, 2).Value = 2"))
