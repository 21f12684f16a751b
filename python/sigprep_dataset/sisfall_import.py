#!/usr/bin/env python3
"""Turn a SisFall tree into file-type-1 recordings that sigprep reads as is.

SisFall's raw files (SA01/F01_SA01_R01.txt, ...) hold nine blank-padded
integer counts per line, ending in ';', at 200 Hz: ADXL345 acceleration x, y,
z; ITG3200 angular rate x, y, z; MMA8451Q acceleration x, y, z.  File type 1
wants a row counter in field 0 and one accelerometer triplet and one
gyroscope triplet in fields 1 to 6, so for every raw file this writes the
same relative path under DST with the extension "csv":

    <row from 0>,<acc x>,<acc y>,<acc z>,<gyro x>,<gyro y>,<gyro z>

raw counts, no padding, no ';'.  A count must be a whole number that file
type 1 reads as written (-2147483648 to 2147483647).  DST/sigprep.cnf gets
FILE_TYPE 1 and the scale factors that turn the counts into g and deg/s
against file type 1's divisors (count / 8192 for acceleration, count / 65.536
for angular rate).  The importer owns those three lines only: an existing
sigprep.cnf (the window settings added after an earlier import) keeps every
other line, and each of the three lines that changes is named.

--labels ENHANCED_DIR reads the per-sample label files of SisFall_enhanced
(same relative paths, one value per raw line: 0 background, 1 alert,
2 fall) and writes a span file (.csi) from the first to the last row of the
event: rows labelled 2 (--event fall, the default) or 1 or 2 (--event
alert), named with the activity code (F01).  --event phases writes one span
line per phase instead, named FALL (the first to the last row labelled 2,
first, so that a build of event labels takes the fall) and ALERT (each run
of rows labelled 1).  ADLs without a label file, and recordings whose labels
hold no event, get no span file.  A recording whose label file does not
fit it (its length differs from the recording's, or it holds a value other
than 0, 1, 2), and a fall (an F activity) without a label file, is left out
of the import and named: imported without a span, every window of a fall
would be labelled "no fall".  --keep-unlabelled imports it all the same,
without a span.

--activity-spans writes, for every ADL (a D activity) that has no event, the
span line "activity,<activity code>,0,end": the whole recording is that
activity for a build of class labels, and a build of event labels passes
over it.

--rate HZ changes the sample rate with the package's rate change
(sigprep_dataset.rate: anti-aliased on the way down, rows from the first
line's time to the last line's) before the counts are written, and converts
the span to the new row numbers.  A recording without lines cannot be
resampled and is refused, as is one whose resampled counts leave file type
1's range.

    sisfall_import.py SRC DST [--labels ENHANCED_DIR] [--event fall|alert|phases]
                      [--keep-unlabelled] [--activity-spans]
                      [--accelerometer adxl345|mma8451q] [--rate HZ] [--jobs N]

The recordings are imported by --jobs processes (default: one per core);
the files written and the messages are the same, in the same order, as with
--jobs 1.  On a terminal, standard error shows the progress.

A refused recording leaves nothing in DST: its .csv and .csi from an
earlier import are removed (and named), so that a build of DST takes only
what this run imported.  While the import runs, DST/.sigprep-import-unfinished
exists; each recording is replaced so that no kill leaves it beside a span
file of another import (old recording removed, span file renamed in or the
old one removed, new recording renamed in).  DST/recordings.tsv names every
recording's subject (the folder's, where a file name names another: said),
task and trial, for the splits.

--adl-spans drop gives no span to an ADL whose labels mark an event (keep,
the default, writes it; the summary counts them apart either way).  Label
files under --labels without a recording are named.

The summary and every refusal go to standard error.  Exit status: 0 when
every recording was imported with its labels, 1 when a recording or a
label file was refused (the others are still written) or DST cannot be
written, 2 on misuse (SRC or --labels not a folder, DST not a folder),
130 when interrupted.
"""

import argparse
import os
import re
import sys
import time
from fractions import Fraction

import numpy as np

from sigprep_dataset.jobs import cores, ordered_map
from sigprep_dataset.recording_names import IMPORT_TABLE
from sigprep_dataset.rules import span_path

