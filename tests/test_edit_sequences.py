"""End searches over random sequences of edits, each answer compared with
the one computed the slow way from every cell the sheet holds: an index
left stale by any edit shows."""
import random

import pytest

from morvane import ExcelError, Vm
from vmhelp import sub

ROWS, COLS = 10, 6


def rect(rng):
    r1, r2 = sorted(rng.randint(1, ROWS) for _ in range(2))
    c1, c2 = sorted(rng.randint(1, COLS) for _ in range(2))
    return f"{chr(64 + c1)}{r1}:{chr(64 + c2)}{r2}"


# Each makes one edit statement from a random source.
EDITS = [
    lambda rng: f"Cells({rng.randint(1, ROWS)}, {rng.randint(1, COLS)}).Value = {rng.randint(1, 9)}",
    lambda rng: f"Cells({rng.randint(1, ROWS)}, {rng.randint(1, COLS)}).Value = {rng.randint(1, 9)}",
    lambda rng: f"Cells({rng.randint(1, ROWS)}, {rng.randint(1, COLS)}).Value = Empty",
    lambda rng: f'Cells({rng.randint(1, ROWS)}, {rng.randint(1, COLS)}).Value = ""',
    lambda rng: f"Cells({rng.randint(1, ROWS)}, {rng.randint(1, COLS)}).ClearContents",
    lambda rng: f'Range("{rect(rng)}").Value = {rng.randint(1, 9)}',
    lambda rng: f'Range("{rect(rng)}").ClearContents',
    lambda rng: f'Range("A1").Offset({rng.randint(0, ROWS)}, {rng.randint(0, COLS)}).Value = 5',
    lambda rng: f'Cells({rng.randint(1, ROWS)}, {rng.randint(1, COLS)}).Formula = "=1+{rng.randint(1, 9)}"',
    lambda rng: f"Rows({rng.randint(1, ROWS)}).Delete",
    lambda rng: f"Rows({rng.randint(1, ROWS)}).Insert",
    lambda rng: f"Columns({rng.randint(1, COLS)}).Delete",
    lambda rng: f"Columns({rng.randint(1, COLS)}).Insert",
    lambda rng: (lambda a: f'Range("{a}").Sort Key1:=Range("{a.split(":")[0]}"), Header:=xlNo')(rect(rng)),
    lambda rng: f'Range("{rect(rng)}").Copy Destination:=Range("{chr(64 + rng.randint(1, COLS))}{rng.randint(1, ROWS)}")',
    lambda rng: f'Worksheets("other").Cells({rng.randint(1, ROWS)}, {rng.randint(1, COLS)}).Value = 1',
    lambda rng: f'Worksheets("other").Activate\nCells(1, 1).Value = 1\nWorksheets("Sheet1").Activate',
]

DIRECTIONS = ["xlUp", "xlDown", "xlToLeft", "xlToRight"]


def slow_end(held, row, col, direction):
    """What an End search gives, from the set of positions that hold a value:
    along a block to its last cell from a filled cell whose neighbour is
    filled, else to the next filled cell, else to the sheet's edge."""
    dr, dc = {"xlUp": (-1, 0), "xlDown": (1, 0), "xlToLeft": (0, -1), "xlToRight": (0, 1)}[direction]
    along = 0 if dr else 1
    step = dr or dc
    edge = (1048576, 16384)[along] if step > 0 else 1
    at = (row, col)
    if at[along] == edge:
        return at[along]
    nxt = (row + dr, col + dc)
    if at in held and nxt in held:
        while nxt[along] != edge and (nxt[0] + dr, nxt[1] + dc) in held:
            nxt = (nxt[0] + dr, nxt[1] + dc)
        return nxt[along]
    ahead = [p[along] for p in held if p[1 - along] == at[1 - along] and (p[along] - at[along]) * step > 0]
    if not ahead:
        return edge
    return min(ahead) if step > 0 else max(ahead)


@pytest.mark.parametrize("seed", range(4))
def test_end_searches_follow_every_edit(seed):
    rng = random.Random(seed)
    vm = Vm()
    vm.run(sub('Worksheets.Add.Name = "other"\nWorksheets("Sheet1").Activate'), "Main")
    for step in range(120):
        edit = rng.choice(EDITS)(rng)
        queries = []
        for _ in range(6):
            row = rng.choice([rng.randint(1, ROWS + 2), 1048576])
            col = rng.choice([rng.randint(1, COLS + 2), 16384])
            queries.append((row, col, rng.choice(DIRECTIONS)))
        # A search before the edit too, so that the edit lands on a built index.
        lines = ["x = Cells(1, 1).End(xlDown).Row", edit]
        for i, (row, col, d) in enumerate(queries):
            lines.append(f"q{i} = Cells({row}, {col}).End({d}).{'Row' if d in ('xlUp', 'xlDown') else 'Column'}")
        vm.run(sub("\n".join(lines)), "Main")
        got = vm.variables()
        held = set(vm.cells())
        for i, (row, col, d) in enumerate(queries):
            assert got[f"q{i}"] == slow_end(held, row, col, d), (step, edit, row, col, d, sorted(held))


