"""Event-level evaluation of a fall detector: what a user of the detector
would live with, not only how its windows score.

A model gives one score (or label) per window. Window figures hide what a
fall detector is judged by: whether each fall raises an alarm, how early,
and how many alarms a day of ordinary activity raises. Here the windows of
each recording are put back in time order, positive windows are merged into
alarms, and the alarms are counted per recording:

    import sigprep_dataset.evaluate as ev
    report = ev.evaluate("kfall.lst", np.load("preds.npy"), part="test")
    report["all"]["sensitivity"], report["all"]["false_alarms_per_hour"]

Alarms. An alarm fires at the window that completes a run of ``min_run``
consecutive positive windows; a run fires once, and an alarm within
``refractory`` seconds of the alarm before it (in the same recording) is
merged into that one. A window's time is its last row: the moment a
detector could decide on it.

Falls. A recording holding a window labelled with a fall class is a fall
recording; its event runs from its first row to the impact (its last row),
both recovered from the first and the last fall window by the label rule of
its part, to within one window shift: the earliest first row the labels
allow, the earliest impact (an event that begins before the recording's
first window is taken to begin later than it does). The fall is detected
when an alarm fires between the event's first row and ``after`` seconds
past the impact, or fired before it and is still on (its run of positive
windows lasts) when the event begins; the detection time is the alarm's time minus the impact's
(negative: before the impact). Other alarms of fall recordings are counted
apart (``alarms_outside_fall``), not as alarms of daily activity.

Daily activity (ADL). Every other recording; its alarms are false alarms,
counted per recording and per hour of its rows.

Figures are given for all recordings, per dataset, per subject, per fall
class and per ADL class; the window confusion matrix names the classes.
"""

import json
import os
import re
import sys

import numpy as np

from .classes import class_descriptions, class_names, has_class_labels
from .format import dataset_file, load_description, part_at
from .loader import load
from .recording_names import recording_info
from .report import tell_warnings
from .split_file import read_part
from .splits import windows_of

__all__ = ["Settings", "Evaluation", "UnknownTimesError", "evaluate", "evaluate_recordings", "predictions",
           "fall_ids_of", "alarm_times", "window_figures", "format_report", "main_evaluate",
           "EVALUATE_USAGE", "KFALL_RATE", "add_alarm_arguments"]

# The public KFall recordings are sampled at 100 Hz; a dataset whose
# recordings are all KFall's is taken at that rate unless told otherwise.
KFALL_RATE = 100.0

# Class names taken for falls when none are named: KFall's fall tasks
# T20-T34, SisFall's F01-F15, and any name holding the word "fall".
_FALL_NAME = re.compile(r"^(T(2\d|3[0-4])|F\d+)$|FALL", re.IGNORECASE)


class UnknownTimesError(ValueError):
    """The windows of a dataset are not one per window position (copies
    written by repeat counts, windows left out), or its window shift is not
    known: their times, and so its alarms, cannot be told."""


class Settings:
    """How alarms are formed and falls counted.

    threshold   a window is positive when its fall score reaches it (scores
                in [0, 1]; labels need none)
    refractory  seconds after an alarm within which a further one is merged
                into it
    min_run     consecutive positive windows an alarm needs
    after       seconds after the impact an alarm still detects the fall
    """

    def __init__(self, threshold=0.5, refractory=5.0, min_run=1, after=1.0):
        if not min_run >= 1 or int(min_run) != min_run:
            raise ValueError(f"min_run {min_run} is not a whole number of 1 or more")
        if not refractory >= 0 or not after >= 0:
            raise ValueError("refractory and after are seconds, 0 or more")
        self.threshold = float(threshold)
        self.refractory = float(refractory)
        self.min_run = int(min_run)
        self.after = float(after)

    def as_dict(self):
        return {"threshold": self.threshold, "refractory_s": self.refractory,
                "min_run": self.min_run, "after_s": self.after}


# ---------------------------------------------------------------------------
# From scores to per-window predictions

