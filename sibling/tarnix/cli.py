"""The command line: python -m tarnix check | count | sample | tune | plot SPEC.json ..."""

import argparse
import contextlib
import itertools
import os
import pathlib
import signal
import sys
import threading
from fractions import Fraction

from tarnix._raw_json import RawJsonContext
from tarnix.context import Context, parse_json_text, read_json_text
from tarnix.checking import try_everything
from tarnix.describe import describe_context
from tarnix.document_checks import atom_primary_problem, unknown_keys_note
from tarnix.formatting import counts_json, format_counts, multivariate_terms
from tarnix.formatting import univariate_coefficients as counting_sequence
from tarnix.module_aborts import abort_text, is_abort
from tarnix.module_output import module_output_to_stderr
from tarnix.object_output import FORMATS, object_to_dot, object_to_json
from tarnix.objects import ObjectReader, format_object, object_from_trace, size_of
from tarnix.parameter_values import ParameterValues
from tarnix.sample_arguments import size_windows, tuning_request
from tarnix.schema import schema_problems
from tarnix.seeds import MAX_SEED
from tarnix.shape import class_tree, is_recursive, object_tree
from tarnix.streaming import Progress, batches
from tarnix.size_law import size_law
from tarnix.trace_sizes import trace_sizes
from tarnix.symbol import Variable

MAX_ORDER = 65535  # the module counts up to unsigned 16-bit orders


class CommandError(Exception):
    """A failure to report in one line and exit with status 1."""


def main(argv=None):
    parser = _parser()
    arguments = parser.parse_args(argv)
    arguments.stdout = sys.stdout   # objects are written here (or to --output), whatever the module does
    try:
        output = arguments.command(arguments)
        if output:   # commands that print one text at the end
            _write(arguments, output + "\n")
        arguments.stdout.flush()
    except CommandError as error:
        print(f"error: {error}", file=sys.stderr)
        return 1
    except Interrupted as interruption:
        print(f"interrupted{interruption.detail}", file=sys.stderr)
        return 130
    except KeyboardInterrupt:
        print("interrupted", file=sys.stderr)
        return 130
    except BrokenPipeError:
        # The reader stopped early (`| head`): no traceback, and nothing more for Python to flush
        # into the closed pipe at exit.
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        return 1
    finally:
        _close_output(arguments)
    return 0


class Interrupted(Exception):
    """Ctrl-C during a command that had written part of its output: exit with status 130 and one
    line saying how far it got."""

    def __init__(self, detail):
        super().__init__(detail)
        self.detail = detail


def _open_output(arguments):
    """Points the command's output at --output FILE, if given."""
    path = getattr(arguments, "output", None)
    if path is None or path == "-":
        return
    try:
        arguments.stdout = open(path, "w", encoding="utf-8")
    except OSError as error:
        raise CommandError(f"cannot write {path}: {error.strerror or error}") from None


def _write(arguments, text):
    try:
        _write_whole(arguments.stdout, text)
    except OSError as error:
        if arguments.stdout is sys.stdout:
            raise   # a closed pipe: main stops quietly
        raise CommandError(f"cannot write {arguments.output}: {error.strerror or error}") from None


def _write_whole(stream, text):
    """Writes all of `text` (a str, or bytes of ASCII text). To a file descriptor the bytes go with
    os.write, part after part: a large write through Python's buffered streams to a pipe that a
    signal interrupts (Ctrl-C while the reader is slow) can end early without an error, and what
    was not written is lost."""
    try:
        descriptor = stream.fileno()
    except (AttributeError, OSError, ValueError):   # a stream of Python's own (StringIO, a capture)
        stream.write(text.decode("ascii") if isinstance(text, bytes) else text)
        return
    stream.flush()
    if isinstance(text, str):
        text = text.encode(stream.encoding or "utf-8", stream.errors or "strict")
    view = memoryview(text)
    while view:
        view = view[os.write(descriptor, view):]


