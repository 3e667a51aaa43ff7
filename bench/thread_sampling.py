"""Two Python threads drawing from two samplers against one thread drawing the same, in one run.

    .venv/bin/python bench/thread_sampling.py [--objects 40] [--rounds 3]

Two samplers of plane trees (examples/plane_trees.json) at z = 0.25 (1 - 0.3e-4), each seeded, each
drawing the same objects of 9,000 to 11,000 nodes in both halves of a round: once one after the
other on the main thread, once side by side on two threads. The work is the same object for
object, so the throughput of two threads over one is time(one after the other) / time(side by
side); the goal on this two-core machine is at least 1.7. The figure is the ratio of the times
summed over the rounds, the order of the two halves alternating.

Two threads need both cores: a program running meanwhile (a build, on a shared machine) slows them
and says nothing about the module. So each round also prints the processor time that other
processes took while the two threads ran (from /proc/stat, less this process's own), in cores; the
ratio over the rounds in which they took less than a tenth of a core is printed too.
"""

import argparse
import pathlib
import sys
import threading
import time
import warnings

import tarnix_rust
from machine_load import machine_busy_seconds
from tarnix.context import Context
from tarnix.parameter_values import ParameterValues
from tarnix.symbol import Variable

SPEC = pathlib.Path(__file__).resolve().parents[1] / "examples" / "plane_trees.json"
Z = 0.25 * (1 - 0.3e-4)
WINDOW = ([9_000], [11_000])
GOAL = 1.7
QUIET_SHARE = 0.1  # cores that other processes may take during a quiet round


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
    """The time of the two threads, and the cores that other processes took meanwhile (or None)."""
    threads = [threading.Thread(target=draw, args=(sampler, seed, objects))
               for seed, sampler in enumerate(samplers, 1)]
    machine, own = machine_busy_seconds(), time.process_time()
    start = time.perf_counter()
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    elapsed = time.perf_counter() - start
    if machine is None:
        return elapsed, None
    others = (machine_busy_seconds() - machine) - (time.process_time() - own)
    return elapsed, max(0.0, others) / elapsed


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--objects", type=int, default=200)
    parser.add_argument("--rounds", type=int, default=3)
    arguments = parser.parse_args()
    tarnix_rust.set_messages(False)
    warnings.simplefilter("ignore")  # the window lies beyond the mean size: that is the point
    samplers = make_samplers()
    draw(samplers[0], 99, 1)  # tables compiled, precision settled
    draw(samplers[1], 99, 1)
    sequential = parallel = quiet_sequential = quiet_parallel = 0.0
    for round_ in range(arguments.rounds):
        if round_ % 2:
            together, others = side_by_side(samplers, arguments.objects)
            alone = one_after_the_other(samplers, arguments.objects)
        else:
            alone = one_after_the_other(samplers, arguments.objects)
            together, others = side_by_side(samplers, arguments.objects)
        sequential += alone
        parallel += together
        busy = "unknown" if others is None else f"{others:.2f} cores"
        if others is not None and others < QUIET_SHARE:
            quiet_sequential += alone
            quiet_parallel += together
        print(f"round {round_ + 1}: one thread {alone:.2f} s, two threads {together:.2f} s, "
              f"ratio {alone / together:.2f} (other processes meanwhile: {busy})", flush=True)
    print(f"throughput of two threads over one: {sequential / parallel:.2f} over all rounds (goal: at least {GOAL})")
    if quiet_parallel:
        print(f"over the quiet rounds: {quiet_sequential / quiet_parallel:.2f}")
    else:
        print("no quiet round: the machine was busy with other work throughout")
    return 0


if __name__ == "__main__":
    sys.exit(main())