def fall_ids_of(classes, class_labels, names=None):
    """The label ids that are falls: 1 for event labels; under class labels
    the ids of ``names`` (class names) when given, else of the names that
    look like falls (KFall T20-T34, SisFall F01..., any name with FALL).
    Raises ValueError when none is found."""
    if names:
        by_name = {name: i for i, name in classes.items()}
        missing = [n for n in names if n not in by_name]
        if missing:
            raise ValueError(f"fall class {missing[0]!r} is no class of the dataset "
                             f"(its classes: {', '.join(classes[i] for i in sorted(classes))})")
        return sorted(by_name[n] for n in names)
    if not class_labels:
        return [1]
    found = sorted(i for i, name in classes.items() if i and _FALL_NAME.search(name))
    if not found:
        raise ValueError(
            "no class of the dataset is named as a fall (KFall T20-T34, SisFall F01..., or a "
            "name with FALL): name the fall classes (--fall-classes A,B)")
    return found


def _probabilities(scores):
    """Rows of per-class scores as probabilities: as they are when they are
    already (in [0, 1], summing to 1), else taken for logits."""
    if scores.size and np.all(scores >= 0) and np.all(scores <= 1) and \
            np.allclose(scores.sum(axis=1), 1, atol=1e-3):
        return scores
    shifted = np.exp(scores - scores.max(axis=1, keepdims=True))
    return shifted / shifted.sum(axis=1, keepdims=True)


def predictions(scores, fall_ids, threshold=0.5, class_labels=False):
    """(predicted label, alarm) per window from a model's output.

    scores  int array (n,): predicted labels; bool (n,): alarms;
            float (n,): the fall score of each window (event labels, or a
            single fall score under class labels); float (n, classes):
            per-class probabilities or logits, column = class id.
    A window is an alarm when its predicted label is a fall class (labels),
    or its fall score (the summed probability of the fall classes) reaches
    ``threshold``. The predicted label is the label; for per-class scores
    the likeliest fall class of an alarm, the likeliest other class else;
    1/0 for a fall score under event labels (-1, unknown, under class
    labels).
    """
    scores = np.asarray(scores)
    falls = np.asarray(sorted(fall_ids), dtype=np.int64)
    if scores.ndim == 2:
        if scores.shape[1] <= falls.max(initial=0):
            raise ValueError(f"scores have {scores.shape[1]} columns, but class "
                             f"{int(falls.max())} is a fall class: one column per class id")
        p = _probabilities(scores.astype(np.float64))
        alarm = p[:, falls].sum(axis=1) >= threshold
        # The likeliest class on the side of the threshold the window is on,
        # so that the window figures follow the threshold as the alarms do.
        is_fall = np.zeros(p.shape[1], dtype=bool)
        is_fall[falls] = True
        likeliest_fall = np.where(is_fall, p, -1.0).argmax(axis=1)
        likeliest_other = np.where(is_fall, -1.0, p).argmax(axis=1)
        return np.where(alarm, likeliest_fall, likeliest_other).astype(np.int64), alarm
    if scores.ndim != 1:
        raise ValueError(f"scores of shape {scores.shape}: give one score or label per window "
                         f"(n,) or per-class scores (n, classes)")
    if scores.dtype == bool:
        alarm = scores.copy()
        predicted = alarm.astype(np.int64) if not class_labels else np.full(len(alarm), -1)
        return predicted, alarm
    if np.issubdtype(scores.dtype, np.integer):
        predicted = scores.astype(np.int64)
        return predicted, np.isin(predicted, falls)
    alarm = scores >= threshold
    predicted = alarm.astype(np.int64) if not class_labels else np.full(len(alarm), -1)
    return predicted, alarm


# ---------------------------------------------------------------------------
# Alarms and events per recording

def _onset_offset(rule, window_size, threshold):
    """Rows from the first row of the first window labelled with the event
    to the event's first row, by the label rule that labelled it."""
    if rule == "majority":
        return window_size - 1 - window_size // 2  # it holds window_size // 2 + 1 event rows
    if rule == "threshold":
        # it ends on the event's row number YTRAIN_THRESHOLD
        return window_size - min(max(int(threshold or 1), 1), window_size)
    return window_size - 1  # last, any: it ends on the event's first row


