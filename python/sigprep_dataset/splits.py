"""Who is in each window, and splits that keep people apart.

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

Subject ids are qualified by dataset (``kfall:S06``, ``sisfall:SA06``)
whenever the recording's name shows which dataset it comes from, so two
people of two datasets never share an id (recording_names.py). Statistics
fitted on training rows are in stats.py, the split file in split_file.py.
"""

import os
import re
import warnings
from collections import namedtuple

import numpy as np

from .recording_names import SameTrialWarning, recording_info

__all__ = ["WindowInfo", "window_info", "LeakageError", "StratificationWarning", "recording_subjects", "windows_of",
           "Split", "split_by_subject", "subject_folds", "leave_one_subject_out",
           "check_leakage", "subject_pattern", "SameTrialWarning", "same_trials"]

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
            f"first: {missing[0]}); KFall (S06T20R01) and SisFall (F01_SA01_R01) names do, "
            f"and recordings of sigprep-dataset import do (its recordings.tsv); name the others "
            f"with --subject-pattern REGEX (subject_pattern(REGEX) in Python)")
    return subjects


def subject_pattern(regex):
    """A ``subject_of`` function from a regular expression searched in a
    recording's path: the subject is its group ``subject`` (or else its
    first unnamed group, or else the whole match), qualified by its group
    ``dataset`` when it has one ('mine:P01'). Paths it does not match have
    no subject."""
    try:
        pattern = re.compile(regex)
    except re.error as error:
        raise ValueError(f"subject pattern {regex!r}: {error}") from None
    unnamed = [n for n in range(1, pattern.groups + 1) if n not in pattern.groupindex.values()]

    def subject_of(path):
        match = pattern.search(str(path).replace("\\", "/"))
        if match is None:
            return None
        groups = match.groupdict()
        if "subject" in pattern.groupindex:
            subject = groups["subject"]
        else:
            subject = match.group(unnamed[0]) if unnamed else match.group(0)
        if not subject:
            return None
        return f"{groups['dataset']}:{subject}" if groups.get("dataset") else subject
    return subject_of


class StratificationWarning(UserWarning):
    """A split of several datasets could not draw a part from each of them."""


def _dataset_of(subject):
    return subject.split(":", 1)[0] if ":" in subject else ""


def _draw(pool, fraction, total, what):
    """Subjects for a part from ``pool`` (in the order drawn): the first
    ``fraction`` of ``total`` of them, or, when they are of several datasets,
    the first ``fraction`` of each dataset's (stratified: every dataset with
    two subjects or more keeps one for training at least)."""
    datasets = sorted({_dataset_of(s) for s in pool})
    if len(datasets) <= 1:
        return pool[:_fraction_count(fraction, total, what)]
    chosen = []
    for dataset in datasets:
        own = [s for s in pool if _dataset_of(s) == dataset]
        chosen += own[:min(_fraction_count(fraction, len(own), what), len(own) - 1)]
    if not chosen and fraction > 0 and len(pool) >= 2:
        # No dataset can spare a subject: a part asked for must not come out
        # empty, so it is drawn across the datasets instead.
        warnings.warn(f"no dataset has two subjects or more ({', '.join(datasets)}), so the "
                      f"{what} part cannot be drawn from each one: its subjects are drawn "
                      f"across the datasets, which then lie in one part each",
                      StratificationWarning, stacklevel=3)
        return pool[:min(_fraction_count(fraction, total, what), len(pool) - 1)]
    return chosen


