"""The module's object writer (tarnix_rust.write_objects) against the stand-in's Python writer
(tarnix.objects with format_object and object_to_json): the same text for every trace, the same
message for every trace that does not fit."""

import itertools
import json
import random

import pytest

from tarnix.context import Context
from tarnix.object_output import object_from_json, object_to_json
from tarnix.objects import ObjectReader, format_object
from tarnix.parameter_values import ParameterValues
from tarnix.symbol import Variable
from test_objects import NEW_FORMS, ORDERED, SPECS, RandomObjects, TooFewDistinctObjects, bounded, exactly, prod, seq, spec

tarnix_rust = pytest.importorskip("tarnix_rust")

FORMATS = ("text", "json")


class PythonWriter:
    """The reference: the stand-in's reader and writers."""

    def __init__(self, context):
        self.reader = ObjectReader(context)

    def write(self, trace, form):
        obj = self.reader.rebuild(trace)
        return format_object(obj) if form == "text" else object_to_json(obj)


def native(context):
    return tarnix_rust.build_rust_context_from_python(context)


def outcome(write):
    """The text written, or ("ValueError", message)."""
    try:
        return write()
    except ValueError as error:
        return ("ValueError", str(error))


def native_outcome(rust_context, trace, form):
    result = outcome(lambda: tarnix_rust.write_objects(rust_context, [trace], form)[0])
    if isinstance(result, tuple):   # the module names the trace in its list
        assert result[1].startswith("trace 0: "), result
        return ("ValueError", result[1][len("trace 0: "):])
    return result


def assert_same_writing(context, traces):
    """Both writers give the same text, or the same message, for every trace in both forms; the
    lines of the traces that fit are those of write_lines."""
    rust_context, python = native(context), PythonWriter(context)
    for form in FORMATS:
        lines = []
        for trace in traces:
            expected = outcome(lambda: python.write(trace, form))
            assert native_outcome(rust_context, trace, form) == expected, (form, trace)
            if not isinstance(expected, tuple):
                lines.append((trace, expected))
        assert tarnix_rust.write_lines(rust_context, [trace for trace, _ in lines], form) == \
            "".join(text + "\n" for _, text in lines).encode()


# ---- Random specifications -------------------------------------------------------------------

ATOM_KEYS = ["a", "b", "z", "x y", "\u00e9", 'q"uote', "1"]
CLASS_NAMES = ["A", "B", "C", "Class D", "\u03a9"]
COLLECTIONS = ["sequence", "multiset", "cycle", "powerset", "diagonal"]


def random_document(rng):
    """A document of one to three classes over every constructor and constraint form, with names
    that need quoting. A class is referred to only where a walk capped by RandomObjects (branch 0,
    the least number of components) never goes, so that every random object is finite."""
    names = rng.sample(CLASS_NAMES, rng.randint(1, 3))
    atoms = [{"key": key, "size": {} if key == "1" else {"z": 1}} for key in ATOM_KEYS if key != "z"]

    def node(depth, guarded):
        if depth >= 3 or rng.random() < 0.3:
            if guarded and rng.random() < 0.5:
                return rng.choice(names)
            return rng.choice(ATOM_KEYS)
        kind = rng.choice(["union", "product"] + COLLECTIONS)
        if kind == "union":
            children = [node(depth + 1, guarded)] + [node(depth + 1, True) for _ in range(rng.randint(0, 2))]
            if len(children) > 1 and rng.random() < 0.7:
                return children   # a JSON array: a union (of one element: the element itself)
            return {"type": rng.choice(["union", "Union"]), "children": children}
        if kind == "product":
            return {"type": "product", "children": [node(depth + 1, guarded) for _ in range(rng.randint(1, 3))]}
        form = rng.choice(["none", "lower", "upper", "range", "exact"])
        lower = rng.randint(0, 2)
        constraint = {"none": {}, "lower": {"constraint_lower": lower},
                      "upper": {"constraint_upper": rng.randint(1, 3)},
                      "range": {"constraint_lower": lower,
                                "constraint_upper": max(lower + rng.randint(0, 2), kind == "cycle")},
                      "exact": {"constraint_exact": rng.randint(0, 3)}}[form]
        least = constraint.get("constraint_exact", constraint.get("constraint_lower", 0))
        if kind == "cycle" and form != "exact":
            least = max(least, 1)
        return {"type": kind, "children": [node(depth + 1, guarded or least == 0)], **constraint}

    classes = {name: node(0, False) for name in names}
    return {"variables": ["z"], "atoms": atoms, "classes": classes}


