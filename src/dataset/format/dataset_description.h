// The fifth file of a dataset, "<base>.json": how the dataset was built, so
// that a reader needs neither the build's configuration nor a guess from the
// file sizes.  One part per build or append, in window order: an append
// carries the parts of the dataset it copies over and adds its own.
//
// The description is written when a build has ended well, to a temporary
// name renamed into place; a build removes the old one as it first touches
// the dataset's files (an append once it has set its new list aside), so a
// build that fails leaves none, while a build that reads no recording and
// an append that is refused leave the old one.  The other four files are
// not touched.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/build_config.h"
#include "dataset/format/build_result.h"
#include "dataset/labels/label_mode.h"

namespace sigprep {

inline constexpr int kDescriptionFormatVersion = 1;

// What one build or append added to the dataset.
struct DatasetPart {
  // False for the windows of a dataset that had no description when it was
  // appended to: only first_window and window_count are known then.
  bool known = true;
  std::string command;  // the option that built it: "-l", "-r1", "-r2", "-a0", ...
  LabelMode label_mode = LabelMode::kBoth;
  int file_type = 1;
  float acc_scale_factor = 1.0f;
  float gyro_scale_factor = 1.0f;
  int window_shift = 1;  // in effect: 1 when the setting is 0 or less
  int ytrain_threshold = 0;
  // The counts in force when the build began (list lines and search lines
  // may give their own, which the "lst" file keeps).
  int file_repeat_count = 1;
  int block_repeat_count = 1;
  // How its windows were labelled; a part written before these keys read
  // as event, threshold, keep.  Under class labels, the class names by id
  // (id = position + 1; 0 is no event).
  LabelKind labels = LabelKind::kEvent;
  LabelRule label_rule = LabelRule::kThreshold;
  LabelPartial label_partial = LabelPartial::kKeep;
  std::int64_t windows_dropped = 0;  // left out by LABEL_PARTIAL drop or FALL_TRIAL_REST drop
  // FALL_TRIAL_REST as written ("none", "drop", "class NAME"); a part
  // written before it reads as "none".
  std::string fall_trial_rest = "none";
  // FILE_TYPE 3: COLUMNS and the units the values were converted from (g
  // and deg/s for a part of another file type, which has neither key).
  std::vector<std::string> columns;
  std::string acc_unit = "g";
  std::string gyro_unit = "deg/s";
  std::vector<std::string> classes;
  std::int64_t first_window = 0;
  std::int64_t window_count = 0;
};

struct DatasetDescription {
  std::string tool_version;  // of the tool that wrote the description
  // Windows of 0 rows or less: a dataset built under a WINDOW_SIZE that
  // holds no window, which has none.
  int window_size = 0;
  // Channels of a row of xtr and their names: six (acc_x .. gyro_z) unless
  // FILE_TYPE 3's COLUMNS named 3 or more than 6.  Written only when not
  // the six, so a default description reads as it always has.
  int channels = 6;
  std::vector<std::string> channel_names;  // empty: the six
  // The value every known part shares; none (null in the file) when the
  // parts differ in it.  Every part carries its own too.
  std::optional<int> window_shift;
  std::optional<int> ytrain_threshold;
  std::vector<DatasetPart> parts;
  // The class names by id, as the last part with class labels gives them;
  // written only when some part has class labels.
  std::vector<std::string> classes;
  bool class_labels = false;
};

// What the labelling of a build adds to its part: the class names by id
// (LABELS class).
struct LabelOutcome {
  std::vector<std::string> classes;
};

// "<base>.json" by the dataset's extension rule (replace_extension).
std::string description_path(const std::string& base_path);

// A known part built under `config` by option `command`.
DatasetPart part_of_build(const BuildConfig& config, const std::string& command, LabelMode label_mode,
                          int file_repeat_count, int block_repeat_count);

// The description as JSON text, with a final line end.
std::string description_to_json(const DatasetDescription& description);

// Parses JSON text as written by description_to_json.  Returns 0, or -1 when
// the text is no description of this format (then `description` is
// unspecified), also when it gives windows of 0 rows or less to a part that
// holds windows.
int description_from_json(const std::string& text, DatasetDescription* description);

// Reads the description of the dataset `base_path`.  Returns 1 when there is
// none, 0 when read, -1 when the file is there but cannot be read or is no
// description.
int read_description(const std::string& base_path, DatasetDescription* description);

// Writes the description to a temporary name beside its place and renames it
// into place.  Returns 0, or -1 (the temporary file removed, the old
// description, if any, left as it was).
int write_description(const std::string& base_path, const DatasetDescription& description);

// --- Hooks for the commands (messages on standard error) ----------------

// Before a build writes the dataset `base_path`: removes a description left
// by an earlier build, which would no longer describe the files.
void forget_description(const std::string& base_path);

// After a build of `base_path` that succeeded: describes it as one part
// holding every window of the dataset, as `result` tells them.  Returns 0,
// or -1 after "sigprep : <path>, not written.".
int describe_build(const BuildConfig& config, const std::string& base_path,
                   const std::string& command, LabelMode label_mode, const BuildResult& result,
                   const LabelOutcome& outcome = {});

// What an append carries over from its source dataset.
struct AppendSource {
  DatasetDescription description;  // the source's parts (none when it had no description)
  bool described = false;
  std::int64_t window_count = 0;  // windows of the source: the first new one's number
};

// Before an append of the dataset `source_base` onto `target_base`, while
// nothing has been changed: refuses when both descriptions are one file
// ("<a> and <b> name the same dataset."), when the source description cannot
// be read, and then when the two datasets share any of their four files
// (same message); otherwise fills `source`.  The target's description is
// left alone: the append removes it once it has set the new list aside.  A
// source whose files cannot be read is left to the append's own checks.
// Returns 0 or -1.
int prepare_append_description(const std::string& target_base, const std::string& source_base,
                               AppendSource* source);

// After the append's checks of the source's files, while nothing has been
// changed: refuses (on standard error only) a source whose description gives
// another window_size than WINDOW_SIZE, also when it holds no window; a
// source built under a WINDOW_SIZE that held no window (and so has none)
// takes windows of any size.  Returns 0 or -1.
int check_source_window_size(const BuildConfig& config, const std::string& source_base,
                             const AppendSource& source);

// After the append's checks of the source's files, while nothing has been
// changed: refuses (on standard error only) a described source whose rows
// hold another number of channels than `config` gives.  Returns 0 or -1.
int check_source_channels(const BuildConfig& config, const std::string& source_base,
                          const AppendSource& source);

// After an append that succeeded: the source's parts (or one unknown part
// for an undescribed source) followed by the append's own, as `result`
// tells it.  Returns 0 or -1
// as describe_build does.
int describe_append(const BuildConfig& config, const std::string& target_base,
                    const AppendSource& source, const std::string& command, LabelMode label_mode,
                    const BuildResult& result, const LabelOutcome& outcome = {});

}  // namespace sigprep
