"""Class names of a dataset's labels, from its description.

A build with ``LABELS class`` labels every window with a class id: 0 for no
event, 1, 2, ... for the class names its description lists (id = position
+ 1).  An event build (the default) labels 0 (no event) and 1 (event).
"""

import numpy as np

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


class Loaded(tuple):
    """What ``load`` returns: unpacks as ``X, y, index``; ``classes`` holds
    {id: name} of the labels, ``class_labels`` whether they are class ids."""

    def __new__(cls, X, y, index, classes, class_labels=False):
        loaded = super().__new__(cls, (X, y, index))
        loaded.classes = classes
        loaded.class_labels = class_labels
        return loaded

    X = property(lambda self: self[0])
    y = property(lambda self: self[1])
    index = property(lambda self: self[2])
