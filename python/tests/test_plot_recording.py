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
        for recording in ("S06T20R01", "1"):
            out = self.scratch / f"plot-{recording}.png"
            with self.subTest(recording):
                done = support.run_tool("plot_recording.py", "set.lst", recording, "-o", out,
                                        "--file-type", "2", cwd=self.scratch.path)
                self.assertEqual(done.returncode, 0, done.stderr)
                with open(out, "rb") as f:
                    image = f.read()
                self.assertEqual(image[:8], PNG_SIGNATURE)
                self.assertGreater(len(image), 20000)

    def test_wrong_file_type_is_reported(self):
        done = support.run_tool("plot_recording.py", "set.lst", "S06T20R01", "-o",
                                self.scratch / "wrong.png", cwd=self.scratch.path)
        self.assertEqual(done.returncode, 1)
        self.assertIn("check --file-type", done.stderr)
        self.assertFalse(os.path.exists(self.scratch / "wrong.png"))

    def test_unknown_recording_is_reported(self):
        done = support.run_tool("plot_recording.py", "set.lst", "S99T01R01", cwd=self.scratch.path)
        self.assertEqual(done.returncode, 1)
        self.assertIn("no recording S99T01R01", done.stderr)


if __name__ == "__main__":
    unittest.main()