def _impact_offset(rule, window_size):
    """Rows from the first row of the last window labelled with the event to
    the event's last row, by the label rule that labelled it."""
    if rule == "any":
        return 0  # the last window sharing a row starts on the last row
    if rule == "majority":
        return window_size // 2  # it holds window_size // 2 + 1 event rows
    return window_size - 1  # threshold, last: it ends on the last row


def alarm_times(alarm, shift, window_size, rate, settings, runs=False):
    """Seconds (from the recording's first row) at which alarms fire, for
    the per-window ``alarm`` flags of one recording in time order. With
    ``runs``, (fire time, time of the last window of the run that fired)
    pairs: an alarm stays on while its run of positive windows lasts."""
    flags = np.asarray(alarm, dtype=bool).tolist()
    time_of = lambda j: (j * shift + window_size - 1) / rate  # noqa: E731
    fired = []  # [fire time, window of the run's end]
    run = 0
    for j, positive in enumerate(flags):
        run = run + 1 if positive else 0
        if run == settings.min_run and not (fired and time_of(j) - fired[-1][0]
                                            < settings.refractory):
            fired.append([time_of(j), j])  # (else merged into the alarm before)
        if positive and fired and fired[-1][1] == j - 1:
            fired[-1][1] = j  # the run that fired goes on
    if runs:
        return [(t, time_of(end)) for t, end in fired]
    return [t for t, _ in fired]


def _group():
    return {"recordings": 0, "falls": 0, "falls_detected": 0, "delays": [],
            "alarms_outside_fall": 0, "adl_recordings": 0, "adl_with_alarm": 0,
            "false_alarms": 0, "adl_seconds": 0.0, "fall_classes": {}, "adl_classes": {}}


def _add(group, r):
    group["recordings"] += 1
    if r["kind"] == "fall":
        group["falls"] += 1
        group["alarms_outside_fall"] += r["alarms_outside_fall"]
        c = group["fall_classes"].setdefault(r["class"], {"falls": 0, "detected": 0, "delays": []})
        c["falls"] += 1
        if r["detected"]:
            group["falls_detected"] += 1
            group["delays"].append(r["detection_time_s"])
            c["detected"] += 1
            c["delays"].append(r["detection_time_s"])
    else:
        alarms = len(r["alarms_s"])
        group["adl_recordings"] += 1
        group["adl_with_alarm"] += alarms > 0
        group["false_alarms"] += alarms
        group["adl_seconds"] += r["seconds"]
        c = group["adl_classes"].setdefault(
            r["class"], {"recordings": 0, "with_alarm": 0, "false_alarms": 0, "seconds": 0.0})
        c["recordings"] += 1
        c["with_alarm"] += alarms > 0
        c["false_alarms"] += alarms
        c["seconds"] += r["seconds"]


def _ratio(a, b):
    return a / b if b else None


def _times(delays):
    if not delays:
        return {"median": None, "p90": None}
    return {"median": float(np.median(delays)), "p90": float(np.percentile(delays, 90))}


def _finish(group):
    hours = group["adl_seconds"] / 3600
    return {
        "recordings": group["recordings"],
        "falls": group["falls"],
        "falls_detected": group["falls_detected"],
        "sensitivity": _ratio(group["falls_detected"], group["falls"]),
        "detection_time_s": _times(group["delays"]),
        "alarms_outside_fall": group["alarms_outside_fall"],
        "adl_recordings": group["adl_recordings"],
        "adl_recordings_with_alarm": group["adl_with_alarm"],
        "false_alarms": group["false_alarms"],
        "false_alarms_per_adl_recording": _ratio(group["false_alarms"], group["adl_recordings"]),
        "adl_hours": hours,
        "false_alarms_per_hour": _ratio(group["false_alarms"], hours),
        "per_fall_class": {
            name: {"falls": c["falls"], "detected": c["detected"],
                   "sensitivity": _ratio(c["detected"], c["falls"]),
                   "detection_time_s": _times(c["delays"])}
            for name, c in sorted(group["fall_classes"].items())},
        "per_adl_class": {
            name: {"recordings": c["recordings"], "with_alarm": c["with_alarm"],
                   "false_alarms": c["false_alarms"], "hours": c["seconds"] / 3600,
                   "false_alarms_per_hour": _ratio(c["false_alarms"], c["seconds"] / 3600)}
            for name, c in sorted(group["adl_classes"].items())},
    }


