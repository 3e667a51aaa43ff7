"""The speed half of bench/compare_builds.py: two sampling benchmarks under two builds, in one run.

Each round runs, under each build (PYTHONPATH=DIR:SIBLING), bench/peer_sampling.py --no-peer (11
binary trees of about 10^6 nodes, the module alone) and bench/rooted_sampling.py (rooted trees
against binary trees, 60 objects of each of about 10^6 nodes). The builds take turns in the order
A B B A ... over the benchmarks and the rounds, so that a drift of the machine's load weighs on
both alike. The figures are read from the benchmarks' own lines; each is given summed over the
rounds and as the best round of each build, with the ratio current / baseline (above 1: the
current build is slower).

The benchmarks draw on one core: other processes that take more than half of the machine's other
core meanwhile (from /proc/stat, less the benchmark's own processor time) slow them and say
nothing about the build. Each run shows what they took; the ratios of the sums are also given
over the rounds in which both builds ran quiet, when there are any.
"""

import re
import resource
import subprocess
import time

from machine_load import machine_busy_seconds
from module_builds import BENCH, build_environment, build_name

# (figure, benchmark and its arguments, pattern of the line that gives it in seconds)
FIGURES = [
    ("binary trees, peer_sampling.py (total of 11 draws)", ("peer_sampling.py", "--no-peer"),
     r"^module: total\s+([0-9.]+) s"),
    ("binary trees, rooted_sampling.py (per object)", ("rooted_sampling.py",),
     r"^binary trees of .*: ([0-9.]+) s per object"),
    ("rooted trees, rooted_sampling.py (per object)", ("rooted_sampling.py",),
     r"^rooted trees of .*: ([0-9.]+) s per object"),
]
BENCHMARKS = list(dict.fromkeys(benchmark for _, benchmark, _ in FIGURES))
QUIET_CORES = 0.5  # processor time of other processes per second of a run, at most, in a quiet run


def children_processor_seconds():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def run_benchmark(arguments, module_directory, benchmark):
    """The benchmark's output, and the cores that other processes took on average while it ran
    (None where /proc/stat is missing)."""
    command = [arguments.python, str(BENCH / benchmark[0]), *benchmark[1:]]
    machine, own, start = machine_busy_seconds(), children_processor_seconds(), time.perf_counter()
    completed = subprocess.run(command, env=build_environment(module_directory, arguments.sibling), cwd=BENCH,
                               capture_output=True, text=True, check=False)
    elapsed = time.perf_counter() - start
    own = children_processor_seconds() - own
    others = None if machine is None else max(0.0, machine_busy_seconds() - machine - own) / elapsed
    if completed.returncode != 0:
        raise RuntimeError(f"{' '.join(benchmark)} under {build_name(module_directory)} failed:\n"
                           f"{completed.stdout}{completed.stderr}")
    return completed.stdout, others


def figure_of(output, pattern):
    match = re.search(pattern, output, re.MULTILINE)
    if match is None:
        raise RuntimeError(f"no line matches {pattern!r} in:\n{output}")
    return float(match.group(1))


def measure_round(arguments, builds, round_number):
    """{build name: ([figures], largest share of other processes, in cores)} of one round."""
    outputs = {name: {} for name in builds}
    loads = {name: [] for name in builds}
    for index, benchmark in enumerate(BENCHMARKS):
        names = list(builds)
        if (round_number * len(BENCHMARKS) + index) % 2 == 1:
            names.reverse()
        for name in names:
            output, others = run_benchmark(arguments, builds[name], benchmark)
            outputs[name][benchmark] = output
            loads[name].append(others)
    result = {}
    for name in builds:
        figures = [figure_of(outputs[name][benchmark], pattern) for _, benchmark, pattern in FIGURES]
        known = [others for others in loads[name] if others is not None]
        result[name] = (figures, max(known) if known else None)
        shown = "?" if result[name][1] is None else f"{result[name][1]:.2f}"
        print(f"round {round_number + 1}, {name:8}: " + ", ".join(f"{value:8.4f} s" for value in figures)
              + f"   (other processes: up to {shown} cores)", flush=True)
    return result


def print_ratios(title, rounds, combine):
    print(title)
    width = max(len(label) for label, _, _ in FIGURES)
    for index, (label, _, _) in enumerate(FIGURES):
        baseline = combine(figures[index] for figures in (measured["baseline"][0] for measured in rounds))
        current = combine(figures[index] for figures in (measured["current"][0] for measured in rounds))
        print(f"  {label:{width}}  baseline {baseline:8.4f} s  current {current:8.4f} s  "
              f"current / baseline {current / baseline:.3f}")


def compare_speed(arguments):
    builds = {"baseline": arguments.baseline, "current": arguments.current}
    for name, module_directory in builds.items():
        print(f"{name}: {build_name(module_directory)}")
    print("figures: " + "; ".join(label for label, _, _ in FIGURES))
    rounds = [measure_round(arguments, builds, round_number) for round_number in range(arguments.rounds)]
    print_ratios(f"summed over {len(rounds)} rounds:", rounds, sum)
    print_ratios("best round of each build:", rounds, min)
    quiet = [measured for measured in rounds
             if all(others is not None and others <= QUIET_CORES for _, others in measured.values())]
    if quiet and len(quiet) < len(rounds):
        print_ratios(f"summed over the {len(quiet)} quiet rounds:", quiet, sum)
    elif not quiet:
        print(f"no round was quiet (other processes took more than {QUIET_CORES} cores): the ratios "
              "mix the builds' speed with the machine's load")
    for name in builds:
        figures = [sum(measured[name][0][index] for measured in rounds) for index in (1, 2)]
        print(f"rooted / binary trees, {name}: {figures[1] / figures[0]:.2f} (goal: at most 2)")
    return 0
