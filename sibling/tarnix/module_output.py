"""Keeps what the module writes while it works away from the command line's own output.

The sampler reports its tables and precision increases on Python's sys.stdout. The sample command
prints objects on standard output, one per line, so around each module call the module's lines
are sent to standard error, or turned off with the module's switch (tarnix_rust.set_messages).
"""

import contextlib
import sys


@contextlib.contextmanager
def module_output_to_stderr(show):
    """Within the block, the module's lines go to standard error if `show`, else nowhere.

    Both sys.stdout and the module's switch belong to the whole process: calls from several threads
    must take turns (tarnix.worker_sampling does)."""
    switch = _switch()
    previous = switch(bool(show)) if switch else True
    try:
        if show:
            with contextlib.redirect_stdout(sys.stderr):
                yield
        else:
            yield
    finally:
        if switch:
            switch(previous)


def _switch():
    module = sys.modules.get("tarnix_rust")
    if module is None:
        try:
            import tarnix_rust as module
        except ImportError:
            return None   # no module, no lines
    return getattr(module, "set_messages", None)
