"""Subjects, subject splits, the leakage check, training-row statistics and
split files, on datasets that the real binary builds."""

import json
import os
import subprocess
import sys
import unittest
import warnings

import numpy as np

import support
import sigprep_dataset as sd

CONFIG = {"FILE_TYPE": 2, "WINDOW_SIZE": 8, "WINDOW_SHIFT": 3, "YTRAIN_THRESHOLD": 3}
# Five people of KFall, one of SisFall (imported names) whose bare id is
# KFall's S06 with an A: kfall:S06 and sisfall:SA06 are two people.
# name, rows, span
SUBJECT_RECORDINGS = [
    ("SA06/S06T20R01.csv", 40, (12, 20)),
    ("SA06/S06T04R01.csv", 30, None),
    ("SA07/S07T21R02.csv", 35, (5, 16)),
    ("SA07/S07T05R01.csv", 26, None),
    ("SA08/S08T20R01.csv", 33, (20, 30)),
    ("SA09/S09T04R03.csv", 29, None),
    ("SA10/S10T22R01.csv", 31, (9, 14)),
    ("sisfall/SA06/F01_SA06_R01.csv", 36, (10, 25)),
    ("sisfall/SA06/D07_SA06_R02.csv", 27, None),
]
SUBJECTS = ["kfall:S06", "kfall:S06", "kfall:S07", "kfall:S07", "kfall:S08", "kfall:S09",
            "kfall:S10", "sisfall:SA06", "sisfall:SA06"]


def build_subjects(scratch, recordings=SUBJECT_RECORDINGS, config=CONFIG, option="-l",
                   counts=None, name="set.lst"):
    """Writes the recordings with distinct rows and builds `name` from them;
    `counts` (repeat counts per line, e.g. ',2,3') is added to every list
    line. Returns the rows of each recording."""
    rows = {}
    for seed, (path, count, span) in enumerate(recordings):
        rows[path] = support.type2_rows(count, seed)
        support.write_type2(scratch / path, rows[path], span, noise_lines=False)
    with open(scratch / name, "w") as f:
        for path, _, _ in recordings:
            f.write(path + (counts or "") + "\n")
    support.build_dataset(scratch.path, option, name, config=config)
    return rows


class SubjectsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = support.Scratch()
        build_subjects(cls.scratch)
        cls.X, cls.y, cls.index = sd.load(cls.scratch / "set.lst")

    @classmethod
    def tearDownClass(cls):
        cls.scratch.remove()

    def test_names_give_dataset_subject_task_trial(self):
        cases = [
            ("/data/KFall/sensor_data/SA06/S06T20R01.csv", ("kfall", "kfall:S06", "T20", 1)),
            (r"C:\KFall\SA38\S38T34R05.csv", ("kfall", "kfall:S38", "T34", 5)),
            ("examples/recordings/SA01/SA01T20R01.csv", ("kfall", "kfall:SA01", "T20", 1)),
            ("SisFall_dataset/SE06/D07_SE06_R01.txt", ("sisfall", "sisfall:SE06", "D07", 1)),
            ("imported/SA06/f01_sa06_r03.csv", ("sisfall", "sisfall:SA06", "F01", 3)),
            ("walk_3.csv", (None, None, None, None)),
            ("S06T20.csv", (None, None, None, None)),
        ]
        for path, expected in cases:
            self.assertEqual(tuple(sd.recording_info(path)), expected, path)

    def test_per_window_arrays(self):
        info = sd.window_info(self.index, len(self.y))
        expected_recording = np.concatenate(
            [np.full(r.window_count, k) for k, r in enumerate(self.index)])
        np.testing.assert_array_equal(info.recording, expected_recording)
        self.assertEqual(info.subject.tolist(), [SUBJECTS[k] for k in expected_recording])
        self.assertEqual(info.task.tolist(),
                         [os.path.basename(SUBJECT_RECORDINGS[k][0])[3:6]
                          if k < 7 else SUBJECT_RECORDINGS[k][0].split("/")[-1][:3]
                          for k in expected_recording])
        self.assertEqual(set(info.dataset.tolist()), {"kfall", "sisfall"})
        # The bare ids of before stay as they were.
        self.assertEqual(sd.window_subjects(self.index, len(self.y))[0], "S06")

    def assert_partition(self, split, parts):
        """Every recording in exactly one part, the windows those of its
        recordings, the subjects those of its recordings."""
        self.assertEqual(list(split.recordings), parts)
        numbers = sorted(r for p in parts for r in split.recordings[p])
        self.assertEqual(numbers, list(range(len(self.index))))
        for part in parts:
            expected = [w for r in split.recordings[part]
                        for w in range(self.index[r].first_window,
                                       self.index[r].first_window + self.index[r].window_count)]
            self.assertEqual(split.windows[part].tolist(), expected)
            self.assertEqual(split.subjects[part],
                             sorted({SUBJECTS[r] for r in split.recordings[part]}))
        sd.check_leakage(split, self.index)

    def test_every_split_function(self):
        cases = [
            # call, parts, test subjects (None: drawn)
            (lambda s: sd.split_by_subject(self.index, test=["S07"], seed=s),
             ["train", "test"], ["kfall:S07"]),
            (lambda s: sd.split_by_subject(self.index, test="sisfall:SA06,S10",
                                           validation=["kfall:S06"], seed=s),
             ["train", "validation", "test"], ["kfall:S10", "sisfall:SA06"]),
            (lambda s: sd.split_by_subject(self.index, test="SA06"),  # only SisFall has SA06
             ["train", "test"], ["sisfall:SA06"]),
            (lambda s: sd.split_by_subject(self.index, test_fraction=0.3,
                                           validation_fraction=0.2, seed=s),
             ["train", "validation", "test"], None),
            (lambda s: sd.subject_folds(self.index, 3, seed=s)[1], ["train", "test"], None),
            (lambda s: sd.leave_one_subject_out(self.index)[5], ["train", "test"],
             ["sisfall:SA06"]),
        ]
        for number, (make, parts, test_subjects) in enumerate(cases):
            with self.subTest(case=number):
                split = make(11)
                self.assert_partition(split, parts)
                again = make(11)
                self.assertEqual(again.recordings, split.recordings)
                if test_subjects is not None:
                    self.assertEqual(split.subjects["test"], test_subjects)
        drawn = {tuple(sd.split_by_subject(self.index, test_fraction=0.3, seed=s)
                       .subjects["test"]) for s in range(8)}
        self.assertGreater(len(drawn), 1, "the seed changes nothing")
        fraction = sd.split_by_subject(self.index, test_fraction=0.3, validation_fraction=0.2)
        self.assertEqual((len(fraction.subjects["test"]), len(fraction.subjects["validation"])),
                         (2, 1))  # of 6 subjects

    def test_folds_and_leave_one_out_cover_every_subject_once(self):
        for folds in (sd.subject_folds(self.index, 4, seed=3), sd.subject_folds(self.index, 6),
                      sd.leave_one_subject_out(self.index)):
            with self.subTest(folds=len(folds)):
                held = [s for split in folds for s in split.subjects["test"]]
                self.assertEqual(sorted(held), sorted(set(SUBJECTS)))
                sizes = [len(split.subjects["test"]) for split in folds]
                self.assertLessEqual(max(sizes) - min(sizes), 1)
                for split in folds:
                    self.assert_partition(split, ["train", "test"])

    def test_refused_splits(self):
        cases = [
            (lambda: sd.split_by_subject(self.index, test=["S99"]), "'S99' is not in the dataset"),
            (lambda: sd.split_by_subject(self.index, test=["S07"], validation=["kfall:S07"]),
             "named for test and for validation"),
            (lambda: sd.split_by_subject(self.index, test=["S06", "S07", "S08", "S09", "S10",
                                                           "SA06"]), "no subject is left"),
            (lambda: sd.split_by_subject(self.index, test=["S07"], test_fraction=0.2),
             "not both"),
            (lambda: sd.split_by_subject(self.index, test_fraction=1.0), "not in [0, 1)"),
            (lambda: sd.split_by_subject(self.index, validation=["S07"]),
             "say which subjects are held out"),
            (lambda: sd.subject_folds(self.index, 7), "7 folds"),
            (lambda: sd.subject_folds(self.index, 1), "1 folds"),
        ]
        for make, message in cases:
            with self.subTest(message):
                with self.assertRaises(ValueError) as caught:
                    make()
                self.assertIn(message, str(caught.exception))

    def test_fraction_of_datasets_of_one_subject_each_is_not_empty(self):
        # Stratifying by dataset cannot take a subject from a dataset of one;
        # the part asked for is drawn across the datasets, and the user told.
        index = [sd.Recording("k/S06T20R01.csv", 2, 0, "S06", 0, 0),
                 sd.Recording("s/F01_SA01_R01.csv", 2, 2, "SA01", 0, 8)]
        with self.assertWarnsRegex(sd.StratificationWarning, "no dataset has two subjects"):
            split = sd.split_by_subject(index, test_fraction=0.5, seed=1)
        self.assertEqual(len(split.subjects["test"]), 1)
        self.assertEqual(len(split.subjects["train"]), 1)

    def test_ambiguous_and_unnamed_subjects(self):
        index = [sd.Recording("a/SA06T20R01.csv", 2, 0, "SA06", 0, 0),
                 sd.Recording("b/F01_SA06_R01.csv", 2, 2, "SA06", 0, 8),
                 sd.Recording("c/walk.csv", 2, 4, None, 0, 16)]
        with self.assertRaisesRegex(ValueError, "1 of 3 recordings show no subject.*c/walk.csv"):
            sd.split_by_subject(index, test=["kfall:SA06"])
        by_folder = lambda path: path.split("/")[0]  # noqa: E731
        split = sd.split_by_subject(index, test=["b"], subject_of=by_folder)
        self.assertEqual(split.recordings, {"train": [0, 2], "test": [1]})
        with self.assertRaisesRegex(ValueError, "more than one dataset.*kfall:SA06, sisfall:SA06"):
            sd.split_by_subject(index[:2], test=["SA06"])
        # Qualified, the two SA06 are two people.
        split = sd.split_by_subject(index[:2], test=["sisfall:SA06"])
        self.assertEqual(split.recordings, {"train": [0], "test": [1]})

    def test_leakage_check_fails_on_crafted_overlaps(self):
        first = {k: (r.first_window, r.first_window + r.window_count)
                 for k, r in enumerate(self.index)}
        w = {k: np.arange(*first[k]) for k in first}
        cases = [
            ("a window in two parts", {"train": np.concatenate([w[0], w[2]]), "test": w[2][:1]},
             "window .* is in part 'train' and in part 'test'"),
            ("a recording cut in two", {"train": w[2][:3], "test": w[2][3:]},
             "recording 2 .*S07T21R02.csv.* in part 'train' and in part 'test'"),
            ("one person's two recordings", {"train": w[2], "test": w[3]},
             "subject kfall:S07 is in part 'train' and in part 'test'"),
            ("a random window split", {"train": np.arange(0, len(self.y), 2),
                                       "test": np.arange(1, len(self.y), 2)},
             "in part 'train' and in part 'test'"),
        ]
        for what, parts, message in cases:
            with self.subTest(what):
                with self.assertRaisesRegex(sd.LeakageError, message):
                    sd.check_leakage(parts, self.index)
        # Two people of two datasets with alike ids are no leak.
        sd.check_leakage({"train": w[0], "test": w[7]}, self.index)
        # A recording appended twice is one recording, whoever's it is.
        twice = [self.index[0], self.index[0]._replace(first_window=first[0][1])]
        with self.assertRaisesRegex(sd.LeakageError, "S06T20R01.csv.*'train' and in part 'test'"):
            sd.check_leakage({"train": w[0], "test": w[0] + first[0][1]}, twice,
                             subject_of=lambda path: None)


