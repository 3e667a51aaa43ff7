"""The part of tarnix.parallel that runs on Dask workers: chunks of objects from cached samplers.

A worker receives only the specification's JSON text, the parameter values and the window, and
builds the context and the sampler from them once per process: later chunks with the same text
and values reuse the sampler (and any precision it has gained). Needs tarnix_rust, not Dask
(but for the stop event, a name of a distributed.Event).

Dask cannot stop a task that runs: a chunk whose window objects rarely meet would keep its worker
busy after the call that asked for it has ended. A chunk given the name of a stop event therefore
watches that event from a thread of its own; once it is set, the watcher addresses a ChunkStopped
exception to the chunk's thread, which the module's sampler lets through at its next check (as it
does Ctrl-C), and the worker is free again.
"""

import contextlib
import ctypes
import functools
import threading

from tarnix._raw_json import RawJsonContext
from tarnix.module_aborts import abort_text, is_abort
from tarnix.module_output import module_output_to_stderr
from tarnix.parameter_values import ParameterValues
from tarnix.symbol import Variable

SAMPLERS_KEPT = 8   # samplers a worker process keeps, the most recently used ones

# The sampler writes to sys.stdout, and the module's switch of its lines, both of which belong to
# the whole process: calls from several threads of one worker take turns, so that each one sets
# them and puts them back in order. Nothing is lost by it, since a module call holds the
# interpreter lock throughout.
_one_call_at_a_time = threading.Lock()


class SamplerAborted(RuntimeError):
    """The module aborted (a PanicException) while a worker was sampling.

    PanicException is not picklable (the module does not export its class by name), so workers
    send this instead. `reason` holds the abort text.
    """

    @property
    def reason(self):
        return self.args[0] if self.args else ""

    def __str__(self):
        return f"the module aborted on a worker: {self.reason}"


class ChunkStopped(Exception):
    """The chunk was stopped because the call it belonged to ended (cancelled, interrupted or failed)."""


def draw_chunk(amount, seed, text, parameters, lower, upper, show_messages=False, stop=None):
    """`amount` traces (lists of ints) of objects whose sizes lie in the window lower..upper.

    seed: the seed of the chunk's random numbers (RustSampler.seed), or None for fresh ones. text:
    the JSON text of the specification. parameters: (variable key, value) pairs. lower, upper: the
    window's bounds in variable order (upper None: unbounded). The sampler's messages go to the
    worker's standard error if `show_messages`, else nowhere. stop: the name of a distributed.Event
    whose setting stops the chunk with ChunkStopped.
    """
    with _one_call_at_a_time, module_output_to_stderr(show_messages), _stopped_by(stop):
        try:
            sampler = _sampler(text, tuple(parameters))
            sampler.seed(seed)   # also undoes the seed of an earlier chunk on this sampler
            return sampler.sample_py(amount, lower, upper)
        except BaseException as error:
            if not is_abort(error):
                raise
            raise SamplerAborted(abort_text(error)) from None


# How long a watcher waits on the stop event at a time (each wait is one call to the scheduler).
STOP_POLL_SECONDS = 0.5


@contextlib.contextmanager
def _stopped_by(stop):
    """Within the block, setting the event named `stop` raises ChunkStopped in this thread."""
    if stop is None:
        yield
        return
    import distributed

    # Bound to the worker's client here: the watcher's thread is not a task's, and finds none.
    event = distributed.Event(stop, client=distributed.get_client())
    target = threading.get_ident()
    guard = threading.Lock()
    state = {"running": True, "raised": False}

    def watch():
        while True:
            with guard:
                if not state["running"]:
                    return
            try:
                is_set = event.wait(timeout=STOP_POLL_SECONDS)
            except Exception:   # the scheduler is gone: nothing left to stop for
                return
            if is_set:
                with guard:
                    if state["running"]:
                        state["raised"] = _raise_in_thread(target, ChunkStopped)
                return

    threading.Thread(target=watch, name="tarnix chunk stop watcher", daemon=True).start()
    try:
        yield
    finally:
        with guard:
            state["running"] = False
            if state["raised"]:
                _raise_in_thread(target, None)   # one not raised yet is taken back


def _raise_in_thread(thread_id, exception):
    """Addresses an exception class to a thread (None takes a pending one back); whether it did."""
    done = ctypes.pythonapi.PyThreadState_SetAsyncExc(ctypes.c_ulong(thread_id),
                                                      None if exception is None else ctypes.py_object(exception))
    return done == 1


@functools.lru_cache(maxsize=SAMPLERS_KEPT)
def _sampler(text, parameters):
    import tarnix_rust

    context = tarnix_rust.build_rust_context_from_python(RawJsonContext(text))
    values = tarnix_rust.build_rust_parameter_values_from_python(
        ParameterValues({Variable(key): value for key, value in parameters}))
    return tarnix_rust.create_py_sampler(context, values)
