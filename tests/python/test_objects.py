"""Objects rebuilt from sampler traces and traces computed back from objects (tarnix.objects)."""

import doctest
import random
from pathlib import Path

import pytest

import tarnix.objects
from tarnix.context import Context
from tarnix.objects import Choice, Instance, format_object, object_from_trace, size_of, trace_from_object

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"


def example(name):
    return Context.from_json(EXAMPLES / (name + ".json"))


def spec(classes, variables=("z",), atoms=()):
    """A context from class definitions in the JSON form; atoms as (key, {variable: weight})."""
    return Context({"variables": list(variables), "atoms": [{"key": k, "size": s} for k, s in atoms],
                    "classes": classes})


def seq(child, **constraint):
    return {"type": "sequence", "children": [child], **{"constraint_" + k: v for k, v in constraint.items()}}


def prod(*children):
    return {"type": "product", "children": list(children)}


def exactly(kind, child, count):
    return {"type": kind, "children": [child], "constraint_exact": count}


LETTERS = [(key, {"z": 1}) for key in "abcd"]
SPECS = {
    "plane": example("plane_trees"),
    "binary": example("binary_trees"),
    "motzkin": example("motzkin"),
    "words": example("words"),
    # The sampler's example: the trace holds the choice in the second union first.
    "two_unions": spec({"P": prod(["a", "b"], ["c", "d"])}, atoms=LETTERS),
    # Unordered binary trees with MSET(2), and necklaces of three beads.
    "mset_trees": spec({"W": ["z", prod("z", exactly("multiset", "W", 2))]}),
    "necklaces3": spec({"N": exactly("cycle", ["a", "b"], 3)}, atoms=LETTERS),
    "diagonal": spec({"D": exactly("diagonal", "W", 2), "W": seq(["a", "b"])}, atoms=LETTERS),
    "nested_seqs": spec({"S": seq(prod("a", seq(["a", "b"])))}, atoms=LETTERS),
    "triples": spec({"R": exactly("Sequence", ["a", "b"], 3)}, atoms=LETTERS),
    # A union written as an object with one child still makes a choice; a list of one does not.
    "one_child_union": spec({"U": prod({"type": "UNION", "children": ["z"]}, ["a"])}, atoms=LETTERS),
    "same_branches": spec({"A": ["a", "a"]}, atoms=LETTERS),
    "mutual": spec({"E": ["z", prod("z", "O")], "O": prod("z", "E")}),
    "class_named_like_atom": spec({"z": prod("z", seq("z"))}),
}

# (spec, trace, the object's text, its size in z)
ROUND_TRIPS = [
    ("plane", [0], "T(z, [])", 1),
    ("plane", [2, 1, 0, 0], "T(z, [T(z, [T(z, [])]), T(z, [])])", 4),
    ("binary", [0], "B(0:leaf)", 0),
    ("binary", [1, 1, 0, 0, 0], "B(1:(z, B(0:leaf), B(1:(z, B(0:leaf), B(0:leaf)))))", 2),
    ("binary", [1, 0, 1, 0, 0], "B(1:(z, B(1:(z, B(0:leaf), B(0:leaf))), B(0:leaf)))", 2),
    ("motzkin", [2, 0, 1, 0], "M(z, 2:(M(z, 1:M(z, 0:nothing)), M(z, 0:nothing)))", 4),
    ("words", [0], "W([])", 0),
    ("words", [3, 0, 1, 1], "W([0:a, 1:b, 1:b])", 3),
    ("two_unions", [1, 0], "P(0:a, 1:d)", 2),
    ("two_unions", [0, 1], "P(1:b, 0:c)", 2),
    ("mset_trees", [1, 0, 1, 0, 0], "W(1:(z, [W(0:z), W(1:(z, [W(0:z), W(0:z)]))]))", 5),
    ("necklaces3", [0, 1, 1], "N([0:a, 1:b, 1:b])", 3),
    ("diagonal", [2, 0, 1, 2, 0, 1], "D([W([0:a, 1:b]), W([0:a, 1:b])])", 4),
    ("diagonal", [0, 0], "D([W([]), W([])])", 0),
    ("nested_seqs", [3, 1, 1, 0, 2, 0, 0], "S([(a, [1:b]), (a, []), (a, [0:a, 0:a])])", 6),
    ("triples", [1, 0, 1], "R([1:b, 0:a, 1:b])", 3),
    ("one_child_union", [0], "U(0:z, a)", 2),
    ("same_branches", [1], "A(1:a)", 1),
    ("mutual", [1, 1, 0], "E(1:(z, O(z, E(1:(z, O(z, E(0:z)))))))", 5),
    ("class_named_like_atom", [2], "z(z, [z, z])", 3),
]