def _main_class(labels, ids, classes):
    """Name of the most frequent of ``ids`` among ``labels``, or None."""
    chosen = labels[np.isin(labels, ids)] if len(ids) else labels[:0]
    if not len(chosen):
        return None
    values, counts = np.unique(chosen, return_counts=True)
    best = int(values[np.argmax(counts)])
    return classes.get(best, str(best))


def evaluate_recordings(recordings, y, alarm, fall_ids, classes, settings, class_labels=False):
    """Per-recording outcomes and their figures.

    recordings  dicts with path, first (its first window's position in y
                and alarm), count, shift, window_size, rate (Hz), rule (the
                label rule of its part), subject, dataset, task
    y, alarm    truth label and alarm flag per window
    Returns (outcomes, {"all": figures, "per_dataset": ..., "per_subject": ...}).
    """
    y = np.asarray(y)
    alarm = np.asarray(alarm, dtype=bool)
    falls = np.asarray(sorted(fall_ids), dtype=np.int64)
    other = np.asarray(sorted(set(classes) - set(fall_ids) - {0}), dtype=np.int64)
    outcomes = []
    for rec in recordings:
        where = slice(rec["first"], rec["first"] + rec["count"])
        labels, flags = y[where], alarm[where]
        shift, ws, rate = rec["shift"], rec["window_size"], rec["rate"]
        alarms = alarm_times(flags, shift, ws, rate, settings, runs=True)
        fired = [t for t, _ in alarms]
        out = {"path": rec["path"], "subject": rec["subject"], "dataset": rec["dataset"],
               "windows": rec["count"], "seconds": ((rec["count"] - 1) * shift + ws) / rate
               if rec["count"] else 0.0, "alarms_s": fired}
        is_fall = np.flatnonzero(np.isin(labels, falls))
        if len(is_fall):
            # The labels place the event's first row to within a shift:
            # the earliest row they allow, so that no alarm of the fall is
            # taken for one before it.
            onset = max(is_fall[0] * shift - (shift - 1)
                        + _onset_offset(rec["rule"], ws, rec.get("threshold")), 0) / rate
            impact = (is_fall[-1] * shift + _impact_offset(rec["rule"], ws)) / rate
            # An alarm detects the fall when it fires within it, or fired
            # just before and is still on (its run lasts) when it begins.
            inside = [t for t, until in alarms
                      if onset <= t <= impact + settings.after or t < onset <= until]
            fall_class = (_main_class(labels, falls, classes) if class_labels
                          else rec["task"] or classes.get(1, "event"))
            out.update(kind="fall", **{"class": fall_class}, onset_s=onset, impact_s=impact,
                       detected=bool(inside),
                       detection_time_s=inside[0] - impact if inside else None,
                       # further alarms within the fall belong to its detection
                       alarms_outside_fall=len(fired) - len(inside))
        else:
            adl_class = (_main_class(labels, other, classes) if class_labels else None) \
                or rec["task"] or "-"
            out.update(kind="adl", **{"class": adl_class})
        outcomes.append(out)

    everything, per_dataset, per_subject = _group(), {}, {}
    for out in outcomes:
        _add(everything, out)
        _add(per_dataset.setdefault(out["dataset"] or "-", _group()), out)
        _add(per_subject.setdefault(out["subject"] or "-", _group()), out)
    return outcomes, {
        "all": _finish(everything),
        "per_dataset": {k: _finish(v) for k, v in sorted(per_dataset.items())},
        "per_subject": {k: _finish(v) for k, v in sorted(per_subject.items())},
    }


