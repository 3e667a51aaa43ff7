"""Drawing many objects in batches, so that the command line writes them as they come, and shows
its progress on a terminal.

The first batch holds one object; a batch drawn in less than QUICK seconds doubles the next one
(up to MAX_BATCH objects), a batch slower than SLOW halves it: objects come out within a fraction
of a second of being drawn, and the calls into the module stay few when objects are small.
Seeded draws go chunk by chunk (tarnix.seeds), each chunk from its own seed, so that they give
the objects that the same seed gives on Dask workers; batches only cut chunks further, and a
seeded sampler continues its stream from one call to the next.
"""

import time

from tarnix.seeds import chunk_seed, chunk_sizes, seeded_chunk

MAX_BATCH = 4096
QUICK, SLOW = 0.1, 0.5     # seconds


def batches(sampler, amount, lower, upper, seed=None, call=lambda draw: draw()):
    """Yields lists of traces, `amount` traces in all. `call` runs each module call (to turn the
    module's errors into the caller's)."""
    if amount == 0:   # still asks the module, which judges the window
        yield call(lambda: sampler.sample_py(0, lower, upper))
        return
    if seed is None:
        plan = [(None, amount)]
    else:
        plan = [(chunk_seed(seed, index), size)
                for index, size in enumerate(chunk_sizes(amount, seeded_chunk(amount)))]
    batch = 1
    for own_seed, size in plan:
        if seed is not None:
            call(lambda: sampler.seed(own_seed))
        while size:
            count = min(batch, size)
            start = time.perf_counter()
            traces = call(lambda: sampler.sample_py(count, lower, upper))
            elapsed = time.perf_counter() - start
            size -= count
            if elapsed < QUICK:
                batch = min(2 * batch, MAX_BATCH)
            elif elapsed > SLOW:
                batch = max(1, batch // 2)
            yield traces


class Progress:
    """'drawn N of M objects' on standard error, rewritten in place, when it is a terminal and the
    run has lasted a second; clear() takes it away before other output goes to the terminal."""

    DELAY, INTERVAL = 1.0, 0.2   # seconds before the first line, and between two lines

    def __init__(self, total, stream):
        self.total, self.stream = total, stream
        self.enabled = total > 1 and _is_terminal(stream)
        self.started = time.monotonic()
        self.shown_at = None
        self.width = 0

    def update(self, done):
        if not self.enabled:
            return
        now = time.monotonic()
        if now - self.started < self.DELAY or (self.shown_at is not None and now - self.shown_at < self.INTERVAL):
            return
        text = f"drawn {done} of {self.total} objects"
        self.stream.write("\r" + text.ljust(self.width))
        self.stream.flush()
        self.width, self.shown_at = len(text), now

    def clear(self):
        if self.width:
            self.stream.write("\r" + " " * self.width + "\r")
            self.stream.flush()
            self.width = 0


def _is_terminal(stream):
    try:
        return stream.isatty()
    except (AttributeError, ValueError):
        return False
