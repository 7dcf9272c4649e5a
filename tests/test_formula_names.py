"""LET and LAMBDA names over ranges: a LET name bound to a range is that
range wherever a function takes one; a LET name bound to a LAMBDA is called
by name; a LAMBDA is called where it is written; BYROW and BYCOL hand each
row or column on as one range."""
import pytest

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
    ("=g(1)", NAME),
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
