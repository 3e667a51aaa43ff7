"""The speed half of bench/compare_builds.py: two sampling benchmarks under two builds, in one run.

Each round runs, under each build in turn (PYTHONPATH=DIR:SIBLING), bench/peer_sampling.py
--no-peer (11 binary trees of about 10^6 nodes, the module alone) and bench/rooted_sampling.py
(rooted trees against binary trees, 60 objects of each of about 10^6 nodes); the order of the
builds alternates from round to round, so that a change of the machine's load weighs on both.
The figures are read from the benchmarks' own lines and summed over the rounds.
"""

import re
import subprocess

from module_builds import BENCH, build_environment, build_name

# (figure, benchmark and its arguments, pattern of the line that gives it in seconds)
FIGURES = [
    ("binary trees, peer_sampling.py (total of 11 draws)", ["peer_sampling.py", "--no-peer"],
     r"^module: total\s+([0-9.]+) s"),
    ("binary trees, rooted_sampling.py (per object)", ["rooted_sampling.py"],
     r"^binary trees of .*: ([0-9.]+) s per object"),
    ("rooted trees, rooted_sampling.py (per object)", ["rooted_sampling.py"],
     r"^rooted trees of .*: ([0-9.]+) s per object"),
]


def run_benchmark(arguments, module_directory, benchmark):
    command = [arguments.python, str(BENCH / benchmark[0]), *benchmark[1:]]
    completed = subprocess.run(command, env=build_environment(module_directory, arguments.sibling), cwd=BENCH,
                               capture_output=True, text=True, check=False)
    if completed.returncode != 0:
        raise RuntimeError(f"{' '.join(benchmark)} under {build_name(module_directory)} failed:\n"
                           f"{completed.stdout}{completed.stderr}")
    return completed.stdout


def figure_of(output, pattern):
    match = re.search(pattern, output, re.MULTILINE)
    if match is None:
        raise RuntimeError(f"no line matches {pattern!r} in:\n{output}")
    return float(match.group(1))


def compare_speed(arguments):
    builds = {"baseline": arguments.baseline, "current": arguments.current}
    for name, module_directory in builds.items():
        print(f"{name}: {build_name(module_directory)}")
    benchmarks = []
    for _, benchmark, _ in FIGURES:
        if benchmark not in benchmarks:
            benchmarks.append(benchmark)
    totals = {name: [0.0] * len(FIGURES) for name in builds}
    for round_number in range(arguments.rounds):
        order = list(builds) if round_number % 2 == 0 else list(reversed(builds))
        for name in order:
            outputs = {tuple(benchmark): run_benchmark(arguments, builds[name], benchmark) for benchmark in benchmarks}
            figures = [figure_of(outputs[tuple(benchmark)], pattern) for _, benchmark, pattern in FIGURES]
            print(f"round {round_number + 1}, {name}: " + ", ".join(f"{value:.4f} s" for value in figures), flush=True)
            totals[name] = [total + value for total, value in zip(totals[name], figures)]
    print(f"summed over {arguments.rounds} rounds:")
    width = max(len(label) for label, _, _ in FIGURES)
    for index, (label, _, _) in enumerate(FIGURES):
        baseline, current = totals["baseline"][index], totals["current"][index]
        print(f"  {label:{width}}  baseline {baseline:8.4f} s  current {current:8.4f} s  "
              f"current / baseline {current / baseline:.3f}")
    rooted_over_binary = {name: totals[name][2] / totals[name][1] for name in builds}
    print(f"  rooted / binary trees: baseline {rooted_over_binary['baseline']:.2f}, "
          f"current {rooted_over_binary['current']:.2f} (goal: at most 2)")
    return 0
