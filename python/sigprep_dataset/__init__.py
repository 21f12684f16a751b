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

Run as a command, it prints a summary of a dataset; ``sigprep-dataset split
SET.lst ...`` splits one by subject (see splits.py) and ``--version`` prints
the version:

    usage: sigprep-dataset falls.lst [window_size]   (or python3 -m sigprep_dataset)
"""

import contextlib
import json
import os
import re
import sys
import warnings
from collections import namedtuple

import numpy as np

from .rules import extension_dot_in_folder, replace_extension

with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "VERSION")) as _f:
    __version__ = _f.read().strip()  # the tool's version too

__all__ = ["Recording", "DatasetNameWarning", "load", "load_index", "load_description",
           "part_at", "dataset_paths", "description_path", "subject_id", "window_subjects"]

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


class DatasetNameWarning(UserWarning):
    """A dataset name whose last dot lies in a folder part: its files are
    named from that dot ('runs/v1.2/set' names 'runs/v1.lst')."""


# The tool's one rule for every file of a dataset: everything after the last
# '.' of the whole name (folders included) is replaced by the extension, or
# '.' and the extension are appended when there is no '.'.
_dataset_file = replace_extension


def _check_name(name, stacklevel=3):
    """Warns, as the tool does, when the last dot of ``name`` lies in a folder
    part, so that the files are not named after the name's last part."""
    if extension_dot_in_folder(name):
        file_name = name[name.rfind("/") + 1:]
        warnings.warn(
            f"{name}: the name's last dot lies in its folder part, so the dataset's files are "
            f"named from that dot ({_dataset_file(name, 'lst')}); write {name}.lst to name them "
            f"after {file_name}", DatasetNameWarning, stacklevel=stacklevel)


def dataset_paths(name):
    """The four file names of the dataset that ``name`` belongs to.

    Follows the tool's rule: everything after the last '.' of the name is
    replaced by the extension, or '.' and the extension are appended when the
    name has no '.' at all (the whole path is searched, folders included, so
    './set' names '.lst' and 'runs/v1.2/set' names 'runs/v1.lst'). Warns
    (DatasetNameWarning) when that dot lies in a folder part, as the tool does.
    """
    name = os.fspath(name)
    _check_name(name)
    return {ext: _dataset_file(name, ext) for ext in ("lst", "xtr", "ytr", "xyl")}


def description_path(name):
    """The name of the dataset's description, ``<base>.json`` (same rule)."""
    name = os.fspath(name)
    _check_name(name)
    return _dataset_file(name, "json")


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
    return _read_description(description_path(name))


def _read_description(path):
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
    elif whole(description.get("window_size")) and description["window_size"] < 1 \
            and _holds_no_window(description.get("parts")):
        # What sigprep writes when WINDOW_SIZE is below 1 (it warns of it
        # and windows nothing): the build's setting is at fault, not the file.
        raise ValueError(
            f"{path}: the dataset was built with WINDOW_SIZE {description['window_size']}, "
            f"which holds no window, so it has none: set WINDOW_SIZE to 1 or more in "
            f"sigprep.cnf and build it again")
    elif not whole(description.get("window_size")) or description["window_size"] < 1:
        problem = f"window_size {description.get('window_size')!r} is no whole number of rows"
    elif not isinstance(description.get("parts"), list) or not all(
            isinstance(p, dict) and whole(p.get("first_window")) and whole(p.get("window_count"))
            for p in description["parts"]):
        problem = "parts is not a list of parts with first_window and window_count"
    if problem:
        raise ValueError(f"{path}: not a dataset description: {problem}")
    return description


def _holds_no_window(parts):
    return isinstance(parts, list) and all(
        isinstance(p, dict) and p.get("window_count") == 0 for p in parts)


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


# The tail of an index line; what comes before it is the path, whatever it
# holds (commas and line breaks included).
_INDEX_TAIL = re.compile(rb",(-?\d+),(-?\d+),(-?\d+)\r?\n?\Z")

IndexLine = namedtuple("IndexLine", "line path count xtr_offset ytr_offset offsets_span")
IndexLine.__doc__ = """One entry of an ``xyl`` index as read (see read_index).

line          number of the line it begins on (from 1)
path          the recording's path, decoded as UTF-8 (undecodable bytes kept as
              surrogates)
count, xtr_offset, ytr_offset
              its three numbers
offsets_span  (start, end) byte span of '<xtr offset>,<ytr offset>' in the data
"""


