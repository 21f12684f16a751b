"""Event-level evaluation: alarms merged per recording, falls detected and
their detection time, false alarms per ADL recording and hour, per subject,
dataset and class; on synthetic recordings whose figures are counted by hand,
and on datasets the binary builds."""

import json
import subprocess
import sys
import unittest

import numpy as np

import support
import sigprep_dataset as sd
from sigprep_dataset import evaluate as ev
from test_splits import CONFIG, build_subjects

# Window 4 rows, shift 2, 10 Hz: window j of a recording decides at its last
# row, 2j + 3, that is at 0.2 j + 0.3 s. Threshold rule with YTRAIN_THRESHOLD
# 2: the first fall window j ends on the event's second row or one row later
# (the shift is 2), so the event begins at row 2j + 1 at the earliest; the
# last one ends on the impact, row 2j + 3 (or one row before it).
RATE, WS, SHIFT = 10.0, 4, 2


def recording(path, windows, falls=(), alarms=(), subject="kfall:S01", dataset="kfall",
              task=None, label=1):
    y = np.zeros(windows, dtype=np.int64)
    y[list(falls)] = label
    flags = np.zeros(windows, dtype=bool)
    flags[list(alarms)] = True
    return ({"path": path, "count": windows, "shift": SHIFT, "window_size": WS, "rate": RATE,
             "rule": "threshold", "threshold": 2, "subject": subject, "dataset": dataset,
             "task": task}, y, flags)


def run(recs, settings, fall_ids=(1,), classes=None, class_labels=False):
    first = 0
    ys, flags = [], []
    for rec, y, f in recs:
        rec["first"] = first
        first += rec["count"]
        ys.append(y)
        flags.append(f)
    return ev.evaluate_recordings([r for r, _, _ in recs], np.concatenate(ys),
                                  np.concatenate(flags), list(fall_ids),
                                  classes or dict(sd.EVENT_CLASSES), settings, class_labels)


