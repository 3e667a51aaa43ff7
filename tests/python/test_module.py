"""The module as Python sees it: registration, docstrings, argument checking, PanicException."""

import gc
import importlib.util
import inspect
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
NO_CLASSES = {"variables": ["z"], "classes": {}}

ALL_NAMES = [
    "RustContext",
    "build_rust_context_from_python",
    "RustParameterValues",
    "build_rust_parameter_values_from_python",
    "RustPoly",
    "RustSampler",
    "create_py_sampler",
]
CLASSES = ["RustContext", "RustParameterValues", "RustPoly", "RustSampler"]


def context(document=PLANE_TREES):
    return tarnix_rust.build_rust_context_from_python(Context(document))


def parameter_values(values=None):
    return tarnix_rust.build_rust_parameter_values_from_python(
        ParameterValues({Variable("z"): 0.2} if values is None else values))


def panic_exception_class():
    """The class of the exception an abort raises (the module does not export it by name)."""
    try:
        context(NO_CLASSES).py_enumerate(1)
    except BaseException as error:  # noqa: B036 - that is the point
        return type(error)
    raise AssertionError("an enumeration without classes must abort")


def fresh_module_instance():
    """A second, independent module object made from the same extension."""
    spec = importlib.util.find_spec("tarnix_rust")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


# ---- registration -------------------------------------------------------------------------------

def test_all_lists_the_seven_names_in_registration_order():
    assert tarnix_rust.__all__ == ALL_NAMES
    for name in ALL_NAMES:
        assert hasattr(tarnix_rust, name)
    assert tarnix_rust.__doc__ == ""


def test_module_attributes_follow_the_registration_order():
    # Attributes are set in the order the names are appended to __all__.
    own = [name for name in vars(tarnix_rust) if name in ALL_NAMES]
    assert own == ALL_NAMES


@pytest.mark.parametrize("name", CLASSES)
def test_classes_derive_from_object_and_cannot_be_instantiated(name):
    cls = getattr(tarnix_rust, name)
    assert cls.__bases__ == (object,)
    assert cls.__module__ == "tarnix_rust"
    for args, kwargs in [((), {}), ((1,), {}), ((), {"x": 1})]:
        with pytest.raises(TypeError, match="cannot create"):
            cls(*args, **kwargs)
    with pytest.raises(TypeError):
        cls.__new__(cls)


DOCS = [
    # (object, __doc__, __text_signature__)
    ("RustContext", "Stores classes and atoms which are interrelated.", None),
    ("RustParameterValues", None, None),
    ("RustSampler",
     "The sampler is instantiated with a set of parameters, from which a sampler node is constructed "
     "for each class.", None),
    ("build_rust_context_from_python",
     "Builds the module's context (a RustContext) from a Python tarnix.context.Context.", "(py_context)"),
    ("build_rust_parameter_values_from_python",
     "Converts a Python tarnix.parameter_values.ParameterValues into the module's ParameterValues<DFloat>.",
     "(py_parameter_values)"),
    ("create_py_sampler", None, "(context, parameters)"),
    ("RustContext.py_enumerate",
     "Perform enumeration of the primary class up to the given number of terms.", "($self, up_to)"),
    ("RustSampler.sample_py", "Sampling interface for the Python bindings",
     "($self, amount, lower_bounds, upper_bounds)"),
    ("RustPoly.is_univariate", "Returns true if the polynomial is monovariate, false otherwise.", "($self)"),
    ("RustPoly.get_computed_up_to", "Returns the maximum term to which this was computed.", "($self)"),
    ("RustPoly.variable_order",
     "Returns a list of variables as strings.\n"
     "The order corresponds to the order of the nested list representation of multivariate polynomials.",
     "($self)"),
    ("RustPoly.py_get_univariate_order", None, "($self)"),
    ("RustPoly.py_get_coefficients_univariate",
     "Get a list of the coefficients of the univariate polynomial.\n"
     "Returned as strings which need to be parsed on the Python side into big integers.", "($self)"),
    ("RustPoly.py_get_coefficients_multivariate",
     "Get a list of all coefficients as a sparse representation.\n"
     "Each term is a vec of exponents (in variable order), and a string representing the\ncoefficient.",
     "($self)"),
]


