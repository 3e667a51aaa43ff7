"""The stand-in tarnix package: writing specifications, JSON in and out, the command line."""

import doctest
import json
import os
import re
import subprocess
import sys
import types

import pytest

import tarnix
from tarnix import (Atom, Context, Cycle, Diagonal, Difference, Multiset, ParameterValues, PowerSet, Product, Ref,
                    Sequence, Union, Variable, counting_sequence, load_context, multivariate_terms,
                    serialize_context_json)
from tarnix._raw_json import RawJsonContext
from tarnix.cli import main
from tarnix.describe import describe_context, describe_node
from tarnix.formatting import decimal_from_int, format_counts, int_from_decimal, monomial
from tarnix.objects import object_from_trace, size_of

EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")
z, u = Variable("z"), Variable("u")


def example(name):
    return os.path.join(EXAMPLES, name + ".json")


def example_document(name):
    with open(example(name), encoding="utf-8") as file:
        return json.load(file)


# ---- Writing specifications --------------------------------------------------------------------

# Each example file written with tarnix.spec: the two must describe the same document.
EXAMPLES_IN_PYTHON = {
    "plane_trees": lambda: Context.from_classes({"T": z * Sequence(Ref("T"))}),
    "binary_trees": lambda: Context.from_classes({"B": [Atom("leaf"), z * Ref("B") * Ref("B")]}),
    "motzkin": lambda: Context.from_classes(
        {"M": Product(z, [Atom("nothing"), Ref("M"), Ref("M") * Ref("M")])}, variables=[z]),
    "words": lambda: Context.from_classes({"W": Sequence([Atom("a", z=1), Atom("b", z=1)])}),
    "necklaces": lambda: Context.from_classes(
        {"N": Cycle([Atom("black", z=1), Atom("white", z=1)], lower=1, upper=4)}),
    "trees_by_leaves": lambda: Context.from_classes(
        {"T": [Atom("leaf", z=1, u=1), z * Sequence("T", lower=1)]}),
}


@pytest.mark.parametrize("name", sorted(EXAMPLES_IN_PYTHON))
def test_examples_written_in_python_give_the_example_files(name):
    context = EXAMPLES_IN_PYTHON[name]()
    assert json.loads(serialize_context_json(context)) == example_document(name)
    # And back: the file read as a context serialises to the same document, keys in order.
    loaded = load_context(example(name))
    assert serialize_context_json(loaded) == serialize_context_json(context)


def test_every_example_file_is_covered():
    names = {os.path.splitext(f)[0] for f in os.listdir(EXAMPLES) if f.endswith(".json")}
    assert names == set(EXAMPLES_IN_PYTHON)


def test_constructors_and_constraints_serialise_as_documented():
    context = Context.from_classes({
        "A": Union(z, Ref("B")),
        "B": Sequence(z, lower=1, upper=3),
        "C": Multiset(Ref("A"), exact=2),
        "D": Diagonal(z, upper=0),
        "E": Difference(Ref("B"), Sequence(z, exact=2)),
        "F": "z",
        "G": PowerSet(Ref("B"), lower=1),
    })
    assert context.document == {
        "variables": ["z"],
        "classes": {
            "A": {"type": "union", "children": ["z", "B"]},
            "B": {"type": "sequence", "children": ["z"], "constraint_lower": 1, "constraint_upper": 3},
            "C": {"type": "multiset", "children": ["A"], "constraint_exact": 2},
            "D": {"type": "diagonal", "children": ["z"], "constraint_upper": 0},
            "E": {"type": "difference", "children": ["B", {"type": "sequence", "children": ["z"],
                                                           "constraint_exact": 2}]},
            "F": "z",
            "G": {"type": "powerset", "children": ["B"], "constraint_lower": 1},
        },
    }
    assert context.class_names == ["A", "B", "C", "D", "E", "F", "G"]
    assert describe_node(context.definition("G")) == "PowerSet(B, lower=1)"
    assert context.primary == "A"


def test_operators_build_flat_unions_and_products():
    a, b = Atom("a", z=1), Atom("b", z=2)
    assert z + a + b == Union(z, a, b)
    assert z * a * b == Product(z, a, b)
    assert "T" + z == Union("T", z)
    assert z * Ref("T") + a == Union(Product(z, Ref("T")), a)
    # A union written out stays one child.
    assert Union(z, a) + b == Union(Union(z, a), b)


