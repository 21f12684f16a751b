#!/usr/bin/env python3
"""Train a small fall detector on a built dataset and score it as a fall
detector is judged: on people it has never seen, window by window and event
by event.

    train.py SET.lst [--split FILE ... | --test S06,S07 | --test-fraction 0.2 |
                      --folds K | --leave-one-subject-out] [--seed 1] [--epochs 8]
                     [--batch 256] [--threads N] [--out DIR] [--rate HZ]
                     [--threshold 0.5] [--refractory 5] [--min-run 1]
                     [--fall-classes A,B]
    train.py SET.lst --apply RUN/model.pt [--part test [--split FILE]] [--out DIR]

1. The split: split files given with --split are read, never written (one
   file trains once; several, such as the folds `sigprep-dataset split
   --folds K` writes, train one after another). Otherwise the subjects are
   split here (--test, --test-fraction, --folds, --leave-one-subject-out)
   and the split is written to a new file: <base>.split.json when there is
   none yet, else the run's folder. With no split asked for, an existing
   <base>.split.json is used, else a fifth of the subjects are held out.
2. Per split: normalises every window with the training rows' per-channel
   mean and standard deviation (as the split file holds them), trains a
   small 1-D convolutional network on the training part (loss weighted by
   class), reading whole batches from the memory-mapped windows.
3. Per split, on the held-out part: the window confusion matrix with class
   names, precision, recall and F1 per class, the event-level report per
   dataset (falls detected, detection time, ADL recordings with an alarm,
   false alarms per hour), and the trade-off of the decision threshold.
   Saves, in the run's folder (default <base>.run/, one folder per fold):
   model.pt, predictions.npy (per-class probabilities of the held-out
   windows), normalisation.json, report.json.
4. Several splits: the mean and spread of the main figures over them.

With --apply, a saved model scores another dataset (or a part of one) and
the same figures are printed; nothing is trained.

Needs numpy and torch (Debian: python3-numpy, python3-torch) and the
sigprep_dataset package (installed, or python/ of this repository, which is
found by itself).
"""

import argparse
import json
import os
import sys
import time

try:
    import sigprep_dataset as sd
except ImportError:  # run from the repository
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "python"))
    import sigprep_dataset as sd

import numpy as np
import torch
from torch import nn

from sigprep_dataset import evaluate as ev
from sigprep_dataset.splits import windows_of

THRESHOLDS = (0.3, 0.5, 0.7, 0.9, 0.95)


def model_for(window_size, classes, channels=6):
    """Two convolutions over time, a global max over time, one linear layer.
    The second convolution sees every other step (a max over pairs first):
    it is where the time of an epoch goes, and it halves it."""
    return nn.Sequential(
        nn.Conv1d(channels, 32, kernel_size=5, padding=2), nn.ReLU(), nn.MaxPool1d(2, ceil_mode=True),
        nn.Conv1d(32, 64, kernel_size=5, padding=2), nn.ReLU(),
        nn.AdaptiveMaxPool1d(1), nn.Flatten(),
        nn.Linear(64, classes))


