"""Load a sigprep dataset into numpy arrays.

    import sigprep_dataset as sd
    X, y, index = sd.load("falls.lst")          # any name of the dataset
    X.shape  # (n, window_size, 6): acc x, y, z [g], gyro x, y, z [deg/s]
             # (n, window_size, channels) when the description names other channels
    y.shape  # (n,), 0 or 1
    index[0] # Recording(path=..., window_count=..., first_window=..., subject='S06', ...)

``load`` takes window_size from the dataset's description (``<name>.json``;
a window_size given that disagrees is an error); a dataset without it has
its window_size recovered from the file sizes
(``size(xtr) / (24 * size(ytr) / 4)``), checked against the value given.
The channels of a row are six unless the description says otherwise
(``channels`` and ``channel_names``: FILE_TYPE 3 with an accelerometer
alone, or extra channels).
The arrays are memory-mapped by default, so a dataset of many gigabytes
opens at once and is read only where it is touched.
"""

import os

import numpy as np

from .classes import Loaded, class_descriptions, class_names, has_class_labels
from .format import (LABEL_BYTES, DatasetInUseError, channel_count, check_description,
                     check_index, check_name, dataset_file, load_description, read_description,
                     read_index, row_bytes, settled_state, still_settled, verify_files)

__all__ = ["load", "window_subjects"]


def _open_array(path, dtype, shape, mmap):
    if not mmap or 0 in shape:
        # np.memmap refuses empty files; an empty array needs no mapping.
        return np.fromfile(path, dtype=dtype).reshape(shape)
    return np.memmap(path, dtype=dtype, mode="r", shape=shape)


def load(name, window_size=None, mmap=True, part=None, split=None, normalise=False):
    """Load a dataset: returns ``X, y, index``.

    name         any file name of the dataset ('falls.lst', 'falls.xtr',
                 'falls'); only its base matters.
    window_size  rows per window as configured for the build; taken from the
                 dataset's .json when it has one (a value given must agree),
                 else recovered from the file sizes when None, and checked
                 against them when given.
    mmap         map the files read-only (default) instead of reading them.
    part         'train', 'validation' or 'test': only that part of a split
                 (see ``load_part``: X is then a view of the mapped windows,
                 index the part's recordings); ``split`` names the split file
                 (default <base>.split.json), ``normalise`` applies its
                 training statistics.

    X      float32 array (n, window_size, channels): acc x, y, z, gyro x, y, z
           (channels 6), or the description's channel_names
    y      int32 array (n,)
    index  list of Recording, in dataset order
    The result also has ``.classes``: {id: name} of the labels, from the
    .json ({0: "no event", 1: "event"} for event labels; see classes.py),
    and ``.descriptions``: {id: description} of class labels, from the
    classes.tsv an importer wrote above the recordings.

    Raises ValueError when the sizes do not fit together (window_size not a
    whole number of rows, a given window_size that disagrees with them or
    with the .json, a different number of windows and labels), the .json is
    no description of these files (its window_size or its parts' windows are
    not those of the files), or the index lines do not hold the windows one
    after the other (a line that points outside the files, off a window
    boundary, or on another line's windows).
    """
    if part is not None:
        # The one call up: a part is read through its split file.
        from .split_file import load_part
        X, y, index = load_part(name, part, split, normalise, window_size)
        description = load_description(name)
        return _loaded(name, X, y, index, description)
    if split is not None or normalise:
        raise ValueError("split and normalise apply to one part: give part='train', ...")
    if window_size is not None and window_size < 1:
        raise ValueError(f"window_size must be 1 or more, not {window_size}")
    name = os.fspath(name)
    check_name(name)
    # Read again when a commit began or ended meanwhile: what is returned
    # belongs to one finished dataset.
    for _ in range(100):
        token = settled_state(name)
        try:
            loaded = _load_files(name, window_size, mmap)
        except (ValueError, OSError):
            if still_settled(name, token):
                raise
            continue  # a commit came between: read again
        if still_settled(name, token):
            return loaded
    raise DatasetInUseError(f"{name}: its files were replaced again and again while it was read")


