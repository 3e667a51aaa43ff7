"""How the sampler reads a specification: the kinds of nodes it walks and what each adds to a trace.

A JSON node of a definition is read as the module reads it: a string names an atom (declared, or
the implicit atom of a variable) before a class; a list of one element is that element; any other
list is a union; an object is a constructor whose "type" is read in any letter case. The sampler
sees six kinds:

    ATOM      adds its size, no trace entry
    CLASS     a reference: the class's definition is walked in its place
    UNION     one trace entry, the index of the chosen child
    PRODUCT   its children, walked last child first
    SEQUENCE  one trace entry, the length k, then k components
    REPEAT    an exact count k of components (sequence, multiset, cycle or diagonal), no entry

Everything else (differences, bounded or unbounded cycles and multisets, sequences with bounds)
is refused by the sampler; reaching such a node raises ValueError.
"""

import re

from tarnix.describe import describe_node

ATOM, CLASS, UNION, PRODUCT, SEQUENCE, REPEAT = "atom", "class", "union", "product", "sequence", "repeat"

_COUNTED = ("sequence", "multiset", "cycle", "diagonal")
_CONSTRAINTS = ("constraint_lower", "constraint_upper", "constraint_exact")


class GrammarNode:
    """One node as the sampler walks it (see the module docstring for the kinds)."""

    __slots__ = ("kind", "name", "children", "count", "equal_components")

    def __init__(self, kind, name, children=(), count=0, equal_components=False):
        self.kind = kind
        self.name = name                      # atom key, class name or constructor type
        self.children = children              # JSON values, in constructor order
        self.count = count                    # REPEAT: the number of components
        self.equal_components = equal_components  # REPEAT of a diagonal: the components are equal


class Grammar:
    """The nodes of one context, read on demand (only the parts a walk reaches are judged)."""

    def __init__(self, context):
        document = context.document if isinstance(context.document, dict) else {}
        classes = document.get("classes")
        if not isinstance(classes, dict) or not classes:
            raise ValueError("the specification has no classes to draw objects from")
        self.classes = classes
        self.primary = next(iter(classes))
        self.variables = [key for key in context.variables if isinstance(key, str)]
        self.atom_sizes = {key: None for key in self.variables}   # implicit atoms: read on demand
        self.atom_sizes.update({key: size for key, size in context.atoms if isinstance(key, str)})
        self._nodes = {}

    def class_node(self, name):
        """The reference to a class (also for a class whose name is an atom key)."""
        return GrammarNode(CLASS, name, (self.classes[name],))

    def node(self, value, where):
        """The node of a JSON value met in the definition of class `where`."""
        memo_key = value if isinstance(value, str) else id(value)
        known = self._nodes.get(memo_key)
        if known is not None and known[0] is value:
            return known[1]
        node = self._read(value, where)
        self._nodes[memo_key] = (value, node)
        return node

    def atom_size(self, key):
        """The size of an atom, one count per variable in variable order, as the module reads it."""
        if key not in self.atom_sizes:
            raise ValueError(f"{key!r} is not an atom of the specification")
        declared = self.atom_sizes[key]
        if declared is None:
            return [int(variable == key) for variable in self.variables]
        return [_weight(declared.get(variable, 0), key, variable) for variable in self.variables]

    def _read(self, value, where):
        if isinstance(value, str):
            if value in self.atom_sizes:
                return GrammarNode(ATOM, value)
            if value in self.classes:
                return self.class_node(value)
            raise ValueError(f"unknown symbol {value!r} in class {where}")
        if isinstance(value, list):
            if len(value) == 1:
                return self.node(value[0], where)
            return self._union(value, where)
        if isinstance(value, dict):
            return self._constructor(value, where)
        raise ValueError(f"not a specification node in class {where}: {value!r}")

    def _union(self, children, where):
        if not children:
            raise ValueError(f"an empty union in class {where} has no objects")
        return GrammarNode(UNION, "union", tuple(children))

    def _constructor(self, value, where):
        kind = value.get("type")
        children = value.get("children")
        if not isinstance(kind, str) or not isinstance(children, list):
            raise ValueError(f"a constructor in class {where} lacks a type or children: {_brief(value)}")
        kind = kind.lower()
        constraints = {name: _count(name, value.get(name), where) for name in _CONSTRAINTS}
        exact = constraints["constraint_exact"]
        bounded = constraints["constraint_lower"] is not None or constraints["constraint_upper"] is not None
        if kind in ("union", "product"):
            if exact is not None or bounded:
                raise ValueError(f"a {kind} in class {where} carries a constraint")
            if kind == "union":
                return self._union(children, where)
            if not children:
                raise ValueError(f"a product in class {where} has no children")
            return GrammarNode(PRODUCT, kind, tuple(children))
        if kind not in _COUNTED:
            what = "a difference" if kind == "difference" else f"the constructor type {value['type']!r}"
            raise ValueError(f"the sampler draws no objects from {what} (in class {where})")
        if len(children) != 1:
            raise ValueError(f"a {kind} in class {where} must have exactly one child")
        if exact is not None and bounded:
            raise ValueError(f"a {kind} in class {where} has an exact count and a bound")
        if exact is not None:
            return GrammarNode(REPEAT, kind, tuple(children), exact, kind == "diagonal")
        if kind == "sequence" and not bounded:
            return GrammarNode(SEQUENCE, kind, tuple(children))
        allowed = "without constraint or with" if kind == "sequence" else "only with"
        raise ValueError(f"the sampler draws a {kind} {allowed} an exact count: {_brief(value)} "
                         f"(in class {where})")


def _count(name, value, where):
    """A constraint value as the module reads it: the count, or None for null (no count). The module
    refuses every other value."""
    if value is None:
        return None
    if isinstance(value, int) and not isinstance(value, bool) and 0 <= value <= 0xFFFF:
        return value
    raise ValueError(f"{name} must be an integer from 0 to 65535, not {value!r} (in class {where})")


def _weight(value, key, variable):
    """An atom's weight in a variable as the module reads it."""
    if isinstance(value, int) and not isinstance(value, bool) and 0 <= value <= 0xFFFFFFFF:
        return value
    if isinstance(value, str) and re.fullmatch(r"\+?[0-9]+", value) and int(value) <= 0xFFFFFFFF:
        return int(value)
    raise ValueError(f"the atom {key!r} has a weight the module refuses for {variable}: {value!r}")


def _brief(value):
    text = describe_node(value, depth=25)   # a few levels are enough to recognise the node
    return text if len(text) <= 80 else text[:77] + "..."
