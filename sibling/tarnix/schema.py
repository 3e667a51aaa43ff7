"""The JSON Schema of specification documents (spec.schema.json beside this file), and a checker.

The schema is written in JSON Schema draft 4 (where an integer is a number written without a
fraction or an exponent: 2.0 is not a count), so that any validator can apply it; `check` applies
it with the small checker here, which knows the keywords the schema uses and walks documents of
any depth without recursion. Its messages name the place in the document and what is wrong there.
"""

import json
import pathlib
import re

SCHEMA_PATH = pathlib.Path(__file__).with_name("spec.schema.json")

_schema = None


def specification_schema():
    """The schema as a dict."""
    global _schema
    if _schema is None:
        _schema = json.loads(SCHEMA_PATH.read_text(encoding="utf-8"))
    return _schema


def schema_problems(document, limit=10):
    """What in `document` (parsed JSON) the schema refuses: up to `limit` lines "where: what"."""
    return [f"{_place(path)}: {message}" for path, message in _Checker(specification_schema()).problems(document, limit)]


def _place(linked):
    """The text of a place: paths are linked (parent path, key) pairs, () for the document, so that
    deep documents do not copy long paths."""
    path = []
    while linked:
        linked, key = linked
        path.append(key)
    path.reverse()
    if not path:
        return "the document"
    return "".join(f"[{part}]" if isinstance(part, int) else (f".{part}" if index else part)
                   for index, part in enumerate(path))


_TYPES = {
    "object": lambda value: isinstance(value, dict),
    "array": lambda value: isinstance(value, list),
    "string": lambda value: isinstance(value, str),
    "integer": lambda value: isinstance(value, int) and not isinstance(value, bool),
    "number": lambda value: isinstance(value, (int, float)) and not isinstance(value, bool),
    "boolean": lambda value: isinstance(value, bool),
    "null": lambda value: value is None,
}


