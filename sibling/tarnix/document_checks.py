"""Plain-word checks of a specification document, made before the module reads it.

The module stops with a bare abort text ("a required value was absent") on a few malformed
documents, and cannot count or sample some documents that it builds (a context without classes, a
primary class that is a single atom). These checks name what to change instead. They also list the
keys the module does not know: the module ignores them, since documents may carry keys of their
own, but a misspelt "constraint_uper" silently leaves a constructor unconstrained.

Documents nested too deeply for Python's reader are not checked here (the module judges them).
"""

import json

MAX_WEIGHT = 4294967295  # atom weights are unsigned 32-bit

# The keys the module reads, by kind of object. Extending the language adds its keys here.
DOCUMENT_KEYS = ("variables", "atoms", "classes")
ATOM_KEYS = ("key", "size")
CONSTRUCTOR_KEYS = ("type", "children", "constraint_lower", "constraint_upper", "constraint_exact")


def document_errors(document):
    """What keeps the module from building the document, in plain words (empty: nothing found).

    Covers the documents on which the module aborts; the errors it reports itself in words (an
    unknown name, a bad constraint) are left to it.
    """
    if not isinstance(document, dict):
        return []   # the module says "outer must be an object"
    errors = []
    variables = document.get("variables")
    if "variables" not in document:
        errors.append('the document has no "variables": list the variable names, e.g. "variables": ["z"]')
    elif isinstance(variables, list):
        seen = set()
        for position, name in enumerate(variables):
            if not isinstance(name, str):
                errors.append(f'"variables" must hold names (strings): entry {position} is {_shown(name)}')
            elif name in seen:
                errors.append(f'the variable {name} is listed twice in "variables"')
            seen.add(name)
    if "classes" not in document:
        errors.append('the document has no "classes": define at least one class, e.g. '
                      '"classes": {"T": {"type": "product", "children": ["z"]}}')
    atoms = document.get("atoms", [])
    if not isinstance(atoms, list):
        errors.append(f'"atoms" must be a list of atoms {{"key": NAME, "size": {{VARIABLE: WEIGHT}}}}, '
                      f'not {_shown(atoms)}')
        return errors
    names = list(dict.fromkeys(v for v in variables if isinstance(v, str))) if isinstance(variables, list) else []
    declared = set()
    for position, atom in enumerate(atoms):
        key = atom.get("key") if isinstance(atom, dict) else None
        if not isinstance(key, str):
            errors.append(f'atom {position} of "atoms" needs a "key" that is a string')
            continue
        if key in declared:
            errors.append(f"the atom {key} is declared twice")
        declared.add(key)
        if "size" not in atom:
            errors.append(f'atom {key} needs a "size": an object of weights by variable, e.g. {{"z": 1}} '
                          "({} for size 0)")
            continue
        size = atom["size"]
        if isinstance(size, dict):
            errors += [f"atom {key}: the weight of {name} must be an integer from 0 to {MAX_WEIGHT}, "
                       f"not {_shown(size[name])}" for name in names if name in size and not _weight(size[name])]
    return errors


def document_notes(document):
    """What the module builds but cannot count or sample, and the keys it ignores, in plain words."""
    notes = usage_problems(document, sampling=True)
    unknown = unknown_keys(document)
    if unknown:
        notes.append("the module ignores keys it does not know (misspelt?): " +
                     "; ".join(f"{where}: {', '.join(_shown(key) for key in keys)}" for where, keys in unknown))
    return notes


def usage_problems(document, sampling):
    """Why the module cannot count (or, when `sampling`, sample) the primary class of a document it
    builds, in plain words: no classes, or (sampling) a primary class that is a single atom."""
    classes = document.get("classes") if isinstance(document, dict) else None
    if not isinstance(classes, dict):
        return []
    if not classes:
        return ['there are no classes: nothing can be counted or sampled; define one under "classes" '
                "(the first class is the one counted and sampled)"]
    primary, definition = next(iter(classes.items()))
    atom = _single_atom(definition, _atom_keys(document))
    if sampling and atom is not None:
        return [f"the primary class {primary} is the single atom {atom}, which the sampler cannot draw: "
                f'define it as a product of one child, {{"type": "product", "children": ["{atom}"]}}, '
                "to sample it"]
    return []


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


def _single_atom(definition, atoms):
    """The atom a definition names, through one-element lists, or None."""
    while isinstance(definition, list) and len(definition) == 1:
        definition = definition[0]
    return definition if isinstance(definition, str) and definition in atoms else None


def _weight(value):
    """Whether the module reads value as an atom weight as it stands."""
    if isinstance(value, str):
        digits = value[1:] if value.startswith("+") else value
        return digits.isascii() and digits.isdigit() and int(digits) <= MAX_WEIGHT
    return isinstance(value, int) and not isinstance(value, bool) and 0 <= value <= MAX_WEIGHT


def _shown(value):
    """A JSON value as the document writes it, shortened."""
    try:
        text = json.dumps(value, ensure_ascii=False)
    except (TypeError, ValueError):
        text = repr(value)
    return text if len(text) <= 40 else text[:37] + "..."
