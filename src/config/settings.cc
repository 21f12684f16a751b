/*
 * Holds the table of settings, one entry per configuration name, binding the name to a BuildConfig
 * field through a pointer to member; word settings instead go through a get/set pair that turns
 * the enum into its index in a word array. Looking up a name, writing a value as text, the echo
 * line and the --help list all walk this one table, so they cannot disagree about a setting. The
 * word arrays also serve as the enums' names: word i is enum value i, both when parsing a word and
 * when naming a value. Nothing here keeps state; every function reads the config its caller
 * passes.
 */
#include "config/settings.h"

#include <cstdio>

#include "config/column_map.h"

namespace sigprep {

namespace {

// The words of the label settings, in the order of their enums' values.
constexpr const char* kLabelRuleWords[] = {"threshold", "last", "any", "majority"};
constexpr const char* kLabelPartialWords[] = {"keep", "drop"};
constexpr const char* kLabelKindWords[] = {"event", "class"};
constexpr const char* kAccUnitWords[] = {"g", "m/s2"};
constexpr const char* kGyroUnitWords[] = {"deg/s", "rad/s"};
// Only "class" takes a name after it, per FALL_TRIAL_REST's entry below.
constexpr const char* kFallTrialRestWords[] = {"none", "drop", "class"};

// Scans the words in order with an exact, case-sensitive compare, and the first match gives its
// index as the enum value; "any" in kLabelRuleWords gives 2. On no match it returns false and
// leaves *value as it was.
template <typename Enum, std::size_t N>
bool enum_of(const char* const (&words)[N], const std::string& word, Enum* value) {
  for (std::size_t i = 0; i < N; ++i) {
    if (word == words[i]) {
      *value = static_cast<Enum>(i);
      return true;
    }
  }
  return false;
}

// The array's order is the order of --help and of the warnings. An entry without valid accepts
// every value and is never echoed as invalid; one without accepted and outcome gets no warning
// from its line.
const Setting kSettings[] = {
    {.name = "FILE_TYPE",
     .type = SettingType::kWhole,
     .help = "the recordings' layout: 1 integer counts (7 fields), 2 decimals (8, KFall), "
             "3 the columns COLUMNS names",
     .whole = &BuildConfig::file_type,
     .valid = [](const BuildConfig& c) { return c.file_type >= 1 && c.file_type <= 3; },
     .echo_note = [](const BuildConfig& c) {
       // echo_note takes the place of the valid check in the echo, so FILE_TYPE marks an
       // out-of-range value itself with the last branch, e.g. 0 gives " (Invalid)".
       return c.file_type == 1   ? " (Tavrine)"
              : c.file_type == 2 ? " (KFALL)"
              : c.file_type == 3 ? " (columns)"
                                 : " (Invalid)";
     },
     .accepted = "1 (integer counts), 2 (KFall decimals) or 3 (the columns COLUMNS names)",
     .outcome = "every build will be refused"},
    {.name = "WINDOW_SIZE",
     .type = SettingType::kWhole,
     .help = "rows per window",
     .whole = &BuildConfig::window_size,
     .valid = [](const BuildConfig& c) { return c.window_size > 0; }},
    {.name = "WINDOW_SHIFT",
     .type = SettingType::kWhole,
     .help = "rows between the starts of two windows",
     .whole = &BuildConfig::window_shift,
     .valid = [](const BuildConfig& c) { return c.window_shift > 0; },
     .accepted = "1 or more",
     .outcome = "builds will shift windows by 1 row"},
    {.name = "YTRAIN_THRESHOLD",
     .type = SettingType::kWhole,
     .help = "event rows a window needs for label 1 (1 to WINDOW_SIZE)",
     .whole = &BuildConfig::ytrain_threshold,
     // Checked against the window size in force when its line is read.
     .valid = [](const BuildConfig& c) {
       // With WINDOW_SIZE 25 in force, 25 is valid while 26 and 0 are not.
       return c.ytrain_threshold > 0 && c.ytrain_threshold <= c.window_size;
     },
     .accepted = "1 to WINDOW_SIZE",
     .outcome = "window labels will not follow the event spans as intended"},
    {.name = "ACC_SCALE_FACTOR",
     .type = SettingType::kDecimal,
     .help = "accelerometer values are multiplied by it",
     .decimal = &BuildConfig::acc_scale_factor,
     // A NaN fails "> 0" and so is marked invalid.
     .valid = [](const BuildConfig& c) { return c.acc_scale_factor > 0.0f; },
     .accepted = "above 0",
     .outcome = "accelerometer values will be multiplied by it all the same"},
    {.name = "GYRO_SCALE_FACTOR",
     .type = SettingType::kDecimal,
     .help = "gyroscope values are multiplied by it",
     .decimal = &BuildConfig::gyro_scale_factor},
    {.name = "FILE_REPEAT_COUNT",
     .type = SettingType::kWhole,
     .help = "copies of every window written",
     .whole = &BuildConfig::file_repeat_count,
     .valid = [](const BuildConfig& c) { return c.file_repeat_count > 0; },
     .accepted = "1 or more",
     .outcome = "list builds will write no window of a recording without its own count; folder "
                "builds will use 1"},
    {.name = "BLOCK_REPEAT_COUNT",
     .type = SettingType::kWhole,
     .help = "copies of a window not labelled 0, times FILE_REPEAT_COUNT",
     .whole = &BuildConfig::block_repeat_count,
     .valid = [](const BuildConfig& c) { return c.block_repeat_count > 0; },
     .accepted = "1 or more",
     .outcome = "list builds will write no label-1 window of a recording without its own count; "
                "folder builds will use 1"},
    {.name = "THREADS",
     .type = SettingType::kWhole,
     .help = "threads of a build; 0 or less: as the cores allow",
     .whole = &BuildConfig::threads,
     .valid = [](const BuildConfig& c) { return c.threads > 0; }},
    {.name = "LABEL_RULE",
     .type = SettingType::kWord,
     .help = "how a window meets an event",
     .words = kLabelRuleWords,
     .get_word = [](const BuildConfig& c) { return static_cast<int>(c.label_rule); },
     .set_word = [](BuildConfig& c, int v) { c.label_rule = static_cast<LabelRule>(v); }},
    {.name = "LABEL_PARTIAL",
     .type = SettingType::kWord,
     .help = "a window sharing rows with an event it does not meet",
     .words = kLabelPartialWords,
     .get_word = [](const BuildConfig& c) { return static_cast<int>(c.label_partial); },
     .set_word = [](BuildConfig& c, int v) { c.label_partial = static_cast<LabelPartial>(v); }},
    {.name = "LABELS",
     .type = SettingType::kWord,
     .help = "1 for the first event, or the class id of the event met",
     .words = kLabelKindWords,
     .get_word = [](const BuildConfig& c) { return static_cast<int>(c.labels); },
     .set_word = [](BuildConfig& c, int v) { c.labels = static_cast<LabelKind>(v); }},
    {.name = "CLASSES",
     .type = SettingType::kNames,
     .help = "class names of LABELS class by id, comma-separated",
     .names = &BuildConfig::classes,
     .valid = [](const BuildConfig& c) { return !c.classes.empty(); }},
    {.name = "FALL_TRIAL_REST",
     .type = SettingType::kWord,
     .help = "a fall trial's windows that meet no event: 0, left out, or class NAME",
     .words = kFallTrialRestWords,
     .get_word = [](const BuildConfig& c) { return static_cast<int>(c.fall_trial_rest); },
     .set_word = [](BuildConfig& c, int v) { c.fall_trial_rest = static_cast<FallTrialRest>(v); },
     .word_with_name = "class",
     .word_name = &BuildConfig::fall_trial_rest_class},
    {.name = "COLUMNS",
     .type = SettingType::kNames,
     .help = "FILE_TYPE 3: acc x,y,z and gyro x,y,z by header name or 0-based index",
     .names = &BuildConfig::columns,
     .valid = [](const BuildConfig& c) { return columns_problem(c.columns).empty(); }},
    {.name = "ACC_UNIT",
     .type = SettingType::kWord,
     .help = "FILE_TYPE 3: the accelerometer's unit, converted to g",
     .words = kAccUnitWords,
     .get_word = [](const BuildConfig& c) { return static_cast<int>(c.acc_unit); },
     .set_word = [](BuildConfig& c, int v) { c.acc_unit = static_cast<AccUnit>(v); }},
    {.name = "GYRO_UNIT",
     .type = SettingType::kWord,
     .help = "FILE_TYPE 3: the gyroscope's unit, converted to deg/s",
     .words = kGyroUnitWords,
     .get_word = [](const BuildConfig& c) { return static_cast<int>(c.gyro_unit); },
     .set_word = [](BuildConfig& c, int v) { c.gyro_unit = static_cast<GyroUnit>(v); }},
};

// Folds only ASCII A to Z and leaves every other byte as it is; "WINDOW_SIZE" becomes
// "window_size".
std::string lower_case(const char* text) {
  std::string lower = text;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

}  // namespace

// The span covers the whole static array, so pointers into it stay valid for the program's life.
std::span<const Setting> settings() { return kSettings; }

// The compare is exact and case-sensitive, so a name must arrive in upper case; an unknown name
// such as "WINDOW_SIZES" gives nullptr.
const Setting* find_setting(const std::string& name) {
  for (const Setting& setting : kSettings)
    if (name == setting.name) return &setting;
  return nullptr;
}

// The 64-byte buffer takes any int under "%d" and any float under "%g", whose default 6
// significant digits keep 2.5 as "2.5".
std::string setting_value_text(const Setting& setting, const BuildConfig& config) {
  char text[64];
  switch (setting.type) {
    case SettingType::kWhole:
      std::snprintf(text, sizeof text, "%d", config.*setting.whole);
      return text;
    case SettingType::kDecimal:
      std::snprintf(text, sizeof text, "%g", static_cast<double>(config.*setting.decimal));
      return text;
    // The field's enum value, read through get_word, picks the word. The name from word_name is
    // added after it whenever it is not empty, giving "class NAME".
    case SettingType::kWord: {
      std::string word = setting.words[static_cast<std::size_t>(setting.get_word(config))];
      if (setting.word_name != nullptr && !(config.*setting.word_name).empty())
        word += " " + config.*setting.word_name;
      return word;
    }
    // kNames leaves the switch to join the list below: {"b","a"} becomes "b,a", and an empty list
    // becomes "".
    case SettingType::kNames:
      break;
  }
  std::string joined;
  for (const std::string& name : config.*setting.names) joined += (joined.empty() ? "" : ",") + name;
  return joined;
}

// For kLabelRuleWords this gives "threshold, last, any or majority"; with two words "keep or
// drop"; with one word just that word; with none an empty string.
std::string accepted_words(const Setting& setting) {
  std::string sentence;
  const std::size_t n = setting.words.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) sentence += i + 1 == n ? " or " : ", ";
    sentence += setting.words[i];
  }
  return sentence;
}