def read_index(data, where="index"):
    """The entries (IndexLine) of the bytes ``data`` of an ``xyl`` index.

    A line is read from the right: a path holding commas is kept whole. A
    folder build writes the path as it finds it, so a path that holds a line
    break spreads over two lines: a line that does not end in three whole
    numbers is taken for the first part of such a path and joined to the next
    line, line break included. Raises ValueError, naming ``where`` and the
    line, when the index ends inside such a path (a damaged line).
    """
    entries = []
    start = pending = 0
    line = first_line = 1
    while start < len(data):
        end = data.find(b"\n", start)
        end = len(data) if end < 0 else end + 1
        match = _INDEX_TAIL.search(data, start, end)
        if match:
            path = data[pending:match.start()].decode("utf-8", "surrogateescape")
            entries.append(IndexLine(first_line, path, *(int(match.group(k)) for k in (1, 2, 3)),
                                     (match.start(2), match.end(3))))
            pending = end
            first_line = line + 1
        start = end
        line += 1
    if pending != len(data):
        text = data[pending:pending + 200].decode("utf-8", "surrogateescape")
        joined = (" (read as one path with the lines after it, as a path holding a line break "
                  "would be, the index ends before it does)" if b"\n" in data[pending:-1] else "")
        raise ValueError(f"{where}:{first_line}: not an index line "
                         f"'<path>,<windows>,<xtr offset>,<ytr offset>'{joined}: {text!r}")
    return entries


def load_index(xyl_path):
    """Parse an ``xyl`` index into (path, count, xtr_offset, ytr_offset) tuples.

    Lines are split from the right, so a path holding commas is kept whole,
    and a path holding a line break is joined again (see read_index).
    Raises ValueError, naming the line, for a line that does not end in three
    whole numbers.
    """
    with open(xyl_path, "rb") as f:
        data = f.read()
    return [(e.path, e.count, e.xtr_offset, e.ytr_offset) for e in read_index(data, xyl_path)]


def check_index(entries, n, window_size, paths):
    """The Recording of every entry (IndexLine) of the index of a dataset of
    ``n`` windows of ``window_size`` rows (0: unknown, the xtr offsets are
    not checked); ``paths`` are its dataset_paths.

    Raises ValueError, naming the line and the numbers, for a line that
    points outside the files or off a window boundary, and for lines that do
    not hold the windows one after the other: a build writes each
    recording's windows right after the one before, so every line starts
    where the line before ends, the first at window 0, the last ending at
    the last window.
    """
    window_bytes = ROW_BYTES * window_size
    index = []
    follows = 0  # the window the next line starts at
    for e in entries:
        where = f"{paths['xyl']}:{e.line}: {e.path},{e.count},{e.xtr_offset},{e.ytr_offset}"
        if e.count < 0 or e.xtr_offset < 0 or e.ytr_offset < 0:
            raise ValueError(f"{where}: negative count or offset")
        if e.ytr_offset % LABEL_BYTES:
            raise ValueError(f"{where}: ytr offset is not on a label boundary")
        first = e.ytr_offset // LABEL_BYTES
        if window_size and e.xtr_offset != first * window_bytes:
            raise ValueError(
                f"{where}: xtr offset {e.xtr_offset} is not window {first} "
                f"(byte {first * window_bytes} at window_size {window_size})")
        if first + e.count > n:
            raise ValueError(
                f"{where}: its windows {first} to {first + e.count - 1} lie "
                f"outside the dataset's {n} windows (0 to {n - 1})")
        if first < follows:
            raise ValueError(
                f"{where}: it starts at window {first}, but the lines before it hold windows 0 "
                f"to {follows - 1}: index lines that overlap or are out of order (each line "
                f"starts where the one before ends, here at window {follows})")
        if first > follows:
            before = (f"the lines before it end at window {follows - 1}" if follows
                      else "it is the first line")
            raise ValueError(
                f"{where}: it starts at window {first}, but {before}: windows {follows} to "
                f"{first - 1} belong to no recording (each line starts where the one before "
                f"ends, the first at window 0)")
        follows = first + e.count
        index.append(Recording(e.path, e.count, first, subject_id(e.path),
                               e.xtr_offset, e.ytr_offset))
    if follows != n:
        held = f"windows 0 to {follows - 1}" if follows else "no window"
        raise ValueError(
            f"{paths['xyl']}: its lines hold {held}, but {paths['ytr']} holds {n}: windows "
            f"{follows} to {n - 1} belong to no recording")
    return index


