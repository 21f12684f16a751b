"""Import a fall dataset, described by a small TOML file, into recordings a
build reads as they are.

    sigprep-dataset import DATASET SOURCE DESTINATION [--rate HZ] [--placement NAME]
        [--activity-spans] [--jobs N] [--channels acc,gyro[,...]] [--classes source|shared]
        [--fall-span whole|peak:SECONDS] [--adl-spans keep|drop]
    sigprep-dataset import --description FILE SOURCE DESTINATION ...

DATASET is one of the descriptions shipped in sigprep_dataset/datasets/
(kfall, sisfall, weda-fall, mobifall, umafall); --description names one of
a user's own.  The description says which files form a recording (one file,
or one file per sensor paired by the rest of the path), the columns and
their units, the clock, how subject, task and trial follow from the path,
and where the fall times come from.  doc/import.md describes every key.

Every recording is written as DESTINATION/<output>.csv in KFall's layout
(file type 2): a header, then "time,row,acc x,y,z,gyro x,y,z[,extra
channels]" per row, rows numbered from 1, acceleration in g and angular
rate in deg/s, all streams on one uniform grid at the output rate (the
module rate does the rate change).  A recording with an event gets a span
file (<output>.csi) whose rows are the output's; DESTINATION/sigprep.cnf
gets FILE_TYPE 2 (its other lines are kept).  Channels other than acc,gyro
(--channels acc for an accelerometer alone, acc,gyro,euler to keep extra
channels) are windowed by FILE_TYPE 3: sigprep.cnf then gets FILE_TYPE 3
and COLUMNS naming the header's channel columns, and the span files count
rows from 0, the first row after the header, as FILE_TYPE 3 does; DESTINATION/classes.tsv the
class names used with their descriptions; DESTINATION/recordings.tsv the
subject (qualified by the dataset: weda-fall:U01), task and trial of every
recording, which the splits read; and
DESTINATION/import-report.json what was read, imported and left out, with
the checks of every recording.  The summary goes to standard error.

A kill at any moment leaves no recording beside a span file of another
import: while the import runs DESTINATION/.sigprep-import-unfinished
exists, and each recording is replaced in the order old recording removed,
span file renamed into place (or the old one removed), new recording
renamed into place.  Exit status: 0 when every recording was imported, 1
when one was left out or refused, 2 on misuse.
"""

import argparse
import csv
import glob
import json
import math
import os
import re
import sys
import time
import tomllib

import numpy as np

from sigprep_dataset.format import write_beside
from sigprep_dataset.jobs import cores, ordered_map
from sigprep_dataset.rate import Resampler
from sigprep_dataset.recording_names import IMPORT_TABLE
from sigprep_dataset.report import say

IMPORT_USAGE = ("usage: sigprep-dataset import {DATASET | --description FILE} SOURCE DESTINATION "
                "[--rate HZ] [--placement NAME] [--activity-spans] [--channels LIST] "
                "[--classes source|shared] [--fall-span whole|peak:SECONDS] [--event-end source|impact] "
                "[--adl-spans keep|drop] "
                "[--jobs N]")
DATASETS_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "datasets")
UNFINISHED = ".sigprep-import-unfinished"
REPORT = "import-report.json"
G = 9.80665  # m/s^2 per g
TIME_UNITS = {"s": 1.0, "ms": 1e-3, "us": 1e-6, "ns": 1e-9}
# Unit of a channel kind -> factor to g (acceleration), deg/s (angular rate) or deg.
UNIT_FACTORS = {"g": 1.0, "m/s2": 1.0 / G, "m/s^2": 1.0 / G, "deg/s": 1.0,
                "rad/s": 180.0 / math.pi, "deg": 1.0, "rad": 180.0 / math.pi}
CHANNEL_NAMES = {"acc": ("AccX", "AccY", "AccZ"), "gyro": ("GyrX", "GyrY", "GyrZ"),
                 "euler": ("EulerX", "EulerY", "EulerZ"), "acc2": ("Acc2X", "Acc2Y", "Acc2Z")}
DEFAULT_CHANNELS = ("acc", "gyro")
# Checks of the report.
REST_SECONDS = 1.0       # a still stretch: this long ...
REST_SPREAD = 0.02       # ... with |a| varying by less than this (g, standard deviation)
REST_TOLERANCE = 0.05    # |a| at rest is 1 g within 5 %
GAP_STEPS = 4.0          # a step of more than 4 mean steps is a gap
SPIKE_SECONDS = 0.5      # start-up: the first half second
SPIKE_FACTOR = 8.0       # a start-up value beyond 8 times the rest's 99th percentile of |x - median|
BURST_RESIDUAL = 0.25    # s: arrival times further from the fitted clock are told


class ImportError_(Exception):
    """A recording or description that cannot be imported; the message says why."""


# --- Descriptions ------------------------------------------------------------

def shipped_descriptions():
    return sorted(os.path.splitext(n)[0] for n in os.listdir(DATASETS_DIR) if n.endswith(".toml"))


def load_description(name=None, path=None):
    """A description as a dict, from the package (by name) or a file."""
    if path is None:
        path = os.path.join(DATASETS_DIR, f"{name}.toml")
        if not os.path.isfile(path):
            raise ImportError_(f"no description of a dataset {name!r}; shipped: "
                               f"{', '.join(shipped_descriptions())} (or --description FILE)")
    try:
        with open(path, "rb") as f:
            d = tomllib.load(f)
    except (OSError, tomllib.TOMLDecodeError) as error:
        raise ImportError_(f"{path}: {error}") from None
    for key in ("name", "recordings", "streams", "units"):
        if key not in d:
            raise ImportError_(f"{path}: the description has no {key!r}")
    d.setdefault("format", {})
    d.setdefault("labels", {"source": "none"})
    d["_path"] = path
    try:
        d["_pattern"] = re.compile(d["recordings"]["pattern"])
    except (KeyError, re.error) as error:
        raise ImportError_(f"{path}: recordings.pattern: {error}") from None
    for stream in d["streams"]:
        for kind in stream.get("channels", {}):
            unit_factor(d["units"].get(kind), kind, path)
    return d


