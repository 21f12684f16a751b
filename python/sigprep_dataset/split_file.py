"""The split file (``<base>.split.json``): a split of a dataset by subject,
with its class counts, class weights and the normalisation statistics of
its training rows; reading one part of a split dataset; and the command
``sigprep-dataset split`` that writes it.
"""

import argparse
import datetime
import errno
import hashlib
import json
import os
import sys

import numpy as np

from .format import (DatasetInUseError, dataset_file, load_description, settled_state,
                     still_settled, write_beside)
from .loader import load
from .report import tell_warnings
from .splits import (check_leakage, split_by_subject, subject_folds, subject_pattern,
                     windows_of)
from .stats import Statistics, class_counts, class_weights, normalise, row_statistics

__all__ = ["SPLIT_FORMAT", "SPLIT_VERSION", "split_path", "write_split", "read_split",
           "PartArray", "read_part", "load_part", "SPLIT_USAGE", "main_split"]

SPLIT_FORMAT = "sigprep-split"
SPLIT_VERSION = 1


def split_path(name):
    """The default split file of the dataset ``name``: ``<base>.split.json``."""
    return dataset_file(os.fspath(name), "split.json")


def _index_digest(xyl_path):
    with open(xyl_path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def write_split(name, split, out=None, window_size=None, subject_of=None):
    """Write ``split`` of the dataset ``name`` to ``out`` (default
    ``<base>.split.json``), with each part's recordings, subjects, windows and
    class counts, the class weights and the normalisation statistics fitted
    on the 'train' part's rows. Returns the file's path and its content
    (a dict)."""
    name = os.fspath(name)
    # The dataset, its description and its index digest of one finished
    # state: read again when a commit came between.
    for _ in range(100):
        token = settled_state(name)
        X, y, index = load(name, window_size)[:3]
        description = load_description(name)
        digest = _index_digest(dataset_file(name, "xyl"))
        if still_settled(name, token):
            break
    else:
        raise DatasetInUseError(f"{name}: its files were replaced again and again while it "
                                f"was read")
    out = out or split_path(name)
    parts = {}
    for part, recordings in split.recordings.items():
        parts[part] = {
            "subjects": split.subjects[part],
            "windows": int(len(split.windows[part])),
            "class_counts": {str(k): v for k, v in class_counts(y, split.windows[part]).items()},
            "recordings": recordings,
            "paths": [index[r].path for r in recordings],
        }
    check_leakage(split, index, subject_of)
    stats = row_statistics(X, index, split.recordings["train"], description, y)
    train_counts = class_counts(y, split.windows["train"])
    content = {
        "format": SPLIT_FORMAT,
        "format_version": SPLIT_VERSION,
        "dataset": os.path.basename(dataset_file(name, "lst")),
        "index_sha256": digest,
        "windows": int(len(y)),
        "recordings": len(index),
        "window_size": int(X.shape[1]),
        "method": split.method,
        "seed": split.seed,
        **split.details,
        "created": datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="seconds"),
        "normalisation": {"fitted_on": "train", "rows": stats.rows,
                          "mean": stats.mean.tolist(), "std": stats.std.tolist()},
        "class_weights": {str(k): v for k, v in class_weights(train_counts).items()},
        "parts": parts,
    }
    write_beside(out, json.dumps(content, indent=1) + "\n")
    return out, content


def _lst_of(xyl_path):
    if xyl_path is None:
        return "SET.lst"
    return xyl_path[:-3] + "lst" if xyl_path.endswith(".xyl") else xyl_path


def read_split(path, index=None, xyl_path=None):
    """The split file at ``path`` as a dict. With the dataset's ``index``
    and ``xyl_path``, raises ValueError when the split was made for another
    index (the dataset was rebuilt from other recordings since)."""
    try:
        f = open(path, encoding="utf-8")
    except FileNotFoundError:
        raise FileNotFoundError(
            errno.ENOENT, f"no split file (write one with: sigprep-dataset split "
            f"{_lst_of(xyl_path)} --test-fraction 0.2 --seed 1)", path) from None
    with f:
        try:
            content = json.load(f)
        except ValueError as error:
            raise ValueError(f"{path}: not JSON: {error}") from None
    if not isinstance(content, dict) or content.get("format") != SPLIT_FORMAT \
            or content.get("format_version") != SPLIT_VERSION:
        raise ValueError(f"{path}: not a split file of format {SPLIT_FORMAT} "
                         f"version {SPLIT_VERSION}")
    if xyl_path is not None and content.get("index_sha256") != _index_digest(xyl_path):
        raise ValueError(f"{path}: made for another index than {xyl_path} (the dataset was "
                         f"built again from other recordings): split it again")
    if index is not None:
        for part, body in content["parts"].items():
            for number, path_ in zip(body["recordings"], body["paths"]):
                if number >= len(index) or index[number].path != path_:
                    raise ValueError(f"{path}: recording {number} of part {part!r} is {path_}, "
                                     f"not in the dataset's index at that place: split it again")
    return content


