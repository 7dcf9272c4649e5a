"""Formula storage and recalculation on the "nested SUM" workbook, and
automatic calculation inside a macro loop.

10,000 rows; columns A to C hold random numbers, D = SUM(A<r>,A<r>,B<r>:C<r>,10)
and E to Z each SUM(A<r>:<previous column><r>): 230,000 formulas. Times
set_cell_formula_batch of all formulas and one recalculate() separately.

Then a macro loop of 100,000 passes writes an input cell (AB1) and reads the
end of a chain of 10 formulas that depends on it (AB2 = AB1+1, ..., AB11),
once on a sheet that also holds the 230,000 formulas, which do not depend on
it, and once without them. Automatic calculation recomputes only what the
write reaches, so the ratio of the two stays near 1 (the goal is within 3).

When LibreOffice is installed (soffice on PATH, with its Python bridge in
/usr/bin/python3), the same cells are built in a headless Calc document and
its calculateAll() is timed beside one recalculate() (best of a few each);
otherwise that column is skipped.

Run: PYTHONPATH=build/dev .venv/bin/python bench/bench_recalc.py [rows] [passes]
"""
import json
import random
import sys
import time

import morvane
import office


def col_name(c):
    return chr(ord("A") + c - 1)


def nested_sum_formulas(rows):
    formulas = {}
    for r in range(1, rows + 1):
        formulas[(r, 4)] = f"=SUM(A{r},A{r},B{r}:C{r},10)"
        for c in range(5, 27):
            formulas[(r, c)] = f"=SUM(A{r}:{col_name(c - 1)}{r})"
    return formulas


def nested_sum_vm(rows):
    rng = random.Random(7)
    vm = morvane.Vm()
    for r in range(1, rows + 1):
        for c in range(1, 4):
            vm.set_cell(r, c, rng.random() * 100)
    return vm


LOOP = """
Sub Loop()
    Dim i As Long, x As Variant
    For i = 1 To {passes}
        Range("AB1").Value = i
        x = Range("AB11").Value
    Next i
    Range("AC1").Value = x
End Sub
"""


def macro_loop_seconds(vm, passes):
    """Seconds of `passes` write-then-read passes over a chain of 10 formulas."""
    vm.set_cell(1, 28, 0)
    for r in range(2, 12):
        vm.set_cell_formula(r, 28, f"=AB{r - 1}+1")
    t0 = time.perf_counter()
    vm.run(LOOP.format(passes=passes), "Loop")
    elapsed = time.perf_counter() - t0
    assert vm.get_cell(1, 29) == passes + 10, vm.get_cell(1, 29)
    return elapsed


REPEAT = 5

# Run under the system python3, which has LibreOffice's UNO bridge: starts a
# private headless soffice, builds the workbook with the same numbers and
# formulas (the API writes ";" between arguments), and prints the best time
# of calculateAll() and the last formula's value as JSON.
LIBREOFFICE = r"""
import json, random
rows, repeat = int(sys.argv[1]), int(sys.argv[2])
desktop, hidden = open_office()
try:
    doc = desktop.loadComponentFromURL("private:factory/scalc", "_blank", 0, (hidden,))
    sheet = doc.Sheets.getByIndex(0)
    rng = random.Random(7)
    data = tuple(tuple(rng.random() * 100 for _ in range(3)) for _ in range(rows))
    sheet.getCellRangeByName("A1:C%d" % rows).setDataArray(data)
    col = lambda c: chr(ord("A") + c - 1)
    formulas = tuple(tuple(["=SUM(A%d;A%d;B%d:C%d;10)" % (r, r, r, r)] +
                           ["=SUM(A%d:%s%d)" % (r, col(c - 1), r) for c in range(5, 27)])
                     for r in range(1, rows + 1))
    sheet.getCellRangeByName("D1:Z%d" % rows).setFormulaArray(formulas)
    best = float("inf")
    for _ in range(repeat):
        t0 = time.perf_counter()
        doc.calculateAll()
        best = min(best, time.perf_counter() - t0)
    print(json.dumps({"seconds": best, "last": sheet.getCellRangeByName("Z%d" % rows).getValue()}))
    doc.close(True)
finally:
    close_office(desktop)
"""


def libreoffice_seconds(rows):
    """Best seconds of LibreOffice's calculateAll() on the same cells, and
    the value of the last formula; None when LibreOffice is not installed."""
    if not office.ready():
        return None
    done = office.run(LIBREOFFICE, rows, REPEAT)
    if done.returncode != 0:
        print(f"LibreOffice run failed, skipped:\n{done.stderr}", file=sys.stderr)
        return None
    got = json.loads(done.stdout.strip().splitlines()[-1])
    return got["seconds"], got["last"]


def main():
    rows = int(sys.argv[1]) if len(sys.argv) > 1 else 10_000
    passes = int(sys.argv[2]) if len(sys.argv) > 2 else 100_000
    vm = nested_sum_vm(rows)
    formulas = nested_sum_formulas(rows)
    t0 = time.perf_counter()
    vm.set_cell_formula_batch(formulas)
    t1 = time.perf_counter()
    vm.recalculate()
    t2 = time.perf_counter()
    vm.recalculate()
    t3 = time.perf_counter()
    best = t3 - t2
    for _ in range(REPEAT - 1):
        t = time.perf_counter()
        vm.recalculate()
        best = min(best, time.perf_counter() - t)
    print(f"formulas: {len(formulas)}")
    print(f"set_cell_formula_batch: {t1 - t0:.3f} s")
    print(f"recalculate (first):    {t2 - t1:.3f} s")
    print(f"recalculate (again):    {t3 - t2:.3f} s")
    print(f"recalculate (best of {REPEAT}): {best:.3f} s")
    peer = libreoffice_seconds(rows)
    if peer is None:
        print("LibreOffice calculateAll(): skipped (soffice or its Python bridge not found)")
    else:
        seconds, last = peer
        ours = vm.get_cell(rows, 26)
        if abs(last - ours) > 1e-9 * abs(ours):
            sys.exit(f"LibreOffice's last formula gives {last!r}, morvane's {ours!r}")
        print(f"LibreOffice calculateAll() (best of {REPEAT}): {seconds:.3f} s")
        print(f"  ratio recalculate (best) / calculateAll: {best / seconds:.2f}")
        print(f"  ratio recalculate (first) / calculateAll: {(t2 - t1) / seconds:.2f}")

    crowded = macro_loop_seconds(vm, passes)
    alone = macro_loop_seconds(morvane.Vm(), passes)
    print(f"macro loop, {passes} passes over a 10-formula chain:")
    print(f"  beside {len(formulas)} other formulas: {crowded / passes * 1e6:.2f} us per pass")
    print(f"  on an otherwise empty sheet:      {alone / passes * 1e6:.2f} us per pass")
    print(f"  ratio (goal: within 3): {crowded / alone:.2f}")


if __name__ == "__main__":
    main()
