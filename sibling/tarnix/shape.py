"""The shape of a drawn object as a plane tree, laid out for a picture (plot --shape, --format dot).

Objects of a recursive specification are trees of class objects: a tree's nodes are its Instances,
and the children of one are the Instances nearest below it (a plane tree's subtrees, a binary
tree's two halves). Objects of a specification without recursion hold one Instance; their shape is
the tree of their object form instead: class objects, union choices, products, sequences (and
multisets, cycles, power sets, diagonals) each a node. Either way a node shows the atoms that lie
in it and in no node below it (a tree node's z, the parts of a composition).

The layout is tidy (Reingold and Tilford): one level per depth (y = -depth), children in their
order, each subtree as close to its left neighbour as its outline allows (one unit apart at every
depth), every parent centred over its first and last child, so that no two nodes overlap and no
edges cross. Objects are as deep as they are large, so every walk uses its own stack.
"""

from tarnix.object_form import Choice, Instance
from tarnix.trace_grammar import CLASS, Grammar

class Shape:
    """A plane tree: names[i] is what node i is (a class name, "[]", "()", "2:"), atoms[i] the atoms
    it holds (a short text, "" for none), parents[i] its parent (-1 for the root 0); nodes are
    numbered in depth-first order, children left to right."""

    def __init__(self, names, parents, atoms=None):
        self.names = names
        self.parents = parents
        self.atoms = atoms if atoms is not None else [""] * len(names)

    @property
    def labels(self):
        """What each node shows: its name, and its atoms on a second line."""
        return [f"{name}\n{atoms}" if atoms else name for name, atoms in zip(self.names, self.atoms)]

    def children(self):
        children = [[] for _ in self.names]
        for node, parent in enumerate(self.parents):
            if parent >= 0:
                children[parent].append(node)
        return children

    def depths(self):
        depth = [0] * len(self.names)
        for node in range(1, len(self.names)):   # parents come before their children
            depth[node] = depth[self.parents[node]] + 1
        return depth

    def layout(self):
        """(x, y) of every node: a tidy layout, y = -depth (see the module's documentation)."""
        children, depth = self.children(), self.depths()
        x = _tidy(children)
        return [(x[node], -float(depth[node])) for node in range(len(self.names))]

    def edges(self):
        return [(parent, node) for node, parent in enumerate(self.parents) if parent >= 0]


def _tidy(children):
    """x of every node, Reingold-Tilford: the subtrees of a node placed by their outlines, bottom up.

    The outline of a finished subtree is, at each depth below its root, the least and the greatest
    x of its nodes there. Outlines are lists read from the deepest level up (the root's level is
    the last entry, so that a parent adds its own level by appending) plus one shift for the whole
    list; merging two keeps the longer pair of lists and rewrites the levels they share, so that a
    tree costs time in its size, not in its size times its depth."""
    count = len(children)
    offset = [0.0] * count             # x of a node relative to its parent
    outlines = [None] * count          # node -> (lefts, rights, shift) of its finished subtree
    for node in range(count - 1, -1, -1):   # children before their parent
        kids = children[node]
        if not kids:
            outlines[node] = ([0.0], [0.0], 0.0)
            continue
        lefts, rights, shift = outlines[kids[0]]
        outlines[kids[0]] = None
        positions = [0.0]
        for kid in kids[1:]:
            kid_lefts, kid_rights, kid_shift = outlines[kid]
            outlines[kid] = None
            height, kid_height = len(lefts), len(kid_lefts)
            shared = min(height, kid_height)
            # One unit clear of everything placed before, at every level both reach.
            place = max(rights[height - 1 - level] + shift - kid_lefts[kid_height - 1 - level] - kid_shift
                        for level in range(shared)) + 1.0
            positions.append(place)
            if kid_height >= height:   # the kid's lists go on, with the left edge of those before it
                for level in range(shared):
                    kid_lefts[kid_height - 1 - level] = lefts[height - 1 - level] + shift - kid_shift - place
                lefts, rights, shift = kid_lefts, kid_rights, kid_shift + place
            else:                      # the lists so far go on, with the kid's right edge
                for level in range(shared):
                    rights[height - 1 - level] = kid_rights[kid_height - 1 - level] + kid_shift + place - shift
        centre = (positions[0] + positions[-1]) / 2
        for kid, position in zip(kids, positions):
            offset[kid] = position - centre
        shift -= centre
        lefts.append(-shift)    # the node's own level: x = 0
        rights.append(-shift)
        outlines[node] = (lefts, rights, shift)
    parents = [-1] * count
    for node, kids in enumerate(children):
        for kid in kids:
            parents[kid] = node
    x = [0.0] * count
    for node in range(1, count):   # parents come before their children
        x[node] = x[parents[node]] + offset[node]
    least = min(x)
    return [value - least for value in x]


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
    """The tree of the Instances of an object, each named by its class, with its own atoms."""
    names, parents, atoms = [], [], []
    stack = [(obj, -1)]   # (part of the object, the node of the nearest Instance above it)
    while stack:
        item, parent = stack.pop()
        if isinstance(item, Instance):
            names.append(item.name)
            parents.append(parent)
            atoms.append([])
            stack.append((item.content, len(names) - 1))
        elif isinstance(item, Choice):
            stack.append((item.value, parent))
        elif isinstance(item, (tuple, list)):
            stack.extend((part, parent) for part in reversed(item))
        elif parent >= 0:
            atoms[parent].append(str(item))
    return Shape(names, parents, [atoms_text(keys) for keys in atoms])


def object_tree(obj):
    """The tree of an object's form: Instance "Name", Choice "index:", product "()", sequence and
    the like "[]"; atoms are shown in the node that holds them (an atom alone is a node)."""
    names, parents, atoms = [], [], []
    stack = [(obj, -1)]
    while stack:
        item, parent = stack.pop()
        if isinstance(item, (Instance, Choice, tuple, list)) or parent < 0:
            node = len(names)
            parents.append(parent)
            atoms.append([])
            if isinstance(item, Instance):
                names.append(item.name)
                stack.append((item.content, node))
            elif isinstance(item, Choice):
                names.append(f"{item.index}:")
                stack.append((item.value, node))
            elif isinstance(item, (tuple, list)):
                names.append("()" if isinstance(item, tuple) else "[]")
                stack.extend((part, node) for part in reversed(item))
            else:
                names.append(str(item))
        else:
            atoms[parent].append(str(item))
    return Shape(names, parents, [atoms_text(keys) for keys in atoms])


def atoms_text(keys, limit=24):
    """Atoms in order, a run of one atom written once with its count: "z×3 leaf"."""
    runs = []
    for key in keys:
        if runs and runs[-1][0] == key:
            runs[-1][1] += 1
        else:
            runs.append([key, 1])
    text = " ".join(key if times == 1 else f"{key}×{times}" for key, times in runs)
    return text if len(text) <= limit else text[:limit - 1] + "…"


def shape_of(context, obj):
    """The tree to draw for an object of the specification."""
    return class_tree(obj) if is_recursive(context) else object_tree(obj)