class PartArray:
    """The windows of one part of a dataset, without a copy: an array-like
    over the memory-mapped ``X`` and the part's window numbers.

    len(p), p.shape, p.dtype   as an array of the part's windows
    p[i]                       window i of the part (a view of the map, or a
                               normalised copy of it when statistics are set)
    p[i:j], p[[i, j]]          those windows as an array (a view when they lie
                               one after the other in the file and are not
                               normalised)
    np.asarray(p)              every window, read into memory
    p.windows                  the part's window numbers in the dataset
    """

    def __init__(self, X, windows, stats=None):
        self.X = X
        self.windows = np.asarray(windows, dtype=np.int64)
        self.stats = stats
        self.shape = (len(self.windows),) + tuple(X.shape[1:])
        self.dtype = np.dtype(np.float32)
        self.ndim = len(self.shape)

    def __len__(self):
        return len(self.windows)

    def _finish(self, a):
        return normalise(a, self.stats) if self.stats is not None else a

    def __getitem__(self, key):
        if isinstance(key, (int, np.integer)):
            return self._finish(self.X[int(self.windows[key])])
        chosen = self.windows[key]
        if isinstance(key, slice) and len(chosen) and \
                chosen[-1] - chosen[0] == len(chosen) - 1:
            return self._finish(self.X[int(chosen[0]):int(chosen[-1]) + 1])
        return self._finish(self.X[chosen])

    def __iter__(self):
        for k in range(len(self)):
            yield self[k]

    def __array__(self, dtype=None, copy=None):
        a = self[:] if len(self) else np.zeros(self.shape, dtype=np.float32)
        return np.array(a, dtype=dtype)

    def __repr__(self):
        return (f"PartArray({len(self)} windows of {self.shape[1]} x {self.shape[2]}"
                f"{', normalised' if self.stats is not None else ''})")


def read_part(name, part, split, index):
    """The split file of dataset ``name`` (``split``, default
    ``<base>.split.json``) checked against its ``index``, and the recording
    numbers of its part ``part``: ``(content, recordings)``."""
    split = os.fspath(split) if split is not None else split_path(name)
    content = read_split(split, index, dataset_file(name, "xyl"))
    if part not in content["parts"]:
        raise ValueError(f"{split}: no part {part!r} (it has {', '.join(content['parts'])})")
    return content, content["parts"][part]["recordings"]


def load_part(name, part, split=None, normalise=False, window_size=None):
    """One part of a split dataset: ``X, y, index`` of that part only.

    split      the split file (default ``<base>.split.json``, as
               ``sigprep-dataset split`` writes it)
    normalise  apply the split's training statistics to every window read
    X      a PartArray over the memory-mapped windows (no copy)
    y      int32 array of the part's labels
    index  its recordings (Recording), with first_window renumbered to
           positions in X
    """
    name = os.fspath(name)
    X, y, index = load(name, window_size)[:3]
    content, recordings = read_part(name, part, split, index)
    windows = windows_of(index, recordings)
    stats = None
    if normalise:
        n = content["normalisation"]
        stats = Statistics(np.array(n["mean"]), np.array(n["std"]), n["rows"])
    part_index = []
    follows = 0
    for number in sorted(recordings):
        rec = index[number]
        part_index.append(rec._replace(first_window=follows))
        follows += rec.window_count
    return PartArray(X, windows, stats), np.asarray(y[windows]), part_index


# ---------------------------------------------------------------------------
# The command

SPLIT_USAGE = ("usage: sigprep-dataset split SET.lst [--test S06,S07 | --test-fraction F | "
               "--test-dataset NAME] [--validation ... | --validation-fraction F] "
               "[--folds K [--fold I]] [--subject-pattern REGEX] [--seed N] [-o FILE]")


def fold_path(path, fold):
    """The file of fold ``fold`` when all folds are written: ``.fold<i>``
    before ``.split.json`` (kfall.fold0.split.json), else before the file
    name's extension, else after the name."""
    if path.endswith(".split.json"):
        return f"{path[:-len('.split.json')]}.fold{fold}.split.json"
    stem, extension = os.path.splitext(path)
    return f"{stem}.fold{fold}{extension}"


