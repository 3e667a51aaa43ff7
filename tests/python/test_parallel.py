"""Sampling on Dask workers (tarnix.parallel) and the sample command's --workers / --scheduler.

One cluster of two single-threaded worker processes serves the whole module; tests that need Dask
are skipped when it is not installed.
"""

import _thread
import importlib
import json
import os
import subprocess
import sys
import re
import threading
import uuid
from pathlib import Path

import pytest

import tarnix_rust
from tarnix.context import Context
from tarnix.objects import object_from_trace, size_of
from tarnix.parameter_values import ParameterValues
from tarnix.parallel import SamplerAborted, local_cluster, sample_in_parallel
from tarnix.symbol import Variable
from tarnix.worker_sampling import draw_chunk

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"
PLANE_TREES = EXAMPLES / "plane_trees.json"
# Binary trees whose leaves weigh u: a tree of n nodes has n + 1 leaves.
LEAFY_BINARY_TREES = {
    "variables": ["z", "u"],
    "atoms": [{"key": "leaf", "size": {"u": 1}}],
    "classes": {"B": ["leaf", {"type": "product", "children": ["z", "B", "B"]}]},
}
NO_CLASSES = {"variables": ["z"], "classes": {}}
TIMEOUT = 600   # seconds for a command line run; generous, for a loaded machine


def import_distributed():
    return pytest.importorskip("distributed", reason="Dask is not installed (pip install 'tarnix-standin[parallel]')")


@pytest.fixture
def dask_installed():
    import_distributed()


@pytest.fixture(scope="module")
def cluster():
    distributed = import_distributed()
    # Worker processes get this process's sys.path, so they import the tarnix and tarnix_rust
    # under test.
    with local_cluster(2) as local, distributed.Client(local, set_as_default=False) as client:
        yield client


@pytest.fixture
def scheduler(cluster):
    return cluster.scheduler.address


def module_error(document, values, lower, upper, amount=1):
    """What the module raises when drawing `amount` objects right here (None if nothing)."""
    try:
        context = tarnix_rust.build_rust_context_from_python(Context(document))
        parameters = tarnix_rust.build_rust_parameter_values_from_python(
            ParameterValues({Variable(name): value for name, value in values.items()}))
        tarnix_rust.create_py_sampler(context, parameters).sample_py(amount, lower, upper)
    except BaseException as error:  # noqa: B036 - aborts included
        return error
    return None


def assert_sizes_in_window(context, traces, window):
    for trace in traces:
        sizes = size_of(context, object_from_trace(context, trace))   # ValueError if not a valid trace
        for name, (low, high) in window.items():
            assert low <= sizes[name] and (high is None or sizes[name] <= high), (sizes, window)


# ---- sample_in_parallel ----------------------------------------------------------------------------

# (specification, parameters, window as passed, the same window by variable, amount, chunk)
WINDOW_CASES = {
    "a path, a pair, uneven chunks": (str(PLANE_TREES), {"z": 0.249}, (20, 30), {"z": (20, 30)}, 301, 7),
    "a Context, pairs in variable order": (Context.from_json(PLANE_TREES), {Variable("z"): 0.2},
                                           [(5, None)], {"z": (5, None)}, 50, None),
    "JSON text, a dict for one of two variables": (json.dumps(LEAFY_BINARY_TREES), {"z": 0.24, "u": 1.0},
                                                   {"u": (4, 6)}, {"u": (4, 6), "z": (3, 5)}, 120, 1),
    "a dict document, no window": (LEAFY_BINARY_TREES, {"z": 0.1, "u": 0.5}, None, {"z": (0, None)}, 40, 100),
}


@pytest.mark.parametrize("case", WINDOW_CASES.values(), ids=list(WINDOW_CASES))
def test_objects_come_back_valid_and_in_the_window(case, scheduler):
    spec, values, window, window_by_variable, amount, chunk = case
    traces = sample_in_parallel(spec, values, amount, window, scheduler=scheduler, chunk=chunk)
    assert len(traces) == amount
    assert all(isinstance(trace, list) and all(isinstance(entry, int) for entry in trace) for trace in traces)
    context = spec if isinstance(spec, Context) else Context.from_json(spec)
    assert_sizes_in_window(context, traces, window_by_variable)


