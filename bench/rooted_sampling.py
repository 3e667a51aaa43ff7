"""Rooted unlabelled trees against binary trees, drawn through the module, as a ratio measured in one run.

    python bench/rooted_sampling.py [--quick] [--objects N]

bench/sampling_speed.cpp measures this figure (its part 4) on the core itself; this script
measures it through tarnix_rust, so that PYTHONPATH chooses the build (bench/compare_builds.py
--speed runs it under two). Rooted trees R = z MSET(R) (Poisson blocks, components at powers of
x) against binary trees B = z + z B^2, one object of 0.9n to 1.1n nodes at a time, n = 10^6
(--quick: 10^5), x = rho(1 - 0.3/n), 60 objects of each (--quick: 30), each call seeded afresh
(100 + i), as a user asks for one tree; the two kinds take turns, so that both meet the same load
of a shared machine. The time of a call includes turning its trace into a Python list. Prints the
mean time per object of each and rooted / binary. Goal: at most 2.
"""

import argparse
import sys
import time
import warnings

import tarnix_rust
from tarnix.context import Context
from tarnix.parameter_values import ParameterValues
from tarnix.symbol import Variable

FAMILIES = [
    ("binary trees", {"variables": ["z"], "classes": {"B": ["z", {"type": "product", "children": ["z", "B", "B"]}]}},
     0.5),
    ("rooted trees", {"variables": ["z"], "classes": {"R": {"type": "product", "children": [
        "z", {"type": "multiset", "children": ["R"]}]}}}, 0.33832185689920769520),
]
CLOSENESS = 0.3
FIRST_SEED = 100
GOAL = 2.0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--objects", type=int, default=None)
    arguments = parser.parse_args()
    n = 1e5 if arguments.quick else 1e6
    objects = arguments.objects or (30 if arguments.quick else 60)
    low, high = int(0.9 * n), int(1.1 * n)

    tarnix_rust.set_messages(False)
    warnings.simplefilter("ignore")  # the window lies above the mean size: that is the point
    samplers = []
    for _, document, rho in FAMILIES:
        context = tarnix_rust.build_rust_context_from_python(Context(document))
        values = tarnix_rust.build_rust_parameter_values_from_python(
            ParameterValues({Variable("z"): rho * (1 - CLOSENESS / n)}))
        samplers.append(tarnix_rust.create_py_sampler(context, values))
    elapsed = [0.0] * len(FAMILIES)
    for i in range(objects):
        for family, sampler in enumerate(samplers):
            sampler.seed(FIRST_SEED + i)
            start = time.perf_counter()
            traces = sampler.sample_py(1, [low], [high])
            elapsed[family] += time.perf_counter() - start
            assert len(traces) == 1
    per_object = [total / objects for total in elapsed]
    for (name, _, _), seconds in zip(FAMILIES, per_object):
        print(f"{name} of 0.9n to 1.1n nodes, n = {n:.0e}: {seconds:.4f} s per object ({objects} objects)")
    print(f"rooted trees / binary trees: {per_object[1] / per_object[0]:.2f} per object (goal: at most {GOAL:g})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
