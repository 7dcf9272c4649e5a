"""VBA values keep their kind: Int and Fix of a Date, Date loop counters,
dates before 1900, Overflow of a Double, WorksheetFunction's 1004, and one
variable passed to two parameters by reference."""
import datetime

import pytest

import morvane
from vmhelp import run, run_body, same, value_of


@pytest.mark.parametrize("expr, want", [
    ('TypeName(Int(CDate("2024-03-10 09:30")))', "Date"),
    ('TypeName(Fix(CDate("2024-03-10 09:30")))', "Date"),
    ('Int(CDate("2024-03-10 09:30")) & ""', "2024-03-10"),
    ("TypeName(Int(2.5))", "Long"),
    ("Int(-2.5)", -3),
    ("Fix(-2.5)", -2),
])
def test_int_and_fix_of_a_date_are_dates(expr, want):
    assert same(value_of(expr), want)


def test_int_of_a_date_written_to_a_cell_is_a_date():
    vm = run_body('Cells(1, 1).Value = Int(CDate("2024-03-10 09:30"))')
    assert same(vm.get_cell(1, 1), datetime.date(2024, 3, 10))


@pytest.mark.parametrize("declare, start, end", [
    ("Dim d", 'CDate("2024-01-30")', 'CDate("2024-02-02")'),
    ("", 'CDate("2024-01-30")', 'CDate("2024-02-02")'),
    ("Dim d As Date", '"2024-01-30"', '"2024-02-02"'),
])
def test_a_date_loop_counter_is_a_date_each_pass(declare, start, end):
    vm = run_body(f"{declare}\nr = 0\nFor d = {start} To {end}\n"
                  "r = r + 1\nCells(r, 1).Value = d\nCells(r, 2).Value = TypeName(d)\nNext")
    days = [datetime.date(2024, 1, 30), datetime.date(2024, 1, 31), datetime.date(2024, 2, 1),
            datetime.date(2024, 2, 2)]
    assert [vm.get_cell(r, 1) for r in range(1, 6)] == days + [None]
    assert {vm.get_cell(r, 2) for r in range(1, 5)} == {"Date"}


def test_a_date_counter_reads_text_bounds_as_typed_input():
    vm = run_body('Dim d As Date\nn = 0\nFor d = "2024-02-27" To "2024-03-01"\nn = n + 1\nNext')
    assert vm.variables()["n"] == 4


@pytest.mark.parametrize("expr, want", [
    ('Format(CDate("8:00 PM"), "mm/dd/yyyy hh:nn")', "12/30/1899 20:00"),
    ('Format(CDate(0), "dddd mm/dd/yyyy")', "Saturday 12/30/1899"),
    ('Format(CDate(-2), "mm/dd/yyyy")', "12/28/1899"),
    ('Format(CDate(-1), "dddd")', "Friday"),
    ('CDate(-2) & ""', "1899-12-28"),
    ('CStr(CDate("12/28/1899"))', "1899-12-28"),
    ('CDbl(CDate("12/28/1899"))', -2.0),
    ('Format(CDate(-657434), "yyyy-mm-dd")', "0100-01-01"),
    ('Format(CDate(2), "yyyy-mm-dd")', "1900-01-01"), ('CDbl(#1/1/1900#)', 2.0),
])
def test_vba_days_before_1900(expr, want):
    assert same(value_of(expr), want)


