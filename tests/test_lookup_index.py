"""Look-ups and criteria over ranges whose cells change between
recalculations, through macros and the Python API, each compared with the
same formula computed once in a fresh workbook holding the same values (the
range read cell by cell): an index kept past a change of its range fails."""
import datetime
import random

import pytest

import morvane
from vmhelp import same, sub

ROWS = 48
# Values the keyed columns take: numbers of each kind, texts in both cases,
# texts that read as numbers, booleans, a date, blanks.
POOL = [1, 2, 3, 2.0, 2.5, "2", "a", "A", "b", "B ", True, False, "TRUE", 0, "x", None,
        datetime.datetime(1900, 1, 2), 0.3, 0.1 + 0.2, "é", "Éa", "z"]
KEYS = [1, 2, 2.0, "2", "a", "b", True, "TRUE", 0, 3, "x", datetime.datetime(1900, 1, 2), 0.3, "É", 2.7]
QUERY_ROWS = range(1, 5)
A = f"$A$1:$A${ROWS}"
B = f"$B$1:$B${ROWS}"
C = f"$C$1:$C${ROWS}"
D = f"$D$1:$D${ROWS}"
# One column of formulas each, from column G on, over the query keys of column E.
FORMULAS = [
    f"=COUNTIF({A},E{{r}})",
    f"=SUMIF({A},E{{r}},{B})",
    f"=COUNTIFS({A},E{{r}},{B},\">1\")",
    f"=IFERROR(AVERAGEIFS({B},{A},E{{r}}),-1)",
    f"=MAXIFS({B},{A},E{{r}})",
    f"=IFERROR(MATCH(E{{r}},{A},0),-1)",
    f"=IFERROR(MATCH(E{{r}},{A}),-1)",
    f"=IFERROR(MATCH(E{{r}},{A},-1),-1)",
    f"=IFERROR(LOOKUP(E{{r}},{A},{B}),-1)",
    f"=IFERROR(VLOOKUP(E{{r}},$A$1:$B${ROWS},2,FALSE),-1)",
    f"=IFERROR(XMATCH(E{{r}},{A},0,-1),-1)",
    f"=IFERROR(XLOOKUP(E{{r}},{A},{B}),-1)",
    "=IFERROR(HLOOKUP(E{r},$A$60:$AX$61,2,FALSE),-1)",
    f"=SUMPRODUCT(--ISNUMBER(MATCH({C},{A},0)))",
    f"=COUNTIF({C},\"a\")+COUNTIF({C},2)",
    # Comparisons with the thresholds of column F, alone and beside an
    # equality: numbers, texts, texts that read as numbers, booleans, dates
    # and blanks on both sides, errors in C and D.
    f"=COUNTIFS({A},E{{r}},{C},\">\"&F{{r}})",
    f"=COUNTIFS({C},\"<=\"&F{{r}},{A},E{{r}})",
    f"=COUNTIFS({A},E{{r}},{C},\">=\"&F{{r}},{B},\">1\")",
    f"=COUNTIF({C},\"<\"&F{{r}})",
    f"=SUMIFS({D},{A},E{{r}},{C},\"<\"&F{{r}})",
    f"=IFERROR(AVERAGEIFS({B},{C},\">\"&F{{r}}),-1)",
    f"=MINIFS({B},{A},E{{r}},{C},\">=\"&F{{r}})+MAXIFS({B},{C},\"<=\"&F{{r}})",
    "=COUNTIFS($A$1:$A$1048576,E{r},$C$1:$C$1048576,\">\"&F{r})+COUNTIF($C$1:$C$1048576,\">=\"&F{r})*1000",
]
FORMULA_COLS = range(7, 7 + len(FORMULAS))


def formula_texts(vm):
    """{(row, col): formula} of the formula block, as the sheet holds them now."""
    cells = [(r, c) for r in QUERY_ROWS for c in FORMULA_COLS]
    lines = "\n".join(f"f({i}) = Cells({r}, {c}).Formula" for i, (r, c) in enumerate(cells))
    vm.run(f"Dim f({len(cells)})\n" + sub(lines), "Main")
    got = vm.variables()["f"]
    return {cell: got[i] for i, cell in enumerate(cells)}


def slow_value(values, pos, formula):
    """The formula computed once over `values` in a fresh workbook."""
    vm = morvane.Vm()
    for (r, c), v in values.items():
        vm.set_cell(r, c, v)
    vm.set_cell_formula(*pos, formula)
    return vm.get_cell(*pos)


def random_value(rng):
    v = rng.choice(POOL)
    return v


def macro_literal(v):
    if v is None:
        return "Empty"
    if isinstance(v, bool):
        return "True" if v else "False"
    if isinstance(v, str):
        return '"' + v + '"'
    if isinstance(v, datetime.datetime):
        return "#1/2/1900#"
    return repr(v)


