#!/usr/bin/env python3
"""Draw one recording of a sigprep dataset as the build labelled it.

    plot_recording.py DATASET RECORDING [-o OUT.png] [--file-type 1|2]
                      [--window-size N] [--acc-scale F] [--gyro-scale F]
                      [--recording-file PATH]

DATASET is any name of the dataset (falls.lst); RECORDING picks one of its
index lines by number (0 is the first) or by path, file name or file name
without extension.  The figure shows the six channels over row numbers (rows
counted as the build counts them: data lines only, from 0 for file type 1
and from 1 for file type 2), the event span of the recording's .csi file
shaded, and a strip with every window of the recording drawn at its last row
in the colour of its label (of a class build: of its class, named in a
legend).  A window that ends one row off the span, or a
threshold that labels the wrong windows, shows at a glance.

The file type and the scale factors come from the dataset's description
(<name>.json) for the part the recording belongs to; for a dataset without
one (or a part of unknown settings) give them as the build had them
(--file-type defaults to 1, like the tool).  Options given override the
description.  Each window
is placed by finding its rows in the recording, so label-only builds and
repeat counts are drawn right too.  The recording is read as the build reads
it (a byte-order mark at the start skipped, nan and inf values kept, NaNs
compared as NaNs), so a window that matches no run of rows means the file
type or a scale factor differs from the build's.
"""

import argparse
import os
import re
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402  (after the backend is chosen)
import numpy as np  # noqa: E402

from sigprep_dataset.format import load_description, part_at  # noqa: E402
from sigprep_dataset.loader import load  # noqa: E402
from sigprep_dataset.rules import data_lines, parse_row, read_span_lines, span_path  # noqa: E402

CHANNELS = ("acc x", "acc y", "acc z", "gyro x", "gyro y", "gyro z")


def read_rows(path, file_type, acc_scale=1.0, gyro_scale=1.0):
    """The recording's rows as the build reads them: float32 array (n, 6).

    A byte-order mark at the very start of the file is not part of its first
    line; values written as nan or inf are read as such, as the build writes
    them to xtr."""
    rows = []
    with open(path, "rb") as f:
        for raw in data_lines(f):
            row = parse_row(raw, file_type)
            if row is not None:
                rows.append(row)
    rows = np.array(rows, dtype=np.float32).reshape(-1, 6)
    with np.errstate(invalid="ignore", over="ignore"):
        if acc_scale != 1.0:
            rows[:, :3] *= np.float32(acc_scale)
        if gyro_scale != 1.0:
            rows[:, 3:] *= np.float32(gyro_scale)
    return rows


def read_span(recording, last_row):
    """(first, last) row of the span an event build labels the recording by
    (the first span line of its span file that is no activity span; a last
    row of "end" is ``last_row``, the recording's last row), or None when it
    has none."""
    for span in read_span_lines(span_path(recording)):
        if not span.activity:
            return span.start, last_row if span.end is None else span.end
    return None


def locate_windows(rows, windows):
    """Start row (0-based position in `rows`) of every window, in order.

    Windows are written in recording order, copies next to each other, so each
    is searched from the previous one's start on.  Returns None for a window
    found nowhere.
    """
    # Compared bit for bit, but for NaNs: every NaN is one value here, so
    # that a payload or sign the C library keeps does not hide a window.
    rows, windows = _one_nan(rows), _one_nan(windows)
    size = windows.shape[1]
    starts = {}
    for position in range(len(rows) - size + 1):
        starts.setdefault(rows[position].tobytes(), []).append(position)
    found, previous = [], 0
    for window in windows:
        place = None
        for position in starts.get(window[0].tobytes(), ()):
            if position >= previous and rows[position:position + size].tobytes() == window.tobytes():
                place = position
                break
        if place is None:
            return None
        found.append(place)
        previous = place
    return np.array(found, dtype=np.int64)