class _Checker:
    def __init__(self, schema):
        self.root = schema

    def problems(self, document, limit):
        found = []
        # (schema, value, path): every value is judged against every schema that applies to it.
        stack = [(self.root, document, ())]
        while stack and len(found) < limit:
            schema, value, path = stack.pop()
            problem, parts = self._judge(schema, value, path)
            if problem:
                found.append(problem)
            stack.extend(reversed(parts))
        return found

    def matches(self, schema, value, depth=1):
        """Whether the value meets the schema, judged `depth` levels into its parts: enough to tell
        the branches of an anyOf apart (a node's kind, a constructor's own keys), without walking a
        whole subtree for every level of it."""
        stack = [(schema, value, 0)]
        while stack:
            schema, value, level = stack.pop()
            problem, parts = self._judge(schema, value, ())
            if problem:
                return False
            if level < depth:
                stack.extend((part_schema, part, level + 1) for part_schema, part, _ in parts)
        return True

    def _resolve(self, schema):
        while "$ref" in schema:
            reference = schema["$ref"]
            if not reference.startswith("#/"):
                raise ValueError(f"the schema refers outside itself: {reference}")
            schema = self.root
            for key in reference[2:].split("/"):
                schema = schema[key]
        return schema

    def _judge(self, schema, value, path):
        """(the first problem of the value itself, or None; the (schema, part, path) to judge next)."""
        schema = self._resolve(schema)
        types = schema.get("type")
        if types is not None:
            names = [types] if isinstance(types, str) else types
            if not any(_TYPES[name](value) for name in names):
                return (path, f"{_shown(value)} is not {_type_words(names)}"), []
        if "enum" in schema and value not in schema["enum"]:
            return (path, f"{_shown(value)} is not one of {', '.join(map(_shown, schema['enum']))}"), []
        if _TYPES["number"](value):
            if "minimum" in schema and value < schema["minimum"]:
                return (path, f"{_shown(value)} is below the least value, {schema['minimum']}"), []
            if "maximum" in schema and value > schema["maximum"]:
                return (path, f"{_shown(value)} is above the greatest value, {schema['maximum']}"), []
        if isinstance(value, str) and "pattern" in schema and not re.search(schema["pattern"], value):
            return (path, f"{_shown(value)} is not {schema.get('description') or 'a value the format allows'}"), []
        parts = []
        if isinstance(value, list):
            if len(value) < schema.get("minItems", 0):
                return (path, f"needs at least {schema['minItems']} element(s), not {len(value)}"), []
            if "maxItems" in schema and len(value) > schema["maxItems"]:
                return (path, f"takes at most {schema['maxItems']} element(s), not {len(value)}"), []
            if schema.get("uniqueItems"):
                seen = []
                for item in value:
                    if item in seen:
                        return (path, f"holds {_shown(item)} twice"), []
                    seen.append(item)
            if "items" in schema:
                parts.extend((schema["items"], item, (path, index)) for index, item in enumerate(value))
        if isinstance(value, dict):
            missing = [key for key in schema.get("required", ()) if key not in value]
            if missing:
                return (path, f"lacks the key {missing[0]!r}"), []
            if len(value) < schema.get("minProperties", 0):
                return (path, f"needs at least {schema['minProperties']} key(s)"), []
            properties = schema.get("properties", {})
            extra = schema.get("additionalProperties", True)
            for key, item in value.items():
                if key in properties:
                    parts.append((properties[key], item, (path, key)))
                elif extra is False:
                    return (path, f"has the unknown key {key!r}"), []
                elif isinstance(extra, dict):
                    parts.append((extra, item, (path, key)))
        for part in schema.get("allOf", ()):
            parts.append((part, value, path))
        refused = "not" in schema and self.matches(schema["not"], value)
        branches = [self._resolve(branch) for branch in schema.get("anyOf", ())]
        fitting = next((branch for branch in branches if self.matches(branch, value)), None)
        unmet = branches and fitting is None
        if fitting is not None:
            parts.append((fitting, value, path))   # judged in full, parts and all, like the rest
        if refused or unmet:
            # A problem inside the value says more than the value's own: report that first.
            for part in parts:
                found = self.problems_under(*part)
                if found:
                    return found[0], []
            if refused:
                what = self._resolve(schema["not"]).get("description", "a form the format refuses")
                return (path, f"is {what}"), []
            return self._no_branch(schema, branches, value, path), []
        return None, parts

    def _no_branch(self, schema, branches, value, path):
        """The problem of a value that meets no branch of an anyOf: when one branch alone fits the
        value's kind, what is wrong with it there; else what the value should have been."""
        fitting = [branch for branch in branches if self._fits_kind(branch, value)]
        if len(fitting) == 1:
            found = self.problems_under(fitting[0], value, path)
            if found:
                return found[0]
        if isinstance(value, dict) and "type" in value:
            fitting_type = [branch for branch in branches
                            if self._judge({"properties": {"type": branch.get("properties", {}).get("type", {})}},
                                           {"type": value["type"]}, path)[0] is None
                            and self.matches({"properties": {"type": branch.get("properties", {}).get("type", {})}},
                                             {"type": value["type"]})]
            if len(fitting_type) == 1:
                found = self.problems_under({"properties": {k: v for k, v in
                                                            fitting_type[0].get("properties", {}).items()}},
                                            value, path)
                if found:
                    return found[0]
                return path, f"does not fit: {fitting_type[0].get('description', 'a form the format allows')}"
        described = schema.get("description") or " or ".join(
            branch.get("description", _type_words([branch.get("type", "?")])) for branch in branches)
        return path, f"{_shown(value)} is not {described}"

    def problems_under(self, schema, value, path, limit=2000):
        """The first problem under a value (looked for among its first `limit` parts)."""
        stack = [(schema, value, path)]
        while stack and limit:
            limit -= 1
            schema, value, path = stack.pop()
            problem, parts = self._judge(schema, value, path)
            if problem:
                return [problem]
            stack.extend(reversed(parts))
        return []

    def _fits_kind(self, branch, value):
        types = branch.get("type")
        if types is None:
            return False
        names = [types] if isinstance(types, str) else types
        return any(_TYPES[name](value) for name in names)


def _type_words(names):
    words = {"object": "an object", "array": "a list", "string": "a string", "integer": "an integer",
             "number": "a number", "boolean": "true or false", "null": "null"}
    return " or ".join(words.get(name, name) for name in names)


def _shown(value):
    text = json.dumps(value) if not isinstance(value, (dict, list)) else ("an object" if isinstance(value, dict)
                                                                          else "a list")
    return text if len(text) <= 40 else text[:37] + "..."
