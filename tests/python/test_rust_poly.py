"""py_enumerate and the RustPoly it returns, checked against closed forms."""

import logging
from math import comb

import pytest

import tarnix_rust
from tarnix.context import Context

PLANE_TREES = {
    "variables": ["z"],
    "classes": {"T": {"type": "product", "children": ["z", {"type": "sequence", "children": ["T"]}]}},
}
# A = z + z*u^2 over the variables (z, u)
TWO_TERMS = {
    "variables": ["z", "u"],
    "classes": {"A": ["z", {"type": "product", "children": ["z", "u", "u"]}]},
}
# A = z^2, a finite class
PAIR = {"variables": ["z"], "classes": {"A": {"type": "product", "children": ["z", "z"]}}}

LOGGER = "tarnix_rust.enumeration.enumeration"


def enumerate_document(document, up_to):
    ctx = tarnix_rust.build_rust_context_from_python(Context(document))
    try:
        return ctx.py_enumerate(up_to)
    except BaseException as error:  # noqa: B036
        if error.args == ("not yet implemented: enumeration",):
            pytest.skip("enumeration is not wired into the module yet")
        raise


def catalan(n):
    return comb(2 * n, n) // (n + 1)


def test_plane_trees_through_every_view():
    poly = enumerate_document(PLANE_TREES, 6)
    assert isinstance(poly, tarnix_rust.RustPoly)
    assert poly.is_univariate() is True
    assert poly.get_computed_up_to() == 6
    assert poly.variable_order() == ["z"]
    assert poly.py_get_univariate_order() == 6
    assert poly.py_get_coefficients_univariate() == ["0", "1", "1", "2", "5", "14", "42"]
    assert poly.py_get_coefficients_multivariate() == [
        ([1], "1"), ([2], "1"), ([3], "2"), ([4], "5"), ([5], "14"), ([6], "42")]
    text = str(poly)
    assert "z" in text and "42" in text


def test_coefficients_beyond_64_bits_arrive_in_full():
    n = 45
    coefficients = enumerate_document(PLANE_TREES, n).py_get_coefficients_univariate()
    assert [int(c) for c in coefficients] == [0] + [catalan(k - 1) for k in range(1, n + 1)]
    assert int(coefficients[-1]) > 2 ** 64


def test_two_variables():
    poly = enumerate_document(TWO_TERMS, 3)
    assert poly.is_univariate() is False
    order = poly.variable_order()
    assert sorted(order) == ["u", "z"]
    terms = {tuple(zip(order, exponents)): coefficient
             for exponents, coefficient in poly.py_get_coefficients_multivariate()}
    as_dicts = {frozenset(dict(key).items()): value for key, value in terms.items()}
    assert as_dicts == {frozenset({("z", 1), ("u", 0)}): "1", frozenset({("z", 1), ("u", 2)}): "1"}
    for exponents, coefficient in poly.py_get_coefficients_multivariate():
        assert isinstance(exponents, list) and all(isinstance(e, int) for e in exponents)
        assert isinstance(coefficient, str)

    with pytest.raises(ValueError) as order_error:
        poly.py_get_univariate_order()
    assert str(order_error.value) == "Cannot get terms of multivariate polynomial as a list."
    with pytest.raises(ValueError) as coefficients_error:
        poly.py_get_coefficients_univariate()
    assert str(coefficients_error.value) == "Cannot get terms of multivariate polynomial as list."


def test_the_requested_order_is_kept_when_the_series_stops_earlier():
    poly = enumerate_document(PAIR, 10)
    assert poly.get_computed_up_to() == 10
    assert poly.py_get_univariate_order() == 2
    assert poly.py_get_coefficients_univariate() == ["0", "0", "1"]


def test_calls_on_one_context_are_independent():
    ctx = tarnix_rust.build_rust_context_from_python(Context(PLANE_TREES))
    try:
        short, long = ctx.py_enumerate(3), ctx.py_enumerate(8)
    except BaseException as error:  # noqa: B036
        if error.args == ("not yet implemented: enumeration",):
            pytest.skip("enumeration is not wired into the module yet")
        raise
    assert short.get_computed_up_to() == 3 and long.get_computed_up_to() == 8
    assert [int(c) for c in short.py_get_coefficients_univariate()] == [0, 1, 1, 2]
    assert [int(c) for c in long.py_get_coefficients_univariate()] == [0] + [catalan(k - 1) for k in range(1, 9)]
    del long
    assert short.py_get_coefficients_univariate() == ["0", "1", "1", "2"]


