"""The command line: python -m tarnix check SPEC.json | count SPEC.json -n N."""

import argparse
import pathlib
import sys

from tarnix._raw_json import RawJsonContext
from tarnix.context import Context, parse_json_text, read_json_text
from tarnix.describe import describe_context
from tarnix.formatting import format_counts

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
    print(output)
    return 0


def _parser():
    parser = argparse.ArgumentParser(prog="python -m tarnix",
                                     description="Check and count combinatorial specifications with tarnix_rust.")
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
    return parser


def _order(text):
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not an integer: {text!r}") from None
    if not 0 <= value <= MAX_ORDER:
        raise argparse.ArgumentTypeError(f"must be from 0 to {MAX_ORDER}, not {value}")
    return value


def _check(arguments):
    context, describable = _load(arguments.spec)
    _build(context)
    report = describe_context(context) if describable else "(nested too deeply to describe here)"
    return f"{arguments.spec}: a valid specification\n{report}"


def _count(arguments):
    context, _ = _load(arguments.spec)
    rust_context = _build(context)
    try:
        poly = rust_context.py_enumerate(arguments.up_to)
    except Exception as error:
        raise CommandError(f"counting failed: {error}") from None
    except BaseException as error:
        _reraise_unless_abort(error)
        raise CommandError(f"the module aborted while counting: {_abort_text(error)}") from None
    return format_counts(poly, context.primary or "?", as_list=arguments.list)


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
    try:
        return tarnix_rust.build_rust_context_from_python(context)
    except Exception as error:
        raise CommandError(str(error)) from None
    except BaseException as error:
        _reraise_unless_abort(error)
        raise CommandError(f"the module aborted: {_abort_text(error)}") from None


def _reraise_unless_abort(error):
    # The module's aborts raise PanicException, which derives from BaseException so that plain
    # `except Exception` does not swallow them; Ctrl-C and exit requests keep going.
    if isinstance(error, (KeyboardInterrupt, SystemExit, GeneratorExit)):
        raise error


def _abort_text(error):
    return str(error.args[0]) if error.args else type(error).__name__
