#!/usr/bin/env python3
"""The name train.py had before it trained on any dataset: runs train.py
with the same arguments (see train.py)."""

import os
import runpy
import sys

if __name__ == "__main__":
    sys.argv[0] = os.path.join(os.path.dirname(os.path.abspath(__file__)), "train.py")
    runpy.run_path(sys.argv[0], run_name="__main__")