def test_a_client_may_be_passed_and_no_objects_is_an_empty_list(cluster):
    assert sample_in_parallel(PLANE_TREES, {"z": 0.2}, 0, scheduler=cluster) == []
    assert len(sample_in_parallel(PLANE_TREES, {"z": 0.2}, 3, scheduler=cluster)) == 3
    assert cluster.status == "running"   # a client of the caller's is left open


# (document, parameters, window by variable) -> the module's error, raised on a worker
MODULE_ERRORS = {
    "parameter outside the domain": (json.loads(PLANE_TREES.read_text()), {"z": 0.3}, ([0], [None])),
    "window no object meets": (json.loads(PLANE_TREES.read_text()), {"z": 0.2}, ([0], [0])),
    "empty window": (LEAFY_BINARY_TREES, {"z": 0.2, "u": 1.0}, ([0, 5], [None, 3])),
}


@pytest.mark.parametrize("case", MODULE_ERRORS.values(), ids=list(MODULE_ERRORS))
@pytest.mark.parametrize("amount", [0, 25])
def test_the_modules_value_errors_reach_the_caller_unchanged(case, amount, scheduler):
    document, values, (lower, upper) = case
    expected = module_error(document, values, lower, upper, amount)
    if expected is None:   # the module judges windows only when it has objects to draw
        assert amount == 0
        assert sample_in_parallel(document, values, amount, list(zip(lower, upper)), scheduler=scheduler) == []
        return
    assert type(expected) is ValueError
    with pytest.raises(ValueError) as raised:
        sample_in_parallel(document, values, amount, list(zip(lower, upper)), scheduler=scheduler, chunk=2)
    assert str(raised.value) == str(expected)


def test_an_abort_on_a_worker_raises_sampler_aborted_with_the_abort_text(scheduler):
    expected = module_error(NO_CLASSES, {"z": 0.1}, [0], [None])
    assert type(expected).__name__ == "PanicException"
    with pytest.raises(SamplerAborted) as raised:
        sample_in_parallel(NO_CLASSES, {"z": 0.1}, 5, scheduler=scheduler)
    assert raised.value.reason == expected.args[0]
    assert str(raised.value) == f"the module aborted on a worker: {expected.args[0]}"
    # The workers keep working.
    assert len(sample_in_parallel(PLANE_TREES, {"z": 0.2}, 4, scheduler=scheduler)) == 4


def test_an_interrupted_call_stops_its_chunks_on_a_cluster_kept_between_calls(scheduler):
    # Trees of 10^6 nodes at z = 0.1 come once in ages: the chunks draw until they are stopped.
    timer = threading.Timer(2, _thread.interrupt_main)
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            sample_in_parallel(PLANE_TREES, {"z": 0.1}, 4, (10**6, 10**6), scheduler=scheduler, chunk=1)
    finally:
        timer.cancel()
    # Both workers are free again: the next call does not wait behind the stopped chunks (a
    # watchdog ends it if it does).
    watchdog = threading.Timer(60, _thread.interrupt_main)
    watchdog.start()
    try:
        assert len(sample_in_parallel(PLANE_TREES, {"z": 0.2}, 10, (1, 5), scheduler=scheduler, chunk=1)) == 10
    except KeyboardInterrupt:
        pytest.fail("the next call waited behind the chunks of the interrupted one")
    finally:
        watchdog.cancel()


def test_each_worker_builds_the_sampler_once(cluster):
    def cache_info():
        return cluster.run(lambda: importlib.import_module("tarnix.worker_sampling")._sampler.cache_info())

    # A specification no worker has seen: its class name is new.
    name = "T" + uuid.uuid4().hex
    document = {"variables": ["z"], "classes": {name: {"type": "product", "children": ["z", {"type": "sequence", "children": [name]}]}}}
    before = cache_info()
    assert len(sample_in_parallel(document, {"z": 0.2}, 40, scheduler=cluster, chunk=1)) == 40
    after = cache_info()
    built = sum(after[w].misses - before[w].misses for w in after)
    calls = sum(after[w].hits + after[w].misses - before[w].hits - before[w].misses for w in after)
    assert calls == 40
    assert 1 <= built <= len(after)