def test_variable_order_and_atoms():
    leaf = Atom("leaf", {u: 2}, z=1)
    context = Context.from_classes({"T": leaf * Sequence(Ref("T"))}, variables=["w"], atoms=[Atom("spare")])
    assert context.variables == ["w", "u", "z"]  # given first, then in the order met
    assert context.atoms == [("spare", {}), ("leaf", {"u": 2, "z": 1})]
    with pytest.raises(ValueError, match="two different sizes"):
        Context.from_classes({"A": Atom("a", z=1) * Atom("a", z=2)})


@pytest.mark.parametrize("make, message", [
    (lambda: Sequence(z, exact=1, lower=0), "either exact or lower/upper"),
    (lambda: Sequence(z, lower=3, upper=2), "greater than upper bound"),
    (lambda: Cycle(z, upper=65536), "from 0 to 65535"),
    (lambda: Cycle(z, lower=-1), "from 0 to 65535"),
    (lambda: Multiset(z, exact=True), "from 0 to 65535"),
    (lambda: Atom("a", z=2**32), "from 0 to 4294967295"),
    (lambda: Atom("a", z=1.5), "from 0 to 4294967295"),
    (lambda: Union(), "at least one child"),
    (lambda: Product(), "at least one child"),
])
def test_bad_definitions_fail_early(make, message):
    with pytest.raises(ValueError, match=message):
        make()


@pytest.mark.parametrize("make", [
    lambda: Product(z, 3),
    lambda: Sequence(None),
    lambda: Variable(3),
    lambda: Ref(["T"]),
    lambda: Context.from_classes({1: z}),
])
def test_non_nodes_are_type_errors(make):
    with pytest.raises(TypeError):
        make()


# ---- JSON in and out -----------------------------------------------------------------------

TEXT = '{"variables": ["z"], "classes": {"Zeta": "z", "Alpha": "Zeta", "Zeta": ["z", "Alpha"]}}'


@pytest.mark.parametrize("source", [
    lambda tmp: TEXT,
    lambda tmp: "\n  " + TEXT,
    lambda tmp: TEXT.encode(),
    lambda tmp: str(write(tmp, TEXT)),
    lambda tmp: write(tmp, TEXT),
    lambda tmp: open(write(tmp, TEXT), encoding="utf-8"),
    lambda tmp: json.loads(TEXT),
])
def test_from_json_keeps_key_order_and_the_last_value_of_a_repeated_key(source, tmp_path):
    context = Context.from_json(source(tmp_path))
    assert context.class_names == ["Zeta", "Alpha"]
    assert context.definition("Zeta") == ["z", "Alpha"]
    assert serialize_context_json(context) == json.dumps(
        {"variables": ["z"], "classes": {"Zeta": ["z", "Alpha"], "Alpha": "Zeta"}})


def write(directory, text):
    path = directory / "spec.json"
    path.write_text(text, encoding="utf-8")
    return path


def test_from_json_is_strict_and_keeps_big_integers():
    assert Context.from_json('{"classes": {}, "n": 18446744073709551617}').document["n"] == 2**64 + 1
    for text in ['{"x": NaN}', '{"x": Infinity}', '{"a": 1,}', "{" * 100000]:
        with pytest.raises(ValueError):
            Context.from_json(text)
    with pytest.raises(TypeError):
        Context.from_json(3)


def test_documents_are_taken_unchecked_and_raw_texts_unparsed():
    assert serialize_context_json(Context({"anything": [1, 2]})) == '{"anything": [1, 2]}'
    assert serialize_context_json(RawJsonContext("{not json")) == "{not json"
    assert serialize_context_json(RawJsonContext(b"bytes")) == b"bytes"
    raw = RawJsonContext('{"variables": ["z"], "classes": {"A": "z"}}')
    assert isinstance(raw, Context) and raw.class_names == [] and raw.primary is None
    with pytest.raises(ValueError):
        serialize_context_json(Context({"x": float("nan")}))


def test_save_writes_readable_json(tmp_path):
    context = EXAMPLES_IN_PYTHON["trees_by_leaves"]()
    context.save(tmp_path / "out.json")
    assert load_context(tmp_path / "out.json").document == context.document
    assert "\n  " in (tmp_path / "out.json").read_text()


