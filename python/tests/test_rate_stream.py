"""The rate change, live as offline: the compiled resampler gives numpy's
rows bit for bit (generated clocks and the public samples' own streams, in
random chunkings), and a recording imported at another rate, built, split,
exported and loaded normalised gives the windows and labels that its source
samples give pushed through the stream made from the exported file."""

import json
import math
import os
import random
import subprocess
import sys
import unittest

import numpy as np

import support
import sigprep_dataset as sd
from sigprep_dataset import export as prep_export
from sigprep_dataset import importer, rate, stream

BUILT = os.environ.get("SIGPREP_STREAM_BUILT") == "1"


def need_compiled():
    if rate._compiled is None:
        if BUILT:
            raise AssertionError("the stream's extension was built but does not import")
        raise unittest.SkipTest("the stream's compiled part is not built")


def pieces(total, rng):
    """Random pieces of 0 to `total` items, in one of three styles."""
    style = rng.randrange(3)
    at = 0
    while at < total:
        n = (rng.randrange(4) if style == 0 else rng.randrange(200) if style == 1
             else 1 + rng.randrange(total))
        n = min(n, total - at)
        yield at, at + n
        at += n


def resampled(make, t, x, rng):
    r = make()
    out_t, out_x = [], []
    for a, b in pieces(len(t), rng):
        rt, rx = r.push(t[a:b], x[a:b])
        out_t.append(rt)
        out_x.append(rx)
    rt, rx = r.flush()
    out_t.append(rt)
    out_x.append(rx)
    return np.concatenate(out_t), np.concatenate(out_x).reshape(-1, x.shape[1]), r.dropped


def same_bits(a, b):
    a, b = np.asarray(a), np.asarray(b)
    return a.shape == b.shape and a.dtype == b.dtype and a.tobytes() == b.tobytes()


def generated_streams():
    """(name, times, values, output rate, source rate, start)."""
    rng = np.random.default_rng(36)
    out = []
    t = np.arange(4000) / 200.0
    out.append(("200 to 50 Hz", t, rng.normal(size=(4000, 6)), 50, 200.0, None))
    out.append(("100 to 50 Hz, 3 channels", t[:2000] * 2, rng.normal(size=(2000, 3)), 50, 100.0,
                None))
    jitter = np.cumsum(rng.uniform(0.004, 0.016, 3000)) + 1234.5
    out.append(("irregular 100 Hz to 30 Hz", jitter, rng.normal(size=(3000, 6)), 30, 100.0, None))
    bursts = np.repeat(np.arange(300) * 0.1, 5) + np.tile(np.arange(5) * 0.002, 300)
    bursts[17] = bursts[16]  # a duplicate
    bursts[40] = bursts[38] - 0.001  # a step back
    bursts[55] = np.nan
    out.append(("bursts, duplicates, steps back, 50 Hz", bursts, rng.normal(size=(1500, 6)), 50,
                49.4, None))
    out.append(("bursts decimated by 2", bursts, rng.normal(size=(1500, 6)), 25, 49.4, None))
    out.append(("one sample", np.array([3.0]), rng.normal(size=(1, 6)), 50, 200.0, None))
    out.append(("source at the output rate", t[:500], rng.normal(size=(500, 6)), 200, 200.0,
                None))
    out.append(("up from 100 to 300 Hz", t[:600] * 2, rng.normal(size=(600, 6)), 300, 100.0,
                None))
    out.append(("start before the first sample", jitter[:400], rng.normal(size=(400, 3)), 50,
                100.0, 1234.4))
    big = rng.normal(size=(1000, 6)) * 1e6
    big[5] = [np.inf, -np.inf, np.nan, 0.0, -0.0, 1e-310]
    out.append(("values of every kind", t[:1000], big, 50, 200.0, None))
    return out


