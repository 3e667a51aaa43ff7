"""The parameter values and size windows of the sample command, read from their texts.

    --param z=0.249          one per variable (a bare value when the specification has one variable)
    --window 100..120        the sizes allowed: both ends included, either end may be left out
    --window z=100..         per variable; a bare window when the specification has one variable
    --window 7               exactly 7

Errors are ValueErrors with a one-line message.
"""

import math
import re

MAX_SIZE = 2**32 - 1   # the sampler's windows hold unsigned 32-bit sizes


def parameter_values(texts, variables):
    """{variable key: float} with a value for every variable, from NAME=VALUE texts."""
    values = {}
    for name, text in _assignments(texts, variables, "--param", "VALUE"):
        try:
            value = float(text)
        except ValueError:
            raise ValueError(f"--param {name}: not a number: {text!r}") from None
        if not math.isfinite(value):
            raise ValueError(f"--param {name}: not a finite number: {text!r}")
        values[name] = value
    missing = [name for name in variables if name not in values]
    if missing:
        raise ValueError("no value for the variable " + ", ".join(missing) + ": give --param "
                         + " --param ".join(f"{name}=VALUE" for name in missing))
    return values


def size_windows(texts, variables):
    """(lower bounds, upper bounds) in variable order from a..b texts; unbounded where not given.

    A lower bound left out is 0, an upper bound left out is None (unbounded).
    """
    lower, upper = [0] * len(variables), [None] * len(variables)
    for name, text in _assignments(texts, variables, "--window", "a..b"):
        low, high = _window(name, text)
        position = variables.index(name)
        lower[position], upper[position] = low, high
    return lower, upper


def _assignments(texts, variables, option, placeholder):
    """(variable, value text) pairs from NAME=TEXT or, for a single variable, bare TEXT."""
    seen = set()
    for text in texts or ():
        name, equals, value = text.partition("=")
        if not equals:
            if len(variables) != 1:
                raise ValueError(f"{option} {text}: the specification has {len(variables)} variables "
                                 f"({', '.join(variables) or 'none'}): write {option} NAME={placeholder}")
            name, value = variables[0], text
        name = name.strip()
        if name not in variables:
            raise ValueError(f"{option} {text}: unknown variable {name!r} (the variables are "
                             f"{', '.join(variables) or 'none'})")
        if name in seen:
            raise ValueError(f"{option}: the variable {name} is given twice")
        seen.add(name)
        yield name, value.strip()


def _window(name, text):
    match = re.fullmatch(r"([0-9]*)\s*(\.\.)?\s*([0-9]*)", text)
    if not match or (match.group(2) is None and not match.group(1)):
        raise ValueError(f"--window {name}: not a window a..b (a size, or a range with either end "
                         f"left out): {text!r}")
    low = int(match.group(1)) if match.group(1) else 0
    if match.group(2) is None:
        high = low
    else:
        high = int(match.group(3)) if match.group(3) else None
    for end in (low, high):
        if end is not None and end > MAX_SIZE:
            raise ValueError(f"--window {name}: {end} is above the largest size, {MAX_SIZE}")
    if high is not None and high < low:
        raise ValueError(f"--window {name}: the window {low}..{high} is empty")
    return low, high
