"""How the package's commands tell their user things: on standard error,
prefixed with the command's name. Standard output stays the commands' data.
"""

import contextlib
import sys
import warnings

from .format import DatasetNameWarning

__all__ = ["tell_warnings"]


@contextlib.contextmanager
def tell_warnings(program):
    """Within it, warnings go to standard error as '<program>: warning: ...',
    each once: the way a command tells them."""
    told = set()
    shown_before = warnings.showwarning

    def show(message, category, filename, lineno, file=None, line=None):
        # Only the package's own warnings are the command's to tell; those of
        # the libraries under it keep their usual form and filters.
        if not issubclass(category, DatasetNameWarning):
            shown_before(message, category, filename, lineno, file, line)
        elif str(message) not in told:
            told.add(str(message))
            print(f"{program}: warning: {message}", file=sys.stderr)

    with warnings.catch_warnings():
        warnings.simplefilter("always", DatasetNameWarning)
        warnings.showwarning = show
        yield
