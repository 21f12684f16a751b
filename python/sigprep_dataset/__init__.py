#!/usr/bin/env python3
"""Load a sigprep dataset into numpy arrays.

A dataset is four files sharing one base name: ``lst`` (the recordings
used), ``xtr`` (the windows: little-endian float32, window_size rows of six
channels each, no header), ``ytr`` (one little-endian int32 label per
window) and ``xyl`` (one text line per recording:
``<path>,<window count>,<xtr byte offset>,<ytr byte offset>``).

    import sigprep_dataset as sd
    X, y, index = sd.load("falls.lst")          # any name of the dataset
    X.shape  # (n, window_size, 6): acc x, y, z [g], gyro x, y, z [deg/s]
    y.shape  # (n,), 0 or 1
    index[0] # Recording(path=..., window_count=..., first_window=..., subject='S06', ...)

A fifth file, ``<name>.json``, describes how the dataset was built: its
window_size, and per part (one per build or append) the file type, scale
factors, label mode and repeat counts.  ``load`` takes window_size from it
(a window_size given that disagrees is an error); a dataset without it has
its window_size recovered from the file sizes
(``size(xtr) / (24 * size(ytr) / 4)``), checked against the value given.

    d = sd.load_description("falls.lst")      # the parsed .json, or None
    sd.part_at(d, index[0].first_window)      # {'file_type': 2, ...}
The arrays are memory-mapped by default, so a dataset of many gigabytes
opens at once and is read only where it is touched.

Run as a command, it prints a summary of a dataset:

    usage: sigprep-dataset falls.lst [window_size]   (or python3 -m sigprep_dataset)
"""

import json
import os
import re
import sys
from collections import namedtuple

import numpy as np

with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "VERSION")) as _f:
    __version__ = _f.read().strip()  # the tool's version too

__all__ = ["Recording", "load", "load_index", "load_description", "part_at",
           "dataset_paths", "description_path", "subject_id", "window_subjects"]

ROW_BYTES = 24     # six float32 channels
LABEL_BYTES = 4    # one int32

Recording = namedtuple(
    "Recording",
    "path window_count first_window subject xtr_offset ytr_offset")
Recording.__doc__ = """One index line of a dataset.

path          the recording's path exactly as the build was given it
              (relative paths are relative to the build's working folder)
window_count  windows written for it, every copy counted
first_window  number of its first window in X and y
subject       subject id from the file name ('S06' for KFall S06T20R01.csv,
              'SA01' for SA01T20R01.csv and for SisFall F01_SA01_R01.txt),
              or None
xtr_offset, ytr_offset
              byte offsets of its windows in the xtr and ytr files
"""

# KFall: S<subject>T<task>R<trial> (also SA<subject>T...); SisFall:
# <activity>_<subject>_R<trial>.
_SUBJECT_PATTERNS = (
    re.compile(r"^(SA?\d+)T\d+R\d+(?:\.[^.]*)?$", re.IGNORECASE),
    re.compile(r"^[DF]\d+_(S[AE]\d+)_R\d+(?:\.[^.]*)?$", re.IGNORECASE),
)


def subject_id(path):
    """Subject id shown by a recording's file name, or None.

    >>> subject_id("/data/SA06/S06T20R01.csv")
    'S06'
    >>> subject_id("examples/recordings/SA01/SA01T20R01.csv")
    'SA01'
    >>> subject_id("SisFall_dataset/SA01/F01_SA01_R01.txt")
    'SA01'
    """
    name = re.split(r"[\\/]", path)[-1]
    for pattern in _SUBJECT_PATTERNS:
        match = pattern.match(name)
        if match:
            return match.group(1).upper()
    return None


def dataset_paths(name):
    """The four file names of the dataset that ``name`` belongs to.

    Follows the tool's rule: everything after the last '.' of the name is
    replaced by the extension, or '.' and the extension are appended when the
    name has no '.' at all (the whole path is searched, folders included).
    """
    name = os.fspath(name)
    dot = name.rfind(".")
    base = name + "." if dot < 0 else name[:dot + 1]
    return {ext: base + ext for ext in ("lst", "xtr", "ytr", "xyl")}


def description_path(name):
    """The name of the dataset's description, ``<base>.json`` (same rule)."""
    return os.path.splitext(dataset_paths(name)["lst"])[0] + ".json"


DESCRIPTION_FORMAT = "sigprep-dataset"
DESCRIPTION_VERSION = 1