class CompiledIsNumpyTest(unittest.TestCase):
    """One implementation: rate.Resampler is the compiled one, and the numpy
    fallback gives its very bits."""

    @classmethod
    def setUpClass(cls):
        need_compiled()

    def check(self, name, t, x, out_rate, source_rate, start, seed):
        rng = random.Random(seed)
        compiled = lambda: rate.CompiledResampler(out_rate, x.shape[1], source_rate, start)
        numpy = lambda: rate.NumpyResampler(out_rate, x.shape[1], source_rate, start)
        want_t, want_x, want_dropped = resampled(numpy, t, x, random.Random(seed))
        self.assertGreater(len(want_t), 0, name)
        for attempt in range(3):
            got_t, got_x, dropped = resampled(compiled, t, x, rng)
            with self.subTest(stream=name, attempt=attempt):
                self.assertTrue(same_bits(got_x, want_x), f"{name}: rows differ")
                self.assertTrue(same_bits(got_t, want_t), f"{name}: row times differ")
                self.assertEqual(dropped, want_dropped)

    def test_generated_streams(self):
        for seed, (name, t, x, out_rate, source_rate, start) in enumerate(generated_streams()):
            self.check(name, t, x, out_rate, source_rate, start, seed)
        self.assertIs(rate.Resampler, rate.CompiledResampler)

    def test_same_filter_and_factor(self):
        for source_rate, out_rate in [(200, 50), (100, 50), (49.4, 25), (1000, 7), (50, 50),
                                      (200.004, 50), (200.26, 50), (50.2, 50)]:
            c = rate.CompiledResampler(out_rate, 6, source_rate)
            n = rate.NumpyResampler(out_rate, 6, source_rate)
            self.assertEqual((c.factor, c.half), (n.factor, n.half))
            if n.taps is None:
                self.assertIsNone(c.taps)
            else:
                self.assertTrue(same_bits(c.taps, n.taps))
        with self.assertRaisesRegex(ValueError, "times the output rate"):
            rate.CompiledResampler(1, 6, 1e9)

    def test_the_public_samples_own_streams(self):
        """Every stream of the five samples as the import reads it (converted,
        clocks recovered), at 50 and 25 Hz."""
        done = 0
        for name in ("kfall", "sisfall", "weda-fall", "mobifall", "umafall"):
            source = support.realdata(name)
            d = importer.load_description(name)
            placement = "WAIST" if name == "umafall" else None
            for n, entry in enumerate(importer.find_recordings(d, source)):
                try:
                    streams = importer.read_streams(d, source, entry, placement)
                except importer.ImportError_:
                    continue
                for s in streams:
                    x = np.column_stack(list(s["kinds"].values()))
                    for out_rate in (50, 25):
                        self.check(f"{name} {entry['files']} at {out_rate} Hz", s["times"], x,
                                   out_rate, s["info"].get("rate"), None, n)
                        done += 1
        self.assertGreater(done, 20)


def stream_source(w, times, values, rng, with_times):
    out_w, out_y = [], []
    for a, b in pieces(len(values), rng):
        windows, labels = w.push(values[a:b], times[a:b] if with_times else None)
        out_w.append(windows)
        out_y.append(labels)
    windows, labels = w.end()
    out_w.append(windows)
    out_y.append(labels)
    return np.concatenate(out_w), np.concatenate(out_y)


