#!/usr/bin/env python3
"""Runs sigprep_dataset.plot_recording from this source tree (installed: sigprep-plot-recording)."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "python"))

from sigprep_dataset.plot_recording import main  # noqa: E402

if __name__ == "__main__":
    sys.exit(main())
