"""One table of texts and what each stands for, read through every road where
a text becomes a value: a cell a macro writes, a formula reading the text as
a number, DATEVALUE and TIMEVALUE, the operand of a criterion (in a formula
and through WorksheetFunction), and CDate, CDbl and a Date variable. The roads
share one reader, so they agree on every row."""
import datetime

import pytest

import morvane
from formulahelp import VALUE, evaluate
from vmhelp import run_body

# Dates typed without a year fall in the current year (UTC), whatever it is.
YEAR = datetime.datetime.now(datetime.timezone.utc).year
EPOCH = datetime.datetime(1899, 12, 30)


def day(y, m, d):
    """The serial of a day (from 1900-03-01 on)."""
    return float((datetime.datetime(y, m, d) - EPOCH).days)


def clock(h, m=0, s=0):
    return (h * 3600 + m * 60 + s) / 86400


NUM, DATE, TIME, TEXT = "number", "date", "time", "text"

# (text, kind, value, read by VBA's own number reader). A date's value is its
# serial, time of day included; a time is a Date too, of day 0 (or of the
# whole days of its hours). The last column marks the number forms VBA's
# CDbl and CDate do not take (a percent, a fraction).
TABLE = [
    # numbers
    ("1234", NUM, 1234, True),
    ("1,234.50", NUM, 1234.5, True),
    ("$100", NUM, 100, True),
    ("(42)", NUM, -42, True),
    ("1E5", NUM, 100000, True),
    ("50%", NUM, 0.5, False),
    ("1 1/2", NUM, 1.5, False),
    ("0 3/4", NUM, 0.75, False),
    ("-2 1/4", NUM, -2.25, False),
    # dates with numbers
    ("2024-01-15", DATE, day(2024, 1, 15), True),
    ("2024/01/15", DATE, day(2024, 1, 15), True),
    ("1/15/2024", DATE, day(2024, 1, 15), True),
    ("1/2/24", DATE, day(2024, 1, 2), True),
    ("12/31/99", DATE, day(1999, 12, 31), True),
    ("12/31/29", DATE, day(2029, 12, 31), True),
    ("1/1/30", DATE, day(1930, 1, 1), True),
    ("3/15", DATE, day(YEAR, 3, 15), True),
    # dates with the month in words
    ("15-Jan-2024", DATE, day(2024, 1, 15), True),
    ("15-jan-24", DATE, day(2024, 1, 15), True),
    ("15 Mar 2024", DATE, day(2024, 3, 15), True),
    ("Mar 15, 2024", DATE, day(2024, 3, 15), True),
    ("March 15, 2024", DATE, day(2024, 3, 15), True),
    ("15-March-2024", DATE, day(2024, 3, 15), True),
    ("SEPTEMBER 1 2024", DATE, day(2024, 9, 1), True),
    ("15-Mar", DATE, day(YEAR, 3, 15), True),
    ("Mar 15", DATE, day(YEAR, 3, 15), True),
    ("Mar-2024", DATE, day(2024, 3, 1), True),
    ("Mar 2024", DATE, day(2024, 3, 1), True),
    # a date and a time
    ("2024-01-15 10:30", DATE, day(2024, 1, 15) + clock(10, 30), True),
    ("1/15/2024 8:00 PM", DATE, day(2024, 1, 15) + clock(20), True),
    ("Jan 15, 2024 10:30", DATE, day(2024, 1, 15) + clock(10, 30), True),
    ("15-Jan-2024 6 am", DATE, day(2024, 1, 15) + clock(6), True),
    # times
    ("13:45:10", TIME, clock(13, 45, 10), True),
    ("8 AM", TIME, clock(8), True),
    ("8:30 pm", TIME, clock(20, 30), True),
    ("12:00 AM", TIME, 0.0, True),
    ("25:00", TIME, 1 + clock(1), False),
    # texts
    ("1-2-3", TEXT, None, True),
    ("Mar 45", TEXT, None, True),
    ("2/30/2024", TEXT, None, True),
    ("13/1/2024", TEXT, None, True),
    ("1/2/2024x", TEXT, None, True),
    ("Marchy 5", TEXT, None, True),
    ("May be", TEXT, None, True),
    ("8 o'clock", TEXT, None, True),
    ("13 PM", TEXT, None, True),
    ("1/15/2024 25:00", TEXT, None, True),
    ("1/2/345", TEXT, None, True),
    ("apple", TEXT, None, True),
]
IDS = [row[0] for row in TABLE]


