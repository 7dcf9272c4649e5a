"""SUMPRODUCT over arguments of different sizes, LOOKUP's table form, FLOOR
by 0, DATE past the year 9999, wildcards in XLOOKUP and XMATCH, and
element-wise operators over a whole column written as a range."""
from datetime import date

import pytest

from formulahelp import DIV0, NA, NUM, VALUE, check, evaluate, failure

NUMBERS = {"A1": 1, "A2": 2, "A3": 3, "A4": 4, "B1": 10, "B2": 20, "B3": 30, "B4": 40, "D1": 1, "E1": 2, "F1": 3}


@pytest.mark.parametrize(
    "formula, want",
    [
        ("=SUMPRODUCT(--(A1:A4>2),B1:B2)", VALUE),
        ("=SUMPRODUCT((A1:A4-1),B1:B3)", VALUE),
        ("=SUMPRODUCT(A1:A3,B1:B4)", VALUE),
        ("=SUMPRODUCT(A1:A3,D1:F1)", VALUE),         # a column against a row of its length
        ("=SUMPRODUCT(A1:A3,5)", VALUE),
        ("=SUMPRODUCT(A1:A4,B1:B4)", 300),
        ("=SUMPRODUCT((A1:A4>2)*B1:B4)", 70),
        ("=SUMPRODUCT(A1:A3*1,B1:B3)", 140),         # a list and a range of one size
        ("=SUMPRODUCT(A1:A3,SEQUENCE(3))", 14),
        ("=SUMPRODUCT(5)", 5),
    ],
)
def test_sumproduct_sizes(formula, want):
    check(formula, NUMBERS, want)


LOOKUPS = {
    # A1:B3 a table taller than wide, A5:C6 one wider than tall, E1:F2 square.
    "A1": 100, "A2": 200, "A3": 300, "B1": "lo", "B2": "mid", "B3": "hi",
    "A5": 1, "B5": 2, "C5": 3, "A6": "a", "B6": "b", "C6": "c",
    "E1": 1, "E2": 2, "F1": "x", "F2": "y",
    "H1": "apple", "H2": "a*b", "H3": "banana", "H4": "apricot", "I1": 1, "I2": 2, "I3": 3, "I4": 4,
}


@pytest.mark.parametrize(
    "formula, want",
    [
        ("=LOOKUP(150,A1:B3)", "lo"),
        ("=LOOKUP(300,A1:B3)", "hi"),
        ("=LOOKUP(50,A1:B3)", NA),
        ("=LOOKUP(2.5,A5:C6)", "b"),
        ("=LOOKUP(2,E1:F2)", "y"),                   # square: down the first column
        ("=LOOKUP(150,A1:A3,B1:B3)", "lo"),          # the vector form as before
        ("=LOOKUP(250,A1:A3)", 200),
        ("=FLOOR(5,0)", DIV0),
        ("=FLOOR(0,0)", 0),
        ("=FLOOR(7,2)", 6),
        ("=CEILING(5,0)", 0),
        ("=DATE(10000,1,1)", NUM),
        ("=DATE(9999,12,31)", date(9999, 12, 31)),
        ('=XMATCH("?pple",H1:H4,2)', 1),
        ('=XMATCH("ap*",H1:H4,2,-1)', 4),             # from the end
        ('=XMATCH("a~*b",H1:H4,2)', 2),               # an escaped wildcard
        ('=XMATCH("ap*",H1:H4,0)', NA),               # mode 0 takes * as itself
        ('=XMATCH("BANANA",H1:H4,2)', 3),             # no wildcard: equal, case-blind
        ('=XLOOKUP("b*",H1:H4,I1:I4,"none",2)', 3),
        ('=XLOOKUP("z*",H1:H4,I1:I4,"none",2)', "none"),
        ('=XLOOKUP(2,I1:I4,H1:H4,"none",2)', "a*b"),        # a number matches as in mode 0
    ],
)
def test_lookups_and_smaller_points(formula, want):
    check(formula, LOOKUPS, want)


def test_an_operator_over_a_whole_column_written_as_a_range():
    cells = {"A2": "x", "B2": 5, "A3": "y", "B3": 7, "A9": "X", "B9": 1, "A1048576": "x", "B1048576": 100}
    assert evaluate("=SUMPRODUCT((A2:A1048576=\"x\")*B2:B1048576)", cells) == 106
    assert evaluate("=SUM((A2:A1048576=\"y\")*B2:B1048576)", cells) == 7
    assert evaluate("=SUMPRODUCT(--(A2:A1048576<>\"\"))", cells) == 4


WHOLE = {"A2": "x", "B2": 5, "A3": "y", "B3": 7, "A9": "X", "B9": 1, "A1048576": "x", "B1048576": 100}


@pytest.mark.parametrize(
    "formula, want",
    [
        # Only the stored cells are read; every other position takes what
        # the operators give for blank cells.
        ('=SUMPRODUCT((A2:A1048576<>"x")*1)', 1048572),      # the blanks count too
        ('=SUMPRODUCT(--(A2:A1048576="y"),B2:B1048576)', 7),
        ('=SUMPRODUCT((A2:A1048576="x")*2,(B2:B1048576>1)*1)', 4),
        ("=SUMPRODUCT(1/B2:B1048576)", DIV0),                 # 1/blank
        ("=SUMPRODUCT(A2:A1048576*1)", VALUE),                # "x"*1 comes first
        ('=SUMPRODUCT(B2:B1048576/(A2:A1048576="x"))', DIV0),
        ('=SUMPRODUCT((A2:A1048576="x")*1,B2:B1048575)', VALUE),  # sizes differ
        ('=SUMPRODUCT((A2:A1048576="x")*B2:B1048576,B2:B1048576)', 10026),
    ],
)
def test_sumproduct_over_whole_columns(formula, want):
    check(formula, WHOLE, want)


def test_the_element_bound_still_holds_for_whole_ranges():
    message = "Formula builds too many array elements; maximum is 10,000,000"
    assert failure("=SUMPRODUCT(-A1:K1000000)", {"A1": 1}) == message
