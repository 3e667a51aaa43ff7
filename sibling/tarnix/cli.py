"""The command line: python -m tarnix check | count | sample | tune | plot SPEC.json ..."""

import argparse
import os
import pathlib
import sys
from fractions import Fraction

from tarnix._raw_json import RawJsonContext
from tarnix.context import Context, parse_json_text, read_json_text
from tarnix.describe import describe_context
from tarnix.formatting import format_counts, multivariate_terms
from tarnix.formatting import univariate_coefficients as counting_sequence
from tarnix.module_aborts import abort_text, is_abort
from tarnix.module_output import module_output_to_stderr
from tarnix.objects import format_object, object_from_trace, size_of
from tarnix.parameter_values import ParameterValues
from tarnix.sample_arguments import size_windows, tuning_request
from tarnix.size_law import size_law
from tarnix.trace_sizes import trace_sizes
from tarnix.symbol import Variable

MAX_ORDER = 65535  # the module counts up to unsigned 16-bit orders


class CommandError(Exception):
    """A failure to report in one line and exit with status 1."""


def main(argv=None):
    parser = _parser()
    arguments = parser.parse_args(argv)
    try:
        output = arguments.command(arguments)
    except CommandError as error:
        print(f"error: {error}", file=sys.stderr)
        return 1
    try:
        if output:   # sampling no objects prints nothing
            print(output)
        sys.stdout.flush()
    except BrokenPipeError:
        # The reader stopped early (`| head`): no traceback, and nothing more for Python to flush
        # into the closed pipe at exit.
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        return 1
    return 0


def _parser():
    parser = argparse.ArgumentParser(prog="python -m tarnix",
                                     description="Check, count and sample combinatorial specifications with tarnix_rust.")
    commands = parser.add_subparsers(dest="name", required=True, metavar="COMMAND")

    check = commands.add_parser("check", help="build a specification and list its variables and classes")
    check.add_argument("spec", metavar="SPEC.json", help="the JSON specification")
    check.set_defaults(command=_check)

    count = commands.add_parser("count", help="print the counting sequence of the primary class")
    count.add_argument("spec", metavar="SPEC.json", help="the JSON specification")
    count.add_argument("-n", "--up-to", type=_order, required=True, metavar="N",
                       help=f"count objects up to size N (0 to {MAX_ORDER})")
    count.add_argument("--list", action="store_true", help="print a Python list instead of one line per term")
    count.set_defaults(command=_count)

    sample = commands.add_parser("sample", help="draw random objects of the primary class (Boltzmann sampling)")
    _parameter_arguments(sample, windows=True)
    sample.add_argument("-n", "--amount", default="1", metavar="N", help="the number of objects (default 1)")
    sample.add_argument("--traces", action="store_true", help="print the traces instead of the objects")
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
                      help="the number of digits of rho (1 to 1000, default 17)")
    tune.set_defaults(command=_tune)

    plot = commands.add_parser(
        "plot", help="draw the sizes of sampled objects against their exact law, or one object (PNG)",
        formatter_class=argparse.RawDescriptionHelpFormatter, description=PLOT_DESCRIPTION)
    _parameter_arguments(plot, windows=True)
    plot.add_argument("-n", "--amount", default="2000", metavar="N",
                      help="the number of objects in the histogram (default 2000)")
    plot.add_argument("-o", "--output", metavar="FILE.png",
                      help="the picture to write (default sizes.png, or shape.png with --shape)")
    plot.add_argument("--variable", metavar="NAME", help="the variable whose sizes to draw (default the first)")
    plot.add_argument("--shape", action="store_true", help="draw one sampled object instead of the sizes")
    plot.add_argument("--pixels", type=_pixels, default=(800, 600), metavar="WIDTHxHEIGHT",
                      help="the size of the picture in pixels (default 800x600)")
    plot.set_defaults(command=_plot)
    return parser


