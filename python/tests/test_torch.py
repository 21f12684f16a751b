"""The PyTorch dataset over one part of a split (skipped without torch)."""

import os
import re
import subprocess
import sys
import unittest

import numpy as np

import support
import sigprep_dataset as sd
from test_splits import build_subjects

try:
    import torch
    from torch.utils.data import BatchSampler, DataLoader, SequentialSampler
    from sigprep_dataset.torch import WindowBatches, WindowDataset, class_balanced_sampler
except ImportError:  # torch comes from the distribution's python3-torch
    torch = None


@unittest.skipIf(torch is None, "torch is not installed (Debian: python3-torch)")
class WindowDatasetTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = support.Scratch()
        build_subjects(cls.scratch, counts=",1,2")
        cls.base = cls.scratch / "set.lst"
        cls.X, cls.y, cls.index = sd.load(cls.base)
        cls.split = sd.split_by_subject(cls.index, test=["S07", "S10"])
        sd.write_split(cls.base, cls.split)
        content = sd.read_split(cls.scratch / "set.split.json")
        cls.mean = np.asarray(content["normalisation"]["mean"], dtype=np.float32)
        cls.std = np.asarray(content["normalisation"]["std"], dtype=np.float32)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.remove()

    def test_items_are_the_mapped_windows(self):
        for part, mapped in (("train", False), ("test", False), ("test", True)):
            with self.subTest(part=part, mapped=mapped):
                data = WindowDataset(self.base, part, mapped=mapped)
                windows = self.split.windows[part]
                self.assertEqual(len(data), len(windows))
                for k in (0, len(data) // 2, len(data) - 1):
                    x, label = data[k]
                    self.assertEqual((x.dtype, tuple(x.shape)), (torch.float32, (8, 6)))
                    self.assertEqual(label.dtype, torch.int64)
                    np.testing.assert_array_equal(x.numpy(), self.X[windows[k]])
                    self.assertEqual(int(label), int(self.y[windows[k]]))
                self.assertEqual(data.class_counts, sd.class_counts(self.y, windows))

    def test_normalised_items(self):
        data = WindowDataset(self.base, "test", normalise=True)
        x, _ = data[3]
        expected = (np.asarray(self.X[self.split.windows["test"][3]]) - self.mean) / self.std
        np.testing.assert_allclose(x.numpy(), expected, rtol=1e-6, atol=1e-6)
        train = np.stack([data_x.numpy() for data_x, _ in WindowDataset(self.base, "train",
                                                                         normalise=True)])
        # Over the training rows the channels are centred (the windows
        # weigh rows unequally, so only roughly so over windows).
        self.assertLess(np.abs(train.reshape(-1, 6).mean(axis=0)).max(), 0.5)

    def test_workers_give_the_same_items(self):
        for workers, mapped in ((0, False), (2, False), (2, True)):
            data = WindowDataset(self.base, "train", mapped=mapped)
            data[0]  # opened in this process: the workers use or open their own
            with self.subTest(workers=workers, mapped=mapped):
                loader = DataLoader(data, batch_size=7, num_workers=workers, shuffle=False)
                xs, ys = zip(*loader)
                np.testing.assert_array_equal(torch.cat(xs).numpy(),
                                              np.asarray(self.X)[self.split.windows["train"]])
                np.testing.assert_array_equal(torch.cat(ys).numpy(),
                                              np.asarray(self.y)[self.split.windows["train"]])

    def test_batches_read_at_once(self):
        data = WindowDataset(self.base, "test", normalise=True)
        items = np.stack([x.numpy() for x, _ in data])
        samplers = [("in order", lambda: WindowBatches(data, 5, shuffle=False), 0),
                    ("torch's batches, 2 workers",
                     lambda: BatchSampler(SequentialSampler(data), 5, drop_last=False), 2),
                    ("shuffled, 2 workers", lambda: WindowBatches(data, 5, seed=3), 2)]
        for what, make, workers in samplers:
            with self.subTest(what):
                positions = [np.asarray(b) for b in make()]
                xs, ys = zip(*DataLoader(data, sampler=make(), batch_size=None,
                                         num_workers=workers))
                self.assertEqual(tuple(xs[0].shape), (5, 8, 6))
                self.assertEqual(torch.cat(ys).dtype, torch.int64)
                order = np.concatenate(positions)
                self.assertEqual(sorted(order.tolist()), list(range(len(data))))
                np.testing.assert_array_equal(torch.cat(xs).numpy(), items[order])
                np.testing.assert_array_equal(torch.cat(ys).numpy(), data.labels[order])
        shuffled = WindowBatches(data, 5, seed=3)
        first, second = [np.concatenate(list(shuffled)) for _ in range(2)]
        self.assertFalse(np.array_equal(first, second), "every pass draws a new order")
        np.testing.assert_array_equal(first, np.concatenate(list(WindowBatches(data, 5, seed=3))))
        self.assertEqual(len(WindowBatches(data, 5, drop_last=True)), len(data) // 5)

    def test_class_balanced_sampler(self):
        data = WindowDataset(self.base, "train")
        counts = data.class_counts
        self.assertGreater(counts[0], 2 * counts[1])  # imbalanced to begin with
        drawn = list(class_balanced_sampler(data, num_samples=4000, seed=5))
        self.assertEqual(drawn, list(class_balanced_sampler(data, num_samples=4000, seed=5)))
        share = np.mean(data.labels[drawn] == 1)
        self.assertTrue(0.45 < share < 0.55, share)
        self.assertEqual(set(data.class_weights()), {0, 1})


@unittest.skipIf(torch is None, "torch is not installed (Debian: python3-torch)")
class TrainingExampleTest(unittest.TestCase):
    def test_example_trains_and_scores_held_out_subjects(self):
        scratch = support.Scratch()
        self.addCleanup(scratch.remove)
        build_subjects(scratch)
        done = subprocess.run(
            [sys.executable, os.path.join(support.REPO, "examples", "train_kfall.py"), "set.lst",
             "--test", "S07,S08", "--epochs", "1", "--workers", "0", "--batch", "4"],
            cwd=scratch.path, env=support.tool_environment(), capture_output=True, text=True,
            timeout=300)
        self.assertEqual(done.returncode, 0, done.stderr)
        X, y, index = sd.load(scratch / "set.lst")
        test = sd.split_by_subject(index, test=["S07", "S08"]).windows["test"]
        counts = sd.class_counts(y, test)
        self.assertIn("held-out subjects (kfall:S07 kfall:S08):", done.stdout)
        # precision is "-" for a class the model never predicts
        rows = re.findall(r"^  (\d) (no event|event) +([\d.]+|-) +([\d.]+) +([\d.]+) +(\d+)$",
                          done.stdout, re.MULTILINE)
        self.assertEqual([(int(r[0]), int(r[5])) for r in rows], sorted(counts.items()))
        for row in rows:
            self.assertTrue(all(0 <= float(v) <= 1 for v in row[2:5] if v != "-"), row)
        self.assertTrue(os.path.exists(scratch / "set.split.json"))


if __name__ == "__main__":
    unittest.main()
