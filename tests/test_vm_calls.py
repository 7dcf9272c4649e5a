"""Function calls: parameters restored, results, recursion limits, Optional."""
import datetime
import re

import pytest

import morvane


CASES = [
    pytest.param(
        """Function F(n)
    n = n * 2
    F = n
End Function
Sub Main()
    n = 5
    x = F(3)
    y = n
End Sub
""",
        'vars', {'n': 5, 'x': 6, 'y': 5},
        id='param_restore',
    ),
    pytest.param(
        """Function F(n)
    F = n & "!"
End Function
Sub Main()
    n = "keep"
    x = F(3)
    y = n
    z = F("a") & F(2.5)
End Sub
""",
        'vars', {'n': 'keep', 'x': '3!', 'y': 'keep', 'z': 'a!2.5!'},
        id='param_restore_str',
    ),
    pytest.param(
        """Function G(n)
    If n > 0 Then G = "s" & n
End Function
Sub Main()
    a = G(1) + 1
    b = G(0)
    c = G(2) & G(-1)
End Sub
""",
        'error', "Cannot convert 's1' to number",
        id='result_nonnum',
    ),
    pytest.param(
        """Function D(n)
    D = D(n + 1)
End Function
Sub Main()
    x = D(1)
End Sub
""",
        'error', 'Out of stack space',
        id='deep',
    ),
    pytest.param(
        """Function D(n)
    D = D(n + 1)
End Function
Sub Main()
    On Error Resume Next
    x = D(1)
    y = 7
End Sub
""",
        'vars', {'y': 7},
        id='deep_resume',
    ),
    pytest.param(
        """Function E(n)
    E = 1
    If n > 2 Then Exit Function
    E = E(n + 1) + 1
End Function
Sub Main()
    x = E(0)
End Sub
""",
        'vars', {'x': 4},
        id='exitfn',
    ),
    pytest.param(
        """Function H(n)
    H = 1 / n
End Function
Sub Main()
    x = H(0) + 1
End Sub
""",
        'error', 'Division by zero',
        id='div0',
    ),
    pytest.param(
        """Function O(a, Optional b = 10)
    O = a + b
End Function
Sub Main()
    x = O(1) + O(1, 2)
End Sub
""",
        'vars', {'x': 14},
        id='optional',
    ),
    pytest.param(
        """Function F(n)
    F = 10
    F = F + n
End Function
Sub Main()
    F = 3
    x = F(1) * 2
    y = F
End Sub
""",
        'vars', {'f': 3, 'x': 22, 'y': 3},
        id='callerfn',
    ),
    pytest.param(
        """Function F(n)
    F = n / 2
End Function
Sub Main()
    x = F(3) + F(4)
    y = F(1) < F(2)
End Sub
""",
        'vars', {'x': 3.5, 'y': True},
        id='float',
    ),
    pytest.param(
        """Function F(n)
    F = n
End Function
Sub Main()
    x = (F(2) > F(1))
    y = F("b") = "b"
End Sub
""",
        'vars', {'x': True, 'y': True},
        id='compare_call',
    ),
]


@pytest.mark.parametrize("source, kind, want", CASES)
def test_calls(source, kind, want):
    vm = morvane.Vm()
    if kind == "error":
        with pytest.raises(RuntimeError, match="(?m)^" + re.escape(want) + "$"):
            vm.run(source, "Main")
        return
    vm.run(source, "Main")
    got = vm.variables()
    assert got == want
    assert all(type(got[k]) is type(v) for k, v in want.items())


# More arguments than a 64-bit mask has bits (a fuzz finding: marking the
# omitted ones shifted past the mask's width).
MANY_ARGUMENTS = """
Sub Count(ParamArray a())
    Range("A1").Value = UBound(a) - LBound(a) + 1
    Range("A2").Value = IsEmpty(a(69))
    Range("A3").Value = a(70)
End Sub
Sub Main()
    Count 1,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,, 2
End Sub
"""