def _close_output(arguments):
    if arguments.stdout is not sys.stdout:
        with contextlib.suppress(OSError):
            arguments.stdout.close()


def _parser():
    parser = argparse.ArgumentParser(prog="python -m tarnix",
                                     description="Check, count and sample combinatorial specifications with tarnix_rust.",
                                     epilog=f"SPEC.json may be - to read the specification from standard input.")
    parser.add_argument("--version", action="version", version=_version())
    commands = parser.add_subparsers(dest="name", required=True, metavar="COMMAND")

    check = commands.add_parser(
        "check", help="check that a specification can be counted, valued and sampled, and describe it",
        formatter_class=argparse.RawDescriptionHelpFormatter, description=CHECK_DESCRIPTION)
    check.add_argument("spec", metavar="SPEC.json", help="the JSON specification (- for standard input)")
    check.set_defaults(command=_check)

    count = commands.add_parser("count", help="print the counting sequence of the primary class")
    count.add_argument("spec", metavar="SPEC.json", help="the JSON specification (- for standard input)")
    count.add_argument("-n", "--up-to", type=_order, required=True, metavar="N",
                       help=f"count objects up to size N (0 to {MAX_ORDER}); with several variables, up to "
                            "total degree N (the sum of the sizes in all variables)")
    layout = count.add_mutually_exclusive_group()
    layout.add_argument("--list", action="store_true", help="print a Python list instead of one line per term")
    layout.add_argument("--format", choices=("text", "json"), default="text",
                        help="text (default), or one JSON object: the class, the variables, the order and the "
                             "counts (or the terms, with several variables)")
    count.add_argument("--output", metavar="FILE", help="write to FILE instead of standard output")
    count.set_defaults(command=_count)

    sample = commands.add_parser("sample", help="draw random objects of the primary class (Boltzmann sampling)",
                                 formatter_class=argparse.RawDescriptionHelpFormatter,
                                 description=SAMPLE_DESCRIPTION)
    _parameter_arguments(sample, windows=True)
    sample.add_argument("-n", "--amount", default="1", metavar="N", help="the number of objects (default 1)")
    sample.add_argument("--format", choices=FORMATS, default="text",
                        help="text: one line per object (default); json: one JSON value per object; dot: a "
                             "Graphviz digraph per object")
    sample.add_argument("--traces", action="store_true",
                        help="print the traces (one JSON list per object) instead of the objects")
    sample.add_argument("--output", metavar="FILE", help="write the objects to FILE instead of standard output")
    cluster = sample.add_mutually_exclusive_group()
    cluster.add_argument("--workers", type=_worker_count, metavar="N",
                         help="draw on N worker processes of a Dask cluster started here (needs Dask)")
    cluster.add_argument("--scheduler", metavar="ADDRESS",
                         help="draw on the workers of the running Dask cluster with this scheduler address")
    sample.set_defaults(command=_sample)

    tune = commands.add_parser(
        "tune", help="the parameters for target mean sizes, and the dominant singularity",
        formatter_class=argparse.RawDescriptionHelpFormatter, description=TUNE_OUTPUT)
    _parameter_arguments(tune, windows=False)
    tune.add_argument("--singular", metavar="NAME",
                      help="tune to the dominant singularity instead: NAME's mean size grows without bound, "
                           "each other variable's keeping a --ratio to it")
    tune.add_argument("--ratio", action="append", metavar="NAME=R",
                      help="with --singular: the mean size of NAME is R times that of the singular variable "
                           "(R a number or a fraction a/b)")
    tune.add_argument("--digits", type=int, default=17, metavar="D",
                      help="the number of significant digits of rho, every one proven (1 to 1000, default 17)")
    tune.set_defaults(command=_tune)

    plot = commands.add_parser(
        "plot", help="draw the sizes of sampled objects against their exact law, or one object",
        formatter_class=argparse.RawDescriptionHelpFormatter, description=PLOT_DESCRIPTION)
    _parameter_arguments(plot, windows=True)
    plot.add_argument("-n", "--amount", default="2000", metavar="N",
                      help="the number of objects in the histogram (default 2000)")
    plot.add_argument("-o", "--output", metavar="FILE",
                      help="the picture to write, in the format its extension names: .png, .svg, .pdf "
                           "(default sizes.png, or shape.png with --shape)")
    plot.add_argument("--variable", metavar="NAME", help="the variable whose sizes to draw (default the first)")
    plot.add_argument("--shape", action="store_true", help="draw one sampled object instead of the sizes")
    plot.add_argument("--pixels", type=_pixels, default=(800, 600), metavar="WIDTHxHEIGHT",
                      help="the size of the picture in pixels (default 800x600)")
    plot.set_defaults(command=_plot)
    return parser


