"""Smoke test of tools/plot_recording.py on a tiny dataset built by the binary."""

import math
import os
import types
import unittest

import numpy as np

import support
from test_loader import TYPE2, build_type2

import sigprep_dataset
from sigprep_dataset.plot_recording import build_settings, read_rows, read_span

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

    def test_a_build_of_named_columns_is_refused(self):
        # FILE_TYPE 3 finds its columns by COLUMNS and the header: the tool
        # reads no such recording, and says so rather than misreading it.
        named = support.Scratch()
        self.addCleanup(named.remove)
        build_type2(named, config=dict(TYPE2, FILE_TYPE=3,
                                       COLUMNS="AccX,AccY,AccZ,GyrX,GyrY,GyrZ"))
        done = support.run_tool("plot_recording.py", "set.lst", "S06T20R01", "-o",
                                named / "named.png", cwd=named.path)
        self.assertEqual((done.returncode, done.stdout), (1, ""))
        self.assertIn("was built with FILE_TYPE 3; this tool reads the recordings of "
                      "FILE_TYPE 1 and 2 only", done.stderr)
        self.assertFalse(os.path.exists(named / "named.png"))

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

    def test_recordings_read_as_the_build_reads_them(self):
        # Each recording holds what the build reads in its own way; every
        # window must be found among its rows, so the plot is drawn and the
        # settings are not blamed.
        scratch = support.Scratch()
        self.addCleanup(scratch.remove)
        rows = support.type2_rows(40, 3)
        # name: {(row number, value field 0-5, or "frame"): text written}, BOM
        cases = {
            "bom.csv": ({}, True),
            "nan.csv": ({(10, 1): "nan", (11, 3): "-nan", (12, 5): "NaN(7)"}, False),
            "inf.csv": ({(10, 0): "inf", (11, 4): "-Infinity", (20, 2): "1e39"}, False),
            "hex.csv": ({(10, 0): "0x1.8p1", (11, 1): " -0X.4"}, False),
            # A leading quote protects the comma of its field.
            "quoted.csv": ({(10, "frame"): '"10,5"'}, False),
        }
        for name, (changes, bom) in cases.items():
            lines = []
            for k, row in enumerate(rows, 1):
                values = [repr(float(v)) for v in row]
                frame = str(k)
                for (number, field), text in changes.items():
                    if number == k and field == "frame":
                        frame = text
                    elif number == k:
                        values[field] = text
                lines.append(f"{k / 100:.2f},{frame}," + ",".join(values) + ",40.5,-14.25,56.0\n")
            with open(scratch / name, "wb") as f:
                # A headerless recording: its first line is a row.
                f.write((b"\xef\xbb\xbf" if bom else b"") + "".join(lines).encode())
        with open(scratch / "set.lst", "w") as f:
            f.write("".join(name + "\n" for name in cases))
        built = support.run_sigprep(scratch.path, "-l", "set.lst", config=TYPE2)
        self.assertEqual(built.returncode, 0, built.stderr)
        X, _, index = sigprep_dataset.load(scratch / "set.lst")
        for record in index:
            with self.subTest(record.path):
                # Every row read, the first one of the BOM file included.
                self.assertEqual(len(read_rows(scratch / record.path, 2)), 40)
                out = scratch / (record.path + ".png")
                done = support.run_tool("plot_recording.py", "set.lst", record.path, "-o", out,
                                        cwd=scratch.path)
                self.assertEqual(done.returncode, 0, done.stderr)
                with open(out, "rb") as f:
                    self.assertEqual(f.read(8), PNG_SIGNATURE)
        # The values that are not numbers reach the windows as such.
        windows = np.asarray(X)
        self.assertTrue(np.isnan(windows).any() and np.isinf(windows).any())

    def test_what_cannot_be_drawn_is_reported_in_one_line(self):
        missing = self.scratch / "no-such-folder/x.png"
        cases = [
            (("S99T01R01",), "no recording S99T01R01"),
            (("S06T20R01", "-o", missing),
             f"plot_recording: cannot write {missing}: No such file or directory\n"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                done = support.run_tool("plot_recording.py", "set.lst", *args,
                                        cwd=self.scratch.path)
                self.assertEqual((done.returncode, done.stdout), (1, ""))
                self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
                self.assertIn(message, done.stderr)


class PlotSpanTest(unittest.TestCase):
    def test_the_span_shaded_is_the_one_the_build_labels_by(self):
        # The span files the plot misread: an activity span before the event,
        # a span to "end", a quoted class name holding a comma; and a line of
        # three fields, which is no span line.
        rows = support.type2_rows(200, 0)  # rows 1 to 200 in file type 2
        cases = [
            ("activity,T04,0,end\n1,T20,120,end\n", (120, 200)),
            ('# fall\n1,"fall, forward",30,90\r\n', (30, 90)),
            ("1,T20,120\n", None),
        ]
        for text, span in cases:
            with self.subTest(text=text):
                scratch = support.Scratch()
                self.addCleanup(scratch.remove)
                support.write_type2(scratch / "S06T20R01.csv", rows, noise_lines=False)
                with open(scratch / "S06T20R01.csi", "w", newline="") as f:
                    f.write(text)
                with open(scratch / "set.lst", "w") as f:
                    f.write("S06T20R01.csv\n")
                support.build_dataset(scratch.path, "-l", "set.lst", config=TYPE2)
                self.assertEqual(read_span(scratch / "S06T20R01.csv", 200), span)
                # The binary's labels are those of the span the plot shades.
                _, labels, _ = support.expected_windows(rows, 1, 8, 3, span, 3)
                y = sigprep_dataset.load(scratch / "set.lst")[1]
                np.testing.assert_array_equal(y, labels)
                self.assertEqual(bool(labels.any()), span is not None)


if __name__ == "__main__":
    unittest.main()
