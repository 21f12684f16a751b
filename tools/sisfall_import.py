#!/usr/bin/env python3
"""Runs sigprep_dataset.sisfall_import from this source tree (installed: sigprep-sisfall-import)."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "python"))

from sigprep_dataset.sisfall_import import main  # noqa: E402

if __name__ == "__main__":
    sys.exit(main())
