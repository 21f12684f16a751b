"""Who is in each window, splits that keep people apart, and statistics
fitted on training rows only.

Overlapping windows of one recording, and recordings of one person, must not
fall on both sides of a split, or a held-out score measures memory instead of
generalisation. Everything here works on recordings (index lines) and on
subjects, never on single windows:

    import sigprep_dataset as sd
    X, y, index = sd.load("kfall.lst")
    info = sd.window_info(index)            # per window: recording, subject, task, dataset
    s = sd.split_by_subject(index, test_fraction=0.2, seed=7)
    s.windows["train"], s.windows["test"]   # window numbers (int64) into X and y
    sd.check_leakage(s, index)              # raises LeakageError on any overlap
    stats = sd.row_statistics(X, index, s.recordings["train"], sd.load_description("kfall.lst"))

Subject ids are qualified by dataset (``kfall:S06``, ``sisfall:SA06``)
whenever the recording's name shows which dataset it comes from, so two
people of two datasets never share an id.
"""

import datetime
import errno
import hashlib
import json
import os
import re
from collections import namedtuple

import numpy as np

Who = namedtuple("Who", "dataset subject task trial")
Who.__doc__ = """What a recording's name tells about it.

dataset  'kfall', 'sisfall', or None (a name of neither)
subject  the subject id qualified by the dataset ('kfall:S06', 'sisfall:SA06'),
         or None
task     the activity or task code ('T20' for KFall, 'F01' or 'D07' for
         SisFall), or None
trial    the trial number (int), or None
"""

# KFall: S<subject>T<task>R<trial> (also SA<subject>T...: the subject folder's
# form); SisFall: <activity>_<subject>_R<trial>, also as its importer writes
# it (same name, extension .csv).
_KFALL_NAME = re.compile(r"^(SA?\d+)(T\d+)R(\d+)(?:\.[^.]*)?$", re.IGNORECASE)
_SISFALL_NAME = re.compile(r"^([DF]\d+)_(S[AE]\d+)_R(\d+)(?:\.[^.]*)?$", re.IGNORECASE)

_UNKNOWN = Who(None, None, None, None)


def recording_info(path):
    """Dataset, qualified subject, task and trial of a recording, from its
    file name (a Who; fields are None where the name shows nothing).

    >>> recording_info("/data/KFall/sensor_data/SA06/S06T20R01.csv")
    Who(dataset='kfall', subject='kfall:S06', task='T20', trial=1)
    >>> recording_info("sisfall_csv/SA06/F01_SA06_R02.csv")
    Who(dataset='sisfall', subject='sisfall:SA06', task='F01', trial=2)
    """
    name = re.split(r"[\\/]", os.fspath(path))[-1]
    match = _KFALL_NAME.match(name)
    if match:
        return Who("kfall", "kfall:" + match.group(1).upper(), match.group(2).upper(),
                   int(match.group(3)))
    match = _SISFALL_NAME.match(name)
    if match:
        return Who("sisfall", "sisfall:" + match.group(2).upper(), match.group(1).upper(),
                   int(match.group(3)))
    return _UNKNOWN


WindowInfo = namedtuple("WindowInfo", "recording subject task dataset")
WindowInfo.__doc__ = """Per-window arrays, one entry per window of the dataset.

recording  int32: the number of the window's recording in the index (its
           position in the list ``load`` returns), -1 for a window no index
           line holds
subject    object: qualified subject id ('kfall:S06') or None
task       object: task code ('T20', 'F01') or None
dataset    object: 'kfall', 'sisfall' or None

The labels are ``y`` itself: its int32 values are the class ids (0 no event,
1 event, or the ids of a dataset built with class labels).
"""


def window_info(index, n=None):
    """The WindowInfo of a dataset whose index is ``index`` (as ``load``
    returns it); ``n`` is the number of windows (default: where the last
    recording ends)."""
    if n is None:
        n = max((r.first_window + r.window_count for r in index), default=0)
    recording = np.full(n, -1, dtype=np.int32)
    subject = np.full(n, None, dtype=object)
    task = np.full(n, None, dtype=object)
    dataset = np.full(n, None, dtype=object)
    for number, rec in enumerate(index):
        where = slice(rec.first_window, rec.first_window + rec.window_count)
        who = recording_info(rec.path)
        recording[where] = number
        subject[where] = who.subject
        task[where] = who.task
        dataset[where] = who.dataset
    return WindowInfo(recording, subject, task, dataset)


