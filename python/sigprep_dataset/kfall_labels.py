#!/usr/bin/env python3
"""Turn KFall label sheets into sigprep span files.

KFall ships the fall onset and impact frames of every fall trial in one sheet
per subject, label_data/SA<nn>_label.xlsx, with the columns
"Task Code (Task ID)", "Description", "Trial ID", "Fall_onset_frame" and
"Fall_impact_frame".  The task code (F01 to F15, task ids 20 to 34) is
written only on the first row of each task; the rows below it are blank in
that column.  Recordings are sensor_data/SA<nn>/S<nn>T<task id>R<trial>.csv.

For every sheet row whose recording exists this writes the span file beside
it (the recording's name with the extension "csi"):

    # <comment naming the sheet and task>
    <trial>,T<task id>,<onset frame>,<impact frame>

so fields 2 and 3 carry the event's first and last row, and field 1 the
event's class for a build of class labels: the task as the recording's file
name gives it (T20 for F01).  KFall frame numbers
start at 1 and count every data row, so they are the rows of file type 2.
Existing span files are overwritten.  A row that is refused but names its
recording (task code and trial id usable) removes that recording's span file
from an earlier run, and says so: a build would otherwise take the old span
without a word.  Rows that name no recording, and sheets that cannot be read,
leave every span file as it is.

    kfall_labels.py [-v] [--activity-spans] KFALL_ROOT
    kfall_labels.py [-v] [--activity-spans] --sensor-dir DIR SHEET.xlsx...

--activity-spans also writes, for every recording of an ADL task (task ids
other than 20 to 34) of the sheets' subjects, the span file

    # <comment>
    activity,T<task id>,1,end

(the whole recording is that task, for a build of class labels; a build of
event labels passes over the line).  Without it, such span files of an
earlier run are removed.

Nothing goes to standard output: the summary of each sheet, every refusal
and the -v listing go to standard error.  Exit status: 0 when every sheet was
read and every row was usable, 1 when a sheet or a row was refused (the other
rows are still written), 2 on misuse.  Rows whose recording is missing are
counted, not refused (-v lists them).
"""

import argparse
import glob
import os
import re
import sys

import openpyxl

from sigprep_dataset.rules import data_lines, is_row, span_path

SHEET_NAME = re.compile(r"^SA(\d+)_label\.xlsx$", re.IGNORECASE)
TASK_CODE = re.compile(r"^\s*F(\d+)\s*(?:\(\s*(\d+)\s*\))?\s*$", re.IGNORECASE)
FIRST_FALL_TASK_ID = 20  # F01
FALL_TASK_IDS = range(FIRST_FALL_TASK_ID, FIRST_FALL_TASK_ID + 15)  # F01 to F15
RECORDING_NAME = re.compile(r"^S(\d+)T(\d+)R(\d+)\.csv$")
ACTIVITY_COMMENT = "# KFall activity"


class SheetError(Exception):
    pass


def task_id_of(code):
    """Task id of a fall task code: 'F01' and 'F01 (20)' give 20."""
    match = TASK_CODE.match(code)
    if not match:
        raise ValueError(f"task code {code!r} is not of the form Fnn")
    task_id = FIRST_FALL_TASK_ID - 1 + int(match.group(1))
    if match.group(2) is not None and int(match.group(2)) != task_id:
        raise ValueError(
            f"task code {code!r} names task id {match.group(2)}, "
            f"but F{int(match.group(1)):02d} is task id {task_id}")
    return task_id


def whole_number(value):
    """An integer from a numeric or text cell, or None for a blank cell."""
    if value is None or (isinstance(value, str) and not value.strip()):
        return None
    if isinstance(value, bool):
        raise ValueError(f"{value!r} is not a whole number")
    if isinstance(value, int):
        return value
    if isinstance(value, float) and value.is_integer():
        return int(value)
    if isinstance(value, str) and re.fullmatch(r"\s*\d+\s*", value):
        return int(value)
    raise ValueError(f"{value!r} is not a whole number")


