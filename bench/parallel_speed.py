"""Speed-up of sampling on two Dask workers over one: 200 plane trees of about 10^5 nodes.

    .venv/bin/pip install './sibling[parallel]' && .venv/bin/python bench/parallel_speed.py
    # or, with the module built in build/module: PYTHONPATH=build/module:sibling python bench/parallel_speed.py

Draws 200 plane trees (examples/plane_trees.json) with sizes in [0.9e5, 1.1e5] at
z = 0.25 * (1 - 0.3e-5) with tarnix.parallel.sample_in_parallel, once on a local cluster of one
worker and once on a cluster of two, and prints time(1 worker) / time(2 workers); the goal on a
two-core machine is at least 1.7. Starting a cluster (and importing the module on its workers) is
not timed; building the context and the sampler on each worker is, since every round starts from
fresh worker processes. The figure is the ratio of the times summed over several rounds, the
order of the two clusters alternating, so that one unlucky round (the work per object varies)
weighs less.

Two workers need both cores: a program running meanwhile (a build, on a shared machine) slows
them and says nothing about the sampling. So each run also measures the processor time that
other processes took while it ran (from /proc/stat, less the time of this process and of the
workers); a round in which they took more than a tenth of a core is shown but left out of the
figure, and another round is run, up to MAX_ROUNDS. The ratio over all rounds is printed too.
"""

import importlib
import pathlib
import sys
import time

from machine_load import machine_busy_seconds
from tarnix.parallel import local_cluster, sample_in_parallel

SPEC = pathlib.Path(__file__).resolve().parents[1] / "examples" / "plane_trees.json"
AMOUNT = 200
WINDOW = (90_000, 110_000)
Z = 0.25 * (1 - 0.3e-5)
QUIET_ROUNDS = 4         # rounds the figure is made of
MAX_ROUNDS = 12
QUIET_SHARE = 0.1        # cores that other processes may take on average during a quiet run
GOAL = 1.7


def timed_sampling(workers):
    """Seconds to draw the trees on a fresh cluster of `workers` processes, and the processor
    seconds that other processes took meanwhile (None if unknown)."""
    import distributed

    with local_cluster(workers) as cluster, distributed.Client(cluster, set_as_default=False) as client:
        client.wait_for_workers(workers)
        client.run(importlib.import_module, "tarnix_rust")
        client.run(importlib.import_module, "tarnix.worker_sampling")
        machine, own, theirs = machine_busy_seconds(), time.process_time(), client.run(time.process_time)
        start = time.perf_counter()
        traces = sample_in_parallel(SPEC, {"z": Z}, AMOUNT, WINDOW, scheduler=client)
        elapsed = time.perf_counter() - start
        workers_time = sum(after - theirs[worker] for worker, after in client.run(time.process_time).items())
        own = time.process_time() - own
        machine = None if machine is None else machine_busy_seconds() - machine
    # A plane tree's trace has one entry per node.
    if len(traces) != AMOUNT or not all(WINDOW[0] <= len(trace) <= WINDOW[1] for trace in traces):
        sys.exit("the sampler returned trees of the wrong number or size")
    others = None if machine is None else max(0.0, machine - own - workers_time)
    return elapsed, others


def main():
    try:
        import distributed  # noqa: F401
    except ImportError:
        sys.exit("this benchmark needs Dask: pip install 'tarnix-standin[parallel]'")
    print(f"{AMOUNT} plane trees of {WINDOW[0]}..{WINDOW[1]} nodes, z = {Z!r}")
    rounds, quiet = [], []
    while len(quiet) < QUIET_ROUNDS and len(rounds) < MAX_ROUNDS:
        order = (1, 2) if len(rounds) % 2 == 0 else (2, 1)
        runs = {workers: timed_sampling(workers) for workers in order}
        seconds = {workers: elapsed for workers, (elapsed, _) in runs.items()}
        disturbed = [workers for workers, (elapsed, others) in runs.items()
                     if others is not None and others > QUIET_SHARE * elapsed]
        rounds.append(seconds)
        if not disturbed:
            quiet.append(seconds)
        others = ", ".join("?" if others is None else f"{others:.2f}" for _, others in (runs[1], runs[2]))
        print(f"round {len(rounds)}: 1 worker {seconds[1]:.2f} s, 2 workers {seconds[2]:.2f} s, "
              f"ratio {seconds[1] / seconds[2]:.2f}; other processes took {others} processor seconds"
              + (" (left out: the machine was busy)" if disturbed else ""), flush=True)
    print(f"speed-up of 2 workers over 1, all {len(rounds)} rounds: {ratio(rounds):.2f}")
    if not quiet:
        print("no round ran on a quiet machine: no figure")
        return
    figure = ratio(quiet)
    verdict = "meets" if figure >= GOAL else "misses"
    print(f"speed-up of 2 workers over 1, {len(quiet)} quiet rounds: {figure:.2f} ({verdict} the goal {GOAL})")


def ratio(rounds):
    return sum(seconds[1] for seconds in rounds) / sum(seconds[2] for seconds in rounds)


if __name__ == "__main__":
    main()
