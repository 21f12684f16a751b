"""tools/sisfall_import.py: the real SisFall sample, units, the rate change and
hostile input, checked through datasets that the binary builds."""

import os
import unittest

import numpy as np

import support
import sigprep_dataset as sd


def sample_folders():
    """The real sample's raw and label folders. Asked for by the tests that
    read them only, so that the others run without the sample."""
    sisfall = support.realdata("sisfall")
    return os.path.join(sisfall, "SisFall_dataset"), os.path.join(sisfall, "SisFall_enhanced")


F01 = os.path.join("SA01", "F01_SA01_R01")
D07 = os.path.join("SA01", "D07_SA01_R01")
# From the label file's first and last line of each value (the sample's
# sources list them): 0-based raw lines at 200 Hz.
F01_FALL = (1405, 1481)
F01_ALERT = (1373, 1516)
WINDOWS = {"WINDOW_SIZE": 20, "WINDOW_SHIFT": 1, "YTRAIN_THRESHOLD": 8}


def read_config(folder):
    config = {}
    with open(os.path.join(folder, "sigprep.cnf")) as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                key, value = line.split()
                config[key] = value
    return config


def read_span(recording):
    with open(os.path.splitext(recording)[0] + ".csi") as f:
        fields = [line for line in f if not line.startswith("#")][0].split(",")
    return int(fields[2]), int(fields[3])


def raw_counts(path):
    with open(path) as f:
        return np.array([[int(v) for v in line.strip().rstrip(";").split(",")] for line in f])


def build(folder, config_extra=WINDOWS):
    """Builds set.lst from every .csv under `folder` with the importer's
    configuration and the window settings; returns the loaded dataset."""
    config = dict(read_config(folder), **config_extra)
    support.build_dataset(folder, "-r", ".", "*.csv", "set.lst", config=config)
    return sd.load(os.path.join(folder, "set.lst"), config_extra["WINDOW_SIZE"])


