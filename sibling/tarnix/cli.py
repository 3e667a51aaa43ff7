"""The command line: python -m tarnix check SPEC.json | count SPEC.json -n N | sample SPEC.json ..."""

import argparse
import os
import pathlib
import sys

from tarnix._raw_json import RawJsonContext
from tarnix.context import Context, parse_json_text, read_json_text
from tarnix.describe import describe_context
from tarnix.formatting import format_counts
from tarnix.module_aborts import abort_text, is_abort
from tarnix.module_output import module_output_to_stderr
from tarnix.objects import format_object, object_from_trace
from tarnix.parameter_values import ParameterValues
from tarnix.sample_arguments import parameter_values, size_windows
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
    sample.add_argument("spec", metavar="SPEC.json", help="the JSON specification")
    sample.add_argument("--param", action="append", metavar="NAME=VALUE",
                        help="the value of a variable (the Boltzmann parameter); one for every variable")
    sample.add_argument("--window", action="append", metavar="[NAME=]a..b",
                        help="the sizes to accept, both ends included, either end may be left out "
                             "(default 0..); NAME= is needed when there are several variables")
    sample.add_argument("-n", "--amount", default="1", metavar="N", help="the number of objects (default 1)")
    sample.add_argument("--traces", action="store_true", help="print the traces instead of the objects")
    sample.add_argument("--verbose", action="store_true",
                        help="show the sampler's own messages (on standard error)")
    cluster = sample.add_mutually_exclusive_group()
    cluster.add_argument("--workers", type=_worker_count, metavar="N",
                         help="draw on N worker processes of a Dask cluster started here (needs Dask)")
    cluster.add_argument("--scheduler", metavar="ADDRESS",
                         help="draw on the workers of the running Dask cluster with this scheduler address")
    sample.set_defaults(command=_sample)
    return parser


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
    context, readable = _load(arguments.spec)
    if not readable:
        raise CommandError(f"{arguments.spec} is nested too deeply for Python to read its variables "
                           "and rebuild objects")
    amount = _amount(arguments.amount)
    rust_context = _build(context)
    variables = [key for key in context.variables if isinstance(key, str)]
    try:
        values = parameter_values(arguments.param, variables)
        lower, upper = size_windows(arguments.window, variables)
    except ValueError as error:
        raise CommandError(str(error)) from None
    if arguments.workers or arguments.scheduler:
        traces = _sample_on_workers(arguments, context, values, amount, list(zip(lower, upper)))
    else:
        traces = _sample_here(arguments, rust_context, values, amount, lower, upper)
    if arguments.traces:
        return "\n".join(str(list(trace)) for trace in traces)
    try:
        return "\n".join(format_object(object_from_trace(context, trace)) for trace in traces)
    except ValueError as error:
        raise CommandError(f"a trace from the sampler does not fit the specification: {error}") from None


def _sample_here(arguments, rust_context, values, amount, lower, upper):
    import tarnix_rust   # _build has imported it

    def draw():
        parameters = tarnix_rust.build_rust_parameter_values_from_python(
            ParameterValues({Variable(key): value for key, value in values.items()}))
        sampler = tarnix_rust.create_py_sampler(rust_context, parameters)
        return sampler.sample_py(amount, lower, upper)

    with module_output_to_stderr(arguments.verbose):
        return _call_module(draw, "sampling")


def _sample_on_workers(arguments, context, values, amount, window):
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
