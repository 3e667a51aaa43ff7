"""Boltzmann sampling from Python: exact laws, windows, precision increases, Ctrl-C, memory.

The module seeds every call from the operating system; each statistical threshold is one that a
correct sampler exceeds with probability 1e-6 (sampling_statistics.py).
"""

import _thread
import os
import signal
import subprocess
import sys
import textwrap
import threading
import time
import warnings
from collections import Counter
from math import comb

import pytest

import tarnix_rust
from tarnix.context import Context
from tarnix.parameter_values import ParameterValues
from tarnix.symbol import Variable

from sampling_statistics import chi_square, chi_square_critical, normal_critical


def sampler(document, **values):
    context = tarnix_rust.build_rust_context_from_python(Context(document))
    parameters = tarnix_rust.build_rust_parameter_values_from_python(
        ParameterValues({Variable(name): value for name, value in values.items()}))
    return tarnix_rust.create_py_sampler(context, parameters)


def seq(child, **constraint):
    return {"type": "sequence", "children": [child], **constraint}


def prod(*children):
    return {"type": "product", "children": list(children)}


def exactly(kind, child, k):
    return {"type": kind, "children": [child], "constraint_exact": k}


PLANE_TREES = {"variables": ["z"], "classes": {"T": prod("z", seq("T"))}}
UNORDERED_BINARY_TREES = {"variables": ["z"], "classes": {"W": ["z", prod("z", exactly("multiset", "W", 2))]}}
BEADS = [{"key": "a", "size": {"z": 1}}, {"key": "b", "size": {"z": 1}}]
NECKLACES_OF_THREE = {"variables": ["z"], "atoms": BEADS, "classes": {"N": exactly("cycle", ["a", "b"], 3)}}


def assert_follows(counts, probabilities):
    assert len(counts) == len(probabilities)
    statistic = chi_square(counts, probabilities)
    assert statistic < chi_square_critical(len(counts) - 1), (statistic, counts)


def plane_tree_size(trace):
    # T = z SEQ(T): one entry (the number of children) per node.
    return len(trace)


def test_critical_values_match_known_quantiles():
    assert abs(normal_critical() - 4.8916) < 1e-3
    assert abs(chi_square_critical(13) - 52.75) < 0.05


def test_union_frequencies_follow_the_values():
    # Union(x, y) at x = 0.3, y = 0.7: the first child with probability 0.3.
    s = sampler({"variables": ["x", "y"], "classes": {"U": ["x", "y"]}}, x=0.3, y=0.7)
    n = 200_000
    first = sum(trace[0] == 0 for trace in s.sample_py(n, [0, 0], [None, None]))
    assert abs(first / n - 0.3) < normal_critical() * (0.3 * 0.7 / n) ** 0.5