def random_edit(vm, rng):
    """One change of the keyed cells, by the API or by a macro."""
    kind = rng.randrange(9)
    r = rng.randint(1, ROWS)
    col = rng.choice([1, 1, 1, 2, 3, 3, 3, 5, 6])
    if col in (5, 6):
        r = rng.choice(QUERY_ROWS)
    if kind == 0:
        vm.set_cell(r, col, random_value(rng))
    elif kind == 1:
        vm.run(sub(f"Cells({r}, {col}).Value = {macro_literal(random_value(rng))}"), "Main")
    elif kind == 2:
        r2 = min(ROWS, r + rng.randint(0, 5))
        vm.run(sub(f'Range("A{r}:C{r2}").ClearContents'), "Main")
    elif kind == 3:
        r2 = min(ROWS, r + rng.randint(0, 5))
        vm.run(sub(f'Range("A{r}:A{r2}").Value = Range("C{r}:C{r2}").Value'), "Main")
    elif kind == 4:
        # A formula inside the range: its value changes with column C.
        vm.set_cell_formula(r, 1, f"=C{r}")
    elif kind == 5:
        vm.run(sub(f'Range("C1:C5").Copy Destination:=Range("A{r}")'), "Main")
    elif kind == 6:
        vm.run(sub(f'Range("A{r}:B{ROWS}").Sort Key1:=Range("B{r}"), Header:=xlNo'), "Main")
    elif kind == 7:
        # Rows below the formulas move, one or a few, whole or as a band of
        # the keyed columns: the ranges grow or shrink with them.
        row = rng.randint(10, ROWS - 2)
        last = row + rng.choice([0, 0, 2])
        insert = rng.random() < 0.5
        if rng.random() < 0.6:
            vm.run(sub(f"Rows(\"{row}:{last}\").{'Insert' if insert else 'Delete'}"), "Main")
        else:
            shift = "Insert Shift:=xlDown" if insert else "Delete Shift:=xlUp"
            vm.run(sub(f"Range(\"A{row}:C{last}\").{shift}"), "Main")
    else:
        c = rng.randint(1, 50)
        vm.set_cell(rng.choice([60, 61]), c, random_value(rng))


def check(vm):
    cells = vm.cells()
    texts = formula_texts(vm)
    block = set(texts)
    values = {pos: v for pos, v in cells.items() if pos not in block}
    for pos, formula in texts.items():
        want = slow_value(values, pos, formula)
        got = vm.get_cell(*pos)
        assert same(got, want), (pos, formula, got, want)


@pytest.mark.parametrize("seed", range(8))
def test_lookups_follow_random_edits(seed):
    rng = random.Random(seed)
    vm = morvane.Vm()
    for r in range(1, ROWS + 1):
        for col in (1, 2, 3):
            vm.set_cell(r, col, random_value(rng) if col != 2 else rng.randint(-3, 9))
    for c in range(1, 51):
        vm.set_cell(60, c, random_value(rng))
        vm.set_cell(61, c, c)
    for r in QUERY_ROWS:
        vm.set_cell(r, 5, rng.choice(KEYS))
        vm.set_cell(r, 6, random_value(rng))
    for r in range(1, ROWS + 1):
        vm.set_cell(r, 4, rng.randint(-3, 9))
    for col, formula in [(3, "=NA()"), (4, "=1/0"), (4, "=NA()")]:
        vm.set_cell_formula(rng.randint(1, ROWS), col, formula)
    # Formulas inside the ranges: their values change with column C.
    for r in rng.sample(range(1, ROWS + 1), 8):
        vm.set_cell_formula(r, 1, f"=C{r}")
    for c, f in zip(FORMULA_COLS, FORMULAS):
        for r in QUERY_ROWS:
            vm.set_cell_formula(r, c, f.format(r=r))
    check(vm)
    for _ in range(20):
        for _ in range(rng.randint(1, 3)):
            random_edit(vm, rng)
        check(vm)


