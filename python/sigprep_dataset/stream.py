"""Live windows, the same as the training set's.

A ``Windower`` cuts one recording's samples, pushed in chunks of any size,
into the windows the ``sigprep`` build writes for that recording, bit for
bit (the build's own windowing, compiled), with the labels the build gives
them when the recording's events are set::

    from sigprep_dataset.stream import Windower

    w = Windower.from_prep("model.prep.json")    # or .from_dataset("kfall.lst"), .from_settings("sigprep.cnf")
    windows, labels = w.push(samples)             # samples: (n, 6), as the file holds them
    windows.shape, windows.dtype                  # (k, window_size, 6) float32
    w.channels                                    # 6, or FILE_TYPE 3's COLUMNS count
    windows, labels = w.push_lines(b"0.01,1,-0.25,-0.8")   # text, split anywhere
    w.reset()                                     # a new recording

* ``from_dataset(name)`` takes the settings of the dataset's description
  (``<name>.json``): window, shift, file type and column map, scale factors,
  label rule, FALL_TRIAL_REST and classes; the dataset's parts must agree on
  them.  ``from_settings(path)`` takes a settings file (``sigprep.cnf``) as a
  build in its folder would (the defaults where it is silent), printing
  nothing: what a build would warn about its lines comes as
  ``SettingsFileWarning`` warnings and in ``w.warnings``; under LABELS class
  it must set CLASSES (a build otherwise numbers the classes by all its span
  files, which a stream does not see).  ``from_prep(path)``
  takes a preprocessing file written by ``sigprep-dataset export`` (the same
  settings, FILE_TYPE 3's column map and FALL_TRIAL_REST included) and also
  applies its normalisation, as ``sd.load(..., normalise=True)`` does (float32
  ``(x - mean) / std``, bit for bit).  A preprocessing file of another version,
  one changed after export, or one whose settings a build would refuse (a
  column map a build cannot read) is refused (``ValueError``).
* ``push(samples)``: an (n, channels) array of channel values as the recording's
  file holds them (FILE_TYPE 1: the integer counts; FILE_TYPE 2: the decimal
  values, as float64 read from the text; FILE_TYPE 3: the columns COLUMNS
  names, in its order (acc x, y, z, gyro x, y, z, extra channels), in
  ACC_UNIT and GYRO_UNIT, converted as the build converts them: m/s2 times
  1/9.80665, rad/s times 180/pi, in float64, then float32; extra channels
  as they are).  ``channels`` is 6, or as many as COLUMNS names (3 for an
  accelerometer alone, up to 16).  ``push_lines(data)``: bytes of
  the recording's text, read exactly as the build reads the file (headers,
  comments and rejected lines take no row; a byte-order mark at the start is
  skipped; under FILE_TYPE 3 with a column named by its header name, the
  first line is the header, and one that lacks a named column raises
  ``ValueError``, as its recording gives no row); a line is read once its
  line end arrives, and ``end_lines()``
  reads a last line that has none.  Each returns ``(windows, labels)``: the
  windows completed by what was pushed, each as soon as its last sample
  arrived, (k, window_size, channels) float32, and their labels (k,) int32.
  ``first_rows`` holds the row number of each one's first row.
* Each window comes once: the repeat counts and label mode choose what a
  training set holds, not what a live model sees.  Under ``LABEL_PARTIAL
  drop``, the windows the build leaves out are left out here too.
* A dataset imported at another rate than its source's (``sigprep-dataset
  import --rate``) is streamed from its preprocessing file at the source's
  rate: ``Windower.from_prep(path, source_rate=HZ)`` (default: the rate the
  recordings had, when they all had one) takes the source's samples in g and
  deg/s, float64, ``push(samples, times=None)`` with times in seconds for an
  irregular clock (default: sample k at k / source_rate), resamples them as
  the import did (the same compiled code, bit for bit) and windows the rows.
  The last rows wait for the filter's next 8 / rate seconds: ``end()`` gives
  the windows they complete when the recording is over.
* A source whose accelerometer and gyroscope have their own clocks and
  rates (a phone, a watch) is pushed sensor by sensor, each batch as it
  arrives: ``push_sensor("acc", samples, times)`` ((n, 3) in g, times in
  seconds on that sensor's clock) and ``push_sensor("gyro", ...)`` (deg/s).
  Each sensor is resampled on its own, and a row is windowed once both
  sensors' rows at its grid time exist; the grid starts at the later of the
  two first samples and ``end()`` ends it at the earlier of the last ones,
  as the import does: the windows are the imported recording's, bit for
  bit, however the batches interleave.  Give each sensor's rate when they
  differ: ``from_prep(path, source_rate={"acc": 90, "gyro": 200})`` (the
  import chose each one's filter from its own rate).  One sensor may run
  ahead of the other by at most 4096 samples: beyond that ``push_sensor``
  raises ``ValueError`` and the recording takes nothing more until
  ``reset()``.  ``push_lines``
  takes an imported recording's text, already at the dataset's rate.
* ``set_spans([(first, last), ...])`` (rows in the file type's numbering,
  ``(first, last, class_id)`` for class labels, ``last = END`` for "to the
  end"), or ``set_spans("rec.csi")`` (read as the build reads span files):
  the labels of windows completed from then on.  Under FALL_TRIAL_REST drop
  or class NAME, events make the recording a fall trial (spans by value:
  any span; under class labels, one whose class id is not 0; a span file:
  as the build reads it), whose windows that meet no event are then left
  out or labelled NAME's class id, as the build does.  Set them before
  pushing: windows already returned keep the labels they had.

The compiled part is ``sigprep_dataset/_stream*.so``, built by CMake when
pybind11 is installed (README).  Without it this module still imports, and
making a ``Windower`` raises ``ImportError`` saying how to build it.
"""