def unit_factor(unit, kind, where="description"):
    """Factor from a declared unit to g, deg/s or deg; 'counts:N' is N counts per unit."""
    if unit is None:
        raise ImportError_(f"{where}: no unit for the channels {kind!r}")
    if unit in UNIT_FACTORS:
        return UNIT_FACTORS[unit]
    match = re.fullmatch(r"counts:([0-9.]+)", unit)
    if match and float(match.group(1)) > 0:
        return 1.0 / float(match.group(1))
    raise ImportError_(f"{where}: unit {unit!r} of {kind!r} is none of "
                       f"{', '.join(UNIT_FACTORS)} or counts:N")


# --- Finding recordings -------------------------------------------------------

def find_recordings(d, source):
    """The recordings under `source`: [{"groups": dict, "files": {stream name:
    relative path}}], sorted by their groups; a second file for a recording's
    stream comes last, marked "clash" with the first.  Files the pattern does
    not take are not counted."""
    pattern = d["_pattern"]
    found = {}
    extra = []
    for folder, folders, files in os.walk(source):
        folders.sort()
        for name in sorted(files):
            relative = os.path.relpath(os.path.join(folder, name), source).replace(os.sep, "/")
            match = pattern.match(relative)
            if not match:
                continue
            groups = {k: v for k, v in match.groupdict().items() if v is not None}
            stream = groups.pop("stream", None)
            key = tuple(sorted(groups.items()))
            entry = found.setdefault(key, {"groups": groups, "files": {}})
            if stream in entry["files"]:
                # Another file for the same recording and stream (the pattern
                # leaves out what tells them apart): left out, and said.
                extra.append({"groups": groups, "files": {stream: relative},
                              "clash": entry["files"][stream]})
                continue
            entry["files"][stream] = relative
    return [found[k] for k in sorted(found)] + extra


def fill(template, groups):
    try:
        return template.format(**groups)
    except (KeyError, IndexError) as error:
        raise ImportError_(f"the template {template!r} names {error}, which the "
                           f"recordings pattern does not give") from None


# --- Reading ------------------------------------------------------------------

def read_table(path, fmt, name=None):
    """The data of one delimited text file: (header names or None, float64 array
    (rows, fields), header text lines).  Messages name the file `name`
    (default: its path)."""
    name = name or path
    with open(path, "rb") as f:
        text = f.read().decode("utf-8-sig", errors="replace")
    lines = text.splitlines()
    head = []
    start = 0
    after = fmt.get("data_after")
    if after is not None:
        for i, line in enumerate(lines):
            if line.strip() == after:
                head, start = lines[:i], i + 1
                break
        else:
            raise ImportError_(f"{name}: no line {after!r} before the data")
    comment = fmt.get("comment")
    delimiter = fmt.get("delimiter", ",")
    strip = fmt.get("strip", "")
    names = None
    data = []
    for line in lines[start:]:
        s = line.strip()
        if not s:
            continue
        if comment and s.startswith(comment):
            head.append(s)
            continue
        if fmt.get("header") and names is None:
            names = [n.strip() for n in s.split(delimiter)]
            continue
        data.append(s.rstrip(strip).rstrip(delimiter) if strip else s.rstrip(delimiter))
    if not data:
        return names, np.empty((0, 0)), head
    fields = data[0].count(delimiter) + 1
    values = np.fromstring(delimiter.join(data), dtype=np.float64, sep=delimiter) \
        if all(line.count(delimiter) + 1 == fields for line in data) else None
    if values is None or values.size != fields * len(data):
        for number, line in enumerate(data, 1):
            parts = line.split(delimiter)
            if len(parts) != fields:
                raise ImportError_(f"{name}: data line {number} has {len(parts)} fields, "
                                   f"the first has {fields}: {line[:80]!r}")
            for part in parts:
                try:
                    float(part)
                except ValueError:
                    raise ImportError_(f"{name}: data line {number}: {part.strip()[:24]!r} "
                                       f"is not a number") from None
        raise ImportError_(f"{name}: the data could not be read as numbers")
    return names, values.reshape(len(data), fields), head


def column(ref, names, path):
    if isinstance(ref, int):
        return ref
    if names is None or ref not in names:
        raise ImportError_(f"{path}: no column {ref!r} in the header")
    return names.index(ref)


def retime_bursts(arrival):
    """Sample instants of samples delivered in bursts: evenly spaced, on the
    straight line that fits the arrival times best (least squares against the
    sample number).  Returns (instants, largest |arrival - line|)."""
    n = len(arrival)
    if n < 2:
        return arrival.copy(), 0.0
    i = np.arange(n, dtype=np.float64)
    slope, intercept = np.polyfit(i, arrival, 1)
    line = intercept + slope * i
    return line, float(np.max(np.abs(arrival - line)))


def placement_device(head, fmt, placement, path):
    table = fmt.get("placements")
    if table is None:
        return None
    found = {}
    rx = re.compile(table)
    for line in head:
        m = rx.match(line)
        if m:
            found[m.group("placement").upper()] = int(m.group("id"))
    if placement.upper() not in found:
        raise ImportError_(f"{path}: no sensor at the placement {placement!r} "
                           f"(the file has {', '.join(sorted(found)) or 'none'})")
    return found[placement.upper()]