# Changes that reach a look-up's range only through a formula inside it, a
# row shift or a paste: each formula is stored twice so that its range is
# indexed before the change.
@pytest.mark.parametrize("change, formula, want", [
    ('Range("C5").Value = 7', "=COUNTIF($A$1:$A$40,7)", 2),
    ('Range("C5").Value = 7', "=MATCH(7,$A$1:$A$40,0)", 5),
    ('Range("C5").Value = "k"', '=SUMIF($A$1:$A$40,"K",$B$1:$B$40)', 5),
    ('Range("C5").Value = 7', "=VLOOKUP(7,$A$1:$B$40,2,FALSE)", 5),
    ("Rows(3).Delete", "=MATCH(7,$A$1:$A$40,0)", 29),
    ("Rows(3).Insert", "=MATCH(7,$A$1:$A$40,0)", 31),
    ('Range("D1:D2").Copy Destination:=Range("A10")', "=COUNTIF($A$1:$A$40,7)", 3),
])
def test_lookup_sees_change_reaching_its_range(change, formula, want):
    vm = morvane.Vm()
    for r in range(1, 41):
        vm.set_cell(r, 1, r + 100)
        vm.set_cell(r, 2, r)
    vm.set_cell(30, 1, 7)
    vm.set_cell(1, 4, 7)
    vm.set_cell(2, 4, 7)
    vm.set_cell_formula(5, 1, "=C5")
    for c in (7, 8):
        vm.set_cell_formula(1, c, formula)
    vm.run(sub(change), "Main")
    assert vm.get_cell(1, 7) == want == vm.get_cell(1, 8)


# A column of comparisons, each row with its own threshold (so that no
# answer is kept for another row), over keys whose positions are ordered by
# the compared range once used: a change of either range, or of the rows,
# must reach the order.
@pytest.mark.parametrize("change", [
    'Range("B3").Value = 40',
    'Range("B5:B12").ClearContents',
    'Range("B1:B4").Value = "x"',
    'Range("A2").Value = 1',
    'Range("A1:A8").Value = Range("B1:B8").Value',
    'Range("A1:B40").Sort Key1:=Range("B1"), Order1:=xlDescending, Header:=xlNo',
    "Rows(3).Delete",
    'Range("C5").Value = 2',
])
@pytest.mark.parametrize("formula", [
    '=COUNTIFS($A$1:$A$40,1,$B$1:$B$40,">"&E{r})',
    '=COUNTIFS($B$1:$B$40,"<="&E{r},$A$1:$A$40,"1")',
    '=SUMIFS($B$1:$B$40,$A$1:$A$40,1,$B$1:$B$40,">="&E{r})',
    '=COUNTIF($B$1:$B$40,">"&E{r})',
])
def test_orders_see_change_reaching_their_ranges(change, formula):
    vm = morvane.Vm()
    for r in range(1, 41):
        vm.set_cell(r, 1, r % 4)
        vm.set_cell(r, 2, (r * 7) % 40)
    vm.set_cell_formula(5, 1, "=C5")
    for r in range(1, 11):
        vm.set_cell(r, 5, 4 * r - 6)
        vm.set_cell_formula(r, 6, formula.format(r=r))
    vm.run(sub(change), "Main")
    vm.run("Dim f(10)\n" + sub("\n".join(f"f({r}) = Cells({r}, 6).Formula" for r in range(1, 11))), "Main")
    texts = {(r, 6): f for r, f in enumerate(vm.variables()["f"]) if f}
    values = {pos: v for pos, v in vm.cells().items() if pos not in texts}
    for pos, f in texts.items():
        assert same(vm.get_cell(*pos), slow_value(values, pos, f)), (pos, f)


# Aggregates and criteria over ranges growing from a fixed first cell, a
# whole column and one block used by every row: kept totals and key
# positions must follow every edit, as the fresh workbook's single read does.
GROWING = [
    "=SUM($B$1:B{r})",
    "=SUM($A$1:A{r})",
    "=COUNT($A$1:A{r})+COUNTA($A$1:A{r})*1000",
    "=IFERROR(AVERAGE($A$1:A{r}),-1)",
    "=MAX($A$1:A{r})-MIN($B$1:B{r})",
    "=COUNTIF($A$1:A{r},A{r})",
    "=SUMIF($A$1:A{r},\">1\",$B$1:B{r})",
    "=IFERROR(B{r}/SUM($B$1:$B$1048576),-1)",
    "=SUM($A$1:$C$40)+COUNT($A$1:$C$40)",
]
GROWING_COLS = range(30, 30 + len(GROWING))


def growing_texts(vm):
    cells = [(r, c) for r in range(1, ROWS + 1) for c in GROWING_COLS]
    lines = "\n".join(f"f({i}) = Cells({r}, {c}).Formula" for i, (r, c) in enumerate(cells))
    vm.run(f"Dim f({len(cells)})\n" + sub(lines), "Main")
    got = vm.variables()["f"]
    return {cell: got[i] for i, cell in enumerate(cells) if got[i]}


