"""Addresses in statements and reads: literals parsed when a program is
loaded, defined names looked up when used, and names of built-ins that a
program uses for its own arrays."""
from vmhelp import run_body, sub, with_sheets


def test_address_literals_with_markers_and_reversed_corners():
    vm = run_body('Range("$B$2").Value = 7\nRange("C1:D$2").Value = 1\nRange("B2:A1").Value = 9\n'
                  'x = Range("$b2").Value\ny = Range("D2").Offset(1, 0).Value')
    # B2:A1 is put in order: the last write, 9, fills A1:B2.
    assert vm.get_cell(2, 2) == 9 and vm.get_cell(1, 1) == 9
    assert vm.get_cell(2, 4) == 1 and vm.get_cell(1, 3) == 1
    assert vm.variables()["x"] == 9 and vm.variables()["y"] is None


def test_a_defined_name_is_looked_up_when_used():
    # The same statement reads through the name twice; the name moves between.
    vm = run_body('Range("A1").Value = 1\nRange("B1").Value = 2\ns = 0\n'
                  'For k = 1 To 2\n If k = 1 Then Range("A1").Name = "here" Else Range("B1").Name = "here"\n'
                  ' s = s * 10 + Range("here").Value\nNext')
    assert vm.variables()["s"] == 12


def test_an_array_named_like_a_builtin_is_an_array():
    vm = run_body("Dim left(2)\nleft(1) = 5\nx = left(1)")
    assert vm.variables()["x"] == 5


def test_a_column_given_as_its_letters_on_every_cells_road():
    vm = with_sheets("Data")
    vm.run(sub(
        'Cells(2, "A").Value = 5\n'
        'Cells(3, "ab").Value = 6\n'
        'Sheets("Data").Cells(1, "c").Value = 7\n'
        'With Sheets("Data")\n .Cells(2, "C").Value = 8\nEnd With\n'
        'Range("B2:D4").Cells(1, "B").Value = 9\n'
        'lr = Cells(Rows.Count, "A").End(xlUp).Row\n'
        'a = Cells(2, "A").Value\n'
        'b = Sheets("Data").Cells(1, "C").Value\n'
        'c = Cells(3, 28).Value\n'
        'n = 0\nOn Error Resume Next\nx = Cells(1, "A1").Value\ne1 = Err.Number\nErr.Clear\n'
        'Cells(1, "").Value = 1\ne2 = Err.Number'), "Main")
    got = vm.variables()
    assert {k: got[k] for k in ("lr", "a", "b", "c", "e1", "e2")} == {
        "lr": 2, "a": 5, "b": 7, "c": 6, "e1": 13, "e2": 13}
    assert vm.get_cell(2, 3) == 9
    vm.set_sheet("Data")
    assert vm.get_cell(1, 3) == 7 and vm.get_cell(2, 3) == 8


def test_a_column_past_the_last_is_off_the_sheet():
    vm = run_body('On Error Resume Next\nCells(1, "XFE").Value = 1\ne = Err.Number')
    assert vm.variables()["e"] == 1004 and vm.cells() == {}