def test_sizes_of_plane_trees_follow_the_boltzmann_law_near_the_singularity():
    # P(size n | window) is proportional to C(n-1) x^n, C the Catalan numbers.
    x, low, high = 0.2499, 1, 30
    s = sampler(PLANE_TREES, z=x)
    counts = Counter(plane_tree_size(t) for t in s.sample_py(40_000, [low], [high]))
    weights = [comb(2 * (n - 1), n - 1) // n * x ** n for n in range(low, high + 1)]
    total = sum(weights)
    assert_follows([counts[n] for n in range(low, high + 1)], [w / total for w in weights])


def unordered_tree(trace, at=0):
    """The canonical text of an unordered binary tree and the position after it."""
    if trace[at] == 0:
        return "z", at + 1
    left, at = unordered_tree(trace, at + 1)
    right, at = unordered_tree(trace, at)
    return "(" + ",".join(sorted([left, right])) + ")", at


def least_rotation(trace):
    return min(tuple(trace[i:] + trace[:i]) for i in range(len(trace)))


# (name, document, parameters, window, canonical form of a trace, number of objects of that size)
UNIFORM = [
    ("plane trees with 5 nodes", PLANE_TREES, {"z": 0.24}, 5, tuple, 14),
    ("unordered binary trees with 7 nodes", UNORDERED_BINARY_TREES, {"z": 0.5}, 7,
     lambda t: unordered_tree(t)[0], 2),
    ("necklaces of 3 beads in 2 colours", NECKLACES_OF_THREE, {"z": 0.4}, 3, least_rotation, 4),
]


@pytest.mark.parametrize("name,document,values,size,canonical,objects", UNIFORM, ids=[c[0] for c in UNIFORM])
def test_objects_of_one_size_are_equally_likely(name, document, values, size, canonical, objects):
    s = sampler(document, **values)
    counts = Counter(canonical(t) for t in s.sample_py(objects * 2000, [size], [size]))
    assert len(counts) == objects, counts
    assert_follows(list(counts.values()), [1 / objects] * objects)


def test_laws_hold_across_precision_increases(capfd):
    # The sampler starts coarse (precision number 4): over a few million choices some fall too
    # close to a cumulative probability and the object is drawn again at twice the precision.
    s = sampler(PLANE_TREES, z=0.24)
    counts = Counter(tuple(t) for t in s.sample_py(60_000, [5], [5]))
    assert len(counts) == 14
    assert_follows(list(counts.values()), [1 / 14] * 14)
    # Next to the singularity, seed 2 meets such a choice in its first objects: the path is taken
    # every run, and its lines come in order.
    capfd.readouterr()
    near = sampler(PLANE_TREES, z=0.2499999)
    near.seed(2)
    near.sample_py(20, [1000], [100_000])
    lines = [line for line in capfd.readouterr().out.splitlines() if not line.startswith(" ")]
    first = lines.index("Precision needs to be increased")
    assert lines[first + 1].startswith("Initial random number: 0.")
    assert lines[first + 2] == "Increased oracle precision 8. Re-compiling"
    assert "Re-compiled sampler" in lines[first + 3:]
    assert "Precision increased to 8" in lines[first + 3:]


def test_a_sequence_next_to_its_pole_raises_the_precision_instead_of_aborting(capfd):
    # S = SEQ(B), B = z + z^2 at z = 0.6180339 (rho = 0.6180339887...): B = 1 - 2e-7, handed out at
    # the first precision as a ball that reaches 1. One object of about 5 million components.
    s = sampler({"variables": ["z"], "classes": {"S": seq("B"), "B": ["z", prod("z", "z")]}}, z=0.6180339)
    assert "Increased oracle precision 8. Re-compiling" in capfd.readouterr().out.splitlines()
    [trace] = s.sample_py(1, [0], [None])
    assert len(trace) == trace[0] + 1 and set(trace[1:]) <= {0, 1}


def test_windows_no_object_meets_raise_value_error_before_sampling():
    even = {"variables": ["z"], "classes": {"E": [prod("z", "z"), prod("z", "z", "E")]}}
    s = sampler(even, z=0.5)
    with pytest.raises(ValueError) as raised:
        s.sample_py(1, [3], [3])
    assert str(raised.value) == "No object of class E has its size in the window z = 3..3"
    with pytest.raises(ValueError, match="window z = 0..1$"):
        s.sample_py(1, [0], [1])
    assert s.sample_py(2, [4], [4]) == [[1, 0], [1, 0]]


def test_samplers_are_independent(capfd):
    one, other = sampler(PLANE_TREES, z=0.24), sampler(PLANE_TREES, z=0.24)
    one.sample_py(60_000, [5], [5])
    assert other.sample_py(3, [5], [5]) and len(other.sample_py(3, [5], [5])) == 3



def plane_tree_is_whole(trace):
    # One entry per node, its number of children, in depth-first order: the children wanted so far
    # reach 0 exactly at the last node.
    wanted = 1
    for children in trace:
        if wanted == 0:
            return False
        wanted += children - 1
    return wanted == 0


def test_two_threads_draw_from_two_samplers_at_once():
    # The drawing runs without the interpreter lock; objects drawn side by side stay whole.
    samplers = [sampler(PLANE_TREES, z=0.2499), sampler(PLANE_TREES, z=0.2499)]
    start = threading.Barrier(2)
    results, failures = {}, []

    def draw(index):
        try:
            start.wait()
            results[index] = samplers[index].sample_py(300, [50], [100])
        except BaseException as error:  # pragma: no cover - reported below
            failures.append(error)

    threads = [threading.Thread(target=draw, args=(i,)) for i in range(2)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert not failures
    for traces in results.values():
        assert len(traces) == 300
        assert all(50 <= plane_tree_size(trace) <= 100 and plane_tree_is_whole(trace) for trace in traces)


@pytest.mark.filterwarnings("ignore:In 10000 attempts:RuntimeWarning")
def test_a_sampler_drawing_in_one_thread_refuses_a_call_from_another():
    # Words of 200 letters at z = 0.5 come once in 2^200 attempts: the main thread's call runs until
    # Ctrl-C, which the other thread sends once one of its own calls has been refused.
    words = sampler({"variables": ["z"], "classes": {"C": ["z", prod("z", "C")]}}, z=0.5)
    refusals = []

    def intrude():
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            try:
                words.sample_py(1, [1], [5])
            except RuntimeError as error:
                refusals.append(str(error))
                break
            time.sleep(0.01)
        _thread.interrupt_main()

    intruder = threading.Thread(target=intrude)
    intruder.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            while True:
                try:
                    words.sample_py(1, [200], [200])
                except RuntimeError:
                    pass   # one of the other thread's short calls held it: the refusal goes both ways
    finally:
        intruder.join()
    assert refusals == ["Already borrowed"]
    assert len(words.sample_py(3, [1], [5])) == 3

CHILD = textwrap.dedent("""
    import signal, sys
    signal.signal(signal.SIGINT, signal.default_int_handler)
    import tarnix_rust
    from tarnix.context import Context
    from tarnix.parameter_values import ParameterValues
    from tarnix.symbol import Variable
    document = {"variables": ["z"], "classes": {"C": ["z", {"type": "product", "children": ["z", "C"]}]}}
    context = tarnix_rust.build_rust_context_from_python(Context(document))
    values = tarnix_rust.build_rust_parameter_values_from_python(ParameterValues({Variable("z"): 0.5}))
    sampler = tarnix_rust.create_py_sampler(context, values)
    try:
        print("started", flush=True)
        # Words of 200 letters at z = 0.5 come once in 2^200 attempts: this runs until stopped.
        sampler.sample_py(1, [200], [200])
        print("finished", flush=True)
    except KeyboardInterrupt:
        print("interrupted", flush=True)
    print(len(sampler.sample_py(3, [1], [5])), flush=True)
""")


def test_ctrl_c_stops_sampling_and_leaves_the_sampler_usable():
    child = subprocess.Popen([sys.executable, "-c", CHILD], stdout=subprocess.PIPE, text=True,
                             env={**os.environ, "PYTHONUNBUFFERED": "1"})
    try:
        # The sampler's own lines ("Union vals:" ...) come first.
        for line in child.stdout:
            if line.strip() == "started":
                break
        time.sleep(0.5)
        child.send_signal(signal.SIGINT)
        out, _ = child.communicate(timeout=120)
    finally:
        if child.poll() is None:
            child.kill()
    assert [line for line in out.split("\n") if line and not line.startswith(("Union", "  "))] == ["interrupted", "3"]


# ---- Windows beyond the sizes counted exactly -----------------------------------------------------

def chain(n):
    """A0 = z A1, ..., A(n-1) = z: one object, of size n."""
    classes = {f"A{i}": prod("z", f"A{i + 1}") for i in range(n - 1)}
    classes[f"A{n - 1}"] = "z"
    return {"variables": ["z"], "classes": classes}


def one_class(definition):
    return {"variables": ["z"], "classes": {"A": definition}}


# Windows are refused only on a proof: the smallest objects of these classes lie beyond the sizes
# that are counted exactly (1024), and their windows are sampled.
# (name, document, parameter, lower, upper, least size of the objects drawn)
BEYOND_COUNTED = [
    ("a sequence of exactly 1025 atoms", one_class(exactly("sequence", "z", 1025)), 0.5, 0, None, 1025),
    ("a product of 1100 atoms", one_class(prod(*["z"] * 1100)), 0.5, 0, None, 1100),
    ("a chain of 2000 classes", chain(2000), 0.5, 0, None, 2000),
    ("5 atoms, or 2000 and more", one_class([prod(*["z"] * 5), prod(exactly("sequence", "z", 2000), seq("z"))]),
     0.9995, 1500, None, 2000),
    ("sizes 3 modulo 4", one_class(prod("z", "z", "z", seq(prod("z", "z", "z", "z")))), 0.9998, 5003, 5003, 5003),
]


@pytest.mark.parametrize("name, document, x, lower, upper, least", BEYOND_COUNTED, ids=[c[0] for c in BEYOND_COUNTED])
def test_windows_beyond_the_counted_sizes_are_sampled(name, document, x, lower, upper, least):
    from tarnix.objects import object_from_trace, size_of

    context = Context(document)
    traces = sampler(document, z=x).sample_py(2, [lower], [upper])
    assert len(traces) == 2
    for trace in traces:
        size = size_of(context, object_from_trace(context, trace))["z"]
        assert size >= max(least, lower) and (upper is None or size <= upper)


def test_windows_beyond_the_counted_sizes_are_refused_on_a_proof():
    # Sizes 3 modulo 4 (3, 7, 11, ...): no object of 5002 or 5004 atoms, by the residues modulo 4.
    s = sampler(one_class(prod("z", "z", "z", seq(prod("z", "z", "z", "z")))), z=0.9999)
    for size in (5002, 5004, 100000):
        with pytest.raises(ValueError, match=f"^No object of class A has its size in the window z = {size}..{size}$"):
            s.sample_py(1, [size], [size])


# ---- Windows out of reach, and objects larger than the memory --------------------------------------

UNREACHABLE = ("In 10000 attempts no object of class T met the window z = 1000000..1000000: at z = 0.1 its mean "
               "size is 1.1455. Objects of mean size 1000000 come at z = 0.2499999999999")


def test_a_window_out_of_reach_is_warned_of_with_the_parameter_that_serves():
    s = sampler(PLANE_TREES, z=0.1)
    with warnings.catch_warnings():
        warnings.simplefilter("error")   # the warning ends the call
        with pytest.raises(RuntimeWarning) as raised:
            s.sample_py(1, [1000000], [1000000])
    assert str(raised.value).startswith(UNREACHABLE)
    assert str(raised.value).endswith(" (tarnix_numerics.tune finds such parameters); sampling goes on.")
    # Said once per call, and drawing goes on (until Ctrl-C here).
    seen = []

    def record(message, *_):
        seen.append(str(message))
        if len(seen) == 1:
            threading.Timer(0.5, _thread.interrupt_main).start()

    with warnings.catch_warnings():
        warnings.simplefilter("always")
        warnings.showwarning = record
        with pytest.raises(KeyboardInterrupt):
            s.sample_py(1, [1000000], [1000000])
    assert len(seen) == 1 and seen[0].startswith(UNREACHABLE)
    # A window that the mean size lies in is not warned of, however narrow.
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert len(s.sample_py(3, [1], [1])) == 3


MEMORY_CHILD = textwrap.dedent("""
    import resource, sys
    import tarnix_rust
    from tarnix.context import Context
    from tarnix.parameter_values import ParameterValues
    from tarnix.symbol import Variable

    def exactly(child, k):
        return {"type": "sequence", "children": [child], "constraint_exact": k}

    # A = z | 65535 x 65535 components a (size 1) or b (size 2): at the golden ratio's inverse a
    # component weighs 1, and most objects have 2^32 atoms: far more than the memory.
    document = {"variables": ["z"], "atoms": [{"key": "a", "size": {"z": 1}}, {"key": "b", "size": {"z": 2}}],
                "classes": {"A": ["z", exactly(exactly(["a", "b"], 65535), 65535)]}}
    context = tarnix_rust.build_rust_context_from_python(Context(document))
    values = tarnix_rust.build_rust_parameter_values_from_python(ParameterValues({Variable("z"): 0.6180339887498949}))
    sampler = tarnix_rust.create_py_sampler(context, values)
    limit = 1 << 30
    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    try:
        sampler.sample_py(1, [2], [None])
        print("drawn")
    except MemoryError as error:
        print("MemoryError:", error)
    print(sampler.sample_py(3, [1], [1]))
""")


@pytest.mark.skipif(os.environ.get("TARNIX_SANITIZED") == "1",
                    reason="AddressSanitizer reserves more address space than a memory cap leaves")
def test_an_object_larger_than_the_memory_is_a_memory_error_that_leaves_the_sampler_usable():
    done = subprocess.run([sys.executable, "-c", MEMORY_CHILD], capture_output=True, text=True, timeout=600,
                          stdin=subprocess.DEVNULL)
    lines = [line for line in done.stdout.splitlines() if not line.startswith(("Union", " ", "Constructing"))]
    assert lines == ["MemoryError: Out of memory while drawing an object: objects this large at these parameters "
                     "need more memory than there is (an upper bound in upper_bounds stops such objects early)",
                     "[[0], [0], [0]]"], done.stderr
