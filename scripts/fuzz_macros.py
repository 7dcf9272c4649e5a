"""Random object-model macros, run with a time and an address-space bound.

    scripts/fuzz_macros.py [SECONDS] [--workers N] [--seed S]   (default 60 s, 2 workers)

Each macro is drawn from a grammar of object-model statements (values and
formulas written and read through Range and Cells, Offset and Resize, rows
and columns inserted and deleted, Copy and PasteSpecial, Sort, Replace,
loops, On Error, sheets added and deleted, names, protection, the
calculation mode) and run by `morvane.Vm` in a worker process whose address
space is bounded; after each run every sheet is read and the workbook
saved. A VBA error or a clear refusal is an expected outcome. A crash (the
worker killed by a signal), a hang (no answer within the time bound), a
MemoryError or an internal error is a finding: the macro is written under
build/fuzz/findings/ and the run ends with a non-zero status.
"""
import argparse
import hashlib
import json
import os
import pathlib
import random
import resource
import select
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
FINDINGS = ROOT / "build" / "fuzz" / "findings"
# What one macro may take: past these it is a hang or a memory finding.
TIME_LIMIT = 60.0
ADDRESS_SPACE = 6 << 30

# ---------------------------------------------------------------- the grammar


class Grammar:
    def __init__(self, rng):
        self.r = rng
        self.depth = 0

    def pick(self, *items):
        return self.r.choice(items)

    def row(self):
        return self.pick(self.r.randint(1, 12), self.r.randint(1, 40), self.r.randint(1, 1000), 1048576,
                         1048575, 1048577, 0)

    def col(self):
        return self.pick(self.r.randint(1, 6), self.r.randint(1, 30), 16384, 16383, 16385, 0)

    def letters(self, c):
        out = ""
        while c > 0:
            c, m = divmod(c - 1, 26)
            out = chr(65 + m) + out
        return out or "A"

    def small_cell(self):
        return f"{self.letters(self.r.randint(1, 8))}{self.r.randint(1, 25)}"

    def cell(self):
        if self.r.random() < 0.85:
            return self.small_cell()
        return f"{self.letters(max(self.col(), 1))}{self.row()}"

    def area(self):
        k = self.r.random()
        # Inside a loop an area stays small: a whole column of formulas
        # stored 300 times over is long work, not a hang.
        if k < 0.6 or (self.depth and k < 0.85):
            r1, c1 = self.r.randint(1, 20), self.r.randint(1, 6)
            return f"{self.letters(c1)}{r1}:{self.letters(c1 + self.r.randint(0, 4))}{r1 + self.r.randint(0, 12)}"
        if k < 0.7:
            c = self.letters(self.r.randint(1, 6))
            return f"{c}:{c}"
        if k < 0.78:
            n = self.r.randint(1, 30)
            return f"{n}:{n + self.r.randint(0, 3)}"
        if k < 0.85:
            return self.pick("A1:XFD1", "A1:A1048576", "XFD1048576", "A1048576:B1048576", "JLLLL2:J2", "XFE1")
        return self.cell()

    def loop_var(self):
        # One name per depth: a loop inside another never resets its counter.
        return "ijk"[self.depth - 1]

    def number(self):
        return self.pick(str(self.r.randint(-5, 100)), "1.5", "-0.25", "1E+300", "0", str(self.r.randint(1, 10**6)))

    def text(self):
        return '"' + self.pick("a", "abc", "", "10", "x y", "=1+1", "#N/A", "TRUE", "a" * self.r.randint(1, 50)) + '"'

    def value(self):
        k = self.r.random()
        if k < 0.4:
            return self.number()
        if k < 0.65:
            return self.text()
        if k < 0.72:
            return self.pick("True", "False", "Empty", "Null", "CVErr(xlErrNA)", "Date", "Now")
        if k < 0.85:
            return f'Range("{self.cell()}").Value'
        if k < 0.92:
            return self.loop_var() if self.depth else self.number()
        return f'Application.WorksheetFunction.Sum(Range("{self.area()}"))'

    def formula(self):
        a, b, c = self.cell(), self.area(), self.area()
        n = self.pick(1, 2, 3, 10, 1000, 999999, 2000000, -1, 0)
        k = self.r.randint(-3, 3)
        forms = [
            f"=SUM({b})", f"={a}*2+1", f"=OFFSET({a},{k},{k},2,2)", f"=OFFSET(A1,1,1,{self.r.randint(1, 5)},2)",
            f'=INDIRECT("{a}")', f'=INDIRECT("B"&ROW())', f"=SEQUENCE({n})", f"=-{b}", f"={b}&{c}",
            f"=IF({a}>1,{b},0)", f'=COUNTIF({b},">1")', f"=VLOOKUP({a},{b},1,FALSE)", f"=INDEX({b},2,1)",
            f'=TEXTJOIN(",",TRUE,{b})', f"=SORT({b})", f"=UNIQUE({b})", f"=ROWS({b})+COLUMNS({c})",
            f"=SUMPRODUCT({b},{b})", f"=DCOUNTA({b},1,{c})", f"=MAP({b},LAMBDA(x,x*2))", f"=ISREF({a})",
            f"=LET(x,{a},x+1)", f"=REPT(\"ab\",{self.r.randint(0, 40000)})", f"=SUM(OFFSET({a},0,20000))",
            f"=OFFSET({a},2000000,0)", "=RAND()", "=NOW()", f"=XLOOKUP({a},{b},{c})", f"=FILTER({b},{b}>0)",
        ]
        return self.pick(*forms).replace('"', '""')

    def statement(self):
        r = self.r.random()
        a, b = self.area(), self.area()
        if r < 0.12:
            return f'Range("{a}").Value = {self.value()}'
        if r < 0.2:
            return f"Cells({self.row()}, {self.col()}).Value = {self.value()}"
        if r < 0.32:
            return f'Range("{a}").Formula = "{self.formula()}"'
        if r < 0.36:
            return f'x = Range("{a}").Value'
        if r < 0.4:
            dr, dc = self.r.randint(-3, 5), self.r.randint(-3, 5)
            return f'Range("{a}").Offset({dr}, {dc}).Resize({self.r.randint(0, 4)}, {self.r.randint(1, 3)}).Value = {self.value()}'
        if r < 0.46:
            return self.pick(f"Rows({self.r.randint(1, 30)}).Insert", f"Columns({self.r.randint(1, 8)}).Delete",
                             f"Columns({self.r.randint(1, 8)}).Insert", f"Rows({self.r.randint(1, 30)}).Delete",
                             f'Range("{a}").EntireRow.Delete', f'Range("{a}").EntireColumn.Insert',
                             f'Range("{a}").Insert Shift:=xlDown', f'Range("{a}").Delete Shift:=xlToLeft')
        if r < 0.52:
            return self.pick(f'Range("{a}").Copy Destination:=Range("{b}")',
                             f'Range("{a}").Copy\nRange("{b}").PasteSpecial Paste:=xlPasteValues',
                             f'Range("{a}").Copy\nRange("{b}").PasteSpecial Paste:=xlPasteAll, Operation:=xlAdd',
                             f'Range("{a}").Copy\nRange("{b}").PasteSpecial Transpose:=True')
        if r < 0.55:
            return f'Range("{a}").Sort Key1:=Range("{self.cell()}"), Order1:={self.pick("xlAscending", "xlDescending")}, Header:=xlNo'
        if r < 0.58:
            return self.pick(f'Range("{a}").ClearContents', f'Range("{a}").Clear',
                             f'Range("{a}").Replace What:="a", Replacement:="{self.pick("bb", "", "a" * 30)}"')
        if r < 0.64 and self.depth < 2:
            self.depth += 1
            v = self.loop_var()
            body = self.block(self.r.randint(1, 3))
            self.depth -= 1
            n = self.pick(3, 10, 50, 300)
            # A store of formulas may build millions of list elements within
            # the bounds (lists of the cells below, nested): a loop of them is
            # long work, not a hang, so it runs few passes.
            if ".Formula" in body:
                n = min(n, 10)
            loop = self.pick(f"For {v} = 1 To {n}\n{body}\nNext {v}",
                             f'For Each c In Range("{self.small_cell()}:{self.small_cell()}")\nc.Value = c.Row * {self.r.randint(1, 3)}\nNext c',
                             f"{v} = 0\nDo While {v} < {n}\n{v} = {v} + 1\n{body}\nLoop")
            return loop
        if r < 0.68:
            return self.pick("On Error Resume Next", "On Error GoTo 0", "Err.Clear")
        if r < 0.74:
            return self.pick("Sheets.Add", "Sheets.Add After:=Sheets(Sheets.Count)",
                             "Application.DisplayAlerts = False\nSheets(Sheets.Count).Delete",
                             "Sheets(1).Activate", f'ActiveSheet.Name = "S{self.r.randint(1, 5)}"',
                             f'Sheets(1).Range("{a}").Copy Destination:=Sheets(Sheets.Count).Range("{b}")',
                             "ActiveSheet.Copy After:=Sheets(Sheets.Count)")
        if r < 0.78:
            name = f"n{self.r.randint(1, 4)}"
            return self.pick(f'ActiveWorkbook.Names.Add Name:="{name}", RefersTo:="=$A$1:$B${self.r.randint(1, 9)}"',
                             f'Range("{name}").Value = {self.value()}', f'x = Range("{name}").Address')
        if r < 0.81:
            return self.pick("ActiveSheet.Protect", "ActiveSheet.Unprotect", "Sheets(1).Protect Password:=\"p\"")
        if r < 0.85:
            return self.pick("Application.Calculation = xlCalculationManual",
                             "Application.Calculation = xlCalculationAutomatic", "Calculate",
                             f'Range("{a}").Calculate')
        if r < 0.9:
            return self.pick('n = Range("A1").End(xlDown).Row\nRange("A" & n + 1).Value = "new"',
                             'n = Cells(Rows.Count, 1).End(xlUp).Row\nCells(n + 1, 1).Value = n',
                             f'x = Range("{a}").Cells({self.r.randint(1, 3)}, {self.r.randint(1, 3)}).Address')
        if r < 0.94:
            return f'Set r = Range("{a}")\n{self.statement()}\nr.Value = {self.value()}\nx = r.Address'
        if r < 0.97:
            return f'With Range("{a}")\n.Value = {self.value()}\n.Offset(1, 0).Formula = "={self.cell()}+1"\nEnd With'
        return f'x = Application.WorksheetFunction.CountA(Range("{a}"))\nRange("{self.cell()}").Value = x'

    def block(self, n):
        return "\n".join(self.statement() for _ in range(n))

    def macro(self):
        return "Sub Main()\n" + self.block(self.r.randint(3, 25)) + "\nEnd Sub\n"


