"""The commonest macro idioms and per-row look-ups on sheets of thousands of
rows, each at two sizes beside the unit: a macro loop writing 1,000,000 cells
(`Cells(i, 1).Value = i`), timed in the same run.

Each case is a named row of CASES: a macro that sets the sheet up (not
timed), the macro timed with the first read of a cell after it, the two
sizes and the target, as a ratio to the unit at the larger size. The report gives each ratio and how the time
grew between the sizes beside n log n.

A case whose larger size would take more than a few minutes at the growth
it showed from the smaller is reported as skipped rather than run.

Four formula columns also run in LibreOffice when `soffice` and its Python
bridge (python3-uno, under /usr/bin/python3) are installed: the same cells
written as .xlsx, the first value changed, and computed again there by
`calculateAll` with automatic calculation off (the best of three runs),
beside morvane's `recalculate()` of the same cells with the same value
changed, read through a cell summing the column. --no-lo leaves that out.

Run: PYTHONPATH=build/dev .venv/bin/python bench/bench_scale.py [--no-lo] [case-name-part ...]
"""
import math
import os
import sys
import tempfile
import time

import morvane
import office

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

# Values in column D (and keys in A), then a formula per row entered one by
# one, then everything computed again.
VALUES_D = """
Sub Main()
    Dim i As Long
    For i = 1 To {n}
        Cells(i, 1).Value = i Mod 50
        Cells(i, 3).Value = i Mod 7
        Cells(i, 4).Value = i
    Next i
End Sub
"""

PER_ROW_E = """
Sub Main()
    Dim i As Long
    For i = 1 To {{n}}
        Cells(i, 5).Formula = "{formula}"
    Next i
    Application.Calculate
End Sub
"""

APPEND_DOWN = """
Sub Main()
    Range("A1").Value = 0
    Dim i As Long, r As Long
    For i = 1 To {n}
        If IsEmpty(Range("A2").Value) Then r = 2 Else r = Range("A1").End(xlDown).Row + 1
        Cells(r, 1).Value = i
    Next i
End Sub
"""

APPEND_USED = """
Sub Main()
    Range("A1").Value = 0
    Dim i As Long, r As Long
    For i = 1 To {n}
        r = ActiveSheet.UsedRange.Rows.Count + 1
        Cells(r, 1).Value = i
    Next i
End Sub
"""

WIDE = """
Sub Main()
    Range("A1:CV{n}").Value = 1
    Range("A1:CV1").Formula = "=COLUMN()"
    Range("A1:CV1").Value = Range("A1:CV1").Value
End Sub
"""

DELETE_EVERY_OTHER_COLUMN = """
Sub Main()
    Dim j As Long
    For j = 100 To 1 Step -2
        Columns(j).Delete
    Next j
End Sub
"""

ROWS_TABLE = """
Sub Main()
    Sheets.Add After:=Sheets(Sheets.Count)
    ActiveSheet.Name = "Out"
    Sheets(1).Activate
    Dim i As Long
    For i = 1 To {n}
        Cells(i, 1).Value = i
        Cells(i, 2).Value = i Mod 3
        Cells(i, 3).Value = "x"
    Next i
End Sub
"""

COPY_AND_CLEAR_ROWS = """
Sub Main()
    Dim i As Long, k As Long
    k = 1
    For i = 1 To {n}
        If Cells(i, 2).Value = 0 Then
            Rows(i).Copy Destination:=Sheets("Out").Rows(k)
            k = k + 1
            Rows(i).ClearContents
        End If
    Next i
End Sub
"""

DELETE_AND_READ_TOTAL = """
Sub Main()
    Dim i As Long, t As Double
    For i = {n} To 2 Step -7
        Rows(i).Delete
        t = Range("C1").Value
    Next i
End Sub
"""

BAND_TABLE = """
Sub Main()
    Dim i As Long
    For i = 1 To {n}
        Cells(i, 1).Value = i
        Cells(i, 2).Value = i Mod 5
    Next i
    Range("D1:D{n}").Formula = "=A1*2"
End Sub
"""

DELETE_BANDS_READING = """
Sub Main()
    Dim i As Long, t As Double
    For i = {n} To 1 Step -10
        t = Range("D1").Value
        Range("A" & i & ":B" & i).Delete Shift:=xlUp
    Next i
End Sub
"""

