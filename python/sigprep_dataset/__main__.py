"""``sigprep-dataset`` (or ``python3 -m sigprep_dataset``): the package's
command. Its first argument picks an entry of COMMANDS; any other first
argument names a dataset, whose summary is printed."""

import importlib
import os
import sys
from collections import namedtuple

from sigprep_dataset.importer import IMPORT_USAGE
from sigprep_dataset.evaluate import EVALUATE_USAGE
from sigprep_dataset.export import EXPORT_USAGE
from sigprep_dataset.split_file import SPLIT_USAGE
from sigprep_dataset.summary import SUMMARY_USAGE
from sigprep_dataset.version import __version__

Command = namedtuple("Command", "words usage run alone")
Command.__doc__ = """One entry of the command table.

words  the first arguments that pick it (() for the summary: any other)
usage  its line of --help, after "usage: " (None: not listed)
run    "module:function" (imported when the command runs, so that a command
       costs nothing until it is used) or a function; called with the
       arguments after the word, it returns the exit status
alone  picked only when its word is the only argument
"""


def _version(args):
    print(f"sigprep-dataset {__version__}")
    return 0


def _help(args):
    print("usage: " + "\n       ".join(c.usage for c in COMMANDS if c.usage))
    return 0


# A new subcommand is one entry here; --help lists the usages in this order.
COMMANDS = (
    Command((), SUMMARY_USAGE[len("usage: "):], "sigprep_dataset.summary:main", False),
    Command(("split",), SPLIT_USAGE[len("usage: "):], "sigprep_dataset.split_file:main_split",
            False),
    Command(("import",), IMPORT_USAGE[len("usage: "):], "sigprep_dataset.importer:main", False),
    Command(("evaluate",), EVALUATE_USAGE[len("usage: "):],
            "sigprep_dataset.evaluate:main_evaluate", False),
    Command(("export",), EXPORT_USAGE[len("usage: "):], "sigprep_dataset.export:main_export",
            False),
    Command(("--version",), "sigprep-dataset --version", _version, True),
    Command(("-h", "--help"), None, _help, True),
)


def command_for(args):
    """(Command, its arguments) for the command line ``args`` (without the
    program's name)."""
    for command in COMMANDS:
        if args and args[0] in command.words and (len(args) == 1 or not command.alone):
            return command, args[1:]
    return next(c for c in COMMANDS if not c.words), args


def main(argv=None):
    args = sys.argv[1:] if argv is None else list(argv)
    command, rest = command_for(args)
    run = command.run
    if isinstance(run, str):
        module, function = run.split(":")
        run = getattr(importlib.import_module(module), function)
    from .report import standard_output_guarded
    return standard_output_guarded("sigprep-dataset", lambda: run(rest))


if __name__ == "__main__":
    sys.exit(main())
