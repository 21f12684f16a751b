"""PyTorch access to one part of a split dataset (needs torch).

    from sigprep_dataset.torch import WindowBatches, WindowDataset, class_balanced_sampler
    train = WindowDataset("kfall.lst", "train", normalise=True)
    x, label = train[0]        # float32 tensor (window_size, channels), int64 tensor
    loader = torch.utils.data.DataLoader(train, batch_size=256, num_workers=4,
                                         sampler=class_balanced_sampler(train, seed=1))
    # Faster: whole batches read in one gather each.
    loader = torch.utils.data.DataLoader(train, sampler=WindowBatches(train, 256, seed=1),
                                         batch_size=None, num_workers=4)

The windows stay in the ``xtr`` file: the dataset holds only the part's
window numbers and labels, and reads each window when it is asked for, with
one positional read (``pread``) from a descriptor opened on first use in
each process, so a DataLoader's workers (forked or spawned) read the file
themselves instead of receiving a copy of it. ``mapped=True`` reads through
a memory map instead; it is slower here: a window read maps far more of the
page cache than the window into the process, which must then be released.
"""

import mmap
import os

import numpy as np
import torch
from torch.utils.data import Dataset, Sampler, WeightedRandomSampler

from .format import dataset_file
from .loader import load
from .split_file import read_part
from .splits import windows_of
from .stats import class_counts, class_weights

__all__ = ["WindowDataset", "WindowBatches", "class_balanced_sampler"]

# Windows read between two releases of the mapping's pages. A read maps
# more than its window: the kernel maps the page cache around it (on this
# system about 170 KiB per window read at random), so a pass over a part of
# gigabytes would otherwise leave gigabytes resident in the process. A
# release costs a fraction of a millisecond; the pages stay in the page
# cache, and a later read maps them again.
RELEASE_EVERY = 256


class WindowDataset(Dataset):
    """The windows of one part of a split (``sigprep-dataset split``) as
    ``(float32 tensor (window_size, channels), int64 tensor label)`` items:
    six channels, or as many as the dataset's description names.

    name       any name of the dataset
    part       'train', 'validation' or 'test'; None for every window
    split      the split file (default <base>.split.json)
    normalise  subtract the split's training mean and divide by its standard
               deviation, per channel (a channel of std 0 is only centred)
    mapped     read the windows through a memory map of the file instead of
               with positional reads (the default; see below)

    ``windows`` are the part's window numbers in the dataset, ``labels`` its
    labels (int64), ``stats`` the (mean, std) applied or None,
    ``class_counts`` {class id: windows} of the part.
    """

    def __init__(self, name, part="train", split=None, normalise=False, mapped=False):
        name = os.fspath(name)
        X, y, index = load(name)[:3]
        self.xtr = os.path.abspath(dataset_file(name, "xtr"))
        self.window_size = int(X.shape[1])
        self.channels = int(X.shape[2])
        self.count = int(X.shape[0])
        if part is None:
            if normalise:
                raise ValueError("normalise takes a split's statistics: give a part")
            self.windows = np.arange(len(y), dtype=np.int64)
            content = None
        else:
            content, recordings = read_part(name, part, split, index)
            self.windows = windows_of(index, recordings)
        self.labels = np.asarray(y[self.windows]).astype(np.int64)
        self.stats = None
        if normalise:
            n = content["normalisation"]
            std = np.asarray(n["std"], dtype=np.float32)
            self.stats = (np.asarray(n["mean"], dtype=np.float32),
                          np.where(std > 0, std, np.float32(1)))
        self.class_counts = class_counts(self.labels)
        self.mapped = mapped
        self._X = self._mmap = self._fd = None
        self._read = 0
        del X, y

    def _map(self):
        # Mapped on first use in each process: a worker maps the file itself.
        if self._X is None:
            shape = (self.count, self.window_size, self.channels)
            if self.count:
                with open(self.xtr, "rb") as f:
                    self._mmap = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)
                self._X = np.frombuffer(self._mmap, dtype="<f4",
                                        count=self.count * self.window_size * self.channels
                                        ).reshape(shape)
            else:
                self._X = np.zeros(shape, dtype=np.float32)
        return self._X

    def __getstate__(self):
        state = dict(self.__dict__)
        # A worker maps the file again rather than receive it.
        state["_X"] = state["_mmap"] = state["_fd"] = None
        state["_read"] = 0
        return state

    def __len__(self):
        return len(self.windows)

    def __del__(self):
        if getattr(self, "_fd", None) is not None:
            os.close(self._fd)

    def _gather(self, positions):
        """The windows at the part's ``positions`` (int64 array), float32
        (n, window_size, channels), newly allocated."""
        if self.mapped:
            windows = np.ascontiguousarray(self._map()[self.windows[positions]],
                                           dtype=np.float32)
            self._read += len(positions)
            if self._read >= RELEASE_EVERY and hasattr(self._mmap, "madvise"):
                self._mmap.madvise(mmap.MADV_DONTNEED)
                self._read = 0
            return windows
        # Opened on first use in each process; positional reads share no
        # file offset, so a forked worker may use the descriptor it inherits.
        if self._fd is None:
            self._fd = os.open(self.xtr, os.O_RDONLY)
        size = self.window_size * self.channels * 4
        windows = np.empty((len(positions), self.window_size, self.channels), dtype="<f4")
        buffer = memoryview(windows).cast("B")
        for j, w in enumerate(self.windows[positions].tolist()):
            got = os.preadv(self._fd, [buffer[j * size:(j + 1) * size]], w * size)
            if got != size:
                raise OSError(f"{self.xtr}: window {w} ends the file after {got} of its "
                              f"{size} bytes (the dataset was built again since)")
        return windows.astype(np.float32, copy=False)

    def __getitem__(self, k):
        """Item ``k``; for a list or array of positions (a batch of
        WindowBatches or of a BatchSampler, with ``DataLoader(...,
        batch_size=None)``), their windows (float32 tensor (n, window_size,
        6)) and labels (int64 tensor (n,)) at once."""
        single = isinstance(k, (int, np.integer))
        positions = np.asarray([k] if single else k, dtype=np.int64)
        windows = self._gather(positions)
        if self.stats is not None:
            windows -= self.stats[0]
            windows /= self.stats[1]
        if single:
            return torch.from_numpy(windows[0]), torch.tensor(self.labels[k], dtype=torch.int64)
        return torch.from_numpy(windows), torch.from_numpy(self.labels[positions])

    def class_weights(self):
        """Balanced weights {class id: weight} of the part's classes."""
        return class_weights(self.class_counts)