# ---- Describing and formatting -------------------------------------------------------------

def test_describe_context_lists_variables_atoms_and_classes_primary_first():
    text = describe_context(load_context(example("trees_by_leaves")))
    assert text.splitlines() == [
        "variables: z, u",
        "atoms: leaf = z*u, z = z, u = u",
        "classes:",
        "  T = Union(leaf, Product(z, Sequence(T, lower=1)))   (primary)",
    ]


def test_describe_context_reads_what_the_module_accepts():
    context = Context({"variables": ["z"], "atoms": [{"key": "a", "size": 17}, {"key": "b", "size": {"z": "+2"}}],
                       "classes": {"A": ["a", "b"]}})
    assert describe_context(context).splitlines()[1] == "atoms: a = 1, b = z^2, z = z"


def test_describe_node_cuts_deep_definitions():
    assert describe_node({"type": "CYCLE", "children": [["a"]], "constraint_exact": 3}) == "Cycle(a, exact=3)"
    assert describe_node([]) == "Union()"
    deep = "z"
    for _ in range(500):
        deep = [deep, "z"]
    assert "..." in describe_node(deep)


class FakePoly:
    """A stand-in for the module's result polynomial, answering with decimal strings."""

    def __init__(self, variables, terms, up_to):
        self.variables, self.terms, self.up_to = variables, terms, up_to

    def is_univariate(self):
        return len(self.variables) == 1

    def get_computed_up_to(self):
        return self.up_to

    def variable_order(self):
        return list(self.variables)

    def py_get_univariate_order(self):
        return max(e[0] for e, _ in self.terms)

    def py_get_coefficients_univariate(self):
        assert self.terms, "the module aborts on the zero series"
        coefficients = ["0"] * (self.py_get_univariate_order() + 1)
        for (exponent,), c in self.terms:
            coefficients[exponent] = str(c)  # coefficients may be given as their text already
        return coefficients

    def py_get_coefficients_multivariate(self):
        return [(list(e), str(c)) for e, c in self.terms]


BIG = 3**80  # far beyond 64 bits


@pytest.mark.parametrize("poly, expected", [
    (FakePoly(["z"], [((1,), 1), ((2,), 1), ((3,), 2), ((4,), 5)], 4), [0, 1, 1, 2, 5]),
    (FakePoly(["z"], [((1,), 1)], 4), [0, 1, 0, 0, 0]),  # a finite class stops early
    (FakePoly(["z"], [], 3), [0, 0, 0, 0]),               # the zero series
    (FakePoly(["z"], [((0,), BIG)], 0), [BIG]),
])
def test_counting_sequence(poly, expected):
    assert counting_sequence(poly) == expected


@pytest.fixture
def strict_digit_limit():
    """Python's smallest limit on int/str conversions, where the interpreter has one."""
    if not hasattr(sys, "set_int_max_str_digits"):
        yield
        return
    previous = sys.get_int_max_str_digits()
    sys.set_int_max_str_digits(640)
    yield
    sys.set_int_max_str_digits(previous)


def test_coefficients_of_any_length(strict_digit_limit):
    import decimal
    import random

    rng = random.Random(5)
    for digits in [1, 599, 600, 601, 640, 641, 1300, 9272, 40000]:
        text = str(rng.randrange(1, 10)) + "".join(rng.choice("0123456789") for _ in range(digits - 1))
        value = int_from_decimal(text)
        # The decimal module reads and writes long numbers without the int/str limit.
        assert value == int(decimal.Decimal(text))
        assert decimal_from_int(value) == text
        assert int_from_decimal("-" + text) == -value and decimal_from_int(-value) == "-" + text
    assert decimal_from_int(10**5000) == "1" + "0" * 5000
    assert decimal_from_int(10**5000 - 1) == "9" * 5000
    assert int_from_decimal("0") == 0 and decimal_from_int(0) == "0"
    for bad in ["", "-", "1.5", "+3", "\u0661\u0662"]:
        with pytest.raises(ValueError):
            int_from_decimal(bad)

    huge = "7" * 20000
    poly = FakePoly(["z"], [((1,), huge)], 2)
    assert counting_sequence(poly)[1] == int(decimal.Decimal(huge))
    assert format_counts(poly, "T", as_list=True) == f"[0, {huge}, 0]"
    assert format_counts(poly, "T").splitlines()[2] == f"1  {huge}"