def _parameter_arguments(parser, windows):
    """The arguments that choose the parameters (and windows) of the sample, tune and plot commands."""
    parser.add_argument("spec", metavar="SPEC.json", help="the JSON specification (- for standard input)")
    parser.add_argument("--size", action="append", metavar="[NAME=]SIZE",
                        help="a target mean size: the variable's parameter is tuned so that Boltzmann "
                             "objects have this mean size")
    parser.add_argument("--param", action="append", metavar="[NAME=]VALUE",
                        help="the value of a variable (the Boltzmann parameter); every variable needs "
                             "a --size or a --param")
    if windows:
        parser.add_argument("--window", action="append", metavar="[NAME=]a..b",
                            help="the sizes to accept, both ends included, either end may be left out "
                                 "(default 0.., and sizes within 10%% of the target for a --size); "
                                 "NAME= is needed when there are several variables")
        parser.add_argument("--seed", type=_seed, metavar="N",
                            help=f"draw reproducibly: the same seed (0 to {MAX_SEED}), specification, "
                                 "parameters and window give the same objects, with or without workers")
    parser.add_argument("--verbose", action="store_true",
                        help="show the module's own messages (on standard error)")


CHECK_DESCRIPTION = """\
Reads the specification, checks it against the JSON format's schema (docs/json-format.md), builds
it in the module, and then tries what the other commands do, each on a small scale and for a few
seconds at most: counting a few terms, valuing the generating functions at a small parameter
(building a sampler), and drawing one small object. Prints what works and, in plain words, what
fails and what to change; then the variables, atoms and classes. Exits with status 1 when the
document cannot be read or built, or when something it tried failed."""

SAMPLE_DESCRIPTION = """\
Draws objects of the primary class and writes each one as soon as it is drawn (on a terminal,
standard error shows how many have been drawn; Ctrl-C keeps what was written, and exits with
status 130). --format json writes one JSON value per object:

    an atom             its key, a string
    a class object      {"class": NAME, "content": VALUE}
    a union's choice    {"choice": INDEX, "content": VALUE}
    a product           an array of its components
    a sequence, multiset, cycle, power set or diagonal   {"components": [...]}

--format dot writes a Graphviz digraph per object: its tree, each node with its atoms."""

TUNE_OUTPUT = """\
Tunes the parameters so that Boltzmann objects of the primary class have the target mean sizes
(--size), the other variables keeping their values (--param), and prints one line per variable,
in the specification's order, then the dominant singularity:

    NAME = VALUE     the parameter of each variable (Python's repr of the float)
    rho = DIGITS     the dominant singularity, every digit written correct (inf: none)

With one variable, rho is the singularity of the class in that variable. With several, it is
taken along the direction of the tuned parameters: rho is the factor t at which t times the
parameters reaches the singularity (so rho > 1). Every digit of rho is proven; where the proof
cannot reach --digits, the command fails instead.

With --singular NAME the parameters are tuned to the singularity itself: NAME's mean size grows
without bound and every other variable's keeps the proportion given by --ratio OTHER=R to it (for
trees by nodes and leaves, --singular z --ratio u=1/3: a third of the nodes are leaves). The
parameters are rounded down to doubles, just inside the domain: rho along them is just above 1."""