class HandCountedTest(unittest.TestCase):
    """Six recordings; every figure below is counted by hand from the
    windows' times (0.2 j + 0.3 s) with refractory 1 s and detection up to
    1 s after the impact."""

    SETTINGS = ev.Settings(threshold=0.5, refractory=1.0, min_run=1, after=1.0)
    RECORDINGS = [
        # falls 3-5: onset 0.7 s, impact 1.3 s; alarm at 1.7 s: late by 0.4 s
        lambda: recording("late", 12, range(3, 6), [7], task="T20"),
        # falls 6-8: onset 1.3, impact 1.9; alarms 0.3 (before the fall:
        # outside it) and 1.7 (1.4 s later, so not merged): detected at -0.2
        lambda: recording("early", 12, range(6, 9), [0, 7], task="T21"),
        # falls 2-4: onset 0.5, impact 1.1; alarm at 2.7 > 1.1 + 1: missed
        lambda: recording("missed", 20, range(2, 5), [12], subject="kfall:S02", task="T20"),
        # ADL, 2.2 s: alarms at 0.7, 1.3 (0.6 s later: merged), 1.9 (1.2 s
        # after the last alarm that fired): two false alarms
        lambda: recording("adl-three", 10, (), [2, 5, 8], task="T04"),
        lambda: recording("adl-none", 10, (), [], subject="kfall:S02", task="T04"),
        # ADL of another dataset: one run of six windows is one alarm
        lambda: recording("adl-run", 10, (), range(1, 7), subject="sisfall:SA01",
                          dataset="sisfall", task="D07"),
    ]

    def setUp(self):
        self.outcomes, self.figures = run([make() for make in self.RECORDINGS], self.SETTINGS)

    def test_each_recording(self):
        by_path = {o["path"]: o for o in self.outcomes}
        expected = {  # kind, alarms, detected, detection time, outside
            "late": ("fall", [1.7], True, 0.4, 0),
            "early": ("fall", [0.3, 1.7], True, -0.2, 1),
            "missed": ("fall", [2.7], False, None, 1),
            "adl-three": ("adl", [0.7, 1.9], None, None, None),
            "adl-none": ("adl", [], None, None, None),
            "adl-run": ("adl", [0.5], None, None, None),
        }
        for path, (kind, alarms, detected, delay, outside) in expected.items():
            with self.subTest(path):
                o = by_path[path]
                self.assertEqual(o["kind"], kind)
                np.testing.assert_allclose(o["alarms_s"], alarms)
                self.assertAlmostEqual(o["seconds"], (o["windows"] - 1) * 0.2 + 0.4)
                if kind == "fall":
                    self.assertEqual(o["detected"], detected)
                    self.assertEqual(o["alarms_outside_fall"], outside)
                    if delay is None:
                        self.assertIsNone(o["detection_time_s"])
                    else:
                        self.assertAlmostEqual(o["detection_time_s"], delay)
        self.assertAlmostEqual(by_path["late"]["onset_s"], 0.7)
        self.assertAlmostEqual(by_path["late"]["impact_s"], 1.3)

    def test_figures_of_all_and_of_each_dataset_and_subject(self):
        hour = 3600.0
        cases = {  # falls, detected, ADL, ADL with alarm, false alarms, ADL seconds, outside
            ("all", None): (3, 2, 3, 2, 3, 6.6, 2),
            ("per_dataset", "kfall"): (3, 2, 2, 1, 2, 4.4, 2),
            ("per_dataset", "sisfall"): (0, 0, 1, 1, 1, 2.2, 0),
            ("per_subject", "kfall:S01"): (2, 2, 1, 1, 2, 2.2, 1),
            ("per_subject", "kfall:S02"): (1, 0, 1, 0, 0, 2.2, 1),
            ("per_subject", "sisfall:SA01"): (0, 0, 1, 1, 1, 2.2, 0),
        }
        self.assertEqual(set(self.figures["per_dataset"]), {"kfall", "sisfall"})
        self.assertEqual(set(self.figures["per_subject"]),
                         {"kfall:S01", "kfall:S02", "sisfall:SA01"})
        for (scope, key), (falls, found, adl, with_alarm, alarms, seconds, outside) in \
                cases.items():
            with self.subTest(scope=scope, key=key):
                f = self.figures[scope] if key is None else self.figures[scope][key]
                self.assertEqual((f["falls"], f["falls_detected"], f["adl_recordings"],
                                  f["adl_recordings_with_alarm"], f["false_alarms"],
                                  f["alarms_outside_fall"]),
                                 (falls, found, adl, with_alarm, alarms, outside))
                self.assertAlmostEqual(f["adl_hours"] * hour, seconds)
                self.assertAlmostEqual(f["false_alarms_per_hour"], alarms / seconds * hour)
                self.assertAlmostEqual(f["false_alarms_per_adl_recording"], alarms / adl)
                if falls:
                    self.assertAlmostEqual(f["sensitivity"], found / falls)
                else:
                    self.assertIsNone(f["sensitivity"])
        times = self.figures["all"]["detection_time_s"]
        self.assertAlmostEqual(times["median"], 0.1)          # of -0.2 and 0.4
        self.assertAlmostEqual(times["p90"], -0.2 + 0.9 * 0.6)  # linear between them
        self.assertEqual(self.figures["per_subject"]["kfall:S02"]["detection_time_s"],
                         {"median": None, "p90": None})

    def test_an_alarm_at_the_earliest_onset_detects(self):
        # falls 6-8: the event begins at row 13 at the earliest (1.3 s);
        # window 5 decides at 1.3 s, window 4 at 1.1 s, window 3 at 0.9 s
        # an alarm fired before it whose run is still on at 1.3 s detects it
        # too, at the time it fired
        for alarms, delay in (([5], 1.3 - 1.9), ([4], None), ([3, 4, 5, 6], 0.9 - 1.9),
                              ([2, 3, 4], None)):
            with self.subTest(alarms=alarms):
                outcomes, _ = run([recording("r", 12, range(6, 9), alarms)], self.SETTINGS)
                self.assertEqual(outcomes[0]["detected"], delay is not None)
                self.assertEqual(outcomes[0]["alarms_outside_fall"], 0 if delay else 1)
                if delay is not None:
                    self.assertAlmostEqual(outcomes[0]["detection_time_s"], delay)

    def test_per_class(self):
        a = self.figures["all"]
        self.assertEqual({k: (c["falls"], c["detected"]) for k, c in a["per_fall_class"].items()},
                         {"T20": (2, 1), "T21": (1, 1)})
        self.assertEqual({k: (c["recordings"], c["with_alarm"], c["false_alarms"])
                          for k, c in a["per_adl_class"].items()},
                         {"T04": (2, 1, 2), "D07": (1, 1, 1)})


