"""The rules this package shares with the sigprep binary, each written once.

How the binary reads a number (C's atoi and atof), which file names a file
selector takes and in which order a folder search visits them, how it names
a file from another one (the extension rule, span files), which lines of a
recording are data lines and how a row is read from one, and how a span
line of a span file is read.  The cases both
sides are held to are in tests/cases/shared_rules.tsv of the repository,
read by the C++ tests and the Python tests alike.

Numbers, selectors, lines and rows are bytes, as the binary sees them; the
extension rule takes str or bytes.
"""

import os
import re
from collections import namedtuple

import numpy as np

__all__ = ["c_atoi", "c_atof", "selector_matches", "walk", "replace_extension",
           "extension_dot_in_folder", "span_path", "file_identity", "is_data_line", "data_lines",
           "split_fields", "is_row", "parse_row", "ROW_FIELD_CAPACITY", "LINE_FIELD_CAPACITY",
           "text_lines", "SpanLine", "parse_span_line", "read_span_lines"]

# --- Numbers ---------------------------------------------------------------

_BLANKS = b" \t\n\v\f\r"  # isspace in the C locale
_ATOI = re.compile(rb"[+-]?[0-9]+")
# What strtod takes: a decimal or hexadecimal number, an infinity or a NaN
# (with an optional payload in brackets, which is not kept: NaNs are told
# apart from numbers, not from each other).
_ATOF = re.compile(
    rb"(?P<hex>[+-]?0[xX](?:[0-9a-fA-F]+\.?[0-9a-fA-F]*|\.[0-9a-fA-F]+)(?:[pP][+-]?[0-9]+)?)"
    rb"|(?P<dec>[+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?)"
    rb"|(?P<inf>[+-]?inf(?:inity)?)"
    rb"|(?P<nan>[+-]?nan)(?:\([0-9A-Za-z_]*\))?", re.IGNORECASE)


def c_atoi(text):
    """C's atoi on bytes as the binary reads counts: blanks skipped, a sign,
    digits to the first other byte, 0 without digits; the value saturated to
    64 bits (strtol) and then narrowed to 32 (wrapping)."""
    match = _ATOI.match(text.lstrip(_BLANKS))
    if not match:
        return 0
    value = max(-2**63, min(2**63 - 1, int(match.group()))) & 0xFFFFFFFF
    return value - 2**32 if value >= 2**31 else value


def c_atof(text):
    """C's atof on bytes: the correctly rounded double of the longest prefix
    that is a number (hexadecimal, infinity and NaN included), 0.0 without
    one; beyond the double range an infinity, as strtod gives."""
    match = _ATOF.match(text.lstrip(_BLANKS))
    if not match:
        return 0.0
    if match.group("hex"):
        hex_text = match.group("hex").decode("ascii")
        try:
            return float.fromhex(hex_text)
        except OverflowError:
            return float("-inf") if hex_text.startswith("-") else float("inf")
    return float(match.group("dec") or match.group("inf") or match.group("nan"))


# --- Folder search ---------------------------------------------------------

def selector_matches(selector, name):
    """Whole-name match of a file selector: '*' any run, '?' one byte, A-Z
    folded to a-z (no other byte folds); no character classes."""
    p, n = selector.lower(), name.lower()  # bytes: ASCII letters only
    pi = ni = 0
    star = star_n = -1
    while ni < len(n):
        if pi < len(p) and p[pi] == 0x2A:  # '*'
            star, star_n = pi, ni
            pi += 1
        elif pi < len(p) and (p[pi] == 0x3F or p[pi] == n[ni]):  # '?'
            pi += 1
            ni += 1
        elif star >= 0:
            pi = star + 1
            star_n += 1
            ni = star_n
        else:
            return False
    while pi < len(p) and p[pi] == 0x2A:
        pi += 1
    return pi == len(p)


def _folded_key(name):
    # Byte order with A-Z folded; names equal so in plain byte order.
    return (name.lower(), name)


def file_identity(path):
    """(device, inode) of the file at ``path``, None when there is none."""
    try:
        st = os.stat(path)
    except OSError:
        return None
    return (st.st_dev, st.st_ino)