def window_figures(truth, predicted, classes):
    """The window confusion matrix (rows: true class, columns: predicted)
    and per-class precision, recall and F1, classes named."""
    truth = np.asarray(truth, dtype=np.int64)
    predicted = np.asarray(predicted, dtype=np.int64)
    ids = sorted(set(classes) | set(np.unique(truth).tolist())
                 | set(np.unique(predicted[predicted >= 0]).tolist()))
    position = {c: k for k, c in enumerate(ids)}
    matrix = np.zeros((len(ids), len(ids)), dtype=np.int64)
    known = predicted >= 0
    if known.any():
        np.add.at(matrix, ([position[c] for c in truth[known].tolist()],
                           [position[c] for c in predicted[known].tolist()]), 1)
    per_class = {}
    for k, c in enumerate(ids):
        tp = int(matrix[k, k])
        fp = int(matrix[:, k].sum()) - tp
        fn = int(matrix[k].sum()) - tp
        precision, recall = _ratio(tp, tp + fp), _ratio(tp, tp + fn)
        f1 = _ratio(2 * tp, 2 * tp + fp + fn)  # 0 when neither finds the other
        per_class[str(c)] = {"name": classes.get(c, "?"), "precision": precision,
                             "recall": recall, "f1": f1, "windows": int(matrix[k].sum())}
    return {"ids": ids, "names": [classes.get(c, "?") for c in ids],
            "matrix": matrix.tolist(), "per_class": per_class,
            "windows_without_label": int((~known).sum())}


# ---------------------------------------------------------------------------
# A dataset and its scores

def _rate_of(description, index, rate):
    """(rate in Hz, where it came from)."""
    if rate is not None:
        if not rate > 0:
            raise ValueError(f"rate {rate} is not a number of samples per second above 0")
        return float(rate), "given"
    described = (description or {}).get("sample_rate")
    if isinstance(described, (int, float)) and described > 0:
        return float(described), "description"
    if index and all(recording_info(r.path).dataset == "kfall" for r in index):
        return KFALL_RATE, "KFall recordings"
    raise ValueError("the dataset does not say its sample rate: give it (--rate HZ)")


def _atoi(text):
    match = re.match(r"\s*([+-]?\d+)", text)
    return int(match.group(1)) if match else 0


def list_repeat_counts(lst_path):
    """{path: {(file count, block count), ...}} of the list lines that set
    their own repeat counts (read as the build reads them)."""
    counts = {}
    try:
        with open(lst_path, "rb") as f:
            lines = f.read().decode("utf-8", "surrogateescape").splitlines()
    except FileNotFoundError:
        return counts
    for line in lines:
        if not line or line.startswith("#"):
            continue
        fields = line.split(",")
        if len(fields) > 1 and fields[1] != "":
            block = _atoi(fields[2]) if len(fields) > 2 and fields[2] != "" else None
            counts.setdefault(fields[0], set()).add((_atoi(fields[1]), block))
    return counts


def _recordings_of(index, description, window_size, rate, first_of, listed=None):
    """The evaluation's recordings: each index line's windows with the
    shift and label rule of its part. Refuses windows whose times cannot be
    known (copies written by repeat counts, windows left out by a label mode
    or LABEL_PARTIAL drop)."""
    recordings = []
    for rec in index:
        part = part_at(description, first_of(rec)) or {}
        if part.get("unknown") or not part:
            shift, rule = None, "threshold"
        else:
            shift, rule = part.get("window_shift"), part.get("label_rule", "threshold")
            problem = None
            if part.get("label_mode", "both") != "both":
                problem = f"built with {part.get('command')} (only some labels written)"
            elif part.get("file_repeat_count", 1) != 1 or part.get("block_repeat_count", 1) != 1:
                problem = (f"repeat counts {part.get('file_repeat_count')}, "
                           f"{part.get('block_repeat_count')} (windows written more than once)")
            elif any(c[0] != 1 or c[1] not in (None, 1) for c in (listed or {}).get(rec.path, ())):
                found = sorted((listed or {})[rec.path])[0]
                problem = (f"listed with repeat counts {found[0]}, {found[1]} (windows written "
                           f"more than once)")
            elif part.get("windows_dropped"):
                problem = "LABEL_PARTIAL drop (windows near events left out)"
            if problem:
                raise UnknownTimesError(
                    f"{rec.path}: its part was {problem}: its windows are not one per window "
                    f"position, so their times are unknown; evaluate a build of every window "
                    f"(both labels, repeat counts 1, LABEL_PARTIAL keep)")
        if shift is None:
            shift = (description or {}).get("window_shift")
        if shift is None:
            raise UnknownTimesError(f"{rec.path}: the dataset's description does not say its "
                                    f"window shift, which the times of its windows need")
        who = recording_info(rec.path)
        threshold = part.get("ytrain_threshold", (description or {}).get("ytrain_threshold"))
        recordings.append({"path": rec.path, "count": rec.window_count, "shift": int(shift),
                           "window_size": window_size, "rate": rate, "rule": rule,
                           "threshold": threshold,
                           "subject": who.subject or rec.subject, "dataset": who.dataset,
                           "task": who.task})
    return recordings


