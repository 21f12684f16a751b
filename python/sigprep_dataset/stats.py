"""Statistics of a dataset's rows and labels, fitted on the training part
only: per-channel mean and standard deviation over the rows (each counted
once, however many windows hold it), class counts and balanced weights.

    stats = sd.row_statistics(X, index, split.recordings["train"],
                              sd.load_description("kfall.lst"), y)
    Xn = sd.normalise(X[:100], stats)
"""

from collections import namedtuple

import numpy as np

__all__ = ["Statistics", "recording_rows", "row_statistics", "normalise", "class_counts",
           "class_weights"]

Statistics = namedtuple("Statistics", "mean std rows")
Statistics.__doc__ = """Per-channel statistics over rows.

mean, std  float64 arrays, one value per channel (6: acc x, y, z, gyro x,
           y, z; or the dataset's channel count); std is the
           population standard deviation (divided by the row count)
rows       how many rows they were computed over, each counted once
"""


def _shift_of(description, first_window):
    """The window shift of the part holding ``first_window``, else the
    dataset's, or None when the description does not say."""
    if description is None:
        return None
    candidates = [p.get("window_shift") for p in description["parts"]
                  if p["first_window"] <= first_window < p["first_window"] + p["window_count"]]
    candidates.append(description.get("window_shift"))
    for shift in candidates:
        if isinstance(shift, int) and not isinstance(shift, bool) and shift >= 1:
            return shift
    return None


def recording_rows(windows, labels, shift):
    """The rows of one recording, each once, rebuilt from its windows
    (in dataset order) and their labels.

    A window equal to the one before it, label included, is a copy that the
    repeat counts wrote, and is passed over. Each further window adds the rows
    it does not share with the distinct window before it: its first
    ``window_size - d`` rows must equal the last rows of that window, for d
    the window shift (or the smallest multiple of it that fits, where a
    label-only build left windows out between them; every d from 1 when the
    shift is unknown). When no such d fits (the windows do not overlap, or a
    gap of a window or more lies between them), all its rows are new.

    A recording whose rows repeat exactly with the period of the shift over a
    whole window (a sensor stuck at one value) has its repeated rows counted
    once. Returns a float32 array (rows, channels).
    """
    windows = np.asarray(windows)
    count, size, channels = windows.shape
    if count == 0:
        return np.zeros((0, channels), dtype=np.float32)
    bits = windows.view(np.uint32).reshape(count, size * channels)
    labels = np.asarray(labels)
    copy = np.zeros(count, dtype=bool)
    copy[1:] = (bits[1:] == bits[:-1]).all(axis=1) & (labels[1:] == labels[:-1])
    distinct = np.flatnonzero(~copy)
    steps = range(shift, size, shift) if shift else range(1, size)
    pieces = [windows[distinct[0]]]
    if len(distinct) > 1:
        a = bits[distinct[:-1]].reshape(-1, size, channels)
        b = bits[distinct[1:]].reshape(-1, size, channels)
        first = steps[0] if len(steps) else None
        fits = ((a[:, first:] == b[:, :size - first]).all(axis=(1, 2)) if first
                else np.zeros(len(a), dtype=bool))
        for k in range(len(a)):
            new = first if fits[k] else next(
                (d for d in steps[1:] if (a[k, d:] == b[k, :size - d]).all()), size)
            pieces.append(windows[distinct[k + 1], size - new:])
    return np.concatenate(pieces).astype(np.float32, copy=False)


def row_statistics(X, index, recordings, description=None, y=None, chunk=4096):
    """Per-channel mean and standard deviation over the rows of the given
    recordings (numbers into ``index``), each row counted once: windows
    overlap, and statistics over windows would weight the rows in the middle
    of a recording ``window_size / shift`` times more than those at its ends.

    The rows are rebuilt from the windows as ``recording_rows`` says, with the
    window shift of each recording's part from ``description`` (the dataset's
    ``.json``; None when it has none). ``y`` (the labels) tells copies apart
    from windows; without it, equal neighbouring windows are copies whatever
    their labels. Reads the windows recording by recording, so memory stays
    at one recording's windows (at most ``chunk`` at a time). Returns
    Statistics; raises ValueError for recordings that hold no row.
    """
    total = np.zeros(X.shape[2])
    squares = np.zeros(X.shape[2])
    rows = 0
    reference = None
    read = _window_reader(X)
    try:
        for number in sorted(recordings):
            rec = index[number]
            shift = _shift_of(description, rec.first_window)
            carry = None
            for start in range(rec.first_window, rec.first_window + rec.window_count, chunk):
                stop = min(start + chunk, rec.first_window + rec.window_count)
                w = read(start, stop)
                lab = (np.asarray(y[start:stop]) if y is not None
                       else np.zeros(stop - start, np.int32))
                if carry is not None:
                    # The last window of the chunk before leads: rows it holds
                    # are already counted.
                    w = np.concatenate([carry[0][None], w])
                    lab = np.concatenate([[carry[1]], lab])
                r = recording_rows(w, lab, shift)
                if carry is not None:
                    r = r[w.shape[1]:]
                carry = (w[-1], lab[-1])
                if not len(r):
                    continue
                r = r.astype(np.float64)
                if reference is None:
                    reference = r[0].copy()  # sums about a row of the data keep their precision
                d = r - reference
                total += d.sum(axis=0)
                squares += (d * d).sum(axis=0)
                rows += len(r)
    finally:
        if hasattr(read, "file"):
            read.file.close()
    if rows == 0:
        raise ValueError("the recordings hold no row: no statistics can be taken from them")
    mean = total / rows
    var = np.maximum(squares / rows - mean * mean, 0.0)
    return Statistics(mean + reference, np.sqrt(var), rows)


def _window_reader(X):
    """A function (start, stop) -> windows of X. A memory-mapped X is read
    with plain file reads instead: a pass over gigabytes of mapped windows
    would leave every page of them resident in the process."""
    if not isinstance(X, np.memmap) or not X.filename:
        return lambda start, stop: np.asarray(X[start:stop])
    window_bytes = X.itemsize * int(np.prod(X.shape[1:]))
    f = open(X.filename, "rb")

    def read(start, stop):
        f.seek(X.offset + start * window_bytes)
        w = np.fromfile(f, dtype=X.dtype, count=(stop - start) * window_bytes // X.itemsize)
        return w.reshape((stop - start,) + X.shape[1:])
    read.file = f  # the caller closes it
    return read


def normalise(windows, stats):
    """``(windows - mean) / std`` per channel, as float32; a channel of std 0
    (constant over the training rows) is only centred."""
    mean = np.asarray(stats.mean if hasattr(stats, "mean") else stats["mean"], dtype=np.float32)
    std = np.asarray(stats.std if hasattr(stats, "std") else stats["std"], dtype=np.float32)
    std = np.where(std > 0, std, np.float32(1))
    return ((np.asarray(windows, dtype=np.float32) - mean) / std).astype(np.float32, copy=False)


def class_counts(y, windows=None):
    """{class id: windows} of the labels ``y`` (of the windows given), for
    the ids that occur, ascending."""
    labels = np.asarray(y) if windows is None else np.asarray(y)[np.asarray(windows)]
    ids, counts = np.unique(labels, return_counts=True)
    return {int(i): int(c) for i, c in zip(ids, counts)}


def class_weights(counts):
    """Balanced class weights from {class id: windows}: total / (classes x
    windows of the class), so that every class weighs as much in a loss; a
    class with no window gets none."""
    present = {k: v for k, v in counts.items() if v > 0}
    total = sum(present.values())
    return {k: total / (len(present) * v) for k, v in present.items()}
