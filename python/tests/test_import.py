"""sigprep-dataset import and the rate change under it: the five public
samples through their descriptions, one's own description, the SisFall
cases of subjects and label files, and what a kill leaves behind."""

import json
import os
import shutil
import subprocess
import sys
import unittest
import unittest.mock

import numpy as np

from support import REPO, Scratch, binary, build_dataset, realdata, tool_environment

from sigprep_dataset import rate as rate_module
from sigprep_dataset.rate import Resampler, resample

DATASETS = ("kfall", "sisfall", "weda-fall", "mobifall", "umafall")


def run_import(*args):
    return subprocess.run([sys.executable, "-m", "sigprep_dataset", "import", *args],
                          env=tool_environment(), capture_output=True, text=True, timeout=300)


def read_recording(path):
    with open(path) as f:
        header = f.readline().rstrip("\n").split(",")
    return header, np.loadtxt(path, delimiter=",", skiprows=1, ndmin=2)


def index_recordings(index):
    return [entry[0] if isinstance(entry, tuple) else entry for entry in index]


def read_spans(path):
    with open(path) as f:
        lines = f.read().splitlines()
    return lines[0], [line.split(",") for line in lines[1:]]


def still_magnitude(acc, rate):
    """|a| over 1 s stretches whose |a| varies by under 0.02 g, median; an
    independent reading of the written rows."""
    mag = np.sqrt((acc ** 2).sum(axis=1))
    n = int(rate)
    means = [mag[i:i + n].mean() for i in range(0, len(mag) - n, n // 2)
             if mag[i:i + n].std() < 0.02]
    return float(np.median(means)) if means else None


class RateTest(unittest.TestCase):
    def test_chunks_of_any_size_give_the_rows_of_the_whole(self):
        rng = np.random.default_rng(3)
        t = np.cumsum(rng.uniform(0.001, 0.02, 2500))
        x = rng.normal(size=(2500, 3))
        source_rate = len(t) / (t[-1] - t[0])
        for rate in (25, 50, 100, 300):  # down by 4 and 2, about even, up
            whole_t, whole = resample(t, x, rate, source_rate)
            r = Resampler(rate, 3, source_rate)
            parts, i = [], 0
            while i < len(t):
                n = int(rng.integers(1, 40))
                parts.append(r.push(t[i:i + n], x[i:i + n]))
                i += n
            parts.append(r.flush())
            self.assertTrue(np.array_equal(np.concatenate([p[1] for p in parts]), whole), rate)
            # Filtered in blocks of 7 rows (long chunks are), the rows are the same too.
            with unittest.mock.patch.object(rate_module, "ROWS_PER_BLOCK", 7):
                self.assertTrue(np.array_equal(resample(t, x, rate, source_rate)[1], whole))
            self.assertTrue(np.array_equal(np.concatenate([p[0] for p in parts]), whole_t), rate)
            # The grid runs from the first sample to the last, no further.
            self.assertLessEqual(whole_t[-1], t[-1])
            self.assertGreater(whole_t[-1] + 1 / rate, t[-1])

    def test_a_stream_at_the_rate_passes_unchanged(self):
        x = np.random.default_rng(4).normal(size=(400, 6))
        t = np.arange(400) / 100
        out_t, out = resample(t, x, 100, 100)
        self.assertTrue(np.array_equal(out, x))

    def test_tone_above_the_new_nyquist_is_removed_and_gravity_kept(self):
        t = np.arange(4000) / 200.0
        for hz, low, high in ((5, 0.97, 1.01), (40, 0.0, 0.02), (60, 0.0, 0.02)):
            x = 1 + np.sin(2 * np.pi * hz * t)[:, None]
            out_t, out = resample(t, x, 50, 200)
            # The tone's amplitude in the rows away from the held ends, by a
            # least-squares fit of a sine and cosine at its frequency (an
            # alias of it lands elsewhere and fits as nothing).
            tt, middle = out_t[100:-100], out[100:-100, 0] - 1
            basis = np.column_stack([np.sin(2 * np.pi * hz * tt), np.cos(2 * np.pi * hz * tt)])
            fit = np.linalg.lstsq(basis, middle, rcond=None)[0]
            amplitude = max(np.hypot(*fit), np.abs(middle).max() if hz > 25 else 0)
            self.assertTrue(low <= amplitude <= high, (hz, amplitude))
        _, still = resample(t, np.ones((len(t), 3)), 50, 200)
        self.assertTrue(np.allclose(still, 1, atol=1e-12, rtol=0))

    def test_duplicate_and_backward_times_are_dropped_and_counted(self):
        t = np.array([0.0, 0.01, 0.01, 0.02, 0.015, 0.03])
        x = np.arange(6, dtype=float)[:, None]
        r = Resampler(100, 1)
        _, a = r.push(t[:3], x[:3])
        _, b = r.push(t[3:], x[3:])
        _, c = r.flush()
        self.assertEqual(r.dropped, 2)
        self.assertEqual(np.concatenate([a, b, c])[:, 0].tolist(), [0.0, 1.0, 3.0, 5.0])


class BurstClockTest(unittest.TestCase):
    def test_instants_recovered_from_bursts_of_arrivals(self):
        # Samples taken evenly at 49.4 Hz, delivered every 0.1 s in a batch
        # whose rows arrive 2 ms apart: the recovered instants are even, at
        # the true rate, within half a batch period of the truth.
        from sigprep_dataset.importer import retime_bursts
        true = np.arange(1000) / 49.4
        delivery = (np.floor(true / 0.1) + 1) * 0.1
        order = np.arange(1000) - np.searchsorted(delivery, delivery)  # place in its batch
        arrival = delivery + 0.002 * order
        instants, offset = retime_bursts(arrival)
        rate = (len(instants) - 1) / (instants[-1] - instants[0])
        self.assertAlmostEqual(rate, 49.4, delta=0.05)
        self.assertTrue(np.allclose(np.diff(instants), 1 / rate))
        self.assertLess(np.abs(instants - true - np.mean(instants - true)).max(), 0.05)
        self.assertLess(offset, 0.1)
        # Taken as they stand, the arrival times would be 0.002 s apart inside a batch.
        self.assertLess(np.median(np.diff(arrival)), 0.003)


class SampleImportTest(unittest.TestCase):
    """Each public sample imported at its own rate and at 50 Hz."""

    @classmethod
    def setUpClass(cls):
        cls.scratch = Scratch()
        cls.done = {}
        for name in DATASETS:
            for rate in (None, 50):
                dst = cls.scratch / f"{name}-{rate}"
                args = [name, realdata(name), dst, "--jobs", "2"]
                if rate:
                    args += ["--rate", str(rate)]
                if name == "sisfall":
                    args += ["--channels", "acc,gyro,acc2"]
                cls.done[name, rate] = (dst, run_import(*args))

    @classmethod
    def tearDownClass(cls):
        cls.scratch.remove()

    def report(self, name, rate):
        dst, done = self.done[name, rate]
        with open(os.path.join(dst, "import-report.json")) as f:
            return dst, done, json.load(f)

    def test_every_recording_imported_with_a_report(self):
        expected = {"kfall": (6, 5), "sisfall": (2, 1), "weda-fall": (17, 8),
                    "mobifall": (7, 4), "umafall": (4, 2)}
        for name, (recordings, falls) in expected.items():
            for rate in (None, 50):
                with self.subTest(name=name, rate=rate):
                    dst, done, report = self.report(name, rate)
                    self.assertEqual(done.returncode, 0, done.stderr)
                    self.assertEqual(done.stdout, "")
                    self.assertIn(f"{recordings} recordings read, {recordings} imported", done.stderr)
                    self.assertEqual((report["recordings_read"], report["imported"],
                                      report["falls_with_span"]), (recordings, recordings, falls))
                    self.assertFalse(os.path.exists(os.path.join(dst, ".sigprep-import-unfinished")))
                    with open(os.path.join(dst, "sigprep.cnf")) as f:
                        # SisFall's second accelerometer is windowed too: FILE_TYPE 3.
                        self.assertIn("FILE_TYPE 3\nCOLUMNS AccX,AccY,AccZ,GyrX,GyrY,GyrZ,Acc2X,"
                                      "Acc2Y,Acc2Z\n" if name == "sisfall" else "FILE_TYPE 2\n",
                                      f.read())
                    for rec in report["recordings"]:
                        self.assertTrue(rec["subject"].startswith(name + ":"), rec["subject"])
                        out_rate = rate or report["rate"]
                        header, rows = read_recording(os.path.join(dst, rec["recording"]))
                        self.assertEqual(header[:8], ["TimeStamp(s)", "FrameCounter", "AccX", "AccY",
                                                      "AccZ", "GyrX", "GyrY", "GyrZ"])
                        self.assertEqual(rows[:, 1].tolist(), list(range(1, len(rows) + 1)))
                        self.assertTrue(np.allclose(np.diff(rows[:, 0]), 1 / out_rate))
                        self.assertEqual(rec["rows"], len(rows))

    def test_one_process_writes_what_several_write(self):
        scratch = Scratch()
        self.addCleanup(scratch.remove)
        done = run_import("weda-fall", realdata("weda-fall"), scratch / "one", "--jobs", "1")
        several, earlier, _ = self.report("weda-fall", None)  # --jobs 2
        self.assertEqual(done.stderr.replace(str(scratch / "one"), "DST"),
                         earlier.stderr.replace(str(several), "DST"))
        for folder, _, files in os.walk(scratch / "one"):
            for name in files:
                if name == "import-report.json":
                    continue
                relative = os.path.relpath(os.path.join(folder, name), scratch / "one")
                with open(os.path.join(folder, name), "rb") as a, \
                        open(os.path.join(several, relative), "rb") as b:
                    self.assertEqual(a.read(), b.read(), relative)

    def test_found_rates_per_stream(self):
        # (dataset, stream) -> the range the sample's rates lie in, Hz
        ranges = {("weda-fall", "accel"): (38, 51), ("weda-fall", "gyro"): (38, 51),
                  ("mobifall", "acc"): (70, 100), ("mobifall", "gyro"): (199, 201),
                  ("umafall", "acc"): (19.5, 20.5), ("umafall", "gyro"): (19.5, 20.5),
                  ("kfall", "acc+gyro+euler"): (100, 100), ("sisfall", "acc+gyro+acc2"): (200, 200)}
        for name in DATASETS:
            _, _, report = self.report(name, None)
            for rec in report["recordings"]:
                for stream in rec["streams"]:
                    low, high = ranges[name, stream["stream"]]
                    self.assertTrue(low <= stream["rate"] <= high, (name, rec["recording"], stream))

    def test_resting_magnitude_is_one_g(self):
        # Median over the recordings of each dataset within 5 %; a recording outside
        # it is counted in the report, and the summary says so.  SisFall is
        # judged by its MMA8451Q (columns 8 to 10): the sample's ADXL345 reads
        # 1.10 g lying still (the next test).
        for name in DATASETS:
            for rate in (None, 50):
                with self.subTest(name=name, rate=rate):
                    dst, done, report = self.report(name, rate)
                    out_rate = rate or report["rate"]
                    rests = []
                    outside = 0
                    for rec in report["recordings"]:
                        _, rows = read_recording(os.path.join(dst, rec["recording"]))
                        rest = still_magnitude(rows[:, 2:5], out_rate)
                        if rest is not None:
                            outside += abs(rest - 1) > 0.05
                        if name == "sisfall":
                            rest = still_magnitude(rows[:, 8:11], out_rate)
                        if rest is not None:
                            rests.append(rest)
                    self.assertLess(abs(np.median(rests) - 1), 0.05, rests)
                    self.assertEqual(report["rest_outside_tolerance"], outside)
                    if outside:
                        self.assertIn("outside 1 g +-5 %", done.stderr)

    def test_sisfall_second_accelerometer_kept_on_request_and_at_one_g(self):
        # The ADXL345 reads 1.10 g lying still after the sample's fall; the
        # MMA8451Q beside it reads 1 g: the check tells a sensor, not only units.
        dst, _, report = self.report("sisfall", None)
        header, rows = read_recording(os.path.join(dst, "SA01/F01_SA01_R01.csv"))
        self.assertEqual(header[8:], ["Acc2X", "Acc2Y", "Acc2Z"])
        self.assertLess(abs(still_magnitude(rows[:, 8:11], 200) - 1), 0.05)
        self.assertGreater(still_magnitude(rows[:, 2:5], 200), 1.05)

    def test_spans_at_the_rows_the_source_times_give(self):
        # Source event -> expected first and last row (from 1) at the source
        # rate and at 50 Hz; KFall frames and SisFall sample indices from
        # SOURCES.md, WEDA-FALL seconds from fall_timestamps.csv.
        kfall = {"S06T20R01": (130, 208), "S06T21R01": (122, 161), "S06T27R05": (12, 53),
                 "S06T28R01": (337, 394), "S06T32R01": (344, 393)}
        for stem, (onset, impact) in kfall.items():
            self.check_span("kfall", None, f"SA06/{stem}.csi", onset, impact)
            # frame f is at (f - 1) / 100 s: the 50 Hz rows whose time lies inside
            self.check_span("kfall", 50, f"SA06/{stem}.csi",
                            -(-(onset - 1) // 2) + 1, (impact - 1) // 2 + 1)
        # Imported with its second accelerometer, so read by FILE_TYPE 3, whose
        # rows count from 0: one less than the sample numbers from 1.
        self.check_span("sisfall", None, "SA01/F01_SA01_R01.csi", 1405, 1481)
        self.check_span("sisfall", 50, "SA01/F01_SA01_R01.csi", -(-1405 // 4), 1481 // 4)
        with open(os.path.join(realdata("weda-fall"), "dataset", "fall_timestamps.csv"),
                  encoding="utf-8-sig") as f:
            seconds = dict((line.split(",")[0], line.strip().split(",")[1:])
                           for line in f if line.startswith("F"))
        dst, _, report = self.report("weda-fall", None)
        for rec in report["recordings"]:
            if not rec["fall"]:
                self.assertNotIn("span_rows", rec)
                continue
            start, end = map(float, seconds[f"{rec['task']}/U01_R01"])
            # Row k is at grid start + (k - 1) / 50; the grid starts at the
            # later first instant of the two streams, within a burst of 0.
            first, last = rec["span_rows"][0]
            self.assertLessEqual(abs((first - 1) / 50 - start), 0.1, rec)
            self.assertLessEqual(abs((last - 1) / 50 - end), 0.1, rec)
            _, lines = read_spans(os.path.join(dst, rec["recording"][:-4] + ".csi"))
            self.assertEqual(lines, [["1", rec["task"], str(first), str(last)]])

    def check_span(self, name, rate, relative, first, last):
        dst, _, _ = self.report(name, rate)
        comment, lines = read_spans(os.path.join(dst, relative))
        self.assertEqual([line[2:] for line in lines], [[str(first), str(last)]], relative)
        self.assertIn(f"rows at {rate or {'kfall': 100, 'sisfall': 200}[name]:g} Hz", comment)

    def test_whole_trial_falls_and_the_peak_estimate(self):
        for name in ("mobifall", "umafall"):
            dst, _, report = self.report(name, 50)
            for rec in report["recordings"]:
                if rec["fall"]:
                    self.assertEqual(rec["span_rows"], [[1, rec["rows"]]])
                else:
                    self.assertFalse(os.path.exists(os.path.join(dst, rec["recording"][:-4] + ".csi")))
        scratch = Scratch()
        self.addCleanup(scratch.remove)
        done = run_import("mobifall", realdata("mobifall"), scratch / "m", "--rate", "50",
                          "--fall-span", "peak:1.0", "--jobs", "1")
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(scratch / "m/import-report.json") as f:
            report = json.load(f)
        for rec in report["recordings"]:
            if not rec["fall"]:
                continue
            _, rows = read_recording(os.path.join(scratch / "m", rec["recording"]))
            peak = int(np.argmax(np.sqrt((rows[:, 2:5] ** 2).sum(axis=1)))) + 1
            first, last = rec["span_rows"][0]
            self.assertEqual((first, last), (max(1, peak - 50), min(len(rows), peak + 50)))
            self.assertIn("estimate", rec["span_kind"])
            comment, _ = read_spans(os.path.join(scratch / "m", rec["recording"][:-4] + ".csi"))
            self.assertIn("estimate: 1 s each side of the |a| peak", comment)

    def test_shared_vocabulary_and_events_ending_at_the_impact(self):
        scratch = Scratch()
        self.addCleanup(scratch.remove)
        for name in ("kfall", "sisfall"):
            done = run_import(name, realdata(name), scratch / name, "--classes", "shared",
                              "--event-end", "impact", "--jobs", "1")
            self.assertEqual(done.returncode, 0, done.stderr)
        with open(scratch / "kfall/import-report.json") as f:
            report = json.load(f)
        self.assertTrue(report["classes_setting"].startswith(
            "CLASSES fall-forward,fall-backward,fall-lateral,fall-vertical,fall,walking"))
        classes = {r["recording"]: (r["class"], r.get("span_rows")) for r in report["recordings"]}
        # KFall's impact frame is the largest |a| of its event: the spans stay as the sheet gives them.
        self.assertEqual(classes["SA06/S06T20R01.csv"], ("fall-forward", [[130, 208]]))
        self.assertEqual(classes["SA06/S06T27R05.csv"], ("fall-backward", [[12, 53]]))
        self.assertEqual(classes["SA06/S06T04R01.csv"], ("activity", None))
        with open(scratch / "kfall/classes.tsv") as f:
            lines = f.read().splitlines()
        self.assertIn("fall-vertical\tvertical fall, collapsing (fainting)", lines)
        self.assertEqual(len(lines), 4)  # activity and three fall directions
        # SisFall's FALL phase (rows 1406 to 1482) ends after the peak: cut at it.
        _, rows = read_recording(scratch / "sisfall/SA01/F01_SA01_R01.csv")
        peak = 1406 + int(np.argmax(np.linalg.norm(rows[1405:1482, 2:5], axis=1)))
        _, lines = read_spans(scratch / "sisfall/SA01/F01_SA01_R01.csi")
        self.assertEqual(lines, [["1", "fall-forward", "1406", str(peak)]])
        self.assertLess(peak, 1482)

    def test_placement_picks_the_sensor(self):
        scratch = Scratch()
        self.addCleanup(scratch.remove)
        waist, _, _ = self.report("umafall", None)
        cases = [
            # placement, imported, message
            ("CHEST", 4, None),
            ("RIGHTPOCKET", 0, "no gyro rows at the placement RIGHTPOCKET; choose a placement "
                               "with a gyroscope (--placement), or import the accelerometer "
                               "alone (--channels acc)"),
            ("HEAD", 0, "no sensor at the placement 'HEAD' (the file has ANKLE, CHEST, "
                        "RIGHTPOCKET, WAIST, WRIST)"),
        ]
        for placement, imported, message in cases:
            with self.subTest(placement):
                dst = scratch / placement
                done = run_import("umafall", realdata("umafall"), dst, "--placement", placement,
                                  "--jobs", "1")
                self.assertIn(f"4 recordings read, {imported} imported", done.stderr)
                if message:
                    self.assertEqual(done.stderr.count(message), 4, done.stderr)
                    continue
                name = "Subject_02/forwardFall_02_1.csv"
                _, chest = read_recording(os.path.join(dst, name))
                _, at_waist = read_recording(os.path.join(waist, name))
                self.assertFalse(np.allclose(chest[:50, 2:8], at_waist[:50, 2:8]))

    def test_a_build_reads_the_imported_recordings(self):
        imported, _, _ = self.report("weda-fall", 50)
        dst = self.scratch / "weda-build"
        shutil.copytree(imported, dst)
        done = build_dataset(dst, "-r", ".", "*.csv", "weda.lst",
                             config={"FILE_TYPE": 2, "WINDOW_SIZE": 50, "WINDOW_SHIFT": 25,
                                     "YTRAIN_THRESHOLD": 20})
        self.assertIn("weda.lst", os.listdir(dst))
        from sigprep_dataset import load
        X, y, index = load(os.path.join(dst, "weda.lst"))
        self.assertEqual(X.shape[1:], (50, 6))
        self.assertGreater(int((y == 1).sum()), 0)
        # Windows at rest read 1 g after the build's scaling too.
        mags = np.sqrt((X[:, :, :3].astype(np.float64) ** 2).sum(axis=2))
        still = mags.std(axis=1) < 0.02
        self.assertLess(abs(np.median(mags[still]) - 1), 0.05)
        self.assertEqual(len(set(index_recordings(index))), 17, done.stdout)


class OwnDescriptionTest(unittest.TestCase):
    """A user's own recordings: time,ax,ay,az,gx,gy,gz in m/s^2 and rad/s,
    accelerometer and gyroscope in one file, fall times in seconds."""

    @staticmethod
    def readme_description():
        """The README's example description, as the user reads it."""
        with open(os.path.join(REPO, "README.md")) as f:
            text = f.read()
        start = text.index("```toml\n") + len("```toml\n")
        return text[start:text.index("```", start)]

    def setUp(self):
        self.scratch = Scratch()
        self.addCleanup(self.scratch.remove)
        rng = np.random.default_rng(5)
        for subject in ("P01", "P02"):
            for task in ("fall", "walk"):
                os.makedirs(self.scratch / f"src/{subject}", exist_ok=True)
                t = np.cumsum(rng.uniform(8, 12, 600))  # ms, about 100 Hz
                acc = np.tile([0, 0, 9.80665], (600, 1)) + rng.normal(0, 0.01, (600, 3))
                gyro = rng.normal(0, 0.01, (600, 3))
                with open(self.scratch / f"src/{subject}/{task}_1.csv", "w") as f:
                    f.write("time,ax,ay,az,gx,gy,gz\n")
                    for row in np.column_stack([t, acc, gyro]):
                        f.write(",".join(f"{v:.6f}" for v in row) + "\n")
        with open(self.scratch / "src/falls.csv", "w") as f:
            f.write("name,start,end\nP01/fall_1,2.0,3.0\n")

    def describe(self, unit="m/s2"):
        text = self.readme_description()
        self.assertEqual(text.count('acc = "m/s2"'), 1)
        path = self.scratch / "mine.toml"
        with open(path, "w") as f:
            f.write(text.replace('acc = "m/s2"', f'acc = "{unit}"'))
        return path

    def test_datasets_imported_into_one_folder_keep_each_ones_report(self):
        # The second import's report keeps the first one's (an export needs
        # how each recording was imported); a dataset imported again
        # replaces its own.
        with open(self.describe()) as f:
            text = f.read()
        other = self.scratch / "other.toml"
        with open(other, "w") as f:
            f.write(text.replace('name = "mine"', 'name = "other"')
                    .replace('output = "{subject}', 'output = "other/{subject}'))
        for description in (self.describe(), other, self.describe()):
            run_import("--description", description, self.scratch / "src",
                       self.scratch / "dst", "--jobs", "1")
        with open(self.scratch / "dst/import-report.json") as f:
            report = json.load(f)
        self.assertEqual(report["dataset"], "mine")
        self.assertEqual([o["dataset"] for o in report["other_imports"]], ["other"])
        from sigprep_dataset.export import _import_entry
        for path, dataset in (("P01/fall_1.csv", "mine"), ("other/P01/fall_1.csv", "other")):
            summary, entry = _import_entry(self.scratch / f"dst/{path}", {})
            self.assertEqual((summary["dataset"], entry["recording"]), (dataset, path))

    def test_own_recordings_in_g_with_spans_and_the_fall_without_a_time_left_out(self):
        done = run_import("--description", self.describe(), self.scratch / "src",
                          self.scratch / "dst", "--jobs", "1")
        self.assertEqual(done.returncode, 1, done.stderr)  # P02's fall has no time
        self.assertIn("P02/fall_1.csv: left out: the fall has no line P02/fall_1 in falls.csv",
                      done.stderr)
        with open(self.scratch / "dst/import-report.json") as f:
            report = json.load(f)
        self.assertEqual((report["recordings_read"], report["imported"], report["left_out"]),
                         (4, 3, 1))
        _, rows = read_recording(self.scratch / "dst/P01/fall_1.csv")
        self.assertLess(abs(np.median(rows[:, 4]) - 1), 0.01)  # m/s^2 became g
        _, lines = read_spans(self.scratch / "dst/P01/fall_1.csi")
        first, last = int(lines[0][2]), int(lines[0][3])
        t0 = report["recordings"][0]  # P01/fall_1: grid from its first sample
        self.assertEqual(t0["recording"], "P01/fall_1.csv")
        with open(self.scratch / "src/P01/fall_1.csv") as f:
            start = float(f.readlines()[1].split(",")[0]) / 1000
        self.assertEqual((first, last), (int(np.ceil((2.0 - start) * 50 - 1e-6)) + 1,
                                         int(np.floor((3.0 - start) * 50 + 1e-6)) + 1))
        with open(self.scratch / "dst/recordings.tsv") as f:
            self.assertIn("P01/fall_1.csv\tmine:P01\tfall\t1\n", f.read())
        from sigprep_dataset import recording_info
        self.assertEqual(recording_info(self.scratch / "dst/P02/walk_1.csv"),
                         ("mine", "mine:P02", "walk", 1))

    def test_misdeclared_units_are_told(self):
        done = run_import("--description", self.describe("g"), self.scratch / "src",
                          self.scratch / "dst", "--jobs", "1")
        self.assertIn("outside 1 g +-5 %: are the units declared right?", done.stderr)

    def test_bad_recordings_are_left_out_with_their_reason(self):
        good = "time,ax,ay,az,gx,gy,gz\n" + "".join(
            f"{10 * k},0,0,9.80665,0,0,0\n" for k in range(300))
        lines = good.splitlines(keepends=True)
        cases = [
            # file content, exit status, what the summary or message says
            (lines[0] + "".join(lines[1:100]) + "10,0,x,9.8,0,0,0\n" + "".join(lines[100:]),
             1, "walk_1.csv: left out: data line 100: 'x' is not a number"),
            (lines[0] + "".join(lines[1:50]) + "10,0,0\n" + "".join(lines[50:]),
             1, "walk_1.csv: left out: data line 50 has 3 fields, the first has 7"),
            ("time,ax,ay,az,gx,gy,gz\n", 1, "walk_1.csv: left out: no data rows"),
            (good.replace("time,", "t,"), 1, "walk_1.csv: left out: no column 'time' in the header"),
            # Two times repeated and one step back: dropped, counted, imported.
            (lines[0] + "".join(lines[1:10]) + lines[9] + lines[9] + lines[5] + "".join(lines[10:]),
             0, "2 duplicate times"),
        ]
        for number, (content, status, message) in enumerate(cases):
            with self.subTest(message=message):
                with open(self.scratch / "src/P01/walk_1.csv", "w") as f:
                    f.write(content)
                dst = self.scratch / f"bad{number}"
                done = run_import("--description", self.describe(), self.scratch / "src", dst,
                                  "--jobs", "1")
                self.assertIn(message, done.stderr)
                with open(os.path.join(dst, "import-report.json")) as f:
                    report = json.load(f)
                rec = next(r for r in report["recordings"] if r["source"] == ["P01/walk_1.csv"])
                if status:
                    self.assertEqual(rec["status"], "left out")
                    self.assertFalse(os.path.exists(os.path.join(dst, "P01/walk_1.csv")))
                else:
                    stream = rec["streams"][0]
                    self.assertEqual((stream["duplicate_times"], stream["backward_steps"],
                                      stream["dropped"]), (2, 1, 3))
                    _, rows = read_recording(os.path.join(dst, "P01/walk_1.csv"))
                    self.assertTrue(np.allclose(rows[:, 4], 1.0))

    def test_two_recordings_for_one_output_name(self):
        # An output template that leaves the trial out: the second is left out, not overwritten.
        shutil.copy(self.scratch / "src/P01/walk_1.csv", self.scratch / "src/P01/walk_2.csv")
        path = self.describe()
        with open(path) as f:
            text = f.read()
        self.assertEqual(text.count('output = "{subject}/{task}_{trial}"'), 1)
        text = text.replace('output = "{subject}/{task}_{trial}"', 'output = "{subject}/{task}"')
        with open(path, "w") as f:
            f.write(text)
        done = run_import("--description", path, self.scratch / "src", self.scratch / "d",
                          "--jobs", "1")
        self.assertIn("P01/walk_2.csv: left out: it is the same recording as P01/walk_1.csv by "
                      "the description's recordings.pattern, or has its output name; "
                      "P01/walk_1.csv is imported instead", done.stderr)
        self.assertEqual(done.returncode, 1)
        # A pattern that does not take the trial: the two files are one recording's.
        with open(path, "w") as f:
            f.write(text.replace("_(?P<trial>\\d+)", "_\\d+").replace('output = "{subject}/{task}"',
                                                                     'output = "{subject}/{task}_1"'))
        done = run_import("--description", path, self.scratch / "src", self.scratch / "e",
                          "--jobs", "1")
        self.assertIn("P01/walk_2.csv: left out: it is the same recording as P01/walk_1.csv",
                      done.stderr)
        self.assertIn("5 recordings read, 3 imported", done.stderr)

    def test_misuse(self):
        cases = [
            (["--description", self.describe("furlongs"), self.scratch / "src", self.scratch / "d"],
             2, "unit 'furlongs'"),
            (["nosuch", self.scratch / "src", self.scratch / "d"], 2, "no description of a dataset"),
            (["kfall", self.scratch / "nowhere", self.scratch / "d"], 2, "is not a folder"),
            (["kfall", self.scratch / "src", self.scratch / "d", "--fall-span", "peak"], 2,
             "--fall-span is whole or peak:SECONDS"),
            (["kfall", self.scratch / "src", self.scratch / "d"], 1, "no recording of kfall"),
        ]
        for args, status, message in cases:
            with self.subTest(args=args[0]):
                done = run_import(*map(str, args))
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertIn(message, done.stderr)


class SisFallCasesTest(unittest.TestCase):
    """Subjects from the folder, label files that do not fit, label files
    without a recording, activities given fall spans."""

    def setUp(self):
        self.scratch = Scratch()
        self.addCleanup(self.scratch.remove)
        src = realdata("sisfall")
        raw, labels = self.scratch / "s/SisFall_dataset", self.scratch / "s/SisFall_enhanced"
        for folder in (raw, labels):
            os.makedirs(os.path.join(folder, "SA01"))
            os.makedirs(os.path.join(folder, "SA15"))
        shutil.copy(f"{src}/SisFall_dataset/SA01/F01_SA01_R01.txt", f"{raw}/SA01/")
        shutil.copy(f"{src}/SisFall_enhanced/SA01/F01_SA01_R01.txt", f"{labels}/SA01/")
        # An activity named for another subject, in SA15's folder, with a one-line label file
        shutil.copy(f"{src}/SisFall_dataset/SA01/D07_SA01_R01.txt", f"{raw}/SA15/D17_SE15_R01.txt")
        with open(f"{labels}/SA15/D17_SE15_R01.txt", "w") as f:
            f.write("0\n")
        # An activity whose labels hold a fall, and a label file without a recording
        shutil.copy(f"{src}/SisFall_dataset/SA01/D07_SA01_R01.txt", f"{raw}/SA01/D11_SA01_R01.txt")
        with open(f"{labels}/SA01/D11_SA01_R01.txt", "w") as f:
            f.write("0\n" * 1000 + "2\n" * 40 + "0\n" * 1360)
        shutil.copy(f"{src}/SisFall_enhanced/SA01/F01_SA01_R01.txt", f"{labels}/SA01/F02_SA01_R01.txt")

    def test_sisfall_cases(self):
        for adl_spans, span in (("keep", True), ("drop", False)):
            with self.subTest(adl_spans=adl_spans):
                dst = self.scratch / f"d-{adl_spans}"
                done = run_import("sisfall", self.scratch / "s", dst, "--adl-spans", adl_spans,
                                  "--jobs", "2")
                self.assertEqual(done.returncode, 1, done.stderr)
                err = done.stderr
                self.assertIn("SA15/D17_SE15_R01.txt: left out: label file refused: ", err)
                self.assertIn("holds 1 labels for the 2400 rows of the recording", err)
                self.assertIn("the file name says subject SE15, its folder SA15: taken from the folder",
                              err)
                self.assertIn("SisFall_enhanced/SA01/F02_SA01_R01.txt: a label file without a "
                              "recording", err)
                self.assertIn(f"1 activities with a fall span ({adl_spans}", err.replace("kept", "keep")
                              .replace("dropped", "drop"))
                with open(os.path.join(dst, "import-report.json")) as f:
                    report = json.load(f)
                self.assertEqual((report["imported"], report["left_out"],
                                  report["activities_with_fall_span"], report["falls_with_span"]),
                                 (2, 1, 1, 1))
                self.assertEqual(os.path.exists(os.path.join(dst, "SA01/D11_SA01_R01.csi")), span)
                # The ADL span (label rows 1000 to 1039) is not counted among the falls.
                if span:
                    _, lines = read_spans(os.path.join(dst, "SA01/D11_SA01_R01.csi"))
                    self.assertEqual(lines[0][2:], ["1001", "1040"])

    def test_subject_from_the_folder(self):
        with open(self.scratch / "s/SisFall_enhanced/SA15/D17_SE15_R01.txt", "w") as f:
            f.write("0\n" * 2400)
        done = run_import("sisfall", self.scratch / "s", self.scratch / "d", "--jobs", "1")
        self.assertEqual(done.returncode, 0, done.stderr)
        from sigprep_dataset import recording_info
        # The name alone says SE15; the import's table beside it says the folder's SA15.
        self.assertEqual(recording_info("D17_SE15_R01.csv").subject, "sisfall:SE15")
        self.assertEqual(recording_info(self.scratch / "d/SA15/D17_SE15_R01.csv").subject,
                         "sisfall:SA15")


class KillTest(unittest.TestCase):
    """A re-import at another rate killed at each rename: no recording is
    ever beside a span file of the other rate, and the marker stays.  The
    import and the SisFall importer alike."""

    def test_kill_at_every_rename(self):
        if shutil.which("strace") is None:
            self.skipTest("needs strace to kill the import at a chosen system call")
        scratch = Scratch()
        self.addCleanup(scratch.remove)
        kfall, sisfall = realdata("kfall"), realdata("sisfall")

        def type2_rate(path):  # KFall layout: the time column's step
            rows = np.loadtxt(path, delimiter=",", skiprows=1, ndmin=2)
            return round(1 / (rows[1, 0] - rows[0, 0]))

        def type1_rate(path):  # SisFall counts: 3000 rows at 200 Hz for this sample
            with open(path) as f:
                return {3000: 200, 1500: 100, 2400: 200, 1200: 100}[sum(1 for _ in f)]

        # label, arguments (DST: the destination), arguments of the re-import,
        # the rate of a written recording, recordings
        cases = [
            ("import", ["-m", "sigprep_dataset", "import", "kfall", kfall, "DST"],
             ["--rate", "50"], type2_rate, 6),
            ("sisfall", ["-m", "sigprep_dataset.sisfall_import",
                         os.path.join(sisfall, "SisFall_dataset"), "DST",
                         "--labels", os.path.join(sisfall, "SisFall_enhanced")],
             ["--rate", "100"], type1_rate, 2),
        ]
        for label, command, again, rate_of, recordings in cases:
            def run(dst, *extra, kill_at=None):
                args = [str(dst) if a == "DST" else a for a in command]
                strace = [] if kill_at is None else [
                    "strace", "-f", "-o", os.devnull, "-e", "trace=rename,renameat,renameat2",
                    "-e", f"inject=rename,renameat,renameat2:signal=SIGKILL:when={kill_at}"]
                return subprocess.run([*strace, sys.executable, *args, *extra, "--jobs", "1"],
                                      env=tool_environment(), capture_output=True, text=True,
                                      timeout=300)
            base = scratch / f"{label}0"
            done = run(base)
            self.assertEqual(done.returncode, 0, done.stderr)
            cut = 0
            for when in range(1, 40):
                dst = scratch / f"{label}{when}"
                shutil.copytree(base, dst)
                killed = run(dst, *again, kill_at=when).returncode != 0
                for folder, _, files in os.walk(dst):
                    for name in files:
                        if not name.endswith(".csv"):
                            continue
                        span = os.path.join(folder, name[:-4] + ".csi")
                        if os.path.exists(span):
                            comment, _ = read_spans(span)
                            rate = rate_of(os.path.join(folder, name))
                            self.assertIn(f"at {rate} Hz", comment, (label, when, name))
                self.assertEqual(os.path.exists(os.path.join(dst, ".sigprep-import-unfinished")),
                                 killed, (label, when))
                if not killed:
                    cut = when - 1
                    break
            # Every recording's renames were cut once (two or three a recording).
            self.assertGreaterEqual(cut, 2 * recordings, label)


class ChannelsImportTest(unittest.TestCase):
    """--channels: an accelerometer alone, or extra channels, written and
    read by FILE_TYPE 3 so that a build windows all of them; the default
    import stays FILE_TYPE 2."""

    # An accelerometer-only dataset of one's own: no gyroscope to import.
    DESCRIPTION = """name = "accel"
rate = 50
recordings = { pattern = '^(?P<subject>P\d+)/(?P<task>fall|walk)_(?P<trial>\d+)\.csv$', output = "{subject}/{task}_{trial}" }
format = { header = true }
streams = [{ time = "time", time_unit = "ms", channels = { acc = ["ax", "ay", "az"] } }]
units = { acc = "m/s2" }
labels = { falls = "^fall$", source = "seconds-file", file = "falls.csv", key = "{subject}/{task}_{trial}" }
"""

    def build(self, folder):
        """Builds set.lst of every recording in ``folder`` under the
        sigprep.cnf the import left there."""
        done = subprocess.run([binary(), "-r", ".", "*.csv", "set.lst"], cwd=folder,
                              capture_output=True, text=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def setUp(self):
        self.scratch = Scratch()
        self.addCleanup(self.scratch.remove)
        rng = np.random.default_rng(7)
        for subject in ("P01", "P02"):
            os.makedirs(self.scratch / f"src/{subject}", exist_ok=True)
            for task in ("fall", "walk"):
                t = np.arange(500) * 20.0  # ms, 50 Hz
                acc = np.tile([0, 0, 9.80665], (500, 1)) + rng.normal(0, 0.05, (500, 3))
                with open(self.scratch / f"src/{subject}/{task}_1.csv", "w") as f:
                    f.write("time,ax,ay,az\n")
                    for row in np.column_stack([t, acc]):
                        f.write(",".join(f"{v:.6f}" for v in row) + "\n")
        with open(self.scratch / "src/falls.csv", "w") as f:
            f.write("name,start,end\nP01/fall_1,2.0,3.0\nP02/fall_1,4.0,5.0\n")
        self.description = self.scratch / "accel.toml"
        with open(self.description, "w") as f:
            f.write(self.DESCRIPTION)

    def test_accelerometer_alone_gives_windows_of_three_channels(self):
        dst = self.scratch / "dst"
        os.makedirs(dst)
        with open(os.path.join(dst, "sigprep.cnf"), "w", newline="") as f:
            f.write("WINDOW_SIZE 20\r\nFILE_TYPE 2\r\n")
        # Without --channels a gyroscope is asked for, and the way on is told.
        done = run_import("--description", self.description, self.scratch / "src",
                          self.scratch / "six", "--jobs", "1")
        self.assertEqual(done.returncode, 1)
        self.assertIn("left out: no gyro channels in this dataset; import a placement or files "
                      "with a gyroscope, or the accelerometer alone (--channels acc)", done.stderr)

        done = run_import("--description", self.description, self.scratch / "src", dst,
                          "--channels", "acc", "--jobs", "1")
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(os.path.join(dst, "sigprep.cnf"), "rb") as f:
            self.assertEqual(f.read().decode(),
                             "WINDOW_SIZE 20\r\nFILE_TYPE 3\r\nCOLUMNS AccX,AccY,AccZ\n"
                             "ACC_UNIT g\nGYRO_UNIT deg/s\n")
        header, rows = read_recording(os.path.join(dst, "P01/fall_1.csv"))
        self.assertEqual(header, ["TimeStamp(s)", "FrameCounter", "AccX", "AccY", "AccZ"])
        # Row k (from 0, after the header) lies at k / 50 s: the span 2.0 to
        # 3.0 s is rows 100 to 150.
        comment, lines = read_spans(os.path.join(dst, "P01/fall_1.csi"))
        self.assertIn("counted from 0", comment)
        self.assertEqual(lines, [["1", "fall", "100", "150"]])
        self.build(dst)
        from sigprep_dataset import load, load_description
        X, y, index = load(os.path.join(dst, "set.lst"))
        self.assertEqual(load_description(os.path.join(dst, "set.lst"))["channels"], 3)
        first = next(r for r in index if r.path.endswith("P01/fall_1.csv"))
        windows = X[first.first_window:first.first_window + first.window_count]
        self.assertEqual(windows.shape, (481, 20, 3))
        np.testing.assert_array_equal(windows[0], rows[:20, 2:5].astype(np.float32))
        labels = y[first.first_window:first.first_window + first.window_count]
        # The window ending at the span's last row is an event, the next is not.
        self.assertEqual((labels[150 - 19], labels[151 - 19]), (1, 0))

        # A later import of other channels into this folder would be read
        # under these settings: refused, the folder left as it is.
        with open(self.description) as f:
            text = f.read()
        with open(self.description, "w") as f:
            f.write(text.replace('channels = { acc = ["ax", "ay", "az"] }',
                                 'channels = { acc = ["ax", "ay", "az"], gyro = ["ax", "ay", "az"] }')
                    .replace('units = { acc = "m/s2" }', 'units = { acc = "m/s2", gyro = "deg/s" }'))
        done = run_import("--description", self.description, self.scratch / "src", dst,
                          "--jobs", "1")
        self.assertEqual(done.returncode, 1)
        self.assertIn("holds recordings of an import read under FILE_TYPE 3; COLUMNS "
                      "AccX,AccY,AccZ, and --channels acc,gyro needs FILE_TYPE 2", done.stderr)
        with open(os.path.join(dst, "sigprep.cnf"), "rb") as f:
            self.assertIn(b"FILE_TYPE 3\r\nCOLUMNS AccX,AccY,AccZ\n", f.read())

    def test_misuse(self):
        for channels in ("gyro,acc", "acc,euler", "acc,acc", "acc,gyro,a,b,c,d"):
            with self.subTest(channels=channels):
                done = run_import("--description", self.description, self.scratch / "src",
                                  self.scratch / "d", "--channels", channels)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertIn("--channels", done.stderr)

    def test_kfall_orientation_beside_the_six(self):
        source = realdata("kfall")
        datasets = {}
        for name, channels in (("six", "acc,gyro"), ("nine", "acc,gyro,euler")):
            dst = self.scratch / name
            os.makedirs(dst)
            with open(os.path.join(dst, "sigprep.cnf"), "w") as f:
                f.write("WINDOW_SIZE 50\nWINDOW_SHIFT 25\n")
            done = run_import("kfall", source, dst, "--channels", channels, "--jobs", "2")
            self.assertEqual(done.returncode, 0, done.stderr)
            self.build(dst)
            from sigprep_dataset import load
            datasets[name] = load(os.path.join(dst, "set.lst"))[:3]
        with open(self.scratch / "nine/sigprep.cnf") as f:
            self.assertEqual(f.read().splitlines(), [
                "WINDOW_SIZE 50", "WINDOW_SHIFT 25", "FILE_TYPE 3",
                "COLUMNS AccX,AccY,AccZ,GyrX,GyrY,GyrZ,EulerX,EulerY,EulerZ",
                "ACC_UNIT g", "GYRO_UNIT deg/s"])
        # The same events at the same rows, counted from 0 in place of 1.
        _, six = read_spans(self.scratch / "six/SA06/S06T20R01.csi")
        _, nine = read_spans(self.scratch / "nine/SA06/S06T20R01.csi")
        self.assertEqual([[int(v) - 1 for v in line[2:]] for line in six],
                         [[int(v) for v in line[2:]] for line in nine])
        (X6, y6, i6), (X9, y9, i9) = datasets["six"], datasets["nine"]
        self.assertEqual(X9.shape, X6.shape[:2] + (9,))
        np.testing.assert_array_equal(X9[:, :, :6], X6)
        np.testing.assert_array_equal(y9, y6)
        self.assertGreater(int(y9.sum()), 0)
        # The orientation as the recording holds it, unscaled.
        rec = i9[0]
        _, rows = read_recording(os.path.join(self.scratch / "nine", rec.path)
                                 if not os.path.isabs(rec.path) else rec.path)
        np.testing.assert_array_equal(X9[rec.first_window, :, 6:],
                                      rows[:50, 8:11].astype(np.float32))

    def test_umafall_phone_without_a_gyroscope(self):
        dst = self.scratch / "phone"
        done = run_import("umafall", realdata("umafall"), dst, "--placement", "RIGHTPOCKET",
                          "--channels", "acc", "--rate", "50", "--jobs", "2")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.build(dst)
        from sigprep_dataset import load
        X, y, _ = load(os.path.join(dst, "set.lst"))[:3]
        self.assertEqual(X.shape[2], 3)
        mags = np.sqrt((X.astype(np.float64) ** 2).sum(axis=2))
        self.assertLess(abs(np.median(mags[mags.std(axis=1) < 0.02]) - 1), 0.05)


class MixedSplitTest(unittest.TestCase):
    """The five samples imported at 50 Hz into one folder, built as one
    dataset, and split by dataset."""

    @classmethod
    def setUpClass(cls):
        cls.scratch = Scratch()
        cls.root = cls.scratch / "mix"
        for name in DATASETS:
            done = run_import(name, realdata(name), os.path.join(cls.root, name),
                              "--rate", "50", "--classes", "shared", "--jobs", "2")
            if done.returncode != 0:
                raise AssertionError(done.stderr)
        build_dataset(cls.root, "-r", ".", "*.csv", "mix.lst",
                      config={"FILE_TYPE": 2, "WINDOW_SIZE": 50, "WINDOW_SHIFT": 25,
                              "YTRAIN_THRESHOLD": 20})

    @classmethod
    def tearDownClass(cls):
        cls.scratch.remove()

    def split(self, *args):
        done = subprocess.run([sys.executable, "-m", "sigprep_dataset", "split", "mix.lst",
                               "-o", "s.json", *args], cwd=self.root, env=tool_environment(),
                              capture_output=True, text=True, timeout=300)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(os.path.join(self.root, "s.json")) as f:
            return json.load(f)["parts"]

    def test_leave_one_dataset_out_with_a_subject_disjoint_validation(self):
        parts = self.split("--test-dataset", "weda-fall", "--val-fraction", "0.5", "--seed", "1")
        self.assertEqual(parts["test"]["subjects"], ["weda-fall:U01", "weda-fall:U21"])
        self.assertEqual(len(parts["test"]["recordings"]), 17)
        # Stratified: of the datasets left, only UMAFall has two subjects to share.
        self.assertEqual(len(parts["validation"]["subjects"]), 1)
        self.assertTrue(parts["validation"]["subjects"][0].startswith("umafall:"))
        self.assertEqual(set(parts["train"]["subjects"]) & set(parts["validation"]["subjects"]),
                         set())
        self.assertEqual({s.split(":")[0] for s in parts["train"]["subjects"]},
                         {"kfall", "sisfall", "mobifall", "umafall"})

    def test_fraction_stratified_by_dataset(self):
        for seed in range(4):
            parts = self.split("--test-fraction", "0.5", "--seed", str(seed))
            test = [s.split(":")[0] for s in parts["test"]["subjects"]]
            # One of the two subjects of each two-subject dataset; the others train.
            self.assertEqual(sorted(test), ["umafall", "weda-fall"], seed)
            self.assertEqual(len(parts["train"]["subjects"]), 5)

    def test_subject_pattern_names_the_subjects(self):
        parts = self.split("--subject-pattern", r"/mix/(?P<dataset>[a-z-]+)/(?P<subject>[^/]+)/",
                           "--test", "mobifall:sub2")
        self.assertEqual(parts["test"]["subjects"], ["mobifall:sub2"])
        self.assertIn("umafall:Subject_02", parts["train"]["subjects"])
        from sigprep_dataset import subject_pattern
        cases = [(r"(?P<subject>P\d+)_", "x/P07_walk.csv", "P07"),
                 (r"(?P<dataset>lab|home)/(P\d+)", "home/P07/a.csv", "home:P07"),
                 (r"/(P\d+)/", "lab/P07/a.csv", "P07"),
                 (r"(?P<subject>P\d+)_", "x/Q07_walk.csv", None)]
        for regex, path, subject in cases:
            self.assertEqual(subject_pattern(regex)(path), subject, (regex, path))
