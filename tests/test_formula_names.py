"""LET and LAMBDA names over ranges: a LET name bound to a range is that
range wherever a function takes one; a LET name bound to a LAMBDA is called
by name; a LAMBDA is called where it is written; BYROW and BYCOL hand each
row or column on as one range."""
import re

import pytest

import morvane

from formulahelp import NAME, VALUE, check, sheet

# A1:A3 numbers; B1:C2 a grid.
CELLS = {"A1": 1.5, "A2": 2.75, "A3": 4, "B1": 1, "C1": 2, "B2": 3, "C2": 4}

LET_RANGES = [
    ("=LET(x,A1:A3,SUM(x))", 8.25),
    ("=LET(x,A1:A3,SUMPRODUCT(x*2))", 16.5),
    ("=LET(x,A1:A3,MAX(x))", 4),
    ("=LET(x,A1:A3,INDEX(x,2))", 2.75),
    ('=LET(x,A1:A3,COUNTIF(x,">2"))', 2),
    ("=LET(x,A1:A3,ROW(x))", [1, 2, 3]),
    ("=LET(x,A1:A3,x*2)", [3, 5.5, 8]),
    ("=LET(x,A1:A3,n,COUNT(x),SUM(x)/n)", 2.75),
    ("=LET(x,B1:C2,y,x,SUM(y))", 10),                 # a name bound to a range name
    ("=LET(x,A1,x+1)", 2.5),
    ("=LET(c,B2,ROW(c)+COLUMN(c))", 4),
    ("=LET(x,A1:A1,ABS(x))", 1.5),
    ("=LET(x,A1:A3,LET(x,5,x))", 5),                  # an inner LET binds the name again
    ("=LET(x,A1:A3,MAP(x,LAMBDA(x,x*2)))", [3, 5.5, 8]),
    ("=LET(x,A1:A3,MAP(B1:C1,LAMBDA(b,b+SUM(x))))", [9.25, 10.25]),
    ("=LET(x,A1:A3,x,1,x)", VALUE),                   # a name bound twice
    ("=SUM(LET(x,A1:A3,x))", 8.25),                   # a range as the result gives its cells
    ("=LET(x,B1:C1,x)", [1, 2]),
]

LET_LAMBDAS = [
    ("=LET(f,LAMBDA(x,x*2),f(21))", 42),
    ("=LET(f,LAMBDA(a,b,a*b+1),f(3,4))", 13),
    ("=LET(f,LAMBDA(r,SUM(r)),f(A1:A3))", 8.25),
    ("=LET(f,LAMBDA(x,x+1),g,LAMBDA(y,f(y)*2),g(3))", 8),
    ("=LET(f,LAMBDA(x,x*2),MAP(A1:A3,f))", [3, 5.5, 8]),
    ("=LET(f,LAMBDA(x,x*2),g,f,g(5))", 10),
    ("=LET(f,LAMBDA(x,x*2),f(1,2))", VALUE),
    ("=LET(f,2,f(1))", NAME),
    ("=LAMBDA(a,b,a*b+1)(3,4)", 13),
    ("=LAMBDA(r,SUM(r)*2)(A1:A3)", 16.5),
    ("=LAMBDA(x,x)(1,2)", VALUE),
    ("=SUM(LAMBDA(x,x)(A1:A3))", 8.25),
    ("=1+LAMBDA(x, x*x) (3)", 10),
]

BY_LINES = [
    ("=BYROW(B1:C2,LAMBDA(r,SUM(r)))", [3, 7]),
    ("=BYCOL(B1:C2,LAMBDA(c,SUM(c)))", [4, 6]),
    ("=BYROW(C2:B1,LAMBDA(r,MAX(r)*COUNT(r)))", [4, 8]),
    ("=BYROW(B1:C2,LAMBDA(r,ROW(r)))", [1, 2]),
    ("=BYCOL(B1:C2,LAMBDA(c,INDEX(c,2)))", [3, 4]),
    ("=BYROW(A1:A3,LAMBDA(r,r*2))", [3, 5.5, 8]),
    ("=LET(f,LAMBDA(r,SUM(r)),BYROW(B1:C2,f))", [3, 7]),
    ("=BYROW(B1:C2,LAMBDA(a,b,a+b))", VALUE),          # one parameter: the row
    ("=BYCOL(B1:C2,LAMBDA(a,b,a+b))", VALUE),
]


@pytest.mark.parametrize("formula, want", LET_RANGES + LET_LAMBDAS + BY_LINES)
def test_names_over_ranges(formula, want):
    check(formula, CELLS, want)


