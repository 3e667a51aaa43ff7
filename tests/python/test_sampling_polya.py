"""Sampling multisets, cycles, power sets, diagonals and bounded sequences from their exact laws.

Objects are rebuilt from the traces by trace_walker.py and written canonically, so that equal
unordered objects count as one. At a fixed size every object must come out equally often; over a
range of sizes the sizes must follow the Boltzmann law c_n x^n (the counts from the module's
enumeration). The samplers are seeded when the module offers it; each statistical threshold is one
that a correct sampler exceeds with probability 1e-6 (sampling_statistics.py).
"""

from collections import Counter

import pytest

import tarnix_rust
from tarnix.context import Context
from tarnix.parameter_values import ParameterValues
from tarnix.symbol import Variable

from sampling_statistics import chi_square, chi_square_critical
from trace_walker import TraceWalker


def sampler(document, seed, **values):
    context = tarnix_rust.build_rust_context_from_python(Context(document))
    parameters = tarnix_rust.build_rust_parameter_values_from_python(
        ParameterValues({Variable(name): value for name, value in values.items()}))
    drawn = tarnix_rust.create_py_sampler(context, parameters)
    if hasattr(drawn, "seed"):
        drawn.seed(seed)
    return drawn


def counts_of(document, order):
    context = tarnix_rust.build_rust_context_from_python(Context(document))
    return [int(c) for c in context.py_enumerate(order).py_get_coefficients_univariate()]


def one_child(kind, child, **constraint):
    return {"type": kind, "children": [child], **{"constraint_" + k: v for k, v in constraint.items()}}


def prod(*children):
    return {"type": "product", "children": list(children)}


def document(classes, beads=False):
    return {"variables": ["z"], **({"atoms": BEADS} if beads else {}), "classes": classes}


BEADS = [{"key": "a", "size": {"z": 1}}, {"key": "b", "size": {"z": 1}}]
PART = one_child("sequence", "z", lower=1)   # a part of a partition: SEQ>=1(z)
PLANE = {"T": prod("z", one_child("sequence", "T"))}

ROOTED_TREES = document({"R": prod("z", one_child("multiset", "R"))})
PARTITIONS = document({"P": one_child("multiset", PART)})
NECKLACES = document({"N": one_child("cycle", ["a", "b"])}, beads=True)
DISTINCT_PARTS = document({"D": one_child("powerset", PART)})
WORDS_OF_2_TO_4 = document({"W": one_child("sequence", ["a", "b"], lower=2, upper=4)}, beads=True)
AT_MOST_3_PARTS = document({"M": one_child("multiset", PART, upper=3)})
NECKLACES_OF_2_OR_3 = document({"N": one_child("cycle", ["a", "b"], lower=2, upper=3)}, beads=True)
TWO_DISTINCT_PARTS = document({"D": one_child("powerset", PART, exact=2)})
COPIES_OF_TREES = document({"D": one_child("diagonal", "T", lower=1), **PLANE})
# Trees whose inner nodes have two children or more: the count comes first, then exactly that many.
SERIES_REDUCED = document({"S": ["z", prod("z", one_child("multiset", "S", lower=2))]})
SETS_OF_NECKLACES = document({"S": one_child("powerset", "N"), "N": one_child("cycle", ["a", "b"])}, beads=True)
CYCLIC_COMPOSITIONS = document({"C": one_child("cycle", "P", lower=2), "P": one_child("multiset", "z", lower=1)})
SETS_OF_SETS = document({"S": one_child("powerset", "T", lower=1, upper=3),
                         "T": one_child("multiset", PART, lower=1, upper=2)})
LONG_SEQUENCES = document({"L": one_child("sequence", ["a", "b"], lower=3)}, beads=True)
MANY_PARTS = document({"M": one_child("multiset", PART, exact=10)})
BRACELETS = document({"B": one_child("bracelet", ["a", "b"])}, beads=True)
BRACELETS_OF_3_TO_8 = document({"B": one_child("bracelet", ["a", "b"], lower=3, upper=8)}, beads=True)
BRACELETS_OF_6 = document({"B": one_child("bracelet", ["a", "b"], exact=6)}, beads=True)
SETS_OF_BRACELETS = document({"S": one_child("powerset", "B"), "B": one_child("bracelet", ["a", "b"], lower=2)},
                             beads=True)
# Bracelets of plane trees, and trees whose children form a bracelet: components drawn at the
# second powers of the parameter and mirrored.
BRACELETS_OF_TREES = document({"B": one_child("bracelet", "T"), **PLANE})
BRACELET_TREES = document({"R": prod("z", [one_child("sequence", "R", exact=0), one_child("bracelet", "R")])})

