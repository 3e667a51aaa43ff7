"""Objects rebuilt from sampler traces and traces computed back from objects (tarnix.objects)."""

import doctest
import itertools
import json
import random
from pathlib import Path

import pytest

import tarnix.objects
from tarnix.context import Context
from tarnix.objects import (Choice, Instance, ObjectReader, format_object, least_rotation, object_from_trace,
                            size_of, trace_from_object)
from tarnix.trace_grammar import UNORDERED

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


def bounded(kind, child, **constraint):
    return {"type": kind, "children": [child], **{"constraint_" + k: v for k, v in constraint.items()}}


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


# ---- Every number of components, and the canonical order -------------------------------------------

def part(n):
    return ["z"] * n


NEW_FORMS = {
    "partitions": spec({"P": bounded("multiset", seq("z", lower=1))}),
    "distinct_parts": spec({"D": bounded("powerset", seq("z", lower=1))}),
    "cyclic_compositions": spec({"C": bounded("cycle", seq("z", lower=1))}),
    "small_cycles": spec({"C": bounded("cycle", "z", upper=3)}),
    "at_least_two": spec({"S": seq("z", lower=2)}),
    "one_or_two": spec({"S": seq(["a", "b"], lower=1, upper=2)}, atoms=LETTERS),
    "diagonal": spec({"D": bounded("diagonal", seq("z"))}),
    "diagonal_lower": spec({"D": bounded("diagonal", "z", lower=1)}),
    "rooted_trees": spec({"R": prod("z", bounded("multiset", "R"))}),
    "pairs_of_sets": spec({"Q": bounded("powerset", ["a", "b", "c"], lower=1, upper=2)}, atoms=LETTERS),
    "bracelets": spec({"B": bounded("bracelet", ["a", "b", "c"])}, atoms=LETTERS),
    "bracelets_of_three": spec({"B": exactly("bracelet", ["a", "b", "c"], 3)}, atoms=LETTERS),
}


def rooted(*children):
    return Instance("R", ("z", list(children)))


# (spec, trace, the object built by hand, its text): the number of components comes first, itself
# (not an offset from the lower bound), then the components one by one.
NEW_FORM_TRACES = [
    ("partitions", [3, 2, 1, 3], Instance("P", [part(1), part(2), part(3)]), "P([[z], [z, z], [z, z, z]])"),
    ("partitions", [3, 3, 2, 1], Instance("P", [part(1), part(2), part(3)]), "P([[z], [z, z], [z, z, z]])"),
    ("partitions", [2, 1, 1], Instance("P", [part(1), part(1)]), "P([[z], [z]])"),
    ("partitions", [0], Instance("P", []), "P([])"),
    ("distinct_parts", [2, 3, 1], Instance("D", [part(1), part(3)]), "D([[z], [z, z, z]])"),
    ("distinct_parts", [0], Instance("D", []), "D([])"),
    ("cyclic_compositions", [3, 2, 1, 1], Instance("C", [part(1), part(1), part(2)]), "C([[z], [z], [z, z]])"),
    ("cyclic_compositions", [3, 1, 2, 1], Instance("C", [part(1), part(1), part(2)]), "C([[z], [z], [z, z]])"),
    ("cyclic_compositions", [1, 4], Instance("C", [part(4)]), "C([[z, z, z, z]])"),
    ("small_cycles", [3], Instance("C", part(3)), "C([z, z, z])"),
    ("at_least_two", [3], Instance("S", part(3)), "S([z, z, z])"),
    ("one_or_two", [2, 1, 0], Instance("S", [Choice(1, "b"), Choice(0, "a")]), "S([1:b, 0:a])"),
    ("diagonal", [2, 1, 1], Instance("D", [part(1), part(1)]), "D([[z], [z]])"),
    ("diagonal", [0], Instance("D", []), "D([])"),
    ("diagonal_lower", [3], Instance("D", part(3)), "D([z, z, z])"),
    ("rooted_trees", [2, 1, 0, 0], rooted(rooted(), rooted(rooted())), "R(z, [R(z, []), R(z, [R(z, [])])])"),
    ("rooted_trees", [2, 0, 1, 0], rooted(rooted(), rooted(rooted())), "R(z, [R(z, []), R(z, [R(z, [])])])"),
    # a, c, b turned over is b, c, a, whose rotation a, b, c is the least of all six.
    ("bracelets", [3, 0, 2, 1], Instance("B", [Choice(0, "a"), Choice(1, "b"), Choice(2, "c")]), "B([0:a, 1:b, 2:c])"),
    ("bracelets", [4, 1, 0, 0, 2], Instance("B", [Choice(0, "a"), Choice(0, "a"), Choice(1, "b"), Choice(2, "c")]),
     "B([0:a, 0:a, 1:b, 2:c])"),
    ("bracelets", [4, 0, 2, 0, 1], Instance("B", [Choice(0, "a"), Choice(1, "b"), Choice(0, "a"), Choice(2, "c")]),
     "B([0:a, 1:b, 0:a, 2:c])"),
    ("bracelets_of_three", [2, 1, 0], Instance("B", [Choice(0, "a"), Choice(1, "b"), Choice(2, "c")]),
     "B([0:a, 1:b, 2:c])"),
]


