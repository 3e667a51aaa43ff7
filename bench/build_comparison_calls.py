"""The calls that bench/compare_builds.py makes on each document, as (key, call) pairs.

A document is built as a RustContext, counted to a few orders, valued by tarnix_numerics (the
singularity to 17 and 40 digits, mean sizes at the draws' parameters, tune, tune_singular) and
drawn from with fixed seeds in windows chosen from its kind (build_comparison_points.py): every
size, one size only (most attempts rejected), a band above the mean, and, where rho is proven of
square-root type, a window ten times the mean (the tilted path); the objects of the first traces
are written as text and JSON by the module. A call whose result a later call needs keeps it in
`held`; the pairs are produced one at a time, after the previous call ran.
"""

from functools import partial

import tarnix_numerics
import tarnix_rust
from tarnix.context import Context
from tarnix.parameter_values import ParameterValues
from tarnix.symbol import Variable

ORDERS = [0, 12, 60]
BIVARIATE_ORDERS = [0, 8, 25]
LARGE_ORDER = 2000  # counts of a few trees far enough for the products of large series
LARGE_ORDER_DOCUMENTS = {"example plane_trees.json", "example binary_trees.json", "nested rooted trees"}
SQUARE_ROOT_ORDER = 400
SINGULARITY_DIGITS = 40
TUNE_TARGETS = [10, 1000]
TUNE_BELOW_LEAST_SIZE = 0.5
TRACES_WRITTEN = 3
BEYOND_RHO = 1.01
FINITE_PARAMETERS = [0.5, 2.0]
UNSAMPLED_PARAMETER = 0.1
SEED = 20240601

# Two variables: targets and a fixed value for tune, the proportion of u for tune_singular, and a
# direction for the singularity.
BIVARIATE_TUNE_TARGETS = {"z": 100, "u": 30}
BIVARIATE_FIXED = ({"z": 100}, {"u": 0.3})
BIVARIATE_PROPORTIONS = {"u": 1 / 3}
BIVARIATE_DIRECTION = {"z": 1, "u": 0.5}


def objects_at(mean, small, medium, large=None):
    """Fewer objects of larger sizes: `small` below a mean of 30, `medium` up to 300, `large` beyond."""
    return small if mean < 30 else medium if mean < 300 or large is None else large


def windows_at(kind, mean):
    """(name, lower bounds, upper bounds, objects) of the windows drawn at a parameter whose mean size is
    `mean` (of z)."""
    windows = []
    if mean <= 30:
        windows.append(("every size", [0], [None], objects_at(mean, 300, 100)))
        windows.append(("one size", [2 * mean + 2], [2 * mean + 2], objects_at(mean, 200, 50)))
    windows.append(("band above the mean", [mean], [3 * mean], objects_at(mean, 200, 50, 20)))
    if kind == "square_root" and mean <= 30:
        windows.append(("ten times the mean", [10 * mean], [11 * mean], 100))
    return windows


