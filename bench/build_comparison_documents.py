"""The documents that bench/compare_builds.py runs under two builds.

Every constructor with every constraint form, alone ("flat") and as the recursion of a tree,
nested inside each other, mutually recursive classes, two variables, atoms of size 0 and of
weights above 1, differences, documents the module refuses, and every file in examples/. Where
each is drawn is in build_comparison_points.py; the calls made on each in
build_comparison_calls.py.
"""

import json
import pathlib

EXAMPLES = pathlib.Path(__file__).resolve().parents[1] / "examples"

ONE_CHILD_CONSTRUCTORS = ["sequence", "multiset", "powerset", "cycle", "diagonal"]

# The constraint forms of a one-child constructor, each with the counts it is written with.
CONSTRAINTS = {
    "none": {},
    "lower": {"constraint_lower": 2},
    "upper": {"constraint_upper": 3},
    "range": {"constraint_lower": 2, "constraint_upper": 4},
    "exact": {"constraint_exact": 3},
    "exact0": {"constraint_exact": 0},
}


def one_child(constructor, child, constraint):
    return {"type": constructor, "children": [child], **CONSTRAINTS[constraint]}


def product(*children):
    return {"type": "product", "children": list(children)}


UNIVARIATE_ATOMS = [{"key": "a", "size": {"z": 1}}, {"key": "b2", "size": {"z": 2}}]


def flat_documents():
    """C(child) for every constructor C and constraint form, of two children: the union of an atom
    of size 1 and one of weight 2 (finitely many objects), and the positive integers
    P = SEQ(z, at least 1)."""
    children = {
        "atoms": ([], ["a", "b2"]),
        "parts": ([("P", {"type": "sequence", "children": ["z"], "constraint_lower": 1})], "P"),
    }
    documents = []
    for constructor in ONE_CHILD_CONSTRUCTORS:
        for constraint in CONSTRAINTS:
            for child_name, (helpers, child) in children.items():
                if constraint == "exact0" and child_name == "parts":
                    continue
                classes = {"C": one_child(constructor, child, constraint), **dict(helpers)}
                documents.append((f"flat {constructor} {constraint} of {child_name}",
                                  {"variables": ["z"], "atoms": UNIVARIATE_ATOMS, "classes": classes}))
    return documents


def tree_documents():
    """T = a + b2 + z C(T) for every constructor C and constraint form but exactly 0 components:
    two leaves, so that power sets of two or more distinct subtrees have objects."""
    documents = []
    for constructor in ONE_CHILD_CONSTRUCTORS:
        for constraint in CONSTRAINTS:
            if constraint == "exact0":
                continue
            classes = {"T": ["a", "b2", product("z", one_child(constructor, "T", constraint))]}
            documents.append((f"tree {constructor} {constraint}",
                              {"variables": ["z"], "atoms": UNIVARIATE_ATOMS, "classes": classes}))
    return documents


def nested_documents():
    """Constructors inside each other, recursive and not, and mutually recursive classes."""
    z = ["z"]
    positive = {"type": "sequence", "children": z, "constraint_lower": 1}
    return [
        ("nested rooted trees",
         {"variables": z, "classes": {"R": product("z", {"type": "multiset", "children": ["R"]})}}),
        ("nested multiset of cycles of parts",
         {"variables": z, "classes": {"N": {"type": "multiset", "constraint_lower": 1, "children": [
             {"type": "cycle", "constraint_upper": 3, "children": [positive]}]}}}),
        ("nested power set of bounded multisets",
         {"variables": z, "classes": {"N": {"type": "powerset", "children": [
             {"type": "multiset", "constraint_lower": 1, "constraint_upper": 2, "children": [positive]}]}}}),
        ("nested sequence of diagonals of power sets",
         {"variables": z, "classes": {"N": {"type": "sequence", "children": [
             {"type": "diagonal", "constraint_lower": 1, "constraint_upper": 2, "children": [
                 {"type": "powerset", "constraint_lower": 1, "children": [positive]}]}]}}}),
        ("nested trees of multisets of cycles",
         {"variables": z, "classes": {"T": product("z", {"type": "multiset", "children": [
             {"type": "cycle", "children": ["T"]}]})}}),
        ("nested trees of sequences of bounded power sets",
         {"variables": z, "classes": {"T": product("z", {"type": "sequence", "children": [
             {"type": "powerset", "constraint_lower": 1, "constraint_upper": 2, "children": ["T"]}]})}}),
        ("nested trees of multisets of diagonals",
         {"variables": z, "classes": {"T": ["z", product("z", {"type": "multiset", "constraint_upper": 3, "children": [
             {"type": "diagonal", "constraint_exact": 2, "children": ["T"]}]})]}}),
        ("mutual recursion of sequences and multisets",
         {"variables": z, "classes": {
             "A": product("z", {"type": "sequence", "children": ["B"]}),
             "B": ["z", product("z", {"type": "multiset", "constraint_lower": 1, "children": ["A"]})]}}),
        ("mutual recursion of three classes with cycles",
         {"variables": z, "classes": {
             "A": ["z", product("z", "B", "C")],
             "B": ["z", {"type": "cycle", "constraint_upper": 2, "children": ["A"]}],
             "C": ["z", product("z", "A")]}}),
        ("explicit union node and upper-case types",
         {"variables": z, "classes": {"T": {"type": "UNION", "children": [
             "z", {"type": "Product", "children": ["z", {"type": "SEQUENCE", "children": ["T"],
                                                         "constraint_upper": 2}]}]}}}),
        ("empty union beside a class",
         {"variables": z, "classes": {"T": ["z", [], product("z", "T", "T")]}}),
    ]


