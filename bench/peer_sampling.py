"""Sampling against an established Boltzmann sampler (arbogen, OCaml), measured in one run.

    .venv/bin/python bench/peer_sampling.py [--draws 11] [--n 1000000] [--peer PATH | --no-peer]

One binary tree of 0.9n to 1.1n internal nodes at a time, n = 10^6, 11 draws each:
B = e + B * B * z (e of size 0), the module at z = rho (1 - 1/n) with rho = 1/4, the peer with its
own singular tuning (one process per draw, seeds 1 to 11, its output file included, as a user runs
it); the module seeded with the same numbers, one call per draw. The two take turns, so that both meet the same load of a shared machine. Prints the total and
the median of each and the ratios peer / module; the goal on totals is at least 7.

The peer is the built binary in ../shared/peers/arbogen/ (beside the repository's parent
directory), or --peer PATH; without it the peer's half is skipped with a message. It is a
benchmark peer only: run side by side, never linked or shipped. --no-peer measures the module
alone (bench/compare_builds.py --speed does, under two builds chosen by PYTHONPATH).
"""

import argparse
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time
import warnings

import tarnix_rust
from tarnix.context import Context
from tarnix.parameter_values import ParameterValues
from tarnix.symbol import Variable

ROOT = pathlib.Path(__file__).resolve().parents[1]
DEFAULT_PEER = pathlib.Path("/work/shared/peers/arbogen/arbogen")
GOAL = 7.0

SPEC = {
    "variables": ["z"],
    "atoms": [{"key": "e", "size": {"z": 0}}],
    "classes": {"B": ["e", {"type": "product", "children": ["B", "B", "z"]}]},
}
PEER_SPEC = "Bintree ::= <1> + Bintree * Bintree * <z>\n"


def find_peer(given):
    candidates = [pathlib.Path(given)] if given else [ROOT.parents[1] / "shared" / "peers" / "arbogen" / "arbogen",
                                                      DEFAULT_PEER]
    for candidate in candidates:
        if candidate.is_file() and os.access(candidate, os.X_OK):
            return candidate
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--draws", type=int, default=11)
    parser.add_argument("--n", type=int, default=1_000_000)
    parser.add_argument("--peer", default=None)
    parser.add_argument("--no-peer", action="store_true")
    arguments = parser.parse_args()
    n, draws = arguments.n, arguments.draws
    low, high = int(0.9 * n), int(1.1 * n)

    tarnix_rust.set_messages(False)
    warnings.simplefilter("ignore")  # the window lies far beyond the mean size: that is the point
    context = tarnix_rust.build_rust_context_from_python(Context.from_json(SPEC))
    values = tarnix_rust.build_rust_parameter_values_from_python(
        ParameterValues({Variable("z"): 0.25 * (1 - 1 / n)}))
    sampler = tarnix_rust.create_py_sampler(context, values)

    peer = None if arguments.no_peer else find_peer(arguments.peer)
    if peer is None and not arguments.no_peer:
        print("peer not found (../shared/peers/arbogen/arbogen): only the module is measured")
    module_times, peer_times = [], []
    with tempfile.TemporaryDirectory() as directory:
        spec_path = pathlib.Path(directory) / "binary.spec"
        spec_path.write_text(PEER_SPEC)
        for draw in range(draws):
            sampler.seed(draw + 1)
            start = time.perf_counter()
            traces = sampler.sample_py(1, [low], [high])
            module_times.append(time.perf_counter() - start)
            assert len(traces) == 1
            if peer is not None:
                start = time.perf_counter()
                subprocess.run([str(peer), "-min", str(low), "-max", str(high), "-seed", str(draw + 1),
                                "-otype", "arb", "-o", str(pathlib.Path(directory) / "out"), str(spec_path)],
                               check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                peer_times.append(time.perf_counter() - start)
            print(f"draw {draw + 1:2}: module {module_times[-1]:7.3f} s"
                  + (f", peer {peer_times[-1]:7.3f} s" if peer_times else ""), flush=True)

    def summary(name, times):
        print(f"{name}: total {sum(times):7.2f} s, median {statistics.median(times):6.3f} s, "
              f"largest {max(times):6.3f} s")

    summary("module", module_times)
    if not peer_times:
        return 0
    summary("peer  ", peer_times)
    total_ratio = sum(peer_times) / sum(module_times)
    median_ratio = statistics.median(peer_times) / statistics.median(module_times)
    print(f"peer / module: {total_ratio:.2f}x on totals (goal: at least {GOAL:g}), {median_ratio:.2f}x on medians")
    return 0


if __name__ == "__main__":
    sys.exit(main())
