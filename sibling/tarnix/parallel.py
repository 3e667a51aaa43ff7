"""Sampling many objects at once on Dask workers (the optional extra `tarnix-standin[parallel]`).

    from tarnix.parallel import sample_in_parallel
    # 1000 plane trees of 100 to 120 nodes, drawn on two worker processes
    traces = sample_in_parallel("examples/plane_trees.json", {"z": 0.2499}, 1000, (100, 120), workers=2)

sample_in_parallel(spec, parameters, amount, window=None, *, workers=2, scheduler=None,
                   chunk=None, show_messages=False, seed=None) -> list of traces (lists of ints)

    spec        a Context, a dict document, JSON text, or the path of a JSON file
    parameters  {variable name (or Variable): value}, a value for every variable
    amount      the number of objects
    window      the sizes to accept: None (any size), a list of (lower, upper) pairs in variable
                order, a dict {variable name: (lower, upper)} (variables left out: any size), or
                for one variable the pair itself; lower None is 0, upper None is unbounded
    workers     the size of the cluster started on this machine for the call: that many worker
                processes of one thread each, stopped when the call returns
    scheduler   instead, an existing cluster: the address of its scheduler or a
                distributed.Client; its workers need tarnix and tarnix_rust importable
    chunk       objects drawn per task (default: the amount cut into about 16 tasks per worker
                thread, at most 1000 objects each); idle workers take the next task
    show_messages  the sampler's own messages go to the workers' standard error instead of nowhere
    seed        an int from 0 to 2**64 - 1: the same seed, specification, parameters, window and
                chunk give the same objects, for any number of workers (see tarnix.seeds: the
                chunks are then cut from the amount alone, and each is drawn with a seed of its
                own); None draws fresh random objects

Each worker process builds the context and the sampler once, from the specification's JSON text
and the values (the only things shipped to it besides the window and the chunk sizes), and keeps
them for later tasks of the same text and values. The traces come back in task order.

local_cluster(workers) starts such a cluster on this machine, to reuse over several calls: pass
its scheduler_address (or a Client of it) as `scheduler`.

A call that ends early (Ctrl-C, an error of one chunk, a cancelled call) stops its chunks that
still run on the workers (they are told through a distributed.Event named after the call), so that
a cluster kept between calls is free for the next one.

Errors of the module reach the caller as raised on the worker: ValueError with the module's
message (parameters outside the domain, a window no object can meet), TypeError, and so on; an
abort of the module raises SamplerAborted with the abort text. Without Dask, calls raise
ImportError naming the extra to install; importing this module works without it.
"""

import logging
import math
import uuid
from collections.abc import Mapping

from tarnix.context import Context
from tarnix.seeds import check_seed, chunk_seed, chunk_sizes, seeded_chunk
from tarnix.symbol import Variable
from tarnix.worker_sampling import SamplerAborted, draw_chunk

__all__ = ["SamplerAborted", "local_cluster", "sample_in_parallel"]

CHUNKS_PER_THREAD = 16     # enough that a worker finishing early evens out the tail of the work
MAX_DEFAULT_CHUNK = 1000   # a module call holds the worker's interpreter lock: keep calls short


def sample_in_parallel(spec, parameters, amount, window=None, *, workers=2, scheduler=None, chunk=None,
                       show_messages=False, seed=None):
    """Traces of `amount` random objects drawn on Dask workers (see the module's documentation)."""
    text, variables = _specification(spec)
    values = _parameter_pairs(parameters)
    lower, upper = _bounds(window, variables)
    amount = _whole_number(amount, "amount", least=0)
    if chunk is not None:
        chunk = _whole_number(chunk, "chunk", least=1)
    if seed is not None:
        seed = check_seed(seed)
        chunk = chunk or seeded_chunk(amount)
    distributed = _import_distributed()
    with _connection(distributed, workers, scheduler) as client:
        if chunk is None:
            chunk = _default_chunk(amount, sum(client.nthreads().values()))
        sizes = chunk_sizes(amount, chunk)
        seeds = [None if seed is None else chunk_seed(seed, index) for index in range(len(sizes))]
        stop = f"tarnix-stop-{uuid.uuid4().hex}"
        tasks = client.map(draw_chunk, sizes, seeds, text=text, parameters=values, lower=lower, upper=upper,
                           show_messages=show_messages, stop=stop, pure=False)
        place = {task.key: index for index, task in enumerate(tasks)}
        chunks = [None] * len(tasks)
        try:
            # Each result is fetched as soon as it is ready, while the other tasks run.
            for task, traces in distributed.as_completed(tasks, loop=client.loop, with_results=True):
                chunks[place[task.key]] = traces
        except BaseException:
            # The other chunks are of no use any more: those waiting are cancelled, those running
            # are stopped (Dask cannot stop them; they watch the event).
            _stop_chunks(distributed, client, stop, tasks)
            raise
    return [trace for traces in chunks for trace in traces]