DELETE_WHILE = """
Sub Main()
    Dim i As Long
    i = 1
    Do While i <= Cells(Rows.Count, 1).End(xlUp).Row
        If Cells(i, 2).Value = 0 Then
            Rows(i).Delete
        Else
            i = i + 1
        End If
    Loop
End Sub
"""


def python_entry(vm, n):
    """Values and formulas entered from Python row by row, alternating."""
    for r in range(1, n + 1):
        vm.set_cell(r, 1, r % 50)
        vm.set_cell_formula(r, 2, f"=COUNTIF($A$1:$A${n},A{r})")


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


def check_column(col, expected):
    def check(vm, n):
        got = vm.get_cell(n, col)
        want = expected(n)
        assert abs(got - want) <= 1e-9 * max(1, abs(want)), (got, want)
    return check


def check_appended_down(vm, n):
    assert vm.get_cell(n + 1, 1) == n and vm.get_cell(n + 2, 1) is None


def check_columns_deleted(vm, n):
    assert vm.get_cell(1, 1) == 1 and vm.get_cell(1, 50) == 99 and vm.get_cell(n, 51) is None


def check_rows_copied(vm, n):
    copied = n // 3
    assert vm.get_sheet("Out")[(copied, 1)] == 3 * copied
    assert vm.get_cell(3, 1) is None and vm.get_cell(2, 1) == 2


def check_total_after_deletes(vm, n):
    kept = [i for i in range(1, n + 1) if not (i >= 2 and (n - i) % 7 == 0)]
    assert vm.get_cell(1, 3) == 2 * sum(kept), (vm.get_cell(1, 3), 2 * sum(kept))


def check_bands(vm, n):
    kept = [i for i in range(1, n + 1) if (n - i) % 10]
    assert vm.get_cell(1, 1) == kept[0] and vm.get_cell(len(kept), 1) == kept[-1]
    assert vm.get_cell(len(kept) + 1, 1) is None


def check_deleted_while(vm, n):
    kept = [i for i in range(1, n + 1) if i % 5]
    assert vm.get_cell(len(kept), 1) == kept[-1] and vm.get_cell(len(kept) + 1, 1) is None


def check_python_entry(vm, n):
    assert vm.get_cell(n, 2) == sum(1 for i in range(1, n + 1) if i % 50 == n % 50)


def share(n):
    return n / (n * (n + 1) / 2)


def sumifs(n):
    return sum(i for i in range(1, n + 1) if i % 50 == n % 50 and i % 7 == n % 7)


def countifs(n):
    return sum(1 for i in range(1, n + 1) if i % 50 == n % 50 and i % 7 == n % 7)


def countifs_gt(n):
    return sum(1 for i in range(1, n + 1) if i % 50 == n % 50 and i > n)


def check_lifted(vm, n):
    assert vm.get_cell(1, 4) == len(set(range(2, 2 * n + 1, 2)) & set(range(3, 3 * n + 1, 3)))