# ---------------------------------------------------------------- the worker


def worker():
    """Runs the macros that come one per line (JSON) and answers one line each."""
    import warnings

    import morvane

    warnings.simplefilter("ignore")
    out_dir = tempfile.mkdtemp(prefix="fuzz_macros-")
    for line in sys.stdin:
        code = json.loads(line)
        answer = {"finding": None}
        try:
            try:
                vm = morvane.Vm()
                vm.run(code, "Main")
            except (RuntimeError, SyntaxError):
                pass
            # The workbook a run leaves stays readable and saveable, or says why not.
            for name in vm.sheet_names():
                try:
                    vm.get_sheet(name)
                except RuntimeError:
                    pass
            try:
                vm.save_workbook(os.path.join(out_dir, "book.xlsx"))
            except (RuntimeError, OSError):
                pass
        except MemoryError as e:
            answer["finding"] = f"MemoryError: {e}"
        except SystemError as e:
            answer["finding"] = f"internal error: {e}"
        except Exception as e:  # anything but a VBA error or a refusal
            answer["finding"] = f"{type(e).__name__}: {e}"
        vm = None
        sys.stdout.write(json.dumps(answer) + "\n")
        sys.stdout.flush()


def bounded():
    resource.setrlimit(resource.RLIMIT_AS, (ADDRESS_SPACE, ADDRESS_SPACE))