class Part:
    """The windows of one part of a split, read in whole batches.

    A part that fits in ``memory`` bytes is read once, one file read per run
    of consecutive windows, normalised and kept, so that an epoch reads
    nothing from the file; a larger one is read batch by batch, the
    batch's windows sorted, one read per run of them."""

    def __init__(self, X, y, windows, stats, memory):
        self.X = X
        self.windows = np.asarray(windows, dtype=np.int64)
        self.labels = np.asarray(y[self.windows]).astype(np.int64)
        std = np.asarray(stats["std"], dtype=np.float32)
        self.mean = np.asarray(stats["mean"], dtype=np.float32)
        self.std = np.where(std > 0, std, np.float32(1))
        self.held = None
        self.fd = None
        if len(self.windows) * X.shape[1] * X.shape[2] * 4 <= memory:
            self.held = self._read(np.arange(len(self.windows)))
            if self.fd is not None:
                os.close(self.fd)
                self.fd = None

    def __len__(self):
        return len(self.windows)

    def _read_windows(self, chosen):
        """The windows numbered ``chosen`` (ascending), read with plain file
        reads, one per run of consecutive windows: read through the map,
        every page a pass touched would stay resident in the process."""
        if not isinstance(self.X, np.memmap) or not self.X.filename or not len(chosen):
            return np.asarray(self.X[chosen], dtype=np.float32)
        if self.fd is None:
            self.fd = os.open(self.X.filename, os.O_RDONLY)
        out = np.empty((len(chosen),) + self.X.shape[1:], dtype=np.float32)
        size = out[0].nbytes
        view = memoryview(out).cast("B")
        breaks = np.flatnonzero(np.diff(chosen) != 1) + 1
        for start, stop in zip(np.r_[0, breaks].tolist(), np.r_[breaks, len(chosen)].tolist()):
            at = self.X.offset + int(chosen[start]) * size
            wanted = view[start * size:stop * size]
            while len(wanted):
                got = os.preadv(self.fd, [wanted], at)
                if not got:
                    raise OSError(f"{self.X.filename}: ends before window "
                                  f"{int(chosen[stop - 1])}")
                wanted, at = wanted[got:], at + got
        return out

    def _read(self, positions):
        w = self._read_windows(self.windows[positions])
        w -= self.mean
        w /= self.std
        return w

    def batch(self, positions):
        """(float32 tensor (n, channels, window_size), int64 tensor (n,))."""
        positions = np.sort(positions)
        w = self.held[positions] if self.held is not None else self._read(positions)
        return (torch.from_numpy(np.ascontiguousarray(w.transpose(0, 2, 1))),
                torch.from_numpy(self.labels[positions]))

    def batches(self, size, rng=None):
        order = rng.permutation(len(self)) if rng is not None else np.arange(len(self))
        for start in range(0, len(self), size):
            yield self.batch(order[start:start + size])


def split_files(args, index, out):
    """The split files to train on, in order: (label, path) pairs."""
    asked = [a for a in ("test", "test_fraction", "folds") if getattr(args, a) is not None]
    asked += ["leave_one_subject_out"] if args.leave_one_subject_out else []
    if len(asked) > 1:
        raise SystemExit(f"train.py: give one of --test, --test-fraction, --folds and "
                         f"--leave-one-subject-out, not {' and '.join(asked)}")
    if args.split and len(args.split) > 1 and asked:
        raise SystemExit("train.py: several --split files are trained as they are: they take "
                         "no --test, --test-fraction, --folds or --leave-one-subject-out")
    if args.split and not asked:
        for path in args.split:
            if not os.path.exists(path):
                raise SystemExit(f"train.py: {path}: no split file (write one with: "
                                 f"sigprep-dataset split {args.dataset} --test-fraction 0.2 "
                                 f"--seed 1)")
        if len(args.split) == 1:
            return [("split", args.split[0])]
        return [(f"split {k}", p) for k, p in enumerate(args.split)]
    if args.folds is not None or args.leave_one_subject_out:
        splits = (sd.subject_folds(index, args.folds, seed=args.seed) if args.folds
                  else sd.leave_one_subject_out(index))
        os.makedirs(out, exist_ok=True)
        made = []
        for k, split in enumerate(splits):
            path = os.path.join(out, f"fold{k}.split.json")
            _write_new(args.dataset, split, path)
            made.append((f"fold {k}", path))
        return made
    default = sd.split_path(args.dataset)
    if not asked and os.path.exists(default):
        return [("split", default)]
    fraction = args.test_fraction if args.test is None and args.test_fraction is not None \
        else (0.2 if args.test is None else None)
    split = sd.split_by_subject(index, test=args.test.split(",") if args.test else None,
                                test_fraction=fraction, seed=args.seed)
    if args.split:
        path = args.split[0]
        if os.path.exists(path):
            raise SystemExit(f"train.py: {path} exists and is not overwritten: leave out "
                             f"--test/--test-fraction to train on it, or name a new file")
    elif os.path.exists(default):
        os.makedirs(out, exist_ok=True)
        path = os.path.join(out, "split.json")
        print(f"{default} exists and is not overwritten: the new split goes to {path}",
              file=sys.stderr)
    else:
        path = default
    _write_new(args.dataset, split, path)
    return [("split", path)]


def _write_new(dataset, split, path):
    if os.path.exists(path):
        content = sd.read_split(path)
        if {p: b["subjects"] for p, b in content["parts"].items()} == split.subjects:
            return  # the same split, written before
        raise SystemExit(f"train.py: {path} holds another split and is not overwritten: "
                         f"give another --out")
    sd.write_split(dataset, split, path)


