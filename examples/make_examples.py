#!/usr/bin/env python3
"""Writes the example recordings of a simulated wearer, their fall spans,
the list file and the configuration, next to this script.

The wearer carries one inertial sensor on the lower back, sampled at 100 Hz,
in the KFall layout (file type 2): time in seconds, frame counter,
acceleration in g, angular rate in deg/s, orientation in degrees.  Some
recordings end in a fall; those get a span file (".csi") naming the first
and the last row of the fall.  Rows are numbered from 1, so a row number is
a frame number.

Standard library only, seeded: running it again gives the same bytes.
"""

import math
import os
import random

HEADER = "TimeStamp(s),FrameCounter,AccX,AccY,AccZ,GyrX,GyrY,GyrZ,EulerX,EulerY,EulerZ\n"
RATE_HZ = 100

# subject, task, activity, rows, seed; a fall is (onset row, impact-end row).
RECORDINGS = [
    ("SA01", "T01", "walk", 400, None, 11),
    ("SA01", "T20", "walk", 420, (211, 262), 12),
    ("SA02", "T05", "sit", 360, None, 21),
    ("SA02", "T21", "walk", 400, (240, 286), 22),
    ("SA03", "T01", "walk", 380, None, 31),
    ("SA03", "T22", "stand", 400, (180, 238), 32),
]


def sample(activity, i, fall, rng, phase):
    """One row: (acc x, y, z in g, gyro x, y, z in deg/s, euler x, y, z)."""
    t = i / RATE_HZ
    step = 2 * math.pi * 1.8 * t + phase  # about 1.8 steps per second
    # Upright: gravity along -x of the sensor.
    if activity == "walk":
        acc = [-1.0 + 0.25 * math.sin(2 * step), 0.12 * math.sin(step), 0.08 * math.cos(2 * step)]
        gyro = [18 * math.sin(step), 9 * math.cos(step), 25 * math.sin(step + 0.4)]
    elif activity == "sit":
        # Standing, then sitting down from 1.5 s to 2.5 s, then seated and leaning back a little.
        lean = min(max((t - 1.5) / 1.0, 0.0), 1.0)
        acc = [-1.0 + 0.15 * lean, 0.0, 0.35 * lean]
        gyro = [0.0, 40 * math.sin(math.pi * lean) if 0 < lean < 1 else 0.0, 0.0]
    else:  # stand
        acc = [-1.0, 0.02 * math.sin(0.7 * t), 0.03 * math.cos(0.5 * t)]
        gyro = [1.5 * math.sin(0.9 * t), 1.0 * math.cos(0.6 * t), 0.5]
    euler = [-2.7, 80.3 + 3 * acc[2], -167.5]

    if fall is not None:
        onset, end = fall
        if onset <= i <= end:
            # Loss of balance and free fall, then the impact at the end.
            k = (i - onset) / max(end - onset, 1)
            if k < 0.75:
                g = 1.0 - 0.8 * (k / 0.75)
                acc = [-g * math.cos(k * 1.9), 0.3 * g * math.sin(k * 5.0), g * math.sin(k * 1.9)]
                gyro = [60 + 180 * k, -40 * math.sin(k * 6.0), 120 * k]
            else:
                spike = 3.5 * math.sin(math.pi * (k - 0.75) / 0.25)
                acc = [0.4 * spike, 0.6 * spike, 1.0 + spike]
                gyro = [-150 * (1 - k), 80 * (1 - k), -60 * (1 - k)]
            euler = [-2.7 + 70 * k, 80.3 - 80 * k, -167.5 + 20 * k]
        elif i > end:
            # Lying on the back, nearly still.
            acc = [0.05, 0.02, 1.0]
            gyro = [0.0, 0.0, 0.0]
            euler = [67.3, 0.3, -147.5]

    acc = [a + rng.gauss(0, 0.015) for a in acc]
    gyro = [g + rng.gauss(0, 1.2) for g in gyro]
    euler = [e + rng.gauss(0, 0.2) for e in euler]
    return acc + gyro + euler


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    list_lines = [
        "# Example recordings; <path>[,<file_repeat_count>[,<block_repeat_count>]]\n",
        "# Falls are rare: their event windows are written three times.\n",
    ]
    for subject, task, activity, rows, fall, seed in RECORDINGS:
        rng = random.Random(seed)
        phase = rng.random() * 2 * math.pi
        name = "%s%sR01" % (subject, task)
        folder = os.path.join(here, "recordings", subject)
        os.makedirs(folder, exist_ok=True)
        lines = [HEADER]
        for i in range(1, rows + 1):
            v = sample(activity, i, fall, rng, phase)
            lines.append(
                "%.2f,%d,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.4f,%.4f,%.4f\n" % tuple([i / RATE_HZ, i] + v)
            )
        with open(os.path.join(folder, name + ".csv"), "w", newline="\n") as f:
            f.writelines(lines)
        relative = "recordings/%s/%s.csv" % (subject, name)
        if fall is not None:
            with open(os.path.join(folder, name + ".csi"), "w", newline="\n") as f:
                f.write("# subject,task,event_start_row,event_end_row\n")
                f.write("%s,%s,%d,%d\n" % (subject, task, fall[0], fall[1]))
            list_lines.append(relative + ",1,3\n")
        else:
            list_lines.append(relative + "\n")

    with open(os.path.join(here, "example.lst"), "w", newline="\n") as f:
        f.writelines(list_lines)
    with open(os.path.join(here, "sigprep.cnf"), "w", newline="\n") as f:
        f.write("# KFall layout, 0.5 s windows every 50 ms; 0.2 s of a fall make an event window.\n")
        f.write("FILE_TYPE 2\nWINDOW_SIZE 50\nWINDOW_SHIFT 5\nYTRAIN_THRESHOLD 20\n")


if __name__ == "__main__":
    main()
