#include "config/build_config.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "config/config_check.h"
#include "platform/platform.h"
#include "util/c_number.h"
#include "util/line_reader.h"

namespace sigprep {

namespace {

// Tokens are separated by the space character alone (tabs, '=' and ':' are
// part of a token), so the value token of "KEY \n" is the line end itself.
char* next_token(char*& cursor) {
  while (*cursor == ' ') ++cursor;
  if (*cursor == '\0') return nullptr;
  char* token = cursor;
  while (*cursor != ' ' && *cursor != '\0') ++cursor;
  if (*cursor == ' ') *cursor++ = '\0';
  return token;
}

void upper_case(char* text) {
  for (; *text; ++text)
    if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - ('a' - 'A'));
}

const char* mark(bool valid) { return valid ? "" : " (Invalid)"; }

// Applies the setting `key` (upper case) with the value token `value`, and
// prints its echo.  False when `key` is no setting.
bool apply_setting(BuildConfig& config, const char* key, const char* value) {
  if (std::strcmp(key, "FILE_TYPE") == 0) {
    config.file_type = c_atoi(value);
    const char* name = config.file_type == 1   ? " (Tavrine)"
                       : config.file_type == 2 ? " (KFALL)"
                                               : " (Invalid)";
    std::printf("  +file_type : %d%s\n", config.file_type, name);
  } else if (std::strcmp(key, "WINDOW_SIZE") == 0) {
    config.window_size = c_atoi(value);
    std::printf("  +window_size : %d%s\n", config.window_size, mark(config.window_size > 0));
  } else if (std::strcmp(key, "WINDOW_SHIFT") == 0) {
    config.window_shift = c_atoi(value);
    std::printf("  +window_shift : %d%s\n", config.window_shift, mark(config.window_shift > 0));
  } else if (std::strcmp(key, "YTRAIN_THRESHOLD") == 0) {
    // Checked against the window size in force when this line is read.
    config.ytrain_threshold = c_atoi(value);
    config.ytrain_threshold_set = true;
    config.ytrain_threshold_judged_against = config.window_size;
    const bool valid = config.ytrain_threshold > 0 && config.ytrain_threshold <= config.window_size;
    std::printf("  +ytrain_threshold : %d%s\n", config.ytrain_threshold, mark(valid));
  } else if (std::strcmp(key, "ACC_SCALE_FACTOR") == 0) {
    config.acc_scale_factor = static_cast<float>(c_atof(value));
    // A NaN fails "> 0" and so is marked invalid.
    std::printf("  +acc_scale_factor : %.3f%s\n", config.acc_scale_factor,
                mark(config.acc_scale_factor > 0.0f));
  } else if (std::strcmp(key, "GYRO_SCALE_FACTOR") == 0) {
    config.gyro_scale_factor = static_cast<float>(c_atof(value));
    std::printf("  +gyro_scale_factor : %.3f\n", config.gyro_scale_factor);
  } else if (std::strcmp(key, "FILE_REPEAT_COUNT") == 0) {
    config.file_repeat_count = c_atoi(value);
    std::printf("  +file_repeat_count : %d%s\n", config.file_repeat_count,
                mark(config.file_repeat_count > 0));
  } else if (std::strcmp(key, "THREADS") == 0) {
    config.threads = c_atoi(value);
    std::printf("  +threads : %d%s\n", config.threads, mark(config.threads > 0));
  } else if (std::strcmp(key, "BLOCK_REPEAT_COUNT") == 0) {
    config.block_repeat_count = c_atoi(value);
    std::printf("  +block_repeat_count : %d%s\n", config.block_repeat_count,
                mark(config.block_repeat_count > 0));
  } else {
    return false;
  }
  return true;
}

// Cuts a configuration line in place into its key (upper-cased) and value
// tokens; `*rest` is what follows the value.  False for a comment or a line
// without a key; `*value` is null when the key has none.
bool split_config_line(char* line, char** key, char** value, char** rest) {
  if (line[0] == '#') return false;
  char* cursor = line;
  *key = next_token(cursor);
  if (*key == nullptr) return false;
  upper_case(*key);
  *value = next_token(cursor);
  *rest = cursor;
  return true;
}

// Notes in `last` the line of `path` that sets each setting last, after
// what earlier files set: only a known key with a value sets anything, as
// when the line is applied.
void note_last_settings(const std::string& path,
                        std::map<std::string, std::pair<std::string, int>>* last) {
  LineReader reader;
  if (reader.open(path) != 0) return;
  char* line;
  std::size_t length;
  int number = 0;
  while (reader.next(&line, &length)) {
    ++number;
    char *key, *value, *rest;
    if (split_config_line(line, &key, &value, &rest) && value != nullptr && is_setting(key))
      (*last)[key] = {path, number};
  }
}

}  // namespace

