"""The parameter values, target sizes and size windows of the sample, tune and plot commands,
read from their texts.

    --param z=0.249          one per variable (a bare value when the specification has one variable)
    --size z=10000           a target mean size: the parameter is tuned for it (instead of --param)
    --window 100..120        the sizes allowed: both ends included, either end may be left out
    --window z=100..         per variable; a bare window when the specification has one variable
    --window 7               exactly 7

Errors are ValueErrors with a one-line message.
"""

import math
import re
from fractions import Fraction

MAX_SIZE = 2**32 - 1   # the sampler's windows hold unsigned 32-bit sizes


def parameter_values(texts, variables):
    """{variable key: float} with a value for every variable, from NAME=VALUE texts."""
    return tuning_request((), texts, variables)[1]


def tuning_request(size_texts, param_texts, variables):
    """(targets, fixed): the target mean size of each variable given a --size, and the value of
    each given a --param; every variable needs exactly one of the two."""
    targets = _numbers(size_texts, variables, "--size", "SIZE")
    for name, target in targets.items():
        if target <= 0:
            raise ValueError(f"--size {name}: a target size must be positive, not {target!r}")
    fixed = _numbers(param_texts, variables, "--param", "VALUE")
    both = [name for name in variables if name in targets and name in fixed]
    if both:
        raise ValueError(f"the variable {both[0]} has both a --size and a --param: give one of them")
    missing = [name for name in variables if name not in targets and name not in fixed]
    if len(missing) == 1:
        raise ValueError(f"no target size or value for the variable {missing[0]}: give --size "
                         f"{missing[0]}=SIZE or --param {missing[0]}=VALUE")
    if missing:
        raise ValueError(f"no target size or value for the variables {', '.join(missing)}: give --size "
                         "NAME=SIZE or --param NAME=VALUE for each")
    return targets, fixed


def window_around(target, tolerance=Fraction(1, 10)):
    """The sizes within `tolerance` (relative) of a target size, both ends included, or None when
    no size lies there (a small target between two sizes)."""
    exact = Fraction(target)   # exact: 0.9 * 1000 is 900 here, not 900.0000000000001
    low, high = math.ceil(exact * (1 - tolerance)), math.floor(exact * (1 + tolerance))
    return (low, high) if low <= high else None


def size_windows(texts, variables, targets=None):
    """(lower bounds, upper bounds) in variable order from a..b texts; a variable without a text
    has the sizes within 10 % of its target in `targets` ({variable: target size}), if any, else
    every size.

    A lower bound left out is 0, an upper bound left out is None (unbounded).
    """
    lower, upper = [0] * len(variables), [None] * len(variables)
    given = set()
    for name, text in _assignments(texts, variables, "--window", "a..b"):
        position = variables.index(name)
        lower[position], upper[position] = _window(name, text)
        given.add(name)
    for name, target in (targets or {}).items():
        if name not in given:
            position = variables.index(name)
            lower[position], upper[position] = _window_around(name, target)
    return lower, upper


def _numbers(texts, variables, option, placeholder):
    """{variable: float} from NAME=NUMBER texts (finite numbers only)."""
    values = {}
    for name, text in _assignments(texts, variables, option, placeholder):
        try:
            value = float(text)
        except ValueError:
            raise ValueError(f"{option} {name}: not a number: {text!r}") from None
        if not math.isfinite(value):
            raise ValueError(f"{option} {name}: not a finite number: {text!r}")
        values[name] = value
    return values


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


def _window_around(name, target):
    window = window_around(target)
    if window is None:
        raise ValueError(f"--size {name}: no size lies within 10 % of {target!r}: give --window {name}=a..b")
    if window[0] > MAX_SIZE:
        raise ValueError(f"--size {name}: the sizes within 10 % of {target!r} lie above the largest size, "
                         f"{MAX_SIZE}")
    return window[0], min(window[1], MAX_SIZE)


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