class Worker:
    def __init__(self):
        env = dict(os.environ)
        self.proc = subprocess.Popen([sys.executable, __file__, "--worker"], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=bounded, env=env,
                                     text=True)
        self.code = None
        self.started = 0.0

    def send(self, code):
        self.code = code
        self.started = time.monotonic()
        self.proc.stdin.write(json.dumps(code) + "\n")
        self.proc.stdin.flush()

    def kill(self):
        self.proc.kill()
        self.proc.wait()


def save_finding(kind, code, detail):
    FINDINGS.mkdir(parents=True, exist_ok=True)
    path = FINDINGS / f"macro-{kind}-{hashlib.sha1(code.encode()).hexdigest()[:12]}.bas"
    path.write_text(f"' {detail}\n" + code)
    return path


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("seconds", nargs="?", type=float, default=60)
    parser.add_argument("--workers", type=int, default=2)
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--worker", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.worker:
        return worker()
    seed = args.seed if args.seed is not None else random.randrange(1 << 30)
    grammar = Grammar(random.Random(seed))
    print(f"fuzz_macros: seed {seed}, {args.seconds:g} s, {args.workers} workers", flush=True)
    deadline = time.monotonic() + args.seconds
    workers = [Worker() for _ in range(args.workers)]
    findings, runs = [], 0
    for w in workers:
        w.send(grammar.macro())
    while workers:
        by_fd = {w.proc.stdout.fileno(): w for w in workers}
        ready, _, _ = select.select(list(by_fd), [], [], 0.5)
        now = time.monotonic()
        for w in list(workers):
            detail = None
            if w.proc.stdout.fileno() in ready:
                line = w.proc.stdout.readline()
                if line:
                    runs += 1
                    detail = json.loads(line)["finding"]
                    kind = "error"
                else:
                    w.proc.wait()
                    rc = w.proc.returncode
                    detail = f"worker ended with {'signal ' + str(-rc) if rc < 0 else 'status ' + str(rc)}: "
                    detail += w.proc.stderr.read()[-2000:].replace("\n", " | ")
                    kind = "crash"
            elif now - w.started > TIME_LIMIT:
                detail, kind = f"no answer within {TIME_LIMIT:g} s", "hang"
            if detail:
                path = save_finding(kind, w.code, detail)
                findings.append(path)
                print(f"finding ({kind}): {detail[:300]}\n  macro: {path}", flush=True)
            if detail and kind != "error":
                w.kill()
                workers.remove(w)
                if time.monotonic() < deadline:
                    w = Worker()
                    workers.append(w)
                    w.send(grammar.macro())
                continue
            if w.proc.stdout.fileno() in ready:
                if time.monotonic() < deadline:
                    w.send(grammar.macro())
                else:
                    w.kill()
                    workers.remove(w)
    print(f"fuzz_macros: {runs} macros run, {len(findings)} findings", flush=True)
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
