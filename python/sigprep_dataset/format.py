"""The dataset format, written once: the names of a dataset's files, its
list and index lines, its description, and the sizes of a window row and a
label.

A dataset is four files sharing one base name: ``lst`` (the recordings
used), ``xtr`` (the windows: little-endian float32, window_size rows of six
channels each, or as many as the description's ``channels`` says, no
header), ``ytr`` (one little-endian int32 label per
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
import tempfile
import warnings
from collections import namedtuple

from .recording_names import subject_id
from .rules import (LINE_FIELD_CAPACITY, c_atoi, extension_dot_in_folder, replace_extension,
                    split_fields)

__all__ = ["ROW_BYTES", "LABEL_BYTES", "channel_count", "channel_names", "row_bytes",
           "DatasetNameWarning", "dataset_file", "check_name",
           "dataset_paths", "description_path", "DESCRIPTION_FORMAT", "DESCRIPTION_VERSION",
           "load_description", "read_description", "part_at", "check_description",
           "description_text", "Recording", "IndexLine", "read_index", "load_index",
           "check_index", "index_line", "ListLine", "parse_list_line", "list_line",
           "DatasetFormatWarning", "DatasetInUseError", "DatasetWrite",
           "lock_path", "staged_path", "commit_path", "recover", "settled_state",
           "still_settled", "verify_files", "reading_lock", "rewrite_record"]

ROW_BYTES = 24     # six float32 channels: a row of every dataset not described otherwise
MOST_CHANNELS = 16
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
    elif "channels" in description and not (
            whole(description["channels"]) and 1 <= description["channels"] <= MOST_CHANNELS
            and isinstance(description.get("channel_names"), list)
            and len(description["channel_names"]) == description["channels"]):
        problem = (f"channels {description.get('channels')!r} is no whole number of 1 to "
                   f"{MOST_CHANNELS} with as many channel_names")
    elif not isinstance(description.get("parts"), list) or not all(
            isinstance(p, dict) and whole(p.get("first_window")) and whole(p.get("window_count"))
            for p in description["parts"]):
        problem = "parts is not a list of parts with first_window and window_count"
    if problem:
        raise ValueError(f"{path}: not a dataset description: {problem}")
    return description


def channel_count(description):
    """Channels of a row of the described dataset: six (acc x, y, z, gyro x,
    y, z) unless its description says otherwise (FILE_TYPE 3 with 3 or more
    than 6 COLUMNS); six for a dataset without a description."""
    return 6 if description is None else description.get("channels", 6)


def channel_names(description):
    """Names of the channels of a row, as channel_count counts them."""
    if description is not None and "channel_names" in description:
        return list(description["channel_names"])
    return ["acc_x", "acc_y", "acc_z", "gyro_x", "gyro_y", "gyro_z"]


def row_bytes(description):
    """Bytes of one row of xtr: four per channel."""
    return 4 * channel_count(description)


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
    line, when the index ends inside such a path (a damaged line) and for a
    line without a path.
    """
    entries = []
    start = pending = 0
    line = first_line = 1
    while start < len(data):
        end = data.find(b"\n", start)
        end = len(data) if end < 0 else end + 1
        match = _INDEX_TAIL.search(data, start, end)
        if match:
            if match.start() == pending:
                raise ValueError(f"{where}:{first_line}: an index line without a path: "
                                 f"{data[start:end][:200]!r}")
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


def check_index(entries, n, window_size, paths, channels=6):
    """The Recording of every entry (IndexLine) of the index of a dataset of
    ``n`` windows of ``window_size`` rows (0: unknown, the xtr offsets are
    not checked) of ``channels`` values; ``paths`` are its dataset_paths.

    Raises ValueError, naming the line and the numbers, for a line that
    points outside the files or off a window boundary, and for lines that do
    not hold the windows one after the other: a build writes each
    recording's windows right after the one before, so every line starts
    where the line before ends, the first at window 0, the last ending at
    the last window.
    """
    window_bytes = 4 * channels * window_size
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


