"""Counting sequences from the module's result polynomials, as Python ints and as text.

The module hands coefficients over as decimal strings (they can be of any length); these helpers
turn them into ints. They only use the public methods of a result polynomial, so any object with
those methods works.

Counting numbers easily have tens of thousands of digits, beyond the length that int() and str()
convert by default (sys.get_int_max_str_digits); int_from_decimal and decimal_from_int convert
any length, in pieces short enough for every setting of that limit.
"""

import functools
import json

# Below the smallest limit Python accepts (640 digits).
_PIECE = 600


@functools.lru_cache(maxsize=64)
def _power_of_ten(exponent):
    return 10**exponent


def int_from_decimal(text):
    """The int written in decimal `text` (an optional "-", then digits), of any length."""
    text = text.strip()
    if text.startswith("-"):
        return -int_from_decimal(text[1:])
    if not text.isascii() or not text.isdigit():
        raise ValueError(f"not a decimal integer: {text[:50]!r}")
    return _digits_value(text)


def _digits_value(digits):
    if len(digits) <= _PIECE:
        return int(digits)
    low = len(digits) // 2
    return _digits_value(digits[:-low]) * _power_of_ten(low) + _digits_value(digits[-low:])


def decimal_from_int(value):
    """The decimal text of an int of any size."""
    if value < 0:
        return "-" + decimal_from_int(-value)
    if value < _power_of_ten(_PIECE):
        return str(value)
    # Split at about half the digits: the high part, then the low part padded with zeros.
    low = max(_PIECE, int(value.bit_length() * 0.30103) // 2)
    high, rest = divmod(value, _power_of_ten(low))
    return decimal_from_int(high) + decimal_from_int(rest).rjust(low, "0")


def univariate_coefficients(poly):
    """The coefficients of z^0 .. z^N as ints, N the order the polynomial was computed to.

    Powers above the last nonzero term count 0 (a finite class stops early); the zero series
    gives all zeros.
    """
    length = poly.get_computed_up_to() + 1
    if not poly.py_get_coefficients_multivariate():
        return [0] * length
    coefficients = [int_from_decimal(text) for text in poly.py_get_coefficients_univariate()]
    return coefficients + [0] * (length - len(coefficients))


def multivariate_terms(poly):
    """The nonzero terms as (exponents, coefficient) pairs, sorted by exponents."""
    terms = [(tuple(int(e) for e in exponents), int_from_decimal(text))
             for exponents, text in poly.py_get_coefficients_multivariate()]
    return sorted(terms)


def monomial(exponents, variables):
    """z^2*u for (2, 1) over (z, u); "1" for no variable. Also an atom's size (its weights)."""
    factors = []
    for variable, exponent in zip(variables, exponents):
        if exponent == 1:
            factors.append(variable)
        elif exponent:
            factors.append(f"{variable}^{exponent}")
    return "*".join(factors) or "1"


def format_univariate(coefficients, as_list=False):
    """One line "n coefficient" per power, or a Python list."""
    if as_list:
        return "[" + ", ".join(decimal_from_int(c) for c in coefficients) + "]"
    width = len(str(len(coefficients) - 1))
    return "\n".join(f"{n:>{width}}  {decimal_from_int(c)}" for n, c in enumerate(coefficients))


def format_multivariate(terms, variables, as_list=False):
    """One line "monomial  coefficient" per term, or a Python list of (exponents, coefficient)."""
    if as_list:
        return "[" + ", ".join(f"({list(e)}, {decimal_from_int(c)})" for e, c in terms) + "]"
    if not terms:
        return "(no terms: the series is zero)"
    names = [monomial(exponents, variables) for exponents, _ in terms]
    width = max(len(name) for name in names)
    return "\n".join(f"{name:<{width}}  {decimal_from_int(c)}" for name, (_, c) in zip(names, terms))


def format_counts(poly, class_name, as_list=False):
    """The whole report of `python -m tarnix count`."""
    variables = list(poly.variable_order())
    up_to = poly.get_computed_up_to()
    if poly.is_univariate():
        coefficients = univariate_coefficients(poly)
        if as_list:
            return format_univariate(coefficients, as_list=True)
        header = f"{class_name}: number of objects of size n (coefficient of {variables[0]}^n), n = 0..{up_to}"
        return header + "\n" + format_univariate(coefficients)
    terms = multivariate_terms(poly)
    if as_list:
        return format_multivariate(terms, variables, as_list=True)
    header = f"{class_name}: terms of the series in {', '.join(variables)}, up to order {up_to}"
    return header + "\n" + format_multivariate(terms, variables)


def counts_json(poly, class_name):
    """`count --format json`: one JSON object. With one variable,
    {"class": "T", "variables": ["z"], "up_to": N, "counts": [c_0, ..., c_N]}; with several,
    "terms": [{"exponents": [e_1, ..., e_k], "count": c}, ...] (the nonzero terms, by exponents)
    instead of "counts". Counts are JSON integers of any length."""
    head = (f'{{"class": {json.dumps(class_name)}, "variables": {json.dumps(list(poly.variable_order()))}, '
            f'"up_to": {poly.get_computed_up_to()}')
    if poly.is_univariate():
        counts = ", ".join(decimal_from_int(c) for c in univariate_coefficients(poly))
        return head + f', "counts": [{counts}]}}'
    terms = ", ".join(f'{{"exponents": {json.dumps(list(e))}, "count": {decimal_from_int(c)}}}'
                      for e, c in multivariate_terms(poly))
    return head + f', "terms": [{terms}]}}'
