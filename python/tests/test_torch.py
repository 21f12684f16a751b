"""The PyTorch dataset over one part of a split (skipped without torch)."""

import unittest

import numpy as np

import support
import sigprep_dataset as sd
from test_splits import build_subjects

try:
    import torch
    from torch.utils.data import DataLoader
    from sigprep_dataset.torch import WindowDataset, class_balanced_sampler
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
        for part in ("train", "test"):
            with self.subTest(part):
                data = WindowDataset(self.base, part)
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
        data = WindowDataset(self.base, "train")
        data[0]  # mapped in this process: the workers map it again
        for workers in (0, 2):
            with self.subTest(workers=workers):
                loader = DataLoader(data, batch_size=7, num_workers=workers, shuffle=False)
                xs, ys = zip(*loader)
                np.testing.assert_array_equal(torch.cat(xs).numpy(),
                                              np.asarray(self.X)[self.split.windows["train"]])
                np.testing.assert_array_equal(torch.cat(ys).numpy(),
                                              np.asarray(self.y)[self.split.windows["train"]])

    def test_class_balanced_sampler(self):
        data = WindowDataset(self.base, "train")
        counts = data.class_counts
        self.assertGreater(counts[0], 2 * counts[1])  # imbalanced to begin with
        drawn = list(class_balanced_sampler(data, num_samples=4000, seed=5))
        self.assertEqual(drawn, list(class_balanced_sampler(data, num_samples=4000, seed=5)))
        share = np.mean(data.labels[drawn] == 1)
        self.assertTrue(0.45 < share < 0.55, share)
        self.assertEqual(set(data.class_weights()), {0, 1})


if __name__ == "__main__":
    unittest.main()