@pytest.mark.parametrize("name, trace, obj, text", NEW_FORM_TRACES,
                         ids=[f"{case[0]}-{case[1]}" for case in NEW_FORM_TRACES])
def test_traces_of_every_number_of_components(name, trace, obj, text):
    context = NEW_FORMS[name]
    rebuilt = object_from_trace(context, trace)
    assert rebuilt == obj
    assert format_object(rebuilt) == text
    assert object_from_trace(context, trace_from_object(context, obj)) == obj


@pytest.mark.parametrize("name, trace, message", [
    ("small_cycles", [0], "trace position 0 holds 0, but the cycle in class C needs a number of components of 1 to 3"),
    ("small_cycles", [4], "needs a number of components of 1 to 3"),
    ("at_least_two", [1], "the sequence in class S needs a number of components of 2 or more"),
    ("one_or_two", [3, 0, 0, 0], "the sequence in class S needs a number of components of 1 to 2"),
    ("diagonal_lower", [0], "the diagonal in class D needs a number of components of 1 or more"),
    ("bracelets", [0], "trace position 0 holds 0, but the bracelet in class B needs a number of components of 1 or more"),
    ("diagonal", [2, 1, 2, 0, 0], "the components of a diagonal in class D differ"),
    ("distinct_parts", [2, 2, 2], "the components of a power set in class D are not all different"),
    ("pairs_of_sets", [2, 1, 1], "the components of a power set in class Q are not all different"),
    ("partitions", [1, 0], "the sequence in class P needs a number of components of 1 or more"),
])
def test_numbers_of_components_out_of_their_constraint(name, trace, message):
    with pytest.raises(ValueError) as raised:
        object_from_trace(NEW_FORMS[name], trace)
    assert message in str(raised.value)


@pytest.mark.parametrize("name, obj, message", [
    ("small_cycles", Instance("C", []), "expected a list of 1 to 3 (a cycle) in class C, found a list of 0"),
    ("distinct_parts", Instance("D", [part(2), part(2)]), "the components of a power set in class D are not all"),
])
def test_objects_out_of_their_constraint(name, obj, message):
    with pytest.raises(ValueError) as raised:
        trace_from_object(NEW_FORMS[name], obj)
    assert message in str(raised.value)


def test_every_order_of_a_multiset_and_every_rotation_of_a_cycle_give_one_object():
    necklaces = spec({"N": exactly("cycle", ["a", "b"], 6)}, atoms=LETTERS)
    beads = [0, 0, 1, 0, 1, 1]
    rotations = {format_object(object_from_trace(necklaces, beads[i:] + beads[:i])) for i in range(6)}
    assert len(rotations) == 1
    mirrored = format_object(object_from_trace(necklaces, beads[::-1]))
    assert mirrored not in rotations   # a cycle keeps its direction: 001011 read backwards is another necklace
    # The parts of a partition of 1 + 1 + 2 + 3, in every order of drawing.
    orders = {format_object(object_from_trace(NEW_FORMS["partitions"], [4] + list(parts)))
              for parts in itertools.permutations([1, 1, 2, 3])}
    assert orders == {"P([[z], [z], [z, z], [z, z, z]])"}
    # Rooted trees whose subtrees come in every order at two levels.
    trees = {format_object(object_from_trace(NEW_FORMS["rooted_trees"], trace))
             for trace in ([3, 2, 0, 0, 1, 0, 0], [3, 0, 2, 0, 0, 1, 0], [3, 1, 0, 2, 0, 0, 0], [3, 0, 1, 0, 2, 0, 0])}
    assert len(trees) == 1


def test_the_least_rotation_against_every_rotation():
    rng = random.Random("rotations")
    for length in list(range(1, 40)) * 20:
        sequence = [rng.randrange(3) for _ in range(length)]
        expected = min(sequence[i:] + sequence[:i] for i in range(length))
        start = least_rotation(sequence)
        assert sequence[start:] + sequence[:start] == expected, sequence


ORDERED = {
    "rooted_trees": NEW_FORMS["rooted_trees"],
    "letters": spec({"M": bounded("multiset", ["a", "b"])}, atoms=LETTERS),
    "words": spec({"M": bounded("multiset", seq(["a", "b"], lower=1))}, atoms=LETTERS),
    "necklaces": spec({"N": bounded("cycle", ["a", "b"])}, atoms=LETTERS),
    "sets_of_words": spec({"S": bounded("powerset", seq(["a", "b"], lower=1))}, atoms=LETTERS),
    "bracelets": spec({"B": bounded("bracelet", ["a", "b"])}, atoms=LETTERS),
}

