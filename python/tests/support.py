"""Shared pieces of the Python tests: the binary under test, scratch folders,
recordings with known rows, and the labelling rule written out independently
of the tool's code.

The binary is $SIGPREP_BINARY, else build/release/sigprep of this repository.
The real samples are under $SIGPREP_REALDATA, else ../shared/realdata beside
the repository.

With SIGPREP_TEST_INSTALLED=1 (as CTest runs them, from a venv it installed
the package into) the tests import the installed sigprep_dataset and run its
tools as installed; otherwise they use the source folder python/.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import numpy as np

TESTS_DIR = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(TESTS_DIR, "..", ".."))
TOOLS = os.path.join(REPO, "tools")
SOURCE_PACKAGE_ROOT = os.path.join(REPO, "python")
INSTALLED = os.environ.get("SIGPREP_TEST_INSTALLED") == "1"
if not INSTALLED:
    sys.path.insert(0, SOURCE_PACKAGE_ROOT)

GYRO_DIVISOR = np.float32(65.536)


def binary():
    path = os.path.abspath(os.environ.get("SIGPREP_BINARY")
                           or os.path.join(REPO, "build", "release", "sigprep"))
    if not os.access(path, os.X_OK):
        raise RuntimeError(
            f"no sigprep binary at {path}: build it (cmake --workflow --preset release) "
            f"or set SIGPREP_BINARY")
    beside = os.path.splitext(path)[0] + ".cnf"
    if os.path.exists(beside):
        raise RuntimeError(f"{beside} would change every build of the tests; move it away")
    return path


def realdata(name):
    """The folder of the public sample recordings `name` (kfall, sisfall).

    A clone on its own has none: the test that asks is then skipped, with
    the one line that tells how to run it."""
    root = os.environ.get("SIGPREP_REALDATA") or os.path.join(REPO, "..", "shared", "realdata")
    path = os.path.abspath(os.path.join(root, name))
    if not os.path.isdir(path):
        raise unittest.SkipTest(f"needs the public sample recordings: {path} not found "
                                f"(set SIGPREP_REALDATA to the folder that holds {name}/)")
    return path


def realdata_kfall():
    return realdata("kfall")


class Scratch:
    """A temporary folder, removed with its contents."""

    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="sigprep-py-")

    def __truediv__(self, relative):
        return os.path.join(self.path, relative)

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)


def run_sigprep(cwd, *args, config=None):
    """Runs the binary in `cwd` with sigprep.cnf holding `config` (dict)."""
    cnf = os.path.join(cwd, "sigprep.cnf")
    if config:
        with open(cnf, "w") as f:
            for key, value in config.items():
                f.write(f"{key} {value}\n")
    elif os.path.exists(cnf):
        os.remove(cnf)
    done = subprocess.run([binary(), *args], cwd=cwd, capture_output=True, text=True,
                          timeout=120)
    return done


def build_dataset(cwd, *args, config=None):
    """Runs the binary as run_sigprep does, for a build a test relies on:
    its failure stops the test with what the binary said."""
    done = run_sigprep(cwd, *args, config=config)
    if done.returncode != 0:
        raise AssertionError(f"sigprep {' '.join(args)} failed:\n{done.stdout}{done.stderr}")
    return done


def dataset_bytes(name):
    """{extension: content} of the four files of the dataset ``name``."""
    from sigprep_dataset import dataset_paths
    out = {}
    for ext, path in dataset_paths(name).items():
        with open(path, "rb") as f:
            out[ext] = f.read()
    return out


def tool_environment():
    """The environment a tool runs in: the source package on its path unless
    the installed one is under test."""
    env = dict(os.environ)
    if not INSTALLED:
        env["PYTHONPATH"] = os.pathsep.join(
            p for p in (SOURCE_PACKAGE_ROOT, env.get("PYTHONPATH")) if p)
    return env


def run_tool(script, *args, cwd=None):
    """Runs a tool (`kfall_labels.py`, ...) as the package's module."""
    module = "sigprep_dataset." + os.path.splitext(script)[0]
    return subprocess.run([sys.executable, "-m", module, *args], cwd=cwd,
                          env=tool_environment(), capture_output=True, text=True, timeout=300)