# Whole columns, as the formulas write them.
A, C, D = (f"${c}$1:${c}$1048576" for c in "ACD")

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
    ("running total =SUM($D$1:D<r>)", VALUES_D, PER_ROW_E.format(formula='=SUM($D$1:D" & i & ")'),
     check_column(5, lambda n: n * (n + 1) / 2), (10_000, 40_000), 2),
    ("share of a whole-column total =D<r>/SUM($D$1:$D$1048576)", VALUES_D,
     PER_ROW_E.format(formula=f'=D" & i & "/SUM({D})'), check_column(5, share), (10_000, 40_000), 2),
    ("duplicate flag =COUNTIF($A$1:A<r>,A<r>)", VALUES_D,
     PER_ROW_E.format(formula='=COUNTIF($A$1:A" & i & ",A" & i & ")'),
     check_column(5, lambda n: sum(1 for i in range(1, n + 1) if i % 50 == n % 50)), (10_000, 40_000), 2),
    ("SUMIFS with two criteria per row", VALUES_D,
     PER_ROW_E.format(formula=f'=SUMIFS({D},{A},A" & i & ",{C},C" & i & ")'), check_column(5, sumifs),
     (10_000, 40_000), 2),
    ("COUNTIFS with three criteria per row", VALUES_D,
     PER_ROW_E.format(formula=f'=COUNTIFS({A},A" & i & ",{C},C" & i & ",{D},"">0"")'),
     check_column(5, countifs),
     (10_000, 40_000), 2),
    ("AVERAGEIFS with two criteria per row", VALUES_D,
     PER_ROW_E.format(formula=f'=AVERAGEIFS({D},{A},A" & i & ",{C},C" & i & ")'),
     check_column(5, lambda n: sumifs(n) / countifs(n)),
     (10_000, 40_000), 2),
    ("MAXIFS with two criteria per row", VALUES_D,
     PER_ROW_E.format(formula=f'=MAXIFS({D},{A},A" & i & ",{C},C" & i & ")'),
     check_column(5, lambda n: n), (10_000, 40_000), 2),
    ("SUMIF with a sum range over whole columns", VALUES_D,
     PER_ROW_E.format(formula=f'=SUMIF({A},A" & i & ",{D})'),
     check_column(5, lambda n: sum(i for i in range(1, n + 1) if i % 50 == n % 50)), (10_000, 40_000), 2),
    ('COUNTIFS with a ">"&x criterion per row', VALUES_D,
     PER_ROW_E.format(formula=f'=COUNTIFS({A},A" & i & ",{D},"">""&D" & i & ")'),
     check_column(5, countifs_gt), (10_000, 40_000), 3),
    ("append one row at a time with End(xlDown)", "", APPEND_DOWN, check_appended_down, (10_000, 40_000), 1),
    ("append one row at a time with UsedRange.Rows.Count", "", APPEND_USED, check_appended_down,
     (10_000, 40_000), 1),
    ("delete every other column of a 100-column table", WIDE, DELETE_EVERY_OTHER_COLUMN, check_columns_deleted,
     (10_000, 40_000), 3),
    ("Rows(i).Copy to another sheet and Rows(i).ClearContents", ROWS_TABLE, COPY_AND_CLEAR_ROWS, check_rows_copied,
     (10_000, 40_000), 2),
    ("a row deleted in a loop, a total read after each delete", FORMULAS, DELETE_AND_READ_TOTAL, check_total_after_deletes, (10_000, 40_000), 5),
    ("a band deleted in a loop, a formula read before each", BAND_TABLE, DELETE_BANDS_READING, check_bands,
     (10_000, 40_000), 2),
    ("Do While i <= End(xlUp).Row ... Rows(i).Delete", TABLE.replace("A1:E", "A1:B").replace(
        "Cells(i, 1).Value = i", "Cells(i, 1).Value = i\n        Cells(i, 2).Value = i Mod 5"), DELETE_WHILE,
     check_deleted_while, (10_000, 40_000), 2),
    ("from Python, set_cell and set_cell_formula alternating", "", python_entry, check_python_entry,
     (10_000, 40_000), 3),
]

# The formula cases also timed in LibreOffice: (name part, formula in column
# E of row r).
LO_CASES = {
    "running total": "=SUM($D$1:D{r})",
    "share of a whole-column total": "=D{r}/SUM(" + D + ")",
    "duplicate flag": "=COUNTIF($A$1:A{r},A{r})",
    "SUMIFS with two": f"=SUMIFS({D},{A},A{{r}},{C},C{{r}})",
}


def run_case(setup, timed, check, n):
    vm = morvane.Vm()
    if setup:
        vm.run(setup.format(n=n), "Main")
    t0 = time.perf_counter()
    if callable(timed):
        timed(vm, n)
    else:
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


LO_SCRIPT = r"""
path = sys.argv[1]
desktop, hidden = open_office()
try:
    doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(path), "_blank", 0, (hidden,))
    # The first value changed by hand before each run, with automatic
    # calculation off, so that calculateAll has every formula to compute.
    doc.enableAutomaticCalculation(False)
    first = doc.getSheets().getByIndex(0).getCellByPosition(3, 0)
    total = doc.getSheets().getByIndex(0).getCellByPosition(5, 0)
    best = None
    for k in range(3):
        first.setValue(k + 2)
        t0 = time.perf_counter()
        doc.calculateAll()
        t = time.perf_counter() - t0
        best = t if best is None else min(best, t)
    print(total.getValue(), file=sys.stderr)
    print(best)
    doc.close(True)
finally:
    close_office(desktop)
"""


