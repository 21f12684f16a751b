"""``python3 -m sigprep_dataset falls.lst [window_size]`` (installed: ``sigprep-dataset``)
prints a dataset's summary."""

import sys

from sigprep_dataset import _summary


def main():
    return _summary(sys.argv)


if __name__ == "__main__":
    sys.exit(main())
