"""create_py_sampler next to the singularity, as a ratio measured in one run.

    python bench/sampler_creation.py

Binary trees B = Union(z, Product(z, B, B)) (rho = 1/2) at x = rho(1 - 10^-k), k = 1 ... 9: the
time of create_py_sampler (the oracle's proof of its values at precision number 4, then the
compilation of the nodes) at each k divided by its time at k = 1. Goal: at most 3 at k = 9
(truncated counting series would need about 10^k terms there). The sampler's lines are turned
off while the benchmark runs.
"""

import time

import tarnix_rust
from tarnix.context import Context
from tarnix.parameter_values import ParameterValues
from tarnix.symbol import Variable

BINARY_TREES = {"variables": ["z"], "classes": {"B": ["z", {"type": "product", "children": ["z", "B", "B"]}]}}


def best_time(function, repetitions=200):
    best = float("inf")
    for _ in range(repetitions):
        start = time.perf_counter()
        function()
        best = min(best, time.perf_counter() - start)
    return best


def main():
    context = tarnix_rust.build_rust_context_from_python(Context(BINARY_TREES))
    tarnix_rust.set_messages(False)
    times = {}
    for k in range(1, 10):
        x = 0.5 * (1 - 10.0 ** -k)
        values = tarnix_rust.build_rust_parameter_values_from_python(ParameterValues({Variable("z"): x}))
        times[k] = best_time(lambda: tarnix_rust.create_py_sampler(context, values))
    for k, t in times.items():
        print(f"k = {k}: {t * 1e6:8.1f} us, ratio to k = 1: {t / times[1]:.2f}")


if __name__ == "__main__":
    main()
