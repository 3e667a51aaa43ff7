"""Class systems of many classes: time per class as the system grows, as ratios measured in one run.

    python bench/class_system_scaling.py

Two chains of n classes, for n = 2500, 5000, 10000, 20000:
  - words  A0 = z A1, ..., A(n-1) = z (one object, of size n; each class one step of the chain);
  - trees  A0 = z SEQ(A1), ..., A(n-1) = z (dense counting series).
For each: the time of build_rust_context_from_python, py_enumerate(200), create_py_sampler at
z = 0.2 and, for the words, sample_py of one object (its window met beyond the sizes counted
exactly). Printed: the time at n divided by the time at n / 2. Goal: about 2 (linear in the classes;
a quadratic system would give 4). The sampler's lines on standard output go to /dev/null.
"""

import os
import sys
import time

import tarnix_rust
from tarnix.context import Context
from tarnix.parameter_values import ParameterValues
from tarnix.symbol import Variable

SIZES = [2500, 5000, 10000, 20000]


def chain(n, step):
    classes = {f"A{i}": step(f"A{i + 1}") for i in range(n - 1)}
    classes[f"A{n - 1}"] = "z"
    return Context({"variables": ["z"], "classes": classes})


def words(n):
    return chain(n, lambda next_class: {"type": "product", "children": ["z", next_class]})


def trees(n):
    return chain(n, lambda next_class: {"type": "product", "children": [
        "z", {"type": "sequence", "children": [next_class]}]})


def timed(function):
    start = time.perf_counter()
    result = function()
    return time.perf_counter() - start, result


def measure(context):
    values = tarnix_rust.build_rust_parameter_values_from_python(ParameterValues({Variable("z"): 0.2}))
    times = {}
    times["build"], rust_context = timed(lambda: tarnix_rust.build_rust_context_from_python(context))
    times["py_enumerate(200)"], _ = timed(lambda: rust_context.py_enumerate(200))
    times["create_py_sampler"], sampler = timed(lambda: tarnix_rust.create_py_sampler(rust_context, values))
    times["sample_py(1)"], _ = timed(lambda: sampler.sample_py(1, [0], [None]))
    return times


def main():
    saved = os.dup(1)
    results = {}
    with open(os.devnull, "w") as null:
        os.dup2(null.fileno(), 1)
        try:
            for name, make in (("words", words), ("trees", trees)):
                for n in SIZES:
                    results[name, n] = measure(make(n))
        finally:
            sys.stdout.flush()
            os.dup2(saved, 1)
    for name in ("words", "trees"):
        print(f"{name}:")
        for step in results[name, SIZES[0]]:
            cells = [f"{results[name, n][step] * 1e3:8.1f} ms" for n in SIZES]
            ratios = [f"{results[name, n][step] / results[name, n // 2][step]:.2f}" for n in SIZES[1:]]
            print(f"  {step:18} {' '.join(cells)}   ratio per doubling: {', '.join(ratios)}")


if __name__ == "__main__":
    main()