def excel_end(held, row, col, direction):
    """Where Range(..).End moves: along a block of filled cells to its end,
    or across blanks to the next filled cell, or to the sheet's edge."""
    dr, dc = {"xlUp": (-1, 0), "xlDown": (1, 0), "xlToLeft": (0, -1), "xlToRight": (0, 1)}[direction]
    edge = {"xlUp": 1, "xlDown": 1048576, "xlToLeft": 1, "xlToRight": 16384}[direction]
    at = (row, col)
    along = 0 if dr else 1
    if at[along] == edge:
        return edge
    nxt = (at[0] + dr, at[1] + dc)
    if at in held and nxt in held:
        while (nxt[0] + dr, nxt[1] + dc) in held and nxt[along] != edge:
            nxt = (nxt[0] + dr, nxt[1] + dc)
        return nxt[along]
    ahead = [p[along] for p in held if p[1 - along] == at[1 - along] and (p[along] - at[along]) * (dr + dc) > 0]
    if not ahead:
        return edge
    return min(ahead) if dr + dc > 0 else max(ahead)


def slow_used(vm):
    held = set(vm.cells())
    if not held:
        return "$A$1"
    r1, r2 = min(r for r, _ in held), max(r for r, _ in held)
    c1, c2 = min(c for _, c in held), max(c for _, c in held)
    first, last = f"${chr(64 + c1)}${r1}", f"${chr(64 + c2)}${r2}"
    return first if first == last else f"{first}:{last}"


# Seeds past the first two make no formula: the used area then comes from
# the End index's bounds.
@pytest.mark.parametrize("seed", range(4))
def test_range_end_and_used_range_follow_every_edit(seed):
    rng = random.Random(100 + seed)
    edits = EDITS if seed < 2 else [e for e in EDITS if "Formula" not in e(random.Random(0))]
    vm = Vm()
    vm.run(sub('Worksheets.Add.Name = "other"\nWorksheets("Sheet1").Activate'), "Main")
    for step in range(120):
        edit = rng.choice(edits)(rng)
        queries = []
        for _ in range(6):
            row = rng.choice([rng.randint(1, ROWS + 2), 1048576, 1])
            col = rng.choice([rng.randint(1, COLS + 2), 16384, 1])
            queries.append((row, col, rng.choice(DIRECTIONS)))
        lines = ['x = Range("A1").End(xlDown).Row', "u0 = ActiveSheet.UsedRange.Address", edit]
        for i, (row, col, d) in enumerate(queries):
            part = "Row" if d in ("xlUp", "xlDown") else "Column"
            lines.append(f"q{i} = Range(Cells({row}, {col}), Cells({row}, {col})).End({d}).{part}")
        lines.append("u = ActiveSheet.UsedRange.Address")
        vm.run(sub("\n".join(lines)), "Main")
        got = vm.variables()
        held = set(vm.cells())
        for i, (row, col, d) in enumerate(queries):
            assert got[f"q{i}"] == excel_end(held, row, col, d), (step, edit, row, col, d, sorted(held))
        assert got["u"] == slow_used(vm), (step, edit)


# A sheet taller than the row shifts move the index's rows for: the rows'
# half is dropped at such a shift and built again by the first search along
# a row, while searches down a column go on from the moved columns' runs.
@pytest.mark.parametrize("seed", range(3))
def test_end_searches_follow_shifts_of_a_tall_sheet(seed):
    rng = random.Random(200 + seed)
    tall = 5000
    vm = Vm()
    vm.run(sub(f'Range("A1:A{tall}").Value = 1\nRange("C10:C{tall}").Value = 2\n'
               'Range("A7").ClearContents\nRange("A300:A310").ClearContents'), "Main")
    for step in range(30):
        row = rng.randint(1, tall)
        edit = rng.choice([f"Rows({row}).Delete", f"Rows({row}).Delete", f"Rows({row}).Insert",
                           f"Cells({row}, {rng.randint(1, 4)}).Value = 3", f"Cells({row}, 1).ClearContents",
                           f"Columns({rng.randint(1, 3)}).Delete"])
        queries = [(rng.choice([1, rng.randint(1, tall), 1048576]), rng.randint(1, 4), rng.choice(DIRECTIONS))
                   for _ in range(4)]
        lines = ["x = Cells(Rows.Count, 1).End(xlUp).Row", edit]
        for i, (r, c, d) in enumerate(queries):
            part = "Row" if d in ("xlUp", "xlDown") else "Column"
            lines.append(f"q{i} = Cells({r}, {c}).End({d}).{part}")
            lines.append(f"p{i} = Range(Cells({r}, {c}), Cells({r}, {c})).End({d}).{part}")
        vm.run(sub("\n".join(lines)), "Main")
        got = vm.variables()
        held = set(vm.cells())
        for i, (r, c, d) in enumerate(queries):
            assert got[f"q{i}"] == slow_end(held, r, c, d), (step, edit, r, c, d)
            assert got[f"p{i}"] == excel_end(held, r, c, d), (step, edit, r, c, d)