def main_split(argv, program="sigprep-dataset"):
    """``sigprep-dataset split SET.lst ...``: split by subject and write the
    split file. Returns the exit status."""
    parser = argparse.ArgumentParser(
        prog=f"{program} split", usage=SPLIT_USAGE[len("usage: "):],
        description="Split a dataset by subject (no subject or recording in two parts) and "
                    "write the split, its class counts and the training rows' per-channel "
                    "mean and standard deviation to <base>.split.json.")
    parser.add_argument("dataset", help="any name of the dataset (SET.lst)")
    parser.add_argument("--test", help="test subjects, comma-separated (S06 or kfall:S06)")
    parser.add_argument("--validation", help="validation subjects, comma-separated")
    parser.add_argument("--test-fraction", type=float, help="share of subjects drawn for test")
    parser.add_argument("--test-dataset", metavar="NAME",
                        help="every subject of that dataset for test (leave one dataset out)")
    parser.add_argument("--validation-fraction", "--val-fraction", type=float,
                        help="share of subjects drawn for validation")
    parser.add_argument("--subject-pattern", metavar="REGEX",
                        help="the subject of a recording: this expression's group 'subject' "
                             "(or first group) in its path, qualified by a group 'dataset'")
    parser.add_argument("--folds", type=int, help="group k-fold: number of folds")
    parser.add_argument("--fold", type=int, help="with --folds: the fold held out (from 0)")
    parser.add_argument("--seed", type=int, default=0, help="seed of the draw (default 0)")
    parser.add_argument("-o", "--output", help="split file (default <base>.split.json)")
    args = parser.parse_args(argv)
    if args.fold is not None and args.folds is None:
        parser.error("--fold takes --folds")
    if args.folds is not None and any(v is not None for v in (
            args.test, args.validation, args.test_fraction, args.validation_fraction,
            args.test_dataset)):
        parser.error("--folds takes no --test or --validation")
    if args.folds is None and args.test is None and args.test_fraction is None \
            and args.test_dataset is None:
        parser.error("say which subjects are held out: --test, --test-fraction, --test-dataset "
                     "or --folds")
    written = []
    try:
        with tell_warnings(program):
            loaded = load(args.dataset)
            index = loaded[2]
            subject_of = (subject_pattern(args.subject_pattern)
                          if args.subject_pattern is not None else None)
            if args.folds is not None:
                folds = subject_folds(index, args.folds, seed=args.seed, subject_of=subject_of)
                if args.fold is not None and not 0 <= args.fold < args.folds:
                    raise ValueError(f"--fold {args.fold} is not one of 0 to {args.folds - 1}")
                if args.fold is not None:
                    splits = [(folds[args.fold], args.output)]
                else:
                    # Every fold, each in a file of its own: a trainer takes
                    # them one after another.
                    out = args.output or split_path(args.dataset)
                    splits = [(fold, fold_path(out, k)) for k, fold in enumerate(folds)]
            else:
                splits = [(split_by_subject(index, test=args.test, validation=args.validation,
                                            test_fraction=args.test_fraction,
                                            validation_fraction=args.validation_fraction,
                                            seed=args.seed, subject_of=subject_of,
                                            test_dataset=args.test_dataset), args.output)]
            for split, out in splits:
                written.append(write_split(args.dataset, split, out, subject_of=subject_of))
    except (OSError, ValueError) as error:
        for out, _ in written:
            print(f"{program}: {out}: written", file=sys.stderr)
        print(f"{program}: {error}", file=sys.stderr)
        return 1
    names = loaded.classes
    for out, content in written:
        print(f"{program}: {out}: {content['method']} split"
              + (f", seed {content['seed']}" if content["seed"] is not None else "")
              + (f", fold {content['fold']} of {content['folds']}" if "fold" in content
                 else ""), file=sys.stderr)
        for part, body in content["parts"].items():
            counts = ", ".join(f"{k} {names.get(int(k), '?')}: {v}"
                               for k, v in body["class_counts"].items())
            print(f"  {part:<10} {len(body['subjects']):>4} subjects "
                  f"{len(body['recordings']):>6} recordings {body['windows']:>9} windows "
                  f"({counts or 'none'}): {' '.join(body['subjects'][:6])}"
                  f"{' ...' if len(body['subjects']) > 6 else ''}", file=sys.stderr)
        n = content["normalisation"]
        print(f"  normalisation over {n['rows']} training rows: mean "
              + " ".join(f"{v:.4g}" for v in n["mean"]) + ", std "
              + " ".join(f"{v:.4g}" for v in n["std"]), file=sys.stderr)
    return 0