def accepted_random_contexts(seed, count):
    """Random documents that the module builds (it refuses, for one, collections without an upper
    count over a child with an object of size 0)."""
    rng = random.Random(seed)
    contexts = []
    while len(contexts) < count:
        context = Context(random_document(rng))
        try:
            native(context)
        except ValueError:
            continue
        contexts.append(context)
    return contexts


def random_traces(context, rng, amount):
    traces = []
    for _ in range(amount):
        try:
            traces.append(RandomObjects(context, rng, depth_cap=5).draw()[1])
        except TooFewDistinctObjects:
            pass
    return traces


def mutated(trace, rng):
    """A trace changed in one place: an entry replaced, one removed, one added."""
    trace = list(trace)
    choice = rng.randrange(3)
    if choice == 0 and trace:
        trace[rng.randrange(len(trace))] = rng.randrange(4)
    elif choice == 1 and trace:
        del trace[rng.randrange(len(trace))]
    else:
        trace.insert(rng.randrange(len(trace) + 1), rng.randrange(3))
    return trace


@pytest.mark.parametrize("seed", range(4))
def test_random_traces_of_random_specifications(seed):
    rng = random.Random(f"native-{seed}")
    contexts = accepted_random_contexts(f"documents-{seed}", 40)
    written = 0
    for context in contexts:
        traces = random_traces(context, rng, 25)
        written += len(traces)
        # Traces changed in one place: some still fit (another object), others not.
        assert_same_writing(context, traces + [mutated(trace, rng) for trace in traces])
    assert written > 700


def test_the_random_specifications_cover_every_constructor_and_constraint():
    documents = json.dumps([context.document for context in accepted_random_contexts("documents-0", 40)])
    for kind in COLLECTIONS + ["product", "Union"]:
        assert f'"type": "{kind}"' in documents, kind
    for key in ("constraint_lower", "constraint_upper", "constraint_exact"):
        assert key in documents
    assert '"\\u00e9"' in documents and '"x y"' in documents


# ---- Fixed specifications, hand-written and random traces ----------------------------------------

# Every constructor and constraint at once, in two variables, classes referring to each other
# (the stand-in's test zoo, with the sequences of sequences that the module refuses bounded).
ZOO = spec({
    "Z": prod("x", "T", ["a", "F", seq("N")], exactly("diagonal", "W", 3), "P"),
    "T": ["a", prod("z", exactly("multiset", "T", 2)), prod("u", exactly("cycle", "T", 3))],
    "F": [seq(["a", "b", "c", "d"]), prod(seq(seq("a", lower=1)), "x", exactly("sequence", "F", 2))],
    "N": exactly("cycle", ["a", "b"], 3),
    "W": seq(["c", prod("d", "W")]),
    "P": prod(bounded("multiset", "T", upper=3), bounded("cycle", ["a", "b", "T"]),
              bounded("powerset", ["a", "b", "c", "T"], upper=2), bounded("diagonal", ["a", "b"], lower=1),
              bounded("diagonal", "a"), seq("b", lower=2), seq("c", upper=1), seq(["a", "T"], lower=1, upper=2),
              bounded("multiset", ["a", "b"], lower=2, upper=2)),
}, variables=("z", "u"), atoms=[("a", {"z": 1}), ("b", {"z": 2}), ("c", {"u": 1}), ("d", {"z": 1, "u": "2"}),
                                ("x", {})])

FIXED = {**SPECS, **{f"new {name}": context for name, context in NEW_FORMS.items() if name != "diagonal"},
         **{f"ordered {name}": context for name, context in ORDERED.items()}, "zoo": ZOO}