def read_streams(d, source, entry, placement, wanted=None):
    """The streams of one recording: list of dicts with times (s), values
    (converted), channel kinds and raw figures."""
    fmt = d["format"]
    streams = []
    cache = {}
    for spec in d["streams"]:
        if wanted is not None and not set(spec["channels"]) & set(wanted):
            continue  # a sensor not imported need not be there (an accelerometer alone)
        name = spec.get("name")
        relative = entry["files"].get(name)
        if relative is None:
            have = ", ".join(sorted(str(k) for k in entry["files"]))
            raise ImportError_(f"no {name} file beside {have} for this recording",)
        path = os.path.join(source, relative)
        if path not in cache:
            cache[path] = read_table(path, fmt, relative)
        names, table, head = cache[path]
        if table.size == 0:
            raise ImportError_(f"{relative}: no data rows")
        rows = np.ones(len(table), dtype=bool)
        select = spec.get("select")
        if select is not None:
            rows &= table[:, select["column"]] == select["value"]
        if "device" in spec:
            device = placement_device(head, fmt, placement, relative)
            rows &= table[:, spec["device"]] == device
        part = table[rows]
        if len(part) == 0:
            raise ImportError_(f"{relative}: no {'+'.join(spec['channels'])} rows at the placement "
                               f"{placement}"
                               + ("; choose a placement with a gyroscope (--placement), or "
                                  "import the accelerometer alone (--channels acc)"
                                  if "gyro" in spec["channels"] else ""))
        clock = spec.get("clock", "times")
        info = {"file": relative, "rows": int(len(part))}
        if clock == "rows":
            times = np.arange(len(part), dtype=np.float64) / float(spec["rate"])
        else:
            times = part[:, column(spec["time"], names, relative)] * TIME_UNITS[spec.get("time_unit", "s")]
            steps = np.diff(times)
            info["duplicate_times"] = int(np.sum(steps == 0))
            info["backward_steps"] = int(np.sum(steps < 0))
            if clock == "bursts":
                info["median_arrival_step"] = float(np.median(steps)) if len(steps) else None
                times, residual = retime_bursts(times)
                info["largest_arrival_offset"] = round(residual, 4)
            times = times - 0.0
        kinds = {}
        for kind, refs in spec["channels"].items():
            cols = [column(r, names, relative) for r in refs]
            kinds[kind] = part[:, cols] * unit_factor(d["units"].get(kind), kind, d["_path"])
        duration = times[-1] - times[0] if len(times) > 1 else 0.0
        info["rate"] = round((len(times) - 1) / duration, 3) if duration > 0 else None
        steps = np.diff(times)
        positive = steps[steps > 0]
        if len(positive) and info["rate"]:
            gap = steps > GAP_STEPS / info["rate"]
            info["gaps"] = int(gap.sum())
            info["largest_step"] = round(float(steps.max()), 4)
        streams.append({"times": times, "kinds": kinds, "info": info,
                        "name": name or "+".join(spec["channels"])})
    return streams


def startup_spikes(stream, kinds):
    """Samples of the first half second far outside what the rest of the
    stream does: (count, largest |x - median| over the rest's scale)."""
    t = stream["times"]
    early = t < t[0] + SPIKE_SECONDS
    if early.sum() == 0 or (~early).sum() < 10:
        return 0
    count = 0
    for kind in kinds:
        x = stream["kinds"][kind]
        med = np.median(x[~early], axis=0)
        spread = np.percentile(np.abs(x[~early] - med), 99, axis=0) + 1e-9
        count += int(np.any(np.abs(x[early] - med) > SPIKE_FACTOR * spread, axis=1).sum())
    return count