def print_windows(w):
    names = [f"{i} {n}" for i, n in zip(w["ids"], w["names"])]
    width = max([len(n) for n in names] + [12])
    print("  confusion (rows: true class, columns: predicted):")
    print(f"    {'':<{width}} " + " ".join(f"{i:>8}" for i in w["ids"]))
    for n, row in zip(names, w["matrix"]):
        print(f"    {n:<{width}} " + " ".join(f"{v:>8}" for v in row))
    print(f"  {'class':<{width + 2}} {'precision':>9} {'recall':>7} {'F1':>6} {'windows':>8}")
    for n, c in zip(names, w["per_class"].values()):
        print(f"  {n:<{width + 2}} {ev._num(c['precision']):>9} {ev._num(c['recall']):>7} "
              f"{ev._num(c['f1']):>6} {c['windows']:>8}")


def train_one(args, label, split_file, folder, X, y, classes):
    content = sd.read_split(split_file)
    parts = content["parts"]
    if "test" not in parts or "train" not in parts:
        raise SystemExit(f"train.py: {split_file}: needs a train and a test part "
                         f"(it has {', '.join(parts)})")
    index = sd.load(args.dataset)[2]
    sd.read_split(split_file, index, sd.dataset_paths(args.dataset)["xyl"])
    stats = content["normalisation"]
    evaluation = evaluation_of(args, "test", split_file)
    train = Part(X, y, windows_of(index, parts["train"]["recordings"]), stats, args.memory)
    test = Part(X, y, windows_of(index, parts["test"]["recordings"]), stats, args.memory)
    print(f"{label}: {split_file}: train {len(parts['train']['subjects'])} subjects, "
          f"{len(train)} windows; test {len(parts['test']['subjects'])} subjects "
          f"({' '.join(parts['test']['subjects'][:10])}"
          f"{' ...' if len(parts['test']['subjects']) > 10 else ''}), {len(test)} windows")
    print(f"  normalisation over {stats['rows']} training rows")

    torch.manual_seed(args.seed)
    count = max(classes) + 1
    weights = sd.class_weights(sd.class_counts(train.labels))
    model = model_for(X.shape[1], count, X.shape[2])
    loss_of = nn.CrossEntropyLoss(weight=torch.tensor(
        [weights.get(c, 0.0) for c in range(count)], dtype=torch.float32))
    optimiser = torch.optim.Adam(model.parameters(), lr=1e-3)
    rng = np.random.default_rng(args.seed)
    for epoch in range(args.epochs):
        started = time.perf_counter()
        model.train()
        total = 0.0
        for x, labels in train.batches(args.batch, rng):
            optimiser.zero_grad()
            loss = loss_of(model(x), labels)
            loss.backward()
            optimiser.step()
            total += float(loss) * len(labels)
        print(f"  epoch {epoch + 1}: training loss {total / max(len(train), 1):.4f}, "
              f"{time.perf_counter() - started:.1f} s")

    model.eval()
    probabilities = []
    with torch.no_grad():
        for x, _ in test.batches(4096):
            probabilities.append(torch.softmax(model(x), dim=1).numpy())
    probabilities = (np.concatenate(probabilities) if probabilities
                     else np.zeros((0, count), dtype=np.float32))

    os.makedirs(folder, exist_ok=True)
    torch.save({"model": model.state_dict(), "window_size": int(X.shape[1]), "classes": count,
                "normalisation": stats, "split": os.path.abspath(split_file)},
               os.path.join(folder, "model.pt"))
    np.save(os.path.join(folder, "predictions.npy"), probabilities.astype(np.float32))
    with open(os.path.join(folder, "normalisation.json"), "w") as f:
        json.dump({"fitted_on": "train", "split": os.path.abspath(split_file), **stats}, f,
                  indent=1)
        f.write("\n")

    print(f"held-out subjects ({' '.join(parts['test']['subjects'][:10])}"
          f"{' ...' if len(parts['test']['subjects']) > 10 else ''}):")
    report = score(args, evaluation, probabilities, folder, test.labels, classes)
    print(f"  saved in {folder}: model.pt, predictions.npy, normalisation.json, report.json")
    return report


