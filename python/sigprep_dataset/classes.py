"""Class names of a dataset's labels, from its description.

A build with ``LABELS class`` labels every window with a class id: 0 for no
event, 1, 2, ... for the class names its description lists (id = position
+ 1).  An event build (the default) labels 0 (no event) and 1 (event).

What a class name means comes from the importers: they write ``classes.tsv``
(``name<TAB>description`` per line) in the folder they import into, and the
recordings lie below it; ``class_descriptions`` finds it from the index.
"""

import os

import numpy as np

DESCRIPTIONS_FILE = "classes.tsv"

EVENT_CLASSES = {0: "no event", 1: "event"}


def class_names(description):
    """{id: name} of a dataset's labels: the description's "classes" when
    some part has class labels, else the event labels' names (also for a
    dataset without a description)."""
    names = (description or {}).get("classes")
    if not isinstance(names, list):
        return dict(EVENT_CLASSES)
    classes = {0: "no event"}
    classes.update({number: str(name) for number, name in enumerate(names, start=1)})
    return classes


def has_class_labels(description):
    """Whether some part of the dataset was built with ``LABELS class``."""
    return isinstance((description or {}).get("classes"), list)


def windows_per_class(y, classes):
    """[(id, name, windows)] for every class of `classes` and every other id
    found in `y` (named "?"), in id order."""
    ids, counts = np.unique(np.asarray(y), return_counts=True)
    found = dict(zip(ids.tolist(), counts.tolist()))
    return [(label, classes.get(label, "?"), found.get(label, 0))
            for label in sorted(set(classes) | set(found))]


def read_descriptions(path):
    """{name: description} of a ``classes.tsv`` file: one class a line, its
    name, a tab, its description; lines without a tab are passed over."""
    found = {}
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            name, tab, description = line.rstrip("\r\n").lstrip("\ufeff").partition("\t")
            if tab and name.strip():
                found.setdefault(name.strip(), description.strip())
    return found


def class_descriptions(name, index, levels=3):
    """{class name: description} from the ``classes.tsv`` files of the
    dataset ``name``: the one beside the dataset's list, and those in the
    folders of its recordings and up to ``levels`` folders above them (an
    import's destination holds one, its recordings lie in subject folders
    below it). Relative recording paths are taken from the dataset's folder
    and from the working folder. The first description of a name wins."""
    from .format import dataset_file
    base = os.path.dirname(os.path.abspath(dataset_file(os.fspath(name), "lst")))
    folders = [base]
    seen_recording_folders = set()
    for rec in index:
        folder = os.path.dirname(rec.path)
        if folder in seen_recording_folders:
            continue
        seen_recording_folders.add(folder)
        for start in ((folder,) if os.path.isabs(folder)
                      else (os.path.join(base, folder), os.path.abspath(folder))):
            current = os.path.normpath(start)
            for _ in range(levels + 1):
                folders.append(current)
                current = os.path.dirname(current)
    found = {}
    checked = set()
    for folder in folders:
        if folder in checked:
            continue
        checked.add(folder)
        path = os.path.join(folder, DESCRIPTIONS_FILE)
        if os.path.isfile(path):
            try:
                for key, value in read_descriptions(path).items():
                    found.setdefault(key, value)
            except OSError:
                continue
    return found


class Loaded(tuple):
    """What ``load`` returns: unpacks as ``X, y, index``; ``classes`` holds
    {id: name} of the labels, ``class_labels`` whether they are class ids,
    ``descriptions`` {id: description} of the classes that have one (from
    the importers' classes.tsv)."""

    def __new__(cls, X, y, index, classes, class_labels=False, descriptions=None):
        loaded = super().__new__(cls, (X, y, index))
        loaded.classes = classes
        loaded.class_labels = class_labels
        loaded.descriptions = descriptions or {}
        return loaded

    X = property(lambda self: self[0])
    y = property(lambda self: self[1])
    index = property(lambda self: self[2])
