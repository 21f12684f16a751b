#include "config/config_check.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "util/c_number.h"
#include "util/diagnostics.h"

namespace sigprep {

namespace {

const char* const kSettings[] = {
    "FILE_TYPE",        "WINDOW_SIZE",       "WINDOW_SHIFT",      "YTRAIN_THRESHOLD",
    "ACC_SCALE_FACTOR", "GYRO_SCALE_FACTOR", "FILE_REPEAT_COUNT", "BLOCK_REPEAT_COUNT",
    "THREADS",          "LABEL_RULE",        "LABEL_PARTIAL",     "LABELS",
    "CLASSES",
};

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

// Whether the decimal setting `key`, written as `text` (a number), became an
// infinity that was not written as one: a value beyond float's range.
bool overflows_float(const std::string& text, const std::string& key, const BuildConfig& c) {
  const float value = key == "ACC_SCALE_FACTOR" ? c.acc_scale_factor : c.gyro_scale_factor;
  return std::isinf(value) && text.find_first_of("nN") == std::string::npos;
}

// What the setting accepts and what a build does with a value outside that.
struct Range {
  const char* key;
  const char* accepted;
  const char* outcome;
};

const Range kRanges[] = {
    {"FILE_TYPE", "1 (integer counts) or 2 (KFall decimals)", "every build will be refused"},
    {"WINDOW_SHIFT", "1 or more", "builds will shift windows by 1 row"},
    {"YTRAIN_THRESHOLD", "1 to WINDOW_SIZE",
     "window labels will not follow the event spans as intended"},
    {"ACC_SCALE_FACTOR", "above 0", "accelerometer values will be multiplied by it all the same"},
    {"FILE_REPEAT_COUNT", "1 or more",
     "list builds will write no window of a recording without its own count; folder builds "
     "will use 1"},
    {"BLOCK_REPEAT_COUNT", "1 or more",
     "list builds will write no label-1 window of a recording without its own count; folder "
     "builds will use 1"},
};

// Whether the setting `key` holds a value in range; GYRO_SCALE_FACTOR has no
// range, and every THREADS value has a meaning (0 or less: the default).
bool in_range(const std::string& key, const BuildConfig& c) {
  if (key == "FILE_TYPE") return c.file_type == 1 || c.file_type == 2;
  if (key == "WINDOW_SIZE") return c.window_size > 0;
  if (key == "WINDOW_SHIFT") return c.window_shift > 0;
  if (key == "YTRAIN_THRESHOLD")
    return c.ytrain_threshold > 0 && c.ytrain_threshold <= c.window_size;
  if (key == "ACC_SCALE_FACTOR") return c.acc_scale_factor > 0.0f;
  if (key == "FILE_REPEAT_COUNT") return c.file_repeat_count > 0;
  if (key == "BLOCK_REPEAT_COUNT") return c.block_repeat_count > 0;
  return true;
}

std::string value_of(const std::string& key, const BuildConfig& c) {
  char text[64];
  if (key == "ACC_SCALE_FACTOR") {
    std::snprintf(text, sizeof text, "%g", static_cast<double>(c.acc_scale_factor));
  } else if (key == "GYRO_SCALE_FACTOR") {
    std::snprintf(text, sizeof text, "%g", static_cast<double>(c.gyro_scale_factor));
  } else {
    const int value = key == "FILE_TYPE"            ? c.file_type
                      : key == "WINDOW_SIZE"        ? c.window_size
                      : key == "WINDOW_SHIFT"       ? c.window_shift
                      : key == "YTRAIN_THRESHOLD"   ? c.ytrain_threshold
                      : key == "FILE_REPEAT_COUNT"  ? c.file_repeat_count
                      : key == "BLOCK_REPEAT_COUNT" ? c.block_repeat_count
                                                    : c.threads;
    std::snprintf(text, sizeof text, "%d", value);
  }
  return text;
}

}  // namespace

bool is_setting(const std::string& name) {
  for (const char* setting : kSettings)
    if (name == setting) return true;
  return false;
}

const char* nearest_setting(const std::string& name) {
  const char* best = nullptr;
  std::size_t best_distance = 0;
  for (const char* setting : kSettings) {
    const std::size_t d = edit_distance(name, setting);
    if (best == nullptr || d < best_distance) {
      best = setting;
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
  if (is_setting(token)) {
    warn("configuration line ignored", "%s:%d: %s has no value and is ignored", where, line,
         token.c_str());
    return;
  }
  // "KEY=VALUE", "KEY:VALUE" and "KEY<tab>VALUE" come as one token.
  const std::size_t cut = token.find_first_of("=:\t");
  if (cut != std::string::npos && cut > 0) {
    const std::string name = token.substr(0, cut);
    std::string value = token.substr(cut + 1);
    value.erase(0, value.find_first_not_of(" \t=:"));
    if (is_setting(name)) {
      const bool tab = token[cut] == '\t';
      warn("configuration line ignored", "%s:%d: the %s line is ignored: %s; write '%s %s'", where,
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
    warn("configuration line ignored", "%s:%d: unknown setting '%s' is ignored; did you mean %s?",
         where, line, token.c_str(), nearest);
  } else {
    warn("configuration line ignored",
         "%s:%d: unknown setting '%s' is ignored (the settings are FILE_TYPE, WINDOW_SIZE, "
         "WINDOW_SHIFT, YTRAIN_THRESHOLD, ACC_SCALE_FACTOR, GYRO_SCALE_FACTOR, "
         "FILE_REPEAT_COUNT, BLOCK_REPEAT_COUNT, THREADS, LABEL_RULE, LABEL_PARTIAL, LABELS, "
         "CLASSES)",
         where, line, token.c_str());
  }
}

bool is_label_setting(const std::string& name) {
  return name == "LABEL_RULE" || name == "LABEL_PARTIAL" || name == "LABELS" || name == "CLASSES";
}

void check_label_setting(const ConfigSource& source, const char* key, const char* value,
                         const char* rest, const BuildConfig& config) {
  const char* where = source.path.c_str();
  const int line = source.line_number;
  const std::string text = without_line_end(value);
  if (std::strcmp(key, "CLASSES") == 0) {
    if (config.classes.empty()) {
      warn("configuration value",
           "%s:%d: CLASSES names no class; a class build numbers the classes of its span files "
           "in sorted order",
           where, line);
      return;
    }
    for (std::size_t i = 0; i < config.classes.size(); ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if (config.classes[i] != config.classes[j]) continue;
        warn("configuration value",
             "%s:%d: CLASSES names '%s' twice; its id is %zu, the first place it has", where, line,
             config.classes[i].c_str(), j + 1);
        break;
      }
    }
    return;
  }
  std::string word = text;
  for (char& c : word)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  const char* accepted = nullptr;
  const char* in_force = nullptr;
  bool known = false;
  if (std::strcmp(key, "LABEL_RULE") == 0) {
    LabelRule rule;
    known = label_rule_of(word, &rule);
    accepted = "threshold, last, any or majority";
    in_force = label_rule_name(config.label_rule);
  } else if (std::strcmp(key, "LABEL_PARTIAL") == 0) {
    LabelPartial partial;
    known = label_partial_of(word, &partial);
    accepted = "keep or drop";
    in_force = label_partial_name(config.label_partial);
  } else {
    LabelKind kind;
    known = label_kind_of(word, &kind);
    accepted = "event or class";
    in_force = label_kind_name(config.labels);
  }
  if (!known) {
    warn("configuration value",
         "%s:%d: %s '%s' is no value of it (valid: %s); the line is ignored and %s stays %s", where,
         line, key, text.c_str(), accepted, key, in_force);
  }
  const std::string trailing = rest != nullptr ? without_line_end(rest) : std::string();
  if (trailing.find_first_not_of(" \t") != std::string::npos)
    warn("configuration value", "%s:%d: text after the %s value is ignored: '%s'", where, line, key,
         trailing.c_str());
}

void check_setting_value(const ConfigSource& source, const char* key, const char* value,
                         const char* rest, bool whole, const BuildConfig& config) {
  const char* where = source.path.c_str();
  const int line = source.line_number;
  if (value == nullptr) {
    warn("configuration line ignored", "%s:%d: %s has no value and is ignored", where, line, key);
    return;
  }
  const std::string text = without_line_end(value);
  const std::string trailing = rest != nullptr ? without_line_end(rest) : std::string();
  const std::string read_as = value_of(key, config);
  bool fits = false;  // a number its setting holds as written
  if (text.empty()) {
    warn("configuration value", "%s:%d: %s has no value; it is read as %s", where, line, key,
         read_as.c_str());
  } else if (!(whole ? is_whole_number(text) : is_decimal_number(text))) {
    warn("configuration value", "%s:%d: %s value '%s' is not %s; it is read as %s", where, line,
         key, text.c_str(), whole ? "a whole number" : "a number", read_as.c_str());
  } else {
    fits = !(whole ? c_atoi_out_of_range(text.c_str()) : overflows_float(text, key, config));
    if (!fits)
      warn("configuration value", "%s:%d: %s %s does not fit a %s setting (%s); it is read as %s",
           where, line, key, text.c_str(), whole ? "whole number" : "decimal",
           whole ? "-2147483648 to 2147483647" : "-3.40282e+38 to 3.40282e+38", read_as.c_str());
    if (trailing.find_first_not_of(" \t") != std::string::npos)
      warn("configuration value", "%s:%d: text after the %s value is ignored: '%s'", where, line,
           key, trailing.c_str());
  }
  // THREADS 0 or less means the default, which a number written so asks for;
  // only a value read as such from something else is told what it gives.
  if (std::strcmp(key, "THREADS") == 0 && config.threads <= 0) {
    if (!fits)
      warn("configuration value",
           "%s:%d: THREADS %s means the default number of threads: the cores the process may "
           "run on, at most %d",
           where, line, read_as.c_str(), kMostDefaultThreads);
    return;
  }
  // A threshold above the WINDOW_SIZE in force may fit a WINDOW_SIZE set
  // after it: it is judged once both files are read (check_threshold_line).
  if (std::strcmp(key, "YTRAIN_THRESHOLD") == 0 && config.ytrain_threshold > 0) return;
  // WINDOW_SIZE is judged once, when a build starts, whatever file set it.
  if (in_range(key, config) || std::strcmp(key, "WINDOW_SIZE") == 0) {
    // A factor written as inf or nan is in no range to judge, but turns
    // every value it scales into one that is no number.
    const bool acc = std::strcmp(key, "ACC_SCALE_FACTOR") == 0;
    if (!whole && fits && !std::isfinite(acc ? config.acc_scale_factor : config.gyro_scale_factor))
      warn("configuration value",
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
  for (const Range& range : kRanges) {
    if (std::strcmp(range.key, key) != 0) continue;
    if (replaced) {
      warn("configuration value",
           "%s:%d: %s %s is invalid (valid: %s); %s:%d sets it again, and that value is used",
           where, line, key, read_as.c_str(), range.accepted, last->second.first.c_str(),
           last->second.second);
    } else {
      warn("configuration value", "%s:%d: %s %s is invalid (valid: %s); %s", where, line, key,
           read_as.c_str(), range.accepted, range.outcome);
    }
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
    warn("configuration value",
         "%s:%d: YTRAIN_THRESHOLD %d is more than WINDOW_SIZE %d: no window can be labelled 1; "
         "set YTRAIN_THRESHOLD (1 to %d)",
         where, line, threshold, window_size, window_size);
  } else {
    warn("configuration value",
         "%s:%d: YTRAIN_THRESHOLD %d is echoed as (Invalid): it was checked against WINDOW_SIZE "
         "%d, in force when its line was read; it is valid for WINDOW_SIZE %d, the one used, and "
         "is used as it is; put WINDOW_SIZE before YTRAIN_THRESHOLD to avoid the mark",
         where, line, threshold, judged_against, window_size);
  }
}

void check_threshold_fits_window(const BuildConfig& config, const ThresholdLine& line) {
  const int window_size = config.window_size;
  const int threshold = config.ytrain_threshold;
  if (window_size <= 0 || threshold <= window_size) return;
  if (!line.set) {
    warn("label threshold",
         "YTRAIN_THRESHOLD is %d (the default), more than WINDOW_SIZE %d: no window can be "
         "labelled 1; set YTRAIN_THRESHOLD (1 to %d) in sigprep.cnf",
         threshold, window_size, window_size);
  } else if (threshold <= line.judged_against) {
    warn("label threshold",
         "YTRAIN_THRESHOLD %d is more than WINDOW_SIZE %d, which was set after it: no window can "
         "be labelled 1; set YTRAIN_THRESHOLD (1 to %d) in sigprep.cnf",
         threshold, window_size, window_size);
  }
}

void check_set_twice(const ConfigSource& earlier, const ConfigSource& later) {
  for (const auto& [key, later_line] : later.settings_set) {
    for (const auto& [earlier_key, earlier_line] : earlier.settings_set) {
      if (earlier_key != key) continue;
      warn("setting set twice",
           "%s is set in %s (line %d) and in %s (line %d); the value of %s is used", key.c_str(),
           earlier.path.c_str(), earlier_line, later.path.c_str(), later_line, later.path.c_str());
      break;
    }
  }
}

}  // namespace sigprep