# (spec, traces of one object drawn in different orders, its text): fewer atoms first, then the
# first difference read as written decides: the smaller choice, or the shorter list, first.
CANONICAL_ORDERS = [
    ("rooted_trees", [[3, 0, 1, 0, 2, 0, 0], [3, 2, 0, 0, 0, 1, 0]],
     "R(z, [R(z, []), R(z, [R(z, [])]), R(z, [R(z, []), R(z, [])])])"),
    # Three nodes each: the path's list of one child comes before the cherry's list of two.
    ("rooted_trees", [[2, 1, 1, 0, 2, 0, 0], [2, 2, 0, 0, 1, 1, 0]],
     "R(z, [R(z, [R(z, [R(z, [])])]), R(z, [R(z, []), R(z, [])])])"),
    ("letters", [[3, 1, 0, 1], [3, 1, 1, 0]], "M([0:a, 1:b, 1:b])"),
    # Equal lengths and first letters: the second letter decides.
    ("words", [[2, 2, 0, 1, 2, 0, 0], [2, 2, 0, 0, 2, 0, 1]], "M([[0:a, 0:a], [0:a, 1:b]])"),
    ("necklaces", [[3, 1, 0, 0], [3, 0, 1, 0], [3, 0, 0, 1]], "N([0:a, 0:a, 1:b])"),
    ("necklaces", [[4, 1, 0, 1, 0], [4, 0, 1, 0, 1]], "N([0:a, 1:b, 0:a, 1:b])"),
    ("sets_of_words", [[3, 1, 1, 2, 0, 1, 1, 0], [3, 2, 0, 1, 1, 0, 1, 1]], "S([[0:a], [1:b], [0:a, 1:b]])"),
    # a a b a b b: its least rotation starts a a b; turned over (b b a b a a) it starts a a b b.
    ("bracelets", [[6, 0, 0, 1, 0, 1, 1], [6, 1, 1, 0, 1, 0, 0], [6, 0, 1, 1, 0, 0, 1]], "B([0:a, 0:a, 1:b, 0:a, 1:b, 1:b])"),
    ("bracelets", [[5, 0, 1, 1, 0, 1], [5, 1, 0, 1, 1, 0]], "B([0:a, 1:b, 0:a, 1:b, 1:b])"),
]


@pytest.mark.parametrize("name, traces, text", CANONICAL_ORDERS, ids=[f"{c[0]}-{c[1][0]}" for c in CANONICAL_ORDERS])
def test_the_canonical_order_of_unordered_components(name, traces, text):
    reader = ObjectReader(ORDERED[name])
    assert [format_object(reader.rebuild(trace)) for trace in traces] == [text] * len(traces)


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
    ({"N": {"type": "cycle", "children": ["z"], "constraint_lower": 3, "constraint_upper": 2}},
     "a cycle in class N has a lower bound above its upper bound: Cycle(z, lower=3, upper=2)"),
    ({"S": seq("z", exact=2, upper=3)}, "a sequence in class S has an exact count and a bound"),
    ({"S": {"type": "Stack", "children": ["z"]}}, "the sampler draws no objects from the constructor type 'Stack'"),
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
    branch 0 and the least number of components (which end every test specification).

    canonical(obj) writes an object with the components of its multisets and power sets sorted
    and its cycles at their least rotation, by recursion over the definitions: two objects are
    equal as unordered objects when their canonical texts are."""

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
        if exact is not None:
            length = exact
        else:
            lower = max(value.get("constraint_lower", 0), 1 if kind == "cycle" else 0)
            upper = value.get("constraint_upper", lower + 3)
            length = lower if deep else self.rng.randint(lower, upper)
        child = value["children"][0]
        if kind == "diagonal":
            parts = [self.node(child, depth + 1)] * length
        elif kind == "powerset":   # distinct components: draws that repeat one are drawn again
            parts, seen = [], set()
            for attempt in itertools.count():
                if len(parts) == length:
                    break
                if attempt == 100 * length:
                    raise TooFewDistinctObjects(f"no {length} different components drawn for a power set")
                part = self.node(child, depth + 1)
                if self.canonical(child, part[0]) not in seen:
                    seen.add(self.canonical(child, part[0]))
                    parts.append(part)
        else:
            parts = [self.node(child, depth + 1) for _ in range(length)]
        trace = ([] if exact is not None else [length]) + sum((p[1] for p in parts), [])
        return [p[0] for p in parts], trace, add_sizes(parts)

    def canonical(self, value, obj):
        if isinstance(value, str):
            if value in self.atoms:
                return value
            return f"{value}({self.canonical(self.document['classes'][value], obj.content)})"
        if isinstance(value, list) and len(value) == 1:
            return self.canonical(value[0], obj)
        if isinstance(value, list) or value["type"].lower() == "union":
            children = value if isinstance(value, list) else value["children"]
            return f"{obj.index}:{self.canonical(children[obj.index], obj.value)}"
        kind = value["type"].lower()
        if kind == "product":
            return "(" + ", ".join(self.canonical(c, o) for c, o in zip(value["children"], obj)) + ")"
        parts = [self.canonical(value["children"][0], component) for component in obj]
        if kind in ("multiset", "powerset"):
            parts.sort()
        elif kind == "cycle" and parts:
            parts = min(parts[i:] + parts[:i] for i in range(len(parts)))
        return "[" + ", ".join(parts) + "]"

    def canonical_object(self, obj):
        return self.canonical(next(iter(self.document["classes"])), obj)


class TooFewDistinctObjects(Exception):
    """A power set's child gave too few different objects for the number of components drawn."""


