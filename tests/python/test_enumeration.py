"""Exact counting from Python, checked against known sequences and a naive reference."""

import random

import pytest

import tarnix_rust
from tarnix.context import Context

from reference_counting import count, count_univariate


def enumerate_document(document, up_to):
    return tarnix_rust.build_rust_context_from_python(Context(document)).py_enumerate(up_to)


def univariate(document, up_to):
    poly = enumerate_document(document, up_to)
    return [int(c) for c in poly.py_get_coefficients_univariate()]


def terms(poly):
    return {tuple(e): int(c) for e, c in poly.py_get_coefficients_multivariate()}


def seq(child, **constraint):
    return {"type": "sequence", "children": [child], **constraint}


def prod(*children):
    return {"type": "product", "children": list(children)}


def node(kind, child, **constraint):
    return {"type": kind, "children": [child], **constraint}


Z = {"variables": ["z"]}

# (name, document, known counting sequence from z^0 on)
KNOWN_SEQUENCES = [
    ("plane trees", {**Z, "classes": {"T": prod("z", seq("T"))}},
     [0, 1, 1, 2, 5, 14, 42, 132, 429, 1430, 4862]),
    ("binary trees by internal nodes",
     {**Z, "atoms": [{"key": "eps", "size": {}}], "classes": {"B": ["eps", prod("z", "B", "B")]}},
     [1, 1, 2, 5, 14, 42, 132, 429, 1430, 4862, 16796]),
    ("Motzkin trees", {**Z, "classes": {"M": ["z", prod("z", "M"), prod("z", "M", "M")]}},
     [0, 1, 1, 2, 4, 9, 21, 51, 127, 323, 835]),
    ("compositions into parts 1 and 2", {**Z, "classes": {"C": seq(["z", prod("z", "z")])}},
     [1, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89]),
    ("binary words", {**Z, "atoms": [{"key": "a", "size": {"z": 1}}, {"key": "b", "size": {"z": 1}}],
                      "classes": {"W": seq(["a", "b"])}},
     [2 ** n for n in range(11)]),
    ("unordered binary trees", {**Z, "classes": {"U": ["z", node("multiset", "U", constraint_exact=2)]}},
     [0, 1, 1, 1, 2, 3, 6, 11, 23, 46, 98]),
    ("rooted unlabelled trees of outdegree <= 3",
     {**Z, "classes": {"R": prod("z", ["eps", "R", node("multiset", "R", constraint_exact=2),
                                         node("multiset", "R", constraint_exact=3)])},
      "atoms": [{"key": "eps", "size": {}}]},
     [0, 1, 1, 2, 4, 8, 17, 39, 89, 211, 507]),
    ("binary necklaces of 1 to 4 beads",
     {**Z, "atoms": [{"key": "a", "size": {"z": 1}}, {"key": "b", "size": {"z": 1}}],
      "classes": {"N": node("cycle", ["a", "b"], constraint_lower=1, constraint_upper=4)}},
     [0, 2, 3, 4, 6, 0, 0, 0, 0, 0, 0]),
    ("plane trees at z^2 (diagonal)",
     {**Z, "classes": {"D": node("diagonal", "T", constraint_exact=2), "T": prod("z", seq("T"))}},
     [0, 0, 1, 0, 1, 0, 2, 0, 5, 0, 14]),
    ("rooted unlabelled trees (A000081)", {**Z, "classes": {"R": prod("z", node("multiset", "R"))}},
     [0, 1, 1, 2, 4, 9, 20, 48, 115, 286, 719]),
    ("partitions (A000041)", {**Z, "classes": {"P": node("multiset", seq("z", constraint_lower=1))}},
     [1, 1, 2, 3, 5, 7, 11, 15, 22, 30, 42]),
    ("partitions into distinct parts (A000009)",
     {**Z, "classes": {"Q": node("powerset", seq("z", constraint_lower=1))}},
     [1, 1, 1, 2, 2, 3, 4, 5, 6, 8, 10]),
    ("binary necklaces (A000031 without the empty one)", {**Z, "classes": {"N": node("cycle", ["z", "z"])}},
     [0, 2, 3, 4, 6, 8, 14, 20, 36, 60, 108]),
    ("rooted trees with distinct subtrees (A004111)", {**Z, "classes": {"T": prod("z", node("powerset", "T"))}},
     [0, 1, 1, 1, 2, 3, 6, 12, 25, 52, 113]),
    ("partitions into exactly 5 parts", {**Z, "classes": {"P": node("multiset", seq("z", constraint_lower=1),
                                                                      constraint_exact=5)}},
     [0, 0, 0, 0, 0, 1, 1, 2, 3, 5, 7]),
    ("partitions into at most 3 parts (A001399)",
     {**Z, "classes": {"P": node("multiset", seq("z", constraint_lower=1), constraint_upper=3)}},
     [1, 1, 2, 3, 4, 5, 7, 8, 10, 12, 14]),
    ("partitions into at least 2 distinct parts",
     {**Z, "classes": {"P": node("powerset", seq("z", constraint_lower=1), constraint_lower=2)}},
     [0, 0, 0, 1, 1, 2, 3, 4, 5, 7, 9]),
    ("binary necklaces of 6 to 8 beads", {**Z, "classes": {"N": node("cycle", ["z", "z"], constraint_lower=6,
                                                                      constraint_upper=8)}},
     [0, 0, 0, 0, 0, 0, 14, 20, 36, 0, 0]),
    ("plane trees at every power (unbounded diagonal)",
     {**Z, "classes": {"D": node("diagonal", "T", constraint_lower=1), "T": prod("z", seq("T"))}},
     [0, 1, 2, 3, 7, 15, 46, 133, 436, 1433, 4878]),
    ("bracelets of two colours (A000029 without the empty one)",
     {**Z, "classes": {"B": node("bracelet", ["z", "z"])}}, [0, 2, 3, 4, 6, 8, 13, 18, 30, 46, 78]),
    ("bracelets of three colours (A027671 without the empty one)",
     {**Z, "classes": {"B": node("bracelet", ["z", "z", "z"])}}, [0, 3, 6, 10, 21, 39, 92, 198, 498, 1219, 3210]),
    ("sequences of at least two z minus one z",
     {**Z, "classes": {"D": {"type": "difference", "children": [seq("z", constraint_lower=1), "z"]}}},
     [0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1]),
]


