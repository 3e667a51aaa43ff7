"""Tuning benchmark. Every figure is a ratio of two times measured in this run, or an error.

    python bench/tuning_speed.py [--repetitions R] [--peer-python PATH]

1. tune against one create_py_sampler: for binary trees (B = 1 + z B^2), plane trees (T = z SEQ(T))
   and ten mutually recursive classes, tuned to mean sizes 10^2, 10^4 and 10^6, the time of
   tarnix_numerics.tune divided by the time of one create_py_sampler at the tuned parameter (the
   oracle's proven evaluation and the sampler's tables, which every sampling run pays once).
   Goal: at most 5.
2. tune against the multiparametric tuner paganini (convex optimisation with the ecos solver),
   on plane trees, unordered binary trees W = z + z MSET(W, 2) and trees by nodes and leaves with
   leaves = N/3, N = 10^4 and 10^6: the peer's time divided by ours (goal: at least 10), and the
   relative error of the mean sizes at each answer divided by the floor, the error of the exact
   parameters rounded to doubles (goal: at most 2). A case where the peer fails counts as met. The errors are read from tarnix_numerics.mean_sizes
   (the nearest doubles of proven means); the floor is half a unit in the last place of each
   parameter times the slope of the mean there. paganini is never a dependency: it is imported
   when installed here, or run with another interpreter (--peer-python, or the environment
   variable TARNIX_PEER_PYTHON) that has it; otherwise this part says so and times ours alone.
3. The dominant singularity to D digits, D = 20, 40, ..., 640: the time per doubling of D.

Each time is the best of R repetitions (default 5).
"""

import argparse
import json
import math
import os
import pathlib
import subprocess
import sys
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
TREES_BY_LEAVES = json.loads((EXAMPLES / "trees_by_leaves.json").read_text())
MOTZKIN = json.loads((EXAMPLES / "motzkin.json").read_text())
UNORDERED_BINARY_TREES = {"variables": ["z"], "classes": {"W": [
    "z", {"type": "product", "children": ["z", {"type": "multiset", "children": ["W"], "constraint_exact": 2}]}]}}
GOAL = 5.0
PEER_GOAL, FLOOR_GOAL = 10.0, 2.0

# The peer's side, run in whichever interpreter has paganini: prints {"seconds": ..., "values": {...}}.
PEER_SCRIPT = r'''
import json, sys, time
import paganini as pg

def case(name, n):
    spec = pg.Specification()
    if name == "plane trees":
        z, T = pg.Variable(n), pg.Variable()
        spec.add(T, z * pg.Seq(T))
        return spec, T, {"z": z}
    if name == "unordered binary trees":
        z, W = pg.Variable(n), pg.Variable()
        spec.add(W, z + z * pg.MSet(W, pg.eq(2)))
        return spec, W, {"z": z}
    z, u, T = pg.Variable(n), pg.Variable(n / 3), pg.Variable()
    spec.add(T, z * u + z * pg.Seq(T, pg.geq(1)))
    return spec, T, {"z": z, "u": u}

name, n, repetitions = sys.argv[1], float(sys.argv[2]), int(sys.argv[3])
best, values = float("inf"), None
for _ in range(repetitions):
    spec, target, variables = case(name, n)
    start = time.perf_counter()
    try:
        spec.run_tuner(target)
    except Exception as error:
        print(json.dumps({"error": str(error)[:80]}))
        sys.exit(0)
    best = min(best, time.perf_counter() - start)
    values = {key: float(v.value) if v.value is not None else None for key, v in variables.items()}
print(json.dumps({"seconds": best, "values": values}))
'''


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


def against_the_sampler(repetitions):
    rows = []
    with module_output_to_stderr(False):   # the sampler reports its tables on standard output
        for name, document in [("binary trees", BINARY_TREES), ("plane trees", PLANE_TREES),
                               ("ten classes", TEN_CLASSES)]:
            for target in (10**2, 10**4, 10**6):
                rows.append((name, target, *ratio(document, target, repetitions)))
    print("1. tune against one create_py_sampler at the tuned parameter")
    print(f"{'specification':<14} {'target':>8} {'parameter':>22} {'tune':>10} {'sampler':>10} {'ratio':>7}")
    for name, target, tuning, creation, parameter in rows:
        print(f"{name:<14} {target:>8.0e} {parameter!r:>22} {tuning * 1e3:>8.3f}ms {creation * 1e3:>8.3f}ms "
              f"{tuning / creation:>7.2f}")
    worst = max(tuning / creation for _, _, tuning, creation, _ in rows)
    print(f"largest ratio {worst:.2f} (goal: at most {GOAL:g}): {'met' if worst <= GOAL else 'NOT met'}")


# ---- against the peer -----------------------------------------------------------------------------

