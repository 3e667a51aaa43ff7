"""The shape of a drawn object as a plane tree, laid out for a picture.

Objects of a recursive specification are trees of class objects: a tree's nodes are its Instances,
and the children of one are the Instances nearest below it (a plane tree's subtrees, a binary
tree's two halves). Objects of a specification without recursion hold one Instance; their shape is
the tree of their object form instead: class objects, union choices, products, sequences (and
multisets, cycles, diagonals) and atoms each a node.

The layout puts the leaves at x = 0, 1, 2, ... from left to right and every parent centred above
its first and last child, one level per depth (y = -depth). Objects are as deep as they are large,
so every walk uses its own stack.
"""

from tarnix.object_form import Choice, Instance
from tarnix.trace_grammar import CLASS, Grammar


class Shape:
    """A plane tree: labels[i] is the label of node i, parents[i] its parent (-1 for the root 0);
    nodes are numbered in depth-first order, children left to right."""

    def __init__(self, labels, parents):
        self.labels = labels
        self.parents = parents

    def children(self):
        children = [[] for _ in self.labels]
        for node, parent in enumerate(self.parents):
            if parent >= 0:
                children[parent].append(node)
        return children

    def layout(self):
        """(x, y) of every node: leaves at consecutive x, parents centred, y = -depth."""
        children = self.children()
        depth = [0] * len(self.labels)
        for node in range(1, len(self.labels)):   # parents come before their children
            depth[node] = depth[self.parents[node]] + 1
        x = [0.0] * len(self.labels)
        next_leaf = 0
        # Depth-first order is left-to-right order for the leaves; parents are placed after their
        # children, in reverse depth-first order.
        for node in range(len(self.labels)):
            if not children[node]:
                x[node] = float(next_leaf)
                next_leaf += 1
        for node in range(len(self.labels) - 1, -1, -1):
            if children[node]:
                x[node] = (x[children[node][0]] + x[children[node][-1]]) / 2
        return [(x[node], -float(depth[node])) for node in range(len(self.labels))]

    def edges(self):
        return [(parent, node) for node, parent in enumerate(self.parents) if parent >= 0]


def is_recursive(context):
    """Whether some class of the specification refers to a class (so its objects are trees of
    class objects)."""
    grammar = Grammar(context)
    seen = set()
    stack = [(grammar.classes[name], name) for name in grammar.classes]
    while stack:
        value, where = stack.pop()
        if isinstance(value, str):
            if grammar.node(value, where).kind == CLASS:
                return True
        elif isinstance(value, list):
            stack.extend((child, where) for child in value)
        elif isinstance(value, dict) and id(value) not in seen:
            seen.add(id(value))
            children = value.get("children")
            if isinstance(children, list):
                stack.extend((child, where) for child in children)
    return False


def class_tree(obj):
    """The tree of the Instances of an object, each labelled with its class name."""
    labels, parents = [], []
    stack = [(obj, -1)]   # (part of the object, the node of the nearest Instance above it)
    while stack:
        item, parent = stack.pop()
        if isinstance(item, Instance):
            labels.append(item.name)
            parents.append(parent)
            stack.append((item.content, len(labels) - 1))
        elif isinstance(item, Choice):
            stack.append((item.value, parent))
        elif isinstance(item, (tuple, list)):
            stack.extend((part, parent) for part in reversed(item))
    return Shape(labels, parents)


def object_tree(obj):
    """The tree of an object's form: Instance "Name", Choice "index:", product "()", sequence and
    the like "[]", atom its key."""
    labels, parents = [], []
    stack = [(obj, -1)]
    while stack:
        item, parent = stack.pop()
        node = len(labels)
        parents.append(parent)
        if isinstance(item, Instance):
            labels.append(item.name)
            stack.append((item.content, node))
        elif isinstance(item, Choice):
            labels.append(f"{item.index}:")
            stack.append((item.value, node))
        elif isinstance(item, (tuple, list)):
            labels.append("()" if isinstance(item, tuple) else "[]")
            stack.extend((part, node) for part in reversed(item))
        else:
            labels.append(str(item))
    return Shape(labels, parents)


def shape_of(context, obj):
    """The tree to draw for an object of the specification."""
    return class_tree(obj) if is_recursive(context) else object_tree(obj)