# ---------------------------------------------------------------- shifts
# A model of the sheet beside the Vm: value cells, and formulas adding two
# cells or summing a rectangle, whose references follow their cells (None:
# deleted, #REF!). No formula reads a formula cell, so each value is a sum of
# values. Every edit is made on both, then every value compared.

ROW_EDGE, COL_EDGE = 1048576, 16384


def col_letters(c):
    return chr(64 + c)


def moved(at_along, across, s):
    """Where a coordinate pair goes under shift `s`: None when deleted."""
    if not s["lo"] <= across <= s["hi"] or at_along < s["at"]:
        return at_along
    if s["insert"]:
        return at_along + s["count"]
    return None if at_along < s["at"] + s["count"] else at_along - s["count"]


def shift_pos(p, s):
    along, across = (p[1], p[0]) if s["columns"] else p
    to = moved(along, across, s)
    if to is None:
        return None
    return (p[0], to) if s["columns"] else (to, p[1])


def shift_rect(rect, s):
    (r1, c1), (r2, c2) = rect
    lo, hi, a1, a2 = (c1, c2, r1, r2) if s["columns"] else (r1, r2, c1, c2)
    if a1 < s["lo"] or a2 > s["hi"]:
        return rect  # only partly in the band: stays as written
    at, end = s["at"], s["at"] + s["count"] - 1
    if s["insert"]:
        lo, hi = lo + (s["count"] if lo >= at else 0), hi + (s["count"] if hi >= at else 0)
    else:
        if lo >= at and hi <= end:
            return None
        lo = lo if lo < at else (lo - s["count"] if lo > end else at)
        hi = hi if hi < at else (hi - s["count"] if hi > end else at - 1)
    return ((a1, lo), (a2, hi)) if s["columns"] else ((lo, a1), (hi, a2))


class Model:
    def __init__(self):
        self.values = {}
        self.formulas = {}  # pos -> ("add", [pos, pos]) or ("sum", rect)
        # In manual mode, what each formula cell shows: its value when it
        # was stored or when manual mode began, moved with its cell.
        self.shown = None

    def copy(self):
        m = Model()
        m.values, m.formulas = dict(self.values), dict(self.formulas)
        m.shown = None if self.shown is None else dict(self.shown)
        return m

    def reads(self, f):
        kind, what = f
        if kind == "add":
            return [p for p in what if p]
        if what is None:
            return []
        (r1, c1), (r2, c2) = what
        return [(r, c) for r in range(r1, r2 + 1) for c in range(c1, c2 + 1)]

    def sound(self):
        return not any(p in self.formulas for f in self.formulas.values() for p in self.reads(f))

    def sound_with(self, p, f):
        """Formula `f` stored at `p` reads no formula, and none reads `p`."""
        return not any(q in self.formulas for q in self.reads(f)) and not any(
            p in self.reads(g) for g in self.formulas.values()) and p not in self.reads(f)

    def value(self, f):
        kind, what = f
        if (kind == "add" and None in what) or what is None:
            return ExcelError("#REF!")
        return sum(self.values.get(p, 0) for p in self.reads(f))

    def cells(self):
        out = dict(self.values)
        if self.shown is None:
            out.update({p: self.value(f) for p, f in self.formulas.items()})
        else:
            out.update(self.shown)
        return out

    def forget(self, p):
        self.values.pop(p, None)
        self.formulas.pop(p, None)
        if self.shown is not None:
            self.shown.pop(p, None)

    def store(self, p, f):
        self.formulas[p] = f
        if self.shown is not None:
            self.shown[p] = self.value(f)

    def set_manual(self, manual):
        self.shown = {p: self.value(f) for p, f in self.formulas.items()} if manual else None

    def shifted(self, s):
        m = Model()
        m.values = {q: v for p, v in self.values.items() if (q := shift_pos(p, s))}
        for p, (kind, what) in self.formulas.items():
            if q := shift_pos(p, s):
                m.formulas[q] = (kind, [p2 and shift_pos(p2, s) for p2 in what] if kind == "add"
                                 else what and shift_rect(what, s))
        if self.shown is not None:
            m.shown = {q: v for p, v in self.shown.items() if (q := shift_pos(p, s))}
        return m

    def sorted(self, rect):
        """The rows of `rect` sorted by its first column, ascending and
        stable in sheet order: numbers, then errors (all tied), then empty
        keys. A formula moves with its row and its references with it."""
        (r1, c1), (r2, c2) = rect
        shown = self.cells()

        def rank(r):
            v = shown.get((r, c1))
            return (2, 0) if v is None else (1, 0) if isinstance(v, ExcelError) else (0, v)

        order = sorted(range(r1, r2 + 1), key=rank)
        to = {old: r1 + i for i, old in enumerate(order)}

        def moved(p):
            return (to[p[0]], p[1]) if c1 <= p[1] <= c2 and r1 <= p[0] <= r2 else p

        def follow(q, d):
            return q and ((q[0] + d, q[1]) if 1 <= q[0] + d <= ROW_EDGE else None)

        m = Model()
        m.values = {moved(p): v for p, v in self.values.items()}
        for p, (kind, what) in self.formulas.items():
            d = moved(p)[0] - p[0]
            if kind == "add":
                what = [follow(q, d) for q in what]
            elif what is not None:
                corners = [follow(q, d) for q in what]
                what = None if None in corners else tuple(corners)
            m.formulas[moved(p)] = (kind, what)
        if self.shown is not None:
            m.shown = {moved(p): v for p, v in self.shown.items()}
        return m


