"""Objects rebuilt from the module's traces, written canonically, for tests of sampling laws.

The module walks a specification with a stack and records its choices; a trace is read back by
walking the JSON document in the same order:
    atom         nothing (adds its size)
    class        its definition
    union        one entry: the index of the chosen child
    product      its children, last child first
    sequence, multiset, cycle, power set, diagonal, bracelet
                 with constraint_exact k: no entry, k components; otherwise one entry, the number
                 of components k itself (for a diagonal the number of copies), then the k
                 components one after another.
Each object is written as text in which equal objects read alike: the components of multisets and
power sets sorted, those of a cycle at their least rotation, those of a bracelet at the least of
its rotations and its reversal's. The reader checks what the trace
must satisfy (counts within the constraint, distinct components of a power set, equal copies of
a diagonal, the whole trace read).
"""

from collections import Counter

ONE_CHILD = ("sequence", "multiset", "cycle", "powerset", "diagonal", "bracelet")
AT_LEAST_ONE = ("cycle", "bracelet")


class TraceWalker:
    def __init__(self, document):
        self.classes = document["classes"]
        self.variables = list(document["variables"])
        self.atoms = {atom["key"]: atom.get("size", {}) for atom in document.get("atoms", [])}
        self.primary = next(iter(self.classes))

    def read(self, trace):
        """The canonical text of the object, and its size as a Counter by variable."""
        self.trace, self.at, self.size = trace, 0, Counter()
        text = self._walk(self.classes[self.primary])
        assert self.at == len(trace), f"{len(trace) - self.at} entries left unread in {trace}"
        return text, self.size

    def _next(self):
        value = self.trace[self.at]
        self.at += 1
        return value

    def _walk(self, node):
        if isinstance(node, str):
            if node in self.atoms:
                self.size.update(self.atoms[node])
                return node
            if node in self.variables:
                self.size[node] += 1
                return node
            return f"{node}({self._walk(self.classes[node])})"
        if isinstance(node, list):
            return self._walk(node[0]) if len(node) == 1 else self._union(node)
        kind = node["type"].lower()
        children = node["children"]
        if kind == "union":
            return self._union(children)
        if kind == "product":
            parts = [None] * len(children)
            for i in reversed(range(len(children))):
                parts[i] = self._walk(children[i])
            return "(" + ",".join(parts) + ")"
        assert kind in ONE_CHILD, kind
        return self._components(kind, node, children[0])

    def _union(self, children):
        index = self._next()
        return f"{index}:{self._walk(children[index])}"

    def _components(self, kind, node, child):
        exact = node.get("constraint_exact")
        count = exact if exact is not None else self._next()
        if exact is None:
            low, high = node.get("constraint_lower") or 0, node.get("constraint_upper")
            assert count >= max(low, 1 if kind in AT_LEAST_ONE else 0), (kind, count)
            assert high is None or count <= high, (kind, count)
        parts = [self._walk(child) for _ in range(count)]
        if kind in ("multiset", "powerset"):
            parts.sort()
            if kind == "powerset":
                assert len(set(parts)) == len(parts), f"equal components in a power set: {parts}"
        elif kind == "cycle" and parts:
            parts = min(parts[i:] + parts[:i] for i in range(len(parts)))
        elif kind == "bracelet" and parts:
            turned = parts[::-1]
            parts = min(min(p[i:] + p[:i] for i in range(len(p))) for p in (parts, turned))
        elif kind == "diagonal":
            assert len(set(parts)) <= 1, f"copies of a diagonal differ: {parts}"
        return f"{kind}[" + ",".join(parts) + "]"