class AlarmTimesTest(unittest.TestCase):
    def test_runs_and_refractory(self):
        flags = [0, 1, 1, 0, 1, 1, 1, 0, 0, 0]  # runs at windows 1-2 and 4-6
        cases = [  # min_run, refractory, rate, alarm times
            (1, 0.0, 10.0, [0.5, 1.1]),
            (2, 0.0, 10.0, [0.7, 1.3]),   # each run fires at its second window
            (3, 0.0, 10.0, [1.5]),        # only the run of three
            (4, 0.0, 10.0, []),
            (1, 1.0, 10.0, [0.5]),        # 0.6 s apart: merged
            # at 4 Hz the runs fire at 1.25 and 2.75 s: 1.5 s apart, as long
            # as the refractory time, so both fire
            (1, 1.5, 4.0, [1.25, 2.75]),
            (1, 1.75, 4.0, [1.25]),
        ]
        for min_run, refractory, rate, expected in cases:
            with self.subTest(min_run=min_run, refractory=refractory, rate=rate):
                settings = ev.Settings(refractory=refractory, min_run=min_run)
                np.testing.assert_allclose(ev.alarm_times(flags, SHIFT, WS, rate, settings),
                                           expected)

    def test_an_alarm_lasts_as_long_as_its_run(self):
        flags = [0, 1, 1, 0, 1, 1, 1, 0, 1, 1]
        cases = [  # min_run, refractory, (fire, run end) pairs
            (2, 0.0, [(0.7, 0.7), (1.3, 1.5), (2.1, 2.1)]),
            (1, 0.0, [(0.5, 0.7), (1.1, 1.5), (1.9, 2.1)]),
            (1, 1.0, [(0.5, 0.7), (1.9, 2.1)]),  # the run at 1.1 is merged, not extended
        ]
        for min_run, refractory, expected in cases:
            with self.subTest(min_run=min_run, refractory=refractory):
                got = ev.alarm_times(flags, SHIFT, WS, RATE,
                                     ev.Settings(refractory=refractory, min_run=min_run),
                                     runs=True)
                np.testing.assert_allclose(got, expected)

    def test_a_merged_alarm_does_not_restart_the_refractory_time(self):
        # fires 0.3; 0.9 merged; 1.5 is 1.2 s after the alarm that fired
        flags = [1, 0, 0, 1, 0, 0, 1]
        np.testing.assert_allclose(
            ev.alarm_times(flags, SHIFT, WS, RATE, ev.Settings(refractory=1.0)), [0.3, 1.5])

    def test_bad_settings(self):
        for kwargs in ({"min_run": 0}, {"min_run": 1.5}, {"refractory": -1}, {"after": -0.1}):
            with self.subTest(**kwargs), self.assertRaises(ValueError):
                ev.Settings(**kwargs)


