"""Objects drawn by the sampler, rebuilt from their traces, and traces computed back from objects.

`RustSampler.sample_py` returns each object as its trace: the choices made while drawing it (the
index taken in every union, and the number of components of every sequence, multiset, cycle,
power set or diagonal whose constraint does not fix it), in the order the sampler walks the
specification (tarnix.trace_grammar, and the README's trace language). That walk starts at the
primary class and goes depth first; a product's children are walked last child first, so the trace
holds the choices of the last child before those of the first. The components of a sequence,
multiset, cycle, power set or diagonal follow one another: their number first (unless
constraint_exact fixes it), then the choices of each component. A diagonal repeats one object, so
its components' traces are equal; the components of a power set differ.

The object form keeps every choice, so that an object goes back to its trace:

    Instance(name, content)   an object of a class: its name and the object of its definition
    Choice(index, value)      a union: the index of the branch taken, and the object drawn there
    "key"                     an atom, by its key
    (a, b, ...)               a product: its components in constructor order (not trace order)
    [a, b, ...]               a sequence, multiset, cycle, power set or diagonal: its components

A sequence and a diagonal keep their components in trace order. The components of a multiset or a
power set come in no order, and a cycle has no first component: object_from_trace puts them in a
canonical order, so that equal objects are equal Python objects and print alike. Multisets and
power sets list their components sorted (fewer atoms first, then by the first place where two
components differ, read as they are written: the smaller union choice, or the shorter list,
first), and a cycle starts at the rotation that comes first in that order, keeping its cyclic
order. trace_from_object gives a trace of the object as it stands.

format_object writes an object on one line. Binary trees, B = leaf | z * B * B:

>>> from tarnix import Context
>>> binary = Context.from_json('{"variables": ["z"], "atoms": [{"key": "leaf", "size": {}}], '
...                            '"classes": {"B": ["leaf", {"type": "product", "children": ["z", "B", "B"]}]}}')
>>> tree = object_from_trace(binary, [1, 1, 0, 0, 0])
>>> format_object(tree)
'B(1:(z, B(0:leaf), B(1:(z, B(0:leaf), B(0:leaf)))))'
>>> tree.content.value[2]
Instance('B', Choice(1, ('z', Instance('B', Choice(0, 'leaf')), Instance('B', Choice(0, 'leaf')))))
>>> trace_from_object(binary, tree)
[1, 1, 0, 0, 0]
>>> size_of(binary, tree)
{'z': 2}

The root chose branch 1 (trace entry 0); its second B was walked first (entries 1 to 3), its first
B last (entry 4). Every function walks with its own stack: objects as deep as 10^5 levels are fine.
Traces that do not fit the specification, and objects that do not, raise ValueError.

To rebuild many objects of one specification, an ObjectReader reads the specification once:
ObjectReader(context).rebuild(trace) is object_from_trace(context, trace).
"""

import functools

from tarnix.object_form import Choice, Instance, format_object, no_garbage_collection
from tarnix.trace_grammar import ATOM, CLASS, COUNTED, PRODUCT, REPEAT, REPETITIONS, UNION, UNORDERED, Grammar, GrammarNode

__all__ = ["Choice", "Instance", "ObjectReader", "format_object", "object_from_trace", "size_of",
           "trace_from_object"]


def object_from_trace(context, trace):
    """The object of the primary class of `context` that the sampler drew with these choices."""
    return ObjectReader(context).rebuild(trace)


