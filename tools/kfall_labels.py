#!/usr/bin/env python3
"""Runs sigprep_dataset.kfall_labels from this source tree (installed: sigprep-kfall-labels)."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "python"))

from sigprep_dataset.kfall_labels import main  # noqa: E402

if __name__ == "__main__":
    sys.exit(main())
