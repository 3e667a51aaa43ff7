"""The exact Boltzmann law of sizes, from exact counts.

A Boltzmann object of a class C at parameters x has the size n (one count per variable) with
probability c_n x^n / C(x), c_n the number of objects of size n. Within a window the law is the
same, normalised over the sizes the window holds. Counts have thousands of digits and x^n
underflows a double, so the weights are summed in logarithms.
"""

import math


def size_law(terms, variables, values, variable, lower, upper):
    """{n: P(the size in `variable` is n)} for the sizes n of that variable in its window, among the
    objects whose sizes lie in every window.

    terms: (exponents, count) pairs, exponents in variable order: every term of the series whose
    sizes lie in the windows (more terms are ignored). values: {variable: parameter}. lower, upper:
    the window of each variable, in variable order, both ends included; every upper end must be
    given (the law of an unbounded window needs the value of C(x), which counts alone do not give).
    Sizes in the window that no object has get probability 0.
    """
    if any(end is None for end in upper):
        raise ValueError("the exact law needs an upper end for every window")
    position = variables.index(variable)
    logs = [_log(values[name]) for name in variables]
    log_weights = {}
    for exponents, count in terms:
        if count == 0 or not all(low <= e <= high for e, low, high in zip(exponents, lower, upper)):
            continue
        log_weight = math.log(count)
        for exponent, log_x in zip(exponents, logs):
            if exponent:
                log_weight += exponent * log_x   # -inf for a parameter 0
        if log_weight == -math.inf:
            continue
        log_weights.setdefault(exponents[position], []).append(log_weight)
    if not log_weights:
        raise ValueError(f"no object has its sizes in the window ({_windows_text(variables, lower, upper)})")
    by_size = {n: _log_sum(weights) for n, weights in log_weights.items()}
    total = _log_sum(list(by_size.values()))
    law = dict.fromkeys(range(lower[position], upper[position] + 1), 0.0)
    law.update({n: math.exp(log_weight - total) for n, log_weight in by_size.items()})
    return law


def _log(value):
    if value < 0:
        raise ValueError(f"a parameter must not be negative: {value!r}")
    return math.log(value) if value else -math.inf


def _log_sum(logs):
    top = max(logs)
    return top + math.log(sum(math.exp(value - top) for value in logs))


def _windows_text(variables, lower, upper):
    return ", ".join(f"{name} {low}..{high}" for name, low, high in zip(variables, lower, upper))
