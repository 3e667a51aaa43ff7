"""Whether two builds of the module give the same results, and how fast each samples.

    python bench/compare_builds.py --baseline DIR [--current DIR] [--sibling DIR] [--only TEXT]
    python bench/compare_builds.py --speed --baseline DIR [--current DIR] [--rounds R]

A build is a directory holding tarnix_rust*.so and tarnix_numerics*.so; each runs in its own
interpreter with PYTHONPATH=DIR:SIBLING (SIBLING: the stand-in package tarnix, by default this
checkout's sibling/, the same for both builds). Without --current, the current build is the
module installed in the interpreter's environment. To compare with an earlier commit REV:

    git worktree add /tmp/base REV
    cd /tmp/base && export CCACHE_BASEDIR=/work
    cmake -S . -B build/module -G Ninja -DTARNIX_BUILD_MODULE=ON -DCMAKE_BUILD_TYPE=Release \\
          -DPython_EXECUTABLE=/work/main/.venv/bin/python && cmake --build build/module -j 2
    cd - && .venv/bin/python bench/compare_builds.py --baseline /tmp/base/build/module \\
          --current build/module

Results (the default): both builds run the same table of calls (bench/build_comparison_probe.py,
at the same time, one core each) and every difference is printed: the counts of py_enumerate to
a few orders (coefficients as strings, terms of two variables), tarnix_numerics' singularities,
mean sizes, tune and tune_singular (floats compared by repr), seeded draws of sample_py in
windows of every kind (traces compared entry by entry, several hundred objects per document), the
sampler's printed lines (its tables of values, its precision increases), the objects written by
write_objects and write_lines, warnings, and the type and text of every error raised; on
every constructor with every constraint form, nested, recursive, with two variables, atoms of
size 0 and of weights above 1, differences, refused documents and every file in examples/
(bench/build_comparison_documents.py). It takes two to three minutes on a two-core machine.
Exit status: 0 when the builds agree, 1 on a difference, 2 when a build did not run to the end.
--only TEXT runs the documents whose name holds TEXT; --keep DIR keeps both builds' records (one
JSON line per call) there; --slowest N lists the N slowest calls of each build.

Speed (--speed): bench/peer_sampling.py's measurement of the module (without the peer) and
bench/rooted_sampling.py (rooted unlabelled trees against binary trees, the figure of
bench/sampling_speed.cpp's part 4 through the module), run under each build in turn, R rounds
(default 2, about two and a half minutes each), the builds taking turns A B B A; prints each
build's figures, summed over the rounds and the best round, the ratios current / baseline (above
1: the current build is slower), and what other processes took of the machine meanwhile
(bench/build_speed_comparison.py).
"""

import argparse
import pathlib
import signal
import subprocess
import sys
import tempfile
import time

from build_comparison_report import differences, read_run, slowest_calls
from module_builds import BENCH, build_environment, build_name

ROOT = BENCH.parent
PROBE_TIMEOUT_SECONDS = 1800
SHOWN_STDERR_LINES = 15
SHOWN_MISSING_CALLS = 10


def run_probes(builds, arguments, directory):
    """Runs the probe under each build (at the same time unless --sequential): for each build, the
    path of its records, its exit status and the file of its standard error."""
    started = []
    deadline = time.monotonic() + PROBE_TIMEOUT_SECONDS
    try:
        for name, module_directory in builds:
            records = directory / f"{name}.jsonl"
            errors = open(directory / f"{name}.stderr", "w", encoding="utf-8")
            command = [arguments.python, str(BENCH / "build_comparison_probe.py"), str(records)]
            if arguments.only is not None:
                command += ["--only", arguments.only]
            process = subprocess.Popen(command, env=build_environment(module_directory, arguments.sibling),
                                       stdout=subprocess.DEVNULL, stderr=errors, cwd=BENCH)
            started.append((name, records, errors, process))
            if arguments.sequential:
                wait_for(process, name, deadline)
        return {name: (records, wait_for(process, name, deadline), pathlib.Path(errors.name))
                for name, records, errors, process in started}
    finally:  # an interrupt or a failure here leaves no probe running
        for _, _, errors, process in started:
            if process.poll() is None:
                process.kill()
                process.wait()
            errors.close()


