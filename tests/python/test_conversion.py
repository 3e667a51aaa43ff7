"""Reading the sibling package's objects: contexts through their JSON text, parameter values."""

import sys
from decimal import Decimal
from fractions import Fraction

import pytest

import tarnix.context
import tarnix.serialize
import tarnix_rust
from tarnix.context import Context
from tarnix.parameter_values import ParameterValues
from tarnix.symbol import Variable

build_context = tarnix_rust.build_rust_context_from_python
build_values = tarnix_rust.build_rust_parameter_values_from_python

PLANE_TREES = {
    "variables": ["z"],
    "classes": {"T": {"type": "product", "children": ["z", {"type": "sequence", "children": ["T"]}]}},
}


def panic_exception_class():
    try:
        build_context(Context({"variables": ["z"], "classes": {}})).py_enumerate(1)
    except BaseException as error:  # noqa: B036
        return type(error)
    raise AssertionError("an enumeration without classes must abort")


@pytest.fixture
def serializer(monkeypatch):
    """Replaces the package's serialiser; returns a setter taking a function of the context."""
    def install(function):
        monkeypatch.setattr(tarnix.serialize, "serialize_context_json", function)
    return install


# ---- build_rust_context_from_python -------------------------------------------------------------

def test_a_valid_context_builds():
    assert isinstance(build_context(Context(PLANE_TREES)), tarnix_rust.RustContext)


def test_subclasses_of_context_are_accepted():
    class MyContext(Context):
        pass

    assert isinstance(build_context(MyContext(PLANE_TREES)), tarnix_rust.RustContext)


@pytest.mark.parametrize("argument", [42, None, "text", PLANE_TREES, ParameterValues({})],
                         ids=["int", "None", "str", "dict", "ParameterValues"])
def test_anything_but_a_context_is_refused(argument):
    with pytest.raises(TypeError) as raised:
        build_context(argument)
    assert str(raised.value) == "build_rust_context_from_python expects tarnix.context.Context"


def test_the_instance_test_honours_hooks_and_passes_their_errors_on(monkeypatch):
    class Accepting(type):
        def __instancecheck__(cls, instance):
            return isinstance(instance, dict)

    class Raising(type):
        def __instancecheck__(cls, instance):
            raise LookupError("instance check failed")

    monkeypatch.setattr(tarnix.context, "Context", Accepting("Context", (), {}))
    monkeypatch.setattr(tarnix.serialize, "serialize_context_json", lambda document: __import__("json").dumps(document))
    assert isinstance(build_context(PLANE_TREES), tarnix_rust.RustContext)

    monkeypatch.setattr(tarnix.context, "Context", Raising("Context", (), {}))
    with pytest.raises(LookupError, match="instance check failed"):
        build_context(Context(PLANE_TREES))


def test_the_serialiser_is_called_once_with_the_context(serializer):
    calls = []

    def record(*args, **kwargs):
        calls.append((args, kwargs))
        return '{"variables": ["z"], "classes": {"A": "z"}}'

    serializer(record)
    py_context = Context(None)
    build_context(py_context)
    assert len(calls) == 1
    assert calls[0][0] == (py_context,) and calls[0][1] == {}


SERIALISER_ERRORS = [
    # (what the serialiser returns, exception type, exact message or message prefix)
    ('{"variables": ["z"], "classes": {"A": "z",}}', ValueError, "Failed to parse serialized context as JSON: "),
    ('{"variables": ["z"], "classes": {}} trailing', ValueError, "Failed to parse serialized context as JSON: "),
    ("", ValueError, "Failed to parse serialized context as JSON: "),
    (b'{"variables": [], "classes": {}}', TypeError, "'bytes' object is not an instance of 'str'"),
    (None, TypeError, "'NoneType' object is not an instance of 'str'"),
    ({"variables": []}, TypeError, "'dict' object is not an instance of 'str'"),
    ("[]", ValueError, "Failed to build Rust context: Malformed JSON, outer must be an object."),
    ('{"variables": ["z"], "classes": {"A": "X"}}', ValueError,
     "Failed to build Rust context: Error building specification for A: Unknown symbol X"),
    ('{"variables": ["z"], "classes": {"A": {"type": "product", "children": ["z", ["z", "X"]]}}}', ValueError,
     "Failed to build Rust context: Error building specification for A: Error building children: "
     "Error building children: Unknown symbol X"),
    ('{"variables": ["z"], "classes": {"D": {"type": "difference", "children": ["z"]}}}', ValueError,
     "Failed to build Rust context: Error building specification for D: Error building constructor: "
     "Difference constructor must have exactly two children"),
]


