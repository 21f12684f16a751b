#!/usr/bin/env python3
"""Cost per sample of sigprep_dataset.stream from Python: window 50, shift 1
(a window after every sample), samples pushed 100 at a time as an (100, 6)
float64 array, and as the text of 100 lines; the median of 5 passes over
100,000 samples.  And a 200 Hz source pushed through a preprocessing file's
rate change to 50 Hz (window 50, shift 1 at 50 Hz: a window every 4 source
samples), per source sample.

    PYTHONPATH=python bench/stream_bench.py     (the package with its compiled _stream)
"""

import json
import os
import statistics
import sys
import tempfile
import time

import numpy as np

from sigprep_dataset.export import _text_with_digest
from sigprep_dataset.stream import Windower

ROWS = 100_000
CHUNK = 100


def description(folder):
    part = {"command": "-r", "label_mode": "both", "file_type": 2, "acc_scale_factor": 1.0,
            "gyro_scale_factor": 1.0, "window_shift": 1, "ytrain_threshold": 20,
            "labels": "event", "label_rule": "threshold", "label_partial": "keep",
            "file_repeat_count": 1, "block_repeat_count": 1, "first_window": 0,
            "window_count": 0}
    path = os.path.join(folder, "bench.json")
    with open(path, "w") as f:
        json.dump({"format": "sigprep-dataset", "format_version": 1, "tool_version": "bench",
                   "window_size": 50, "window_shift": 1, "ytrain_threshold": 20,
                   "parts": [part]}, f)
    return path


def rate_prep(folder):
    """A preprocessing file of a dataset imported at 50 Hz from a 200 Hz source."""
    path = os.path.join(folder, "bench.prep.json")
    with open(path, "w") as f:
        f.write(_text_with_digest({
            "format": "sigprep-prep", "format_version": 2, "window_size": 50, "window_shift": 1,
            "file_type": 2, "acc_scale_factor": 1.0, "gyro_scale_factor": 1.0,
            "ytrain_threshold": 20, "labels": "event", "label_rule": "threshold",
            "label_partial": "keep", "classes": [], "sample_rate_hz": 50.0,
            "rate_change": {"method": "interpolate-lowpass", "window": "blackman", "cutoff": 0.4,
                            "half_taps_per_factor": 8, "rate_hz": 50.0,
                            "source_rates_hz": [200.0]},
            "normalisation": None}))
    return path


def timed(run):
    """Median wall and CPU time per sample, in microseconds (on a loaded
    machine the CPU time of this one thread is the steadier figure)."""
    walls, cpus = [], []
    for _ in range(5):
        wall, cpu = time.perf_counter(), time.thread_time()
        run()
        walls.append(time.perf_counter() - wall)
        cpus.append(time.thread_time() - cpu)
    return (f"{statistics.median(walls) / ROWS * 1e6:.3f} us per sample "
            f"(CPU {statistics.median(cpus) / ROWS * 1e6:.3f} us)")


def main():
    folder = tempfile.mkdtemp()
    w = Windower.from_dataset(description(folder))
    rng = np.random.default_rng(0)
    samples = np.round(rng.normal(size=(ROWS, 6)), 4)
    chunks = [samples[i:i + CHUNK] for i in range(0, ROWS, CHUNK)]
    lines = [b"%d,%d,%s\n" % (k, k, b",".join(b"%.4f" % v for v in row))
             for k, row in enumerate(samples)]
    texts = [b"".join(lines[i:i + CHUNK]) for i in range(0, ROWS, CHUNK)]

    def values():
        w.reset()
        for c in chunks:
            w.push(c)

    def text():
        w.reset()
        for t in texts:
            w.push_lines(t)

    r = Windower.from_prep(rate_prep(folder))

    def resampled():
        r.reset()
        for c in chunks:
            r.push(c)
        r.end()

    print(f"window 50, shift 1, {CHUNK} samples a push, {ROWS} samples, median of 5:")
    print(f"  push(values)      {timed(values)}")
    print(f"  push_lines(text)  {timed(text)}")
    print(f"  push(values), 200 Hz source to 50 Hz  {timed(resampled)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