def _one_nan(values):
    values = np.asarray(values, dtype=np.float32)
    return np.where(np.isnan(values), np.float32(np.nan), values)


def pick_recording(index, wanted):
    if re.fullmatch(r"\d+", wanted):
        number = int(wanted)
        if number >= len(index):
            raise LookupError(f"the dataset has {len(index)} recordings, no number {number}")
        return index[number]
    for key in (lambda r: r.path,
                lambda r: os.path.basename(r.path),
                lambda r: os.path.splitext(os.path.basename(r.path))[0]):
        hits = [r for r in index if key(r) == wanted]
        if len(hits) == 1:
            return hits[0]
        if len(hits) > 1:
            raise LookupError(f"{wanted} names {len(hits)} recordings; give its number")
    raise LookupError(f"no recording {wanted} in the dataset's index")


def find_file(path, dataset):
    """The recording on disk: as listed, else beside the dataset's folder."""
    if os.path.isfile(path):
        return path
    beside = os.path.join(os.path.dirname(os.path.abspath(dataset)), path)
    if not os.path.isabs(path) and os.path.isfile(beside):
        return beside
    raise LookupError(f"recording {path} not found (give --recording-file)")


def class_strip(strip, last_rows, labels, classes):
    """The window strip of a class build: each window in its class's colour,
    a legend naming the classes; returns the note on the counts."""
    colours = plt.get_cmap("tab10")
    counts = []
    for number, label in enumerate(np.unique(labels)):
        name = classes.get(int(label), "?")
        here = labels == label
        colour = "0.65" if label == 0 else colours(number % 10)
        strip.vlines(last_rows[here], 0, 1, color=colour, linewidth=0.8,
                     label=f"{label} {name}")
        counts.append(f"{name} {np.count_nonzero(here)}")
    strip.legend(loc="upper right", fontsize="x-small", ncol=min(6, len(counts)))
    return "windows by class: " + ", ".join(counts)


def plot(rows, first_row, span, window_size, last_rows, labels, title, out_path, classes=None):
    numbers = np.arange(first_row, first_row + len(rows))
    figure, (acc, gyro, strip) = plt.subplots(
        3, 1, sharex=True, figsize=(11, 6.5),
        gridspec_kw={"height_ratios": [3, 3, 1]}, constrained_layout=True)
    for axis, part, unit in ((acc, slice(0, 3), "g"), (gyro, slice(3, 6), "deg/s")):
        for channel, name in zip(range(6)[part], CHANNELS[part]):
            axis.plot(numbers, rows[:, channel], linewidth=0.9, label=name)
        axis.set_ylabel(unit)
        axis.legend(loc="upper right", fontsize="small", ncol=3)
        axis.grid(True, linewidth=0.3)
    for axis in (acc, gyro, strip):
        if span is not None:
            axis.axvspan(span[0] - 0.5, span[1] + 0.5, color="tab:red", alpha=0.15, linewidth=0)
    if span is not None:
        acc.text(span[0], acc.get_ylim()[1], f" event rows {span[0]}-{span[1]}",
                 va="top", fontsize="small", color="tab:red")

    ones = labels == 1
    if classes is not None:
        note = class_strip(strip, last_rows, labels, classes)
    else:
        strip.vlines(last_rows[~ones], 0, 1, color="0.65", linewidth=0.8)
        strip.vlines(last_rows[ones], 0, 1, color="tab:red", linewidth=0.8)
        note = (f"{np.count_nonzero(~ones)} windows labelled 0 (grey), "
                f"{np.count_nonzero(ones)} labelled 1 (red)")
        if np.count_nonzero(ones):
            note += f", last rows {last_rows[ones].min()}-{last_rows[ones].max()}"
    strip.set_yticks([])
    strip.set_ylim(0, 1)
    strip.set_ylabel("windows\n(last row)", fontsize="small")
    strip.set_xlabel("row")
    copies = len(last_rows) - len(np.unique(last_rows))
    if copies:
        note += f"; {copies} repeated copies"
    strip.set_title(note, fontsize="small", loc="left")
    figure.suptitle(title)
    try:
        figure.savefig(out_path, dpi=110)
    finally:
        plt.close(figure)


