"""Labelled classes against unlabelled ones and against the floor, as ratios measured in one run.

    python bench/labelled_speed.py [--quick] [--draws N] [--order N]

1. Sampling: one rooted labelled tree T = z SET(T) of 0.9n to 1.1n nodes, its labels included
   (a uniformly random permutation of 1..size), against one unlabelled binary tree B = z + z B^2
   of the same size, each at its own x = rho (1 - 1/n) (rho = 1/e and 1/2), n = 10^6 (--quick:
   10^5); totals over 11 draws of each (--draws), each call seeded afresh, the two kinds taking
   turns so that both meet the same load. A call's time includes turning its trace into a Python
   list. Goal: labelled / binary at most 2.
2. Counting: rooted labelled trees to 10,000 terms (--order; --quick: 2,000), the time of
   py_enumerate over that of turning its result into decimal text (py_get_coefficients_univariate),
   the floor any method pays for this output. Goal: at most 10.
"""

import argparse
import math
import time
import warnings

import tarnix_rust
from tarnix.context import Context
from tarnix.parameter_values import ParameterValues
from tarnix.symbol import Variable

LABELLED_TREES = {"variables": ["z"], "labelled": "z", "classes": {"T": {"type": "product", "children": [
    "z", {"type": "set", "children": ["T"]}]}}}
BINARY_TREES = {"variables": ["z"], "classes": {"B": ["z", {"type": "product", "children": ["z", "B", "B"]}]}}
FIRST_SEED = 100
SAMPLING_GOAL = 2.0
COUNTING_GOAL = 10.0


def sampler(document, x):
    context = tarnix_rust.build_rust_context_from_python(Context(document))
    values = tarnix_rust.build_rust_parameter_values_from_python(ParameterValues({Variable("z"): x}))
    return tarnix_rust.create_py_sampler(context, values)


def sampling(n, draws):
    low, high = int(0.9 * n), int(1.1 * n)
    samplers = [("labelled trees", sampler(LABELLED_TREES, math.exp(-1) * (1 - 1 / n))),
                ("binary trees", sampler(BINARY_TREES, 0.5 * (1 - 1 / n)))]
    elapsed = [0.0, 0.0]
    for i in range(draws):
        for k, (_, drawing) in enumerate(samplers):
            drawing.seed(FIRST_SEED + i)
            start = time.perf_counter()
            traces = drawing.sample_py(1, [low], [high])
            elapsed[k] += time.perf_counter() - start
            assert len(traces) == 1
    for (name, _), total in zip(samplers, elapsed):
        print(f"{name}: {draws} objects of {low} to {high} nodes in {total:.2f} s")
    print(f"labelled / binary: {elapsed[0] / elapsed[1]:.2f} (goal: at most {SAMPLING_GOAL:g})")


def counting(order):
    context = tarnix_rust.build_rust_context_from_python(Context(LABELLED_TREES))
    start = time.perf_counter()
    counts = context.py_enumerate(order)
    enumerate_time = time.perf_counter() - start
    start = time.perf_counter()
    text = counts.py_get_coefficients_univariate()
    text_time = time.perf_counter() - start
    assert text[3] == "9" and text[4] == "64"
    print(f"rooted labelled trees to {order} terms: enumerate {enumerate_time:.2f} s, decimal text "
          f"{text_time:.2f} s, ratio {enumerate_time / text_time:.1f} (goal: at most {COUNTING_GOAL:g})")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--draws", type=int, default=11)
    parser.add_argument("--order", type=int, default=None)
    arguments = parser.parse_args()
    tarnix_rust.set_messages(False)
    warnings.simplefilter("ignore")  # windows above the mean size: that is the point
    sampling(1e5 if arguments.quick else 1e6, arguments.draws)
    counting(arguments.order or (2000 if arguments.quick else 10000))


if __name__ == "__main__":
    main()
