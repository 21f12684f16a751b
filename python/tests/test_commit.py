"""A dataset is changed as one step by the package's writers too: the merge,
the split file and the sharded build killed at each of their calls on the
dataset's files leave the old or the new dataset; one writer at a time, the
tool's builds included; readers get finished datasets only."""

import fcntl
import json
import os
import shutil
import subprocess
import sys
import unittest
import warnings

import numpy as np

import support
import sigprep_dataset as sd
from sigprep_dataset.format import DatasetWrite, commit_path, lock_path, staged_path
from sigprep_dataset.merge import merge

CONFIG = {"WINDOW_SIZE": 8, "WINDOW_SHIFT": 3, "YTRAIN_THRESHOLD": 3}
STRACE = "/usr/bin/strace"
FILES = ("lst", "xtr", "ytr", "xyl", "json")


def files_of(folder, base):
    out = {}
    for ext in FILES:
        path = os.path.join(folder, f"{base}.{ext}")
        try:
            with open(path, "rb") as f:
                out[ext] = f.read()
        except FileNotFoundError:
            out[ext] = None
    return out


def restore(folder, base, files):
    for ext, data in files.items():
        path = os.path.join(folder, f"{base}.{ext}")
        if data is None:
            if os.path.exists(path):
                os.remove(path)
        else:
            with open(path, "wb") as f:
                f.write(data)


def staged_left(folder):
    return sorted(n for n in os.listdir(folder) if "sigprep-new" in n or n.endswith(".merging"))