def bivariate_documents():
    """Two variables: z counts the size, u marks some atoms."""
    both = ["z", "u"]
    marked = [{"key": "m", "size": {"z": 1, "u": 1}}]
    return [
        ("two variables: words by a's",
         {"variables": both, "atoms": marked, "classes": {"W": {"type": "sequence", "children": [["m", "z"]]}}}),
        ("two variables: partitions by parts",
         {"variables": both, "classes": {"P": {"type": "multiset", "children": [
             product("u", {"type": "sequence", "children": ["z"], "constraint_lower": 1})]}}}),
        ("two variables: necklaces of marked beads",
         {"variables": both, "atoms": marked, "classes": {"N": {"type": "cycle", "children": [["m", "z"]]}}}),
        ("two variables: rooted trees by leaves",
         {"variables": both, "atoms": marked, "classes": {"R": ["m", product("z", {
             "type": "multiset", "constraint_lower": 1, "children": ["R"]})]}}),
        ("two variables: distinct parts by parts",
         {"variables": both, "classes": {"D": {"type": "powerset", "children": [
             product("u", {"type": "sequence", "children": ["z"], "constraint_lower": 1})]}}}),
        ("two variables: trees of pairs by diagonal copies",
         {"variables": both, "atoms": marked, "classes": {"T": ["z", product("m", {
             "type": "diagonal", "constraint_exact": 2, "children": ["T"]})]}}),
    ]


def weighted_documents():
    """Atoms of size 0 and of weights above 1."""
    z = ["z"]
    return [
        ("weights: compositions into 2s and 3s",
         {"variables": z, "atoms": [{"key": "two", "size": {"z": 2}}, {"key": "three", "size": {"z": "3"}}],
          "classes": {"C": {"type": "sequence", "children": [["two", "three"]]}}}),
        ("weights: partitions into parts 2 and 5",
         {"variables": z, "atoms": [{"key": "two", "size": {"z": 2}}, {"key": "five", "size": {"z": 5}}],
          "classes": {"P": {"type": "multiset", "children": [["two", "five"]]}}}),
        ("weights: trees of nodes of weight 2",
         {"variables": z, "atoms": [{"key": "node", "size": {"z": 2}}],
          "classes": {"T": product("node", {"type": "sequence", "children": ["T"]})}}),
        ("weights: trees with leaves of size 0",
         {"variables": z, "atoms": [{"key": "e", "size": {}}],
          "classes": {"B": ["e", product("z", {"type": "multiset", "constraint_exact": 2, "children": ["B"]})]}}),
        ("weights: bounded sequence of a child with an empty object",
         {"variables": z, "atoms": [{"key": "e", "size": {}}],
          "classes": {"S": {"type": "sequence", "constraint_upper": 4, "children": [
              ["e", {"type": "sequence", "children": ["z"], "constraint_lower": 1}]]}}}),
        ("weights: cycles with weight-3 beads",
         {"variables": z, "atoms": [{"key": "three", "size": {"z": 3}}],
          "classes": {"N": {"type": "cycle", "children": [["z", "three"]]}}}),
    ]


def difference_documents():
    """Differences: counted only."""
    z = ["z"]
    sequence = {"type": "sequence", "children": ["z"]}
    return [
        ("difference of words and a pair",
         {"variables": z, "classes": {"D": {"type": "difference", "children": [sequence, product("z", "z")]}}}),
        ("difference inside a multiset",
         {"variables": z, "classes": {"D": {"type": "multiset", "children": [
             {"type": "difference", "children": [{"type": "sequence", "children": ["z"], "constraint_lower": 1},
                                                  product("z", "z")]}]}}}),
        ("difference of plane trees and leaves",
         {"variables": z, "classes": {"D": {"type": "difference", "children": ["T", "z"]},
                                      "T": product("z", {"type": "sequence", "children": ["T"]})}}),
    ]


def refused_documents():
    """Documents the module refuses when it builds the context: the text of its error is compared."""
    z = ["z"]
    empty = [{"key": "e", "size": {}}]
    return [
        ("refused: sequence of an empty object",
         {"variables": z, "atoms": empty, "classes": {"S": {"type": "sequence", "children": [["e", "z"]]}}}),
        ("refused: multiset of an empty object",
         {"variables": z, "atoms": empty, "classes": {"S": {"type": "multiset", "constraint_lower": 1,
                                                            "children": [["e", "z"]]}}}),
        ("refused: cycle of 0 components",
         {"variables": z, "classes": {"C": {"type": "cycle", "constraint_exact": 0, "children": ["z"]}}}),
        ("refused: exact count beside a bound",
         {"variables": z, "classes": {"S": {"type": "sequence", "constraint_exact": 2, "constraint_lower": 1,
                                            "children": ["z"]}}}),
        ("refused: count out of range",
         {"variables": z, "classes": {"S": {"type": "sequence", "constraint_upper": 65537, "children": ["z"]}}}),
        ("refused: unknown name",
         {"variables": z, "classes": {"S": {"type": "sequence", "children": ["y"]}}}),
        ("refused: weight out of range",
         {"variables": z, "atoms": [{"key": "w", "size": {"z": 4294967296}}],
          "classes": {"S": {"type": "sequence", "children": ["w"]}}}),
    ]


def example_documents():
    return [(f"example {path.name}", json.loads(path.read_text()))
            for path in sorted(EXAMPLES.glob("*.json"))]


def all_documents():
    """(name, document) pairs in the order the comparison runs them."""
    return (flat_documents() + tree_documents() + nested_documents() + bivariate_documents()
            + weighted_documents() + difference_documents() + refused_documents() + example_documents())
