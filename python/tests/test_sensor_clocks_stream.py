"""A source whose accelerometer and gyroscope have their own clocks, live as
offline: a recording imported at another rate, built, split, exported and
loaded normalised gives the windows and labels that its sensors' samples
give pushed apart through the stream made from the exported file, in batches
of random sizes interleaved as a device delivers them."""

import os
import random
import unittest

import numpy as np

import support
import sigprep_dataset as sd
from sigprep_dataset import importer, stream
import test_rate_stream as one_clock
from test_rate_stream import need_compiled, pieces, same_bits


def deliver(w, sensors, rng):
    """Pushes each sensor's (times, values) in batches of random sizes, the
    sensor whose next sample is oldest first (a device hands over whichever
    batch is ready), then ends the recording: (windows, labels)."""
    batches = {name: list(pieces(len(t), rng)) for name, (t, _) in sensors.items()}
    out_w, out_y = [], []
    while any(batches.values()):
        name = min((n for n in batches if batches[n]),
                   key=lambda n: sensors[n][0][batches[n][0][0]])
        a, b = batches[name].pop(0)
        t, x = sensors[name]
        windows, labels = w.push_sensor(name, x[a:b], t[a:b])
        out_w.append(windows)
        out_y.append(labels)
    windows, labels = w.end()
    return np.concatenate(out_w + [windows]), np.concatenate(out_y + [labels])


