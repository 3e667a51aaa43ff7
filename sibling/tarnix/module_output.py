"""Keeps what the module writes to standard output away from the command line's own output.

The sampler reports its tables and precision increases on the process's standard output (file
descriptor 1, through C stdio). The sample command prints objects there, one per line, so while
the module runs, descriptor 1 is pointed elsewhere: at standard error, or at nothing.
"""

import contextlib
import ctypes
import os
import sys


@contextlib.contextmanager
def module_output_to_stderr(show):
    """Within the block, descriptor 1 writes to standard error if `show`, else nowhere."""
    try:
        sys.stdout.flush()
        saved = os.dup(1)
    except (OSError, ValueError):
        yield   # no standard output to protect
        return
    target = os.dup(2) if show else os.open(os.devnull, os.O_WRONLY)
    try:
        _flush_c_stdio()
        os.dup2(target, 1)
        yield
    finally:
        # What was buffered in the block goes where it was written, not to our output.
        _flush_c_stdio()
        with contextlib.suppress(OSError, ValueError):
            sys.stdout.flush()
        os.dup2(saved, 1)
        os.close(saved)
        os.close(target)


def _flush_c_stdio():
    try:
        ctypes.CDLL(None).fflush(None)
    except (OSError, AttributeError):
        pass   # no C library to reach: nothing of ours is buffered there