def rest_magnitude(acc, rate):
    """Median |a| over the still stretches (1 s windows whose |a| barely
    varies), or None without one."""
    n = int(round(REST_SECONDS * rate))
    if n < 2 or len(acc) < n:
        return None
    mag = np.sqrt((acc ** 2).sum(axis=1))
    windows = np.lib.stride_tricks.sliding_window_view(mag, n)[::max(1, n // 2)]
    still = windows.std(axis=1) < REST_SPREAD
    if not still.any():
        return None
    return float(np.median(windows[still]))


# --- Labels -------------------------------------------------------------------

def _kfall_sheet(sheet):
    """The events of one KFall label sheet: ({(subject, task id, trial):
    (onset, impact, where)}, [problems])."""
    from sigprep_dataset.kfall_labels import (SHEET_NAME, SheetError, blank, read_sheet,
                                              task_id_of, whole_number)
    rows, problems = {}, []
    name = os.path.basename(sheet)
    m = SHEET_NAME.match(name)
    if not m:
        return rows, problems
    subject = int(m.group(1))
    task_id = None
    try:
        for row, cell in read_sheet(sheet):
            try:
                if not blank(cell["task"]):
                    task_id = None
                    task_id = task_id_of(str(cell["task"]).strip())
                trial, onset, impact = (whole_number(cell[k]) for k in ("trial", "onset", "impact"))
                if trial is None and onset is None and impact is None:
                    continue
                if task_id is None or None in (trial, onset, impact) or not 1 <= onset <= impact:
                    raise ValueError("no usable task, trial, onset and impact")
            except ValueError as error:
                problems.append(f"{name} row {row}: {error}")
                continue
            rows[(subject, task_id, trial)] = (onset, impact, f"{name} row {row}")
    except SheetError as error:
        problems.append(str(error))
    return rows, problems


class Labels:
    """Where the events of a dataset come from, read once per import."""

    def __init__(self, d, source, args):
        self.d = d
        self.spec = d["labels"]
        self.source = source
        self.kind = self.spec.get("source", "none")
        self.falls = re.compile(self.spec.get("falls", "^$"))
        self.sheet = {}
        self.seconds = {}
        self.problems = []  # label data that cannot be used, said once
        self.used_files = set()  # per-sample label files that belong to a recording
        if self.kind == "kfall-sheets":
            self._read_kfall(os.path.join(source, self.spec.get("sheets", "label_data")),
                             args.jobs)
        elif self.kind == "seconds-file":
            self._read_seconds(os.path.join(source, self.spec["file"]))

    def _read_kfall(self, folder, jobs=1):
        sheets = sorted(glob.glob(os.path.join(folder, "*_label.xlsx")))
        for rows, problems in ordered_map(_kfall_sheet, sheets, jobs=jobs, most_per_task=1):
            self.sheet.update(rows)
            self.problems += problems

    def _read_seconds(self, path):
        try:
            with open(path, encoding="utf-8-sig", newline="") as f:
                for number, row in enumerate(csv.reader(f), 1):
                    if number == 1 or not row:
                        continue
                    try:
                        self.seconds[row[0].strip()] = (float(row[1]), float(row[2]))
                    except (ValueError, IndexError):
                        self.problems.append(f"{path} line {number}: no start and end seconds")
        except OSError as error:
            self.problems.append(f"{path}: {error}")

    def is_fall(self, task):
        return bool(self.falls.search(task))

    def events(self, groups, task, streams):
        """The events of a recording in the source's seconds, as (first, last)
        times; [] for none; None for whole-trial; raises ImportError_ for a fall
        whose events cannot be had."""
        fall = self.is_fall(task)
        if self.kind == "whole-trial":
            return None if fall else []
        if self.kind == "kfall-sheets":
            key = (int(groups["subject"]), int(groups["task"]), int(groups["trial"]))
            if key not in self.sheet:
                if fall:
                    raise ImportError_("the fall has no row in the label sheets")
                return []
            onset, impact, where = self.sheet[key]
            t = streams[0]["times"]
            if impact > len(t):
                raise ImportError_(f"{where}: impact frame {impact} lies after the last row "
                                   f"({len(t)})")
            return [(t[onset - 1], t[impact - 1])]
        if self.kind == "seconds-file":
            key = fill(self.spec["key"], groups)
            if key not in self.seconds:
                if fall:
                    raise ImportError_(f"the fall has no line {key} in {self.spec['file']}")
                return []
            start, end = self.seconds[key]
            return [(start, end)]
        if self.kind == "per-sample":
            return self._per_sample(groups, task, streams, fall)
        return []

    def _per_sample(self, groups, task, streams, fall):
        from sigprep_dataset.sisfall_import import RawFileError, read_labels
        relative = groups["_relative"]
        pattern, replacement = self.spec["path"]
        label_file = os.path.join(self.source, re.sub(pattern, replacement, relative))
        if not os.path.isfile(label_file):
            if fall:
                raise ImportError_(f"no label file {label_file} for the fall")
            return []
        try:
            labels = read_labels(label_file)
        except (RawFileError, OSError) as error:
            raise ImportError_(f"label file refused: {error}") from None
        t = streams[0]["times"]
        if len(labels) != len(t):
            raise ImportError_(f"label file refused: {label_file} holds {len(labels)} labels "
                               f"for the {len(t)} rows of the recording")
        rows = np.flatnonzero(np.isin(labels, self.spec.get("values", [1])))
        if rows.size == 0:
            return []
        return [(t[rows[0]], t[rows[-1]])]

    def unused_label_files(self):
        """Per-sample label files that no recording of this import took."""
        if self.kind != "per-sample":
            return []
        pattern, replacement = self.spec["path"]
        folder = os.path.join(self.source, replacement.split("/")[0])
        unused = []
        for path in sorted(glob.glob(os.path.join(folder, "**", "*"), recursive=True)):
            if os.path.isfile(path) and os.path.abspath(path) not in self.used_files:
                unused.append(os.path.relpath(path, self.source))
        return unused


def rows_of_span(first, last, start, rate, rows):
    """0-based output rows whose grid times lie in [first, last] seconds; the
    nearest row when the event is shorter than one row."""
    eps = 1e-6
    a = math.ceil((first - start) * rate - eps)
    b = math.floor((last - start) * rate + eps)
    if a > b:
        a = b = int(round(((first + last) / 2 - start) * rate))
    a, b = max(a, 0), min(b, rows - 1)
    if a > b:
        return None
    return a, b


# --- Vocabulary ---------------------------------------------------------------

def read_vocabulary():
    """({(dataset, code): shared class}, {shared class: description},
    {(dataset, code): code description})."""
    mapping, descriptions, code_text = {}, {}, {}
    path = os.path.join(DATASETS_DIR, "classes.tsv")
    if os.path.isfile(path):
        with open(path, encoding="utf-8") as f:
            for line in f:
                if line.strip() and not line.startswith("#"):
                    name, text = line.rstrip("\n").split("\t", 1)
                    descriptions[name] = text
    path = os.path.join(DATASETS_DIR, "vocabulary.tsv")
    if os.path.isfile(path):
        with open(path, encoding="utf-8") as f:
            for line in f:
                if line.strip() and not line.startswith("#"):
                    dataset, code, shared, text = line.rstrip("\n").split("\t", 3)
                    mapping[(dataset, code)] = shared
                    code_text[(dataset, code)] = text
    return mapping, descriptions, code_text


# --- One recording ------------------------------------------------------------

def fmt_row(values):
    return ",".join(repr(v) for v in values)


def render_recording(times, data, names):
    n = len(times)
    header = "TimeStamp(s),FrameCounter," + ",".join(names) + "\n"
    table = np.column_stack([times, data])
    width = table.shape[1]
    line = "%r,%d," + ",".join(["%r"] * (width - 1)) + "\n"
    flat = []
    for k, row in enumerate(table.tolist()):
        flat.append(row[0])
        flat.append(k + 1)
        flat.extend(row[1:])
    return header + (line * n) % tuple(flat)


def replace_recording(target, text, span_text):
    """Writes a recording and its span file so that no kill leaves one beside
    the other of another import: both are written under temporary names, the
    old recording goes first, then the span file takes its place (or the old
    one goes), and the recording is renamed in last."""
    span = os.path.splitext(target)[0] + ".csi"
    os.makedirs(os.path.dirname(target) or ".", exist_ok=True)
    tmp_rec, tmp_span = target + ".importing", span + ".importing"
    with open(tmp_rec, "w", newline="\n") as f:
        f.write(text)
    if span_text is not None:
        with open(tmp_span, "w", newline="\n") as f:
            f.write(span_text)
    if os.path.exists(target):
        os.remove(target)
    if span_text is not None:
        os.replace(tmp_span, span)
    elif os.path.exists(span):
        os.remove(span)
    os.replace(tmp_rec, target)


def remove_recording(target):
    span = os.path.splitext(target)[0] + ".csi"
    removed = []
    for path in (target, span):  # the recording first: a span alone is never read
        if os.path.exists(path):
            os.remove(path)
            removed.append(path)
    return removed


def import_one(entry, job):
    """Imports one recording; returns its report entry (a dict)."""
    d, args = job["d"], job["args"]
    groups = dict(entry["groups"])
    first_file = sorted(entry["files"].values())[0]
    groups["_relative"] = first_file
    rec = {"source": sorted(entry["files"].values())}
    target = None
    try:
        if "clash" in entry:
            raise ImportError_(f"it is the same recording as {entry['clash']} by the "
                               f"description's recordings.pattern, or has its output name; "
                               f"{entry['clash']} is imported instead: the pattern and "
                               f"recordings.output must tell them apart")
        spec = d["recordings"]
        output = fill(spec["output"], groups)
        rec["recording"] = output + ".csv"
        target = os.path.join(args.destination, output + ".csv")
        subject = fill(spec.get("subject", "{subject}"), groups)
        rec["subject"] = f"{d['name']}:{subject}"
        if "name_subject" in spec:
            named = fill(spec["name_subject"], groups)
            if named != subject:
                rec["subject_note"] = (f"the file name says subject {named}, its folder "
                                       f"{subject}: taken from the folder")
        # A pattern without a task or a trial: one task, one trial.
        groups.setdefault("task", "recording")
        groups.setdefault("trial", "1")
        task = fill(spec.get("task", "{task}"), groups)
        trial = fill(spec.get("trial", "{trial}"), groups)
        trial = str(int(trial)) if trial.isdigit() else trial  # 01 and 1 are one trial
        rec["task"], rec["trial"] = task, trial
        labels = job["labels"]
        fall = labels.is_fall(task)
        rec["fall"] = fall
        streams = read_streams(d, args.source, entry, args.placement, args.channels)
        events = labels.events(groups, task, streams)
        result = convert(d, streams, args, rec)
        times, data, names, start = result
        rate = args.rate
        rows = len(times)
        if rows == 0:
            raise ImportError_("no rows on the output grid")
        code_class = job["classes"].get((d["name"], task), None)
        name = code_class if args.classes == "shared" and code_class else task
        if args.classes == "shared" and not code_class:
            name = "fall" if fall else "activity"
            rec["class_note"] = f"{task} is not in the vocabulary: {name}"
        rec["class"] = name
        spans = []
        if events is None:  # a fall without a time: the whole trial, or an estimate
            if args.fall_span == "whole":
                spans = [(0, rows - 1)]
                rec["span_kind"] = "whole trial"
            else:
                acc = data[:, :3]
                peak = int(np.argmax(np.sqrt((acc ** 2).sum(axis=1))))
                half = int(round(args.fall_span_seconds * rate))
                spans = [(max(0, peak - half), min(rows - 1, peak + half))]
                rec["span_kind"] = f"estimate: {args.fall_span_seconds:g} s each side of the |a| peak"
        else:
            for first, last in events:
                r = rows_of_span(first, last, start, rate, rows)
                if r is not None:
                    spans.append(r)
            if events and not spans:
                raise ImportError_("the event lies outside the recording's rows")
        if spans and fall and args.event_end == "impact":
            # One meaning across datasets: the event ends at the impact, the
            # largest |a| of the dataset's own span.
            mag = np.sqrt((data[:, :3] ** 2).sum(axis=1))
            spans = [(a, a + int(np.argmax(mag[a:b + 1]))) for a, b in spans]
            rec["span_kind"] = rec.get("span_kind", "the dataset's") + "; ends at the impact"
        if spans and not fall:
            rec["adl_with_span"] = True
            if args.adl_spans == "drop":
                spans = []
                rec["note"] = "an activity (not a fall) with a fall span: span dropped"
        span_text = None
        # Row numbers as the build reads the recording: from 1 under FILE_TYPE
        # 2 (KFall's frames), from 0 under FILE_TYPE 3.
        first_row = first_row_number(args.channels)
        if spans:
            rec["span_rows"] = [[a + first_row, b + first_row] for a, b in spans]
            meaning = d["labels"].get("event", "event")
            if "span_kind" in rec and not rec["span_kind"].startswith("whole"):
                meaning = rec["span_kind"]  # an estimate, or cut at the impact: say which
            span_text = (f"# {d['name']} {output}, {name}: {meaning}; "
                         f"rows at {rate:g} Hz{ROWS_FROM_0 if first_row == 0 else ''}: "
                         f"trial,class,first row,last row\n"
                         + "".join(f"{trial},{name},{a + first_row},{b + first_row}\n"
                                   for a, b in spans))
        elif args.activity_spans and not fall:
            span_text = (f"# {d['name']} {output}, activity {task}: the whole recording, for "
                         f"class labels; rows at {rate:g} Hz"
                         f"{ROWS_FROM_0 if first_row == 0 else ''}\n"
                         f"activity,{name},{first_row},end\n")
            rec["activity_span"] = True
        replace_recording(target, render_recording(times, data, names), span_text)
        rec["rows"] = rows
        rec["status"] = "imported"
    except (ImportError_, OSError, ValueError) as error:
        rec["status"] = "left out"
        rec["reason"] = str(error)
        if target is not None:
            try:
                rec["removed"] = remove_recording(target)
            except OSError:
                pass
    return rec


def convert(d, streams, args, rec):
    """All streams on one grid at args.rate: (times from row 1, values,
    channel names, grid start in the source's seconds)."""
    wanted = args.channels
    by_kind = {}
    for s in streams:
        for kind in s["kinds"]:
            by_kind[kind] = s
    for kind in wanted:
        if kind not in by_kind:
            raise ImportError_(
                f"no {kind} channels in this dataset"
                + (f" at the placement {args.placement}" if args.placement else "")
                + ("; import a placement or files with a gyroscope, or the accelerometer "
                   "alone (--channels acc)" if kind == "gyro" else ""))
    start = max(s["times"][0] for s in streams)
    end = min(s["times"][-1] for s in streams)
    if end <= start:
        raise ImportError_("the streams do not overlap in time")
    rate = args.rate
    outputs = {}
    rec["grid_start"] = round(float(start), 6)  # row 1's time in the source's seconds
    rec["streams"] = []
    for s in streams:
        kinds = [k for k in s["kinds"] if k in wanted]
        if not kinds:
            continue
        values = np.column_stack([s["kinds"][k] for k in kinds])
        info = dict(s["info"])
        info["startup_spikes"] = startup_spikes(s, kinds)
        r = Resampler(rate, values.shape[1], info.get("rate"), start)
        keep = s["times"] <= end + 1e-9
        t1, x1 = r.push(s["times"][keep], values[keep])
        t2, x2 = r.flush()
        info["dropped"] = r.dropped
        info["filter_factor"] = r.factor
        rec["streams"].append({"stream": s["name"], **info})
        x = np.concatenate([x1, x2])
        for i, k in enumerate(kinds):
            outputs[k] = x[:, 3 * i:3 * i + 3]
    rows = min(len(v) for v in outputs.values())
    data = np.column_stack([outputs[k][:rows] for k in wanted])
    names = [n for k in wanted for n in CHANNEL_NAMES.get(k, (f"{k}X", f"{k}Y", f"{k}Z"))]
    times = (np.arange(rows, dtype=np.float64) + 1) / rate
    rest = rest_magnitude(data[:, :3], rate)
    rec["rest_g"] = None if rest is None else round(rest, 4)
    rec["rest_ok"] = None if rest is None else abs(rest - 1.0) <= REST_TOLERANCE
    return times, data, names, start


# --- Configuration and destination files ---------------------------------------

OWNED = {"FILE_TYPE": "FILE_TYPE 2"}
ROWS_FROM_0 = ", counted from 0 (the first row after the header)"


def earlier_imports(report, dataset):
    """The reports of other datasets imported into the same destination
    before (their recordings stay beside this import's, and an export needs
    to know how each was imported); a dataset imported again replaces its
    own."""
    try:
        with open(report, encoding="utf-8") as f:
            old = json.load(f)
    except (OSError, ValueError):
        return []
    if not isinstance(old, dict):
        return []
    kept = [o for o in old.get("other_imports", []) if isinstance(o, dict)]
    old.pop("other_imports", None)
    if old.get("dataset") is not None:
        kept.append(old)
    return [o for o in kept if o.get("dataset") != dataset]


def mark_unfinished(destination, what, source):
    """Creates DESTINATION (if need be) and its unfinished-import marker,
    which stays until the import is complete, so that a build of the folder
    is warned that its recordings may be of two imports; returns the
    marker's path.  Raises OSError."""
    marker = os.path.join(destination, UNFINISHED)
    os.makedirs(destination, exist_ok=True)
    with open(marker, "w") as f:
        f.write(f"{what} from {os.path.abspath(source)} is running or was stopped; the "
                f"recordings here may be of two imports\n")
    return marker


def first_row_number(channels):
    """The number of a recording's first row as the build reads the import:
    1 under FILE_TYPE 2 (acc,gyro), 0 under FILE_TYPE 3 (any other channels)."""
    return 1 if tuple(channels) == DEFAULT_CHANNELS else 0


def owned_settings(channels):
    """The sigprep.cnf lines an import of ``channels`` sets: FILE_TYPE 2 for
    acc,gyro (the build reads fields 2-7); FILE_TYPE 3 for any other choice,
    with COLUMNS naming the written header's channels in g and deg/s, so that
    a build windows all of them."""
    if tuple(channels) == DEFAULT_CHANNELS:
        return OWNED
    names = [n for k in channels for n in CHANNEL_NAMES.get(k, (f"{k}X", f"{k}Y", f"{k}Z"))]
    return {"FILE_TYPE": "FILE_TYPE 3", "COLUMNS": "COLUMNS " + ",".join(names),
            "ACC_UNIT": "ACC_UNIT g", "GYRO_UNIT": "GYRO_UNIT deg/s"}


def config_conflict(dst, channels):
    """A sentence when DESTINATION already holds an import whose recordings
    a build reads under other settings than this one's (FILE_TYPE or COLUMNS:
    other channels, span rows counted from another first row); None when
    there is none."""
    from sigprep_dataset.sisfall_import import setting_key
    if not os.path.exists(os.path.join(dst, "recordings.tsv")):
        return None
    try:
        with open(os.path.join(dst, "sigprep.cnf"), "rb") as f:
            lines = f.read().decode("latin-1").splitlines()
    except FileNotFoundError:
        return None
    have = {}
    for line in lines:
        key = setting_key(line)
        if key in ("FILE_TYPE", "COLUMNS"):
            have[key] = line.strip()
    wanted = owned_settings(channels)
    # COLUMNS is read under FILE_TYPE 3 alone.
    if wanted["FILE_TYPE"] == "FILE_TYPE 2" and have.get("FILE_TYPE") != "FILE_TYPE 3":
        return None
    if all(have.get(k) == wanted.get(k) for k in ("FILE_TYPE", "COLUMNS")):
        return None
    keys = ("FILE_TYPE", "COLUMNS")
    said = "; ".join(have[k] for k in keys if k in have) or "no FILE_TYPE"
    needs = "; ".join(wanted[k] for k in keys if k in wanted)
    return (f"{dst} holds recordings of an import read under {said}, and --channels "
            f"{','.join(channels)} needs {needs}: one build reads every recording of a folder "
            f"alike, so import these channels into another folder")


def write_config(dst, out, channels=DEFAULT_CHANNELS):
    """DESTINATION/sigprep.cnf with the settings that read the import
    (owned_settings); an existing one keeps every other line (the window
    settings) and is told of each line that changes."""
    from sigprep_dataset.sisfall_import import update_config
    if tuple(channels) == DEFAULT_CHANNELS:
        comment = "# Imported by sigprep-dataset import: KFall's layout, g and deg/s.\n"
    else:
        comment = ("# Imported by sigprep-dataset import: KFall's layout, g and deg/s, the "
                   "channels COLUMNS names; span rows count from 0.\n")
    update_config(os.path.join(dst, "sigprep.cnf"), owned_settings(channels), comment,
                  "import", out)


def merge_tsv(path, rows):
    """Adds rows (key, value) to a two-column TSV keyed by its first column,
    keeping the lines of keys not given (another dataset's import)."""
    existing = {}
    if os.path.isfile(path):
        with open(path, encoding="utf-8") as f:
            for line in f:
                if "\t" in line:
                    k, v = line.rstrip("\n").split("\t", 1)
                    existing[k] = v
    existing.update(rows)
    write_beside(path, "".join(f"{k}\t{v}\n" for k, v in sorted(existing.items())))


# --- The command ----------------------------------------------------------------

def parser():
    p = argparse.ArgumentParser(
        prog="sigprep-dataset import",
        description="Import a fall dataset into recordings in KFall's layout (g, deg/s) "
                    "with span files, sigprep.cnf and an import report.")
    p.add_argument("dataset", nargs="?", help=f"one of {', '.join(shipped_descriptions())}")
    p.add_argument("source", help="the dataset's folder as published")
    p.add_argument("destination", help="folder to write the recordings to (made if missing)")
    p.add_argument("--description", metavar="FILE", help="a description of one's own dataset")
    p.add_argument("--rate", type=float, metavar="HZ",
                   help="output rate (default: the description's)")
    p.add_argument("--placement", metavar="NAME", help="sensor position, where a dataset has several")
    p.add_argument("--activity-spans", action="store_true",
                   help="a whole-recording span for every activity without an event")
    p.add_argument("--channels", default="acc,gyro", metavar="LIST",
                   help="channels to write and window: acc,gyro (default), acc alone, or "
                        "acc,gyro and extra ones (euler for KFall, acc2 for SisFall)")
    p.add_argument("--classes", choices=("source", "shared"), default="source",
                   help="span class names: the dataset's codes (default) or the shared vocabulary")
    p.add_argument("--fall-span", default="whole", metavar="whole|peak:SECONDS",
                   help="falls without a time: the whole trial (default) or an estimate around "
                        "the acceleration peak")
    p.add_argument("--event-end", choices=("source", "impact"), default="source",
                   help="a fall span ends where the dataset's ends (default) or at the impact, "
                        "the largest |a| inside it: one meaning across datasets")
    p.add_argument("--adl-spans", choices=("keep", "drop"), default="keep",
                   help="an activity whose labels hold a fall: keep its span (default) or drop it")
    p.add_argument("--jobs", type=int, default=cores(), metavar="N",
                   help="processes (default: one per core)")
    return p


def main(argv=None, out=None):
    out = out or sys.stderr
    p = parser()
    args = p.parse_args(argv)
    if (args.description is None) == (args.dataset is None):
        p.error("name a dataset or give --description FILE, not both")
    if args.jobs < 1:
        p.error(f"--jobs must be 1 or more, not {args.jobs}")
    if args.fall_span == "whole":
        args.fall_span_seconds = None
    else:
        m = re.fullmatch(r"peak:([0-9]*\.?[0-9]+)", args.fall_span)
        if not m:
            p.error(f"--fall-span is whole or peak:SECONDS, not {args.fall_span!r}")
        args.fall_span_seconds = float(m.group(1))
        args.fall_span = "peak"
    try:
        d = load_description(args.dataset, args.description)
    except ImportError_ as error:
        say(f"import: {error}", out)
        return 2
    args.channels = tuple(c.strip() for c in args.channels.split(",") if c.strip())
    if args.channels != ("acc",) and args.channels[:2] != DEFAULT_CHANNELS:
        p.error("--channels is acc alone, or starts with acc,gyro (a window holds an "
                "accelerometer's 3 channels, or an accelerometer's and a gyroscope's 6 and "
                "extra ones)")
    if len(set(args.channels)) != len(args.channels):
        p.error("--channels names a channel twice")
    if 3 * len(args.channels) > 16:
        p.error("--channels names more than 16 channels (acc, gyro and at most 3 more kinds)")
    if args.rate is None:
        args.rate = float(d.get("rate", 0)) or None
        if args.rate is None:
            p.error("the description gives no rate: give --rate HZ")
    if args.rate <= 0:
        p.error(f"--rate must be above 0 Hz, not {args.rate:g}")
    if args.placement is None:
        args.placement = d.get("placement", "")
    if not os.path.isdir(args.source):
        p.error(f"{args.source} is not a folder")
    if os.path.abspath(args.source) == os.path.abspath(args.destination):
        p.error("SOURCE and DESTINATION must differ")
    if os.path.exists(args.destination) and not os.path.isdir(args.destination):
        p.error(f"{args.destination} is not a folder")

    began = time.monotonic()
    entries = find_recordings(d, args.source)
    if not entries:
        say(f"import: no recording of {d['name']} in {args.source} "
            f"(the pattern {d['recordings']['pattern']})", out)
        return 1
    # Two recordings that would be written to one file: the first keeps it.
    taken = {}
    for entry in entries:
        if "clash" in entry:
            continue
        try:
            output = fill(d["recordings"]["output"], entry["groups"])
        except ImportError_:
            continue  # said per recording
        if output in taken:
            entry["clash"] = taken[output]
        else:
            taken[output] = ", ".join(sorted(entry["files"].values()))
    labels = Labels(d, args.source, args)
    for problem in labels.problems:
        say(f"import: label data refused: {problem}", out)
    mapping, class_text, code_text = read_vocabulary()
    job = {"d": d, "args": args, "labels": labels, "classes": mapping}
    conflict = config_conflict(args.destination, args.channels)
    if conflict is not None:
        say(f"import: {conflict}", out)
        return 1
    try:
        marker = mark_unfinished(args.destination, f"an import of {d['name']}", args.source)
        write_config(args.destination, out, args.channels)
    except OSError as error:
        say(f"import: cannot write to {args.destination}: {error}", out)
        return 1
    records = []
    try:
        for rec in ordered_map(import_one, entries, job, jobs=args.jobs, most_per_task=16):
            records.append(rec)
            if rec["status"] != "imported":
                reason = rec["reason"]
                if len(rec["source"]) == 1 and reason.startswith(rec["source"][0] + ": "):
                    reason = reason[len(rec["source"][0]) + 2:]  # the file is named already
                say(f"import: {', '.join(rec['source'])}: left out: {reason}", out)
            for note in ("subject_note", "class_note", "note"):
                if note in rec:
                    say(f"import: {', '.join(rec['source'])}: {rec[note]}", out)
    except KeyboardInterrupt:
        say(f"import: interrupted; {args.destination} holds the recordings imported so far "
            f"and the marker {UNFINISHED}", out)
        return 130
    # Per-sample label files that no recording took.
    # (counted here: the workers' own sets do not come back)
    if labels.kind == "per-sample":
        pattern, replacement = d["labels"]["path"]
        labels.used_files = {os.path.abspath(os.path.join(args.source, re.sub(
            pattern, replacement, s))) for rec in records for s in rec["source"]}
    unused = labels.unused_label_files() if labels.kind == "per-sample" else []
    for path in unused:
        say(f"import: {path}: a label file without a recording", out)

    imported = [r for r in records if r["status"] == "imported"]
    # Class descriptions and subjects beside the recordings.
    classes = {}
    for r in imported:
        if args.classes == "shared":
            classes[r["class"]] = class_text.get(r["class"], r["class"])
        else:
            classes[r["class"]] = code_text.get((d["name"], r["task"]), r["task"])
    # The CLASSES setting of a class build: the shared classes in their
    # fixed order (every one, so that builds of several datasets agree), or
    # this dataset's codes sorted.
    classes_setting = ",".join(class_text) if args.classes == "shared" else ",".join(sorted(classes))
    try:
        merge_tsv(os.path.join(args.destination, "classes.tsv"), classes)
        merge_tsv(os.path.join(args.destination, IMPORT_TABLE),
                  {r["recording"]: f"{r['subject']}\t{r['task']}\t{r['trial']}" for r in imported})
    except OSError as error:
        say(f"import: cannot write to {args.destination}: {error}", out)
        return 1
    seconds = time.monotonic() - began
    rows_in = sum(s["rows"] for r in records for s in r.get("streams", []))
    summary = {
        "dataset": d["name"], "description": d["_path"], "source": os.path.abspath(args.source),
        "rate": args.rate, "placement": args.placement, "channels": list(args.channels),
        "classes": args.classes, "fall_span": args.fall_span if args.fall_span == "whole"
        else f"peak:{args.fall_span_seconds:g}",
        "event": d["labels"].get("event"), "event_end": args.event_end,
        "recordings_read": len(records), "imported": len(imported),
        "left_out": len(records) - len(imported),
        "falls_with_span": sum(1 for r in imported if r["fall"] and r.get("span_rows")),
        "activities_with_fall_span": sum(1 for r in records if r.get("adl_with_span")),
        "rest_outside_tolerance": sum(1 for r in imported if r.get("rest_ok") is False),
        "startup_spikes": sum(s.get("startup_spikes", 0) for r in imported
                              for s in r.get("streams", [])),
        "duplicate_times": sum(s.get("duplicate_times", 0) for r in imported
                               for s in r.get("streams", [])),
        "gaps": sum(s.get("gaps", 0) for r in imported for s in r.get("streams", [])),
        "classes_setting": f"CLASSES {classes_setting}",
        "label_problems": labels.problems, "label_files_without_recording": unused,
        "source_rows": rows_in, "seconds": round(seconds, 3), "jobs": args.jobs,
        "recordings": records,
    }
    summary["other_imports"] = earlier_imports(os.path.join(args.destination, REPORT), d["name"])
    try:
        write_beside(os.path.join(args.destination, REPORT), json.dumps(summary, indent=1) + "\n")
        os.remove(marker)
    except OSError as error:
        say(f"import: cannot write to {args.destination}: {error}", out)
        return 1
    rests = [r["rest_g"] for r in imported if r.get("rest_g") is not None]
    line = (f"{args.source}: {d['name']}: {len(records)} recordings read, {len(imported)} "
            f"imported at {args.rate:g} Hz, {summary['left_out']} left out; "
            f"{summary['falls_with_span']} falls with a span")
    if summary["activities_with_fall_span"]:
        line += (f", {summary['activities_with_fall_span']} activities with a fall span "
                 f"({'kept' if args.adl_spans == 'keep' else 'dropped'})")
    found = {}
    for r in imported:
        for stream in r.get("streams", []):
            if stream.get("rate"):
                found.setdefault(stream["stream"], []).append(stream["rate"])
    if found:
        shown = []
        for name, v in found.items():
            low, high = f"{min(v):.4g}", f"{max(v):.4g}"
            shown.append(f"{name} {low}" + (f"-{high}" if high != low else "") + " Hz")
        line += "; rates found: " + ", ".join(shown)
    if rests:
        line += f"; |a| at rest {min(rests):.3f} to {max(rests):.3f} g"
    if summary["rest_outside_tolerance"]:
        line += (f" ({summary['rest_outside_tolerance']} recordings outside 1 g +-5 %: "
                 f"are the units declared right?)")
    for key, what in (("duplicate_times", "duplicate times"), ("gaps", "gaps"),
                      ("startup_spikes", "start-up spike samples")):
        if summary[key]:
            line += f"; {summary[key]} {what}"
    if unused:
        line += f"; {len(unused)} label files without a recording"
    line += f"; report {os.path.join(args.destination, REPORT)}"
    say(line, out)
    return 0 if len(imported) == len(records) and not labels.problems else 1


if __name__ == "__main__":
    sys.exit(main())