def check_description(description, n, json_path, ytr_path):
    """Raises ValueError unless the parts of ``description`` hold the
    dataset's ``n`` windows one after the other, from window 0."""
    follows = 0
    for number, part in enumerate(description["parts"]):
        if part["first_window"] != follows or part["window_count"] < 0:
            raise ValueError(
                f"{json_path}: part {number} holds windows from {part['first_window']} on, "
                f"{part['window_count']} of them, but the parts before it end at window "
                f"{follows - 1}: not the description of this dataset; rebuild it, or remove "
                f"{json_path} to load the files without it")
        follows += part["window_count"]
    if follows != n:
        raise ValueError(
            f"{json_path}: its parts hold {follows} windows, but {ytr_path} holds {n}: not "
            f"the description of this dataset; rebuild it, or remove {json_path} to load the "
            f"files without it")


def _open_array(path, dtype, shape, mmap):
    if not mmap or 0 in shape:
        # np.memmap refuses empty files; an empty array needs no mapping.
        return np.fromfile(path, dtype=dtype).reshape(shape)
    return np.memmap(path, dtype=dtype, mode="r", shape=shape)


def load(name, window_size=None, mmap=True, part=None, split=None, normalise=False):
    """Load a dataset: returns ``X, y, index``.

    name         any file name of the dataset ('falls.lst', 'falls.xtr',
                 'falls'); only its base matters.
    window_size  rows per window as configured for the build; taken from the
                 dataset's .json when it has one (a value given must agree),
                 else recovered from the file sizes when None, and checked
                 against them when given.
    mmap         map the files read-only (default) instead of reading them.
    part         'train', 'validation' or 'test': only that part of a split
                 (see ``load_part``: X is then a view of the mapped windows,
                 index the part's recordings); ``split`` names the split file
                 (default <base>.split.json), ``normalise`` applies its
                 training statistics.

    X      float32 array (n, window_size, 6): acc x, y, z, gyro x, y, z
    y      int32 array (n,)
    index  list of Recording, in dataset order
    The result also has ``.classes``: {id: name} of the labels, from the
    .json ({0: "no event", 1: "event"} for event labels; see classes.py).

    Raises ValueError when the sizes do not fit together (window_size not a
    whole number of rows, a given window_size that disagrees with them or
    with the .json, a different number of windows and labels), the .json is
    no description of these files (its window_size or its parts' windows are
    not those of the files), or the index lines do not hold the windows one
    after the other (a line that points outside the files, off a window
    boundary, or on another line's windows).
    """
    if part is not None:
        from .splits import load_part
        X, y, index = load_part(name, part, split, normalise, window_size)
        description = load_description(name)
        return Loaded(X, y, index, class_names(description), has_class_labels(description))
    if split is not None or normalise:
        raise ValueError("split and normalise apply to one part: give part='train', ...")
    if window_size is not None and window_size < 1:
        raise ValueError(f"window_size must be 1 or more, not {window_size}")
    name = os.fspath(name)
    _check_name(name)
    paths = {ext: _dataset_file(name, ext) for ext in ("lst", "xtr", "ytr", "xyl", "json")}
    description = _read_description(paths["json"])
    xtr_size = os.path.getsize(paths["xtr"])
    ytr_size = os.path.getsize(paths["ytr"])
    xtr, ytr = paths["xtr"], paths["ytr"]
    if ytr_size % LABEL_BYTES:
        raise ValueError(
            f"{ytr}: {ytr_size} bytes is not a whole number of "
            f"{LABEL_BYTES}-byte labels")
    n = ytr_size // LABEL_BYTES
    if description is not None:
        described = description["window_size"]
        if window_size is not None and window_size != described:
            raise ValueError(
                f"window_size {window_size} disagrees with {paths['json']}: the dataset "
                f"was built with window_size {described}")
        # Files that show another whole window size were not built with this
        # description: tell that, not that the files disagree with each other.
        if n and xtr_size and xtr_size % (ROW_BYTES * n) == 0 \
                and xtr_size // (ROW_BYTES * n) != described:
            raise ValueError(
                f"{paths['json']} says window_size {described}, but {xtr} and {ytr} hold "
                f"{n} windows of {xtr_size // (ROW_BYTES * n)} rows: not the description of "
                f"this dataset; rebuild it, or remove {paths['json']} to load the files "
                f"without it")
        window_size = described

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
    if description is not None:
        check_description(description, n, paths["json"], ytr)

    with open(paths["xyl"], "rb") as f:
        entries = read_index(f.read(), paths["xyl"])
    index = check_index(entries, n, found, paths)
    X = _open_array(xtr, "<f4", (n, found, 6), mmap)
    y = _open_array(ytr, "<i4", (n,), mmap)
    return Loaded(X, y, index, class_names(description), has_class_labels(description))


