"""The training example: the splits it trains on (read, never overwritten;
every fold in turn), the files it saves and the report it prints
(skipped without torch)."""

import json
import os
import re
import subprocess
import sys
import unittest

import numpy as np

import support
import sigprep_dataset as sd
from sigprep_dataset import evaluate as ev
from test_splits import build_subjects

try:
    import torch
except ImportError:  # torch comes from the distribution's python3-torch
    torch = None

TRAIN = os.path.join(support.REPO, "examples", "train.py")


def read(path, mode="r"):
    with open(path, mode) as f:
        return json.load(f) if mode == "r" else f.read()


@unittest.skipIf(torch is None, "torch is not installed (Debian: python3-torch)")
class TrainTest(unittest.TestCase):
    def setUp(self):
        self.scratch = support.Scratch()
        self.addCleanup(self.scratch.remove)
        build_subjects(self.scratch)
        self.index = sd.load(self.scratch / "set.lst")[2]

    def train(self, *args):
        return subprocess.run(
            [sys.executable, TRAIN, "set.lst", "--epochs", "1", "--batch", "8", "--threads", "1",
             "--rate", "100", *args],
            cwd=self.scratch.path, env=support.tool_environment(), capture_output=True,
            text=True, timeout=300)

    def test_every_fold_is_trained_and_saved(self):
        done = self.train("--folds", "3", "--out", "run")
        self.assertEqual(done.returncode, 0, done.stderr)
        folds = sd.subject_folds(self.index, 3, seed=1)
        for k, split in enumerate(folds):
            with self.subTest(fold=k):
                folder = self.scratch / f"run/fold{k}"
                content = sd.read_split(self.scratch / f"run/fold{k}.split.json")
                self.assertEqual(content["parts"]["test"]["subjects"], split.subjects["test"])
                self.assertIn(f"fold {k}: run/fold{k}.split.json: ", done.stdout)
                self.assertIn(f"held-out subjects ({' '.join(split.subjects['test'])}):",
                              done.stdout)
                p = np.load(os.path.join(folder, "predictions.npy"))
                self.assertEqual(p.shape, (len(split.windows["test"]), 2))
                np.testing.assert_allclose(p.sum(axis=1), 1, rtol=1e-5)
                with open(os.path.join(folder, "normalisation.json")) as f:
                    norm = json.load(f)
                self.assertEqual((norm["mean"], norm["std"]),
                                 (content["normalisation"]["mean"],
                                  content["normalisation"]["std"]))
                state = torch.load(os.path.join(folder, "model.pt"))
                self.assertEqual(state["window_size"], 8)
                # the saved report is the evaluation of the saved predictions
                with open(os.path.join(folder, "report.json")) as f:
                    report = json.load(f)
                again = ev.evaluate(self.scratch / "set.lst", p, "test",
                                    self.scratch / f"run/fold{k}.split.json", rate=100)
                self.assertEqual(report["all"], again["all"])
                self.assertEqual(report["window"], again["window"])
                self.assertEqual([r["threshold"] for r in report["trade_off"]],
                                 [0.3, 0.5, 0.7, 0.9, 0.95])
        self.assertIn("over 3 splits (mean +- standard deviation):", done.stdout)
        f1 = [read(self.scratch / f"run/fold{k}/report.json")["window"]["per_class"]["0"]["f1"]
              for k in range(3)]
        shown = re.search(r"window F1 0 no event +([\d.]+) \+- ([\d.]+)", done.stdout)
        self.assertAlmostEqual(float(shown.group(1)), np.mean(f1), places=3)
        self.assertAlmostEqual(float(shown.group(2)), np.std(f1), places=3)
        self.assertRegex(done.stdout, r"falls detected \(sensitivity\) +[\d.]+ \+- ")
        self.assertRegex(done.stdout, r"\n  threshold trade-off")

        # a saved model scores the whole dataset: on fold 0's held-out
        # windows, what the run saved
        done = self.train("--apply", "run/fold0/model.pt", "--out", "applied")
        self.assertEqual(done.returncode, 0, done.stderr)
        whole = np.load(self.scratch / "applied/predictions.npy")
        self.assertEqual(whole.shape, (len(sd.load(self.scratch / "set.lst")[1]), 2))
        np.testing.assert_allclose(whole[folds[0].windows["test"]],
                                   np.load(self.scratch / "run/fold0/predictions.npy"),
                                   rtol=1e-5, atol=1e-6)
        self.assertEqual(read(self.scratch / "applied/report.json")["part"], None)
        done = self.train("--apply", "run/fold0/model.pt", "--out", "applied-test", "--part",
                          "test", "--split", "run/fold0.split.json")
        self.assertEqual(done.returncode, 0, done.stderr)
        np.testing.assert_allclose(np.load(self.scratch / "applied-test/predictions.npy"),
                                   np.load(self.scratch / "run/fold0/predictions.npy"),
                                   rtol=1e-5, atol=1e-6)

    def test_split_files_are_read_and_never_overwritten(self):
        folds = sd.subject_folds(self.index, 3, seed=4)
        sd.write_split(self.scratch / "set.lst", folds[1], self.scratch / "mine.json")
        sd.write_split(self.scratch / "set.lst", folds[2], self.scratch / "set.split.json")
        files = ("mine.json", "set.split.json")
        before = {n: read(self.scratch / n, "rb") for n in files}

        done = self.train("--split", "mine.json")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn(f"held-out subjects ({' '.join(folds[1].subjects['test'])}):", done.stdout)

        done = self.train()  # the dataset's own split file
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn(f"held-out subjects ({' '.join(folds[2].subjects['test'])}):", done.stdout)

        done = self.train("--split", "mine.json", "--test", "S07")
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("mine.json exists and is not overwritten", done.stderr)

        done = self.train("--test", "S07,S08", "--out", "other")  # a new split, put aside
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("the new split goes to other/split.json", done.stderr)
        self.assertEqual(sd.read_split(self.scratch / "other/split.json")["parts"]["test"]
                         ["subjects"], ["kfall:S07", "kfall:S08"])

        # a rate the evaluation cannot know (SisFall held out) is asked for
        # before any training
        sd.write_split(self.scratch / "set.lst", sd.split_by_subject(self.index, test=["SA06"]),
                       self.scratch / "sisfall-out.json")
        done = subprocess.run([sys.executable, TRAIN, "set.lst", "--split", "sisfall-out.json"],
                              cwd=self.scratch.path, env=support.tool_environment(),
                              capture_output=True, text=True, timeout=300)
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("train.py: the dataset does not say its sample rate: give it (--rate HZ)",
                      done.stderr)
        self.assertNotIn("epoch", done.stdout)

        done = self.train("--split", "absent.json")
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("absent.json: no split file", done.stderr)
        self.assertEqual({n: read(self.scratch / n, "rb") for n in files}, before)

    def test_batches_are_the_normalised_windows_held_or_gathered(self):
        sys.path.insert(0, os.path.dirname(TRAIN))
        self.addCleanup(sys.path.remove, os.path.dirname(TRAIN))
        import train
        X, y, index = sd.load(self.scratch / "set.lst")
        windows = sd.split_by_subject(index, test=["S07", "SA06"]).windows["train"]
        stats = {"mean": [0.5, -1, 2, 0, 1, -2], "std": [2, 1, 0.5, 0, 4, 1]}  # one std of 0
        expected = sd.normalise(np.asarray(X)[windows], sd.Statistics(
            np.array(stats["mean"]), np.array(stats["std"]), 1))
        positions = np.array([7, 0, 3, len(windows) - 1])
        for memory in (10**9, 0):  # read once, or gathered batch by batch
            with self.subTest(memory=memory):
                part = train.Part(X, y, windows, stats, memory)
                self.assertEqual(part.held is None, memory == 0)
                x, labels = part.batch(positions)
                order = np.sort(positions)
                np.testing.assert_allclose(x.numpy(), expected[order].transpose(0, 2, 1),
                                           rtol=1e-6)
                self.assertEqual(labels.tolist(), np.asarray(y)[windows[order]].tolist())
                seen = np.concatenate([b[1].numpy() for b in part.batches(5)])
                self.assertEqual(seen.tolist(), np.asarray(y)[windows].tolist())

    def test_windows_of_unknown_times_get_window_figures_only(self):
        build_subjects(self.scratch, counts=",1,2")  # fall windows written twice
        done = self.train("--folds", "2", "--out", "copies")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("train.py: note: no event figures: ", done.stderr)
        self.assertIn("listed with repeat counts 1, 2", done.stderr)
        self.assertRegex(done.stdout, r"\n  1 event +[\d.-]+ +[\d.]+ +[\d.]+ +\d+\n")
        self.assertNotIn("events (detection time", done.stdout)
        self.assertIn("window F1 1 event", done.stdout)
        self.assertNotIn("falls detected (sensitivity)", done.stdout)
        report = read(self.scratch / "copies/fold0/report.json")
        self.assertEqual(set(report), {"window", "events"})

    def test_several_split_files_train_in_turn(self):
        folds = sd.leave_one_subject_out(self.index)[:2]
        for k, split in enumerate(folds):
            sd.write_split(self.scratch / "set.lst", split, self.scratch / f"s{k}.json")
        done = self.train("--split", "s0.json", "s1.json", "--out", "two")
        self.assertEqual(done.returncode, 0, done.stderr)
        for k, split in enumerate(folds):
            self.assertIn(f"split {k}: s{k}.json: ", done.stdout)
            self.assertTrue(os.path.exists(self.scratch / f"two/fold{k}/predictions.npy"))
        self.assertIn("over 2 splits", done.stdout)


if __name__ == "__main__":
    unittest.main()