class PredictionsTest(unittest.TestCase):
    def test_forms_of_scores(self):
        logits = np.log(np.array([[0.7, 0.2, 0.1], [0.2, 0.3, 0.5], [0.1, 0.6, 0.3]]))
        cases = [  # scores, fall ids, class labels, predicted, alarm
            (np.array([0.1, 0.5, 0.9]), [1], False, [0, 1, 1], [0, 1, 1]),
            (np.array([0, 1, 0], dtype=np.int32), [1], False, [0, 1, 0], [0, 1, 0]),
            (np.array([True, False, True]), [1], False, [1, 0, 1], [1, 0, 1]),
            (np.array([0.1, 0.5, 0.9]), [2], True, [-1, -1, -1], [0, 1, 1]),
            (np.array([0, 2, 1]), [2], True, [0, 2, 1], [0, 1, 0]),
            # probabilities: fall score = summed fall columns
            (np.exp(logits), [2], True, [0, 2, 1], [0, 1, 0]),
            (np.exp(logits), [1, 2], True, [0, 2, 1], [0, 1, 1]),
            (logits, [1, 2], True, [0, 2, 1], [0, 1, 1]),  # logits: softmax first
            (logits * 3, [2], True, [0, 2, 1], [0, 1, 0]),
        ]
        for scores, falls, class_labels, predicted, alarm in cases:
            with self.subTest(scores=scores.tolist(), falls=falls):
                got_predicted, got_alarm = ev.predictions(scores, falls, 0.5, class_labels)
                self.assertEqual(got_predicted.tolist(), predicted)
                self.assertEqual(got_alarm.astype(int).tolist(), alarm)

    def test_the_threshold_moves_the_predicted_class(self):
        p = np.array([[0.6, 0.4], [0.2, 0.8]])
        for threshold, predicted in ((0.3, [1, 1]), (0.5, [0, 1]), (0.9, [0, 0])):
            with self.subTest(threshold=threshold):
                got, alarm = ev.predictions(p, [1], threshold)
                self.assertEqual(got.tolist(), predicted)
                self.assertEqual(alarm.astype(int).tolist(), predicted)
        # several classes: an alarm is the likeliest fall class, a window
        # below the threshold the likeliest other one
        p = np.array([[0.5, 0.1, 0.25, 0.15], [0.1, 0.5, 0.15, 0.25]])
        got, alarm = ev.predictions(p, [2, 3], 0.35)
        self.assertEqual((got.tolist(), alarm.tolist()), ([2, 3], [True, True]))
        got, alarm = ev.predictions(p, [2, 3], 0.45)
        self.assertEqual((got.tolist(), alarm.tolist()), ([0, 1], [False, False]))

    def test_bad_scores(self):
        with self.assertRaisesRegex(ValueError, "one column per class id"):
            ev.predictions(np.zeros((3, 2)), [2])
        with self.assertRaisesRegex(ValueError, "one score or label per window"):
            ev.predictions(np.zeros((3, 2, 2)), [1])

    def test_fall_classes(self):
        classes = {0: "no event", 1: "T04", 2: "T20", 3: "T34", 4: "T35", 5: "F03", 6: "D07",
                   7: "FALL", 8: "ALERT", 9: "fall_backward"}
        self.assertEqual(ev.fall_ids_of(classes, True), [2, 3, 5, 7, 9])
        self.assertEqual(ev.fall_ids_of(classes, True, ["T04", "ALERT"]), [1, 8])
        self.assertEqual(ev.fall_ids_of(sd.EVENT_CLASSES, False), [1])
        with self.assertRaisesRegex(ValueError, "'T99' is no class"):
            ev.fall_ids_of(classes, True, ["T99"])
        with self.assertRaisesRegex(ValueError, "--fall-classes"):
            ev.fall_ids_of({0: "no event", 1: "walk", 2: "sit"}, True)


class WindowFiguresTest(unittest.TestCase):
    def test_confusion_matrix_and_scores(self):
        truth = [0, 0, 0, 1, 1, 2]
        predicted = [0, 1, 0, 1, 0, 2]
        w = ev.window_figures(truth, predicted, {0: "no event", 1: "T20", 2: "T21"})
        self.assertEqual(w["names"], ["no event", "T20", "T21"])
        self.assertEqual(w["matrix"], [[2, 1, 0], [1, 1, 0], [0, 0, 1]])
        c = w["per_class"]
        self.assertEqual((c["0"]["precision"], c["0"]["recall"], c["0"]["windows"]),
                         (2 / 3, 2 / 3, 3))
        self.assertEqual((c["1"]["precision"], c["1"]["recall"], c["1"]["f1"]), (0.5, 0.5, 0.5))
        self.assertEqual(c["2"]["f1"], 1.0)
        # a predicted id the dataset does not name is shown, named "?"
        w = ev.window_figures([0, 1], [3, 1], dict(sd.EVENT_CLASSES))
        self.assertEqual((w["ids"], w["names"][2]), ([0, 1, 3], "?"))
        self.assertEqual(w["per_class"]["3"]["precision"], 0.0)
        self.assertIsNone(w["per_class"]["3"]["recall"])
        # a class never predicted: no precision, but an F1 of 0 (it misses
        # its window); a class neither true nor predicted: no F1
        self.assertEqual((w["per_class"]["0"]["precision"], w["per_class"]["0"]["f1"]),
                         (None, 0.0))
        w = ev.window_figures([0, 0], [0, 0], {0: "no event", 1: "event"})
        self.assertIsNone(w["per_class"]["1"]["f1"])


