"""Seeds of reproducible sampling: the same objects for one seed, however the work is cut.

Objects drawn with a seed N are cut into chunks of consecutive objects whose boundaries depend only
on the number of objects (or on a chunk size given); chunk i is drawn from a sampler seeded with a
number derived from N and i (RustSampler.seed). So `sample --seed N` draws the same objects here
and on any number of Dask workers, which take the chunks in any order.
"""

import hashlib
import math

MAX_SEED = 2**64 - 1
CHUNKS = 64            # the default cut: about this many chunks, ...
MAX_CHUNK = 1000       # ... of at most this many objects


def check_seed(seed):
    """The seed as an int from 0 to 2**64 - 1 (TypeError or ValueError otherwise)."""
    if isinstance(seed, bool) or not isinstance(seed, int):
        raise TypeError(f"seed must be an int, not {type(seed).__name__}")
    if not 0 <= seed <= MAX_SEED:
        raise ValueError(f"seed must be from 0 to {MAX_SEED}, not {seed}")
    return seed


def seeded_chunk(amount):
    """The number of objects per chunk for a seeded draw of `amount` objects (workers play no part)."""
    return max(1, min(MAX_CHUNK, math.ceil(amount / CHUNKS)))


def chunk_seed(seed, index):
    """The seed of chunk `index` of a draw with seed `seed`: 64 bits of a hash of both."""
    digest = hashlib.blake2b(f"{seed}/{index}".encode(), digest_size=8).digest()
    return int.from_bytes(digest, "little")


def chunk_sizes(amount, chunk):
    """`amount` cut into chunks of `chunk` and a smaller last one. No objects is one empty chunk, so
    that a sampler is still built and its errors are still reported."""
    sizes = [chunk] * (amount // chunk)
    if amount % chunk or not sizes:
        sizes.append(amount % chunk)
    return sizes