PLOT_DESCRIPTION = """\
Samples N objects (-n) and draws the histogram of their sizes in one variable against the exact
Boltzmann law, c_n x^n normalised over the sizes shown (c_n the exact counts): over the window,
or, where it has no upper end, up to the largest size drawn. With several variables every other
variable needs a window with an upper end. --shape draws one sampled object instead: a tree of
its class objects laid out by depth (for a specification without recursion, the tree of its
object form). Prints the name of the file written. Needs matplotlib."""


def _version():
    from importlib import metadata

    def version(distribution):
        try:
            return f"{distribution} {metadata.version(distribution)}"
        except metadata.PackageNotFoundError:
            return f"{distribution} not installed"

    return f"%(prog)s: {version('tarnix-standin')}, {version('tarnix-rust')}"


def _integer(least, most=None):
    """The reader of an integer argument from `least` to `most` (no upper end: None)."""
    def read(text):
        try:
            value = int(text)
        except ValueError:
            raise argparse.ArgumentTypeError(f"not an integer: {text!r}") from None
        if most is not None and not least <= value <= most:
            raise argparse.ArgumentTypeError(f"must be from {least} to {most}, not {value}")
        if value < least:
            raise argparse.ArgumentTypeError(f"must be at least {least}, not {value}")
        return value
    return read


_seed, _order, _worker_count = _integer(0, MAX_SEED), _integer(0, MAX_ORDER), _integer(1)


def _pixels(text):
    width, x, height = text.lower().partition("x")
    try:
        pixels = int(width), int(height)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not WIDTHxHEIGHT: {text!r}") from None
    if not x or not all(16 <= side <= 10000 for side in pixels):
        raise argparse.ArgumentTypeError(f"not WIDTHxHEIGHT with sides from 16 to 10000: {text!r}")
    return pixels


def _check(arguments):
    context, describable = _load(arguments.spec)
    source = _source(arguments.spec)
    _refuse_malformed(context, describable, source)
    rust_context = _build(context)
    report = describe_context(context) if describable else "(nested too deeply to describe here)"
    if not describable:   # Python cannot read the classes to try them one by one
        return f"{source}: a valid specification\n{report}"
    import tarnix_rust   # _build has imported it
    outcomes = try_everything(tarnix_rust, context, rust_context)
    failed = [outcome.step for outcome in outcomes if not outcome.worked]
    steps = {"counting": "counted", "values": "valued", "sampling": "sampled"}
    if failed:
        head = f"{source}: a valid specification, but it cannot be {' or '.join(steps[step] for step in failed)}"
    else:
        head = f"{source}: a valid specification, which can be counted, valued and sampled"
    note = unknown_keys_note(context.document)
    text = "\n".join([head] + [line for outcome in outcomes for line in outcome.lines()] + [report] +
                     ([f"note: {note}"] if note else []))
    if failed:
        _write(arguments, text + "\n")
        raise CommandError(f"{source} cannot be {' or '.join(steps[step] for step in failed)} (see above)")
    return text


def _refuse_malformed(context, describable, source):
    """Refuses, in plain words, a document that does not follow the JSON format (the module would
    refuse it too, some faults with a bare abort)."""
    if not describable:
        return
    problems = schema_problems(context.document)
    if problems:
        raise CommandError(f"{source} does not follow the JSON format of specifications "
                           "(docs/json-format.md):\n  " + "\n  ".join(problems))


def _refuse_atom_primary(context):
    """Refuses to sample a primary class that is a single atom, saying what to change (the module's
    sampler aborts on it)."""
    problem = atom_primary_problem(context.document)
    if problem:
        raise CommandError(problem)


