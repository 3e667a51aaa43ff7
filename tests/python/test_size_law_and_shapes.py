"""What the plot command computes before drawing: sizes read from traces, the exact law of sizes,
the windows around target sizes, and the shapes of objects."""

import math
import random
from math import comb

import pytest

from tarnix.objects import object_from_trace, size_of
from tarnix.sample_arguments import window_around
from tarnix.shape import Shape, class_tree, is_recursive, object_tree, shape_of
from tarnix.size_law import size_law
from tarnix.trace_sizes import trace_sizes

from test_objects import SPECS, ZOO, RandomObjects, prod, spec


# ---- Sizes from traces ---------------------------------------------------------------------------

@pytest.mark.parametrize("name", ["zoo", "plane", "binary", "motzkin", "mset_trees", "diagonal", "nested_seqs"])
def test_trace_sizes_are_the_sizes_of_the_objects(name):
    context = ZOO if name == "zoo" else SPECS[name]
    rng = random.Random(f"trace-sizes-{name}")
    traces = [RandomObjects(context, rng).draw()[1] for _ in range(200)]
    assert trace_sizes(context, traces) == [size_of(context, object_from_trace(context, t)) for t in traces]


@pytest.mark.parametrize("context, trace, message", [
    (SPECS["plane"], [2, 0], "the trace is too short: it ends after 2 entries, in class T"),
    (SPECS["plane"], [0, 0], "the trace is too long: the object ends after 1 entries, but the trace has 2"),
    (SPECS["binary"], [2], "trace position 0 holds 2, which the union in class B cannot take"),
    (SPECS["plane"], [-1], "trace position 0 holds -1, which the sequence in class T cannot take"),
    (spec({"A": prod("z", "A")}), [], "class A contains itself without any choice in between"),
    (spec({"A": ["z", "B"], "B": prod("z", "C"), "C": prod("B", "z")}), [1],
     "class B contains itself without any choice in between"),
])
def test_traces_that_do_not_fit(context, trace, message):
    with pytest.raises(ValueError) as raised:
        trace_sizes(context, [trace])
    assert message in str(raised.value)


# ---- The exact law of sizes ----------------------------------------------------------------------

def catalan(n):
    return comb(2 * n, n) // (n + 1)


def test_the_law_of_plane_tree_sizes():
    # P(n) proportional to C(n-1) x^n on the window; sizes the counts do not reach count 0.
    x, low, high = 0.2, 5, 12
    terms = [((n,), catalan(n - 1) if n else 0) for n in range(0, 15)]
    law = size_law(terms, ["z"], {"z": x}, "z", [low], [high])
    weights = {n: catalan(n - 1) * x ** n for n in range(low, high + 1)}
    total = sum(weights.values())
    assert law == pytest.approx({n: w / total for n, w in weights.items()}, rel=1e-12)


def test_the_law_of_huge_counts_and_tiny_weights():
    # Counts of 3,000 digits times x^n far below the smallest double: summed in logarithms.
    n0 = 10_000
    terms = [((n,), catalan(n - 1)) for n in range(n0, n0 + 3)]
    law = size_law(terms, ["z"], {"z": 0.2}, "z", [n0], [n0 + 2])
    ratio = catalan(n0) / catalan(n0 - 1) * 0.2   # P(n0 + 1) / P(n0)
    assert law[n0 + 1] / law[n0] == pytest.approx(ratio, rel=1e-9)
    assert sum(law.values()) == pytest.approx(1)


def test_the_law_of_one_variable_among_two():
    # Words on {a, b}, a marked by u: C(n, k) words of length n with k a's. The law of k among the
    # words of length 3 to 6 with at most 2 a's.
    z, u = 0.6, 0.4
    terms = [((n, k), comb(n, k)) for n in range(0, 9) for k in range(0, n + 1)]
    law = size_law(terms, ["z", "u"], {"z": z, "u": u}, "u", [3, 0], [6, 2])
    weights = {k: sum(comb(n, k) * z ** n * u ** k for n in range(3, 7)) for k in range(3)}
    total = sum(weights.values())
    assert law == pytest.approx({k: w / total for k, w in weights.items()}, rel=1e-12)


def test_the_law_needs_bounded_windows_and_objects_in_them():
    terms = [((n,), 1) for n in range(5)]
    with pytest.raises(ValueError, match="needs an upper end for every window"):
        size_law(terms, ["z"], {"z": 0.5}, "z", [0], [None])
    with pytest.raises(ValueError, match=r"no object has its sizes in the window \(z 7..9\)"):
        size_law(terms, ["z"], {"z": 0.5}, "z", [7], [9])