class TwoClockRoadTest(unittest.TestCase):
    road = one_clock.WholeRoadTest.road

    def check_road(self, dst, lst, prep, d, source, seed):
        """Every recording of both parts: stream windows == loader windows."""
        entries = {}
        for entry in importer.find_recordings(d, source):
            groups = dict(entry["groups"])
            groups.setdefault("task", "recording")
            groups.setdefault("trial", "1")
            entries[importer.fill(d["recordings"]["output"], groups) + ".csv"] = entry
        rng = random.Random(seed)
        checked = windows = 0
        for part in ("train", "test"):
            X, y, index = sd.load(lst, part=part, normalise=True)
            for rec in index:
                name = os.path.normpath(os.path.relpath(os.path.join(dst, rec.path), dst))
                streams = importer.read_streams(d, source, entries[name], None)
                self.assertEqual(sorted(k for s in streams for k in s["kinds"]), ["acc", "gyro"])
                self.assertEqual(len(streams), 2, "a clock per sensor")
                sensors = {k: (s["times"], s["kinds"][k]) for s in streams for k in s["kinds"]}
                rates = {k: s["info"]["rate"] for s in streams for k in s["kinds"]}
                w = stream.Windower.from_prep(prep, source_rate=rates)
                span = os.path.splitext(os.path.join(dst, rec.path))[0] + ".csi"
                if os.path.exists(span):
                    w.set_spans(span)
                got_x, got_y = deliver(w, sensors, rng)
                want_x = np.asarray(X[rec.first_window:rec.first_window + rec.window_count])
                want_y = y[rec.first_window:rec.first_window + rec.window_count]
                with self.subTest(recording=name, part=part):
                    self.assertEqual(got_x.shape, want_x.shape)
                    self.assertTrue(same_bits(got_x, want_x.astype(np.float32)))
                    self.assertEqual(got_y.tolist(), want_y.tolist())
                checked += 1
                windows += len(want_x)
        return checked, windows

    def test_generated_two_clock_recordings(self):
        """Own recordings from a phone: accelerometer about 90 Hz irregular,
        gyroscope 200 Hz, each file on its own nanosecond clock (the gyroscope
        starting later or earlier, ending first or last), imported at 50 Hz."""
        need_compiled()
        scratch = support.Scratch()
        self.addCleanup(scratch.remove)
        rng = np.random.default_rng(37)
        description = (
            'name = "phone"\nrate = 50\n[recordings]\n'
            'pattern = \'^(?P<subject>P\\d+)/(?P<task>\\w+)_(?P<stream>acc|gyro)_(?P<trial>\\d+)\\.csv$\'\n'
            'output = "{subject}/{task}_{trial}"\n[format]\ndelimiter = ","\nheader = true\n'
            '[units]\nacc = "m/s2"\ngyro = "rad/s"\n'
            '[[streams]]\nname = "acc"\ntime = "t"\ntime_unit = "ns"\n'
            '[streams.channels]\nacc = ["x", "y", "z"]\n'
            '[[streams]]\nname = "gyro"\ntime = "t"\ntime_unit = "ns"\n'
            '[streams.channels]\ngyro = ["x", "y", "z"]\n'
            '[labels]\nfalls = "^fall$"\nsource = "whole-trial"\n')
        with open(scratch / "phone.toml", "w") as f:
            f.write(description)
        boot = 81_234_567_890_123  # ns since the phone started
        for subject in ("P01", "P02", "P03"):
            os.makedirs(scratch / f"src/{subject}", exist_ok=True)
            for task, seconds, lead in (("walk", 14.0, 0.23), ("fall", 6.0, -0.41)):
                t_acc = boot + np.cumsum(rng.uniform(8e6, 14.5e6, int(seconds * 90))).astype(np.int64)
                t_gyro = (boot + int(lead * 1e9)
                          + np.arange(int((seconds - 0.3) * 200), dtype=np.int64) * 5_000_000)
                for name, t, values in (
                        ("acc", t_acc, np.tile([0, 0, 9.80665], (len(t_acc), 1))
                         + rng.normal(0, 3, (len(t_acc), 3))),
                        ("gyro", t_gyro, rng.normal(0, 1.5, (len(t_gyro), 3)))):
                    with open(scratch / f"src/{subject}/{task}_{name}_1.csv", "w") as f:
                        f.write("t,x,y,z\n")
                        for ti, row in zip(t, values):
                            f.write(f"{ti}," + ",".join(f"{v:.6f}" for v in row) + "\n")
        dst, lst, prep, content, report = self.road(
            scratch, None, scratch / "src", 50, ["phone:P02"],
            {"FILE_TYPE": 2, "WINDOW_SIZE": 25, "WINDOW_SHIFT": 4, "YTRAIN_THRESHOLD": 5},
            description=scratch / "phone.toml")
        self.assertEqual(content["rate_change"]["factors"], [2, 4])
        d = importer.load_description(path=str(scratch / "phone.toml"))
        checked, windows = self.check_road(dst, lst, prep, d, str(scratch / "src"), 3)
        self.assertEqual(checked, 6)
        self.assertGreater(windows, 200)

        # Rates per sensor and several in the file: six channels on one clock are refused.
        w = stream.Windower.from_prep(prep, source_rate={"acc": 90, "gyro": 200})
        with self.assertRaisesRegex(ValueError, "push each sensor's samples with push_sensor"):
            w.push(np.zeros((1, 6)))
        with self.assertRaisesRegex(ValueError, "'acc' or 'gyro', not 'mag'"):
            w.push_sensor("mag", np.zeros((1, 3)), [0.0])
        with self.assertRaisesRegex(ValueError, "shape \\(n, 3\\)"):
            w.push_sensor("acc", np.zeros((2, 6)), [0.0, 0.1])
        with self.assertRaisesRegex(ValueError, "one time per sample"):
            w.push_sensor("acc", np.zeros((2, 3)), [0.0])
        # The gyroscope silent: the accelerometer may run only so far ahead.
        t = np.arange(5000) / 90.0
        with self.assertRaisesRegex(ValueError, "ran ahead of the other by more than 4096"):
            w.push_sensor("acc", np.zeros((5000, 3)), t)
        w.reset()
        got, _ = w.push_sensor("acc", np.zeros((900, 3)), t[:900])
        self.assertEqual(len(got), 0)  # no gyroscope yet: no row
        got, _ = w.push_sensor("gyro", np.ones((2000, 3)), np.arange(2000) / 200.0)
        self.assertGreater(len(got), 0)

    def test_public_samples(self):
        """WEDA-FALL (a watch, bursts) and MobiFall (a phone, 90 and 200 Hz)."""
        need_compiled()
        for name in ("weda-fall", "mobifall"):
            source = support.realdata(name)
            with self.subTest(dataset=name):
                scratch = support.Scratch()
                self.addCleanup(scratch.remove)
                d = importer.load_description(name)
                dst, lst, prep, content, report = self.road(
                    scratch, name, source, 50, [],
                    {"FILE_TYPE": 2, "WINDOW_SIZE": 50, "WINDOW_SHIFT": 7, "YTRAIN_THRESHOLD": 20})
                checked, windows = self.check_road(dst, lst, prep, d, source, 5)
                self.assertGreater(checked, 0)
                self.assertGreater(windows, 0)


class PushSensorRefusesTest(unittest.TestCase):
    def test_wrong_sensor_shape_or_rates(self):
        need_compiled()
        scratch = support.Scratch()
        self.addCleanup(scratch.remove)
        with self.assertRaisesRegex(ValueError, "per sensor, acc and gyro, not mag"):
            stream.Windower.from_prep(scratch / "x.json", source_rate={"mag": 50})
        with self.assertRaisesRegex(ValueError, "above 0 Hz"):
            stream.Windower.from_prep(scratch / "x.json", source_rate={"acc": -1})


if __name__ == "__main__":
    unittest.main()