def index_line(path, windows, xtr_offset, ytr_offset):
    """The index line a build writes for the recording ``path`` (bytes)."""
    return b"%s,%d,%d,%d\n" % (path, windows, xtr_offset, ytr_offset)


# --- List lines --------------------------------------------------------------

ListLine = namedtuple("ListLine", "path file_repeat_count block_repeat_count rest")
ListLine.__doc__ = """One list line as a build reads it (bytes).

path                the recording: the first field, not trimmed (a field that
                    opens with a quote runs to the next quote, commas and
                    quotes kept)
file_repeat_count, block_repeat_count
                    the counts the line gives, read as C's atoi; None where it
                    gives none (the build's settings apply)
rest                what follows the path, up to the line end, as written
"""


def parse_list_line(line):
    """The ListLine of a list line (its line end may be on it), or None for a
    line a build passes over: '#' as its very first byte, or nothing before
    its line end. The line is cut at its first CR or LF, and ends at a NUL
    byte as a C string does."""
    line = line.split(b"\0", 1)[0]
    if line[:1] == b"#":
        return None
    for stop in (b"\r", b"\n"):
        cut = line.find(stop)
        if cut >= 0:
            line = line[:cut]
    fields = split_fields(line, LINE_FIELD_CAPACITY)
    if not fields:
        return None
    counts = [c_atoi(field) for field in fields[1:3]] + [None, None]
    return ListLine(fields[0], counts[0], counts[1], line[len(fields[0]):])


def list_line(path, file_repeat_count, block_repeat_count):
    """The list line a folder build writes for a recording it windowed."""
    return b"%s,%d,%d\n" % (path, file_repeat_count, block_repeat_count)


# --- One change of a dataset at a time, seen whole --------------------------
#
# The protocol the tool follows, so that the package's writers and readers
# meet its own: a writer holds the dataset's lock (flock on
# ``.<name>sigprep-lock`` beside it, exclusive), writes its new files under
# staged names (``.<name>sigprep-new.<ext>``), then writes the commit record
# ``.<name>sigprep-new.commit`` (which staged files go in place, "-json" for
# a description to remove) and renames them in place, the description last;
# the record goes last of all.  A commit record found with no writer holding
# the lock is finished by whoever finds it; staged files without one are
# removed.  The description records the sizes of the files it describes
# ("files"), its windows and its index lines ("windows", "recordings"), and
# readers compare the files with them.

class DatasetFormatWarning(UserWarning):
    """A dataset read without its files checked: written before the
    description recorded their sizes, or without a description."""


class DatasetInUseError(OSError):
    """Another process writes the dataset (its lock is held)."""


_EXTENSIONS = ("lst", "xtr", "ytr", "xyl")


def _prefix(name):
    """'<folder>/<name>' ending in the dot the extensions follow."""
    return dataset_file(os.fspath(name), "lst")[:-3]


def _hidden_beside(name, tag):
    folder, file_name = os.path.split(_prefix(name))
    return os.path.join(folder, "." + file_name + tag)


def lock_path(name):
    """The dataset's lock file (never removed once made)."""
    return _hidden_beside(name, "sigprep-lock")


def staged_path(name, ext):
    """Where a writer stages the dataset's file of extension ``ext``."""
    return _hidden_beside(name, "sigprep-new." + ext)


def commit_path(name):
    """The record of a commit under way."""
    return _hidden_beside(name, "sigprep-new.commit")


def _lock_holder(path):
    try:
        with open(path, "rb") as f:
            return int(f.read(32).strip() or 0)
    except (OSError, ValueError):
        return 0


# Exclusive locks this process holds, by lock file: a writer that calls
# another (the sharded build its merge) holds one lock, not two.
_held = {}


