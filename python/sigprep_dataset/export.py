"""The preprocessing file (``model.prep.json``): everything the live path
needs to cut a sensor stream into the windows a model was trained on, frozen
from a dataset and its split; and the command ``sigprep-dataset export`` that
writes it.

    sigprep-dataset export kfall.lst --split kfall.split.json -o model.prep.json

It holds the window and its shift, the file type, channel order and units,
under FILE_TYPE 3 its column map (``column_map``: the ``columns`` COLUMNS
names and the ``acc_unit`` and ``gyro_unit`` they hold; null for the other
file types), the scale factors, the label settings, ``fall_trial_rest``
(``"none"``, ``"drop"`` or ``"class NAME"``) and class names, the sample rate and
the rate change of the import (from the ``import-report.json`` that
``sigprep-dataset import`` wrote beside the recordings: ``rate_change`` is
null when the recordings kept their source's rate, and says how to resample a
live source as the import did otherwise), the training rows' normalisation
statistics (those of the split file,
which ``sd.load(..., normalise=True)`` applies), the SHA-256 digests of the
dataset's files and of the split file it came from, and last its own digest:
``"digest": "sha256:<64 hex digits>"``, the SHA-256 of the file's bytes with
those digits written as zeros.  ``read_prep`` (and the compiled stream)
refuse a file of another format version or one whose digest does not hold;
the compiled stream also refuses settings a build would refuse to start
under, and reads a file without ``column_map`` or ``fall_trial_rest`` as one
of FILE_TYPE 1 or 2 and FALL_TRIAL_REST none.
``sigprep_dataset.stream.Windower.from_prep`` makes a live stream from it.
"""

import argparse
import hashlib
import json
import os
import sys

from .format import (channel_names, dataset_file, dataset_paths, description_path,
                     load_description, write_beside)
from .classes import class_names
from .loader import load
from .rate import CUTOFF, HALF_TAPS_PER_FACTOR, rate_factor
from .report import tell_warnings
from .split_file import read_split, split_path
from .version import __version__

__all__ = ["PREP_FORMAT", "PREP_VERSION", "export", "read_prep", "EXPORT_USAGE", "main_export"]

PREP_FORMAT = "sigprep-prep"
# 2: "rate_change" and "sample_rate_hz" come from the import; "column_map" and
# "fall_trial_rest" (a file without them is of FILE_TYPE 1 or 2, no rest rule).
PREP_VERSION = 2
DIGEST_KEY = '"digest": "sha256:'
ZEROS = "0" * 64

EXPORT_USAGE = ("usage: sigprep-dataset export SET.lst [--split SET.split.json] "
                "[-o model.prep.json] [--sample-rate HZ]")

# The settings of a part that the windows depend on, with the value a part
# written before the key existed reads as.
WINDOW_SETTINGS = {"file_type": None, "acc_scale_factor": None, "gyro_scale_factor": None,
                   "window_shift": None, "ytrain_threshold": None, "labels": "event",
                   "label_rule": "threshold", "label_partial": "keep",
                   "fall_trial_rest": "none", "columns": None, "acc_unit": "g",
                   "gyro_unit": "deg/s"}


def _file_digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return {"bytes": os.path.getsize(path), "sha256": h.hexdigest()}


def _settings(description, json_path):
    """The window settings every part of the description shares."""
    parts = description.get("parts") or []
    if not parts:
        raise ValueError(f"{json_path}: the description has no part, so no settings")
    settings = None
    for number, part in enumerate(parts):
        if part.get("unknown"):
            raise ValueError(f"{json_path}: part {number} was built before descriptions were "
                             f"written; its settings are unknown")
        these = {key: part.get(key, default) for key, default in WINDOW_SETTINGS.items()}
        if settings is None:
            settings = these
            continue
        for key, value in these.items():
            if value != settings[key]:
                raise ValueError(f"{json_path}: the dataset's parts were built with different "
                                 f"{key} ({settings[key]!r}, then {value!r} in part {number}), "
                                 f"so no one stream gives its windows")
    return settings


IMPORT_REPORT = "import-report.json"
RATE_METHOD = "interpolate-lowpass"  # rate.py's: linear interpolation, then a windowed-sinc low-pass


def _import_entry(path, reports):
    """The import report's entry of the recording at `path`, with the
    report's summary, or None when no import report beside it (or in a
    folder above it) names it."""
    folder = os.path.dirname(os.path.abspath(path))
    while True:
        report = os.path.join(folder, IMPORT_REPORT)
        if report not in reports:
            try:
                with open(report, encoding="utf-8") as f:
                    summary = json.load(f)
                # This import's recordings, then those of the other datasets
                # imported into the same folder before it.
                reports[report] = [(s, {os.path.normpath(r["recording"]): r
                                        for r in s.get("recordings", [])
                                        if r.get("status") == "imported"})
                                   for s in [summary, *summary.get("other_imports", [])]]
            except (OSError, ValueError, KeyError, TypeError, AttributeError):
                reports[report] = None
        relative = os.path.normpath(os.path.relpath(os.path.abspath(path), folder))
        for summary, entries in reports[report] or []:
            entry = entries.get(relative)
            if entry is not None:
                return summary, entry
        parent = os.path.dirname(folder)
        if parent == folder:
            return None
        folder = parent