class SameTrialTest(unittest.TestCase):
    """Two recordings naming one dataset, subject, task and trial: a file in
    SA15's folder named after SE15, as SisFall has them."""

    def test_split_and_leakage_check_warn(self):
        scratch = support.Scratch()
        self.addCleanup(scratch.remove)
        recordings = SUBJECT_RECORDINGS + [("sisfall/SA15/D17_SE15_R01.csv", 30, None),
                                           ("sisfall/SE15/D17_SE15_R01.csv", 31, None),
                                           ("sisfall/SE15/D17_SE15_R02.csv", 32, None)]
        build_subjects(scratch, recordings=recordings)
        index = sd.load(scratch / "set.lst")[2]
        self.assertEqual([(d, s, t, r, p) for d, s, t, r, p in sd.same_trials(index)],
                         [("sisfall", "sisfall:SE15", "D17", 1,
                           ["sisfall/SA15/D17_SE15_R01.csv", "sisfall/SE15/D17_SE15_R01.csv"])])
        split = sd.split_by_subject(index, test=["S07"])
        with self.assertWarnsRegex(
                sd.SameTrialWarning, r"1 trial is named by more than one recording .*"
                r"sisfall:SE15 D17 trial 1: .*; sisfall/SA15/D17_SE15_R01.csv lies in another "
                r"subject's folder than its name says"):
            sd.check_leakage(split, index)
        done = support.run_tool("__main__.py", "split", "set.lst", "--folds", "2",
                                cwd=scratch.path)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stderr.count("sigprep-dataset: warning: 1 trial is named by more "
                                           "than one recording"), 1, done.stderr)

    def test_no_warning_for_distinct_trials_or_a_recording_appended_twice(self):
        scratch = support.Scratch()
        self.addCleanup(scratch.remove)
        build_subjects(scratch)
        index = sd.load(scratch / "set.lst")[2]
        twice = index + [index[0]._replace(first_window=10**6)]
        for what, rows in (("distinct", index), ("appended twice", twice)):
            with self.subTest(what), warnings.catch_warnings():
                warnings.simplefilter("error", sd.SameTrialWarning)
                self.assertEqual(sd.same_trials(rows), [])
                sd.check_leakage(sd.split_by_subject(index, test=["S07"]), rows)


