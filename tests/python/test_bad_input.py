"""Bad and unusual input: every document is read right or refused, every request answered in
plain words. One table per kind of input (constraints, parameters, windows, documents), each case
with the exception and message it must give."""

import json
import math

import pytest

import tarnix_rust
from tarnix.cli import main
from tarnix.context import Context
from tarnix.formatting import univariate_coefficients
from tarnix.parameter_values import ParameterValues
from tarnix.symbol import Variable


def build(document):
    return tarnix_rust.build_rust_context_from_python(Context(document))


def sampler(document, **values):
    parameters = tarnix_rust.build_rust_parameter_values_from_python(
        ParameterValues({Variable(name): value for name, value in values.items()}))
    return tarnix_rust.create_py_sampler(build(document), parameters)


def node(kind, child, **constraints):
    return {"type": kind, "children": [child], **constraints}


def prod(*children):
    return {"type": "product", "children": list(children)}


def one_class(definition, atoms=()):
    document = {"variables": ["z"], "classes": {"A": definition}}
    if atoms:
        document["atoms"] = [{"key": key, "size": size} for key, size in atoms]
    return document


PLANE_TREES = {"variables": ["z"], "classes": {"T": prod("z", node("sequence", "T"))}}


def run_cli(capsys, *arguments):
    status = main(list(arguments))
    captured = capsys.readouterr()
    return status, captured.out, captured.err


def write(tmp_path, document):
    path = tmp_path / "spec.json"
    path.write_text(json.dumps(document) if not isinstance(document, str) else document)
    return str(path)


# ---- Constraints ----------------------------------------------------------------------------------

REFUSED = "must be an integer from 0 to 65535, not "

# (constructor, constraint members, counts up to 4 or the refusal's end, after the key)
CONSTRAINTS = [
    # Read exactly: integers 0 to 65535; null is no count.
    ("sequence", {"constraint_exact": 3}, [0, 0, 0, 1, 0]),
    ("sequence", {"constraint_exact": 0}, [1, 0, 0, 0, 0]),
    ("sequence", {"constraint_exact": 65535}, [0, 0, 0, 0, 0]),
    ("sequence", {"constraint_exact": None}, [1, 1, 1, 1, 1]),
    ("sequence", {"constraint_lower": 2, "constraint_upper": None}, [0, 0, 1, 1, 1]),
    ("multiset", {"constraint_exact": 2}, [0, 0, 1, 0, 0]),
    # Refused, naming the key and the value as written.
    ("sequence", {"constraint_exact": 65537}, "constraint_exact " + REFUSED + "65537"),
    ("multiset", {"constraint_exact": 65538}, "constraint_exact " + REFUSED + "65538"),
    ("sequence", {"constraint_exact": 65536}, "constraint_exact " + REFUSED + "65536"),
    ("sequence", {"constraint_exact": -1}, "constraint_exact " + REFUSED + "-1"),
    ("sequence", {"constraint_exact": 2.7}, "constraint_exact " + REFUSED + "2.7"),
    ("sequence", {"constraint_exact": 2.0}, "constraint_exact " + REFUSED + "2.0"),
    ("sequence", {"constraint_exact": 2**64}, "constraint_exact " + REFUSED + "1.8446744073709552e+19"),
    ("sequence", {"constraint_exact": "2"}, "constraint_exact " + REFUSED + '"2"'),
    ("sequence", {"constraint_exact": True}, "constraint_exact " + REFUSED + "true"),
    ("sequence", {"constraint_exact": [3]}, "constraint_exact " + REFUSED + "[3]"),
    ("sequence", {"constraint_lower": -2, "constraint_upper": 3}, "constraint_lower " + REFUSED + "-2"),
    ("cycle", {"constraint_lower": 1, "constraint_upper": 4.5}, "constraint_upper " + REFUSED + "4.5"),
]


@pytest.mark.parametrize("kind, constraints, expected", CONSTRAINTS,
                         ids=[f"{c[0]}-{json.dumps(c[1])}" for c in CONSTRAINTS])
def test_constraints_are_read_exactly_or_refused(kind, constraints, expected, tmp_path, capsys):
    document = one_class(node(kind, "z", **constraints))
    if isinstance(expected, list):
        assert univariate_coefficients(build(document).py_enumerate(4)) == expected
        return
    message = "Failed to build Rust context: Error building specification for A: " + expected
    with pytest.raises(ValueError) as raised:
        build(document)
    assert str(raised.value) == message
    # The command line refuses it too, by the JSON format, naming the place (check no longer calls
    # it valid).
    status, _, err = run_cli(capsys, "check", write(tmp_path, document))
    assert status == 1 and "does not follow the JSON format of specifications" in err
    assert f"classes.A.{expected.split()[0]}: " in err