def add_sizes(parts):
    total = {}
    for _, _, size in parts:
        for variable, weight in size.items():
            total[variable] = total.get(variable, 0) + weight
    return total


# Everything at once: two variables, weights above 1, every constructor and constraint, classes
# referring to each other.
ZOO = spec({
    "Z": prod("x", "T", ["a", "F", seq("N")], exactly("diagonal", "W", 3), "P"),
    "T": ["a", prod("z", exactly("multiset", "T", 2)), prod("u", exactly("cycle", "T", 3))],
    "F": [seq(["a", "b", "c", "d"]), prod(seq(seq("a")), "x", exactly("sequence", "F", 2))],
    "N": exactly("cycle", ["a", "b"], 3),
    "W": seq(["c", prod("d", "W")]),
    "P": prod(bounded("multiset", "T", upper=3), bounded("cycle", ["a", "b", "T"]),
              bounded("powerset", ["a", "b", "c", "T"], upper=2), bounded("diagonal", ["a", "b"], lower=1),
              bounded("diagonal", "a"), seq("b", lower=2), seq("c", upper=1), seq(["a", "T"], lower=1, upper=2),
              bounded("multiset", ["a", "b"], lower=2, upper=2)),
}, variables=("z", "u"), atoms=[("a", {"z": 1}), ("b", {"z": 2}), ("c", {"u": 1}), ("d", {"z": 1, "u": "2"}),
                                ("x", {})])

RANDOM_SPECS = ["plane", "binary", "motzkin", "words", "two_unions", "mset_trees", "necklaces3", "diagonal",
                "nested_seqs", "one_child_union", "mutual", "zoo"]


@pytest.mark.parametrize("name", RANDOM_SPECS)
def test_random_traces_give_the_objects_drawn_and_back(name):
    context = ZOO if name == "zoo" else SPECS[name]
    rng = random.Random(f"objects-{name}")
    variables = context.variables
    reader = ObjectReader(context)
    for _ in range(300):
        drawn = RandomObjects(context, rng)
        obj, trace, size = drawn.draw()
        rebuilt = reader.rebuild(trace)
        # The same object, up to the order of unordered components; put in the canonical order.
        assert drawn.canonical_object(rebuilt) == drawn.canonical_object(obj), trace
        assert object_from_trace(context, trace_from_object(context, obj)) == rebuilt, format_object(obj)
        again = trace_from_object(context, rebuilt)
        assert len(again) == len(trace) and reader.rebuild(again) == rebuilt
        if not any(kind in json.dumps(context.document) for kind in UNORDERED):
            assert rebuilt == obj and again == trace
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
        assert object_from_trace(context, trace_from_object(context, obj)) == obj
        size = size_of(context, obj)["z"]
        assert window[0] <= size and (window[1] is None or size <= window[1]), format_object(obj)
    if name == "two_unions":
        assert all(len(trace) == 2 for trace in traces)
    if name == "necklaces3":
        assert all(len(trace) == 3 for trace in traces)


def test_the_unordered_binary_trees_with_seven_leaves_print_as_eleven_texts():
    # Wedderburn-Etherington: 11 unordered binary trees with 7 leaves. The sampler draws the two
    # halves of a node in either order, so the traces of one tree differ; the texts do not.
    context = spec({"W": ["z", exactly("multiset", "W", 2)]})
    sampler = sampler_or_skip(context, z=0.4)
    sampler.seed(11)
    traces = sampler.sample_py(11_000, [7], [7])
    reader = ObjectReader(context)
    texts = {format_object(reader.rebuild(trace)) for trace in traces}
    assert len(texts) == 11
    assert len({tuple(trace) for trace in traces}) > 11