class LeakageError(ValueError):
    """A subject, a recording or a window lies in two parts of a split."""


def recording_subjects(index, subject_of=None):
    """The qualified subject of every recording of ``index`` (a list).

    ``subject_of(path)``, when given, names the subject of every recording
    instead (for recordings whose names show none). Raises ValueError when
    a recording has no subject: a split by subject cannot place it.
    """
    subjects = []
    missing = []
    for rec in index:
        subject = subject_of(rec.path) if subject_of else recording_info(rec.path).subject
        if subject is None:
            missing.append(rec.path)
        subjects.append(subject)
    if missing:
        raise ValueError(
            f"{len(missing)} of {len(index)} recordings show no subject in their names (the "
            f"first: {missing[0]}); only KFall (S06T20R01) and SisFall (F01_SA01_R01) names "
            f"do: pass subject_of=<function of the path> to name them")
    return subjects


def _windows_of(index, recordings):
    """Window numbers (int64, ascending) of the given recording numbers."""
    recs = [index[r] for r in sorted(recordings)]
    if not recs:
        return np.zeros(0, dtype=np.int64)
    return np.concatenate([np.arange(r.first_window, r.first_window + r.window_count,
                                     dtype=np.int64) for r in recs])


class Split:
    """A split of a dataset's recordings into named parts ('train',
    'validation', 'test').

    recordings  {part: sorted list of recording numbers (positions in the index)}
    subjects    {part: sorted list of qualified subject ids}
    windows     {part: int64 array of window numbers into X and y, ascending}
    seed        the seed the subjects were drawn with, or None
    method      how the subjects were chosen ('named', 'fraction', 'folds',
                'leave-one-subject-out')
    """

    def __init__(self, index, part_subjects, subjects, seed=None, method="named", **details):
        self.seed = seed
        self.method = method
        self.details = details
        self.recordings = {}
        self.subjects = {}
        self.windows = {}
        for part, chosen in part_subjects.items():
            chosen = set(chosen)
            self.recordings[part] = [k for k, s in enumerate(subjects) if s in chosen]
            self.subjects[part] = sorted(chosen)
            self.windows[part] = _windows_of(index, self.recordings[part])

    def __getitem__(self, part):
        return self.windows[part]

    def __repr__(self):
        sizes = ", ".join(f"{p}: {len(s)} subjects, {len(self.recordings[p])} recordings, "
                          f"{len(self.windows[p])} windows" for p, s in self.subjects.items())
        return f"Split({self.method}, seed={self.seed}; {sizes})"


def _resolve(names, known, what):
    """Qualified ids for the subject names the user gave: a qualified id as
    it is, a bare one ('S06') when exactly one dataset has it."""
    chosen = []
    for name in names:
        name = name.strip()
        if name in known:
            chosen.append(name)
            continue
        bare = [k for k in known if k.split(":", 1)[-1].upper() == name.upper()]
        if len(bare) == 1:
            chosen.append(bare[0])
        elif bare:
            raise ValueError(f"{what} subject {name!r} is in more than one dataset "
                             f"({', '.join(sorted(bare))}): name it with its dataset")
        else:
            shown = ", ".join(sorted(known)[:8]) + (", ..." if len(known) > 8 else "")
            raise ValueError(f"{what} subject {name!r} is not in the dataset (its subjects: "
                             f"{shown})")
    return chosen


def _fraction_count(fraction, total, what):
    if not 0 <= fraction < 1:
        raise ValueError(f"{what} fraction {fraction} is not in [0, 1)")
    return 0 if fraction == 0 else max(1, int(round(fraction * total)))


