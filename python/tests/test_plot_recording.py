"""Smoke test of tools/plot_recording.py on a tiny dataset built by the binary."""

import math
import os
import types
import unittest

import support
from test_loader import build_type2

from sigprep_dataset.plot_recording import build_settings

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

    def test_settings_from_the_description_keep_their_types(self):
        # A factor that is not finite is written to the description as a
        # string; an option given on the command line wins.
        none = types.SimpleNamespace(file_type=None, acc_scale=None, gyro_scale=None)
        part = {"file_type": 2, "acc_scale_factor": "-inf", "gyro_scale_factor": "nan"}
        file_type, acc, gyro = build_settings(none, part)
        self.assertEqual((file_type, type(file_type)), (2, int))
        self.assertEqual(acc, -math.inf)
        self.assertTrue(math.isnan(gyro))
        given = types.SimpleNamespace(file_type=1, acc_scale=0.5, gyro_scale=None)
        self.assertEqual(build_settings(given, {"unknown": True}), (1, 0.5, 1.0))

    def test_unknown_recording_is_reported(self):
        done = support.run_tool("plot_recording.py", "set.lst", "S99T01R01", cwd=self.scratch.path)
        self.assertEqual(done.returncode, 1)
        self.assertIn("no recording S99T01R01", done.stderr)


if __name__ == "__main__":
    unittest.main()