@pytest.mark.parametrize("name, trace, text, size", ROUND_TRIPS, ids=[f"{c[0]}-{c[1]}" for c in ROUND_TRIPS])
def test_hand_written_traces_give_their_objects_and_back(name, trace, text, size):
    context = SPECS[name]
    obj = object_from_trace(context, trace)
    assert format_object(obj) == text
    assert trace_from_object(context, obj) == trace
    assert size_of(context, obj) == {"z": size}


def test_the_object_form():
    obj = object_from_trace(SPECS["plane"], [2, 1, 0, 0])
    leaf = Instance("T", ("z", []))
    assert obj == Instance("T", ("z", [Instance("T", ("z", [leaf])), leaf]))
    assert obj != Instance("T", ("z", [leaf, Instance("T", ("z", [leaf]))]))
    assert object_from_trace(SPECS["two_unions"], [1, 0]) == Instance("P", (Choice(0, "a"), Choice(1, "d")))
    # Branches that give the same object stay apart.
    assert object_from_trace(SPECS["same_branches"], [0]) != object_from_trace(SPECS["same_branches"], [1])
    assert repr(obj.content[1][1]) == "Instance('T', ('z', []))"
    assert eval(repr(obj)) == obj


def test_the_module_docstring_example_runs():
    results = doctest.testmod(tarnix.objects, report=False)
    assert results.attempted >= 5 and results.failed == 0


@pytest.mark.parametrize("obj, text", [
    (Instance("T", ("z", [])), "T(z, [])"),
    (Instance("T", ("z",)), "T((z,))"),              # a product of one child keeps its tuple
    (Instance("T", "z"), "T(z)"),
    (Instance("T", Choice(3, ())), "T(3:())"),
    (Instance("a b", Choice(0, "x\"y")), '"a b"(0:"x\\"y")'),
    ([("a", "b"), []], "[(a, b), []]"),
])
def test_format_object(obj, text):
    assert format_object(obj) == text


# ---- Errors ------------------------------------------------------------------------------------

@pytest.mark.parametrize("name, trace, message", [
    ("plane", [], "the trace is too short: it ends after 0 entries, but the sequence in class T needs "
                  "a length of 0 or more at position 0"),
    ("plane", [1], "too short: it ends after 1 entries"),
    ("plane", [0, 0], "the trace is too long: the object ends after 1 entries, but the trace has 2 (the rest starts [0])"),
    ("binary", [2], "trace position 0 holds 2, but the union in class B needs a choice from 0 to 1"),
    ("binary", [1, 0], "too short: it ends after 2 entries, but the union in class B needs a choice from 0 "
                       "to 1 at position 2"),
    ("motzkin", [2, 0, 3], "trace position 2 holds 3, but the union in class M needs a choice from 0 to 2"),
    ("plane", [-1], "trace position 0 holds -1, but the sequence in class T needs a length of 0 or more"),
    ("plane", [True], "trace position 0 holds True"),
    ("plane", ["0"], "trace position 0 holds '0'"),
    ("diagonal", [1, 0, 1, 1], "the components of a diagonal in class D differ (trace positions 0 and 2)"),
])
def test_traces_that_do_not_fit(name, trace, message):
    with pytest.raises(ValueError) as raised:
        object_from_trace(SPECS[name], trace)
    assert message in str(raised.value)


