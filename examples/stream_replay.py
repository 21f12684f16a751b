#!/usr/bin/env python3
"""Replay a held-out recording through a model as a live stream, and print
each alarm with its time against the recording's labelled event.

    stream_replay.py model.prep.json RECORDING.csv --fit SET.lst
                     [--rate 100] [--speed 0] [--every 0.1]

The recording's text is pushed to a ``sigprep_dataset.stream.Windower``
made from the preprocessing file (``sigprep-dataset export``), ``--every``
seconds of samples at a time (at ``--speed`` times real time; 0: as fast as
it goes), exactly as a device would hand them on.  Every window comes out
as soon as its last sample arrived, normalised as the training windows
were, and goes to the model: a small logistic model on per-channel window
features (mean, deviation, minimum, maximum), fitted here with numpy alone
on the training part of the dataset's split (``SET.split.json``, the one the
preprocessing file was exported with), normalised through the same split.
Put your own model's prediction in its place (``LogisticModel.predict``:
windows (k, window_size, 6) float32 in, class ids out).

A run of windows classed as an event is one alarm, told at the time its
first window completed (its last row / rate).  The event of the recording's
span file (its first span line, rows in the file type's numbering) is told
at the end with the delay of the first alarm inside it.
"""

import argparse
import os
import sys
import time

try:
    import sigprep_dataset as sd
except ImportError:  # run from the repository
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "python"))
    import sigprep_dataset as sd

import numpy as np

from sigprep_dataset.export import read_prep
from sigprep_dataset.stream import Windower


def features(windows):
    """Per window: each channel's mean, standard deviation, minimum and maximum."""
    w = np.asarray(windows, dtype=np.float64)
    return np.concatenate([w.mean(1), w.std(1), w.min(1), w.max(1)], axis=1)


class LogisticModel:
    """Event (1) against everything else, on window features; classes weighted
    so that the rare event windows count as much as the others."""

    def fit(self, X, y, steps=400, rate=0.5):
        f = features(X)
        self.centre, self.scale = f.mean(0), f.std(0) + 1e-9
        f = (f - self.centre) / self.scale
        t = (np.asarray(y) != 0).astype(np.float64)
        weight = np.where(t == 1, 0.5 / max(t.mean(), 1e-9), 0.5 / max(1 - t.mean(), 1e-9))
        self.w, self.b = np.zeros(f.shape[1]), 0.0
        for _ in range(steps):
            p = 1 / (1 + np.exp(-(f @ self.w + self.b)))
            g = weight * (p - t) / len(t)
            self.w -= rate * (f.T @ g)
            self.b -= rate * g.sum()
        return self

    def predict(self, windows):
        if len(windows) == 0:
            return np.zeros(0, dtype=np.int64)
        f = (features(windows) - self.centre) / self.scale
        return (f @ self.w + self.b > 0).astype(np.int64)


def first_event(recording, first_row_number):
    """(first, last) rows of the recording's first span line, or None."""
    span_path = os.path.splitext(recording)[0] + ".csi"
    if not os.path.exists(span_path):
        return None
    with open(span_path) as f:
        for line in f:
            fields = line.split(",")
            if line.startswith("#") or len(fields) < 4 or fields[0].strip() == "activity":
                continue
            last = fields[3].strip()
            return int(fields[2]), (None if last.startswith("end") else int(last))
    return None


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("prep", help="the preprocessing file (sigprep-dataset export)")
    parser.add_argument("recording", help="a held-out recording")
    parser.add_argument("--fit", metavar="SET.lst", required=True,
                        help="fit the small numpy model on the training part of this "
                             "dataset's split")
    parser.add_argument("--rate", type=float, help="samples per second (default: the "
                        "preprocessing file's sample rate, else 100)")
    parser.add_argument("--speed", type=float, default=0.0,
                        help="times real time (default 0: as fast as it goes)")
    parser.add_argument("--every", type=float, default=0.1,
                        help="seconds of samples handed on at a time (default 0.1)")
    args = parser.parse_args(argv)

    prep = read_prep(args.prep)
    rate = args.rate or prep.get("sample_rate_hz") or 100.0
    X, y, _ = sd.load(args.fit, part="train", normalise=True)
    detector = LogisticModel().fit(np.asarray(X), y)
    print(f"model: logistic, fitted on {len(y)} training windows of {args.fit}")

    w = Windower.from_prep(args.prep)
    first_row_number = 0 if w.file_type == 1 else 1
    with open(args.recording, "rb") as f:
        lines = f.read().splitlines(keepends=True)
    per_push = max(1, int(round(args.every * rate)))
    print(f"replaying {os.path.basename(args.recording)}: {len(lines)} lines, {per_push} at a "
          f"time, windows of {w.window_size} rows every {prep['window_shift']} at {rate:g} Hz")
    alarms, in_alarm, windows_seen = [], False, 0
    started = time.perf_counter()
    for at in range(0, len(lines) + 1, per_push):
        chunk = b"".join(lines[at:at + per_push])
        windows, _ = w.push_lines(chunk) if chunk else w.end_lines()
        first_rows = w.first_rows
        for k, predicted in enumerate(detector.predict(windows)):
            last_row = int(first_rows[k]) + w.window_size - 1
            if predicted and not in_alarm:
                alarms.append(last_row)
                print(f"  alarm at {last_row / rate:7.2f} s (row {last_row})")
            in_alarm = bool(predicted)
        windows_seen += len(windows)
        if args.speed > 0:
            due = started + (at + per_push) / rate / args.speed
            time.sleep(max(0.0, due - time.perf_counter()))
    took = time.perf_counter() - started
    print(f"{windows_seen} windows from {w.rows} rows ({w.rows / rate:.1f} s of samples) in "
          f"{took:.3f} s")
    event = first_event(args.recording, first_row_number)
    if event is None:
        print(f"no labelled event: {len(alarms)} alarm(s), all false")
        return 0
    first, last = event
    last_text = "the end" if last is None else f"{last / rate:.2f} s (row {last})"
    print(f"labelled event: {first / rate:.2f} s (row {first}) to {last_text}")
    inside = [a for a in alarms if a >= first and (last is None or a <= last + w.window_size)]
    if inside:
        print(f"  detected: first alarm {(inside[0] - first) / rate:+.2f} s from the event's "
              f"start; {len(alarms) - len(inside)} alarm(s) outside it")
    else:
        print(f"  missed; {len(alarms)} alarm(s) outside it")
    return 0


if __name__ == "__main__":
    sys.exit(main())