@pytest.mark.parametrize("name", sorted(FIXED))
def test_random_traces_of_the_test_specifications(name):
    context = FIXED[name]
    rng = random.Random(f"fixed-{name}")
    traces = random_traces(context, rng, 150)
    assert_same_writing(context, traces + [mutated(trace, rng) for trace in traces])


def permutations_of_components(count_entry, components, limit=120):
    """Traces of one multiset or power set with its components' traces in every order (up to
    `limit` orders)."""
    return [[count_entry] + [entry for part in order for entry in part]
            for order in itertools.islice(itertools.permutations(components), limit)]


def rooted(*children):
    """The trace of a rooted tree (R = z * MSET(R)) whose subtrees have these traces."""
    return [len(children)] + [entry for child in children for entry in child]


def test_unordered_components_in_every_order_give_one_text():
    leaf, path, cherry = rooted(), rooted(rooted()), rooted(rooted(), rooted())
    comb = rooted(rooted(), rooted(rooted()))
    cases = [
        (ORDERED["rooted_trees"], permutations_of_components(5, [leaf, path, cherry, comb, leaf])),
        (ORDERED["rooted_trees"], permutations_of_components(3, [comb, rooted(path, leaf), rooted(leaf, path)])),
        (ORDERED["words"], permutations_of_components(4, [[1, 0], [1, 1], [2, 0, 1], [2, 1, 0]])),
        (ORDERED["sets_of_words"], permutations_of_components(4, [[1, 0], [1, 1], [2, 0, 1], [2, 1, 0]])),
        (NEW_FORMS["partitions"], permutations_of_components(5, [[1], [3], [1], [2], [3]])),
    ]
    beads = [0, 1, 1, 0, 1, 0, 0, 1]
    cases.append((ORDERED["necklaces"], [[len(beads)] + beads[i:] + beads[:i] for i in range(len(beads))]))
    # A bracelet: every rotation of the beads and of the beads turned over.
    turned = beads[::-1]
    cases.append((ORDERED["bracelets"], [[len(beads)] + order[i:] + order[:i]
                                          for order in (beads, turned) for i in range(len(beads))]))
    for context, traces in cases:
        rust_context = native(context)
        for form in FORMATS:
            texts = set(tarnix_rust.write_objects(rust_context, traces, form))
            assert len(texts) == 1, texts
        assert_same_writing(context, traces)


# ---- Sampled traces ---------------------------------------------------------------------------

def sampled_traces(context, values, window, amount, seed):
    rust_context = native(context)
    parameters = tarnix_rust.build_rust_parameter_values_from_python(
        ParameterValues({Variable(key): value for key, value in values.items()}))
    sampler = tarnix_rust.create_py_sampler(rust_context, parameters)
    sampler.seed(seed)
    lower = [window[0]] * len(values)
    upper = [window[1]] * len(values)
    return sampler.sample_py(amount, lower, upper)


# (spec, parameters, window): every form the module samples. Larger objects than random traces
# give: deep trees whose unordered halves are compared far down.
SAMPLED = [
    ("plane", {"z": 0.2499}, (500, 3000)),
    ("binary", {"z": 0.2499}, (200, 2000)),
    ("motzkin", {"z": 0.333}, (200, 2000)),
    ("words", {"z": 0.45}, (6, 40)),
    ("two_unions", {"z": 0.7}, (0, None)),
    ("mset_trees", {"z": 0.6345838}, (200, 2000)),
    ("necklaces3", {"z": 0.4}, (0, None)),
    ("diagonal", {"z": 0.3}, (2, 30)),
    ("nested_seqs", {"z": 0.3}, (1, 40)),
    ("mutual", {"z": 0.7}, (5, 200)),
    ("triples", {"z": 0.5}, (0, None)),
]


@pytest.mark.parametrize("name, values, window", SAMPLED, ids=[case[0] for case in SAMPLED])
def test_sampled_traces(name, values, window):
    tarnix_rust.set_messages(False)
    try:
        traces = sampled_traces(SPECS[name], values, window, 40, seed=7)
    finally:
        tarnix_rust.set_messages(True)
    assert len(traces) == 40
    assert_same_writing(SPECS[name], traces)