def class_balanced_sampler(dataset, num_samples=None, seed=None):
    """A WeightedRandomSampler that draws every class of ``dataset`` (a
    WindowDataset, or any object with ``labels``) equally often, with
    replacement; ``num_samples`` per epoch (default the dataset's length),
    reproducible for a ``seed``."""
    labels = np.asarray(dataset.labels)
    _, inverse, counts = np.unique(labels, return_inverse=True, return_counts=True)
    per_window = 1.0 / counts[inverse]
    generator = None
    if seed is not None:
        generator = torch.Generator()
        generator.manual_seed(seed)
    return WeightedRandomSampler(torch.as_tensor(per_window),
                                 num_samples or len(labels), replacement=True,
                                 generator=generator)


class WindowBatches(Sampler):
    """Batches of positions of ``dataset`` for ``DataLoader(dataset,
    sampler=WindowBatches(dataset, 256), batch_size=None)``: each batch is
    read in one gather.

    Each pass draws a new order (from ``seed`` and the number of the pass,
    so a run is reproducible) when ``shuffle``; the positions within a batch
    are in ascending order, which reads the file forwards. Holds one numpy
    array of positions per pass, where torch's RandomSampler and
    BatchSampler hold a Python list of them (about 100 MB for a few million
    windows).
    """

    def __init__(self, dataset, batch_size, shuffle=True, seed=0, drop_last=False):
        self.count = len(dataset)
        self.batch_size = batch_size
        self.shuffle = shuffle
        self.seed = seed
        self.drop_last = drop_last
        self.passes = 0

    def __len__(self):
        whole, rest = divmod(self.count, self.batch_size)
        return whole + (1 if rest and not self.drop_last else 0)

    def __iter__(self):
        order = (np.random.default_rng([self.seed, self.passes]).permutation(self.count)
                 if self.shuffle else np.arange(self.count))
        self.passes += 1
        for start in range(0, len(self) * self.batch_size, self.batch_size):
            yield np.sort(order[start:start + self.batch_size])
