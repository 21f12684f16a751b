"""One sensor stream onto a uniform time grid at a chosen rate, chunk by chunk.

A stream is a run of samples (time in seconds, values of one or more
channels) whose times rise but need not be evenly spaced.  `Resampler` puts
it on the grid

    t_k = start + k / rate,   k = 0, 1, 2, ...

and carries its state from one chunk to the next, so that a recording fed
in pieces of any size gives the same rows, to the last bit, as fed whole
(the arithmetic of every output row depends on the input samples only, never
on where a chunk ended).  The same object serves a live stream: feed what
arrived, take the rows that are ready, `flush()` at the end.

How a row is made, in two stages:

1. Interpolation.  The samples are linearly interpolated onto an
   intermediate grid at `rate * factor` Hz (same start).  `factor` is 1 when
   the stream's own rate is at most `rate` (nothing to filter: the output is
   the interpolation itself, and a sample that lies exactly on a grid time
   is taken as it is, so a stream already at `rate` passes unchanged), and
   ceil(source_rate / rate - 0.005) otherwise, which brings the intermediate
   rate to the source rate or just above it (a measured rate's jitter of up
   to half a per cent of `rate` above a multiple of it is taken as that
   multiple: `rate_factor`).
2. Anti-aliasing (factor > 1 only).  A linear-phase low-pass FIR at the
   intermediate rate (windowed sinc, Blackman window, cutoff 0.4 * rate,
   i.e. 80 % of the output's Nyquist frequency, 16 * factor + 1 taps, gain
   1 at 0 Hz so that gravity stays 1 g) is evaluated at every factor-th
   intermediate sample, centred on it: the output has no delay.  Before the
   first intermediate sample and after the last one the filter sees that
   sample repeated (the ends are held, not zero-padded, so a still
   recording stays still to its first and last row).

Samples whose time is not finite or not after the previous sample's (a
duplicate or a step back in time) are dropped and counted in `dropped`: linear
interpolation needs rising times, and a sensor's second value for one
instant is the one less likely to be right only by chance, so the first is
kept.  Grid rows are made for the times from `start` up to the last
sample's time; nothing is extrapolated.

Every value is float64.  A row is ready once the samples up to
`(taps - 1) / 2` intermediate steps past its time have arrived: the delay of
a live stream is 8 / rate seconds plus one input sample.

`Resampler` is the compiled rate change of the package's stream module (the
one the live stream runs) when the package has its compiled part, and
`NumpyResampler` otherwise: the same rows to the bit (every operation a
plain IEEE one in the same order, the filter computed the same way on both
sides), which the tests hold for many clocks and chunkings.
"""

import math

import numpy as np

try:
    from . import _stream as _compiled
except ImportError:  # installed without its compiled part: numpy does it
    _compiled = None

__all__ = ["Resampler", "NumpyResampler", "CompiledResampler", "resample", "lowpass_taps",
           "rate_factor"]

CUTOFF = 0.4  # of the output rate: 80 % of its Nyquist frequency
HALF_TAPS_PER_FACTOR = 8  # half length of the filter, in intermediate samples per factor
ROWS_PER_BLOCK = 4096  # output rows filtered at once


RATE_TOLERANCE = 0.005  # of a multiple of the output rate: a measured rate's jitter


def rate_factor(rate, source_rate):
    """The decimation factor of a stream at `source_rate` Hz (None: unknown)
    brought to `rate` Hz: 1 unless the source is faster.  A measured rate
    within half a per cent above a multiple of `rate` takes that multiple
    (a clock at 200.004 Hz decimates to 50 Hz as one at 200 does), so that
    one device's recordings, and its live stream, share one filter."""
    if source_rate is not None and source_rate > rate * (1 + RATE_TOLERANCE):
        return math.ceil(source_rate / rate - RATE_TOLERANCE)
    return 1