class WholeRoadTest(unittest.TestCase):
    """Import at another rate, build, split, export, load normalised; the
    same source samples through Windower.from_prep."""

    def road(self, scratch, dataset, source, rate_hz, test_subjects, config, description=None):
        dst = scratch / "imported"
        args = [dataset, source, dst, "--rate", str(rate_hz), "--jobs", "1"]
        if description:
            args = ["--description", description, source, dst, "--rate", str(rate_hz), "--jobs", "1"]
        done = subprocess.run([sys.executable, "-m", "sigprep_dataset", "import", *map(str, args)],
                              env=support.tool_environment(), capture_output=True, text=True,
                              timeout=600)
        self.assertIn(done.returncode, (0, 1), done.stderr)
        support.build_dataset(dst, "-r", ".", "*.csv", "set.lst", config=config)
        lst = os.path.join(dst, "set.lst")
        index = sd.load(lst)[2]
        sd.write_split(lst, sd.split_by_subject(index, test=test_subjects))
        prep, content = prep_export.export(lst, out=os.path.join(dst, "model.prep.json"))
        with open(os.path.join(dst, "import-report.json")) as f:
            report = json.load(f)
        return dst, lst, prep, content, report

    def check_road(self, dst, lst, prep, report, d, source, placement, with_times, seed):
        """Every recording of both parts: stream windows == loader windows."""
        entries = {}
        for entry in importer.find_recordings(d, source):
            groups = dict(entry["groups"])
            groups.setdefault("task", "recording")
            groups.setdefault("trial", "1")
            entries[importer.fill(d["recordings"]["output"], groups) + ".csv"] = entry
        by_recording = {r["recording"]: r for r in report["recordings"]}
        rng = random.Random(seed)
        checked = 0
        for part in ("train", "test"):
            X, y, index = sd.load(lst, part=part, normalise=True)
            for rec in index:
                name = os.path.normpath(os.path.relpath(os.path.join(dst, rec.path), dst))
                streams = importer.read_streams(d, source, entries[name], placement)
                self.assertEqual(len(streams), 1, "one clock for all six channels")
                s = streams[0]
                values = np.column_stack([s["kinds"]["acc"], s["kinds"]["gyro"]])
                source_rate = by_recording[name]["streams"][0]["rate"]
                w = stream.Windower.from_prep(prep, source_rate=source_rate)
                span = os.path.splitext(os.path.join(dst, rec.path))[0] + ".csi"
                if os.path.exists(span):
                    w.set_spans(span)
                got_x, got_y = stream_source(w, s["times"], values, rng, with_times)
                want_x = np.asarray(X[rec.first_window:rec.first_window + rec.window_count])
                want_y = y[rec.first_window:rec.first_window + rec.window_count]
                with self.subTest(recording=name, part=part):
                    self.assertEqual(got_x.shape, want_x.shape)
                    self.assertTrue(same_bits(got_x, want_x.astype(np.float32)))
                    self.assertEqual(got_y.tolist(), want_y.tolist())
                checked += 1
        return checked

    def test_generated_irregular_recordings(self):
        """Own recordings, about 100 Hz on an irregular millisecond clock, in
        m/s^2 and rad/s, imported at 40 Hz: pushed with their times."""
        need_compiled()
        scratch = support.Scratch()
        self.addCleanup(scratch.remove)
        rng = np.random.default_rng(7)
        description = (
            'name = "mine"\nrate = 40\n[recordings]\npattern = "(?P<subject>P\\\\d+)/(?P<task>\\\\w+)_(?P<trial>\\\\d+)\\\\.csv"\n'
            'output = "{subject}/{task}_{trial}"\n[format]\ndelimiter = ","\nheader = true\n'
            '[units]\nacc = "m/s2"\ngyro = "rad/s"\n[[streams]]\ntime = "time"\ntime_unit = "ms"\n'
            '[streams.channels]\nacc = ["ax", "ay", "az"]\ngyro = ["gx", "gy", "gz"]\n')
        with open(scratch / "mine.toml", "w") as f:
            f.write(description)
        for subject in ("P01", "P02", "P03"):
            for task, rows in (("walk", 900), ("sit", 70)):
                os.makedirs(scratch / f"src/{subject}", exist_ok=True)
                t = np.cumsum(rng.uniform(6, 14, rows))
                acc = np.tile([0, 0, 9.80665], (rows, 1)) + rng.normal(0, 2, (rows, 3))
                gyro = rng.normal(0, 1, (rows, 3))
                with open(scratch / f"src/{subject}/{task}_1.csv", "w") as f:
                    f.write("time,ax,ay,az,gx,gy,gz\n")
                    for row in np.column_stack([t, acc, gyro]):
                        f.write(",".join(f"{v:.6f}" for v in row) + "\n")
        dst, lst, prep, content, report = self.road(
            scratch, None, scratch / "src", 40, ["mine:P02"],
            {"FILE_TYPE": 2, "WINDOW_SIZE": 20, "WINDOW_SHIFT": 3, "YTRAIN_THRESHOLD": 5},
            description=scratch / "mine.toml")
        change = content["rate_change"]
        self.assertEqual(content["sample_rate_hz"], 40.0)
        self.assertEqual(change["rate_hz"], 40.0)
        self.assertEqual(change["source_rates_hz"],
                         sorted({s["rate"] for r in report["recordings"] for s in r["streams"]}))
        self.assertGreater(len(change["source_rates_hz"]), 1)
        with self.assertRaisesRegex(ValueError, "give it when the stream is made"):
            stream.Windower.from_prep(prep)  # several source rates: which one is the device's?
        d = importer.load_description(path=str(scratch / "mine.toml"))
        checked = self.check_road(dst, lst, prep, report, d, str(scratch / "src"), None, True, 11)
        self.assertEqual(checked, 6)

    def test_public_samples(self):
        """SisFall 200 -> 50 Hz and KFall 100 -> 50 Hz, samples k / rate."""
        need_compiled()
        for name, subjects in (("sisfall", None), ("kfall", None)):
            source = support.realdata(name)
            with self.subTest(dataset=name):
                scratch = support.Scratch()
                self.addCleanup(scratch.remove)
                d = importer.load_description(name)
                # The samples hold one subject each: every recording in training.
                dst, lst, prep, content, report = self.road(
                    scratch, name, source, 50, [],
                    {"FILE_TYPE": 2, "WINDOW_SIZE": 50, "WINDOW_SHIFT": 7, "YTRAIN_THRESHOLD": 20})
                self.assertEqual(content["rate_change"]["factors"],
                                 [4] if name == "sisfall" else [2])
                w = stream.Windower.from_prep(prep)  # one source rate: taken by default
                self.assertEqual(w.source_rate, 200.0 if name == "sisfall" else 100.0)
                checked = self.check_road(dst, lst, prep, report, d, source, None, False, 5)
                self.assertGreater(checked, 0)


