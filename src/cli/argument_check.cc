/*
 * Checks the words given as counts on the command line and turns each kind of wrong argument into
 * a message. A word made of a single optional sign and then digits is a whole number and goes to
 * report_count_beyond_int. A word that only starts with a number gets a warning naming the value
 * it is read as. Any other word gets a warning that it is read as 0. The repeat-count warnings
 * also name the selector, because an unquoted selector that the shell expands leaves file names
 * where counts belong. Unknown options and wrong argument counts are reported as errors, with the
 * counts written out in words.
 */
#include "cli/argument_check.h"

#include <cstring>
#include <string>

#include "util/c_number.h"
#include "util/count_warning.h"
#include "util/diagnostics.h"

namespace sigprep {

// "+12" and "-3" pass, while "", "+", "1 " and "2.5" fail; any number of digits is accepted, so a
// count beyond int's range is not caught here.
bool is_count(const char* word) {
  if (*word == '+' || *word == '-') ++word;
  // A lone sign has no digits after it, so it is not a count.
  if (*word == '\0') return false;
  for (; *word != '\0'; ++word)
    if (*word < '0' || *word > '9') return false;
  return true;
}

namespace {

// "it is read as 3, the number it starts with": what becomes of a word that
// starts with a number but is more than that number ("3x", "2.5", " 1").
std::string leading_number_text(const char* word) {
  std::string text =
      "it is read as " + std::to_string(c_atoi(word)) + ", the number it starts with";
  // The clause is added only when the leading number lies outside int's range.
  if (c_atoi_out_of_range(word)) text += " wrapped into a whole number (-2147483648 to 2147483647)";
  return text;
}

}  // namespace

void check_repeat_counts(const char* file_repeat_count, const char* block_repeat_count,
                         const char* selector) {
  // Added where the word gives a count of 0 or less; report_count_beyond_int also receives it.
  static const char kUsed[] = " (the configured count is used)";
  const struct {
    const char* name;
    const char* word;
  } counts[] = {{"file_repeat_count", file_repeat_count},
                {"block_repeat_count", block_repeat_count}};
  for (const auto& count : counts) {
    // A count that was not given is not checked.
    if (count.word == nullptr) continue;
    if (is_count(count.word)) {
      report_count_beyond_int(nullptr, count.name, count.word, kUsed);
      continue;
    }
    // A file name the shell put there may well start with digits too.
    if (c_number_at_start(count.word, false)) {
      warn("argument",
           "%s '%s' is not a whole number; %s%s; give a whole number, or, if the shell expanded "
           "an unquoted selector into file names, '%s' and the words after it are such names: "
           "quote the selector, as in \"*.csv\"",
           count.name, count.word, leading_number_text(count.word).c_str(),
           c_atoi(count.word) <= 0 ? kUsed : "", selector);
      continue;
    }
    warn("argument",
         "%s '%s' is not a number and is read as 0%s; "
         "if the shell expanded an unquoted selector into file names, '%s' and "
         "the words after it are such names: quote the selector, as in \"*.csv\"",
         count.name, count.word, kUsed, selector);
  }
}

void check_line_counts(const char* read_lines, const char* resample_index) {
  const struct {
    const char* name;
    const char* word;
  } counts[] = {{"read_lines", read_lines}, {"resample_index", resample_index}};
  for (const auto& count : counts) {
    // Unlike check_repeat_counts, no suffix is passed and no selector is named.
    if (is_count(count.word)) {
      report_count_beyond_int(nullptr, count.name, count.word, nullptr);
      continue;
    }
    if (c_number_at_start(count.word, false)) {
      warn("argument", "%s '%s' is not a whole number; %s; give a whole number", count.name,
           count.word, leading_number_text(count.word).c_str());
      continue;
    }
    warn("argument", "%s '%s' is not a number and is read as 0; give a whole number", count.name,
         count.word);
  }
}

namespace {

// "one argument", "three to five arguments": counts as the usage block's
// readers say them.
std::string argument_count_text(int fewest, int most) {
  // Counts up to five are spelt out and larger ones stay as digits: (3, 5) gives "three to five
  // arguments", and (1, 1) gives "one argument".
  static const char* const kNumbers[] = {"no", "one", "two", "three", "four", "five"};
  const auto number = [](int n) {
    return n >= 0 && n <= 5 ? std::string(kNumbers[n]) : std::to_string(n);
  };
  std::string text = number(fewest);
  if (most != fewest) text += " to " + number(most);
  text += most == 1 ? " argument" : " arguments";
  return text;
}

std::string given_text(int given) {
  // 0 gives "none was given", 1 gives "1 was given", and 4 gives "4 were given".
  if (given == 0) return "none was given";
  return std::to_string(given) + (given == 1 ? " was given" : " were given");
}

}  // namespace

void report_unknown_option(const char* word, const char* same_but_case) {
  // When a known option differs only in case, the error names it; otherwise it points to the help
  // listing.
  if (same_but_case != nullptr) {
    report_error("command line",
                 "unknown option '%s'; options are case-sensitive: did you mean %s?", word,
                 same_but_case);
    return;
  }
  report_error("command line", "unknown option '%s'; sigprep -h lists the options", word);
}

void report_argument_count(const OptionArguments& expected, int given) {
  const std::string takes = argument_count_text(expected.fewest, expected.most);
  const std::string was_given = given_text(given);
  // Only surplus arguments to an option whose usage text names <file_selector> get the
  // shell-expansion hint; too few arguments, or extra arguments to other options, get the plain
  // message.
  if (given > expected.most && std::strstr(expected.arguments, "<file_selector>") != nullptr) {
    report_error("command line",
                 "%s takes %s, %s; %s: most likely the shell expanded an unquoted selector into "
                 "file names; quote the selector, as in \"*.csv\"",
                 expected.option, takes.c_str(), expected.arguments, was_given.c_str());
    return;
  }
  report_error("command line", "%s takes %s, %s; %s", expected.option, takes.c_str(),
               expected.arguments, was_given.c_str());
}

}  // namespace sigprep