def _count(arguments):
    context, describable = _load(arguments.spec)
    _refuse_malformed(context, describable, _source(arguments.spec))
    rust_context = _build(context)
    _open_output(arguments)
    poly = _call_module(lambda: rust_context.py_enumerate(arguments.up_to), "counting")
    if arguments.format == "json":
        return counts_json(poly, context.primary)
    return format_counts(poly, context.primary or "?", as_list=arguments.list)


def _sample(arguments):
    context, variables = _readable(arguments.spec)
    amount = _amount(arguments.amount)
    if arguments.traces and arguments.format == "dot":
        raise CommandError("--traces: traces have no dot form (they are JSON lists): leave out --format dot")
    _refuse_malformed(context, True, _source(arguments.spec))
    rust_context = _build(context)
    _refuse_atom_primary(context)
    targets, fixed = _tuning_request(arguments, variables)
    lower, upper = _windows(arguments, variables, targets)
    values = _parameters(arguments, context, targets, fixed)
    _open_output(arguments)
    write = None   # made once the module has drawn: its refusals come first
    progress = Progress(amount, sys.stderr)
    written = 0
    try:
        for traces in _draw_batches(arguments, context, rust_context, values, amount, lower, upper):
            if traces and write is None:
                write = _object_writer(arguments, context, rust_context)
            text = write(traces) if traces else ""
            with _interrupts_after():   # a batch is written whole, and counted
                progress.clear()
                _write(arguments, text)
                arguments.stdout.flush()
                written += len(traces)
                progress.update(written)
    except KeyboardInterrupt:
        progress.clear()
        raise Interrupted(f" after {written} of {amount} objects") from None
    progress.clear()


@contextlib.contextmanager
def _interrupts_after():
    """Holds Ctrl-C back until the end of the block (in the main thread; elsewhere it cannot come)."""
    if threading.current_thread() is not threading.main_thread() or \
            signal.getsignal(signal.SIGINT) is not signal.default_int_handler:
        yield
        return
    pressed = []
    signal.signal(signal.SIGINT, lambda signum, frame: pressed.append(signum))
    try:
        yield
    finally:
        signal.signal(signal.SIGINT, signal.default_int_handler)
    if pressed:
        raise KeyboardInterrupt


def _object_writer(arguments, context, rust_context):
    """traces -> the objects' texts in the chosen format, each with its line end (a str, or bytes
    from the module). Text and JSON come from the module's writer where it has one, else from the
    Python writer, which writes the same."""
    if arguments.traces:
        return lambda traces: "".join(str(list(trace)) + "\n" for trace in traces)
    native = _native_writer(arguments.format, rust_context)
    if native is not None:
        return native
    try:
        reader = ObjectReader(context)
    except ValueError as error:
        raise CommandError(f"cannot rebuild objects of this specification: {error}") from None
    if arguments.format == "dot":
        recursive = is_recursive(context)
        numbers = itertools.count(1)

        def dot(obj):
            shape = class_tree(obj) if recursive else object_tree(obj)
            return object_to_dot(shape, f"object_{next(numbers)}")
        write = dot
    else:
        write = object_to_json if arguments.format == "json" else format_object

    def line(trace):
        try:
            obj = reader.rebuild(trace)
        except ValueError as error:
            raise CommandError(f"a trace from the sampler does not fit the specification: {error}") from None
        return write(obj) + "\n"

    return lambda traces: "".join(line(trace) for trace in traces)


def _native_writer(form, rust_context):
    """The module's writer of text and JSON lines (tarnix_rust.write_lines: the lines as bytes),
    or None where the module has none or for another format."""
    import tarnix_rust   # _build has imported it

    write_lines = getattr(tarnix_rust, "write_lines", None)
    if form not in ("text", "json") or write_lines is None:
        return None

    def write(traces):
        try:
            return write_lines(rust_context, traces, form)
        except ValueError as error:
            raise CommandError(f"a trace from the sampler does not fit the specification: {error}") from None

    return write