def serial_of(value):
    """The serial of a Date as Python gets it, or the value itself."""
    # Serials before 1900-03-01 count from a day later: they count a 29
    # February 1900 that never was.
    if isinstance(value, datetime.datetime):
        days = (value - EPOCH).total_seconds() / 86400
        return days - 1 if days < 61 else days
    if isinstance(value, datetime.date):
        days = float((value - EPOCH.date()).days)
        return days - 1 if days < 61 else days
    if isinstance(value, datetime.time):
        return (value.hour * 3600 + value.minute * 60 + value.second + value.microsecond / 1e6) / 86400
    return value


def is_date(value):
    return isinstance(value, (datetime.datetime, datetime.date, datetime.time))


def check_entry(got, text, kind, want):
    if kind == TEXT:
        assert got == text
    elif kind == NUM:
        assert not is_date(got) and not isinstance(got, str) and got == pytest.approx(want)
    else:
        assert is_date(got) and serial_of(got) == pytest.approx(want, abs=1e-9)


def macro_writes(statement):
    """A Vm after a macro wrote every text of the table through `statement`
    (a format of `i`, the row, and `t`, the text)."""
    body = "\n".join(statement.format(i=i, t=text) for i, (text, *_) in enumerate(TABLE, 1))
    return run_body(body)


@pytest.fixture(scope="module")
def written():
    return {
        "value": macro_writes('Cells({i}, 1).Value = "{t}"'),
        "formula": macro_writes('Cells({i}, 1).Formula = "{t}"'),
        "array": macro_writes('Dim a{i}(1)\na{i}(0) = "{t}"\na{i}(1) = "{t}"\nRange("A{i}:B{i}").Value = a{i}'),
    }


@pytest.mark.parametrize("road", ["value", "formula", "array"])
@pytest.mark.parametrize("row", range(len(TABLE)), ids=IDS)
def test_a_cell_written_by_a_macro(written, road, row):
    text, kind, want, _ = TABLE[row]
    vm = written[road]
    check_entry(vm.get_cell(row + 1, 1), text, kind, want)
    if road == "array":
        check_entry(vm.get_cell(row + 1, 2), text, kind, want)


@pytest.mark.parametrize("text, kind, want, vba", TABLE, ids=IDS)
@pytest.mark.parametrize("formula", ['="{}"+0', '=VALUE("{}")', '=ABS("{}")'])
def test_a_formula_reads_the_text_as_a_number(formula, text, kind, want, vba):
    got = evaluate(formula.format(text))
    if kind == TEXT:
        assert got == VALUE
    else:
        assert serial_of(got) == pytest.approx(abs(want) if "ABS" in formula else want, abs=1e-9)


@pytest.mark.parametrize("text, kind, want, vba", TABLE, ids=IDS)
def test_datevalue_gives_the_day(text, kind, want, vba):
    got = evaluate(f'=DATEVALUE("{text}")')
    if kind != DATE:
        assert got == VALUE
    else:
        assert serial_of(got) == int(want)


@pytest.mark.parametrize("text, kind, want, vba", TABLE, ids=IDS)
def test_timevalue_gives_the_time_of_day(text, kind, want, vba):
    got = evaluate(f'=TIMEVALUE("{text}")')
    if kind not in (DATE, TIME):
        assert got == VALUE
    else:
        assert got == pytest.approx(want - int(want), abs=1e-9)


def criterion_cell(kind, text, want):
    """A cell the row's criteria must meet: its value, or the text itself."""
    return text if kind == TEXT else float(want)


