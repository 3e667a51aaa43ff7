"""Writing specifications in Python: atoms, class references and constructors.

A definition is a tree of nodes. Its leaves are
  - a `Variable` (its atom), an `Atom` (declared with its size), or
  - a name: a `Ref` or a plain `str`, naming an atom, a variable or a class of the context
    (forward and self references included: names are resolved when the module builds the context).
Its inner nodes are the constructors `Union`, `Product`, `Difference`, and those over copies of
one child: `Sequence`, `Diagonal`, `Cycle`, `Multiset`, `PowerSet` (constructor_classes() lists
them all). A list of nodes is a union of them (a one-element list is the element).

    z = Variable("z")
    plane_trees = Context.from_classes({"T": z * Sequence(Ref("T"))})
"""

from typing import Optional

from tarnix.operators import Combinable
from tarnix.symbol import Variable

MAX_COUNT = 65535  # constraint counts are unsigned 16-bit
MAX_WEIGHT = 4294967295  # atom weights are unsigned 32-bit


class Atom(Combinable):
    """An elementary object with a weight in every variable: Atom("leaf", z=1, u=1).

    Weights can also be given as a dict keyed by variables or their keys. Variables that are not
    named weigh 0.
    """

    __slots__ = ("key", "size")

    def __init__(self, key, size=None, /, **weights):
        if not isinstance(key, str):
            raise TypeError(f"an atom's key must be a str, not {type(key).__name__}")
        merged = {}
        for variable, weight in list((size or {}).items()) + list(weights.items()):
            name = variable.key if isinstance(variable, Variable) else variable
            if not isinstance(name, str):
                raise TypeError(f"atom {key}: size keys must be variables or str, not {type(name).__name__}")
            if isinstance(weight, bool) or not isinstance(weight, int) or not 0 <= weight <= MAX_WEIGHT:
                raise ValueError(f"atom {key}: the weight of {name} must be an int from 0 to {MAX_WEIGHT}")
            merged[name] = weight
        self.key = key
        self.size = merged

    def __eq__(self, other):
        return isinstance(other, Atom) and (self.key, self.size) == (other.key, other.size)

    def __hash__(self):
        return hash((self.key, tuple(sorted(self.size.items()))))

    def __repr__(self):
        weights = "".join(f", {name}={weight}" for name, weight in self.size.items())
        return f"Atom({self.key!r}{weights})"


class Ref(Combinable):
    """A reference by name to a class (or an atom or variable) of the context."""

    __slots__ = ("key",)

    def __init__(self, key):
        if not isinstance(key, str):
            raise TypeError(f"a reference's key must be a str, not {type(key).__name__}")
        self.key = key

    def __eq__(self, other):
        return isinstance(other, Ref) and self.key == other.key

    def __hash__(self):
        return hash(("Ref", self.key))

    def __repr__(self):
        return f"Ref({self.key!r})"


class Constructor(Combinable):
    """A constructor node. `type_name` is the name written in the JSON document."""

    type_name: Optional[str] = None
    __slots__ = ("children", "lower", "upper", "exact", "_from_operator")

    def __init__(self, children, lower=None, upper=None, exact=None):
        for child in children:
            _check_node(child)
        self.children = tuple(children)
        self.lower = _count("lower", lower)
        self.upper = _count("upper", upper)
        self.exact = _count("exact", exact)
        self._from_operator = False
        if self.exact is not None and (self.lower is not None or self.upper is not None):
            raise ValueError("give either exact or lower/upper, not both")
        if self.lower is not None and self.upper is not None and self.upper < self.lower:
            raise ValueError(f"lower bound {self.lower} is greater than upper bound {self.upper}")

    def __eq__(self, other):
        return type(other) is type(self) and _state(self) == _state(other)

    def __hash__(self):
        return hash(repr(self))

    def __repr__(self):
        parts = [repr(child) for child in self.children]
        parts += [f"{name}={value}" for name, value in _constraints(self)]
        return f"{type(self).__name__}({', '.join(parts)})"