def window_subjects(index, n):
    """Per-window subject ids (object array of length n) for group splits.

    Windows that no index line covers, and recordings whose name shows no
    subject, get None.
    """
    groups = np.full(n, None, dtype=object)
    for rec in index:
        groups[rec.first_window:rec.first_window + rec.window_count] = rec.subject
    return groups


@contextlib.contextmanager
def tell_warnings(program):
    """Within it, warnings go to standard error as '<program>: warning: ...',
    each once: the way a command tells them."""
    told = set()
    shown_before = warnings.showwarning

    def show(message, category, filename, lineno, file=None, line=None):
        # Only the package's own warnings are the command's to tell; those of
        # the libraries under it keep their usual form and filters.
        if not issubclass(category, DatasetNameWarning):
            shown_before(message, category, filename, lineno, file, line)
        elif str(message) not in told:
            told.add(str(message))
            print(f"{program}: warning: {message}", file=sys.stderr)

    with warnings.catch_warnings():
        warnings.simplefilter("always", DatasetNameWarning)
        warnings.showwarning = show
        yield


def _summary(argv):
    usage = __doc__.strip().splitlines()[-1].strip()
    if len(argv) == 2 and argv[1] == "--version":
        print(f"sigprep-dataset {__version__}")
        return 0
    if len(argv) >= 2 and argv[1] == "split":
        from .splits import main_split
        return main_split(argv[2:])
    if len(argv) == 2 and argv[1] in ("-h", "--help"):
        from .splits import SPLIT_USAGE
        print(f"{usage}\n       {SPLIT_USAGE[len('usage: '):]}\n"
              f"       sigprep-dataset --version")
        return 0
    if len(argv) not in (2, 3):
        print(usage, file=sys.stderr)
        return 2
    window_size = None
    if len(argv) == 3:
        try:
            window_size = int(argv[2])
        except ValueError:
            print(f"sigprep_dataset: window_size {argv[2]!r} is not a whole number\n{usage}",
                  file=sys.stderr)
            return 2
    try:
        with tell_warnings("sigprep_dataset"):
            loaded = load(argv[1], window_size)
            X, y, index = loaded
    except (OSError, ValueError) as error:
        print(f"sigprep_dataset: {error}", file=sys.stderr)
        return 1
    ones = int(np.count_nonzero(y))
    by_class = loaded.class_labels
    print(f"X {X.shape} {X.dtype}, y {y.shape} {y.dtype}: "
          f"{len(y) - ones} windows labelled 0, {ones} "
          f"{'with a class' if by_class else 'labelled 1'}, {len(index)} recordings")
    if by_class:
        for label, class_name, count in windows_per_class(y, loaded.classes):
            print(f"  class {label:>3} {count:>9}  {class_name}")
    for rec in index:
        labelled = int(np.count_nonzero(
            y[rec.first_window:rec.first_window + rec.window_count]))
        print(f"  {rec.first_window:>9} {rec.window_count:>7} {labelled:>6}  "
              f"{rec.subject or '-':<5} {rec.path}")
    return 0


# Class names of the labels (classes.py).
from .classes import EVENT_CLASSES, Loaded, class_names, windows_per_class  # noqa: E402
from .classes import has_class_labels  # noqa: E402

__all__ += ["EVENT_CLASSES", "Loaded", "class_names", "windows_per_class"]

# Subjects, splits, training statistics (splits.py).
from .splits import (Who, WindowInfo, Split, LeakageError, Statistics, PartArray,  # noqa: E402
                     recording_info, window_info, split_by_subject, subject_folds,
                     leave_one_subject_out, check_leakage, row_statistics, recording_rows,
                     normalise, class_counts, class_weights, write_split, read_split,
                     split_path, load_part)

__all__ += ["Who", "WindowInfo", "Split", "LeakageError", "Statistics", "PartArray",
            "recording_info", "window_info", "split_by_subject", "subject_folds",
            "leave_one_subject_out", "check_leakage", "row_statistics", "recording_rows",
            "normalise", "class_counts", "class_weights", "write_split", "read_split",
            "split_path", "load_part"]

if __name__ == "__main__":
    sys.exit(_summary(sys.argv))