def walk(folder, selector, skip=frozenset()):
    """The files of the tree ``folder`` (bytes) whose names match
    ``selector``, in the folder search's order: the files of a folder by
    folded name, then its sub-folders in that order, depth first. Links to
    folders are neither followed nor taken; ``skip`` holds (device, inode) of
    files and folders to leave out."""
    found = []
    _walk(folder, selector, skip, found)
    return found


def _walk(folder, selector, skip, found):
    try:
        with os.scandir(folder) as listing:
            entries = list(listing)
    except OSError:
        return  # a folder that cannot be read holds nothing
    files, folders = [], []
    for entry in entries:
        try:
            if entry.is_symlink():
                try:
                    if os.path.isdir(entry.path):
                        continue
                except OSError:
                    pass
                is_folder = False
            else:
                is_folder = entry.is_dir(follow_symlinks=False)
        except OSError:
            continue
        (folders if is_folder else files).append(entry.name)
    files.sort(key=_folded_key)
    folders.sort(key=_folded_key)
    base = folder + b"/"  # the root gives "//name", as the binary's walk does
    for name in files:
        if not selector_matches(selector, name):
            continue
        path = base + name
        if skip and file_identity(path) in skip:
            continue
        found.append(path)
    for name in folders:
        path = base + name
        if skip and file_identity(path) in skip:
            continue
        _walk(path, selector, skip, found)


# --- File names ------------------------------------------------------------

def _dot(path):
    return "." if isinstance(path, str) else b"."


def replace_extension(path, extension):
    """``path`` with everything after its last dot replaced by ``extension``,
    or '.' and ``extension`` appended when it has no dot. The whole path is
    searched, so the dot may lie in a folder name ('runs/v1.2/set' gives
    'runs/v1.lst')."""
    dot = _dot(path)
    at = path.rfind(dot)
    return (path + dot if at < 0 else path[:at + 1]) + extension


def extension_dot_in_folder(path):
    """True when the dot replace_extension replaces from lies before the file
    name of ``path``, so that the derived names lose the file name."""
    dot = path.rfind(_dot(path))
    slash = path.rfind("/" if isinstance(path, str) else b"/")
    return 0 <= dot < slash


def span_path(recording):
    """The span file the binary reads for ``recording``: its extension
    replaced by csi."""
    return replace_extension(recording, "csi" if isinstance(recording, str) else b"csi")


# --- Recording rows --------------------------------------------------------

ROW_FIELD_CAPACITY = 16  # the binary splits a row into this many fields at most
LINE_FIELD_CAPACITY = 8  # and a list, index or span line into this many
BYTE_ORDER_MARK = b"\xef\xbb\xbf"
_ACC_DIVISOR = np.float32(8192.0)
_GYRO_DIVISOR = np.float32(65.536)


def is_data_line(line):
    """True for a line the binary offers to a row parser: one that begins
    with a decimal digit or a minus sign (not a blank, not a '+')."""
    return line[:1].isdigit() or line[:1] == b"-"


def text_lines(opened):
    """The lines of an open text file of the binary's (binary mode), each with
    its line end, as the binary reads them: a byte-order mark at the very
    start of the file is not part of its first line, and only '\\n' ends a
    line."""
    for number, line in enumerate(opened):
        if number == 0 and line.startswith(BYTE_ORDER_MARK):
            line = line[len(BYTE_ORDER_MARK):]
        yield line


def data_lines(recording):
    """The data lines of an open recording (binary mode), in order, as the
    binary reads them (see text_lines)."""
    for line in text_lines(recording):
        if is_data_line(line):
            yield line


def split_fields(line, capacity=ROW_FIELD_CAPACITY):
    """The fields of a line as the binary splits it: a field that opens with
    a quote runs to the next quote, commas included; no empty field after a
    last comma; at most ``capacity`` fields, the last cut at its comma."""
    fields, start = [], 0
    while start < len(line) and len(fields) < capacity:
        end = start
        if line[start:start + 1] == b'"':
            close = line.find(b'"', start + 1)
            end = len(line) if close < 0 else close + 1
        comma = line.find(b",", end)
        if comma < 0:
            fields.append(line[start:])
            break
        fields.append(line[start:comma])
        start = comma + 1
    return fields


