"""Functions that take one value, given a range or a list: the function
applied to each element, paired as the element-wise operators pair their
operands; arguments that take a range keep reading it whole."""
from datetime import datetime

import pytest

from formulahelp import NA, VALUE, check, evaluate, failure, shown_for

SHEET = {
    # A1:A3 words (A4 blank), B1:B3 numbers, C1:C3 choices, D1:D3 dates,
    # E1:G1 a row.
    "A1": "banana", "A2": "apple", "A3": "cherry",
    "B1": 10, "B2": 20, "B3": 30,
    "C1": 2, "C2": 1, "C3": 2,
    "D1": datetime(2025, 1, 5), "D2": datetime(2025, 2, 3), "D3": datetime(2025, 1, 20),
    "E1": 1, "F1": 2, "G1": 3,
}

# A row per function family: over a range, over a list, and with single
# values, which give one value as before.
FAMILIES = [
    # text
    ("=LEN(A1:A3)", [6, 5, 6]),
    ("=SUMPRODUCT(LEN(A1:A3))", 17),
    ("=SUMPRODUCT((LEN(A1:A3)>5)*B1:B3)", 40),
    ("=LEFT(A1:A3,2)", ["ba", "ap", "ch"]),
    ("=MID(A1:A3,SEQUENCE(3),2)", ["ba", "pp", "er"]),   # two lists paired in order
    ("=UPPER(A1:A2)&B1:B2", ["BANANA10", "APPLE20"]),
    ('=TEXT(SEQUENCE(3),"00")', ["01", "02", "03"]),
    ("=LEN(A1)", 6),
    # text search
    ('=SUMPRODUCT(--ISNUMBER(SEARCH("an",A1:A3)))', 1),
    ('=FIND("a",A1:A3)', [2, 1, VALUE]),               # a failure stays in its element
    ('=SUBSTITUTE(A1:A2,"a","o")', ["bonono", "opple"]),
    ('=SEARCH("an",A1)', 2),
    # date parts
    ("=SUMPRODUCT((MONTH(D1:D3)=1)*B1:B3)", 40),
    ("=DAY(D1:D3)", [5, 3, 20]),
    ("=YEAR(D1:D3)+0", [2025, 2025, 2025]),
    ("=WEEKDAY(D1:D3,2)", [7, 1, 1]),
    ("=MONTH(D2)", 2),
    # math
    ("=ROUND(B1:B3/7,1)", [1.4, 2.9, 4.3]),
    ("=MOD(B1:B3,SEQUENCE(3)+1)", [0, 2, 2]),
    ("=ABS(-B1:B3)", [10, 20, 30]),
    ("=SUM(INT(B1:B3/7))", 7),
    ("=MOD(B3,7)", 2),
    # IS functions and NOT
    ("=SUMPRODUCT(--NOT(ISBLANK(A1:A4)))", 3),
    ("=ISNUMBER(A1:B1)", [False, True]),
    ("=ISTEXT(SEQUENCE(2))", [False, False]),
    ("=NOT(B1:B3>15)", [True, False, False]),
    ("=ISBLANK(A4)", True),
    # IFS and CHOOSE
    ('=IFS(B1:B3>25,"high",B1:B3>15,"mid",TRUE,"low")', ["low", "mid", "high"]),
    ('=IFS(B1:B3>15,B1:B3,TRUE,-B1:B3)', [-10, 20, 30]),
    ('=CHOOSE(C1:C3,"one","two")', ["two", "one", "two"]),
    ('=CHOOSE(SEQUENCE(2),"a","b")', ["a", "b"]),
    ('=CHOOSE(2,"a","b")', "b"),
    # SWITCH's expression
    ("=SUM(SWITCH(C1:C3,1,10,2,20,0))", 50),
    ('=SWITCH(B1:B3,20,"twenty","other")', ["other", "twenty", "other"]),
    # a one-cell range written as a range is its value
    ("=ABS(B1:B1)", 10),
    ("=LEN(A2:A2)", 5),
    ("=B2:B2*2", 40),
    # COUNTIF's criterion, LARGE's and SMALL's k
    ("=COUNTIF(A1:A3,A1:A2)", [1, 1]),
    ("=SUM(COUNTIF(B1:B3,B1:B3))", 3),
    ('=COUNTIF(B1:B3,">"&SEQUENCE(3)*10)', [2, 1, 0]),
    ("=LARGE(B1:B3,SEQUENCE(2))", [30, 20]),
    ("=SUM(SMALL(B1:B3,SEQUENCE(2)))", 30),
    ("=LARGE(B1:B3,1)", 30),
    # arguments that take a range read it whole
    ("=SUM(B1:B3)", 60),
    ('=COUNTIF(A1:A3,"*an*")', 1),
    ("=VLOOKUP(20,B1:C3,2,FALSE)", 1),
    ("=SUMPRODUCT(B1:B3,C1:C3)", 100),
    # a lifted call inside another one
    ("=SUM(LEN(LEFT(A1:A3,B1:B3/10)))", 6),
]


