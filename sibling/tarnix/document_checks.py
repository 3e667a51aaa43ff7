"""Plain-word checks of a specification document that the JSON format (spec.schema.json) leaves open.

The module ignores keys it does not know, since documents may carry keys of their own; but a
misspelt "constraint_uper" then silently leaves a constructor unconstrained, so `check` lists
them. And the module builds and counts a primary class that is a single atom, but its sampler
cannot draw one: the sampling commands say what to change instead of passing on a bare abort.

Documents nested too deeply for Python's reader are not checked here (the module judges them).
"""

import json

# The keys the module reads, by kind of object. Extending the language adds its keys here.
DOCUMENT_KEYS = ("variables", "atoms", "classes")
ATOM_KEYS = ("key", "size")
CONSTRUCTOR_KEYS = ("type", "children", "constraint_lower", "constraint_upper", "constraint_exact")


def unknown_keys_note(document):
    """A note listing the keys of the document that the module does not read, or None."""
    unknown = unknown_keys(document)
    if not unknown:
        return None
    return ("the module ignores keys it does not know (misspelt?): " +
            "; ".join(f"{where}: {', '.join(_shown(key) for key in keys)}" for where, keys in unknown))


def unknown_keys(document):
    """[(where, [keys])]: the keys of the document, of its atoms and of its constructor objects that
    the module does not read, in document order."""
    found = []
    if not isinstance(document, dict):
        return found
    _note_unknown(found, "top level", document, DOCUMENT_KEYS)
    atoms = document.get("atoms")
    for atom in atoms if isinstance(atoms, list) else ():
        if isinstance(atom, dict):
            _note_unknown(found, f"atom {atom.get('key')}", atom, ATOM_KEYS)
    classes = document.get("classes")
    for name, definition in classes.items() if isinstance(classes, dict) else ():
        # Children are visited with an explicit stack (definitions may be deep), in document order.
        stack = [(definition, f"class {name}")]
        while stack:
            node, where = stack.pop()
            if isinstance(node, list):
                stack += [(child, where) for child in reversed(node)]
            elif isinstance(node, dict):
                here = f"{where}, {node.get('type')} object" if isinstance(node.get("type"), str) else where
                _note_unknown(found, here, node, CONSTRUCTOR_KEYS)
                children = node.get("children")
                if isinstance(children, list):
                    stack += [(child, where) for child in reversed(children)]
    return found


def atom_primary_problem(document):
    """Why the sampler cannot draw the primary class of a document whose primary class is a single
    atom, and what to change; None for any other document."""
    classes = document.get("classes") if isinstance(document, dict) else None
    if not isinstance(classes, dict) or not classes:
        return None
    primary, definition = next(iter(classes.items()))
    while isinstance(definition, list) and len(definition) == 1:
        definition = definition[0]
    if not isinstance(definition, str) or definition not in _atom_keys(document):
        return None
    return (f"the primary class {primary} is the single atom {definition}, which the sampler cannot draw: "
            f'define it as a product of one child, {{"type": "product", "children": ["{definition}"]}}, to sample it')


def _note_unknown(found, where, obj, known):
    keys = [key for key in obj if key not in known]
    if keys:
        found.append((where, keys))


def _atom_keys(document):
    keys = {v for v in document.get("variables") or () if isinstance(v, str)}
    atoms = document.get("atoms")
    for atom in atoms if isinstance(atoms, list) else ():
        if isinstance(atom, dict) and isinstance(atom.get("key"), str):
            keys.add(atom["key"])
    return keys


def _shown(value):
    """A JSON value as the document writes it, shortened."""
    try:
        text = json.dumps(value, ensure_ascii=False)
    except (TypeError, ValueError):
        text = repr(value)
    return text if len(text) <= 40 else text[:37] + "..."
