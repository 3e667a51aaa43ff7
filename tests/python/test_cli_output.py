"""What a user gets from the command line and the installed packages: streamed objects in three
formats, seeds, standard input, --output and --version, Ctrl-C, the JSON Schema, the type stubs."""

import json
import os
import re
import signal
import subprocess
import sys
import textwrap
import time
from pathlib import Path

import pytest

import tarnix
from tarnix import load_context
from tarnix.cli import main
from tarnix.object_output import object_from_json, object_to_dot, object_to_json
from tarnix.objects import ObjectReader, format_object, object_from_trace
from tarnix.schema import SCHEMA_PATH, schema_problems, specification_schema
from tarnix.shape import shape_of

from test_objects import NEW_FORMS, SPECS, ZOO, RandomObjects
from test_standin import example, run_cli

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"
ENVIRONMENT = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))


# ---- The JSON and dot forms of objects -------------------------------------------------------------

@pytest.mark.parametrize("name", ["plane", "binary", "motzkin", "words", "mset_trees", "one_child_union", "zoo"])
def test_objects_go_to_json_and_back(name):
    import random
    context = ZOO if name == "zoo" else SPECS[name]
    rng = random.Random(f"json-{name}")
    for _ in range(100):
        obj = RandomObjects(context, rng).draw()[0]
        text = object_to_json(obj)
        assert "\n" not in text and json.loads(text) is not None   # one line of plain JSON
        assert object_from_json(text) == obj


def test_the_json_mapping_is_the_documented_one():
    obj = object_from_trace(SPECS["binary"], [1, 0, 0])   # B(1:(z, B(0:leaf), B(0:leaf)))
    assert json.loads(object_to_json(obj)) == {
        "class": "B", "content": {"choice": 1, "content": ["z", {"class": "B", "content": {"choice": 0, "content": "leaf"}},
                                                           {"class": "B", "content": {"choice": 0, "content": "leaf"}}]}}
    assert json.loads(object_to_json(object_from_trace(SPECS["words"], [1, 1]))) == {
        "class": "W", "content": {"components": [{"choice": 1, "content": "b"}]}}


def test_deep_objects_go_to_json_and_back():
    obj = object_from_trace(SPECS["plane"], [1] * 30000 + [0])   # deeper than Python's JSON reader goes
    assert object_from_json(object_to_json(obj)) == obj


@pytest.mark.parametrize("text", ['{"class": "T"}', '{"choice": -1, "content": "z"}', '[1]', '{"list": []}', 'null'])
def test_json_that_is_not_an_object_is_refused(text):
    with pytest.raises(ValueError, match="not the JSON form of an object"):
        object_from_json(text)


def parse_dot(text):
    """(labels, edges) of the digraphs of a dot text, read back with patterns written apart from
    the writer."""
    graphs = []
    for body in re.findall(r"digraph \w+ \{\n(.*?)\n\}", text, re.S):
        labels = {int(n): json.loads(f'"{label}"') for n, label in re.findall(r'^  n(\d+) \[label="((?:[^"\\]|\\.)*)"\];$', body, re.M)}
        edges = [(int(a), int(b)) for a, b in re.findall(r"^  n(\d+) -> n(\d+);$", body, re.M)]
        graphs.append(([labels[n] for n in sorted(labels)], edges))
    return graphs


@pytest.mark.parametrize("name, trace", [("plane", [2, 0, 2, 0, 0]), ("binary", [1, 1, 0, 0, 0]),
                                         ("words", [2, 0, 1]), ("class_named_like_atom", [2])])
def test_dot_output_parses_back_to_the_shape(name, trace):
    context = SPECS[name]
    shape = shape_of(context, object_from_trace(context, trace))
    [(labels, edges)] = parse_dot(object_to_dot(shape))
    assert labels == shape.labels and edges == shape.edges()


# ---- sample: formats, seeds, --output, standard input -------------------------------------------------

