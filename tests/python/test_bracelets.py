"""Bracelets: sequences taken up to rotation and reflection, counted, valued, tuned and written.

The counts are checked against a brute force over words (every word of components, taken up to
the dihedral group), independent of the cycle index the module uses; values and mean sizes against
the counting series; the sampling laws are in test_sampling_polya.py.
"""

import itertools
import json
from fractions import Fraction

import pytest

import tarnix_numerics
import tarnix_rust
from tarnix import Atom, Bracelet, Context, Ref, Variable, format_object, object_from_trace
from tarnix.parameter_values import ParameterValues

# Components: two letters of size 1 and one of size 2.
LETTERS = [{"key": "a", "size": {"z": 1}}, {"key": "b", "size": {"z": 1}}, {"key": "c", "size": {"z": 2}}]
SIZES = (1, 1, 2)


def bracelets(**constraint):
    node = {"type": "bracelet", "children": [["a", "b", "c"]], **{"constraint_" + k: v for k, v in constraint.items()}}
    return {"variables": ["z"], "atoms": LETTERS, "classes": {"B": node}}


def counts(document, order):
    """The counts of sizes 0 to order (a finite class's list stops at its last nonzero count)."""
    context = tarnix_rust.build_rust_context_from_python(Context(document))
    found = [int(c) for c in context.py_enumerate(order).py_get_coefficients_univariate()]
    return found + [0] * (order + 1 - len(found))


def brute_force(order, lower=0, upper=None):
    """Bracelets of the letters by size: every word of k letters, k from max(lower, 1) to upper,
    counted once per class of rotations and reflections."""
    found = [0] * (order + 1)
    for k in range(max(lower, 1), order + 1 if upper is None else min(upper, order) + 1):
        seen = set()
        for word in itertools.product(range(len(SIZES)), repeat=k):
            size = sum(SIZES[i] for i in word)
            if size > order:
                continue
            least = min(w[i:] + w[:i] for w in (word, word[::-1]) for i in range(k))
            if least not in seen:
                seen.add(least)
                found[size] += 1
    return found


@pytest.mark.parametrize("constraint", [{}, {"lower": 3}, {"upper": 4}, {"lower": 2, "upper": 5}, {"exact": 4},
                                        {"exact": 1}, {"lower": 0}, {"upper": 0}],
                         ids=lambda c: ",".join(f"{k}={v}" for k, v in c.items()) or "none")
def test_counts_with_every_constraint_against_brute_force(constraint):
    order = 9
    low = constraint.get("exact", constraint.get("lower", 0))
    high = constraint.get("exact", constraint.get("upper"))
    assert counts(bracelets(**constraint), order) == brute_force(order, low, high)


def test_recursion_through_bracelets_against_brute_force():
    # Trees whose children, in a ring that may be turned over: T = z (1 + BRAC(T)); the trees of
    # each size from those below, by brute force over the words of smaller trees.
    document = {"variables": ["z"], "classes": {"T": {"type": "product", "children": ["z", [
        "e", {"type": "bracelet", "children": ["T"]}]]}}, "atoms": [{"key": "e", "size": {}}]}
    order = 9
    trees = [[] for _ in range(order + 1)]   # trees by size, each a canonical tuple
    trees[1] = [()]
    for n in range(2, order + 1):
        found = set()
        for k in range(1, n):
            for sizes in itertools.product(range(1, n), repeat=k):
                if sum(sizes) != n - 1:
                    continue
                for children in itertools.product(*(trees[s] for s in sizes)):
                    found.add(min(w[i:] + w[:i] for w in (children, children[::-1]) for i in range(k)))
        trees[n] = sorted(found)
    assert counts(document, order) == [0] + [len(trees[n]) for n in range(1, order + 1)]


def test_the_stand_in_writes_and_reads_bracelets():
    z = Variable("z")
    context = Context.from_classes({"B": Bracelet(Atom("a", z=1) + Atom("b", z=1), lower=2)})
    document = json.loads(context.to_json())
    assert document["classes"]["B"] == {"type": "bracelet", "children": [{"type": "union", "children": ["a", "b"]}],
                                        "constraint_lower": 2}
    assert Context.from_json(document).to_json() == context.to_json()
    # A trace: the number of components, then each in its place around the bracelet.
    assert format_object(object_from_trace(context, [3, 1, 0, 0])) == "B([0:a, 0:a, 1:b])"
    assert repr(Bracelet(Ref("T"), exact=3)) == "Bracelet(Ref('T'), exact=3)"


TWO_COLOURS = Context({"variables": ["z"], "classes": {"B": {"type": "bracelet", "children": [["z", "z"]]}}})


def test_the_singularity_is_one_half():
    # Half the necklaces' log(1/(1 - 2z)) and a pole of the reflections at 2z^2 = 1: rho = 1/2.
    text = tarnix_numerics.singularity(TWO_COLOURS, digits=30)
    assert text == "0." + "5" + "0" * 29


def test_values_and_mean_sizes_against_the_counting_series():
    series = counts({"variables": ["z"], "classes": {"B": {"type": "bracelet", "children": [["z", "z"]]}}}, 400)
    x = Fraction(3, 10)
    value = sum(c * x ** n for n, c in enumerate(series))
    pointed = sum(n * c * x ** n for n, c in enumerate(series))
    mean = tarnix_numerics.mean_sizes(TWO_COLOURS, {"z": 0.3})["z"]
    assert abs(Fraction(mean) - pointed / value) < Fraction(1, 10 ** 12)
    # The sampler's value of the class (its printed table is the oracle's; here its mean size is
    # tuned back to the same parameter).
    tuned = tarnix_numerics.tune(TWO_COLOURS, {"z": float(pointed / value)})["z"]
    assert abs(tuned - 0.3) < 1e-12


@pytest.mark.parametrize("target", [5.0, 50.0, 2000.0])
def test_tuning_to_a_mean_size(target):
    x = tarnix_numerics.tune(TWO_COLOURS, {"z": target})["z"]
    assert 0 < x < 0.5
    # (The tuner's search stops within a relative 1e-9 or so here, as it does for cycles; the float
    # floor is the tuner's own goal, not the bracelets'.)
    mean = tarnix_numerics.mean_sizes(TWO_COLOURS, {"z": x})["z"]
    assert abs(mean - target) <= target * 1e-9, mean


def test_a_seeded_draw_repeats_and_keeps_its_window():
    context = tarnix_rust.build_rust_context_from_python(TWO_COLOURS)
    parameters = tarnix_rust.build_rust_parameter_values_from_python(ParameterValues({Variable("z"): 0.45}))
    drawn = []
    for _ in range(2):
        sampler = tarnix_rust.create_py_sampler(context, parameters)
        sampler.seed(11)
        drawn.append(sampler.sample_py(50, [20], [30]))
    assert drawn[0] == drawn[1]
    for trace in drawn[0]:
        assert 20 <= trace[0] <= 30 and len(trace) == trace[0] + 1
