"""Reference functions over a 3 x 3 grid in B2:D4 (values 11..33 by row and
column) with a formula in F1."""
import pytest

import morvane
from morvane import ExcelError
from formulahelp import FORMULA_CELL, NA, NAME, REF, VALUE, check, evaluate, failure, shown_for

GRID = {f"{col}{row}": (row - 1) * 10 + (ord(col) - ord("A")) for row in (2, 3, 4) for col in "BCD"}
GRID.update({"B1": "above", "A2": "left", "B5": "below", "F1": "=1+1"})

INDEXES = [
    ("=INDEX(B2:D4,1,1)", 11),
    ("=INDEX(B2:D4,2)", 21),
    ("=INDEX(B2:D4,3,3)", 33),
    ("=INDEX(B2:D4,2.9,1.2)", 21),
    ("=INDEX(B2:D4,4,1)", REF),          # below the table
    ("=INDEX(B2:D4,1,4)", REF),
    ("=INDEX(B2:D4,-1,1)", VALUE),
    ("=INDEX(B2:D4,0,2)", [12, 22, 32]),  # a whole column
    ("=INDEX(B2:D4,2,0)", [21, 22, 23]),  # a whole row
    ("=INDEX(B2:D2,3)", 13),             # one row: the index is a column
    ("=INDEX(B2:B4,3)", 31),
    ("=INDEX(D4:B2,1,1)", 11),           # reversed corners name the same table
    ("=SUM(INDEX(B2:D4,0,1))", 63),
    ("=INDEX(B2,1)", 11),                # one cell is a table of one
    # A list a function made is one row or one column: the index runs along it.
    ("=INDEX(SORT(D2:D4,1,-1),2)", 23),
    ("=INDEX(SORT(D2:D4,1,-1),3,1)", 13),
    ("=INDEX(UNIQUE(B2:B4),2)", 21),
    ("=INDEX(FILTER(B2:B4,C2:C4>15),2)", 31),
    ('=INDEX(TEXTSPLIT("a,b,c",","),2)', "b"),
    # Positions given as a list pick one value each.
    ("=SUM(INDEX(B2:B4,SEQUENCE(2)))", 32),
    ("=INDEX(B2:D4,2,SEQUENCE(3))", [21, 22, 23]),
    ('=INDEX(TEXTSPLIT("a,b,c",","),1,3)', "c"),
    ("=INDEX(SORT(B2:B4),4)", REF),
    ("=INDEX(SORT(B2:B4),2,2)", REF),
    ("=INDEX(SORT(B2:B4),-1)", VALUE),
    ("=INDEX(SORT(B2:B4),0)", [11, 21, 31]),
    ("=INDEX(SEQUENCE(3),2)", 2),
    ("=INDEX(7,1)", 7),
]

OFFSETS = [
    ("=OFFSET(B2,1,1)", 22),
    ("=OFFSET(B2,-1,0)", "above"),
    ("=OFFSET(B2,0,-1)", "left"),
    ("=OFFSET(B2,-2,0)", REF),
    ("=OFFSET(B2,0,-2)", REF),
    ("=OFFSET(B2,1.9,0)", 21),
    ("=OFFSET(B2,0,0,2,2)", [11, 12, 21, 22]),          # height and width give a block
    ("=OFFSET(B2:D4,0,0,3,3)", [11, 12, 13, 21, 22, 23, 31, 32, 33]),
    ("=OFFSET(B2:C3,1,1)", [22, 23, 32, 33]),            # by default the reference's size
    ("=OFFSET(B2,0,0,0,1)", REF),
    ("=SUM(OFFSET(B2,0,0,3,1))", 63),
    # Past the sheet's last row or column, as before its first.
    ("=OFFSET(A1,2000000,0)", REF),
    ("=SUM(OFFSET(A1,0,20000))", REF),
    ("=OFFSET(A1,1048576,0)", REF),
    ("=OFFSET(A1,1048575,16383)", 0),
    ("=SUM(OFFSET(A1,1048575,0,2,1))", REF),
]

INDIRECTS = [
    ("=INDIRECT(\"b2\")", 11),
    ("=INDIRECT(\"  B2  \")", 11),
    ("=INDIRECT(\"$B$2\")", 11),                         # the forms ADDRESS writes
    ("=INDIRECT(\"C$3\")", 22),
    ("=INDIRECT(ADDRESS(4,4))", 33),
    ("=INDIRECT(ADDRESS(3,2,4))", 21),
    ("=INDIRECT(\"B2:C3\")", [11, 12, 21, 22]),
    ("=INDIRECT(\"Z99\")", 0),
    ("=INDIRECT(\"R1C1\")", REF),                      # no A1 address: no reference
    ("=INDIRECT(\" B2:\")", REF),
    ("=INDIRECT(\"A1048577\")", REF),                  # past the sheet's edge
    ("=INDIRECT(NA())", NA),
]