@pytest.mark.parametrize("text, kind, want, vba", TABLE, ids=IDS)
def test_a_criterion_reads_its_operand(text, kind, want, vba):
    vm = morvane.Vm()
    vm.set_cell(1, 1, criterion_cell(kind, text, want))
    # A number nowhere near any row: a text operand never meets it, a
    # number operand compares with it.
    vm.set_cell(2, 1, -1e9)
    for col, crit in enumerate([f"{text}", f"={text}", f">={text}", f"<={text}", f"<>{text}"], 3):
        vm.set_cell_formula(1, col, f'=COUNTIF(A1:A2,"{crit}")')
    counts = [vm.get_cell(1, col) for col in range(3, 8)]
    # equal, equal, at or above, at or below, unequal
    assert counts == ([1, 1, 1, 1, 1] if kind == TEXT else [1, 1, 1, 2, 1])


@pytest.mark.parametrize("text, kind, want, vba", TABLE, ids=IDS)
def test_worksheetfunction_criteria_read_their_operand(text, kind, want, vba):
    vm = morvane.Vm()
    vm.set_cell(1, 1, criterion_cell(kind, text, want))
    vm.set_cell(2, 1, -1e9)
    vm.run(
        "Sub Main()\n"
        f'Cells(1, 3).Value = WorksheetFunction.CountIf(Range("A1:A2"), ">={text}")\n'
        f'Cells(1, 4).Value = WorksheetFunction.CountIf(Range("A1:A2"), "<={text}")\n'
        "End Sub\n", "Main")
    assert [vm.get_cell(1, 3), vm.get_cell(1, 4)] == ([1, 1] if kind == TEXT else [1, 2])


def vba_outcomes(expression, setup=""):
    """What `expression` (a format of `t`) gives in VBA for each text of the
    table: its VarType and its number, or "mismatch" when the conversion
    fails."""
    lines = ["Dim d As Date", "On Error Resume Next"]
    for i, (text, *_) in enumerate(TABLE, 1):
        lines += ["Err.Clear", setup.format(t=text), f"Cells({i}, 1).Value = VarType({expression.format(t=text)})",
                  f"Cells({i}, 2).Value = CDbl({expression.format(t=text)})",
                  f'If Err.Number <> 0 Then Cells({i}, 1).Value = "mismatch"']
    vm = run_body("\n".join(line for line in lines if line))
    return [vm.get_cell(i, 1) if vm.get_cell(i, 1) == "mismatch" else (vm.get_cell(i, 1), vm.get_cell(i, 2))
            for i in range(1, len(TABLE) + 1)]


@pytest.fixture(scope="module")
def vba_roads():
    return {
        "CDate": vba_outcomes('CDate("{t}")'),
        "Date variable": vba_outcomes("d", 'd = "{t}"'),
        "CDbl": vba_outcomes('CDbl("{t}")'),
    }


VB_DATE, VB_DOUBLE = 7, 5


@pytest.mark.parametrize("road", ["CDate", "Date variable"])
@pytest.mark.parametrize("row", range(len(TABLE)), ids=IDS)
def test_cdate_and_a_date_variable_read_the_text(vba_roads, road, row):
    text, kind, want, vba = TABLE[row]
    got = vba_roads[road][row]
    if kind == TEXT or not vba:
        # No date, and no number VBA reads; VBA's times stop short of a day.
        assert got == "mismatch"
    else:
        assert got[0] == VB_DATE and got[1] == pytest.approx(want, abs=1e-9)


@pytest.mark.parametrize("row", range(len(TABLE)), ids=IDS)
def test_cdbl_reads_the_number_forms(vba_roads, row):
    text, kind, want, vba = TABLE[row]
    got = vba_roads["CDbl"][row]
    # CDbl reads numbers as VBA does: dates and times are no numbers to it.
    if kind == NUM and vba:
        assert got[0] == VB_DOUBLE and got[1] == pytest.approx(want)
    else:
        assert got == "mismatch"
