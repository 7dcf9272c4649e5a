"""The commonest macro idioms and per-row look-ups on sheets of thousands of
rows, each at two sizes beside the unit: a macro loop writing 1,000,000 cells
(`Cells(i, 1).Value = i`), timed in the same run.

Each case is a named row of CASES: a macro that sets the sheet up (not
timed), the macro timed with the first read of a cell after it, the two
sizes and the target, as a ratio to the unit at the larger size. The report gives each ratio and how the time
grew between the sizes beside n log n.

Run: PYTHONPATH=build/dev .venv/bin/python bench/bench_scale.py [case-name-part ...]
"""
import math
import sys
import time

import morvane

UNIT = """
Sub Main()
    Dim i As Long
    For i = 1 To 1000000
        Cells(i, 1).Value = i
    Next i
End Sub
"""

APPEND = """
Sub Main()
    Dim i As Long, r As Long
    For i = 1 To {n}
        r = Cells(Rows.Count, 1).End(xlUp).Row + 1
        Cells(r, 1).Value = i
    Next i
End Sub
"""

TABLE = """
Sub Main()
    Range("A1:E{n}").Value = 1
    Dim i As Long
    For i = 1 To {n}
        Cells(i, 1).Value = i
    Next i
End Sub
"""

DELETE_EVERY_7TH = """
Sub Main()
    Dim i As Long
    For i = {n} To 1 Step -1
        If Cells(i, 1).Value Mod 7 = 0 Then Rows(i).Delete
    Next i
End Sub
"""

INSERT_AT_2 = """
Sub Main()
    Dim i As Long
    For i = 1 To {n} \\ 10
        Rows(2).Insert
    Next i
End Sub
"""

FORMULAS = """
Sub Main()
    Dim i As Long
    For i = 1 To {n}
        Cells(i, 1).Value = i
    Next i
    Range("B1:B{n}").Formula = "=A1*2"
    Range("C1").Formula = "=SUM(B1:B{n})"
End Sub
"""

KEYS = """
Sub Main()
    Dim i As Long
    For i = 1 To {{n}}
        Cells(i, 1).Value = {key}
    Next i
End Sub
"""

# A column of formulas over column A stored one by one, then everything
# computed again: entry and recalculation.
PER_ROW = """
Sub Main()
    Dim i As Long
    For i = 1 To {{n}}
        Cells(i, 2).Formula = "={head}A" & i & "{tail}"
    Next i
    Application.Calculate
End Sub
"""

LIFTED = """
Sub Main()
    Dim i As Long
    For i = 1 To {n}
        Cells(i, 1).Value = i * 2
        Cells(i, 2).Value = i * 3
    Next i
End Sub
"""

LIFTED_MATCH = """
Sub Main()
    Range("D1").Formula = "=SUMPRODUCT(--ISNUMBER(MATCH(A1:A{n},B1:B{n},0)))"
End Sub
"""


def check_appended(vm, n):
    assert vm.get_cell(n + 1, 1) == n and vm.get_cell(n + 2, 1) is None


def check_deleted(vm, n):
    kept = n - n // 7
    assert vm.get_cell(kept, 1) == n - (1 if n % 7 == 0 else 0) and vm.get_cell(kept + 1, 1) is None


def check_inserted(vm, n):
    assert vm.get_cell(2 + n // 10, 1) == 2 and vm.get_cell(2, 1) is None


def check_formulas(vm, n):
    check_deleted(vm, n)
    kept = [i for i in range(1, n + 1) if i % 7]
    assert vm.get_cell(1, 3) == 2 * sum(kept), (vm.get_cell(1, 3), 2 * sum(kept))


def check_countif(vm, n):
    assert vm.get_cell(n, 2) == sum(1 for i in range(1, n + 1) if i % 50 == n % 50)


def check_match(vm, n):
    assert vm.get_cell(n, 2) == n and vm.get_cell(1, 2) == 1


def check_lifted(vm, n):
    assert vm.get_cell(1, 4) == len(set(range(2, 2 * n + 1, 2)) & set(range(3, 3 * n + 1, 3)))


# (name, set-up macro, timed macro, check, sizes, target ratio at the larger size)
CASES = [
    ("append one row at a time with End(xlUp)", "", APPEND, check_appended, (20_000, 100_000), 2),
    ("delete every 7th row of 5 columns, bottom-up", TABLE, DELETE_EVERY_7TH, check_deleted, (30_000, 100_000), 10),
    ("insert a row at row 2, n/10 times", TABLE.replace("A1:E", "A1:A"), INSERT_AT_2, check_inserted,
     (5_000, 20_000), 2),
    ("per-row formulas and a SUM, then delete every 7th row", FORMULAS, DELETE_EVERY_7TH, check_formulas,
     (5_000, 20_000), 5),
    ("a column of COUNTIF($A$1:$A$n,A<r>), 50 distinct keys", KEYS.format(key="i Mod 50"),
     PER_ROW.format(head="COUNTIF($A$1:$A${n},", tail=")"), check_countif, (5_000, 20_000), 2),
    ("a column of MATCH(A<r>,$A$1:$A$n,0), distinct keys", KEYS.format(key="i"),
     PER_ROW.format(head="MATCH(", tail=",$A$1:$A${n},0)"), check_match, (5_000, 20_000), 2),
    ("a lifted MATCH of n keys into n rows", LIFTED, LIFTED_MATCH, check_lifted, (20_000, 100_000), 5),
]


def run_case(setup, timed, check, n):
    vm = morvane.Vm()
    if setup:
        vm.run(setup.format(n=n), "Main")
    t0 = time.perf_counter()
    vm.run(timed.format(n=n), "Main")
    # A first read after the macro: work left for later (formula texts that
    # follow shifts, values to compute) is paid here and timed with it.
    vm.get_cell(1, 3)
    elapsed = time.perf_counter() - t0
    check(vm, n)
    return elapsed


def unit_seconds():
    vm = morvane.Vm()
    t0 = time.perf_counter()
    vm.run(UNIT, "Main")
    return time.perf_counter() - t0


def main():
    wanted = [a.lower() for a in sys.argv[1:]]
    unit = min(unit_seconds() for _ in range(3))
    print(f"unit: 1,000,000 cells written in a loop: {unit:.3f} s")
    print(f"{'case':58} {'n':>8} {'ratio':>8} {'target':>7}  growth (n log n)")
    for name, setup, timed, check, sizes, target in CASES:
        if wanted and not any(w in name.lower() for w in wanted):
            continue
        small, large = sizes
        t_small = run_case(setup, timed, check, small)
        t_large = run_case(setup, timed, check, large)
        nlogn = (large * math.log(large)) / (small * math.log(small))
        print(f"{name:58} {small:>8,} {t_small / unit:>8.2f}")
        verdict = "ok" if t_large / unit <= target else "OVER"
        print(f"{'':58} {large:>8,} {t_large / unit:>8.2f} {target:>7}  "
              f"x{t_large / t_small:.1f} ({nlogn:.1f}) {verdict}")


if __name__ == "__main__":
    main()
