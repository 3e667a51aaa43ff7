"""The sizes of sampled objects read straight from their traces, without building the objects.

A histogram of sizes needs thousands of objects of thousands of atoms: rebuilding each object
(tarnix.objects.object_from_trace) costs several times more than walking its trace once, adding
up the atoms' sizes. The walk is the sampler's (see tarnix.trace_grammar): depth first from the
primary class, a product's last child first, a number of components and then the components.
"""

from tarnix.trace_grammar import ATOM, CLASS, COUNTED, REPEAT, UNION, Grammar


def trace_sizes(context, traces):
    """The size of the object of each trace: {variable: size} in variable order, as size_of gives.

    Traces that do not fit the specification raise ValueError (a trace too short or too long, or
    a choice or a number of components out of range); objects are not checked further (the
    components of a diagonal are taken to be equal, as the sampler draws them).
    """
    walker = _SizeWalker(Grammar(context))
    return [dict(zip(walker.grammar.variables, walker.sizes(trace))) for trace in traces]


class _SizeWalker:
    def __init__(self, grammar):
        self.grammar = grammar
        self.atom_sizes = {}
        self.checked_classes = set()
        self.root = grammar.class_node(grammar.primary)

    def sizes(self, trace):
        grammar = self.grammar
        totals = [0] * len(grammar.variables)
        position = 0
        # Entries: (node, how many times it is still to be walked, the class it lies in).
        stack = [(self.root, 1, grammar.primary)]
        while stack:
            node, times, where = stack.pop()
            if times > 1:
                stack.append((node, times - 1, where))
            kind = node.kind
            if kind is ATOM:
                for index, weight in enumerate(self._atom_size(node.name)):
                    totals[index] += weight
                continue
            if kind is CLASS:
                if node.name not in self.checked_classes:
                    grammar.check_class(node.name)
                    self.checked_classes.add(node.name)
                where = node.name
            children = node.nodes
            if kind is UNION or kind is COUNTED:
                if position >= len(trace):
                    raise ValueError(f"the trace is too short: it ends after {len(trace)} entries, in class {where}")
                entry = trace[position]
                position += 1
                if type(entry) is not int or (entry >= len(children) if kind is UNION else not node.allows(entry)) \
                        or entry < 0:
                    what = "union" if kind is UNION else node.name
                    raise ValueError(f"trace position {position - 1} holds {entry!r}, which the {what} in "
                                     f"class {where} cannot take")
                if kind is UNION:
                    stack.append((children[entry] or grammar.child(node, entry, where), 1, where))
                elif entry:
                    stack.append((children[0] or grammar.child(node, 0, where), entry, where))
            elif kind is REPEAT:
                if node.count:
                    stack.append((children[0] or grammar.child(node, 0, where), node.count, where))
            else:   # CLASS, PRODUCT: pushed in order, so that the last child is walked first
                stack.extend((child, 1, where) for child in grammar.children(node, where))
        if position != len(trace):
            raise ValueError(f"the trace is too long: the object ends after {position} entries, but the "
                             f"trace has {len(trace)}")
        return totals

    def _atom_size(self, key):
        if key not in self.atom_sizes:
            self.atom_sizes[key] = self.grammar.atom_size(key)
        return self.atom_sizes[key]