ADDRESSES = [
    ("=ADDRESS(1,1)", "$A$1"),
    ("=ADDRESS(5,28,4)", "AB5"),
    ("=ADDRESS(5,3,1)", "$C$5"),
    ("=ADDRESS(5,3,2)", "C$5"),
    ("=ADDRESS(5,3,3)", "$C5"),
    ("=ADDRESS(5,3,7)", "C5"),
    ("=ADDRESS(1,16384)", "$XFD$1"),
    ("=ADDRESS(1,702)", "$ZZ$1"),
    ("=ADDRESS(1,703)", "$AAA$1"),
    ("=ADDRESS(0,0)", VALUE),
]

CHOICES = [
    ("=CHOOSE(2,\"a\",\"b\",\"c\")", "b"),
    ("=CHOOSE(1,\"a\",A1:A2)", "a"),     # only the chosen value is evaluated
    ("=CHOOSE(1.9,\"a\",\"b\")", "a"),
    ("=CHOOSE(4,\"a\",\"b\",\"c\")", VALUE),
    ("=CHOOSE(0,\"a\")", VALUE),
    ("=CHOOSE(-1,\"a\")", VALUE),
    ("=CHOOSE(NA(),\"a\")", NA),
    ("=SUM(CHOOSE(SEQUENCE(2),B2,C2))", 23),   # an index list picks for each element
]

POSITIONS = [
    ("=COLUMN(C5)", 3),
    ("=ROW(C5)", 5),
    ("=ROW(C5:A1)", [1, 2, 3, 4, 5]),     # a range: its rows, from the first
    ("=COLUMN(C5:A1)", [1, 2, 3]),
    ("=ROW(B2:D3)", [2, 3]),
    ("=COLUMN(B2:D3)", [2, 3, 4]),
    ("=ROW(B3:D3)", 3),                   # one row: one number
    ("=COLUMN(B2:B4)", 2),
    ("=ROW(B2:B2)", 2),
    ("=ROW(1+1)", 1),
    ("=ROW()", FORMULA_CELL[0]),          # the formula's own cell
    ("=COLUMN()", FORMULA_CELL[1]),
    ("=FORMULATEXT(F1)", "=1+1"),
    ("=FORMULATEXT(F1:F2)", "=1+1"),
    ("=FORMULATEXT(B2)", NA),
    ("=FORMULATEXT(Z99)", NA),
    ("=FORMULATEXT(\"F1\")", VALUE),
]


# Column A flags the rows of column E's numbers.
FLAGS = {"A1": "y", "A2": "x", "A3": "y", "A4": "x", "A5": "y",
         "B1": "one", "B2": "two", "B3": "three", "B4": "four", "B5": "five",
         "E1": "Hw", "E2": 3, "E3": "Hw", "E4": 5, "E5": "Hw",
         "F1": 1, "F2": 2, "F3": 3, "F4": 4, "F5": 5}


@pytest.mark.parametrize("formula, want", [
    ('=SUMPRODUCT((A1:A5="x")*ROW(A1:A5))', 6),
    ("=SUM(ROW(A1:A5))", 15),
    ('=MAX((E1:E5="Hw")*ROW(E1:E5))', 5),                  # the last matching row
    ('=INDEX(B1:B5,SMALL(IF(A1:A5="x",ROW(A1:A5)),2))', "four"),
    ("=SUMPRODUCT(MOD(ROW(F2:F5),2)*F2:F5)", 8),           # every other row
    ("=SUMPRODUCT((COLUMN(A1:E1)>3)*1)", 2),
])
def test_row_and_column_of_a_range_in_formulas(formula, want):
    check(formula, FLAGS, want)


@pytest.mark.parametrize("formula, want", INDEXES + OFFSETS + INDIRECTS + ADDRESSES + CHOICES + POSITIONS)
def test_values(formula, want):
    check(formula, GRID, want)


@pytest.mark.parametrize(
    "formula, message",
    [
        ("=INDEX(SORT(B2:D4),1,1)", "INDEX: a table made by a function is not supported"),
        ("=INDEX(FILTER(B2:C4,B2:B4>15),1)", "INDEX: a table made by a function is not supported"),
        ('=INDEX(TEXTSPLIT("a,b;c,d",",",";"),2)', "INDEX: a table made by a function is not supported"),
        ("=INDEX(SEQUENCE(2,2),2)", "INDEX: a table made by a function is not supported"),
        ("=INDEX(B2:D4)", "INDEX requires 2 or 3 arguments"),
        ("=OFFSET(5,1,1)", "OFFSET: first argument must be a cell reference"),
        ("=OFFSET(B2,1)", "OFFSET requires at least 3 arguments"),
        ("=OFFSET(B2,0,0,1001,1000)", "Range too large (1001000 cells); maximum is 1,000,000"),
        ("=INDIRECT(5)", "INDIRECT: expected string, got 5"),
        ("=INDIRECT()", "INDIRECT requires 1 argument"),
        ("=ADDRESS(1)", "ADDRESS requires at least 2 arguments"),
        ("=CHOOSE(1)", "CHOOSE requires at least 2 arguments"),
        ("=FORMULATEXT()", "FORMULATEXT requires 1 argument"),
        ("=ROW(1+\"x\")", "Cannot convert 'x' to a number"),
    ],
)
def test_failures(formula, message):
    assert failure(formula, GRID) == shown_for(message)


