"""The dataset format, written once: the names of a dataset's files, its
index lines, its description, and the sizes of a window row and a label.

A dataset is four files sharing one base name: ``lst`` (the recordings
used), ``xtr`` (the windows: little-endian float32, window_size rows of six
channels each, no header), ``ytr`` (one little-endian int32 label per
window) and ``xyl`` (one text line per recording:
``<path>,<window count>,<xtr byte offset>,<ytr byte offset>``).  A fifth
file, ``<name>.json``, describes how the dataset was built: its window_size,
and per part (one per build or append) the file type, scale factors, label
mode and repeat counts.

The loader, the merge, the Dask build and the plot read and write the
dataset through this module.
"""

import json
import os
import re
import warnings
from collections import namedtuple

from .recording_names import subject_id
from .rules import extension_dot_in_folder, replace_extension

__all__ = ["ROW_BYTES", "LABEL_BYTES", "DatasetNameWarning", "dataset_file", "check_name",
           "dataset_paths", "description_path", "DESCRIPTION_FORMAT", "DESCRIPTION_VERSION",
           "load_description", "read_description", "part_at", "check_description",
           "description_text", "Recording", "IndexLine", "read_index", "load_index",
           "check_index"]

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


class DatasetNameWarning(UserWarning):
    """A dataset name whose last dot lies in a folder part: its files are
    named from that dot ('runs/v1.2/set' names 'runs/v1.lst')."""


# The tool's one rule for every file of a dataset: everything after the last
# '.' of the whole name (folders included) is replaced by the extension, or
# '.' and the extension are appended when there is no '.'.
dataset_file = replace_extension


def check_name(name, stacklevel=3):
    """Warns, as the tool does, when the last dot of ``name`` lies in a folder
    part, so that the files are not named after the name's last part.
    ``stacklevel`` 3 names the caller of the function that calls it."""
    if extension_dot_in_folder(name):
        file_name = name[name.rfind("/") + 1:]
        warnings.warn(
            f"{name}: the name's last dot lies in its folder part, so the dataset's files are "
            f"named from that dot ({dataset_file(name, 'lst')}); write {name}.lst to name them "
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
    check_name(name)
    return {ext: dataset_file(name, ext) for ext in ("lst", "xtr", "ytr", "xyl")}


def description_path(name):
    """The name of the dataset's description, ``<base>.json`` (same rule)."""
    name = os.fspath(name)
    check_name(name)
    return dataset_file(name, "json")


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
    return read_description(description_path(name))


def read_description(path):
    """The description file at ``path`` as a dict, None when there is none;
    raises ValueError as load_description says."""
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


def description_text(description):
    """The text of a description file: the JSON of ``description``, indented
    by two, UTF-8 kept as it is, one line end at the end."""
    return json.dumps(description, indent=2, ensure_ascii=False) + "\n"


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