def test_a_call_with_many_list_arguments_is_computed():
    args = ",".join(["B1:B3"] * 70)
    assert evaluate(f"=CONCATENATE({args})", SHEET) == ["10" * 70, "20" * 70, "30" * 70]


@pytest.mark.parametrize("formula, want", FAMILIES)
def test_one_value_arguments_lift_over_lists(formula, want):
    check(formula, SHEET, want)


@pytest.mark.parametrize(
    "formula, message",
    [
        ("=LEFT(A1:A3,E1:G1)", "LEFT: a 3x1 range against a 1x3 range is not supported"),
        ("=MOD(B1:B3,SEQUENCE(2))", "MOD: a 3x1 range against a list of 2 values is not supported"),
        ("=LEN(A1:A3)+E1:G1", "Operator '+': a 3x1 range against a 1x3 range is not supported"),
        ('=IFS(B1:B3>1,"a",E1:G1>1,"b")', "IFS: a 3x1 range against a 1x3 range is not supported"),
    ],
)
def test_lists_that_do_not_pair_are_refused(formula, message):
    assert failure(formula, SHEET) == shown_for(message)


def test_a_lifted_list_stays_in_its_one_cell():
    from formulahelp import sheet

    vm = sheet(SHEET)
    vm.set_cell_formula(1, 10, "=LEN(A1:A3)")
    assert vm.get_cell(1, 10) == [6, 5, 6]
    assert vm.get_cell(2, 10) is None


def test_a_lifted_call_recalculates_when_a_cell_changes():
    from formulahelp import sheet

    vm = sheet(SHEET)
    vm.set_cell_formula(1, 10, "=SUMPRODUCT(LEN(A1:A3))")
    vm.set_cell(2, 1, "kiwi")
    assert vm.get_cell(1, 10) == 16


def test_an_error_in_a_list_stays_in_its_element():
    assert evaluate("=ISERROR(B1:B3/(C1:C3-1))", SHEET) == [False, True, False]
    assert evaluate("=LEN(B1:B2/0)", SHEET) == [evaluate("=1/0"), evaluate("=1/0")]
    assert evaluate('=ISNA(MATCH(A1:A3,"apple",0))', SHEET) == [True, False, True]
    assert evaluate("=N(NA())", SHEET) == NA


@pytest.mark.parametrize("formula, single", [
    ("=LEN(A1:A3,1)", "=LEN(A1,1)"),
    ('=VLOOKUP(A1:A3,B1:C3,2,FALSE,1)', '=VLOOKUP(A1,B1:C3,2,FALSE,1)'),
    ("=VLOOKUP(A1:A3,B1:C3)", "=VLOOKUP(A1,B1:C3)"),
    ("=mid(A1:A3,1)", "=MID(A1,1)"),
    ("=VLOOKUP(A1:A3,2,FALSE)", "=VLOOKUP(A1,2,FALSE)"),
])
def test_a_call_with_a_wrong_count_of_arguments_fails_once(formula, single):
    # Refused by the function's own count check, not once per element (fuzz
    # findings: a lifted range of millions of cells made as many refused calls).
    assert failure(formula, SHEET) == failure(single, SHEET)
