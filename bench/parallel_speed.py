"""Speed-up of sampling on two Dask workers over one: 200 plane trees of about 10^5 nodes.

    .venv/bin/pip install './sibling[parallel]' && .venv/bin/python bench/parallel_speed.py
    # or, with the module built in build/module: PYTHONPATH=build/module:sibling python bench/parallel_speed.py

Draws 200 plane trees (examples/plane_trees.json) with sizes in [0.9e5, 1.1e5] at
z = 0.25 * (1 - 0.3e-5) with tarnix.parallel.sample_in_parallel, once on a local cluster of one
worker and once on a cluster of two, and prints time(1 worker) / time(2 workers); the goal on a
two-core machine is at least 1.7. Starting a cluster (and importing the module on its workers) is
not timed; building the context and the sampler on each worker is, since every round starts from
fresh worker processes. Several rounds, the order of the two clusters alternating, and the ratio
of the summed times, so that a single unlucky round (the work per object varies) weighs less.
"""

import importlib
import pathlib
import sys
import time

from tarnix.parallel import local_cluster, sample_in_parallel

SPEC = pathlib.Path(__file__).resolve().parents[1] / "examples" / "plane_trees.json"
AMOUNT = 200
WINDOW = (90_000, 110_000)
Z = 0.25 * (1 - 0.3e-5)
ROUNDS = 4
GOAL = 1.7


def timed_sampling(workers):
    """Seconds to draw the trees on a fresh cluster of `workers` processes."""
    import distributed

    with local_cluster(workers) as cluster, distributed.Client(cluster, set_as_default=False) as client:
        client.wait_for_workers(workers)
        client.run(importlib.import_module, "tarnix_rust")
        client.run(importlib.import_module, "tarnix.worker_sampling")
        start = time.perf_counter()
        traces = sample_in_parallel(SPEC, {"z": Z}, AMOUNT, WINDOW, scheduler=client)
        elapsed = time.perf_counter() - start
    # A plane tree's trace has one entry per node.
    if len(traces) != AMOUNT or not all(WINDOW[0] <= len(trace) <= WINDOW[1] for trace in traces):
        sys.exit("the sampler returned trees of the wrong number or size")
    return elapsed


def main():
    try:
        import distributed  # noqa: F401
    except ImportError:
        sys.exit("this benchmark needs Dask: pip install 'tarnix-standin[parallel]'")
    totals = {1: 0.0, 2: 0.0}
    print(f"{AMOUNT} plane trees of {WINDOW[0]}..{WINDOW[1]} nodes, z = {Z!r}")
    for round_number in range(ROUNDS):
        order = (1, 2) if round_number % 2 == 0 else (2, 1)
        seconds = {workers: timed_sampling(workers) for workers in order}
        for workers in order:
            totals[workers] += seconds[workers]
        print(f"round {round_number + 1}: 1 worker {seconds[1]:.2f} s, 2 workers {seconds[2]:.2f} s, "
              f"ratio {seconds[1] / seconds[2]:.2f}", flush=True)
    ratio = totals[1] / totals[2]
    verdict = "meets" if ratio >= GOAL else "misses"
    print(f"speed-up of 2 workers over 1 (summed over {ROUNDS} rounds): {ratio:.2f} ({verdict} the goal {GOAL})")


if __name__ == "__main__":
    main()