// An echo_note is written in place of the validity mark; without one, a setting lacking valid, or
// whose value passes it, gets nothing after the value. Decimals are echoed with "%.3f", unlike the
// "%g" of setting_value_text, so 2.5 echoes as "2.500".
void echo_setting(const Setting& setting, const BuildConfig& config) {
  const std::string name = lower_case(setting.name);
  const char* after = setting.echo_note != nullptr                       ? setting.echo_note(config)
                      : setting.valid == nullptr || setting.valid(config) ? ""
                                                                          : " (Invalid)";
  if (setting.type == SettingType::kDecimal) {
    std::printf("  +%s : %.3f%s\n", name.c_str(), config.*setting.decimal, after);
  } else {
    std::printf("  +%s : %s%s\n", name.c_str(), setting_value_text(setting, config).c_str(), after);
  }
}

// The defaults come from a default-constructed BuildConfig, so the brackets show the field
// initializers. An empty value, such as a names list with no entries, is shown as "none". "%-19s"
// pads the name to 19 columns, so "WINDOW_SIZE" is followed by 8 spaces and then the separating
// one.
void print_settings_help() {
  const BuildConfig defaults;
  std::fputs("Settings (a line \"NAME value\" in sigprep.cnf; the default in brackets):\n", stdout);
  for (const Setting& setting : kSettings) {
    std::string help = setting.help;
    if (setting.type == SettingType::kWord) help += " (" + accepted_words(setting) + ")";
    std::string value = setting_value_text(setting, defaults);
    if (value.empty()) value = "none";
    std::printf("  %-19s %s [%s]\n", setting.name, help.c_str(), value.c_str());
  }
}