def test_multivariate_terms_and_monomials():
    poly = FakePoly(["z", "u"], [((1, 2), 1), ((1, 0), BIG), ((3, 1), 7)], 3)
    assert multivariate_terms(poly) == [((1, 0), BIG), ((1, 2), 1), ((3, 1), 7)]
    assert [monomial(e, ["z", "u"]) for e in [(0, 0), (1, 0), (2, 1), (0, 3)]] == ["1", "z", "z^2*u", "u^3"]


def test_format_counts():
    univariate = FakePoly(["z"], [((n,), c) for n, c in enumerate([0, 1, 1, 2, 5, 14, 42, 132, 429, 1430, 4862]) if c], 10)
    lines = format_counts(univariate, "T").splitlines()
    assert lines[0] == "T: number of objects of size n (coefficient of z^n), n = 0..10"
    assert lines[1:] == [f"{n:>2}  {c}" for n, c in enumerate([0, 1, 1, 2, 5, 14, 42, 132, 429, 1430, 4862])]
    assert format_counts(univariate, "T", as_list=True) == "[0, 1, 1, 2, 5, 14, 42, 132, 429, 1430, 4862]"

    multivariate = FakePoly(["z", "u"], [((1, 1), 1), ((3, 2), BIG)], 3)
    assert format_counts(multivariate, "T").splitlines() == [
        "T: terms of the series in z, u, up to order 3", f"z*u      1", f"z^3*u^2  {BIG}"]
    assert format_counts(multivariate, "T", as_list=True) == f"[([1, 1], 1), ([3, 2], {BIG})]"
    assert "zero" in format_counts(FakePoly(["z", "u"], [], 2), "T")


# ---- The command line, against a fake module ---------------------------------------------------

class FakePanic(BaseException):
    pass


FakePanic.__name__ = "PanicException"


@pytest.fixture
def fake_module(monkeypatch):
    """Installs a tarnix_rust whose behaviour each test sets."""
    module = types.ModuleType("tarnix_rust")
    module.poly = FakePoly(["z"], [((1,), 1), ((2,), 1), ((3,), 2)], 3)
    module.failure = None
    module.seen = []

    def build(context):
        module.seen.append(serialize_context_json(context))
        if module.failure:
            raise module.failure
        return types.SimpleNamespace(py_enumerate=lambda up_to: module.poly)

    module.build_rust_context_from_python = build

    # Sampling: the traces to return, a failure to raise, and what the sampler was asked for.
    module.traces = [[0], [2, 1, 0, 0]]
    module.sampling_failure = None
    module.sampled = []

    def create_sampler(context, parameters):
        def sample_py(amount, lower_bounds, upper_bounds):
            if module.shown:
                sys.stdout.write("Union vals:\n")   # the sampler talks on sys.stdout
            module.sampled.append(({variable.key: value for variable, value in parameters.values.items()},
                                   amount, lower_bounds, upper_bounds))
            if module.sampling_failure:
                raise module.sampling_failure
            # The traces to give, one after another and again from the start.
            return [module.traces[i % len(module.traces)] for i in range(amount)] if module.traces else []

        return types.SimpleNamespace(sample_py=sample_py, seed=lambda seed: None)

    module.shown = True

    def set_messages(shown):
        previous, module.shown = module.shown, bool(shown)
        return previous

    module.set_messages = set_messages
    module.build_rust_parameter_values_from_python = lambda values: values
    module.create_py_sampler = create_sampler
    monkeypatch.setitem(sys.modules, "tarnix_rust", module)
    return module


def test_cli_check_reports_the_specification(fake_module, capsys):
    assert main(["check", example("motzkin")]) == 0
    out = capsys.readouterr().out
    assert out.startswith(example("motzkin") + ": a valid specification, which can be counted, valued and sampled\n")
    assert "  M = Product(z, Union(nothing, M, Product(M, M)))   (primary)" in out
    assert json.loads(fake_module.seen[0]) == example_document("motzkin")


def test_cli_count_prints_the_sequence(fake_module, capsys):
    assert main(["count", example("plane_trees"), "-n", "3"]) == 0
    assert capsys.readouterr().out == "T: number of objects of size n (coefficient of z^n), n = 0..3\n0  0\n1  1\n2  1\n3  2\n"
    assert main(["count", example("plane_trees"), "-n", "3", "--list"]) == 0
    assert capsys.readouterr().out == "[0, 1, 1, 2]\n"


