"""The live stream against the offline build: every recording pushed in
random chunks (seeded) gives, bit for bit, the windows and labels the binary
wrote to xtr/ytr for it; normalised through an exported preprocessing file,
the windows sd.load(..., normalise=True) gives. And the preprocessing file's
refusals."""

import json
import os
import random
import shutil
import unittest

import numpy as np

import support
import sigprep_dataset as sd
from sigprep_dataset import export as prep_export
from sigprep_dataset import stream

BUILT = os.environ.get("SIGPREP_STREAM_BUILT") == "1"


def need_extension():
    if stream._stream is None:
        if BUILT:
            raise AssertionError(f"the stream's extension was built but does not import: "
                                 f"{stream._import_error}")
        raise unittest.SkipTest("the stream's compiled part is not built (pybind11-dev and "
                                "python3-dev missing when CMake configured)")


def chunks(total, rng):
    """Random pieces of 1 to `total`, in one of three styles."""
    style = rng.randrange(3)
    at = 0
    while at < total:
        n = (1 + rng.randrange(3) if style == 0 else 1 + rng.randrange(150) if style == 1
             else 1 + rng.randrange(total))
        n = min(n, total - at)
        yield at, at + n
        at += n


def same_bits(a, b):
    a, b = np.asarray(a, np.float32), np.asarray(b, np.float32)
    return a.shape == b.shape and np.array_equal(a.view(np.uint32), b.view(np.uint32))


def stream_text(w, path, rng):
    """Windows and labels of the recording at `path` pushed as text in random pieces."""
    with open(path, "rb") as f:
        data = f.read()
    out_w, out_y = [], []
    for a, b in chunks(len(data), rng):
        windows, labels = w.push_lines(data[a:b])
        out_w.append(windows)
        out_y.append(labels)
    windows, labels = w.end_lines()
    out_w.append(windows)
    out_y.append(labels)
    return np.concatenate(out_w), np.concatenate(out_y)


def stream_values(w, values, rng):
    out_w, out_y = [], []
    for a, b in chunks(len(values), rng):
        windows, labels = w.push(values[a:b])
        out_w.append(windows)
        out_y.append(labels)
    return np.concatenate(out_w), np.concatenate(out_y)