def test_a_bad_constraint_deep_inside_names_its_class():
    document = {"variables": ["z"], "classes": {"A": "B", "B": ["z", prod("z", node("sequence", "B",
                                                                                     constraint_upper="3"))]}}
    with pytest.raises(ValueError) as raised:
        build(document)
    assert str(raised.value) == ("Failed to build Rust context: Error building specification for B: "
                                 'Error building children: Error building children: constraint_upper ' + REFUSED + '"3"')


def test_check_lists_keys_the_module_does_not_know(tmp_path, capsys):
    document = {"variables": ["z"], "comment": "mine",
                "atoms": [{"key": "a", "size": {"z": 2}, "colour": "red"}],
                "classes": {"A": prod("a", node("sequence", "z", constraint_uper=3))}}
    status, out, _ = run_cli(capsys, "check", write(tmp_path, document))
    assert status == 0   # the module accepts them: documents may carry keys of their own
    assert out.endswith('\nnote: the module ignores keys it does not know (misspelt?): top level: "comment"; '
                        'atom a: "colour"; class A, sequence object: "constraint_uper"\n')
    # Without such keys, no note.
    document = {"variables": ["z"], "classes": {"A": prod("z", node("sequence", "z", constraint_upper=3))}}
    assert "note:" not in run_cli(capsys, "check", write(tmp_path, document))[1]


# ---- Parameters -----------------------------------------------------------------------------------

NO_OBJECT_AT_ZERO = ("No object of class T can be drawn at the parameters z = {}: every object holds an atom of a "
                     "variable whose parameter is 0 (give it a positive value)")

# (parameters, exception, message)
PARAMETERS = [
    ({"z": 0.0}, ValueError, NO_OBJECT_AT_ZERO.format("0.0")),
    ({"z": -0.0}, ValueError, NO_OBJECT_AT_ZERO.format("-0.0")),
    ({"u": 0.1}, ValueError, "The parameters give no value to the variable z: every variable of the specification "
                             "(z) needs one"),
    ({}, ValueError, "The parameters give no value to the variable z: every variable of the specification (z) "
                     "needs one"),
    ({"z": -0.1}, ValueError, "The parameters z = -0.1 are not all non-negative finite numbers"),
    ({"z": math.nan}, ValueError, "The parameters z = nan are not all non-negative finite numbers"),
    ({"z": math.inf}, ValueError, "The parameters z = inf are not all non-negative finite numbers"),
    ({"z": 0.25}, ValueError, "The parameters z = 0.25 lie outside the domain where the generating functions converge"),
]


@pytest.mark.parametrize("values, error, message", PARAMETERS, ids=[json.dumps(c[0]) for c in PARAMETERS])
def test_parameters_the_sampler_refuses(values, error, message):
    with pytest.raises(error) as raised:
        sampler(PLANE_TREES, **values)
    assert str(raised.value) == message


def test_a_parameter_zero_draws_the_objects_of_size_zero():
    # Sequences of z at z = 0: only the empty sequence weighs anything.
    words = sampler(one_class(node("sequence", "z")), z=0.0)
    assert words.sample_py(3, [0], [None]) == [[0], [0], [0]]
    with pytest.raises(ValueError) as raised:
        words.sample_py(1, [1], [None])
    assert str(raised.value) == "No object of class A with z >= 1 can be drawn at z = 0 (give it a positive value)"
    # A union whose branches weigh nothing at 0 is never drawn; the other branch always is.
    either = sampler(one_class(["z", "e"], atoms=[("e", {})]), z=0.0)
    assert either.sample_py(2, [0], [None]) == [[1], [1]]


# ---- Windows --------------------------------------------------------------------------------------

EVEN = {"variables": ["z"], "classes": {"E": [prod("z", "z"), prod("z", "z", "E")]}}
TWO_VARIABLES = {"variables": ["z", "u"], "classes": {"W": node("sequence", ["z", "u"])}}
LENGTHS = "{} has {} for the {} ({}): give one bound (or None) per variable, in that order"

# (specification, lower, upper, exception, message)
WINDOWS = [
    (EVEN, [0, 0], [None, None], ValueError, LENGTHS.format("lower_bounds", "2 entries", "1 variable", "z")),
    (EVEN, [0], [None, 4], ValueError, LENGTHS.format("upper_bounds", "2 entries", "1 variable", "z")),
    (TWO_VARIABLES, [0], [None], ValueError, LENGTHS.format("lower_bounds", "1 entry", "2 variables", "z, u")),
    (TWO_VARIABLES, [0, 0], [], ValueError, LENGTHS.format("upper_bounds", "0 entries", "2 variables", "z, u")),
    (EVEN, [5], [4], ValueError, "No object of class E has its size in the window z = 5..4"),
    (EVEN, [0], [1], ValueError, "No object of class E has its size in the window z = 0..1"),
    (EVEN, [3], [3], ValueError, "No object of class E has its size in the window z = 3..3"),
    # Beyond the sizes counted exactly: refused by the residues of the sizes modulo 2.
    (EVEN, [100001], [100001], ValueError, "No object of class E has its size in the window z = 100001..100001"),
    (EVEN, ["1"], [None], TypeError, "argument 'lower_bounds': 'str' object cannot be interpreted as an integer"),
    (EVEN, [0], [-1], OverflowError, "out of range integral type conversion attempted"),
]


