"""Rebuilding and printing objects against drawing them, as ratios measured in one run.

    python bench/printing_speed.py [--quick]

For plane trees (T = z * SEQ(T)) and unordered binary trees (W = z | z * MSET(W, exactly 2)) of
about n = 10^5 and 10^6 nodes (the parameter tuned to the mean size n, the window n +- 10 %, a
fixed seed): the time of sample_py for 3 objects, and the time to turn their traces into lines of
text and of JSON, as `python -m tarnix sample` does for every object, by each writer:

    module   tarnix_rust.write_lines: the lines of the objects in one bytes object, as the command
             line writes them when the module has the writer
    Python   ObjectReader.rebuild, then format_object or object_to_json (the stand-in's writer,
             the command line's fallback)

A ratio below 1 means printing costs less than drawing. --quick measures the 10^5-node objects only.
"""

import sys
import time

import tarnix_numerics
import tarnix_rust
from tarnix.context import Context
from tarnix.object_output import object_to_json
from tarnix.objects import ObjectReader, format_object
from tarnix.parameter_values import ParameterValues
from tarnix.symbol import Variable

SPECIFICATIONS = {
    "plane trees": {"variables": ["z"], "classes": {
        "T": {"type": "product", "children": ["z", {"type": "sequence", "children": ["T"]}]}}},
    "unordered binary trees": {"variables": ["z"], "classes": {
        "W": ["z", {"type": "product", "children": ["z", {"type": "multiset", "children": ["W"],
                                                           "constraint_exact": 2}]}]}},
}
OBJECTS = 3


def timed(work):
    start = time.perf_counter()
    result = work()
    return time.perf_counter() - start, result


def module_lines(rust_context, traces, form):
    return tarnix_rust.write_lines(rust_context, traces, form)


def python_lines(context, traces, write):
    reader = ObjectReader(context)
    return "".join(write(reader.rebuild(trace)) + "\n" for trace in traces).encode()


def measure(name, document, size):
    context = Context(document)
    z = tarnix_numerics.tune(context, {"z": size})["z"]
    values = tarnix_rust.build_rust_parameter_values_from_python(ParameterValues({Variable("z"): z}))
    rust_context = tarnix_rust.build_rust_context_from_python(context)
    sampler = tarnix_rust.create_py_sampler(rust_context, values)
    sampler.seed(2024)
    drawing, traces = timed(lambda: sampler.sample_py(OBJECTS, [int(0.9 * size)], [int(1.1 * size)]))
    entries = sum(len(trace) for trace in traces) // OBJECTS
    print(f"{name}, {OBJECTS} objects of about {entries} trace entries: drawing {drawing:.3f} s")
    for form, write in (("text", format_object), ("JSON", object_to_json)):
        module, module_text = timed(lambda: module_lines(rust_context, traces, form.lower()))
        python, python_text = timed(lambda: python_lines(context, traces, write))
        assert module_text == python_text, f"the writers differ on {name} ({form})"
        print(f"  {form:4} ({len(module_text) // OBJECTS // 1000} kB each): module {module:.3f} s, ratio "
              f"{module / drawing:.2f}; Python {python:.3f} s, ratio {python / drawing:.2f}")


def main():
    tarnix_rust.set_messages(False)
    sizes = [10**5] if "--quick" in sys.argv else [10**5, 10**6]
    for size in sizes:
        for name, document in SPECIFICATIONS.items():
            measure(name, document, size)


if __name__ == "__main__":
    main()