@pytest.mark.parametrize("path,doc,signature", DOCS, ids=[d[0] for d in DOCS])
def test_docstrings_and_text_signatures(path, doc, signature):
    obj = tarnix_rust
    for part in path.split("."):
        obj = getattr(obj, part)
    assert obj.__doc__ == doc
    assert getattr(obj, "__text_signature__", None) == signature


def test_rust_poly_docstring_names_a_multivariate_polynomial():
    assert "multivariate polynomial" in tarnix_rust.RustPoly.__doc__


def test_signatures_are_readable_by_inspect():
    assert list(inspect.signature(tarnix_rust.create_py_sampler).parameters) == ["context", "parameters"]
    assert list(inspect.signature(tarnix_rust.RustSampler.sample_py).parameters) == [
        "self", "amount", "lower_bounds", "upper_bounds"]


def test_methods_appear_in_table_order():
    poly_methods = [name for name, value in vars(tarnix_rust.RustPoly).items()
                    if callable(value) and not name.startswith("__")]
    assert poly_methods == ["is_univariate", "get_computed_up_to", "variable_order",
                            "py_get_univariate_order", "py_get_coefficients_univariate",
                            "py_get_coefficients_multivariate"]
    assert "__str__" in vars(tarnix_rust.RustPoly)
    assert [n for n in vars(tarnix_rust.RustParameterValues) if not n.startswith("__")] == []


# ---- argument checking --------------------------------------------------------------------------

def call_table():
    ctx = context()
    params = parameter_values()
    build_context = tarnix_rust.build_rust_context_from_python
    build_values = tarnix_rust.build_rust_parameter_values_from_python
    sampler = tarnix_rust.create_py_sampler
    return [
        # (callable, args, kwargs, expected message)
        (build_context, (), {}, "build_rust_context_from_python() missing 1 required positional argument: 'py_context'"),
        (build_context, (1, 2), {},
         "build_rust_context_from_python() takes 1 positional arguments but 2 were given"),
        (build_context, (), {"context": 1},
         "build_rust_context_from_python() got an unexpected keyword argument 'context'"),
        (build_context, (1,), {"py_context": 1},
         "build_rust_context_from_python() got multiple values for argument 'py_context'"),
        (build_values, (), {},
         "build_rust_parameter_values_from_python() missing 1 required positional argument: 'py_parameter_values'"),
        (build_values, (1, 2, 3), {},
         "build_rust_parameter_values_from_python() takes 1 positional arguments but 3 were given"),
        (sampler, (), {}, "create_py_sampler() missing 2 required positional arguments: 'context' and 'parameters'"),
        (sampler, (ctx,), {}, "create_py_sampler() missing 1 required positional argument: 'parameters'"),
        (sampler, (), {"parameters": params}, "create_py_sampler() missing 1 required positional argument: 'context'"),
        (sampler, (ctx, params, 3), {}, "create_py_sampler() takes 2 positional arguments but 3 were given"),
        (sampler, (ctx,), {"context": ctx}, "create_py_sampler() got multiple values for argument 'context'"),
        (sampler, (ctx, params), {"seed": 1}, "create_py_sampler() got an unexpected keyword argument 'seed'"),
        (sampler, (None, params), {}, "argument 'context': 'None' is not an instance of 'RustContext'"),
        (sampler, (params, params), {},
         "argument 'context': 'RustParameterValues' object is not an instance of 'RustContext'"),
        (sampler, (ctx, None), {}, "argument 'parameters': 'None' is not an instance of 'RustParameterValues'"),
        (sampler, (ctx, {"z": 0.5}), {},
         "argument 'parameters': 'dict' object is not an instance of 'RustParameterValues'"),
        (sampler, (), {"parameters": 1, "context": 2},
         "argument 'context': 'int' object is not an instance of 'RustContext'"),
        (ctx.py_enumerate, (), {}, "RustContext.py_enumerate() missing 1 required positional argument: 'up_to'"),
        (ctx.py_enumerate, (1, 2), {}, "RustContext.py_enumerate() takes 1 positional arguments but 2 were given"),
        (ctx.py_enumerate, (1,), {"up_to": 1}, "RustContext.py_enumerate() got multiple values for argument 'up_to'"),
        (ctx.py_enumerate, (), {"n": 1}, "RustContext.py_enumerate() got an unexpected keyword argument 'n'"),
        (ctx.py_enumerate, ("3",), {}, "argument 'up_to': 'str' object cannot be interpreted as an integer"),
        (ctx.py_enumerate, (2.0,), {}, "argument 'up_to': 'float' object cannot be interpreted as an integer"),
        (ctx.py_enumerate, (None,), {}, "argument 'up_to': 'NoneType' object cannot be interpreted as an integer"),
    ]


