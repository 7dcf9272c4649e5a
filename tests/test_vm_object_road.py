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


def test_the_selection_guard_lets_a_range_through():
    vm = run(sub('Range("B2:C3").Select\nIf TypeName(Selection) <> "Range" Then Exit Sub\nSelection.Value = 7'))
    assert vm.get_cell(3, 3) == 7
