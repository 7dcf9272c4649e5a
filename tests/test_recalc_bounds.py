"""What a workbook's formulas keep: cycles through cells found while running
(OFFSET, INDIRECT) and the bound on the list elements its cells keep in all."""
import os
import subprocess
import sys
import textwrap

import pytest

import morvane
from vmhelp import SANITIZED

REF = morvane.ExcelError("#REF!")
VALUE = morvane.ExcelError("#VALUE!")
KEPT = ("Formula builds too many array elements; the workbook's cells keep at most 20,000,000 in all "
        "(a text counts one for every 64 bytes)")


def in_child(body, limit_gib=3, timeout=300):
    """Runs `body` (Python, with morvane imported) in a child process whose
    address space is bounded; returns what it printed."""
    probe = "import resource, morvane\n"
    if not SANITIZED:  # the sanitizers reserve address space past any limit
        probe += f"resource.setrlimit(resource.RLIMIT_AS, ({limit_gib} << 30, resource.RLIM_INFINITY))\n"
    probe += textwrap.dedent(body)
    done = subprocess.run([sys.executable, "-c", probe], capture_output=True, text=True,
                          timeout=timeout * (10 if SANITIZED else 1),
                          env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)})
    assert done.returncode == 0, done.stderr[-3000:]
    return done.stdout.split()


def test_offset_reading_its_own_cell_is_a_cycle_and_the_workbook_stays_usable(tmp_path):
    path = tmp_path / "book.xlsx"
    out = in_child(f"""
        vm = morvane.Vm()
        vm.run('Sub M()\\nRange("B3:F7").Formula = "=OFFSET(A1,1,1,2,2)"\\nRange("H1").Formula = "=A1*2"\\nEnd Sub', "M")
        # Every edit used to nest each cell's list one level deeper.
        for n in range(40):
            vm.set_cell(1, 1, n)
        print(all(vm.get_cell(r, c) == morvane.ExcelError("#REF!") for r in range(3, 8) for c in range(2, 7)))
        print(vm.get_cell(1, 8), len(vm.get_sheet("Sheet1")))
        vm.save_workbook({str(path)!r})
        print(morvane.load_workbook({str(path)!r}).get_cell(1, 8))
    """)
    assert out == ["True", "78", "27", "78"]


C1 = (1, 3)


@pytest.mark.parametrize("formulas, want", [
    # Itself, by OFFSET and by INDIRECT, alone or inside IFERROR.
    ({(2, 2): "=OFFSET(A1,1,1)"}, {(2, 2): REF}),
    ({(2, 2): "=SUM(OFFSET(A1,0,0,3,3))"}, {(2, 2): REF}),
    ({(2, 2): '=IFERROR(INDIRECT("B"&ROW()),0)'}, {(2, 2): REF}),
    # Through another cell, named or found while running.
    ({(1, 1): '=INDIRECT("B1")', (1, 2): "=A1+1"}, {(1, 1): REF, (1, 2): REF}),
    ({(1, 1): "=OFFSET(B1,0,0,1,2)", (1, 2): "=OFFSET(A1,0,0)"}, {(1, 1): REF, (1, 2): REF}),
    # Found while running but no cycle: values as computed.
    ({(1, 1): "=5", (1, 2): "=OFFSET(A1,0,0)*2", (1, 3): '=INDIRECT("B1")+1'}, {(1, 2): 10, C1: 11}),
])
def test_cycles_found_while_running_give_ref_in_each_cell(formulas, want):
    vm = morvane.Vm()
    vm.set_cell(5, 5, 1)
    for (r, c), text in formulas.items():
        vm.set_cell_formula(r, c, text)
    for n in range(3):
        vm.set_cell(5, 5, n)
        assert {pos: vm.get_cell(*pos) for pos in want} == want
    vm.recalculate()
    assert {pos: vm.get_cell(*pos) for pos in want} == want


def test_a_cycle_through_indirect_ends_when_the_address_changes():
    vm = morvane.Vm()
    vm.set_cell(1, 1, 4)
    vm.set_cell(1, 3, "B1")
    vm.set_cell_formula(1, 2, "=INDIRECT(C1)")
    assert vm.get_cell(1, 2) == REF
    vm.set_cell(1, 3, "A1")
    assert vm.get_cell(1, 2) == 4


def test_lists_kept_in_all_are_bounded_and_counted_exactly():
    out = in_child("""
        vm = morvane.Vm()
        def store(row, text="=SEQUENCE(999999)"):
            try:
                vm.set_cell_formula(row, 1, text)
                return "ok"
            except ValueError as e:
                return str(e)
        outcomes = [store(r) for r in range(1, 61)]
        print(outcomes.count("ok"), set(outcomes[20:]) == {outcomes[20]})
        print(repr(outcomes[20]).replace(" ", "_"))
        print(len(vm.get_cell(20, 1)), vm.get_cell(21, 1))
        # What is cleared, overwritten, deleted or shifted leaves the count.
        vm.run('Sub M()\\nRange("A1:A2").ClearContents\\nRange("A3").Value = 1\\nRows(4).Delete\\nEnd Sub', "M")
        print([store(r) for r in (30, 31, 32, 33, 34)].count("ok"))
        # Overwriting a formula by another of the same size fits in its room.
        print(store(5, "=SEQUENCE(999999,1,2)"))
        vm.run('Sub M()\\nRows(1).Insert\\nColumns(1).Insert\\nCalculate\\nEnd Sub', "M")
        vm.recalculate()
        print(sum(isinstance(v, list) for v in vm.get_sheet("Sheet1").values()))
    """)
    assert out[:2] == ["20", "True"]
    assert out[2] == repr(KEPT).replace(" ", "_")
    assert out[3:5] == ["999999", "None"]
    assert out[5:] == ["4", "ok", "20"]