def split_by_subject(index, test=None, validation=None, test_fraction=None,
                     validation_fraction=None, seed=0, subject_of=None):
    """Split the recordings into train / [validation] / test by subject.

    test, validation   subjects named ('S06', 'kfall:S06', 'sisfall:SA06');
                       a bare id must belong to one dataset only
    test_fraction, validation_fraction
                       instead, that share of the subjects (at least one
                       when the share is above 0), drawn with ``seed``
    Every other subject is in 'train'. The same seed on the same subjects
    gives the same split. Returns a Split; raises ValueError when a named
    subject is not there, a subject is named twice, or no subject is left
    for training.
    """
    subjects = recording_subjects(index, subject_of)
    known = sorted(set(subjects))
    if test is not None and test_fraction is not None:
        raise ValueError("name the test subjects or give a test fraction, not both")
    if test is None and test_fraction is None:
        raise ValueError("say which subjects are held out: name the test subjects or give a "
                         "test fraction")
    if validation is not None and validation_fraction is not None:
        raise ValueError("name the validation subjects or give a validation fraction, not both")
    named_test = _resolve(_names(test), known, "test") if test is not None else []
    named_val = _resolve(_names(validation), known, "validation") if validation is not None else []
    both = set(named_test) & set(named_val)
    if both:
        raise LeakageError(f"subject {sorted(both)[0]} is named for test and for validation")
    rest = [s for s in _shuffled(known, seed) if s not in named_test and s not in named_val]
    drawn = test_fraction is not None or validation_fraction is not None
    if test_fraction is not None:
        count = _fraction_count(test_fraction, len(known), "test")
        named_test, rest = rest[:count], rest[count:]
    if validation_fraction is not None:
        count = _fraction_count(validation_fraction, len(known), "validation")
        named_val, rest = rest[:count], rest[count:]
    if not rest:
        raise ValueError(f"no subject is left for training (the dataset has {len(known)})")
    parts = {"train": rest}
    if named_val or validation is not None or validation_fraction is not None:
        parts["validation"] = named_val
    parts["test"] = named_test
    details = {k: v for k, v in (("test_fraction", test_fraction),
                                 ("validation_fraction", validation_fraction)) if v is not None}
    return Split(index, parts, subjects, seed=seed if drawn else None,
                 method="fraction" if drawn else "named", **details)


def _names(value):
    return value.split(",") if isinstance(value, str) else list(value)


def _shuffled(subjects, seed):
    """The subjects in an order drawn from ``seed`` (sorted first, so that
    the order of the recordings does not matter)."""
    order = np.random.default_rng(seed).permutation(len(subjects))
    return [sorted(subjects)[k] for k in order]


def subject_folds(index, k, seed=0, subject_of=None):
    """Group k-fold: the subjects, in an order drawn from ``seed``, dealt
    into ``k`` folds (their numbers differ by one at most); returns k Splits,
    the i-th with fold i as 'test' and the others as 'train'."""
    subjects = recording_subjects(index, subject_of)
    known = sorted(set(subjects))
    if not 2 <= k <= len(known):
        raise ValueError(f"{k} folds need 2 to {len(known)} subjects' worth: the dataset has "
                         f"{len(known)} subjects")
    order = _shuffled(known, seed)
    folds = [order[i::k] for i in range(k)]
    return [Split(index, {"train": [s for j, f in enumerate(folds) if j != i for s in f],
                          "test": folds[i]}, subjects, seed=seed, method="folds",
                  folds=k, fold=i)
            for i in range(k)]


def leave_one_subject_out(index, subject_of=None):
    """One Split per subject (in sorted order): that subject is 'test', all
    others 'train'."""
    subjects = recording_subjects(index, subject_of)
    known = sorted(set(subjects))
    if len(known) < 2:
        raise ValueError(f"leaving one subject out needs 2 subjects or more; the dataset "
                         f"has {len(known)}")
    return [Split(index, {"train": [s for s in known if s != held], "test": [held]}, subjects,
                  method="leave-one-subject-out") for held in known]


def check_leakage(split, index, subject_of=None):
    """Raise LeakageError when a window, a recording (by its number or by its
    path: a recording appended twice is one recording), or a subject lies in
    two parts of ``split``.

    ``split`` is a Split or any {part: window numbers} mapping (a split made
    by other means). Returns None when the parts are apart.
    """
    windows = split.windows if isinstance(split, Split) else split
    info = window_info(index)
    n = len(info.recording)
    owner = {}  # subject, recording or path -> (part, window)
    seen = np.full(n, -1, dtype=np.int64)
    for number, (part, w) in enumerate(windows.items()):
        w = np.asarray(w, dtype=np.int64)
        if len(w) and (w.min() < 0 or w.max() >= n):
            raise ValueError(f"part {part!r}: window {int(w.max() if w.max() >= n else w.min())} "
                             f"is not one of the dataset's {n} windows")
        again = w[seen[w] >= 0]
        if len(again):
            other = list(windows)[int(seen[again[0]])]
            raise LeakageError(f"window {int(again[0])} is in part {other!r} and in part {part!r}")
        seen[w] = number
        for rec_number in np.unique(info.recording[w]):
            if rec_number < 0:
                continue
            rec = index[rec_number]
            subject = (subject_of(rec.path) if subject_of
                       else recording_info(rec.path).subject)
            keys = [("recording", rec.path, f"recording {rec_number} ({rec.path})")]
            if subject is not None:
                keys.append(("subject", subject, f"subject {subject}"))
            for kind, key, told in keys:
                before = owner.setdefault((kind, key), (part, told))
                if before[0] != part:
                    raise LeakageError(f"{told} is in part {before[0]!r} and in part {part!r}"
                                       + (f" (as {before[1]})" if kind == "recording"
                                          and before[1] != told else ""))


