"""Enumeration benchmarks. Every figure is a ratio of two times (or sizes) measured in this run.

    python bench/enumeration_speed.py [--quick] [--large]

1. Plane trees T = z * SEQ(T) to 10,000 terms: time of py_enumerate divided by the time of
   py_get_coefficients_univariate on its result (turning the coefficients into decimal text is the
   floor that any method pays for this output), each the best of three runs. Goal: at most 10.
   Large products use the machine's cores; `taskset -c 0 python bench/enumeration_speed.py` gives
   the figures on one core.
2. The same specification against the naive convolution recurrence in Python at 3,000 terms.
   Goal: the module at least 50 times faster.
3. Rooted unlabelled trees R = z * MSET(R) to 10,000 terms against plane trees to 10,000 terms (the
   multiset's exp of a Polya sum in every Newton step), each the best of three runs. Goal: at most 2.
4. Ten mutually recursive classes to 5,000 terms, and two variables (plane trees by nodes and
   leaves) to total degree 300: enumeration time over output conversion time.
5. Peak memory of enumerating plane trees to 10,000 terms (in a fresh process) over the size of
   the result in binary. Goal: a few times at most.
6. With --large (about five minutes): plane trees to 65,535 terms, the most a count allows, in a
   fresh process: peak memory growth during py_enumerate over the result's size in binary (goal:
   at most 4), and the time of py_enumerate over that of the decimal text (goal: at most 10).
"""

import json
import subprocess
import sys
import time

import tarnix_rust
from tarnix.context import Context


def seq(child, **constraint):
    return {"type": "sequence", "children": [child], **constraint}


def prod(*children):
    return {"type": "product", "children": list(children)}


PLANE_TREES = {"variables": ["z"], "classes": {"T": prod("z", seq("T"))}}

# Ten classes in a ring: C_i = z + z * C_{i+1} * SEQ(C_{i+2}).
TEN_CLASSES = {
    "variables": ["z"],
    "classes": {f"C{i}": ["z", prod("z", f"C{(i + 1) % 10}", seq(f"C{(i + 2) % 10}"))] for i in range(10)},
}

ROOTED_TREES = {"variables": ["z"], "classes": {"R": prod("z", {"type": "multiset", "children": ["R"]})}}

NODES_AND_LEAVES = {
    "variables": ["z", "u"],
    "classes": {"T": [prod("z", "u"), prod("z", seq("T", constraint_lower=1))]},
}


REPEATS = 3


def timed(function, *args):
    start = time.perf_counter()
    result = function(*args)
    return time.perf_counter() - start, result


def context(document):
    return tarnix_rust.build_rust_context_from_python(Context(document))


def naive_plane_trees(n):
    """What a user would write: S = 1 + T*S, T = z*S, by convolution on Python ints."""
    t = [0] * (n + 1)
    s = [0] * (n + 1)
    s[0] = 1
    for m in range(1, n + 1):
        t[m] = s[m - 1]
        s[m] = sum(t[k] * s[m - k] for k in range(1, m + 1))
    return t


def peak_memory_ratio(up_to):
    """(peak growth in bytes, result bytes, enumeration seconds, decimal text seconds)."""
    # The peak resident size of this process alone (VmHWM belongs to the address space, unlike
    # ru_maxrss, which a child inherits from a larger parent).
    code = f"""
import json, sys, time
sys.set_int_max_str_digits(0)
import tarnix_rust
from tarnix.context import Context
def peak():
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) for line in status if line.startswith("VmHWM:"))
ctx = tarnix_rust.build_rust_context_from_python(Context(json.loads(sys.argv[1])))
before = peak()
start = time.perf_counter()
poly = ctx.py_enumerate({up_to})
enumerated = time.perf_counter()
after = peak()
coefficients = poly.py_get_coefficients_univariate()
texted = time.perf_counter()
bits = sum(int(c).bit_length() for c in coefficients)
print((after - before) * 1024, bits // 8, enumerated - start, texted - enumerated)
"""
    out = subprocess.run([sys.executable, "-c", code, json.dumps(PLANE_TREES)], capture_output=True,
                         text=True, check=True).stdout.split()
    return int(out[0]), int(out[1]), float(out[2]), float(out[3])


def main():
    quick = "--quick" in sys.argv
    big = 2000 if quick else 10000

    # The best of three runs of each (a fresh context for every enumeration): a single run of
    # either part varies by a tenth on a machine doing anything else.
    t_enum = min(timed(context(PLANE_TREES).py_enumerate, big)[0] for _ in range(REPEATS))
    poly = context(PLANE_TREES).py_enumerate(big)
    t_text = min(timed(poly.py_get_coefficients_univariate)[0] for _ in range(REPEATS))
    print(f"plane trees to {big} terms (best of {REPEATS}): enumerate {t_enum:.3f} s, decimal text {t_text:.3f} s, "
          f"ratio {t_enum / t_text:.1f} (goal <= 10)")

    n = 600 if quick else 3000
    t_module, poly = timed(context(PLANE_TREES).py_enumerate, n)
    t_naive, naive = timed(naive_plane_trees, n)
    assert [int(c) for c in poly.py_get_coefficients_univariate()] == naive
    print(f"plane trees to {n} terms: naive Python {t_naive:.3f} s, module {t_module:.4f} s, "
          f"speed-up {t_naive / t_module:.0f}x (goal >= 50)")

    t_plane = min(timed(context(PLANE_TREES).py_enumerate, big)[0] for _ in range(REPEATS))
    t_rooted = min(timed(context(ROOTED_TREES).py_enumerate, big)[0] for _ in range(REPEATS))
    rooted = context(ROOTED_TREES).py_enumerate(20)
    assert [int(c) for c in rooted.py_get_coefficients_univariate()[:8]] == [0, 1, 1, 2, 4, 9, 20, 48]
    print(f"rooted unlabelled trees to {big} terms (best of {REPEATS}): {t_rooted:.3f} s, plane trees {t_plane:.3f} s, "
          f"ratio {t_rooted / t_plane:.2f} (goal <= 2)")

    n = 1000 if quick else 5000
    t_enum, poly = timed(context(TEN_CLASSES).py_enumerate, n)
    t_text, _ = timed(poly.py_get_coefficients_univariate)
    print(f"ten mutually recursive classes to {n} terms: enumerate {t_enum:.3f} s, "
          f"ratio to decimal text {t_enum / t_text:.1f}")

    n = 100 if quick else 300
    t_enum, poly = timed(context(NODES_AND_LEAVES).py_enumerate, n)
    t_text, terms = timed(poly.py_get_coefficients_multivariate)
    print(f"two variables to total degree {n}: {len(terms)} terms, enumerate {t_enum:.3f} s, "
          f"ratio to output conversion {t_enum / t_text:.1f}")

    grown, result_bytes, _, _ = peak_memory_ratio(big)
    print(f"peak memory growth enumerating plane trees to {big}: {grown / 2**20:.1f} MiB for a result "
          f"of {result_bytes / 2**20:.1f} MiB, ratio {grown / max(result_bytes, 1):.1f} (goal: a few)")

    if "--large" in sys.argv:
        grown, result_bytes, t_enum, t_text = peak_memory_ratio(65535)
        print(f"plane trees to 65535 terms: enumerate {t_enum:.1f} s, decimal text {t_text:.1f} s, "
              f"ratio {t_enum / t_text:.1f} (goal <= 10); peak memory growth {grown / 2**20:.0f} MiB for a "
              f"result of {result_bytes / 2**20:.0f} MiB, ratio {grown / max(result_bytes, 1):.2f} (goal <= 4)")


if __name__ == "__main__":
    main()