def load_description(name):
    """The dataset's description (``<name>.json``) as a dict, or None when the
    dataset has none (built before the tool wrote one).

    Raises ValueError when the file is there but is no description of this
    format: not JSON, another format or format version, no whole window_size
    of 1 or more, or parts that are not a list of objects with whole
    first_window and window_count.
    """
    path = description_path(name)
    try:
        with open(path, "rb") as f:
            text = f.read()
    except FileNotFoundError:
        return None
    try:
        description = json.loads(text)
    except ValueError as error:
        raise ValueError(f"{path}: not JSON: {error}") from None

    def whole(value):
        return isinstance(value, int) and not isinstance(value, bool)

    problem = None
    if not isinstance(description, dict):
        problem = "not a JSON object"
    elif description.get("format") != DESCRIPTION_FORMAT:
        problem = f"format is {description.get('format')!r}, not {DESCRIPTION_FORMAT!r}"
    elif description.get("format_version") != DESCRIPTION_VERSION:
        problem = (f"format_version {description.get('format_version')!r} is not "
                   f"{DESCRIPTION_VERSION}")
    elif not whole(description.get("window_size")) or description["window_size"] < 1:
        problem = f"window_size {description.get('window_size')!r} is no whole number of rows"
    elif not isinstance(description.get("parts"), list) or not all(
            isinstance(p, dict) and whole(p.get("first_window")) and whole(p.get("window_count"))
            for p in description["parts"]):
        problem = "parts is not a list of parts with first_window and window_count"
    if problem:
        raise ValueError(f"{path}: not a dataset description: {problem}")
    return description


def part_at(description, window):
    """The part of `description` that holds window number `window`, or None
    (no description, or a window no part holds).  A part of windows built
    before the dataset had a description has ``"unknown": true`` and no
    settings."""
    if description is None:
        return None
    for part in description["parts"]:
        if part["first_window"] <= window < part["first_window"] + part["window_count"]:
            return part
    return None


def load_index(xyl_path):
    """Parse an ``xyl`` index into (path, count, xtr_offset, ytr_offset) tuples.

    Lines are split from the right, so a path holding commas is kept whole.
    Raises ValueError, naming the line, for a line that is not four fields
    with three whole numbers.
    """
    entries = []
    with open(xyl_path, "rb") as f:
        for number, raw in enumerate(f, 1):
            line = raw.rstrip(b"\r\n").decode("utf-8", "surrogateescape")
            if not line:
                continue
            fields = line.rsplit(",", 3)
            try:
                if len(fields) != 4:
                    raise ValueError
                count, xtr_offset, ytr_offset = (int(v) for v in fields[1:])
            except ValueError:
                raise ValueError(
                    f"{xyl_path}:{number}: not an index line "
                    f"'<path>,<windows>,<xtr offset>,<ytr offset>': {line!r}") from None
            entries.append((fields[0], count, xtr_offset, ytr_offset))
    return entries


def _open_array(path, dtype, shape, mmap):
    if not mmap or 0 in shape:
        # np.memmap refuses empty files; an empty array needs no mapping.
        return np.fromfile(path, dtype=dtype).reshape(shape)
    return np.memmap(path, dtype=dtype, mode="r", shape=shape)