Statistics = namedtuple("Statistics", "mean std rows")
Statistics.__doc__ = """Per-channel statistics over rows.

mean, std  float64 arrays of 6 (acc x, y, z, gyro x, y, z); std is the
           population standard deviation (divided by the row count)
rows       how many rows they were computed over, each counted once
"""


def _shift_of(description, first_window):
    """The window shift of the part holding ``first_window``, else the
    dataset's, or None when the description does not say."""
    if description is None:
        return None
    candidates = [p.get("window_shift") for p in description["parts"]
                  if p["first_window"] <= first_window < p["first_window"] + p["window_count"]]
    candidates.append(description.get("window_shift"))
    for shift in candidates:
        if isinstance(shift, int) and not isinstance(shift, bool) and shift >= 1:
            return shift
    return None


def recording_rows(windows, labels, shift):
    """The rows of one recording, each once, rebuilt from its windows
    (in dataset order) and their labels.

    A window equal to the one before it, label included, is a copy that the
    repeat counts wrote, and is passed over. Each further window adds the rows
    it does not share with the distinct window before it: its first
    ``window_size - d`` rows must equal the last rows of that window, for d
    the window shift (or the smallest multiple of it that fits, where a
    label-only build left windows out between them; every d from 1 when the
    shift is unknown). When no such d fits (the windows do not overlap, or a
    gap of a window or more lies between them), all its rows are new.

    A recording whose rows repeat exactly with the period of the shift over a
    whole window (a sensor stuck at one value) has its repeated rows counted
    once. Returns a float32 array (rows, 6).
    """
    windows = np.asarray(windows)
    count, size = windows.shape[:2]
    if count == 0:
        return np.zeros((0, 6), dtype=np.float32)
    bits = windows.view(np.uint32).reshape(count, size * 6)
    labels = np.asarray(labels)
    copy = np.zeros(count, dtype=bool)
    copy[1:] = (bits[1:] == bits[:-1]).all(axis=1) & (labels[1:] == labels[:-1])
    distinct = np.flatnonzero(~copy)
    steps = range(shift, size, shift) if shift else range(1, size)
    pieces = [windows[distinct[0]]]
    if len(distinct) > 1:
        a, b = bits[distinct[:-1]].reshape(-1, size, 6), bits[distinct[1:]].reshape(-1, size, 6)
        first = steps[0] if len(steps) else None
        fits = ((a[:, first:] == b[:, :size - first]).all(axis=(1, 2)) if first
                else np.zeros(len(a), dtype=bool))
        for k in range(len(a)):
            new = first if fits[k] else next(
                (d for d in steps[1:] if (a[k, d:] == b[k, :size - d]).all()), size)
            pieces.append(windows[distinct[k + 1], size - new:])
    return np.concatenate(pieces).astype(np.float32, copy=False)