# (name, document, z, size, number of objects of that size: known, or None for the enumeration's)
UNIFORM = [
    ("rooted trees of 4 nodes", ROOTED_TREES, 0.3, 4, 4),
    ("rooted trees of 5 nodes", ROOTED_TREES, 0.3, 5, 9),
    ("partitions of 5", PARTITIONS, 0.6, 5, 7),
    ("necklaces of 5 beads", NECKLACES, 0.4, 5, 8),
    ("partitions of 6 into distinct parts", DISTINCT_PARTS, 0.7, 6, 4),
    ("words of 3 letters from a sequence of 2 to 4", WORDS_OF_2_TO_4, 0.4, 3, 8),
    ("partitions of 5 into at most 3 parts", AT_MOST_3_PARTS, 0.6, 5, 5),
    ("necklaces of 3 beads from cycles of 2 or 3", NECKLACES_OF_2_OR_3, 0.4, 3, 4),
    ("partitions of 7 into 2 distinct parts", TWO_DISTINCT_PARTS, 0.6, 7, 3),
    ("copies of plane trees, 4 nodes in all", COPIES_OF_TREES, 0.2, 4, 7),
    ("series-reduced trees of 7 nodes", SERIES_REDUCED, 0.4, 7, None),
    ("sets of necklaces of 4 beads", SETS_OF_NECKLACES, 0.3, 4, None),
    ("cyclic compositions of 6 into 2 parts or more", CYCLIC_COMPOSITIONS, 0.3, 6, None),
    ("sets of multisets of 6", SETS_OF_SETS, 0.6, 6, None),
    ("partitions of 12 into 10 parts", MANY_PARTS, 0.5, 12, 2),
    ("bracelets of 6 beads", BRACELETS, 0.4, 6, 13),
    ("bracelets of 7 beads from bracelets of 3 to 8", BRACELETS_OF_3_TO_8, 0.4, 7, 18),
    ("bracelets of exactly 6 beads", BRACELETS_OF_6, 0.4, 6, 13),
    ("sets of distinct bracelets of 6 beads", SETS_OF_BRACELETS, 0.4, 6, 38),
    ("bracelets of plane trees, 5 nodes in all", BRACELETS_OF_TREES, 0.2, 5, None),
    ("trees whose children form a bracelet, 7 nodes", BRACELET_TREES, 0.3, 7, None),
]


@pytest.mark.parametrize("name,spec,z,size,objects", UNIFORM, ids=[case[0] for case in UNIFORM])
def test_objects_of_one_size_are_equally_likely(name, spec, z, size, objects):
    expected = counts_of(spec, size)[size]
    if objects is not None:
        assert expected == objects
    walker = TraceWalker(spec)
    drawn = sampler(spec, size, z=z).sample_py(expected * 1500, [size], [size])
    counts = Counter()
    for trace in drawn:
        text, sizes = walker.read(trace)
        assert sizes["z"] == size, (trace, text)
        counts[text] += 1
    assert len(counts) == expected, counts
    statistic = chi_square(list(counts.values()), [1 / expected] * expected)
    assert statistic < chi_square_critical(expected - 1), (statistic, counts)


# (name, document, z, largest size): sizes of objects drawn in 0..largest follow c_n z^n.
SIZE_LAWS = [
    ("rooted trees", ROOTED_TREES, 0.33, 12),
    ("partitions", PARTITIONS, 0.7, 12),
    ("necklaces", NECKLACES, 0.45, 10),
    ("partitions into distinct parts", DISTINCT_PARTS, 0.8, 12),
    ("multisets of at most 3 parts, the empty one included", AT_MOST_3_PARTS, 0.7, 10),
    ("long sequences", LONG_SEQUENCES, 0.45, 12),
    ("copies of plane trees", COPIES_OF_TREES, 0.24, 12),
    ("sets of necklaces", SETS_OF_NECKLACES, 0.35, 8),
    ("bracelets", BRACELETS, 0.45, 10),
    ("bracelets of plane trees", BRACELETS_OF_TREES, 0.22, 9),
]


@pytest.mark.parametrize("name,spec,z,largest", SIZE_LAWS, ids=[case[0] for case in SIZE_LAWS])
def test_sizes_follow_the_boltzmann_law(name, spec, z, largest):
    counts = counts_of(spec, largest)
    weights = [c * z ** n for n, c in enumerate(counts)]
    sizes = [n for n, w in enumerate(weights) if w > 0]
    walker = TraceWalker(spec)
    observed = Counter(walker.read(trace)[1]["z"] for trace in
                       sampler(spec, largest, z=z).sample_py(20_000, [0], [largest]))
    total = sum(weights)
    statistic = chi_square([observed[n] for n in sizes], [weights[n] / total for n in sizes])
    assert statistic < chi_square_critical(len(sizes) - 1), (statistic, observed)


# Two variables: z counts the size, u the parts. (name, document, values, window, objects)
MARKED_PART = prod("u", PART)
TWO_VARIABLES = [
    ("partitions of 5 into 2 parts", {"variables": ["z", "u"], "classes": {"P": one_child("multiset", MARKED_PART)}},
     {"z": 0.6, "u": 0.8}, (5, 2), 2),
    ("partitions of 7 into 2 distinct parts", {"variables": ["z", "u"], "classes": {"D": one_child("powerset", MARKED_PART)}},
     {"z": 0.6, "u": 0.8}, (7, 2), 3),
]


@pytest.mark.parametrize("name,spec,values,window,objects", TWO_VARIABLES, ids=[case[0] for case in TWO_VARIABLES])
def test_objects_of_one_size_in_two_variables_are_equally_likely(name, spec, values, window, objects):
    walker = TraceWalker(spec)
    counts = Counter()
    for trace in sampler(spec, 3, **values).sample_py(objects * 2000, list(window), list(window)):
        text, sizes = walker.read(trace)
        assert (sizes["z"], sizes["u"]) == window, (trace, text)
        counts[text] += 1
    assert len(counts) == objects, counts
    statistic = chi_square(list(counts.values()), [1 / objects] * objects)
    assert statistic < chi_square_critical(objects - 1), (statistic, counts)