@pytest.mark.parametrize("classes, message", [
    ({}, "the specification has no classes"),
    ({"N": {"type": "cycle", "children": ["z"], "constraint_lower": 1}},
     "the sampler draws a cycle only with an exact count: Cycle(z, lower=1) (in class N)"),
    ({"N": {"type": "multiset", "children": ["z"]}}, "the sampler draws a multiset only with an exact count"),
    ({"S": seq("z", lower=1)}, "the sampler draws a sequence without constraint or with an exact count"),
    ({"S": seq("z", exact=2, upper=3)}, "a sequence in class S has an exact count and a bound"),
    ({"D": {"type": "difference", "children": ["z", "z"]}}, "the sampler draws no objects from a difference"),
    ({"A": prod("z", "X")}, "unknown symbol 'X' in class A"),
    ({"A": []}, "an empty union in class A has no objects"),
    ({"A": prod("z", "A")}, "class A contains itself without any choice in between (at trace position 0)"),
    ({"A": "B", "B": "A"}, "contains itself without any choice"),
])
def test_specifications_the_sampler_refuses(classes, message):
    with pytest.raises(ValueError) as raised:
        object_from_trace(spec(classes), [])
    assert message in str(raised.value)


def test_refused_parts_that_the_trace_does_not_reach_are_fine():
    context = spec({"A": ["z", {"type": "difference", "children": ["z", "z"]}]})
    assert format_object(object_from_trace(context, [0])) == "A(0:z)"
    with pytest.raises(ValueError, match="difference"):
        object_from_trace(context, [1])


@pytest.mark.parametrize("name, obj, message", [
    ("plane", Instance("B", ("z", [])), "expected an object of class 'T' in class T, found an object of class 'B'"),
    ("plane", Instance("T", ("y", [])), "expected the atom 'z' in class T, found 'y'"),
    ("plane", Instance("T", ["z", []]), "expected a tuple of 2 (a product) in class T, found a list of 2"),
    ("plane", Instance("T", ("z", ())), "expected a list (a sequence) in class T, found a tuple of 0"),
    ("binary", Instance("B", Choice(2, "leaf")), "expected a Choice with an index from 0 to 1 in class B, found Choice(2, ...)"),
    ("binary", Instance("B", Choice(True, "leaf")), "found Choice(True, ...)"),
    ("binary", Instance("B", "leaf"), "expected a Choice with an index from 0 to 1 in class B, found 'leaf'"),
    ("triples", Instance("R", [Choice(0, "a")]), "expected a list of 3 (a sequence of exactly 3) in class R"),
    ("diagonal", Instance("D", [Instance("W", []), Instance("W", [Choice(0, "a")])]),
     "the components of a diagonal in class D differ (trace positions 0 and 1)"),
])
def test_objects_that_do_not_fit(name, obj, message):
    with pytest.raises(ValueError) as raised:
        trace_from_object(SPECS[name], obj)
    assert message in str(raised.value)


def test_size_of_reads_atom_weights_as_the_module_does():
    context = spec({"P": prod("a", "b", "z", "u")}, variables=("z", "u"),
                   atoms=[("a", {"z": 2, "u": "+3"}), ("b", {"u": 2**32 - 1, "w": 9}), ("u", {"z": 1})])
    obj = object_from_trace(context, [])
    assert format_object(obj) == "P(a, b, z, u)"
    # "u" is declared with z-weight 1 and replaces the implicit atom.
    assert size_of(context, obj) == {"z": 2 + 1 + 1, "u": 3 + 2**32 - 1}
    for weight in (1.5, 2**32):
        bad = spec({"A": "a"}, atoms=[("a", {"z": weight})])
        with pytest.raises(ValueError, match=f"the atom 'a' has a weight the module refuses for z: {weight}"):
            size_of(bad, object_from_trace(bad, []))
    with pytest.raises(ValueError, match="'q' is not an atom"):
        size_of(SPECS["plane"], Instance("T", ("q", [])))