# (arguments after spec and parameters, error type, part of the message)
BAD_ARGUMENTS = {
    "window for two variables": (dict(amount=1, window=[(0, 1), (0, 1)]), ValueError, "one (lower, upper) pair"),
    "unknown variable": (dict(amount=1, window={"y": (0, 1)}), ValueError, "unknown variable 'y'"),
    "negative amount": (dict(amount=-1), ValueError, "amount must be at least 0"),
    "amount not an int": (dict(amount=2.0), TypeError, "amount must be an int"),
    "chunk of 0": (dict(amount=1, chunk=0), ValueError, "chunk must be at least 1"),
    "no workers": (dict(amount=1, workers=0), ValueError, "workers must be at least 1"),
    "parameters not a dict": (dict(amount=1, parameters=[0.2]), TypeError, "parameters must be a dict"),
}


@pytest.mark.parametrize("case", BAD_ARGUMENTS.values(), ids=list(BAD_ARGUMENTS))
def test_bad_arguments_are_refused_before_any_cluster_starts(case, dask_installed):
    options, error, text = case
    options = {"parameters": {"z": 0.2}, **options}
    with pytest.raises(error, match=re.escape(text)):
        sample_in_parallel(PLANE_TREES, options.pop("parameters"), options.pop("amount"), **options)


def test_an_unreachable_scheduler_is_an_os_error_naming_it(dask_installed):
    import dask

    with dask.config.set({"distributed.comm.timeouts.connect": "2s"}), \
            pytest.raises(OSError, match="127.0.0.1:9"):
        sample_in_parallel(PLANE_TREES, {"z": 0.2}, 1, scheduler="tcp://127.0.0.1:9")


# ---- without Dask ----------------------------------------------------------------------------------

WITHOUT_DASK = """
import sys

class NoDask:
    def find_spec(self, name, path=None, target=None):
        if name.split(".")[0] in ("dask", "distributed"):
            raise ModuleNotFoundError(f"No module named {name!r}", name=name)

sys.meta_path.insert(0, NoDask())
import tarnix, tarnix.parallel, tarnix.cli
try:
    tarnix.parallel.sample_in_parallel({"variables": ["z"], "classes": {"T": "z"}}, {"z": 0.5}, 1)
except ImportError as error:
    print(error)
print("status", tarnix.cli.main(["sample", sys.argv[1], "--param", "z=0.2", "--workers", "2"]))
"""


def test_tarnix_imports_without_dask_and_the_helper_names_the_extra():
    done = subprocess.run([sys.executable, "-c", WITHOUT_DASK, str(PLANE_TREES)], capture_output=True, text=True,
                          timeout=TIMEOUT, env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
    assert done.returncode == 0, done.stderr
    message = "sampling in parallel needs Dask: install the extra with pip install 'tarnix-standin[parallel]'"
    assert done.stdout.startswith(message)
    assert done.stdout.endswith("status 1\n")
    assert done.stderr.startswith("error: " + message)


# ---- on a worker: the sampler's output --------------------------------------------------------------

def test_a_chunk_keeps_the_samplers_messages_off_standard_output(capfd):
    traces = draw_chunk(3, None, PLANE_TREES.read_text(), (("z", 0.2),), [0], [None])
    assert len(traces) == 3
    print("after", flush=True)   # descriptor 1 is back where it was
    assert capfd.readouterr().out == "after\n"
    draw_chunk(1, 7, PLANE_TREES.read_text(), (("z", 0.21),), [0], [None], show_messages=True)
    captured = capfd.readouterr()
    assert captured.out == "" and "Constructing random sampler" in captured.err


# ---- the command line ------------------------------------------------------------------------------

def run_cli(*arguments):
    return subprocess.run([sys.executable, "-m", "tarnix", "sample", *arguments], capture_output=True, text=True,
                          timeout=TIMEOUT, env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))


