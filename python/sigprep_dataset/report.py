"""How the package's commands tell their user things: on standard error,
prefixed with the command's name. Standard output stays the commands' data.
"""

import contextlib
import sys
import warnings

from .format import DatasetFormatWarning, DatasetNameWarning

__all__ = ["tell_warnings", "standard_output_guarded"]


@contextlib.contextmanager
def tell_warnings(program):
    """Within it, warnings go to standard error as '<program>: warning: ...',
    each once: the way a command tells them."""
    told = set()
    shown_before = warnings.showwarning

    def show(message, category, filename, lineno, file=None, line=None):
        # Only the package's own warnings are the command's to tell; those of
        # the libraries under it keep their usual form and filters.
        if not issubclass(category, (DatasetNameWarning, DatasetFormatWarning)):
            shown_before(message, category, filename, lineno, file, line)
        elif str(message) not in told:
            told.add(str(message))
            print(f"{program}: warning: {message}", file=sys.stderr)

    with warnings.catch_warnings():
        warnings.simplefilter("always", DatasetNameWarning)
        warnings.simplefilter("always", DatasetFormatWarning)
        warnings.showwarning = show
        yield


def standard_output_guarded(program, run):
    """Returns ``run()``, or 1 when standard output could not be written (a
    closed pipe, a full disk): told as '<program>: standard output could not
    be written (<reason>)' on standard error, without a traceback."""
    import os
    try:
        status = run()
        sys.stdout.flush()
        return status
    except OSError as error:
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