@pytest.mark.parametrize("returned,error,message", SERIALISER_ERRORS)
def test_serialised_text_problems(serializer, returned, error, message):
    serializer(lambda py_context: returned)
    with pytest.raises(error) as raised:
        build_context(Context(None))
    if message.endswith(": "):
        assert str(raised.value).startswith(message)
        assert " at line " in str(raised.value) and " column " in str(raised.value)
    else:
        assert str(raised.value) == message


def test_the_parse_error_names_the_line_and_column(serializer):
    serializer(lambda py_context: '{\n  "variables": ["z"],\n  "classes": {"A": "z",}\n}')
    with pytest.raises(ValueError) as raised:
        build_context(Context(None))
    assert "at line 3 column" in str(raised.value)


def test_a_str_that_utf8_cannot_carry_raises_the_interpreters_error(serializer):
    serializer(lambda py_context: '{"variables": ["\udcff"], "classes": {}}')
    with pytest.raises(UnicodeEncodeError):
        build_context(Context(None))


def test_non_ascii_keys_survive(serializer):
    serializer(lambda py_context: '{"variables": ["\u00e9t\u00e9"], "classes": {"\u00c4": "\u00e9t\u00e9"}}')
    assert isinstance(build_context(Context(None)), tarnix_rust.RustContext)
    serializer(lambda py_context: '{"variables": ["z"], "classes": {"A": "\u00c4rger"}}')
    with pytest.raises(ValueError, match="Unknown symbol \u00c4rger$"):
        build_context(Context(None))


def test_errors_of_the_package_pass_on_unchanged(serializer, monkeypatch):
    def failing(py_context):
        raise KeyError("inside the serialiser")

    serializer(failing)
    with pytest.raises(KeyError, match="inside the serialiser"):
        build_context(Context(PLANE_TREES))

    monkeypatch.delattr(tarnix.serialize, "serialize_context_json")
    with pytest.raises(AttributeError):
        build_context(Context(PLANE_TREES))

    monkeypatch.setitem(sys.modules, "tarnix.context", None)
    with pytest.raises(ImportError):
        build_context(Context(PLANE_TREES))


@pytest.mark.parametrize("text", [
    '{"classes": {}}',                                              # no "variables"
    '{"variables": ["z"], "atoms": 3, "classes": {}}',              # "atoms" not an array
    '{"variables": ["z", "z"], "classes": {}}',                     # a repeated variable
    '{"variables": ["z"], "atoms": [{"key": "a", "size": {"z": true}}], "classes": {}}',
])
def test_builder_aborts_become_panic_exceptions_and_leave_the_module_usable(serializer, text):
    serializer(lambda py_context: text)
    with pytest.raises(panic_exception_class()) as raised:
        build_context(Context(None))
    assert len(raised.value.args) == 1 and isinstance(raised.value.args[0], str)
    serializer(lambda py_context: '{"variables": ["z"], "classes": {"A": "z"}}')
    assert isinstance(build_context(Context(None)), tarnix_rust.RustContext)


def test_an_empty_classes_object_builds_a_context_that_cannot_be_enumerated():
    ctx = build_context(Context({"variables": ["z"], "classes": {}}))
    with pytest.raises(panic_exception_class()):
        ctx.py_enumerate(3)


# ---- build_rust_parameter_values_from_python ----------------------------------------------------

z, u = Variable("z"), Variable("u")


class Floaty:
    def __float__(self):
        return 0.75


class Indexy:
    def __index__(self):
        return 3


@pytest.mark.parametrize("values", [
    {},
    {z: 0.5, u: 1},
    {z: True},
    {z: -2.5e300, u: 0},
    {z: 2 ** 1000},                      # large, but a double holds it
    {z: Decimal("0.1"), u: Fraction(1, 3)},
    {z: Floaty(), u: Indexy()},
    {z: float("nan"), u: float("inf")},
    {Variable("z"): 0.1, Variable("z"): 0.2},  # equal names: the later number replaces the earlier
    {Variable("not in any context"): 1.0},
])
def test_numeric_values_are_accepted(values):
    assert isinstance(build_values(ParameterValues(values)), tarnix_rust.RustParameterValues)