@pytest.mark.parametrize("document, lower, upper, error, message", WINDOWS,
                         ids=[f"{len(c[0]['variables'])}-{c[1]}-{c[2]}" for c in WINDOWS])
def test_windows_the_sampler_refuses(document, lower, upper, error, message):
    s = sampler(document, **{name: 0.3 for name in document["variables"]})
    with pytest.raises(error) as raised:
        s.sample_py(1, lower, upper)
    assert str(raised.value) == message


# ---- Documents -------------------------------------------------------------------------------------

INFINITE = ("Failed to build Rust context: Error building specification for A: Sequence of {} has infinitely many "
            "objects of size 0: its child has an object of size 0 and its number of components has no upper bound "
            "(give it a constraint_upper or constraint_exact, or take the object of size 0 out of its child)")
FORMAT = "error: {} does not follow the JSON format of specifications (docs/json-format.md):\n  {}\n"

# (document, what the module raises: (exception name, message) on building, counting or sampling,
#  and what the command line says instead of a bare abort: the fault the JSON format names, or a
#  message of its own)
DOCUMENTS = [
    (one_class(node("sequence", ["e", "z"]), atoms=[("e", {})]),
     ("ValueError", INFINITE.format("Union(Atom(e), Atom(z))")), None),
    ({"variables": ["z"], "classes": {"A": prod("z", node("sequence", "B")), "B": node("sequence", "z",
                                                                                       constraint_upper=2)}},
     ("ValueError", INFINITE.format("ClassRef(B)")), None),
    ({"variables": ["z"], "atoms": [{"key": "a", "size": {"z": 2**32}}], "classes": {"A": "a"}},
     ("ValueError", "Failed to build Rust context: Atom a: the weight of z must be an integer from 0 to 4294967295, "
                    "not 4294967296"), None),
    # Aborts that the specification fixes stay, and the command line says what to change.
    ({"variables": ["z"], "classes": {}},
     ("PanicException", "index out of bounds: the length is 0 but the index is 0"),
     FORMAT.format("{}", "classes: needs at least 1 key(s)")),
    (one_class("z"), ("PanicException", "Atom node should not be sampled"),
     'error: the primary class A is the single atom z, which the sampler cannot draw: define it as a product of '
     'one child, {"type": "product", "children": ["z"]}, to sample it\n'),
    ({"variables": ["z"], "atoms": 3, "classes": {"A": "z"}},
     ("PanicException", "not yet implemented: Should not happen?"), FORMAT.format("{}", "atoms: 3 is not a list")),
    ({"variables": ["z", "z"], "classes": {"A": "z"}},
     ("PanicException", 'a required result was an error: "Variable with key z already exists"'),
     FORMAT.format("{}", 'variables: holds "z" twice')),
    ({"variables": ["z"], "atoms": [{"key": "a", "size": {"z": 1.5}}], "classes": {"A": "a"}},
     ("PanicException", "a required value was absent"),
     FORMAT.format("{}", "atoms[0].size.z: 1.5 is not a weight: an integer from 0 to 4294967295, or such a number "
                         "written as a string")),
    ({"classes": {"A": "z"}}, ("PanicException", "a required value was absent"),
     FORMAT.format("{}", "the document: lacks the key 'variables'")),
]


def module_outcome(document):
    """(exception name, message) of building, counting to 3 and sampling one object at z = 0.1."""
    try:
        context = build(document)
        context.py_enumerate(3)
        parameters = tarnix_rust.build_rust_parameter_values_from_python(ParameterValues({Variable("z"): 0.1}))
        tarnix_rust.create_py_sampler(context, parameters).sample_py(1, [0], [None])
    except BaseException as error:  # noqa: B036 - aborts included
        return type(error).__name__, str(error)
    return None


@pytest.mark.parametrize("document, raised, said", DOCUMENTS, ids=[str(i) for i in range(len(DOCUMENTS))])
def test_documents_the_module_refuses(document, raised, said, tmp_path, capsys):
    assert module_outcome(document) == raised
    if said is None:
        return
    path = write(tmp_path, document)
    for command in (["count", path, "-n", "3"], ["sample", path, "--param", "z=0.1"]):
        status, _, err = run_cli(capsys, *command)
        if command[0] == "count" and "single atom" in said:
            assert status == 0   # counting an atom is fine
            continue
        assert (status, err) == (1, said.replace("{}", path, 1))
