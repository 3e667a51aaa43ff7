"""What `python -m tarnix check` tries: whether a specification can be counted, valued and sampled.

Each step asks the module itself, on a small scale and for a few seconds at most: counting a few
terms, building a sampler (the proven values of the generating functions) at a small parameter,
and drawing one object, rebuilt here from its trace. Nothing here knows which forms the module
takes: whatever it accepts passes, and a step that fails reports the module's own reason, the
class where the failure lies (found by trying each class as the primary one), and what to change.
"""

import contextlib
import signal
import threading

from tarnix.describe import describe_node
from tarnix.module_aborts import abort_text, is_abort
from tarnix.module_output import module_output_to_stderr
from tarnix.objects import ObjectReader, size_of
from tarnix.parameter_values import ParameterValues
from tarnix.symbol import Variable

COUNTED_TERMS = 8
SMALL_PARAMETERS = (0.05, 0.01, 1e-3, 1e-4)   # tried in turn until one lies inside the domain
SECONDS = 5.0                                  # for each step
MAX_CLASSES_TRIED = 30                         # classes tried one by one to find where a step fails


class Outcome:
    """One step: its name, whether it worked, and what to say."""

    def __init__(self, step, worked, text, advice=""):
        self.step, self.worked, self.text, self.advice = step, worked, text, advice

    def lines(self):
        head = f"  {self.step}: {'works' if self.worked else 'fails'}: {self.text}"
        return [head] + ([f"    {line}" for line in self.advice.splitlines()] if self.advice else [])


class _TimeUp(Exception):
    pass


@contextlib.contextmanager
def time_limit(seconds):
    """Ends the block with _TimeUp after `seconds` (the module's long computations poll for
    signals); without a limit off the main thread, where signals cannot be caught."""
    if threading.current_thread() is not threading.main_thread() or not hasattr(signal, "setitimer"):
        yield
        return

    def time_up(signum, frame):
        raise _TimeUp()

    previous = signal.signal(signal.SIGALRM, time_up)
    signal.setitimer(signal.ITIMER_REAL, seconds)
    try:
        yield
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)


def try_everything(module, context, rust_context):
    """The outcomes of counting, valuing and sampling the primary class of a built context."""
    variables = [key for key in context.variables if isinstance(key, str)]
    outcomes = [_count(rust_context, context)]
    valued, sampler, values = _value(module, rust_context, variables)
    outcomes.append(valued)
    if sampler is not None:
        outcomes.append(_sample(sampler, context, variables, values))
    else:
        outcomes.append(Outcome("sampling", False, "not tried: sampling needs the values"))
    for outcome in outcomes:
        if not outcome.worked and outcome.advice == "" and not outcome.text.startswith("not tried"):
            outcome.advice = _advice(outcome, module, context)
    return outcomes


def _attempt(call):
    """(result, None) or (None, the reason it failed, in words)."""
    try:
        with time_limit(SECONDS), module_output_to_stderr(False):
            return call(), None
    except _TimeUp:
        return None, f"did not finish within {SECONDS:g} seconds"
    except Exception as error:
        return None, str(error) or type(error).__name__
    except BaseException as error:
        if not is_abort(error):
            raise
        return None, f"the module aborted: {abort_text(error)}"


def _count(rust_context, context):
    poly, failure = _attempt(lambda: rust_context.py_enumerate(COUNTED_TERMS))
    if failure:
        return Outcome("counting", False, failure)
    from tarnix.formatting import multivariate_terms, univariate_coefficients
    if poly.is_univariate():
        counts = ", ".join(str(c) for c in univariate_coefficients(poly))
        return Outcome("counting", True, f"{context.primary} has {counts} objects of sizes 0 to {COUNTED_TERMS}")
    terms = multivariate_terms(poly)
    return Outcome("counting", True, f"{len(terms)} nonzero terms up to total degree {COUNTED_TERMS}")