def _parameter_arguments(parser, windows):
    """The arguments that choose the parameters (and windows) of the sample, tune and plot commands."""
    parser.add_argument("spec", metavar="SPEC.json", help="the JSON specification")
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
    parser.add_argument("--verbose", action="store_true",
                        help="show the module's own messages (on standard error)")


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


def _order(text):
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not an integer: {text!r}") from None
    if not 0 <= value <= MAX_ORDER:
        raise argparse.ArgumentTypeError(f"must be from 0 to {MAX_ORDER}, not {value}")
    return value


def _worker_count(text):
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not an integer: {text!r}") from None
    if value < 1:
        raise argparse.ArgumentTypeError(f"must be at least 1, not {value}")
    return value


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
    _build(context)
    report = describe_context(context) if describable else "(nested too deeply to describe here)"
    return f"{arguments.spec}: a valid specification\n{report}"


def _count(arguments):
    context, _ = _load(arguments.spec)
    rust_context = _build(context)
    poly = _call_module(lambda: rust_context.py_enumerate(arguments.up_to), "counting")
    return format_counts(poly, context.primary or "?", as_list=arguments.list)


def _sample(arguments):
    context, variables = _readable(arguments.spec)
    amount = _amount(arguments.amount)
    rust_context = _build(context)
    targets, fixed = _tuning_request(arguments, variables)
    lower, upper = _windows(arguments, variables, targets)
    values = _parameters(arguments, context, targets, fixed)
    traces = _draw(arguments, context, rust_context, values, amount, lower, upper)
    if arguments.traces:
        return "\n".join(str(list(trace)) for trace in traces)
    return "\n".join(format_object(obj) for obj in _objects(context, traces))


def _readable(path):
    """The context of a specification that Python can read, and its variables."""
    context, readable = _load(path)
    if not readable:
        raise CommandError(f"{path} is nested too deeply for Python to read its variables "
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
    if getattr(arguments, "workers", None) or getattr(arguments, "scheduler", None):
        return _draw_on_workers(arguments, context, values, amount, list(zip(lower, upper)))
    import tarnix_rust   # _build has imported it

    def draw():
        parameters = tarnix_rust.build_rust_parameter_values_from_python(
            ParameterValues({Variable(key): value for key, value in values.items()}))
        sampler = tarnix_rust.create_py_sampler(rust_context, parameters)
        return sampler.sample_py(amount, lower, upper)

    with module_output_to_stderr(arguments.verbose):
        return _call_module(draw, "sampling")


def _draw_on_workers(arguments, context, values, amount, window):
    from tarnix.parallel import SamplerAborted, sample_in_parallel

    try:
        return sample_in_parallel(context, values, amount, window, workers=arguments.workers,
                                  scheduler=arguments.scheduler, show_messages=arguments.verbose)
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
    rust_context = _build(context)
    targets, fixed = _tuning_request(arguments, variables)
    lower, upper = _windows(arguments, variables, targets)
    unbounded = [name for name, end in zip(variables, upper) if end is None and name != variable]
    if unbounded and not arguments.shape:
        raise CommandError(f"the exact law of the sizes in {variable} counts objects of every size in "
                           f"{', '.join(unbounded)}: give --window {unbounded[0]}=a..b")
    if not arguments.shape and None not in upper:
        _check_countable(sum(upper))
    values = _parameters(arguments, context, targets, fixed)
    path = arguments.output or ("shape.png" if arguments.shape else "sizes.png")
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
    """The context of a file, and whether Python could read its structure for a report."""
    try:
        text = read_json_text(pathlib.Path(path))
    except (OSError, UnicodeDecodeError) as error:
        raise CommandError(f"cannot read {path}: {error}") from None
    try:
        return Context(parse_json_text(text)), True
    except ValueError as error:
        if "nested too deeply" in str(error):
            # Python's reader stops at its recursion limit, the module's reader goes deeper: the
            # module gets the text itself, and judges it.
            return RawJsonContext(text), False
        raise CommandError(f"{path} is not valid JSON: {error}") from None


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
