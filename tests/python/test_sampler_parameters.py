"""create_py_sampler checks its parameters against the domain where the generating functions converge."""

import time
from pathlib import Path

import pytest

import tarnix_rust
from tarnix.context import Context
from tarnix.parameter_values import ParameterValues
from tarnix.symbol import Variable

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"


def sampler(example, **values):
    context = tarnix_rust.build_rust_context_from_python(Context.from_json(EXAMPLES / example))
    parameters = tarnix_rust.build_rust_parameter_values_from_python(
        ParameterValues({Variable(name): value for name, value in values.items()}))
    return tarnix_rust.create_py_sampler(context, parameters)


# (example, parameters at or beyond the dominant singularity, the text naming them)
OUTSIDE = [
    ("plane_trees.json", {"z": 0.25}, "z = 0.25"),
    ("plane_trees.json", {"z": 0.2500001}, "z = 0.2500001"),
    ("plane_trees.json", {"z": 3.0}, "z = 3.0"),
    ("binary_trees.json", {"z": 0.5}, "z = 0.5"),
    ("motzkin.json", {"z": 0.34}, "z = 0.34"),
    ("words.json", {"z": 0.5}, "z = 0.5"),
    ("trees_by_leaves.json", {"z": 0.3, "u": 2.0}, "z = 0.3, u = 2.0"),
]


@pytest.mark.parametrize("example,values,named", OUTSIDE, ids=[f"{c[0]}-{c[2]}" for c in OUTSIDE])
def test_parameters_outside_the_domain_raise_value_error(example, values, named):
    started = time.monotonic()
    with pytest.raises(ValueError) as raised:
        sampler(example, **values)
    assert str(raised.value) == (
        f"The parameters {named} lie outside the domain where the generating functions converge")
    # Bounded time: a generous limit, only to catch a runaway iteration.
    assert time.monotonic() - started < 30


def test_negative_parameters_raise_value_error():
    with pytest.raises(ValueError, match="are not all non-negative finite numbers"):
        sampler("plane_trees.json", z=-0.1)

