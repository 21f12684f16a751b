"""Smoke test of tools/plot_recording.py on a tiny dataset built by the binary."""

import os
import unittest

import support
from test_loader import build_type2

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


class PlotRecordingTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = support.Scratch()
        build_type2(cls.scratch, [r + ",1,2" for r in ("SA06/S06T20R01.csv", "SA07/S07T04R02.csv")])

    @classmethod
    def tearDownClass(cls):
        cls.scratch.remove()

    def test_renders_a_png(self):
        # The file type comes from the dataset's description, or is given.
        for recording, options in (("S06T20R01", ()), ("1", ("--file-type", "2"))):
            out = self.scratch / f"plot-{recording}.png"
            with self.subTest(recording):
                done = support.run_tool("plot_recording.py", "set.lst", recording, "-o", out,
                                        *options, cwd=self.scratch.path)
                self.assertEqual(done.returncode, 0, done.stderr)
                with open(out, "rb") as f:
                    image = f.read()
                self.assertEqual(image[:8], PNG_SIGNATURE)
                self.assertGreater(len(image), 20000)

    def test_wrong_file_type_is_reported(self):
        # Given against the description, and the tool's default for a dataset
        # without one.
        without = support.Scratch()
        self.addCleanup(without.remove)
        build_type2(without)
        os.remove(without / "set.json")
        for folder, options in ((self.scratch, ("--file-type", "1")), (without, ())):
            with self.subTest(options=options):
                done = support.run_tool("plot_recording.py", "set.lst", "S06T20R01", "-o",
                                        folder / "wrong.png", *options, cwd=folder.path)
                self.assertEqual(done.returncode, 1)
                self.assertIn("check --file-type and the scale factors (used: file type 1,",
                              done.stderr)
                self.assertFalse(os.path.exists(folder / "wrong.png"))

    def test_unknown_recording_is_reported(self):
        done = support.run_tool("plot_recording.py", "set.lst", "S99T01R01", cwd=self.scratch.path)
        self.assertEqual(done.returncode, 1)
        self.assertIn("no recording S99T01R01", done.stderr)


if __name__ == "__main__":
    unittest.main()