def test_a_let_range_is_read_again_when_its_cells_change():
    vm = sheet(CELLS)
    vm.set_cell_formula(9, 9, "=LET(x,A1:A3,SUM(x))")
    vm.set_cell(3, 1, 10)
    assert vm.get_cell(9, 9) == 14.25


# A formula that calls a name that is neither one of the engine's functions
# nor a LET or LAMBDA name bound around the call is refused when stored, on
# every road, naming the function and what to write where there is one; no
# On Error takes it. Names bound around the call are called.
UNCALLABLE = [
    ("=IFERROR(IFNA(NA(),5),0)", "Function 'IFNA' is not supported in formulas: write IFERROR(value, alternative), "
     "which takes every error value, not only #N/A"),
    ("=RANK.EQ(1,A1:A3)", "Function 'RANK.EQ' is not supported in formulas: write RANK(number, range)"),
    ("=YEARFRAC(A1,A2)", "Function 'YEARFRAC' is not supported in formulas: write (end - start) / 365 for actual days "
     "over a 365-day year"),
    ("=1+ROWS(A1:A3)", "Function 'ROWS' is not supported in formulas: write ROW(last cell) - ROW(first cell) + 1, or "
     "r.Rows.Count in a macro"),
    ("=QUARTILE(A1:A3,1)", "Function 'QUARTILE' is not supported in formulas: write PERCENTILE(range, quart / 4)"),
    ("=LET(f,2,g(f))", "Function 'G' is not supported in formulas"),
    ("=LET(x,x(1),x)", "Function 'X' is not supported in formulas"),      # a value is read before its own name
    ("=LAMBDA(a,b(a))(1)", "Function 'B' is not supported in formulas"),
    ("=MAP(A1:A3,LAMBDA(v,-ISODD(v)))", "Function 'ISODD' is not supported in formulas: write MOD(number, 2) = 1"),
]


def store(vm, road, formula):
    if road == "set_cell_formula":
        vm.set_cell_formula(9, 9, formula)
    elif road == "batch":
        vm.set_cell_formula_batch({(9, 9): formula})
    else:
        quoted = formula.replace('"', '""')
        vm.run(f'Sub M()\n On Error Resume Next\n Range("I9").Formula = "{quoted}"\nEnd Sub', "M")


@pytest.mark.parametrize("road", ["set_cell_formula", "batch", "macro"])
@pytest.mark.parametrize("formula, message", UNCALLABLE)
def test_a_formula_calling_a_name_the_engine_lacks_is_refused_when_stored(road, formula, message):
    vm = sheet(CELLS)
    vm.set_cell(9, 9, "kept")
    with pytest.raises((ValueError, RuntimeError), match="(?m)^" + re.escape(message) + "$"):
        store(vm, road, formula)
    assert vm.get_cell(9, 9) == "kept"


@pytest.mark.parametrize("formula, want", [
    ("=LET(f,LAMBDA(x,x*2),f(4))", 8), ("=LAMBDA(g,g(3))(LAMBDA(y,y+1))", 4),
    ("=LET(x,A1:A3,f,LAMBDA(r,SUM(r)),f(x))", 8.25), ("=LET(f,2,f(1))", NAME), ("=NOSUCHNAME", NAME),
])
def test_names_bound_around_a_call_are_called(formula, want):
    check(formula, CELLS, want)


def test_a_function_of_the_module_is_computed_in_the_macro():
    vm = sheet(CELLS)
    code = ('Function Scale2(x)\n Scale2 = x * 2\nEnd Function\n'
            'Sub M()\n On Error Resume Next\n Range("B5").Formula = "=Scale2(A1)"\nEnd Sub\n')
    with pytest.raises(RuntimeError, match=re.escape(
            "Function 'SCALE2' is not supported in formulas: it is a Function of the macro, which a formula "
            "cannot call; compute it in the macro and store the value")):
        vm.run(code, "M")
    assert vm.get_cell(5, 2) is None


def test_a_loaded_formula_the_engine_lacks_keeps_its_saved_value(tmp_path):
    # Loading reads the values a file saved, not its formulas: nothing is refused.
    from filehelp import load_cells, write_zip, xlsx_parts
    data = '<row r="1"><c r="A1"><v>5</v></c><c r="B1"><f>IFNA(A1,0)</f><v>5</v></c></row>'
    path = write_zip(tmp_path / "ifna.xlsx", xlsx_parts([("S", data)]))
    assert load_cells(path) == {"s": {(1, 1): 5, (1, 2): 5}}
