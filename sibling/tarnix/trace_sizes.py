"""The sizes of sampled objects read straight from their traces, without building the objects.

A histogram of sizes needs thousands of objects of thousands of atoms: rebuilding each object
(tarnix.objects.object_from_trace) costs several times more than walking its trace once, adding
up the atoms' sizes. The walk is the sampler's (see tarnix.objects): depth first from the primary
class, a product's last child first, a sequence's length and then its components.
"""

from tarnix.trace_grammar import ATOM, CLASS, PRODUCT, REPEAT, SEQUENCE, UNION, Grammar


def trace_sizes(context, traces):
    """The size of the object of each trace: {variable: size} in variable order, as size_of gives.

    Traces that do not fit the specification raise ValueError (a trace too short or too long, or
    a choice out of range); objects are not checked further (the components of a diagonal are
    taken to be equal, as the sampler draws them).
    """
    walker = _SizeWalker(Grammar(context))
    return [dict(zip(walker.grammar.variables, walker.sizes(trace))) for trace in traces]


class _SizeWalker:
    def __init__(self, grammar):
        self.grammar = grammar
        self.children = {}      # id(node) -> (node, its children as nodes)
        self.atom_sizes = {}
        self.checked_classes = set()
        self.class_nodes = {}

    def _class(self, name):
        if name not in self.class_nodes:
            self.class_nodes[name] = self.grammar.class_node(name)
        return self.class_nodes[name]

    def sizes(self, trace):
        totals = [0] * len(self.grammar.variables)
        position = 0
        # Entries: (node, how many times it is still to be walked, the class it lies in).
        stack = [(self._class(self.grammar.primary), 1, self.grammar.primary)]
        while stack:
            node, times, where = stack.pop()
            if times > 1:
                stack.append((node, times - 1, where))
            kind = node.kind
            if kind == ATOM:
                for index, weight in enumerate(self._atom_size(node.name)):
                    totals[index] += weight
                continue
            if kind == CLASS:
                self._check_class(node.name)
                where = node.name
            children = self._children(node, where)
            if kind == UNION or kind == SEQUENCE:
                if position >= len(trace):
                    raise ValueError(f"the trace is too short: it ends after {len(trace)} entries, in class {where}")
                entry = trace[position]
                position += 1
                if not isinstance(entry, int) or isinstance(entry, bool) or entry < 0 or \
                        (kind == UNION and entry >= len(children)):
                    raise ValueError(f"trace position {position - 1} holds {entry!r}, which the {kind} in "
                                     f"class {where} cannot take")
                if kind == UNION:
                    stack.append((children[entry], 1, where))
                elif entry:
                    stack.append((children[0], entry, where))
            elif kind == REPEAT:
                if node.count:
                    stack.append((children[0], node.count, where))
            else:   # CLASS, PRODUCT: pushed in order, so that the last child is walked first
                stack.extend((child, 1, where) for child in children)
        if position != len(trace):
            raise ValueError(f"the trace is too long: the object ends after {position} entries, but the "
                             f"trace has {len(trace)}")
        return totals

    def _children(self, node, where):
        known = self.children.get(id(node))
        if known is None or known[0] is not node:
            known = (node, [self.grammar.node(child, where) for child in node.children])
            self.children[id(node)] = known
        return known[1]

    def _atom_size(self, key):
        if key not in self.atom_sizes:
            self.atom_sizes[key] = self.grammar.atom_size(key)
        return self.atom_sizes[key]

    def _check_class(self, name):
        """Refuses a class that contains itself without a choice in between: its walk would never
        end (it has no finite objects)."""
        if name in self.checked_classes:
            return
        stack, seen = [(self._class(name), name)], set()
        while stack:
            node, where = stack.pop()
            for child in self._children(node, where):
                if child.kind == CLASS:
                    if child.name == name:
                        raise ValueError(f"class {name} contains itself without any choice in between: "
                                         "it has no finite objects")
                    if child.name not in seen:
                        seen.add(child.name)
                        stack.append((self._class(child.name), child.name))
                elif child.kind == PRODUCT or (child.kind == REPEAT and child.count):
                    stack.append((child, where))
        self.checked_classes.add(name)
