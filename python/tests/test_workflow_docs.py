"""The workflow guide's example of KFall and SisFall mixed at 100 Hz, run as
written on the public samples in place of the whole downloads: its shell
block, then its Python block, whose output must be what the guide shows, with
the units of both parts agreeing."""

import importlib.util
import os
import re
import shutil
import subprocess
import sys
import unittest

import support

SECTION = "### Mixing KFall and SisFall at one rate"
TRAINING = "## Training a fall detector and judging it by its alarms"


def guide_blocks():
    with open(os.path.join(support.REPO, "doc", "workflows.md")) as f:
        text = f.read()
    section = text[text.index(SECTION):]
    section = section[:section.index("\n## ")]
    blocks = re.findall(r"^```(\w*)\n(.*?)^```$", section, re.S | re.M)
    shell = [b for kind, b in blocks if kind == "sh"]
    python = [b for kind, b in blocks if kind == "python"]
    shown = [b for kind, b in blocks if kind == ""]
    return shell[0], python[0], shown[0]


def training_blocks():
    """The training section's commands and the outputs it shows."""
    with open(os.path.join(support.REPO, "doc", "workflows.md")) as f:
        text = f.read()
    section = text[text.index(TRAINING):]
    blocks = re.findall(r"^```(\w*)\n(.*?)^```$", section, re.S | re.M)
    return [b for kind, b in blocks if kind == "sh"], [b for kind, b in blocks if kind == ""]


def without_times(text):
    """What a run prints but the times it took, which vary."""
    text = re.sub(r"(?m)^(\s*epoch \d+: training loss [\d.]+), [\d.]+ s$", r"\1", text)
    return re.sub(r"(?m)^time [\d.]+ s\n", "", text)


class MixedExampleTest(unittest.TestCase):
    def build_mixed(self):
        """Runs the mixing example's shell block on the samples; returns the
        folder it ends in."""
        kfall, sisfall = support.realdata("kfall"), support.realdata("sisfall")
        shell, python, shown = guide_blocks()
        # The changes: the binary under test instead of the release build the
        # guide names, and the samples in place of the downloads; "pwd" at
        # the end tells where the example ended.
        for line, by in (("SIGPREP=$PWD/build/release/sigprep", f"SIGPREP={support.binary()}"),
                         ("KFALL=~/data/KFall ", f"KFALL={kfall} "),
                         ("SISFALL=~/data/SisFall ", f"SISFALL={sisfall} ")):
            self.assertIn(line, shell)
            shell = shell.replace(line, by)
        shell += "pwd\n"
        shell = shell.replace("PYTHON=/usr/bin/python3", f"PYTHON={sys.executable}")
        done = subprocess.run(["bash", "-e", "-c", shell], cwd=support.REPO, capture_output=True,
                              text=True, timeout=300, env=support.tool_environment())
        self.assertEqual(done.returncode, 0, done.stderr)
        folder = done.stdout.strip().splitlines()[-1]
        self.addCleanup(shutil.rmtree, os.path.dirname(folder), True)
        self.assertTrue(os.path.exists(os.path.join(folder, "mixed.json")))
        return folder

    def test_mixed_example_runs_as_written(self):
        folder = self.build_mixed()
        _, python, shown = guide_blocks()
        done = subprocess.run([sys.executable, "-c", python], cwd=folder, capture_output=True,
                              text=True, timeout=120, env=support.tool_environment())
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout, shown)
        medians = [float(m) for m in re.findall(r"median \|acc\| ([\d.]+) g", done.stdout)]
        self.assertEqual(len(medians), 2)
        for median in medians:
            self.assertAlmostEqual(median, 1.0, delta=0.1)

    def test_training_example_prints_what_the_guide_shows(self):
        if importlib.util.find_spec("torch") is None:
            self.skipTest("torch is not installed (Debian: python3-torch)")
        folder = self.build_mixed()
        commands, shown = training_blocks()
        train = os.path.join(support.REPO, "examples", "train.py")
        self.assertIn("$PYTHON $REPO/examples/train.py mixed.lst --leave-one-subject-out "
                      "--rate 100", commands[1])
        runs = [[sys.executable, train, "mixed.lst", "--leave-one-subject-out", "--rate", "100"]]
        evaluate = [sys.executable, "-m", "sigprep_dataset", "evaluate", "mixed.lst", "--part",
                    "test", "--split", "mixed.run/fold1.split.json", "--scores",
                    "mixed.run/fold1/predictions.npy", "--rate", "100"]
        self.assertIn(" ".join(evaluate[3:]), " ".join(commands[2].replace("\\\n", " ").split()))
        runs += [evaluate, evaluate + ["--threshold", "0.7"]]
        for command, expected in zip(runs, shown[:3]):
            with self.subTest(command=command[2:4]):
                done = subprocess.run(command, cwd=folder, capture_output=True, text=True,
                                      timeout=300, env=support.tool_environment())
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(without_times(done.stdout), without_times(expected))


if __name__ == "__main__":
    unittest.main()
