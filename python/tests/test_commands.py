"""The command table of ``sigprep-dataset``: which entry a command line
picks, that every entry can be run, and that --help lists them."""

import importlib
import os
import subprocess
import sys
import unittest

import support
from sigprep_dataset.__main__ import COMMANDS, command_for


def entry(word):
    return next(c for c in COMMANDS if word in c.words)


SUMMARY = next(c for c in COMMANDS if not c.words)


class CommandTableTest(unittest.TestCase):
    def test_a_command_line_picks_its_entry(self):
        cases = [
            ([], SUMMARY, []),
            (["set.lst"], SUMMARY, ["set.lst"]),
            (["set.lst", "8"], SUMMARY, ["set.lst", "8"]),
            (["split", "set.lst", "--test", "S06"], entry("split"),
             ["set.lst", "--test", "S06"]),
            (["split"], entry("split"), []),
            (["export", "set.lst", "-o", "m.prep.json"], entry("export"),
             ["set.lst", "-o", "m.prep.json"]),
            (["--version"], entry("--version"), []),
            (["-h"], entry("--help"), []),
            (["--help"], entry("--help"), []),
            # Words that stand alone only: with more arguments the line
            # names a dataset, as it always did.
            (["--version", "8"], SUMMARY, ["--version", "8"]),
            (["--help", "8"], SUMMARY, ["--help", "8"]),
        ]
        for args, command, rest in cases:
            with self.subTest(args=args):
                self.assertEqual(command_for(args), (command, rest))

    def test_every_entry_runs_something(self):
        words = [w for c in COMMANDS for w in c.words]
        self.assertEqual(len(words), len(set(words)), "a word picks two entries")
        self.assertEqual(sum(1 for c in COMMANDS if not c.words), 1)
        for command in COMMANDS:
            with self.subTest(command=command.words):
                run = command.run
                if isinstance(run, str):
                    module, function = run.split(":")
                    run = getattr(importlib.import_module(module), function)
                self.assertTrue(callable(run))

    def test_help_lists_every_usage(self):
        done = subprocess.run([sys.executable, "-m", "sigprep_dataset", "--help"],
                              capture_output=True, text=True, env=support.tool_environment())
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        lines = done.stdout.splitlines()
        usages = [c.usage for c in COMMANDS if c.usage]
        self.assertEqual(lines, ["usage: " + usages[0]] + ["       " + u for u in usages[1:]])
        self.assertEqual(lines[0], "usage: sigprep-dataset falls.lst [window_size]   "
                                   "(or python3 -m sigprep_dataset)")
        for word in ("split", "export", "--version"):
            self.assertTrue(any(line.strip().startswith(f"sigprep-dataset {word}")
                                for line in lines), word)


if __name__ == "__main__":
    unittest.main()


class ClosedPipeTest(unittest.TestCase):
    def test_a_reader_that_has_gone_gets_no_traceback(self):
        scratch = support.Scratch()
        self.addCleanup(scratch.remove)
        support.write_type2(scratch / "SA06/S06T20R01.csv", support.type2_rows(30, 0), (5, 9))
        with open(scratch / "set.lst", "w") as f:
            f.write("SA06/S06T20R01.csv\n")
        support.build_dataset(scratch.path, "-l", "set.lst", config={"FILE_TYPE": 2})
        # standard output a pipe whose reader is closed before anything is
        # written, as `| head` ends up
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            done = subprocess.run([sys.executable, "-m", "sigprep_dataset", "set.lst"],
                                  cwd=scratch.path, stdout=write_end, stderr=subprocess.PIPE,
                                  text=True, env=support.tool_environment(), timeout=60)
        finally:
            os.close(write_end)
        self.assertEqual((done.returncode, done.stderr), (141, ""))