@pytest.mark.parametrize("name,document,expected", KNOWN_SEQUENCES, ids=[c[0] for c in KNOWN_SEQUENCES])
def test_known_sequences(name, document, expected):
    up_to = len(expected) - 1
    got = univariate(document, up_to)
    got += [0] * (len(expected) - len(got))
    assert got == expected
    assert got == count_univariate(document, up_to)


def test_plane_trees_worked_example():
    poly = enumerate_document(KNOWN_SEQUENCES[0][1], 6)
    assert poly.py_get_coefficients_univariate() == ["0", "1", "1", "2", "5", "14", "42"]
    assert poly.get_computed_up_to() == 6
    assert poly.is_univariate()
    assert poly.variable_order() == ["z"]


def test_constant_terms_give_exact_top_coefficients():
    # Newton from zero gains a step late when a class has a constant term: every order must
    # still be exact up to its top coefficient.
    document = KNOWN_SEQUENCES[1][1]
    catalan = KNOWN_SEQUENCES[1][2] + [58786, 208012, 742900, 2674440, 9694845, 35357670]
    for up_to in (1, 2, 3, 4, 7, 8, 15, 16):
        assert univariate(document, up_to) == catalan[: up_to + 1], up_to


def test_zero_order_and_finite_classes():
    poly = enumerate_document(KNOWN_SEQUENCES[0][1], 0)
    assert poly.py_get_coefficients_multivariate() == []
    finite = {**Z, "classes": {"P": ["z", prod("z", "z")]}}
    for up_to in (2, 5, 9):
        poly = enumerate_document(finite, up_to)
        assert poly.py_get_coefficients_univariate() == ["0", "1", "1"]
        assert poly.get_computed_up_to() == up_to