def random_shift(rng):
    insert = rng.random() < 0.5
    kind = rng.choice(["rows", "columns", "up", "left"])
    r1, r2 = sorted(rng.randint(1, ROWS) for _ in range(2))
    c1, c2 = sorted(rng.randint(1, COLS) for _ in range(2))
    verb = "Insert" if insert else "Delete"
    if kind == "rows":
        r2 = min(r2, r1 + 1)
        return f'Rows("{r1}:{r2}").{verb}', dict(columns=False, insert=insert, at=r1, count=r2 - r1 + 1, lo=1,
                                                  hi=COL_EDGE)
    if kind == "columns":
        c2 = min(c2, c1 + 1)
        return f'Columns("{col_letters(c1)}:{col_letters(c2)}").{verb}', dict(
            columns=True, insert=insert, at=c1, count=c2 - c1 + 1, lo=1, hi=ROW_EDGE)
    area = f"{col_letters(c1)}{r1}:{col_letters(c2)}{r2}"
    if kind == "up":
        how = "xlDown" if insert else "xlUp"
        return f'Range("{area}").{verb} Shift:={how}', dict(columns=False, insert=insert, at=r1,
                                                              count=r2 - r1 + 1, lo=c1, hi=c2)
    how = "xlToRight" if insert else "xlToLeft"
    return f'Range("{area}").{verb} Shift:={how}', dict(columns=True, insert=insert, at=c1, count=c2 - c1 + 1,
                                                          lo=r1, hi=r2)


def random_pos(rng):
    return (rng.randint(1, ROWS), rng.randint(1, COLS))


def a1(p):
    return f"{col_letters(p[1])}{p[0]}"


# Several edits run as one macro, with value reads between them: formula
# texts follow a run of shifts at once when something next looks at them.
@pytest.mark.parametrize("per_run", [1, 6])
@pytest.mark.parametrize("seed", range(4))
def test_shifts_move_cells_and_references_as_the_slow_way_does(seed, per_run):
    rng = random.Random(seed)
    vm, model = Vm(), Model()
    batch = []
    for step in range(150 * per_run):
        roll = rng.random()
        nxt = model.copy()
        p = random_pos(rng)
        if roll < 0.25:
            v = rng.randint(1, 99)
            edit = f"Range(\"{a1(p)}\").Value = {v}"
            nxt.forget(p)
            nxt.values[p] = v
        elif roll < 0.33:
            edit = f'Range("{a1(p)}").ClearContents'
            nxt.forget(p)
        elif roll < 0.5:
            if rng.random() < 0.5:
                refs = [random_pos(rng), random_pos(rng)]
                f = ("add", refs)
                text = f"={a1(refs[0])}+{a1(refs[1])}"
            else:
                q1, q2 = random_pos(rng), random_pos(rng)
                rect = ((min(q1[0], q2[0]), min(q1[1], q2[1])), (max(q1[0], q2[0]), max(q1[1], q2[1])))
                f = ("sum", rect)
                text = f"=SUM({a1(rect[0])}:{a1(rect[1])})"
            nxt.forget(p)
            if not nxt.sound() or not Model.sound_with(nxt, p, f):
                continue  # a formula would read a formula: not modelled
            nxt.store(p, f)
            edit = f'Range("{a1(p)}").Formula = "{text}"'
        elif roll < 0.58:
            manual = nxt.shown is None
            nxt.set_manual(manual)
            edit = f"Application.Calculation = {'xlCalculationManual' if manual else 'xlCalculationAutomatic'}"
        elif roll < 0.66:
            q1, q2 = random_pos(rng), random_pos(rng)
            rect = ((min(q1[0], q2[0]), min(q1[1], q2[1])), (max(q1[0], q2[0]), max(q1[1], q2[1])))
            nxt = model.sorted(rect)
            edit = f'Range("{a1(rect[0])}:{a1(rect[1])}").Sort Key1:=Range("{a1(rect[0])}"), Header:=xlNo'
        else:
            edit, shift = random_shift(rng)
            nxt = model.shifted(shift)
        if not nxt.sound():
            continue  # a formula would read a formula: not modelled
        batch.append(edit)
        if per_run > 1 and rng.random() < 0.5:
            q = random_pos(rng)
            batch.append(f"x = Cells({q[0]}, {q[1]}).Value")
        model = nxt
        if len(batch) < per_run:
            continue
        vm.run(sub("\n".join(batch)), "Main")
        assert vm.cells() == model.cells(), (step, batch)
        batch = []