# VBA counts its days from 1899-12-30 (day 0) without the sheet's 29
# February 1900: arithmetic across 1 March 1900 keeps the calendar, and a
# Date before day 0 reaches Python as a date or a date and time.
@pytest.mark.parametrize("expr, want", [
    ("CDbl(#1/1/1900#)", 2.0), ("CDbl(#2/28/1900#)", 60.0), ("CDbl(#3/1/1900#)", 61.0),
    ("CDbl(#1/1/1900# - 2)", 0.0), ("#1/1/1900# - 2 = CDate(0)", True), ("#1/1/1900# = 2", True),
    ("#3/1/1900# - #2/28/1900#", 1), ("#2/28/1900# + 1", datetime.date(1900, 3, 1)),
    ("CDate(2)", datetime.date(1900, 1, 1)), ("CDate(60)", datetime.date(1900, 2, 28)),
    ('CDbl(CDate("1900-01-01"))', 2.0), ("Int(#1/2/1900# + 0.5)", datetime.date(1900, 1, 2)),
    ("CDate(-1)", datetime.date(1899, 12, 29)), ("CDate(-1.25)", datetime.datetime(1899, 12, 29, 6, 0)),
    ("#1/1/1900# - 3", datetime.date(1899, 12, 29)),
    # Literals before 1900: day 0, the usual "no date", and earlier years.
    ("CDbl(#12/30/1899#)", 0.0), ("#1/1/1800#", datetime.date(1800, 1, 1)), ("CDbl(#12/29/1899#)", -1.0),
    # Day 1, 1899-12-31, is a day of its own between day 0 and 1900-01-01.
    ("CDate(1)", datetime.date(1899, 12, 31)), ('CDate("1899-12-31")', datetime.date(1899, 12, 31)),
    ("#12/31/1899#", datetime.date(1899, 12, 31)), ('CDbl(CDate("1899-12-31"))', 1.0), ("CDbl(#12/31/1899#)", 1.0),
    ("#1/1/1900# - 1", datetime.date(1899, 12, 31)), ("#12/31/1899# + 1", datetime.date(1900, 1, 1)),
    ("#12/31/1899# - 1", datetime.time(0, 0)), ("#1/1/1900# - #12/31/1899#", 1), ("CDate(1) = #12/31/1899#", True),
    ("CDate(1) > CDate(0)", True), ("CDate(1) = 1", True), ("CDate(1.5)", datetime.datetime(1899, 12, 31, 12, 0)),
    ("CStr(CDate(1.5))", "1899-12-31 12:00:00"), ("Int(CDate(1.75))", datetime.date(1899, 12, 31)),
    ("CLng(#12/31/1899#)", 1),
])
def test_vba_dates_count_from_day_0(expr, want):
    assert same(value_of(expr), want)


def test_a_date_keeps_its_calendar_date_into_a_cell_and_back():
    vm = morvane.Vm()
    vm.set_cell(1, 2, datetime.date(1900, 1, 1))
    run_body('Cells(1, 1).Value = #1/1/1900#\nCells(2, 1).Value = #1/1/1800#\nx = CDbl(Cells(1, 2).Value)\n'
             'y = Cells(1, 2).Value - 2', vm=vm)
    assert vm.get_cell(1, 1) == datetime.date(1900, 1, 1) and vm.get_cell(2, 1) == datetime.date(1800, 1, 1)
    assert same(vm.variables()["x"], 2.0) and vm.variables()["y"] == datetime.time(0, 0)
    # The sheet counts 1900-01-01 as its day 1.
    vm.set_cell_formula(3, 1, "=A1+0")
    assert vm.get_cell(3, 1) == 1


def test_vba_day_one_enters_a_cell_as_the_sheets_serial_0():
    # 1899-12-31 is the sheet's 1900-01-00, its serial 0, the day before 1900-01-01.
    vm = morvane.Vm()
    run_body("Cells(1, 1).Value = CDate(1.5)\nRange(\"A2:A3\").Value = #12/31/1899#\n"
             "x = WorksheetFunction.Max(CDate(1), -1)", vm=vm)
    vm.set_cell_formula(1, 2, "=A1*2")
    vm.set_cell_formula(2, 2, "=A2+1")
    vm.set_cell_formula(3, 2, '=TEXT(A1,"yyyy-mm-dd hh:mm")')
    assert vm.get_cell(1, 2) == 1 and vm.get_cell(2, 2) == 1
    assert vm.get_cell(3, 2) == "1900-01-00 12:00" and same(vm.variables()["x"], 0)


# No NaN or infinity reaches a built-in, a comparison, a bound or a cell:
# what would make one overflows first.
NAN = "10 ^ 308 * 10 - 10 ^ 308 * 10"