def _rate_change(name, index, sample_rate):
    """(sample rate, rate change) of the dataset's recordings, by the import
    reports beside them; (sample_rate, None) when none was imported."""
    base = os.path.dirname(os.path.abspath(dataset_file(name, "lst")))
    reports = {}
    imported, other = {}, []
    for rec in index:
        path = rec.path if os.path.isabs(rec.path) else os.path.join(base, rec.path)
        if not os.path.exists(path) and os.path.exists(rec.path):
            path = rec.path  # the build ran in the current folder
        found = _import_entry(path, reports)
        if found is None:
            other.append(rec.path)
        else:
            imported[rec.path] = found
    if not imported:
        return sample_rate, None
    if other:
        raise ValueError(f"{len(other)} recordings of the dataset (the first {other[0]}) have no "
                         f"import report beside them while {len(imported)} were imported by "
                         f"sigprep-dataset import: the rate of a live source cannot be told for "
                         f"all of them")
    rates = sorted({summary["rate"] for summary, _ in imported.values()})
    if len(rates) > 1:
        raise ValueError("the dataset's recordings were imported at different rates ("
                         + ", ".join(f"{r:g}" for r in rates) + " Hz): no one stream gives its "
                         "windows")
    rate = float(rates[0])
    if sample_rate is not None and sample_rate != rate:
        raise ValueError(f"--sample-rate {sample_rate:g} Hz, but the recordings were imported at "
                         f"{rate:g} Hz")
    sources = sorted({float(s["rate"]) for _, entry in imported.values()
                      for s in entry.get("streams", []) if s.get("rate")})
    if all(abs(s - rate) <= 1e-9 * rate for s in sources):
        return rate, None  # the import kept every source's rate
    factors = sorted({rate_factor(rate, s) for s in sources})
    return rate, {
        "method": RATE_METHOD, "window": "blackman", "cutoff": CUTOFF,
        "half_taps_per_factor": HALF_TAPS_PER_FACTOR, "rate_hz": rate,
        "source_rates_hz": sources, "factors": factors,
        "taps": [2 * HALF_TAPS_PER_FACTOR * f + 1 if f > 1 else 0 for f in factors],
        "datasets": sorted({summary["dataset"] for summary, _ in imported.values()}),
    }


def _text_with_digest(content):
    """The file's text, its digest computed over it with the digits zeroed."""
    text = json.dumps({**content, "digest": "sha256:" + ZEROS}, indent=1) + "\n"
    digest = hashlib.sha256(text.encode("utf-8")).hexdigest()
    at = text.rindex(DIGEST_KEY) + len(DIGEST_KEY)
    return text[:at] + digest + text[at + 64:]


def export(name, split=None, out=None, sample_rate=None):
    """Writes the preprocessing file of the dataset ``name`` and its split
    (default ``<base>.split.json``) to ``out`` (default ``<base>.prep.json``).
    Returns the file's path and its content (a dict). Raises ValueError when
    the dataset has no description, its parts differ in a window setting, or
    the split was made for another index."""
    name = os.fspath(name)
    json_path = description_path(name)
    description = load_description(name)
    if description is None:
        raise ValueError(f"{json_path}: no description (the dataset was built before "
                         f"descriptions were written): build it again")
    settings = _settings(description, json_path)
    index = load(name)[2]  # every check of the loader
    split = os.fspath(split) if split is not None else split_path(name)
    content = read_split(split, index, dataset_file(name, "xyl"))
    if sample_rate is not None and not sample_rate > 0:
        raise ValueError(f"the sample rate must be above 0 Hz, not {sample_rate}")
    sample_rate, rate_change = _rate_change(name, index, sample_rate)
    norm = content["normalisation"]
    names = class_names(description)
    files = {ext: _file_digest(path) for ext, path in sorted(dataset_paths(name).items())}
    files["json"] = _file_digest(json_path)
    prep = {
        "format": PREP_FORMAT,
        "format_version": PREP_VERSION,
        "tool_version": __version__,
        "window_size": description["window_size"],
        "window_shift": settings["window_shift"],
        "file_type": settings["file_type"],
        "channels": channel_names(description),
        "units": {"acc": "g", "gyro": "deg/s"},
        "acc_scale_factor": settings["acc_scale_factor"],
        "gyro_scale_factor": settings["gyro_scale_factor"],
        # FILE_TYPE 3 reads these columns of the recordings, in these units.
        "column_map": ({"columns": settings["columns"], "acc_unit": settings["acc_unit"],
                        "gyro_unit": settings["gyro_unit"]}
                       if settings["file_type"] == 3 else None),
        "sample_rate_hz": sample_rate,
        "rate_change": rate_change,
        "ytrain_threshold": settings["ytrain_threshold"],
        "labels": settings["labels"],
        "label_rule": settings["label_rule"],
        "label_partial": settings["label_partial"],
        "fall_trial_rest": settings["fall_trial_rest"],
        "classes": list(description.get("classes") or []),
        "class_names": {str(k): v for k, v in sorted(names.items())},
        "normalisation": {"fitted_on": norm.get("fitted_on", "train"), "rows": norm["rows"],
                          "mean": norm["mean"], "std": norm["std"]},
        "source": {"dataset": os.path.basename(dataset_file(name, "lst")), "files": files,
                   "split": {"file": os.path.basename(split), **_file_digest(split)},
                   "split_method": content.get("method"), "split_seed": content.get("seed"),
                   "train_subjects": content["parts"].get("train", {}).get("subjects", [])},
    }
    out = os.fspath(out) if out is not None else dataset_file(name, "prep.json")
    text = _text_with_digest(prep)
    write_beside(out, text)
    return out, json.loads(text)


