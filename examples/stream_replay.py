#!/usr/bin/env python3
"""Replay a held-out recording through a model as a live stream, and print
each alarm with its time against the recording's labelled event.

    stream_replay.py model.prep.json RECORDING.csv --fit SET.lst
                     [--rate 100] [--speed 0] [--every 0.1]
                     [--refractory 5] [--min-run 1]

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

Alarms and the verdict are the event-level evaluation's
(``sigprep_dataset.evaluate``): a run of ``--min-run`` windows classed as an
event fires an alarm at the time its last window completed (seconds from the
recording's first row), an alarm within ``--refractory`` seconds of the one
before is merged into it, and each alarm is printed as soon as it fires.
With the recording's span file (read by the stream, as the build reads it)
the windows are labelled; at the end the recording is judged as the
evaluation judges a recording of a dataset: a fall, detected or missed, with
the time of its first alarm against the impact and the alarms outside the
fall, or daily activity whose alarms are all false.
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

from sigprep_dataset.evaluate import Settings, alarm_times, evaluate_recordings, fall_ids_of
from sigprep_dataset.export import read_prep
from sigprep_dataset.recording_names import recording_info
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
    parser.add_argument("--refractory", type=float, default=5.0,
                        help="seconds after an alarm within which a further one is merged "
                             "into it (default 5)")
    parser.add_argument("--min-run", type=int, default=1,
                        help="consecutive event windows an alarm needs (default 1)")
    args = parser.parse_args(argv)
    settings = Settings(refractory=args.refractory, min_run=args.min_run)

    prep = read_prep(args.prep)
    rate = args.rate or prep.get("sample_rate_hz") or 100.0
    X, y, _ = sd.load(args.fit, part="train", normalise=True)
    detector = LogisticModel().fit(np.asarray(X), y)
    print(f"model: logistic, fitted on {len(y)} training windows of {args.fit}")

    w = Windower.from_prep(args.prep)
    span_path = os.path.splitext(args.recording)[0] + ".csi"
    if os.path.exists(span_path):
        w.set_spans(span_path)
    first_row_number = 0 if w.file_type == 1 else 1
    size, shift = w.window_size, int(prep["window_shift"])
    with open(args.recording, "rb") as f:
        lines = f.read().splitlines(keepends=True)
    per_push = max(1, int(round(args.every * rate)))
    print(f"replaying {os.path.basename(args.recording)}: {len(lines)} lines, {per_push} at a "
          f"time, windows of {size} rows every {shift} at {rate:g} Hz")
    # Per window position (its first row's index / shift): the model's call
    # and the label, as the evaluation reads the windows of a recording.
    flags, truth, printed = [], [], 0
    started = time.perf_counter()
    for at in range(0, len(lines) + 1, per_push):
        chunk = b"".join(lines[at:at + per_push])
        windows, labels = w.push_lines(chunk) if chunk else w.end_lines()
        called = detector.predict(windows)
        for k, first_row in enumerate(w.first_rows):
            j = (int(first_row) - first_row_number) // shift
            flags.extend([False] * (j + 1 - len(flags)))
            truth.extend([0] * (j + 1 - len(truth)))
            flags[j], truth[j] = bool(called[k]), int(labels[k])
        # An alarm fires only on an event window: the times change only then.
        if called.any():
            fired = alarm_times(flags, shift, size, rate, settings)
            for t in fired[printed:]:
                print(f"  alarm at {t:7.2f} s")
            printed = len(fired)
        if args.speed > 0:
            due = started + (at + per_push) / rate / args.speed
            time.sleep(max(0.0, due - time.perf_counter()))
    took = time.perf_counter() - started
    print(f"{len(flags)} windows from {w.rows} rows ({w.rows / rate:.1f} s of samples) in "
          f"{took:.3f} s")

    classes = {int(k): v for k, v in prep.get("class_names", {}).items()} or \
        {0: "no event", 1: "event"}
    class_labels = prep.get("labels") == "class"
    who = recording_info(args.recording)
    recording = {"path": args.recording, "first": 0, "count": len(flags), "shift": shift,
                 "window_size": size, "rate": rate, "rule": prep.get("label_rule", "threshold"),
                 "threshold": prep.get("ytrain_threshold"), "subject": who.subject,
                 "dataset": who.dataset, "task": who.task}
    (outcome,), _ = evaluate_recordings([recording], truth, flags,
                                        fall_ids_of(classes, class_labels), classes, settings,
                                        class_labels)
    if outcome["kind"] == "fall":
        print(f"fall (by the windows' labels): {outcome['onset_s']:.2f} s to its impact at "
              f"{outcome['impact_s']:.2f} s")
        if outcome["detected"]:
            print(f"  detected: first alarm {outcome['detection_time_s']:+.2f} s from the "
                  f"impact; {outcome['alarms_outside_fall']} alarm(s) outside the fall")
        else:
            print(f"  missed; {outcome['alarms_outside_fall']} alarm(s) outside the fall")
    else:
        alarms = len(outcome["alarms_s"])
        hourly = f", {alarms / (outcome['seconds'] / 3600):.0f} an hour" if outcome["seconds"] else ""
        print(f"no fall in the windows' labels: {alarms} false alarm(s){hourly}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
