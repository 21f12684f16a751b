#!/usr/bin/python3
"""Kills dataset writers with SIGKILL at random moments and counts what a
reader finds afterwards: the old dataset byte for byte, the new one
complete, or anything else (a silent corruption when a reader accepts it).

    tools/random_kills.py [--kills N] [--sigprep PATH] [--work DIR]

Writers: sigprep -r over an existing dataset, sigprep -a, sigprep-merge
(the package's merge). Each is first run whole to time it and to keep the
new dataset's bytes; then, N times, the old state is put back, the writer
started, killed after a random share of that time, the dataset read (sigprep
-p, then the package's loader, which finish a commit that was cut short),
and its files compared. Prints one line per writer; exit status 1 when any
run left a mix.
"""

import argparse
import hashlib
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time
import warnings

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(REPO, "python"))

import sigprep_dataset as sd  # noqa: E402

FILES = ("lst", "xtr", "ytr", "xyl", "json")


def recording(first, rows):
    lines = ["time,ax,ay,az,gx,gy,gz"]
    lines += [f"{i},{(first + i) % 30000},{i % 7},0,0,0,0" for i in range(rows)]
    return "\n".join(lines) + "\n"


def digest(folder, base):
    out = {}
    for ext in FILES:
        path = os.path.join(folder, f"{base}.{ext}")
        try:
            with open(path, "rb") as f:
                out[ext] = hashlib.sha256(f.read()).hexdigest()
        except FileNotFoundError:
            out[ext] = None
    return out


def save(folder, base):
    kept = {}
    for ext in FILES:
        path = os.path.join(folder, f"{base}.{ext}")
        if os.path.exists(path):
            kept[ext] = path + ".kept"
            shutil.copyfile(path, kept[ext])
        else:
            kept[ext] = None
    return kept


def restore(folder, base, kept):
    for ext, copy in kept.items():
        path = os.path.join(folder, f"{base}.{ext}")
        if copy is None:
            if os.path.exists(path):
                os.remove(path)
        else:
            shutil.copyfile(copy, path)


def run(command, cwd):
    return subprocess.run(command, cwd=cwd, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode


def trial(name, command, folder, base, kills, sigprep, rng):
    kept = save(folder, base)
    old = digest(folder, base)
    started = time.monotonic()
    if run(command, folder) != 0:
        raise SystemExit(f"{name}: the uninterrupted run failed")
    whole = time.monotonic() - started
    new = digest(folder, base)
    counts = {"old": 0, "new": 0, "refused": 0, "silent": 0, "ended": 0}
    for _ in range(kills):
        restore(folder, base, kept)
        proc = subprocess.Popen(command, cwd=folder, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        time.sleep(rng.uniform(0, whole * 1.1))
        if proc.poll() is not None:
            counts["ended"] += 1
        proc.kill()
        proc.wait()
        # Readers first: they finish a commit that was cut short.
        printed = run([sigprep, "-p", base + ".lst"], folder)
        try:
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                sd.load(os.path.join(folder, base + ".lst"))
            loaded = True
        except (ValueError, OSError):
            loaded = False
        state = digest(folder, base)
        if state == old:
            counts["old"] += 1
        elif state == new:
            counts["new"] += 1
        elif loaded or printed == 0:
            counts["silent"] += 1
        else:
            counts["refused"] += 1
    restore(folder, base, kept)
    print(f"{name}: {kills} kills (run {whole:.2f} s): {counts['old']} old dataset kept, "
          f"{counts['new']} new dataset complete ({counts['ended']} of them had ended before "
          f"the kill), {counts['refused']} mixed and refused, {counts['silent']} silent "
          f"corruptions")
    return counts["silent"] + counts["refused"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--kills", type=int, default=100)
    parser.add_argument("--sigprep", default=os.path.join(REPO, "build", "release", "sigprep"))
    parser.add_argument("--work", default=None, help="scratch folder (default: a new one)")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    sigprep = os.path.abspath(args.sigprep)
    rng = random.Random(args.seed)
    folder = tempfile.mkdtemp(prefix="random-kills-", dir=args.work)
    try:
        with open(os.path.join(folder, "sigprep.cnf"), "w") as f:
            f.write("WINDOW_SIZE 50\nWINDOW_SHIFT 10\n")
        for i in range(300):
            path = os.path.join(folder, "d", f"s{i // 10}", f"r{i}.csv")
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(recording(i * 37, 3000))
        merge = [sys.executable, "-m", "sigprep_dataset.merge"]
        env_path = os.path.join(REPO, "python")
        os.environ["PYTHONPATH"] = env_path + os.pathsep + os.environ.get("PYTHONPATH", "")
        # The old datasets each writer replaces.
        for command in ([sigprep, "-r", "d/s0", "*.csv", "set.lst"],
                        [sigprep, "-r", "d", "*.csv", "src.lst"],
                        [sigprep, "-r", "d/s1", "*.csv", "other.lst"],
                        [sigprep, "-r", "d/s2", "*.csv", "merged.lst"]):
            if run(command, folder) != 0:
                raise SystemExit(f"{' '.join(command)} failed")
        with open(os.path.join(folder, "new.lst"), "w") as f:
            f.write("".join(f"d/s29/r{290 + i}.csv\n" for i in range(10)))
        bad = 0
        bad += trial("sigprep -r over an existing dataset",
                     [sigprep, "-r", "d", "*.csv", "set.lst"], folder, "set", args.kills,
                     sigprep, rng)
        bad += trial("sigprep -a", [sigprep, "-a", "new.lst", "src.lst"], folder, "new",
                     args.kills, sigprep, rng)
        bad += trial("sigprep-merge", merge + ["merged.lst", "src.lst", "other.lst"], folder,
                     "merged", args.kills, sigprep, rng)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