def _readable(path):
    """The context of a specification that Python can read, and its variables."""
    context, readable = _load(path)
    if not readable:
        raise CommandError(f"{_source(path)} is nested too deeply for Python to read its variables "
                           "and rebuild objects")
    return context, [key for key in context.variables if isinstance(key, str)]


def _tuning_request(arguments, variables):
    """({variable: target size}, {variable: value}) from --size and --param."""
    try:
        return tuning_request(arguments.size, arguments.param, variables)
    except ValueError as error:
        raise CommandError(str(error)) from None


def _parameters(arguments, context, targets, fixed):
    """{variable: parameter}: the fixed values, and for each target size the parameter tuned for it."""
    if not targets:
        return fixed
    numerics = _numerics()
    with module_output_to_stderr(arguments.verbose):
        return _call_module(lambda: numerics.tune(context, targets, fixed), "tuning")


def _windows(arguments, variables, targets):
    """(lower, upper) windows: --window where given, else 10 % around each target size."""
    try:
        return size_windows(arguments.window, variables, targets)
    except ValueError as error:
        raise CommandError(str(error)) from None


def _draw(arguments, context, rust_context, values, amount, lower, upper):
    """The traces of `amount` objects sampled at the parameters within the windows, here or on the
    workers of a Dask cluster."""
    return [trace for traces in _draw_batches(arguments, context, rust_context, values, amount, lower, upper)
            for trace in traces]


def _draw_batches(arguments, context, rust_context, values, amount, lower, upper):
    """Yields the traces of `amount` objects in batches, as they are drawn (on Dask workers: all at
    once, at the end)."""
    if getattr(arguments, "workers", None) or getattr(arguments, "scheduler", None):
        yield _draw_on_workers(arguments, context, values, amount, list(zip(lower, upper)))
        return
    import tarnix_rust   # _build has imported it

    def create():
        parameters = tarnix_rust.build_rust_parameter_values_from_python(
            ParameterValues({Variable(key): value for key, value in values.items()}))
        return tarnix_rust.create_py_sampler(rust_context, parameters)

    def call(draw):
        with module_output_to_stderr(arguments.verbose):
            return _call_module(draw, "sampling")

    sampler = call(create)
    yield from batches(sampler, amount, lower, upper, arguments.seed, call)


def _draw_on_workers(arguments, context, values, amount, window):
    from tarnix.parallel import SamplerAborted, sample_in_parallel

    try:
        return sample_in_parallel(context, values, amount, window, workers=arguments.workers,
                                  scheduler=arguments.scheduler, show_messages=arguments.verbose,
                                  seed=arguments.seed)
    except SamplerAborted as error:
        raise CommandError(f"the module aborted while sampling: {error.reason}") from None
    except ImportError as error:
        raise CommandError(str(error)) from None
    except OSError as error:   # the scheduler cannot be reached, or the cluster cannot start
        raise CommandError(f"cannot sample on a Dask cluster: {error}") from None
    except Exception as error:
        raise CommandError(f"sampling failed: {error}") from None


def _objects(context, traces):
    try:
        return [object_from_trace(context, trace) for trace in traces]
    except ValueError as error:
        raise CommandError(f"a trace from the sampler does not fit the specification: {error}") from None


def _tune(arguments):
    context, variables = _readable(arguments.spec)
    if not 1 <= arguments.digits <= 1000:
        raise CommandError(f"--digits: from 1 to 1000, not {arguments.digits}")
    if arguments.singular is not None:
        values = _singular_parameters(arguments, context, variables)
    elif arguments.ratio:
        raise CommandError("--ratio goes with --singular NAME")
    elif not arguments.size:
        raise CommandError("nothing to tune: give a target mean size with --size [NAME=]SIZE, or --singular NAME")
    else:
        values = _parameters(arguments, context, *_tuning_request(arguments, variables))
    numerics = _numerics()
    direction = values if len(variables) > 1 else None
    with module_output_to_stderr(arguments.verbose):
        rho = _call_module(lambda: numerics.singularity(context, direction, arguments.digits),
                           "finding the singularity")
    return "\n".join([f"{name} = {values[name]!r}" for name in variables] + [f"rho = {rho}"])