@pytest.mark.parametrize("name", ["ADDRESS", "CHOOSE", "COLUMN", "FORMULATEXT", "INDEX", "INDIRECT", "OFFSET", "ROW"])
def test_every_name_is_built(name):
    try:
        got = evaluate(f"={name}(B2:C3,1,1)")
    except ValueError:
        return  # an argument message: the function exists
    assert got != NAME


CHOICES = {**{f"A{r}": r for r in range(1, 5)}, **{f"B{r}": r * 10 for r in range(1, 5)},
           **{f"C{r}": r * 100 for r in range(1, 5)}, **{f"D{r}": v for r, v in enumerate([1, 2, 1, 2], start=1)}}


@pytest.mark.parametrize("formula, want", [
    ("=SUM(CHOOSE(2,A1:A4,B1:B4,C1:C4))", 100),         # the chosen range
    ("=SUMPRODUCT(CHOOSE(D1:D4,A1:A4,B1:B4))", 64),     # chosen element by element
    ("=SUM(CHOOSE(D1:D4,A1:A4,100))", 204),             # a single value stands for every element
    ("=INDEX(CHOOSE(3,A1:A4,B1:B4,C1:C4),2)", 200),
    ("=IFERROR(SUM(CHOOSE(D1:D4+1,A1:A4,B1:B4)),-1)", -1),  # an index past the choices is #VALUE!
])
def test_choose_with_ranges(formula, want):
    check(formula, CHOICES, want)


# What a deleted range leaves: #REF! where a function reads a reference makes
# the call #REF!, whichever function it is.
@pytest.mark.parametrize("formula, want", [
    *[(f, REF) for f in ["=COUNTIF(#REF!,1)", "=SUMIF(#REF!,1,#REF!)", "=SUMIF(A1:A4,1,#REF!)", "=COUNTIFS(#REF!,1)",
                         "=AVERAGEIF(#REF!,1)", "=MATCH(1,#REF!,0)", "=XMATCH(1,#REF!)", '=XLOOKUP(1,#REF!,#REF!,"nf")',
                         "=VLOOKUP(1,#REF!,2,0)", "=HLOOKUP(1,#REF!,2,0)", "=INDEX(#REF!,1)", "=COUNTA(#REF!)",
                         "=SUMPRODUCT(#REF!)", "=OFFSET(#REF!,0,0)", "=ROW(#REF!)", "=SORT(#REF!)",
                         "=IFERROR(1,COUNTIF(#REF!,1))+COUNTIF(#REF!,1)"]],
    ('=IFERROR(COUNTIF(#REF!,1),"x")', "x"),   # what takes a value takes the error as one
    ("=ISERROR(#REF!)", True),
    ("=ISNA(MATCH(1,#REF!,0))", False),
    ("=TYPE(#REF!)", 16),
    ("=IF(TRUE,1,#REF!)", 1),                   # what hands an argument on reads it only when taken
    ("=CHOOSE(1,2,#REF!)", 2),
    ('=XLOOKUP(2,A1:A4,A1:A4,#REF!)', 2),
])
def test_a_deleted_reference_makes_the_call_ref(formula, want):
    check(formula, CHOICES, want)


def test_a_range_deleted_by_a_macro_is_ref_in_every_function():
    vm = morvane.Vm()
    for r in range(1, 10):
        vm.set_cell(r, 1, r % 3)
        vm.set_cell(r, 2, r)
    formulas = ["=COUNTIF(A5:A7,1)", "=SUMIF(A5:A7,1,B5:B7)", "=COUNTIFS(A5:A7,1)", "=MATCH(1,A5:A7,0)",
                '=XLOOKUP(1,A5:A7,B5:B7,"nf")', "=VLOOKUP(1,A5:B7,2,0)", "=AVERAGEIF(A5:A7,1)",
                "=IFERROR(MATCH(1,A5:A7,0),-1)", "=SUM(A1:A3)"]
    for i, f in enumerate(formulas):
        vm.set_cell_formula(20 + i, 4, f)
    vm.run('Sub M()\n    Rows("5:7").Delete\nEnd Sub', "M")
    got = [vm.get_cell(17 + i, 4) for i in range(len(formulas))]
    assert got == [ExcelError("#REF!")] * 7 + [-1, 3]