// Each name function indexes its word array by the enum's value, so the arrays must stay in the
// order of the enum values.
const char* label_rule_name(LabelRule rule) {
  return kLabelRuleWords[static_cast<std::size_t>(rule)];
}
const char* label_partial_name(LabelPartial partial) {
  return kLabelPartialWords[static_cast<std::size_t>(partial)];
}
const char* label_kind_name(LabelKind kind) {
  return kLabelKindWords[static_cast<std::size_t>(kind)];
}
// The parse functions take the word exactly as given, through the same case-sensitive match.
bool label_rule_of(const std::string& name, LabelRule* rule) {
  return enum_of(kLabelRuleWords, name, rule);
}
bool label_partial_of(const std::string& name, LabelPartial* partial) {
  return enum_of(kLabelPartialWords, name, partial);
}
bool label_kind_of(const std::string& name, LabelKind* kind) {
  return enum_of(kLabelKindWords, name, kind);
}
const char* fall_trial_rest_name(FallTrialRest rest) {
  return kFallTrialRestWords[static_cast<std::size_t>(rest)];
}
const char* acc_unit_name(AccUnit unit) { return kAccUnitWords[static_cast<std::size_t>(unit)]; }
const char* gyro_unit_name(GyroUnit unit) {
  return kGyroUnitWords[static_cast<std::size_t>(unit)];
}

}  // namespace sigprep
