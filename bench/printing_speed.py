"""Rebuilding and printing objects against drawing them, as ratios measured in one run.

    python bench/printing_speed.py [--quick]

For plane trees (T = z * SEQ(T)) and unordered binary trees (W = z | z * MSET(W, exactly 2)) of
about n = 10^5 and 10^6 nodes (the parameter tuned to the mean size n, the window n +- 10 %, a
fixed seed): the time of sample_py for 3 objects, and the time to rebuild those objects from their
traces (ObjectReader.rebuild) and write them (format_object, and the JSON form), which is what
`python -m tarnix sample` does for every object. A ratio below 1 means printing costs less than
drawing. --quick measures the 10^5-node objects only.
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


def measure(name, document, size):
    context = Context(document)
    z = tarnix_numerics.tune(context, {"z": size})["z"]
    values = tarnix_rust.build_rust_parameter_values_from_python(ParameterValues({Variable("z"): z}))
    sampler = tarnix_rust.create_py_sampler(tarnix_rust.build_rust_context_from_python(context), values)
    sampler.seed(2024)
    start = time.perf_counter()
    traces = sampler.sample_py(OBJECTS, [int(0.9 * size)], [int(1.1 * size)])
    drawing = time.perf_counter() - start
    reader = ObjectReader(context)
    start = time.perf_counter()
    objects = [reader.rebuild(trace) for trace in traces]
    rebuilding = time.perf_counter() - start
    start = time.perf_counter()
    texts = [format_object(obj) for obj in objects]
    writing = time.perf_counter() - start
    start = time.perf_counter()
    for obj in objects:
        object_to_json(obj)
    json_writing = time.perf_counter() - start
    nodes = sum(len(trace) for trace in traces) // OBJECTS
    print(f"{name}, {OBJECTS} objects of about {nodes} trace entries ({len(texts[0]) // 1000} kB of text each):")
    print(f"  drawing {drawing:.3f} s; rebuilding {rebuilding:.3f} s, text {writing:.3f} s, JSON {json_writing:.3f} s")
    print(f"  ratio (rebuilding + text) / drawing = {(rebuilding + writing) / drawing:.2f}, "
          f"(rebuilding + JSON) / drawing = {(rebuilding + json_writing) / drawing:.2f}")


def main():
    tarnix_rust.set_messages(False)
    sizes = [10**5] if "--quick" in sys.argv else [10**5, 10**6]
    for size in sizes:
        for name, document in SPECIFICATIONS.items():
            measure(name, document, size)


if __name__ == "__main__":
    main()
