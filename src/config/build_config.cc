#include "config/build_config.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "config/config_check.h"
#include "config/settings.h"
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

// A value token without its line end.
std::string word_of(const char* value) {
  std::string word = value;
  while (!word.empty() && (word.back() == '\n' || word.back() == '\r')) word.pop_back();
  return word;
}

std::string lower_case(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Applies the setting `key` (upper case) with the value token `value`, and
// prints its echo when `echo`.  False when `key` is no setting.  A names setting takes
// `rest`, what follows the value token, too: names may hold blanks.  A word
// that names no value leaves the setting as it was and is echoed as
// written, marked.
bool apply_setting(BuildConfig& config, const char* key, const char* value, const char* rest,
                   bool echo) {
  const Setting* setting = find_setting(key);
  if (setting == nullptr) return false;
  switch (setting->type) {
    case SettingType::kWhole:
      config.*setting->whole = c_atoi(value);
      break;
    case SettingType::kDecimal:
      config.*setting->decimal = static_cast<float>(c_atof(value));
      break;
    case SettingType::kNames:
      config.*setting->names = split_class_names(word_of(value) + " " + word_of(rest));
      break;
    case SettingType::kWord: {
      const std::string word = word_of(value);
      const std::string lower = lower_case(word);
      std::size_t i = 0;
      while (i < setting->words.size() && lower != setting->words[i]) ++i;
      if (i == setting->words.size()) {
        if (echo)
          std::printf("  +%s : %s (Invalid)\n", lower_case(setting->name).c_str(), word.c_str());
        return true;
      }
      setting->set_word(config, static_cast<int>(i));
      // "class NAME": the name is the next token; any other word has none.
      if (setting->word_name != nullptr) {
        std::string name;
        if (lower == setting->word_with_name) {
          std::string after = word_of(rest);
          const std::size_t first = after.find_first_not_of(' ');
          // A line end inside the value (text that came with its own)
          // ends the name as a blank does.
          if (first != std::string::npos)
            name = after.substr(first, after.find_first_of(" \r\n", first) - first);
        }
        config.*setting->word_name = name;
      }
      break;
    }
  }
  if (echo) echo_setting(*setting, config);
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
    if (split_config_line(line, &key, &value, &rest) && value != nullptr &&
        find_setting(key) != nullptr)
      (*last)[key] = {path, number};
  }
}

}  // namespace

int window_shift_in_effect(const BuildConfig& config) {
  return config.window_shift > 0 ? config.window_shift : 1;
}

std::vector<std::string> split_class_names(const std::string& text) {
  std::vector<std::string> names;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t comma = text.find(',', begin);
    std::string name = text.substr(begin, comma == std::string::npos ? comma : comma - begin);
    const std::size_t first = name.find_first_not_of(" \t\r\n");
    if (first != std::string::npos) {
      const std::size_t last = name.find_last_not_of(" \t\r\n");
      names.push_back(name.substr(first, last - first + 1));
    }
    if (comma == std::string::npos) break;
    begin = comma + 1;
  }
  return names;
}

void apply_config_line(BuildConfig& config, char* line, ConfigSource* source) {
  char *key, *value, *rest;
  if (!split_config_line(line, &key, &value, &rest)) return;
  if (value == nullptr) {
    if (source != nullptr) check_unknown_key(*source, key);
    return;
  }
  const bool known = apply_setting(config, key, value, rest, source == nullptr || source->echo);
  if (source == nullptr) return;
  if (!known) {
    check_unknown_key(*source, key);
    return;
  }
  check_setting_line(*source, *find_setting(key), value, rest, config);
  if (std::strcmp(key, "YTRAIN_THRESHOLD") == 0) source->threshold = {true, config.window_size};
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

void load_config(BuildConfig& config, ThresholdLine* threshold) {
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
  const ConfigSource& threshold_source = working_sets_threshold ? working : beside;
  *threshold = threshold_source.threshold;
  check_threshold_line(threshold_source, config);
}

int read_config_quietly(const std::string& path, BuildConfig* config,
                        std::vector<std::string>* problems) {
  *config = BuildConfig{};
  std::vector<std::string> unheard;  // quiet all the same when no one collects them
  if (problems == nullptr) problems = &unheard;
  ConfigSource source;
  source.echo = false;
  source.problems = problems;
  note_last_settings(path, &source.last_set);
  if (read_config_file(*config, path, &source) != 0) return -1;
  check_threshold_line(source, *config);
  check_threshold_fits_window(*config, source.threshold, problems);
  return 0;
}

}  // namespace sigprep