def covered_rows(rows, window_size, shift, span, threshold, label_mode):
    """The rows (each once) of the windows a build keeps, by hand: the
    windows the documented rule gives, filtered by label mode."""
    _, labels, last_rows = support.expected_windows(rows, 1, window_size, shift, span, threshold)
    kept = set()
    for label, last in zip(labels, last_rows):
        if label_mode == "both" or int(label_mode[-1]) == label:
            kept.update(range(last - window_size + 1, last + 1))
    return rows[[r - 1 for r in sorted(kept)]]


class StatisticsTest(unittest.TestCase):
    def test_statistics_equal_those_over_unique_rows(self):
        cases = [
            # what, config changes, option, list counts, label mode
            ("both labels, overlapping", {}, "-l", None, "both"),
            ("repeat counts 2 and 3", {}, "-l", ",2,3", "both"),
            ("label 1 only, repeated", {}, "-l1", ",2,2", "only_1"),
            ("label 0 only (a gap where the event was)", {}, "-l0", None, "only_0"),
            ("shift longer than a window", {"WINDOW_SHIFT": 10}, "-l", None, "both"),
            ("shift of one row", {"WINDOW_SHIFT": 1}, "-l", ",1,3", "both"),
            ("label 0 only, a gap shorter than a window", {"WINDOW_SHIFT": 1}, "-l0", None,
             "only_0"),
        ]
        train = [0, 2, 4, 6, 7]
        for what, change, option, counts, mode in cases:
            with self.subTest(what):
                scratch = support.Scratch()
                self.addCleanup(scratch.remove)
                config = {**CONFIG, **change}
                rows = build_subjects(scratch, config=config, option=option, counts=counts)
                X, y, index = sd.load(scratch / "set.lst")
                description = sd.load_description(scratch / "set.lst")
                stats = sd.row_statistics(X, index, train, description, y)
                by_hand = np.concatenate([
                    covered_rows(rows[SUBJECT_RECORDINGS[k][0]], 8, config["WINDOW_SHIFT"],
                                 SUBJECT_RECORDINGS[k][2], 3, mode)
                    for k in train]).astype(np.float32).astype(np.float64)
                self.assertEqual(stats.rows, len(by_hand))
                np.testing.assert_allclose(stats.mean, by_hand.mean(axis=0), rtol=1e-12)
                np.testing.assert_allclose(stats.std, by_hand.std(axis=0), rtol=1e-9)
                # Over windows instead, the rows in the middle weigh more.
                if mode == "both" and counts is None and config["WINDOW_SHIFT"] < 8:
                    over_windows = np.concatenate(
                        [np.asarray(X[index[k].first_window:index[k].first_window
                                      + index[k].window_count]).reshape(-1, 6) for k in train])
                    self.assertGreater(np.abs(over_windows.mean(axis=0) - stats.mean).max(), 0.1)

    def test_statistics_read_in_chunks_agree(self):
        scratch = support.Scratch()
        self.addCleanup(scratch.remove)
        build_subjects(scratch, config={**CONFIG, "WINDOW_SHIFT": 1}, counts=",2,1")
        X, y, index = sd.load(scratch / "set.lst")
        description = sd.load_description(scratch / "set.lst")
        # Read into memory, and through the map in chunks down to one window.
        X_read, _, _ = sd.load(scratch / "set.lst", mmap=False)
        whole = sd.row_statistics(X_read, index, range(len(index)), description, y)
        for chunk in (1, 2, 5):
            with self.subTest(chunk=chunk):
                part = sd.row_statistics(X, index, range(len(index)), description, y, chunk=chunk)
                self.assertEqual(part.rows, whole.rows)
                np.testing.assert_allclose(part.mean, whole.mean, rtol=1e-12)

    def test_class_counts_and_weights(self):
        y = np.array([0, 0, 0, 1, 2, 2, 0, 1], dtype=np.int32)
        self.assertEqual(sd.class_counts(y), {0: 4, 1: 2, 2: 2})
        self.assertEqual(sd.class_counts(y, [3, 4, 5]), {1: 1, 2: 2})
        self.assertEqual(sd.class_weights({0: 4, 1: 2, 2: 2, 3: 0}),
                         {0: 8 / 12, 1: 8 / 6, 2: 8 / 6})
        windows = np.ones((1, 4, 6), dtype=np.float32) * np.arange(6, dtype=np.float32)
        out = sd.normalise(windows, sd.Statistics(np.arange(6.0), np.array([2.0] * 5 + [0.0]), 4))
        np.testing.assert_array_equal(out, np.zeros((1, 4, 6), dtype=np.float32))


