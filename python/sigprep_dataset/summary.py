"""``sigprep-dataset falls.lst [window_size]``: a dataset's summary on
standard output (its arrays, its labels, one line per recording)."""

import sys

import numpy as np

from .classes import windows_per_class
from .loader import load
from .report import tell_warnings

__all__ = ["SUMMARY_USAGE", "main"]

SUMMARY_USAGE = "usage: sigprep-dataset falls.lst [window_size]   (or python3 -m sigprep_dataset)"


def main(args):
    """Prints the summary of the dataset ``args[0]`` ([window_size] after
    it). Returns the exit status."""
    usage = SUMMARY_USAGE
    if len(args) not in (1, 2):
        print(usage, file=sys.stderr)
        return 2
    window_size = None
    if len(args) == 2:
        try:
            window_size = int(args[1])
        except ValueError:
            print(f"sigprep_dataset: window_size {args[1]!r} is not a whole number\n{usage}",
                  file=sys.stderr)
            return 2
    try:
        with tell_warnings("sigprep_dataset"):
            loaded = load(args[0], window_size)
            X, y, index = loaded
    except (OSError, ValueError) as error:
        print(f"sigprep_dataset: {error}", file=sys.stderr)
        return 1
    ones = int(np.count_nonzero(y))
    by_class = loaded.class_labels
    print(f"X {X.shape} {X.dtype}, y {y.shape} {y.dtype}: "
          f"{len(y) - ones} windows labelled 0, {ones} "
          f"{'with a class' if by_class else 'labelled 1'}, {len(index)} recordings")
    if by_class:
        for label, class_name, count in windows_per_class(y, loaded.classes):
            print(f"  class {label:>3} {count:>9}  {class_name}")
    for rec in index:
        labelled = int(np.count_nonzero(
            y[rec.first_window:rec.first_window + rec.window_count]))
        print(f"  {rec.first_window:>9} {rec.window_count:>7} {labelled:>6}  "
              f"{rec.subject or '-':<5} {rec.path}")
    return 0