def test_a_call_with_more_than_64_arguments_some_omitted():
    assert morvane.run_macro(MANY_ARGUMENTS, "Main") == {(1, 1): 71, (2, 1): True, (3, 1): 2}


# An argument read inline as a variable plus or minus a constant takes the
# general rule wherever its variable holds no whole number within 2^53.
SHAPES = """
Function Id(v)
    Id = v
End Function
Function L(v As Long)
    L = v
End Function
"""


@pytest.mark.parametrize("body, want", [
    ("n = 2.5\nx = Id(n + 1)", 3.5),
    ('n = "5"\nx = Id(n - 1)', 4),
    ("n = Empty\nx = Id(n + 1)", 1),
    ("Dim n As LongLong\nn = 9007199254740993\nx = Id(n - 1)", 9007199254740991),
    ("Dim n As LongLong\nn = 9007199254740992\nx = Id(n + 1)", 9007199254740992),
    ("n = 7\nx = Id(n + -9007199254740992)", -9007199254740985),
    ("n = 2147483647\nx = L(n - 1)", 2147483646),
    ("On Error Resume Next\nn = 2147483647\nx = 0\nx = L(n + 1)\nx = Err.Number", 6),
])
def test_an_argument_a_variable_plus_a_constant(body, want):
    vm = morvane.Vm()
    vm.run(SHAPES + f"Sub Main()\n{body}\nEnd Sub\n", "Main")
    got = vm.variables()["x"]
    assert got == want and type(got) is type(want)


def test_an_argument_plus_a_constant_of_an_undefined_variable():
    with pytest.raises(RuntimeError, match="Undefined variable: 'm'"):
        morvane.Vm().run(SHAPES + "Sub Main()\nx = Id(m + 1)\nEnd Sub\n", "Main")


# Two Function results combined by + - * into a variable of no type or of
# one: numbers, texts that read as numbers, Dates, and a failure in either
# call, which leaves the variable as it was.
PAIRS = """
Function Half(n)
    Half = n / 2
End Function
Function Txt(n)
    Txt = n & ""
End Function
Function Day2()
    Day2 = #1/2/2000#
End Function
Function Bad(n)
    Bad = 1 / n
End Function
"""


@pytest.mark.parametrize("decl, expr, want, err", [
    ("", "Half(3) + Half(4)", 3.5, 0), ("", "Half(3) - Txt(1)", 0.5, 0), ("", "Txt(2) * Half(3)", 3, 0),
    ("", "Txt(2) + Txt(3)", "23", 0), ("", "Day2() + Half(2)", datetime.date(2000, 1, 3), 0),
    ("", "Day2() - Day2()", 0, 0), ("", "Half(2 ^ 53) + Half(2 ^ 53 + 2)", 2**53, 0),
    ('x = "kept"\n', 'Half(1) + Txt("a")', "kept", 13), ('x = "kept"\n', "Bad(0) + Half(2)", "kept", 11),
    ('x = "kept"\n', "Half(2) + Bad(0)", "kept", 11),
    ("Dim x As Long\n", "Half(3) + Half(4)", 4, 0), ("Dim x As Long\n", "Txt(3) * Half(5)", 8, 0),
    ("Dim x As Long\n", "Half(5000000000#) - Half(4)", 0, 6), ("Dim x As Integer\n", "Half(30000) * Half(8)", 0, 6),
    ("Dim x As Double\n", "Half(3) - Half(4)", -0.5, 0), ("Dim x As String\n", "Half(3) + Half(4)", "3.5", 0),
    ("Dim x As Date\n", "Day2() + Half(2)", datetime.date(2000, 1, 3), 0),
])
def test_two_function_results_combined(decl, expr, want, err):
    vm = morvane.Vm()
    vm.run(PAIRS + f"Sub Main()\nOn Error Resume Next\n{decl}x = {expr}\ne = Err.Number\nEnd Sub\n", "Main")
    got = vm.variables()
    assert (got["x"], got["e"]) == (want, err) and type(got["x"]) is type(want)