# ---- Deep objects --------------------------------------------------------------------------------

DEPTH = 100_000


@pytest.mark.parametrize("name, trace, text_start, size", [
    ("plane", [1] * DEPTH + [0], "T(z, [T(z, [T(z, [", DEPTH + 1),                      # a path
    ("binary", [1, 0] * DEPTH + [0], "B(1:(z, B(1:(z, B(1:(z, B(1:(z, ", DEPTH),           # a comb
    ("mutual", [1] * (DEPTH // 2) + [0], "E(1:(z, O(z, E(1:(z, O(z, E(1:(z, O(z, E(", DEPTH + 1),
])
def test_deep_objects_need_no_recursion(name, trace, text_start, size):
    context = SPECS[name]
    obj = object_from_trace(context, trace)
    assert trace_from_object(context, obj) == trace
    text = format_object(obj)
    assert text.startswith(text_start) and text.count("(") == text.count(")")
    assert obj == object_from_trace(context, trace)
    assert repr(obj).startswith("Instance(")
    assert size_of(context, obj) == {"z": size}


# ---- Random traces -------------------------------------------------------------------------------

class RandomObjects:
    """Draws random objects with their traces and sizes straight from the JSON definitions, written
    apart from tarnix.objects: recursion, choices by the random generator, and after a depth cap
    branch 0 and length 0 (which end every test specification)."""

    def __init__(self, context, rng, depth_cap=6):
        self.document = context.document
        self.atoms = {a["key"]: {v: int(w) for v, w in a["size"].items()} for a in self.document.get("atoms", [])}
        for variable in self.document["variables"]:
            self.atoms.setdefault(variable, {variable: 1})
        self.rng, self.depth_cap = rng, depth_cap

    def draw(self):
        return self.instance(next(iter(self.document["classes"])), 0)

    def instance(self, name, depth):
        obj, trace, size = self.node(self.document["classes"][name], depth + 1)
        return Instance(name, obj), trace, size

    def node(self, value, depth):
        """(object, trace, {variable: size})."""
        deep = depth > self.depth_cap
        if isinstance(value, str):
            if value in self.atoms:
                return value, [], dict(self.atoms[value])
            return self.instance(value, depth)
        if isinstance(value, list) and len(value) == 1:
            return self.node(value[0], depth)
        if isinstance(value, list) or value["type"].lower() == "union":
            children = value if isinstance(value, list) else value["children"]
            index = 0 if deep else self.rng.randrange(len(children))
            obj, trace, size = self.node(children[index], depth + 1)
            return Choice(index, obj), [index] + trace, size
        kind = value["type"].lower()
        if kind == "product":
            parts = [self.node(child, depth + 1) for child in value["children"]]
            # The sampler walks the last child first.
            return tuple(p[0] for p in parts), sum((p[1] for p in reversed(parts)), []), add_sizes(parts)
        exact = value.get("constraint_exact")
        length = exact if exact is not None else (0 if deep else self.rng.randrange(4))
        if kind == "diagonal":
            parts = [self.node(value["children"][0], depth + 1)] * length
        else:
            parts = [self.node(value["children"][0], depth + 1) for _ in range(length)]
        trace = ([] if exact is not None else [length]) + sum((p[1] for p in parts), [])
        return [p[0] for p in parts], trace, add_sizes(parts)


def add_sizes(parts):
    total = {}
    for _, _, size in parts:
        for variable, weight in size.items():
            total[variable] = total.get(variable, 0) + weight
    return total


# Everything at once: two variables, weights above 1, every constructor the sampler draws,
# classes referring to each other.
ZOO = spec({
    "Z": prod("x", "T", ["a", "F", seq("N")], exactly("diagonal", "W", 3)),
    "T": ["a", prod("z", exactly("multiset", "T", 2)), prod("u", exactly("cycle", "T", 3))],
    "F": [seq(["a", "b", "c", "d"]), prod(seq(seq("a")), "x", exactly("sequence", "F", 2))],
    "N": exactly("cycle", ["a", "b"], 3),
    "W": seq(["c", prod("d", "W")]),
}, variables=("z", "u"), atoms=[("a", {"z": 1}), ("b", {"z": 2}), ("c", {"u": 1}), ("d", {"z": 1, "u": "2"}),
                                ("x", {})])

RANDOM_SPECS = ["plane", "binary", "motzkin", "words", "two_unions", "mset_trees", "necklaces3", "diagonal",
                "nested_seqs", "one_child_union", "mutual", "zoo"]


@pytest.mark.parametrize("name", RANDOM_SPECS)
def test_random_traces_give_the_objects_drawn_and_back(name):
    context = ZOO if name == "zoo" else SPECS[name]
    rng = random.Random(f"objects-{name}")
    variables = context.variables
    for _ in range(300):
        obj, trace, size = RandomObjects(context, rng).draw()
        rebuilt = object_from_trace(context, trace)
        assert rebuilt == obj, (trace, format_object(obj), format_object(rebuilt))
        assert trace_from_object(context, obj) == trace, format_object(obj)
        assert size_of(context, obj) == {v: size.get(v, 0) for v in variables}
        if trace:   # one entry more or less never fits
            with pytest.raises(ValueError, match="too short"):
                object_from_trace(context, trace[:-1])
        with pytest.raises(ValueError, match="too long"):
            object_from_trace(context, trace + [0])


def test_the_zoo_draws_varied_objects():
    # Guards the random test against a generator that stops early: the objects differ and grow.
    rng = random.Random("zoo-variety")
    traces = [RandomObjects(ZOO, rng).draw()[1] for _ in range(100)]
    assert len({tuple(t) for t in traces}) > 70
    assert max(len(t) for t in traces) > 30


# ---- Against the sampler (runs once the module samples) -------------------------------------------

def sampler_or_skip(context, **values):
    tarnix_rust = pytest.importorskip("tarnix_rust")
    from tarnix.parameter_values import ParameterValues
    from tarnix.symbol import Variable
    rust_context = tarnix_rust.build_rust_context_from_python(context)
    parameters = tarnix_rust.build_rust_parameter_values_from_python(
        ParameterValues({Variable(key): value for key, value in values.items()}))
    try:
        return tarnix_rust.create_py_sampler(rust_context, parameters)
    except BaseException as error:
        if "not yet implemented: sampling" in str(error):
            pytest.skip("the module does not sample yet")
        raise


# (spec, parameters, window on z)
SAMPLED = [
    ("plane", {"z": 0.24}, (5, 30)),
    ("binary", {"z": 0.24}, (3, 20)),
    ("motzkin", {"z": 0.3}, (4, 25)),
    ("words", {"z": 0.45}, (6, 6)),
    ("two_unions", {"z": 0.7}, (0, None)),
    ("mset_trees", {"z": 0.35}, (5, 15)),
    ("necklaces3", {"z": 0.4}, (0, None)),
    ("diagonal", {"z": 0.3}, (2, 10)),
    ("nested_seqs", {"z": 0.3}, (1, 12)),
]


@pytest.mark.parametrize("name, values, window", SAMPLED, ids=[case[0] for case in SAMPLED])
def test_sampled_traces_give_objects_in_the_window(name, values, window):
    context = SPECS[name]
    sampler = sampler_or_skip(context, **values)
    traces = sampler.sample_py(20, [window[0]], [window[1]])
    assert len(traces) == 20
    for trace in traces:
        obj = object_from_trace(context, trace)   # also checks that diagonal components are equal
        assert trace_from_object(context, obj) == trace
        size = size_of(context, obj)["z"]
        assert window[0] <= size and (window[1] is None or size <= window[1]), format_object(obj)
    if name == "two_unions":
        assert all(len(trace) == 2 for trace in traces)
    if name == "necklaces3":
        assert all(len(trace) == 3 for trace in traces)