void apply_config_line(BuildConfig& config, char* line, ConfigSource* source) {
  char *key, *value, *rest;
  if (!split_config_line(line, &key, &value, &rest)) return;
  if (value == nullptr) {
    if (source != nullptr) check_unknown_key(*source, key);
    return;
  }
  const bool known = apply_setting(config, key, value);
  if (source == nullptr) return;
  if (!known) {
    check_unknown_key(*source, key);
    return;
  }
  const bool whole =
      std::strcmp(key, "ACC_SCALE_FACTOR") != 0 && std::strcmp(key, "GYRO_SCALE_FACTOR") != 0;
  check_setting_value(*source, key, value, rest, whole, config);
  auto& set = source->settings_set;
  std::erase_if(set, [&](const auto& entry) { return entry.first == key; });
  set.emplace_back(key, source->line_number);
}

int read_config_file(BuildConfig& config, const std::string& path, ConfigSource* source) {
  LineReader reader;
  if (reader.open(path) != 0) return -1;
  if (source != nullptr) source->path = path;
  char* line;
  std::size_t length;
  while (reader.next(&line, &length)) {
    if (source != nullptr) ++source->line_number;
    apply_config_line(config, line, source);
  }
  return 0;
}

std::string config_path_beside(const std::string& executable_path) {
  const std::size_t slash = executable_path.rfind(kPathSeparator);
  const std::size_t name_start = (slash == std::string::npos) ? 0 : slash + 1;
  const std::size_t dot = executable_path.rfind('.');
  if (dot == std::string::npos || dot < name_start) return executable_path + ".cnf";
  return executable_path.substr(0, dot + 1) + "cnf";
}

void load_config(BuildConfig& config) {
  config = BuildConfig{};
  std::string exe, beside_path;
  if (executable_path(&exe) == 0) beside_path = config_path_beside(exe);
  // Run from the executable's own folder, the two files are one, read (and
  // echoed) twice.  Its lines are then checked once, on the second reading,
  // and nothing is "set twice" by a file that repeats itself.
  const bool one_file = !beside_path.empty() && same_file(beside_path, "sigprep.cnf");
  ConfigSource beside, working;
  std::map<std::string, std::pair<std::string, int>> last_set;
  if (!beside_path.empty() && !one_file) note_last_settings(beside_path, &last_set);
  note_last_settings("sigprep.cnf", &last_set);
  beside.last_set = working.last_set = last_set;
  if (!beside_path.empty()) read_config_file(config, beside_path, one_file ? nullptr : &beside);
  read_config_file(config, "sigprep.cnf", &working);
  if (!one_file) check_set_twice(beside, working);
  // The threshold used is the working folder's when it sets one.
  const bool working_sets_threshold =
      std::any_of(working.settings_set.begin(), working.settings_set.end(),
                  [](const auto& set) { return set.first == "YTRAIN_THRESHOLD"; });
  check_threshold_line(working_sets_threshold ? working : beside, config);
}

}  // namespace sigprep
