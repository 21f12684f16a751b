// The settings, each once: its name in configuration files, its type, the
// field of BuildConfig it sets (whose initializer is its default), the
// words it accepts, what is valid and what a build does with a value that
// is not, and its help text.  Reading a configuration line, its echo, the
// warnings about it and --help's list of settings all go through this
// table: a new setting is a field of BuildConfig and one entry here.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "config/build_config.h"

namespace sigprep {

enum class SettingType {
  kWhole,    // a whole number, read by atoi's rules
  kDecimal,  // a decimal number, read by atof's rules, held as a float
  kWord,     // one word of a list, case folded
  kNames,    // comma-separated names, the rest of the line included
};

struct Setting {
  const char* name;  // upper case, as written in a configuration file
  SettingType type;
  const char* help;  // one line for --help: what it sets
  // The field it sets, by type.
  int BuildConfig::*whole = nullptr;
  float BuildConfig::*decimal = nullptr;
  std::vector<std::string> BuildConfig::*names = nullptr;
  // kWord: the words it accepts, in the order of its values (value i is
  // word i), and the field as that number.
  std::span<const char* const> words{};
  int (*get_word)(const BuildConfig&) = nullptr;
  void (*set_word)(BuildConfig&, int) = nullptr;
  // kWord: the word that takes a name after it ("class NAME"), and the
  // field that name goes to; nullptr: no word takes one.
  const char* word_with_name = nullptr;
  std::string BuildConfig::*word_name = nullptr;
  // Whether the value it holds is valid, the echo marking it "(Invalid)"
  // otherwise; nullptr: every value is.
  bool (*valid)(const BuildConfig&) = nullptr;
  // Said after the value in the echo in place of the mark (FILE_TYPE names
  // its layout); nullptr: the mark.
  const char* (*echo_note)(const BuildConfig&) = nullptr;
  // For the warning about a line whose value is not valid: what the
  // setting accepts and what builds then do.  nullptr: not warned about by
  // its line (judged when a build starts, or no value is out of range).
  const char* accepted = nullptr;
  const char* outcome = nullptr;
};

// Every setting, in the order the warnings and --help list them.
std::span<const Setting> settings();

// The setting named `name` (upper case), or nullptr.
const Setting* find_setting(const std::string& name);

// The value `config` holds for `setting` as the warnings and --help write
// it: "%d", "%g", its word (and the name after it), or its names joined by
// commas.
std::string setting_value_text(const Setting& setting, const BuildConfig& config);

// The words of a kWord setting as a sentence: "a, b or c".
std::string accepted_words(const Setting& setting);

// Prints the echo of `setting` as `config` now holds it on standard
// output: "  +<name in lower case> : <value><mark or note>\n".
void echo_setting(const Setting& setting, const BuildConfig& config);

// The settings part of --help, one line per setting with its default.
void print_settings_help();

}  // namespace sigprep
