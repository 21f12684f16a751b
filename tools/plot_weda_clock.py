#!/usr/bin/env python3
"""Draws doc/weda-fall-clock.png: one WEDA-FALL trial's accelerometer by its
arrival times, by the recovered sample instants, and at 50 Hz after the
import's rate change.

    plot_weda_clock.py WEDA_FALL_ROOT OUT.png [TRIAL]   (TRIAL: F01/U01_R01)
"""
import os
import sys

import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt
import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "python"))
from sigprep_dataset.importer import G, retime_bursts  # noqa: E402
from sigprep_dataset.rate import resample  # noqa: E402


def main():
    root, out = sys.argv[1], sys.argv[2]
    trial = sys.argv[3] if len(sys.argv) > 3 else "F01/U01_R01"
    data = np.loadtxt(os.path.join(root, "dataset", "50Hz", trial + "_accel.csv"),
                      delimiter=",", skiprows=1)
    arrival, acc = data[:, 0], data[:, 1:4] / G
    instants, residual = retime_bursts(arrival)
    rate = (len(instants) - 1) / (instants[-1] - instants[0])
    grid, at50 = resample(instants, acc, 50, rate)
    mag = lambda a: np.sqrt((a ** 2).sum(axis=1))  # noqa: E731

    fig, axes = plt.subplots(3, 1, figsize=(10, 9))
    n = np.arange(len(arrival))
    axes[0].plot(n, arrival, ".", ms=3, label="arrival time (the file's time column)")
    axes[0].plot(n, instants, "-", lw=1, label=f"fitted clock: {rate:.2f} Hz")
    axes[0].set_xlabel("sample number")
    axes[0].set_ylabel("s")
    axes[0].set_title(f"WEDA-FALL {trial} accelerometer: arrivals in bursts, "
                      f"largest distance from the fitted clock {residual:.3f} s")
    axes[0].legend(loc="upper left")
    ins = axes[0].inset_axes([0.55, 0.08, 0.42, 0.4])
    ins.plot(n[:40], arrival[:40], "o-", ms=3)
    ins.plot(n[:40], instants[:40], "-", lw=1)
    ins.set_title("first 40 samples", fontsize=8)
    ins.tick_params(labelsize=7)

    window = (arrival >= 3.5) & (arrival <= 6.5)
    axes[1].plot(arrival[window], mag(acc)[window], ".-", ms=3, lw=0.6)
    axes[1].set_title("before: |a| by arrival time (bursts of 4 samples 2 ms apart, every 0.1 s)")
    axes[1].set_ylabel("|a|, g")
    w2 = (instants >= 3.5) & (instants <= 6.5)
    w3 = (grid >= 3.5) & (grid <= 6.5)
    axes[2].plot(instants[w2], mag(acc)[w2], ".", ms=4, label=f"recovered instants ({rate:.1f} Hz)")
    axes[2].plot(grid[w3], mag(at50)[w3], "-", lw=1, label="imported rows, 50 Hz")
    axes[2].set_title("after: |a| by recovered sample instant, and the rows written at 50 Hz")
    axes[2].set_xlabel("s")
    axes[2].set_ylabel("|a|, g")
    axes[2].legend(loc="upper left")
    fig.tight_layout()
    fig.savefig(out, dpi=80)


if __name__ == "__main__":
    main()