class ExportWithoutRateChangeTest(unittest.TestCase):
    def test_a_dataset_kept_at_its_rate_records_none(self):
        need_compiled()
        scratch = support.Scratch()
        self.addCleanup(scratch.remove)
        source = support.realdata("kfall")
        done = subprocess.run([sys.executable, "-m", "sigprep_dataset", "import", "kfall",
                               source, str(scratch / "k"), "--jobs", "1"],
                              env=support.tool_environment(), capture_output=True, text=True,
                              timeout=600)
        self.assertIn(done.returncode, (0, 1), done.stderr)
        support.build_dataset(scratch / "k", "-r", ".", "*.csv", "set.lst",
                              config={"FILE_TYPE": 2, "WINDOW_SIZE": 50, "WINDOW_SHIFT": 25,
                                      "YTRAIN_THRESHOLD": 20})
        lst = scratch / "k/set.lst"
        sd.write_split(lst, sd.split_by_subject(sd.load(lst)[2], test=[]))
        _, content = prep_export.export(lst, out=scratch / "m.prep.json")
        self.assertEqual((content["sample_rate_hz"], content["rate_change"]), (100.0, None))
        with self.assertRaisesRegex(ValueError, "imported at 100 Hz"):
            prep_export.export(lst, out=scratch / "x.prep.json", sample_rate=50)
        w = stream.Windower.from_prep(scratch / "m.prep.json", source_rate=100)
        self.assertIsNone(w.source_rate)
        with self.assertRaisesRegex(ValueError, "no rate change to apply"):
            stream.Windower.from_prep(scratch / "m.prep.json", source_rate=200)


if __name__ == "__main__":
    unittest.main()
