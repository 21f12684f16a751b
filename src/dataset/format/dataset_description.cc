#include "dataset/format/dataset_description.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>

#include "config/column_map.h"
#include "dataset/format/dataset_format.h"
#include "dataset/recording/row_parser.h"
#include "dataset/format/file_reports.h"
#include "platform/platform.h"
#include "util/diagnostics.h"
#include "util/file_handle.h"
#include "util/say.h"
#include "util/text.h"
#include "util/version.h"

namespace sigprep {

namespace {

// Keys keep the order they are written in, so the file reads top down.
using Json = nlohmann::ordered_json;

constexpr const char* kFormat = "sigprep-dataset";

const char* label_mode_name(LabelMode label_mode) {
  switch (label_mode) {
    case LabelMode::kOnly0:
      return "only_0";
    case LabelMode::kOnly1:
      return "only_1";
    case LabelMode::kBoth:
      break;
  }
  return "both";
}

// False for a name that is no label mode.
bool label_mode_of(const std::string& name, LabelMode* label_mode) {
  if (name == "only_0") {
    *label_mode = LabelMode::kOnly0;
  } else if (name == "only_1") {
    *label_mode = LabelMode::kOnly1;
  } else if (name == "both") {
    *label_mode = LabelMode::kBoth;
  } else {
    return false;
  }
  return true;
}

// JSON has no number for infinity or NaN, which a factor such as "1e39" or
// "nan" in the configuration gives: those are written as the strings "inf",
// "-inf" and "nan", so that the description still reads back.
Json factor_to_json(float factor) {
  if (std::isnan(factor)) return "nan";
  if (std::isinf(factor)) return factor > 0 ? "inf" : "-inf";
  return static_cast<double>(factor);  // the float32, widened exactly
}

// The label settings of a part, after its threshold.
void add_label_keys(const DatasetPart& part, Json& j) {
  j["labels"] = label_kind_name(part.labels);
  j["label_rule"] = label_rule_name(part.label_rule);
  j["label_partial"] = label_partial_name(part.label_partial);
  if (part.windows_dropped > 0) j["windows_dropped"] = part.windows_dropped;
  if (part.fall_trial_rest != "none") j["fall_trial_rest"] = part.fall_trial_rest;
  if (part.labels == LabelKind::kClass) j["classes"] = part.classes;
}

Json part_to_json(const DatasetPart& part) {
  Json j;
  if (!part.known) {
    j["unknown"] = true;
  } else {
    j["command"] = part.command;
    j["label_mode"] = label_mode_name(part.label_mode);
    j["file_type"] = part.file_type;
    j["acc_scale_factor"] = factor_to_json(part.acc_scale_factor);
    j["gyro_scale_factor"] = factor_to_json(part.gyro_scale_factor);
    j["window_shift"] = part.window_shift;
    j["ytrain_threshold"] = part.ytrain_threshold;
    if (!part.columns.empty()) {
      j["columns"] = part.columns;
      j["acc_unit"] = part.acc_unit;
      j["gyro_unit"] = part.gyro_unit;
    }
    add_label_keys(part, j);
    j["file_repeat_count"] = part.file_repeat_count;
    j["block_repeat_count"] = part.block_repeat_count;
  }
  j["first_window"] = part.first_window;
  j["window_count"] = part.window_count;
  return j;
}

// Typed look-ups that never throw: false when the key is missing or its
// value is of another type.
template <typename Int>
bool get_int(const Json& j, const char* key, Int* out) {
  const auto it = j.find(key);
  if (it == j.end() || !it->is_number_integer()) return false;
  *out = it->template get<Int>();
  return true;
}

// A number that fits a float32 (the scale factors are float32 settings), or
// one of the strings factor_to_json writes for a factor that is not finite.
bool get_number(const Json& j, const char* key, float* out) {
  const auto it = j.find(key);
  if (it == j.end()) return false;
  if (it->is_string()) {
    const std::string text = it->get<std::string>();
    if (text == "nan") {
      *out = std::numeric_limits<float>::quiet_NaN();
    } else if (text == "inf" || text == "-inf") {
      *out = text[0] == '-' ? -std::numeric_limits<float>::infinity()
                            : std::numeric_limits<float>::infinity();
    } else {
      return false;
    }
    return true;
  }
  if (!it->is_number()) return false;
  const double value = it->get<double>();
  if (!(std::fabs(value) <= std::numeric_limits<float>::max())) return false;
  *out = static_cast<float>(value);
  return true;
}

bool get_string(const Json& j, const char* key, std::string* out) {
  const auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return false;
  *out = it->get<std::string>();
  return true;
}

// An array of strings.
bool get_names(const Json& j, const char* key, std::vector<std::string>* out) {
  const auto it = j.find(key);
  if (it == j.end() || !it->is_array()) return false;
  out->clear();
  for (const Json& name : *it) {
    if (!name.is_string()) return false;
    out->push_back(name.get<std::string>());
  }
  return true;
}

// The class names at the top: those of the last part with class labels.
void settle_classes(DatasetDescription& description) {
  description.classes.clear();
  description.class_labels = false;
  for (const DatasetPart& part : description.parts) {
    if (!part.known || part.labels != LabelKind::kClass) continue;
    description.classes = part.classes;
    description.class_labels = true;
  }
}

// The label keys are optional (a part written before them has none); one
// that is there must hold a value they take.
bool label_keys_from_json(const Json& j, DatasetPart* part) {
  std::string word;
  if (j.contains("labels") &&
      !(get_string(j, "labels", &word) && label_kind_of(word, &part->labels)))
    return false;
  if (j.contains("label_rule") &&
      !(get_string(j, "label_rule", &word) && label_rule_of(word, &part->label_rule)))
    return false;
  if (j.contains("label_partial") &&
      !(get_string(j, "label_partial", &word) && label_partial_of(word, &part->label_partial)))
    return false;
  if (j.contains("windows_dropped") &&
      !(get_int(j, "windows_dropped", &part->windows_dropped) && part->windows_dropped >= 0))
    return false;
  if (j.contains("fall_trial_rest") && !get_string(j, "fall_trial_rest", &part->fall_trial_rest))
    return false;
  if (j.contains("columns") && !(get_names(j, "columns", &part->columns) &&
                                 get_string(j, "acc_unit", &part->acc_unit) &&
                                 get_string(j, "gyro_unit", &part->gyro_unit)))
    return false;
  return !j.contains("classes") || get_names(j, "classes", &part->classes);
}

bool part_from_json(const Json& j, DatasetPart* part) {
  if (!j.is_object()) return false;
  const auto unknown = j.find("unknown");
  part->known = !(unknown != j.end() && unknown->is_boolean() && unknown->get<bool>());
  if (!get_int(j, "first_window", &part->first_window) ||
      !get_int(j, "window_count", &part->window_count) || part->first_window < 0 ||
      part->window_count < 0) {
    return false;
  }
  if (!part->known) return true;
  std::string label_mode;
  if (!get_string(j, "command", &part->command) || !get_string(j, "label_mode", &label_mode) ||
      !get_int(j, "file_type", &part->file_type) ||
      !get_number(j, "acc_scale_factor", &part->acc_scale_factor) ||
      !get_number(j, "gyro_scale_factor", &part->gyro_scale_factor) ||
      !get_int(j, "window_shift", &part->window_shift) ||
      !get_int(j, "ytrain_threshold", &part->ytrain_threshold) ||
      !get_int(j, "file_repeat_count", &part->file_repeat_count) ||
      !get_int(j, "block_repeat_count", &part->block_repeat_count)) {
    return false;
  }
  if (!label_mode_of(label_mode, &part->label_mode)) return false;
  return label_keys_from_json(j, part);
}

// The channels of the rows a build under `config` writes.
void set_channels(const BuildConfig& config, DatasetDescription& description) {
  description.channels = channel_count(config);
  description.channel_names.clear();
  if (description.channels != 6) description.channel_names = channel_names(config);
}

// Settings shown at the top: the value the known parts share, none where
// they differ (an append under other settings), so that the top never
// states one value for windows cut or labelled under two.

void settle_top_level(DatasetDescription& description) {
  description.window_shift.reset();
  description.ytrain_threshold.reset();
  bool first = true, same_shift = true, same_threshold = true;
  for (const DatasetPart& part : description.parts) {
    if (!part.known) continue;
    if (first) {
      description.window_shift = part.window_shift;
      description.ytrain_threshold = part.ytrain_threshold;
      first = false;
    }
    same_shift = same_shift && part.window_shift == description.window_shift;
    same_threshold = same_threshold && part.ytrain_threshold == description.ytrain_threshold;
  }
  if (!same_shift) description.window_shift.reset();
  if (!same_threshold) description.ytrain_threshold.reset();
}

Json optional_to_json(const std::optional<int>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// A description that gives windows of 0 rows or less describes a dataset
// without windows; a part that holds windows needs windows of a size.
bool window_size_fits_parts(const DatasetDescription& description) {
  if (description.window_size >= 1) return true;
  for (const DatasetPart& part : description.parts)
    if (part.window_count > 0) return false;
  return true;
}

// Windows in the dataset `base_path`, from its label file; -1 when unknown.
std::int64_t window_total(const std::string& base_path) {
  std::int64_t bytes = 0;
  if (file_size(dataset_file_name(base_path, kLabelExtension), &bytes) != 0) return -1;
  return bytes / kLabelBytes;
}

// Refuses an append whose target and source are one dataset (the files
// `target` and `source` being one file): it would overwrite what it copies.
int refuse_same_dataset(const std::string& target_base, const std::string& source_base,
                        const std::string& target, const std::string& source) {
  say("%s and %s name the same dataset.\n", target_base.c_str(), source_base.c_str());
  report_same_dataset(target_base, source_base, target, source);
  return -1;
}

}  // namespace

std::string description_path(const std::string& base_path) {
  return replace_extension(base_path, "json");
}

DatasetPart part_of_build(const BuildConfig& config, const std::string& command, LabelMode label_mode,
                          int file_repeat_count, int block_repeat_count) {
  DatasetPart part;
  part.command = command;
  part.label_mode = label_mode;
  part.file_type = config.file_type;
  part.acc_scale_factor = config.acc_scale_factor;
  part.gyro_scale_factor = config.gyro_scale_factor;
  part.window_shift = window_shift_in_effect(config);
  part.ytrain_threshold = config.ytrain_threshold;
  part.file_repeat_count = file_repeat_count;
  part.block_repeat_count = block_repeat_count;
  part.labels = config.labels;
  part.label_rule = config.label_rule;
  part.label_partial = config.label_partial;
  part.fall_trial_rest = fall_trial_rest_name(config.fall_trial_rest);
  if (config.fall_trial_rest == FallTrialRest::kClass)
    part.fall_trial_rest += " " + config.fall_trial_rest_class;
  if (config.file_type == 3) {
    part.columns = config.columns;
    part.acc_unit = acc_unit_name(config.acc_unit);
    part.gyro_unit = gyro_unit_name(config.gyro_unit);
  }
  return part;
}

std::string description_to_json(const DatasetDescription& description) {
  Json j;
  j["format"] = kFormat;
  j["format_version"] = kDescriptionFormatVersion;
  j["tool_version"] = description.tool_version;
  j["window_size"] = description.window_size;
  if (description.channels != 6) {
    j["channels"] = description.channels;
    j["channel_names"] = description.channel_names;
  }
  j["window_shift"] = optional_to_json(description.window_shift);
  j["ytrain_threshold"] = optional_to_json(description.ytrain_threshold);
  j["parts"] = Json::array();
  for (const DatasetPart& part : description.parts) j["parts"].push_back(part_to_json(part));
  // The class names at the top follow from the parts, however the
  // description was put together.
  DatasetDescription settled;
  settled.parts = description.parts;
  settle_classes(settled);
  if (settled.class_labels) j["classes"] = settled.classes;
  return j.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

int description_from_json(const std::string& text, DatasetDescription* description) {
  const Json j = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded() || !j.is_object()) return -1;
  std::string format;
  int version = 0;
  if (!get_string(j, "format", &format) || format != kFormat ||
      !get_int(j, "format_version", &version) || version != kDescriptionFormatVersion) {
    return -1;
  }
  *description = DatasetDescription{};
  get_string(j, "tool_version", &description->tool_version);
  if (!get_int(j, "window_size", &description->window_size)) return -1;
  if (j.contains("channels")) {
    if (!get_int(j, "channels", &description->channels) || description->channels < 1 ||
        description->channels > kMostChannels ||
        !get_names(j, "channel_names", &description->channel_names) ||
        description->channel_names.size() != static_cast<std::size_t>(description->channels))
      return -1;
  }
  const auto parts = j.find("parts");
  if (parts == j.end() || !parts->is_array()) return -1;
  for (const Json& item : *parts) {
    DatasetPart part;
    if (!part_from_json(item, &part)) return -1;
    description->parts.push_back(std::move(part));
  }
  if (!window_size_fits_parts(*description)) return -1;
  int value = 0;
  if (get_int(j, "window_shift", &value)) description->window_shift = value;
  if (get_int(j, "ytrain_threshold", &value)) description->ytrain_threshold = value;
  settle_classes(*description);
  return 0;
}

int read_description(const std::string& base_path, DatasetDescription* description) {
  const std::string path = description_path(base_path);
  std::int64_t size = 0;
  if (file_size(path, &size) != 0) return 1;
  FileHandle fp = open_file(path, "rb");
  if (!fp) return -1;
  std::string text(static_cast<std::size_t>(size), '\0');
  if (std::fread(text.data(), 1, text.size(), fp.get()) != text.size()) return -1;
  return description_from_json(text, description);
}

int write_description(const std::string& base_path, const DatasetDescription& description) {
  const std::string path = description_path(base_path);
  const std::string temp_path = path + ".tmp";
  const std::string text = description_to_json(description);
  FileHandle fp = open_file(temp_path, "wb");
  if (!fp) return -1;
  const bool written = std::fwrite(text.data(), 1, text.size(), fp.get()) == text.size();
  int error = written ? 0 : errno;
  if (close_file_checked(fp) != 0 || !written || move_replacing(temp_path, path) != 0) {
    if (error == 0) error = errno;
    remove_file(temp_path);
    errno = error;
    return -1;
  }
  return 0;
}

void forget_description(const std::string& base_path) {
  remove_file(description_path(base_path));
}

int describe_build(const BuildConfig& config, const std::string& base_path,
                   const std::string& command, LabelMode label_mode, const BuildResult& result,
                   const LabelOutcome& outcome) {
  DatasetDescription description;
  description.tool_version = tool_version();
  description.window_size = config.window_size;
  set_channels(config, description);
  DatasetPart part = part_of_build(config, command, label_mode, result.file_repeat_count,
                                   result.block_repeat_count);
  part.window_shift = result.window_shift;
  part.window_count = result.windows();
  part.classes = outcome.classes;
  part.windows_dropped = result.windows_dropped;
  description.parts.push_back(part);
  settle_top_level(description);
  settle_classes(description);
  errno = 0;
  if (write_description(base_path, description) != 0) {
    report_error("dataset description", "%s: not written (%s)",
                 description_path(base_path).c_str(),
                 errno != 0 ? error_text(errno).c_str() : "reason unknown");
    return -1;
  }
  return 0;
}

int prepare_append_description(const std::string& target_base, const std::string& source_base,
                               AppendSource* source) {
  check_dataset_name(target_base, dataset_file_name(target_base, kListExtension));
  check_dataset_name(source_base, dataset_file_name(source_base, kListExtension));
  const std::string target_path = description_path(target_base);
  const std::string source_path = description_path(source_base);
  if (reach_same_file(target_path, source_path))
    return refuse_same_dataset(target_base, source_base, target_path, source_path);
  *source = AppendSource{};
  const int read = read_description(source_base, &source->description);
  if (read < 0) {
    report_error("dataset description",
                 "%s: not a dataset description; repair or remove it to append as to an "
                 "undescribed dataset",
                 source_path.c_str());
    return -1;
  }
  source->described = read == 0;
  // Copying onto a file of the source would empty it before it is read.
  std::string target_file, source_file;
  if (datasets_share_a_file(target_base, source_base, &target_file, &source_file))
    return refuse_same_dataset(target_base, source_base, target_file, source_file);
  const std::int64_t windows = window_total(source_base);
  source->window_count = windows > 0 ? windows : 0;
  // The target's own description stays until the append has set the new
  // list aside: a refused append leaves every file of the target as it was.
  return 0;
}

int check_source_window_size(const BuildConfig& config, const std::string& source_base,
                             const AppendSource& source) {
  if (!source.described || source.description.window_size == config.window_size) return 0;
  // Built under a WINDOW_SIZE that held no window: it has none to mismatch.
  if (source.description.window_size < 1) return 0;
  // The file sizes cannot show this for a source without windows, and the
  // combined description would carry parts built for windows of another size.
  report_error("window size",
               "%s describes windows of %d rows, not of WINDOW_SIZE %d; append with "
               "WINDOW_SIZE %d, the size the dataset was built with; nothing was moved or copied",
               description_path(source_base).c_str(), source.description.window_size,
               config.window_size, source.description.window_size);
  return -1;
}

int check_source_channels(const BuildConfig& config, const std::string& source_base,
                          const AppendSource& source) {
  const int channels = channel_count(config);
  if (!source.described || source.description.channels == channels) return 0;
  // Rows of two widths in one window file could not be told apart again.
  report_error("channels",
               "%s describes windows of %d channels a row, but this append's FILE_TYPE %d and "
               "COLUMNS give %d; datasets of %d and %d channels cannot be put together: append "
               "with the settings the dataset was built with; nothing was moved or copied",
               description_path(source_base).c_str(), source.description.channels,
               config.file_type, channels, source.description.channels, channels);
  return -1;
}

int describe_append(const BuildConfig& config, const std::string& target_base,
                    const AppendSource& source, const std::string& command, LabelMode label_mode,
                    const BuildResult& result, const LabelOutcome& outcome) {
  DatasetDescription description;
  if (source.described) {
    description.parts = source.description.parts;
  } else {
    DatasetPart unknown;
    unknown.known = false;
    unknown.window_count = source.window_count;
    description.parts.push_back(unknown);
  }
  description.tool_version = tool_version();
  description.window_size = config.window_size;
  set_channels(config, description);
  DatasetPart part = part_of_build(config, command, label_mode, result.file_repeat_count,
                                   result.block_repeat_count);
  part.window_shift = result.window_shift;
  part.first_window = source.window_count;
  part.window_count = result.windows();
  part.classes = outcome.classes;
  part.windows_dropped = result.windows_dropped;
  description.parts.push_back(part);
  settle_top_level(description);
  if (!window_size_fits_parts(description)) {
    // Windows of a size no setting tells: no description is better than one
    // that no append or reader accepts.
    warn("dataset description",
         "%s: not written: WINDOW_SIZE %d holds no window, and the windows of %s are of a size "
         "nothing tells",
         description_path(target_base).c_str(), config.window_size, target_base.c_str());
    return 0;
  }
  settle_classes(description);
  errno = 0;
  if (write_description(target_base, description) != 0) {
    report_error("dataset description", "%s: not written (%s)",
                 description_path(target_base).c_str(),
                 errno != 0 ? error_text(errno).c_str() : "reason unknown");
    return -1;
  }
  return 0;
}

}  // namespace sigprep
