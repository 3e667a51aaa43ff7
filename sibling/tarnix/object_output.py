"""Objects in the output formats of `sample --format`: text, JSON and Graphviz dot.

    text   format_object's one line: T(z, [T(z, []), T(z, [])])
    json   one JSON value per object, on one line:
             an atom                 its key, a string                        "z"
             an object of a class    {"class": name, "content": value}
             a union's choice        {"choice": index, "content": value}
             a product               an array of its components, in order    ["z", ...]
             a sequence, multiset,   {"components": [...]}
             cycle, power set or
             diagonal
           so plane trees T = z * SEQ(T) give
           {"class":"T","content":["z",{"components":[{"class":"T","content":["z",{"components":[]}]}]}]}
           object_from_json reads such a value back into the object.
    dot    a Graphviz digraph per object: the tree of tarnix.shape, each node labelled with its name
           and its atoms (`dot -Tsvg` draws it)

Objects are as deep as they are large, so the writers and the reader use their own stacks.
"""

import json
import re

from tarnix.object_form import Choice, Instance, format_object, no_garbage_collection

__all__ = ["FORMATS", "object_from_json", "object_to_dot", "object_to_json"]

FORMATS = ("text", "json", "dot")


class _Text(str):
    """JSON text to write as it stands (atom keys are strs too, written as JSON strings)."""

    __slots__ = ()


_CLOSE_OBJECT, _CLOSE_ARRAY, _CLOSE_COMPONENTS, _COMMA = _Text("}"), _Text("]"), _Text("]}"), _Text(",")


def object_to_json(obj):
    """The compact JSON text of an object (see the module's documentation for the mapping)."""
    with no_garbage_collection():
        return _json_text(obj)


def _json_text(obj):
    out = []
    append = out.append
    stack = [obj]
    pop, push = stack.pop, stack.append
    strings = {}
    while stack:
        item = pop()
        kind = type(item)
        if kind is _Text:
            append(item)
        elif kind is str:
            text = strings.get(item)
            if text is None:
                text = strings[item] = json.dumps(item)
            append(text)
        elif kind is Instance:
            name = strings.get(item.name)
            if name is None:
                name = strings[item.name] = json.dumps(item.name)
            append('{"class":' + name + ',"content":')
            push(_CLOSE_OBJECT)
            push(item.content)
        elif kind is Choice:
            append(f'{{"choice":{int(item.index)},"content":')
            push(_CLOSE_OBJECT)
            push(item.value)
        elif kind is tuple or kind is list:
            append("[" if kind is tuple else '{"components":[')
            push(_CLOSE_ARRAY if kind is tuple else _CLOSE_COMPONENTS)
            index = len(item) - 1
            while index >= 0:
                push(item[index])
                if index:
                    push(_COMMA)
                index -= 1
        else:
            raise ValueError(f"not part of an object: {item!r}")
    return "".join(out)


def object_from_json(text):
    """The object of a JSON text that object_to_json wrote (ValueError if it is not one)."""
    with no_garbage_collection():
        try:
            value = json.loads(text)
        except RecursionError:   # deeper than Python's JSON reader goes
            value = _parse_deep_json(text)
        return _object_from_value(value)


def _object_from_value(value):
    # The stack holds values still to convert and builders of containers whose parts come next.
    results = []
    stack = [(False, value)]
    while stack:
        ready, item = stack.pop()
        if ready:
            kind, extra, count = item
            parts = results[len(results) - count:] if count else []
            del results[len(results) - count:]
            if kind == "class":
                results.append(Instance(extra, parts[0]))
            elif kind == "choice":
                results.append(Choice(extra, parts[0]))
            else:
                results.append(tuple(parts) if kind == "product" else parts)
            continue
        if isinstance(item, str):
            results.append(item)
        elif isinstance(item, list):
            stack.append((True, ("product", None, len(item))))
            stack.extend((False, part) for part in reversed(item))
        elif isinstance(item, dict) and set(item) == {"class", "content"} and isinstance(item["class"], str):
            stack.append((True, ("class", item["class"], 1)))
            stack.append((False, item["content"]))
        elif isinstance(item, dict) and set(item) == {"choice", "content"} and type(item["choice"]) is int \
                and item["choice"] >= 0:
            stack.append((True, ("choice", item["choice"], 1)))
            stack.append((False, item["content"]))
        elif isinstance(item, dict) and set(item) == {"components"} and isinstance(item["components"], list):
            stack.append((True, ("list", None, len(item["components"]))))
            stack.extend((False, part) for part in reversed(item["components"]))
        else:
            shown = json.dumps(item)[:60] if not isinstance(item, (dict, list)) else type(item).__name__
            raise ValueError(f"not the JSON form of an object: {shown}")
    return results[0]