def type2_rows(count, seed):
    """`count` distinct rows of exactly representable decimals (acc g, gyro deg/s)."""
    r = np.arange(1, count + 1, dtype=np.float64) + 100 * seed
    return np.stack([r / 8, -r / 4, 1 + r / 16, r / 2, -r, r * 2 - 0.75], axis=1)


def write_type2(path, rows, span=None, noise_lines=True):
    """A KFall-layout recording: header, time and frame fields, three trailing
    Euler fields.  With `noise_lines`, lines that take no row number are mixed
    in: a blank-led line, an empty line, a '+' line and a data line of too few
    fields."""
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "w", newline="\n") as f:
        f.write("TimeStamp(s),FrameCounter,AccX,AccY,AccZ,GyrX,GyrY,GyrZ,EulerX,EulerY,EulerZ\n")
        for k, row in enumerate(rows, 1):
            if noise_lines and k in (4, 9):
                f.write(" 9.99,999,5,5,5,5,5,5,0,0,0\n\n+1,2,3,4,5,6,7,8\n7,7,7,7,7,7,7\n")
            f.write(f"{k / 100:.2f},{k}," + ",".join(repr(float(v)) for v in row) + ",40.5,-14.25,56.0\n")
    if span is not None:
        write_span(path, *span)


def type1_counts(count, seed):
    """`count` distinct rows of signed 16-bit counts."""
    r = np.arange(count, dtype=np.int64) + 37 * seed
    return np.stack([r * 64 - 8192, -r * 32, 8192 + r, r * 7 - 300, -r * 13, 32767 - r], axis=1)


def write_type1(path, counts, span=None):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "w", newline="\n") as f:
        f.write("t,ax,ay,az,gx,gy,gz\n")
        for k, row in enumerate(counts):
            f.write(f"{k}," + ",".join(str(int(v)) for v in row) + ",extra\n")
    if span is not None:
        write_span(path, *span)


def type1_values(counts):
    """The tool's reading of counts: float32 count / 8192 and / float32(65.536)."""
    c = counts.astype(np.float32)
    return np.concatenate([c[:, :3] / np.float32(8192.0), c[:, 3:] / GYRO_DIVISOR], axis=1)


def write_span(recording, first, last):
    with open(os.path.splitext(recording)[0] + ".csi", "w", newline="\n") as f:
        f.write("# test span\n")
        f.write(f"1,20,{first},{last}\n")


def expected_windows(rows, first_row, window_size, shift, span, threshold):
    """Windows and labels of one recording as the documented rule gives them:
    windows start every `shift` rows; a window is 1 when it does not reach past
    the span's last row and holds at least `threshold` rows from its first row
    (all window_size rows when it starts inside the span)."""
    start, end = span if span is not None else (0, 0)
    windows, labels, last_rows = [], [], []
    for k in range(0, len(rows) - window_size + 1, shift):
        first = first_row + k
        last = first + window_size - 1
        if last > end:
            label = 0
        else:
            overlap = last - start + 1 if first < start else window_size
            label = int(overlap >= threshold)
        windows.append(rows[k:k + window_size])
        labels.append(label)
        last_rows.append(last)
    return (np.array(windows, dtype=np.float32).reshape(-1, window_size, 6),
            np.array(labels, dtype=np.int32), np.array(last_rows))


def entries(folder):
    """os.listdir(folder) without the lock files datasets keep beside them
    (".<name>.sigprep-lock", made once, holding no data)."""
    return [n for n in os.listdir(folder) if not n.endswith("sigprep-lock")]


def drop_record(json_path):
    """Rewrites a dataset's description without the record of its files
    (sizes, windows, index lines), as an earlier version wrote it: its
    files are then read unchecked (with a warning)."""
    import json
    with open(json_path) as f:
        description = json.load(f)
    for key in ("files", "windows", "recordings"):
        description.pop(key, None)
    with open(json_path, "w") as f:
        json.dump(description, f, indent=2)