def read_prep(path):
    """The preprocessing file at ``path`` as a dict; ValueError when it is of
    another format or version, or its digest does not hold."""
    path = os.fspath(path)
    with open(path, "rb") as f:
        data = f.read()
    try:
        content = json.loads(data)
    except ValueError as error:
        raise ValueError(f"{path}: not JSON: {error}") from None
    if not isinstance(content, dict) or content.get("format") != PREP_FORMAT:
        raise ValueError(f"{path}: not a preprocessing file")
    if content.get("format_version") != PREP_VERSION:
        raise ValueError(f"{path}: a preprocessing file of another version "
                         f"({content.get('format_version')}); this version reads version "
                         f"{PREP_VERSION}: export it again with this version's sigprep-dataset "
                         f"export")
    key = DIGEST_KEY.encode()
    at = data.rfind(key)
    digits = at + len(key)
    if at < 0 or digits + 64 > len(data):
        raise ValueError(f"{path}: no digest")
    zeroed = data[:digits] + ZEROS.encode() + data[digits + 64:]
    if hashlib.sha256(zeroed).hexdigest().encode() != data[digits:digits + 64]:
        raise ValueError(f"{path}: its digest does not match its content (the file was changed "
                         f"after it was exported): export it again")
    return content


def main_export(argv, program="sigprep-dataset"):
    """``sigprep-dataset export SET.lst ...``: write the preprocessing file.
    Returns the exit status."""
    parser = argparse.ArgumentParser(
        prog=f"{program} export", usage=EXPORT_USAGE[len("usage: "):],
        description="Freeze what a live stream needs to give the windows a model was trained "
                    "on (window, shift, file type and column map, scale factors, label "
                    "settings, FALL_TRIAL_REST, class names, "
                    "the import's rate change, the training rows' normalisation, digests of the "
                    "dataset's files) into one "
                    "preprocessing file.")
    parser.add_argument("dataset", help="any name of the dataset (SET.lst)")
    parser.add_argument("--split", help="the split file (default <base>.split.json)")
    parser.add_argument("-o", "--output", help="the preprocessing file (default <base>.prep.json)")
    parser.add_argument("--sample-rate", type=float,
                        help="the rate of the recordings in Hz, recorded for the live source")
    args = parser.parse_args(argv)
    try:
        with tell_warnings(program):
            out, prep = export(args.dataset, args.split, args.output, args.sample_rate)
    except (OSError, ValueError) as error:
        print(f"{program}: {error}", file=sys.stderr)
        return 1
    print(f"{program}: {out}: window {prep['window_size']}, shift {prep['window_shift']}, "
          f"file type {prep['file_type']}, normalisation over {prep['normalisation']['rows']} "
          f"training rows"
          + (f", rate change from {_rates_text(prep['rate_change'])} to "
             f"{prep['rate_change']['rate_hz']:g} Hz" if prep["rate_change"] else "")
          + f", {prep['digest']}", file=sys.stderr)
    return 0


def _rates_text(rate_change):
    """The source rates a rate change was made from, as a person reads them:
    each when they are few, else their range (a mixed dataset's recordings
    each have a measured rate of their own)."""
    rates = rate_change["source_rates_hz"]
    if len(rates) <= 4:
        return ", ".join(f"{r:g}" for r in rates) + " Hz"
    return (f"{min(rates):g} to {max(rates):g} Hz ({len(rates)} rates measured, of "
            f"{', '.join(rate_change.get('datasets') or ['the recordings'])})")
