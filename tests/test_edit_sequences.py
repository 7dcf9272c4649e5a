"""End searches over random sequences of edits, each answer compared with
the one computed the slow way from every cell the sheet holds: an index
left stale by any edit shows."""
import random

import pytest

from morvane import Vm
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
    """What an End search gives, from the set of positions that hold a value."""
    if direction == "xlUp":
        return max((r for r, c in held if c == col and r <= row), default=1)
    if direction == "xlToLeft":
        return max((c for r, c in held if r == row and c <= col), default=1)
    step = (1, 0) if direction == "xlDown" else (0, 1)
    at = (row, col)
    while at in held:
        at = (at[0] + step[0], at[1] + step[1])
    return max((at[0] if direction == "xlDown" else at[1]) - 1, 0)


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