def test_argument_errors_use_the_interpreters_wording():
    for function, args, kwargs, message in call_table():
        with pytest.raises(TypeError) as raised:
            function(*args, **kwargs)
        assert str(raised.value) == message, (args, kwargs)


def test_unbound_method_refuses_a_foreign_self():
    with pytest.raises(TypeError):
        tarnix_rust.RustContext.py_enumerate(object(), 1)


@pytest.mark.parametrize("value", [-1, 65536, 2 ** 64, -2 ** 70, 2 ** 200])
def test_up_to_out_of_range_is_an_overflow_error(value):
    with pytest.raises(OverflowError) as raised:
        context().py_enumerate(value)
    assert str(raised.value) == "out of range integral type conversion attempted"


class Indexable:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


@pytest.mark.parametrize("value", [0, 65535, True, Indexable(7)])
def test_up_to_in_range_reaches_the_enumeration(value):
    # A context without classes aborts in the enumeration itself, after the argument passed.
    with pytest.raises(panic_exception_class()):
        context(NO_CLASSES).py_enumerate(value)
    with pytest.raises(panic_exception_class()):
        context(NO_CLASSES).py_enumerate(up_to=value)


def test_exceptions_of_the_conversion_pass_on_unchanged():
    class Failing:
        def __index__(self):
            raise ZeroDivisionError("from __index__")

    with pytest.raises(ZeroDivisionError, match="from __index__"):
        context().py_enumerate(Failing())


# ---- PanicException -----------------------------------------------------------------------------

def test_panic_exception_is_a_base_exception_with_the_abort_text():
    panic = panic_exception_class()
    assert panic.__name__ == "PanicException"
    assert issubclass(panic, BaseException)
    assert not issubclass(panic, Exception)
    with pytest.raises(panic) as raised:
        context(NO_CLASSES).py_enumerate(3)
    assert raised.value.args == ("index out of bounds: the length is 0 but the index is 0",)


def test_exception_handlers_do_not_catch_an_abort():
    ctx = context(NO_CLASSES)
    caught_by = None
    try:
        try:
            ctx.py_enumerate(2)
        except Exception:  # noqa: BLE001 - must not catch it
            caught_by = "Exception"
    except BaseException:  # noqa: B036
        caught_by = "BaseException"
    assert caught_by == "BaseException"


def test_objects_stay_usable_after_an_abort():
    panic = panic_exception_class()
    ctx = context(NO_CLASSES)
    good = context()
    for _ in range(3):
        with pytest.raises(panic):
            ctx.py_enumerate(4)
        # The aborted call released its access: the argument checks still run normally.
        with pytest.raises(OverflowError):
            ctx.py_enumerate(-1)
    with pytest.raises(TypeError, match="argument 'up_to'"):
        good.py_enumerate("x")
    assert isinstance(context(), tarnix_rust.RustContext)


def test_panic_exception_is_one_class_per_process():
    other = fresh_module_instance()
    assert other is not tarnix_rust
    assert other.__all__ == ALL_NAMES
    # Each module object has its own classes ...
    assert other.RustContext is not tarnix_rust.RustContext
    ctx = other.build_rust_context_from_python(Context(NO_CLASSES))
    assert isinstance(ctx, other.RustContext)
    assert not isinstance(ctx, tarnix_rust.RustContext)
    # ... but an abort raises the same PanicException class from both.
    with pytest.raises(panic_exception_class()):
        ctx.py_enumerate(1)
    with pytest.raises(TypeError, match="is not an instance of 'RustContext'"):
        tarnix_rust.create_py_sampler(ctx, parameter_values())


# ---- lifetimes ----------------------------------------------------------------------------------

def test_handles_are_collected_and_release_their_arguments():
    document = dict(PLANE_TREES)
    py_context = Context(document)
    values = ParameterValues({Variable("z"): 0.5})
    before = (sys.getrefcount(py_context), sys.getrefcount(values), sys.getrefcount(document))
    for _ in range(200):
        tarnix_rust.build_rust_context_from_python(py_context)
        tarnix_rust.build_rust_parameter_values_from_python(values)
        with pytest.raises(TypeError):
            tarnix_rust.build_rust_context_from_python(values)
        with pytest.raises(TypeError):
            tarnix_rust.create_py_sampler(py_context, values)
    gc.collect()
    assert (sys.getrefcount(py_context), sys.getrefcount(values), sys.getrefcount(document)) == before


