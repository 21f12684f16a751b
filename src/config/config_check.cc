#include "config/config_check.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "config/column_map.h"
#include "config/settings.h"
#include "util/c_number.h"
#include "util/diagnostics.h"

namespace sigprep {

namespace {

// A warning about the configuration: on standard error, or into `problems`
// when a quiet reader collects them (the same text, without the prefix).
__attribute__((format(printf, 3, 4))) void tell(std::vector<std::string>* problems,
                                                const char* kind, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int size = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
  if (size > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  if (problems != nullptr) {
    problems->push_back(std::move(text));
  } else {
    warn(kind, "%s", text.c_str());
  }
}

// The token without its line end.
std::string without_line_end(const char* token) {
  std::string text = token;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

std::size_t edit_distance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

bool is_whole_number(const std::string& text) {
  std::size_t i = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

bool is_decimal_number(const std::string& text) {
  if (text.empty()) return false;
  char* end = nullptr;
  std::strtod(text.c_str(), &end);
  return end != text.c_str() && *end == '\0';
}

// Whether the decimal `setting`, written as `text` (a number), became an
// infinity that was not written as one: a value beyond float's range.
bool overflows_float(const std::string& text, const Setting& setting, const BuildConfig& c) {
  return std::isinf(c.*setting.decimal) && text.find_first_of("nN") == std::string::npos;
}

// Whether `setting` holds a value its line is not warned about: a valid
// one, or any value of a setting judged elsewhere (no `accepted`).
bool in_range(const Setting& setting, const BuildConfig& c) {
  return setting.valid == nullptr || setting.accepted == nullptr || setting.valid(c);
}

}  // namespace

const char* nearest_setting(const std::string& name) {
  const char* best = nullptr;
  std::size_t best_distance = 0;
  for (const Setting& setting : settings()) {
    const std::size_t d = edit_distance(name, setting.name);
    if (best == nullptr || d < best_distance) {
      best = setting.name;
      best_distance = d;
    }
  }
  // A few slips of the keyboard, not a word of its own.
  return best_distance <= std::max<std::size_t>(2, name.size() / 4) ? best : nullptr;
}

void check_unknown_key(const ConfigSource& source, const char* key) {
  const std::string token = without_line_end(key);
  if (token.find_first_not_of(" \t") == std::string::npos) return;  // a blank line
  const char* where = source.path.c_str();
  const int line = source.line_number;
  if (find_setting(token) != nullptr) {
    tell(source.problems, "configuration line ignored", "%s:%d: %s has no value and is ignored", where, line,
         token.c_str());
    return;
  }
  // "KEY=VALUE", "KEY:VALUE" and "KEY<tab>VALUE" come as one token.
  const std::size_t cut = token.find_first_of("=:\t");
  if (cut != std::string::npos && cut > 0) {
    const std::string name = token.substr(0, cut);
    std::string value = token.substr(cut + 1);
    value.erase(0, value.find_first_not_of(" \t=:"));
    if (find_setting(name) != nullptr) {
      const bool tab = token[cut] == '\t';
      tell(source.problems, "configuration line ignored", "%s:%d: the %s line is ignored: %s; write '%s %s'", where,
           line, name.c_str(),
           tab ? "a tab separates the setting from its value, where a blank must"
               : "the setting and its value must be separated by a blank",
           name.c_str(), value.c_str());
      return;
    }
  }
  const std::string name = cut == std::string::npos ? token : token.substr(0, cut);
  const char* nearest = nearest_setting(name);
  if (nearest != nullptr) {
    tell(source.problems, "configuration line ignored", "%s:%d: unknown setting '%s' is ignored; did you mean %s?",
         where, line, token.c_str(), nearest);
  } else {
    std::string all;
    for (const Setting& setting : settings()) all += (all.empty() ? "" : ", ") + std::string(setting.name);
    tell(source.problems, "configuration line ignored", "%s:%d: unknown setting '%s' is ignored (the settings are %s)",
         where, line, token.c_str(), all.c_str());
  }
}

namespace {

// Warns about a COLUMNS line that FILE_TYPE 3 cannot read by: a count of
// columns other than 3, 6 or 6 plus extra channels, a column named twice,
// an index that is no whole number of 0 or more.
void check_columns_line(const ConfigSource& source, const std::vector<std::string>& columns) {
  const char* where = source.path.c_str();
  const int line = source.line_number;
  const std::string problem = columns_problem(columns);
  if (!problem.empty())
    tell(source.problems, "configuration value", "%s:%d: %s; FILE_TYPE 3 builds will be refused", where, line,
         problem.c_str());
}

// Warns about the line of a word or names setting: a word that names no
// value (the setting keeps the value it had, which the warning names), text
// after the word, a names line that names no class or names one twice.
void check_word_setting(const ConfigSource& source, const Setting& setting, const char* value,
                        const char* rest, const BuildConfig& config) {
  const char* key = setting.name;
  const char* where = source.path.c_str();
  const int line = source.line_number;
  const std::string text = without_line_end(value);
  if (setting.type == SettingType::kNames && std::strcmp(key, "COLUMNS") == 0) {
    check_columns_line(source, config.columns);
    return;
  }
  if (setting.type == SettingType::kNames) {
    const std::vector<std::string>& classes = config.*setting.names;
    if (classes.empty()) {
      tell(source.problems, "configuration value",
           "%s:%d: CLASSES names no class; a class build numbers the classes of its span files "
           "in sorted order",
           where, line);
      return;
    }
    for (std::size_t i = 0; i < classes.size(); ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if (classes[i] != classes[j]) continue;
        tell(source.problems, "configuration value",
             "%s:%d: CLASSES names '%s' twice; its id is %zu, the first place it has", where, line,
             classes[i].c_str(), j + 1);
        break;
      }
    }
    return;
  }
  std::string word = text;
  for (char& c : word)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  bool known = false;
  for (const char* accepted : setting.words) known = known || word == accepted;
  if (!known) {
    tell(source.problems, "configuration value",
         "%s:%d: %s '%s' is no value of it (valid: %s); the line is ignored and %s stays %s", where,
         line, key, text.c_str(), accepted_words(setting).c_str(), key,
         setting_value_text(setting, config).c_str());
  }
  std::string trailing = rest != nullptr ? without_line_end(rest) : std::string();
  // "class NAME": the name is part of the value.
  if (known && setting.word_name != nullptr && word == setting.word_with_name) {
    const std::size_t first = trailing.find_first_not_of(' ');
    if (first == std::string::npos) {
      tell(source.problems, "configuration value",
           "%s:%d: %s %s needs a class name after it ('%s %s NAME'); builds will be refused", where,
           line, key, setting.word_with_name, key, setting.word_with_name);
      return;
    }
    const std::size_t end = trailing.find(' ', first);
    trailing = end == std::string::npos ? std::string() : trailing.substr(end);
  }
  if (trailing.find_first_not_of(" \t") != std::string::npos)
    tell(source.problems, "configuration value", "%s:%d: text after the %s value is ignored: '%s'", where, line, key,
         trailing.c_str());
}

// Warns about the value of a number setting as written (`value`, line end
// attached) and `rest` (what follows the value token on the line), once the
// setting has been applied to `config`.
void check_number_setting(const ConfigSource& source, const Setting& setting, const char* value,
                          const char* rest, const BuildConfig& config) {
  const char* key = setting.name;
  const bool whole = setting.type == SettingType::kWhole;
  const char* where = source.path.c_str();
  const int line = source.line_number;
  if (value == nullptr) {
    tell(source.problems, "configuration line ignored", "%s:%d: %s has no value and is ignored", where, line, key);
    return;
  }
  const std::string text = without_line_end(value);
  const std::string trailing = rest != nullptr ? without_line_end(rest) : std::string();
  const std::string read_as = setting_value_text(setting, config);
  bool fits = false;  // a number its setting holds as written
  if (text.empty()) {
    tell(source.problems, "configuration value", "%s:%d: %s has no value; it is read as %s", where, line, key,
         read_as.c_str());
  } else if (!(whole ? is_whole_number(text) : is_decimal_number(text))) {
    tell(source.problems, "configuration value", "%s:%d: %s value '%s' is not %s; it is read as %s", where, line,
         key, text.c_str(), whole ? "a whole number" : "a number", read_as.c_str());
  } else {
    fits = !(whole ? c_atoi_out_of_range(text.c_str()) : overflows_float(text, setting, config));
    if (!fits)
      tell(source.problems, "configuration value", "%s:%d: %s %s does not fit a %s setting (%s); it is read as %s",
           where, line, key, text.c_str(), whole ? "whole number" : "decimal",
           whole ? "-2147483648 to 2147483647" : "-3.40282e+38 to 3.40282e+38", read_as.c_str());
    if (trailing.find_first_not_of(" \t") != std::string::npos)
      tell(source.problems, "configuration value", "%s:%d: text after the %s value is ignored: '%s'", where, line,
           key, trailing.c_str());
  }
  // THREADS 0 or less means the default, which a number written so asks for;
  // only a value read as such from something else is told what it gives.
  if (std::strcmp(key, "THREADS") == 0 && config.threads <= 0) {
    if (!fits)
      tell(source.problems, "configuration value",
           "%s:%d: THREADS %s means the default number of threads: the cores the process may "
           "run on, at most %d",
           where, line, read_as.c_str(), kMostDefaultThreads);
    return;
  }
  // A threshold above the WINDOW_SIZE in force may fit a WINDOW_SIZE set
  // after it: it is judged once both files are read (check_threshold_line).
  if (std::strcmp(key, "YTRAIN_THRESHOLD") == 0 && config.ytrain_threshold > 0) return;
  // WINDOW_SIZE is judged once, when a build starts, whatever file set it.
  if (in_range(setting, config)) {
    // A factor written as inf or nan is in no range to judge, but turns
    // every value it scales into one that is no number.
    const bool acc = std::strcmp(key, "ACC_SCALE_FACTOR") == 0;
    if (!whole && fits && !std::isfinite(config.*setting.decimal))
      tell(source.problems, "configuration value",
           "%s:%d: %s %s is not a finite number; every %s value it multiplies becomes infinite "
           "or NaN",
           where, line, key, read_as.c_str(), acc ? "accelerometer" : "gyroscope");
    return;
  }
  // What an out-of-range value does is only true of the line that builds
  // use: one that a later line replaces is told so instead.
  const auto last = source.last_set.find(key);
  const bool replaced = last != source.last_set.end() &&
                        (last->second.first != source.path || last->second.second != line);
  if (replaced) {
    tell(source.problems, "configuration value",
         "%s:%d: %s %s is invalid (valid: %s); %s:%d sets it again, and that value is used",
         where, line, key, read_as.c_str(), setting.accepted, last->second.first.c_str(),
         last->second.second);
  } else {
    tell(source.problems, "configuration value", "%s:%d: %s %s is invalid (valid: %s); %s", where, line, key,
         read_as.c_str(), setting.accepted, setting.outcome);
  }
}

}  // namespace

void check_setting_line(const ConfigSource& source, const Setting& setting, const char* value,
                        const char* rest, const BuildConfig& config) {
  if (setting.type == SettingType::kWord || setting.type == SettingType::kNames) {
    check_word_setting(source, setting, value, rest, config);
  } else {
    check_number_setting(source, setting, value, rest, config);
  }
}

void check_threshold_line(const ConfigSource& source, const BuildConfig& config) {
  const int threshold = config.ytrain_threshold;
  const int judged_against = source.threshold.judged_against;
  const int window_size = config.window_size;
  // Marked only when above the WINDOW_SIZE of its time (0 or less is told by
  // its line); with no window at all, the WINDOW_SIZE is told on its own.
  if (!source.threshold.set || threshold <= 0 || threshold <= judged_against ||
      window_size <= 0)
    return;
  const auto entry = std::find_if(source.settings_set.begin(), source.settings_set.end(),
                                  [](const auto& set) { return set.first == "YTRAIN_THRESHOLD"; });
  if (entry == source.settings_set.end()) return;
  const char* where = source.path.c_str();
  const int line = entry->second;
  if (threshold > window_size) {
    tell(source.problems, "configuration value",
         "%s:%d: YTRAIN_THRESHOLD %d is more than WINDOW_SIZE %d: no window can be labelled 1; "
         "set YTRAIN_THRESHOLD (1 to %d)",
         where, line, threshold, window_size, window_size);
  } else {
    tell(source.problems, "configuration value",
         "%s:%d: YTRAIN_THRESHOLD %d is echoed as (Invalid): it was checked against WINDOW_SIZE "
         "%d, in force when its line was read; it is valid for WINDOW_SIZE %d, the one used, and "
         "is used as it is; put WINDOW_SIZE before YTRAIN_THRESHOLD to avoid the mark",
         where, line, threshold, judged_against, window_size);
  }
}

void check_threshold_fits_window(const BuildConfig& config, const ThresholdLine& line,
                                 std::vector<std::string>* problems) {
  const int window_size = config.window_size;
  const int threshold = config.ytrain_threshold;
  if (window_size <= 0 || threshold <= window_size) return;
  if (!line.set) {
    tell(problems, "label threshold",
         "YTRAIN_THRESHOLD is %d (the default), more than WINDOW_SIZE %d: no window can be "
         "labelled 1; set YTRAIN_THRESHOLD (1 to %d) in sigprep.cnf",
         threshold, window_size, window_size);
  } else if (threshold <= line.judged_against) {
    tell(problems, "label threshold",
         "YTRAIN_THRESHOLD %d is more than WINDOW_SIZE %d, which was set after it: no window can "
         "be labelled 1; set YTRAIN_THRESHOLD (1 to %d) in sigprep.cnf",
         threshold, window_size, window_size);
  }
}

void check_set_twice(const ConfigSource& earlier, const ConfigSource& later) {
  for (const auto& [key, later_line] : later.settings_set) {
    for (const auto& [earlier_key, earlier_line] : earlier.settings_set) {
      if (earlier_key != key) continue;
      tell(later.problems, "setting set twice",
           "%s is set in %s (line %d) and in %s (line %d); the value of %s is used", key.c_str(),
           earlier.path.c_str(), earlier_line, later.path.c_str(), later_line, later.path.c_str());
      break;
    }
  }
}

}  // namespace sigprep
