"""The version of the tool and of this package: one number, in the VERSION
file beside this module (CMake reads it too)."""

import os

with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "VERSION")) as _f:
    __version__ = _f.read().strip()