class ParityTest(unittest.TestCase):
    """Generated recordings of both file types, long and short, with and
    without spans, under event and class labels and the other label rules."""

    CASES = [
        ("kfall layout", {"FILE_TYPE": 2, "WINDOW_SIZE": 50, "WINDOW_SHIFT": 5,
                          "YTRAIN_THRESHOLD": 20}),
        ("counts, scaled", {"FILE_TYPE": 1, "WINDOW_SIZE": 25, "WINDOW_SHIFT": 1,
                            "YTRAIN_THRESHOLD": 10, "ACC_SCALE_FACTOR": 0.5,
                            "GYRO_SCALE_FACTOR": 3}),
        ("classes, drop", {"FILE_TYPE": 2, "WINDOW_SIZE": 8, "WINDOW_SHIFT": 3,
                           "YTRAIN_THRESHOLD": 4, "LABELS": "class", "LABEL_RULE": "any",
                           "LABEL_PARTIAL": "drop", "CLASSES": "FALL,SLIP"}),
        ("shift past the window", {"FILE_TYPE": 1, "WINDOW_SIZE": 4, "WINDOW_SHIFT": 9,
                                   "YTRAIN_THRESHOLD": 2, "LABEL_RULE": "majority"}),
    ]

    @classmethod
    def setUpClass(cls):
        need_extension()

    def build(self, scratch, config):
        """Recordings: long and short, with and without spans, of the
        configured file type. Returns {path: values as the file holds them}."""
        ft = config["FILE_TYPE"]
        ws = config["WINDOW_SIZE"]
        values = {}
        lines = []
        for seed, (rows, span) in enumerate([(6000, (900, 1100)), (ws, (1, ws)), (ws - 1, None),
                                             (300, None), (ws + 7, (ws // 2, ws + 100))]):
            path = scratch / f"SA{seed:02d}/S{seed:02d}T20R01.csv"
            if ft == 1:
                counts = support.type1_counts(rows, seed)
                support.write_type1(path, counts, span)
                values[path] = counts.astype(np.float64)
            else:
                rows_ = support.type2_rows(rows, seed)
                support.write_type2(path, rows_, span, noise_lines=True)
                values[path] = rows_
            if config.get("LABELS") == "class" and span is not None:
                with open(os.path.splitext(path)[0] + ".csi", "w") as f:
                    f.write(f"1,SLIP,{span[0] + 3},{span[0] + 9}\n1,FALL,{span[0]},{span[1]}\n"
                            f"1,OTHER,{span[0]},{span[0] + 2}\n")
            lines.append(path)
        with open(scratch / "set.lst", "w") as f:
            f.write("".join(p + "\n" for p in lines))
        support.run_sigprep(scratch.path, "-l", "set.lst", config=config)
        return values

    def test_pushed_windows_are_the_builds(self):
        rng = random.Random(37)
        for name, config in self.CASES:
            scratch = support.Scratch()
            self.addCleanup(scratch.remove)
            values = self.build(scratch, config)
            X, y, index = sd.load(scratch / "set.lst")
            w = stream.Windower.from_dataset(scratch / "set.lst")
            self.assertEqual(w.window_size, config["WINDOW_SIZE"])
            by_path = {rec.path: rec for rec in index}
            for path, vals in values.items():
                rec = by_path.get(path)
                want_x = X[rec.first_window:rec.first_window + rec.window_count] if rec else \
                    np.zeros((0, config["WINDOW_SIZE"], 6), np.float32)
                want_y = y[rec.first_window:rec.first_window + rec.window_count] if rec else \
                    np.zeros(0, np.int32)
                for round_ in range(3):
                    with self.subTest(case=name, recording=os.path.basename(path), round=round_):
                        w.reset()
                        w.set_spans(os.path.splitext(path)[0] + ".csi")
                        got_x, got_y = stream_text(w, path, rng)
                        self.assertTrue(same_bits(got_x, want_x))
                        self.assertEqual(got_y.tolist(), want_y.tolist())
                        self.assertEqual(got_x.dtype, np.float32)
                        self.assertEqual(got_y.dtype, np.int32)
                        w.reset()
                        w.set_spans(os.path.splitext(path)[0] + ".csi")
                        got_x, got_y = stream_values(w, vals, rng)
                        self.assertTrue(same_bits(got_x, want_x))
                        self.assertEqual(got_y.tolist(), want_y.tolist())

    def test_spans_by_value_label_as_the_span_file(self):
        scratch = support.Scratch()
        self.addCleanup(scratch.remove)
        config = dict(self.CASES[0][1])
        values = self.build(scratch, config)
        path = next(iter(values))
        w = stream.Windower.from_dataset(scratch / "set.lst")
        w.set_spans(os.path.splitext(path)[0] + ".csi")
        _, from_file = w.push(values[path])
        w.reset()
        w.set_spans([(900, 1100)])
        windows, by_value = w.push(values[path])
        self.assertEqual(from_file.tolist(), by_value.tolist())
        self.assertGreater(int(by_value.sum()), 0)
        # first_rows: windows start every shift rows from row 1 (FILE_TYPE 2).
        self.assertEqual(w.first_rows.tolist(), list(range(1, 1 + 5 * len(windows), 5)))


def write_columns(path, rows, header=True):
    """A FILE_TYPE 3 recording of (n, 6) values (acc x, y, z, gyro x, y, z)
    in columns of its own order among others: time, az, ax, temp, ay, gy,
    gz, gx, as COLUMNS "ax,ay,az,gx,gy,gz" or "2,4,1,7,5,6" finds them."""
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "w", newline="\n") as f:
        if header:
            f.write('time, az ,"ax",temp,ay,gy,gz,gx\n')
        for k, (ax, ay, az, gx, gy, gz) in enumerate(rows):
            if k in (3, 8):
                f.write("# a comment\n5,1,2\n")  # no row: passed over, too few fields
            f.write(",".join(repr(float(v)) for v in (k / 100, az, ax, 21.5, ay, gy, gz, gx))
                    + "\n")


def column_rows(count, seed):
    """`count` rows of values no decimal reading rounds the same twice."""
    rng = np.random.default_rng(seed)
    return rng.uniform(-25, 25, size=(count, 6))


def windows_by_recording(X, y, index):
    """{path: (windows, labels)} of a loaded dataset or part."""
    return {rec.path: (np.asarray(X[rec.first_window:rec.first_window + rec.window_count]),
                       y[rec.first_window:rec.first_window + rec.window_count]) for rec in index}


def parity(test, scratch, config, values, settings_file=True, prep=False):
    """Builds the recordings (`values`: {path: values as the file holds
    them}) with the binary under `config`, then checks that the stream made
    from the description, and from the settings file the build read, gives
    each recording's windows and labels bit for bit, text and values pushed
    in random chunks. With `prep`, the dataset is also split by subject and
    exported, and the stream made from its preprocessing file gives what
    sd.load(..., normalise=True) gives for each part. Returns the windows
    the build wrote."""
    with open(scratch / "set.lst", "w") as f:
        f.write("".join(p + "\n" for p in values))
    support.build_dataset(scratch.path, "-l", "set.lst", config=config)
    X, y, index = sd.load(scratch / "set.lst")
    built = windows_by_recording(X, y, index)
    makers = [("description", lambda: stream.Windower.from_dataset(scratch / "set.lst"), built)]
    if settings_file:
        makers.append(("settings file",
                       lambda: stream.Windower.from_settings(scratch / "sigprep.cnf"), built))
    if prep:
        sd.write_split(scratch / "set.lst", sd.split_by_subject(index, test_fraction=0.5))
        prep_path, _ = prep_export.export(scratch / "set.lst", out=scratch / "model.prep.json")
        normalised = {}
        for part in ("train", "test"):
            normalised.update(windows_by_recording(*sd.load(scratch / "set.lst", part=part,
                                                            normalise=True)))
        test.assertEqual(normalised.keys(), built.keys())
        makers.append(("preprocessing file", lambda: stream.Windower.from_prep(prep_path),
                       normalised))
    rng = random.Random(len(values) * 37 + config["WINDOW_SIZE"])
    none = (np.zeros((0, config["WINDOW_SIZE"], X.shape[2]), np.float32), np.zeros(0, np.int32))
    for made_from, make, wants in makers:
        w = make()
        for path, vals in values.items():
            want_x, want_y = wants.get(path, none)
            spans = os.path.splitext(path)[0] + ".csi"
            with test.subTest(made_from=made_from, recording=os.path.basename(path)):
                w.reset()
                w.set_spans(spans)
                got_x, got_y = stream_text(w, path, rng)
                test.assertTrue(same_bits(got_x, want_x))
                test.assertEqual(got_y.tolist(), want_y.tolist())
                if vals is None:
                    continue
                w.reset()
                w.set_spans(spans)
                got_x, got_y = stream_values(w, vals, rng)
                test.assertTrue(same_bits(got_x, want_x))
                test.assertEqual(got_y.tolist(), want_y.tolist())
    return X, y


class ColumnMapAndTrialRestTest(unittest.TestCase):
    """FILE_TYPE 3 (columns by header name or index, every unit) and
    FALL_TRIAL_REST (none, drop, class), against the binary's windows, the
    stream made from the description and from the settings file; normalised
    through the exported preprocessing file, against sd.load(normalise=True)."""

    @classmethod
    def setUpClass(cls):
        need_extension()

    def scratch(self):
        s = support.Scratch()
        self.addCleanup(s.remove)
        return s

    def test_column_map_in_every_unit(self):
        cases = [
            ("by name, g, deg/s", "ax,ay,az,gx,gy,gz", "g", "deg/s", True),
            ("by name, m/s2, rad/s", "ax,ay,az,gx,gy,gz", "m/s2", "rad/s", True),
            ("by index, m/s2, deg/s", "2,4,1,7,5,6", "m/s2", "deg/s", True),
            ("by index, g, rad/s, no header", "2,4,1,7,5,6", "g", "rad/s", False),
        ]
        for name, columns, acc, gyro, header in cases:
            with self.subTest(case=name):
                s = self.scratch()
                config = {"FILE_TYPE": 3, "COLUMNS": columns, "ACC_UNIT": acc,
                          "GYRO_UNIT": gyro, "WINDOW_SIZE": 20, "WINDOW_SHIFT": 3,
                          "YTRAIN_THRESHOLD": 8, "ACC_SCALE_FACTOR": 0.75}
                values = {}
                for seed, (rows, span) in enumerate([(1500, (400, 520)), (20, (0, 19)),
                                                     (19, None), (333, None)]):
                    path = s / f"SA{seed:02d}/S{seed:02d}T20R01.csv"
                    values[path] = column_rows(rows, seed)
                    write_columns(path, values[path], header)
                    if span:
                        support.write_span(path, *span)
                X, y = parity(self, s, config, values, prep=True)
                self.assertGreater(int(y.sum()), 0)
                # The units were converted: m/s2 to g is a division by 9.80665.
                first = values[s / "SA00/S00T20R01.csv"][0]
                acc_x = first[0] / (9.80665 if acc == "m/s2" else 1.0) * 0.75
                self.assertAlmostEqual(float(X[0][0][0]), acc_x, places=4)

    def test_windows_of_the_channels_columns_name(self):
        # An accelerometer alone, and the six with two extra columns (a
        # temperature and the time), which go into the windows unconverted.
        cases = [("ax,ay,az", [0, 1, 2]),
                 ("ax,ay,az,gx,gy,gz,temp,time", [0, 1, 2, 3, 4, 5, 6, 7])]
        for columns, picked in cases:
            with self.subTest(columns=columns):
                s = self.scratch()
                config = {"FILE_TYPE": 3, "COLUMNS": columns, "ACC_UNIT": "m/s2",
                          "GYRO_UNIT": "rad/s", "WINDOW_SIZE": 20, "WINDOW_SHIFT": 3,
                          "YTRAIN_THRESHOLD": 8, "ACC_SCALE_FACTOR": 0.75}
                values = {}
                # Two subjects with windows, so that the preprocessing file
                # has a training part to normalise by.
                for seed, (rows, span) in enumerate([(700, (200, 320)), (19, None), (300, None)]):
                    path = s / f"SA{seed:02d}/S{seed:02d}T20R01.csv"
                    rows6 = column_rows(rows, seed)
                    write_columns(path, rows6)
                    # As the file holds them: the six, the temperature, the time.
                    held = np.column_stack([rows6, np.full(rows, 21.5), np.arange(rows) / 100])
                    values[path] = held[:, picked]
                    if span:
                        support.write_span(path, *span)
                X, y = parity(self, s, config, values, prep=True)
                self.assertEqual(X.shape[2], len(picked))
                self.assertEqual(stream.Windower.from_dataset(s / "set.lst").channels, len(picked))
                with open(s / "model.prep.json") as f:
                    prep = json.load(f)
                standard = ["acc_x", "acc_y", "acc_z", "gyro_x", "gyro_y", "gyro_z"]
                self.assertEqual(prep["channels"],
                                 standard[:len(picked)] + columns.split(",")[6:])
                self.assertEqual(len(prep["normalisation"]["mean"]), len(picked))
                self.assertGreater(int(y.sum()), 0)
                if len(picked) > 6:
                    np.testing.assert_array_equal(X[0, :, 6:], np.float32(
                        values[s / "SA00/S00T20R01.csv"][:20, 6:]))
                # Samples of another width are refused, saying the width.
                w = stream.Windower.from_dataset(s / "set.lst")
                with self.assertRaisesRegex(ValueError, f"shape \\(n, {len(picked)}\\)"):
                    w.push(np.zeros((2, 6 if len(picked) != 6 else 3)))

    def test_fall_trial_rest(self):
        classes = {"LABELS": "class", "CLASSES": "FALL,SLIP,REST"}
        cases = [
            ("none", {"FALL_TRIAL_REST": "none"}),
            ("drop", {"FALL_TRIAL_REST": "drop"}),
            ("drop, partial drop, rule any", {"FALL_TRIAL_REST": "drop", "LABEL_PARTIAL": "drop",
                                              "LABEL_RULE": "any"}),
            ("classes, drop", {**classes, "FALL_TRIAL_REST": "drop"}),
            ("classes, class REST", {**classes, "FALL_TRIAL_REST": "class REST"}),
        ]
        for name, settings in cases:
            with self.subTest(case=name):
                s = self.scratch()
                config = {"FILE_TYPE": 2, "WINDOW_SIZE": 16, "WINDOW_SHIFT": 4,
                          "YTRAIN_THRESHOLD": 6, **settings}
                values = {}
                for seed, (rows, span) in enumerate([(900, (300, 420)), (16, (1, 16)),
                                                     (500, None), (400, "activity")]):
                    path = s / f"SA{seed:02d}/S{seed:02d}T20R01.csv"
                    values[path] = support.type2_rows(rows, seed)
                    support.write_type2(path, values[path], noise_lines=seed == 0)
                    csi = os.path.splitext(path)[0] + ".csi"
                    with open(csi, "w") as f:
                        if span == "activity":
                            f.write("activity,SLIP,1,end\n")  # a class, no fall trial
                        elif span:
                            f.write(f"1,FALL,{span[0]},{span[1]}\n1,SLIP,{span[0] + 200},"
                                    f"{span[0] + 230}\n")
                X, y = parity(self, s, config, values, prep=True)
                rest = settings["FALL_TRIAL_REST"]
                # The windows of no fall trial are all there; the rest's rule shows.
                self.assertEqual(len(X) < (900 - 16) // 4 + 1 + 1 + (500 - 16) // 4 + 1
                                 + (400 - 16) // 4 + 1, rest == "drop")
                self.assertEqual(3 in y.tolist(), rest == "class REST")

    def test_public_kfall_samples_by_their_header_and_with_events(self):
        # The KFall samples with span files made from the published onset
        # and impact frames (derived), read as FILE_TYPE 3 by the header's
        # names and as FILE_TYPE 2 under FALL_TRIAL_REST drop.
        folder = os.path.join(support.realdata_kfall(), "sensor_data", "SA06")
        events = {"S06T20R01": (130, 208), "S06T21R01": (122, 161), "S06T27R05": (12, 53),
                  "S06T28R01": (337, 394), "S06T32R01": (344, 393), "S06T04R01": None}
        configs = [
            {"FILE_TYPE": 3, "COLUMNS": "AccX,AccY,AccZ,GyrX,GyrY,GyrZ", "ACC_UNIT": "m/s2",
             "GYRO_UNIT": "rad/s", "WINDOW_SIZE": 50, "WINDOW_SHIFT": 1, "YTRAIN_THRESHOLD": 20},
            {"FILE_TYPE": 2, "FALL_TRIAL_REST": "drop", "WINDOW_SIZE": 50, "WINDOW_SHIFT": 2,
             "YTRAIN_THRESHOLD": 20},
        ]
        for config in configs:
            with self.subTest(file_type=config["FILE_TYPE"]):
                s = self.scratch()
                values = {}
                for name, span in events.items():
                    shutil.copy(os.path.join(folder, name + ".csv"), s / (name + ".csv"))
                    if span:
                        support.write_span(s / (name + ".csv"), *span)
                    values[s / (name + ".csv")] = None
                X, y = parity(self, s, config, values)
                self.assertGreater(int(y.sum()), 0)

    def test_settings_file(self):
        s = self.scratch()
        with open(s / "model.cnf", "w") as f:
            f.write("FILE_TYPE 2\nWINDOW_SIZE 5\nWINDOW_SHFT 2\nYTRAIN_THRESHOLD 3\n")
        with self.assertWarns(stream.SettingsFileWarning) as told:
            w = stream.Windower.from_settings(s / "model.cnf")
        self.assertIn("model.cnf:3: unknown setting 'WINDOW_SHFT' is ignored; did you mean "
                      "WINDOW_SHIFT?", str(told.warning))
        self.assertEqual(len(w.warnings), 1)
        self.assertEqual((w.window_size, w.file_type), (5, 2))
        # Any name, when asked for a settings file; by name (.cnf) otherwise.
        shutil.copy(s / "model.cnf", s / "settings.txt")
        with self.assertWarns(stream.SettingsFileWarning):
            self.assertEqual(stream.Windower.from_settings(s / "settings.txt").window_size, 5)
        with self.assertWarns(stream.SettingsFileWarning):
            self.assertEqual(stream.Windower.from_dataset(s / "model.cnf").window_size, 5)
        with open(s / "classes.cnf", "w") as f:
            f.write("LABELS class\n")
        with self.assertRaisesRegex(ValueError, "LABELS class without CLASSES"):
            stream.Windower.from_settings(s / "classes.cnf")
        with self.assertRaisesRegex(ValueError, "missing.cnf: cannot be read"):
            stream.Windower.from_settings(s / "missing.cnf")
        # A FILE_TYPE 3 header without a named column: told, not silent.
        with open(s / "columns.cnf", "w") as f:
            f.write("FILE_TYPE 3\nCOLUMNS ax,ay,az,gx,gy,gz\nWINDOW_SIZE 2\nYTRAIN_THRESHOLD 1\n")
        w = stream.Windower.from_settings(s / "columns.cnf")
        with self.assertRaisesRegex(ValueError, "lacks the column 'gz'"):
            w.push_lines(b"ax,ay,az,gx,gy\n1,2,3,4,5\n")
        w.reset()
        windows, _ = w.push_lines(b"ax,ay,az,gx,gy,gz\n1,2,3,4,5,6\n1,2,3,4,5,6\n")
        self.assertEqual(windows.shape, (1, 2, 6))


class SampleRecordingsTest(unittest.TestCase):
    """The example recordings and the public samples, as their builds take them."""

    @classmethod
    def setUpClass(cls):
        need_extension()

    def check_build(self, folder, selector, config):
        scratch = support.Scratch()
        self.addCleanup(scratch.remove)
        support.run_sigprep(scratch.path, "-r", folder, selector, "set.lst", config=config)
        X, y, index = sd.load(scratch / "set.lst")
        self.assertGreater(len(index), 0)
        w = stream.Windower.from_dataset(scratch / "set.lst")
        rng = random.Random(7)
        for rec in index:
            with self.subTest(recording=rec.path):
                w.reset()
                w.set_spans(os.path.splitext(rec.path)[0] + ".csi")
                got_x, got_y = stream_text(w, rec.path, rng)
                self.assertTrue(same_bits(got_x, X[rec.first_window:rec.first_window
                                                   + rec.window_count]))
                self.assertEqual(got_y.tolist(),
                                 y[rec.first_window:rec.first_window + rec.window_count].tolist())
        return len(index)

    def test_examples(self):
        config = {"FILE_TYPE": 2, "WINDOW_SIZE": 50, "WINDOW_SHIFT": 5, "YTRAIN_THRESHOLD": 20}
        self.check_build(os.path.join(support.REPO, "examples", "recordings"), "*.csv", config)

    def test_public_kfall_samples(self):
        folder = os.path.join(support.realdata_kfall(), "sensor_data")
        config = {"FILE_TYPE": 2, "WINDOW_SIZE": 50, "WINDOW_SHIFT": 1, "YTRAIN_THRESHOLD": 20}
        self.check_build(folder, "*.csv", config)


class PreprocessingFileTest(unittest.TestCase):
    """Export, the normalised stream against sd.load(normalise=True), and the
    refusals of a file that is not what was exported."""

    @classmethod
    def setUpClass(cls):
        cls.scratch = support.Scratch()
        s = cls.scratch
        cls.rows = {}
        names = ["SA06/S06T20R01.csv", "SA07/S07T20R01.csv", "SA08/S08T21R01.csv",
                 "SA09/S09T04R01.csv"]
        for seed, name in enumerate(names):
            cls.rows[name] = support.type2_rows(400 + 37 * seed, seed) * (1 + seed)
            support.write_type2(s / name, cls.rows[name], (50, 120), noise_lines=False)
        with open(s / "set.lst", "w") as f:
            f.write("".join(n + "\n" for n in names))
        support.build_dataset(s.path, "-l", "set.lst",
                              config={"FILE_TYPE": 2, "WINDOW_SIZE": 16, "WINDOW_SHIFT": 4,
                                      "YTRAIN_THRESHOLD": 8, "ACC_SCALE_FACTOR": 1.5})
        index = sd.load(s / "set.lst")[2]
        sd.write_split(s / "set.lst", sd.split_by_subject(index, test=["S06"]))
        cls.prep, cls.content = prep_export.export(s / "set.lst", out=s / "model.prep.json",
                                                   sample_rate=100)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.remove()

    def test_the_file_holds_what_the_live_path_needs(self):
        c = prep_export.read_prep(self.prep)
        self.assertEqual((c["format"], c["format_version"]), ("sigprep-prep", 2))
        self.assertEqual((c["window_size"], c["window_shift"], c["file_type"]), (16, 4, 2))
        self.assertEqual((c["acc_scale_factor"], c["gyro_scale_factor"]), (1.5, 1.0))
        self.assertEqual(c["sample_rate_hz"], 100)
        self.assertEqual(c["class_names"], {"0": "no event", "1": "event"})
        split = sd.read_split(self.scratch / "set.split.json")
        self.assertEqual(c["normalisation"]["mean"], split["normalisation"]["mean"])
        self.assertEqual(c["normalisation"]["std"], split["normalisation"]["std"])
        with open(self.scratch / "set.xtr", "rb") as f:
            import hashlib
            self.assertEqual(c["source"]["files"]["xtr"]["sha256"],
                             hashlib.sha256(f.read()).hexdigest())
        self.assertTrue(c["digest"].startswith("sha256:"))
        self.assertEqual(list(c)[-1], "digest")

    def test_normalised_stream_is_the_loaders_normalised_part(self):
        need_extension()
        w = stream.Windower.from_prep(self.prep)
        self.assertTrue(w.normalised)
        for part in ("train", "test"):
            X, y, index = sd.load(self.scratch / "set.lst", part=part, normalise=True)
            for rec in index:
                with self.subTest(part=part, recording=rec.path):
                    w.reset()
                    w.set_spans(os.path.splitext(self.scratch / rec.path)[0] + ".csi")
                    got_x, got_y = stream_values(w, self.rows[rec.path], random.Random(3))
                    want = np.asarray(X[rec.first_window:rec.first_window + rec.window_count])
                    self.assertTrue(same_bits(got_x, want))
                    self.assertEqual(got_y.tolist(),
                                     y[rec.first_window:rec.first_window + rec.window_count].tolist())

    def test_refuses_a_changed_file_or_another_version(self):
        with open(self.prep) as f:
            text = f.read()
        cases = [
            ("changed", text.replace('"window_size": 16', '"window_size": 17'),
             "digest does not match"),
            ("changed statistics", text.replace('"rows": ', '"rows": 1'), "digest does not match"),
            ("other version", text.replace('"format_version": 2', '"format_version": 1'),
             r"another version \(1\)"),
            ("no digest", text[:text.rindex('"digest"')].rstrip().rstrip(",") + "\n}\n",
             "no digest"),
        ]
        for name, content, says in cases:
            with self.subTest(case=name):
                path = self.scratch / f"{name.replace(' ', '_')}.prep.json"
                with open(path, "w") as f:
                    f.write(content)
                with self.assertRaisesRegex(ValueError, says):
                    prep_export.read_prep(path)
                if stream._stream is not None:
                    with self.assertRaisesRegex(ValueError, says):
                        stream.Windower.from_prep(path)

    def test_export_refuses_a_split_of_another_index(self):
        s = self.scratch
        shutil.copy(s / "set.split.json", s / "other.split.json")
        with open(s / "other.split.json") as f:
            content = json.load(f)
        content["index_sha256"] = "0" * 64
        with open(s / "other.split.json", "w") as f:
            json.dump(content, f)
        with self.assertRaisesRegex(ValueError, "made for another index"):
            prep_export.export(s / "set.lst", split=s / "other.split.json", out=s / "x.prep.json")
        self.assertFalse(os.path.exists(s / "x.prep.json"))

    def test_carries_the_column_map_and_fall_trial_rest(self):
        # The column map and FALL_TRIAL_REST go into the file as the
        # description holds them (their windows: ColumnMapAndTrialRestTest),
        # and a file whose settings a build would refuse makes no stream.
        s = self.scratch
        cases = [
            ("columns", {"FILE_TYPE": 3, "COLUMNS": "AccX,AccY,AccZ,GyrX,GyrY,GyrZ",
                         "ACC_UNIT": "m/s2", "GYRO_UNIT": "rad/s"},
             {"columns": ["AccX", "AccY", "AccZ", "GyrX", "GyrY", "GyrZ"], "acc_unit": "m/s2",
              "gyro_unit": "rad/s"}, "none"),
            ("rest", {"FILE_TYPE": 2, "FALL_TRIAL_REST": "drop"}, None, "drop"),
        ]
        exported = {}
        for name, settings, column_map, rest in cases:
            with self.subTest(case=name):
                shutil.copy(s / "set.lst", s / f"{name}.lst")
                support.build_dataset(s.path, "-l", f"{name}.lst",
                                      config={"WINDOW_SIZE": 16, "WINDOW_SHIFT": 4,
                                              "YTRAIN_THRESHOLD": 8, **settings})
                index = sd.load(s / f"{name}.lst")[2]
                sd.write_split(s / f"{name}.lst", sd.split_by_subject(index, test=["S06"]))
                _, exported[name] = prep_export.export(s / f"{name}.lst",
                                                       out=s / f"{name}.prep.json")
                c = prep_export.read_prep(s / f"{name}.prep.json")
                self.assertEqual((c["file_type"], c["column_map"], c["fall_trial_rest"]),
                                 (settings["FILE_TYPE"], column_map, rest))
        self.assertEqual(exported["rest"]["units"], {"acc": "g", "gyro": "deg/s"})
        if stream._stream is None:
            return
        columns, rest = exported["columns"], exported["rest"]
        refused = [
            ("five columns", {**columns, "column_map": {**columns["column_map"],
                                                        "columns": ["a", "b", "c", "d", "e"]}},
             "refused: COLUMNS names 5 columns"),
            ("a column twice", {**columns, "column_map": {**columns["column_map"],
                                                          "columns": ["a", "b", "a", "d", "e",
                                                                      "f"]}},
             "refused: COLUMNS names 'a' twice"),
            ("no column map", {**columns, "column_map": None}, 'lacks a valid "column_map"'),
            ("no gyro unit", {**columns, "column_map": {"columns": ["0", "1", "2", "3", "4",
                                                                    "5"], "acc_unit": "g"}},
             'lacks a valid "column_map"'),
            ("unknown unit", {**columns, "column_map": {**columns["column_map"],
                                                        "acc_unit": "ft/s2"}},
             r'\("none", "ft/s2", "rad/s"\), is no value this version knows'),
            ("unknown rest", {**rest, "fall_trial_rest": "sometimes"},
             "is no value this version knows"),
            ("rest class under event labels", {**rest, "fall_trial_rest": "class REST"},
             "refused: FALL_TRIAL_REST class REST labels windows with a class"),
        ]
        for name, content, says in refused:
            with self.subTest(case=name):
                path = s / f"{name.replace(' ', '_')}.prep.json"
                content = {k: v for k, v in content.items() if k != "digest"}
                with open(path, "w") as f:
                    f.write(prep_export._text_with_digest(content))
                prep_export.read_prep(path)  # a sound file but for its settings
                with self.assertRaisesRegex(ValueError, says):
                    stream.Windower.from_prep(path)
        # A file without the keys, as they were exported before the file
        # carried them: another file type, no rest rule.
        path = s / "older.prep.json"
        with open(path, "w") as f:
            f.write(prep_export._text_with_digest(
                {k: v for k, v in rest.items() if k not in ("digest", "fall_trial_rest",
                                                            "column_map")}))
        older = stream.Windower.from_prep(path)
        dropping = stream.Windower.from_prep(s / "rest.prep.json")
        for w in (older, dropping):
            w.set_spans([(300, 310)])  # a fall trial: windows far from the event
        rows = support.type2_rows(40, 0)
        self.assertEqual(len(older.push(rows)[0]), (40 - 16) // 4 + 1)
        self.assertEqual(len(dropping.push(rows)[0]), 0)

    def test_command(self):
        s = self.scratch
        done = support.run_tool("__main__.py", "export", "set.lst", "--split", "set.split.json",
                                "-o", "cmd.prep.json", cwd=s.path)
        self.assertEqual((done.returncode, done.stdout), (0, ""))
        self.assertIn("cmd.prep.json: window 16, shift 4, file type 2", done.stderr)
        # The same dataset and split give the same file but for nothing.
        with open(s / "cmd.prep.json") as a, open(self.prep) as b:
            self.assertEqual(json.load(a)["normalisation"], json.load(b)["normalisation"])
        done = support.run_tool("__main__.py", "export", "missing.lst", cwd=s.path)
        self.assertEqual(done.returncode, 1)
        self.assertIn("sigprep-dataset: ", done.stderr)


class MissingExtensionTest(unittest.TestCase):
    def test_says_what_is_missing(self):
        saved = stream._stream, getattr(stream, "_import_error", None)
        stream._stream, stream._import_error = None, ImportError("no module named _stream")
        try:
            with self.assertRaisesRegex(ImportError, "pybind11-dev.*_stream"):
                stream.Windower.from_dataset("set.lst")
        finally:
            stream._stream, stream._import_error = saved



class ReplayDocTest(unittest.TestCase):
    """doc/workflows.md's live section, run on a copy of the examples: the
    replay prints what the guide shows (but for the time it took)."""

    def test_replay_prints_what_the_guide_shows(self):
        need_extension()
        import re
        import subprocess
        import sys
        with open(os.path.join(support.REPO, "doc", "workflows.md")) as f:
            text = f.read()
        section = text[text.index("## The same windows live"):]
        shown = re.findall(r"^   ```\n(   model:.*?)^   ```$", section, re.S | re.M)
        self.assertEqual(len(shown), 2)
        scratch = support.Scratch()
        self.addCleanup(scratch.remove)
        folder = scratch / "examples"
        shutil.copytree(os.path.join(support.REPO, "examples"), folder)
        # As the examples' sigprep.cnf says (build_dataset writes it anew).
        support.build_dataset(folder, "-l", "example.lst",
                              config={"FILE_TYPE": 2, "WINDOW_SIZE": 50, "WINDOW_SHIFT": 5,
                                      "YTRAIN_THRESHOLD": 20})
        env = support.tool_environment()
        for args in (["split", "example.lst", "--test", "SA03"],
                     ["export", "example.lst", "--split", "example.split.json", "-o",
                      "model.prep.json", "--sample-rate", "100"]):
            done = subprocess.run([sys.executable, "-m", "sigprep_dataset", *args], cwd=folder,
                                  env=env, capture_output=True, text=True, timeout=120)
            self.assertEqual(done.returncode, 0, done.stderr)
        replay = os.path.join(support.REPO, "examples", "stream_replay.py")
        for recording, block in zip(("SA03T22R01.csv", "SA03T01R01.csv"), shown):
            done = subprocess.run([sys.executable, replay, "model.prep.json",
                                   f"recordings/SA03/{recording}", "--fit", "example.lst"],
                                  cwd=folder, env=env, capture_output=True, text=True, timeout=120)
            self.assertEqual(done.returncode, 0, done.stderr)
            mask = lambda t: re.sub(r"in \d+\.\d+ s", "in T s", t)
            want = "\n".join(line[3:] for line in block.splitlines()) + "\n"
            self.assertEqual(mask(done.stdout), mask(want))


if __name__ == "__main__":
    unittest.main()