def lowpass_taps(factor):
    """The anti-aliasing filter for a decimation by `factor` (an int > 1):
    2 * 8 * factor + 1 taps, summing to 1.

    Computed one tap at a time with the C library's sin and cos and summed in
    order, so that the compiled resampler, which does the same, has the very
    same bits (numpy's vector sinc, window and pairwise sum may differ from
    that in the last bit)."""
    half = HALF_TAPS_PER_FACTOR * factor
    cutoff = CUTOFF / factor  # in cycles per intermediate sample
    width = 2 * half + 2  # the Blackman window's length less one; its zero ends are left out
    taps = []
    for m in range(-half, half + 1):
        x = 2 * cutoff * m
        sinc = 1.0 if m == 0 else math.sin(math.pi * x) / (math.pi * x)
        n = m + half + 1
        window = 0.42 - 0.5 * math.cos(2 * math.pi * n / width) + 0.08 * math.cos(4 * math.pi * n / width)
        taps.append(2 * cutoff * sinc * window)
    total = 0.0
    for w in taps:
        total += w
    return np.array([w / total for w in taps], dtype=np.float64)


class NumpyResampler:
    """Streaming rate change of one stream (see the module's text).

    rate         output rate, Hz
    channels     values per sample
    source_rate  the stream's own (mean) rate, Hz; decides the filter.  None
                 or at most `rate`: interpolation only
    start        time of output row 0, s; None: the first sample's time
    """

    def __init__(self, rate, channels, source_rate=None, start=None):
        if not rate > 0:
            raise ValueError(f"the output rate must be above 0 Hz, not {rate}")
        self.rate = float(rate)
        self.channels = int(channels)
        self.factor = rate_factor(rate, source_rate)
        self.taps = lowpass_taps(self.factor) if self.factor > 1 else None
        self.half = (len(self.taps) - 1) // 2 if self.taps is not None else 0
        self.start = None if start is None else float(start)
        self.dropped = 0
        self._last_t = None  # the last sample kept
        self._last_x = None
        self._next_j = 0  # next intermediate index to interpolate
        # Intermediate samples not yet used up: _u[i] is index _u_first + i.
        self._u = np.empty((0, self.channels))
        self._u_first = 0
        self._next_k = 0  # next output row
        self.rows = 0  # output rows given so far

    # -- stage 1 --------------------------------------------------------
    def _grid(self, first, after):
        """Intermediate grid times of indices first .. after - 1."""
        return self.start + np.arange(first, after, dtype=np.float64) / (self.rate * self.factor)

    def _interpolate(self, t, x):
        """Intermediate samples for the grid times up to the last of `t`."""
        step = 1.0 / (self.rate * self.factor)
        after = int(math.floor((t[-1] - self.start) / step)) + 1
        # A grid time computed a hair past t[-1] waits for the next sample.
        while after > self._next_j and self._grid(after - 1, after)[0] > t[-1]:
            after -= 1
        while self._grid(after, after + 1)[0] <= t[-1]:
            after += 1
        if after <= self._next_j:
            return np.empty((0, self.channels))
        g = self._grid(self._next_j, after)
        self._next_j = after
        right = np.searchsorted(t, g, side="left")  # first sample at or after g
        exact = t[np.minimum(right, len(t) - 1)] == g
        left = np.maximum(right - 1, 0)
        right = np.minimum(right, len(t) - 1)
        t0, t1 = t[left], t[right]
        x0, x1 = x[left], x[right]
        with np.errstate(invalid="ignore", divide="ignore"):
            fraction = np.where(t1 > t0, (g - t0) / (t1 - t0), 0.0)
        out = x0 + fraction[:, None] * (x1 - x0)
        out[exact] = x[right[exact]]
        return out

    # -- stage 2 --------------------------------------------------------
    def _emit(self, final):
        """Output rows whose filter input is complete (all of them when
        `final`)."""
        have = self._u_first + len(self._u)  # intermediate indices below this exist
        if self.factor == 1:
            rows = self._u
            self._u_first = have
            self._u = self._u[:0]
            self._next_k += len(rows)
            return rows
        if have == 0:
            return np.empty((0, self.channels))
        if final:
            last_k = (have - 1) // self.factor
        else:
            last_k = (have - 1 - self.half) // self.factor
        if last_k < self._next_k:
            return np.empty((0, self.channels))
        ks = np.arange(self._next_k, last_k + 1)
        out = np.zeros((len(ks), self.channels))
        offsets = np.arange(-self.half, self.half + 1)
        for block in range(0, len(ks), ROWS_PER_BLOCK):  # bounded memory for long chunks
            centre = ks[block:block + ROWS_PER_BLOCK] * self.factor
            # The intermediate samples under every row's filter, the ends held.
            j = np.clip(centre[:, None] + offsets, 0, have - 1)
            under = self._u[j - self._u_first]  # (rows, taps, channels)
            part = out[block:block + ROWS_PER_BLOCK]
            # Tap by tap in a fixed order: the sum of a row is the same whatever
            # rows are computed with it.
            for m, w in enumerate(self.taps):
                part += w * under[:, m]
        self._next_k = last_k + 1
        # Keep what later rows still need.
        keep_from = max(self._next_k * self.factor - self.half, 0)
        if keep_from > self._u_first:
            self._u = self._u[keep_from - self._u_first:]
            self._u_first = keep_from
        return out

    # -- the interface ----------------------------------------------------
    def push(self, times, values):
        """Feeds samples (times: (n,), values: (n, channels)); returns
        (row times, rows) ready now."""
        t = np.asarray(times, dtype=np.float64).reshape(-1)
        x = np.asarray(values, dtype=np.float64).reshape(len(t), self.channels)
        if len(t) == 0:
            return self._out(np.empty((0, self.channels)))
        # Only samples at a finite time after every sample before them are
        # kept (a dropped one raises no bar, whatever chunk it came in).
        previous = self._last_t if self._last_t is not None else -np.inf
        finite = np.isfinite(t)
        bar = np.maximum.accumulate(np.concatenate([[previous], np.where(finite, t, -np.inf)[:-1]]))
        keep = finite & (t > bar)
        self.dropped += int(len(t) - keep.sum())
        t, x = t[keep], x[keep]
        if len(t) == 0:
            return self._out(np.empty((0, self.channels)))
        if self.start is None:
            self.start = float(t[0])
        if self._last_t is not None:
            t = np.concatenate([[self._last_t], t])
            x = np.concatenate([self._last_x[None, :], x])
        self._last_t, self._last_x = float(t[-1]), x[-1].copy()
        new = self._interpolate(t, x) if t[-1] >= self.start else np.empty((0, self.channels))
        if len(new):
            self._u = np.concatenate([self._u, new])
        return self._out(self._emit(final=False))

    def flush(self):
        """The rows still held back at the end of the stream."""
        return self._out(self._emit(final=True))

    def _out(self, rows):
        first = self.rows
        self.rows += len(rows)
        start = self.start if self.start is not None else 0.0
        return start + np.arange(first, self.rows, dtype=np.float64) / self.rate, rows