class ObjectReader:
    """Rebuilds the objects of one specification from their traces."""

    def __init__(self, context):
        self.grammar = Grammar(context)
        self.root = self.grammar.class_node(self.grammar.primary)
        self.unordered = _has_unordered_constructors(self.grammar.classes)
        self._checked_classes = set()

    def rebuild(self, trace):
        """The object of the primary class drawn with the choices of `trace` (see object_from_trace)."""
        with no_garbage_collection():
            return self._rebuild(trace)

    def _rebuild(self, trace):
        if not isinstance(trace, list):
            trace = list(trace)
        end = len(trace)
        position = 0
        grammar, checked = self.grammar, self._checked_classes
        # With unordered constructors in the specification, every value comes with its number of
        # atoms, the first thing the canonical order compares (compare_objects): the components of
        # multisets, power sets and cycles are put in order as they are complete.
        counted = self.unordered
        atoms = 0
        # Frames of objects being built: (_INSTANCE, class name) and (_CHOICE, index) wrap the one
        # value still to come; [_PRODUCT, children, values, next child, atom counts] and
        # [_LIST, node, values, components still to come, atom counts, trace starts of diagonal
        # components] collect several.
        stack = []
        push = stack.append
        node = self.root
        while True:
            kind = node.kind
            if kind is ATOM:
                value = node.name
                atoms = 1
            elif kind is CLASS:
                if node.name not in checked:
                    grammar.check_class(node.name, position)
                    checked.add(node.name)
                push((_INSTANCE, node.name))
                node = node.nodes[0] or grammar.child(node, 0, node.name)
                continue
            elif kind is UNION:
                children = node.nodes
                if position < end:
                    index = trace[position]
                    if type(index) is not int or not 0 <= index < len(children):
                        _refuse(trace, position, node, _where(stack))
                else:
                    _refuse(trace, position, node, _where(stack))
                position += 1
                push((_CHOICE, index))
                node = children[index] or grammar.child(node, index, _where(stack))
                continue
            elif kind is PRODUCT:
                children = node.nodes
                if None in children:
                    children = grammar.children(node, _where(stack))
                last = len(children) - 1
                push([_PRODUCT, children, [], last, 0])
                node = children[last]   # the last child is walked first
                continue
            else:
                if kind is COUNTED:
                    if position < end:
                        count = trace[position]
                        if type(count) is not int or not node.allows(count):
                            _refuse(trace, position, node, _where(stack))
                    else:
                        _refuse(trace, position, node, _where(stack))
                    position += 1
                else:
                    count = node.count
                if count:
                    child = node.nodes[0] or grammar.child(node, 0, _where(stack))
                    push([_LIST, node, [], count - 1, [] if counted else None,
                          [position] if _repeats_one(node) else None])
                    node = child
                    continue
                value = []
                atoms = 0
            # A value is complete: hand it to the frames above, up to one that needs another child.
            while stack:
                frame = stack[-1]
                tag = frame[0]
                if tag is _INSTANCE:
                    stack.pop()
                    value = Instance(frame[1], value)
                elif tag is _CHOICE:
                    stack.pop()
                    value = Choice(frame[1], value)
                elif tag is _PRODUCT:
                    values = frame[2]
                    values.append(value)
                    frame[4] += atoms
                    following = frame[3]
                    if following:
                        frame[3] = following - 1
                        node = frame[1][following - 1]
                        break
                    stack.pop()
                    values.reverse()
                    value = tuple(values)
                    atoms = frame[4]
                else:
                    values = frame[2]
                    values.append(value)
                    if counted:
                        frame[4].append(atoms)
                    if frame[3]:
                        frame[3] -= 1
                        list_node = frame[1]
                        if frame[5] is not None:
                            frame[5].append(position)
                        node = list_node.nodes[0]
                        break
                    stack.pop()
                    list_node = frame[1]
                    if frame[5] is not None:
                        _check_equal_components(trace, frame[5], position, _where(stack))
                    elif counted and list_node.name in UNORDERED and len(values) > 1:
                        arrange_components(values, frame[4], list_node.name, _where(stack))
                    value = values
                    if counted:
                        atoms = sum(frame[4])
            else:
                if position != end:
                    rest = trace[position:position + 5]
                    raise ValueError(f"the trace is too long: the object ends after {position} entries, but "
                                     f"the trace has {end} (the rest starts {rest})")
                return value


_INSTANCE, _CHOICE, _PRODUCT, _LIST = "instance", "choice", "product", "list"


def _where(stack):
    """The class whose definition holds the node being read: the innermost class object open."""
    for frame in reversed(stack):
        if frame[0] is _INSTANCE:
            return frame[1]
    return "?"