def load(name, window_size=None, mmap=True):
    """Load a dataset: returns ``X, y, index``.

    name         any file name of the dataset ('falls.lst', 'falls.xtr',
                 'falls'); only its base matters.
    window_size  rows per window as configured for the build; taken from the
                 dataset's .json when it has one (a value given must agree),
                 else recovered from the file sizes when None, and checked
                 against them when given.
    mmap         map the files read-only (default) instead of reading them.

    X      float32 array (n, window_size, 6): acc x, y, z, gyro x, y, z
    y      int32 array (n,)
    index  list of Recording, in dataset order

    Raises ValueError when the sizes do not fit together (window_size not a
    whole number of rows, a given window_size that disagrees with them or
    with the .json, a different number of windows and labels), the .json is
    no description, or an index line points outside the files.
    """
    if window_size is not None and window_size < 1:
        raise ValueError(f"window_size must be 1 or more, not {window_size}")
    paths = dataset_paths(name)
    description = load_description(name)
    if description is not None:
        if window_size is not None and window_size != description["window_size"]:
            raise ValueError(
                f"window_size {window_size} disagrees with {description_path(name)}: the dataset "
                f"was built with window_size {description['window_size']}")
        window_size = description["window_size"]
    xtr_size = os.path.getsize(paths["xtr"])
    ytr_size = os.path.getsize(paths["ytr"])
    if ytr_size % LABEL_BYTES:
        raise ValueError(
            f"{paths['ytr']}: {ytr_size} bytes is not a whole number of "
            f"{LABEL_BYTES}-byte labels")
    n = ytr_size // LABEL_BYTES

    xtr, ytr = paths["xtr"], paths["ytr"]
    if window_size is not None:
        if xtr_size % (ROW_BYTES * window_size):
            raise ValueError(
                f"window_size {window_size} disagrees with {xtr}: its "
                f"{xtr_size} bytes are not whole windows of {window_size} rows"
                + (f" (with one window per label of {ytr} they are windows of "
                   f"{xtr_size / (ROW_BYTES * n):g} rows)" if n else ""))
        windows = xtr_size // (ROW_BYTES * window_size)
        if windows != n:
            raise ValueError(
                f"len(X) != len(y): {xtr} holds {windows} windows of "
                f"{window_size} rows but {ytr} holds {n} labels")
        found = window_size
    elif n == 0:
        if xtr_size:
            raise ValueError(
                f"len(X) != len(y): {xtr} holds {xtr_size} bytes of windows "
                f"but {ytr} holds no label")
        found = 0  # an empty dataset does not show its window_size
    else:
        if xtr_size % (ROW_BYTES * n):
            raise ValueError(
                f"window_size is not a whole number: {xtr} holds {xtr_size} "
                f"bytes, which is not {n} windows (one per label in {ytr}) of "
                f"whole {ROW_BYTES}-byte rows ({xtr_size / (ROW_BYTES * n):g} "
                f"rows per window)")
        found = xtr_size // (ROW_BYTES * n)
        if found == 0:
            raise ValueError(
                f"len(X) != len(y): {xtr} is empty but {ytr} holds {n} labels")

    X = _open_array(paths["xtr"], "<f4", (n, found, 6), mmap)
    y = _open_array(paths["ytr"], "<i4", (n,), mmap)

    window_bytes = ROW_BYTES * found
    index = []
    for path, count, xtr_offset, ytr_offset in load_index(paths["xyl"]):
        where = f"{paths['xyl']}: {path},{count},{xtr_offset},{ytr_offset}"
        if count < 0 or xtr_offset < 0 or ytr_offset < 0:
            raise ValueError(f"{where}: negative count or offset")
        if ytr_offset % LABEL_BYTES:
            raise ValueError(f"{where}: ytr offset is not on a label boundary")
        first = ytr_offset // LABEL_BYTES
        if found and xtr_offset != first * window_bytes:
            raise ValueError(
                f"{where}: xtr offset {xtr_offset} is not window {first} "
                f"(byte {first * window_bytes} at window_size {found})")
        if first + count > n:
            raise ValueError(
                f"{where}: its windows {first} to {first + count - 1} lie "
                f"outside the dataset's {n} windows (0 to {n - 1})")
        index.append(Recording(path, count, first, subject_id(path),
                               xtr_offset, ytr_offset))
    return X, y, index


def window_subjects(index, n):
    """Per-window subject ids (object array of length n) for group splits.

    Windows that no index line covers, and recordings whose name shows no
    subject, get None.
    """
    groups = np.full(n, None, dtype=object)
    for rec in index:
        groups[rec.first_window:rec.first_window + rec.window_count] = rec.subject
    return groups


def _summary(argv):
    usage = __doc__.strip().splitlines()[-1].strip()
    if len(argv) == 2 and argv[1] in ("-h", "--help"):
        print(usage)
        return 0
    if len(argv) not in (2, 3):
        print(usage, file=sys.stderr)
        return 2
    window_size = int(argv[2]) if len(argv) == 3 else None
    try:
        X, y, index = load(argv[1], window_size)
    except (OSError, ValueError) as error:
        print(f"sigprep_dataset: {error}", file=sys.stderr)
        return 1
    ones = int(np.count_nonzero(y))
    print(f"X {X.shape} {X.dtype}, y {y.shape} {y.dtype}: "
          f"{len(y) - ones} windows labelled 0, {ones} labelled 1, "
          f"{len(index)} recordings")
    for rec in index:
        labelled = int(np.count_nonzero(
            y[rec.first_window:rec.first_window + rec.window_count]))
        print(f"  {rec.first_window:>9} {rec.window_count:>7} {labelled:>6}  "
              f"{rec.subject or '-':<5} {rec.path}")
    return 0


if __name__ == "__main__":
    sys.exit(_summary(sys.argv))
