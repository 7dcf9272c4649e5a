"""Every road that stores formulas or changes cells (macro statements,
set_cell, set_cell_formula, the batch, row shifts) leaves the values a full
recalculation of the same contents gives, beside OFFSET, INDIRECT, volatile
formulas and cycles."""
import random

import pytest

import morvane
from vmhelp import SANITIZED

REF = morvane.ExcelError("#REF!")


# ---------------------------------------------------------------- the examples

def store(vm, road, formulas):
    """Stores {(row, col): text} one by one through `road`."""
    for (r, c), text in formulas.items():
        if road == "set_cell_formula":
            vm.set_cell_formula(r, c, text)
        elif road == "batch":
            vm.set_cell_formula_batch({(r, c): text})
        else:
            quoted = text.replace('"', '""')
            vm.run(f'Sub M()\n    Cells({r}, {c}).Formula = "{quoted}"\nEnd Sub', "M")


ROADS = ["set_cell_formula", "batch", "macro"]
# B1 reads A1 by name and A1 reads B1 through OFFSET or INDIRECT; C1 reads the cycle.
CYCLES = {
    "offset": {(1, 2): "=A1+1", (1, 1): "=SUM(OFFSET(B1,0,0,1,1))", (1, 3): "=A1+1"},
    "indirect": {(1, 2): "=A1+1", (1, 1): '=INDIRECT("B1")*2', (1, 3): "=A1+1"},
    "offset stored first": {(1, 1): "=SUM(OFFSET(B1,0,0,1,1))", (1, 2): "=A1+1", (1, 3): "=A1+1"},
}


@pytest.mark.parametrize("cycle", CYCLES.values(), ids=CYCLES.keys())
@pytest.mark.parametrize("road", ROADS)
def test_a_cycle_through_offset_or_indirect_is_ref_at_once_on_every_road(road, cycle, tmp_path):
    openpyxl = pytest.importorskip("openpyxl")
    vm = morvane.Vm()
    store(vm, road, cycle)
    # A save right after the stores writes the errors, too.
    vm.save_workbook(tmp_path / "book.xlsx")
    sheet = openpyxl.load_workbook(tmp_path / "book.xlsx")["Sheet1"]
    assert [sheet.cell(1, c).value for c in (1, 2, 3)] == ["#REF!"] * 3
    assert [vm.get_cell(1, c) for c in (1, 2, 3)] == [REF] * 3


@pytest.mark.parametrize("read_first", [False, True])
@pytest.mark.parametrize("road", ROADS)
def test_breaking_a_dynamic_cycle_computes_its_whole_chain(road, read_first, tmp_path):
    vm = morvane.Vm()
    store(vm, road, CYCLES["offset"])
    vm.set_cell_formula(1, 4, "=C1*10")
    if read_first:
        assert vm.get_cell(1, 1) == REF
    store(vm, road, {(1, 2): "=5"})
    assert [vm.get_cell(1, c) for c in (1, 2, 3, 4)] == [5, 5, 6, 60]
    vm.save_workbook(tmp_path / "book.ods")
    assert morvane.load_workbook(tmp_path / "book.ods").cells() == {(1, 1): 5, (1, 2): 5, (1, 3): 6, (1, 4): 60}


def test_an_offset_read_across_a_row_delete_and_insert_is_current():
    # After the rows move, D3 reads A2:B2 through OFFSET, whose formulas
    # now read a deleted row: computed before them, D3 held 0.
    vm = morvane.Vm()
    vm.run('Sub M()\n'
           '    Cells(4, 4).Formula = "=SUM(OFFSET(A2,0,0,2,2))"\n'
           '    Range("A3:B3").Formula = "=OFFSET(E1,0,0)+1"\n'
           '    Rows(1).Delete\n'
           '    y = Range("D3").Value\n'
           '    Rows(1).Insert\n'
           '    z = Range("D4").Value\n'
           'End Sub', "M")
    # OFFSET of the deleted E1 is #REF!, and so is every sum over it.
    value = morvane.ExcelError("#REF!")
    assert (vm.variables()["y"], vm.variables()["z"]) == (value, value)
    assert vm.cells() == {(4, 4): value, (3, 1): value, (3, 2): value}


# ---------------------------------------------------------------- random sequences

ROWS, COLS = 4, 4
FORMULAS = [
    "=A1+1", "=B2*2", "=SUM(A1:B2)", "=SUM(C1:C4)+1", "=A3+D1", "=D4-C2", "=B1+B3",
    "=SUM(OFFSET(B1,0,0,1,1))", "=OFFSET(A1,1,1)", "=OFFSET(C3,-1,0)+1", "=SUM(OFFSET(A2,0,0,2,2))",
    "=OFFSET(A1,B4,0)+1", "=SUM(OFFSET(D1,0,0,A4+1,1))",
    '=INDIRECT("B1")+1', '=INDIRECT("A"&2)*3', '=SUM(INDIRECT("C1:D2"))', '=INDIRECT("D"&(C4+1))',
    "=RAND()*0+A2", "=NOW()*0+C1", "=RANDBETWEEN(1,1)+B3",
]
# Most formulas that run through a macro at once.
MACRO_STATEMENTS = 3