class _Lock:
    def __init__(self, name, shared=False, wait=False, create=True):
        import fcntl
        self.path = lock_path(name)
        self.name = name
        self.shared = shared
        self.fd = None
        self.nested = False
        if not shared and self.path in _held:
            self.nested = True
            _held[self.path][1] += 1
            return
        flags = os.O_CLOEXEC | (os.O_RDWR | os.O_CREAT if create else os.O_RDONLY)
        try:
            self.fd = os.open(self.path, flags, 0o666)
        except PermissionError:
            try:
                self.fd = os.open(self.path, os.O_RDONLY | os.O_CLOEXEC)
            except OSError:
                if create:
                    return  # cannot be made: nor can any file of the dataset
                raise
        except (FileNotFoundError, NotADirectoryError):
            if create:
                # No folder for it: no file of the dataset can be written
                # either, which the writer tells in its own words.
                return
            raise
        operation = (fcntl.LOCK_SH if shared else fcntl.LOCK_EX) | (0 if wait else fcntl.LOCK_NB)
        try:
            fcntl.flock(self.fd, operation)
        except BlockingIOError:
            os.close(self.fd)
            self.fd = None
            pid = _lock_holder(self.path)
            raise DatasetInUseError(
                f"{name}: in use by another build" + (f" (pid {pid})" if pid else "")) from None
        if not shared:
            _held[self.path] = [self, 1]
            text = b"%20d\n" % os.getpid()
            try:
                if os.pwrite(self.fd, text, 0) == len(text):
                    os.ftruncate(self.fd, len(text))
            except OSError:
                pass  # only a hint for the next writer's message

    def release(self):
        if self.nested:
            _held[self.path][1] -= 1
            self.nested = False
            return
        if self.fd is None:
            return
        if not self.shared:
            _held.pop(self.path, None)
        os.close(self.fd)  # drops the lock
        self.fd = None


def _read_commit(name):
    with open(commit_path(name), "rb") as f:
        return f.read().decode("ascii", "replace").split()


def _install(name):
    """Puts in place what the commit record lists, then removes the record."""
    for word in _read_commit(name):
        drop = word.startswith("-")
        ext = word.lstrip("-")
        final = dataset_file(os.fspath(name), ext)
        if drop:
            try:
                os.remove(final)
            except FileNotFoundError:
                pass
            continue
        try:
            os.replace(staged_path(name, ext), final)
        except FileNotFoundError:
            pass  # put in place already by the run that was stopped
    os.remove(commit_path(name))


def _remove_staged(name):
    paths = [staged_path(name, ext) for ext in (*_EXTENSIONS, "json")]
    paths += [staged_path(name, "json") + ".tmp", commit_path(name) + ".tmp"]
    # The temporary files of merges of earlier versions of the package.
    folder = os.path.dirname(_prefix(name)) or "."
    for ext in (*_EXTENSIONS, "json"):
        final = os.path.basename(dataset_file(os.fspath(name), ext))
        try:
            paths += [os.path.join(folder, entry) for entry in os.listdir(folder)
                      if entry.startswith("." + final + ".") and entry.endswith(".merging")]
        except OSError:
            pass
    left = False
    for path in paths:
        try:
            os.remove(path)
            left = True
        except (FileNotFoundError, NotADirectoryError):
            pass
    return left


def recover(name):
    """Finishes a commit that a stopped writer had begun, or removes the
    staged files of one that had not; called holding the exclusive lock."""
    if os.path.exists(commit_path(name)):
        _install(name)
        warnings.warn(f"{name}: a build that was stopped while putting its files in place "
                      f"has been finished", DatasetFormatWarning, stacklevel=3)
    elif _remove_staged(name):
        warnings.warn(f"{name}: the unfinished files of a build that was stopped were "
                      f"removed; the dataset is as it was before that build",
                      DatasetFormatWarning, stacklevel=3)


def _line_count(data):
    return data.count(b"\n") + (1 if data and not data.endswith(b"\n") else 0)


