"""Ctrl-C stops any macro, formula, load, save or read within a second, and formulas have bounded work."""
import json
import signal
import subprocess
import sys
import textwrap
import time

import pytest

from morvane import Vm
from vmhelp import SANITIZED, sub

# About 25 million LAMBDA calls: several seconds if nothing stops it.
SLOW_FORMULA = "=SUM(MAP(A1:A5000, LAMBDA(x, REDUCE(0, A1:A5000, LAMBDA(a, y, a + y)))))"


def column(n):
    vm = Vm()
    for r in range(1, n + 1):
        vm.set_cell(r, 1, r)
    return vm


def stopped_within_a_second(call):
    """Ctrl-C 0.1 s into `call`: it must raise KeyboardInterrupt within a second."""
    def handler(signum, frame):
        raise KeyboardInterrupt

    old = signal.signal(signal.SIGALRM, handler)
    signal.setitimer(signal.ITIMER_REAL, 0.1)
    begun = time.monotonic()
    try:
        with pytest.raises(KeyboardInterrupt):
            call()
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, old)
    assert time.monotonic() - begun < (10 if SANITIZED else 1.1)


@pytest.mark.parametrize("what", ["set_cell_formula", "recalculate", "macro"])
def test_ctrl_c_stops_a_long_formula(what):
    vm = column(5000)
    if what == "set_cell_formula":
        stopped_within_a_second(lambda: vm.set_cell_formula(1, 2, SLOW_FORMULA))
    elif what == "recalculate":
        vm.set_cell_formula(1, 2, "=IF(C1 = 1, " + SLOW_FORMULA[1:] + ", 0)")  # quick while C1 is empty
        vm.set_cell(1, 3, 1)
        stopped_within_a_second(vm.recalculate)
    else:
        code = sub('On Error Resume Next\nRange("B1").Formula = "' + SLOW_FORMULA.replace('"', '""') + '"')
        stopped_within_a_second(lambda: vm.run(code, "Main"))
    vm.set_cell(1, 1, 1)  # usable afterwards


def test_ctrl_c_stops_ordering_a_long_cycle_of_formulas():
    # Each formula reads the ones below it and none reads a cell when it runs:
    # putting them in order is all the work, and it must reach the check too.
    code = sub('Range("G11:G8000").Formula = "=IF(1, 0, $G$11:I14)"')
    stopped_within_a_second(lambda: Vm().run(code, "Main"))


def test_an_on_error_goto_loop_stops_on_ctrl_c():
    stopped_within_a_second(lambda: Vm().run(sub("On Error GoTo h\nx = 1 / 0\nExit Sub\nh:\nResume"), "Main"))


@pytest.mark.parametrize("formulas, message", [
    # Each call returns the 20,000 elements of B1: the arrays built add up.
    ({(1, 2): "=MAP(A1:A20000, LAMBDA(x, x))", (1, 3): "=MAP(A1:A20000, LAMBDA(x, B1))"},
     "Formula builds too many array elements; maximum is 10,000,000"),
    # Reading a named array visits its elements each time.
    ({(1, 3): "=LET(b, MAP(A1:A100000, LAMBDA(x, x)), SUM(MAP(A1:A100000, LAMBDA(x, SUM(b)))))"},
     "Formula reads too many cells; maximum is 100,000,000"),
])
def test_formula_work_is_bounded(formulas, message):
    vm = column(100000)
    begun = time.monotonic()
    with pytest.raises(ValueError, match="^" + message.replace("(", r"\(").replace(")", r"\)") + "$"):
        for (row, col), text in formulas.items():
            vm.set_cell_formula(row, col, text)
    assert time.monotonic() - begun < (120 if SANITIZED else 10)


@pytest.mark.parametrize("body", [
    # Each pass copies five million elements: 256 passes would take many seconds.
    "Dim a(5000000), b\nDo\n    b = a\nLoop",
    # Each pass writes two million cells.
    'Do\n    Range("A1:B1000000").Value = 1\nLoop',
    # Each pass copies a text of 128 MiB (a fuzz finding: with recursion and
    # On Error Resume Next, passes like these never reached the check).
    's = "x"\nFor i = 1 To 27\n    s = s & s\nNext\nDo\n    t = s\nLoop',
])
def test_ctrl_c_stops_a_loop_of_long_statements(body):
    stopped_within_a_second(lambda: Vm().run(sub(body), "Main"))


# Long calls outside the interpreter loop, each in a child process where a
# missed Ctrl-C could hang: the child times the call uninterrupted, then
# interrupts it DELAY seconds in and times how long the call took to raise
# KeyboardInterrupt after that.
DELAY = 0.1