def write_xlsx(path, n, formula):
    """The cells of VALUES_D, `formula` in column E of every row and the
    total of column E in F1, as an .xlsx with formulas (morvane saves
    values)."""
    import zipfile
    from xml.sax.saxutils import escape

    rows = []
    for r in range(1, n + 1):
        cells = (f'<c r="A{r}"><v>{r % 50}</v></c><c r="C{r}"><v>{r % 7}</v></c><c r="D{r}"><v>{r}</v></c>'
                 f'<c r="E{r}"><f>{escape(formula.format(r=r)[1:])}</f></c>')
        if r == 1:
            cells += f"<c r=\"F1\"><f>SUM(E1:E{n})</f></c>"
        rows.append(f'<row r="{r}">{cells}</row>')
    main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
    rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
    pkg = "http://schemas.openxmlformats.org/package/2006/relationships"
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", (
            '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/'
            'content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.'
            'relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/'
            'workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
            '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-'
            'officedocument.spreadsheetml.worksheet+xml"/></Types>'))
        z.writestr("_rels/.rels", f'<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="{pkg}">'
                   f'<Relationship Id="rId1" Type="{rel}/officeDocument" Target="xl/workbook.xml"/></Relationships>')
        z.writestr("xl/workbook.xml", f'<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="{main}" '
                   f'xmlns:r="{rel}"><sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>')
        z.writestr("xl/_rels/workbook.xml.rels", f'<?xml version="1.0" encoding="UTF-8"?><Relationships '
                   f'xmlns="{pkg}"><Relationship Id="rId1" Type="{rel}/worksheet" Target="worksheets/sheet1.xml"/>'
                   '</Relationships>')
        z.writestr("xl/worksheets/sheet1.xml", f'<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="{main}">'
                   f'<sheetData>{"".join(rows)}</sheetData></worksheet>')


def libreoffice_ratio(formula, n, workdir):
    """morvane's recalculate() of the cells beside LibreOffice's calculateAll
    of the same cells in a file, each after the first value changed and the
    best of three; both read the total of the column."""
    vm = morvane.Vm()
    vm.run(VALUES_D.format(n=n), "Main")
    vm.set_cell_formula_batch({(r, 5): formula.format(r=r) for r in range(1, n + 1)})
    vm.set_cell_formula(1, 6, f"=SUM(E1:E{n})")
    ours = math.inf
    for k in range(3):
        vm.set_cell(1, 4, k + 2)
        t0 = time.perf_counter()
        vm.recalculate()
        total = vm.get_cell(1, 6)
        ours = min(ours, time.perf_counter() - t0)
        if ours > 10:
            break
    path = os.path.join(workdir, f"lo_{n}.xlsx")
    write_xlsx(path, n, formula)
    out = office.run(LO_SCRIPT, path)
    theirs = float(out.stdout.strip().splitlines()[-1])
    lo_total = float(out.stderr.strip().splitlines()[-1])
    assert abs(lo_total - total) <= 1e-9 * abs(total), (lo_total, total)
    return ours, theirs


def main():
    args = sys.argv[1:]
    with_lo = "--no-lo" not in args
    wanted = [a.lower() for a in args if a != "--no-lo"]
    unit = min(unit_seconds() for _ in range(3))
    print(f"unit: 1,000,000 cells written in a loop: {unit:.3f} s")
    print(f"{'case':58} {'n':>8} {'ratio':>8} {'target':>7}  growth (n log n)")
    for name, setup, timed, check, sizes, target in CASES:
        if wanted and not any(w in name.lower() for w in wanted):
            continue
        small, large = sizes
        t_small = run_case(setup, timed, check, small)
        nlogn = (large * math.log(large)) / (small * math.log(small))
        print(f"{name:58} {small:>8,} {t_small / unit:>8.2f}", flush=True)
        if t_small * (large / small) ** 2 > 120:
            print(f"{'':58} {large:>8,} {'skipped':>8} {target:>7}  (quadratic growth would take minutes) OVER")
            continue
        t_large = run_case(setup, timed, check, large)
        verdict = "ok" if t_large / unit <= target else "OVER"
        print(f"{'':58} {large:>8,} {t_large / unit:>8.2f} {target:>7}  "
              f"x{t_large / t_small:.1f} ({nlogn:.1f}) {verdict}", flush=True)
    if not with_lo or not office.ready():
        return
    print(f"\n{'recalculation beside LibreOffice (calculateAll)':58} {'n':>8} {'morvane':>8} {'LO':>8} {'ratio':>7}")
    with tempfile.TemporaryDirectory() as workdir:
        for part, formula in LO_CASES.items():
            if wanted and not any(w in part.lower() for w in wanted):
                continue
            for n in (10_000, 40_000):
                ours, theirs = libreoffice_ratio(formula, n, workdir)
                print(f"{formula.format(r='<r>'):58} {n:>8,} {ours:>8.3f} {theirs:>8.3f} {ours / theirs:>7.2f}",
                      flush=True)


if __name__ == "__main__":
    main()
