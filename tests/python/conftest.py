"""Settings shared by the Python tests.

A shell that starts a command in the background without job control (a script's `cmd &`, some CI
runners) starts it with SIGINT ignored, and Python then leaves SIGINT ignored: `_thread.interrupt_main`
does nothing and child processes inherit the ignored signal. The tests of Ctrl-C need the handler
that a terminal session has, so the session installs it and puts back what it found.
"""

import signal

import pytest


@pytest.fixture(scope="session", autouse=True)
def ctrl_c_raises_keyboard_interrupt():
    previous = signal.getsignal(signal.SIGINT)
    signal.signal(signal.SIGINT, signal.default_int_handler)
    try:
        yield
    finally:
        signal.signal(signal.SIGINT, previous if previous is not None else signal.SIG_DFL)