def write_sisfall(path, rows):
    """A raw file in SisFall's layout: blank-padded fields, ';' line ends."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", newline="\n") as f:
        for row in rows:
            f.write(",".join(f"{int(v):4d}" for v in row) + ";\n")


def part_of(X, y, index, name):
    record = next(r for r in index if os.path.basename(r.path).startswith(name))
    part = slice(record.first_window, record.first_window + record.window_count)
    return np.asarray(X[part]), np.asarray(y[part])


class RealSampleTest(unittest.TestCase):
    """The real sample at its own rate: rows, span, units and labels."""

    @classmethod
    def setUpClass(cls):
        cls.scratch = support.Scratch()
        cls.raw, cls.labels = sample_folders()
        cls.dst = cls.scratch / "sisfall"
        cls.done = support.run_tool("sisfall_import.py", cls.raw, cls.dst, "--labels", cls.labels)
        cls.config = read_config(cls.dst)
        cls.X, cls.y, cls.index = build(cls.dst)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.remove()

    def test_summary_on_stderr_and_nothing_on_stdout(self):
        self.assertEqual(self.done.returncode, 0, self.done.stderr)
        self.assertEqual(self.done.stdout, "")
        # The shortest span, in rows, tells which window settings label it.
        self.assertIn("2 recordings imported at 200 Hz (adxl345), 1 span files written (the "
                      f"shortest, {F01}, {F01_FALL[1] - F01_FALL[0] + 1} rows), "
                      "0 recordings refused, 0 label files refused", self.done.stderr)

    def test_rows_are_the_adxl345_and_gyroscope_counts_with_a_row_counter(self):
        for name in (F01, D07):
            raw = raw_counts(os.path.join(self.raw, name + ".txt"))
            rows = np.loadtxt(os.path.join(self.dst, name + ".csv"), delimiter=",", dtype=np.int64)
            with self.subTest(name):
                np.testing.assert_array_equal(rows[:, 0], np.arange(len(raw)))
                np.testing.assert_array_equal(rows[:, 1:], raw[:, :6])

    def test_span_files_only_for_labelled_recordings(self):
        self.assertEqual(read_span(os.path.join(self.dst, F01 + ".csv")), F01_FALL)
        self.assertFalse(os.path.exists(os.path.join(self.dst, D07 + ".csi")))

    def test_configuration_scales_counts_to_g_and_degrees_per_second(self):
        self.assertEqual(self.config,
                         {"FILE_TYPE": "1", "ACC_SCALE_FACTOR": "32", "GYRO_SCALE_FACTOR": "4"})
        raw = raw_counts(os.path.join(self.raw, F01 + ".txt"))
        X, _ = part_of(self.X, self.y, self.index, "F01")
        # Window k holds rows k .. k+19: its first row is raw line k.
        np.testing.assert_allclose(X[:, 0, :3], raw[:len(X), :3] / 256.0, rtol=1e-6)
        np.testing.assert_allclose(X[:, 0, 3:], raw[:len(X), 3:6] / 16.384, rtol=1e-5, atol=1e-6)
        for name in ("F01", "D07"):
            X, _ = part_of(self.X, self.y, self.index, name)
            magnitude = np.linalg.norm(X[:, :, :3], axis=2)
            with self.subTest(name):
                self.assertAlmostEqual(float(np.median(magnitude)), 1.0, delta=0.1)

    def test_fall_windows_follow_the_label_rule(self):
        _, y = part_of(self.X, self.y, self.index, "F01")
        last_rows = np.arange(len(y)) + WINDOWS["WINDOW_SIZE"] - 1
        expected = ((last_rows >= F01_FALL[0] + WINDOWS["YTRAIN_THRESHOLD"] - 1)
                    & (last_rows <= F01_FALL[1])).astype(np.int32)
        np.testing.assert_array_equal(y, expected)
        self.assertEqual(int(expected.sum()), F01_FALL[1] - F01_FALL[0] + 2 - WINDOWS["YTRAIN_THRESHOLD"])

    def test_alert_event_and_the_other_accelerometer(self):
        scratch = support.Scratch()
        self.addCleanup(scratch.remove)
        done = support.run_tool("sisfall_import.py", self.raw, scratch.path, "--labels", self.labels,
                                "--event", "alert", "--accelerometer", "mma8451q")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(read_span(scratch / (F01 + ".csv")), F01_ALERT)
        self.assertEqual(read_config(scratch.path)["ACC_SCALE_FACTOR"], "8")
        raw = raw_counts(os.path.join(self.raw, F01 + ".txt"))
        rows = np.loadtxt(scratch / (F01 + ".csv"), delimiter=",", dtype=np.int64)
        np.testing.assert_array_equal(rows[:, 1:], np.concatenate([raw[:, 6:9], raw[:, 3:6]], 1))
        X, _, _ = build(scratch.path)
        magnitude = np.linalg.norm(np.asarray(X)[:, :, :3], axis=2)
        self.assertAlmostEqual(float(np.median(magnitude)), 1.0, delta=0.1)


class RateTest(unittest.TestCase):
    def setUp(self):
        self.scratch = support.Scratch()
        self.addCleanup(self.scratch.remove)

    def test_real_sample_at_100_hz(self):
        raw, labels = sample_folders()
        dst = self.scratch / "at100"
        done = support.run_tool("sisfall_import.py", raw, dst, "--labels", labels, "--rate", "100")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("at 100 Hz", done.stderr)
        first, last = read_span(os.path.join(dst, F01 + ".csv"))
        self.assertLessEqual(abs(first - F01_FALL[0] / 2), 1)
        self.assertLessEqual(abs(last - F01_FALL[1] / 2), 1)
        rows = np.loadtxt(os.path.join(dst, F01 + ".csv"), delimiter=",", dtype=np.int64)
        self.assertEqual(len(rows), 1500)
        np.testing.assert_array_equal(rows[:, 0], np.arange(1500))
        X, y, index = build(dst)
        for name in ("F01", "D07"):
            Xp, _ = part_of(X, y, index, name)
            with self.subTest(name):
                self.assertAlmostEqual(
                    float(np.median(np.linalg.norm(Xp[:, :, :3], axis=2))), 1.0, delta=0.1)
        self.assertGreater(int(np.count_nonzero(y)), 0)

    def test_still_recording_reads_one_g_at_every_row_and_a_tone_above_the_new_nyquist_is_removed(self):
        # 4 s at 200 Hz: gravity on -y (ADXL345 256 counts/g, MMA8451Q 1024),
        # 10 deg/s on gyro x, and an 80 Hz vibration on acc x that thinning to
        # 100 Hz would fold back to 20 Hz.
        t = np.arange(800) / 200.0
        rows = np.zeros((800, 9), dtype=np.int64)
        rows[:, 0] = np.rint(100 * np.sin(2 * np.pi * 80 * t))
        rows[:, 1], rows[:, 7] = -256, -1024
        rows[:, 3] = 164  # 164 / 16.384 = 10.01 deg/s
        write_sisfall(self.scratch / "src/SA02/D01_SA02_R01.txt", rows)
        for rate, accelerometer in ((200, "adxl345"), (100, "adxl345"), (100, "mma8451q")):
            dst = self.scratch / f"dst-{rate}-{accelerometer}"
            done = support.run_tool("sisfall_import.py", self.scratch / "src", dst,
                                    "--rate", str(rate), "--accelerometer", accelerometer)
            self.assertEqual(done.returncode, 0, done.stderr)
            X = np.asarray(build(dst)[0])
            rows_read = np.concatenate([X[0], X[1:, -1]])  # shift 1: every row once
            with self.subTest(rate=rate, accelerometer=accelerometer):
                self.assertEqual(len(rows_read), 800 * rate // 200)
                np.testing.assert_allclose(rows_read[:, 1], -1.0, atol=1e-6)
                np.testing.assert_allclose(rows_read[:, 3], 164 / 16.384, rtol=1e-5)
                # Away from the filter's start-up at both ends.
                vibration = np.abs(rows_read[10:-10, 0]).max()
                if rate == 200 and accelerometer == "adxl345":
                    self.assertGreater(vibration, 0.3)  # 100 counts / 256
                elif accelerometer == "adxl345":
                    self.assertLessEqual(vibration, 1 / 256)  # one count at most
        # Thinning the same rows (every second line) keeps the tone, at 20 Hz.
        self.assertGreater(np.abs(rows[::2, 0]).max(), 50)

    def test_short_event_keeps_a_row(self):
        from sigprep_dataset.sisfall_import import resampled_span
        cases = [
            # span at 200 Hz, rate, rows at the new rate, expected
            ((1405, 1481), 100, 1500, (703, 740)),
            ((1405, 1481), 200, 3000, (1405, 1481)),
            ((11, 11), 100, 1500, (6, 6)),      # half-way between two new rows: to even
            ((10, 10), 100, 1500, (5, 5)),
            ((2990, 2999), 50, 750, (748, 749)),
            ((0, 2999), 100, 1500, (0, 1499)),
        ]
        for span, rate, rows, expected in cases:
            with self.subTest(span=span, rate=rate):
                self.assertEqual(resampled_span(span, rate, rows), expected)


class HostileInputTest(unittest.TestCase):
    def setUp(self):
        self.scratch = support.Scratch()
        self.addCleanup(self.scratch.remove)
        good = [[k, -256, 3, 1, 2, 3, 0, -1024, 0] for k in range(30)]
        good[7][:2] = [2**31 - 1, -2**31]  # the ends of the counts file type 1 reads
        self.src = self.scratch / "src"
        write_sisfall(os.path.join(self.src, "SA01", "F01_SA01_R01.txt"), good)
        self.good = good

    def test_bad_lines_refuse_their_recording_and_the_others_are_imported(self):
        cases = [
            ("short line", "  1,   2,   3,   4,   5,   6,   7,   8;\n", "8 fields instead of 9"),
            ("non-number", "  1,   2,   x,   4,   5,   6,   7,   8,   9;\n",
             "field 3 is not a whole number"),
            ("missing ;", "  1,   2,   3,   4,   5,   6,   7,   8,   9\n", "the line does not end in ';'"),
            ("decimal", "  1,   2,   3,   4.5,   5,   6,   7,   8,   9;\n",
             "field 4 is not a whole number"),
            # File type 1 reads a count as a 32-bit int: past it, another number.
            ("count past an int", "  1,   2,   3,   4,   5,   6,   7,   8, 2147483648;\n",
             "field 9 is 2147483648, beyond the counts file type 1 reads "
             "(-2147483648 to 2147483647)"),
            ("count below an int", "  -2147483649,   2,   3,   4,   5,   6,   7,   8,   9;\n",
             "field 1 is -2147483649, beyond"),
            ("count past 64 bits", "  1,   2,   3,   4,   5,   6,   7,   8, 99999999999999999999;\n",
             "field 9 is 99999999999999999999, beyond"),
            ("count of 5000 digits", "  1," + "9" * 5000 + ",   3,   4,   5,   6,   7,   8,   9;\n",
             "field 2 is " + "9" * 24 + "..., beyond"),
        ]
        for label, bad_line, message in cases:
            with self.subTest(label):
                bad = os.path.join(self.src, "SA01", "F02_SA01_R01.txt")
                write_sisfall(bad, self.good[:5])
                with open(bad, "a") as f:
                    f.write(bad_line)
                dst = self.scratch / f"dst-{label}"
                done = support.run_tool("sisfall_import.py", self.src, dst)
                self.assertEqual(done.returncode, 1)
                self.assertIn(f"F02_SA01_R01.txt:6: {message}", done.stderr)
                self.assertIn("1 recordings imported", done.stderr)
                self.assertIn("1 recordings refused", done.stderr)
                self.assertFalse(os.path.exists(os.path.join(dst, "SA01", "F02_SA01_R01.csv")))
                rows = np.loadtxt(os.path.join(dst, "SA01", "F01_SA01_R01.csv"), delimiter=",",
                                  dtype=np.int64)
                np.testing.assert_array_equal(rows[:, 1:], np.array(self.good)[:, :6])

    def test_recording_whose_label_file_does_not_fit_is_left_out_unless_kept(self):
        # Imported without its span, every window of a fall would be taught
        # as no fall: it is left out (and named) unless the user keeps it.
        # D01 has no label file either: an ADL, imported as it is.
        labels = self.scratch / "labels"
        os.makedirs(os.path.join(labels, "SA01"))
        write_sisfall(os.path.join(self.src, "SA01", "D01_SA01_R01.txt"), self.good[:25])
        csv = os.path.join("SA01", "F01_SA01_R01.csv")
        refused = "0 recordings refused, 1 label files refused"
        cases = [
            ("one label short", ["0"] * 10 + ["2"] * 5 + ["0"] * 14, "29 labels for the 30 lines",
             refused),
            ("one label too many", ["0"] * 10 + ["2"] * 5 + ["0"] * 16, "31 labels for the 30 lines",
             refused),
            ("a label that is no label", ["0"] * 10 + ["3"] + ["0"] * 19, "not a label 0, 1 or 2",
             refused),
            ("no label file", None,
             f"{os.path.join(labels, 'SA01', 'F01_SA01_R01.txt')}: no label file for the fall "
             f"{os.path.join(self.src, 'SA01', 'F01_SA01_R01.txt')}",
             "0 recordings refused, 0 label files refused, 1 falls without a label file"),
        ]
        label_file = os.path.join(labels, "SA01", "F01_SA01_R01.txt")
        for label, values, message, summary in cases:
            if values is None:
                os.remove(label_file)
            else:
                with open(label_file, "w") as f:
                    f.write("\n".join(values) + "\n")
            for keep in (False, True):
                with self.subTest(label, keep=keep):
                    dst = self.scratch / f"dst-{label}-{keep}"
                    # The output of an earlier import must not outlive the labels.
                    support.write_type1(os.path.join(dst, csv), support.type1_counts(30, 0),
                                        span=(3, 4))
                    done = support.run_tool("sisfall_import.py", self.src, dst, "--labels", labels,
                                            *(["--keep-unlabelled"] if keep else []))
                    self.assertEqual((done.returncode, done.stdout), (1, ""))
                    self.assertIn(message, done.stderr)
                    self.assertIn("0 span files written", done.stderr)
                    self.assertIn(summary, done.stderr)
                    self.assertFalse(os.path.exists(os.path.join(dst, "SA01", "F01_SA01_R01.csi")))
                    self.assertTrue(os.path.exists(os.path.join(dst, "SA01", "D01_SA01_R01.csv")))
                    if keep:
                        self.assertIn(f"; no span for {os.path.join(dst, csv)}\n", done.stderr)
                        self.assertIn("2 recordings imported", done.stderr)
                        self.assertIn("(their recordings imported without a span)", done.stderr)
                        rows = np.loadtxt(os.path.join(dst, csv), delimiter=",", dtype=np.int64)
                        np.testing.assert_array_equal(rows[:, 1:], np.array(self.good)[:, :6])
                    else:
                        self.assertIn(f"; {os.path.join(dst, csv)} is left out, as every window "
                                      f"of it would be labelled 0 (--keep-unlabelled imports it "
                                      f"without a span)\n", done.stderr)
                        self.assertIn(f"sisfall_import: removed {os.path.join(dst, csv)} and "
                                      f"{os.path.join(dst, 'SA01', 'F01_SA01_R01.csi')}, so that "
                                      f"{dst} holds no recording this run left out\n", done.stderr)
                        self.assertIn("1 recordings imported", done.stderr)
                        self.assertIn("(their 1 recordings left out)", done.stderr)
                        self.assertFalse(os.path.exists(os.path.join(dst, csv)))

    def test_no_recording_found_and_misuse(self):
        done = support.run_tool("sisfall_import.py", self.scratch / "labels-only", self.scratch / "d")
        self.assertEqual(done.returncode, 2)
        os.makedirs(self.scratch / "empty")
        done = support.run_tool("sisfall_import.py", self.scratch / "empty", self.scratch / "d")
        self.assertEqual(done.returncode, 1)
        self.assertIn("no SisFall recording", done.stderr)
        done = support.run_tool("sisfall_import.py", self.src, self.scratch / "d", "--rate", "0")
        self.assertEqual(done.returncode, 2)
        # A DST that is a file: one line, nothing imported, no traceback.
        with open(self.scratch / "a-file", "w"):
            pass
        done = support.run_tool("sisfall_import.py", self.src, self.scratch / "a-file")
        self.assertEqual((done.returncode, done.stdout), (2, ""))
        self.assertEqual(done.stderr, f"sisfall_import: {self.scratch / 'a-file'} is no folder; "
                                      f"give the folder to import into (it is made if missing)\n")
        self.assertEqual(os.path.getsize(self.scratch / "a-file"), 0)

    def test_rate_change_refuses_what_it_cannot_resample(self):
        # Constant counts come through the filter exactly at these rates; the
        # rows run from the first line's time to the last one's, the ends held.
        still = [5, -256, 3, 164, -2, 7, 0, -1024, 0]
        step = [[-2**31] + still[1:]] * 20 + [[2**31 - 1] + still[1:]] * 20
        cases = [
            # label, raw rows, rate, rows written (None: refused), message
            ("no line", [], 100, None, "no line to resample to 100 Hz"),
            ("one line", [still], 100, 1, None),
            ("one line up", [still], 400, 1, None),
            ("one line, no rate change", [still], 200, 1, None),
            ("two lines", [still] * 2, 100, 1, None),
            ("two lines up", [still] * 2, 400, 3, None),
            ("three lines down", [still] * 3, 50, 1, None),
            # The filter overshoots a step across the whole range (the ripple
            # before the step, at row 3 of 100 Hz).
            ("step past an int", step, 100, None,
             "resampled to 100 Hz, acc x of row 3 is -2150068317, beyond the counts "
             "file type 1 reads"),
            ("step, no rate change", step, 200, 40, None),
        ]
        for label, rows, rate, written, message in cases:
            with self.subTest(label):
                src, dst = self.scratch / f"src-{label}", self.scratch / f"dst-{label}"
                raw = os.path.join(src, "SA01", "D01_SA01_R01.txt")
                write_sisfall(raw, rows)
                done = support.run_tool("sisfall_import.py", src, dst, "--rate", str(rate))
                self.assertNotIn("Warning", done.stderr)
                target = os.path.join(dst, "SA01", "D01_SA01_R01.csv")
                if written is None:
                    self.assertEqual(done.returncode, 1)
                    self.assertIn(f"sisfall_import: {raw}: {message}", done.stderr)
                    self.assertIn("0 recordings imported", done.stderr)
                    self.assertIn("1 recordings refused", done.stderr)
                    self.assertFalse(os.path.exists(target))
                else:
                    self.assertEqual(done.returncode, 0, done.stderr)
                    expected = np.array(rows)[:, :6] if rate == 200 else [still[:6]] * written
                    got = np.loadtxt(target, delimiter=",", dtype=np.int64, ndmin=2)
                    np.testing.assert_array_equal(got[:, 0], np.arange(written))
                    np.testing.assert_array_equal(got[:, 1:], expected)

    def test_rerun_keeps_the_settings_it_does_not_own_and_drops_refused_output(self):
        write_sisfall(os.path.join(self.src, "SA01", "F02_SA01_R01.txt"), self.good[:5])
        labels = self.scratch / "labels"
        os.makedirs(os.path.join(labels, "SA01"))
        with open(os.path.join(labels, "SA01", "F02_SA01_R01.txt"), "w") as f:
            f.write("0\n2\n2\n0\n0\n")
        with open(os.path.join(labels, "SA01", "F01_SA01_R01.txt"), "w") as f:
            f.write("0\n" * len(self.good))  # labels without an event
        dst = self.scratch / "dst"
        cnf = os.path.join(dst, "sigprep.cnf")
        f02 = os.path.join(dst, "SA01", "F02_SA01_R01")
        done = support.run_tool("sisfall_import.py", self.src, dst, "--labels", labels)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(read_span(f02 + ".csv"), (1, 2))
        with open(cnf) as f:
            first = f.read().splitlines(keepends=True)
        # The user's window settings, a setting of the importer's edited by
        # hand and one removed.
        with open(cnf, "w") as f:
            f.write("".join(first[:2]) + "file_type 2\n" + first[3]
                    + "WINDOW_SIZE 10\n# mine\nYTRAIN_THRESHOLD 4")
        with open(os.path.join(self.src, "SA01", "F02_SA01_R01.txt"), "a") as f:
            f.write("  1,   2,   3;\n")

        done = support.run_tool("sisfall_import.py", self.src, dst, "--labels", labels,
                                "--accelerometer", "mma8451q")
        self.assertEqual(done.returncode, 1)
        self.assertIn(f"sisfall_import: {cnf} line 3: 'file_type 2' replaced by 'FILE_TYPE 1'\n"
                      f"sisfall_import: {cnf} line 4: 'ACC_SCALE_FACTOR 32' replaced by "
                      f"'ACC_SCALE_FACTOR 8'\n"
                      f"sisfall_import: {cnf}: 'GYRO_SCALE_FACTOR 4' added\n", done.stderr)
        self.assertIn(f"F02_SA01_R01.txt:6: 3 fields instead of 9", done.stderr)
        self.assertIn(f"sisfall_import: removed {f02}.csv and {f02}.csi, so that {dst} holds "
                      f"no recording this run refused\n", done.stderr)
        self.assertFalse(os.path.exists(f02 + ".csv") or os.path.exists(f02 + ".csi"))
        self.assertTrue(os.path.exists(os.path.join(dst, "SA01", "F01_SA01_R01.csv")))
        with open(cnf) as f:
            self.assertEqual(f.read(), first[0].replace("adxl345", "mma8451q") + first[1]
                             + "FILE_TYPE 1\nACC_SCALE_FACTOR 8\nWINDOW_SIZE 10\n# mine\n"
                             "YTRAIN_THRESHOLD 4\nGYRO_SCALE_FACTOR 4\n")
        self.assertEqual(read_config(dst)["WINDOW_SIZE"], "10")

        # Nothing to change, nothing said about the configuration.
        done = support.run_tool("sisfall_import.py", self.src, dst, "--accelerometer", "mma8451q")
        self.assertNotIn("sigprep.cnf", done.stderr)


def read_span_lines(recording):
    with open(os.path.splitext(recording)[0] + ".csi") as f:
        return [line.rstrip("\n") for line in f if not line.startswith("#")]


def runs(flags):
    """(first, last) of every run of True in `flags`, written out plainly."""
    found, start = [], None
    for k, flag in enumerate(list(flags) + [False]):
        if flag and start is None:
            start = k
        elif not flag and start is not None:
            found.append((start, k - 1))
            start = None
    return found


class ClassSpansTest(unittest.TestCase):
    """--activity-spans and --event phases: the span lines a build of class
    labels reads."""

    def setUp(self):
        self.scratch = support.Scratch()
        self.addCleanup(self.scratch.remove)

    def test_phases_and_activity_spans(self):
        raw, label_folder = sample_folders()
        with open(os.path.join(label_folder, F01 + ".txt")) as f:
            labels = [int(line) for line in f]
        alert = runs(v == 1 for v in labels)
        fall = [k for k, v in enumerate(labels) if v == 2]
        self.assertEqual((fall[0], fall[-1]), F01_FALL)
        self.assertEqual(len(alert), 2)  # before and after the fall
        for rate in (200, 100):
            with self.subTest(rate=rate):
                dst = self.scratch / f"at{rate}"
                done = support.run_tool("sisfall_import.py", raw, dst, "--labels", label_folder,
                                        "--event", "phases", "--activity-spans",
                                        "--rate", str(rate))
                self.assertEqual(done.returncode, 0, done.stderr)
                # FALL first: a build of event labels takes the first line.
                expected = [("FALL", *F01_FALL)] + [("ALERT", a, b) for a, b in alert]
                if rate == 100:
                    from sigprep_dataset.sisfall_import import resampled_span
                    expected = [(n, *resampled_span((a, b), 100, 1500)) for n, a, b in expected]
                first, last = expected[0][1:]
                self.assertIn(f"1 span files written (the shortest, {F01}, {last - first + 1} "
                              f"rows), 1 activity spans written", done.stderr)
                self.assertEqual(read_span_lines(os.path.join(dst, F01 + ".csv")),
                                 [f"1,{n},{a},{b}" for n, a, b in expected])
                self.assertEqual(read_span_lines(os.path.join(dst, D07 + ".csv")),
                                 ["activity,D07,0,end"])

    def test_activity_spans_only_for_adls_without_an_event(self):
        labels = self.scratch / "labels"
        src = self.scratch / "src"
        still = [[0, -256, 3, 1, 2, 3, 0, -1024, 0]] * 12
        names = ["D01_SA02_R01", "D02_SA02_R01", "D03_SA02_R01", "F01_SA02_R01", "F02_SA02_R01"]
        for name in names:
            write_sisfall(os.path.join(src, "SA02", name + ".txt"), still)
        os.makedirs(os.path.join(labels, "SA02"))
        # D02 with an event in its labels, F01 with one; D01 labels without
        # an event; D03 and F02 no label file (F02 kept all the same).
        for name, values in (("D01_SA02_R01", [0] * 12), ("D02_SA02_R01", [0] * 5 + [2] * 7),
                             ("F01_SA02_R01", [0] * 4 + [1, 2, 2] + [0] * 5)):
            with open(os.path.join(labels, "SA02", name + ".txt"), "w") as f:
                f.write("".join(f"{v}\n" for v in values))
        dst = self.scratch / "dst"
        done = support.run_tool("sisfall_import.py", src, dst, "--labels", labels,
                                "--activity-spans", "--keep-unlabelled")
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertIn("5 recordings imported at 200 Hz (adxl345), 2 span files written (the "
                      "shortest, SA02/F01_SA02_R01, 2 rows), 1 ADLs with an event in their "
                      "labels (their spans kept among those; --adl-spans drop leaves them out), "
                      "2 activity spans written, "
                      "0 recordings refused, 0 label files refused, 1 falls without a label "
                      "file (their recordings imported without a span)", done.stderr)
        spans = {name: read_span_lines(os.path.join(dst, "SA02", name + ".csv"))
                 for name in names if os.path.exists(os.path.join(dst, "SA02", name + ".csi"))}
        self.assertEqual(spans, {"D01_SA02_R01": ["activity,D01,0,end"],
                                 "D02_SA02_R01": ["1,D02,5,11"],
                                 "D03_SA02_R01": ["activity,D03,0,end"],
                                 "F01_SA02_R01": ["1,F01,5,6"]})
        # Dropped, D02's event gives no span: an ADL without an event.
        done = support.run_tool("sisfall_import.py", src, self.scratch / "dropped", "--labels",
                                labels, "--activity-spans", "--keep-unlabelled",
                                "--adl-spans", "drop")
        self.assertIn("1 span files written (the shortest, SA02/F01_SA02_R01, 2 rows), 1 ADLs "
                      "with an event in their labels (their spans dropped), 3 activity spans "
                      "written", done.stderr)
        self.assertEqual(read_span_lines(self.scratch / "dropped/SA02/D02_SA02_R01.csv"),
                         ["activity,D02,0,end"])
        # Without the option, a rerun takes them away again.
        done = support.run_tool("sisfall_import.py", src, dst, "--labels", labels,
                                "--keep-unlabelled")
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertFalse(os.path.exists(os.path.join(dst, "SA02", "D01_SA02_R01.csi")))
        self.assertFalse(os.path.exists(os.path.join(dst, "SA02", "D03_SA02_R01.csi")))
        self.assertNotIn("activity spans", done.stderr)


class SpeedTest(unittest.TestCase):
    """The quick parse and the processes give what the plain reading and one
    process give."""

    def setUp(self):
        self.scratch = support.Scratch()
        self.addCleanup(self.scratch.remove)

    def test_quick_parse_reads_what_the_line_reading_reads(self):
        from sigprep_dataset import sisfall_import as si
        rows = [[-9, -257, -25, 84, 247, 27, -120, -987, 63],
                [2**31 - 1, -2**31, 0, 0, 5, -5, 1000, -1000, 7]]
        plain = "".join(",".join(f"{v:4d}" for v in row) + ";\n" for row in rows)
        cases = [
            ("as SisFall writes it", plain, True),
            ("no line end at the end", plain[:-1], True),
            ("CR LF", plain.replace("\n", "\r\n"), True),
            ("blanks after ';'", plain.replace(";", ";  "), True),
            ("tabs as padding", plain.replace("  ", "\t"), False),
            ("leading zeros past ten digits", plain.replace("  -9,", "-00000000000009,"), False),
            ("blanks after the last line end", plain + "   ", False),
            ("a count past an int", plain.replace("   7;", "2147483648;"), None),
            ("an empty file", "", False),
        ]
        for label, text, quick in cases:
            with self.subTest(label):
                path = self.scratch / "raw.txt"
                with open(path, "w", newline="") as f:
                    f.write(text)
                with open(path, "rb") as f:
                    quick_rows = si._plain_counts(f.read())
                self.assertEqual(quick_rows is not None, bool(quick))
                if quick is None:
                    with self.assertRaisesRegex(si.RawFileError, "field 9 is 2147483648, beyond"):
                        si.read_raw(path)
                    continue
                expected = np.array(rows if text else np.empty((0, 9)), dtype=np.int64)
                np.testing.assert_array_equal(si.read_raw(path), expected)

    def test_processes_write_the_bytes_and_messages_of_one(self):
        src = self.scratch / "src"
        labels = self.scratch / "labels"
        t = np.arange(60)
        for subject in ("SA01", "SA02", "SE01"):
            for k, activity in enumerate(("D01", "D05", "F01", "F03")):
                rows = np.stack([t * k, -t, t % 7, t // 3, -256 + t % 5, t * 2, t, t, t], 1)
                write_sisfall(os.path.join(src, subject, f"{activity}_{subject}_R01.txt"), rows)
                values = ["0"] * 20 + ["1"] * 5 + ["2"] * 10 + ["0"] * 25
                if activity.startswith("D"):
                    values = ["0"] * 60
                if (subject, activity) == ("SA02", "F01"):
                    values = values[:-1]  # left out
                os.makedirs(os.path.join(labels, subject), exist_ok=True)
                with open(os.path.join(labels, subject, f"{activity}_{subject}_R01.txt"), "w") as f:
                    f.write("\n".join(values) + "\n")
        with open(os.path.join(src, "SE01", "F03_SE01_R01.txt"), "a") as f:
            f.write("1,2;\n")  # refused
        outputs = []
        for jobs in ("1", "3"):
            dst = self.scratch / f"dst-{jobs}"
            done = support.run_tool("sisfall_import.py", src, dst, "--labels", labels, "--rate",
                                    "100", "--activity-spans", "--jobs", jobs)
            files = {}
            for folder, _, names in os.walk(dst):
                for name in names:
                    with open(os.path.join(folder, name), "rb") as f:
                        files[os.path.relpath(os.path.join(folder, name), dst)] = f.read()
            outputs.append((done.returncode, done.stderr.replace(dst, "DST"), files))
        self.assertEqual(outputs[0][0], 1)
        # Fall rows 25 to 34 at 200 Hz: rows 13 to 17 at 100 Hz.
        self.assertIn("10 recordings imported at 100 Hz (adxl345), 4 span files written (the "
                      f"shortest, {os.path.join('SA01', 'F01_SA01_R01')}, 5 rows), "
                      "6 activity spans written, 1 recordings refused, 1 label files refused",
                      outputs[0][1])
        # recordings, spans, sigprep.cnf, recordings.tsv
        self.assertEqual(len(outputs[0][2]), 10 + 10 + 2)
        self.assertEqual(outputs[0], outputs[1])

    def test_progress_is_shown_on_a_terminal_only(self):
        import pty
        import subprocess
        import sys
        src = self.scratch / "src"
        for trial in range(1, 4):
            write_sisfall(os.path.join(src, "SA01", f"D05_SA01_R0{trial}.txt"), [[1] * 9] * 5)
        leader, follower = pty.openpty()
        self.addCleanup(os.close, leader)
        done = subprocess.run(
            [sys.executable, "-m", "sigprep_dataset.sisfall_import", src, self.scratch / "dst",
             "--jobs", "2"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=follower,
            env=support.tool_environment(), timeout=120)
        os.close(follower)
        told = b""
        while True:
            try:
                chunk = os.read(leader, 4096)
            except OSError:
                break
            if not chunk:
                break
            told += chunk
        self.assertEqual((done.returncode, done.stdout), (0, b""))
        # The line is drawn, then blanked before the summary.
        self.assertIn(b"\rsisfall_import: 3 of 3 recordings", told)
        width = len("sisfall_import: 3 of 3 recordings")
        self.assertIn(b"\r" + b" " * width + b"\r" + os.fsencode(src) + b": 3 recordings", told)
        piped = support.run_tool("sisfall_import.py", src, self.scratch / "dst2")
        self.assertNotIn("\r", piped.stderr)
        self.assertNotIn("of 3 recordings", piped.stderr)


if __name__ == "__main__":
    unittest.main()


class SubjectsAndLabelFilesTest(unittest.TestCase):
    """A file named for another subject than its folder's, an ADL whose
    label file is one line long, a label file without a recording."""

    def test_folder_subject_refusal_reasons_and_unmatched_label_files(self):
        scratch = support.Scratch()
        self.addCleanup(scratch.remove)
        still = [[0, -256, 3, 1, 2, 3, 0, -1024, 0]] * 12
        src, labels, dst = scratch / "src", scratch / "labels", scratch / "dst"
        write_sisfall(os.path.join(src, "SA15", "D17_SE15_R01.txt"), still)
        write_sisfall(os.path.join(src, "SA15", "D01_SA15_R01.txt"), still)
        os.makedirs(os.path.join(labels, "SA15"))
        os.makedirs(os.path.join(labels, "SA07"))
        with open(os.path.join(labels, "SA15", "D01_SA15_R01.txt"), "w") as f:
            f.write("0\n")  # one line for twelve
        with open(os.path.join(labels, "SA07", "F01_SA07_R01.txt"), "w") as f:
            f.write("0\n" * 12)
        done = support.run_tool("sisfall_import.py", src, dst, "--labels", labels)
        self.assertEqual(done.returncode, 1, done.stderr)
        err = done.stderr
        self.assertIn(f"{os.path.join(src, 'SA15', 'D17_SE15_R01.txt')}: named for subject SE15 "
                      f"in the folder of SA15: its subject is SA15", err)
        self.assertIn(f"1 labels for the 12 lines of {os.path.join(src, 'SA15', 'D01_SA15_R01.txt')}"
                      f"; {os.path.join(dst, 'SA15', 'D01_SA15_R01.csv')} is left out: its label "
                      f"file does not fit it", err)
        self.assertNotIn("would be labelled 0", err)  # the reason of a fall, not of an ADL
        self.assertIn(f"{os.path.join(labels, 'SA07', 'F01_SA07_R01.txt')}: a label file without "
                      f"a recording", err)
        self.assertIn("1 label files without a recording", err)
        self.assertEqual(sd.recording_info(os.path.join(dst, "SA15", "D17_SE15_R01.csv")).subject,
                         "sisfall:SA15")
        self.assertFalse(os.path.exists(os.path.join(dst, ".sigprep-import-unfinished")))
