"""Feeds generated specification texts to tarnix_rust.build_rust_context_from_python.

Run by test_fuzz_json.py in a subprocess, so that a crash or a hang shows as the child's exit
status or time-out instead of taking the test session down. Before each call the child prints the
input's index, so the parent can regenerate and show the input that crashed or hung the module.

Every call must return or raise one of the documented exceptions with a well-formed message; the
child also checks the module's JSON reader against Python's: a text that Python's strict reader
accepts must not be refused as JSON by the module, and the other way round.

Usage: fuzz_json_child.py SEED COUNT [EXAMPLE.json ...]
Prints "feeding I" before input I, then one JSON line with the count of each outcome; exits 3 if
a check failed.
"""

import json
import random
import re
import sys
from collections import Counter

import tarnix_rust
from tarnix._raw_json import RawJsonContext

KEYS = ["variables", "atoms", "classes", "type", "children", "key", "size",
        "constraint_lower", "constraint_upper", "constraint_exact"]
TYPES = ["union", "product", "sequence", "diagonal", "cycle", "multiset", "difference",
         "Union", "PRODUCT", "SeQuence", "seq", "", "unión"]
NAMES = ["z", "u", "T", "A", "B", "leaf", "a", "X", "", "::", "a::b", "tarnix_rust::T", "exp",
         "\u2016", "é", "k\u0000", "Tree"]
SCALARS = [None, True, False, 0, 1, 2, 3, -1, 65535, 65536, 65537, 2**32 - 1, 2**32, 2**64 - 1, 2**64,
           -2**63, -2**63 - 1, 1.5, 2.0, 1e300, -0.0, "", "+", "+5", "-1", "7", "65536", "4294967296",
           "++1", " 1", "1 "]
# Number spellings that json.dumps never writes.
NUMBER_TEXTS = ["-0", "1e2", "1E+2", "0.0", "1e400", "-1e400", "18446744073709551616", "-9223372036854775809",
                "00", "01", "1.", ".5", "+1", "0x10", "NaN", "Infinity"]


def random_scalar(rng):
    choice = rng.random()
    if choice < 0.4:
        return rng.choice(SCALARS)
    if choice < 0.8:
        return rng.choice(NAMES)
    return rng.randrange(-5, 70000)


def random_value(rng, depth=0):
    """A random JSON value biased toward the specification's shapes."""
    roll = rng.random()
    if depth > 5 or roll < 0.35:
        return random_scalar(rng)
    if roll < 0.55:
        return [random_value(rng, depth + 1) for _ in range(rng.randrange(4))]
    if roll < 0.85:
        node = {"type": rng.choice(TYPES), "children": [random_value(rng, depth + 1) for _ in range(rng.randrange(4))]}
        for key in ("constraint_lower", "constraint_upper", "constraint_exact"):
            if rng.random() < 0.25:
                node[key] = random_scalar(rng)
        return node
    return {rng.choice(KEYS + NAMES): random_value(rng, depth + 1) for _ in range(rng.randrange(4))}


def random_document(rng):
    variables = rng.sample(["z", "u", "w"], rng.randrange(4))
    document = {"variables": variables}
    if rng.random() < 0.5:
        document["atoms"] = [{"key": rng.choice(NAMES),
                              "size": {rng.choice(variables + NAMES): random_scalar(rng) for _ in range(rng.randrange(3))}}
                             for _ in range(rng.randrange(3))]
    names = rng.sample(["T", "A", "B", "C"], rng.randrange(1, 4))
    document["classes"] = {name: random_value(rng) for name in names}
    for key in ("variables", "atoms", "classes"):
        if rng.random() < 0.1:
            document[key] = random_value(rng)
        if rng.random() < 0.05:
            document.pop(key, None)
    return document


def paths(value, prefix=()):
    """Every place in a document: (container path, key) pairs."""
    found = []
    stack = [(value, prefix)]
    while stack:
        current, path = stack.pop()
        items = current.items() if isinstance(current, dict) else enumerate(current) if isinstance(current, list) else ()
        for key, child in items:
            found.append(path + (key,))
            stack.append((child, path + (key,)))
    return found


def mutate_structure(rng, document):
    document = json.loads(json.dumps(document))
    places = paths(document)
    for _ in range(rng.randrange(1, 4)):
        if not places:
            break
        path = rng.choice(places)
        parent = document
        for key in path[:-1]:
            parent = parent[key]
        key = path[-1]
        roll = rng.random()
        try:
            if roll < 0.5:
                parent[key] = random_value(rng)
            elif roll < 0.65:
                del parent[key]
            elif roll < 0.8:
                parent[key] = [parent[key]]
            elif isinstance(parent, dict):
                parent[rng.choice(KEYS)] = random_value(rng)
            else:
                parent.insert(key, random_value(rng))
        except (KeyError, IndexError, TypeError):
            pass
        places = paths(document)
    return document


def mutate_text(rng, text):
    """Character-level damage: mostly invalid JSON, sometimes still valid."""
    alphabet = '{}[]",:0123456789-+eE. \n\t\\utrfalsn' + "é\u2016\u0000\x7f"
    for _ in range(rng.randrange(1, 4)):
        if not text:
            text = rng.choice(alphabet)
            continue
        at = rng.randrange(len(text))
        roll = rng.random()
        if roll < 0.3:
            text = text[:at] + text[at + 1:]
        elif roll < 0.6:
            text = text[:at] + rng.choice(alphabet) + text[at:]
        elif roll < 0.75:
            end = min(len(text), at + rng.randrange(1, 20))
            text = text[:end] + text[at:end] + text[end:]
        elif roll < 0.85:
            text = text[:at]
        else:
            numbers = list(re.finditer(r"-?\d+(\.\d+)?([eE][-+]?\d+)?", text))
            if numbers:
                match = rng.choice(numbers)
                text = text[:match.start()] + rng.choice(NUMBER_TEXTS) + text[match.end():]
    return text