class CompiledResampler:
    """The compiled rate change, with NumpyResampler's interface and rows."""

    def __init__(self, rate, channels, source_rate=None, start=None):
        if not rate > 0:
            raise ValueError(f"the output rate must be above 0 Hz, not {rate}")
        self.rate = float(rate)
        self.channels = int(channels)
        self._r = _compiled.Resampler(
            self.rate, self.channels, 0.0 if source_rate is None else float(source_rate),
            math.nan if start is None else float(start))  # ValueError: why not

    def push(self, times, values):
        """Feeds samples (times: (n,), values: (n, channels)); returns
        (row times, rows) ready now."""
        t = np.ascontiguousarray(times, dtype=np.float64).reshape(-1)
        x = np.ascontiguousarray(values, dtype=np.float64).reshape(len(t), self.channels)
        return self._r.push(t, x)

    def flush(self):
        """The rows still held back at the end of the stream."""
        return self._r.flush()

    factor = property(lambda self: self._r.factor)
    half = property(lambda self: self._r.half)
    taps = property(lambda self: self._r.taps)
    start = property(lambda self: self._r.start)
    dropped = property(lambda self: self._r.dropped)
    rows = property(lambda self: self._r.rows)


Resampler = CompiledResampler if _compiled is not None else NumpyResampler


def resample(times, values, rate, source_rate=None, start=None):
    """A whole stream at once: (row times, rows), as Resampler gives them."""
    values = np.asarray(values, dtype=np.float64)
    channels = values.shape[1] if values.ndim == 2 else 1
    r = Resampler(rate, channels, source_rate, start)
    t1, x1 = r.push(times, values.reshape(len(values), channels))
    t2, x2 = r.flush()
    return np.concatenate([t1, t2]), np.concatenate([x1, x2])
