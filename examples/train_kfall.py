#!/usr/bin/env python3
"""Train a small fall detector on a built KFall dataset, scored on people it
has never seen.

    train_kfall.py kfall.lst [--test S06,S07 | --test-fraction 0.2] [--seed 1]
                   [--epochs 8] [--batch 256] [--workers 2] [--split FILE]

1. Splits the dataset by subject (named test subjects, or a seeded share of
   them) and writes the split beside it (<base>.split.json): no person and
   no recording is on both sides, so overlapping windows cannot leak.
2. Normalises every window with the per-channel mean and standard deviation
   of the training rows only (each row counted once), as the split holds them.
3. Trains a small 1-D convolutional network on the training part (loss
   weighted by class, so the rarer fall windows count as much), reading the
   windows from the memory-mapped dataset.
4. Prints the held-out subjects' per-class precision, recall and F1.

Needs numpy and torch (Debian: python3-numpy, python3-torch) and the
sigprep_dataset package (installed, or python/ of this repository, which is
found by itself).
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
import torch
from torch import nn
from torch.utils.data import DataLoader

from sigprep_dataset.torch import WindowBatches, WindowDataset


def model_for(window_size, classes):
    """Two convolutions over time, a global max over time, one linear layer."""
    return nn.Sequential(
        nn.Conv1d(6, 32, kernel_size=5, padding=2), nn.ReLU(),
        nn.Conv1d(32, 64, kernel_size=5, padding=2), nn.ReLU(),
        nn.AdaptiveMaxPool1d(1), nn.Flatten(),
        nn.Linear(64, classes))


def class_names(loaded, ids):
    """Names of the class ids: from the loader's ``classes`` when it gives
    them, else 'no event' and 'event' for 0 and 1."""
    classes = getattr(loaded, "classes", None)
    if classes is None and len(loaded) > 3 and isinstance(loaded[3], dict):
        classes = loaded[3]
    classes = classes or {0: "no event", 1: "event"}
    return {i: classes.get(i, str(i)) for i in ids}


def scores(truth, predicted, ids):
    """Per class: (precision, recall, F1, windows) of the predictions."""
    table = {}
    for c in ids:
        tp = int(np.sum((predicted == c) & (truth == c)))
        fp = int(np.sum((predicted == c) & (truth != c)))
        fn = int(np.sum((predicted != c) & (truth == c)))
        precision = tp / (tp + fp) if tp + fp else 0.0
        recall = tp / (tp + fn) if tp + fn else 0.0
        f1 = 2 * precision * recall / (precision + recall) if precision + recall else 0.0
        table[c] = (precision, recall, f1, int(np.sum(truth == c)))
    return table


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("dataset", help="the built dataset (kfall.lst)")
    parser.add_argument("--test", help="test subjects, comma-separated (S06,S07)")
    parser.add_argument("--test-fraction", type=float, default=None,
                        help="share of subjects held out (default 0.2 when --test is not given)")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--epochs", type=int, default=8)
    parser.add_argument("--batch", type=int, default=256)
    parser.add_argument("--workers", type=int, default=2)
    parser.add_argument("--split", help="split file to write (default <base>.split.json)")
    args = parser.parse_args(argv)
    started = time.perf_counter()
    torch.manual_seed(args.seed)

    loaded = sd.load(args.dataset)
    X, y, index = loaded[:3]
    if args.test is None and args.test_fraction is None:
        args.test_fraction = 0.2
    split = sd.split_by_subject(index, test=args.test, test_fraction=args.test_fraction,
                                seed=args.seed)
    split_file, content = sd.write_split(args.dataset, split, args.split)
    ids = sorted(set(int(c) for c in np.unique(np.asarray(y))))
    names = class_names(loaded, ids)
    print(f"split {split_file}: train {len(split.subjects['train'])} subjects, "
          f"{len(split.windows['train'])} windows; test {len(split.subjects['test'])} subjects "
          f"({' '.join(split.subjects['test'])}), {len(split.windows['test'])} windows")
    print(f"normalisation over {content['normalisation']['rows']} training rows")

    train = WindowDataset(args.dataset, "train", split=split_file, normalise=True)
    test = WindowDataset(args.dataset, "test", split=split_file, normalise=True)
    weights = train.class_weights()
    classes = max(ids) + 1
    model = model_for(X.shape[1], classes)
    loss_of = nn.CrossEntropyLoss(weight=torch.tensor(
        [weights.get(c, 0.0) for c in range(classes)], dtype=torch.float32))
    optimiser = torch.optim.Adam(model.parameters(), lr=1e-3)
    # Whole batches are read from the mapped windows in one gather each.
    loader = DataLoader(train, sampler=WindowBatches(train, args.batch, seed=args.seed),
                        batch_size=None, num_workers=args.workers,
                        persistent_workers=args.workers > 0)
    for epoch in range(args.epochs):
        model.train()
        total = 0.0
        for x, label in loader:
            optimiser.zero_grad()
            loss = loss_of(model(x.transpose(1, 2)), label)
            loss.backward()
            optimiser.step()
            total += float(loss) * len(label)
        print(f"epoch {epoch + 1}: training loss {total / len(train):.4f}")

    model.eval()
    predicted = []
    with torch.no_grad():
        for x, _ in DataLoader(test, sampler=WindowBatches(test, 4096, shuffle=False),
                               batch_size=None, num_workers=args.workers):
            predicted.append(model(x.transpose(1, 2)).argmax(dim=1).numpy())
    predicted = np.concatenate(predicted) if predicted else np.zeros(0, dtype=np.int64)
    table = scores(test.labels, predicted, ids)
    print(f"held-out subjects ({' '.join(split.subjects['test'])}):")
    print(f"  {'class':<14} {'precision':>9} {'recall':>7} {'F1':>6} {'windows':>8}")
    for c, (precision, recall, f1, count) in table.items():
        print(f"  {c} {names[c]:<12} {precision:9.3f} {recall:7.3f} {f1:6.3f} {count:8d}")
    print(f"time {time.perf_counter() - started:.1f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