def test_sample_writes_the_three_formats_of_the_same_objects(tmp_path):
    common = ["sample", example("binary_trees"), "--param", "z=0.24", "--window", "3..9", "-n", "6", "--seed", "7"]
    text = run_cli(*common)
    as_json = run_cli(*common, "--format", "json")
    dot = run_cli(*common, "--format", "dot")
    traces = run_cli(*common, "--traces")
    for done in (text, as_json, dot, traces):
        assert done.returncode == 0, done.stderr
    context = load_context(example("binary_trees"))
    objects = [object_from_trace(context, json.loads(line)) for line in traces.stdout.splitlines()]
    assert text.stdout.splitlines() == [format_object(obj) for obj in objects]
    assert [object_from_json(line) for line in as_json.stdout.splitlines()] == objects
    assert [labels for labels, _ in parse_dot(dot.stdout)] == [shape_of(context, obj).labels for obj in objects]


OTTER_TREES = {"variables": ["z"],
               "classes": {"W": ["z", {"type": "multiset", "children": ["W"], "constraint_exact": 2}]}}


@pytest.mark.parametrize("form", ["text", "json"])
def test_sample_writes_the_same_with_or_without_the_modules_writer(form, tmp_path, capfd, monkeypatch):
    tarnix_rust = pytest.importorskip("tarnix_rust")
    path = tmp_path / "otter_trees.json"
    path.write_text(json.dumps(OTTER_TREES))
    argv = ["sample", str(path), "--param", "z=0.4", "--window", "20..60", "-n", "30", "--seed", "5", "--format", form]
    calls = []
    write_lines = tarnix_rust.write_lines
    monkeypatch.setattr(tarnix_rust, "write_lines", lambda *arguments: calls.append(1) or write_lines(*arguments))
    assert main(argv) == 0
    native = capfd.readouterr().out
    assert calls and len(native.splitlines()) == 30
    monkeypatch.delattr(tarnix_rust, "write_lines")   # a module without the writer: Python writes
    assert main(argv) == 0
    assert capfd.readouterr().out == native


def test_a_seed_gives_the_same_objects_and_another_seed_others():
    common = ["sample", example("plane_trees"), "--param", "z=0.24", "--window", "5..", "-n", "40", "--traces"]
    first, again, other = run_cli(*common, "--seed", "3"), run_cli(*common, "--seed", "3"), run_cli(*common, "--seed", "4")
    assert first.returncode == again.returncode == other.returncode == 0
    assert first.stdout == again.stdout != other.stdout
    assert len(set(first.stdout.splitlines())) > 30   # 40 trees of 5 nodes or more: rarely twice the same


def test_output_file_standard_input_and_version(tmp_path):
    path = tmp_path / "trees.txt"
    document = (EXAMPLES / "plane_trees.json").read_text()
    done = subprocess.run([sys.executable, "-m", "tarnix", "sample", "-", "--param", "z=0.2", "-n", "3", "--seed", "1",
                           "--output", str(path)], input=document, capture_output=True, text=True, timeout=120,
                          env=ENVIRONMENT)
    assert (done.returncode, done.stdout) == (0, "")
    assert path.read_text() == run_cli("sample", example("plane_trees"), "--param", "z=0.2", "-n", "3", "--seed",
                                       "1").stdout
    counted = subprocess.run([sys.executable, "-m", "tarnix", "count", "-", "-n", "4", "--format", "json"],
                             input=document, capture_output=True, text=True, timeout=120, env=ENVIRONMENT)
    assert json.loads(counted.stdout) == {"class": "T", "variables": ["z"], "up_to": 4, "counts": [0, 1, 1, 2, 5]}
    version = run_cli("--version")
    assert version.returncode == 0 and re.fullmatch(r"python -m tarnix: tarnix-standin \S+, tarnix-rust \S+\n",
                                                    version.stdout)
    unwritable = run_cli("sample", example("plane_trees"), "--param", "z=0.2", "--output", str(tmp_path / "no" / "x"))
    assert unwritable.returncode == 1 and unwritable.stderr.startswith(f"error: cannot write {tmp_path / 'no' / 'x'}")


def test_count_json_with_two_variables_lists_the_terms():
    done = run_cli("count", example("trees_by_leaves"), "-n", "3", "--format", "json")
    assert json.loads(done.stdout) == {"class": "T", "variables": ["z", "u"], "up_to": 3,
                                       "terms": [{"exponents": [1, 1], "count": 1}, {"exponents": [2, 1], "count": 1}]}


@pytest.mark.parametrize("arguments, message", [
    (["--traces", "--format", "dot"], "--traces: traces have no dot form"),
])
def test_sample_refuses_what_it_cannot_write(arguments, message):
    done = run_cli("sample", example("plane_trees"), "--param", "z=0.2", *arguments)
    assert done.returncode == 1 and message in done.stderr