# Formula texts after a run of shifts in one macro, with value reads
# between: the same as each shift written out on its own.
RUNS_OF_SHIFTS = [
    # Pushed off the sheet by the insert, the reference is lost for good.
    ("Sheet1", "B1", "=A1048576", ["Rows(1).Insert", "Rows(1).Delete"], "B1", "=#REF!"),
    ("Sheet1", "B1", "=SUM(A1:A1048576)", ["Rows(1).Insert", "Rows(3).Delete"], "B2", "=SUM(A1:A1048576)"),
    # A single reference moved by a band insert, then deleted with its column.
    ("Sheet1", "E8", "=C7+A7", ['Range("B3:D8").Insert Shift:=xlToRight', 'Columns("F:F").Delete'], "G8",
     "=#REF!+A7"),
    ("Sheet1", "D9", "=SUM(A2:B8)*A9", ["Rows(3).Delete", "Rows(1).Insert", "Columns(1).Delete"], "C9",
     "=SUM(A3:A8)*#REF!"),
    # A formula on another sheet reads its own sheet's cells, which stay.
    ("Other", "A1", "=A5+B7", ["Rows(2).Delete", "Rows(2).Delete"], "A1", "=A5+B7"),
]


@pytest.mark.parametrize("sheet, at, text, shifts, lands, want", RUNS_OF_SHIFTS)
def test_a_run_of_shifts_in_one_macro_rewrites_as_each_alone(sheet, at, text, shifts, lands, want):
    def formula_after(lines_per_run):
        vm = Vm()
        vm.run(sub(f'Worksheets.Add.Name = "Other"\nWorksheets("{sheet}").Range("{at}").Formula = "{text}"\n'
                   'Worksheets("Sheet1").Activate'), "Main")
        for lines in lines_per_run:
            vm.run(sub("\n".join(lines)), "Main")
        vm.run(sub(f'f = Worksheets("{sheet}").Range("{lands}").Formula'), "Main")
        return vm.variables()["f"]

    reads = ["x = Cells(1, 1).Value", "y = Cells(9, 2).Value"]
    together = [line for shift in shifts for line in (shift, *reads)]
    # Reading a formula's text makes the texts follow the shifts so far.
    one_by_one = [[shift, 'f = Worksheets("Other").Range("A2").Formula'] for shift in shifts]
    assert formula_after([together]) == formula_after(one_by_one) == want


@pytest.mark.parametrize("kinds", [("Rows", "Columns"), ("Rows", "Rows in a band"), ("Columns", "Columns in a band")])
def test_random_runs_of_row_and_column_shifts_rewrite_as_each_alone(kinds):
    # Whole rows and columns, or whole rows and rows in bands of a few
    # columns (columns and columns in bands of a few rows), so single
    # references take the composed shifts; ranges take them in turn. Each
    # text is compared with the one left by reading a formula after every
    # shift.
    rng = random.Random(5)
    refs = ["A1", "$B$3", "C$2", "$D5", "E7", "A10", "F1048576", "XFD4", "B2:C4", "$A$1:A6", "C3:C3", "D1:D1048576",
            "A5:XFD5", "E2:F9"]
    for trial in range(12):
        vm_run, vm_each = Vm(), Vm()
        formulas = [f"=SUM({rng.choice(refs)},{rng.choice(refs)})" for _ in range(8)]
        setup = "\n".join(f'Cells({10 + i}, {7 + i}).Formula = "{f}"' for i, f in enumerate(formulas))
        for vm in (vm_run, vm_each):
            vm.run(sub(setup), "Main")
        shifts = []
        for _ in range(rng.randint(2, 25)):
            what = rng.choice(kinds)
            at = rng.randint(1, 12)
            if what == "Rows in a band":
                c = rng.randint(1, 10)
                area = f"{col_letters(c)}{at}:{col_letters(c + rng.randint(0, 2))}{at + rng.randint(0, 2)}"
                shifts.append(f'Range("{area}").' + rng.choice(["Delete Shift:=xlUp", "Insert Shift:=xlDown"]))
                continue
            if what == "Columns in a band":
                r = rng.randint(1, 10)
                area = f"{col_letters(at)}{r}:{col_letters(at + rng.randint(0, 2))}{r + rng.randint(0, 2)}"
                shifts.append(f'Range("{area}").' + rng.choice(["Delete Shift:=xlToLeft", "Insert Shift:=xlToRight"]))
                continue
            span = f"{at}:{at + rng.randint(0, 2)}" if what == "Rows" else f"{col_letters(at)}:{col_letters(at + rng.randint(0, 2))}"
            shifts.append(f'{what}("{span}").{rng.choice(["Delete", "Insert"])}')
        vm_run.run(sub("\n".join(line for s in shifts for line in (s, "x = Cells(3, 3).Value"))), "Main")
        vm_each.run(sub("\n".join(line for s in shifts for line in (s, "f = Range(\"A1\").Formula"))), "Main")
        dump = sub('s = ""\nFor r = 1 To 40\nFor c = 1 To 40\nIf Left(Cells(r, c).Formula, 1) = \"=\" Then s = s & r & "," & c & "," & '
                   'Cells(r, c).Formula & " "\nNext\nNext')
        texts = []
        for vm in (vm_run, vm_each):
            vm.run(dump, "Main")
            texts.append(vm.variables()["s"])
        assert texts[0] == texts[1], (formulas, shifts)
        assert vm_run.cells() == vm_each.cells(), (formulas, shifts)


