"""The Python form of a drawn object, and its one-line text (see tarnix.objects for the form).

Objects can be as deep as they are large (a chain of 10^5 classes), so comparing and writing them
walks them with an explicit stack, never by recursion.
"""

import contextlib
import gc
import json
import re


class Instance:
    """An object of a class: the class name and the object its definition gave."""

    __slots__ = ("name", "content")

    def __init__(self, name, content):
        self.name = name
        self.content = content

    def __eq__(self, other):
        return same_object(self, other) if isinstance(other, Instance) else NotImplemented

    __hash__ = None  # type: ignore[assignment]  # contents hold lists

    def __repr__(self):
        return _write(self, _PYTHON)


class Choice:
    """The branch taken in a union: the child's index and the object drawn from that child."""

    __slots__ = ("index", "value")

    def __init__(self, index, value):
        self.index = index
        self.value = value

    def __eq__(self, other):
        return same_object(self, other) if isinstance(other, Choice) else NotImplemented

    __hash__ = None  # type: ignore[assignment]  # values hold lists

    def __repr__(self):
        return _write(self, _PYTHON)


def format_object(obj):
    """The readable one-line text of an object.

    A class instance is written Name(content), with the components of a product content written
    directly between its parentheses: T(z, [T(z, []), T(z, [])]). A union choice is index:value
    (1:(z, B(0:leaf), B(0:leaf))), a product (a, b) ((a,) for one child), a sequence, multiset,
    cycle, power set or diagonal [a, b]. Atom and class names are written bare when they are
    identifiers, else as JSON strings.
    """
    with no_garbage_collection():
        return _write_readable(obj)


@contextlib.contextmanager
def no_garbage_collection():
    """Keeps the cyclic garbage collector off within the block.

    Objects are trees of many small containers and hold no reference cycles: collections started
    while millions of them are made or walked would find nothing, and take most of the time."""
    enabled = gc.isenabled()
    gc.disable()
    try:
        yield
    finally:
        if enabled:
            gc.enable()


def same_object(first, second):
    """Whether two objects are equal, part by part (without recursion)."""
    pairs = [(first, second)]
    while pairs:
        a, b = pairs.pop()
        if type(a) is not type(b):
            return False
        if isinstance(a, Instance):
            if a.name != b.name:
                return False
            pairs.append((a.content, b.content))
        elif isinstance(a, Choice):
            if a.index != b.index:
                return False
            pairs.append((a.value, b.value))
        elif isinstance(a, (tuple, list)):
            if len(a) != len(b):
                return False
            pairs.extend(zip(a, b))
        elif a != b:
            return False
    return True


def _name(text):
    return text if re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", text) else json.dumps(text)


class _Style:
    def __init__(self, atom, instance, choice):
        self.atom = atom          # atom key -> its text
        self.instance = instance  # Instance -> (opening text, the parts written before ")")
        self.choice = choice      # Choice -> (opening text, closing text) around its value


def _readable_instance(instance):
    content = instance.content
    if isinstance(content, tuple) and len(content) >= 2:
        return _name(instance.name) + "(", content
    return _name(instance.name) + "(", (content,)


def _python_instance(instance):
    return f"Instance({instance.name!r}, ", (instance.content,)


_READABLE = _Style(_name, _readable_instance, lambda choice: (f"{choice.index}:", ""))
_PYTHON = _Style(repr, _python_instance, lambda choice: (f"Choice({choice.index!r}, ", ")"))


class _Text(str):
    """Text to write as it stands (an atom key is a str too, but is written as a name)."""

    __slots__ = ()


_CLOSE, _CLOSE_ONE, _CLOSE_LIST, _SEPARATOR = _Text(")"), _Text(",)"), _Text("]"), _Text(", ")


def _write_readable(obj):
    """format_object's text: the readable style of _write, with its cases written out for speed."""
    out = []
    append = out.append
    stack = [obj]
    pop, push = stack.pop, stack.append
    names, openings, choices = {}, {}, {}
    while stack:
        item = pop()
        kind = type(item)
        if kind is _Text:
            append(item)
        elif kind is str:
            name = names.get(item)
            if name is None:
                name = names[item] = _name(item)
            append(name)
        elif kind is Instance:
            opening = openings.get(item.name)
            if opening is None:
                opening = openings[item.name] = _name(item.name) + "("
            append(opening)
            push(_CLOSE)
            content = item.content
            if type(content) is tuple and len(content) >= 2:
                _push_parts(push, content)
            else:
                push(content)
        elif kind is Choice:
            index = item.index
            text = choices.get(index)
            if text is None:
                text = choices[index] = f"{index}:"
            append(text)
            push(item.value)
        elif kind is tuple:
            append("(")
            push(_CLOSE_ONE if len(item) == 1 else _CLOSE)
            if item:
                _push_parts(push, item)
        elif kind is list:
            append("[")
            push(_CLOSE_LIST)
            if item:
                _push_parts(push, item)
        else:   # subclasses and anything else: the general writer
            append(_write(item, _READABLE))
    return "".join(out)


def _push_parts(push, parts):
    """Pushes the parts with separators between them, the first part on top."""
    index = len(parts) - 1
    push(parts[index])
    while index:
        index -= 1
        push(_SEPARATOR)
        push(parts[index])


def _write(obj, style):
    # The stack holds (is_text, item) pairs: texts to write as they are, and objects still to write.
    out = []
    stack = [(False, obj)]

    def push_parts(opening, parts, closing):
        stack.append((True, closing))
        for position in range(len(parts) - 1, -1, -1):
            stack.append((False, parts[position]))
            if position:
                stack.append((True, ", "))
        stack.append((True, opening))

    while stack:
        is_text, item = stack.pop()
        if is_text:
            out.append(item)
        elif isinstance(item, str):
            out.append(style.atom(item))
        elif isinstance(item, Instance):
            opening, parts = style.instance(item)
            push_parts(opening, parts, ")")
        elif isinstance(item, Choice):
            opening, closing = style.choice(item)
            push_parts(opening, (item.value,), closing)
        elif isinstance(item, tuple):
            push_parts("(", item, ",)" if len(item) == 1 else ")")
        elif isinstance(item, list):
            push_parts("[", item, "]")
        else:
            out.append(repr(item))
    return "".join(out)
