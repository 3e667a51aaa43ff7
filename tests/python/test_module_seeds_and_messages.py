"""What the module adds to its fixed surface: RustSampler.seed, and the sampler's lines on
sys.stdout with a switch (set_messages)."""

import contextlib
import io
import sys

import pytest

import tarnix_rust
from tarnix.context import Context
from tarnix.parameter_values import ParameterValues
from tarnix.symbol import Variable

PLANE_TREES = {
    "variables": ["z"],
    "classes": {"T": {"type": "product", "children": ["z", {"type": "sequence", "children": ["T"]}]}},
}


def sampler(z=0.249, document=PLANE_TREES):
    context = tarnix_rust.build_rust_context_from_python(Context(document))
    values = tarnix_rust.build_rust_parameter_values_from_python(ParameterValues({Variable("z"): z}))
    return tarnix_rust.create_py_sampler(context, values)


@pytest.fixture
def quiet():
    previous = tarnix_rust.set_messages(False)
    yield
    tarnix_rust.set_messages(previous)


@pytest.fixture
def shown():
    previous = tarnix_rust.set_messages(True)
    yield
    tarnix_rust.set_messages(previous)


# ---- seeds --------------------------------------------------------------------------------------

def test_a_seed_gives_the_same_objects_in_one_call_or_in_pieces(quiet):
    one, other = sampler(), sampler()
    one.seed(2024)
    whole = one.sample_py(40, [5], [60])
    other.seed(2024)
    pieces = other.sample_py(1, [5], [60]) + other.sample_py(0, [5], [60]) + other.sample_py(39, [5], [60])
    assert pieces == whole
    assert len({tuple(trace) for trace in whole}) > 20   # varied objects, not one repeated
    other.seed(2025)
    assert other.sample_py(40, [5], [60]) != whole


def test_seeded_objects_do_not_depend_on_the_samplers_precision(quiet):
    # Next to the singularity the first calls raise the precision (seed 2 does at once); a sampler
    # whose precision was raised by earlier calls draws the same objects for the seed.
    fresh, used = sampler(0.2499999), sampler(0.2499999)
    fresh.seed(2)
    expected = fresh.sample_py(20, [1000], [100000])
    buffer = io.StringIO()
    with contextlib.redirect_stdout(buffer):
        tarnix_rust.set_messages(True)
        used.seed(2)
        used.sample_py(20, [1000], [100000])
        tarnix_rust.set_messages(False)
    assert "Precision increased to 8" in buffer.getvalue()
    used.seed(2)
    assert used.sample_py(20, [1000], [100000]) == expected


def test_seed_none_goes_back_to_fresh_random_numbers(quiet):
    s = sampler()
    s.seed(5)
    s.seed(None)
    draws = [tuple(s.sample_py(1, [30], [None])[0]) for _ in range(5)]
    assert len(set(draws)) == 5


@pytest.mark.parametrize("args, kwargs, error, message", [
    ((), {}, TypeError, "RustSampler.seed() missing 1 required positional argument: 'seed'"),
    ((1, 2), {}, TypeError, "RustSampler.seed() takes 1 positional arguments but 2 were given"),
    (("7",), {}, TypeError, "argument 'seed': 'str' object cannot be interpreted as an integer"),
    ((1.5,), {}, TypeError, "argument 'seed': 'float' object cannot be interpreted as an integer"),
    ((-1,), {}, OverflowError, "out of range integral type conversion attempted"),
    ((2 ** 64,), {}, OverflowError, "out of range integral type conversion attempted"),
])
def test_seed_argument_errors(args, kwargs, error, message):
    with pytest.raises(error) as raised:
        sampler().seed(*args, **kwargs)
    assert str(raised.value) == message


def test_the_specified_surface_is_unchanged():
    assert tarnix_rust.__all__ == ["RustContext", "build_rust_context_from_python", "RustParameterValues",
                                   "build_rust_parameter_values_from_python", "RustPoly", "RustSampler",
                                   "create_py_sampler"]
    assert tarnix_rust.RustSampler.seed.__text_signature__ == "($self, seed)"
    assert tarnix_rust.set_messages.__text_signature__ == "(shown)"
    assert tarnix_rust.RustSampler.sample_py.__doc__ == "Sampling interface for the Python bindings"


# ---- the sampler's lines --------------------------------------------------------------------------

def test_redirect_stdout_catches_the_samplers_lines(shown):
    buffer = io.StringIO()
    with contextlib.redirect_stdout(buffer):
        s = sampler()
        s.sample_py(3, [100], [120])
    lines = buffer.getvalue().splitlines()
    assert lines[0] == "Constructing random sampler for SEQ(A)"
    assert len(lines) > 20
    assert buffer.getvalue().endswith("\n")


def test_pytest_capture_sees_the_lines(shown, capsys):
    sampler()
    assert "Constructing random sampler" in capsys.readouterr().out


def test_the_switch_turns_the_lines_off_and_on(shown):
    buffer = io.StringIO()
    with contextlib.redirect_stdout(buffer):
        assert tarnix_rust.set_messages(False) is True
        s = sampler()
        s.sample_py(3, [100], [120])
        assert tarnix_rust.set_messages(0) is False
        assert buffer.getvalue() == ""
        assert tarnix_rust.set_messages("yes") is False   # any truth value
        sampler()
    assert buffer.getvalue().startswith("Constructing random sampler")


def test_a_failing_stdout_does_not_stop_sampling(shown, monkeypatch):
    class Broken:
        def write(self, text):
            raise OSError("the disk is full")

    reported = []
    monkeypatch.setattr(sys, "unraisablehook", reported.append)
    with contextlib.redirect_stdout(Broken()):
        s = sampler()
        assert len(s.sample_py(2, [10], [20])) == 2
    assert reported and isinstance(reported[0].exc_value, OSError)
    with contextlib.redirect_stdout(None):   # as under pythonw: nothing to write to
        assert len(sampler().sample_py(2, [10], [20])) == 2


def test_ctrl_c_while_writing_a_line_stops_the_call(shown):
    class Interrupting:
        def write(self, text):
            raise KeyboardInterrupt

    with contextlib.redirect_stdout(Interrupting()):
        with pytest.raises(KeyboardInterrupt):
            sampler()