def wait_for(process, name, deadline):
    try:
        return process.wait(timeout=max(0.0, deadline - time.monotonic()))
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        print(f"the {name} build ran longer than {PROBE_TIMEOUT_SECONDS} s and was stopped")
        return "stopped"


def compare_results(arguments):
    builds = [("baseline", arguments.baseline), ("current", arguments.current)]
    for name, module_directory in builds:
        print(f"{name}: {build_name(module_directory)}")
    start = time.perf_counter()
    with tempfile.TemporaryDirectory() as temporary:
        directory = pathlib.Path(arguments.keep or temporary)
        directory.mkdir(parents=True, exist_ok=True)
        results = run_probes(builds, arguments, directory)
        runs = {name: read_run(records) for name, (records, _, _) in results.items()}
        errors = {name: stderr.read_text(encoding="utf-8") for name, (_, _, stderr) in results.items()}
    elapsed = time.perf_counter() - start

    incomplete = False
    for name, (_, status, _) in results.items():
        run = runs[name]
        print(f"{name} build: {' and '.join(run.modules) or 'no module loaded'}; {len(run.records)} calls, "
              f"{run.seconds:.1f} s in calls")
        if status != 0:
            incomplete = True
            print(f"  the {name} build's run ended with status {status}; its last lines:")
            for line in errors[name].splitlines()[-SHOWN_STDERR_LINES:]:
                print(f"    {line}")
    if runs["baseline"].modules and runs["baseline"].modules == runs["current"].modules:
        print("note: both builds loaded the same files: this compares a build with itself")
    for name, run in runs.items():
        for seconds, key in slowest_calls(run, arguments.slowest):
            print(f"  {name} slowest: {seconds:7.2f} s  {key}")

    found = differences(runs["baseline"], runs["current"])
    missing = 0
    for key, lines in found:
        if lines[0].startswith("only the"):  # after a build stopped, every later call: a few shown
            missing += 1
            if missing > SHOWN_MISSING_CALLS:
                continue
        print(f"DIFFERENT  {key}")
        for line in lines:
            print(f"    {line}")
    if missing > SHOWN_MISSING_CALLS:
        print(f"... and {missing - SHOWN_MISSING_CALLS} more calls that only one build made")
    compared = len(set(runs["baseline"].records) | set(runs["current"].records))
    print(f"{compared} calls compared, {len(found)} differ; {elapsed:.0f} s")
    if found:
        return 1
    if incomplete:
        return 2
    print("the builds give the same results")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--baseline", type=pathlib.Path, required=True, help="directory of the baseline build")
    parser.add_argument("--current", type=pathlib.Path, default=None,
                        help="directory of the current build (default: the installed module)")
    parser.add_argument("--sibling", type=pathlib.Path, default=ROOT / "sibling",
                        help="directory of the stand-in package tarnix")
    parser.add_argument("--python", default=sys.executable, help="the interpreter of both builds")
    parser.add_argument("--only", default=None, help="only the documents whose name holds this text")
    parser.add_argument("--sequential", action="store_true", help="one build after the other")
    parser.add_argument("--keep", type=pathlib.Path, default=None, help="keep the records in this directory")
    parser.add_argument("--slowest", type=int, default=0, help="list the N slowest calls of each build")
    parser.add_argument("--speed", action="store_true", help="compare the speed of sampling instead")
    parser.add_argument("--rounds", type=int, default=2, help="rounds of the speed comparison")
    arguments = parser.parse_args()
    # Ended by a signal, end the probes too (SystemExit runs the cleanup that kills them).
    signal.signal(signal.SIGTERM, lambda _signal, _frame: sys.exit(128 + signal.SIGTERM))
    # The children run in bench/: their paths must not depend on the caller's directory.
    arguments.baseline = arguments.baseline.resolve()
    arguments.current = arguments.current.resolve() if arguments.current is not None else None
    arguments.sibling = arguments.sibling.resolve()
    for directory in (arguments.baseline, arguments.current):
        if directory is not None and not any(directory.glob("tarnix_rust*")):
            parser.error(f"{directory} holds no tarnix_rust module")
    if arguments.speed:
        from build_speed_comparison import compare_speed
        return compare_speed(arguments)
    return compare_results(arguments)


if __name__ == "__main__":
    sys.exit(main())