def test_walks_whose_order_shows_go_in_sheet_order(tmp_path):
    # Cells written bottom-up, then rows moved: the cell map files them in
    # neither the sheet's order nor their writing order.
    vm = Vm()
    for r in range(8, 0, -1):
        vm.set_cell(r, 1, r % 2)
        vm.set_cell(r, 2, f"t{r}")
    vm.set_cell(7, 3, "x")
    vm.set_cell(4, 3, "x")
    vm.run(sub("Rows(3).Insert\nColumns(1).Insert\nRows(1).Delete\n"
               'r = Cells.Find(What:="x").Row\n'
               'Range("F1").Formula = "=MATCH(0,B1:B9,0)"\nRange("F2").Formula = "=XLOOKUP(1,B1:B9,C1:C9)"'),
           "Main")
    assert vm.variables()["r"] == 4
    assert (vm.get_cell(1, 6), vm.get_cell(2, 6)) == (1, "t3")
    assert list(vm.cells()) == sorted(vm.cells()) and list(vm.get_sheet("sheet1")) == sorted(vm.cells())
    vm.set_cell(9, 3, "bad\x01")
    vm.set_cell(2, 3, "bad\x02")
    with pytest.raises(OSError, match=r"cell C2 "):
        vm.save_workbook(str(tmp_path / "book.ods"))


# ---------------------------------------------------------------- formulas reading formulas through shifts
# A table's products and their totals (formulas reading formulas), with
# absolute, relative and whole-column references, through runs of row,
# column and band shifts with value reads between them in one macro, as a
# macro deleting rows and reading a total does. After each run every value
# must be what a workbook built afresh from the cells' texts computes, and
# every text and every value read inside the run what the same edits give
# run one at a time, a formula text read after each.

TABLE_ROWS, TABLE_COLS = 12, 5


def ref(rng):
    r, c = random_pos(rng)
    return f"{'$' if rng.random() < 0.3 else ''}{col_letters(c)}{'$' if rng.random() < 0.3 else ''}{r}"


def table_formula(rng, places):
    kind = rng.random()
    if places and kind < 0.15:
        # Its value depends on where it and its references are.
        return f"=ROW()+ROW({ref(rng)})+{ref(rng)}"
    if kind < 0.4:
        return f"={ref(rng)}*2+{ref(rng)}"
    if kind < 0.8:
        return f"=SUM({ref(rng)}:{ref(rng)})"
    return f"=SUM({col_letters(rng.randint(1, TABLE_COLS))}1:{col_letters(rng.randint(1, TABLE_COLS))}1048576)"


def table_edit(rng, places):
    roll = rng.random()
    r, c = random_pos(rng)
    if roll < 0.2:
        return f"Cells({r}, {c}).Value = {rng.randint(1, 9)}"
    if roll < 0.25:
        return f"Cells({r}, {c}).ClearContents"
    if roll < 0.4:
        return f'Cells({r}, {c}).Formula = "{table_formula(rng, places)}"'
    if roll < 0.45:
        # More shifts in a row than a formula record follows one by one.
        verb = rng.choice(["Insert", "Delete"])
        return f"For k = 1 To {rng.randint(15, 25)}\nRows({r}).{verb}\nNext"
    if roll < 0.55:
        return f'Worksheets("Other").{random_shift(rng)[0]}'
    return random_shift(rng)[0]


def table_texts(vm, sheet):
    """Every formula text and value of the sheet's cells, by position."""
    vm.run(sub(f'Worksheets("{sheet}").Activate'), "Main")
    cells = vm.cells()
    lines = [f'f{i} = Cells({r}, {c}).Formula' for i, (r, c) in enumerate(cells)]
    vm.run(sub("\n".join(lines + ['Worksheets("Sheet1").Activate'])), "Main")
    got = vm.variables()
    return {p: (got[f"f{i}"], v) for i, (p, v) in enumerate(cells.items())}


def edits_batched_and_alone(batched, each, rng, make_edit, read_pos):
    """A few edits, each followed by reads of cells, run in one macro in
    `batched` and one at a time in `each` (its texts made to follow after
    each): every value read agrees. Returns the lines run."""
    lines, expected = [], []
    for _ in range(rng.randint(1, 6)):
        edit = [make_edit(rng)]
        for _ in range(rng.randint(0, 2)):
            r, c = read_pos(rng)
            edit.append(f"x{len(expected) + len(edit) - 1} = Cells({r}, {c}).Value")
        lines += edit
        each.run(sub("\n".join(edit + ['t = Range("A1").Formula'])), "Main")
        alone = each.variables()
        expected += [alone[f"x{k}"] for k in range(len(expected), len(expected) + len(edit) - 1)]
    batched.run(sub("\n".join(lines)), "Main")
    got = batched.variables()
    assert [got[f"x{k}"] for k in range(len(expected))] == expected, lines
    return lines