class CommitTest(unittest.TestCase):
    def setUp(self):
        self.scratch = support.Scratch()
        self.addCleanup(self.scratch.remove)
        s = self.scratch
        support.write_type1(s / "a/S01T20R01.csv", support.type1_counts(30, 0), span=(9, 20))
        support.write_type1(s / "a/S02T01R01.csv", support.type1_counts(17, 1))
        support.write_type1(s / "b/S03T20R01.csv", support.type1_counts(25, 3), span=(0, 24))
        for name, folder in (("one", "a"), ("two", "b")):
            support.build_dataset(s.path, "-r", folder, "*.csv", f"{name}.lst", config=CONFIG)
        # The target holds an earlier dataset: the merge replaces it.
        support.build_dataset(s.path, "-r", "b", "*.csv", "out.lst", config=CONFIG)

    def sweep(self, command, base,
              syscalls=("openat", "write", "copy_file_range", "rename", "unlink")):
        """Kills ``command`` at every call of ``syscalls`` on the files of
        ``base`` (its dataset, staged files, commit record and lock) and
        checks the invariant after each. Returns (kills, old kept, new)."""
        folder = self.scratch.path
        old = files_of(folder, base)
        done = subprocess.run(command, cwd=folder, env=support.tool_environment(),
                              capture_output=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        new = files_of(folder, base)
        self.assertNotEqual(old, new)
        # As the command names them (strace matches the names as given).
        watched = [f"{base}.{ext}" for ext in FILES]
        watched += [staged_path(base, ext) for ext in FILES]
        watched += [staged_path(base, "json") + ".tmp", commit_path(base),
                    commit_path(base) + ".tmp"]
        paths = [word for p in watched for word in ("-P", p)]
        def count(syscall, only):
            restore(folder, base, old)
            trace = os.path.join(folder, "trace.txt")
            subprocess.run([STRACE, "-f", "-qq", "-o", trace, *only, "-e",
                            f"trace={syscall}", *command], cwd=folder,
                           env=support.tool_environment(), capture_output=True)
            with open(trace) as f:
                calls = sum(1 for line in f if f" {syscall}(" in line)
            os.remove(trace)
            return calls

        # Calls on a descriptor (write) are not matched by name: those are
        # counted, and killed at, over the whole run, which makes few.
        counts = {}
        for syscall in syscalls:
            counts[syscall] = (paths, count(syscall, paths))
            if counts[syscall][1] == 0:
                counts[syscall] = ([], count(syscall, []))
        kills = kept = renewed = 0
        for syscall in syscalls:
            only, calls = counts[syscall]
            self.assertGreater(calls, 0, syscall)
            for n in range(1, calls + 1):
                with self.subTest(syscall=syscall, n=n):
                    restore(folder, base, old)
                    killed = subprocess.run(
                        [STRACE, "-f", "-qq", "-o", "/dev/null", *only, "-e",
                         f"trace={syscall}", "-e", f"inject={syscall}:signal=KILL:when={n}",
                         *command], cwd=folder, env=support.tool_environment(),
                        capture_output=True)
                    kills += killed.returncode != 0
                    # A reader finishes a commit cut short before it looks.
                    with warnings.catch_warnings():
                        warnings.simplefilter("ignore")
                        sd.load(os.path.join(folder, base + ".lst"))
                    after = files_of(folder, base)
                    self.assertIn(after, (old, new), "a mix of the old and the new dataset")
                    kept += after == old
                    renewed += after == new
                    if after == old:  # the next run needs no clean-up by hand
                        again = subprocess.run(command, cwd=folder,
                                               env=support.tool_environment(),
                                               capture_output=True)
                        self.assertEqual(again.returncode, 0, again.stderr)
                        self.assertEqual(files_of(folder, base), new)
                    self.assertEqual(staged_left(folder), [])
        self.assertGreater(kept, 0)
        self.assertGreater(renewed, 0)
        return kills, kept, renewed

    @unittest.skipUnless(os.path.exists(STRACE), "no strace")
    def test_merge_killed_at_every_call_leaves_the_old_or_the_new_dataset(self):
        kills, kept, renewed = self.sweep(
            [sys.executable, "-m", "sigprep_dataset.merge", "out", "one.lst", "two.lst"], "out")
        print(f"merge sweep: {kills} kills, {kept} old kept, {renewed} new complete",
              file=sys.stderr)

    @unittest.skipUnless(os.path.exists(STRACE), "no strace")
    def test_split_file_killed_at_every_call_is_old_or_new(self):
        folder = self.scratch.path
        split = os.path.join(folder, "one.split.json")
        command = [sys.executable, "-m", "sigprep_dataset", "split", "one.lst",
                   "--test-fraction", "0.5"]
        with open(split, "w") as f:
            f.write("{}\n")
        done = subprocess.run(command, cwd=folder, env=support.tool_environment(),
                              capture_output=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(split) as f:
            new = json.load(f)
        new.pop("created")
        for syscall in ("openat", "write", "rename"):
            for n in range(1, 4):
                with open(split, "w") as f:
                    f.write("{}\n")
                subprocess.run([STRACE, "-f", "-qq", "-o", "/dev/null", "-e", f"trace={syscall}",
                                "-e", f"inject={syscall}:signal=KILL:when={n}", "-P", split,
                                *command], cwd=folder, env=support.tool_environment(),
                               capture_output=True)
                with open(split) as f:
                    after = json.load(f)
                after.pop("created", None)
                self.assertIn(after, ({}, new), f"{syscall} #{n}")
                self.assertEqual([n for n in os.listdir(folder) if n.endswith(".tmp")], [])

    def test_a_second_writer_fails_at_once_naming_the_holder_or_waits(self):
        folder = self.scratch.path
        target = os.path.join(folder, "out.lst")
        before = files_of(folder, "out")
        # The tool's build holds the lock: the package's writers are refused.
        with open(lock_path(target), "r+") as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            held.seek(0)
            held.truncate()
            held.write("4242\n")
            held.flush()
            with self.assertRaisesRegex(sd.DatasetInUseError,
                                        r"out\.lst: in use by another build \(pid 4242\)"):
                merge([folder + "/one.lst"], target)
            done = subprocess.run([sys.executable, "-m", "sigprep_dataset.merge", "out.lst",
                                   "one.lst"], cwd=folder, env=support.tool_environment(),
                                  capture_output=True, text=True)
            self.assertEqual((done.returncode, done.stderr),
                             (1, "sigprep-merge: out.lst: in use by another build (pid 4242)\n"))
            # And the package holds it against the tool.
        self.assertEqual(files_of(folder, "out"), before)
        with DatasetWrite(target):
            done = support.run_sigprep(folder, "-r", "a", "*.csv", "out.lst", config=CONFIG)
            self.assertEqual(done.returncode, 1)
            self.assertIn(f"sigprep: error: out.lst: in use by another build (pid {os.getpid()})",
                          done.stderr)
        self.assertEqual(files_of(folder, "out"), before)
        # With wait, the second writer goes on once the first is done.
        proc = subprocess.Popen([support.binary(), "--wait", "-r", "a", "*.csv", "out.lst"],
                                cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        proc.wait(timeout=60)
        self.assertEqual(proc.returncode, 0)
        merge([folder + "/one.lst", folder + "/two.lst"], target, wait=True)

    def test_damaged_dataset_is_refused_naming_what_differs(self):
        folder = self.scratch.path
        cases = [
            ("xtr", lambda b: b[:-8 * 24], r"one\.xtr holds \d+ bytes, but .*one\.json records"),
            ("ytr", lambda b: b + b"\0\0\0\0", r"one\.ytr holds \d+ bytes, but .*one\.json"),
            ("xyl", lambda b: b"".join(b.splitlines(True)[1:]), r"one\.xyl holds \d+ bytes"),
        ]
        for ext, damage, message in cases:
            with self.subTest(ext=ext):
                path = os.path.join(folder, f"one.{ext}")
                shutil.copy(path, path + ".keep")
                with open(path, "rb") as f:
                    data = f.read()
                with open(path, "wb") as f:
                    f.write(damage(data))
                with self.assertRaisesRegex(ValueError, message + r".*build it again"):
                    sd.load(folder + "/one.lst")
                with self.assertRaisesRegex(ValueError, message):
                    merge([folder + "/one.lst"], folder + "/m.lst")
                self.assertFalse(os.path.exists(folder + "/m.xtr"))
                os.replace(path + ".keep", path)
        sd.load(folder + "/one.lst")

    def test_reader_finishes_a_commit_whose_writer_was_stopped(self):
        folder = self.scratch.path
        target = os.path.join(folder, "out.lst")
        new = merge([folder + "/one.lst"], folder + "/ref.lst")
        expected = sd.load(folder + "/ref.lst")
        # A writer stopped after its commit record and its first rename.
        with DatasetWrite(target) as write:
            for ext in ("lst", "xtr", "ytr", "xyl"):
                shutil.copy(os.path.join(folder, f"ref.{ext}"), write.path(ext))
            with open(os.path.join(folder, "ref.json")) as f:
                description = json.load(f)
            with open(write.path("json"), "w") as f:
                json.dump(description, f)
            with open(commit_path(target), "w") as f:
                f.write("lst xtr ytr xyl json\n")
            os.replace(write.path("xtr"), os.path.join(folder, "out.xtr"))
            write.committed = True  # as if killed: nothing is cleaned up
        X, y, index = sd.load(target)[:3]
        np.testing.assert_array_equal(X, expected[0])
        np.testing.assert_array_equal(y, expected[1])
        self.assertEqual(len(index), len(expected[2]))
        self.assertEqual(staged_left(folder), [])
        self.assertEqual(new.windows, len(y))

    def test_full_standard_output_is_told_without_a_traceback(self):
        if not os.path.exists("/dev/full"):
            self.skipTest("no /dev/full")
        with open("/dev/full", "w") as full:
            done = subprocess.run([sys.executable, "-m", "sigprep_dataset", "one.lst"],
                                  cwd=self.scratch.path, env=support.tool_environment(),
                                  stdout=full, stderr=subprocess.PIPE, text=True)
        self.assertEqual((done.returncode, done.stderr),
                         (1, "sigprep-dataset: standard output could not be written (No space "
                             "left on device)\n"))


if __name__ == "__main__":
    unittest.main()