_TOKEN = re.compile(r'\s*(?:([\[\]{}:,])|(")|(-?(?:0|[1-9][0-9]*)(?![.eE0-9]))|(true|false|null))')


class _OpenObject:
    __slots__ = ("members", "key")

    def __init__(self):
        self.members, self.key = {}, None


def _parse_deep_json(text):
    """JSON text of any depth into Python values (strings, integers, arrays, objects, true, false
    and null: what object_to_json writes)."""
    position = 0
    stack = []            # open containers: a list (an array) or an _OpenObject
    value, have_value, after_comma = None, False, False
    while True:
        match = _TOKEN.match(text, position)
        if not match:
            if not stack and have_value and not text[position:].strip():
                return value
            raise ValueError(f"not JSON at character {position}")
        position = match.end()
        symbol, quote, number, constant = match.groups()
        if (symbol in ("[", "{") or quote or number or constant) and have_value:
            raise ValueError(f"a value where none belongs, at character {match.start()}")
        if symbol == "[":
            stack.append([])
        elif symbol == "{":
            stack.append(_OpenObject())
        elif quote:
            value, position = json.decoder.scanstring(text, position)
            have_value = True
        elif number:
            value, have_value = int(number), True
        elif constant:
            value, have_value = {"true": True, "false": False, "null": None}[constant], True
        elif symbol == ":":
            top = stack[-1] if stack else None
            if not (isinstance(top, _OpenObject) and top.key is None and have_value and isinstance(value, str)):
                raise ValueError(f"unexpected ':' at character {match.start()}")
            top.key, have_value = value, False
        elif symbol == ",":
            if not stack or not have_value:
                raise ValueError(f"unexpected ',' at character {match.start()}")
            _add(stack[-1], value, match.start())
            have_value, after_comma = False, True
            continue
        else:   # "]" or "}"
            if after_comma:
                raise ValueError(f"a comma before {symbol!r} at character {match.start()}")
            top = stack.pop() if stack else None
            if symbol == "]" and isinstance(top, list):
                if have_value:
                    top.append(value)
                value = top
            elif symbol == "}" and isinstance(top, _OpenObject):
                if have_value:
                    _add(top, value, match.start())
                elif top.key is not None:
                    raise ValueError(f"a member without a value at character {match.start()}")
                value = top.members
            else:
                raise ValueError(f"unbalanced {symbol!r} at character {match.start()}")
            have_value = True
        after_comma = False


def _add(container, value, at):
    if isinstance(container, list):
        container.append(value)
    elif container.key is None:
        raise ValueError(f"a member without a name at character {at}")
    else:
        container.members[container.key], container.key = value, None


def object_to_dot(shape, graph_name="object"):
    """A Graphviz digraph of a tree (tarnix.shape.Shape): nodes n0, n1, ... in depth-first order,
    each labelled with its name and, on a second line, its atoms."""
    lines = [f"digraph {graph_name} {{", '  node [shape=box, style=rounded, fontname="Helvetica"];']
    lines.extend(f'  n{node} [label="{_dot_text(label)}"];' for node, label in enumerate(shape.labels))
    lines.extend(f"  n{parent} -> n{node};" for parent, node in shape.edges())
    lines.append("}")
    return "\n".join(lines)


def _dot_text(text):
    """A label as the inside of a dot string: quotes and backslashes escaped, lines as \\n."""
    return text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n")