def test_unordered_trees_with_equal_halves_far_down():
    # Otter trees (W = z | z * MSET(W, exactly 2)) of about 10^4 leaves: the two halves of a node
    # often hold equal subtrees, which the order compares to their ends.
    context = spec({"W": ["z", exactly("multiset", "W", 2)]})
    tarnix_rust.set_messages(False)
    try:
        traces = sampled_traces(context, {"z": 0.4026975}, (5000, 20000), 5, seed=3)
    finally:
        tarnix_rust.set_messages(True)
    assert_same_writing(context, traces)
    # The two halves drawn the other way round give the same text.
    rust_context = native(context)
    for trace in traces:
        swapped = swap_halves(trace)
        assert swapped != trace
        assert tarnix_rust.write_objects(rust_context, [swapped]) == tarnix_rust.write_objects(rust_context, [trace])


def swap_halves(trace):
    """The trace of an unordered binary tree with the two halves of its root drawn in the other
    order (1: a node, 0: a leaf, in the order the sampler walks them)."""
    def end(start):
        pending, position = 1, start
        while pending:
            pending += 1 if trace[position] == 1 else -1
            position += 1
        return position
    middle = end(1)
    return [trace[0]] + trace[middle:] + trace[1:middle]


def test_classes_around_classes():
    context = spec({"A": "B", "B": prod("z", "C", seq("D")), "C": ["a", "B"], "D": "E", "E": ["b", prod("A", "a")]},
                   atoms=[("a", {"z": 1}), ("b", {"z": 1})])
    rng = random.Random("aliases")
    traces = random_traces(context, rng, 200)
    assert_same_writing(context, traces + [mutated(trace, rng) for trace in traces])


# ---- Names, errors and arguments -------------------------------------------------------------

def test_names_that_need_quoting_are_written_alike():
    context = spec({"Class D": prod("x y", "\u00e9", 'q"', "\U0001f600", ["a", "Ω"], seq("b")),
                    "\u03a9": ["a", "\t"]},
                   atoms=[(key, {"z": 1}) for key in ("x y", "\u00e9", 'q"', "\U0001f600", "a", "b", "\t")])
    traces = [[2, 0], [0, 1, 0], [1, 1, 1]]
    assert_same_writing(context, traces)
    text = tarnix_rust.write_objects(native(context), [[0, 1, 1]])[0]
    assert text == '"Class D"("x y", "\\u00e9", "q\\"", "\\ud83d\\ude00", 1:"\\u03a9"(1:"\\t"), [])'
    assert object_from_json(tarnix_rust.write_objects(native(context), [[0, 1, 1]], "json")[0]) == \
        ObjectReader(context).rebuild([0, 1, 1])


@pytest.mark.parametrize("name, trace", [
    ("plane", []), ("plane", [1]), ("plane", [0, 0]), ("plane", [-1]), ("plane", [True]), ("plane", ["0"]),
    ("plane", [1.0]), ("binary", [2]), ("binary", [1, 0]), ("motzkin", [2, 0, 3]),
    ("diagonal", [1, 0, 1, 1]), ("diagonal", [2, 0, 1, 2, 0, 0]), ("new small_cycles", [0]),
    ("new small_cycles", [4]), ("new at_least_two", [1]), ("new one_or_two", [3, 0, 0, 0]),
    ("new distinct_parts", [2, 2, 2]), ("new pairs_of_sets", [2, 1, 1]), ("new partitions", [1, 0]),
    ("new diagonal_lower", [0]), ("words", [3, 0, 1, 1, 0, 1, 2, 3, 4, 5]),
])
def test_traces_that_do_not_fit_give_the_same_message(name, trace):
    context = FIXED[name]
    expected = outcome(lambda: PythonWriter(context).write(trace, "text"))
    assert expected[0] == "ValueError"
    assert native_outcome(native(context), trace, "text") == expected


def test_numbers_of_components_beyond_any_object_are_refused_at_once():
    # The Python reader would set out to build 2^40 atoms; the module refuses before.
    for trace in ([2**40], [2**70]):
        with pytest.raises(ValueError, match=r"trace 0: the object of the trace is too large to write: more than "
                                             r"2147483647 parts \(at trace position 1\)"):
            tarnix_rust.write_objects(native(spec({"S": seq("z")})), [trace])