def evaluation_of(args, part, split_file):
    """The part made ready for evaluation; made before anything is trained,
    so that what it lacks (the rate, the fall classes) is told at once. None
    when the times of its windows cannot be known (a build with repeat
    counts or windows left out): then only the window figures are given."""
    try:
        return ev.Evaluation(args.dataset, part, split_file, args.rate,
                             args.fall_classes.split(",") if args.fall_classes else None)
    except ev.UnknownTimesError as error:
        print(f"train.py: note: no event figures: {error}", file=sys.stderr)
        return None


def score(args, evaluation, probabilities, folder, truth, classes):
    """Evaluates the probabilities of the part's windows, prints the window
    figures, the event report per dataset and the threshold trade-off, and
    saves the report in ``folder``."""
    if evaluation is None:
        report = {"window": ev.window_figures(truth, probabilities.argmax(axis=1), classes),
                  "events": "left out: the times of the windows are not known"}
        with open(os.path.join(folder, "report.json"), "w") as f:
            json.dump(report, f, indent=1)
            f.write("\n")
        print_windows(report["window"])
        return report
    settings = ev.Settings(args.threshold, args.refractory, args.min_run, args.after)
    report = evaluation.report(probabilities, settings)
    report["trade_off"] = [{"threshold": t, **{k: f[k] for k in (
        "falls", "falls_detected", "sensitivity", "adl_recordings",
        "adl_recordings_with_alarm", "false_alarms", "false_alarms_per_hour")}}
        for t, f in evaluation.trade_off(probabilities, THRESHOLDS, settings)]
    with open(os.path.join(folder, "report.json"), "w") as f:
        json.dump(report, f, indent=1)
        f.write("\n")
    print_windows(report["window"])
    if report["descriptions"]:
        print("  classes: " + "; ".join(f"{n}: {d}" for n, d in report["descriptions"].items()))
    lines = ev.format_report(report, per_subject=False)
    events = next(k for k, line in enumerate(lines) if line.startswith("events"))
    print("  " + "\n  ".join(lines[events:]))
    print(f"  threshold trade-off (fall score of a positive window; refractory "
          f"{args.refractory:g} s, min run {args.min_run}):")
    print(f"    {'threshold':>9} {'falls':>12} {'sens.':>6} {'ADL w/ alarm':>14} "
          f"{'alarms':>6} {'/hour':>7}")
    for row in report["trade_off"]:
        print(f"    {row['threshold']:>9g} {row['falls_detected']:>5} of {row['falls']:<3} "
              f"{ev._num(row['sensitivity']):>6} {row['adl_recordings_with_alarm']:>6} of "
              f"{row['adl_recordings']:<5} {row['false_alarms']:>6} "
              f"{ev._num(row['false_alarms_per_hour'], '{:.1f}'):>7}")
    return report


def apply(args, X, y):
    """--apply MODEL: the saved model's probabilities for every window of
    the dataset (or of --part of --split), with its own normalisation;
    saved and evaluated."""
    saved = torch.load(args.apply, weights_only=False)
    if saved["window_size"] != X.shape[1]:
        print(f"train.py: note: {args.apply} was trained on windows of {saved['window_size']} "
              f"rows; these have {X.shape[1]}", file=sys.stderr)
    model = model_for(X.shape[1], saved["classes"], X.shape[2])
    model.load_state_dict(saved["model"])
    model.eval()
    index = sd.load(args.dataset)[2]
    split_file = None
    if args.part:
        split_file = args.split[0] if args.split else sd.split_path(args.dataset)
        content = sd.read_split(split_file, index, sd.dataset_paths(args.dataset)["xyl"])
        windows = windows_of(index, content["parts"][args.part]["recordings"])
    else:
        windows = np.arange(len(y), dtype=np.int64)
    evaluation = evaluation_of(args, args.part, split_file)
    data = Part(X, y, windows, saved["normalisation"], args.memory)
    probabilities = []
    with torch.no_grad():
        for x, _ in data.batches(4096):
            probabilities.append(torch.softmax(model(x), dim=1).numpy())
    probabilities = (np.concatenate(probabilities) if probabilities
                     else np.zeros((0, saved["classes"]), dtype=np.float32))
    os.makedirs(args.out, exist_ok=True)
    np.save(os.path.join(args.out, "predictions.npy"), probabilities.astype(np.float32))
    print(f"{args.apply} on {args.dataset}"
          + (f", part {args.part} of {split_file}" if args.part else "")
          + f": {len(windows)} windows")
    score(args, evaluation, probabilities, args.out, data.labels, loaded_classes(args.dataset))
    print(f"  saved in {args.out}: predictions.npy, report.json")