SISFALL_RATE = 200  # Hz
RECORDING_NAME = re.compile(r"^([DF]\d+)_(S[AE]\d+)_R(\d+)\.txt$", re.IGNORECASE)
SUBJECT_FOLDER = re.compile(r"^S[AE]\d+$", re.IGNORECASE)
COUNT = re.compile(r"^\s*-?\d+\s*$")
# The start of a line that is not as SisFall writes them (nine counts of at
# most ten digits, padded with blanks, ending in ';').  A file without one is
# parsed at once; any other goes through the reading line by line, which
# names the first line that is wrong.
UNPLAIN_LINE = re.compile(rb"^(?!(?: *-?[0-9]{1,10} *,){8} *-?[0-9]{1,10} *; *\r?$)", re.M)
# File type 1 reads a count as a 32-bit int: a count outside it would be
# built as another number.
COUNT_RANGE = (-2**31, 2**31 - 1)
# The rate change holds the first and last line at the ends: one line will do.
FEWEST_LINES_TO_RESAMPLE = 1

# File type 1 divides acceleration counts by 8192 and angular-rate counts by
# 65.536; these factors bring each sensor's counts to g and deg/s.
#   ADXL345:  13 bits over +-16 g      -> 8192 / 32 g     = 256 counts per g
#   MMA8451Q: 14 bits over +-8 g       -> 16384 / 16 g    = 1024 counts per g
#   ITG3200:  16 bits over +-2000 deg/s -> 65536 / 4000   = 16.384 counts per deg/s
ACCELEROMETERS = {
    # name: (first raw column, ACC_SCALE_FACTOR)
    "adxl345": (0, 8192 / 256),
    "mma8451q": (6, 8192 / 1024),
}
GYRO_COLUMN = 3
CHANNELS = ("acc x", "acc y", "acc z", "gyro x", "gyro y", "gyro z")  # as written
GYRO_SCALE_FACTOR = 65.536 / 16.384
EVENTS = {"fall": (2,), "alert": (1, 2), "phases": (1, 2)}
# Span names of --event phases, by label value.
PHASES = {2: "FALL", 1: "ALERT"}
# A progress line a person can follow: a few updates a second.
PROGRESS_INTERVAL = 0.25  # s


class RawFileError(Exception):
    """A file that cannot be imported; the message names it and the reason."""


def _plain_counts(data):
    """The counts of a raw file in SisFall's own layout, parsed at once; None
    for any other file (or a count outside file type 1's range), which the
    line-by-line reading then judges."""
    body = data[:-1] if data.endswith(b"\n") else data
    if not body or UNPLAIN_LINE.search(body):
        return None
    lines = data.count(b";")
    # ';' becomes a separator like ','; the one after the last count goes.
    text = data.replace(b";", b",").rstrip(b" \r\n").rstrip(b",")
    values = np.fromstring(text, dtype=np.int64, sep=",")
    if values.size != 9 * lines:
        return None
    if values.size and (values.min() < COUNT_RANGE[0] or values.max() > COUNT_RANGE[1]):
        return None
    return values.reshape(lines, 9)


def read_raw(path):
    """The raw counts of one SisFall file: int64 array (lines, 9).

    Every line must be nine integer fields separated by ',' and end in ';'
    (blanks around the values are padding)."""
    with open(path, "rb") as f:
        data = f.read()
    rows = _plain_counts(data)
    if rows is not None:
        return rows
    lines = data.decode("latin-1").split("\n")
    if lines and lines[-1].strip() == "":
        lines.pop()  # the line end of the last line
    rows = np.empty((len(lines), 9), dtype=np.int64)
    for number, line in enumerate(lines):
        where = f"{path}:{number + 1}"
        line = line.rstrip("\r").rstrip()
        if not line.endswith(";"):
            raise RawFileError(f"{where}: the line does not end in ';': {line!r}")
        fields = line[:-1].split(",")
        if len(fields) != 9:
            raise RawFileError(f"{where}: {len(fields)} fields instead of 9: {line!r}")
        for k, field in enumerate(fields):
            if not COUNT.match(field):
                raise RawFileError(f"{where}: field {k + 1} is not a whole number: {field!r}")
            # Past ten digits a count is out of range whatever they are; not
            # converted, as Python refuses to convert thousands of digits.
            digits = field.strip().lstrip("-").lstrip("0")
            value = int(field) if len(digits) <= 10 else None
            if value is None or not COUNT_RANGE[0] <= value <= COUNT_RANGE[1]:
                raise RawFileError(
                    f"{where}: field {k + 1} is {field.strip()[:24]}"
                    f"{'...' if len(field.strip()) > 24 else ''}, beyond the counts file "
                    f"type 1 reads ({COUNT_RANGE[0]} to {COUNT_RANGE[1]})")
            rows[number, k] = value
    return rows