class DatasetWrite:
    """One writer's change of the dataset ``name``, as a context manager:

        with DatasetWrite("out.lst") as write:
            ... write write.path("xtr"), write.path("ytr"), ... completely ...
            write.commit(description)

    Entering takes the dataset's lock (DatasetInUseError when another
    process holds it, unless ``wait``) and finishes or removes what a
    stopped writer left. Nothing changes the dataset until commit();
    leaving without it removes the staged files."""

    def __init__(self, name, wait=False):
        self.name = os.fspath(name)
        self.wait = wait
        self.lock = None
        self.committed = False

    def __enter__(self):
        self.lock = _Lock(self.name, wait=self.wait)
        try:
            if not self.lock.nested and self.lock.fd is not None:
                recover(self.name)
        except BaseException:
            self.lock.release()
            raise
        return self

    def path(self, ext):
        return staged_path(self.name, ext)

    def commit(self, description, list_written=True):
        """Records the staged files' sizes and counts in ``description`` (a
        dict, or None for none: an earlier one is then removed) and puts
        every staged file in place, the description last. ``list_written``
        False: the list is the one the build was given (sigprep -l), whose
        size the description does not record."""
        record = {ext: os.path.getsize(self.path(ext)) if os.path.exists(self.path(ext))
                  else None for ext in _EXTENSIONS}
        listed = [ext for ext in _EXTENSIONS if record[ext] is not None]
        if not list_written:
            record["lst"] = None  # the build's own list, as sigprep -l records it
        try:
            with open(self.path("xyl"), "rb") as f:
                lines = _line_count(f.read())
        except FileNotFoundError:
            lines = 0
        if description is not None:
            description = dict(description, files=record,
                               windows=(record["ytr"] or 0) // LABEL_BYTES, recordings=lines)
            _write_whole(self.path("json"), description_text(description).encode())
            _keep_mode(dataset_file(self.name, "json"), self.path("json"))
            listed.append("json")
        else:
            listed.append("-json")
        for ext in _EXTENSIONS:
            if record[ext] is not None:
                _keep_mode(dataset_file(self.name, ext), self.path(ext))
        _write_whole(commit_path(self.name), (" ".join(listed) + "\n").encode())
        # Decided: a run stopped from here on is finished by the next one.
        self.committed = True
        _install(self.name)

    def __exit__(self, *exc):
        try:
            if not self.committed and not self.lock.nested and self.lock.fd is not None:
                _remove_staged(self.name)
        finally:
            self.lock.release()
        return False


def _keep_mode(final, staged):
    try:
        os.chmod(staged, os.stat(final).st_mode & 0o7777)
    except OSError:
        pass


def _write_whole(path, data):
    temporary = path + ".tmp"
    try:
        with open(temporary, "wb") as f:
            f.write(data)
        os.replace(temporary, path)
    except BaseException:
        try:
            os.remove(temporary)
        except OSError:
            pass
        raise


def rewrite_record(name):
    """Records again, in the description of ``name``, the sizes and counts
    of its files as they are now: for a writer that rewrote some of them
    before they are published (a shard's index and list, named as listed)."""
    json_path = dataset_file(os.fspath(name), "json")
    description = read_description(json_path)
    if description is None or "files" not in description:
        return
    paths = {ext: dataset_file(os.fspath(name), ext) for ext in _EXTENSIONS}
    files = dict(description["files"])
    for ext in _EXTENSIONS:
        if files.get(ext) is not None:
            files[ext] = os.path.getsize(paths[ext])
    with open(paths["xyl"], "rb") as f:
        lines = _line_count(f.read())
    _write_whole(json_path, description_text(
        dict(description, files=files, recordings=lines)).encode())


def _check_record(name, description, paths):
    """The first mismatch of the files with the description's record, as a
    message, or None."""
    files = description.get("files")
    json_path = dataset_file(os.fspath(name), "json")
    for ext in _EXTENSIONS:
        recorded = files.get(ext) if isinstance(files, dict) else None
        if recorded is None:
            continue
        try:
            size = os.path.getsize(paths[ext])
        except FileNotFoundError:
            return f"{paths[ext]}: missing, but {json_path} records {recorded} bytes"
        if size != recorded:
            return f"{paths[ext]} holds {size} bytes, but {json_path} records {recorded}"
    windows = description.get("windows")
    if isinstance(files, dict) and files.get("ytr") is not None and \
            files["ytr"] != windows * LABEL_BYTES:
        return (f"{json_path}: records {windows} windows, which its own file sizes do not "
                f"hold")
    if isinstance(files, dict) and files.get("xyl") is not None:
        with open(paths["xyl"], "rb") as f:
            lines = _line_count(f.read())
        if lines != description.get("recordings"):
            return (f"{paths['xyl']} holds {lines} index lines, but {json_path} records "
                    f"{description.get('recordings')} recordings")
    return None


def _identity(path):
    try:
        st = os.stat(path)
        return (st.st_dev, st.st_ino, st.st_mtime_ns, st.st_size)
    except FileNotFoundError:
        return None


def settled_state(name, timeout=30.0):
    """Waits out a commit of the dataset ``name`` under way (finishing one
    whose writer was stopped) and returns a token of the state it settled
    in, for still_settled(). Raises DatasetInUseError when it does not
    settle within ``timeout`` seconds."""
    import time
    deadline = time.monotonic() + timeout
    while True:
        if not os.path.exists(commit_path(name)):
            return _identity(dataset_file(os.fspath(name), "json"))
        try:
            lock = _Lock(name, create=False)
        except DatasetInUseError:
            lock = None
        except FileNotFoundError:
            lock = None
        if lock is not None:
            try:
                if os.path.exists(commit_path(name)):
                    _install(name)
            finally:
                lock.release()
            continue
        if time.monotonic() > deadline:
            raise DatasetInUseError(f"{name}: its files are being replaced and did not settle")
        time.sleep(0.01)


def still_settled(name, token):
    """True when no commit of ``name`` began or ended since settled_state
    gave ``token``: what was read in between belongs to one dataset."""
    return not os.path.exists(commit_path(name)) and \
        _identity(dataset_file(os.fspath(name), "json")) == token


def verify_files(name, description, paths, stacklevel=3):
    """Raises ValueError when the dataset's files do not match the record of
    ``description`` (its sizes and counts), naming what differs; warns
    (DatasetFormatWarning) for a dataset written before the record, or
    without a description, and reads it unchecked."""
    json_path = dataset_file(os.fspath(name), "json")
    if description is None and not os.path.exists(paths["xtr"]):
        return  # no dataset: the reader tells what is missing
    if description is None:
        warnings.warn(f"{name}: no description ({json_path}): written by an earlier version "
                      f"or by a build that did not finish; its files are read unchecked",
                      DatasetFormatWarning, stacklevel=stacklevel)
        return
    if "files" not in description:
        warnings.warn(f"{json_path}: written by an earlier version, whose description records "
                      f"no file sizes; its files are read unchecked (build it again to have "
                      f"them checked)", DatasetFormatWarning, stacklevel=stacklevel)
        return
    problem = _check_record(name, description, paths)
    if problem:
        raise ValueError(f"{problem}; the dataset was changed or damaged after it was "
                         f"written: build it again")


class reading_lock:
    """A shared lock on the dataset ``name`` while a command reads it (a
    merge's sources): no writer commits it meanwhile. DatasetInUseError
    when a writer holds it, unless ``wait``."""

    def __init__(self, name, wait=False):
        self.name = os.fspath(name)
        self.wait = wait
        self.lock = None

    def __enter__(self):
        try:
            self.lock = _Lock(self.name, shared=True, wait=self.wait)
        except PermissionError:
            self.lock = None  # a folder this user cannot write: no writer of ours there
        settled_state(self.name)
        return self

    def __exit__(self, *exc):
        if self.lock is not None:
            self.lock.release()
        return False


def write_beside(out, text):
    """Writes ``text`` to ``out`` through a temporary file of its own beside
    it: ``out`` holds the old content or the new, whole; a failure names the
    file and leaves no temporary behind."""
    folder, base = os.path.split(out)
    fd, temporary = tempfile.mkstemp(prefix=f".{base}.", suffix=".tmp", dir=folder or ".")
    try:
        try:
            mode = os.stat(out).st_mode & 0o7777
        except FileNotFoundError:
            umask = os.umask(0)
            os.umask(umask)
            mode = 0o666 & ~umask
        os.fchmod(fd, mode)
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            f.write(text)
        os.replace(temporary, out)
    except OSError as error:
        try:
            os.remove(temporary)
        except OSError:
            pass
        if error.filename is None:
            raise OSError(error.errno, error.strerror, out) from None
        raise