def repeated_keys(rng, document):
    """The text of a document with one object member written twice (json.dumps cannot)."""
    text = json.dumps(document)
    members = list(re.finditer(r'"(variables|classes|atoms|type|children|T|A|B)": ', text))
    if not members:
        return text
    match = rng.choice(members)
    return text[:match.start()] + f'"{match.group(1)}": {json.dumps(random_value(rng))}, ' + text[match.start():]


def deep(depth, opening, closing, inner='"z"'):
    return opening * depth + inner + closing * depth


def documents(rng, count, examples):
    """The texts to feed, in a fixed order for a given seed. Non-str entries test the serialiser
    contract (a str is required)."""
    fixed = [
        '{"variables": ["z"], "classes": {"A": ' + deep(1000000, "[", "]") + "}}",
        '{"variables": ["z"], "classes": {"A": ' + deep(200000, '{"type": "sequence", "children": [', "]}") + "}}",
        deep(1000000, "[", "]", ""),
        deep(300000, '{"a": ', "}", "0"),
        '{"variables": ["z"], "classes": {"A": ' + deep(999, "[", "]") + "}}",
        "\ufeff{}", "", " ", "{", "}", "[", "null", '"\\ud800"', '{"variables": ["\\ud800"], "classes": {}}',
        '{"variables": ["z"], "classes": {}}', '{"classes": {}}', '{"variables": []}',
        "\ud800", b'{"variables": [], "classes": {}}', None, 42,
    ]
    yield from fixed
    for index in range(count - len(fixed)):
        kind = index % 6
        if kind == 0 and examples:
            yield json.dumps(mutate_structure(rng, rng.choice(examples)))
        elif kind == 1 and examples:
            yield mutate_text(rng, json.dumps(rng.choice(examples), indent=rng.choice([None, 1])))
        elif kind == 2:
            yield json.dumps(random_document(rng))
        elif kind == 3:
            yield repeated_keys(rng, rng.choice(examples) if examples and rng.random() < 0.5 else random_document(rng))
        elif kind == 4:
            yield mutate_text(rng, json.dumps(random_document(rng)))
        else:
            length = rng.randrange(0, 40)
            yield "".join(chr(rng.choice([rng.randrange(32, 127), rng.randrange(0, 0x3000)])) for _ in range(length))


def python_reads(text):
    """Whether Python's strict JSON reader accepts the text; None when it cannot judge."""
    if re.search(r"\\u[dD][89a-fA-F]", text):
        return None  # Python accepts lone surrogate escapes, which JSON text must pair
    def reject(name):
        raise ValueError(name)
    try:
        value = json.loads(text, parse_constant=reject)
    except RecursionError:
        return None
    except ValueError:
        return False
    if re.search(r"\d[eE]\+?\d{3}", text) and "inf" in repr(value):
        return None  # a number too large for a double
    return True


# The outcomes of texts that reached the module's JSON reader.
READER_OUTCOMES = ("built", "ValueError (JSON)", "ValueError (specification)", "PanicException")


def feed(text):
    """The outcome of one call, and a problem text if the module broke its contract."""
    try:
        tarnix_rust.build_rust_context_from_python(RawJsonContext(text))
        outcome = "built"
    except UnicodeEncodeError:  # a str that is not valid Unicode (a lone surrogate)
        outcome = "UnicodeEncodeError"
    except ValueError as error:
        message = str(error)
        if message.startswith("Failed to parse serialized context as JSON: "):
            outcome = "ValueError (JSON)"
            if not re.search(r" at line \d+ column \d+$", message):
                return outcome, f"parse error without its place: {message!r}"
        elif message.startswith("Failed to build Rust context: "):
            outcome = "ValueError (specification)"
        else:
            return "ValueError", f"unexpected ValueError message: {message!r}"
    except TypeError as error:
        if isinstance(text, str):
            return "TypeError", f"TypeError for a str: {error!r}"
        outcome = "TypeError"
    except BaseException as error:  # the module's aborts derive from BaseException
        if type(error).__name__ != "PanicException":
            raise
        if len(error.args) != 1 or not isinstance(error.args[0], str) or not error.args[0]:
            return "PanicException", f"abort without a text: {error.args!r}"
        outcome = "PanicException"
    if outcome in READER_OUTCOMES and len(text) < 100000:
        python = python_reads(text)
        module = outcome != "ValueError (JSON)"
        if python is not None and python != module:
            return outcome, f"Python's reader {'accepts' if python else 'refuses'} what the module {'accepts' if module else 'refuses'}"
    return outcome, None


def load_examples(paths):
    examples = []
    for path in paths:
        with open(path, encoding="utf-8") as file:
            examples.append(json.load(file))
    return examples


def main():
    seed, count = int(sys.argv[1]), int(sys.argv[2])
    rng = random.Random(seed)
    outcomes = Counter()
    problems = []
    for index, text in enumerate(documents(rng, count, load_examples(sys.argv[3:]))):
        sys.stdout.write(f"feeding {index}\n")
        sys.stdout.flush()
        outcome, problem = feed(text)
        outcomes[outcome] += 1
        if problem:
            problems.append(f"{problem}\n    input {index}: {text!r:.300}")
    print(json.dumps(outcomes))
    for problem in problems[:20]:
        print(problem, file=sys.stderr)
    return 3 if problems else 0


def regenerate(seed, count, example_paths, index):
    """The input with the given index, as main() made it."""
    for position, text in enumerate(documents(random.Random(seed), count, load_examples(example_paths))):
        if position == index:
            return text
    return None


if __name__ == "__main__":
    sys.exit(main())