def row_statistics(X, index, recordings, description=None, y=None, chunk=4096):
    """Per-channel mean and standard deviation over the rows of the given
    recordings (numbers into ``index``), each row counted once: windows
    overlap, and statistics over windows would weight the rows in the middle
    of a recording ``window_size / shift`` times more than those at its ends.

    The rows are rebuilt from the windows as ``recording_rows`` says, with the
    window shift of each recording's part from ``description`` (the dataset's
    ``.json``; None when it has none). ``y`` (the labels) tells copies apart
    from windows; without it, equal neighbouring windows are copies whatever
    their labels. Reads the windows recording by recording, so memory stays
    at one recording's windows (at most ``chunk`` at a time). Returns
    Statistics; raises ValueError for recordings that hold no row.
    """
    total = np.zeros(6)
    squares = np.zeros(6)
    rows = 0
    reference = None
    read = _window_reader(X)
    try:
        for number in sorted(recordings):
            rec = index[number]
            shift = _shift_of(description, rec.first_window)
            carry = None
            for start in range(rec.first_window, rec.first_window + rec.window_count, chunk):
                stop = min(start + chunk, rec.first_window + rec.window_count)
                w = read(start, stop)
                lab = (np.asarray(y[start:stop]) if y is not None
                       else np.zeros(stop - start, np.int32))
                if carry is not None:
                    # The last window of the chunk before leads: rows it holds
                    # are already counted.
                    w = np.concatenate([carry[0][None], w])
                    lab = np.concatenate([[carry[1]], lab])
                r = recording_rows(w, lab, shift)
                if carry is not None:
                    r = r[w.shape[1]:]
                carry = (w[-1], lab[-1])
                if not len(r):
                    continue
                r = r.astype(np.float64)
                if reference is None:
                    reference = r[0].copy()  # sums about a row of the data keep their precision
                d = r - reference
                total += d.sum(axis=0)
                squares += (d * d).sum(axis=0)
                rows += len(r)
    finally:
        if hasattr(read, "file"):
            read.file.close()
    if rows == 0:
        raise ValueError("the recordings hold no row: no statistics can be taken from them")
    mean = total / rows
    var = np.maximum(squares / rows - mean * mean, 0.0)
    return Statistics(mean + reference, np.sqrt(var), rows)


