"""Ctrl-C ends every long call within a second, and leaves the module usable.

Each case runs in a child process started the way CI starts tests: without a terminal, in a
session of its own, with Python's SIGINT handler installed (a child of a background job inherits
SIGINT ignored). The child repeats one long call until interrupted; the parent sends SIGINT a
moment after the child started, and the latency is the time from sending to the child's
KeyboardInterrupt handler (both read the system's monotonic clock). Work that cannot stop at once
(a long FLINT product) goes on on a worker thread, which must stop soon after: the child then waits
until its process uses no more CPU.
"""

import json
import signal
import subprocess
import sys
import textwrap
import time

import pytest

CHILD = textwrap.dedent("""
    import json, signal, sys, time, warnings
    signal.signal(signal.SIGINT, signal.default_int_handler)
    warnings.simplefilter("ignore")
    import tarnix_numerics, tarnix_rust
    from tarnix.context import Context
    from tarnix.parameter_values import ParameterValues
    from tarnix.symbol import Variable

    with open(sys.argv[1], encoding="utf-8") as file:
        document = json.load(file)
    call, quick = sys.argv[2], sys.argv[3]
    spec = Context(document)
    context = tarnix_rust.build_rust_context_from_python(spec)

    def values(x):
        return tarnix_rust.build_rust_parameter_values_from_python(ParameterValues({Variable("z"): x}))

    # Reports go to standard error: the sampler writes its own lines to standard output.
    try:
        print("started", file=sys.stderr, flush=True)
        while True:
            exec(call)
    except KeyboardInterrupt:
        print("interrupted", time.monotonic(), file=sys.stderr, flush=True)
    exec(quick)
    print("usable", file=sys.stderr, flush=True)
    # The abandoned work stops at its next check: the process goes idle.
    for _ in range(240):
        used = time.process_time()
        time.sleep(0.5)
        if time.process_time() - used < 0.1:
            print("idle", file=sys.stderr, flush=True)
            break
""")


def seq(child):
    return {"type": "sequence", "children": [child]}


def prod(*children):
    return {"type": "product", "children": list(children)}


PLANE_TREES = {"variables": ["z"], "classes": {"T": prod("z", seq("T"))}}
# A0 = z SEQ(A1), ..., A(n-1) = z: dense series, each class one step of the chain.
SEQUENCE_CHAIN = {"variables": ["z"], "classes": {**{f"A{i}": prod("z", seq(f"A{i + 1}")) for i in range(9999)},
                                                  "A9999": "z"}}
# A_i = z + z A_i A_(i+1): a chain of recursive classes (some seconds to create a sampler for).
RECURSIVE_CHAIN = {"variables": ["z"], "classes": {**{f"A{i}": ["z", prod("z", f"A{i}", f"A{i + 1}")]
                                                       for i in range(799)}, "A799": "z"}}
QUICK_COUNT = "assert context.py_enumerate(5).py_get_coefficients_univariate()"

# (name, specification, the call repeated until interrupted, a quick call afterwards)
CASES = [
    ("enumeration to 65535", PLANE_TREES, "context.py_enumerate(65535)", QUICK_COUNT),
    ("enumeration of a chain of 10^4 classes", SEQUENCE_CHAIN, "context.py_enumerate(3000)", QUICK_COUNT),
    ("sampler of a chain of 800 recursive classes", RECURSIVE_CHAIN,
     "tarnix_rust.create_py_sampler(context, values(0.01))", QUICK_COUNT),
    ("tuning on a chain of 800 recursive classes", RECURSIVE_CHAIN, "tarnix_numerics.tune(spec, {'z': 4000})",
     QUICK_COUNT),
    ("sampling in a window out of reach", PLANE_TREES,
     "tarnix_rust.create_py_sampler(context, values(0.1)).sample_py(1, [10**6], [10**6])",
     "assert len(tarnix_rust.create_py_sampler(context, values(0.1)).sample_py(3, [1], [3])) == 3"),
]


@pytest.mark.parametrize("name, document, call, quick", CASES, ids=[c[0] for c in CASES])
def test_ctrl_c_ends_the_call_within_a_second(name, document, call, quick, tmp_path):
    spec = tmp_path / "spec.json"
    spec.write_text(json.dumps(document), encoding="utf-8")
    child = subprocess.Popen([sys.executable, "-c", CHILD, str(spec), call, quick],
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                             text=True, start_new_session=True)
    try:
        assert child.stderr.readline().strip() == "started"
        time.sleep(1.5)   # well inside the call
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        interrupted = child.stderr.readline().split()
        assert interrupted[:1] == ["interrupted"]
        latency = float(interrupted[1]) - sent
        child.wait(timeout=180)
        rest = child.stderr.read()   # (not communicate(): it would skip what readline buffered)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    assert latency < 1.0, f"{name}: {latency:.2f} s"
    assert rest.split() == ["usable", "idle"]