class SplitFileTest(unittest.TestCase):
    def setUp(self):
        self.scratch = support.Scratch()
        self.addCleanup(self.scratch.remove)
        build_subjects(self.scratch)
        self.base = self.scratch / "set.lst"

    def split(self, *args):
        return support.run_tool("__main__.py", "split", *args, cwd=self.scratch.path)

    def test_split_file_and_parts_as_views(self):
        done = self.split("set.lst", "--test", "S07,sisfall:SA06", "--validation", "S10",
                          "--seed", "4")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout, "")
        self.assertIn("set.split.json: named split", done.stderr)
        with open(self.scratch / "set.split.json") as f:
            content = json.load(f)
        X, y, index = sd.load(self.base)
        self.assertEqual(content["parts"]["test"]["recordings"], [2, 3, 7, 8])
        self.assertEqual(content["parts"]["test"]["subjects"], ["kfall:S07", "sisfall:SA06"])
        self.assertEqual(content["parts"]["test"]["paths"],
                         [index[k].path for k in (2, 3, 7, 8)])
        self.assertEqual(content["parts"]["validation"]["recordings"], [6])
        self.assertEqual(content["parts"]["train"]["recordings"], [0, 1, 4, 5])
        train = sd.split_by_subject(index, test=["S07", "sisfall:SA06"], validation=["S10"])
        stats = sd.row_statistics(X, index, train.recordings["train"],
                                  sd.load_description(self.base), y)
        self.assertEqual(content["normalisation"]["mean"], stats.mean.tolist())
        self.assertEqual(content["normalisation"]["rows"], stats.rows)
        counts = sd.class_counts(y, train.windows["test"])
        self.assertEqual(content["parts"]["test"]["class_counts"],
                         {str(k): v for k, v in counts.items()})
        self.assertEqual(set(content["class_weights"]), {"0", "1"})

        for part in ("train", "validation", "test"):
            with self.subTest(part):
                windows = getattr(train, "windows")[part]
                Xp, yp, ip = sd.load(self.base, part=part)
                self.assertEqual(Xp.shape, (len(windows), 8, 6))
                np.testing.assert_array_equal(np.asarray(Xp), np.asarray(X)[windows])
                np.testing.assert_array_equal(yp, np.asarray(y)[windows])
                self.assertEqual([r.path for r in ip],
                                 [index[k].path for k in train.recordings[part]])
                # The index of a part points into the part's windows.
                first = ip[-1]
                np.testing.assert_array_equal(
                    Xp[first.first_window:first.first_window + first.window_count],
                    X[windows[first.first_window]:windows[first.first_window]
                      + first.window_count])
                # No copy: a window, and a run of windows, are views of the map.
                self.assertIsInstance(Xp.X, np.memmap)
                self.assertTrue(np.shares_memory(Xp[0], Xp.X))
                self.assertTrue(np.shares_memory(Xp[0:ip[0].window_count], Xp.X))
                Xn, _, _ = sd.load(self.base, part=part, normalise=True)
                np.testing.assert_allclose(
                    np.asarray(Xn), (np.asarray(X)[windows] - stats.mean) / stats.std,
                    rtol=1e-5, atol=1e-5)

    def test_split_command_folds_fraction_and_errors(self):
        done = self.split("set.lst", "--folds", "3", "--fold", "2", "--seed", "1", "-o", "f2.json")
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(self.scratch / "f2.json") as f:
            content = json.load(f)
        X, y, index = sd.load(self.base)
        fold = sd.subject_folds(index, 3, seed=1)[2]
        self.assertEqual(content["parts"]["test"]["recordings"], fold.recordings["test"])
        self.assertEqual((content["folds"], content["fold"], content["seed"]), (3, 2, 1))
        done = self.split("set.lst", "--test-fraction", "0.5", "--seed", "9", "-o", "r.json")
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(self.scratch / "r.json") as f:
            drawn = json.load(f)
        self.assertEqual(drawn["parts"]["test"]["subjects"],
                         sd.split_by_subject(index, test_fraction=0.5, seed=9).subjects["test"])
        cases = [
            (["set.lst"], 2, "say which subjects are held out"),
            (["set.lst", "--fold", "1"], 2, "--fold takes --folds"),
            (["set.lst", "--test", "S99"], 1, "test subject 'S99' is not in the dataset"),
            (["nothing.lst", "--test", "S06"], 1, "nothing.xtr"),
            (["set.lst", "--folds", "3", "--fold", "3"], 1, "--fold 3 is not one of 0 to 2"),
        ]
        for args, status, message in cases:
            with self.subTest(args=args):
                done = self.split(*args)
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertIn(message, done.stderr)
                self.assertEqual(done.stdout, "")

    def test_split_command_writes_every_fold(self):
        index = sd.load(self.base)[2]
        folds = sd.subject_folds(index, 3, seed=2)
        for args, names in (
                ([], [f"set.fold{k}.split.json" for k in range(3)]),
                (["-o", "k.json"], [f"k.fold{k}.json" for k in range(3)])):
            with self.subTest(args=args):
                done = self.split("set.lst", "--folds", "3", "--seed", "2", *args)
                self.assertEqual(done.returncode, 0, done.stderr)
                for k, (fold, name) in enumerate(zip(folds, names)):
                    with open(self.scratch / name) as f:
                        content = json.load(f)
                    self.assertEqual((content["fold"], content["folds"]), (k, 3))
                    self.assertEqual(content["parts"]["test"]["subjects"], fold.subjects["test"])
                    self.assertIn(f"{name}: folds split, seed 2, fold {k} of 3", done.stderr)
                # the class counts are named
                self.assertRegex(done.stderr, r"\(0 no event: \d+, 1 event: \d+\)")
                self.assertFalse(os.path.exists(self.scratch / "set.split.json"))

    def test_split_of_another_index_is_refused(self):
        # No split yet: the error names the command that writes one.
        with self.assertRaisesRegex(FileNotFoundError, r"sigprep-dataset split .*set\.lst"):
            sd.load(self.base, part="train")
        self.assertEqual(self.split("set.lst", "--test", "S07").returncode, 0)
        # Built again from fewer recordings: the split no longer fits.
        build_subjects(self.scratch, recordings=SUBJECT_RECORDINGS[2:])
        with self.assertRaisesRegex(ValueError, "made for another index"):
            sd.load(self.base, part="test")
        with self.assertRaisesRegex(ValueError, "give part="):
            sd.load(self.base, normalise=True)
        with self.assertRaisesRegex(ValueError, "no part 'validation'"):
            build_subjects(self.scratch)
            sd.load(self.base, part="validation")

    def test_version(self):
        done = support.run_tool("__main__.py", "--version")
        self.assertEqual((done.returncode, done.stdout, done.stderr),
                         (0, f"sigprep-dataset {sd.__version__}\n", ""))


if __name__ == "__main__":
    unittest.main()