CHILD = r'''
import json, os, signal, sys, time
import morvane

def timed(call):
    begun = time.monotonic()
    call()
    return time.monotonic() - begun

# The kernel's timer stands in for the terminal: a Python thread could not
# send the signal while a call holds the interpreter. Ctrl-C's own handler
# raises KeyboardInterrupt.
signal.signal(signal.SIGALRM, signal.default_int_handler)

def interrupted(call):
    begun = time.monotonic()
    signal.setitimer(signal.ITIMER_REAL, {delay})
    try:
        call()
    except KeyboardInterrupt:
        return time.monotonic() - begun - {delay}
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
    return None

def run(vm, body):
    vm.run("Sub M()\n" + body + "\nEnd Sub", "M")

def filled(rows):
    vm = morvane.Vm()
    run(vm, 'Range("A1:C%d").Value = 1.5' % rows)
    return vm

out = {}
{body}
print(json.dumps(out))
'''


def in_child(body, tmp_path):
    script = CHILD.replace("{delay}", str(DELAY)).replace("{body}", textwrap.dedent(body).strip())
    done = subprocess.run([sys.executable, "-c", script, str(tmp_path)], capture_output=True, text=True,
                          timeout=600 if SANITIZED else 60)
    assert done.returncode == 0, done.stderr[-2000:]
    return json.loads(done.stdout)


def assert_stopped_quickly(out, bound=0.5):
    # The uninterrupted call is long enough to show anything...
    assert out["full"] > 3 * DELAY, out
    # ...and the interrupted one stopped soon after Ctrl-C: a tenth of a
    # second is the aim, the bound leaves room for a busy machine.
    assert out["stop"] is not None, "the call ended without KeyboardInterrupt"
    assert out["stop"] < out["full"] / 2, out
    if bound and not SANITIZED:
        assert out["stop"] < bound, out


# A workbook of sixteen sheets of 25,000 cells, numbers that pack as real
# data does.
BOOK = r"""
vm = morvane.Vm()
vm.set_sheet("src")
for r in range(1, 25001):
    for c in range(1, 5):
        vm.set_cell(r, c, r * 7 + c / 8)
run(vm, 'For s = 1 To 15\nWorksheets.Add\nWorksheets("src").Range("A1:D25000").Copy ActiveSheet.Range("A1")\nNext')
"""


@pytest.mark.parametrize("ext", ["xlsx", "ods"])
def test_ctrl_c_stops_a_save_and_leaves_the_earlier_file(ext, tmp_path):
    out = in_child(BOOK + f"""
path = os.path.join(sys.argv[1], "book.{ext}")
out["full"] = timed(lambda: vm.save_workbook(path))
before = os.stat(path)
out["stop"] = interrupted(lambda: vm.save_workbook(path))
after = os.stat(path)
out["kept"] = (before.st_ino, before.st_mtime_ns, before.st_size) == (after.st_ino, after.st_mtime_ns, after.st_size)
out["files"] = sorted(os.listdir(sys.argv[1]))
""", tmp_path)
    # An .ods holds all sixteen sheets in one part: Ctrl-C stops its packing too.
    assert_stopped_quickly(out)
    # The earlier file is the one there, and no temporary file is left beside it.
    assert out["kept"]
    assert out["files"] == [f"book.{ext}"]


@pytest.mark.parametrize("ext", ["xlsx", "ods"])
def test_ctrl_c_stops_a_load(ext, tmp_path):
    # Loading is quicker than saving: twice the sheets keep it long enough to show.
    out = in_child(BOOK.replace("To 15", "To 31") + f"""
path = os.path.join(sys.argv[1], "book.{ext}")
vm.save_workbook(path)
out["full"] = timed(lambda: morvane.load_workbook(path))
out["stop"] = interrupted(lambda: morvane.load_workbook(path))
""", tmp_path)
    assert_stopped_quickly(out)


@pytest.mark.parametrize("call", ["vm.cells()", "vm.get_sheet('sheet1')"])
def test_ctrl_c_stops_reading_a_large_sheet(call, tmp_path):
    out = in_child(f"""
vm = filled(400000)
out["full"] = timed(lambda: {call})
out["stop"] = interrupted(lambda: {call})
""", tmp_path)
    assert_stopped_quickly(out)


def test_ctrl_c_stops_a_formula_batch_and_stores_none_of_it(tmp_path):
    out = in_child("""
batch = {(r, 1): "=1+1" for r in range(1, 1000001)}
out["full"] = timed(lambda: morvane.Vm().set_cell_formula_batch(batch))
vm = morvane.Vm()
out["stop"] = interrupted(lambda: vm.set_cell_formula_batch(batch))
out["stored"] = len(vm.cells())
""", tmp_path)
    assert_stopped_quickly(out)
    assert out["stored"] == 0