def _singular_parameters(arguments, context, variables):
    """{variable: parameter} at the singularity, from --singular and --ratio."""
    singular = arguments.singular
    if singular not in variables:
        raise CommandError(f"--singular: unknown variable {singular!r} (the variables are {', '.join(variables)})")
    if arguments.size or arguments.param:
        raise CommandError("--singular tunes every variable: give the others a --ratio, not --size or --param")
    ratios = {}
    for text in arguments.ratio or ():
        name, equals, value = text.partition("=")
        name = name.strip()
        if not equals or name not in variables or name == singular:
            raise CommandError(f"--ratio {text}: write NAME=R for a variable other than {singular}")
        try:
            ratio = float(Fraction(value.strip()))
        except (ValueError, ZeroDivisionError):
            raise CommandError(f"--ratio {text}: not a number or a fraction a/b") from None
        if not ratio > 0:
            raise CommandError(f"--ratio {text}: a ratio must be positive")
        ratios[name] = ratio
    missing = [name for name in variables if name != singular and name not in ratios]
    if missing:
        raise CommandError(f"--singular {singular}: give --ratio {missing[0]}=R (its mean size as a multiple of "
                           f"{singular}'s)")
    numerics = _numerics()
    with module_output_to_stderr(arguments.verbose):
        return _call_module(lambda: numerics.tune_singular(context, singular, ratios), "tuning")


def _plot(arguments):
    context, variables = _readable(arguments.spec)
    variable = arguments.variable or (variables[0] if variables else None)
    if variable not in variables:
        raise CommandError(f"--variable: unknown variable {variable!r} (the variables are "
                           f"{', '.join(variables) or 'none'})")
    amount = 1 if arguments.shape else _amount(arguments.amount)
    if amount == 0:
        raise CommandError("-n: a histogram needs at least one object")
    from tarnix import plot
    try:
        plot.check_matplotlib()
    except plot.MissingMatplotlib as error:
        raise CommandError(str(error)) from None
    path = arguments.output or ("shape.png" if arguments.shape else "sizes.png")
    try:
        plot.picture_format(path)
    except ValueError as error:
        raise CommandError(f"-o: {error}") from None
    _refuse_malformed(context, True, _source(arguments.spec))
    rust_context = _build(context)
    _refuse_atom_primary(context)
    targets, fixed = _tuning_request(arguments, variables)
    lower, upper = _windows(arguments, variables, targets)
    unbounded = [name for name, end in zip(variables, upper) if end is None and name != variable]
    if unbounded and not arguments.shape:
        raise CommandError(f"the exact law of the sizes in {variable} counts objects of every size in "
                           f"{', '.join(unbounded)}: give --window {unbounded[0]}=a..b")
    if not arguments.shape and None not in upper:
        _check_countable(sum(upper))
    values = _parameters(arguments, context, targets, fixed)
    traces = _draw(arguments, context, rust_context, values, amount, lower, upper)
    parameters = ", ".join(f"{name} = {values[name]:.6g}" for name in variables)
    try:
        if arguments.shape:
            _draw_shape(path, context, _objects(context, traces)[0], parameters, arguments.pixels)
        else:
            sizes, law, window = _size_law(context, rust_context, traces, variables, variable, values, lower, upper)
            plot.draw_size_histogram(
                path, sizes, law, variable=variable, pixels=arguments.pixels,
                title=f"Sizes of {len(traces)} sampled {context.primary} objects ({parameters}), window {window}")
    except OSError as error:
        raise CommandError(f"cannot write {path}: {error}") from None
    return path