def windows_of(index, recordings):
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
            self.windows[part] = windows_of(index, self.recordings[part])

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
                     validation_fraction=None, seed=0, subject_of=None, test_dataset=None):
    """Split the recordings into train / [validation] / test by subject.

    test, validation   subjects named ('S06', 'kfall:S06', 'sisfall:SA06');
                       a bare id must belong to one dataset only
    test_fraction, validation_fraction
                       instead, that share of the subjects (at least one
                       when the share is above 0), drawn with ``seed``; of
                       subjects of several datasets, that share of each
                       dataset's (one left for training at least)
    test_dataset       instead of test subjects: every subject of that
                       dataset ('weda-fall'), to test on a dataset not trained on
    Every other subject is in 'train'. The same seed on the same subjects
    gives the same split. Returns a Split; raises ValueError when a named
    subject is not there, a subject is named twice, or no subject is left
    for training.
    """
    subjects = recording_subjects(index, subject_of)
    known = sorted(set(subjects))
    if test is not None and test_fraction is not None:
        raise ValueError("name the test subjects or give a test fraction, not both")
    if test_dataset is not None and (test is not None or test_fraction is not None):
        raise ValueError("a test dataset holds the test subjects: name no test subjects "
                         "and give no test fraction with it")
    if test_dataset is not None:
        datasets = sorted({_dataset_of(s) for s in known if _dataset_of(s)})
        if test_dataset not in datasets:
            raise ValueError(f"no subject of a dataset {test_dataset!r} (the split's datasets: "
                             f"{', '.join(datasets) or 'none'})")
        test = [s for s in known if _dataset_of(s) == test_dataset]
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
        named_test = _draw(rest, test_fraction, len(known), "test")
        rest = [s for s in rest if s not in set(named_test)]
    if validation_fraction is not None:
        named_val = _draw(rest, validation_fraction, len(known), "validation")
        rest = [s for s in rest if s not in set(named_val)]
    if not rest:
        raise ValueError(f"no subject is left for training (the dataset has {len(known)})")
    parts = {"train": rest}
    if named_val or validation is not None or validation_fraction is not None:
        parts["validation"] = named_val
    parts["test"] = named_test
    details = {k: v for k, v in (("test_fraction", test_fraction),
                                 ("validation_fraction", validation_fraction),
                                 ("test_dataset", test_dataset)) if v is not None}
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


def same_trials(index):
    """[(dataset, subject, task, trial, [paths])] of the trials that more
    than one recording (path) of ``index`` names, in index order."""
    paths = {}
    for rec in index:
        who = recording_info(rec.path)
        if who.subject is None or who.task is None or who.trial is None:
            continue
        found = paths.setdefault((who.dataset, who.subject, who.task, who.trial), [])
        if rec.path not in found:
            found.append(rec.path)
    return [(*key, found) for key, found in paths.items() if len(found) > 1]


def _warn_same_trials(index):
    shared = same_trials(index)
    if not shared:
        return
    dataset, subject, task, trial, paths = shared[0]
    folders = [re.split(r"[\\/]", os.path.dirname(p))[-1] for p in paths]
    bare = subject.split(":", 1)[-1]
    elsewhere = [p for p, f in zip(paths, folders) if f and f.upper() != bare.upper()]
    warnings.warn(
        f"{len(shared)} trial{'s are' if len(shared) > 1 else ' is'} named by more than one "
        f"recording (the same dataset, subject, task and trial; the first: {subject} {task} "
        f"trial {trial}: {', '.join(paths[:3])}{' ...' if len(paths) > 3 else ''})"
        + (f"; {elsewhere[0]} lies in another subject's folder than its name says"
           if elsewhere else "")
        + ": the same trial twice, or a recording named after another subject, whose windows "
        "a subject split keeps with the wrong person", SameTrialWarning, stacklevel=3)


def check_leakage(split, index, subject_of=None):
    """Raise LeakageError when a window, a recording (by its number or by its
    path: a recording appended twice is one recording), or a subject lies in
    two parts of ``split``.

    ``split`` is a Split or any {part: window numbers} mapping (a split made
    by other means). Returns None when the parts are apart. Warns
    (SameTrialWarning) when two recordings name the same dataset, subject,
    task and trial: the split cannot tell which person such a recording
    belongs to.
    """
    if subject_of is None:
        _warn_same_trials(index)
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
