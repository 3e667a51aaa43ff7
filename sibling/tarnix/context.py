"""A specification: variables, atoms and named classes, held as the module's JSON document.

Three ways to make one:

    Context.from_classes({"T": z * Sequence(Ref("T"))})     # written in Python (tarnix.spec)
    Context.from_json("examples/plane_trees.json")           # a file, JSON text or a dict
    Context(document)                                        # a document dict, taken as it is

The document has "variables" (the variable keys, in variable order), optionally "atoms"
(objects with "key" and "size") and "classes" (class key -> definition; the first class is the
primary one). Key order is kept everywhere: it fixes the variable order and the primary class.
"""

import json
import os
import pathlib

from tarnix.spec import Atom, Constructor, Ref
from tarnix.symbol import Variable


class Context:
    """Holds a specification as its JSON document (see tarnix.serialize)."""

    def __init__(self, document):
        # Taken as it is, unchecked: the module judges the document (and tests rely on handing it
        # malformed ones).
        self.document = document

    # ---- making contexts -----------------------------------------------------------------

    @classmethod
    def from_classes(cls, classes, *, variables=None, atoms=()):
        """A context from class definitions written with tarnix.spec.

        classes: a dict (or pairs) class name -> definition, in class order; the first is primary.
        variables: the variable order (Variables or keys); variables met in the definitions and
            atoms but not listed are appended in the order they are met.
        atoms: atoms to declare even if no definition uses them; atoms used in definitions are
            declared automatically.
        """
        return cls(_DocumentWriter(variables, atoms).document(classes))

    @classmethod
    def from_json(cls, source):
        """A context from a JSON document: a dict, JSON text (str or bytes), a path or a file.

        A str is read as JSON text when it starts with "{" (after blanks), else as a path. Object
        key order is kept; a key written twice keeps its first place and its last value.
        """
        if isinstance(source, dict):
            return cls(source)
        return cls(parse_json_text(read_json_text(source)))

    # ---- reading -----------------------------------------------------------------------------

    @property
    def variables(self):
        """The variable keys, in variable order."""
        return list(self._member("variables", []))

    @property
    def atoms(self):
        """The declared atoms as (key, {variable key: weight}) pairs, in document order."""
        # A "size" that is not an object gives every variable the weight 0, as in the module.
        return [(atom.get("key"), dict(atom["size"]) if isinstance(atom.get("size"), dict) else {})
                for atom in self._member("atoms", []) if isinstance(atom, dict)]

    @property
    def class_names(self):
        """The class keys in class order; the first is the primary class."""
        return list(self._member("classes", {}))

    @property
    def primary(self):
        names = self.class_names
        return names[0] if names else None

    def definition(self, name):
        """The JSON definition of a class."""
        return self._member("classes", {})[name]

    def to_json(self, indent=None):
        """The JSON text of the document: compact, as the module reads it, unless indent is given."""
        return json.dumps(self.document, indent=indent, allow_nan=False)

    def save(self, path, indent=2):
        with open(path, "w", encoding="utf-8") as file:
            file.write(self.to_json(indent=indent) + "\n")

    def _member(self, name, default):
        if not isinstance(self.document, dict):
            return default
        value = self.document.get(name, default)
        return value if isinstance(value, type(default)) else default

    def __repr__(self):
        return f"Context(variables={self.variables}, classes={self.class_names})"


def load_context(path):
    """The context of a JSON specification file (a str or os.PathLike path)."""
    return Context.from_json(pathlib.Path(path))


def read_json_text(source):
    """The JSON text of a source other than a dict (see Context.from_json)."""
    if isinstance(source, (bytes, bytearray)):
        return bytes(source).decode("utf-8")
    if isinstance(source, str) and source.lstrip().startswith("{"):
        return source
    if isinstance(source, (str, os.PathLike)):
        with open(source, encoding="utf-8") as file:
            return file.read()
    if hasattr(source, "read"):
        text = source.read()
        return bytes(text).decode("utf-8") if isinstance(text, (bytes, bytearray)) else text
    raise TypeError(f"cannot read a specification from {type(source).__name__}")


def parse_json_text(text):
    """Strict JSON (no NaN or Infinity), object key order kept."""
    def reject_constant(name):
        raise ValueError(f"{name} is not a JSON value")

    try:
        return json.loads(text, parse_constant=reject_constant)
    except RecursionError:
        raise ValueError("the JSON text is nested too deeply for Python's JSON reader") from None


class _DocumentWriter:
    """Turns class definitions written with tarnix.spec into the JSON document."""

    def __init__(self, variables, atoms):
        self.variables = []
        self.atoms = {}
        for variable in variables or ():
            self._note_variable(variable.key if isinstance(variable, Variable) else _key(variable, "variable"))
        for atom in atoms:
            if not isinstance(atom, Atom):
                raise TypeError(f"atoms must be Atom objects, not {type(atom).__name__}")
            self._declare(atom)

    def document(self, classes):
        pairs = list(classes.items()) if isinstance(classes, dict) else list(classes)
        definitions = {}
        for name, node in pairs:
            name = _key(name, "class name")
            if name in definitions:
                raise ValueError(f"class {name} is defined twice")
            definitions[name] = self._node(node)
        document = {"variables": list(self.variables)}
        if self.atoms:
            document["atoms"] = [{"key": atom.key, "size": dict(atom.size)} for atom in self.atoms.values()]
        document["classes"] = definitions
        return document

    def _node(self, node):
        if isinstance(node, str):
            return node
        if isinstance(node, Ref):
            return node.key
        if isinstance(node, Variable):
            self._note_variable(node.key)
            return node.key
        if isinstance(node, Atom):
            self._declare(node)
            return node.key
        if isinstance(node, (list, tuple)):
            return [self._node(element) for element in node]
        if isinstance(node, Constructor):
            value = {"type": node.type_name, "children": [self._node(child) for child in node.children]}
            for name in ("lower", "upper", "exact"):
                if getattr(node, name) is not None:
                    value["constraint_" + name] = getattr(node, name)
            return value
        raise TypeError(f"not a specification node: {node!r}")

    def _note_variable(self, key):
        if key not in self.variables:
            self.variables.append(key)

    def _declare(self, atom):
        known = self.atoms.get(atom.key)
        if known is not None and known != atom:
            raise ValueError(f"atom {atom.key} is declared with two different sizes: {known!r} and {atom!r}")
        self.atoms[atom.key] = atom
        for key in atom.size:
            self._note_variable(key)


def _key(value, what):
    if not isinstance(value, str):
        raise TypeError(f"a {what} must be a str, not {type(value).__name__}")
    return value
