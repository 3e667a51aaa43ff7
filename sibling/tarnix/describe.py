"""Readable text of a JSON specification: definitions written like tarnix.spec code."""

import re

from tarnix.formatting import monomial
from tarnix.spec import constructor_classes

# Deeper parts of a definition are shown as "..." (the module accepts nesting up to 1000 levels;
# a report need not print them all, and Python recursion stays shallow).
MAX_SHOWN_DEPTH = 30

_CONSTRAINTS = (("constraint_lower", "lower"), ("constraint_upper", "upper"), ("constraint_exact", "exact"))


def describe_node(node, depth=0):
    if depth > MAX_SHOWN_DEPTH:
        return "..."
    if isinstance(node, str):
        return node
    if isinstance(node, list):
        if len(node) == 1:
            return describe_node(node[0], depth + 1)
        return "Union(" + ", ".join(describe_node(e, depth + 1) for e in node) + ")"
    if isinstance(node, dict):
        kind = str(node.get("type", "?"))
        parts = [describe_node(child, depth + 1) for child in node.get("children") or []]
        parts += [f"{short}={node[name]}" for name, short in _CONSTRAINTS if node.get(name) is not None]
        known = constructor_classes().get(kind.lower())
        name = known.__name__ if known else kind[:1].upper() + kind[1:].lower()
        return name + "(" + ", ".join(parts) + ")"
    return repr(node)


def describe_size(size, variables):
    """An atom's weight as a monomial: z*u^2, or 1 for weight zero."""
    return monomial([_weight(size, variable) for variable in variables], variables)


def _weight(size, variable):
    weight = size.get(variable, 0) if isinstance(size, dict) else 0
    if isinstance(weight, str) and re.fullmatch(r"\+?[0-9]+", weight):
        return int(weight)  # the module reads weights written as decimal strings too
    return weight


def describe_context(context):
    """Variables, atoms and classes (primary first) of a context, one item a line."""
    variables = [v for v in context.variables if isinstance(v, str)]
    lines = ["variables: " + (", ".join(variables) or "(none)")]
    declared = {key: size for key, size in context.atoms}
    atoms = [f"{key} = {describe_size(size, variables)}" for key, size in declared.items()]
    atoms += [f"{v} = {v}" for v in variables if v not in declared]
    lines.append("atoms: " + (", ".join(atoms) or "(none)"))
    names = context.class_names
    if not names:
        lines.append("classes: (none)")
    else:
        lines.append("classes:")
        for index, name in enumerate(names):
            marker = "   (primary)" if index == 0 else ""
            lines.append(f"  {name} = {describe_node(context.definition(name))}{marker}")
    return "\n".join(lines)