class ImpactByRuleTest(unittest.TestCase):
    """The event's first and last rows recovered from the labels are the
    span's under every label rule (shift 1), on builds of the binary."""

    def test_impact_is_the_span_end(self):
        scratch = support.Scratch()
        self.addCleanup(scratch.remove)
        rows = support.type2_rows(40, 0)
        support.write_type2(scratch / "SA06/S06T20R01.csv", rows, (12, 20), noise_lines=False)
        with open(scratch / "set.lst", "w") as f:
            f.write("SA06/S06T20R01.csv\n")
        for rule in ("threshold", "last", "any", "majority"):
            with self.subTest(rule=rule):
                config = dict(CONFIG, WINDOW_SHIFT=1, LABEL_RULE=rule)
                support.build_dataset(scratch.path, "-l", "set.lst", config=config)
                y = sd.load(scratch / "set.lst")[1]
                report = ev.evaluate(scratch / "set.lst", np.asarray(y, dtype=np.int32))
                o = report["recordings"][0]
                # row 1 is at 0 s, 100 Hz (KFall)
                self.assertAlmostEqual(o["impact_s"] * 100 + 1, 20)
                self.assertAlmostEqual(o["onset_s"] * 100 + 1, 12)
                self.assertEqual(report["sample_rate_from"], "KFall recordings")
                self.assertTrue(o["detected"])


class CommandTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = support.Scratch()
        build_subjects(cls.scratch)
        cls.base = cls.scratch / "set.lst"
        cls.X, cls.y, cls.index = sd.load(cls.base)
        cls.split = sd.split_by_subject(cls.index, test=["S06", "SA06"])
        sd.write_split(cls.base, cls.split)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.remove()

    def evaluate(self, *args):
        return subprocess.run([sys.executable, "-m", "sigprep_dataset", "evaluate", *args],
                              cwd=self.scratch.path, env=support.tool_environment(),
                              capture_output=True, text=True, timeout=120)

    def test_test_part_with_the_truth_as_scores(self):
        test = self.split.windows["test"]
        truth = np.asarray(self.y[test], dtype=np.float32)
        np.save(self.scratch / "preds.npy", truth)
        done = self.evaluate("set.lst", "--part", "test", "--scores", "preds.npy",
                             "--rate", "100", "-o", "report.json")
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(self.scratch / "report.json") as f:
            report = json.load(f)
        # kfall:S06 (a fall, an ADL) and sisfall:SA06 (a fall, an ADL)
        a = report["all"]
        self.assertEqual((a["falls"], a["falls_detected"], a["adl_recordings"],
                          a["false_alarms"]), (2, 2, 2, 0))
        self.assertEqual(set(report["per_subject"]), {"kfall:S06", "sisfall:SA06"})
        self.assertEqual(report["windows"], len(test))
        counts = sd.class_counts(self.y, test)
        self.assertEqual(report["window"]["matrix"], [[counts[0], 0], [0, counts[1]]])
        # the first labelled window alarms: before the impact
        self.assertLess(a["detection_time_s"]["p90"], 0)
        self.assertIn("0 no event", done.stdout)
        self.assertIn("falls detected per class: F01 1/1, T20 1/1", done.stdout)
        self.assertRegex(done.stdout, r"\n  kfall:S06 +1 of 1 +1\.000")

        # scores of the whole dataset: the part's are taken
        np.save(self.scratch / "all.npy", np.asarray(self.y, dtype=np.float32))
        again = self.evaluate("set.lst", "--part", "test", "--scores", "all.npy",
                              "--rate", "100")
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertEqual(again.stdout, done.stdout)

    def test_refusals(self):
        np.save(self.scratch / "short.npy", np.zeros(5, dtype=np.float32))
        np.save(self.scratch / "whole.npy", np.zeros(len(self.y), dtype=np.float32))
        cases = [
            (["--part", "test", "--scores", "short.npy", "--rate", "100"], "5 scores for the"),
            # SisFall recordings: no rate is known
            (["--scores", "whole.npy"], "give it \\(--rate HZ\\)"),
            (["--part", "nope", "--scores", "whole.npy"], "no part 'nope'"),
            (["--scores", "whole.npy", "--rate", "100", "--min-run", "0"], "min_run 0"),
            (["--scores", "missing.npy"], "missing.npy"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                done = self.evaluate("set.lst", *args)
                self.assertEqual(done.returncode, 1)
                self.assertRegex(done.stderr, message)
                self.assertEqual(done.stdout, "")

    def test_windows_of_unknown_times_are_refused(self):
        scratch = support.Scratch()
        self.addCleanup(scratch.remove)
        build_subjects(scratch, counts=",1,2")
        y = sd.load(scratch / "set.lst")[1]
        with self.assertRaisesRegex(ValueError, "listed with repeat counts 1, 2"):
            ev.evaluate(scratch / "set.lst", np.zeros(len(y)), rate=100)


if __name__ == "__main__":
    unittest.main()