def test_non_recursive_specifications_with_quotients_and_halves():
    # Fixed-point path: a sequence of atoms is a quotient, a multiset of two sequences has halves.
    assert univariate({**Z, "classes": {"S": seq("z")}}, 6) == [1] * 7
    pairs = {**Z, "classes": {"M": node("multiset", seq("z", constraint_lower=1), constraint_exact=2)}}
    assert univariate(pairs, 8) == count_univariate(pairs, 8) == [0, 0, 1, 1, 2, 2, 3, 3, 4]


def test_recursion_through_a_cycle_range_uses_substitution():
    # The derivative of a cycle with a range is not available, so this recursion is solved by
    # plain substitution; it must still be exact.
    document = {**Z, "classes": {"C": ["z", prod("z", node("cycle", "C", constraint_lower=1, constraint_upper=3))]}}
    assert univariate(document, 12) == count_univariate(document, 12)


def test_two_variables_narayana():
    # Plane trees by nodes (z) and leaves (u): Narayana numbers, all total degrees <= up_to.
    document = {"variables": ["z", "u"], "classes": {"T": [prod("z", "u"), prod("z", seq("T", constraint_lower=1))]}}
    up_to = 12
    poly = enumerate_document(document, up_to)
    assert not poly.is_univariate()
    assert poly.variable_order() == ["z", "u"]
    got = terms(poly)
    assert got == count(document, up_to)
    # N(n, k) = C(n-1, k) C(n-1, k-1) / (n-1) trees with n nodes and k leaves, n >= 2.
    from math import comb
    for (n, k), c in got.items():
        if n >= 2:
            assert c == comb(n - 1, k) * comb(n - 1, k - 1) // (n - 1)


def test_large_coefficients_and_large_orders():
    poly = enumerate_document(KNOWN_SEQUENCES[0][1], 300)
    coefficients = [int(c) for c in poly.py_get_coefficients_univariate()]
    from math import comb
    assert coefficients[300] == comb(598, 299) // 300
    assert coefficients[300] > 2 ** 64


def test_up_to_above_32768_does_not_wrap():
    poly = enumerate_document({**Z, "classes": {"S": seq("z")}}, 40000)
    coefficients = poly.py_get_coefficients_univariate()
    assert len(coefficients) == 40001 and set(coefficients) == {"1"}
    words = enumerate_document({**Z, "classes": {"W": ["z", prod("z", "W")]}}, 65535)
    assert words.py_get_univariate_order() == 65535


@pytest.mark.parametrize("kind", ["sequence", "multiset", "cycle", "powerset", "diagonal", "bracelet"])
def test_infinitely_many_objects_of_size_zero_are_refused_when_built(kind):
    # A child with an object of size 0 under a count without end: 1/(1 - 3) = -1/2 for a
    # sequence, no count at all; the document is refused before anything is computed.
    document = {**Z, "atoms": [{"key": "e", "size": {}}], "classes": {"S": node(kind, ["e", "e", "e", "z"])}}
    with pytest.raises(ValueError) as info:
        tarnix_rust.build_rust_context_from_python(Context(document))
    assert str(info.value).startswith("Failed to build Rust context: Error building specification for S: ")
    assert "infinitely many objects of size 0" in str(info.value)


@pytest.mark.parametrize("kind, name", [("cycle", "Cycle"), ("bracelet", "Bracelet")])
def test_cycle_of_no_component_ends_in_its_abort(kind, name):
    with pytest.raises(BaseException) as info:
        enumerate_document({**Z, "classes": {"A": node(kind, "z", constraint_exact=0)}}, 3)
    assert type(info.value).__name__ == "PanicException"
    assert info.value.args == (f"{name} constructor does not support 0",)