def test_dict_subclasses_and_variable_subclasses_are_accepted():
    class MyDict(dict):
        pass

    class MyVariable(Variable):
        pass

    parameters = ParameterValues()
    parameters.values = MyDict({MyVariable("z"): 0.5})
    assert isinstance(build_values(parameters), tarnix_rust.RustParameterValues)


NOT_NUMERIC = "ParameterValues.values values must be numeric (int or float)"
NOT_A_DICT = "ParameterValues.values must be a dict[Variable, int|float]"
NOT_A_VARIABLE = "ParameterValues.values keys must be tarnix.symbol.Variable"


class RaisingFloat:
    def __float__(self):
        raise ValueError("no float here")


@pytest.mark.parametrize("values,message", [
    ({z: "0.5"}, NOT_NUMERIC),
    ({z: None}, NOT_NUMERIC),
    ({z: 1j}, NOT_NUMERIC),
    ({z: [0.5]}, NOT_NUMERIC),
    ({z: 2 ** 2000}, NOT_NUMERIC),        # too large for a double
    ({z: -(2 ** 2000)}, NOT_NUMERIC),
    ({z: RaisingFloat()}, NOT_NUMERIC),
    ({"z": 0.5}, NOT_A_VARIABLE),
    ({"z": "not numeric either"}, NOT_A_VARIABLE),  # the key is checked first
    ({z: 0.5, 3: 0.5}, NOT_A_VARIABLE),
    ([(z, 0.5)], NOT_A_DICT),
    ([], NOT_A_DICT),
    (None, NOT_A_DICT),
    ((), NOT_A_DICT),
])
def test_malformed_values_are_refused(values, message):
    parameters = ParameterValues()
    parameters.values = values
    with pytest.raises(TypeError) as raised:
        build_values(parameters)
    assert str(raised.value) == message


@pytest.mark.parametrize("argument", [42, None, {z: 0.5}, Context(PLANE_TREES)], ids=["int", "None", "dict", "Context"])
def test_anything_but_parameter_values_is_refused(argument):
    with pytest.raises(TypeError) as raised:
        build_values(argument)
    assert str(raised.value) == "Expected tarnix.parameter_values.ParameterValues"


def test_problems_of_the_key_object_pass_on_unchanged():
    number_key = Variable("z")
    object.__setattr__(number_key, "key", 3)
    with pytest.raises(TypeError) as raised:
        build_values(ParameterValues({number_key: 0.5}))
    assert str(raised.value) == "'int' object is not an instance of 'str'"

    missing_key = Variable("u")
    values = {missing_key: 0.5}  # hashed while it still has its key
    object.__delattr__(missing_key, "key")
    parameters = ParameterValues()
    parameters.values = values
    with pytest.raises(AttributeError):
        build_values(parameters)


def test_a_missing_values_attribute_passes_its_error_on():
    parameters = ParameterValues()
    del parameters.values
    with pytest.raises(AttributeError):
        build_values(parameters)


def test_an_interrupt_during_float_conversion_is_not_turned_into_a_type_error():
    class Interrupting:
        def __float__(self):
            raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        build_values(ParameterValues({z: Interrupting()}))


def test_a_dictionary_changed_by_the_conversion_is_read_as_it_was():
    values = {}

    class Mutating:
        def __float__(self):
            values.clear()
            for i in range(100):  # forces the dictionary to be rebuilt
                values[Variable(f"v{i}")] = float(i)
            return 0.5

    values[z] = Mutating()
    values[u] = 0.25
    assert isinstance(build_values(ParameterValues(values)), tarnix_rust.RustParameterValues)


def test_a_key_the_symbol_table_refuses_aborts():
    with pytest.raises(panic_exception_class()):
        build_values(ParameterValues({Variable("a::"): 0.5}))
    assert isinstance(build_values(ParameterValues({z: 0.5})), tarnix_rust.RustParameterValues)


def test_passing_parameter_values_where_a_context_belongs_is_refused():
    with pytest.raises(TypeError) as raised:
        build_context(ParameterValues({z: 0.5}))
    assert str(raised.value) == "build_rust_context_from_python expects tarnix.context.Context"
