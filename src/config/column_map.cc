/*
 * Works out a build's input channels from its settings and words the problems that stop a build.
 * channel_count and channel_names use six sensor channels unless FILE_TYPE 3 comes with a COLUMNS
 * list that columns_problem accepts. columns_problem checks the list's length and then each entry
 * in order, returning the first problem it finds. settings_refusal checks the file type, the
 * columns and the fall-trial rest settings in that order; its first non-empty message is the
 * refusal, and an empty string means the settings are accepted.
 */
#include "config/column_map.h"

#include <algorithm>

namespace sigprep {

namespace {

constexpr const char* kColumnCounts =
    "FILE_TYPE 3 needs 3 (accelerometer x, y, z), 6 (accelerometer x, y, z then gyroscope x, "
    "y, z) or 6 followed by up to 10 extra channels, by header name or 0-based index (e.g. "
    "COLUMNS ax,ay,az,gx,gy,gz)";

}  // namespace

int channel_count(const BuildConfig& config) {
  // An invalid list falls back to six channels, so channel_names never indexes beyond the columns.
  // A valid list has 3 or 6 to 6 + kMostExtraChannels entries; for example, ax,ay,az gives 3.
  if (config.file_type != 3 || !columns_problem(config.columns).empty()) return 6;
  return static_cast<int>(config.columns.size());
}

std::vector<std::string> channel_names(const BuildConfig& config) {
  static const char* const kSensorChannels[6] = {"acc_x",  "acc_y",  "acc_z",
                                                 "gyro_x", "gyro_y", "gyro_z"};
  const int count = channel_count(config);
  std::vector<std::string> names;
  for (int k = 0; k < count; ++k)
    names.push_back(k < 6 ? kSensorChannels[k] : config.columns[static_cast<std::size_t>(k)]);
  return names;
}

bool column_index_of(const std::string& entry, int* index) {
  // Only 1 to 4 digits are accepted, so the value is at most 9999 and the sum cannot overflow.
  // Anything longer, or containing a non-digit, returns false and leaves *index untouched.
  if (entry.empty() || entry.size() > 4) return false;
  int value = 0;
  for (const char c : entry) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  *index = value;
  return true;
}

std::string columns_problem(const std::vector<std::string>& columns) {
  if (columns.empty()) return std::string("COLUMNS names no column; ") + kColumnCounts;
  const std::size_t count = columns.size();
  if (count == 4 || count == 5)
    return "COLUMNS names " + std::to_string(count) +
           " columns: more than an accelerometer's three, fewer than the six of an "
           "accelerometer and a gyroscope; " + kColumnCounts;
  // This follows the 4-or-5 check above, so a count ruled out here is below 3 or above the
  // extra-channel limit.
  if (count < 3 || count > 6 + static_cast<std::size_t>(kMostExtraChannels))
    return "COLUMNS names " + std::to_string(count) + " columns; " + kColumnCounts;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const std::string& entry = columns[i];
    int index;
    const bool digits = entry.find_first_not_of("0123456789") == std::string::npos;
    // An all-digit entry that column_index_of rejects is longer than four digits.
    if (digits && !column_index_of(entry, &index))
      return "COLUMNS column index " + entry + " is beyond " + std::to_string(kMostColumnIndex);
    if (entry[0] == '-' && entry.size() > 1 &&
        entry.find_first_not_of("0123456789", 1) == std::string::npos)
      return "COLUMNS '" + entry + "' is no column index (indices count from 0)";
    // Each entry is compared only with the entries before it, so the message names the second
    // occurrence of a repeated name.
    if (std::find(columns.begin(), columns.begin() + static_cast<long>(i), entry) !=
        columns.begin() + static_cast<long>(i))
      return "COLUMNS names '" + entry + "' twice; each channel needs its own column";
  }
  return std::string();
}

std::string settings_refusal(const BuildConfig& config) {
  if (config.file_type < 1 || config.file_type > 3)
    return "FILE_TYPE " + std::to_string(config.file_type) +
           " is not 1, 2 or 3: set it in sigprep.cnf";
  if (config.file_type == 3) {
    if (config.columns.empty())
      return "FILE_TYPE 3 reads the columns COLUMNS names, and COLUMNS is not set: add a line "
             "such as 'COLUMNS ax,ay,az,gx,gy,gz' (your header's names, or 0-based indices) to "
             "sigprep.cnf";
    const std::string problem = columns_problem(config.columns);
    if (!problem.empty()) return problem;
  }
  if (config.fall_trial_rest == FallTrialRest::kClass) {
    const std::string& name = config.fall_trial_rest_class;
    if (name.empty())
      return "FALL_TRIAL_REST class needs a class name: 'FALL_TRIAL_REST class NAME' in "
             "sigprep.cnf";
    if (config.labels != LabelKind::kClass)
      return "FALL_TRIAL_REST class " + name +
             " labels windows with a class, which needs LABELS class; under event labels a "
             "window is 1 or 0: set LABELS class, or FALL_TRIAL_REST drop or none";
    // An empty CLASSES list accepts any class name here; only a list that is set must contain it.
    if (!config.classes.empty() &&
        std::find(config.classes.begin(), config.classes.end(), name) == config.classes.end())
      return "FALL_TRIAL_REST class " + name +
             ": CLASSES does not name it, so it would label no window; add it to CLASSES";
  }
  return std::string();
}

}  // namespace sigprep
