"""The workflow guide's example of KFall and SisFall mixed at 100 Hz, run as
written on the public samples in place of the whole downloads: its shell
block, then its Python block, whose output must be what the guide shows, with
the units of both parts agreeing."""

import os
import re
import shutil
import subprocess
import sys
import unittest

import support

SECTION = "### Mixing KFall and SisFall at one rate"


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


class MixedExampleTest(unittest.TestCase):
    def test_mixed_example_runs_as_written(self):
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

        done = subprocess.run([sys.executable, "-c", python], cwd=folder, capture_output=True,
                              text=True, timeout=120, env=support.tool_environment())
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout, shown)
        medians = [float(m) for m in re.findall(r"median \|acc\| ([\d.]+) g", done.stdout)]
        self.assertEqual(len(medians), 2)
        for median in medians:
            self.assertAlmostEqual(median, 1.0, delta=0.1)


if __name__ == "__main__":
    unittest.main()