@pytest.mark.parametrize("failure, message", [
    (ValueError("Failed to build Rust context: Unknown symbol X"), "error: Failed to build Rust context: Unknown symbol X"),
    (FakePanic("a required value was absent"), "error: the module aborted: a required value was absent"),
])
def test_cli_reports_module_failures(fake_module, capsys, failure, message):
    fake_module.failure = failure
    assert main(["check", example("words")]) == 1
    assert capsys.readouterr().err.strip() == message


def test_cli_reports_bad_files_and_arguments(fake_module, capsys, tmp_path):
    assert main(["check", str(tmp_path / "missing.json")]) == 1
    assert "cannot read" in capsys.readouterr().err
    assert main(["count", str(write(tmp_path, '{"a": 1,}')), "-n", "2"]) == 1
    assert "is not valid JSON" in capsys.readouterr().err
    for bad in (["count", example("words")], ["count", example("words"), "-n", "65536"],
                ["count", example("words"), "-n", "x"], ["nothing"]):
        with pytest.raises(SystemExit) as exited:
            main(bad)
        assert exited.value.code == 2


def test_cli_passes_deep_documents_to_the_module_unparsed(fake_module, capsys, tmp_path):
    text = '{"variables": ["z"], "classes": {"A": ' + "[" * 5000 + '"z"' + "]" * 5000 + "}}"
    assert main(["check", str(write(tmp_path, text))]) == 0
    assert fake_module.seen == [text]
    assert "nested too deeply to describe" in capsys.readouterr().out
    # Counting names the class it cannot read as "?".
    assert main(["count", str(write(tmp_path, text)), "-n", "3"]) == 0
    assert fake_module.seen == [text, text]
    assert capsys.readouterr().out.startswith("?: number of objects of size n")


def test_cli_sample_prints_objects_or_traces(fake_module, capfd):
    arguments = ["sample", example("plane_trees"), "--param", "z=0.249", "--window", "100..120", "-n", "5"]
    assert main(arguments) == 0
    out, err = capfd.readouterr()
    one, two = "T(z, [])\n", "T(z, [T(z, [T(z, [])]), T(z, [])])\n"
    assert out == one + one + two + one + two   # the sampler's own lines are dropped
    assert err == ""
    # Drawn in batches of 1, 2, 2 as they are quick, each batch written as it comes.
    assert fake_module.sampled == [({"z": 0.249}, amount, [100], [120]) for amount in (1, 2, 2)]
    assert main(arguments[:-1] + ["2", "--traces", "--verbose"]) == 0
    assert capfd.readouterr() == ("[0]\n[0]\n", "Union vals:\nUnion vals:\n")
    fake_module.traces = []
    assert main(arguments[:-1] + ["0"]) == 0
    assert capfd.readouterr().out == ""


@pytest.mark.parametrize("name, windows, lower, upper", [
    ("plane_trees", [], [0], [None]),
    ("plane_trees", ["100..120"], [100], [120]),
    ("plane_trees", ["..120"], [0], [120]),
    ("plane_trees", ["100.."], [100], [None]),
    ("plane_trees", ["z=7"], [7], [7]),
    ("plane_trees", [" 3 .. 4294967295"], [3], [4294967295]),
    ("trees_by_leaves", ["u=..2", "z=3..5"], [3, 0], [5, 2]),
])
def test_cli_sample_windows(fake_module, capsys, name, windows, lower, upper):
    params = ["--param", "z=0.1"] + (["--param", "u=1"] if name == "trees_by_leaves" else [])
    fake_module.traces = []
    assert main(["sample", example(name), *params, *sum((["--window", w] for w in windows), [])]) == 0
    assert fake_module.sampled == [({"z": 0.1, "u": 1.0} if len(params) == 4 else {"z": 0.1}, 1, lower, upper)]
    fake_module.sampled.clear()