def bivariate_windows(mean):
    third = max(1, mean // 3)
    windows = [("band of both", [mean, third], [3 * mean, 3 * third], objects_at(mean, 200, 50))]
    if mean < 30:
        windows.insert(0, ("every size", [0, 0], [None, None], 300))
    return windows


FINITE_WINDOWS = [("every size", [0], [None], 300), ("one size", [2], [2], 200)]
IMPOSSIBLE_WINDOW = ("no object this large", [1000], [None], 10)


def raised(error):
    return {"raised": type(error).__module__ + "." + type(error).__qualname__, "message": str(error)}


def poly_summary(poly):
    """Every accessor of a RustPoly: its value, or what it raised."""
    summary = {}
    for accessor in ("is_univariate", "get_computed_up_to", "variable_order", "py_get_univariate_order",
                     "py_get_coefficients_univariate", "py_get_coefficients_multivariate"):
        try:
            summary[accessor] = getattr(poly, accessor)()
        except BaseException as error:
            summary[accessor] = raised(error)
    return summary


def parameter_values(values):
    return tarnix_rust.build_rust_parameter_values_from_python(
        ParameterValues({Variable(name): value for name, value in values.items()}))


def document_calls(name, document, points, slow, endless):
    """The (key, call) pairs of one document; `slow` names the numerics left out (minutes each),
    `endless` leaves out the impossible window of a finite class (drawn without end)."""
    held = {}
    context = Context(document)

    def build():
        held["context"] = tarnix_rust.build_rust_context_from_python(context)
        return "built"

    yield ["context"], build
    if "context" not in held:
        return
    rust_context = held["context"]
    bivariate = len(document["variables"]) > 1
    for order in count_orders(name, bivariate, points):
        yield ["count", order], lambda order=order: poly_summary(rust_context.py_enumerate(order))
    if points is None:
        return
    yield from numerics_calls(context, points, slow, bivariate)
    for label, values, windows in draw_plan(points, endless):
        yield from draw_calls(rust_context, label, values, windows, held)


def count_orders(name, bivariate, points):
    if bivariate:
        return BIVARIATE_ORDERS
    orders = list(ORDERS)
    if points is not None and points.kind == "square_root":
        orders.append(SQUARE_ROOT_ORDER)
    if name in LARGE_ORDER_DOCUMENTS:
        orders.append(LARGE_ORDER)
    return orders


def numerics_calls(context, points, slow, bivariate):
    numerics = tarnix_numerics
    if "singularity" not in slow:
        yield ["singularity"], partial(numerics.singularity, context)
        yield ["singularity", SINGULARITY_DIGITS], partial(numerics.singularity, context, digits=SINGULARITY_DIGITS)
        if bivariate:
            yield ["singularity along", BIVARIATE_DIRECTION], partial(numerics.singularity, context,
                                                                      BIVARIATE_DIRECTION)
    for mean, values in sorted((points.by_mean or {}).items()):
        values = values if bivariate else {"z": values}
        yield ["mean sizes", values], partial(numerics.mean_sizes, context, values)
    if "tune" not in slow:
        if bivariate:
            yield ["tune", BIVARIATE_TUNE_TARGETS], partial(numerics.tune, context, BIVARIATE_TUNE_TARGETS)
            yield ["tune", *BIVARIATE_FIXED], partial(numerics.tune, context, *BIVARIATE_FIXED)
        else:
            for target in TUNE_TARGETS + [TUNE_BELOW_LEAST_SIZE]:
                yield ["tune", target], partial(numerics.tune, context, {"z": target})
    if "tune_singular" not in slow:
        proportions = [BIVARIATE_PROPORTIONS] if bivariate else []
        yield ["tune_singular", *proportions], partial(numerics.tune_singular, context, "z", *proportions)


def draw_plan(points, endless):
    """(label, parameter values, windows) of each sampler built for the document."""
    if points.kind == "unsampled":
        return [("z = 0.1", {"z": UNSAMPLED_PARAMETER}, [])]
    if points.kind == "finite":
        windows = FINITE_WINDOWS if endless else FINITE_WINDOWS + [IMPOSSIBLE_WINDOW]
        return [(f"z = {x}", {"z": x}, windows) for x in FINITE_PARAMETERS]
    plan = []
    for mean, values in sorted(points.by_mean.items()):
        if points.kind == "bivariate":
            plan.append((f"mean {mean}", values, bivariate_windows(mean)))
        else:
            plan.append((f"mean {mean}", {"z": values}, windows_at(points.kind, mean)))
    if points.rho is not None:
        plan.append(("z = rho", {"z": points.rho}, []))
        plan.append((f"z = {BEYOND_RHO} rho", {"z": points.rho * BEYOND_RHO}, []))
    return plan


def draw_calls(rust_context, label, values, windows, held):
    def create():
        held["sampler"] = tarnix_rust.create_py_sampler(rust_context, parameter_values(values))
        return values

    held.pop("sampler", None)
    yield ["sampler", label], create
    sampler = held.pop("sampler", None)
    if sampler is None:
        return
    for number, (window_name, lower, upper, amount) in enumerate(windows):
        def draw(lower=lower, upper=upper, amount=amount, seed=SEED + number):
            sampler.seed(seed)
            held["traces"] = sampler.sample_py(amount, lower, upper)
            return held["traces"]

        held.pop("traces", None)
        yield ["draw", label, window_name, lower, upper], draw
        traces = held.pop("traces", None)
        if traces:
            written = traces[:TRACES_WRITTEN]
            for form in ("text", "json"):
                yield ["objects", label, window_name, form], partial(tarnix_rust.write_objects, rust_context,
                                                                     written, form)
            yield ["lines", label, window_name], partial(tarnix_rust.write_lines, rust_context, written, "json")


PLANE_TREES = {"variables": ["z"], "classes": {"T": {"type": "product", "children": [
    "z", {"type": "sequence", "children": ["T"]}]}}}
COMPOSITIONS_INTO_TWOS = {"variables": ["z"], "atoms": [{"key": "two", "size": {"z": 2}}],
                          "classes": {"C": {"type": "sequence", "children": ["two"]}}}


def interface_calls():
    """Calls that fail on their arguments: the type and text of each error."""
    context = Context(PLANE_TREES)
    rust_context = tarnix_rust.build_rust_context_from_python(context)
    sampler = tarnix_rust.create_py_sampler(rust_context, parameter_values({"z": 0.2}))
    twos = tarnix_rust.build_rust_context_from_python(Context(COMPOSITIONS_INTO_TWOS))
    twos_sampler = tarnix_rust.create_py_sampler(twos, parameter_values({"z": 0.5}))
    calls = {
        "context of a str": lambda: tarnix_rust.build_rust_context_from_python("T = z SEQ(T)"),
        "values of a dict": lambda: tarnix_rust.build_rust_parameter_values_from_python({"z": 0.1}),
        "count to -1": lambda: rust_context.py_enumerate(-1),
        "count to 65536": lambda: rust_context.py_enumerate(65536),
        "count to a str": lambda: rust_context.py_enumerate("3"),
        "no value for z": lambda: tarnix_rust.create_py_sampler(rust_context, parameter_values({})),
        "z = 0": lambda: tarnix_rust.create_py_sampler(rust_context, parameter_values({"z": 0.0})),
        "z < 0": lambda: tarnix_rust.create_py_sampler(rust_context, parameter_values({"z": -0.1})),
        "sampler of a str": lambda: tarnix_rust.create_py_sampler("context", parameter_values({"z": 0.1})),
        "windows of two variables": lambda: sampler.sample_py(3, [0, 0], [None, None]),
        "lower bound None": lambda: sampler.sample_py(3, [None], [10]),
        "amount -1": lambda: sampler.sample_py(-1, [0], [None]),
        "empty window": lambda: sampler.sample_py(3, [20], [10]),
        "odd size of twos": lambda: twos_sampler.sample_py(3, [7], [7]),
        "seed -1": lambda: sampler.seed(-1),
        "seed 2**64": lambda: sampler.seed(2 ** 64),
        "digits 0": lambda: tarnix_numerics.singularity(context, digits=0),
        "digits 1001": lambda: tarnix_numerics.singularity(context, digits=1001),
        "mean sizes of an unknown variable": lambda: tarnix_numerics.mean_sizes(context, {"y": 0.1}),
        "mean sizes without values": lambda: tarnix_numerics.mean_sizes(context, {}),
        "mean sizes beyond rho": lambda: tarnix_numerics.mean_sizes(context, {"z": 0.3}),
        "tune with a fixed target": lambda: tarnix_numerics.tune(context, {"z": 10}, fixed={"z": 0.1}),
        "tune to -1": lambda: tarnix_numerics.tune(context, {"z": -1}),
        "tune_singular of an unknown variable": lambda: tarnix_numerics.tune_singular(context, "y"),
        "objects of a trace that does not fit": lambda: tarnix_rust.write_objects(rust_context, [[5, 5]]),
        "objects in an unknown form": lambda: tarnix_rust.write_objects(rust_context, [[0]], "xml"),
    }
    for name, call in calls.items():
        yield [name], call