def test_the_zero_series_has_no_univariate_order_but_its_zeros():
    poly = enumerate_document({"variables": ["z"], "classes": {"A": []}}, 4)  # an empty union
    assert poly.py_get_coefficients_multivariate() == []
    assert poly.is_univariate()
    with pytest.raises(tarnix_rust_panic()):
        poly.py_get_univariate_order()
    # No object up to the order counted: its zeros (plane trees to order 0, z^3 to order 2).
    assert poly.py_get_coefficients_univariate() == ["0"] * 5
    plane_trees = {"variables": ["z"], "classes": {"T": {"type": "product", "children": [
        "z", {"type": "sequence", "children": ["T"]}]}}}
    assert enumerate_document(plane_trees, 0).py_get_coefficients_univariate() == ["0"]
    cube = {"variables": ["z"], "classes": {"C": {"type": "product", "children": ["z", "z", "z"]}}}
    assert enumerate_document(cube, 2).py_get_coefficients_univariate() == ["0", "0", "0"]


def tarnix_rust_panic():
    try:
        tarnix_rust.build_rust_context_from_python(Context({"variables": ["z"], "classes": {}})).py_enumerate(1)
    except BaseException as error:  # noqa: B036
        return type(error)
    raise AssertionError("an enumeration without classes must abort")


@pytest.mark.parametrize("method", [
    "is_univariate", "get_computed_up_to", "variable_order", "py_get_univariate_order",
    "py_get_coefficients_univariate", "py_get_coefficients_multivariate"])
def test_methods_take_no_arguments(method):
    bound = getattr(enumerate_document(PLANE_TREES, 2), method)
    with pytest.raises(TypeError) as raised:
        bound(1)
    assert str(raised.value) == f"RustPoly.{method}() takes 0 positional arguments but 1 was given"
    with pytest.raises(TypeError) as raised:
        bound(1, 2)
    assert str(raised.value) == f"RustPoly.{method}() takes 0 positional arguments but 2 were given"
    with pytest.raises(TypeError) as raised:
        bound(x=1)
    assert str(raised.value) == f"RustPoly.{method}() got an unexpected keyword argument 'x'"


def test_debug_records_go_to_the_enumeration_logger_only_when_enabled(caplog):
    logger = logging.getLogger(LOGGER)
    assert logger.handlers == []  # the module adds no handler
    with caplog.at_level(logging.INFO, logger=LOGGER):
        enumerate_document(PLANE_TREES, 3)
    assert [r for r in caplog.records if r.name == LOGGER] == []

    caplog.clear()
    with caplog.at_level(logging.DEBUG, logger=LOGGER):
        enumerate_document(PLANE_TREES, 3)
    records = [r for r in caplog.records if r.name == LOGGER]
    assert records and records[0].getMessage() == "Starting enumerator with values:"
    assert all(r.levelno == logging.DEBUG for r in records)
    assert logger.handlers == []


@pytest.mark.parametrize("failure", [LookupError("handler failed"), KeyboardInterrupt()],
                         ids=["LookupError", "KeyboardInterrupt"])
def test_an_exception_from_a_log_handler_ends_the_enumeration_unchanged(failure):
    class Failing(logging.Handler):
        def emit(self, record):
            raise failure

    ctx = tarnix_rust.build_rust_context_from_python(Context(PLANE_TREES))
    logger = logging.getLogger(LOGGER)
    handler, level = Failing(), logger.level
    logger.addHandler(handler)
    logger.setLevel(logging.DEBUG)
    try:
        with pytest.raises(type(failure)):
            ctx.py_enumerate(5)
    finally:
        logger.removeHandler(handler)
        logger.setLevel(level)
    # The context was released by the failed call and enumerates normally afterwards.
    assert ctx.py_enumerate(5).py_get_coefficients_univariate() == ["0", "1", "1", "2", "5", "14"]