@pytest.mark.parametrize("name, arguments, message", [
    ("plane_trees", [], "no target size or value for the variable z: give --size z=SIZE or --param z=VALUE"),
    ("trees_by_leaves", ["--param", "z=0.1"], "no target size or value for the variable u: give --size u=SIZE or "
                                              "--param u=VALUE"),
    ("trees_by_leaves", [], "no target size or value for the variables z, u: give --size NAME=SIZE or "
                            "--param NAME=VALUE for each"),
    ("plane_trees", ["--size", "z=10", "--param", "z=0.1"], "the variable z has both a --size and a --param: "
                                                            "give one of them"),
    ("plane_trees", ["--size", "0"], "--size z: a target size must be positive, not 0.0"),
    ("plane_trees", ["--size", "z=ten"], "--size z: not a number: 'ten'"),
    ("plane_trees", ["--size", "1.5"], "--size z: no size lies within 10 % of 1.5: give --window z=a..b"),
    ("plane_trees", ["--size", "1e10"], "--size z: the sizes within 10 % of 10000000000.0 lie above the largest "
                                        "size, 4294967295"),
    ("plane_trees", ["--param", "u=0.1"], "--param u=0.1: unknown variable 'u' (the variables are z)"),
    ("plane_trees", ["--param", "z=0.1", "--param", "z=0.2"], "--param: the variable z is given twice"),
    ("plane_trees", ["--param", "z=abc"], "--param z: not a number: 'abc'"),
    ("plane_trees", ["--param", "z=nan"], "--param z: not a finite number: 'nan'"),
    ("trees_by_leaves", ["--param", "0.1"], "--param 0.1: the specification has 2 variables (z, u): write --param NAME=VALUE"),
    ("plane_trees", ["--param", "z=0.1", "--window", "5..3"], "--window z: the window 5..3 is empty"),
    ("plane_trees", ["--param", "z=0.1", "--window", "a..b"], "--window z: not a window a..b (a size, or a range with either end left out): 'a..b'"),
    ("plane_trees", ["--param", "z=0.1", "--window", ""], "--window z: not a window a..b (a size, or a range with either end left out): ''"),
    ("plane_trees", ["--param", "z=0.1", "--window", "..4294967296"], "--window z: 4294967296 is above the largest size, 4294967295"),
    ("plane_trees", ["--param", "z=0.1", "--window", "u=1..2"], "--window u=1..2: unknown variable 'u' (the variables are z)"),
    ("trees_by_leaves", ["--param", "z=0.1", "--param", "u=1", "--window", "1..2"], "--window 1..2: the specification has 2 variables (z, u): write --window NAME=a..b"),
    ("plane_trees", ["--param", "z=0.1", "-n", "x"], "-n: not an integer: 'x'"),
    ("plane_trees", ["--param", "z=0.1", "-n", "-1"], "-n: the number of objects must be from 0 to 18446744073709551615, not -1"),
])
def test_cli_sample_reports_bad_arguments(fake_module, capsys, name, arguments, message):
    assert main(["sample", example(name), *arguments]) == 1
    assert capsys.readouterr().err == f"error: {message}\n"
    assert fake_module.sampled == []


@pytest.mark.parametrize("failure, traces, message", [
    (ValueError("The parameters z = 0.3 lie outside the domain where the generating functions converge"), [],
     "sampling failed: The parameters z = 0.3 lie outside the domain where the generating functions converge"),
    (FakePanic("Sequence only supports unconstrained constraints"), [],
     "the module aborted while sampling: Sequence only supports unconstrained constraints"),
    (None, [[1]], "a trace from the sampler does not fit the specification: the trace is too short: it ends "
                  "after 1 entries, but the sequence in class T needs a length of 0 or more at position 1"),
])
def test_cli_sample_reports_module_failures(fake_module, capsys, failure, traces, message):
    fake_module.sampling_failure, fake_module.traces = failure, traces
    assert main(["sample", example("plane_trees"), "--param", "z=0.3", "-n", "2"]) == 1
    assert capsys.readouterr().err == f"error: {message}\n"


def test_cli_sample_needs_a_document_python_can_read(fake_module, capsys, tmp_path):
    text = '{"variables": ["z"], "classes": {"A": ' + "[" * 5000 + '"z"' + "]" * 5000 + "}}"
    assert main(["sample", str(write(tmp_path, text)), "--param", "z=0.1"]) == 1
    assert "nested too deeply for Python to read its variables and rebuild objects" in capsys.readouterr().err


# ---- The command line, against the module ------------------------------------------------------

def run_cli(*arguments):
    return subprocess.run([sys.executable, "-m", "tarnix", *arguments], capture_output=True, text=True,
                          timeout=120, env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))


