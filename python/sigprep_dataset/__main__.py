"""``python3 -m sigprep_dataset falls.lst [window_size]`` prints a dataset's summary."""

import sys

from sigprep_dataset import _summary

if __name__ == "__main__":
    sys.exit(_summary(sys.argv))
