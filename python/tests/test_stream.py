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

    def test_settings_a_stream_cannot_follow_are_refused(self):
        # Built from the same recordings: FILE_TYPE 3 finds its columns by
        # each recording's header, FALL_TRIAL_REST by what the build knew of
        # the whole recording; export and the stream both refuse them.
        s = self.scratch
        cases = [
            ("columns", {"FILE_TYPE": 3, "COLUMNS": "AccX,AccY,AccZ,GyrX,GyrY,GyrZ"},
             "built with FILE_TYPE 3", "FILE_TYPE 3 is not streamed"),
            ("rest", {"FILE_TYPE": 2, "FALL_TRIAL_REST": "drop"},
             "built with FALL_TRIAL_REST drop", "built with FALL_TRIAL_REST drop"),
        ]
        for name, settings, export_says, stream_says in cases:
            with self.subTest(case=name):
                shutil.copy(s / "set.lst", s / f"{name}.lst")
                support.build_dataset(s.path, "-l", f"{name}.lst",
                                      config={"WINDOW_SIZE": 16, "WINDOW_SHIFT": 4,
                                              "YTRAIN_THRESHOLD": 8, **settings})
                with self.assertRaisesRegex(ValueError, export_says):
                    prep_export.export(s / f"{name}.lst", split=s / "set.split.json",
                                       out=s / f"{name}.prep.json")
                self.assertFalse(os.path.exists(s / f"{name}.prep.json"))
                if stream._stream is not None:
                    with self.assertRaisesRegex(ValueError, stream_says):
                        stream.Windower.from_dataset(s / f"{name}.lst")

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