@pytest.mark.parametrize("statement", [
    # Each insert or delete of cells in a band of rows looks at the band's
    # stored cells and moves them one by one (whole rows and columns, and
    # rows in a band of a few columns, move through the line maps instead).
    # A delete follows an insert, so that every pass finds the cells again.
    "Range(\"A1:A333333\").Insert Shift:=xlToRight",
    "Range(\"A1:B333333\").Insert Shift:=xlToRight\nRange(\"A1:B333333\").Delete Shift:=xlToLeft",
    # Each paste fills a million cells with the one copied.
    "Range(\"A1\").Copy\nRange(\"E1:G333333\").PasteSpecial",
])
def test_ctrl_c_stops_a_loop_of_sheet_edits(statement, tmp_path):
    # Twenty passes would take seconds: the check inside each statement stops them.
    out = in_child(f"""
vm = filled(333333)
body = {statement!r}
out["full"] = timed(lambda: run(vm, body))
vm = filled(333333)
out["stop"] = interrupted(lambda: run(vm, "For i = 1 To 20\\n" + body + "\\nNext"))
out["cells"] = len(vm.cells())
""", tmp_path)
    out["full"] *= 20
    assert_stopped_quickly(out)
    # An insert or delete stopped halfway leaves the sheet as it was before it.
    if "Insert" in statement:
        assert out["cells"] == 999999


def test_ctrl_c_stops_a_replace_over_a_long_text(tmp_path):
    # Sixteen million characters, each one replaced.
    out = in_child("""
vm = morvane.Vm()
body = 's = "x"\\nFor i = 1 To 24\\n    s = s & s\\nNext\\nt = Replace(s, "x", "yy")'
out["full"] = timed(lambda: run(vm, body))
out["stop"] = interrupted(lambda: run(vm, body))
""", tmp_path)
    assert_stopped_quickly(out)


@pytest.mark.parametrize("make, statement", [
    # One statement each over millions of cells: a write on an empty sheet,
    # reads on a filled one.
    ("morvane.Vm()", 'Range("A1:F1000000").Value = 2.5'),
    ("filled(1000000)", 'v = Range("A1:F1000000").Value'),
    ("filled(1000000)", 's = WorksheetFunction.SumIf(Range("A1:E1000000"), ">1", Range("A1:E1000000"))'),
    # One formula applying a function to every cell of a large range.
    ("filled(1000000)", 'Range("E1").Formula = "=SUMPRODUCT(LEN(A1:C1000000))"'),
])
def test_ctrl_c_stops_one_statement_over_a_large_range(make, statement, tmp_path):
    out = in_child(f"""
vm = {make}
out["full"] = timed(lambda: run(vm, {statement!r}))
vm = {make}
out["stop"] = interrupted(lambda: run(vm, {statement!r}))
""", tmp_path)
    assert_stopped_quickly(out)


@pytest.mark.parametrize("read", ["run(vm, 'Cells(1, 26).Value = 1')", "run(vm, 'Range(\"Z1\").Value = 1')"])
def test_ctrl_c_stops_the_catch_up_of_formulas_after_a_row_delete(read, tmp_path):
    # The first write after a delete moves every formula's references in
    # their texts (a read of values does not need them); stopped, the texts
    # still follow the delete later.
    out = in_child(f"""
def book():
    vm = filled(1000000)
    run(vm, 'Range("D1:D1000000").Formula = "=A1*2"')
    vm.get_cell(1, 4)
    run(vm, "Rows(3).Delete")
    return vm
vm = book()
out["full"] = timed(lambda: {read})
# Kept: freeing it would leave the allocator its memory to gather at the
# next large allocation, inside the timed call.
first = vm
vm = book()
out["stop"] = interrupted(lambda: {read})
run(vm, 'f = Range("D5").Formula')
out["after"] = [vm.variables()["f"], vm.get_cell(5, 4)]
""", tmp_path)
    # Before the texts, the sheet's formula record follows the delete in a
    # pass that does not read Ctrl-C yet (about 0.3 s at a million formulas,
    # some half of the call): the stop is held to the bound alone, which a
    # sanitized build's slowness does not allow.
    assert out["full"] > 3 * DELAY, out
    assert out["stop"] is not None, "the call ended without KeyboardInterrupt"
    if not SANITIZED:
        assert out["stop"] < 0.5, out
    assert out["after"] == ["=A5*2", 3]


def test_ctrl_c_stops_a_sort_and_leaves_the_rows_as_they_were(tmp_path):
    out = in_child("""
fill = 'For i = 1 To 600000\\nCells(i, 1).Value = (i * 7919) Mod 100003\\nCells(i, 2).Value = i\\nNext'
body = 'Range("A1:B600000").Sort Key1:=Range("A1"), Header:=xlNo'
vm = morvane.Vm()
run(vm, fill)
out["full"] = timed(lambda: run(vm, body))
vm = morvane.Vm()
run(vm, fill)
before = vm.cells()
out["stop"] = interrupted(lambda: run(vm, body))
out["kept"] = vm.cells() == before
""", tmp_path)
    assert_stopped_quickly(out)
    assert out["kept"]


def test_ctrl_c_stops_cells_df(tmp_path):
    out = in_child("""
vm = filled(1000000)
out["full"] = timed(vm.cells_df)
out["stop"] = interrupted(vm.cells_df)
""", tmp_path)
    assert_stopped_quickly(out)