def test_a_handle_can_outlive_its_module_reference():
    module = fresh_module_instance()
    ctx = module.build_rust_context_from_python(Context(PLANE_TREES))
    del module
    gc.collect()
    with pytest.raises(OverflowError):
        ctx.py_enumerate(-1)
    del ctx
    gc.collect()


# ---- sample_py: arguments and exclusive access --------------------------------------------------

def sampler_or_skip():
    try:
        return tarnix_rust.create_py_sampler(context(), parameter_values())
    except BaseException as error:  # noqa: B036
        if error.args == ("not yet implemented: sampling",):
            pytest.skip("sampling is not wired into the module yet")
        raise


SAMPLE_PY_ERRORS = [
    # (args, kwargs, exception type, exact message)
    ((), {}, TypeError,
     "RustSampler.sample_py() missing 3 required positional arguments: 'amount', 'lower_bounds', and 'upper_bounds'"),
    ((0, [0]), {}, TypeError, "RustSampler.sample_py() missing 1 required positional argument: 'upper_bounds'"),
    ((0, [0], [None], 1), {}, TypeError, "RustSampler.sample_py() takes 3 positional arguments but 4 were given"),
    ((0, [0], [None]), {"amount": 1}, TypeError, "RustSampler.sample_py() got multiple values for argument 'amount'"),
    ((0, [0], [None]), {"seed": 1}, TypeError, "RustSampler.sample_py() got an unexpected keyword argument 'seed'"),
    ((-1, [0], [None]), {}, OverflowError, "out of range integral type conversion attempted"),
    ((2 ** 64, [0], [None]), {}, OverflowError, "out of range integral type conversion attempted"),
    (("1", [0], [None]), {}, TypeError, "argument 'amount': 'str' object cannot be interpreted as an integer"),
    ((1.0, [0], [None]), {}, TypeError, "argument 'amount': 'float' object cannot be interpreted as an integer"),
    ((0, "0", [None]), {}, TypeError, "argument 'lower_bounds': 'str' object is not accepted as a sequence of bounds"),
    ((0, 5, [None]), {}, TypeError, "argument 'lower_bounds': 'int' object is not an instance of 'Sequence'"),
    ((0, {0}, [None]), {}, TypeError, "argument 'lower_bounds': 'set' object is not an instance of 'Sequence'"),
    ((0, [0], None), {}, TypeError, "argument 'upper_bounds': 'NoneType' object is not an instance of 'Sequence'"),
    ((0, [1.5], [None]), {}, TypeError,
     "argument 'lower_bounds': 'float' object cannot be interpreted as an integer"),
    ((0, [0], [2 ** 32]), {}, OverflowError, "out of range integral type conversion attempted"),
    ((0, [-1], [None]), {}, OverflowError, "out of range integral type conversion attempted"),
]


@pytest.mark.parametrize("args,kwargs,error,message", SAMPLE_PY_ERRORS)
def test_sample_py_argument_errors(args, kwargs, error, message):
    sampler = sampler_or_skip()
    with pytest.raises(error) as raised:
        sampler.sample_py(*args, **kwargs)
    assert str(raised.value) == message


@pytest.mark.parametrize("lower,upper", [([0], [None]), ((0,), (None,)), ([0], [4294967295])])
def test_sample_py_accepts_sequences_of_bounds(lower, upper):
    assert sampler_or_skip().sample_py(0, lower, upper) == []


def test_sample_py_holds_its_sampler_exclusively_for_the_whole_call():
    from collections.abc import Sequence

    sampler = sampler_or_skip()
    seen = []

    class Reentrant(Sequence):
        """A window whose reading samples from the same sampler again."""

        def __len__(self):
            return 1

        def __getitem__(self, index):
            if index >= 1:
                raise IndexError(index)
            try:
                sampler.sample_py(0, [0], [None])
            except RuntimeError as error:
                seen.append(str(error))
                raise
            return None

    with pytest.raises(RuntimeError) as raised:
        sampler.sample_py(0, [0], Reentrant())
    assert str(raised.value) == "Already borrowed"
    assert seen == ["Already borrowed"]
    # The refused call released nothing it did not hold, and the outer call released its access.
    assert sampler.sample_py(0, [0], [None]) == []
