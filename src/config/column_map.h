// COLUMNS as FILE_TYPE 3 reads it, and the settings a build refuses to start
// under.
//
// COLUMNS names the six channels of a row, accelerometer x, y, z then
// gyroscope x, y, z, each by the name its column has in the recording's
// header (its first line) or by its 0-based column index (an entry of
// digits alone).  Every window holds six channels, and so do the dataset
// files, an append's check of them, the loader and the live stream: three
// columns (an accelerometer alone) are refused with the way to go on.
#pragma once

#include <string>
#include <vector>

#include "config/build_config.h"

namespace sigprep {

// Columns the index of an entry of COLUMNS may reach: no recording of
// sensor rows has more, and a larger number is a slip.
inline constexpr int kMostColumnIndex = 9999;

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