# Sizes are counted exactly up to this total size for the law of a histogram: beyond it counting
# takes minutes and gigabytes.
MAX_PLOTTED_SIZE = 20000


def _check_countable(total):
    if total > MAX_PLOTTED_SIZE:
        raise CommandError(f"the histogram reaches total size {total}, above {MAX_PLOTTED_SIZE} for the "
                           "exact counts: give a --window with a smaller upper end")
    return total


def _size_law(context, rust_context, traces, variables, variable, values, lower, upper):
    """The sizes in `variable` of the objects of the traces, the exact law of those sizes, and the
    text of the windows shown. The window of `variable` ends at the largest size drawn where it has
    no upper end; the others have one."""
    try:
        sizes = [size[variable] for size in trace_sizes(context, traces)]
    except ValueError as error:
        raise CommandError(f"a trace from the sampler does not fit the specification: {error}") from None
    position = variables.index(variable)
    upper = list(upper)
    if upper[position] is None:
        upper[position] = max(sizes)
    total = _check_countable(sum(upper))
    poly = _call_module(lambda: rust_context.py_enumerate(total), "counting")
    terms = ([((n,), count) for n, count in enumerate(counting_sequence(poly))] if len(variables) == 1
             else multivariate_terms(poly))
    try:
        law = size_law(terms, variables, values, variable, lower, upper)
    except ValueError as error:
        raise CommandError(str(error)) from None
    window = ", ".join(f"{name} = {low}..{high}" for name, low, high in zip(variables, lower, upper))
    return sizes, law, window


def _draw_shape(path, context, obj, parameters, pixels):
    from tarnix.plot import draw_shape
    from tarnix.shape import shape_of

    size = ", ".join(f"{value} in {name}" for name, value in size_of(context, obj).items())
    draw_shape(path, shape_of(context, obj), title=f"A sampled {context.primary} object of size {size} "
                                                   f"({parameters})", pixels=pixels)


def _amount(text):
    try:
        value = int(text)
    except ValueError:
        raise CommandError(f"-n: not an integer: {text!r}") from None
    if not 0 <= value < 2**64:
        raise CommandError(f"-n: the number of objects must be from 0 to {2**64 - 1}, not {value}")
    return value


def _load(path):
    """The context of a file (- for standard input), and whether Python could read its structure
    for a report."""
    try:
        text = sys.stdin.read() if path == "-" else read_json_text(pathlib.Path(path))
    except (OSError, UnicodeDecodeError) as error:
        raise CommandError(f"cannot read {_source(path)}: {error}") from None
    try:
        return Context(parse_json_text(text)), True
    except ValueError as error:
        if "nested too deeply" in str(error):
            # Python's reader stops at its recursion limit, the module's reader goes deeper: the
            # module gets the text itself, and judges it.
            return RawJsonContext(text), False
        raise CommandError(f"{_source(path)} is not valid JSON: {error}") from None


def _source(path):
    return "standard input" if path == "-" else path


def _numerics():
    try:
        import tarnix_numerics
    except ImportError as error:
        raise CommandError(f"cannot import the tarnix_numerics module: {error}") from None
    return tarnix_numerics


def _build(context):
    try:
        import tarnix_rust
    except ImportError as error:
        raise CommandError(f"cannot import the tarnix_rust module: {error}") from None
    return _call_module(lambda: tarnix_rust.build_rust_context_from_python(context))


def _call_module(call, doing=None):
    """The result of call(); the module's errors and aborts become CommandErrors, which name what
    was being done ("counting") when `doing` is given."""
    try:
        return call()
    except Exception as error:
        raise CommandError(f"{doing} failed: {error}" if doing else str(error)) from None
    except BaseException as error:
        if not is_abort(error):
            raise   # Ctrl-C and exit requests keep going
        during = f" while {doing}" if doing else ""
        raise CommandError(f"the module aborted{during}: {abort_text(error)}") from None