def _row_fields(line, file_type):
    # The six value fields of a row, or None when the line has too few.
    if file_type not in (1, 2):
        # FILE_TYPE 3 reads the columns COLUMNS names, found by the
        # recording's header: no fixed field positions to read here.
        raise ValueError(f"FILE_TYPE {file_type} is not read here: only the fixed layouts of "
                         "FILE_TYPE 1 and 2 are (FILE_TYPE 3's columns are found by COLUMNS "
                         "and the recording's header, which only sigprep reads)")
    fields = split_fields(line.split(b"\0", 1)[0])
    first = 1 if file_type == 1 else 2
    return fields[first:first + 6] if len(fields) >= first + 6 else None


def is_row(line, file_type):
    """True for a data line the binary takes as a row of ``file_type`` (one
    with enough fields); the rows it numbers are these alone.  File types
    other than 1 and 2 raise ValueError."""
    return _row_fields(line, file_type) is not None


def parse_row(line, file_type):
    """The six values (float32 array) the binary reads from a data line of a
    recording, or None for a line it rejects (too few fields). File type 1:
    integer counts in fields 1-6, divided by 8192 (acc) and by the float32
    nearest 65.536 (gyro); file type 2: values in fields 2-7, read as doubles
    and rounded to float32 (beyond its range: infinite). The line may carry
    its line end; it ends at a NUL byte as a C string does.  File types other
    than 1 and 2 (FILE_TYPE 3 reads columns found by a header) raise
    ValueError."""
    values = _row_fields(line, file_type)
    if values is None:
        return None
    if file_type == 1:
        counts = np.array([c_atoi(v) for v in values], dtype=np.float32)
        return np.concatenate((counts[:3] / _ACC_DIVISOR, counts[3:] / _GYRO_DIVISOR))
    with np.errstate(over="ignore"):
        return np.array([c_atof(v) for v in values], dtype=np.float32)


# --- Span files ------------------------------------------------------------

SpanLine = namedtuple("SpanLine", "start end class_name activity")
SpanLine.__doc__ = """One span line of a span file, as the binary reads it.

start       first row of the span (in the row numbering of the recording's
            file type)
end         last row, inclusive; None for the word "end": the recording's
            last row
class_name  field 1, blanks around it trimmed (bytes)
activity    True for an activity span (field 0 is the word "activity"): a
            class for a whole recording without an event, which only class
            builds read; an event build passes over it like a comment
"""

_SPAN_BLANKS = b" \t\r\n"


def _is_word(field, word):
    # The word with blanks (and a line end) around it only.
    return field.strip(_SPAN_BLANKS) == word


def _holds_number(field):
    # A number as c_atoi reads it begins the field, after spaces or tabs.
    field = field.lstrip(b" \t")
    if field[:1] in (b"+", b"-"):
        field = field[1:]
    return field[:1].isdigit()


def parse_span_line(line):
    """The SpanLine of a line of a span file (bytes, its line end may be on
    it), or None for a line the binary passes over: one that begins with '#'
    or has fewer than four comma-separated fields (quoted fields as in
    split_fields). The line ends at a NUL byte as a C string does. A header
    such as "subject,task,start,end" is a span line too, of rows 0 to 0: the
    word "end" counts only after a first row that is a number."""
    line = line.split(b"\0", 1)[0]
    if line[:1] == b"#":
        return None
    fields = split_fields(line, LINE_FIELD_CAPACITY)
    if len(fields) < 4:
        return None
    to_end = _is_word(fields[3], b"end") and _holds_number(fields[2])
    return SpanLine(c_atoi(fields[2]), None if to_end else c_atoi(fields[3]),
                    fields[1].strip(_SPAN_BLANKS), _is_word(fields[0], b"activity"))


def read_span_lines(path):
    """The span lines (SpanLine) of the span file at ``path``, in order; an
    empty list when it cannot be read, as the binary takes no span then. An
    event build labels by the first that is no activity span; a class build
    by all."""
    try:
        with open(path, "rb") as f:
            return [s for s in map(parse_span_line, text_lines(f)) if s is not None]
    except OSError:
        return []
