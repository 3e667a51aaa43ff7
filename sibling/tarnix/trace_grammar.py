"""How the sampler reads a specification: the kinds of nodes it walks and what each adds to a trace.

A JSON node of a definition is read as the module reads it: a string names an atom (declared, or
the implicit atom of a variable) before a class; a list of one element is that element; any other
list is a union; an object is a constructor whose "type" is read in any letter case. The sampler
sees six kinds:

    ATOM      adds its size, no trace entry
    CLASS     a reference: the class's definition is walked in its place
    UNION     one trace entry, the index of the chosen child
    PRODUCT   its children, walked last child first
    COUNTED   a constructor over copies of one child (a sequence, multiset, cycle, power set,
              diagonal, ...: tarnix.spec.repetition_classes()) whose number of components is not
              fixed: one trace entry, the number k of components itself (for a diagonal, of
              copies), then the k components' walks one after another
    REPEAT    the same constructors with an exact count k (constraint_exact): no entry, k components

The components of a diagonal are copies of one object, so their walks are equal; those of a power
set differ from each other. A cycle has at least one component, whatever its constraint allows
(each constructor's class says so: its least_count).
Differences are refused (the sampler draws no objects from them); reaching one raises ValueError.
"""

import re

from tarnix.describe import describe_node
from tarnix.spec import repetition_classes

ATOM, CLASS, UNION, PRODUCT, COUNTED, REPEAT = "atom", "class", "union", "product", "counted", "repeat"

# The constructors over copies of one child, and those whose components come in an order of their
# own (sorted, rotated, reflected): their objects are written in a canonical order (tarnix.objects).
REPETITIONS = repetition_classes()
REPEATING = tuple(REPETITIONS)
UNORDERED = tuple(name for name, cls in REPETITIONS.items() if cls.symmetry in ("sorted", "rotated", "dihedral"))
_CONSTRAINTS = ("constraint_lower", "constraint_upper", "constraint_exact")


class GrammarNode:
    """One node as the sampler walks it (see the module docstring for the kinds)."""

    __slots__ = ("kind", "name", "children", "count", "upper", "nodes")

    def __init__(self, kind, name, children=(), count=0, upper=None):
        self.kind = kind
        self.name = name          # atom key, class name, or constructor type in lower case
        self.children = children  # JSON values, in constructor order
        self.count = count        # REPEAT: the number of components; COUNTED: the least number
        self.upper = upper        # COUNTED: the largest number of components (None: no bound)
        self.nodes = [None] * len(children)   # the children as GrammarNodes, each once read

    def allows(self, count):
        """Whether a COUNTED node takes this number of components."""
        return count >= self.count and (self.upper is None or count <= self.upper)

    def count_text(self):
        """The numbers of components a COUNTED node takes, in words."""
        if self.upper is None:
            return f"{self.count} or more"
        return f"{self.count}" if self.count == self.upper else f"{self.count} to {self.upper}"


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

    def child(self, node, index, where):
        """Child `index` of a node as a GrammarNode, read once (children a walk never reaches are
        never judged)."""
        child = node.nodes[index]
        if child is None:
            child = node.nodes[index] = self.node(node.children[index], where)
        return child

    def children(self, node, where):
        """All children of a node as GrammarNodes."""
        return [self.child(node, index, where) for index in range(len(node.children))]

    def node(self, value, where):
        """The node of a JSON value met in the definition of class `where`."""
        memo_key = value if isinstance(value, str) else id(value)
        known = self._nodes.get(memo_key)
        if known is not None and known[0] is value:
            return known[1]
        node = self._read(value, where)
        self._nodes[memo_key] = (value, node)
        return node

    def check_class(self, name, position=None):
        """Refuses a class that contains itself without a choice in between: a walk into it would
        never end (it has no finite objects). `position`: the trace position, for the message."""
        stack, seen = [(self.class_node(name), name)], set()
        while stack:
            node, where = stack.pop()
            for child in self.children(node, where):
                if child.kind == CLASS:
                    if child.name == name:
                        at = "" if position is None else f" (at trace position {position})"
                        raise ValueError(f"class {name} contains itself without any choice in between{at}: "
                                         "it has no finite objects")
                    if child.name not in seen:
                        seen.add(child.name)
                        stack.append((self.class_node(child.name), child.name))
                elif child.kind == PRODUCT or (child.kind == REPEAT and child.count):
                    stack.append((child, where))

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
        if kind not in REPEATING:
            what = "a difference" if kind == "difference" else f"the constructor type {value['type']!r}"
            raise ValueError(f"the sampler draws no objects from {what} (in class {where})")
        if len(children) != 1:
            raise ValueError(f"a {kind} in class {where} must have exactly one child")
        if exact is not None and bounded:
            raise ValueError(f"a {kind} in class {where} has an exact count and a bound")
        if exact is not None:
            return GrammarNode(REPEAT, kind, tuple(children), exact)
        lower, upper = constraints["constraint_lower"] or 0, constraints["constraint_upper"]
        if upper is not None and upper < lower:
            raise ValueError(f"a {kind} in class {where} has a lower bound above its upper bound: {_brief(value)}")
        lower = max(lower, REPETITIONS[kind].least_count)   # a cycle has a component at least
        return GrammarNode(COUNTED, kind, tuple(children), lower, upper)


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
