"""Load a sigprep dataset into numpy arrays.

A dataset is four files sharing one base name: ``lst`` (the recordings
used), ``xtr`` (the windows: little-endian float32, window_size rows of six
channels each, no header), ``ytr`` (one little-endian int32 label per
window) and ``xyl`` (one text line per recording:
``<path>,<window count>,<xtr byte offset>,<ytr byte offset>``).

    import sigprep_dataset as sd
    X, y, index = sd.load("falls.lst")          # any name of the dataset
    X.shape  # (n, window_size, 6): acc x, y, z [g], gyro x, y, z [deg/s]
             # (or the channels the description names: sd.channel_names(...))
    y.shape  # (n,), 0 or 1
    index[0] # Recording(path=..., window_count=..., first_window=..., subject='S06', ...)

A fifth file, ``<name>.json``, describes how the dataset was built: its
window_size, and per part (one per build or append) the file type, scale
factors, label mode and repeat counts.  ``load`` takes window_size from it
(a window_size given that disagrees is an error); a dataset without it has
its window_size recovered from the file sizes
(``size(xtr) / (24 * size(ytr) / 4)``), checked against the value given.

    d = sd.load_description("falls.lst")      # the parsed .json, or None
    sd.part_at(d, index[0].first_window)      # {'file_type': 2, ...}
The arrays are memory-mapped by default, so a dataset of many gigabytes
opens at once and is read only where it is touched.

Run as a command, it prints a summary of a dataset; ``sigprep-dataset split
SET.lst ...`` splits one by subject (see split_file.py) and ``--version`` prints
the version:

    usage: sigprep-dataset falls.lst [window_size]   (or python3 -m sigprep_dataset)
"""

# The package's public names, each defined in the module of its job (the map
# is in python/README.md); this file only gathers them.
from .version import __version__
from .format import (ROW_BYTES, LABEL_BYTES, DESCRIPTION_FORMAT, DESCRIPTION_VERSION,
                     DatasetNameWarning, DatasetFormatWarning, DatasetInUseError, Recording,
                     IndexLine, dataset_paths, description_path,
                     load_description, part_at, check_description, read_index, load_index,
                     check_index, channel_count, channel_names)
from .rules import extension_dot_in_folder, replace_extension
from .recording_names import Who, recording_info, subject_id
from .classes import EVENT_CLASSES, Loaded, class_names, windows_per_class, has_class_labels
from .loader import load, window_subjects
from .report import tell_warnings
from .splits import (WindowInfo, Split, LeakageError, window_info, split_by_subject,
                     subject_folds, leave_one_subject_out, check_leakage, subject_pattern,
                     SameTrialWarning, StratificationWarning, same_trials)
from .stats import (Statistics, recording_rows, row_statistics, normalise, class_counts,
                    class_weights)
from .split_file import PartArray, write_split, read_split, split_path, load_part

__all__ = ["Recording", "DatasetNameWarning", "DatasetFormatWarning", "DatasetInUseError", "load", "load_index", "load_description",
           "part_at", "dataset_paths", "description_path", "subject_id", "window_subjects",
           "EVENT_CLASSES", "Loaded", "class_names", "windows_per_class",
           "Who", "WindowInfo", "Split", "LeakageError", "StratificationWarning", "Statistics", "PartArray",
           "recording_info", "window_info", "split_by_subject", "subject_folds",
           "leave_one_subject_out", "check_leakage", "row_statistics", "recording_rows",
           "normalise", "class_counts", "class_weights", "write_split", "read_split",
           "split_path", "load_part", "subject_pattern", "SameTrialWarning", "same_trials",
           "channel_count", "channel_names"]