import os
import warnings

import numpy as np

try:
    from . import _stream
except ImportError as _error:  # the package was installed without its compiled part
    _stream = None
    _import_error = _error

__all__ = ["Windower", "END", "SENSORS", "SettingsFileWarning"]

END = 2**31 - 1  # a span's last row when it runs to the end of the recording
SENSORS = ("acc", "gyro")  # push_sensor's names, in the channels' order

MISSING = ("sigprep_dataset.stream needs its compiled part, sigprep_dataset/_stream*.so, which "
           "this installation of the package lacks: install pybind11-dev and python3-dev "
           "(tools/install-deps.sh build), build with cmake --workflow --preset release, copy "
           "build/release/python/sigprep_dataset/_stream*.so into python/sigprep_dataset/ and "
           "install the package again")


class SettingsFileWarning(UserWarning):
    """A line of a settings file that a build would warn about."""


class Windower:
    """A stream of one recording's samples cut into training windows (see the
    module's text). Make one with ``from_dataset`` or ``from_prep``."""

    def __init__(self, path, source_rate=None, settings_file=False):
        if _stream is None:
            raise ImportError(f"{MISSING} ({_import_error})")
        sensor_rates = {}
        if isinstance(source_rate, dict):
            sensor_rates, source_rate = dict(source_rate), None
            unknown = set(sensor_rates) - set(SENSORS)
            if unknown:
                raise ValueError(f"source rates are given per sensor, {' and '.join(SENSORS)}, "
                                 f"not {', '.join(sorted(map(str, unknown)))}")
        for rate in [source_rate, *sensor_rates.values()]:
            if rate is not None and not rate > 0:
                raise ValueError(f"the source rate must be above 0 Hz, not {rate}")
        self._w = _stream.Windower(os.fspath(path), float(source_rate or 0.0), settings_file,
                                   float(sensor_rates.get("acc") or 0.0),
                                   float(sensor_rates.get("gyro") or 0.0))  # ValueError: why not
        self.path = os.fspath(path)
        for message in self._w.warnings:
            warnings.warn(message, SettingsFileWarning, stacklevel=3)

    @classmethod
    def from_dataset(cls, name):
        """The windows of the dataset ``name`` (any of its names), by its
        description."""
        return cls(name)

    @classmethod
    def from_settings(cls, path="sigprep.cnf"):
        """The windows a build under the settings file ``path`` gives."""
        return cls(path, settings_file=True)

    @classmethod
    def from_prep(cls, path, source_rate=None):
        """The windows of a preprocessing file, normalised as it says; a live
        source at ``source_rate`` Hz resampled as its rate change says
        (``{"acc": HZ, "gyro": HZ}``: sensors pushed apart, each at its rate)."""
        path = os.fspath(path)
        if not path.endswith(".json"):
            raise ValueError(f"{path}: a preprocessing file is a .json file "
                             f"(sigprep-dataset export ... -o model.prep.json)")
        return cls(path, source_rate)

    def push(self, samples, times=None):
        """(windows, labels) completed by ``samples`` (n, channels), taken at
        ``times`` (n,) seconds under a rate change (default k / source_rate)."""
        samples = np.asarray(samples)
        channels = self._w.channels
        if samples.ndim == 1 and samples.size == channels:
            samples = samples.reshape(1, channels)
        if times is not None:
            times = np.asarray(times, dtype=np.float64).reshape(-1)
        return self._w.push(samples, times)

    def push_sensor(self, sensor, samples, times):
        """(windows, labels) completed by one sensor's ``samples`` (n, 3) taken
        at ``times`` (n,) seconds on its own clock: ``sensor`` is "acc" (g)
        or "gyro" (deg/s)."""
        if sensor not in SENSORS:
            raise ValueError(f"the sensor is {' or '.join(repr(s) for s in SENSORS)}, not {sensor!r}")
        samples = np.asarray(samples, dtype=np.float64)
        if samples.ndim == 1 and samples.size == 3:
            samples = samples.reshape(1, 3)
        times = np.asarray(times, dtype=np.float64).reshape(-1)
        return self._w.push_sensor(SENSORS.index(sensor), samples, times)

    def end(self):
        """(windows, labels) completed by the rows a rate change held back:
        the recording's samples are over. Empty without a rate change."""
        return self._w.end()

    def push_lines(self, data):
        """(windows, labels) completed by ``data``, bytes of the recording's text."""
        if isinstance(data, str):
            raise TypeError("push_lines takes bytes (the recording's text as it is), not str")
        return self._w.push_lines(data)

    def end_lines(self):
        """(windows, labels) completed by a last line without a line end."""
        return self._w.end_lines()

    def set_spans(self, spans):
        """The recording's events: a list of (first, last) or (first, last,
        class_id) rows, or the path of a span file."""
        if isinstance(spans, (str, os.PathLike)):
            return self._w.set_span_file(os.fspath(spans))
        self._w.set_spans([(int(s[0]), int(s[1]), int(s[2]) if len(s) > 2 else 1)
                           for s in spans])
        return len(spans)

    def reset(self):
        """Starts a new recording: no row, no event, no pending text."""
        self._w.reset()

    window_size = property(lambda self: self._w.window_size)
    channels = property(lambda self: self._w.channels, doc="values of a row")
    rows = property(lambda self: self._w.rows, doc="rows taken from the recording so far")
    first_rows = property(lambda self: self._w.first_rows,
                          doc="row numbers of the first rows of the last push's windows")
    normalised = property(lambda self: self._w.normalised)
    source_rate = property(lambda self: self._w.source_rate or None,
                           doc="the live source's rate under a rate change (else None)")
    file_type = property(lambda self: self._w.file_type)
    classes = property(lambda self: list(self._w.classes),
                       doc="class names by id (id = position + 1) under class labels")
    warnings = property(lambda self: list(self._w.warnings),
                        doc="what a build would warn about the settings file's lines")

    def __repr__(self):
        return (f"Windower({self.path!r}, window_size={self.window_size}, rows={self.rows}"
                f"{', normalised' if self.normalised else ''})")
