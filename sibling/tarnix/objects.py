"""Objects drawn by the sampler, rebuilt from their traces, and traces computed back from objects.

`RustSampler.sample_py` returns each object as its trace: the choices made while drawing it (the
index taken in every union and the length of every unconstrained sequence), in the order the
sampler walks the specification. That walk starts at the primary class and goes depth first; a
product's children are walked last child first, so the trace holds the choices of the last child
before those of the first. Components of a sequence (or of a multiset, cycle or diagonal with an
exact count) follow one another: a sequence's length first, then the choices of each component.
A diagonal repeats one object, so its components' traces are equal.

The object form keeps every choice, so that an object goes back to its trace:

    Instance(name, content)   an object of a class: its name and the object of its definition
    Choice(index, value)      a union: the index of the branch taken, and the object drawn there
    "key"                     an atom, by its key
    (a, b, ...)               a product: its components in constructor order (not trace order)
    [a, b, ...]               a sequence, multiset, cycle or diagonal: the components in trace
                              order (for a cycle, its cyclic order)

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
"""

from tarnix.object_form import Choice, Instance, format_object
from tarnix.trace_grammar import ATOM, CLASS, PRODUCT, REPEAT, SEQUENCE, UNION, Grammar, GrammarNode

__all__ = ["Choice", "Instance", "format_object", "object_from_trace", "size_of", "trace_from_object"]


def object_from_trace(context, trace):
    """The object of the primary class of `context` that the sampler drew with these choices."""
    grammar = Grammar(context)
    reader = _TraceReader(trace)
    open_classes = set()   # (class, trace position) of the class objects being built
    stack = [_Frame.start(grammar.class_node(grammar.primary), grammar.primary, reader, open_classes)]
    while True:
        frame = stack[-1]
        child = frame.next_child(reader.position)
        if child is _DONE:
            stack.pop()
            built = frame.finish(reader, open_classes)
            if not stack:
                break
            stack[-1].results.append(built)
            continue
        node = grammar.node(child, frame.where)
        if node.kind == ATOM:
            frame.results.append(node.name)
        else:
            stack.append(_Frame.start(node, frame.where, reader, open_classes))
    reader.check_end()
    return built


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


# ---- Rebuilding from a trace -------------------------------------------------------------------

_DONE = object()


class _TraceReader:
    def __init__(self, trace):
        self.trace = list(trace)
        self.position = 0

    def take(self, limit, where):
        """The next entry: a choice of a union below `limit`, or a sequence's length when limit is None."""
        position = self.position
        value = self.trace[position] if position < len(self.trace) else None
        if value is None or not _is_index(value) or (limit is not None and value >= limit):
            what, expected = ("the sequence", "a length of 0 or more") if limit is None else \
                ("the union", f"a choice from 0 to {limit - 1}")
            if position >= len(self.trace):
                raise ValueError(f"the trace is too short: it ends after {len(self.trace)} entries, but "
                                 f"{what} in class {where} needs {expected} at position {position}")
            raise ValueError(f"trace position {position} holds {value!r}, but {what} in class {where} "
                             f"needs {expected}")
        self.position = position + 1
        return value

    def check_end(self):
        if self.position != len(self.trace):
            rest = self.trace[self.position:self.position + 5]
            raise ValueError(f"the trace is too long: the object ends after {self.position} entries, but "
                             f"the trace has {len(self.trace)} (the rest starts {rest})")


class _Frame:
    """An object being built: the children still to walk and the objects built from those walked."""

    __slots__ = ("node", "where", "pending", "repeated", "remaining", "results", "starts", "index", "opened")

    @classmethod
    def start(cls, node, where, reader, open_classes):
        frame = cls()
        frame.node, frame.where, frame.results = node, where, []
        frame.pending, frame.repeated, frame.remaining, frame.starts, frame.opened = [], None, 0, None, None
        if node.kind == CLASS:
            frame.where = node.name
            frame.opened = (node.name, reader.position)
            if frame.opened in open_classes:
                # From this class object back to the same class without a choice: the same path
                # would repeat for ever, so the class has no finite object here.
                raise ValueError(f"class {node.name} contains itself without any choice in between "
                                 f"(at trace position {reader.position}): it has no finite objects")
            open_classes.add(frame.opened)
            frame.pending = [node.children[0]]
        elif node.kind == UNION:
            frame.index = reader.take(len(node.children), where)
            frame.pending = [node.children[frame.index]]
        elif node.kind == PRODUCT:
            frame.pending = list(node.children)   # taken from the end: last child first
        else:
            frame.repeated = node.children[0]
            if node.kind == SEQUENCE:
                frame.remaining = reader.take(None, where)
            else:
                frame.remaining = node.count
                frame.starts = [] if node.equal_components else None
        return frame

    def next_child(self, position):
        if self.pending:
            return self.pending.pop()
        if self.remaining:
            self.remaining -= 1
            if self.starts is not None:
                self.starts.append(position)
            return self.repeated
        return _DONE

    def finish(self, reader, open_classes):
        kind = self.node.kind
        if kind == CLASS:
            open_classes.discard(self.opened)
            return Instance(self.node.name, self.results[0])
        if kind == UNION:
            return Choice(self.index, self.results[0])
        if kind == PRODUCT:
            return tuple(reversed(self.results))
        if self.starts:
            _check_equal_components(reader.trace, self.starts, reader.position, self.where)
        return self.results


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
    if node.kind == SEQUENCE:
        trace.append(len(obj))
    elif len(obj) != node.count:
        raise _mismatch(f"a list of {node.count} (a {node.name} of exactly {node.count})", obj, where)
    marks = _EqualComponents(where) if node.kind == REPEAT and node.equal_components else None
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
