"""The module's aborts, told apart from other exceptions.

An abort raises PanicException, which derives from BaseException so that `except Exception` does
not swallow it; the module does not export the class by name. Ctrl-C and exit requests are the
other BaseExceptions, and must keep going.
"""


def is_abort(error):
    """Whether a BaseException is an abort of the module."""
    return not isinstance(error, (Exception, KeyboardInterrupt, SystemExit, GeneratorExit))


def abort_text(error):
    """The reason an abort gives."""
    return str(error.args[0]) if error.args else type(error).__name__