class Union(Constructor):
    """One object of any of the children."""

    type_name = "union"
    __slots__ = ()

    def __init__(self, *children):
        if not children:
            raise ValueError("Union needs at least one child")
        super().__init__(children)


class Product(Constructor):
    """A tuple: one object of each child."""

    type_name = "product"
    __slots__ = ()

    def __init__(self, *children):
        if not children:
            raise ValueError("Product needs at least one child")
        super().__init__(children)


class _Repetition(Constructor):
    """A constructor over copies of one child, with an optional count constraint.

    Each subclass says what its objects are, for the readers of traces and objects (tarnix.objects,
    tarnix.trace_grammar): `symmetry`, which arrangements of the components are the same object
    ("ordered": none; "sorted": every order; "rotated": the rotations; "dihedral": the rotations
    and reflections; "repeated": the components are copies of one), `least_count`, the fewest
    components an object has, and `distinct`, whether the components all differ.
    """

    symmetry = "ordered"
    least_count = 0
    distinct = False
    __slots__ = ()

    def __init__(self, child, *, lower=None, upper=None, exact=None):
        super().__init__((child,), lower=lower, upper=upper, exact=exact)

    @property
    def child(self):
        return self.children[0]


class Sequence(_Repetition):
    """Ordered sequences of objects of the child."""

    type_name = "sequence"
    __slots__ = ()


class Diagonal(_Repetition):
    """Copies of one object of the child, taken together (the child at powers of the variables)."""

    type_name = "diagonal"
    symmetry = "repeated"
    __slots__ = ()


class Cycle(_Repetition):
    """Sequences taken up to cyclic rotation (necklaces)."""

    type_name = "cycle"
    symmetry = "rotated"
    least_count = 1
    __slots__ = ()


class Bracelet(_Repetition):
    """Sequences taken up to rotation and reflection (necklaces that may be turned over)."""

    type_name = "bracelet"
    symmetry = "dihedral"
    least_count = 1
    __slots__ = ()


class Multiset(_Repetition):
    """Unordered collections, repetitions allowed."""

    type_name = "multiset"
    symmetry = "sorted"
    __slots__ = ()


class PowerSet(_Repetition):
    """Sets of distinct objects of the child (multisets without repetition)."""

    type_name = "powerset"
    symmetry = "sorted"
    distinct = True
    __slots__ = ()


class Difference(Constructor):
    """The objects of the first child that are not objects of the second."""

    type_name = "difference"
    __slots__ = ()

    def __init__(self, first, second):
        super().__init__((first, second))


NODE_TYPES = (Variable, Atom, Ref, Constructor, str, list, tuple)


def constructor_classes():
    """The constructor classes by their type name (lower case), in the order they are defined."""
    found, pending = {}, [Constructor]
    while pending:
        for cls in pending.pop(0).__subclasses__():
            if cls.type_name is not None:
                found[cls.type_name] = cls
            pending.append(cls)
    return found


def repetition_classes():
    """The constructors over copies of one child (sequences, multisets, cycles, ...) by type name."""
    return {name: cls for name, cls in constructor_classes().items() if issubclass(cls, _Repetition)}


def _check_node(node):
    if not isinstance(node, NODE_TYPES):
        raise TypeError(f"not a specification node: {node!r}")
    if isinstance(node, (list, tuple)):
        for element in node:
            _check_node(element)


def _count(name, value):
    if value is None:
        return None
    if isinstance(value, bool) or not isinstance(value, int) or not 0 <= value <= MAX_COUNT:
        raise ValueError(f"{name} must be an int from 0 to {MAX_COUNT}, not {value!r}")
    return value


def _constraints(node):
    return [(name, value) for name, value in
            (("lower", node.lower), ("upper", node.upper), ("exact", node.exact)) if value is not None]


def _state(node):
    return (node.children, node.lower, node.upper, node.exact)