def _value(module, rust_context, variables):
    """(outcome, sampler or None, the parameters used)."""
    failure = None
    for x in SMALL_PARAMETERS:
        values = {name: x for name in variables}

        def create():
            parameters = module.build_rust_parameter_values_from_python(
                ParameterValues({Variable(name): value for name, value in values.items()}))
            return module.create_py_sampler(rust_context, parameters)

        sampler, failure = _attempt(create)
        if sampler is not None:
            return Outcome("values", True, f"a sampler is built at {_values_text(values)}"), sampler, values
        if "outside the domain" not in failure:
            break
    return Outcome("values", False, failure), None, None


def _sample(sampler, context, variables, values):
    def draw():
        if hasattr(sampler, "seed"):
            sampler.seed(1)
        return sampler.sample_py(1, [0] * len(variables), [None] * len(variables))

    traces, failure = _attempt(draw)
    if failure:
        return Outcome("sampling", False, f"{failure} (at {_values_text(values)})")
    try:
        obj = ObjectReader(context).rebuild(traces[0])
    except ValueError as error:
        return Outcome("sampling", False, f"the object drawn cannot be rebuilt here: {error}",
                       "the module and this package read the specification differently: report it")
    size = ", ".join(f"{name} = {value}" for name, value in size_of(context, obj).items())
    return Outcome("sampling", True, f"an object of size {size or '0'} is drawn at {_values_text(values)}")


def _values_text(values):
    return ", ".join(f"{name} = {value:g}" for name, value in values.items()) or "no parameters"


def _advice(outcome, module, context):
    """What to change, in words: where the failure lies, and the usual way out of its kind."""
    lines = []
    where = _failing_class(outcome.step, module, context)
    if where:
        lines.append(f"it fails in class {where}: {where} = {describe_node(context.definition(where))}")
    text = outcome.text
    if "not yet implemented" in text or "only supports" in text:
        lines.append("the module cannot do this with some constructor or constraint of that class yet: "
                     "write the class with other constructors or constraints")
    elif "did not finish" in text:
        lines.append("the class may be too large for a quick check, or its objects may all be large")
    elif "outside the domain" in text:
        lines.append("the generating functions diverge even at small parameters: look for a sequence, "
                     "multiset or cycle of a class that has an object of size 0")
    elif "No object" in text:
        lines.append("the class has no object of any size: every way through its definition must end in atoms")
    elif "Atom node should not be sampled" in text:
        lines.append("the primary class is a single atom, which the sampler cannot draw: define it as a product "
                     'of one child, {"type": "product", "children": [ATOM]}, to sample it')
    else:
        lines.append("change the definition that the message names")
    return "\n".join(lines)


def _failing_class(step, module, context):
    """The class where a step fails: among the classes whose objects fail the step when it is the
    primary class, one whose other classes all pass (None when it cannot be told)."""
    names = context.class_names
    if len(names) < 2 or len(names) > MAX_CLASSES_TRIED:
        return names[0] if len(names) == 1 else None
    failing = [name for name in names if not _step_works(step, module, context, name)]
    for name in failing:
        below = _classes_below(context, name) - {name}
        if not below & set(failing):
            return name
    return failing[0] if failing else None


def _step_works(step, module, context, primary):
    from tarnix.context import Context

    document = dict(context.document)
    classes = context.document["classes"]
    document["classes"] = {primary: classes[primary], **{k: v for k, v in classes.items() if k != primary}}
    variant = Context(document)
    rust_context, failure = _attempt(lambda: module.build_rust_context_from_python(variant))
    if failure:
        return False
    if step == "counting":
        return _count(rust_context, variant).worked
    valued, sampler, values = _value(module, rust_context, [k for k in variant.variables if isinstance(k, str)])
    if step == "values" or sampler is None:
        return valued.worked
    return _sample(sampler, variant, [k for k in variant.variables if isinstance(k, str)], values).worked


def _classes_below(context, name):
    """The classes that a class's definition reaches (itself included)."""
    classes = context.document["classes"]
    seen, stack = {name}, [classes[name]]
    while stack:
        value = stack.pop()
        if isinstance(value, str):
            if value in classes and value not in seen:
                seen.add(value)
                stack.append(classes[value])
        elif isinstance(value, list):
            stack.extend(value)
        elif isinstance(value, dict) and isinstance(value.get("children"), list):
            stack.extend(value["children"])
    return seen