@pytest.fixture
def module():
    return pytest.importorskip("tarnix_rust")


def test_the_package_docstring_example_runs(module):
    results = doctest.testmod(tarnix, report=False)
    assert results.attempted >= 6 and results.failed == 0


def module_draws(module, context):
    """Whether the module builds a sampler for a context at 0.05 and draws an object: found out
    here without the command line, to hold check's verdict against."""
    variables = [key for key in context.variables]
    try:
        sampler = module.create_py_sampler(
            module.build_rust_context_from_python(context),
            module.build_rust_parameter_values_from_python(ParameterValues({Variable(v): 0.05 for v in variables})))
        sampler.sample_py(1, [0] * len(variables), [None] * len(variables))
    except BaseException:   # noqa: B036 - any refusal, aborts included
        return False
    return True


@pytest.mark.parametrize("name", sorted(EXAMPLES_IN_PYTHON))
def test_cli_check_tells_whether_every_example_can_be_sampled(module, name):
    done = run_cli("check", example(name))
    assert "(primary)" in done.stdout
    assert "counting: works" in done.stdout
    if module_draws(module, load_context(example(name))):
        assert done.returncode == 0, done.stderr
        assert "which can be counted, valued and sampled" in done.stdout.splitlines()[0]
    else:   # what fails, with the module's reason and the class where it lies
        assert done.returncode == 1
        assert done.stderr.startswith("error: ") and "cannot be" in done.stderr
        assert ": fails: " in done.stdout and "it fails in class " in done.stdout


def test_cli_check_reports_the_module_errors_and_aborts(module, tmp_path):
    rejected = run_cli("check", str(write(tmp_path, '{"variables": ["z"], "classes": {"A": "X"}}')))
    assert rejected.returncode == 1
    assert rejected.stderr == "error: Failed to build Rust context: Error building specification for A: Unknown symbol X\n"
    # A class that is one atom: the module counts it, and refuses to sample it.
    atom = run_cli("check", str(write(tmp_path, '{"variables": ["z"], "classes": {"A": "z"}}')))
    assert atom.returncode == 1
    assert "counting: works: A has 0, 1, 0" in atom.stdout
    assert "sampling: fails: the module aborted: " in atom.stdout


@pytest.mark.parametrize("text, problems", [
    ('{"variables": ["z"], "atoms": 3, "classes": {}}', ["atoms: 3 is not a list", "classes: needs at least 1 key(s)"]),
    ('{"variables": ["z"], "classes": {"S": {"type": "sequence", "children": ["z"], "constraint_exact": 65537}}}',
     ["classes.S.constraint_exact: 65537 is above the greatest value, 65535"]),
    ('{"variables": ["z"], "classes": {"S": {"type": "sequence", "children": ["z"], "constraint_lower": 2.0}}}',
     ["classes.S.constraint_lower: 2.0 is not an integer or null"]),
])
def test_cli_check_applies_the_schema_first(fake_module, capsys, tmp_path, text, problems):
    assert main(["check", str(write(tmp_path, text))]) == 1
    err = capsys.readouterr().err
    assert err.startswith("error: ") and "does not follow the JSON format of specifications" in err
    assert err.splitlines()[1:] == ["  " + problem for problem in problems]
    assert fake_module.seen == []   # refused before the module saw it


# Known counting sequences of the examples (OEIS A000108, A001006, A000079; binary necklaces of
# length 1 to 4, A000031).
KNOWN_SEQUENCES = {
    "plane_trees": [0, 1, 1, 2, 5, 14, 42, 132, 429],
    "binary_trees": [1, 1, 2, 5, 14, 42, 132, 429, 1430],
    "motzkin": [0, 1, 1, 2, 4, 9, 21, 51, 127],
    "words": [1, 2, 4, 8, 16, 32, 64, 128, 256],
    "necklaces": [0, 2, 3, 4, 6, 0, 0, 0, 0],
}


def enumeration_available(module):
    context = module.build_rust_context_from_python(load_context(example("plane_trees")))
    try:
        context.py_enumerate(1)
    except BaseException as error:
        if "not yet implemented" in str(error):
            return False
        raise
    return True