class Evaluation:
    """A dataset (or one part of its split) made ready for evaluation: its
    recordings, labels, classes and rate, so that the scores of several
    models or thresholds are evaluated without reading it again.

    name, part, split, rate, fall_classes   as ``evaluate`` takes them
    windows   the part's window numbers in the dataset
    y         their labels
    """

    def __init__(self, name, part=None, split=None, rate=None, fall_classes=None):
        name = os.fspath(name)
        self.name, self.part = name, part
        description = load_description(name)
        X, y_all, index_all = load(name)[:3]
        self.window_size = int(X.shape[1])
        self.total = len(y_all)
        if part is None:
            self.windows = np.arange(len(y_all), dtype=np.int64)
            chosen = list(range(len(index_all)))
        else:
            chosen = sorted(read_part(name, part, split, index_all)[1])
            self.windows = windows_of(index_all, chosen)
        self.y = np.asarray(y_all[self.windows]).astype(np.int64)
        self.classes = class_names(description)
        self.class_labels = has_class_labels(description)
        self.fall_ids = fall_ids_of(self.classes, self.class_labels, fall_classes)
        index = [index_all[k] for k in chosen]
        self.rate, self.rate_from = _rate_of(description, index, rate)
        self.recordings = _recordings_of(index, description, self.window_size, self.rate,
                                         lambda rec: rec.first_window,
                                         list_repeat_counts(dataset_file(name, "lst")))
        first = 0
        for rec in self.recordings:
            rec["first"] = first
            first += rec["count"]
        self.descriptions = class_descriptions(name, index)
        self.dataset = os.path.basename(dataset_file(name, "lst"))

    def scores_of(self, scores):
        """The part's scores, from scores of the part or of the whole dataset."""
        scores = np.asarray(scores)
        if len(scores) == self.total and len(self.windows) != self.total:
            scores = scores[self.windows]
        if len(scores) != len(self.windows):
            raise ValueError(
                f"{len(scores)} scores for the {len(self.windows)} windows of "
                f"{'part ' + repr(self.part) if self.part else 'the dataset'}"
                + (f" ({self.total} in the whole dataset)" if self.part else "")
                + ": give one per window, in dataset order")
        return scores

    def events(self, scores, settings):
        """(outcomes, figures) of the scores under the settings, without the
        window figures."""
        _, alarm = predictions(self.scores_of(scores), self.fall_ids, settings.threshold,
                               self.class_labels)
        return evaluate_recordings(self.recordings, self.y, alarm, self.fall_ids,
                                   self.classes, settings, self.class_labels)

    def report(self, scores, settings=None):
        """The whole report (see ``evaluate``)."""
        settings = settings or Settings()
        scores = self.scores_of(scores)
        predicted, alarm = predictions(scores, self.fall_ids, settings.threshold,
                                       self.class_labels)
        outcomes, figures = evaluate_recordings(self.recordings, self.y, alarm, self.fall_ids,
                                                self.classes, settings, self.class_labels)
        return {
            "format": "sigprep-evaluation",
            "format_version": 1,
            "dataset": self.dataset,
            "part": self.part,
            "windows": int(len(self.y)),
            "window_size": self.window_size,
            "sample_rate": self.rate,
            "sample_rate_from": self.rate_from,
            "settings": settings.as_dict(),
            "classes": {str(c): {"name": n, "description": self.descriptions.get(n)}
                        for c, n in sorted(self.classes.items())},
            "fall_classes": [self.classes[c] for c in self.fall_ids],
            # what the names shown mean (task codes too, under event labels)
            "descriptions": {n: self.descriptions[n] for n in sorted(
                set(self.classes.values()) | set(figures["all"]["per_fall_class"])
                | set(figures["all"]["per_adl_class"])) if n in self.descriptions},
            "window": window_figures(self.y, predicted, self.classes),
            **figures,
            "recordings": outcomes,
        }

    def trade_off(self, scores, thresholds, settings=None):
        """[(threshold, figures of all recordings)] for each threshold."""
        settings = settings or Settings()
        rows = []
        for t in thresholds:
            at = Settings(t, settings.refractory, settings.min_run, settings.after)
            rows.append((float(t), self.events(scores, at)[1]["all"]))
        return rows