def read_labels(path):
    """The per-sample labels of one SisFall_enhanced file: int array."""
    with open(path, "rb") as f:
        data = f.read()
    # As SisFall_enhanced writes them, "0\n" and the like: read at once.
    codes = np.frombuffer(data, dtype=np.uint8)
    values = codes[0::2].astype(np.int64) - ord("0")
    if (len(codes) % 2 == 0 and np.all(codes[1::2] == ord("\n"))
            and np.all((values >= 0) & (values <= 2))):
        return values
    values = []
    lines = data.split(b"\n")
    if lines[-1] == b"":
        lines.pop()  # the line end of the last line
    for number, raw in enumerate(lines, 1):
        text = raw.decode("latin-1").strip()
        if text not in ("0", "1", "2"):
            raise RawFileError(f"{path}:{number}: not a label 0, 1 or 2: {text!r}")
        values.append(int(text))
    return np.array(values, dtype=np.int64)


def event_rows(labels, event):
    """First and last row holding one of the event's labels, or None."""
    rows = np.flatnonzero(np.isin(labels, EVENTS[event]))
    if rows.size == 0:
        return None
    return int(rows[0]), int(rows[-1])


def phase_spans(labels):
    """The spans of --event phases as (name, first row, last row): FALL from
    the first to the last row labelled 2, then every run of rows labelled 1
    as ALERT, in order.  Empty when no row is labelled 1 or 2."""
    spans = []
    fall = np.flatnonzero(labels == 2)
    if fall.size:
        spans.append((PHASES[2], int(fall[0]), int(fall[-1])))
    alert = (labels == 1).astype(np.int8)
    edges = np.flatnonzero(np.diff(np.concatenate([[0], alert, [0]])))
    for first, after in zip(edges[0::2], edges[1::2]):
        spans.append((PHASES[1], int(first), int(after) - 1))
    return spans


def rate_ratio(rate):
    """The rate change as up / down, reduced."""
    ratio = Fraction(rate, SISFALL_RATE)
    return ratio.numerator, ratio.denominator


def resample(channels, rate, path):
    """Counts at `rate` Hz: the package's one rate change (sigprep_dataset.rate:
    rows on the grid from the first line to the last, anti-aliased on the way
    down, the ends held), rounded back to whole counts.  Raises RawFileError,
    naming `path`, for a recording without lines or whose filtered counts
    leave file type 1's range (the filter overshoots a step)."""
    up, down = rate_ratio(rate)
    if (up, down) == (1, 1):
        return channels
    if len(channels) < FEWEST_LINES_TO_RESAMPLE:
        raise RawFileError(f"{path}: no line to resample to {rate} Hz")
    from sigprep_dataset.rate import resample as rate_change

    times = np.arange(len(channels), dtype=np.float64) / SISFALL_RATE
    _, converted = rate_change(times, channels.astype(np.float64), rate, SISFALL_RATE)
    converted = np.rint(converted)
    outside = (converted < COUNT_RANGE[0]) | (converted > COUNT_RANGE[1])
    if outside.any():
        row, channel = np.argwhere(outside)[0]
        raise RawFileError(
            f"{path}: resampled to {rate} Hz, {CHANNELS[channel]} of row {row} is "
            f"{converted[row, channel]:.0f}, beyond the counts file type 1 reads "
            f"({COUNT_RANGE[0]} to {COUNT_RANGE[1]})")
    return converted.astype(np.int64)