def test_the_command_line_samples_on_its_own_cluster_with_workers(dask_installed):
    done = run_cli(str(PLANE_TREES), "--param", "z=0.249", "--window", "10..12", "-n", "30", "--traces",
                   "--workers", "2")
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert len(lines) == 30   # nothing but the traces: the workers' sampler messages went nowhere
    assert_sizes_in_window(Context.from_json(PLANE_TREES), [json.loads(line) for line in lines], {"z": (10, 12)})


def test_verbose_shows_the_workers_sampler_messages_on_standard_error(dask_installed):
    done = run_cli(str(PLANE_TREES), "--param", "z=0.2", "-n", "2", "--traces", "--workers", "1", "--verbose")
    assert done.returncode == 0, done.stderr
    assert len(done.stdout.splitlines()) == 2
    assert "Constructing random sampler" in done.stderr


# Outputs that are the same with and without workers: a window holding a single object (the only
# plane tree of two nodes), and errors.
SAME_OUTPUT = {
    "the one tree of size 2": ([str(PLANE_TREES), "--param", "z=0.2", "--window", "2", "-n", "3"], 0),
    "outside the domain": ([str(PLANE_TREES), "--param", "z=0.3", "-n", "3"], 1),
    "impossible window": ([str(PLANE_TREES), "--param", "z=0.2", "--window", "0", "-n", "3"], 1),
}


@pytest.mark.parametrize("case", SAME_OUTPUT.values(), ids=list(SAME_OUTPUT))
def test_the_scheduler_flag_gives_the_output_of_sampling_here(case, scheduler):
    arguments, status = case
    here = run_cli(*arguments)
    there = run_cli(*arguments, "--scheduler", scheduler)
    assert (here.returncode, here.stdout, here.stderr) == (status, there.stdout, there.stderr)
    assert there.returncode == status


def test_the_command_line_reports_an_abort_on_a_worker(tmp_path, scheduler):
    # (The command line refuses a context without classes itself, in plain words.)
    spec = tmp_path / "difference.json"
    spec.write_text(json.dumps({"variables": ["z"], "classes": {
        "D": {"type": "difference", "children": [{"type": "sequence", "children": ["z"]}, "z"]}}}))
    here = run_cli(str(spec), "--param", "z=0.1")
    there = run_cli(str(spec), "--param", "z=0.1", "--scheduler", scheduler)
    assert there.returncode == here.returncode == 1
    assert there.stderr == here.stderr
    assert there.stderr.startswith("error: the module aborted while sampling: ")


def test_workers_and_scheduler_exclude_each_other():
    done = run_cli(str(PLANE_TREES), "--param", "z=0.2", "--workers", "2", "--scheduler", "tcp://127.0.0.1:9")
    assert done.returncode == 2
    assert "not allowed with argument" in done.stderr


# ---- seeds ---------------------------------------------------------------------------------------

def test_a_seed_gives_the_same_objects_on_any_number_of_workers(cluster, dask_installed):
    arguments = (PLANE_TREES, {"z": 0.2499}, 150, (5, 400))
    on_two = sample_in_parallel(*arguments, scheduler=cluster, seed=99)
    with local_cluster(1) as one_worker:
        on_one = sample_in_parallel(*arguments, scheduler=one_worker.scheduler_address, seed=99)
    assert on_one == on_two
    assert len({tuple(trace) for trace in on_two}) > 100
    assert sample_in_parallel(*arguments, scheduler=cluster, seed=100) != on_two
    # The chunks and their seeds do not depend on where they are drawn: here, the same objects.
    here = run_cli(str(PLANE_TREES), "--param", "z=0.2499", "--window", "5..400", "-n", "150", "--seed", "99",
                   "--traces")
    assert [json.loads(line) for line in here.stdout.splitlines()] == on_two


@pytest.mark.parametrize("seed, error", [(-1, ValueError), (2 ** 64, ValueError), ("1", TypeError), (1.0, TypeError)])
def test_bad_seeds_are_refused_before_any_cluster_starts(seed, error, dask_installed):
    with pytest.raises(error, match="seed must be"):
        sample_in_parallel(PLANE_TREES, {"z": 0.2}, 1, seed=seed, scheduler="tcp://127.0.0.1:9")