def evaluate(name, scores, part=None, split=None, settings=None, rate=None,
             fall_classes=None):
    """The event and window report (a dict, JSON-ready) of a model's
    ``scores`` on the dataset ``name``, or on one ``part`` of its split
    (``split``: the split file, default <base>.split.json).

    scores        per window of the part (or of the whole dataset, of which
                  the part's are taken): see ``predictions``
    settings      Settings (threshold, refractory, min_run, after)
    rate          samples per second of the recordings (default: the
                  description's sample_rate, else 100 for KFall recordings)
    fall_classes  names of the fall classes under class labels
    """
    return Evaluation(name, part, split, rate, fall_classes).report(scores, settings)


# ---------------------------------------------------------------------------
# The printed report

def _num(value, form="{:.3f}"):
    return "-" if value is None else form.format(value)


def format_report(report, per_subject=True):
    """The report as text lines."""
    lines = []
    s = report["settings"]
    a = report["all"]
    lines.append(
        f"{report['dataset']}{', part ' + report['part'] if report['part'] else ''}: "
        f"{report['windows']} windows, {a['recordings']} recordings ({a['falls']} falls, "
        f"{a['adl_recordings']} ADL); {report['sample_rate']:g} Hz "
        f"({report['sample_rate_from']}), threshold {s['threshold']:g}, refractory "
        f"{s['refractory_s']:g} s, min run {s['min_run']}, detected up to {s['after_s']:g} s "
        f"after impact")
    w = report["window"]
    names = [f"{i} {n}" for i, n in zip(w["ids"], w["names"])]
    width = max([len(n) for n in names] + [9])
    lines.append("window confusion (rows: true class, columns: predicted):")
    lines.append(f"  {'':<{width}} " + " ".join(f"{i:>8}" for i in w["ids"]))
    for n, row in zip(names, w["matrix"]):
        lines.append(f"  {n:<{width}} " + " ".join(f"{v:>8}" for v in row))
    if w["windows_without_label"]:
        lines.append(f"  ({w['windows_without_label']} windows have a fall score but no "
                     f"predicted class)")
    lines.append(f"  {'class':<{width}} {'precision':>9} {'recall':>7} {'F1':>6} {'windows':>8}")
    for n, c in zip(names, w["per_class"].values()):
        lines.append(f"  {n:<{width}} {_num(c['precision']):>9} {_num(c['recall']):>7} "
                     f"{_num(c['f1']):>6} {c['windows']:>8}")
    descriptions = report.get("descriptions") or {}
    if descriptions:
        lines.append("classes: " + "; ".join(f"{n}: {d}" for n, d in descriptions.items()))
    lines.append("events (detection time: alarm minus impact, s; negative before it):")
    lines.append(f"  {'':<16} {'falls':>12} {'sens.':>6} {'median':>7} {'p90':>7} "
                 f"{'ADL':>5} {'w/ alarm':>8} {'alarms':>6} {'/hour':>7} {'hours':>8} "
                 f"{'other':>5}")

    def row(label, f):
        t = f["detection_time_s"]
        return (f"  {label:<16} {f['falls_detected']:>5} of {f['falls']:<3} "
                f"{_num(f['sensitivity']):>6} {_num(t['median'], '{:.2f}'):>7} "
                f"{_num(t['p90'], '{:.2f}'):>7} {f['adl_recordings']:>5} "
                f"{f['adl_recordings_with_alarm']:>8} {f['false_alarms']:>6} "
                f"{_num(f['false_alarms_per_hour'], '{:.1f}'):>7} "
                f"{f['adl_hours']:>8.3g} {f['alarms_outside_fall']:>5}")

    lines.append(row("all", a))
    for k, f in report["per_dataset"].items():
        lines.append(row(f"dataset {k}", f))
    if per_subject:
        for k, f in report["per_subject"].items():
            lines.append(row(k, f))
    if a["per_fall_class"]:
        lines.append("  falls detected per class: " + ", ".join(
            f"{k} {c['detected']}/{c['falls']}" for k, c in a["per_fall_class"].items()))
    if a["per_adl_class"]:
        lines.append("  ADL with alarm per class: " + ", ".join(
            f"{k} {c['with_alarm']}/{c['recordings']} ({c['false_alarms']})"
            for k, c in a["per_adl_class"].items()))
    lines.append("  (other: alarms of fall recordings outside their fall)")
    return lines