# ---- Windows around targets ----------------------------------------------------------------------

@pytest.mark.parametrize("target, window", [
    (1000, (900, 1100)),   # exactly: 0.9 * 1000 is not rounded up to 901
    (10_000.0, (9000, 11_000)),
    (100.5, (91, 110)),
    (5, (5, 5)),
    (1.5, None),           # 1.35 .. 1.65 holds no size
    (1e12, (900_000_000_000, 1_100_000_000_000)),
])
def test_windows_around_targets(target, window):
    assert window_around(target) == window


# ---- Shapes --------------------------------------------------------------------------------------

def test_a_plane_tree_is_drawn_as_its_tree_of_nodes():
    # The root has two children; the second has two children of its own.
    tree = object_from_trace(SPECS["plane"], [2, 0, 2, 0, 0])
    shape = class_tree(tree)
    assert shape.names == ["T"] * 5 and shape.parents == [-1, 0, 0, 2, 2]
    assert shape.labels == ["T\nz"] * 5   # each node shows its atom
    # Tidy: siblings one unit apart, parents centred over their first and last child.
    assert shape.layout() == [(0.5, 0.0), (0.0, -1.0), (1.0, -1.0), (0.5, -2.0), (1.5, -2.0)]
    assert shape.edges() == [(0, 1), (0, 2), (2, 3), (2, 4)]


def test_a_binary_tree_keeps_its_empty_subtrees_as_leaves():
    tree = object_from_trace(SPECS["binary"], [1, 1, 0, 0, 0])   # B(1:(z, B(0:leaf), B(1:(...))))
    shape = class_tree(tree)
    assert shape.parents == [-1, 0, 0, 2, 2]
    assert shape.atoms == ["z", "leaf", "z", "leaf", "leaf"]


def test_objects_without_recursion_are_drawn_as_their_object_form():
    words = SPECS["words"]
    word = object_from_trace(words, [2, 0, 1])   # W([0:a, 1:b])
    assert not is_recursive(words) and is_recursive(SPECS["plane"]) and is_recursive(SPECS["mutual"])
    shape = shape_of(words, word)
    assert shape.names == ["W", "[]", "0:", "1:"] and shape.atoms == ["", "", "a", "b"]
    assert shape.parents == [-1, 0, 1, 1]
    assert object_tree(word).labels == shape.labels == ["W", "[]", "0:\na", "1:\nb"]
    # The parts of a composition show as the atoms of their nodes.
    compositions = spec({"C": {"type": "sequence", "children": [{"type": "sequence", "children": ["z"],
                                                                 "constraint_lower": 1}]}})
    shape = shape_of(compositions, object_from_trace(compositions, [3, 2, 1, 12]))
    assert shape.labels == ["C", "[]", "[]\nz×2", "[]\nz", "[]\nz×12"]


def random_plane_tree(rng, count):
    """Parents of a random tree in depth-first order (each node below an earlier one)."""
    attached = [-1] + [rng.randrange(node) for node in range(1, count)]
    children = [[] for _ in range(count)]
    for node, parent in enumerate(attached[1:], 1):
        children[parent].append(node)
    order, stack = [], [0]
    while stack:
        node = stack.pop()
        order.append(node)
        stack.extend(reversed(children[node]))
    place = {node: index for index, node in enumerate(order)}
    return [-1] + [place[attached[node]] for node in order[1:]]


def test_the_tidy_layout_keeps_nodes_apart_and_edges_uncrossed():
    rng = random.Random("tidy")
    for _ in range(200):
        parents = random_plane_tree(rng, rng.randrange(1, 40))
        shape = Shape(["n"] * len(parents), parents)
        positions = shape.layout()
        levels = {}
        for node, (x, y) in enumerate(positions):
            levels.setdefault(y, []).append(x)
        # At every depth the nodes come in depth-first order, one unit apart at least: with edges
        # only between neighbouring depths, no two edges cross.
        for xs in levels.values():
            assert all(b - a >= 1 - 1e-9 for a, b in zip(xs, xs[1:])), shape.parents
        for node, kids in enumerate(shape.children()):
            if kids:
                assert positions[node][0] == pytest.approx((positions[kids[0]][0] + positions[kids[-1]][0]) / 2)
        assert min(x for x, _ in positions) == 0


def test_deep_shapes_need_no_recursion():
    depth = 50_000
    tree = object_from_trace(SPECS["plane"], [1] * (depth - 1) + [0])   # a path
    positions = class_tree(tree).layout()
    assert len(positions) == depth and positions[-1] == (0.0, -float(depth - 1))
    assert all(math.isfinite(x) for x, _ in positions)
