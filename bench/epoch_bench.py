#!/usr/bin/python3
"""Time of a training epoch of examples/train.py against the trainer before
it (per-window reads through a DataLoader with two workers, the network
without the max over pairs), paired: the two run in turn, a number of
batches each, round after round, so that a load that comes and goes on a
shared machine weighs on both alike.

    epoch_bench.py SET.lst SPLIT.json [--batches 150] [--rounds 3] [--threads N]

Prints, per round, each one's time for its batches scaled to a whole epoch
of the training part (compute and reading together; wall time, and the
processor time of the training process, which a load beside it changes
less), and apart the time of reading alone; then the medians, and the load
average. The reading of the trainer before is done by two worker processes,
whose processor time is not in the training process's.
"""

import argparse
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "python"))
sys.path.insert(0, os.path.join(HERE, "..", "examples"))

import numpy as np  # noqa: E402
import torch  # noqa: E402
from torch import nn  # noqa: E402
from torch.utils.data import DataLoader  # noqa: E402

import sigprep_dataset as sd  # noqa: E402
from sigprep_dataset.splits import windows_of  # noqa: E402
from sigprep_dataset.torch import WindowBatches, WindowDataset  # noqa: E402
import train  # noqa: E402


def earlier_model(classes):
    return nn.Sequential(
        nn.Conv1d(6, 32, kernel_size=5, padding=2), nn.ReLU(),
        nn.Conv1d(32, 64, kernel_size=5, padding=2), nn.ReLU(),
        nn.AdaptiveMaxPool1d(1), nn.Flatten(), nn.Linear(64, classes))


def steps(model, batches, transpose):
    """(wall seconds, processor seconds of this process, batches)."""
    optimiser = torch.optim.Adam(model.parameters(), lr=1e-3)
    loss_of = nn.CrossEntropyLoss()
    started, cpu = time.perf_counter(), time.process_time()
    count = 0
    for x, label in batches:
        optimiser.zero_grad()
        loss_of(model(x.transpose(1, 2) if transpose else x), label).backward()
        optimiser.step()
        count += 1
    return time.perf_counter() - started, time.process_time() - cpu, count


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("dataset")
    parser.add_argument("split")
    parser.add_argument("--batches", type=int, default=150)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--batch", type=int, default=256)
    parser.add_argument("--threads", type=int)
    args = parser.parse_args()
    if args.threads:
        torch.set_num_threads(args.threads)
    print(f"load average before: {' '.join(f'{v:.1f}' for v in os.getloadavg())}; "
          f"torch threads {torch.get_num_threads()}")

    earlier = WindowDataset(args.dataset, "train", split=args.split, normalise=True)
    loader = DataLoader(earlier, sampler=WindowBatches(earlier, args.batch, seed=1),
                        batch_size=None, num_workers=2, persistent_workers=True)
    X, y, index = sd.load(args.dataset)[:3]
    content = sd.read_split(args.split)
    started = time.perf_counter()
    part = train.Part(X, y, windows_of(index, content["parts"]["train"]["recordings"]),
                      content["normalisation"], 2 * 10**9)
    held = time.perf_counter() - started
    per_epoch = len(part) / args.batch / args.batches
    print(f"training part: {len(part)} windows; read into memory once in {held:.1f} s")
    rng = np.random.default_rng(1)
    results = {"before": [], "after": [], "cpu before": [], "cpu after": [],
               "read before": [], "read after": []}
    for number in range(args.rounds):
        it = iter(loader)
        batches = [next(it) for _ in range(3)]  # the workers are up
        torch.manual_seed(number)
        t, cpu, n = steps(earlier_model(2), (next(it) for _ in range(args.batches)), True)
        results["before"].append(t * len(part) / args.batch / n)
        results["cpu before"].append(cpu * len(part) / args.batch / n)
        started = time.perf_counter()
        for _ in range(args.batches):
            next(it)
        results["read before"].append((time.perf_counter() - started) * per_epoch)
        del it, batches

        torch.manual_seed(number)
        order = part.batches(args.batch, rng)
        t, cpu, n = steps(train.model_for(X.shape[1], 2),
                          (next(order) for _ in range(args.batches)), False)
        results["after"].append(t * len(part) / args.batch / n)
        results["cpu after"].append(cpu * len(part) / args.batch / n)
        started = time.perf_counter()
        for _ in range(args.batches):
            next(order)
        results["read after"].append((time.perf_counter() - started) * per_epoch)
        print(f"round {number + 1}: epoch before {results['before'][-1]:.1f} s (processor "
              f"{results['cpu before'][-1]:.1f} s, reading {results['read before'][-1]:.1f} s), "
              f"after {results['after'][-1]:.1f} s (processor {results['cpu after'][-1]:.1f} s, "
              f"reading {results['read after'][-1]:.1f} s); load "
              f"{os.getloadavg()[0]:.1f}", flush=True)
    print("medians: " + ", ".join(f"{k} {statistics.median(v):.1f} s"
                                  for k, v in results.items()))
    print(f"load average after: {' '.join(f'{v:.1f}' for v in os.getloadavg())}")


if __name__ == "__main__":
    main()