def resampled_span(span, rate, rows):
    """An event span in rows at SISFALL_RATE converted to rows at `rate`: the
    new rows whose sample times lie inside the event, or the nearest row
    when the event is shorter than one new row."""
    up, down = rate_ratio(rate)
    first = -(-span[0] * up // down)  # ceil
    last = span[1] * up // down
    if first > last:
        first = last = round(Fraction(span[0] + span[1], 2) * up / down)
    return min(first, rows - 1), min(last, rows - 1)


def recording_text(channels):
    table = np.concatenate([np.arange(len(channels), dtype=np.int64)[:, None], channels],
                           axis=1)
    # One format for the whole table: the lines of str() of every count.
    return ("%d,%d,%d,%d,%d,%d,%d\n" * len(table)) % tuple(table.ravel().tolist())


def span_text(activity, trial, event, rate, spans):
    """The span file of one recording: `spans` as (name, first, last)."""
    return (f"# SisFall_enhanced {activity} trial {trial}, {event} rows at {rate} Hz: "
            f"trial,{'phase' if event == 'phases' else 'activity'},first row,last row\n"
            + "".join(f"{trial},{name},{first},{last}\n" for name, first, last in spans))


def activity_span_text(activity, trial):
    return (f"# SisFall {activity} trial {trial}, an activity without an event: "
            f"the whole recording, for class labels\n"
            f"activity,{activity},0,end\n")


def setting_key(line):
    """The setting a configuration line sets, as sigprep reads it: the first
    token between spaces, in upper case; None for a comment or blank line."""
    if line.startswith("#"):
        return None
    tokens = line.rstrip("\r\n").split(" ")
    key = next((t for t in tokens if t), None)
    return key.upper() if key else None


def update_config(path, owned, comment, program, out, own_comment=None):
    """Writes the configuration file `path` with the lines `owned` ({key:
    line}) under `comment`, or brings those lines of an existing one up to
    date in place: every other line (the window settings) is kept as it is
    with its line ending, each owned line that changes or is added is named
    on `out`, and a first line starting with `own_comment` (an earlier
    import's) becomes the new comment's first line. The new file replaces
    the old one whole."""
    try:
        with open(path, "rb") as f:
            lines = f.read().decode("latin-1").splitlines(keepends=True)
    except FileNotFoundError:
        lines = None
    if lines is None:
        text = comment + "".join(line + "\n" for line in owned.values())
    else:
        kept, seen = [], set()
        for number, line in enumerate(lines, 1):
            key = setting_key(line)
            if own_comment is not None and line.startswith(own_comment):
                line = comment.splitlines(keepends=True)[0]
            elif key in owned:
                seen.add(key)
                ending = line[len(line.rstrip("\r\n")):] or "\n"
                if line.rstrip("\r\n") != owned[key]:
                    print(f"{program}: {path} line {number}: "
                          f"{line.rstrip()!r} replaced by {owned[key]!r}", file=out)
                line = owned[key] + ending
            kept.append(line)
        if kept and not kept[-1].endswith("\n"):
            kept[-1] += "\n"
        for key, line in owned.items():
            if key not in seen:
                print(f"{program}: {path}: {line!r} added", file=out)
                kept.append(line + "\n")
        text = "".join(kept)
    with open(path + ".new", "w", newline="", encoding="latin-1") as f:
        f.write(text)
    os.replace(path + ".new", path)


def write_config(dst, accelerometer, out):
    """Writes DST/sigprep.cnf, or brings the importer's own lines of an
    existing one up to date in place (see update_config)."""
    _, acc_scale = ACCELEROMETERS[accelerometer]
    owned = {"FILE_TYPE": "FILE_TYPE 1",
             "ACC_SCALE_FACTOR": f"ACC_SCALE_FACTOR {acc_scale:g}",
             "GYRO_SCALE_FACTOR": f"GYRO_SCALE_FACTOR {GYRO_SCALE_FACTOR:g}"}
    comment = (f"# SisFall imported by sisfall_import.py: {accelerometer} and ITG3200 counts,\n"
               f"# scaled to g and deg/s from file type 1's divisors.\n")
    update_config(os.path.join(dst, "sigprep.cnf"), owned, comment, "sisfall_import", out,
                  own_comment="# SisFall imported by sisfall_import.py:")


def find_recordings(src):
    """Relative paths of SisFall raw files under `src`, sorted."""
    found = []
    for folder, folders, files in os.walk(src):
        folders.sort()
        for name in sorted(files):
            if RECORDING_NAME.match(name):
                found.append(os.path.relpath(os.path.join(folder, name), src))
    return found


def remove_earlier_output(dst, relative, said, why="refused"):
    """Removes what an earlier import wrote for a recording not imported now,
    so that DST holds only this run's recordings."""
    target = os.path.join(dst, os.path.splitext(relative)[0] + ".csv")
    removed = [p for p in (target, span_path(target)) if os.path.exists(p)]
    for path in removed:
        os.remove(path)
    if removed:
        said.append(f"sisfall_import: removed {' and '.join(removed)}, so that {dst} holds "
                    f"no recording this run {why}")


class Outcome:
    """What the import of one recording did, and what it has to say."""

    __slots__ = ("imported", "refused", "left_out", "span", "span_rows", "activity_span",
                 "adl_span", "subject", "task", "trial",
                 "label_problem", "no_label_file", "said")

    def __init__(self):
        self.imported = self.refused = self.left_out = False
        self.span = self.activity_span = self.label_problem = self.no_label_file = False
        self.adl_span = False  # an activity whose labels hold an event
        self.subject = self.task = self.trial = None
        self.span_rows = None  # rows of the span a build of event labels takes
        self.said = []


def label_check(args, relative, raw, target, outcome):
    """The recording's labels: an int array, None when it has none, or False
    when its label file was refused (and said so)."""
    if args.labels is None:
        return None
    label_file = os.path.join(args.labels, relative)
    if not os.path.isfile(label_file):
        if not os.path.basename(relative).upper().startswith("F"):
            return None  # an ADL: no event to mark
        # A fall whose event is unknown, as with a label file that does not fit.
        outcome.no_label_file = True
        problem = f"{label_file}: no label file for the fall {os.path.join(args.src, relative)}"
    else:
        try:
            labels = read_labels(label_file)
        except (RawFileError, OSError) as error:
            problem = str(error)
        else:
            if len(labels) == len(raw):
                return labels
            problem = (f"{label_file}: {len(labels)} labels for the {len(raw)} lines of "
                       f"{os.path.join(args.src, relative)}")
        outcome.label_problem = True
    if args.keep_unlabelled:
        outcome.said.append(f"sisfall_import: {problem}; no span for {target}")
    elif not os.path.basename(relative).upper().startswith("F"):
        outcome.said.append(
            f"sisfall_import: {problem}; {target} is left out: its label file does not fit it, "
            f"so whether and where it holds an event is unknown (--keep-unlabelled imports it "
            f"without a span)")
    else:
        outcome.said.append(
            f"sisfall_import: {problem}; {target} is left out, as every window of it would be "
            f"labelled 0 (--keep-unlabelled imports it without a span)")
    return False


def import_recording(relative, args):
    """Imports one raw file: an Outcome.  Runs in a worker process: it
    touches the recording's own files only and returns what it has to say."""
    outcome = Outcome()
    try:
        _import(relative, args, outcome)
    except (RawFileError, OSError) as error:
        outcome.said.append(f"sisfall_import: {error}; not imported")
        outcome.imported = outcome.span = outcome.activity_span = False
        outcome.refused = True
        try:
            remove_earlier_output(args.dst, relative, outcome.said)
        except OSError as removal:
            outcome.said.append(f"sisfall_import: {removal}; an earlier import's output is "
                                f"left in {args.dst}")
    return outcome


def _import(relative, args, outcome):
    activity, named, trial = RECORDING_NAME.match(os.path.basename(relative)).groups()
    activity, trial = activity.upper(), int(trial)
    folder = os.path.basename(os.path.dirname(relative))
    outcome.subject = named.upper()
    if SUBJECT_FOLDER.match(folder) and folder.upper() != named.upper():
        # The folder is where SisFall keeps a subject's trials: a name that
        # says another subject is the name's slip.
        outcome.subject = folder.upper()
        outcome.said.append(f"sisfall_import: {os.path.join(args.src, relative)}: named for "
                            f"subject {named.upper()} in the folder of {folder.upper()}: its "
                            f"subject is {folder.upper()} ({IMPORT_TABLE} of {args.dst})")
    outcome.task, outcome.trial = activity, trial
    raw = read_raw(os.path.join(args.src, relative))
    target = os.path.join(args.dst, os.path.splitext(relative)[0] + ".csv")
    labels = label_check(args, relative, raw, target, outcome)
    if labels is False and not args.keep_unlabelled:
        outcome.left_out = True
        remove_earlier_output(args.dst, relative, outcome.said, "left out")
        return
    first, _ = ACCELEROMETERS[args.accelerometer]
    channels = np.concatenate([raw[:, first:first + 3], raw[:, GYRO_COLUMN:GYRO_COLUMN + 3]],
                              axis=1)
    rate = args.rate or SISFALL_RATE
    channels = resample(channels, rate, os.path.join(args.src, relative))
    spans = []
    if labels is not None and labels is not False:
        if args.event == "phases":
            spans = phase_spans(labels)
        else:
            span = event_rows(labels, args.event)
            spans = [(activity, *span)] if span is not None else []
    if spans and activity.startswith("D"):
        outcome.adl_span = True
        if args.adl_spans == "drop":
            spans = []
    if spans:
        if rate != SISFALL_RATE:
            spans = [(name, *resampled_span((a, b), rate, len(channels)))
                     for name, a, b in spans]
        text = span_text(activity, trial, args.event, rate, spans)
        outcome.span = True
        outcome.span_rows = spans[0][2] - spans[0][1] + 1
    elif args.activity_spans and activity.startswith("D"):
        text = activity_span_text(activity, trial)
        outcome.activity_span = True
    else:
        text = None  # and a span file of an earlier import goes: the labels decide anew
    # Recording and span file replaced so that no kill leaves one beside the
    # other of another import (see replace_recording).
    from sigprep_dataset.importer import replace_recording
    replace_recording(target, recording_text(channels), text)
    outcome.imported = True


class Progress:
    """The progress line on standard error, when it is a terminal: the count
    of recordings done, redrawn in place a few times a second."""

    def __init__(self, out, total):
        self.out, self.total = out, total
        try:
            self.shown = out.isatty()
        except (AttributeError, ValueError):
            self.shown = False
        self.width = 0
        self.last = 0.0

    def update(self, done, force=False):
        if not self.shown:
            return
        now = time.monotonic()
        if not force and now - self.last < PROGRESS_INTERVAL:
            return
        self.last = now
        text = f"sisfall_import: {done} of {self.total} recordings"
        self.out.write("\r" + text.ljust(self.width))
        self.out.flush()
        self.width = max(self.width, len(text))

    def clear(self):
        """Before a message: the line is blanked, and drawn again on the
        next update."""
        if self.shown and self.width:
            self.out.write("\r" + " " * self.width + "\r")
            self.out.flush()
            self.width = 0
            self.last = 0.0


def main(argv=None, out=sys.stderr):
    parser = argparse.ArgumentParser(
        description="Import SisFall raw files as file-type-1 recordings with span files.")
    parser.add_argument("src", help="SisFall folder (holding SA01/F01_SA01_R01.txt, ...)")
    parser.add_argument("dst", help="folder to write the recordings and sigprep.cnf to")
    parser.add_argument("--labels", metavar="ENHANCED_DIR",
                        help="SisFall_enhanced folder with the per-sample labels")
    parser.add_argument("--event", choices=sorted(EVENTS), default="fall",
                        help="rows the span covers: labelled 2 (fall, default) or 1 or 2 "
                             "(alert); phases: a FALL span and an ALERT span per run of 1s")
    parser.add_argument("--keep-unlabelled", action="store_true",
                        help="import a recording whose label file does not fit it, "
                             "without a span (default: leave it out)")
    parser.add_argument("--activity-spans", action="store_true",
                        help="write 'activity,<code>,0,end' for every ADL without an event")
    parser.add_argument("--adl-spans", choices=("keep", "drop"), default="keep",
                        help="an ADL whose labels mark an event: keep its span (default) or "
                             "drop it")
    parser.add_argument("--accelerometer", choices=sorted(ACCELEROMETERS), default="adxl345",
                        help="which of the two accelerometers to take (default adxl345)")
    parser.add_argument("--rate", type=int, metavar="HZ",
                        help=f"sample rate to convert to (SisFall is {SISFALL_RATE} Hz)")
    parser.add_argument("--jobs", type=int, metavar="N", default=cores(),
                        help="processes that import recordings (default: one per core)")
    args = parser.parse_args(argv)
    if args.rate is not None and args.rate < 1:
        parser.error(f"--rate must be 1 Hz or more, not {args.rate}")
    if args.jobs < 1:
        parser.error(f"--jobs must be 1 or more, not {args.jobs}")
    if not os.path.isdir(args.src):
        parser.error(f"{args.src} is not a folder")
    if args.labels is not None and not os.path.isdir(args.labels):
        parser.error(f"{args.labels} is not a folder")
    if os.path.abspath(args.src) == os.path.abspath(args.dst):
        parser.error("SRC and DST must differ")
    if os.path.exists(args.dst) and not os.path.isdir(args.dst):
        print(f"sisfall_import: {args.dst} is no folder; give the folder to import into "
              f"(it is made if missing)", file=out)
        return 2

    recordings = find_recordings(args.src)
    if not recordings:
        print(f"sisfall_import: no SisFall recording (<activity>_<subject>_R<trial>.txt) "
              f"in {args.src}", file=out)
        return 1
    from sigprep_dataset.importer import mark_unfinished
    try:
        marker = mark_unfinished(args.dst, "a SisFall import", args.src)
        write_config(args.dst, args.accelerometer, out)
    except OSError as error:
        print(f"sisfall_import: cannot write to {args.dst}: {error}", file=out)
        return 1
    imported = spans = activity_spans = refused = label_problems = left_out = 0
    no_label_files = adl_spans = 0
    table = {}  # recordings.tsv: relative path -> subject, task, trial
    shortest = None  # (rows, recording) of the shortest span
    progress = Progress(out, len(recordings))
    try:
        for done, outcome in enumerate(ordered_map(import_recording, recordings, args, jobs=args.jobs), 1):
            if outcome.said:
                progress.clear()
                for line in outcome.said:
                    print(line, file=out)
            imported += outcome.imported
            spans += outcome.span
            activity_spans += outcome.activity_span
            label_problems += outcome.label_problem
            no_label_files += outcome.no_label_file
            left_out += outcome.left_out
            refused += outcome.refused
            adl_spans += outcome.adl_span
            if outcome.imported:
                table[os.path.splitext(recordings[done - 1])[0].replace(os.sep, "/") + ".csv"] = \
                    f"sisfall:{outcome.subject}\t{outcome.task}\t{outcome.trial}"
            if outcome.span and (shortest is None or outcome.span_rows < shortest[0]):
                shortest = (outcome.span_rows, done - 1)
            progress.update(done, force=done == len(recordings))
    except KeyboardInterrupt:
        progress.clear()
        print(f"sisfall_import: interrupted; {args.dst} holds the recordings imported so far",
              file=out)
        return 130
    progress.clear()
    unmatched = []
    if args.labels is not None:
        taken = {os.path.normcase(r) for r in recordings}
        for relative in find_recordings(args.labels):
            if os.path.normcase(relative) not in taken:
                unmatched.append(relative)
                print(f"sisfall_import: {os.path.join(args.labels, relative)}: a label file "
                      f"without a recording in {args.src}", file=out)
    try:
        from sigprep_dataset.importer import merge_tsv
        merge_tsv(os.path.join(args.dst, IMPORT_TABLE), table)
        os.remove(marker)
    except OSError as error:
        print(f"sisfall_import: cannot write {IMPORT_TABLE} in {args.dst}: {error}", file=out)
        return 1
    rate = args.rate or SISFALL_RATE
    summary = (f"{args.src}: {imported} recordings imported at {rate} Hz "
               f"({args.accelerometer}), {spans} span files written")
    if shortest is not None:
        # A window is labelled 1 only when its last row lies in the span's
        # last rows but YTRAIN_THRESHOLD - 1: at a shift of WINDOW_SHIFT,
        # every span of YTRAIN_THRESHOLD + WINDOW_SHIFT - 1 rows or more
        # gets one.  The shortest span tells the settings that fit.
        summary += (f" (the shortest, {os.path.splitext(recordings[shortest[1]])[0]}, "
                    f"{shortest[0]} row{'' if shortest[0] == 1 else 's'})")
    if adl_spans:
        # Not falls: told apart, so that a count of span files is no count of falls.
        summary += (f", {adl_spans} ADLs with an event in their labels (their spans "
                    + ("kept among those; --adl-spans drop leaves them out)"
                       if args.adl_spans == "keep" else "dropped)"))
    if args.activity_spans:
        summary += f", {activity_spans} activity spans written"
    summary += f", {refused} recordings refused, {label_problems} label files refused"
    if no_label_files:
        summary += f", {no_label_files} falls without a label file"
    if unmatched:
        summary += f", {len(unmatched)} label files without a recording"
    if label_problems or no_label_files:
        summary += (f" (their {left_out} recordings left out)" if not args.keep_unlabelled
                    else " (their recordings imported without a span)")
    print(summary, file=out)
    return 1 if refused or label_problems or no_label_files else 0


if __name__ == "__main__":
    sys.exit(main())