# ---- streaming and Ctrl-C ---------------------------------------------------------------------------

def test_objects_come_out_as_they_are_drawn_and_ctrl_c_keeps_them():
    # Plane trees of 2000 to 3000 nodes come one every few milliseconds: after the first ones have
    # been read, Ctrl-C ends the run with the objects written so far, whole, and one line.
    process = subprocess.Popen([sys.executable, "-m", "tarnix", "sample", example("plane_trees"), "--param",
                                "z=0.2499", "--window", "2000..3000", "-n", "100000", "--traces"],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=ENVIRONMENT)
    try:
        first = process.stdout.readline()
        assert first.startswith("[")   # written long before the 100000th object
        time.sleep(0.5)
        process.send_signal(signal.SIGINT)
        # Read on through the same buffered reader: communicate() would skip what readline has
        # already taken from the pipe.
        rest = process.stdout.read()
        err = process.stderr.read()
        process.wait(timeout=120)
    finally:
        if process.poll() is None:
            process.kill()
    assert process.returncode == 130
    lines = [first] + rest.splitlines(keepends=True)
    assert all(line.startswith("[") and line.endswith("]\n") for line in lines)
    assert re.fullmatch(rf"interrupted after {len(lines)} of 100000 objects\n", err)


# ---- The JSON Schema --------------------------------------------------------------------------------

# Documents the format refuses, which the module used to misread or take apart: counts out of range
# or not integers, misshapen constructors.
BAD_DOCUMENTS = {
    "exact 65537": {"type": "sequence", "children": ["z"], "constraint_exact": 65537},
    "lower -1": {"type": "multiset", "children": ["z"], "constraint_lower": -1},
    "upper 2.7": {"type": "cycle", "children": ["z"], "constraint_upper": 2.7},
    "exact 2.0": {"type": "sequence", "children": ["z"], "constraint_exact": 2.0},
    "exact 2**64": {"type": "sequence", "children": ["z"], "constraint_exact": 2 ** 64},
    "exact as text": {"type": "sequence", "children": ["z"], "constraint_exact": "2"},
    "exact and lower": {"type": "sequence", "children": ["z"], "constraint_exact": 2, "constraint_lower": 1},
    "constrained union": {"type": "union", "children": ["z", "z"], "constraint_upper": 2},
    "two children": {"type": "cycle", "children": ["z", "z"]},
    "unknown type": {"type": "bag", "children": ["z"]},
    "no children": {"type": "product"},
    "a number": 3,
}


def document(node):
    return {"variables": ["z"], "classes": {"A": node}}


@pytest.mark.parametrize("name", sorted(p.stem for p in EXAMPLES.glob("*.json")))
def test_the_schema_accepts_every_shipped_example(name):
    assert schema_problems(json.loads((EXAMPLES / f"{name}.json").read_text())) == []


@pytest.mark.parametrize("name", sorted(BAD_DOCUMENTS))
def test_the_schema_refuses_bad_documents(name):
    problems = schema_problems(document(BAD_DOCUMENTS[name]))
    assert len(problems) == 1 and problems[0].startswith("classes.A")


def test_another_validator_judges_the_schema_alike():
    jsonschema = pytest.importorskip("jsonschema", reason="jsonschema is a test tool that scripts/setup.sh installs")
    schema = specification_schema()
    jsonschema.Draft4Validator.check_schema(schema)
    validator = jsonschema.Draft4Validator(schema)
    good = [json.loads(p.read_text()) for p in EXAMPLES.glob("*.json")]
    good += [form.document for form in NEW_FORMS.values()] + [ZOO.document]
    for doc in good:
        assert validator.is_valid(doc) and schema_problems(doc) == []
    for node in BAD_DOCUMENTS.values():
        assert not validator.is_valid(document(node))


def test_the_schema_is_installed_with_the_package():
    assert SCHEMA_PATH.parent == Path(tarnix.__file__).parent and SCHEMA_PATH.is_file()
    assert (Path(tarnix.__file__).parent / "py.typed").is_file()


# ---- Type stubs ---------------------------------------------------------------------------------