# ---------------------------------------------------------------------------
# The command

EVALUATE_USAGE = ("usage: sigprep-dataset evaluate SET.lst --scores PREDS.npy [--part test] "
                  "[--split FILE] [--threshold T] [--refractory S] [--min-run N] [--after S] "
                  "[--rate HZ] [--fall-classes A,B] [--no-subjects] [-o REPORT.json]")


def add_alarm_arguments(parser):
    """The options that turn window scores into alarms, for every command
    that judges a detector by them (this one and the trainer)."""
    parser.add_argument("--threshold", type=float, default=0.5,
                        help="fall score of a positive window (default 0.5)")
    parser.add_argument("--refractory", type=float, default=5.0,
                        help="seconds within which alarms merge into one (default 5)")
    parser.add_argument("--min-run", type=int, default=1,
                        help="consecutive positive windows an alarm needs (default 1)")
    parser.add_argument("--after", type=float, default=1.0,
                        help="seconds after the impact an alarm still detects it (default 1)")


def main_evaluate(argv, program="sigprep-dataset"):
    """``sigprep-dataset evaluate SET.lst --scores preds.npy ...``: prints
    the report, writes it as JSON with -o. Returns the exit status."""
    import argparse

    parser = argparse.ArgumentParser(
        prog=f"{program} evaluate", usage=EVALUATE_USAGE[len("usage: "):],
        description="Falls detected, detection time and false alarms per recording, "
                    "subject and dataset, from a model's per-window scores or labels.")
    parser.add_argument("dataset", help="any name of the dataset (SET.lst)")
    parser.add_argument("--scores", required=True,
                        help=".npy of one score or label per window of the part (or of the "
                             "dataset), or of per-class scores (windows x classes)")
    parser.add_argument("--part", help="a part of the split (train, validation, test)")
    parser.add_argument("--split", help="split file (default <base>.split.json)")
    add_alarm_arguments(parser)
    parser.add_argument("--rate", type=float, help="sample rate of the recordings, Hz")
    parser.add_argument("--fall-classes", help="class names that are falls (class labels)")
    parser.add_argument("--no-subjects", action="store_true",
                        help="leave the per-subject lines out of the printed report")
    parser.add_argument("-o", "--output", help="write the report as JSON to this file")
    args = parser.parse_args(argv)
    try:
        settings = Settings(args.threshold, args.refractory, args.min_run, args.after)
        with tell_warnings(program):
            scores = np.load(args.scores, allow_pickle=False)
            report = evaluate(args.dataset, scores, args.part, args.split, settings, args.rate,
                              args.fall_classes.split(",") if args.fall_classes else None)
        if args.output:
            temporary = args.output + ".tmp"
            with open(temporary, "w", encoding="utf-8") as f:
                json.dump(report, f, indent=1)
                f.write("\n")
            os.replace(temporary, args.output)
    except (OSError, ValueError) as error:
        print(f"{program}: {error}", file=sys.stderr)
        return 1
    print("\n".join(format_report(report, not args.no_subjects)))
    return 0


if __name__ == "__main__":
    sys.exit(main_evaluate(sys.argv[1:]))
