// COLUMNS as FILE_TYPE 3 reads it, and the settings a build refuses to start
// under.
//
// COLUMNS names the channels of a row, each by the name its column has in
// the recording's header (its first line) or by its 0-based column index
// (an entry of digits alone): accelerometer x, y, z alone (3 channels), or
// accelerometer x, y, z, gyroscope x, y, z and up to kMostExtraChannels
// further channels (an orientation, a second sensor), which are read as
// they are: no unit of theirs is known, so neither ACC_UNIT, GYRO_UNIT nor
// a scale factor touches them.  A window holds as many channels as a row;
// every other FILE_TYPE reads six.
#pragma once

#include <string>
#include <vector>

#include "config/build_config.h"

namespace sigprep {

// Columns the index of an entry of COLUMNS may reach: no recording of
// sensor rows has more, and a larger number is a slip.
inline constexpr int kMostColumnIndex = 9999;

// Channels a row may have beyond the six of an accelerometer and a
// gyroscope.
inline constexpr int kMostExtraChannels = 10;

// The channels of a row under `config`: the entries of usable COLUMNS
// under FILE_TYPE 3, else six.
int channel_count(const BuildConfig& config);

// The channels' names under `config`, as a dataset's description gives
// them: acc_x, acc_y, acc_z[, gyro_x, gyro_y, gyro_z] and the extra
// channels by their COLUMNS entries.
std::vector<std::string> channel_names(const BuildConfig& config);

// Whether `entry` is a column index (digits alone, at most
// kMostColumnIndex), its value in *index.
bool column_index_of(const std::string& entry, int* index);

// What keeps FILE_TYPE 3 from reading rows by `columns`, as a sentence
// starting "COLUMNS ..."; empty when they are usable.
std::string columns_problem(const std::vector<std::string>& columns);

// What keeps any build from starting under `config`: a FILE_TYPE no parser
// reads, FILE_TYPE 3 without usable COLUMNS, a FALL_TRIAL_REST that cannot
// be applied.  Empty when a build may start.
std::string settings_refusal(const BuildConfig& config);

}  // namespace sigprep
