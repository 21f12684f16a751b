// One recording becomes labelled, repeated windows in an open dataset.
//
// The recording is read once; the newest window_size rows live in a ring
// buffer, each row parsed straight into its slot; every window_shift rows a
// window is labelled and written oldest row first (at most two writes per
// copy), followed at once by its label.  A label-1 window is written
// file_repeat_count x block_repeat_count times, a label-0 window
// file_repeat_count times; the label mode selects which labels are written.
#pragma once

#include <string>

#include "dataset/dataset_files.h"

namespace sigprep {

// Applies the configured scale factors to a parsed row, in single precision;
// a factor of exactly 1.0 leaves its channels untouched.
inline void apply_scale_factors(const BuildConfig& config, SensorRow* row) {
  if (config.acc_scale_factor != 1.0f)
    for (int k = 0; k < 3; ++k) row->value[k] *= config.acc_scale_factor;
  if (config.gyro_scale_factor != 1.0f)
    for (int k = 3; k < 6; ++k) row->value[k] *= config.gyro_scale_factor;
}

// Windows one recording into `state`'s dataset.  On success prints the
// summary line, appends the index line and returns 0.  A recording that
// cannot be opened returns -1 silently; a too-short one prints
// "sigprep : %s, too short.\n".  A recording that fails after writing leaves
// xtr and ytr exactly as they were before it.
int process_data_file(DatasetState& state, const std::string& path, int file_repeat_count,
                      int block_repeat_count, int label_mode);

// Reads the recording at `path` and writes its windows; the work of
// process_data_file without the bookkeeping around it.  Returns 0, or -1
// (unopenable, window_size not allocatable, too short, read error, or a
// short write of window data or of a label).
int extract_windows(DatasetState& state, const std::string& path, int file_repeat_count,
                    int block_repeat_count, int label_mode);

// Writes one window, whose oldest row sits at slot `ring_position` of the
// ring `window_data` (window_size rows), as often as `label`, the repeat
// counts and `label_mode` ask, each copy followed by its label.  Returns 0,
// or -1 after "sigprep : xtrain, not written.\n" or "sigprep : ytrain, not
// written.\n" when a write fell short.
int write_window(DatasetState& state, const SensorRow* window_data, int ring_position, int label,
                 int file_repeat_count, int block_repeat_count, int label_mode);

}  // namespace sigprep
