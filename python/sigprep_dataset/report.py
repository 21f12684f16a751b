"""How the package's commands tell their user things: on standard error,
prefixed with the command's name. Standard output stays the commands' data.
"""

import contextlib
import sys
import warnings

from .format import DatasetNameWarning
from .recording_names import SameTrialWarning

# The package's own warnings: a command tells them, each once.
_TOLD = (DatasetNameWarning, SameTrialWarning)

__all__ = ["tell_warnings", "heading", "say"]


@contextlib.contextmanager
def tell_warnings(program):
    """Within it, warnings go to standard error as '<program>: warning: ...',
    each once: the way a command tells them."""
    told = set()
    shown_before = warnings.showwarning

    def show(message, category, filename, lineno, file=None, line=None):
        # Only the package's own warnings are the command's to tell; those of
        # the libraries under it keep their usual form and filters.
        if not issubclass(category, _TOLD):
            shown_before(message, category, filename, lineno, file, line)
        elif str(message) not in told:
            told.add(str(message))
            print(f"{program}: warning: {message}", file=sys.stderr)

    with warnings.catch_warnings():
        for category in _TOLD:
            warnings.simplefilter("always", category)
        warnings.showwarning = show
        yield


def heading(text):
    """Tells the column headings ``text`` of a table that the command prints
    next on standard output: on standard error, so that the table's lines
    stay what scripts read. Standard output is flushed first, so that on a
    terminal the heading shows above its table."""
    sys.stdout.flush()
    print(text, file=sys.stderr, flush=True)


def say(message, out=None):
    """One line for the user on standard error (or `out`)."""
    print(message, file=out or sys.stderr)