def afresh(texts):
    """The values a workbook computes when given the cells' texts anew."""
    vm = Vm()
    for (r, c), (text, value) in texts.items():
        if isinstance(text, str) and text.startswith("="):
            vm.set_cell_formula(r, c, text)
        else:
            vm.set_cell(r, c, value)
    return vm.cells()


# Seeds past the sixth store formulas that see their places too (ROW()),
# which the shifts of their sheet cannot leave as they are.
@pytest.mark.parametrize("seed", range(12))
def test_formulas_reading_formulas_follow_runs_of_shifts(seed):
    rng = random.Random(300 + seed)
    places = seed >= 6
    setup = ['Worksheets.Add.Name = "Other"', 'Range("A1").Formula = "=A5+B7"', 'Range("B7").Value = 4',
             'Range("C1:C6").Value = 3', 'Range("D1:D6").Formula = "=C1*2"', 'Range("E1").Formula = "=SUM(D1:D6)"',
             'Worksheets("Sheet1").Activate']
    for r in range(1, TABLE_ROWS + 1):
        setup.append(f"Cells({r}, 1).Value = {r}")
        setup.append(f'Cells({r}, 2).Formula = "=A{r}*2"')
    setup.append(f'Cells(1, 3).Formula = "=SUM(B1:B{TABLE_ROWS})"')
    setup.append('Cells(2, 3).Formula = "=C1+$A$1"')
    setup.append('Cells(3, 4).Formula = "=SUM(B1:B1048576)"')
    if places:
        setup.append('Cells(6, 5).Formula = "=ROW()*100+COLUMN(C3)*10+B4"')
    batched, each = Vm(), Vm()
    for vm in (batched, each):
        vm.run(sub("\n".join(setup)), "Main")
    for run in range(25):
        lines = edits_batched_and_alone(batched, each, rng, lambda rng: table_edit(rng, places), random_pos)
        for sheet in ("Sheet1", "Other"):
            texts = table_texts(batched, sheet)
            assert texts == table_texts(each, sheet), (run, sheet, lines)
            batched.run(sub(f'Worksheets("{sheet}").Activate'), "Main")
            assert batched.cells() == afresh(texts), (run, sheet, lines)
            batched.run(sub('Worksheets("Sheet1").Activate'), "Main")


def test_formulas_built_again_after_shifts_read_what_their_texts_say():
    # The band moves B5's formula to B6 reading A6, where the record had
    # filed B6's old formula, which read as "=A6*2" too and reads A7 now;
    # past the shifts a record follows one by one it is built again from
    # the texts, and B6 must follow A6.
    vm = Vm()
    vm.run(sub('For r = 1 To 20\nCells(r, 1).Value = r\nCells(r, 2).Formula = "=A" & r & "*2"\nNext'), "Main")
    vm.run(sub('Range("A5:B5").Insert Shift:=xlDown\nx = Range("B1").Value\nFor k = 1 To 17\nRows(30).Insert\nNext\n'
               'x = Range("B1").Value\nRange("A6").Value = 100\ny = Range("B6").Value'), "Main")
    assert vm.variables()["y"] == 200


# A taller table, its formulas written bottom-up so that their records
# follow neither the rows nor one another: totals of the rows above (cut
# by the shifts inside them), formulas reading those totals further down,
# formulas reading a fixed cell above or below them, and a total of the
# whole table. Shifts land above, inside and below the
# formulas, formulas are stored again where rows went (their records taking
# the places of removed ones), and values are read between the shifts.
TALL_ROWS = 200


def tall_edit(rng):
    r, c = rng.randint(1, TALL_ROWS + 30), rng.randint(1, 6)
    roll = rng.random()
    if roll < 0.15:
        return f"Cells({r}, {c}).Value = {rng.randint(1, 9)}"
    if roll < 0.3:
        r2 = rng.randint(1, TALL_ROWS)
        return rng.choice([f'Cells({r}, {c}).Formula = "=A{r2}*2+B{r}"', f'Cells({r}, {c}).Formula = "=SUM(A{r}:C{r2})"',
                           f'Cells({r}, {c}).Formula = "=C{r2}+D{r}"'])
    if roll < 0.6:
        verb = rng.choice(["Insert", "Delete"])
        return f'Rows("{r}:{r + rng.randint(0, 2)}").{verb}'
    if roll < 0.75:
        r2 = r + rng.randint(0, 3)
        return rng.choice([f'Range("A{r}:C{r2}").Delete Shift:=xlUp', f'Range("A{r}:B{r2}").Insert Shift:=xlDown',
                           f'Range("C{r}:D{r2}").Delete Shift:=xlUp', f'Range("A{r}:A{r2}").Delete Shift:=xlToLeft'])
    if roll < 0.85:
        return f'Columns({c}).{rng.choice(["Insert", "Delete"])}'
    if roll < 0.9:
        return f"For k = 1 To {rng.randint(15, 25)}\nRows({r}).{rng.choice(['Insert', 'Delete'])}\nNext"
    return f"Cells({r}, {c}).ClearContents"