@pytest.mark.parametrize("seed", range(4))
def test_running_totals_and_growing_criteria_follow_random_edits(seed):
    rng = random.Random(1000 + seed)
    vm = morvane.Vm()
    for r in range(1, ROWS + 1):
        vm.set_cell(r, 1, random_value(rng))
        vm.set_cell(r, 2, rng.randint(-3, 9))
        vm.set_cell(r, 3, random_value(rng))
    for c, f in zip(GROWING_COLS, GROWING):
        for r in range(1, ROWS + 1):
            vm.set_cell_formula(r, c, f.format(r=r))
    for step in range(10):
        for _ in range(rng.randint(1, 3)):
            if rng.random() < 0.15:
                # An error value inside the ranges, by a formula.
                vm.set_cell_formula(rng.randint(1, ROWS), rng.choice([1, 2]), rng.choice(["=NA()", "=1/0", "=C1"]))
            else:
                random_edit(vm, rng)
        texts = growing_texts(vm)
        values = {pos: v for pos, v in vm.cells().items() if pos not in texts}
        for pos, formula in texts.items():
            want = slow_value(values, pos, formula)
            got = vm.get_cell(*pos)
            assert same(got, want), (step, pos, formula, got, want)


# Totals of fixed ranges (inside the moving rows, reaching the last row, a
# whole column, two columns wide) and of ranges growing from a fixed cell,
# read between rows and bands deleted or inserted above, inside, at the edges
# of and below them, columns moved and values written: a total kept through
# a shift must be the one a single fresh read gives, to the last bit (column
# B steps by 0.1, so a sum taken in another order or by subtraction differs).
TOTAL_RANGES = ["B5:B64", "C5:C64", "$D$5:$D$64", "B5:C64", "C5:C1048576", "B1:B1048576"]
TOTALS = [f"={fn}({r})" for r in TOTAL_RANGES for fn in ("SUM", "AVERAGE", "MIN", "MAX", "COUNT", "COUNTA")]
SHIFT_GROWING = ["=SUM($B$5:B{r})", "=AVERAGE($C$5:C{r})", "=MIN($B$5:B{r})", "=MAX($D$5:D{r})",
                 "=COUNTA($D$5:D{r})", "=SUM($D$5:D{r})", "=COUNT($C$5:C{r})"]
ERROR_FORMULA = "=1/0"


def shift_value(rng, col):
    if rng.random() < 0.1:
        return None
    if col == 3:
        return rng.randint(-50, 50)
    if col == 4 and rng.random() < 0.15:
        return rng.choice(["x", True])
    return rng.randint(-30, 60) * 0.1


def shift_edit(vm, rng):
    kind = rng.randrange(9)
    a = rng.choice([3, 4, 5, 6, 63, 64, 65, 66, 70] + [rng.randint(5, 64)] * 4)
    b = a + rng.choice([0, 0, 1, 3])
    insert = rng.random() < 0.4
    if kind < 4:
        line = f"Rows(\"{a}:{b}\").{'Insert' if insert else 'Delete'}"
    elif kind < 7:
        # A band over the three columns, over one of the two summed side by
        # side, or over the data and the growing formulas.
        band = ["B{a}:D{b}", "C{a}:C{b}", "B{a}:M{b}"][kind - 4].format(a=a, b=b)
        line = f"Range(\"{band}\").{'Insert Shift:=xlDown' if insert else 'Delete Shift:=xlUp'}"
    elif kind == 7:
        # A column inserted anywhere left of the formulas, or an empty one deleted.
        held = {c for _, c in vm.cells()}
        col = rng.randint(1, 7)
        line = f"Columns({col}).{'Insert' if insert or col in held else 'Delete'}"
    else:
        r, c = rng.randint(3, 66), rng.choice([2, 3, 4])
        line = f"Cells({r}, {c}).Value = {macro_literal(shift_value(rng, c))}"
    vm.run(sub(line), "Main")


@pytest.mark.parametrize("seed", range(4))
def test_totals_follow_row_and_band_shifts_exactly(seed):
    rng = random.Random(2000 + seed)
    vm = morvane.Vm()
    for r in range(5, 65):
        for c in (2, 3, 4):
            vm.set_cell(r, c, shift_value(rng, c))
    vm.set_cell_formula(rng.randint(5, 64), 4, ERROR_FORMULA)
    for i, f in enumerate(TOTALS):
        vm.set_cell_formula(1 + i // 18, 8 + i % 18, f)
    for c, f in enumerate(SHIFT_GROWING, start=8):
        for r in range(5, 65):
            vm.set_cell_formula(r, c, f.format(r=r))
    for step in range(20):
        for _ in range(rng.randint(1, 3)):
            shift_edit(vm, rng)
        vm.run(sub('f = Range("A1:AH90").Formula'), "Main")
        flat = vm.variables()["f"]
        texts = {(1 + i // 34, 1 + i % 34): t for i, t in enumerate(flat) if str(t).startswith("=")}
        values = {pos: v for pos, v in vm.cells().items() if texts.get(pos, ERROR_FORMULA) == ERROR_FORMULA}
        for pos, formula in texts.items():
            if formula == ERROR_FORMULA:
                continue
            want = slow_value(values, pos, formula)
            got = vm.get_cell(*pos)
            assert same(got, want), (step, pos, formula, got, want)