@pytest.mark.parametrize("name", sorted(KNOWN_SEQUENCES))
def test_cli_count_gives_known_sequences(module, name):
    if not enumeration_available(module):
        pytest.skip("the module cannot enumerate yet")
    done = run_cli("count", example(name), "-n", "8", "--list")
    assert done.returncode == 0, done.stderr
    assert json.loads(done.stdout) == KNOWN_SEQUENCES[name]


def test_cli_count_narayana_numbers_by_leaves(module):
    if not enumeration_available(module):
        pytest.skip("the module cannot enumerate yet")
    done = run_cli("count", example("trees_by_leaves"), "-n", "7")
    assert done.returncode == 0, done.stderr
    terms = {line.split()[0]: int(line.split()[1]) for line in done.stdout.splitlines()[1:]}
    # Plane trees with n nodes and k leaves: the Narayana number N(n-1, k); the series is cut at
    # total degree n + k <= 7.
    assert terms == {"z*u": 1, "z^2*u": 1, "z^3*u": 1, "z^3*u^2": 1, "z^4*u": 1, "z^4*u^2": 3, "z^4*u^3": 1,
                     "z^5*u": 1, "z^5*u^2": 6, "z^6*u": 1}


def test_cli_count_stops_quietly_when_the_reader_stops(module):
    if not enumeration_available(module):
        pytest.skip("the module cannot enumerate yet")
    # Megabytes of output: far more than a pipe holds, so the writer meets the closed pipe.
    process = subprocess.Popen([sys.executable, "-m", "tarnix", "count", example("plane_trees"), "-n", "3000"],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
    assert process.stdout.readline().startswith(b"T: number of objects")
    process.stdout.close()
    assert process.wait(timeout=120) == 1
    assert process.stderr.read() == b""


def test_cli_sample_refuses_parameters_outside_the_domain(module):
    done = run_cli("sample", example("plane_trees"), "--param", "z=0.25")
    assert done.returncode == 1
    assert done.stderr == ("error: sampling failed: The parameters z = 0.25 lie outside the domain where the "
                           "generating functions converge\n")


def sampling_available(module):
    context = module.build_rust_context_from_python(load_context(example("plane_trees")))
    parameters = module.build_rust_parameter_values_from_python(ParameterValues({z: 0.1}))
    try:
        module.create_py_sampler(context, parameters)
    except BaseException as error:
        if "not yet implemented: sampling" in str(error):
            return False
        raise
    return True


@pytest.mark.parametrize("name, param, window, low, high", [
    ("plane_trees", "z=0.249", "10..20", 10, 20),
    ("binary_trees", "z=0.24", "z=5..", 5, None),
    ("motzkin", "0.3", "..8", 1, 8),
    ("words", "z=0.45", "6", 6, 6),
])
def test_cli_sample_prints_objects_in_the_window(module, name, param, window, low, high):
    if not sampling_available(module):
        pytest.skip("the module does not sample yet")
    arguments = ["sample", example(name), "--param", param, "--window", window, "-n", "5"]
    objects = run_cli(*arguments)
    assert objects.returncode == 0, objects.stderr
    traces = run_cli(*arguments, "--traces")
    assert traces.returncode == 0, traces.stderr
    context = load_context(example(name))
    lines = objects.stdout.splitlines()
    assert len(lines) == 5 and len(traces.stdout.splitlines()) == 5
    for line, trace in zip(lines, traces.stdout.splitlines()):
        assert line.startswith(context.primary + "(")   # nothing but objects on standard output
        # The size read off the printed text: every atom of z weight 1 is a word of its own.
        size = sum(len(re.findall(rf"\b{atom}\b", line)) for atom in ("z", "a", "b"))
        assert low <= size and (high is None or size <= high), line
        size = size_of(context, object_from_trace(context, json.loads(trace)))["z"]
        assert low <= size and (high is None or size <= high), trace


def test_cli_sample_reports_what_the_sampler_refuses(module, tmp_path):
    if not sampling_available(module):
        pytest.skip("the module does not sample yet")
    # Differences are counted but never sampled.
    spec = tmp_path / "difference.json"
    spec.write_text(json.dumps({"variables": ["z"], "classes": {"D": {"type": "difference", "children": [
        {"type": "sequence", "children": ["z"]}, "z"]}}}))
    done = run_cli("sample", str(spec), "--param", "z=0.3")
    assert done.returncode == 1
    assert done.stderr == "error: the module aborted while sampling: not implemented\n"