def test_a_whole_column_of_list_formulas_stops_with_the_message():
    out = in_child("""
        vm = morvane.Vm()
        vm.set_cell(2, 6, 3)
        try:
            vm.run('Sub M()\\nRange("Z1").Value = "kept"\\nColumns(1).Formula = "=-F2:J13"\\nEnd Sub', "M")
        except RuntimeError as e:
            print(repr(str(e)).replace(" ", "_"))
        print(vm.get_cell(1, 26), vm.get_cell(1, 1)[0])
        sheet = vm.get_sheet("Sheet1")
        print(sum(isinstance(v, list) for v in sheet.values()) * 60 <= 20_000_000)
    """, limit_gib=4, timeout=600)
    assert KEPT.split(";")[0].replace(" ", "_") in out[0]
    assert out[1:] == ["kept", "-3", "True"]


def test_a_recalculation_past_the_bound_reports_it_once_and_keeps_the_rest():
    out = in_child("""
        vm = morvane.Vm()
        vm.set_cell(1, 2, 1)
        for r in range(1, 19):
            vm.set_cell_formula(r, 1, "=SEQUENCE(999999)")
        for r in range(1, 4):
            vm.set_cell_formula(r, 3, "=SEQUENCE($B$1)")
        vm.set_cell(1, 2, 999_999)
        try:
            vm.get_cell(1, 1)
            print("no-failure")
        except RuntimeError as e:
            print(repr(str(e)).replace(" ", "_"))
        values = [vm.get_cell(r, 3) for r in range(1, 4)]
        print(sorted(str(len(v)) if isinstance(v, list) else str(v) for v in values) == ["#VALUE!", "999999", "999999"],
              len(vm.get_cell(18, 1)))
        vm.set_cell(1, 2, 2)
        print([len(vm.get_cell(r, 3)) for r in range(1, 4)])
    """)
    assert out[0] == repr(KEPT).replace(" ", "_")
    assert out[1:3] == ["True", "999999"]
    assert "".join(out[3:]) == "[2,2,2]"


def test_a_formula_past_the_sheet_edge_is_refused_at_once():
    # A seed of the formula fuzzer that once ran its 10 s out: evaluated
    # directly it walked a range past the last column.
    out = in_child("""
        import time
        vm = morvane.Vm()
        start = time.monotonic()
        try:
            vm.set_cell_formula(10, 10, '=DCOUNTA(A1:DERTEC5,"x",A1:C6)')
        except ValueError:
            print("refused")
        print(time.monotonic() - start < 1)
    """, timeout=60)
    assert out == ["refused", "True"]


# Cells found while running, alone or beside a value that changes on its own.
@pytest.mark.parametrize("formula", ['=INDIRECT(""C25"")', "=OFFSET($C$25,0,0)+RAND()*0"])
def test_a_row_of_dynamic_formulas_costs_each_once_and_follows_its_target(formula):
    out = in_child(f"""
        import time
        vm = morvane.Vm()
        start = time.monotonic()
        vm.run('Sub M()\\nRange("A1:XFD1").Formula = "{formula}"\\nEnd Sub', "M")
        # Each stored formula used to compute every one before it again.
        print(time.monotonic() - start < 30)
        vm.set_cell(25, 3, 7)
        print(vm.get_cell(1, 16384) == vm.get_cell(1, 1) == 7)
        vm.set_cell_formula(25, 3, "=5")
        print(vm.get_cell(1, 16384) == vm.get_cell(1, 2) == 5)
    """, timeout=120)
    assert out == ["True", "True", "True"]


def test_filling_a_column_with_dynamic_formulas_takes_linear_time():
    # Each store used to look at every dynamic formula stored before it:
    # 100,000 cells of RAND took over a minute, a whole column never ended.
    # The chain reads the cell below, filled after it: it is brought up to date at the end.
    out = in_child("""
        vm = morvane.Vm()
        vm.run('Sub M()\\nRange("H5").Value = 3\\nRange("A1:A100000").Formula = "=RAND()"\\n'
               'Range("B1:B100000").Formula = "=INDIRECT(""H5"")"\\n'
               'Range("C1:C100000").Formula = "=INDIRECT(""C""&ROW()+1)+1"\\nEnd Sub', "M")
        print(0 <= vm.get_cell(1, 1) < 1, vm.get_cell(1, 2), vm.get_cell(1, 3), vm.get_cell(99999, 3))
    """, timeout=30)
    assert out == ["True", "3", "100000", "2"]