def build_settings(args, part):
    """(file type, acc scale, gyro scale): each option given, else the
    recording's part of the description, else the tool's default."""
    known = part is not None and not part.get("unknown")

    def pick(given, key, default):
        if given is not None:
            return given
        # Converted to the default's type: a factor that is not finite is
        # written as the string "inf", "-inf" or "nan".
        return type(default)(part[key]) if known and key in part else default

    return (pick(args.file_type, "file_type", 1), pick(args.acc_scale, "acc_scale_factor", 1.0),
            pick(args.gyro_scale, "gyro_scale_factor", 1.0))


def main(argv=None):
    parser = argparse.ArgumentParser(
        description="Plot one recording of a dataset: channels, event span and window labels.")
    parser.add_argument("dataset", help="any name of the dataset (falls.lst)")
    parser.add_argument("recording", help="index number, path, file name or name without extension")
    parser.add_argument("-o", "--output", help="PNG to write (default: <recording name>.png)")
    parser.add_argument("--file-type", type=int, choices=(1, 2),
                        help="FILE_TYPE of the build (default: the dataset's .json, else 1)")
    parser.add_argument("--window-size", type=int, help="WINDOW_SIZE of the build "
                        "(default: the dataset's .json, else recovered from the file sizes)")
    parser.add_argument("--acc-scale", type=float,
                        help="ACC_SCALE_FACTOR of the build (default: the .json, else 1.0)")
    parser.add_argument("--gyro-scale", type=float,
                        help="GYRO_SCALE_FACTOR of the build (default: the .json, else 1.0)")
    parser.add_argument("--recording-file", help="where the recording is now, when moved since the build")
    args = parser.parse_args(argv)

    try:
        loaded = load(args.dataset, args.window_size)
        X, y, index = loaded
        record = pick_recording(index, args.recording)
        settings = build_settings(args, part_at(
            load_description(args.dataset), record.first_window))
        if settings[0] not in (1, 2):
            raise ValueError(f"{record.path} was built with FILE_TYPE {settings[0]}; this tool "
                             "reads the recordings of FILE_TYPE 1 and 2 only (FILE_TYPE 3's "
                             "columns are found by COLUMNS and the recording's header)")
        path = args.recording_file or find_file(record.path, args.dataset)
        rows = read_rows(path, *settings)
    except (OSError, ValueError, LookupError) as error:
        print(f"plot_recording: {error}", file=sys.stderr)
        return 1
    window_size = X.shape[1]
    part = slice(record.first_window, record.first_window + record.window_count)
    starts = locate_windows(rows, np.asarray(X[part]))
    if starts is None:
        print(f"plot_recording: a window of {record.path} matches no run of its rows; "
              f"check --file-type and the scale factors (used: file type {settings[0]}, "
              f"acc scale {settings[1]:g}, gyro scale {settings[2]:g})", file=sys.stderr)
        return 1
    first_row = 0 if settings[0] == 1 else 1
    last_rows = starts + first_row + window_size - 1
    span = read_span(path, first_row + len(rows) - 1)
    name = os.path.basename(record.path)
    title = (f"{name}: {len(rows)} rows, window_size {window_size}, "
             f"{record.window_count} windows, "
             + (f"span {span[0]}-{span[1]}" if span else "no span file"))
    out_path = args.output or os.path.splitext(name)[0] + ".png"
    try:
        plot(rows, first_row, span, window_size, last_rows, np.asarray(y[part]), title, out_path,
             loaded.classes if loaded.class_labels else None)
    except OSError as error:
        print(f"plot_recording: cannot write {out_path}: {error.strerror or error}",
              file=sys.stderr)
        return 1
    print(out_path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