def _refuse(trace, position, node, where):
    """Raises the ValueError for a trace entry that the node cannot take (or a missing entry)."""
    if node.kind is UNION:
        what, expected = "the union", f"a choice from 0 to {len(node.children) - 1}"
    elif REPETITIONS[node.name].symmetry == "ordered" and node.count == 0 and node.upper is None:
        what, expected = f"the {node.name}", "a length of 0 or more"
    else:
        what, expected = f"the {node.name}", f"a number of components of {node.count_text()}"
    if position >= len(trace):
        raise ValueError(f"the trace is too short: it ends after {len(trace)} entries, but {what} in class "
                         f"{where} needs {expected} at position {position}")
    raise ValueError(f"trace position {position} holds {trace[position]!r}, but {what} in class {where} "
                     f"needs {expected}")


# ---- The canonical order of unordered components ----------------------------------------------------

# Unordered components are put in a fixed order, so that equal objects come out equal. Two
# components are compared by their number of atoms (fewer first), then at the first place where
# they differ, both read in the order they are written (compare_objects): there the smaller
# union choice comes first, and the list with fewer components. Inner components are in this
# order already (it is applied from the leaves up), so equal objects compare equal. A multiset or
# a power set lists its components in this order; a cycle starts at its least rotation in it, and
# a list up to rotation and reflection at the least of its rotations and its reversal's.
# The native writer (tarnix_rust.write_objects) applies the same order, so both print one text.

def arrange_components(components, atoms, constructor, where):
    """Reorders `components` (a list) in place for a constructor whose components come in an order
    of their own (a multiset, power set, cycle, ...), given their numbers of atoms (`atoms`,
    reordered alike)."""
    kind = REPETITIONS[constructor]
    if len(components) == 2:   # the common case, quickly (for a cycle too: two rotations)
        order = compare_objects(components[0], components[1], atoms[0], atoms[1])
        if order > 0:
            components.reverse()
            atoms.reverse()
        elif order == 0 and kind.distinct:
            raise ValueError(f"the components of a power set in class {where} are not all different")
        return
    ranks = canonical_ranks(components, atoms)
    if kind.symmetry in ("rotated", "dihedral"):
        start, reflected = least_rotation(ranks), False
        if kind.symmetry == "dihedral":
            start, reflected = least_rotation_or_reflection(ranks)
        if reflected:
            components.reverse()
            atoms.reverse()
        components[:] = components[start:] + components[:start]
        atoms[:] = atoms[start:] + atoms[:start]
        return
    if kind.distinct and len(set(ranks)) < len(ranks):
        raise ValueError(f"the components of a power set in class {where} are not all different")
    order = sorted(range(len(components)), key=ranks.__getitem__)
    components[:] = [components[i] for i in order]
    atoms[:] = [atoms[i] for i in order]


def canonical_ranks(components, atoms=None):
    """The place of each component in the canonical order (equal components, equal places), given
    their numbers of atoms or counting them."""
    if atoms is None:
        atoms = [atom_count(component) for component in components]

    def compare(i, j):
        return compare_objects(components[i], components[j], atoms[i], atoms[j])

    order = sorted(range(len(components)), key=functools.cmp_to_key(compare))
    ranks = [0] * len(components)
    rank = 0
    for previous, i in zip(order, order[1:]):
        if compare(previous, i):
            rank += 1
        ranks[i] = rank
    return ranks