def _window_reader(X):
    """A function (start, stop) -> windows of X. A memory-mapped X is read
    with plain file reads instead: a pass over gigabytes of mapped windows
    would leave every page of them resident in the process."""
    if not isinstance(X, np.memmap) or not X.filename:
        return lambda start, stop: np.asarray(X[start:stop])
    window_bytes = X.itemsize * int(np.prod(X.shape[1:]))
    f = open(X.filename, "rb")

    def read(start, stop):
        f.seek(X.offset + start * window_bytes)
        w = np.fromfile(f, dtype=X.dtype, count=(stop - start) * window_bytes // X.itemsize)
        return w.reshape((stop - start,) + X.shape[1:])
    read.file = f  # the caller closes it
    return read


def normalise(windows, stats):
    """``(windows - mean) / std`` per channel, as float32; a channel of std 0
    (constant over the training rows) is only centred."""
    mean = np.asarray(stats.mean if hasattr(stats, "mean") else stats["mean"], dtype=np.float32)
    std = np.asarray(stats.std if hasattr(stats, "std") else stats["std"], dtype=np.float32)
    std = np.where(std > 0, std, np.float32(1))
    return ((np.asarray(windows, dtype=np.float32) - mean) / std).astype(np.float32, copy=False)


def class_counts(y, windows=None):
    """{class id: windows} of the labels ``y`` (of the windows given), for
    the ids that occur, ascending."""
    labels = np.asarray(y) if windows is None else np.asarray(y)[np.asarray(windows)]
    ids, counts = np.unique(labels, return_counts=True)
    return {int(i): int(c) for i, c in zip(ids, counts)}


def class_weights(counts):
    """Balanced class weights from {class id: windows}: total / (classes x
    windows of the class), so that every class weighs as much in a loss; a
    class with no window gets none."""
    present = {k: v for k, v in counts.items() if v > 0}
    total = sum(present.values())
    return {k: total / (len(present) * v) for k, v in present.items()}


# ---------------------------------------------------------------------------
# The split file

SPLIT_FORMAT = "sigprep-split"
SPLIT_VERSION = 1


def split_path(name):
    """The default split file of the dataset ``name``: ``<base>.split.json``."""
    from . import _dataset_file
    return _dataset_file(os.fspath(name), "split.json")


def _index_digest(xyl_path):
    with open(xyl_path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def write_split(name, split, out=None, window_size=None):
    """Write ``split`` of the dataset ``name`` to ``out`` (default
    ``<base>.split.json``), with each part's recordings, subjects, windows and
    class counts, the class weights and the normalisation statistics fitted
    on the 'train' part's rows. Returns the file's path and its content
    (a dict)."""
    from . import load, load_description, _dataset_file
    name = os.fspath(name)
    X, y, index = load(name, window_size)[:3]
    description = load_description(name)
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
    check_leakage(split, index)
    stats = row_statistics(X, index, split.recordings["train"], description, y)
    train_counts = class_counts(y, split.windows["train"])
    content = {
        "format": SPLIT_FORMAT,
        "format_version": SPLIT_VERSION,
        "dataset": os.path.basename(_dataset_file(name, "lst")),
        "index_sha256": _index_digest(_dataset_file(name, "xyl")),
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
    temporary = out + ".tmp"
    with open(temporary, "w", encoding="utf-8") as f:
        json.dump(content, f, indent=1)
        f.write("\n")
    os.replace(temporary, out)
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
    from . import load, _dataset_file
    name = os.fspath(name)
    X, y, index = load(name, window_size)[:3]
    split = os.fspath(split) if split is not None else split_path(name)
    content = read_split(split, index, _dataset_file(name, "xyl"))
    if part not in content["parts"]:
        raise ValueError(f"{split}: no part {part!r} (it has {', '.join(content['parts'])})")
    recordings = content["parts"][part]["recordings"]
    windows = _windows_of(index, recordings)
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

SPLIT_USAGE = ("usage: sigprep-dataset split SET.lst [--test S06,S07 | --test-fraction F] "
               "[--validation ... | --validation-fraction F] [--folds K --fold I] [--seed N] "
               "[-o FILE]")


def main_split(argv, program="sigprep-dataset"):
    """``sigprep-dataset split SET.lst ...``: split by subject and write the
    split file. Returns the exit status."""
    import argparse
    import sys
    from . import tell_warnings

    parser = argparse.ArgumentParser(
        prog=f"{program} split", usage=SPLIT_USAGE[len("usage: "):],
        description="Split a dataset by subject (no subject or recording in two parts) and "
                    "write the split, its class counts and the training rows' per-channel "
                    "mean and standard deviation to <base>.split.json.")
    parser.add_argument("dataset", help="any name of the dataset (SET.lst)")
    parser.add_argument("--test", help="test subjects, comma-separated (S06 or kfall:S06)")
    parser.add_argument("--validation", help="validation subjects, comma-separated")
    parser.add_argument("--test-fraction", type=float, help="share of subjects drawn for test")
    parser.add_argument("--validation-fraction", type=float,
                        help="share of subjects drawn for validation")
    parser.add_argument("--folds", type=int, help="group k-fold: number of folds")
    parser.add_argument("--fold", type=int, help="with --folds: the fold held out (from 0)")
    parser.add_argument("--seed", type=int, default=0, help="seed of the draw (default 0)")
    parser.add_argument("-o", "--output", help="split file (default <base>.split.json)")
    args = parser.parse_args(argv)
    if (args.folds is None) != (args.fold is None):
        parser.error("--folds and --fold go together")
    if args.folds is not None and any(v is not None for v in (
            args.test, args.validation, args.test_fraction, args.validation_fraction)):
        parser.error("--folds takes no --test or --validation")
    if args.folds is None and args.test is None and args.test_fraction is None:
        parser.error("say which subjects are held out: --test, --test-fraction or --folds")
    try:
        with tell_warnings(program):
            from . import load
            index = load(args.dataset)[2]
            if args.folds is not None:
                folds = subject_folds(index, args.folds, seed=args.seed)
                if not 0 <= args.fold < args.folds:
                    raise ValueError(f"--fold {args.fold} is not one of 0 to {args.folds - 1}")
                split = folds[args.fold]
            else:
                split = split_by_subject(index, test=args.test, validation=args.validation,
                                         test_fraction=args.test_fraction,
                                         validation_fraction=args.validation_fraction,
                                         seed=args.seed)
            out, content = write_split(args.dataset, split, args.output)
    except (OSError, ValueError) as error:
        print(f"{program}: {error}", file=sys.stderr)
        return 1
    print(f"{program}: {out}: {content['method']} split"
          + (f", seed {content['seed']}" if content["seed"] is not None else ""), file=sys.stderr)
    for part, body in content["parts"].items():
        counts = ", ".join(f"class {k}: {v}" for k, v in body["class_counts"].items())
        print(f"  {part:<10} {len(body['subjects']):>4} subjects {len(body['recordings']):>6} "
              f"recordings {body['windows']:>9} windows ({counts or 'none'}): "
              f"{' '.join(body['subjects'][:6])}{' ...' if len(body['subjects']) > 6 else ''}",
              file=sys.stderr)
    n = content["normalisation"]
    print(f"  normalisation over {n['rows']} training rows: mean "
          + " ".join(f"{v:.4g}" for v in n["mean"]) + ", std "
          + " ".join(f"{v:.4g}" for v in n["std"]), file=sys.stderr)
    return 0