@pytest.mark.parametrize("seed", range(6))
def test_formulas_spread_over_many_records_follow_runs_of_shifts(seed):
    rng = random.Random(700 + seed)
    setup = sub(f"""For r = {TALL_ROWS} To 1 Step -1
Cells(r, 1).Value = r
Cells(r, 2).Formula = "=A" & r & "*2"
Next
For r = {TALL_ROWS} To 41 Step -1
Cells(r, 3).Formula = "=SUM(A" & (r - 30) & ":B" & r & ")"
Next
For r = {TALL_ROWS} To 41 Step -1
Cells(r, 4).Formula = "=C" & r & "*3"
Next
For r = {TALL_ROWS} To 41 Step -1
If r > 120 Then Cells(r, 6).Formula = "=D" & r & "+$G$230" Else Cells(r, 6).Formula = "=B" & r & "-$G$3"
Next
Range("G3").Value = 5
Range("G230").Value = 7
Range("E1").Formula = "=SUM(B1:B{TALL_ROWS})"
Range("E2").Formula = "=E1+D{TALL_ROWS}"
Range("E3").Formula = "=SUM(D1:D1048576)\"""")
    batched, each = Vm(), Vm()
    for vm in (batched, each):
        vm.run(setup, "Main")

    def read_pos(rng):
        # Often a total, which reads what the shifts moved.
        return (rng.randint(1, 3), 5) if rng.random() < 0.4 else (rng.randint(1, TALL_ROWS), rng.randint(1, 6))

    for run in range(10):
        lines = edits_batched_and_alone(batched, each, rng, tall_edit, read_pos)
        texts = table_texts(batched, "Sheet1")
        assert texts == table_texts(each, "Sheet1"), (run, lines)
        assert batched.cells() == afresh(texts), (run, lines)


# Past a few thousand formulas the records are followed group by group:
# shifts above a group move it whole, and one inside it hands its waiting
# moves to its blocks before they are walked.
@pytest.mark.parametrize("seed", range(3))
def test_shifts_across_thousands_of_formula_records(seed):
    rng = random.Random(900 + seed)
    n = 9000
    setup = sub(f"""For r = 1 To {n}
Cells(r, 1).Value = r
Cells(r, 2).Formula = "=A" & r & "*2"
Next
Range("C1").Formula = "=SUM(B1:B{n})"
Range("C2").Formula = "=B4500+B8500"
Range("D{n}").Formula = "=SUM(B4000:B4200)+C2\"""")
    batched, each = Vm(), Vm()
    for vm in (batched, each):
        vm.run(setup, "Main")

    def edit():
        k = rng.choice([rng.randint(1, n), rng.randint(4090, 4100), rng.randint(8185, 8195)])
        return rng.choice([f"Rows({k}).Delete", f"Rows({k}).Insert",
                           f'Range("A{k}:B{k}").Delete Shift:=xlUp', f'Range("A{k}:B{k}").Insert Shift:=xlDown'])

    lines, expected = [], []
    for _ in range(40):
        lines += [edit() for _ in range(rng.randint(1, 3))]
        for _ in range(rng.randint(1, 2)):
            r, c = rng.choice([(1, 3), (2, 3), (rng.randint(1, n), 2), (rng.randint(4000, n), 4)])
            lines.append(f"x{len(expected)} = Cells({r}, {c}).Value")
            expected.append(None)
    for line in lines:
        each.run(sub("\n".join([line, 't = Range("A1").Formula'])), "Main")
        if line.startswith("x"):
            name = line.split(" ")[0]
            expected[int(name[1:])] = each.variables()[name]
    batched.run(sub("\n".join(lines)), "Main")
    got = batched.variables()
    assert [got[f"x{k}"] for k in range(len(expected))] == expected, lines
    texts = table_texts(batched, "Sheet1")
    assert texts == table_texts(each, "Sheet1"), lines
    assert batched.cells() == afresh(texts), lines


# More shifts than may wait: the texts follow the first ones in the middle
# of the loop, and the rest after, as if taken one at a time.
def test_formula_texts_follow_more_shifts_than_may_wait():
    vm = Vm()
    vm.run(sub("""Range("B5:B10").Value = 3
Range("A1").Formula = "=SUM(B5:B10)+B7"
Range("C1").Formula = "=SUM(C5:C1048576)"
For i = 1 To 2100
    Rows(2).Insert
    Rows(2).Insert
    Rows(3).Delete
Next
f = Range("A1").Formula
g = Range("C1").Formula
v = Range("A1").Value"""), "Main")
    got = vm.variables()
    assert (got["f"], got["g"], got["v"]) == ("=SUM(B2105:B2110)+B2107", "=SUM(C2105:C1048575)", 21)