def cell(rng):
    return rng.randint(1, ROWS), rng.randint(1, COLS)


def vba_text(text):
    return '"' + text.replace('"', '""') + '"'


# A macro statement at a cell (r, c), by kind; formulas come twice as often.
MACRO_STATEMENTS_AT = [
    lambda rng, r, c: f"Cells({r}, {c}).Value = {rng.randint(0, 3)}",
    lambda rng, r, c: f"Range(\"A{r}:B{r}\").Formula = {vba_text(rng.choice(FORMULAS))}",
    lambda rng, r, c: f"Cells({r}, {c}).ClearContents",
    lambda rng, r, c: f"Rows({r}).Delete",
    lambda rng, r, c: f"Rows({r}).Insert",
    lambda rng, r, c: f"x = Cells({r}, {c}).Value",
    lambda rng, r, c: f"Cells({r}, {c}).Formula = {vba_text(rng.choice(FORMULAS))}",
    lambda rng, r, c: f"Cells({r}, {c}).Formula = {vba_text(rng.choice(FORMULAS))}",
]


def macro_statement(rng):
    r, c = cell(rng)
    return rng.choice(MACRO_STATEMENTS_AT)(rng, r, c)


def python_edit(rng, vm):
    kind = rng.randrange(5)
    r, c = cell(rng)
    if kind == 0:
        vm.set_cell(r, c, rng.randint(0, 3))
        return f"set_cell({r}, {c})"
    if kind == 1:
        vm.get_cell(r, c)
        return f"get_cell({r}, {c})"
    if kind == 2:
        batch = {cell(rng): rng.choice(FORMULAS) for _ in range(rng.randint(1, 3))}
        vm.set_cell_formula_batch(batch)
        return f"set_cell_formula_batch({batch})"
    text = rng.choice(FORMULAS)
    vm.set_cell_formula(r, c, text)
    return f"set_cell_formula({r}, {c}, {text!r})"


def macro_edit(rng, vm):
    lines = [macro_statement(rng) for _ in range(rng.randint(1, MACRO_STATEMENTS))]
    vm.run("Sub M()\n" + "\n".join(lines) + "\nEnd Sub", "M")
    return " / ".join(lines)


DUMP = """
Sub Dump()
    Dim r As Long, c As Long, s As String
    For r = 1 To {rows}
        For c = 1 To {cols}
            If Left(Cells(r, c).Formula, 1) = "=" Then s = s & r & "," & c & "," & Cells(r, c).Formula & vbLf
        Next c
    Next r
    out = s
End Sub
"""


def contents(vm):
    """The formula texts and the values of the active sheet."""
    cells = vm.cells()
    rows = max([r for r, _ in cells] + [ROWS])
    vm.run(DUMP.format(rows=rows, cols=COLS), "Dump")
    formulas = {}
    for line in vm.variables()["out"].splitlines():
        r, c, text = line.split(",", 2)
        formulas[(int(r), int(c))] = text
    return formulas, cells


def fresh_copy(formulas, cells):
    """The same contents in a new workbook, recalculated in full."""
    vm = morvane.Vm()
    for pos, value in cells.items():
        if pos not in formulas:
            vm.set_cell(*pos, value)
    vm.set_cell_formula_batch(formulas)
    vm.recalculate()
    return vm.cells()


SEQUENCES = 20 if SANITIZED else 60
STEPS = 12


@pytest.mark.parametrize("roads", ["python", "macro", "both"])
def test_random_edit_sequences_match_a_full_recalculation(roads):
    for seed in range(SEQUENCES):
        rng = random.Random(f"{roads}-{seed}")
        vm = morvane.Vm()
        done = []
        for _ in range(STEPS):
            macro = roads == "macro" or (roads == "both" and rng.random() < 0.5)
            try:
                done.append(macro_edit(rng, vm) if macro else python_edit(rng, vm))
            except RuntimeError as e:
                # A row inserted with cells at the last row, say: the run
                # stops with the workbook as the statements before left it.
                done.append(f"failed: {e}")
            formulas, cells = contents(vm)
            want = fresh_copy(formulas, cells)
            assert cells == want, f"seed {roads}-{seed} after:\n" + "\n".join(done)
        # And with the workbook's own full recalculation.
        vm.recalculate()
        assert vm.cells() == cells, f"seed {roads}-{seed} recalculated after:\n" + "\n".join(done)
