"""Tuning benchmark. Every figure is a ratio of two times measured in this run.

    python bench/tuning_speed.py [--repetitions R]

For binary trees (B = 1 + z B^2), plane trees (T = z SEQ(T)) and ten mutually recursive classes,
tuned to mean sizes 10^2, 10^4 and 10^6: the time of tarnix_numerics.tune divided by the time of
one create_py_sampler at the tuned parameter (the oracle's proven evaluation and the sampler's
tables, which every sampling run pays once). Each time is the best of R repetitions (default 5).
Goal: at most 5.
"""

import argparse
import json
import pathlib
import time

import tarnix_numerics
import tarnix_rust
from tarnix.context import Context
from tarnix.module_output import module_output_to_stderr
from tarnix.parameter_values import ParameterValues
from tarnix.symbol import Variable

from enumeration_speed import PLANE_TREES, TEN_CLASSES

EXAMPLES = pathlib.Path(__file__).resolve().parents[1] / "examples"
BINARY_TREES = json.loads((EXAMPLES / "binary_trees.json").read_text())
GOAL = 5.0


def best_time(function, repetitions):
    best, result = float("inf"), None
    for _ in range(repetitions):
        start = time.perf_counter()
        result = function()
        best = min(best, time.perf_counter() - start)
    return best, result


def ratio(document, target, repetitions):
    """(tuning time, sampler creation time, tuned parameter)."""
    context = Context(document)
    rust_context = tarnix_rust.build_rust_context_from_python(context)
    tuning, tuned = best_time(lambda: tarnix_numerics.tune(context, {"z": target}), repetitions)
    values = tarnix_rust.build_rust_parameter_values_from_python(ParameterValues({Variable("z"): tuned["z"]}))
    creation, _ = best_time(lambda: tarnix_rust.create_py_sampler(rust_context, values), repetitions)
    return tuning, creation, tuned["z"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repetitions", type=int, default=5)
    repetitions = parser.parse_args().repetitions
    rows = []
    with module_output_to_stderr(False):   # the sampler reports its tables on standard output
        for name, document in [("binary trees", BINARY_TREES), ("plane trees", PLANE_TREES),
                               ("ten classes", TEN_CLASSES)]:
            for target in (10**2, 10**4, 10**6):
                rows.append((name, target, *ratio(document, target, repetitions)))
    print(f"{'specification':<14} {'target':>8} {'parameter':>22} {'tune':>10} {'sampler':>10} {'ratio':>7}")
    for name, target, tuning, creation, parameter in rows:
        print(f"{name:<14} {target:>8.0e} {parameter!r:>22} {tuning * 1e3:>8.3f}ms {creation * 1e3:>8.3f}ms "
              f"{tuning / creation:>7.2f}")
    worst = max(tuning / creation for _, _, tuning, creation, _ in rows)
    print(f"largest ratio {worst:.2f} (goal: at most {GOAL:g}): {'met' if worst <= GOAL else 'NOT met'}")


if __name__ == "__main__":
    main()
