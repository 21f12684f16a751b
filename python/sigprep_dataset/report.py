"""How the package's commands tell their user things: on standard error,
prefixed with the command's name. Standard output stays the commands' data.
"""

import contextlib
import sys
import warnings

from .format import DatasetFormatWarning, DatasetNameWarning
from .recording_names import SameTrialWarning
from .splits import StratificationWarning

# The package's own warnings: a command tells them, each once.
_TOLD = (DatasetNameWarning, DatasetFormatWarning, SameTrialWarning, StratificationWarning)

__all__ = ["tell_warnings", "heading", "say", "standard_output_guarded"]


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


def standard_output_guarded(program, run):
    """Returns ``run()``, or 1 when standard output could not be written (a
    full disk, an I/O error): told as '<program>: standard output could not
    be written (<reason>)' on standard error, without a traceback. A reader
    that has gone (`... | head`) did not want the rest: 141, as a program
    killed by SIGPIPE, and nothing told."""
    import os
    try:
        status = run()
        sys.stdout.flush()
        return status
    except OSError as error:
        if isinstance(error, BrokenPipeError) and error.filename is None:
            try:
                # Python would print a traceback at exit when flushing again.
                os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
            except (OSError, ValueError):
                pass
            return 141
        # Only a failure of standard output itself is told so; any other
        # went through the command's own reporting already.
        if not _is_standard_output(error):
            raise
        try:
            # Nothing more goes to the broken stream at exit.
            devnull = os.open(os.devnull, os.O_WRONLY)
            os.dup2(devnull, sys.stdout.fileno())
        except (OSError, ValueError):
            pass
        print(f"{program}: standard output could not be written "
              f"({error.strerror or error})", file=sys.stderr)
        return 1


def _is_standard_output(error):
    import errno
    return error.filename is None and error.errno in (errno.EPIPE, errno.ENOSPC, errno.EIO,
                                                       errno.EFBIG, errno.EDQUOT)