def blank(value):
    return value is None or (isinstance(value, str) and not value.strip())


def header_columns(row):
    """Column numbers of task, trial, onset and impact from the header row."""
    columns = {}
    for number, cell in enumerate(row):
        text = str(cell or "").strip().lower()
        for key, word in (("task", "task"), ("trial", "trial"),
                          ("onset", "onset"), ("impact", "impact")):
            if word in text and key not in columns:
                columns[key] = number
    return columns


def read_sheet(path):
    """Rows of a label sheet as (sheet row, task code, trial, onset, impact).

    Raises SheetError for a sheet that cannot be read or has no usable header;
    rows that cannot be used come back with a message in place of the numbers.
    """
    try:
        workbook = openpyxl.load_workbook(path, data_only=True)
    except Exception as error:  # openpyxl raises many kinds for a broken file
        raise SheetError(f"{path}: not readable as xlsx ({error})") from None
    rows = workbook.worksheets[0].iter_rows(values_only=True)
    columns = None
    for sheet_row, row in enumerate(rows, 1):
        if all(blank(v) for v in row):
            continue
        if columns is None:
            columns = header_columns(row)
            if len(columns) < 4:
                raise SheetError(
                    f"{path}: row {sheet_row} is no header with the columns "
                    f"task code, trial id, onset frame and impact frame")
            continue
        cell = {k: row[c] if c < len(row) else None for k, c in columns.items()}
        yield sheet_row, cell
    if columns is None:
        raise SheetError(f"{path}: the sheet is empty")


def count_rows(recording):
    """Rows of a recording as file type 2 numbers them: data lines with at
    least 8 fields."""
    with open(recording, "rb") as f:
        return sum(1 for line in data_lines(f) if is_row(line, 2))


def drop_stale_span(recording, where, out):
    """Removes the span file an earlier run wrote for a recording whose row is
    now refused, so that no build takes the old span for the sheet's."""
    target = span_path(recording)
    if os.path.exists(target):
        os.remove(target)
        print(f"kfall_labels: {where}: removed {target} from an earlier run; "
              f"{os.path.basename(recording)} has no span until the row is fixed", file=out)


def write_span_file(target, comment, span_line, told, out):
    """Writes a span file of one comment line and one span line; `told`, when
    given, is said of it on `out`."""
    with open(target, "w", newline="\n") as f:
        f.write(comment + "\n")
        f.write(span_line + "\n")
    if told is not None:
        print(f"{target}: {told}", file=out)


def activity_spans(folder, subject, write, verbose, out):
    """Writes the activity span file of every ADL recording of `subject` in
    `folder` (with `write`), or removes those an earlier run wrote; returns
    how many were written."""
    written = 0
    try:
        names = sorted(os.listdir(folder))
    except OSError:
        return 0
    for name in names:
        match = RECORDING_NAME.match(name)
        if not match or int(match.group(1)) != subject or int(match.group(2)) in FALL_TASK_IDS:
            continue
        recording = os.path.join(folder, name)
        target = span_path(recording)
        if not write:
            try:
                with open(target) as f:
                    ours = f.readline().startswith(ACTIVITY_COMMENT)
            except (OSError, UnicodeDecodeError):
                ours = False
            if ours:
                os.remove(target)
            continue
        task = f"T{int(match.group(2)):02d}"
        write_span_file(target,
                        f"{ACTIVITY_COMMENT} task {task} trial {int(match.group(3))}: the whole "
                        f"recording, for class labels",
                        f"activity,{task},1,end",
                        f"activity {task}" if verbose else None, out)
        written += 1
    return written