def _stop_chunks(distributed, client, stop, tasks):
    try:
        distributed.Event(stop, client=client).set()
    except Exception:   # the scheduler is gone, and the chunks with it
        pass
    client.cancel(tasks)


def _specification(spec):
    """The JSON text of a specification, and its variable keys in variable order."""
    context = spec if isinstance(spec, Context) else Context.from_json(spec)
    return context.to_json(), [key for key in context.variables if isinstance(key, str)]


def _parameter_pairs(parameters):
    if not isinstance(parameters, Mapping):
        raise TypeError(f"parameters must be a dict of variable names and values, not {type(parameters).__name__}")
    pairs = []
    for key, value in parameters.items():
        name = key.key if isinstance(key, Variable) else key
        if not isinstance(name, str):
            raise TypeError(f"a parameter must be named by a str or a Variable, not {type(key).__name__}")
        pairs.append((name, float(value)))
    return tuple(pairs)


def _bounds(window, variables):
    """(lower bounds, upper bounds) in variable order."""
    if window is None:
        pairs = [(None, None)] * len(variables)
    elif isinstance(window, Mapping):
        unknown = [name for name in window if name not in variables]
        if unknown:
            raise ValueError(f"window: unknown variable {unknown[0]!r} (the variables are "
                             f"{', '.join(variables) or 'none'})")
        pairs = [window.get(name, (None, None)) for name in variables]
    elif len(variables) == 1 and _is_pair(window) and not any(_is_pair(end) for end in window):
        pairs = [window]
    else:
        pairs = list(window)
        if len(pairs) != len(variables) or not all(_is_pair(pair) for pair in pairs):
            raise ValueError(f"window: give one (lower, upper) pair for each of the {len(variables)} "
                             f"variables, not {window!r}")
    lower = [0 if low is None else low for low, _ in pairs]
    upper = [high for _, high in pairs]
    return lower, upper


def _is_pair(value):
    return isinstance(value, (tuple, list)) and len(value) == 2


def _whole_number(value, name, least):
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"{name} must be an int, not {type(value).__name__}")
    if value < least:
        raise ValueError(f"{name} must be at least {least}, not {value}")
    return value


def _default_chunk(amount, threads):
    return max(1, min(MAX_DEFAULT_CHUNK, math.ceil(amount / (CHUNKS_PER_THREAD * max(threads, 1)))))


def local_cluster(workers):
    """A Dask cluster on this machine as sample_in_parallel starts one: `workers` processes of one
    thread each, quiet, without dashboard. Use it as a context manager, or close it."""
    workers = _whole_number(workers, "workers", least=1)
    distributed = _import_distributed()
    # The workers' logs would only clutter standard error: failed tasks reach the caller as
    # exceptions, and warnings such as "event loop unresponsive" come from module calls holding a
    # worker's interpreter lock, as they do. The scheduler's web server (which runs even without a
    # dashboard) takes a free port, rather than warn that the usual one is in use.
    return distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                    dashboard_address=None, scheduler_kwargs={"dashboard_address": "127.0.0.1:0"},
                                    silence_logs=logging.CRITICAL)


def _import_distributed():
    try:
        import distributed
    except ImportError as error:
        raise ImportError("sampling in parallel needs Dask: install the extra with "
                          f"pip install 'tarnix-standin[parallel]' ({error})") from error
    return distributed


class _connection:
    """A distributed.Client for the call: to the given scheduler, or to a cluster of `workers`
    processes started here. Closes what it opened."""

    def __init__(self, distributed, workers, scheduler):
        self.distributed, self.workers, self.scheduler = distributed, workers, scheduler
        self.opened = []

    def __enter__(self):
        distributed = self.distributed
        try:
            if isinstance(self.scheduler, distributed.Client):
                return self.scheduler
            if self.scheduler is not None:
                return self._open(distributed.Client, self.scheduler, set_as_default=False)
            cluster = self._open(local_cluster, self.workers)
            return self._open(distributed.Client, cluster, set_as_default=False)
        except BaseException:
            self._close()
            raise

    def __exit__(self, *exception):
        self._close()

    def _open(self, kind, *arguments, **options):
        opened = kind(*arguments, **options)
        self.opened.append(opened)
        return opened

    def _close(self):
        while self.opened:
            self.opened.pop().close()