def counted_constraint(rng, kind):
    """A count constraint of any form, with counts up to 6 (written out up to 4, Polya nodes
    beyond). Diagonals start at power 1: power 0 would call the classes at constant arguments."""
    low = 1 if kind in ("diagonal", "cycle", "bracelet") else 0
    lower, upper = sorted(rng.randint(low, 6) for _ in range(2))
    forms = [{}, {"constraint_lower": lower}, {"constraint_upper": upper}, {"constraint_exact": upper},
             {"constraint_lower": lower, "constraint_upper": upper}]
    if kind == "diagonal":
        forms = [{"constraint_lower": lower}, {"constraint_exact": upper},
                 {"constraint_lower": lower, "constraint_upper": upper}]
    return rng.choice(forms)


def random_document(rng):
    """A random well-founded specification: every recursion passes an atom of positive size."""
    nvars = rng.choice([1, 1, 2])
    variables = ["z", "u"][:nvars]
    ncls = rng.randint(1, 4)
    names = [f"C{i}" for i in range(ncls)]
    atoms = [{"key": "eps", "size": {}}]

    def positive(depth):
        # A node without objects of size 0: a product led by a variable.
        return prod(rng.choice(variables), body(depth + 1))

    def body(depth):
        r = rng.random()
        if depth > 3 or r < 0.3:
            return rng.choice(names + variables + ["eps"])
        if r < 0.45:
            return [body(depth + 1) for _ in range(rng.randint(2, 3))]
        if r < 0.6:
            return prod(*[body(depth + 1) for _ in range(rng.randint(1, 3))])
        if r < 0.95:
            if r < 0.75:
                kind = "sequence"
            elif r < 0.85:
                kind = rng.choice(["cycle", "multiset", "powerset", "bracelet"])
            else:
                kind = "diagonal"
            return node(kind, positive(depth), **counted_constraint(rng, kind))
        return {"type": "difference", "children": [body(depth + 1), body(depth + 1)]}

    classes = {name: [rng.choice(variables), positive(0)] for name in names}
    return {"variables": variables, "atoms": atoms, "classes": classes}


@pytest.mark.parametrize("seed", range(60))
def test_random_specifications_match_the_reference(seed):
    rng = random.Random(seed)
    document = random_document(rng)
    nvars = len(document["variables"])
    up_to = rng.randint(0, 8 if nvars == 1 else 5)
    try:
        poly = enumerate_document(document, up_to)
    except BaseException as error:  # no refused form is generated: every error fails, aborts too
        if isinstance(error, (KeyboardInterrupt, SystemExit)):
            raise
        pytest.fail(f"{type(error).__name__}: {error}\nfor {document} up to {up_to}")
    got = terms(poly)
    order = nvars * up_to
    expected = count(document, order)
    for exponents, coefficient in got.items():
        assert max(exponents, default=0) <= order
        assert expected.get(exponents, 0) == coefficient, (exponents, document)
    for exponents, coefficient in expected.items():
        if sum(exponents) <= up_to:
            assert got.get(exponents, 0) == coefficient, (exponents, document)


def test_recursion_through_a_diagonal_converges_exactly():
    # The derivative of a diagonal is taken inside it, which is not the true partial derivative:
    # the iteration must still end with G(Y) = Y exactly.
    document = {**Z, "classes": {"C": ["z", prod("z", node("diagonal", "C", constraint_lower=1, constraint_upper=2))]}}
    for up_to in (1, 7, 64):
        assert univariate(document, up_to) == count_univariate(document, up_to)


@pytest.mark.parametrize("document,message", [
    # Infinitely many objects of size 1 (C = z + C + ...): the linear system of Newton's
    # iteration is singular.
    ({**Z, "classes": {"C": ["z", node("cycle", "C", constraint_lower=1, constraint_upper=2)]}}, "singular"),
    ({**Z, "classes": {"C": ["z", "C"]}}, "singular"),
], ids=["cycle", "union"])
def test_systems_without_solution_end_in_an_error(document, message):
    with pytest.raises(BaseException) as info:
        enumerate_document(document, 5)
    assert type(info.value).__name__ == "PanicException"
    assert message in str(info.value)
