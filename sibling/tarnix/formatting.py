"""Counting sequences from the module's result polynomials, as Python ints and as text.

The module hands coefficients over as decimal strings (they can be of any length); these helpers
turn them into ints. They only use the public methods of a result polynomial, so any object with
those methods works.
"""


def univariate_coefficients(poly):
    """The coefficients of z^0 .. z^N as ints, N the order the polynomial was computed to.

    Powers above the last nonzero term count 0 (a finite class stops early); the zero series
    gives all zeros (the module's univariate methods refuse it, so its terms are read sparsely).
    """
    length = poly.get_computed_up_to() + 1
    if not poly.py_get_coefficients_multivariate():
        return [0] * length
    coefficients = [int(text) for text in poly.py_get_coefficients_univariate()]
    return coefficients + [0] * (length - len(coefficients))


def multivariate_terms(poly):
    """The nonzero terms as (exponents, coefficient) pairs, sorted by exponents."""
    terms = [(tuple(int(e) for e in exponents), int(text))
             for exponents, text in poly.py_get_coefficients_multivariate()]
    return sorted(terms)


def monomial(exponents, variables):
    """z^2*u for (2, 1) over (z, u); "1" for no variable."""
    factors = []
    for variable, exponent in zip(variables, exponents):
        if exponent == 1:
            factors.append(variable)
        elif exponent > 1:
            factors.append(f"{variable}^{exponent}")
    return "*".join(factors) or "1"


def format_univariate(coefficients, as_list=False):
    """One line "n coefficient" per power, or a Python list."""
    if as_list:
        return "[" + ", ".join(str(c) for c in coefficients) + "]"
    width = len(str(len(coefficients) - 1))
    return "\n".join(f"{n:>{width}}  {c}" for n, c in enumerate(coefficients))


def format_multivariate(terms, variables, as_list=False):
    """One line "monomial  coefficient" per term, or a Python list of (exponents, coefficient)."""
    if as_list:
        return "[" + ", ".join(f"({list(e)}, {c})" for e, c in terms) + "]"
    if not terms:
        return "(no terms: the series is zero)"
    names = [monomial(exponents, variables) for exponents, _ in terms]
    width = max(len(name) for name in names)
    return "\n".join(f"{name:<{width}}  {c}" for name, (_, c) in zip(names, terms))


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