def compare_objects(first, second, first_atoms=None, second_atoms=None):
    """-1, 0 or 1 as `first` comes before, with or after `second` in the canonical order: by
    their numbers of atoms (given, or counted here), then at the first place where they differ,
    both read in the order they are written (an object, then its parts from the first). Parts of
    one node of a specification differ first at a union's choice (the smaller index first) or at
    a list's number of components (fewer first); parts of different kinds, names or atoms are
    ordered by kind (atom, class object, choice, product, list), then by name."""
    if first_atoms is None:
        first_atoms = atom_count(first)
    if second_atoms is None:
        second_atoms = atom_count(second)
    if first_atoms != second_atoms:
        return -1 if first_atoms < second_atoms else 1
    pairs = [(first, second)]
    pop, push = pairs.pop, pairs.append
    while pairs:
        a, b = pop()
        if a is b:
            continue
        kind = type(a)
        if kind is not type(b):
            a, b = _KIND_RANKS.get(kind, 5), _KIND_RANKS.get(type(b), 5)
        elif kind is Choice:
            if a.index != b.index:
                a, b = a.index, b.index
            else:
                push((a.value, b.value))
                continue
        elif kind is Instance:
            if a.name != b.name:
                a, b = a.name, b.name
            else:
                push((a.content, b.content))
                continue
        elif kind is tuple or kind is list:
            if len(a) != len(b):
                a, b = len(a), len(b)
            else:
                index = len(a) - 1
                while index >= 0:   # the first parts come off the stack first
                    push((a[index], b[index]))
                    index -= 1
                continue
        elif a == b:
            continue
        return -1 if a < b else 1
    return 0


_KIND_RANKS = {str: 0, Instance: 1, Choice: 2, tuple: 3, list: 4}


def atom_count(obj):
    """The number of atoms of an object (each atom counts once, whatever its weights)."""
    count = 0
    stack = [obj]
    while stack:
        item = stack.pop()
        if type(item) is str:
            count += 1
        elif isinstance(item, Instance):
            stack.append(item.content)
        elif isinstance(item, Choice):
            stack.append(item.value)
        else:
            stack.extend(item)
    return count


def _has_unordered_constructors(classes):
    """Whether some definition holds a multiset, cycle or power set (read in the JSON document)."""
    stack, seen = list(classes.values()), set()
    while stack:
        value = stack.pop()
        if isinstance(value, list):
            stack.extend(value)
        elif isinstance(value, dict) and id(value) not in seen:
            seen.add(id(value))
            if isinstance(value.get("type"), str) and value["type"].lower() in UNORDERED:
                return True
            if isinstance(value.get("children"), list):
                stack.extend(value["children"])
    return False


def least_rotation(sequence):
    """The start of the least rotation of a sequence (Booth's algorithm; the first if several)."""
    n = len(sequence)
    if n <= 8:
        return min(range(n), key=lambda start: sequence[start:] + sequence[:start])
    doubled = list(sequence) + list(sequence)
    failure = [-1] * len(doubled)
    k = 0
    for j in range(1, len(doubled)):
        value = doubled[j]
        i = failure[j - k - 1]
        while i != -1 and value != doubled[k + i + 1]:
            if value < doubled[k + i + 1]:
                k = j - i - 1
            i = failure[i]
        if value != doubled[k + i + 1]:   # here i == -1
            if value < doubled[k]:
                k = j
            failure[j - k] = -1
        else:
            failure[j - k] = i + 1
    return k % n


def least_rotation_or_reflection(sequence):
    """The least of the rotations of a sequence and of its reversal: where it starts, and whether in
    the reversal (the sequence itself when both are equal)."""
    forward = least_rotation(sequence)
    reversed_sequence = sequence[::-1]
    backward = least_rotation(reversed_sequence)
    first = list(sequence[forward:]) + list(sequence[:forward])
    second = list(reversed_sequence[backward:]) + list(reversed_sequence[:backward])
    return (backward, True) if second < first else (forward, False)


def trace_from_object(context, obj):
    """The trace from which object_from_trace rebuilds `obj` (an object of the primary class)."""
    grammar = Grammar(context)
    trace = []
    stack = [(grammar.class_node(grammar.primary), obj, grammar.primary)]
    while stack:
        node, obj, where = stack.pop()
        if isinstance(node, _EqualComponents):
            node.reached(trace, len(trace), last=obj)
            continue
        if not isinstance(node, GrammarNode):
            node = grammar.node(node, where)
        if node.kind == ATOM:
            if not isinstance(obj, str) or obj != node.name:
                raise _mismatch(f"the atom {node.name!r}", obj, where)
        elif node.kind == CLASS:
            if not isinstance(obj, Instance) or obj.name != node.name:
                raise _mismatch(f"an object of class {node.name!r}", obj, where)
            stack.append((node.children[0], obj.content, node.name))
        elif node.kind == UNION:
            if not (isinstance(obj, Choice) and _is_index(obj.index) and obj.index < len(node.children)):
                raise _mismatch(f"a Choice with an index from 0 to {len(node.children) - 1}", obj, where)
            trace.append(obj.index)
            stack.append((node.children[obj.index], obj.value, where))
        elif node.kind == PRODUCT:
            if not isinstance(obj, tuple) or len(obj) != len(node.children):
                raise _mismatch(f"a tuple of {len(node.children)} (a product)", obj, where)
            # Pushed first child first: the last child comes off the stack first, as in the sampler.
            stack.extend(zip(node.children, obj, [where] * len(obj)))
        else:
            _push_components(stack, trace, node, obj, where)
    return trace