TYPED_SCRIPT = textwrap.dedent("""\
    import tarnix_numerics
    import tarnix_rust
    from tarnix import ParameterValues, Variable, load_context

    context = load_context("plane_trees.json")
    rust_context = tarnix_rust.build_rust_context_from_python(context)
    poly: tarnix_rust.RustPoly = rust_context.py_enumerate(5)
    counts: list[str] = poly.py_get_coefficients_univariate()
    values = tarnix_rust.build_rust_parameter_values_from_python(ParameterValues({Variable("z"): 0.1}))
    sampler = tarnix_rust.create_py_sampler(rust_context, values)
    sampler.seed(3)
    traces: list[list[int]] = sampler.sample_py(2, [0], [None])
    previous: bool = tarnix_rust.set_messages(False)
    rho: str = tarnix_numerics.singularity(context)
    planted: int = tarnix_numerics.mean_sizes(context, {"z": 0.1})
""")


def test_mypy_finds_the_stubs_of_both_modules_and_the_planted_error(tmp_path):
    pytest.importorskip("mypy", reason="mypy is a test tool that scripts/setup.sh installs")
    (tmp_path / "script.py").write_text(TYPED_SCRIPT)
    environment = dict(os.environ)
    environment.pop("MYPYPATH", None)
    package_root = Path(tarnix.__file__).resolve().parents[1]
    if "site-packages" not in package_root.parts:   # an editable install: mypy cannot follow its import hook
        environment["MYPYPATH"] = str(package_root)
    done = subprocess.run([sys.executable, "-m", "mypy", "--no-incremental", "--cache-dir", str(tmp_path / "cache"),
                           "script.py"], cwd=tmp_path, capture_output=True, text=True, timeout=300, env=environment)
    errors = [line for line in done.stdout.splitlines() if ": error: " in line]
    assert errors == ['script.py:15: error: Incompatible types in assignment (expression has type "dict[str, float]", '
                      'variable has type "int")  [assignment]'], done.stdout + done.stderr


# ---- progress, and pictures in the format of their name ---------------------------------------------

class Terminal:
    def __init__(self):
        self.text = ""

    def isatty(self):
        return True

    def write(self, text):
        self.text += text

    def flush(self):
        pass


def test_progress_shows_on_a_terminal_after_a_second_and_clears(monkeypatch):
    from tarnix import streaming
    clock = [100.0]
    monkeypatch.setattr(streaming.time, "monotonic", lambda: clock[0])
    terminal = Terminal()
    progress = streaming.Progress(1000, terminal)
    progress.update(10)
    assert terminal.text == ""            # not in the first second
    clock[0] += 1.5
    progress.update(20)
    assert terminal.text == "\rdrawn 20 of 1000 objects"
    progress.clear()
    assert terminal.text.endswith("\r" + " " * len("drawn 20 of 1000 objects") + "\r")
    quiet = Terminal()
    quiet.isatty = lambda: False
    progress = streaming.Progress(1000, quiet)
    clock[0] += 5
    progress.update(30)
    assert quiet.text == ""


@pytest.mark.parametrize("name, start", [("shape.svg", b"<?xml"), ("shape.pdf", b"%PDF"),
                                         ("shape.png", b"\x89PNG")])
def test_plot_writes_the_format_its_file_name_asks_for(tmp_path, name, start):
    pytest.importorskip("matplotlib", reason="plot draws with matplotlib (the extra tarnix-standin[plot])")
    path = tmp_path / name
    done = run_cli("plot", example("motzkin"), "--param", "z=0.3", "--shape", "--seed", "5", "-o", str(path))
    assert (done.returncode, done.stdout) == (0, f"{path}\n"), done.stderr
    assert path.read_bytes().startswith(start)


def test_plot_refuses_a_name_without_a_picture_format(tmp_path):
    pytest.importorskip("matplotlib", reason="plot draws with matplotlib (the extra tarnix-standin[plot])")
    done = run_cli("plot", example("motzkin"), "--param", "z=0.3", "--shape", "-o", str(tmp_path / "shape.txt"))
    assert done.returncode == 1
    assert done.stderr.startswith(f"error: -o: cannot tell the picture's format from '{tmp_path / 'shape.txt'}': "
                                  "give a file name ending in .png, .svg or .pdf")
    assert not (tmp_path / "shape.txt").exists()
