"""Two Python threads drawing from two samplers against one thread drawing the same, in one run.

    .venv/bin/python bench/thread_sampling.py [--objects 40] [--rounds 3]

Two samplers of plane trees (examples/plane_trees.json) at z = 0.25 (1 - 0.3e-4), each seeded, each
drawing the same objects of 9,000 to 11,000 nodes in both halves of a round: once one after the
other on the main thread, once side by side on two threads. The work is the same object for
object, so the throughput of two threads over one is time(one after the other) / time(side by
side); the goal on this two-core machine is at least 1.7. The figure is the ratio of the times
summed over the rounds, the order of the two halves alternating.
"""

import argparse
import pathlib
import sys
import threading
import time

import tarnix_rust
from tarnix.context import Context
from tarnix.parameter_values import ParameterValues
from tarnix.symbol import Variable

SPEC = pathlib.Path(__file__).resolve().parents[1] / "examples" / "plane_trees.json"
Z = 0.25 * (1 - 0.3e-4)
WINDOW = ([9_000], [11_000])
GOAL = 1.7


def make_samplers():
    context = tarnix_rust.build_rust_context_from_python(Context.from_json(SPEC.read_text()))
    values = tarnix_rust.build_rust_parameter_values_from_python(ParameterValues({Variable("z"): Z}))
    return [tarnix_rust.create_py_sampler(context, values) for _ in range(2)]


def draw(sampler, seed, objects):
    sampler.seed(seed)
    traces = sampler.sample_py(objects, *WINDOW)
    assert len(traces) == objects


def one_after_the_other(samplers, objects):
    start = time.perf_counter()
    for seed, sampler in enumerate(samplers, 1):
        draw(sampler, seed, objects)
    return time.perf_counter() - start


def side_by_side(samplers, objects):
    threads = [threading.Thread(target=draw, args=(sampler, seed, objects))
               for seed, sampler in enumerate(samplers, 1)]
    start = time.perf_counter()
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--objects", type=int, default=40)
    parser.add_argument("--rounds", type=int, default=3)
    arguments = parser.parse_args()
    tarnix_rust.set_messages(False)
    samplers = make_samplers()
    draw(samplers[0], 99, 1)  # tables compiled, precision settled
    draw(samplers[1], 99, 1)
    sequential = parallel = 0.0
    for round_ in range(arguments.rounds):
        halves = [("one thread", one_after_the_other), ("two threads", side_by_side)]
        if round_ % 2:
            halves.reverse()
        times = {}
        for name, run in halves:
            times[name] = run(samplers, arguments.objects)
        sequential += times["one thread"]
        parallel += times["two threads"]
        print(f"round {round_ + 1}: one thread {times['one thread']:.2f} s, two threads {times['two threads']:.2f} s, "
              f"ratio {times['one thread'] / times['two threads']:.2f}", flush=True)
    print(f"throughput of two threads over one: {sequential / parallel:.2f} (goal: at least {GOAL})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