def size_of(context, obj):
    """The size of an object: its atoms' weights summed, per variable in variable order.

    Only the atoms are read (see trace_from_object to check an object against the specification).
    """
    grammar = Grammar(context)
    sizes = dict.fromkeys(grammar.variables, 0)
    atom_sizes = {}
    stack = [obj]
    while stack:
        item = stack.pop()
        if isinstance(item, str):
            if item not in atom_sizes:
                atom_sizes[item] = grammar.atom_size(item)
            for variable, weight in zip(grammar.variables, atom_sizes[item]):
                sizes[variable] += weight
        elif isinstance(item, Instance):
            stack.append(item.content)
        elif isinstance(item, Choice):
            stack.append(item.value)
        elif isinstance(item, (tuple, list)):
            stack.extend(item)
        else:
            raise ValueError(f"not part of an object: {item!r}")
    return sizes


# ---- Tracing an object -------------------------------------------------------------------------

class _EqualComponents:
    """Stack marks around the components of a diagonal: where each one's trace starts."""

    def __init__(self, where):
        self.where = where
        self.starts = []

    def reached(self, trace, position, last):
        if last:
            _check_equal_components(trace, self.starts, position, self.where)
        else:
            self.starts.append(position)


def _push_components(stack, trace, node, obj, where):
    if not isinstance(obj, list):
        raise _mismatch(f"a list (a {node.name})", obj, where)
    if node.kind == COUNTED:
        if not node.allows(len(obj)):
            raise _mismatch(f"a list of {node.count_text()} (a {node.name})", obj, where)
        trace.append(len(obj))
    elif len(obj) != node.count:
        raise _mismatch(f"a list of {node.count} (a {node.name} of exactly {node.count})", obj, where)
    if REPETITIONS[node.name].distinct and len(set(canonical_ranks(obj))) < len(obj):
        raise ValueError(f"the components of a power set in class {where} are not all different")
    marks = _EqualComponents(where) if _repeats_one(node) else None
    if marks:
        stack.append((marks, True, where))
    for component in reversed(obj):   # the first component comes off the stack first
        stack.append((node.children[0], component, where))
        if marks:
            stack.append((marks, False, where))


def _mismatch(expected, obj, where):
    return ValueError(f"expected {expected} in class {where}, found {_describe(obj)}")


def _describe(obj):
    if isinstance(obj, Instance):
        return f"an object of class {obj.name!r}"
    if isinstance(obj, Choice):
        return f"Choice({obj.index!r}, ...)"
    if isinstance(obj, (tuple, list)):
        return f"a {type(obj).__name__} of {len(obj)}"
    text = repr(obj)
    return text if len(text) <= 60 else text[:57] + "..."


# ---- Shared --------------------------------------------------------------------------------------

def _repeats_one(node):
    """Whether a list node's components are copies of one object (a diagonal's)."""
    return REPETITIONS[node.name].symmetry == "repeated"


def _is_index(value):
    return isinstance(value, int) and not isinstance(value, bool) and value >= 0


def _check_equal_components(trace, starts, end, where):
    if not starts:
        return
    ends = starts[1:] + [end]
    first = trace[starts[0]:ends[0]]
    for start, stop in zip(starts[1:], ends[1:]):
        if trace[start:stop] != first:
            raise ValueError(f"the components of a diagonal in class {where} differ (trace positions "
                             f"{starts[0]} and {start}): a diagonal repeats one object")