@pytest.mark.parametrize("classes, trace", [
    ({"A": prod("z", "A")}, []),
    ({"A": ["z", "B"], "B": exactly("sequence", "C", 1), "C": "B"}, [1]),
    ({"A": ["z", {"type": "difference", "children": ["z", "z"]}]}, [1]),
    ({"A": ["z", {"type": "difference", "children": ["z", "z"]}]}, [0]),
    ({"A": ["z", "B"], "B": prod("z", "B")}, [0]),
])
def test_specifications_the_sampler_refuses(classes, trace):
    context = spec(classes)
    expected = outcome(lambda: PythonWriter(context).write(trace, "text"))
    assert native_outcome(native(context), trace, "text") == expected


@pytest.mark.parametrize("write", ["write_objects", "write_lines"])
def test_the_failing_trace_is_named_and_nothing_is_returned(write):
    write = getattr(tarnix_rust, write)
    rust_context = native(SPECS["plane"])
    with pytest.raises(ValueError, match=r"^trace 2: trace position 0 holds 'x', but the sequence in class T"):
        write(rust_context, [[0], (0,), ["x"]])


def test_a_list_changed_while_it_is_written_changes_nothing():
    class Shrinking(int):   # an entry whose repr() empties the list of traces
        def __repr__(self):
            traces.clear()
            return "Shrinking"

    traces = [[0], [Shrinking(0)], [0]]
    with pytest.raises(ValueError, match="trace 1: trace position 0 holds Shrinking, but"):
        tarnix_rust.write_objects(native(SPECS["plane"]), traces)
    assert tarnix_rust.write_objects(native(SPECS["plane"]), iter([[0], [1, 0]])) == ["T(z, [])", "T(z, [T(z, [])])"]


def test_lists_of_traces_of_any_length():
    rust_context = native(SPECS["plane"])
    assert tarnix_rust.write_objects(rust_context, []) == []
    assert tarnix_rust.write_lines(rust_context, [], "json") == b""
    assert tarnix_rust.write_objects(rust_context, ([1, 0], (0,)), format=None) == ["T(z, [T(z, [])])", "T(z, [])"]
    assert tarnix_rust.write_lines(rust_context, ([1, 0], (0,))) == b"T(z, [T(z, [])])\nT(z, [])\n"
    # Many objects of very different sizes in one call: the room kept for one does not spoil the next.
    traces = [[1] * n + [0] for n in (0, 5000, 1, 200000, 2, 3000)]
    expected = [PythonWriter(SPECS["plane"]).write(trace, "json") for trace in traces]
    assert tarnix_rust.write_objects(rust_context, traces, "json") == expected
    assert tarnix_rust.write_lines(rust_context, traces, "json") == "".join(t + "\n" for t in expected).encode()


@pytest.mark.parametrize("arguments, error, message", [
    (("context", [[0]]), TypeError, "argument 'context': 'str' object is not an instance of 'RustContext'"),
    ((None, [[0]], "dot"), ValueError, "format must be 'text' or 'json', not 'dot'"),
    ((None, [[0]], 1), TypeError, "argument 'format': 'int' object is not an instance of 'str'"),
    ((None, 5), TypeError, "argument 'traces'"),
    ((None, "00"), TypeError, "argument 'traces': expected a list of traces, not a 'str'"),
    ((None, ["00"]), TypeError, "argument 'traces': trace 0 is a 'str', not a list of ints"),
    ((None, [5]), TypeError, "argument 'traces': trace 0 is a 'int', not a list of ints"),
    ((None,), TypeError, "write_objects() missing 1 required positional argument: 'traces'"),
])
def test_arguments(arguments, error, message):
    rust_context = native(SPECS["plane"])
    arguments = tuple(rust_context if argument is None else argument for argument in arguments)
    with pytest.raises(error) as raised:
        tarnix_rust.write_objects(*arguments)
    assert message in str(raised.value)


@pytest.mark.parametrize("name", ["write_objects", "write_lines"])
def test_additions_outside_the_listed_names(name):
    assert name not in tarnix_rust.__all__
    assert getattr(tarnix_rust, name).__text_signature__ == "(context, traces, format=None)"