def peer_runner(peer_python):
    """A function (name, n, repetitions) -> the peer's answer, and a description; or (None, why)."""
    try:
        import paganini  # noqa: F401
        interpreter = sys.executable
    except ImportError:
        interpreter = peer_python or os.environ.get("TARNIX_PEER_PYTHON")
        if not interpreter:
            return None, "paganini is not installed here (give --peer-python PATH of an interpreter that has it)"
        check = subprocess.run([interpreter, "-c", "import paganini, ecos"], capture_output=True, text=True)
        if check.returncode != 0:
            return None, f"{interpreter} cannot import paganini and ecos"

    def run(name, n, repetitions):
        done = subprocess.run([interpreter, "-c", PEER_SCRIPT, name, repr(n), str(repetitions)],
                              capture_output=True, text=True)
        try:
            return json.loads(done.stdout.strip().splitlines()[-1])
        except (ValueError, IndexError):
            return {"error": (done.stderr.strip().splitlines() or ["no answer"])[-1][:80]}
    return run, f"paganini run by {interpreter}"


def mean_errors(context, values, targets):
    """The largest relative error of the mean sizes at the values, or None outside the domain."""
    try:
        means = tarnix_numerics.mean_sizes(context, values)
    except ValueError:
        return None
    return max(abs(means[key] - target) / target for key, target in targets.items())


def floor(context, values, targets):
    """Half a unit in the last place of each parameter times the slope of each mean (relative)."""
    worst = 0.0
    for key, target in targets.items():
        total = 0.0
        for variable, x in values.items():
            step = 1024 * math.ulp(x)
            up, down = dict(values), dict(values)
            up[variable], down[variable] = x + step, x - step
            try:
                slope = (tarnix_numerics.mean_sizes(context, up)[key]
                         - tarnix_numerics.mean_sizes(context, down)[key]) / (2 * step)
            except ValueError:   # x + step beyond the singularity: the slope from below
                slope = (tarnix_numerics.mean_sizes(context, values)[key]
                         - tarnix_numerics.mean_sizes(context, down)[key]) / step
            total += abs(slope) * math.ulp(x) / 2
        worst = max(worst, total / target)
    return worst


def against_the_peer(repetitions, peer_python):
    run, description = peer_runner(peer_python)
    print(f"\n2. tune against the peer ({description})")
    cases = [("plane trees", PLANE_TREES, False), ("unordered binary trees", UNORDERED_BINARY_TREES, False),
             ("trees by leaves", TREES_BY_LEAVES, True)]
    print(f"{'case':<24} {'N':>6} {'ours':>10} {'peer':>10} {'speed-up':>9} {'floor':>9} "
          f"{'ours/floor':>10} {'peer/floor':>10}")
    met = True
    for name, document, leaves in cases:
        context = Context(document)
        for n in (10**4, 10**6):
            targets = {"z": n, "u": n / 3} if leaves else {"z": n}
            ours, tuned = best_time(lambda: tarnix_numerics.tune(context, targets), repetitions)
            lowest = floor(context, tuned, targets)
            our_error = mean_errors(context, tuned, targets)
            peer_text, speed_text, peer_floor_text = "-", "-", "-"
            if run:
                answer = run(name, n, repetitions)
                if "error" in answer:
                    # A peer that finds no parameters is beaten however long ours takes.
                    peer_text, peer_floor_text = "failed", answer["error"][:10]
                else:
                    peer_text = f"{answer['seconds'] * 1e3:8.2f}ms"
                    speed = answer["seconds"] / ours
                    speed_text = f"{speed:9.1f}"
                    met = met and speed >= PEER_GOAL
                    peer_error = mean_errors(context, answer["values"], targets)
                    peer_floor_text = "beyond rho" if peer_error is None else f"{peer_error / lowest:10.3g}"
            met = met and our_error <= FLOOR_GOAL * lowest
            print(f"{name:<24} {n:>6.0e} {ours * 1e3:8.2f}ms {peer_text:>10} {speed_text:>9} {lowest:>9.2g} "
                  f"{our_error / lowest:>10.3g} {peer_floor_text:>10}")
    if run:
        print(f"goal (every case at least {PEER_GOAL:g} times faster than the peer, mean sizes within "
              f"{FLOOR_GOAL:g}x the floor): {'met' if met else 'NOT met'}")


# ---- digits of the singularity ------------------------------------------------------------------

def digits_of_the_singularity(repetitions):
    print("\n3. the dominant singularity to D digits: time, and ratio per doubling of D")
    for name, document in [("unordered binary trees", UNORDERED_BINARY_TREES), ("Motzkin trees", MOTZKIN),
                           ("trees by leaves (1, 1)", TREES_BY_LEAVES)]:
        context = Context(document)
        previous, ratios = None, []
        line = f"  {name:<24}"
        for digits in (20, 40, 80, 160, 320, 640):
            seconds, _ = best_time(lambda: tarnix_numerics.singularity(context, None, digits), repetitions)
            line += f" {digits}: {seconds * 1e3:.1f}ms"
            if previous:
                ratios.append(seconds / previous)
            previous = seconds
        print(line)
        print(f"  {'':<24} per doubling: " + " ".join(f"{r:.2f}" for r in ratios))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--peer-python", help="an interpreter that can import paganini and ecos")
    arguments = parser.parse_args()
    against_the_sampler(arguments.repetitions)
    against_the_peer(arguments.repetitions, arguments.peer_python)
    digits_of_the_singularity(max(1, arguments.repetitions // 2))


if __name__ == "__main__":
    main()