def convert_sheet(sheet, sensor_dir, verbose, out, with_activities=False):
    """Writes the span files of one sheet; returns (written, missing, refused,
    activity spans written)."""
    name = os.path.basename(sheet)
    match = SHEET_NAME.match(name)
    if not match:
        raise SheetError(f"{sheet}: the name is not SA<nn>_label.xlsx")
    subject = int(match.group(1))
    folder = os.path.join(sensor_dir, f"SA{subject:02d}")
    written = missing = refused = 0
    task_code = task_id = None
    for sheet_row, cell in read_sheet(sheet):
        where = f"{name} row {sheet_row}"
        recording = None  # known once the row names its task and trial
        try:
            if not blank(cell["task"]):
                task_code = str(cell["task"]).strip()
                task_id = None  # until the code is known to be good
                task_id = task_id_of(task_code)
            trial = whole_number(cell["trial"])
            if task_id is not None and trial is not None:
                recording = os.path.join(
                    folder, f"S{subject:02d}T{task_id:02d}R{trial:02d}.csv")
            onset = whole_number(cell["onset"])
            impact = whole_number(cell["impact"])
            if trial is None and onset is None and impact is None:
                continue
            if task_id is None:
                raise ValueError("no usable task code on this row or any row above it")
            if None in (trial, onset, impact):
                raise ValueError("trial id, onset frame or impact frame is blank")
            if not 1 <= onset <= impact:
                raise ValueError(f"onset {onset} and impact {impact} are no span of rows")
        except ValueError as error:
            print(f"kfall_labels: {where}: {error}", file=out)
            refused += 1
            if recording is not None:
                drop_stale_span(recording, where, out)
            continue
        if not os.path.isfile(recording):
            missing += 1
            if verbose:
                print(f"kfall_labels: {where}: no recording {recording}", file=out)
            continue
        rows = count_rows(recording)
        if impact > rows:
            print(f"kfall_labels: {where}: impact frame {impact} lies after the "
                  f"last row ({rows}) of {recording}", file=out)
            refused += 1
            drop_stale_span(recording, where, out)
            continue
        write_span_file(span_path(recording),
                        f"# KFall {name}, {task_code.split()[0]} trial {trial}: "
                        f"trial,task,onset frame,impact frame",
                        f"{trial},T{task_id:02d},{onset},{impact}",
                        f"rows {onset} to {impact}" if verbose else None, out)
        written += 1
    activities = activity_spans(folder, subject, with_activities, verbose, out)
    return written, missing, refused, activities


def main(argv=None, out=sys.stderr):
    parser = argparse.ArgumentParser(
        description="Write a .csi span file beside every KFall fall recording "
                    "from the label sheets.")
    parser.add_argument("paths", nargs="+", metavar="KFALL_ROOT | SHEET",
                        help="the KFall folder (holding label_data/ and "
                             "sensor_data/), or label sheets with --sensor-dir")
    parser.add_argument("--sensor-dir",
                        help="folder holding the SA<nn> recording folders")
    parser.add_argument("--activity-spans", action="store_true",
                        help="write 'activity,T<nn>,1,end' beside every ADL recording")
    parser.add_argument("-v", "--verbose", action="store_true",
                        help="name every span file written and every missing recording")
    args = parser.parse_args(argv)

    if args.sensor_dir is None:
        if len(args.paths) != 1 or not os.path.isdir(args.paths[0]):
            parser.error("give one KFall folder, or sheets with --sensor-dir")
        root = args.paths[0]
        sensor_dir = os.path.join(root, "sensor_data")
        sheets = sorted(glob.glob(os.path.join(root, "label_data", "*_label.xlsx")))
        if not sheets:
            print(f"kfall_labels: no label sheet in {os.path.join(root, 'label_data')}",
                  file=out)
            return 1
    else:
        sensor_dir, sheets = args.sensor_dir, args.paths

    status = 0
    for sheet in sheets:
        try:
            written, missing, refused, activities = convert_sheet(
                sheet, sensor_dir, args.verbose, out, args.activity_spans)
        except (SheetError, OSError) as error:
            print(f"kfall_labels: {error}", file=out)
            status = 1
            continue
        print(f"{os.path.basename(sheet)}: {written} span files written, "
              f"{missing} rows without a recording, {refused} rows refused"
              + (f", {activities} activity spans written" if args.activity_spans else ""),
              file=out)
        if refused:
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