# A typed parameter takes a whole number its type holds as it is, converts
# any other (a half away from zero), and refuses one past its range with
# Overflow (6).
TYPED_PARAMS = """
Function B(v As Byte)
    B = v
End Function
Function I(v As Integer)
    I = v
End Function
Function L(v As Long)
    L = v
End Function
Function D(v As Double)
    D = TypeName(v) & v
End Function
Function Two(a As Integer, b)
    Two = a & TypeName(b) & b
End Function
"""


@pytest.mark.parametrize("call, want", [
    ("B(255)", 255), ("B(256)", "err 6"), ("B(-1)", "err 6"), ("B(2.5)", 2), ("B(3.5)", 4),
    ("I(32767)", 32767), ("I(-32768)", -32768), ("I(32768)", "err 6"), ("I(-3.5)", -4),
    ("L(2147483647)", 2147483647), ("L(-2147483649)", "err 6"), ("L(k)", 7),
    ("D(3)", "Double3"), ("D(k + 1)", "Double8"),
    ("Two(k, 2.5)", "7Double2.5"), ("Two(40000, 1)", "err 6"),
])
def test_a_typed_parameter_takes_its_argument(call, want):
    vm = morvane.Vm()
    body = f'On Error Resume Next\nk = 7\nx = {call}\nIf Err.Number <> 0 Then x = "err " & Err.Number'
    vm.run(TYPED_PARAMS + f"Sub Main()\n{body}\nEnd Sub\n", "Main")
    assert vm.variables()["x"] == want


# Procedures without On Error or Resume of their own, called under the
# caller's error handling: a failure ends the callee where it happens and
# goes to the caller, whatever road the call takes (numbers or a text).
NO_TRAPS = """
Dim mark
Function Half(n)
    Half = n / 0
    mark = "callee went on"
End Function
Function Test(n)
    If n > "z" + 1 Then mark = "callee took the branch"
    Test = 1
End Function
Function Inner(n)
    On Error GoTo h
    Inner = n / 0
    Exit Function
h:
    Inner = -1
End Function
Function Outer(n)
    Outer = Inner(n)
    mark = mark & "outer"
    Outer = Outer + n / 0
    mark = mark & "!"
End Function
Function Ok(n)
    Ok = n + 1
End Function
"""


@pytest.mark.parametrize("body, want", [
    ("On Error Resume Next\nmark = \"\"\nx = 5\nx = Half(4)\nx = x & mark & Err.Number", "511"),
    ("On Error Resume Next\nmark = \"\"\nx = 5\nx = Half(\"4\")\nx = x & mark & Err.Number", "511"),
    ("On Error Resume Next\nmark = \"\"\nx = 5\nx = Test(4)\nx = x & mark & Err.Number", "513"),
    ("On Error GoTo h\nmark = \"\"\nx = Half(4)\nx = \"no\"\nExit Sub\nh:\nx = \"handled \" & Err.Number & mark",
     "handled 11"),
    ("On Error Resume Next\nmark = \"\"\nx = 5\nx = Outer(3)\nx = x & mark & Err.Number", "5outer11"),
    ("On Error GoTo h\nx = 1 / 0\nExit Sub\nh:\nx = Ok(1)\nResume Next", 2),
    ("On Error GoTo h\nx = Inner(2)\ny = 1 / 0\nExit Sub\nh:\nx = x & \" then \" & Err.Number", "-1 then 11"),
])
def test_a_callee_without_error_handling_fails_to_its_caller(body, want):
    vm = morvane.Vm()
    vm.run(NO_TRAPS + f"Sub Main()\n{body}\nEnd Sub\n", "Main")
    assert vm.variables()["x"] == want