@pytest.mark.parametrize("statement", [
    "y = x * 10", "y = x + x", "y = -x - x", "y = x / 0.1", "y = x ^ 2", "y = (x * 10) - x", 'y = CDbl("1e400")',
    'y = CDbl("-1e400")', 'y = "1e400" + 0', 'y = Val("1e400")', f"y = CBool({NAN})", f"y = Sgn({NAN})",
    f"y = Round(2.5, {NAN})", f"y = CInt({NAN})", f"y = WorksheetFunction.Max({NAN}, 1)", f"y = ({NAN}) < 1",
    "y = Sqr(10 ^ 308 * 10)", 'y = Format(10 ^ 308 * 10, "0")', f'Range("B3").Offset({NAN}, 0).Value = 1',
    f"For i = 1 To {NAN}\nNext",
])
def test_a_double_that_overflows_raises_overflow(statement):
    vm = run_body(f"Dim x As Double\nx = 1.5 * 10 ^ 308\nOn Error Resume Next\ny = 1\n{statement}\n"
                  "n = Err.Number\nd = Err.Description\nCells(1, 1).Value = x * 10")
    got = vm.variables()
    assert (got["n"], got["d"], got["y"]) == (6, "Overflow", 1)
    assert vm.get_cell(1, 1) is None


def test_overflow_is_caught_by_a_handler_and_the_workbook_still_saves(tmp_path):
    vm = run("""Sub Main()
    Dim x As Double
    On Error GoTo Failed
    x = 1.5 * 10 ^ 308
    x = x * 10
    Cells(1, 1).Value = x
    Exit Sub
Failed:
    Cells(1, 2).Value = Err.Number
End Sub
""")
    assert (vm.get_cell(1, 1), vm.get_cell(1, 2)) == (None, 6)
    vm.save_workbook(str(tmp_path / "book.xlsx"))
    with pytest.raises(RuntimeError, match="(?m)^Overflow$"):
        value_of("1.5 * 10 ^ 308 * 10")


@pytest.mark.parametrize("call, description", [
    ('Match(99, Range("A1:A3"), 0)', "WorksheetFunction.Match: the result is #N/A (Error 1004)"),
    ('Application.WorksheetFunction.Match("z", Range("A1:A3"), 0)',
     "WorksheetFunction.Match: the result is #N/A (Error 1004)"),
    ("Average()", "WorksheetFunction.Average: the result is #DIV/0! (Error 1004)"),
    ("Sqrt(-1)", "WorksheetFunction.Sqrt: the result is #NUM! (Error 1004)"),
    ('Index(Range("A1:A3"), 9)', "WorksheetFunction.Index: the result is #REF! (Error 1004)"),
])
def test_a_worksheet_function_that_fails_raises_1004(call, description):
    if not call.startswith("Application."):
        call = "WorksheetFunction." + call
    vm = morvane.Vm()
    for r in (1, 2, 3):
        vm.set_cell(r, 1, r * 10)
    run_body(f"On Error Resume Next\nx = {call}\nn = Err.Number\nd = Err.Description\n"
             "If Err.Number = 1004 Then b = \"not found\"", vm=vm)
    got = vm.variables()
    assert (got["n"], got["d"], got["b"]) == (1004, description, "not found")


def test_a_text_no_number_is_1004_and_an_unmodelled_member_a_limit():
    # A text where the function takes a number is the worksheet's #VALUE!,
    # VBA's 1004, and an unmodelled function is refused before anything runs.
    assert value_of('Err.Number', setup='On Error Resume Next\ny = WorksheetFunction.Abs("x")') == 1004
    with pytest.raises(SyntaxError, match="WorksheetFunction.VLOOKUP is not supported"):
        value_of("1", setup="On Error Resume Next\ny = WorksheetFunction.VLookup(1, 2)")


@pytest.mark.parametrize("declare, params", [
    ("Dim x As Long", "a, b"),
    ("Dim x As Long", "ByRef a As Variant, ByRef b As Variant"),
    ("Dim x As Integer", "a As Double, b As Double"),
    ("Dim x As String", "a, b"),
    ("Dim x", "a, b"),
    ("Dim x As Long", "a As Long, b"),
])
def test_one_variable_passed_twice_is_one_variable(declare, params):
    vm = run(f"""Sub Two({params})
    a = 1
    b = 2
    seen = a
    Cells(1, 1).Value = seen
End Sub
Function Both({params})
    a = 3
    b = 4
    Both = a
End Function
Sub Main()
    {declare}
    Two x, x
    first = x
    got = Both(x, x)
End Sub
""")
    got = vm.variables()
    assert vm.get_cell(1, 1) == 2
    assert got["got"] == 4
    assert str(got["first"]) == "2" and str(got["x"]) == "4"
