"""Thousands of generated specification texts through build_rust_context_from_python.

The texts (mutated example specifications, random documents, damaged JSON text and text that is
not JSON at all, plus a few fixed extremes such as a million nested arrays) are fed in a child
process (fuzz_json_child.py): whatever the input, the process must not die by a signal or hang,
and every call must return or raise a documented exception. The child also checks the module's
JSON reader against Python's.
"""

import glob
import os
import signal
import subprocess
import sys

import pytest

pytest.importorskip("tarnix_rust")

HERE = os.path.dirname(os.path.abspath(__file__))
CHILD = os.path.join(HERE, "fuzz_json_child.py")
EXAMPLES = sorted(glob.glob(os.path.join(HERE, "..", "..", "examples", "*.json")))
# Generous: the run takes a few seconds (longer under the sanitizers); a hang is far beyond.
TIME_LIMIT = 240


def run_child(seed, count):
    command = [sys.executable, CHILD, str(seed), str(count), *EXAMPLES]
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join([HERE] + sys.path))
    try:
        done = subprocess.run(command, capture_output=True, text=True, timeout=TIME_LIMIT, env=environment)
    except subprocess.TimeoutExpired as expired:
        output = expired.stdout.decode() if isinstance(expired.stdout, bytes) else expired.stdout or ""
        pytest.fail(f"the module hung (over {TIME_LIMIT} s) on {last_input(seed, count, output)}")
    if done.returncode < 0:
        name = signal.Signals(-done.returncode).name
        pytest.fail(f"the process died by {name} on {last_input(seed, count, done.stdout)}\n{done.stderr[-3000:]}")
    return done


def last_input(seed, count, output):
    fed = [line for line in output.splitlines() if line.startswith("feeding ")]
    if not fed:
        return "(no input fed yet)"
    index = int(fed[-1].split()[1])
    sys.path.insert(0, HERE)
    from fuzz_json_child import regenerate

    return f"input {index} of seed {seed}: {regenerate(seed, count, EXAMPLES, index)!r:.500}"


@pytest.mark.parametrize("seed", [1, 2])
def test_every_input_returns_or_raises(seed):
    done = run_child(seed, 2500)
    assert done.returncode == 0, done.stderr[-5000:]
    outcomes = __import__("json").loads(done.stdout.splitlines()[-1])
    # The inputs reach every stage: the reader, the builder's errors and aborts, and success.
    for outcome in ("built", "ValueError (JSON)", "ValueError (specification)", "PanicException", "TypeError"):
        assert outcomes.get(outcome, 0) > 0, outcomes
    assert sum(outcomes.values()) == 2500
