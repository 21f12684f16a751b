"""Work spread over processes, one result per item in the items' order: what
the importers run their recordings (and label sheets) on."""

import os
import signal
from concurrent.futures import ProcessPoolExecutor

__all__ = ["cores", "ordered_map"]


def cores():
    """The cores this process may run on (a batch job's share, not the
    machine's)."""
    try:
        return len(os.sched_getaffinity(0)) or 1
    except (AttributeError, OSError):
        return os.cpu_count() or 1


def _quiet_worker():
    # An interrupt is the parent's to handle: it stops the pool and says so
    # once, instead of a traceback from every worker.
    signal.signal(signal.SIGINT, signal.SIG_IGN)


def ordered_map(function, items, *shared, jobs=1, most_per_task=32):
    """Yields ``function(item, *shared)`` for each item, in order: on this
    process when ``jobs`` is 1 or there is one item, else on ``jobs``
    processes. Items go to a process in chunks: few enough that the cost of
    sending them is small, many enough that the workers finish together."""
    items = list(items)
    if jobs <= 1 or len(items) <= 1:
        for item in items:
            yield function(item, *shared)
        return
    chunk = max(1, min(most_per_task, len(items) // (jobs * 8)))
    with ProcessPoolExecutor(max_workers=jobs, initializer=_quiet_worker) as pool:
        try:
            yield from pool.map(function, items, *([value] * len(items) for value in shared),
                                chunksize=chunk)
        except BaseException:
            pool.shutdown(wait=True, cancel_futures=True)
            raise