def _load_files(name, window_size, mmap):
    paths = {ext: dataset_file(name, ext) for ext in ("lst", "xtr", "ytr", "xyl", "json")}
    description = read_description(paths["json"])
    verify_files(name, description, paths, stacklevel=5)
    xtr_size = os.path.getsize(paths["xtr"])
    ytr_size = os.path.getsize(paths["ytr"])
    xtr, ytr = paths["xtr"], paths["ytr"]
    if ytr_size % LABEL_BYTES:
        raise ValueError(
            f"{ytr}: {ytr_size} bytes is not a whole number of "
            f"{LABEL_BYTES}-byte labels")
    n = ytr_size // LABEL_BYTES
    row = row_bytes(description)  # bytes of one row of this dataset
    channels = channel_count(description)
    if description is not None:
        described = description["window_size"]
        if window_size is not None and window_size != described:
            raise ValueError(
                f"window_size {window_size} disagrees with {paths['json']}: the dataset "
                f"was built with window_size {described}")
        # Files that show another whole window size were not built with this
        # description: tell that, not that the files disagree with each other.
        if n and xtr_size and xtr_size % (row * n) == 0 \
                and xtr_size // (row * n) != described:
            raise ValueError(
                f"{paths['json']} says window_size {described}, but {xtr} and {ytr} hold "
                f"{n} windows of {xtr_size // (row * n)} rows: not the description of "
                f"this dataset; rebuild it, or remove {paths['json']} to load the files "
                f"without it")
        window_size = described

    if window_size is not None:
        if xtr_size % (row * window_size):
            raise ValueError(
                f"window_size {window_size} disagrees with {xtr}: its "
                f"{xtr_size} bytes are not whole windows of {window_size} rows"
                + (f" (with one window per label of {ytr} they are windows of "
                   f"{xtr_size / (row * n):g} rows)" if n else ""))
        windows = xtr_size // (row * window_size)
        if windows != n:
            raise ValueError(
                f"len(X) != len(y): {xtr} holds {windows} windows of "
                f"{window_size} rows but {ytr} holds {n} labels")
        found = window_size
    elif n == 0:
        if xtr_size:
            raise ValueError(
                f"len(X) != len(y): {xtr} holds {xtr_size} bytes of windows "
                f"but {ytr} holds no label")
        found = 0  # an empty dataset does not show its window_size
    else:
        if xtr_size % (row * n):
            raise ValueError(
                f"window_size is not a whole number: {xtr} holds {xtr_size} "
                f"bytes, which is not {n} windows (one per label in {ytr}) of "
                f"whole {row}-byte rows ({xtr_size / (row * n):g} "
                f"rows per window)")
        found = xtr_size // (row * n)
        if found == 0:
            raise ValueError(
                f"len(X) != len(y): {xtr} is empty but {ytr} holds {n} labels")
    if description is not None:
        check_description(description, n, paths["json"], ytr)

    with open(paths["xyl"], "rb") as f:
        entries = read_index(f.read(), paths["xyl"])
    index = check_index(entries, n, found, paths, channels)
    X = _open_array(xtr, "<f4", (n, found, channels), mmap)
    y = _open_array(ytr, "<i4", (n,), mmap)
    return _loaded(name, X, y, index, description)


def _loaded(name, X, y, index, description):
    classes = class_names(description)
    labelled = has_class_labels(description)
    described = class_descriptions(name, index) if labelled else {}
    return Loaded(X, y, index, classes, labelled,
                  {i: described[n] for i, n in classes.items() if n in described})


def window_subjects(index, n):
    """Per-window subject ids (object array of length n) for group splits.

    Windows that no index line covers, and recordings whose name shows no
    subject, get None.
    """
    groups = np.full(n, None, dtype=object)
    for rec in index:
        groups[rec.first_window:rec.first_window + rec.window_count] = rec.subject
    return groups