def loaded_classes(name):
    return getattr(sd.load(name), "classes", None) or dict(sd.EVENT_CLASSES)


def summary(reports, classes):
    """Mean and spread (standard deviation over the splits) of the main
    figures."""
    def line(name, values):
        values = [v for v in values if v is not None]
        if not values:
            return f"  {name:<32} -"
        return (f"  {name:<32} {np.mean(values):.3f} +- {np.std(values):.3f} "
                f"(min {min(values):.3f}, max {max(values):.3f}, {len(values)} splits)")
    print(f"over {len(reports)} splits (mean +- standard deviation):")
    for c in sorted(classes):
        print(line(f"window F1 {c} {classes[c]}",
                   [r["window"]["per_class"].get(str(c), {}).get("f1") for r in reports]))
    reports = [r for r in reports if "all" in r]  # those with event figures
    if not reports:
        return
    print(line("falls detected (sensitivity)", [r["all"]["sensitivity"] for r in reports]))
    print(line("ADL recordings with an alarm",
               [ev._ratio(r["all"]["adl_recordings_with_alarm"], r["all"]["adl_recordings"])
                for r in reports]))
    print(line("false alarms per hour of ADL",
               [r["all"]["false_alarms_per_hour"] for r in reports]))
    print(line("median detection time, s",
               [r["all"]["detection_time_s"]["median"] for r in reports]))


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("dataset", help="the built dataset (kfall.lst)")
    parser.add_argument("--split", nargs="+",
                        help="split files to train on, in turn (read, never written; one "
                             "file with --test or --test-fraction: the new file to write)")
    parser.add_argument("--test", help="test subjects, comma-separated (S06,S07)")
    parser.add_argument("--test-fraction", type=float, default=None,
                        help="share of subjects held out (default 0.2 when no split is given)")
    parser.add_argument("--folds", type=int, help="train every fold of a group k-fold split")
    parser.add_argument("--leave-one-subject-out", action="store_true",
                        help="train once per subject, that subject held out")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--epochs", type=int, default=8)
    parser.add_argument("--batch", type=int, default=256)
    parser.add_argument("--threads", type=int,
                        help="threads torch computes with (default: torch's own choice)")
    parser.add_argument("--workers", type=int, default=0,
                        help="kept for the command lines of earlier versions: batches are read "
                             "in the training process")
    parser.add_argument("--memory", type=float, default=0.5,
                        help="GB: a part of at most this many bytes of windows is read once "
                             "and kept in memory (default 0.5)")
    parser.add_argument("--out", help="folder of the run's files (default <base>.run)")
    parser.add_argument("--rate", type=float,
                        help="sample rate, Hz (default: 100 for KFall recordings)")
    ev.add_alarm_arguments(parser)
    parser.add_argument("--fall-classes", help="class names that are falls (class labels)")
    parser.add_argument("--apply", metavar="MODEL",
                        help="train nothing: score the dataset (or --part of --split) with a "
                             "saved model.pt and its normalisation")
    parser.add_argument("--part", help="with --apply: the part of the split to score")
    args = parser.parse_args(argv)
    args.memory = int(args.memory * 1e9)
    started = time.perf_counter()
    if args.threads:
        torch.set_num_threads(args.threads)

    loaded = sd.load(args.dataset)
    X, y, index = loaded[:3]
    classes = getattr(loaded, "classes", None) or dict(sd.EVENT_CLASSES)
    base = sd.dataset_paths(args.dataset)["lst"]
    out = args.out or base[:-len(".lst")] + ".run"
    try:
        if args.apply:
            args.out = args.out or base[:-len(".lst")] + ".applied"
            apply(args, X, y)
            return 0
        splits = split_files(args, index, out)
        reports = []
        for k, (label, path) in enumerate(splits):
            folder = out if len(splits) == 1 else os.path.join(out, f"fold{k}")
            reports.append(train_one(args, label, path, folder, X, y, classes))
    except (OSError, ValueError) as error:
        raise SystemExit(f"train.py: {error}") from None
    if len(reports) > 1:
        summary(reports, classes)
    print(f"time {time.perf_counter() - started:.1f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
